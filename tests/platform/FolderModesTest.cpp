// Folders of the user that refuse a step (the copy of a read-only folder):
// opened to their owner for it through the descriptor the step holds, their
// own mode put back at their end or when the run ends, never one that was
// set on purpose meanwhile; another user's folder stays refused; beyond the
// table's size the folder kept longest goes back first. Root passes every
// permission, so the steps run as "nobody" where the test runs as root.

#include "platform/FolderModes.h"

#include "common/TestSupport.h"
#include "platform/FileIo.h"
#include "platform/NativeNames.h"

#include <QDir>
#include <QDirIterator>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin::test {
namespace {

constexpr uid_t Nobody = 65534;

mode_t ModeOf(const QString &path) {
  struct stat st {};
  return ::lstat(NativePath(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

int OpenFolder(const QString &path) {
  return ::open(NativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The tree belongs to "nobody", who then takes the steps, where the test
// runs as root; else the tree is the user's own.
class FolderModes : public ::testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      return;
    for (QDirIterator it(FTree.Path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();)
      ASSERT_EQ(::lchown(NativePath(it.next()).constData(), Nobody, Nobody), 0);
    ASSERT_EQ(::chown(NativePath(FTree.Path()).constData(), Nobody, Nobody), 0);
    ASSERT_EQ(::seteuid(Nobody), 0);
    FAsNobody = true;
  }
  void TearDown() override {
    SettleFolderModes();
    if (FAsNobody) {
      [[maybe_unused]] const int back = ::seteuid(0);
    }
    // What the test left read-only goes with the tree.
    for (QDirIterator it(FTree.Path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();)
      (void)::chmod(NativePath(it.next()).constData(), 0700);
  }
  QString ReadOnlyFolder(const QString &rel) {
    const QString path = FTree.MakeDir(rel);
    EXPECT_EQ(::chmod(NativePath(path).constData(), 0555), 0);
    return path;
  }

  TTempTree FTree;
  bool FAsNobody = false;
};

TEST_F(FolderModes, ARefusedStepOpensTheFolderUntilItsModeGoesBack) {
  const QString ro = ReadOnlyFolder("ro");
  const TFileHandle folder(OpenFolder(ro));
  ASSERT_TRUE(folder.IsValid());
  const int fd = folder.Get();
  ASSERT_NE(::mkdirat(fd, "plain", 0700), 0) << "the folder refuses the step as it is";
  EXPECT_TRUE(IsClosedToOwner(ro));

  // Made with its source's bits, and a step inside it too.
  ASSERT_EQ(WithOwnerAccess(fd, [&] { return ::mkdirat(fd, "sub", 0555); }), 0);
  EXPECT_EQ(ModeOf(ro), 0755u);
  const TFileHandle sub(OpenFolder(ro + "/sub"));
  const int subFd = sub.Get();
  ASSERT_EQ(WithOwnerAccess(subFd,
                            [&] {
                              return ::openat(subFd, "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                              0644);
                            }) >= 0,
            true);
  ASSERT_EQ(WithOwnerAccess(subFd, [&] { return ::unlinkat(subFd, "f", 0); }), 0);
  EXPECT_EQ(FoldersOpenedToOwner(), 2u);

  // The folder's end puts its own mode back; the run's end every other.
  SettleFolderMode(subFd);
  EXPECT_EQ(ModeOf(ro + "/sub"), 0555u);
  EXPECT_EQ(ModeOf(ro), 0755u);
  SettleFolderModes();
  EXPECT_EQ(ModeOf(ro), 0555u);
  EXPECT_EQ(FoldersOpenedToOwner(), 0u);

  // A mode given on purpose while it was open stays.
  ASSERT_EQ(WithOwnerAccess(fd, [&] { return ::mkdirat(fd, "third", 0700); }), 0);
  ASSERT_EQ(::fchmod(fd, 0500), 0);
  SettleFolderModes();
  EXPECT_EQ(ModeOf(ro), 0500u);

  // A refusal of another kind is left as it is: a name that is taken.
  ASSERT_EQ(::fchmod(fd, 0755), 0);
  EXPECT_NE(WithOwnerAccess(fd, [&] { return ::mkdirat(fd, "sub", 0700); }), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(FoldersOpenedToOwner(), 0u);

  // No bit its source lacks stays.
  EXPECT_EQ(LimitFolderMode(fd, 0550), 0);
  EXPECT_EQ(ModeOf(ro), 0550u);
}

TEST_F(FolderModes, AFolderOfAnotherUserStaysRefused) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "needs an unprivileged user";
  const TFileHandle root(OpenFolder("/"));
  const mode_t before = ModeOf("/");
  const int fd = root.Get();
  EXPECT_NE(WithOwnerAccess(fd, [&] { return ::mkdirat(fd, "kelbrin-never-made", 0700); }), 0);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(ModeOf("/"), before);
  EXPECT_EQ(FoldersOpenedToOwner(), 0u);
}

TEST_F(FolderModes, BeyondTheTablesSizeTheOldestFolderGoesBackFirst) {
  std::vector<TFileHandle> folders;
  for (size_t i = 0; i <= MaxKeptFolders; ++i) {
    folders.emplace_back(OpenFolder(ReadOnlyFolder(QString("f%1").arg(i))));
    const int fd = folders.back().Get();
    ASSERT_EQ(WithOwnerAccess(fd, [&] { return ::mkdirat(fd, "x", 0700); }), 0);
  }
  EXPECT_EQ(FoldersOpenedToOwner(), MaxKeptFolders);
  EXPECT_EQ(ModeOf(FTree.Path("f0")), 0555u);
  EXPECT_EQ(ModeOf(FTree.Path("f1")), 0755u);
  // Refused again later, it is opened again.
  const int first = folders.front().Get();
  ASSERT_EQ(WithOwnerAccess(first, [&] { return ::mkdirat(first, "y", 0700); }), 0);
  SettleFolderModes();
  EXPECT_EQ(ModeOf(FTree.Path("f0")), 0555u);
  EXPECT_EQ(ModeOf(FTree.Path("f1")), 0555u);
}

} // namespace
} // namespace kelbrin::test
