// One table of cases run against every destination store: the local store on
// a temporary folder, the FTP store against the loopback server, the store in
// memory. What one store does, the others must do the same way.

#include "LoopbackFtp.h"
#include "common/ByteNameFiles.h"
#include "common/NetTestServers.h"
#include "common/TestSupport.h"
#include "foundation/DeleteGuard.h"
#include "foundation/FileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/ProcessInteraction.h"
#include "network/ExtFtpFiles.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"
#include "store/FtpConnection.h"
#include "store/FtpStore.h"
#include "store/GuardedStore.h"
#include "store/LocalStore.h"
#include "store/MemoryStore.h"
#include "store/StoreLayers.h"
#include "task/StoredNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// kLayeredLocal, kLayeredFtp: the layers a run puts around its store
// (retries, simulation off; the guard of deleting steps over the local
// store) over the local and the FTP store, which must
// change nothing of what the store below does; the FTP store there works
// over a connection made as a backup run makes it (TFtpConnection).
enum TKind { kLocal, kFtp, kMemory, kLayeredLocal, kLayeredFtp };

class StoreConformance : public ::testing::TestWithParam<TKind> {
protected:
  // The store below the layers.
  TKind Base() const {
    return GetParam() == kLayeredLocal ? kLocal : GetParam() == kLayeredFtp ? kFtp : GetParam();
  }

  void SetUp() override {
    FRoot = FTree.MakeDir("root");
    switch (Base()) {
    case kLocal:
      FStore = std::make_unique<TLocalStore>(FRoot);
      break;
    case kMemory:
      FStore = std::make_unique<TMemoryStore>();
      break;
    case kFtp: {
      ASSERT_TRUE(StartFtpServer(FServer, FRoot)) << FServer.Error();
      if (GetParam() == kLayeredFtp) {
        // As a backup run: its connection, the store over it.
        const TFtpParams p = LoopbackParams(FServer);
        FConnection = std::make_unique<TFtpConnection>(p, QString(), nullptr);
        FConnection->SetLogin(p);
        ASSERT_TRUE(FConnection->DoConnect(1)) << FConnection->IndyError();
        FStore = std::make_unique<TFtpStore>(*FConnection, "/");
        break;
      }
      auto ftp = LoopbackClient(FServer);
      ASSERT_TRUE(ftp->Connected());
      FStore = std::make_unique<TFtpStore>(std::move(ftp), "/");
      break;
    }
    default:
      break;
    }
    if (Base() != GetParam()) {
      FInner = std::move(FStore);
      TDestStore *below = FInner.get();
      if (GetParam() == kLayeredLocal) {
        // A local folder's store lies below the guard's layer.
        FGuarded = std::make_unique<TGuardedStore>(static_cast<TLocalStore &>(*FInner), FGuard);
        below = FGuarded.get();
      }
      FLayers = std::make_unique<TStoreLayers>(*below, false, 3, [](int, bool) {});
      FStore = std::make_unique<TStoreLayer>(FLayers->Store());
    }
  }

  void TearDown() override {
    // Names that are no UTF-8 are beyond QTemporaryDir's clean-up.
    int n = 0;
    if (FStore && Base() == kLocal)
      (void)FStore->DeleteTree("", true, n);
  }

  QByteArray Read(const QString &path) {
    QByteArray data;
    const TStoreResult r = FStore->ReadAll(path, data, 1 << 20);
    return r.Ok() ? data : QByteArray("<" + QByteArray::number(r.Code) + ">");
  }
  void Write(const QString &path, const QByteArray &data) {
    ASSERT_TRUE(FStore->MakeFolder(StoreParent(path)).Ok());
    const TStoreResult r = FStore->WriteAll(path, data);
    ASSERT_TRUE(r.Ok()) << r.Message;
  }
  QStringList Names(const QString &folder) {
    TStoreListing listing;
    const TStoreResult r = FStore->List(folder, listing);
    EXPECT_TRUE(r.Ok()) << r.Message;
    QStringList names;
    for (const TStoreEntry &e : listing.Entries)
      names.append(e.Name + (e.Kind == skFolder ? "/" : ""));
    names.sort();
    return names;
  }

  TTempTree FTree;
  QString FRoot;
  TScriptServer FServer;
  std::unique_ptr<TFtpConnection> FConnection; // kLayeredFtp: the run's connection
  std::unique_ptr<TDestStore> FInner;          // below the layers
  TDeleteGuard FGuard;                         // kLayeredLocal: no folder read
  std::unique_ptr<TGuardedStore> FGuarded;
  std::unique_ptr<TStoreLayers> FLayers;
  std::unique_ptr<TDestStore> FStore;
};

} // namespace

TEST_P(StoreConformance, NamesWithBlanksAndOddBytesRoundTrip) {
  QStringList names = {"plain.txt", "with blanks .doc", "ümlaut €.txt", "x"};
  // Bytes that are no UTF-8 cannot be sent as UTF-8 names, nor a backslash
  // or a line break in a command; a folder here holds them all.
  if (Base() != kFtp)
    names << FromNativePath(QByteArray("caf\xe9.txt")) << "back\\slash.txt"
          << "new\nline.txt";
  ASSERT_TRUE(FStore->MakeFolder("sub dir/deeper").Ok());
  for (const QString &n : names)
    Write("sub dir/deeper/" + n, n.toUtf8() + "-data");
  QStringList expected = names;
  expected.sort();
  EXPECT_EQ(Names("sub dir/deeper"), expected);
  EXPECT_EQ(Names(""), QStringList{"sub dir/"});
  for (const QString &n : names) {
    EXPECT_EQ(Read("sub dir/deeper/" + n), n.toUtf8() + "-data") << DisplayPath(n);
    TStoreEntry e;
    ASSERT_TRUE(FStore->Stat("sub dir/deeper/" + n, e).Ok());
    EXPECT_EQ(e.Kind, skFile);
    EXPECT_EQ(e.Size, n.toUtf8().size() + 5);
  }
}

TEST_P(StoreConformance, AWriterLeavesTheOldFileUntilItCommits) {
  Write("f.txt", "old");
  std::unique_ptr<TStoreWriter> w;
  ASSERT_TRUE(FStore->OpenWrite("f.txt", w).Ok());
  w->Device().write("new content");
  EXPECT_EQ(Read("f.txt"), "old");
  w->Discard();
  EXPECT_EQ(Read("f.txt"), "old");
  EXPECT_EQ(Names(""), QStringList{"f.txt"}) << "no staging file left";
  ASSERT_TRUE(FStore->OpenWrite("f.txt", w).Ok());
  w->Device().write("new content");
  ASSERT_TRUE(w->Commit().Ok());
  EXPECT_EQ(Read("f.txt"), "new content");
  EXPECT_EQ(Names(""), QStringList{"f.txt"});
}

