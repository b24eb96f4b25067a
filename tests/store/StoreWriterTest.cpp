// What the copies rely on of a store's writer, against the local store, the
// store in memory, the FTP store on the loopback server and the layers a run
// puts around a store: an existing file replaced in one step, a failure that
// leaves no part of the data under any name, times and modes that the copy
// gives the file before it is put in place; and the copy workers writing
// their output through a store's writer.

#include "LoopbackFtp.h"
#include "common/NetTestServers.h"
#include "common/TestSupport.h"
#include "copyengine/WinCopyThread.h"
#include "network/ExtFtp.h"
#include "network/FtpThreads.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"
#include "store/FtpConnection.h"
#include "store/FtpStore.h"
#include "store/LocalStore.h"
#include "store/MemoryStore.h"
#include "store/StoreLayers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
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

enum TKind { kLocal, kMemory, kFtp, kLayeredLocal, kLayeredMemory, kLayeredFtp };

// More than an FTP writer keeps: it streams.
const QByteArray Streamed(int(TFtpStore::HoldLimit) + (512 << 10), 's');

class StoreWriter : public ::testing::TestWithParam<TKind> {
protected:
  TKind Base() const { return TKind(GetParam() % 3); }
  bool Local() const { return Base() == kLocal; }
  bool Ftp() const { return Base() == kFtp; }

  void SetUp() override {
    FRoot = FTree.MakeDir("root");
    if (Local()) {
      FStore = std::make_unique<TLocalStore>(FRoot);
    } else if (Ftp()) {
      ASSERT_TRUE(
          StartFtpServer(FServer, FRoot, "none", {}, {}, {"--refuse-file", FTree.Path("refused")}))
          << FServer.Error();
      FStore = std::make_unique<TFtpStore>(LoopbackClient(FServer), "/");
    } else {
      FStore = std::make_unique<TMemoryStore>();
    }
    if (Base() != GetParam()) {
      FInner = std::move(FStore);
      FLayers = std::make_unique<TStoreLayers>(*FInner, false, 3, [](int, bool) {});
      FStore = std::make_unique<TStoreLayer>(FLayers->Store());
    }
  }

