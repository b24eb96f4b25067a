// The Trash reached relative to an open folder: what goes is the entry of the
// folder that was opened, also when its path is swapped for a link during
// the move; the record names the path and comes with the entry; an entry on
// another file system goes to that file system's own Trash.

#include "platform/Trash.h"

#include "common/TestSupport.h"
#include "platform/FileIo.h"
#include "platform/NativeNames.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kelbrin::test {
namespace {

class Trash : public ::testing::Test {
protected:
  TTempTree FTree;
  TEnvGuard FData{"XDG_DATA_HOME", QFile::encodeName(FTree.Path("data"))};

  QString HomeTrash(const QString &rel) const { return FTree.Path("data/Trash/" + rel); }
  static int OpenFolder(const QString &path) {
    return ::open(NativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
};

TEST_F(Trash, AFolderSwappedForALinkDuringTheMoveSendsNothingElseAway) {
  FTree.WriteFile("cleaned/sub/old.txt", "from the backup");
  FTree.WriteFile("outside/sub/old.txt", "someone else's");
  const TFileHandle folder(OpenFolder(FTree.Path("cleaned/sub")));
  ASSERT_TRUE(folder.IsValid());
  // The folder is swapped for a link to another one after it was opened.
  TrashMoveHook = [&] {
    ASSERT_TRUE(QDir().rename(FTree.Path("cleaned/sub"), FTree.Path("cleaned/sub.moved")));
    ASSERT_TRUE(QFile::link(FTree.Path("outside/sub"), FTree.Path("cleaned/sub")));
  };
  const int err = MoveToTrashAt(folder.Get(), "old.txt", FTree.Path("cleaned/sub/old.txt"));
  TrashMoveHook = nullptr;
  ASSERT_EQ(err, 0);
  EXPECT_EQ(FTree.ReadFile("outside/sub/old.txt"), "someone else's");
  EXPECT_FALSE(FTree.Exists("cleaned/sub.moved/old.txt"));
  QFile moved(HomeTrash("files/old.txt"));
  ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
  EXPECT_EQ(moved.readAll(), "from the backup");
  QFile record(HomeTrash("info/old.txt.trashinfo"));
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  const QByteArray info = record.readAll();
  EXPECT_TRUE(
      info.startsWith("[Trash Info]\nPath=" + QFile::encodeName(FTree.Path("cleaned/sub/old.txt")) +
                      "\nDeletionDate="))
      << info.toStdString();

  // A second entry of the same name gets a name of its own; a link goes as
  // the link; a missing entry moves nothing.
  FTree.WriteFile("cleaned/sub.moved/old.txt", "again");
  ASSERT_TRUE(QFile::link(FTree.Path("outside"), FTree.Path("cleaned/sub.moved/link")));
  EXPECT_EQ(MoveToTrashAt(folder.Get(), "old.txt", FTree.Path("x/old.txt")), 0);
  EXPECT_EQ(MoveToTrashAt(folder.Get(), "link", FTree.Path("x/link")), 0);
  EXPECT_EQ(MoveToTrashAt(folder.Get(), "gone", FTree.Path("x/gone")), ENOENT);
  EXPECT_EQ(MoveToTrashAt(folder.Get(), "../outside", FTree.Path("x")), EINVAL);
  EXPECT_TRUE(QFile::exists(HomeTrash("files/old.2.txt")));
  EXPECT_TRUE(QFileInfo(HomeTrash("files/link")).isSymLink());
  EXPECT_EQ(FTree.ReadFile("outside/sub/old.txt"), "someone else's");
  EXPECT_EQ(QDir(HomeTrash("info")).entryList(QDir::Files).size(), 3);
}

TEST_F(Trash, AnEntryOnAnotherFileSystemGoesToThatFileSystemsTrash) {
  const QString mount = FTree.MakeDir("disk");
  const TSmallTmpfs disk(mount, "256k");
  if (!disk.Ok()) {
    GTEST_SKIP() << "a second file system needs a tmpfs mount: " << disk.Why().toStdString();
  }
  FTree.WriteFile("disk/backup/old.txt", "old");
  const QByteArray own = ".Trash-" + QByteArray::number(::geteuid());
  EXPECT_EQ(MoveToTrash(FTree.Path("disk/backup/old.txt")), 0);
  EXPECT_FALSE(FTree.Exists("disk/backup/old.txt"));
  EXPECT_EQ(FTree.ReadFile("disk/" + own + "/files/old.txt"), "old");
  EXPECT_TRUE(FTree.Exists("disk/" + own + "/info/old.txt.trashinfo"));
  EXPECT_FALSE(QFileInfo::exists(HomeTrash("files/old.txt"))) << "never copied across";

  // A Trash folder that is not the user's own is not used: nothing moves.
  FTree.WriteFile("disk/backup/new.txt", "new");
  ASSERT_TRUE(QDir(FTree.Path("disk/" + own)).removeRecursively());
  ASSERT_TRUE(QFile::link(FTree.Path("outside"), FTree.Path("disk/" + own)));
  EXPECT_EQ(MoveToTrash(FTree.Path("disk/backup/new.txt")), EXDEV);
  EXPECT_EQ(FTree.ReadFile("disk/backup/new.txt"), "new");
}

} // namespace
} // namespace kelbrin::test
