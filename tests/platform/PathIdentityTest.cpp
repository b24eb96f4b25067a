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

} // namespace
} // namespace kelbrin::test