  // A file's content; on a server straight from the folder it serves (the
  // store is busy while a writer streams).
  QByteArray Read(const QString &path) {
    if (Ftp()) {
      QFile f(FRoot + "/" + path);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<2>");
    }
    QByteArray data;
    const TStoreResult r = FStore->ReadAll(path, data, 8 << 20);
    return r.Ok() ? data : QByteArray("<" + QByteArray::number(r.Code) + ">");
  }
  // Every name below the base folder, staging files included (on a server
  // those of the folder it serves, hidden ones too).
  QStringList AllNames() {
    QStringList names;
    if (Ftp()) {
      QDirIterator it(FRoot, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
      while (it.hasNext())
        names << it.next().mid(FRoot.size() + 1);
    } else {
      EXPECT_TRUE(FStore
                      ->ListTree("",
                                 [&](const QString &path, const TStoreEntry &) {
                                   names << path;
                                   return true;
                                 })
                      .Ok());
    }
    names.sort();
    return names;
  }
  // The server answers "550" to the commands of these lines ("CMD glob").
  void Refuse(const QByteArray &lines) { FTree.WriteFile("refused", lines); }

  TTempTree FTree;
  QString FRoot;
  TScriptServer FServer;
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
// commit: the target stays as it was and no part of the data is left; for
// data a server's writer keeps and for data it streams alike.
TEST_P(StoreWriter, AFailureLeavesNoPartialTarget) {
  ASSERT_TRUE(FStore->WriteAll("keep.txt", "kept").Ok());
  ASSERT_TRUE(FStore->MakeFolder("a folder").Ok());
  for (const QByteArray &data : {QByteArray("half of it"), Streamed}) {
    SCOPED_TRACE(data.size());
    {
      std::unique_ptr<TStoreWriter> w;
      ASSERT_TRUE(FStore->OpenWrite("keep.txt", w).Ok());
      w->Device().write(data);
    } // dropped: an owner that gave up
    {
      std::unique_ptr<TStoreWriter> w;
      ASSERT_TRUE(FStore->OpenWrite("keep.txt", w).Ok());
      w->Device().write(data);
      w->Discard();
      EXPECT_EQ(w->Commit().Code, ERROR_INVALID_HANDLE) << "nothing to put in place";
    }
    if (Local()) {
      // A folder where the file goes: the commit fails, the folder stays.
      std::unique_ptr<TStoreWriter> w;
      ASSERT_TRUE(FStore->OpenWrite("a folder", w).Ok());
      w->Device().write(data);
      const TStoreResult r = w->Commit();
      EXPECT_FALSE(r.Ok());
      EXPECT_FALSE(r.Message.isEmpty());
    } else if (Ftp()) {
      // The server refuses the upload; moving the old file aside to make
      // room for the new one; the new one's rename, once the old one is
      // aside (it gets its name back).
      for (const QByteArray &rule :
           {QByteArray("STOR .kl~*"), QByteArray("RNFR keep.txt"), QByteArray("RNFR .kl~*.tmp")}) {
        SCOPED_TRACE(rule.constData());
        Refuse(rule);
        std::unique_ptr<TStoreWriter> w;
        ASSERT_TRUE(FStore->OpenWrite("keep.txt", w).Ok());
        const bool written = w->Device().write(data) == data.size();
        const TStoreResult r = w->Commit();
        EXPECT_FALSE(r.Ok());
        EXPECT_FALSE(r.Message.isEmpty());
        // A refused stream fails at the write that begins it.
        EXPECT_EQ(written, rule.startsWith("RN") || data.size() <= TFtpStore::HoldLimit);
        Refuse({});
      }
    } else {
      // The disk fills while the data is written, then a refused commit.
      auto &memory = static_cast<TMemoryStore &>(FInner ? *FInner : *FStore);
      for (const auto &[op, code] : {std::pair{soWrite, ERROR_DISK_FULL}, {soCommit, 5}}) {
        memory.InjectFault(op, 1, code);
        std::unique_ptr<TStoreWriter> w;
        ASSERT_TRUE(FStore->OpenWrite("keep.txt", w).Ok());
        w->Device().write(data);
        EXPECT_EQ(w->Commit().Code, code);
      }
    }
    EXPECT_EQ(Read("keep.txt"), "kept");
    EXPECT_EQ(AllNames(), (QStringList{"a folder", "keep.txt"}));
  }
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

// A server's writer beyond what it keeps holds the connection: the store
// refuses every other call until the upload ends, and a server that drops the
// connection as the upload begins gets it again, once, since nothing was
// sent yet.
TEST(FtpStoreWriter, AStreamHoldsTheConnectionAndBeginsAgainAfterALoss) {
  TTempTree tree;
  const QString root = tree.MakeDir("root");
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, root, "none", {}, {}, {"--drop-first", "STOR"}))
      << server.Error();
  TFtpStore store(LoopbackClient(server), "/");
  std::unique_ptr<TStoreWriter> w;
  ASSERT_TRUE(store.OpenWrite("big.bin", w).Ok());
  ASSERT_EQ(w->Device().write(Streamed), Streamed.size()) << w->Device().errorString();
  TStoreListing listing;
  EXPECT_EQ(store.List("", listing).Code, ERROR_INVALID_FUNCTION);
  std::unique_ptr<TStoreWriter> other;
  EXPECT_FALSE(store.OpenWrite("other.bin", other).Ok());
  ASSERT_EQ(w->Device().write("tail"), 4);
  const TStoreResult r = w->Commit();
  ASSERT_TRUE(r.Ok()) << r.Message;
  EXPECT_EQ(tree.ReadFile("root/big.bin"), Streamed + "tail");
  EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"big.bin"});
  ASSERT_TRUE(store.List("", listing).Ok()) << "the connection is free again";
  ASSERT_FALSE(server.WaitFor("CMD RNTO").isEmpty());
  int stores = 0;
  for (const QString &e : server.Events())
    stores += e.startsWith("CMD STOR") ? 1 : 0;
  EXPECT_EQ(stores, 2);
}

