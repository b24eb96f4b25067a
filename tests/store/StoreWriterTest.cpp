// What the copies rely on of a store's writer, against the local store, the
// store in memory and the layers a run puts around a store: an existing file
// replaced in one step, a failure that leaves no part of the data under any
// name, times and modes that the copy gives the file before it is put in
// place; and the copy workers writing their output through a store's writer.

#include "common/TestSupport.h"
#include "copyengine/WinCopyThread.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"
#include "store/LocalStore.h"
#include "store/MemoryStore.h"
#include "store/StoreLayers.h"

#include <QDir>
#include <gtest/gtest.h>

#include <fcntl.h>

#include <sys/stat.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Last write time in nanoseconds since 1970 (-1: none); setting it.
qint64 MTimeOf(const QString &path) {
  struct stat st {};
  if (::stat(NativePath(path).constData(), &st) != 0)
    return -1;
  return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}
void SetMTime(const QString &path, qint64 sec) {
  const struct timespec ts[2] = {{time_t(sec), 0}, {time_t(sec), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, NativePath(path).constData(), ts, 0), 0);
}

enum TKind { kLocal, kMemory, kLayeredLocal, kLayeredMemory };

class StoreWriter : public ::testing::TestWithParam<TKind> {
protected:
  bool Local() const { return GetParam() == kLocal || GetParam() == kLayeredLocal; }

  void SetUp() override {
    FRoot = FTree.MakeDir("root");
    if (Local())
      FStore = std::make_unique<TLocalStore>(FRoot);
    else
      FStore = std::make_unique<TMemoryStore>();
    if (GetParam() == kLayeredLocal || GetParam() == kLayeredMemory) {
      FInner = std::move(FStore);
      FLayers = std::make_unique<TStoreLayers>(*FInner, false, 3, [](int, bool) {});
      FStore = std::make_unique<TStoreLayer>(FLayers->Store());
    }
  }

  QByteArray Read(const QString &path) {
    QByteArray data;
    const TStoreResult r = FStore->ReadAll(path, data, 8 << 20);
    return r.Ok() ? data : QByteArray("<" + QByteArray::number(r.Code) + ">");
  }
  // Every name below the base folder, staging files included.
  QStringList AllNames() {
    QStringList names;
    EXPECT_TRUE(FStore
                    ->ListTree("",
                               [&](const QString &path, const TStoreEntry &) {
                                 names << path;
                                 return true;
                               })
                    .Ok());
    names.sort();
    return names;
  }

  TTempTree FTree;
  QString FRoot;
  std::unique_ptr<TDestStore> FInner;
  std::unique_ptr<TStoreLayers> FLayers;
  std::unique_ptr<TDestStore> FStore;
};

} // namespace

TEST_P(StoreWriter, ReplacesAnExistingFileOnlyWhenItCommits) {
  ASSERT_TRUE(FStore->MakeFolder("d").Ok());
  ASSERT_TRUE(FStore->WriteAll("d/f.txt", "old content").Ok());
  std::unique_ptr<TStoreWriter> w;
  ASSERT_TRUE(FStore->OpenWrite("d/f.txt", w).Ok());
  const QByteArray big(3 << 20, 'n'); // several large blocks
  ASSERT_EQ(w->Device().write(big.constData(), 1 << 20), 1 << 20);
  ASSERT_EQ(w->Device().write(big.constData() + (1 << 20), big.size() - (1 << 20)),
            big.size() - (1 << 20));
  EXPECT_EQ(Read("d/f.txt"), "old content");
  if (Local()) {
    EXPECT_EQ(AllNames(), (QStringList{"d", "d/f.txt"})) << "the staged data has no name";
  }
  const TStoreResult r = w->Commit();
  ASSERT_TRUE(r.Ok()) << r.Message;
  EXPECT_EQ(Read("d/f.txt"), big);
  EXPECT_EQ(AllNames(), (QStringList{"d", "d/f.txt"}));
  EXPECT_EQ(w->Commit().Code, ERROR_INVALID_HANDLE) << "a writer commits once";
}

// A write that fails, a commit that fails, a writer dropped without a
// commit: the target stays as it was and no part of the data is left.
TEST_P(StoreWriter, AFailureLeavesNoPartialTarget) {
  ASSERT_TRUE(FStore->WriteAll("keep.txt", "kept").Ok());
  ASSERT_TRUE(FStore->MakeFolder("a folder").Ok());
  {
    std::unique_ptr<TStoreWriter> w;
    ASSERT_TRUE(FStore->OpenWrite("keep.txt", w).Ok());
    w->Device().write("half of it");
  } // dropped: an owner that gave up
  {
    std::unique_ptr<TStoreWriter> w;
    ASSERT_TRUE(FStore->OpenWrite("keep.txt", w).Ok());
    w->Device().write("half of it");
    w->Discard();
    EXPECT_EQ(w->Commit().Code, ERROR_INVALID_HANDLE) << "nothing to put in place";
  }
  if (Local()) {
    // A folder where the file goes: the commit fails, the folder stays.
    std::unique_ptr<TStoreWriter> w;
    ASSERT_TRUE(FStore->OpenWrite("a folder", w).Ok());
    w->Device().write("data");
    const TStoreResult r = w->Commit();
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(r.Message.isEmpty());
  } else {
    // The disk fills while the data is written, then a refused commit.
    auto &memory = static_cast<TMemoryStore &>(FInner ? *FInner : *FStore);
    for (const auto &[op, code] : {std::pair{soWrite, ERROR_DISK_FULL}, {soCommit, 5}}) {
      memory.InjectFault(op, 1, code);
      std::unique_ptr<TStoreWriter> w;
      ASSERT_TRUE(FStore->OpenWrite("keep.txt", w).Ok());
      w->Device().write("new data");
      EXPECT_EQ(w->Commit().Code, code);
    }
  }
  EXPECT_EQ(Read("keep.txt"), "kept");
  EXPECT_EQ(AllNames(), (QStringList{"a folder", "keep.txt"}));
}