TEST_P(StoreConformance, KeptVersionsRenameAndMapBack) {
  Write("docs/report.doc.gz", "v1");
  ASSERT_TRUE(FStore->Rename("docs/report.doc.gz", "docs/report.bak.doc.gz").Ok());
  Write("docs/report.doc.gz", "v2");
  EXPECT_EQ(Names("docs"), (QStringList{"report.bak.doc.gz", "report.doc.gz"}));
  TSecSettings bak;
  bak.FileSuffix = "bak";
  for (const QString &n : Names("docs")) {
    const TStoredName s = ParseStoredName(n, &bak, nullptr);
    EXPECT_EQ(s.SourceName, "report.doc");
    EXPECT_EQ(s.Form, sfGz);
    EXPECT_EQ(s.BakCopy, n.contains(".bak."));
  }
  // Rename into another folder, and over an existing file.
  ASSERT_TRUE(FStore->MakeFolder("old").Ok());
  ASSERT_TRUE(FStore->Rename("docs/report.bak.doc.gz", "old/report.doc.gz").Ok());
  Write("old/other", "x");
  ASSERT_TRUE(FStore->Rename("old/other", "old/report.doc.gz").Ok());
  EXPECT_EQ(Read("old/report.doc.gz"), "x");
}

// A rename in a folder that was just listed is seen at once (a server's
// listing is kept right, not read again).
TEST_P(StoreConformance, ARenameIsSeenAtOnceInItsFolder) {
  Write("d/a.txt", "a");
  Write("d/b.txt", "b");
  EXPECT_EQ(Names("d"), (QStringList{"a.txt", "b.txt"}));
  ASSERT_TRUE(FStore->Rename("d/a.txt", "d/c.txt").Ok());
  EXPECT_EQ(Names("d"), (QStringList{"b.txt", "c.txt"}));
  ASSERT_TRUE(FStore->Rename("d/b.txt", "d/c.txt").Ok()); // over an existing file
  EXPECT_EQ(Names("d"), (QStringList{"c.txt"}));
  TStoreEntry e;
  ASSERT_TRUE(FStore->Stat("d/c.txt", e).Ok());
  EXPECT_EQ(e.Size, 1);
  EXPECT_EQ(Read("d/c.txt"), "b");
  EXPECT_EQ(FStore->Stat("d/b.txt", e).Code, ERROR_FILE_NOT_FOUND);
}

TEST_P(StoreConformance, RenameNewNeverReplacesAKeptCopy) {
  Write("d/report.doc", "new");
  Write("d/report 1.doc", "kept");
  ASSERT_TRUE(FStore->MakeFolder("d/old copies").Ok());
  struct TCase {
    QString from, to;
    int code;
  } cases[] = {
      {"d/report.doc", "d/report 1.doc", ERROR_ALREADY_EXISTS}, // a kept copy stays
      {"d/report.doc", "d/old copies", ERROR_ALREADY_EXISTS},   // so does a folder
      {"d/missing.doc", "d/report 2.doc", ERROR_FILE_NOT_FOUND},
      {"d/report.doc", "d/../report.doc", ERROR_INVALID_NAME},
      {"d/report 1.doc", "d/old copies/report 2.doc", 0}, // into a sub-folder
      {"d/report.doc", "d/report 1.doc", 0},              // the name is free now
  };
  for (const TCase &c : cases) {
    int used = 0;
    int pauses = 0;
    const TStoreResult r = FStore->RenameNewWithRetry(
        c.from, c.to, 3, [&](int, bool) { ++pauses; }, &used);
    EXPECT_EQ(r.Code, c.code) << c.from << " -> " << c.to << ": " << r.Message;
    EXPECT_EQ(used, 1) << "a final answer is not tried again: " << c.to;
    EXPECT_EQ(pauses, 0);
  }
  EXPECT_EQ(Names("d"), (QStringList{"old copies/", "report 1.doc"}));
  EXPECT_EQ(Read("d/report 1.doc"), "new");
  EXPECT_EQ(Read("d/old copies/report 2.doc"), "kept");
}

TEST_P(StoreConformance, DeletesTimesMarkersAndErrors) {
  Write("a/b/c/1.txt", "1");
  Write("a/b/2.txt", "2");
  Write("a/3.txt", "3");
  TStoreEntry e;
  EXPECT_EQ(FStore->Stat("a/missing", e).Code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FStore->MakeFolder("a/3.txt").Code, ERROR_ALREADY_EXISTS);
  EXPECT_EQ(FStore->DeleteFile("a/b").Code, ERROR_ACCESS_DENIED) << "a folder is no file";
  ASSERT_TRUE(FStore->DeleteFile("a/3.txt").Ok());
  EXPECT_EQ(FStore->DeleteFile("a/3.txt").Code, ERROR_FILE_NOT_FOUND);

  // A time in whole seconds (FTP keeps no more), set and read back.
  const qint64 t = UnixTimeToFileTime(TUnixTime{1600000000, 0});
  ASSERT_TRUE(FStore->SetTime("a/b/2.txt", t).Ok());
  ASSERT_TRUE(FStore->Stat("a/b/2.txt", e).Ok());
  EXPECT_EQ(e.UtcTime, t);

  double days = 0;
  EXPECT_FALSE(FStore->ReadMarker("a", days).Ok());
  ASSERT_TRUE(FStore->WriteMarker("a", 46000.25).Ok());
  ASSERT_TRUE(FStore->ReadMarker("a", days).Ok());
  EXPECT_EQ(days, 46000.25);

  int deleted = 0;
  ASSERT_TRUE(FStore->DeleteTree("a/b", true, deleted).Ok());
  EXPECT_EQ(deleted, 2);
  EXPECT_TRUE(Names("a/b").isEmpty());
  ASSERT_TRUE(FStore->DeleteTree("a", false, deleted).Ok());
  EXPECT_TRUE(Names("").isEmpty());
  EXPECT_NE(FStore->DeleteTree("", false, deleted).Code, 0) << "the base folder itself stays";
  qint64 free = 0;
  EXPECT_TRUE(FStore->FreeSpace("", free).Ok());
}

TEST_P(StoreConformance, ATreeDeletionTellsEachEntryAndStopsWhenAsked) {
  const QStringList files = {"t/a.txt", "t/b c.txt", "t/sub/c.txt", "t/sub/deeper/d.txt"};
  const auto make = [&] {
    for (const QString &f : files)
      Write(f, "x");
    ASSERT_TRUE(FStore->MakeFolder("t/empty").Ok());
    Write("beside/keep.txt", "k");
  };
  make();
  int count = 0;
  ASSERT_TRUE(FStore->CountFiles("t", count).Ok());
  EXPECT_EQ(count, 4);
  ASSERT_TRUE(FStore->CountFiles("missing", count).Ok());
  EXPECT_EQ(count, 0);

  QStringList told;
  int deleted = 0;
  TStoreResult r = FStore->DeleteTree("t", true, deleted, [&](const TStoreTreeStep &step) {
    EXPECT_TRUE(step.Result.Ok()) << step.Result.Message;
    told.append(step.Path + (step.Folder ? "/" : ""));
    return true;
  });
  ASSERT_TRUE(r.Ok()) << r.Message;
  EXPECT_EQ(deleted, 4);
  told.sort();
  EXPECT_EQ(told, QStringList({"t/a.txt", "t/b c.txt", "t/empty/", "t/sub/", "t/sub/c.txt",
                               "t/sub/deeper/", "t/sub/deeper/d.txt"}));
  EXPECT_TRUE(Names("t").isEmpty());
  EXPECT_EQ(Read("beside/keep.txt"), "k");

  // A single folder goes only when it is empty.
  const int notEmpty = FStore->RemoveFolder("beside").Code;
  EXPECT_TRUE(notEmpty == ERROR_DIR_NOT_EMPTY || (Base() == kFtp && notEmpty != 0)) << notEmpty;
  EXPECT_EQ(Read("beside/keep.txt"), "k");
  ASSERT_TRUE(FStore->RemoveFolder("t").Ok());
  EXPECT_FALSE(FStore->RemoveFolder("t").Ok());
  EXPECT_EQ(FStore->RemoveFolder("").Code, ERROR_INVALID_NAME);

  // A cancel after the first entry stops at once.
  make();
  deleted = 0;
  int steps = 0;
  r = FStore->DeleteTree("t", false, deleted, [&](const TStoreTreeStep &step) {
    steps += step.Folder ? 0 : 1;
    return steps < 1;
  });
  EXPECT_EQ(r.Code, ERROR_CANCELLED);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(deleted, 1);
  ASSERT_TRUE(FStore->CountFiles("t", count).Ok());
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Read("beside/keep.txt"), "k");
}