std::string KindName(const ::testing::TestParamInfo<TKind> &info) {
  static const char *const names[] = {"Local",        "Memory",        "Ftp",
                                      "LayeredLocal", "LayeredMemory", "LayeredFtp"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreWriter,
                         ::testing::Values(kLocal, kMemory, kFtp, kLayeredLocal, kLayeredMemory,
                                           kLayeredFtp),
                         KindName);

// The copy workers write through the writer their owner's opener gives them:
// the same bytes into a store's writer as into their own staged file, times
// and attributes set through the local store's writer as on their own; the
// local store's opener for workers (a run's) is their own fast path, and a
// copy larger than a server's writer keeps streams to the server.
TEST(CopyWorkersThroughAStoreWriter, GiveTheSameFilesAsTheirOwnStaging) {
  TTempTree tree;
  QByteArray data;
  for (int i = 0; i < 200000; ++i)
    data += QByteArray::number(i * 7919 % 1000) + ' ';
  const QString source = tree.WriteFile("src/data.txt", data);
  const QString large = tree.WriteFile("src/large.txt", data + data);
  SetMTime(source, 1500000000);
  const QString own = tree.MakeDir("own");
  const QString stored = tree.MakeDir("stored");
  const QString served = tree.MakeDir("served");
  TLocalStore local(stored);
  TMemoryStore memory;
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, served)) << server.Error();
  TFtpStore ftp(LoopbackClient(server), "/");
  const auto run = [&](TCopyOptions options, const QString &from, const QString &dest,
                       TWriterOpener opener) {
    TWinCopyThread worker(from, dest, nullptr, options);
    worker.SetWriterOpener(std::move(opener));
    worker.Start();
    EXPECT_TRUE(worker.WaitFor(60000));
    EXPECT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg();
  };
  const auto openWrite = [](TDestStore &store, const QString &path) -> TWriterOpener {
    return [&store, path](const TStagedWriteOptions &, std::unique_ptr<TStoreWriter> &w) {
      return store.OpenWrite(path, w).Code;
    };
  };
  const TCopyOptions plain{coTimeStamp, coAttributes};
  const TCopyOptions gzip{coCompress, coTimeStamp, coAttributes};
  run(plain, source, own + "/data.txt", {});
  run(plain, source, stored + "/data.txt", openWrite(local, "data.txt"));
  run(gzip, source, own + "/data.txt.gz", {});
  run(gzip, source, stored + "/data.txt.gz", openWrite(memory, "data.txt.gz"));
  ASSERT_TRUE(local.MakeFolder("run").Ok());
  run(plain, source, stored + "/run/data.txt", local.WorkerOpener("run/data.txt"));
  run(plain, large, served + "/large.txt", ftp.WorkerOpener("large.txt"));
  EXPECT_EQ(tree.ReadFile("stored/data.txt"), data);
  EXPECT_EQ(MTimeOf(stored + "/data.txt"), MTimeOf(own + "/data.txt"));
  EXPECT_EQ(MTimeOf(stored + "/data.txt"), MTimeOf(source));
  EXPECT_EQ(memory.FileData("data.txt.gz"), tree.ReadFile("own/data.txt.gz"));
  EXPECT_LT(memory.FileData("data.txt.gz").size(), data.size());
  EXPECT_EQ(tree.ReadFile("stored/run/data.txt"), data);
  EXPECT_EQ(MTimeOf(stored + "/run/data.txt"), MTimeOf(source));
  EXPECT_EQ(QDir(stored).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"data.txt", "run"}));
  EXPECT_EQ(QDir(stored + "/run").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"data.txt"});
  EXPECT_EQ(tree.ReadFile("served/large.txt"), data + data);
  EXPECT_EQ(QDir(served).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"large.txt"});
}