// The copies give their file its times and mode before it is put in place
// (through the open file), and a store's own SetTime after.
TEST_P(StoreWriter, TimesAndModesGivenBeforeTheCommitStay) {
  const qint64 time = 132000000000000000; // 2019, FILETIME
  std::unique_ptr<TStoreWriter> w;
  ASSERT_TRUE(FStore->OpenWrite("t.txt", w).Ok());
  w->Device().write("timed");
  if (Local()) {
    TWriteFileStream *file = w->File();
    ASSERT_NE(file, nullptr) << "a local writer is the open file the copies work through";
    EXPECT_FALSE(w->WorkName().isEmpty());
    ASSERT_EQ(::fchmod(file->Handle(), 0640), 0);
    const TUnixTime t = FileTimeToUnixTime(time);
    const struct timespec ts[2] = {{0, UTIME_OMIT}, {time_t(t.Sec), long(t.Nsec)}};
    ASSERT_EQ(::futimens(file->Handle(), ts), 0);
  } else {
    EXPECT_EQ(w->File(), nullptr);
    EXPECT_TRUE(w->WorkName().isEmpty());
  }
  ASSERT_TRUE(w->Commit().Ok());
  if (!Local()) {
    ASSERT_TRUE(FStore->SetTime("t.txt", time).Ok());
  }
  TStoreEntry e;
  ASSERT_TRUE(FStore->Stat("t.txt", e).Ok());
  EXPECT_EQ(e.UtcTime, time);
  EXPECT_EQ(e.Size, 5);
  if (Local()) {
    struct stat st {};
    ASSERT_EQ(::stat(NativePath(FRoot + "/t.txt").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

std::string KindName(const ::testing::TestParamInfo<TKind> &info) {
  static const char *const names[] = {"Local", "Memory", "LayeredLocal", "LayeredMemory"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreWriter,
                         ::testing::Values(kLocal, kMemory, kLayeredLocal, kLayeredMemory),
                         KindName);

// The copy workers write through the writer their owner's opener gives them:
// the same bytes into a store's writer as into their own staged file, times
// and attributes set through the local store's writer as on their own.
TEST(CopyWorkersThroughAStoreWriter, GiveTheSameFilesAsTheirOwnStaging) {
  TTempTree tree;
  QByteArray data;
  for (int i = 0; i < 200000; ++i)
    data += QByteArray::number(i * 7919 % 1000) + ' ';
  const QString source = tree.WriteFile("src/data.txt", data);
  SetMTime(source, 1500000000);
  const QString own = tree.MakeDir("own");
  const QString stored = tree.MakeDir("stored");
  TLocalStore local(stored);
  TMemoryStore memory;
  const auto run = [&](TCopyOptions options, const QString &dest, TDestStore *store,
                       const QString &path) {
    TWinCopyThread worker(source, dest, nullptr, options);
    if (store)
      worker.SetWriterOpener([&](const TStagedWriteOptions &, std::unique_ptr<TStoreWriter> &w) {
        return store->OpenWrite(path, w).Code;
      });
    worker.Start();
    EXPECT_TRUE(worker.WaitFor(60000));
    EXPECT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg();
  };
  const TCopyOptions plain{coTimeStamp, coAttributes};
  const TCopyOptions gzip{coCompress, coTimeStamp, coAttributes};
  run(plain, own + "/data.txt", nullptr, {});
  run(plain, stored + "/data.txt", &local, "data.txt");
  run(gzip, own + "/data.txt.gz", nullptr, {});
  run(gzip, stored + "/data.txt.gz", &memory, "data.txt.gz");
  EXPECT_EQ(tree.ReadFile("stored/data.txt"), data);
  EXPECT_EQ(MTimeOf(stored + "/data.txt"), MTimeOf(own + "/data.txt"));
  EXPECT_EQ(MTimeOf(stored + "/data.txt"), MTimeOf(source));
  EXPECT_EQ(memory.FileData("data.txt.gz"), tree.ReadFile("own/data.txt.gz"));
  EXPECT_LT(memory.FileData("data.txt.gz").size(), data.size());
  EXPECT_EQ(QDir(stored).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"data.txt"});
}