TEST_P(StoreConformance, PathsThatWouldLeaveTheBaseAreRefused) {
  Write("inside.txt", "x");
  QStringList refused = {"../x", "a/../../x", "/etc/passwd",           "a//b",
                         "./x",  "a/..",      QChar(0) + QString("x"), "a/",
                         "a/b/."};
  if (Base() == kFtp) // a separator to some servers, and the end of a command
    refused << "a\\b"
            << "x\ny";
  for (const QString &bad : refused) {
    std::unique_ptr<TStoreWriter> w;
    TStoreEntry e;
    TStoreListing l;
    EXPECT_EQ(FStore->OpenWrite(bad, w).Code, ERROR_INVALID_NAME) << bad;
    EXPECT_EQ(FStore->Stat(bad, e).Code, ERROR_INVALID_NAME) << bad;
    EXPECT_EQ(FStore->List(bad, l).Code, ERROR_INVALID_NAME) << bad;
    EXPECT_EQ(FStore->Rename("inside.txt", bad).Code, ERROR_INVALID_NAME) << bad;
  }
  EXPECT_EQ(Read("inside.txt"), "x");
}

// The scan of a whole path in place judges each of its names as the rule for
// one name does: names of dots, blanks, signs below '/' and wide units.
TEST(StorePaths, APathIsSafeExactlyWhereEachOfItsNamesIs) {
  const QString nul(QChar(0));
  QStringList paths = {"a",     "a/b",    "ab/cd/ef", ".",      "..",        "...",  ".a",
                       "a.",    "..a",    "a..",      "a/.",    "a/..",      "./a",  "../a",
                       "a/./b", "a/../b", "a/.../b",  "a/.b/c", "a b/-+,/c", "/a",   "a/",
                       "a//b",  "/",      "//",       "a/b/",   ". /. .",    "-./.-"};
  paths << "x" + nul << nul + "x"
        << "a/" + nul << "a/b" + nul + "c" << QString::fromUtf8("\xc3\xa4/\xe2\x82\xac");
  for (const QString &path : paths) {
    bool each = true;
    for (const QString &name : path.split(u'/'))
      each = each && IsSafeStoreName(name);
    EXPECT_EQ(StoreNamesSafe(path), each) << path.toStdString();
    EXPECT_EQ(IsSafeStorePath(path), each) << path.toStdString();
  }
}

TEST_P(StoreConformance, NamesNoFolderOrServerCanTakeAreReportedNotUsed) {
  Write("good.txt", "g");
  switch (Base()) {
  case kMemory:
    static_cast<TMemoryStore &>(*FStore).PutRawName("", "../../etc/passwd");
    break;
  case kLocal:
    // Every name a local folder can hold is one name in it: a backslash and
    // a line break included (a backup may hold them, and they restore).
    ASSERT_TRUE(WriteRawFile(NativePath(FRoot + "/evil\\..\\name"), "e"));
    ASSERT_TRUE(WriteRawFile(NativePath(FRoot + "/line\nbreak"), "e"));
    {
      TStoreListing listing;
      ASSERT_TRUE(FStore->List("", listing).Ok());
      EXPECT_EQ(listing.Entries.size(), 3);
      EXPECT_TRUE(listing.Refused.isEmpty());
    }
    return;
  case kFtp:
    // A name that holds a backslash: legal on Linux, but no name a server
    // command may carry.
    ASSERT_TRUE(WriteRawFile(NativePath(FRoot + "/evil\\..\\name"), "e"));
    break;
  case kLayeredLocal:
  case kLayeredFtp:
    break; // never the store below
  }
  TStoreListing listing;
  ASSERT_TRUE(FStore->List("", listing).Ok());
  ASSERT_EQ(listing.Entries.size(), 1);
  EXPECT_EQ(listing.Entries[0].Name, "good.txt");
  EXPECT_FALSE(listing.Refused.isEmpty());
}

TEST_P(StoreConformance, LinksAreListedAndDeletedButNeverFollowed) {
  if (Base() == kFtp)
    GTEST_SKIP() << "an FTP server shows links as what they point to";
  const QString outside = FTree.MakeDir("outside");
  FTree.WriteFile("outside/keep.txt", "keep");
  if (Base() == kLocal) {
    ASSERT_EQ(::symlink(NativePath(outside).constData(), NativePath(FRoot + "/link").constData()),
              0);
  } else {
    static_cast<TMemoryStore &>(*FStore).PutLink("link", outside);
  }
  TStoreListing listing;
  ASSERT_TRUE(FStore->List("", listing).Ok());
  ASSERT_EQ(listing.Entries.size(), 1);
  EXPECT_TRUE(listing.Entries[0].IsLink);
  std::unique_ptr<TStoreWriter> w;
  EXPECT_FALSE(FStore->OpenWrite("link/planted.txt", w).Ok());
  EXPECT_FALSE(FStore->MakeFolder("link/sub").Ok());
  EXPECT_FALSE(FStore->List("link", listing).Ok());
  int deleted = 0;
  EXPECT_FALSE(FStore->DeleteTree("link", true, deleted).Ok());
  ASSERT_TRUE(FStore->DeleteTree("link", false, deleted).Ok());
  EXPECT_EQ(FTree.ReadFile("outside/keep.txt"), "keep");
  EXPECT_FALSE(FTree.Exists("outside/planted.txt"));
  EXPECT_TRUE(Names("").isEmpty());
}

