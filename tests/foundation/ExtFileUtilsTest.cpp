// File streams, links, trees, deleting and copying on real files.

#include "foundation/ExtFileUtils.h"
#include "common/TestSupport.h"
#include "foundation/FilePropUtils.h"
#include "platform/ArchiveBit.h"
#include "platform/FileMeta.h"
#include "platform/FsTestSupport.h"
#include "platform/SysErrors.h"
#include "platform/Xattrs.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {
namespace {

using test::TTempTree;

// Turns a path into the bytes that system calls expect. The result is a temporary, so its
// constData() may be used only within the same full expression.
QByteArray N(const QString &p) {
  return QFile::encodeName(p);
}

// Gives the permission bits without the file type. It looks at a link itself, not at its target,
// and yields 0 when lstat fails because the structure starts zeroed.
mode_t ModeOf(const QString &p) {
  struct stat st {};
  ::lstat(N(p).constData(), &st);
  return st.st_mode & 07777;
}

// Lists hidden and system entries too, so a leftover staging file, a dangling link or a fifo
// cannot escape a comparison. Sorting by name gives the lists a fixed order.
QStringList Entries(const QString &dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name);
}

// ---- stream ----

TEST(ExtFileStream, ReadsWritesAndServesAsQIODevice) {
  TTempTree tree;
  const QString f = tree.Path("s.bin");
  {
    TExtFileStream s(f, fmCreate);
    int n = 0;
    ASSERT_EQ(s.Write("hello world", 11, n), 0);
    EXPECT_EQ(n, 11);
    EXPECT_EQ(s.size(), 11);
    ASSERT_TRUE(s.seek(6));
    char buf[16] = {};
    // Asks for 16 bytes at position 6 of 11. The five that remain are a success, not an error.
    ASSERT_EQ(s.Read(buf, 16, n), 0);
    EXPECT_EQ(n, 5) << "short only at the end";
    EXPECT_EQ(QByteArray(buf, n), "world");
    // Cuts the file to "hello", which the second stream then reads through the QIODevice
    // interface.
    ASSERT_EQ(s.SetSize(5), 0);
    EXPECT_EQ(s.CloseFile(), 0);
  }
  TExtFileStream r(f, fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(r.readAll(), "hello");
  EXPECT_TRUE(r.atEnd());
  int n = 0;
  EXPECT_EQ(r.Write("x", 1, n), ERROR_ACCESS_DENIED) << "opened for reading";
  // A failed call sets the count below zero, so it cannot be taken for a write of nothing.
  EXPECT_LT(n, 0);
}

// The codes tell a missing file from a missing folder and from a folder opened as a file. The fifo
// has no writer, so a plain blocking open for reading would hang the test; it must be refused
// instead.
TEST(ExtFileStream, OpenErrorsCarryTheWindowsErrorAndTheName) {
  TTempTree tree;
  const QString fifo = tree.Path("fifo");
  ASSERT_EQ(::mkfifo(N(fifo).constData(), 0644), 0);
  const struct {
    QString path;
    quint16 mode;
    int code;
    const char *text;
  } rows[] = {
      {tree.Path("missing"), fmOpenRead, ERROR_FILE_NOT_FOUND, "Cannot open file"},
      {tree.Path("nodir/x"), fmCreate, ERROR_PATH_NOT_FOUND, "Cannot create file"},
      {fifo, fmOpenRead, ERROR_NOT_SUPPORTED, "Cannot open file"},
      {tree.Path(), fmOpenRead, ERROR_ACCESS_DENIED, "Cannot open file"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path);
    try {
      TExtFileStream s(row.path, row.mode);
      // Reached only if the constructor did not throw.
      ADD_FAILURE() << "opened";
    } catch (const EExtFileStreamError &e) {
      EXPECT_EQ(e.ErrorCode(), row.code);
      // Compares the beginning alone, since the message may go on with the cause after the quoted
      // name.
      EXPECT_TRUE(e.Message().startsWith(QString(row.text) + " \"" + row.path)) << e.Message();
    }
  }
}

TEST(ExtFileStream, FullDiskIsReportedByWrite) {
  TTempTree tree;
  // Mounting needs rights that the test may not have. Without them an injected ENOSPC plays the
  // full disk, so the test runs either way.
  test::TScopedMount small(tree.Path("small"), "tmpfs", "size=64k");
  if (!small.Ok())
    InjectWriteFault(ENOSPC, 8192);
  TExtFileStream s((small.Ok() ? tree.Path("small") : tree.Path()) + "/f", fmCreate);
  // 256 KiB is four times what the small file system holds.
  const QByteArray data(256 * 1024, 'x');
  int n = 0;
  EXPECT_EQ(s.Write(data.constData(), data.size(), n), ERROR_DISK_FULL);
  // The count is negative even if some of the bytes found room, so a caller must go by the
  // returned code.
  EXPECT_LT(n, 0);
  EXPECT_EQ(s.LastError(), ERROR_DISK_FULL);
  ClearWriteFault();
}

// A stream opened anew on another file (as a copy worker keeps its source's
// stream from file to file) reads that file from its start, with nothing of
// the last one: not its position, its error, its descriptor or its name; one
// that cannot open the next file is left closed and opens the one after.
TEST(ExtFileStream, ReopenedOnTheNextFileKeepsNothingOfTheLast) {
  TTempTree tree;
  const QString a = tree.WriteFile("a", QByteArray(5000, 'a'));
  const QString b = tree.WriteFile("b", "bee");
  // Reading this folder opens a descriptor of its own, which is listed as well. It is in each of
  // the counts, so their differences still show just the stream's.
  const qsizetype fds = Entries("/proc/self/fd").size();
  TFileMeta meta;
  TExtFileStream s(a, AT_FDCWD, N(a).constData(), meta);
  EXPECT_EQ(meta.Size, 5000);
  // Position 4000 lies far behind the 3 bytes of the next file: if it were carried over, nothing
  // would be read.
  ASSERT_TRUE(s.seek(4000));
  // Fails on purpose, to leave an error that Reopen() has to clear.
  EXPECT_FALSE(s.seek(-1));
  ASSERT_NE(s.LastError(), 0);
  ASSERT_FALSE(s.errorString().isEmpty());
  s.Reopen(b, AT_FDCWD, N(b).constData(), meta);
  EXPECT_EQ(meta.Size, 3);
  EXPECT_EQ(s.FileName(), b);
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(s.errorString(), TFileDevice().errorString()) << "as a new stream's";
  EXPECT_EQ(s.pos(), 0);
  EXPECT_EQ(s.size(), 3);
  EXPECT_EQ(s.readAll(), "bee");
  EXPECT_TRUE(s.atEnd());
  EXPECT_EQ(Entries("/proc/self/fd").size(), fds + 1) << "the last file's descriptor closed";
  try {
    // The old file must be closed although the new one cannot be opened. The checks after the
    // catch look for that in isOpen(), Handle() and the descriptor count.
    s.Reopen(tree.Path("missing"), AT_FDCWD, N(tree.Path("missing")).constData(), meta);
    ADD_FAILURE() << "opened";
  } catch (const EExtFileStreamError &e) {
    EXPECT_EQ(e.ErrorCode(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(e.Message().contains(tree.Path("missing"))) << e.Message();
  }
  EXPECT_FALSE(s.isOpen());
  EXPECT_LT(s.Handle(), 0);
  EXPECT_EQ(Entries("/proc/self/fd").size(), fds);
  // A failed Reopen() must not spoil the object for the next file.
  s.Reopen(a, AT_FDCWD, N(a).constData(), meta);
  EXPECT_EQ(s.readAll(), QByteArray(5000, 'a'));
}

// ---- links ----

TEST(Links, FinalPathsDanglingLinksAndLoops) {
  TTempTree tree;
  const QString file = tree.WriteFile("dir/file", "x");
  // Link texts are relative to the folder that holds the link: l1 leads to l2, and l2 to dir/file.
  ASSERT_EQ(::symlink("dir/file", N(tree.Path("l2")).constData()), 0);
  ASSERT_EQ(::symlink("l2", N(tree.Path("l1")).constData()), 0);
  ASSERT_EQ(::symlink("nowhere", N(tree.Path("dangling")).constData()), 0);
  ASSERT_EQ(::symlink("loopB", N(tree.Path("loopA")).constData()), 0);
  ASSERT_EQ(::symlink("loopA", N(tree.Path("loopB")).constData()), 0);

  QString target;
  EXPECT_TRUE(GetLinkTargetPath(tree.Path("l1"), target));
  // Compared with the canonical path because the temporary folder may itself be reached through a
  // link.
  EXPECT_EQ(target, QFileInfo(file).canonicalFilePath()) << "every link on the way followed";
  EXPECT_FALSE(GetLinkTargetPath(tree.Path("dangling"), target));
  EXPECT_FALSE(GetLinkTargetPath(tree.Path("loopA"), target));
  EXPECT_FALSE(GetLinkTargetPath(file, target)) << "no link";
  EXPECT_EQ(GetReparseType(tree.Path("l1")), rtSymbolic);
  EXPECT_EQ(GetReparseType(file), rtNone);
  EXPECT_EQ(GetReparseType(tree.Path("missing")), rtNone);

  // Preset to a type that neither call below should return, so an untouched output would be
  // noticed.
  TReparseType type = rtOther;
  // With a slash at the end, the system would follow the link and find nothing; the link is still
  // recognised as one. Its target comes back empty because it leads nowhere, yet the result is
  // true.
  EXPECT_TRUE(
      GetReparseInfo(tree.Path("dangling") + "/", int(faSymLink | faArchive), target, type));
  EXPECT_EQ(type, rtSymbolic);
  EXPECT_TRUE(target.isEmpty());
  EXPECT_FALSE(GetReparseInfo(file, int(faArchive), target, type));
  EXPECT_EQ(type, rtNone);
  // Reads one step and does not resolve it: l1 gives "l2", not the file at the end.
  ASSERT_EQ(ReadLinkText(tree.Path("l1"), target), 0);
  EXPECT_EQ(target, "l2") << "the text as written";
  EXPECT_EQ(ReadLinkText(file, target), ERROR_INVALID_PARAMETER);
}

TEST(Links, CreateJunctionMakesAFolderLink) {
  TTempTree tree;
  // Drops the last part of the path, "inside", and keeps the folder.
  const QString target = tree.WriteFile("target/inside", "x").section('/', 0, -2);
  tree.WriteFile("full/keep", "k");
  tree.MakeDir("empty");
  tree.WriteFile("afile", "f");
  const struct {
    QString dir;
    QString target;
    int code;
  } rows[] = {
      {tree.Path("full"), target, ERROR_DIR_NOT_EMPTY},
      {tree.Path("afile"), target, ERROR_ALREADY_EXISTS},
      {tree.Path("new/deep/link"), tree.Path("missing"), ERROR_PATH_NOT_FOUND},
      {tree.Path("empty"), target, 0},
      {tree.Path("new/deep/link"), "\\??\\" + target, 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.dir);
    EXPECT_EQ(CreateJunction(row.dir, row.target), row.code);
    if (row.code == 0) {
      QString resolved;
      EXPECT_TRUE(GetLinkTargetPath(row.dir, resolved));
      EXPECT_EQ(resolved, QFileInfo(target).canonicalFilePath());
    }
  }
  EXPECT_EQ(tree.ReadFile("full/keep"), "k") << "a folder with content is left alone";
}

// ---- folders ----

TEST(Folders, EmptyLeafAccessAndMissing) {
  TTempTree tree;
  tree.Build({{"empty/", ""}, {"leaf/f", "x"}, {"parent/child/", ""}, {"files/a", "x"}});
  ASSERT_EQ(::symlink("../parent", N(tree.Path("leaf/dirlink")).constData()), 0);
  ASSERT_EQ(::symlink("a", N(tree.Path("files/filelink")).constData()), 0);
  const QString file = tree.Path("leaf/f");
  EXPECT_TRUE(IsDirectoryEmpty(tree.Path("empty")));
  EXPECT_FALSE(IsDirectoryEmpty(tree.Path("leaf")));
  EXPECT_TRUE(IsLeafDirectory(tree.Path("empty")));
  EXPECT_FALSE(IsLeafDirectory(tree.Path("parent")));
  // The folder holds a file and one link to a folder, and that link alone makes it no leaf.
  EXPECT_FALSE(IsLeafDirectory(tree.Path("leaf"))) << "a link to a folder counts";
  EXPECT_TRUE(IsLeafDirectory(tree.Path("files"))) << "files and a link to a file";

  // Preset to -1 so that the 0 after a success is known to have been written.
  int err = -1;
  EXPECT_TRUE(CheckDirectoryAccess(tree.Path("empty"), err));
  EXPECT_EQ(err, 0);
  // The real cause and its text: a missing folder is no "Not a directory".
  const struct {
    QString path;
    int code;
    int errnoOfText;
  } causes[] = {{tree.Path("missing"), ERROR_FILE_NOT_FOUND, ENOENT},
                {tree.Path("no/dir/x"), ERROR_FILE_NOT_FOUND, ENOENT},
                {file, ERROR_PATH_NOT_FOUND, ENOTDIR}};
  for (const auto &c : causes) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_FALSE(CheckDirectoryAccess(c.path, err));
    EXPECT_EQ(err, c.code);
    // The text follows from the code, and ERROR_PATH_NOT_FOUND reads like ENOTDIR. Reporting that
    // code for a missing folder would therefore show the wrong cause to the user.
    EXPECT_EQ(WinErrorText(err), ErrnoText(c.errnoOfText));
  }

  ASSERT_EQ(::symlink("nowhere", N(tree.Path("dangling")).constData()), 0);
  // A path below a plain file counts as missing, but a dangling link does not: the link itself is
  // there even if its target is not.
  const struct {
    QString path;
    bool missing;
  } rows[] = {{tree.Path("missing"), true},
              {file + "/below", true},
              {tree.Path("no/dir/x"), true},
              {file, false},
              {tree.Path("dangling"), false}};
  for (const auto &row : rows)
    EXPECT_EQ(IsPathMissing(row.path), row.missing) << row.path;
}

TEST(Folders, CountFilesWithoutFollowingLinks) {
  TTempTree tree;
  tree.Build({{"a.txt", "1"},
              {"b.TXT", "22"},
              {"c.log", "333"},
              {"sub/d.txt", "4444"},
              {"sub/deeper/e", "5"}});
  // Points back to the top folder, so following it would count the same files again. The link is
  // not counted as a file either: the full count stays at 5.
  ASSERT_EQ(::symlink("..", N(tree.Path("sub/loop")).constData()), 0);
  const struct {
    const char *ext;
    bool recurse;
    int count;
  } rows[] = {
      {"txt", false, 2}, {".txt", true, 3}, {"", true, 5}, {"", false, 3}, {"doc", true, 0}};
  for (const auto &row : rows)
    EXPECT_EQ(CountFiles(tree.Path(), row.recurse, row.ext), row.count) << row.ext << row.recurse;
  int count = 0;
  qint64 size = 0;
  CountFilesAndSize(tree.Path(), "sub", "", true, count, size);
  EXPECT_EQ(count, 2);
  // Four bytes of d.txt and one of deeper/e.
  EXPECT_EQ(size, 5);
}

TEST(Folders, DeleteTreeRemovesLinksButNeverWhatTheyPointTo) {
  TTempTree tree;
  tree.Build({{"outside/keep", "k"},
              {"root/a", "a"},
              {"root/sub/b", "b"},
              {"root/sub/deep/c", "c"},
              {"root/ro/f", "f"},
              {"root/.hidden", "h"}});
  ASSERT_EQ(
      ::symlink(N(tree.Path("outside")).constData(), N(tree.Path("root/sub/dirlink")).constData()),
      0);
  ASSERT_EQ(::symlink(N(tree.Path("outside/keep")).constData(),
                      N(tree.Path("root/filelink")).constData()),
            0);
  // For an ordinary user, deleting an entry needs write permission on its folder, so this mode has
  // to be lifted before "f" can go. The read-only file "a" is no such obstacle on Linux. Root is
  // stopped by neither.
  ASSERT_EQ(::chmod(N(tree.Path("root/ro")).constData(), 0555), 0);
  ASSERT_EQ(::chmod(N(tree.Path("root/a")).constData(), 0444), 0);

  EXPECT_TRUE(DeleteDirectoryTree(tree.Path("root"), false));
  EXPECT_TRUE(tree.Exists("root")) << "kept without deleteRoot";
  EXPECT_TRUE(Entries(tree.Path("root")).isEmpty()) << Entries(tree.Path("root")).join(',');
  EXPECT_EQ(tree.ReadFile("outside/keep"), "k");

  // The tree given as a link: the link goes, the folder it names stays whole.
  ASSERT_EQ(::symlink(N(tree.Path("outside")).constData(), N(tree.Path("rootlink")).constData()),
            0);
  EXPECT_TRUE(DeleteDirectoryTree(tree.Path("rootlink"), true));
  EXPECT_FALSE(QFileInfo(tree.Path("rootlink")).isSymLink());
  EXPECT_EQ(tree.ReadFile("outside/keep"), "k");

  // The same call on the real folder, now with a slash at the end and with the root to be removed
  // too.
  EXPECT_TRUE(DeleteDirectoryTree(tree.Path("root/"), true));
  EXPECT_FALSE(tree.Exists("root"));
  // Nothing to delete counts as success, so callers need not check first.
  EXPECT_TRUE(DeleteDirectoryTree(tree.Path("missing"), true));
}

TEST(Folders, AFileThatCannotBeDeletedKeepsItsFolders) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "an undeletable file needs the immutable flag (root); the folder owner may "
                    "always delete";
  TTempTree tree;
  tree.Build({{"root/x", "x"},
              {"root/sub/deep/stuck", "s"},
              {"root/sub/deep/other", "o"},
              {"root/sub2/y", "y"}});
  // Declared after the tree and so destroyed before it.
  test::TDeniedPath denied(tree.Path("root/sub/deep/stuck"));
  ASSERT_TRUE(denied.Ok());
  // One failure must not stop the rest: "x", "sub2" and "other" still go, and what stays is just
  // the chain of folders down to "stuck".
  EXPECT_FALSE(DeleteDirectoryTree(tree.Path("root"), true));
  EXPECT_EQ(Entries(tree.Path("root")), QStringList{"sub"});
  EXPECT_EQ(Entries(tree.Path("root/sub/deep")), QStringList{"stuck"});
}

TEST(Folders, DeleteByMaskAndAge) {
  TTempTree tree;
  tree.Build({{"a.tmp", ""}, {"b.TMP", ""}, {"c.txt", ""}, {"d.tmp/", ""}});
  ASSERT_EQ(::symlink("nowhere", N(tree.Path("e.tmp")).constData()), 0);
  // The mask ignores case and skips the folder d.tmp, which leaves a.tmp, b.TMP and the link
  // e.tmp.
  EXPECT_EQ(DeleteFilesByMask(tree.Path(), "*.tmp"), 3) << "a dangling link is deleted too";
  EXPECT_EQ(Entries(tree.Path()), (QStringList{"c.txt", "d.tmp"}));

  const QString old = tree.WriteFile("old.log", ""), young = tree.WriteFile("young.log", "");
  // One thousand million seconds after 1970 is in September 2001, well before the limit of one day
  // ago used below.
  ASSERT_EQ(SetFileWriteTime(old, UnixSecondsToFileTime(1000000000), false), 0);
  EXPECT_EQ(DeleteFilesOlderThan(tree.Path(), "*.log", NowDateTime() - 1.0), 1);
  EXPECT_FALSE(QFile::exists(old));
  EXPECT_TRUE(QFile::exists(young));
  // A file that is already gone counts as deleted, while a folder is refused.
  EXPECT_TRUE(ForceDeleteFile(tree.Path("missing")));
  EXPECT_FALSE(ForceDeleteFile(tree.Path("d.tmp")));
}

// ---- copying ----

TEST(CopyFileData, CopiesThroughAStagingFile) {
  TTempTree tree;
  const QByteArray data = test::TestData(100000, 3);
  const QString src = tree.WriteFile("src.bin", data);
  const QString dst = tree.WriteFile("out/dst.bin", "old");
  ASSERT_EQ(::chmod(N(src).constData(), 0600), 0);
  ASSERT_EQ(::chmod(N(dst).constData(), 0644), 0);
  // 4096 does not divide 100000: after 24 full blocks, 1696 bytes remain, so the short last block
  // is covered too.
  EXPECT_EQ(CopyFileData(src, dst, 4096), 0);
  EXPECT_EQ(tree.ReadFile("out/dst.bin"), data);
  EXPECT_EQ(ModeOf(dst), mode_t(0600)) << "a private file's copy stays private";
  EXPECT_EQ(Entries(tree.Path("out")), QStringList{"dst.bin"}) << "no staging file left";

  const QString fifo = tree.Path("fifo");
  ASSERT_EQ(::mkfifo(N(fifo).constData(), 0644), 0);
  ASSERT_EQ(::symlink("src.bin", N(tree.Path("alias")).constData()), 0);
  const struct {
    QString source, dest;
    int code;
  } rows[] = {
      {src, src, 0},
      {src, tree.Path("alias"), 0}, // the same file by another name: untouched
      {tree.Path("missing"), dst, ERROR_FILE_NOT_FOUND},
      {tree.Path("nodir/x"), dst, ERROR_PATH_NOT_FOUND},
      {src, tree.Path("nodir/x"), ERROR_PATH_NOT_FOUND},
      {fifo, dst, ERROR_NOT_SUPPORTED},
      {"/proc/self/status", dst, ErrorFileChanged}, // reports 0 bytes, then yields more
  };
  // The destination already holds the full data from the copy above, so any row that touched it
  // before failing would show afterwards.
  for (const auto &row : rows) {
    SCOPED_TRACE(row.source + " -> " + row.dest);
    EXPECT_EQ(CopyFileData(row.source, row.dest, 1000), row.code);
  }
  // Two rows copy the file onto itself, once through a link. Opening the destination for writing
  // would have emptied the source.
  EXPECT_EQ(tree.ReadFile("src.bin"), data);
  EXPECT_EQ(tree.ReadFile("out/dst.bin"), data) << "failed copies leave the old destination";
  EXPECT_EQ(Entries(tree.Path("out")), QStringList{"dst.bin"});
}

TEST(CopyFileData, FullDiskAndDeniedFolderLeaveTheOldDestination) {
  TTempTree tree;
  // 1 MiB cannot fit into 64 KiB, so the copy breaks off midway.
  const QString src = tree.WriteFile("src.bin", test::TestData(1 << 20, 5));
  test::TScopedMount small(tree.Path("small"), "tmpfs", "size=64k");
  // Written after the mount, as it would otherwise lie hidden underneath it.
  const QString dst = tree.WriteFile("small/dst", "old");
  if (!small.Ok())
    InjectWriteFault(ENOSPC, 10000);
  EXPECT_EQ(CopyFileData(src, dst, 65536), ERROR_DISK_FULL);
  ClearWriteFault();
  EXPECT_EQ(tree.ReadFile("small/dst"), "old");
  // The unfinished staging file must go as well, or it would keep the full disk full.
  EXPECT_EQ(Entries(tree.Path("small")), QStringList{"dst"});

  const QString locked = tree.WriteFile("locked/dst", "old");
  test::TDeniedPath denied(tree.Path("locked"));
  ASSERT_TRUE(denied.Ok());
  EXPECT_EQ(CopyFileData(src, locked, 65536), ERROR_ACCESS_DENIED);
  EXPECT_EQ(tree.ReadFile("locked/dst"), "old");
}

TEST(CopyFileWithAttributes, TimeToTheNanosecondAndAttributes) {
  TTempTree tree;
  const QString src = tree.WriteFile("src", "new content");
  // A Windows file time counts in steps of 100 ns and would cut this to 987654300, so the copy
  // must not pass through one.
  const TUnixTime mtime{1500000000, 987654321};
  ASSERT_EQ(SetPathTimes(src, nullptr, &mtime, true), 0);
  ASSERT_EQ(ClearArchiveBit(src, true), 0);
  ASSERT_EQ(::chmod(N(src).constData(), 0444), 0);
  const QString dst = tree.WriteFile("dst", "old");
  ASSERT_EQ(::chmod(N(dst).constData(), 0444), 0);

  // With -1 the copy takes over the source's attributes; a value of 0 or more, as in the next
  // call, is set in their place.
  CopyFileWithAttributes(src, dst, -1, 4);
  EXPECT_EQ(tree.ReadFile("dst"), "new content") << "a read-only destination is replaced";
  TFileMeta meta;
  ASSERT_EQ(ReadFileMeta(dst, true, meta), 0);
  EXPECT_EQ(meta.MTime, mtime);
  EXPECT_EQ(FileGetAttr(dst, true), int(faReadOnly)) << "the source's: read-only, archive clear";

  CopyFileWithAttributes(src, dst, int(faArchive), 0);
  EXPECT_EQ(FileGetAttr(dst, true), int(faArchive));

  // Two days ahead, far beyond the tolerance of five seconds used in the check.
  const TUnixTime future{CurrentUnixTime().Sec + 2 * 86400, 0};
  ASSERT_EQ(SetPathTimes(src, nullptr, &future, true), 0);
  CopyFileWithAttributes(src, dst, int(faArchive), 0);
  ASSERT_EQ(ReadFileMeta(dst, true, meta), 0);
  EXPECT_NEAR(double(meta.MTime.Sec), double(CurrentUnixTime().Sec), 5.0)
      << "a time ahead becomes now";
}

TEST(CopyFileWithAttributes, RaisesWithTheStepTextAndCode) {
  TTempTree tree;
  const QString src = tree.WriteFile("src", "x");
  // An empty destination is reported with the source's name, as there is no other name to show.
  // The messages are compared whole, so their wording is part of what is checked.
  const struct {
    QString source, dest;
    int code;
    QString message;
  } rows[] = {
      {tree.Path("missing"), tree.Path("d"), ERROR_FILE_NOT_FOUND,
       "File not found: \"" + tree.Path("missing") + "\""},
      {src, "", ERROR_FILE_NOT_FOUND, "File not found: \"" + src + "\""},
      {src, tree.Path("nodir/d"), ERROR_PATH_NOT_FOUND,
       "Error creating \"" + tree.Path("nodir/d") + "\""},
      {"/proc/self/status", tree.Path("d"), ErrorFileChanged,
       "File changed while it was copied: \"/proc/self/status\""},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.message);
    try {
      CopyFileWithAttributes(row.source, row.dest, -1, 0);
      ADD_FAILURE() << "no exception";
    } catch (const ECopyError &e) {
      EXPECT_EQ(e.ErrorCode(), row.code);
      EXPECT_EQ(e.Message(), row.message);
    }
  }
  // Source and destination being the same file is accepted silently, as in CopyFileData.
  EXPECT_NO_THROW(CopyFileWithAttributes(src, src, -1, 0));
}

