// The guard of deleting steps as a layer around a local store: what a call
// deletes as a whole is checked by its identity, and nothing below a folder
// the guard refused a step goes, whatever the caller asks.

#include "store/GuardedStore.h"
#include "common/FolderSwap.h"
#include "common/ProgramGuard.h"
#include "copyengine/ZipWrite.h"
#include "foundation/DeleteGuard.h"
#include "platform/SysErrors.h"
#include "store/LocalStore.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>

namespace kelbrin::test {
namespace {

// A folder held open, as a walk holds its folders.
TFileHandle OpenDir(const QString &path) {
  return TFileHandle(
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The name a step shows in an error.
TShownName Shown(const char *name) {
  return [name] { return QString::fromLatin1(name); };
}

// What a job reads beside the folders it may change.
class GuardedStore : public ::testing::Test {
protected:
  void SetUp() override {
    FTree.Build({{"backup/read/copy.txt", "r"},
                 {"backup/read/inner/old.txt", "o"},
                 {"backup/holds/read2/x.txt", "x"},
                 {"backup/plain/sub/y.txt", "y"},
                 {"backup/plain/z.txt", "z"}});
    // A link to the read folder is deleted as a link, never followed.
    ASSERT_TRUE(QFile::link(FTree.Path("backup/read"), FTree.Path("backup/to-read")));
  }

  const TPrivateHome FUser; // the protected folders, the guard's to look up
  TTempTree FTree;
};

TEST_F(GuardedStore, FoldersDeletedAsAWholeAreCheckedByIdentity) {
  TDeleteGuard guard;
  guard.AddReadFolder(FTree.Path("backup/read"));
  guard.AddReadFolder(FTree.Path("backup/holds/read2"));
  TLocalStore local(FTree.Path());
  TGuardedStore store(local, guard);
  // A store on the folder that holds the home folder.
  TLocalStore above(QFileInfo(FUser.Path()).path());
  TGuardedStore home(above, guard);
  int n = 0;
  // A walk's steps in the folders it holds open.
  const TFileHandle backup = OpenDir(FTree.Path("backup"));
  const TFileHandle read = OpenDir(FTree.Path("backup/read"));
  FTree.MakeDir("backup/plain/emptied");
  const TFileHandle plain = OpenDir(FTree.Path("backup/plain"));
  const TFileHandle emptied = OpenDir(FTree.Path("backup/plain/emptied"));
  const struct {
    const char *What;
    TStoreResult Result;
    const char *Says; // in the refusal's text; nullptr: allowed
  } cases[] = {
      {"the tree of the read folder", store.DeleteTree("backup/read", false, n),
       "that the job reads"},
      {"its content", store.DeleteTree("backup/read", true, n), "that the job reads"},
      {"a folder holding a read folder", store.DeleteTree("backup/holds", false, n),
       "holds the folder"},
      {"the read folder to the Trash", store.MoveToTrash("backup/read"), "that the job reads"},
      {"the read folder renamed away", store.RenameNew("backup/read", "backup/moved"),
       "that the job reads"},
      {"the home folder", home.DeleteTree("home", false, n), "the home folder"},
      {"the settings folder", home.RemoveFolder("home/.config/KelBackup6"), "the home folder"},
      {"the base above the home folder", home.DeleteTree("", true, n), "the home folder"},
      {"the read folder removed in its open parent",
       store.RemoveFolderIn(backup.Get(), read.Get(), "read", Shown("read")), "that the job reads"},
      {"an emptied folder apart removed in its open parent",
       store.RemoveFolderIn(plain.Get(), emptied.Get(), "emptied", Shown("emptied")), nullptr},
      {"a link to the read folder", store.DeleteTree("backup/to-read", false, n), nullptr},
      {"a folder apart from all of them", store.DeleteTree("backup/plain/sub", false, n), nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    if (!c.Says) {
      EXPECT_TRUE(c.Result.Ok()) << c.Result.Message.toStdString();
      continue;
    }
    EXPECT_EQ(c.Result.Code, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(c.Result.Message.contains(c.Says)) << c.Result.Message.toStdString();
  }
  EXPECT_TRUE(FUser.Intact());
  EXPECT_EQ(FTree.ReadFile("backup/read/copy.txt"), "r");
  EXPECT_EQ(FTree.ReadFile("backup/holds/read2/x.txt"), "x");
  EXPECT_FALSE(FTree.Exists("backup/to-read"));
  EXPECT_FALSE(FTree.Exists("backup/plain/sub"));
  EXPECT_FALSE(FTree.Exists("backup/plain/emptied"));
  EXPECT_TRUE(FTree.Exists("backup/plain/z.txt"));
  // Single files are the step's question: the layer passes them until a
  // step is refused.
  EXPECT_TRUE(store.DeleteFile("backup/read/inner/old.txt").Ok());
  EXPECT_TRUE(store.DeleteFileIn(read.Get(), "copy.txt", Shown("copy.txt")).Ok());
  EXPECT_FALSE(guard.Refused());
}

TEST_F(GuardedStore, NothingBelowARefusedFolderIsDeletedMovedOrReplaced) {
  TDeleteGuard guard;
  guard.AddReadFolder(FTree.Path("backup/read"));
  TLocalStore local(FTree.Path("backup"));
  TGuardedStore store(local, guard);
  // The step's question: a folder inside what the job reads is refused, and
  // the refusal stays for the rest of the job.
  const TGuardVerdict verdict = guard.Permit(FTree.Path("backup/read/inner"));
  ASSERT_EQ(verdict.Refusal, grInsideRead);
  EXPECT_TRUE(guard.Refused());
  EXPECT_TRUE(guard.Permit(FTree.Path("backup/plain")).Ok());

  // A link in it that points out of it is still in it.
  ASSERT_TRUE(QFile::link(FTree.Path("backup/plain"), FTree.Path("backup/read/inner/out")));
  int n = 0;
  std::unique_ptr<TStoreWriter> writer;
  TArchivePlace place;
  const TStoreResult refused[] = {
      store.DeleteTree("read/inner/out", false, n),
      store.DeleteTree("read/inner", true, n),
      store.DeleteFile("read/inner/old.txt"),
      store.Rename("read/inner/old.txt", "plain/old.txt"),
      store.RenameNew("plain/z.txt", "read/inner/z.txt"),
      store.OpenWrite("read/inner/old.txt", writer),
      store.ArchivePlace("read/inner/old.zip", place),
      store.MoveToTrash("read/inner/old.txt"),
      store.RemoveFolder("read/inner"),
  };
  for (const TStoreResult &r : refused) {
    EXPECT_EQ(r.Code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(r.Message, verdict.Text());
  }
  // The same for a walk's steps in the folders it holds open.
  const TFileHandle read = OpenDir(FTree.Path("backup/read"));
  const TFileHandle inner = OpenDir(FTree.Path("backup/read/inner"));
  bool staleGone = false;
  const TStoreResult refusedIn[] = {
      store.DeleteFileIn(inner.Get(), "old.txt", Shown("old.txt")),
      store.RemoveFolderIn(read.Get(), inner.Get(), "inner", Shown("inner")),
      store.RemoveStaleStagingIn(
          inner.Get(), QDateTime::currentDateTime(), [&](const QString &) { staleGone = true; },
          Shown("inner")),
  };
  for (const TStoreResult &r : refusedIn) {
    EXPECT_EQ(r.Code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(r.Detail, verdict.Text());
  }
  EXPECT_FALSE(staleGone);
  EXPECT_FALSE(writer);
  EXPECT_FALSE(place.Folder);
  std::unique_ptr<TStoreWriter> staged;
  EXPECT_EQ(store.WorkerOpener("read/inner/new.txt")({}, staged), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(staged);
  EXPECT_FALSE(store.CopiesOpener()) << "each copy's own opener judges its path";
  EXPECT_EQ(FTree.ReadFile("backup/read/inner/old.txt"), "o");
  EXPECT_EQ(FTree.ReadFile("backup/plain/z.txt"), "z");
  EXPECT_TRUE(QFileInfo(FTree.Path("backup/read/inner/out")).isSymLink());

  // Beside it the calls go on.
  EXPECT_TRUE(store.DeleteFile("plain/z.txt").Ok());
  EXPECT_TRUE(store.DeleteTree("plain/sub", false, n).Ok());
  EXPECT_EQ(n, 1);
  FTree.WriteFile("backup/plain/w.txt", "w");
  EXPECT_TRUE(
      store.DeleteFileIn(OpenDir(FTree.Path("backup/plain")).Get(), "w.txt", Shown("w.txt")).Ok());
  EXPECT_FALSE(FTree.Exists("backup/plain/w.txt"));
}

// A step asks the layer, which judges the folder as the store below opens
// it; the base swapped for a link to another folder afterwards changes
// nothing the store does: deletions, writes and the copies' writers all
// work in the folder that was judged.
TEST_F(GuardedStore, StepsWorkInTheFolderTheGuardJudgedWhateverIsSwappedIn) {
  FTree.Build({{"victim/plain/z.txt", "the victim's"}, {"victim/plain/sub/y.txt", "theirs"}});
  TDeleteGuard guard;
  guard.AddReadFolder(FTree.Path("backup/read"));
  TLocalStore local(FTree.Path("backup"));
  TGuardedStore store(local, guard);
  TFolderSwap swap(FTree.Path("backup"), FTree.Path("victim"));
  ASSERT_TRUE(swap.Ready());
  ASSERT_TRUE(store.Permit("plain").Ok());
  ASSERT_TRUE(swap.Swapped());
  const TCopiesOpenerRef copies = store.CopiesOpener();
  ASSERT_TRUE(copies) << "no step refused yet";
  std::unique_ptr<TStoreWriter> all;
  ASSERT_EQ(copies->Open(FTree.Path("backup/plain/all.txt"), TStagedWriteOptions{}, all), 0);
  ASSERT_TRUE(all);
  all->Device().write("all");
  EXPECT_TRUE(all->Commit().Ok());
  EXPECT_EQ(store.Permit("read").Refusal, grSameAsRead) << "judged as opened, below the base";
  EXPECT_TRUE(store.DeleteFile("plain/z.txt").Ok());
  int deleted = 0;
  EXPECT_TRUE(store.DeleteTree("plain/sub", false, deleted).Ok());
  std::unique_ptr<TStoreWriter> writer;
  ASSERT_TRUE(store.OpenWrite("plain/new.txt", writer).Ok());
  writer->Device().write("new");
  EXPECT_TRUE(writer->Commit().Ok());
  std::unique_ptr<TStoreWriter> worker;
  ASSERT_EQ(store.WorkerOpener("plain/copy.txt")(TStagedWriteOptions{}, worker), 0);
  worker->Device().write("copied");
  EXPECT_TRUE(worker->Commit().Ok());
  // An archive is built, split and put in place in the folder judged.
  TArchivePlace place;
  ASSERT_TRUE(store.ArchivePlace("plain/set.zip", place).Ok());
  {
    TZipWrite zip(place, FTree.Path("backup.lnk/plain"), 64);
    zip.AddFile(FTree.Path("backup.lnk/plain/new.txt"), false);
    zip.WriteDirectory();
    zip.Verify();
    zip.Close();
  }
  EXPECT_FALSE(FTree.Exists("victim/plain/set.zip"));
  EXPECT_FALSE(FTree.Exists("victim/plain/set.z01"));
  EXPECT_TRUE(FTree.Exists("backup.lnk/plain/set.zip"));
  EXPECT_TRUE(FTree.Exists("backup.lnk/plain/set.z01"));
  EXPECT_EQ(FTree.ReadFile("victim/plain/z.txt"), "the victim's");
  EXPECT_EQ(FTree.ReadFile("victim/plain/sub/y.txt"), "theirs");
  EXPECT_FALSE(FTree.Exists("victim/plain/new.txt"));
  EXPECT_FALSE(FTree.Exists("victim/plain/copy.txt"));
  EXPECT_FALSE(FTree.Exists("backup.lnk/plain/z.txt"));
  EXPECT_FALSE(FTree.Exists("backup.lnk/plain/sub"));
  EXPECT_EQ(FTree.ReadFile("backup.lnk/plain/new.txt"), "new");
  EXPECT_EQ(FTree.ReadFile("backup.lnk/plain/copy.txt"), "copied");
  EXPECT_FALSE(FTree.Exists("victim/plain/all.txt"));
  EXPECT_EQ(FTree.ReadFile("backup.lnk/plain/all.txt"), "all");
}

} // namespace
} // namespace kelbrin::test