// The walk's tidying of a server folder: the empty folders below it go,
// deepest first, and nothing else.
// What a store says its medium offers (the steps ask it instead of the
// medium) holds through the run's layers, and a store without a Trash
// refuses to move a file there and keeps it.
TEST_P(StoreConformance, WhatTheMediumOffersHoldsThroughTheLayers) {
  const bool server = Base() == kFtp;
  const TStoreTraits t = FStore->Traits();
  EXPECT_EQ(t.LocalFiles, !server);
  EXPECT_EQ(t.Trash, Base() == kLocal);
  EXPECT_EQ(t.Connection, server);
  EXPECT_EQ(t.ExactTimes, !server);
  EXPECT_EQ(t.WorksAhead, !server);
  EXPECT_EQ(FStore->ShowFolder("/srv/b"), server ? "/srv/b" : "/srv/b/");
  EXPECT_TRUE(FStore->Connect().Ok());
  if (!t.Trash) {
    Write("a/f.txt", "data");
    EXPECT_EQ(FStore->MoveToTrash("a/f.txt").Code, ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Read("a/f.txt"), "data");
  }
  // What the jobs ask: the connection's security, whether it stands, and a
  // folder they emptied (a server's goes with what is left in it, a local
  // one only while empty, the base folder never).
  EXPECT_EQ(FStore->Security(),
            server ? TDestStore::TSecurity::Plain : TDestStore::TSecurity::NoConnection);
  EXPECT_TRUE(FStore->ConnectionStands(QString()));
  Write("e/left.txt", "x");
  EXPECT_EQ(FStore->RemoveEmptiedFolder("e").Ok(), server);
  EXPECT_EQ(Names("").contains("e/"), !server);
  if (!server) {
    EXPECT_TRUE(FStore->RemoveEmptiedFolder("").Ok());
  }
  // How the jobs judge what they find: a local folder's files by their full
  // paths and headers, its free space and a top of folders as full paths;
  // none of it on a server (a tree in memory stands for a folder, without
  // paths of its own).
  EXPECT_EQ(FStore->LocalFilePath("a/f.txt"), Base() == kLocal ? FRoot + "/a/f.txt" : "");
  EXPECT_EQ(FStore->Traits().LooksIntoCopies, !server);
  EXPECT_EQ(FStore->Traits().TellsFreeSpace, !server);
  EXPECT_EQ(FStore->Traits().FullPathBackups, !server);
  // Only local folders hold a place to build an archive in.
  TArchivePlace place;
  EXPECT_EQ(FStore->ArchivePlace("e2/a.zip", place).Code,
            Base() == kLocal ? ERROR_PATH_NOT_FOUND : ERROR_NOT_SUPPORTED);
  Write("e2/keep.txt", "k");
  EXPECT_EQ(FStore->ArchivePlace("e2/a.zip", place).Code,
            Base() == kLocal ? 0 : ERROR_NOT_SUPPORTED);
  EXPECT_EQ(place.Folder != nullptr, Base() == kLocal);
  EXPECT_EQ(place.Name, Base() == kLocal ? "a.zip" : "");
}

TEST_P(StoreConformance, EmptyFoldersBelowAFolderGoAndNothingElse) {
  ASSERT_TRUE(FStore->MakeFolder("t/a/b/c").Ok());
  ASSERT_TRUE(FStore->MakeFolder("t/e").Ok());
  ASSERT_TRUE(FStore->MakeFolder("beside/empty").Ok());
  Write("t/a/d/keep.txt", "k");
  int removed = 0;
  TStoreResult r = FStore->RemoveEmptyFolders("t", removed, {});
  ASSERT_TRUE(r.Ok()) << r.Message;
  EXPECT_EQ(removed, 3); // c, then b, which held only c; e
  EXPECT_EQ(Names("t"), QStringList({"a/"}));
  EXPECT_EQ(Names("t/a"), QStringList({"d/"}));
  EXPECT_EQ(Read("t/a/d/keep.txt"), "k");
  EXPECT_EQ(Names("beside"), QStringList({"empty/"}));

  // Emptied to the top: the folder itself stays.
  ASSERT_TRUE(FStore->DeleteFile("t/a/d/keep.txt").Ok());
  removed = 0;
  r = FStore->RemoveEmptyFolders("t", removed, {});
  ASSERT_TRUE(r.Ok()) << r.Message;
  EXPECT_EQ(removed, 2);
  TStoreEntry entry;
  ASSERT_TRUE(FStore->Stat("t", entry).Ok());
  EXPECT_EQ(entry.Kind, skFolder);
  EXPECT_TRUE(Names("t").isEmpty());

  // A cancel ends the pass before anything goes; a missing folder fails.
  ASSERT_TRUE(FStore->MakeFolder("t/x/y").Ok());
  removed = 0;
  r = FStore->RemoveEmptyFolders("t", removed, [] { return true; });
  EXPECT_EQ(r.Code, ERROR_CANCELLED) << r.Message;
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(Names("t/x"), QStringList({"y/"}));
  EXPECT_FALSE(FStore->RemoveEmptyFolders("missing", removed, {}).Ok());
  EXPECT_EQ(FStore->RemoveEmptyFolders("../x", removed, {}).Code, ERROR_INVALID_NAME);
}

