// The wrappers through which the engine reaches the file system.

#include "foundation/XlFileUtils.h"
#include "common/TestSupport.h"
#include "platform/FsTestSupport.h"
#include "platform/SysErrors.h"
#include "platform/Xattrs.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {
namespace {

using test::TTempTree;

// Encodes a path to the bytes that raw calls such as symlink and chmod need. The array is returned
// by value, so a pointer from constData() lives just until the end of the statement that asks for
// it.
QByteArray N(const QString &p) {
  return QFile::encodeName(p);
}

TEST(XlFileUtils, LongPathsStayAsTheyAre) {
  const QString longPath = "/" + QString(300, u'a') + "/b";
  for (const QString &p :
       {longPath, QString("rel/" + QString(300, u'x')), QString(), QString("//server/share/x")})
    EXPECT_EQ(MakeXlPath(p), p);

  // A path longer than the old Windows limit works end to end.
  TTempTree tree;
  QString dir = tree.Path();
  // Each round adds 61 characters, so the path ends between 400 and 460 characters long, while a
  // single name stays at 60, well under the 255 bytes that Linux file systems commonly allow.
  while (dir.size() < 400)
    dir += "/" + QString(60, u'd');
  ASSERT_TRUE(XlForceDirectories(dir));
  const QString file = dir + "/f.txt";
  // The temporary QFile closes again at the end of this statement and leaves an empty file. The
  // result of open is not looked at; a failure would show in the next check.
  QFile(file).open(QIODevice::WriteOnly);
  EXPECT_TRUE(XlFileExists(file, true));
  EXPECT_EQ(XlDeleteFile(file, true), 0);
  EXPECT_TRUE(DeleteDirectoryTree(tree.Path(), false));
}

TEST(XlFileUtils, ExistenceOfFilesFoldersAndLinks) {
  TTempTree tree;
  const QString file = tree.WriteFile("f", "x");
  const QString dir = tree.MakeDir("d");
  // The target is relative, so it is resolved from the folder that holds the link, not from the
  // working directory.
  ASSERT_EQ(::symlink("d", N(tree.Path("dirlink")).constData()), 0);
  ASSERT_EQ(::symlink("nowhere", N(tree.Path("dangling")).constData()), 0);
  // The columns file and folder hold the expected answers. Without following, a dangling link
  // counts as a file because the link itself exists, while a link to a folder still counts as a
  // folder. Followed, a dangling link is neither.
  const struct {
    QString path;
    bool follow, file, folder;
  } rows[] = {
      {file, true, true, false},
      {dir, true, false, true},
      {tree.Path("dirlink"), false, false, true},
      {tree.Path("dangling"), false, true, false},
      {tree.Path("dangling"), true, false, false},
      {tree.Path("missing"), true, false, false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(XlFileExists(row.path, row.follow), row.file);
    EXPECT_EQ(XlDirectoryExists(row.path, row.follow), row.folder);
  }
}

TEST(XlFileUtils, DeletingAndRenaming) {
  TTempTree tree;
  const QString ro = tree.WriteFile("ro", "x");
  ::chmod(N(ro).constData(), 0444);
  EXPECT_EQ(XlDeleteFile(tree.Path("missing"), true), ERROR_FILE_NOT_FOUND);
  // A missing parent folder gives a different code from a missing name in a folder that exists, as
  // on the line before.
  EXPECT_EQ(XlDeleteFile(tree.Path("nodir/x"), false), ERROR_PATH_NOT_FOUND);
  // A folder is refused and stays, which the XlRemoveDirectory check below relies on.
  EXPECT_EQ(XlDeleteFile(tree.MakeDir("d"), true), ERROR_ACCESS_DENIED);
  EXPECT_EQ(XlDeleteFile(ro, true), 0);
  // The file went with the line before, so this call and the next meet the same missing name: one
  // counts that as success, the other reports false.
  EXPECT_EQ(XlDeleteFileIfExists(ro, true), 0);
  EXPECT_FALSE(XlTryDeleteFile(ro, false));
  EXPECT_EQ(XlRemoveDirectory(tree.Path("d")), 0);
  tree.WriteFile("full/x", "x");
  EXPECT_EQ(XlDeleteDirectory(tree.Path("full"), true), ERROR_DIR_NOT_EMPTY);

  const QString a = tree.WriteFile("a", "A"), b = tree.WriteFile("b", "B");
  // The refused rename must leave both files alone: b keeps its content, and a must still exist
  // for the move to c below.
  EXPECT_EQ(XlRenameFile(a, b), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(tree.ReadFile("b"), "B") << "an existing name is never replaced";
  EXPECT_EQ(XlRenameFile(a, tree.Path("c")), 0);
  EXPECT_EQ(XlRenameFile(tree.Path("missing"), tree.Path("e")), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(XlRenameFileSetAttr(tree.Path("c"), tree.Path("a"), faReadOnly | faArchive), 0);
  EXPECT_EQ(XlFileGetAttr(tree.Path("a"), true), int(faReadOnly | faArchive));

  // This part comes last because GTEST_SKIP returns from the test; the checks above have then
  // already run.
  test::TScopedMount ramfs(tree.Path("ramfs"), "ramfs", "");
  if (!ramfs.Ok())
    GTEST_SKIP() << "cannot mount a file system that refuses the archive stamp";
  ResetXattrRefusals();
  const QString r = tree.WriteFile("ramfs/r", "r");
  // The negative sign sets this result apart from the positive codes of a rename that failed, such
  // as the one for the missing file above. The file is at its new name, so a caller must not take
  // it for unmoved.
  EXPECT_EQ(XlRenameFileSetAttr(r, tree.Path("ramfs/moved"), faNormal), -ERROR_NOT_SUPPORTED)
      << "moved, but the archive bit could not be cleared";
  EXPECT_TRUE(QFile::exists(tree.Path("ramfs/moved")));
  ResetXattrRefusals();
}

TEST(XlFileUtils, AttributesAndTimesThroughTheWrappers) {
  TTempTree tree;
  const QString f = tree.WriteFile("f", "x");
  EXPECT_EQ(XlFileSetAttr(f, faDirectory | faReadOnly | faArchive, true), 0);
  EXPECT_EQ(XlFileGetAttr(f, true), int(faReadOnly | faArchive))
      << "the folder bit is never written";
  EXPECT_EQ(XlChangeFileAttr(f, faReadOnly, true, true), 0);
  EXPECT_EQ(XlChangeFileAttr(tree.Path("missing"), faReadOnly, true, true), ERROR_FILE_NOT_FOUND);
  // The attribute query returns the bits themselves on success, so failure is -1 here and not an
  // error code as in the line above.
  EXPECT_EQ(XlFileGetAttr(tree.Path("missing"), true), -1);
  EXPECT_EQ(XlGetFileSize(f), 1);

  // The two times differ, so a wrapper that mixed them up would fail the LastWriteTime comparisons
  // below.
  const TFileTimestamps ts{true, 0, UnixSecondsToFileTime(1200000000),
                           UnixSecondsToFileTime(1300000000)};
  EXPECT_EQ(XlSetFileTimestamps(f, ts, true, true, true), 0);
  EXPECT_EQ(XlGetFileWriteTime(f), ts.LastWriteTime);
  EXPECT_EQ(XlSetDirTimestamps("/", ts, true, true), 0) << "the root is left alone";
  EXPECT_EQ(XlSetDirTimestamps(tree.MakeDir("d"), ts, true, true), 0);
  const TFileTimestamps dirTs = XlGetDirTimestamps(tree.Path("d"), true);
  EXPECT_TRUE(dirTs.Valid);
  EXPECT_EQ(dirTs.LastWriteTime, ts.LastWriteTime);
  EXPECT_FALSE(XlGetDirTimestamps(f, true).Valid);
  // The fallback comes back unchanged when there is no file to ask.
  EXPECT_DOUBLE_EQ(XlFileAgeDef(tree.Path("missing"), 42.0), 42.0);
  // Reads the time that XlSetFileTimestamps stored above, so it has to run after that call and
  // before anything else writes to the file.
  EXPECT_DOUBLE_EQ(XlFileAge(f, true), FileTimeToLocalDateTime(ts.LastWriteTime));
  EXPECT_GT(XlGetDirDateTime(tree.Path("d"), false), 0.0);

  TFileInfo info;
  EXPECT_TRUE(XlGetFileInfo(f, info));
  // Both this query and XlGetFindData below answer for files only; an existing folder yields
  // false.
  EXPECT_FALSE(XlGetFileInfo(tree.Path("d"), info));
  TFindData data;
  EXPECT_TRUE(XlGetFindData(f, data));
  EXPECT_FALSE(XlGetFindData(tree.Path("d"), data));
  TSearchRec rec;
  EXPECT_EQ(XlFindFirst(tree.Path("*"), faAnyFile, rec), 0);
  FindClose(rec);
  int err = -1;
  EXPECT_TRUE(XlCheckDirectoryAccess(tree.Path("d"), err));
  EXPECT_FALSE(XlIsReparsePoint(f));
}

} // namespace
} // namespace kelbrin