TEST(CopyAltStreams, CopiesUserAttributesAndReportsAMissingFacilityOnce) {
  TTempTree tree;
  const QString src = tree.WriteFile("src", "x");
  ASSERT_EQ(SetXattr(src, "user.comment", "hi", true), 0);
  const QString dst = tree.WriteFile("dst", "x");
  EXPECT_EQ(CopyAltStreams(src, dst), 0);
  QByteArray v;
  ASSERT_EQ(GetXattr(dst, "user.comment", true, v), 0);
  EXPECT_EQ(v, "hi");
  // Copying from a file without attributes removes the destination's: the result mirrors the
  // source and is not a mixture of both.
  EXPECT_EQ(CopyAltStreams(tree.WriteFile("plain", "p"), dst), 0);
  EXPECT_EQ(GetXattr(dst, "user.comment", true, v), ERROR_NOT_FOUND)
      << "dest now matches a source without any";

  test::TScopedMount ramfs(tree.Path("ramfs"), "ramfs", "");
  if (!ramfs.Ok())
    GTEST_SKIP() << "cannot mount a file system without user extended attributes";
  // Refusals are remembered across calls. Without this reset, an earlier one could swallow the
  // first report expected here.
  ResetXattrRefusals();
  EXPECT_EQ(CopyAltStreams(src, tree.WriteFile("ramfs/a", "a")), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(CopyAltStreams(src, tree.WriteFile("ramfs/b", "b")), 0)
      << "reported once, not per file";
  EXPECT_EQ(CopyAltStreams(tree.Path("ramfs/a"), dst), 0)
      << "a source without them: nothing to copy";
  // Leaves no remembered refusal behind for the tests that follow.
  ResetXattrRefusals();
}

TEST(CopyFilePermissions, ModeBits) {
  TTempTree tree;
  const QString src = tree.WriteFile("src", "x"), dst = tree.WriteFile("dst", "x");
  ASSERT_EQ(::chmod(N(src).constData(), 0751), 0);
  EXPECT_EQ(CopyFilePermissions(src, dst), 0);
  // 0751 differs for owner, group and others, so mixed-up classes would show.
  EXPECT_EQ(ModeOf(dst), mode_t(0751));
  EXPECT_EQ(CopyFilePermissions(tree.Path("missing"), dst), ERROR_FILE_NOT_FOUND);
}

TEST(SmallFiles, Utf8BomFileAndDocumentSummaries) {
  TTempTree tree;
  // The old text must be gone: just the three bytes of the mark remain.
  EXPECT_EQ(CreateUtf8BomFile(tree.WriteFile("log.txt", "old text")), 0);
  EXPECT_EQ(tree.ReadFile("log.txt"), "\xEF\xBB\xBF");
  EXPECT_EQ(CreateUtf8BomFile(tree.Path("nodir/log.txt")), ERROR_PATH_NOT_FOUND);

  // Starts with one property set in it, so an empty result proves that the call cleared it.
  TFileSummary summary{TFilePropertySet{}};
  EXPECT_EQ(ReadFileSummary(tree.Path("log.txt"), summary), 0u);
  EXPECT_TRUE(summary.empty()) << "Linux files carry no property sets";
  EXPECT_EQ(ReadFileSummary(tree.Path("missing"), summary), StgEFileNotFound);
  // Copying and writing succeed although nothing can be stored, so callers need no special case
  // for Linux.
  EXPECT_EQ(CopyFileSummary(tree.Path("log.txt"), tree.WriteFile("copy", "")), 0u);
  EXPECT_EQ(WriteFileSummary(tree.Path("copy"), TFileSummary{}), 0u);
}

} // namespace
} // namespace kelbrin