// The look-ups of a backup walk: a folder entered (made on request), a
// file's size and time as its folder's listing holds them, a folder or a
// missing name no file, and a file another hand put there seen once the
// listing is dropped. On a server the folder's files cost one listing.
TEST_P(StoreConformance, TheWalksLookUpsAnswerFromTheFoldersListing) {
  bool created = true;
  EXPECT_TRUE(FStore->UseFolder("", false, created).Ok());
  EXPECT_FALSE(created);
  EXPECT_EQ(FStore->UseFolder("a/b", false, created).Code, ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FStore->UseFolder("../x", true, created).Code, ERROR_INVALID_NAME);
  TStoreResult r = FStore->UseFolder("a/b", true, created);
  ASSERT_TRUE(r.Ok()) << r.Message;
  EXPECT_TRUE(created);
  EXPECT_EQ(Names("a"), QStringList({"b/"}));
  Write("a/b/f.txt", "12345");
  Write("a/b/g.txt", "1");
  Write("c/h.txt", "h");
  ASSERT_TRUE(FStore->MakeFolder("a/b/sub").Ok());
  const qint64 t = UnixTimeToFileTime(TUnixTime{1600000000, 0});
  ASSERT_TRUE(FStore->SetTime("a/b/f.txt", t).Ok());
  r = FStore->UseFolder("a/b", true, created);
  ASSERT_TRUE(r.Ok()) << r.Message;
  EXPECT_FALSE(created);

  TExtFtp *ftp = nullptr;
  qsizetype before = 0;
  const auto listings = [&] {
    // The commands up to now: a NOOP marks their end.
    (void)ftp->SendCmd("NOOP");
    EXPECT_FALSE(FServer.WaitFor("CMD NOOP").isEmpty());
    const QStringList events = FServer.Events().mid(before);
    before = FServer.Events().size();
    return events.filter(QRegularExpression("^CMD (MLSD|LIST)")).size();
  };
  if (Base() == kFtp) {
    ftp = FConnection ? &FConnection->Client() : &static_cast<TFtpStore &>(*FStore).Ftp();
    (void)listings();
  }
  TStoreEntry e;
  r = FStore->Lookup("a/b/f.txt", e);
  ASSERT_TRUE(r.Ok()) << r.Message;
  EXPECT_EQ(e.Kind, skFile);
  EXPECT_EQ(e.Size, 5);
  double days = 0;
  r = FStore->FileDays("a/b/f.txt", days);
  ASSERT_TRUE(r.Ok()) << r.Message;
  EXPECT_NEAR(days, FileTimeToLocalDateTime(t), 1.0 / 86400);
  ASSERT_TRUE(FStore->Lookup("a/b/g.txt", e).Ok());
  EXPECT_EQ(e.Size, 1);
  EXPECT_EQ(FStore->Lookup("a/b/sub", e).Code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FStore->Lookup("a/b/none", e).Code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FStore->FileDays("a/b/none", days).Code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(days, 0);
  EXPECT_EQ(FStore->Lookup("a/b/../f.txt", e).Code, ERROR_INVALID_NAME);
  if (ftp) {
    EXPECT_EQ(listings(), 1) << FServer.Events().join('\n').toStdString();
  }

  // A file put there by another hand (a copy worker) after the listing.
  if (Base() == kMemory)
    static_cast<TMemoryStore &>(*FStore).PutFile("a/b/new.txt", "xy");
  else
    FTree.WriteFile("root/a/b/new.txt", "xy");
  FStore->DropListing("a/b");
  r = FStore->Lookup("a/b/new.txt", e);
  ASSERT_TRUE(r.Ok()) << r.Message;
  EXPECT_EQ(e.Size, 2);
  // A file of another folder is looked up there.
  r = FStore->Lookup("c/h.txt", e);
  ASSERT_TRUE(r.Ok()) << r.Message;
  EXPECT_EQ(e.Size, 1);

  EXPECT_TRUE(FStore->Reachable().Ok());
  EXPECT_TRUE(FStore->Reconnect("a/b").Ok());
  (void)FStore->TakeFailureDetail();
}

// A copy worker's reader: the whole file from its start, with its size and
// progress; a missing file fails when read, with the store's text of it.
TEST_P(StoreConformance, AReaderHandsAFileOverFromItsStart) {
  const QByteArray content = QByteArray("stream ").repeated(20000);
  Write("copies/sub/f.bin", content);
  std::unique_ptr<TStoreReader> reader;
  ASSERT_TRUE(FStore->OpenReader("copies/sub/f.bin", reader).Ok());
  EXPECT_EQ(reader->Size(), content.size());
  qint64 told = 0;
  reader->OnRead = [&](qint64 count) { told = count; };
  QByteArray got;
  const int code = reader->Read(
      [&](QIODevice &data) {
        got += data.readAll();
        return 0;
      },
      {});
  EXPECT_EQ(code, 0) << reader->TakeError().toStdString();
  EXPECT_EQ(got, content);
  EXPECT_EQ(told, content.size());

  // The consumer's own failure is the result.
  ASSERT_TRUE(FStore->OpenReader("copies/sub/f.bin", reader).Ok());
  EXPECT_EQ(reader->Read(
                [](QIODevice &data) {
                  data.readAll();
                  return 77;
                },
                {}),
            77);

  ASSERT_TRUE(FStore->OpenReader("copies/sub/missing.bin", reader).Ok());
  EXPECT_NE(reader->Read([](QIODevice &) { return 0; }, {}), 0);
  EXPECT_FALSE(reader->TakeError().isEmpty());
  reader.reset();
  EXPECT_EQ(FStore->OpenReader("../f.bin", reader).Code, ERROR_INVALID_NAME);
  EXPECT_EQ(FStore->OpenReader("", reader).Code, ERROR_INVALID_NAME);
  EXPECT_TRUE(FStore->Reachable().Ok());
  EXPECT_EQ(Read("copies/sub/f.bin"), content) << "the store goes on after its readers";
}

std::string KindName(const ::testing::TestParamInfo<TKind> &info) {
  static const char *const names[] = {"Local", "Ftp", "Memory", "LayeredLocal", "LayeredFtp"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreConformance,
                         ::testing::Values(kLocal, kFtp, kMemory, kLayeredLocal, kLayeredFtp),
                         KindName);

// ---- Failures in the middle of an operation (the store in memory) ----------

// Every time the program sets on a server gets the server's offset added:
// through the store (markers, new copies) and through the client alike.
TEST(FtpStoreTimes, TheServersOffsetIsAddedToEveryTimeSet) {
  TTempTree tree;
  const QString root = tree.MakeDir("root");
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, root)) << server.Error();
  const qint64 t = UnixTimeToFileTime(TUnixTime{1600000000, 0});
  for (const int offset : {0, 90, -60}) {
    SCOPED_TRACE(offset);
    const QDateTime expected = QDateTime::fromSecsSinceEpoch(1600000000 + offset * 60, Qt::UTC);
    auto ftp = LoopbackClient(server, offset);
    ASSERT_TRUE(ftp->Connected());
    TExtFtp &client = *ftp;
    TFtpStore store(std::move(ftp), "/");
    ASSERT_TRUE(store.WriteAll("a.txt", "a").Ok());
    ASSERT_TRUE(store.WriteAll("b.txt", "b").Ok());
    ASSERT_TRUE(store.SetTime("a.txt", t).Ok());
    EXPECT_EQ(QFileInfo(root + "/a.txt").lastModified().toUTC(), expected);
    ASSERT_TRUE(client.Files().SetTimeStamp("b.txt", FileTimeToLocalDateTime(t), false));
    EXPECT_EQ(QFileInfo(root + "/b.txt").lastModified().toUTC(), expected);
  }
}

// The connection of a job (restore, verify, clean-up, the editor's removal
// of a backup): an unattended job is never asked for a password, and the
// connection enters (and makes) the job's server folder.
TEST(FtpJobConnection, UnattendedJobsNeverAskForAPassword) {
  TTempTree tree;
  const QString root = tree.MakeDir("root");
  TScriptServer server;
  ASSERT_TRUE(StartFtpServer(server, root)) << server.Error();
  TFtpParams p = LoopbackParams(server);
  p.Password.clear();
  p.Directory = "/jobs/base";
  std::unique_ptr<TFtpConnection> ftp;
  EXPECT_FALSE(TFtpConnection::ConnectJob(p, Interaction(),
                                          ftp)); // no password: the headless prompt is cancelled
  EXPECT_EQ(ftp, nullptr);
  p.Password = "secret";
  ASSERT_TRUE(TFtpConnection::ConnectJob(p, Interaction(), ftp));
  EXPECT_EQ(ftp->CurrentDir(), "/jobs/base");
  EXPECT_TRUE(QFileInfo(root + "/jobs/base").isDir());
}