// The one opener of a local store's copies, asked with the path each worker
// writes: below the base folder it gives what WorkerOpener of that store path
// gives (the path cleaned as a store path is cut from it), never through a
// link below the base, and still in the folder the store opened when the
// base is swapped for a link; a path outside the base is left to the
// worker's own staging.
TEST(CopyWorkersThroughAStoreWriter, OneOpenerOfAllCopiesWritesWhereEachPathsOpenerWould) {
  TTempTree tree;
  const QByteArray data = "copied data";
  const QString source = tree.WriteFile("src/data.txt", data);
  SetMTime(source, 1500000000);
  const QString stored = tree.MakeDir("stored");
  tree.MakeDir("stored/run");
  tree.MakeDir("own");
  const QString elsewhere = tree.MakeDir("elsewhere");
  ASSERT_TRUE(QFile::link(elsewhere, stored + "/link"));
  TLocalStore local(stored);
  const TCopiesOpenerRef copies = local.CopiesOpener();
  ASSERT_TRUE(copies);
  EXPECT_EQ(local.CopiesOpener(), copies) << "one for all copies";
  const auto copy = [&](const QString &dest) {
    TWinCopyThread worker(source, dest, nullptr, TCopyOptions{coTimeStamp, coAttributes});
    worker.SetCopiesOpener(copies);
    worker.Start();
    EXPECT_TRUE(worker.WaitFor(60000));
    return worker.ErrorCode();
  };
  const struct {
    const char *Dest;
    const char *Lands; // nullptr: the copy fails
  } cases[] = {
      {"stored/run/a.txt", "stored/run/a.txt"},
      {"stored/./run//b.txt", "stored/run/b.txt"},
      {"own/c.txt", "own/c.txt"}, // not the store's: the worker stages it itself
      {"stored/link/d.txt", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Dest);
    const int code = copy(tree.Path(c.Dest));
    if (!c.Lands) {
      EXPECT_NE(code, 0);
      continue;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(tree.ReadFile(c.Lands), data);
    EXPECT_EQ(MTimeOf(tree.Path(c.Lands)), MTimeOf(source));
  }
  EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{});
  EXPECT_EQ(QDir(stored + "/run").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"a.txt", "b.txt"}));

  ASSERT_TRUE(QFile::rename(stored, stored + ".held"));
  ASSERT_TRUE(QFile::link(elsewhere, stored));
  EXPECT_EQ(copy(stored + "/e.txt"), 0);
  EXPECT_EQ(tree.ReadFile("stored.held/e.txt"), data);
  EXPECT_FALSE(tree.Exists("elsewhere/e.txt"));
}

// The FTP upload worker writes through its owner's writer: a run's, straight
// under the run's own temporary name (no staging, no rename, no look at the
// folder); a store's ordinary one, under a staging name put in place at the
// end. Both begin again from the source when the server drops the connection
// as the upload begins.
TEST(FtpWorkersThroughAStoreWriter, UploadUnderTheRunsNameOrAStagedOneAndBeginAgain) {
  TTempTree tree;
  const QByteArray data = QByteArray(300000, 'x') + "end";
  const QString source = tree.WriteFile("src/data.txt", data);
  const QString root = tree.MakeDir("root");
  for (const bool runsName : {true, false}) {
    SCOPED_TRACE(runsName ? "the run's name" : "a staged name");
    TScriptServer server;
    ASSERT_TRUE(StartFtpServer(server, root, "none", {}, {}, {"--drop-first", "STOR"}))
        << server.Error();
    auto store = std::make_unique<TFtpStore>(LoopbackClient(server), "/");
    ASSERT_TRUE(store->MakeFolder("d").Ok());
    const QString name = runsName ? "data.txt.tmp" : "data.txt";
    {
      TWriteFtpThread worker(&store->Ftp(), source, "/d", name, nullptr, 0);
      worker.SetWriterOpener(runsName ? store->UploadOpener("d/" + name)
                                      : store->WorkerOpener("d/" + name));
      worker.Start();
      ASSERT_TRUE(worker.WaitFor(60000));
      ASSERT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg();
      EXPECT_EQ(worker.DestSize(), data.size());
    }
    store.reset(); // QUIT: every command of the session is in the events
    ASSERT_FALSE(server.WaitFor("CMD QUIT").isEmpty());
    EXPECT_EQ(tree.ReadFile("root/d/" + name), data);
    EXPECT_EQ(QDir(root + "/d").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{name});
    QStringList sent;
    for (const QString &e : server.Events())
      if (e.startsWith("CMD STOR") || e.startsWith("CMD RN") || e.startsWith("CMD DELE"))
        sent << e.mid(4).section(' ', 0, 0) + (e.contains(name) ? " name" : " other");
    EXPECT_EQ(sent, runsName
                        ? QStringList({"STOR name", "STOR name"})
                        : QStringList({"STOR other", "STOR other", "RNFR other", "RNTO name"}));
    QFile::remove(root + "/d/" + name);
  }
}

