/*
 * Checks that replacing a file leaves either the complete new content or the untouched old one,
 * and that a rename never overwrites. The tests write through WriteFileAtomically or an
 * uncommitted TAtomicFile, then compare content, mode and owner with lstat. A listing of the
 * folder, hidden names included, shows whether a temporary file was left behind.
 */
#include "platform/AtomicFile.h"
#include "platform/FsTestSupport.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {
namespace {

using test::TTempTree;

// Looks at a link itself, not at its target. The structure starts zeroed, so a failed call yields
// mode 0 and fails the comparison that follows.
struct stat StatOf(const QString &path) {
  struct stat st {};
  ::lstat(QFile::encodeName(path).constData(), &st);
  return st;
}

QStringList Entries(const QString &dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(AtomicFile, ReplacingKeepsModeOwnerAndLinks) {
  TTempTree tree;
  const QString real = tree.WriteFile("real.ini", "old");
  const QString other = tree.Path("other.ini");
  const QString link = tree.Path("link.ini");
  ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
  ASSERT_TRUE(QFile::link(real, link));
  ASSERT_EQ(::link(QFile::encodeName(real).constData(), QFile::encodeName(other).constData()), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(QFile::encodeName(real).constData(), 4321, 4322), 0);
  }

  // The write goes through the link: its target is replaced, and the link must not turn into a
  // regular file.
  ASSERT_EQ(WriteFileAtomically(link, "new content"), 0);
  EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode)) << "the link still points at the file";
  EXPECT_EQ(tree.ReadFile("real.ini"), "new content");
  const struct stat st = StatOf(real);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
  // Another hard link is another name of the old file: it keeps the old content.
  EXPECT_EQ(tree.ReadFile("other.ini"), "old");
  EXPECT_EQ(Entries(tree.Path()), (QStringList{"link.ini", "other.ini", "real.ini"}));
}

TEST(AtomicFile, ModesOfNewFilesAndTheReadOnlyRule) {
  TTempTree tree;
  // A fixed mask makes the expected mode certain: 0666 without 022 is 0644. The mask belongs to
  // the whole process and is put back afterwards.
  const mode_t mask = ::umask(022);
  ASSERT_EQ(WriteFileAtomically(tree.Path("new"), "x"), 0);
  EXPECT_EQ(StatOf(tree.Path("new")).st_mode & 07777, 0644u);
  TReplaceOptions forced;
  forced.ForceMode = 0755;
  ASSERT_EQ(WriteFileAtomically(tree.Path("new"), "y", forced), 0);
  EXPECT_EQ(StatOf(tree.Path("new")).st_mode & 07777, 0755u);
  ::umask(mask);

  // A read-only file is refused as an in-place write would be, unless allowed.
  const QString readOnly = tree.WriteFile("ro", "keep");
  ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
  // Replacing by rename needs write permission on the folder alone, so the file's own mode has to
  // be checked explicitly. There is no exception for root here.
  EXPECT_EQ(WriteFileAtomically(readOnly, "lost"), EACCES);
  EXPECT_EQ(tree.ReadFile("ro"), "keep");
  TReplaceOptions allowed;
  allowed.RefuseReadOnly = false;
  ASSERT_EQ(WriteFileAtomically(readOnly, "replaced", allowed), 0);
  EXPECT_EQ(tree.ReadFile("ro"), "replaced");
  EXPECT_EQ(StatOf(readOnly).st_mode & 07777, 0444u);

  EXPECT_EQ(WriteFileAtomically(tree.MakeDir("dir"), "x"), EISDIR);
  EXPECT_EQ(WriteFileAtomically(tree.Path("missing/file"), "x"), ENOENT);
  EXPECT_EQ(Entries(tree.Path()), (QStringList{"dir", "new", "ro"}));
}

TEST(AtomicFile, FailureKeepsTheOldFileByteForByte) {
  TTempTree tree;
  const QByteArray old = test::TestData(20000, 7);
  {
    // Given up before the commit (a cancel, an error of the caller).
    const QString name = tree.WriteFile("settings.ini", old);
    // The inner block ends without a commit, so the destructor has to discard the 100000 bytes
    // before the folder is examined.
    TAtomicFile file;
    ASSERT_EQ(file.Open(name), 0);
    ASSERT_EQ(file.Write(QByteArray(100000, 'n')), 0);
  }
  EXPECT_EQ(tree.ReadFile("settings.ini"), old);
  EXPECT_EQ(Entries(tree.Path()), QStringList{"settings.ini"});

  // The 64 KiB hold the old 20000 bytes but not the new 1 MiB. The file is created after the mount
  // so that it lies on the small file system.
  test::TScopedMount small(tree.Path("small"), "tmpfs", "size=64k");
  if (!small.Ok())
    GTEST_SKIP() << "no right to mount a small file system for the full disk";
  const QString name = tree.WriteFile("small/settings.ini", old);
  EXPECT_EQ(WriteFileAtomically(name, QByteArray(1 << 20, 'n')), ENOSPC);
  EXPECT_EQ(tree.ReadFile("small/settings.ini"), old);
  EXPECT_EQ(Entries(tree.Path("small")), QStringList{"settings.ini"});
}

TEST(RenameNoReplace, NeverOverwrites) {
  TTempTree tree;
  const QString a = tree.WriteFile("a", "A");
  const QString b = tree.WriteFile("b", "B");
  const QString dir = tree.MakeDir("d");
  EXPECT_EQ(RenameNoReplace(a, b), EEXIST);
  // A plain rename would report a file and folder mismatch differently; here an occupied target is
  // EEXIST whatever its kind.
  EXPECT_EQ(RenameNoReplace(a, dir), EEXIST);
  EXPECT_EQ(RenameNoReplace(dir, b), EEXIST);
  EXPECT_EQ(tree.ReadFile("a"), "A");
  EXPECT_EQ(tree.ReadFile("b"), "B");

  EXPECT_EQ(RenameNoReplace(a, tree.Path("c")), 0);
  EXPECT_FALSE(tree.Exists("a"));
  EXPECT_EQ(tree.ReadFile("c"), "A");
  EXPECT_EQ(RenameNoReplace(dir, tree.Path("e")), 0);
  EXPECT_EQ(RenameNoReplace(tree.Path("missing"), tree.Path("f")), ENOENT);
}

} // namespace
} // namespace kelbrin