TEST(MemoryStoreFaults, EveryRefusedCallLeavesTheOldFileAndNoStaging) {
  struct TCase {
    TStoreOp op;
    int code;
  } cases[] = {{soOpenWrite, ERROR_ACCESS_DENIED},
               {soWrite, ERROR_DISK_FULL},
               {soCommit, ERROR_ACCESS_DENIED}};
  for (const TCase &c : cases) {
    TMemoryStore store;
    store.PutFile("d/f.txt", "old");
    store.InjectFault(c.op, 1, c.code);
    const TStoreResult r = store.WriteAll("d/f.txt", "new");
    EXPECT_EQ(r.Code, c.code) << c.op;
    EXPECT_EQ(store.FileData("d/f.txt"), "old") << c.op;
    EXPECT_EQ(store.AllPaths(), (QStringList{"d", "d/f.txt"})) << c.op;
    EXPECT_TRUE(store.WriteAll("d/f.txt", "new").Ok()) << "only the one call fails";
  }
  // A rename refused for a passing cause is tried again after a pause; one
  // that keeps failing gives up with both files as they were.
  struct TRetry {
    int failures, attempts, code, pauses;
  } retries[] = {{1, 3, 0, 1},
                 {2, 3, 0, 2},
                 {3, 3, ERROR_SHARING_VIOLATION, 3},
                 {5, 1, ERROR_SHARING_VIOLATION, 1}};
  for (const TRetry &c : retries) {
    TMemoryStore store;
    store.PutFile("d/f.txt", "old");
    store.PutFile("d/g.txt", "new");
    store.InjectFault(soRename, 1, ERROR_SHARING_VIOLATION, c.failures);
    int pauses = 0;
    int used = 0;
    const TStoreResult r = store.RenameNewWithRetry(
        "d/f.txt", "d/f.1.txt", c.attempts, [&](int n, bool) { pauses = n; }, &used);
    EXPECT_EQ(r.Code, c.code) << c.failures;
    EXPECT_EQ(pauses, c.pauses) << c.failures;
    EXPECT_EQ(used, qMin(c.attempts, c.failures + 1)) << c.failures;
    EXPECT_EQ(store.FileData(c.code == 0 ? "d/f.1.txt" : "d/f.txt"), "old") << c.failures;
    EXPECT_EQ(store.FileData("d/g.txt"), "new");
    EXPECT_EQ(store.AllPaths().size(), 3) << "one file moved or none, nothing lost";
  }
  // A rename that took place although an error came back counts as done.
  struct TLateStore : TMemoryStore {
    TStoreResult RenameNew(const QString &from, const QString &to) override {
      TStoreResult r = TMemoryStore::RenameNew(from, to);
      return r.Ok() ? StoreError(ERROR_SHARING_VIOLATION, "late", from) : r;
    }
  } late;
  late.PutFile("d/f.txt", "old");
  int used = 0;
  EXPECT_TRUE(late.RenameNewWithRetry("d/f.txt", "d/f.1.txt", 3, nullptr, &used).Ok());
  EXPECT_EQ(used, 1);
  EXPECT_EQ(late.FileData("d/f.1.txt"), "old");

  TMemoryStore full;
  full.SetFreeBytes(2);
  EXPECT_EQ(full.WriteAll("f", "three").Code, ERROR_DISK_FULL);
  EXPECT_FALSE(full.Exists("f"));
}