// The workers a backup run gets of its FTP store: the upload writes through
// the store's writer straight under the run's name in its folder (wherever
// the connection was), packed as asked, and tells the bytes it sent; the
// compare worker tells that copy from another file of the same size; a
// folder the store refuses gets no worker. A lost connection is made again
// into the base folder without reading a listing.
TEST(FtpStoreWorkers, UploadThroughTheWriterCompareAndConnectAgain) {
  TTempTree tree;
  const QByteArray data = QByteArray("worker ").repeated(40000);
  QByteArray changed = data;
  changed[100] = 'W';
  const QString source = tree.WriteFile("src/data.txt", data);
  const QString other = tree.WriteFile("src/other.txt", changed);
  const QString root = tree.MakeDir("root");
  tree.MakeDir("root/base/d");
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, root)) << server.Error();
  const TFtpParams p = LoopbackParams(server);
  TFtpConnection connection(p, QString(), nullptr); // as a backup run connects
  connection.SetLogin(p);
  ASSERT_TRUE(connection.DoConnect(1)) << connection.IndyError();
  TFtpStore store(connection, "/base");
  const auto run = [](std::unique_ptr<TCopyThread> worker, qint64 &bytes) {
    EXPECT_NE(worker, nullptr);
    if (!worker)
      return -1;
    worker->Start();
    EXPECT_TRUE(worker->WaitFor(60000));
    bytes = TFtpStore::WorkerBytes(*worker);
    return worker->ErrorCode();
  };

  ASSERT_TRUE(store.EnterFolder("").Ok());
  qint64 sent = 0;
  ASSERT_EQ(
      run(store.UploadWorker("d", "data.txt.tmp", source, nullptr, {true}, 0, tpNormal), sent), 0);
  const QByteArray copy = tree.ReadFile("root/base/d/data.txt.tmp");
  EXPECT_TRUE(copy.startsWith("\x1f\x8b")) << "a gzip copy";
  EXPECT_LT(copy.size(), data.size());
  EXPECT_EQ(sent, copy.size());
  EXPECT_EQ(QDir(root + "/base").entryList(QDir::Files | QDir::Hidden), QStringList());
  EXPECT_EQ(QDir(root + "/base/d").entryList(QDir::Files | QDir::Hidden),
            QStringList{"data.txt.tmp"});
  qint64 compared = 0;
  EXPECT_EQ(run(store.CompareWorker("data.txt.tmp", source, sent, nullptr, {true}, 0, tpNormal),
                compared),
            0);
  EXPECT_NE(
      run(store.CompareWorker("data.txt.tmp", other, sent, nullptr, {true}, 0, tpNormal), compared),
      0);
  EXPECT_EQ(store.UploadWorker("../d", "x.tmp", source, nullptr, {}, 0, tpNormal), nullptr);

  ASSERT_TRUE(store.EnterFolder("d").Ok());
  connection.Disconnect();
  EXPECT_FALSE(store.Reachable().Ok());
  const qsizetype before = server.Events().size();
  ASSERT_TRUE(store.EnsureConnected().Ok());
  EXPECT_TRUE(store.Reachable().Ok());
  EXPECT_EQ(connection.CurrentDir(), "/base");
  (void)store.Ftp().SendCmd("NOOP");
  ASSERT_FALSE(server.WaitFor("CMD NOOP").isEmpty());
  const QStringList since = server.Events().mid(before);
  EXPECT_TRUE(since.filter(QRegularExpression("^CMD (MLSD|LIST|NLST)")).isEmpty())
      << since.join('\n').toStdString();
  EXPECT_TRUE(store.EnsureConnected().Ok());
}
