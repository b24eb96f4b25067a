// Where paths really are: two spellings, a link and a bind mount of one
// folder are the same folder; a folder below another, existing or not, lies
// inside it. And whose links a path passes through.

#include "platform/PathIdentity.h"

#include "common/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kelbrin::test {
namespace {

TEST(PathIdentity, FoldersCompareWhereTheyReallyAre) {
  TTempTree tree;
  tree.MakeDir("src/sub");
  tree.MakeDir("other");
  ASSERT_TRUE(QFile::link(tree.Path("src"), tree.Path("link")));
  struct {
    const char *A;
    const char *B;
    TFolderOverlap Overlap;
  } const cases[] = {
      {"src", "src", foSame},
      {"link", "src", foSame},
      {"src/../src/", "src", foSame},
      {"src/sub", "src", foInside},
      {"link/sub", "src", foInside},
      {"src/missing/deeper", "src", foInside}, // would be made inside it
      {"src", "src/sub", foHolds},
      {"", "src", foHolds}, // the tree itself
      {"other", "src", foNone},
      {"missing", "src", foNone},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.A << " ~ " << c.B);
    EXPECT_EQ(FolderOverlap(ResolveFolderChain(tree.Path(c.A)), ResolveFolderChain(tree.Path(c.B))),
              c.Overlap);
  }
}

TEST(PathIdentity, ABindMountOfASourceIsThatSource) {
  TTempTree tree;
  tree.MakeDir("src/backup");
  tree.MakeDir("elsewhere");
  const QByteArray from = QFile::encodeName(tree.Path("src"));
  const QByteArray to = QFile::encodeName(tree.Path("elsewhere"));
  if (::mount(from.constData(), to.constData(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "a bind mount needs root";
  }
  EXPECT_EQ(FolderOverlap(ResolveFolderChain(tree.Path("elsewhere/backup")),
                          ResolveFolderChain(tree.Path("src"))),
            foInside);
  EXPECT_EQ(FolderOverlap(ResolveFolderChain(tree.Path("elsewhere")),
                          ResolveFolderChain(tree.Path("src"))),
            foSame);
  ::umount2(to.constData(), MNT_DETACH);
}

TEST(PathIdentity, LinksOfOtherUsersOnTheWayAreFound) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a link of another user needs root to make";
  }
  TTempTree tree;
  tree.MakeDir("real/inner");
  ASSERT_TRUE(QFile::link(tree.Path("real"), tree.Path("own")));
  ASSERT_TRUE(QFile::link(tree.Path("real"), tree.Path("foreign")));
  ASSERT_TRUE(QFile::link(tree.Path("foreign"), tree.Path("own-to-foreign")));
  ASSERT_EQ(::lchown(QFile::encodeName(tree.Path("foreign")).constData(), 12345, 12345), 0);
  struct {
    const char *Path;
    qint64 Owner;
  } const cases[] = {
      {"real/inner", -1},           {"own/inner", -1},         {"foreign", 12345},
      {"foreign/inner/new", 12345}, {"own-to-foreign", 12345}, {"missing/foreign", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(ForeignLinkOwner(tree.Path(c.Path)), c.Owner);
  }
  EXPECT_EQ(FirstLinkBelow(tree.Path(), tree.Path("own/inner")), tree.Path("own"));
  EXPECT_EQ(FirstLinkBelow(tree.Path(), tree.Path("real/inner")), QString());
}

// A folder opened from "/" one level at a time: the folder reached, as
// the kernel would reach it, unless a link of another user is on the way;
// what is not there yet is named, a file in the way or a loop refused.
TEST(PathIdentity, FoldersOpenedSafelyAreTheFoldersTheirPathsReach) {
  TTempTree tree;
  tree.MakeDir("real/inner");
  tree.WriteFile("file", "not a folder");
  ASSERT_TRUE(QFile::link(tree.Path("real"), tree.Path("own")));
  ASSERT_TRUE(QFile::link("real/inner/..", tree.Path("relative")));
  ASSERT_TRUE(QFile::link("loop", tree.Path("loop")));
  ASSERT_TRUE(QFile::link(tree.Path("real"), tree.Path("foreign")));
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::lchown(QFile::encodeName(tree.Path("foreign")).constData(), 12345, 12345), 0);
  }
  const TFolderChain real = ResolveFolderChain(tree.Path("real"));
  const TFolderChain inner = ResolveFolderChain(tree.Path("real/inner"));
  struct {
    const char *Path;
    const TFolderChain *Reached; // nullptr: nothing opened
    QStringList Missing;
    int Error;
  } const cases[] = {
      {"real", &real, {}, 0},
      {"own/inner", &inner, {}, 0},
      {"relative", &real, {}, 0},
      {"own/./inner/../inner/", &inner, {}, 0},
      {"own/new/deeper", &real, {"new", "deeper"}, 0},
      {"file/x", nullptr, {}, ENOTDIR},
      {"loop/x", nullptr, {}, ELOOP},
      {"foreign/inner", root ? nullptr : &inner, {}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Path);
    const TSafeFolder open = OpenFolderSafely(tree.Path(c.Path));
    ASSERT_EQ(open.Ok(), c.Reached != nullptr);
    EXPECT_EQ(open.Error, c.Error);
    if (!c.Reached)
      continue;
    const TFolderChain chain = FolderChainOf(open.Folder.Get(), open.Exists);
    EXPECT_EQ(chain.Ids, c.Reached->Ids);
    EXPECT_EQ(open.Exists, c.Missing.isEmpty());
    EXPECT_EQ(open.Missing, c.Missing);
  }
  if (root) {
    EXPECT_EQ(OpenFolderSafely(tree.Path("foreign/inner")).ForeignOwner, 12345);
  }
  EXPECT_EQ(OpenFolderSafely("relative/path").Error, EINVAL);
  // Below an open folder no link is followed at all.
  const TSafeFolder base = OpenFolderSafely(tree.Path());
  EXPECT_EQ(OpenFolderBelow(base.Folder.Get(), "own/inner").Error, ELOOP);
  EXPECT_EQ(FolderChainOf(OpenFolderBelow(base.Folder.Get(), "real/inner").Folder.Get()).Ids,
            inner.Ids);
}

} // namespace
} // namespace kelbrin::test