TEST(MemoryStoreFaults, ATreeDeletionPassesARefusedEntryAndReportsIt) {
  // A refused listing or deletion at each step (sub-folders go before the
  // files): that part stays with the folders above it (told as staying for
  // a failure below), the rest goes, nothing beside the tree is touched,
  // and the first failure is the result.
  struct TCase {
    TStoreOp Op;
    int Nth;
    int Deleted;
    QStringList Left;
    QStringList Below;
  } const cases[] = {
      {soDeleteFile,
       1,
       2,
       {"beside", "beside/keep.txt", "t", "t/sub", "t/sub/c.txt"},
       {"t/sub", "t"}},
      {soDeleteFile, 3, 2, {"beside", "beside/keep.txt", "t", "t/b.txt"}, {"t"}},
      {soList,
       1,
       0,
       {"beside", "beside/keep.txt", "t", "t/a.txt", "t/b.txt", "t/sub", "t/sub/c.txt"},
       {}},
      {soList, 2, 2, {"beside", "beside/keep.txt", "t", "t/sub", "t/sub/c.txt"}, {"t"}},
      {soDeleteTree, 2, 3, {"beside", "beside/keep.txt", "t", "t/sub"}, {"t"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Op << " #" << c.Nth);
    TMemoryStore store;
    for (const char *f : {"t/a.txt", "t/b.txt", "t/sub/c.txt", "beside/keep.txt"})
      store.PutFile(f, "x");
    store.InjectFault(c.Op, c.Nth, ERROR_ACCESS_DENIED);
    int deleted = 0;
    int failed = 0;
    QStringList below;
    const TStoreResult r = store.DeleteTree("t", false, deleted, [&](const TStoreTreeStep &s) {
      if (s.Below)
        below.append(s.Path);
      else
        failed += s.Result.Ok() ? 0 : 1;
      return true;
    });
    EXPECT_EQ(r.Code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(below, c.Below);
    EXPECT_EQ(store.AllPaths(), c.Left);
    EXPECT_EQ(deleted, c.Deleted);
  }
}

// ---- The layers a run puts around its store ----------------------------------

// The retry layer tries a passing failure again with the caller's pauses and
// gives up at once where waiting cannot help.
TEST(StoreLayers, RetriesPassingFailuresOnlyAndCountsTheAttempts) {
  struct TCase {
    TStoreOp Op;
    int Code, Times;      // the fault injected
    int Result, Attempts; // what the layer gives
    std::vector<std::pair<int, bool>> Pauses;
  } const cases[] = {
      {soMakeFolder, ERROR_ACCESS_DENIED, 2, 0, 3, {{1, true}, {2, true}}},
      {soMakeFolder,
       ERROR_ACCESS_DENIED,
       9,
       ERROR_ACCESS_DENIED,
       4,
       {{1, true}, {2, true}, {3, true}}},
      {soMakeFolder, ERROR_ALREADY_EXISTS, 9, ERROR_ALREADY_EXISTS, 1, {}},
      {soRename, ERROR_SHARING_VIOLATION, 1, 0, 2, {{1, false}, {1, true}}},
      {soRename, ERROR_ALREADY_EXISTS, 9, ERROR_ALREADY_EXISTS, 1, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Op << " " << c.Code);
    TMemoryStore inner;
    inner.PutFile("a.txt", "a");
    inner.InjectFault(c.Op, 1, c.Code, c.Times);
    std::vector<std::pair<int, bool>> pauses;
    TRetryStore store(inner, 4, [&](int n, bool retry) { pauses.emplace_back(n, retry); });
    const TStoreResult r =
        c.Op == soMakeFolder ? store.MakeFolder("new/sub") : store.RenameNew("a.txt", "b.txt");
    EXPECT_EQ(r.Code, c.Result);
    EXPECT_EQ(store.LastAttempts(), c.Attempts);
    EXPECT_EQ(pauses, c.Pauses);
    EXPECT_EQ(inner.Exists(c.Op == soMakeFolder ? "new/sub" : "b.txt"), c.Result == 0);
  }
}

// Under simulation every change succeeds and nothing changes; the reads see
// the store below, and a tree deletion tells what would go.
TEST(StoreLayers, ASimulatedStoreChangesNothingAndTellsWhatWouldGo) {
  TMemoryStore inner;
  for (const char *f : {"t/a.txt", "t/sub/b.txt", "keep.txt"})
    inner.PutFile(f, "x");
  const QStringList before = inner.AllPaths();
  TStoreLayers layers(inner, true, 3, {});
  TDestStore &store = layers.Store();
  std::unique_ptr<TStoreWriter> w;
  ASSERT_TRUE(store.OpenWrite("keep.txt", w).Ok());
  w->Device().write("new");
  const std::vector<std::pair<const char *, TStoreResult>> changes = {
      {"MakeFolder", store.MakeFolder("n/m")},
      {"Commit", w->Commit()},
      {"Rename", store.Rename("keep.txt", "t/a.txt")},
      {"RenameNew", store.RenameNew("keep.txt", "other.txt")},
      {"DeleteFile", store.DeleteFile("keep.txt")},
      {"RemoveFolder", store.RemoveFolder("t/sub")},
      {"SetTime", store.SetTime("keep.txt", 1)},
      {"MoveToTrash", store.MoveToTrash("keep.txt")},
  };
  for (const auto &[what, r] : changes)
    EXPECT_TRUE(r.Ok()) << what;
  EXPECT_EQ(store.DeleteFile("../x").Code, ERROR_INVALID_NAME) << "a refused path stays refused";
  QStringList told;
  int deleted = 0;
  EXPECT_TRUE(store
                  .DeleteTree("t", false, deleted,
                              [&](const TStoreTreeStep &s) {
                                told << s.Path;
                                return s.Result.Ok();
                              })
                  .Ok());
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(told, (QStringList{"t/sub/b.txt", "t/sub", "t/a.txt", "t"}));
  // A folder the walk would make is entered as made.
  bool created = false;
  EXPECT_TRUE(store.UseFolder("n/q", true, created).Ok());
  EXPECT_TRUE(created);
  EXPECT_EQ(inner.AllPaths(), before);
  EXPECT_EQ(inner.FileData("keep.txt"), "x");
  QByteArray data;
  ASSERT_TRUE(store.ReadAll("keep.txt", data, 10).Ok());
  EXPECT_EQ(data, "x");
}

// A file named by a full local path (outside any destination store): the
// links of its folder's path are followed as the user named them, the last
// component never.
TEST(LocalPaths, DeleteAndRemoveActOnTheEntryItselfNeverOnALinkTarget) {
  TTempTree tree;
  const QString real = tree.MakeDir("real");
  tree.WriteFile("real/f.txt", "f");
  tree.WriteFile("real/full/x", "x");
  tree.MakeDir("real/empty");
  tree.WriteFile("target.txt", "t");
  ASSERT_EQ(::symlink(NativePath(real).constData(), NativePath(tree.Path("via")).constData()), 0);
  ASSERT_EQ(::symlink(NativePath(tree.Path("target.txt")).constData(),
                      NativePath(tree.Path("real/link")).constData()),
            0);
  struct TCase {
    const char *Path;
    bool Folder; // RemoveLocalFolder, else DeleteLocalFile
    int Code;
  } const cases[] = {
      {"via/f.txt", false, 0},                       // through the folder's own link
      {"real/link", false, 0},                       // the link goes, its target stays
      {"real/missing", false, ERROR_FILE_NOT_FOUND}, //
      {"real/empty", false, ERROR_ACCESS_DENIED},    // a folder is no file
      {"real/full", true, ERROR_DIR_NOT_EMPTY},      //
      {"via/empty", true, 0},                        //
  };
  for (const TCase &c : cases) {
    const QString path = tree.Path(c.Path);
    const TStoreResult r = c.Folder ? RemoveLocalFolder(path) : DeleteLocalFile(path);
    EXPECT_EQ(r.Code, c.Code) << c.Path << ": " << r.Message.toStdString();
  }
  EXPECT_EQ(DeleteLocalFile("/").Code, ERROR_INVALID_NAME);
  EXPECT_EQ(tree.ReadFile("target.txt"), "t");
  EXPECT_EQ(tree.ReadFile("real/full/x"), "x");
  EXPECT_FALSE(tree.Exists("real/f.txt"));
  EXPECT_FALSE(tree.Exists("real/link"));
  EXPECT_FALSE(tree.Exists("real/empty"));
}

// The folders a run makes for its copies (EnterFolder): made with the modes
// asked for and counted, never through a link, and entered from the deepest
// folder of the base's trail, which the copies' open folders share. A step of
// the store that moves a folder lets go of the trail, and a folder of it that
// was deleted since is passed over: the copies after either find the folder
// by its name again, never the one that had it before.
TEST(LocalStoreFolders, MadeAlongTheTrailAndFoundByNameAfterAMoveOrADeletion) {
  TTempTree tree;
  const QString base = tree.MakeDir("base");
  const auto inode = [](const QString &path) {
    struct stat st {};
    return ::stat(NativePath(path).constData(), &st) == 0 ? qint64(st.st_ino) : qint64(-1);
  };
  const auto held = [](const TOpenFolderRef &folder) {
    struct stat st {};
    return folder && ::fstat(folder->Fd.Get(), &st) == 0 ? qint64(st.st_ino) : qint64(-2);
  };
  const auto mode = [](const QString &path) {
    struct stat st {};
    return ::stat(NativePath(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  };
  TLocalStore store(base);
  store.SetFolderModes([](const QString &path) { return path == "a" ? 0750 : 0700; });
  TOpenFolderRef made;
  ASSERT_TRUE(store.EnterFolder("a/b", true, made).Ok());
  EXPECT_EQ(store.FoldersMade(), 2);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode(base + "/a"), int(0750 & ~mask));
  EXPECT_EQ(mode(base + "/a/b"), int(0700 & ~mask));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Path, base + "/a/b");
  EXPECT_EQ(held(made), inode(base + "/a/b"));
  ASSERT_TRUE(store.EnterFolder("a/b", true, made).Ok());
  EXPECT_EQ(store.FoldersMade(), 2) << "an existing folder is not made again";
  EXPECT_EQ(store.EnterFolder("a/none", false, made).Code, ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(made);

  const QString elsewhere = tree.MakeDir("elsewhere");
  ASSERT_TRUE(QFile::link(elsewhere, base + "/a/l"));
  EXPECT_EQ(store.EnterFolder("a/l/sub", true, made).Code, ERROR_ALREADY_EXISTS);
  EXPECT_EQ(store.EnterFolder("a/l", false, made).Code, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(tree.Exists("elsewhere/sub"));

  TFolderCache copies;
  copies.Anchor(store.BaseFolder());
  ASSERT_TRUE(store.Rename("a", "moved").Ok());
  ASSERT_TRUE(store.EnterFolder("a/b", true, made).Ok());
  EXPECT_EQ(held(made), inode(base + "/a/b"));
  EXPECT_NE(held(made), inode(base + "/moved/b"));
  EXPECT_EQ(held(copies.Get(base + "/a/b")), inode(base + "/a/b"));

  ASSERT_TRUE(QDir(base + "/a").removeRecursively());
  ASSERT_TRUE(QDir().mkpath(base + "/a/b/c"));
  EXPECT_EQ(held(copies.Get(base + "/a/b/c")), inode(base + "/a/b/c"));
  TFolderCache later;
  later.Anchor(store.BaseFolder());
  EXPECT_EQ(held(later.Get(base + "/a/b")), inode(base + "/a/b")) << "the trail entered anew";

  // A caller that looks at the folder itself is given the trail's folder as
  // it is; where that one was replaced, asking again as the copies ask
  // passes it over.
  ASSERT_TRUE(store.EnterFolder("a/b", false, made).Ok());
  ASSERT_TRUE(QDir().rename(base + "/a/b", base + "/gone"));
  ASSERT_TRUE(QDir().mkdir(base + "/a/b"));
  ASSERT_TRUE(store.EnterFolder("a/b", false, made, true).Ok());
  EXPECT_EQ(held(made), inode(base + "/gone"));
  EXPECT_EQ(inode(made->Place()), inode(base + "/gone"))
      << "its place reaches the folder held, not what stands at its path now";
  EXPECT_FALSE(TFolderCache::StandsAtPlace(*made));
  TFolderCache byPath;
  const TOpenFolderRef opened = byPath.Get(base + "/a");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->Place(), base + "/a") << "a folder opened by its path has that as its place";
  ASSERT_TRUE(store.EnterFolder("a/b", false, made).Ok());
  EXPECT_EQ(held(made), inode(base + "/a/b"));
  EXPECT_TRUE(TFolderCache::StandsAtPlace(*made));

  // A folder entered by its name just now comes with its metadata read as
  // it was opened (its place shown by that very step); the trail's folder,
  // entered earlier, comes without: the caller still looks at it.
  TFileMeta entered;
  ASSERT_TRUE(store.EnterFolder("a/b", false, made, true, &entered).Ok());
  EXPECT_EQ(entered.Kind, fkNone);
  ASSERT_TRUE(QDir().mkdir(base + "/a/c"));
  ASSERT_TRUE(store.EnterFolder("a/c", false, made, true, &entered).Ok());
  struct stat st {};
  ASSERT_EQ(::stat(NativePath(base + "/a/c").constData(), &st), 0);
  EXPECT_EQ(entered.Kind, fkDirectory);
  EXPECT_EQ(entered.Ino, quint64(st.st_ino));
  EXPECT_EQ(entered.Mode, quint32(st.st_mode));
  EXPECT_EQ(made->Dev, quint64(st.st_dev)) << "the identity as st_dev gives it";
  EXPECT_EQ(made->Ino, quint64(st.st_ino));
}

// A caller that keeps a folder the store entered asks whether the trail still
// holds it in place of entering it again: the answer is yes exactly where
// entering it again (the caller looking at it itself) would hand over that
// very folder. A folder replaced at its place stays on the trail: the
// caller's own look refuses it, as before.
TEST(LocalStoreFolders, AKeptFolderIsOnTheTrailExactlyWhereEnteringItGivesItBack) {
  TTempTree tree;
  const QString base = tree.MakeDir("base");
  ASSERT_TRUE(QDir().mkpath(base + "/a/b/c"));
  ASSERT_TRUE(QDir().mkpath(base + "/a/d"));
  ASSERT_TRUE(QDir().mkpath(base + "/x"));
  TLocalStore store(base);
  TOpenFolderRef kept, other;
  ASSERT_TRUE(store.EnterFolder("a/b", false, kept).Ok());
  struct TStep {
    const char *What;
    std::function<void()> Change;
    bool On;
  } const steps[] = {
      {"just entered", [] {}, true},
      {"a folder below it entered", [&] { (void)store.EnterFolder("a/b/c", false, other); }, true},
      {"a folder beside it entered", [&] { (void)store.EnterFolder("a/d", false, other); }, false},
      {"entered again", [] {}, true},
      {"a rename in the store", [&] { (void)store.Rename("x", "y"); }, false},
      {"entered again", [] {}, true},
      {"replaced at its place",
       [&] {
         ASSERT_TRUE(QDir().rename(base + "/a/b", base + "/gone"));
         ASSERT_TRUE(QDir().mkdir(base + "/a/b"));
       },
       true},
  };
  for (const TStep &step : steps) {
    SCOPED_TRACE(step.What);
    step.Change();
    const bool on = store.OnTrail(*kept);
    EXPECT_EQ(on, step.On);
    TOpenFolderRef again;
    ASSERT_TRUE(store.EnterFolder("a/b", false, again, true).Ok());
    EXPECT_EQ(again == kept, on);
    kept = again;
  }
  EXPECT_FALSE(TFolderCache::StandsAtPlace(*kept)) << "the caller's look refuses the replaced one";
  TLocalStore another(base);
  EXPECT_FALSE(another.OnTrail(*kept)) << "another store's trail";
}

// A folder its caller opened readable (a listing's) is kept by the store in
// place of opening it again, but only where the store enters that very
// folder by its name and finds it still standing there: a folder replaced,
// removed or swapped for a link since, or another folder than the one
// entered, is left to its caller, and the store acts on what stands at the
// place now. Where the store's trail holds the folder already, it keeps its
// own.
TEST(LocalStoreFolders, AListedFolderIsKeptOnlyWhereItStillStandsAtItsPlace) {
  struct TCase {
    const char *What;
    const char *Opened; // below the base, opened before the change
    std::function<void(const QString &base)> Change;
    const char *Entered;
    bool Kept;
    int Code;           // of the entry
    bool Trail = false; // the store entered the folder before
  } const cases[] = {
      {"standing", "a/b", [](const QString &) {}, "a/b", true, 0},
      {"replaced at its place", "a/b",
       [](const QString &base) {
         ASSERT_TRUE(QDir().rename(base + "/a/b", base + "/gone"));
         ASSERT_TRUE(QDir().mkdir(base + "/a/b"));
       },
       "a/b", false, 0},
      {"removed", "a/b", [](const QString &base) { ASSERT_TRUE(QDir().rmdir(base + "/a/b")); },
       "a/b", false, ERROR_PATH_NOT_FOUND},
      {"a link to it at its place", "a/b",
       [](const QString &base) {
         ASSERT_TRUE(QDir().rename(base + "/a/b", base + "/gone"));
         ASSERT_EQ(::symlink("../gone", QFile::encodeName(base + "/a/b").constData()), 0);
       },
       "a/b", false, ERROR_ACCESS_DENIED},
      {"another folder", "a/c", [](const QString &) {}, "a/b", false, 0},
      {"the folder above it", "a", [](const QString &) {}, "a/b", false, 0},
      {"on the trail already", "a/b", [](const QString &) {}, "a/b", false, 0, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TTempTree tree;
    const QString base = tree.MakeDir("base");
    ASSERT_TRUE(QDir().mkpath(base + "/a/b"));
    ASSERT_TRUE(QDir().mkpath(base + "/a/c"));
    TLocalStore store(base);
    TOpenFolderRef folder;
    if (c.Trail) {
      ASSERT_TRUE(store.EnterFolder("a/b", false, folder).Ok());
    }
    TFileHandle opened(::open(QFile::encodeName(base + '/' + c.Opened).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    ASSERT_TRUE(opened.IsValid());
    const int fd = opened.Get();
    c.Change(base);
    const TOpenFolderRef before = folder;
    EXPECT_EQ(store.EnterFolder(c.Entered, false, folder, false, nullptr, &opened).Code, c.Code);
    EXPECT_EQ(!opened.IsValid(), c.Kept) << "the caller's handle taken over exactly when kept";
    if (c.Code != 0)
      continue;
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->Fd.Get() == fd, c.Kept);
    EXPECT_EQ(folder->Readable, c.Kept);
    if (c.Trail) {
      EXPECT_EQ(folder, before) << "the trail's own folder";
    }
    // The folder kept is the one at the place: the store acts there.
    struct stat there {};
    ASSERT_EQ(::stat(QFile::encodeName(base + '/' + c.Entered).constData(), &there), 0);
    EXPECT_EQ(folder->Ino, quint64(there.st_ino));
    EXPECT_TRUE(TFolderCache::StandsAtPlace(*folder));
    const int made = ::openat(folder->Fd.Get(), "new.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(made, 0);
    ::close(made);
    EXPECT_TRUE(QFileInfo::exists(base + '/' + c.Entered + "/new.txt"));
    // Entered again: the same folder, from the trail.
    TOpenFolderRef again;
    ASSERT_TRUE(store.EnterFolder(c.Entered, false, again).Ok());
    EXPECT_EQ(again, folder);
  }
}
