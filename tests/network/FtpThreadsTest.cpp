// The FTP copy workers against pyftpdlib on the loopback interface: upload,
// download and compare in every storage form, checked byte for byte and by
// independent tools.

#include "network/FtpThreads.h"
#include "common/NetTestServers.h"
#include "network/ExtFtp.h"

#include "common/TestSupport.h"
#include "copyengine/AesLib.h"
#include "foundation/FileConsts.h"
#include "platform/FileMeta.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <unistd.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

struct TForm {
  const char *name;
  const char *suffix;
  int options; // TWriteFtpThread options without verify
  bool encrypted;
};

const TForm Forms[] = {
    {"plain", "", 0, false},
    {"gz", ".gz", TWriteFtpThread::foCompress, false},
    {"gze", ".gze", TWriteFtpThread::foCompress, true},
    {"enc", ".enc", 0, true},
    {"zip", ".zip", TWriteFtpThread::foZipCompress | TWriteFtpThread::foCompress, false},
    {"zip-aes", ".zip", TWriteFtpThread::foZipCompress, true},
};

class FtpThreads : public ::testing::Test {
protected:
  void SetUp() override {
    FRoot = FTree.MakeDir("root");
    FLocal = FTree.MakeDir("local");
    // Large built copies spool here, not in the user's cache folder.
    FSpool = FTree.MakeDir("spool");
    SetFtpSpoolFolder(&FSpool);
    ASSERT_TRUE(StartFtpServer(FServer, FRoot)) << FServer.Error();
    FFtp = std::make_unique<TExtFtp>();
    TFtpParams p;
    InitFtpParams(p);
    p.Host = "127.0.0.1";
    p.Port = FServer.Port();
    p.Username = "user";
    p.ConnTimeout = p.ResponseTimeOut = 10000;
    p.CaseMode = tcNone;
    FFtp->SetParams(p);
    FFtp->SetPassword("secret");
    ASSERT_TRUE(FFtp->DoConnect(1, true)) << FFtp->IndyError();
  }
  void TearDown() override {
    SetFtpSpoolLimit(16 * 1024 * 1024);
    SetFtpSpoolFolder(nullptr);
  }

  // Large built copies spool in FSpool (Room), or have nowhere to go and are
  // built twice.
  void SpoolRoom(bool Room) {
    static const QString none;
    SetFtpSpoolFolder(Room ? &FSpool : &none);
  }

  template <class T> int Run(T &worker) {
    worker.Start();
    while (!worker.WaitFor(1000)) {
    }
    return worker.ErrorCode();
  }

  QByteArray ServerFile(const QString &name) const {
    QFile f(FRoot + "/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }

  TTempTree FTree;
  QString FRoot, FLocal, FSpool;
  TScriptServer FServer;
  std::unique_ptr<TExtFtp> FFtp;
};

} // namespace

TEST_F(FtpThreads, EveryFormUploadsDownloadsAndComparesByteForByte) {
  // 0 bytes, a small file, and one above the spool limit: spooled to a file,
  // or built twice when the spool folder has no room (the same bytes on the
  // server where the form is the same for the same source).
  SetFtpSpoolLimit(256 * 1024);
  const struct {
    qint64 size;
    bool room;
  } cases[] = {{0, true}, {5000, true}, {700000, true}, {700000, false}};
  for (const TForm &form : Forms) {
    QByteArray spooled;
    for (const auto [size, room] : cases) {
      SCOPED_TRACE(std::string(form.name) + " " + std::to_string(size) + (room ? "" : " twice"));
      SpoolRoom(room);
      const QByteArray data = TestData(size, quint32(size) + 7);
      const QString name = QString("f%1 ü").arg(size);
      // Written once: the copies of the two 700000-byte cases carry one time.
      const QString src = QFile::exists(FTree.Path("local/" + name))
                              ? FTree.Path("local/" + name)
                              : FTree.WriteFile("local/" + name, data);
      const QString dest = name + form.suffix;
      TEncryption enc("pass word", 2, 0);
      TEncryption *crypt = form.encrypted ? &enc : nullptr;

      TWriteFtpThread up(FFtp.get(), src, "/", dest, crypt,
                         form.options | TWriteFtpThread::foVerify);
      ASSERT_EQ(Run(up), 0) << up.SysErrorMsg();
      const QByteArray onServer = ServerFile(dest);
      const bool zipForm = (form.options & TWriteFtpThread::foZipCompress) != 0;
      EXPECT_EQ(up.DestSize(), zipForm ? size : onServer.size());
      if (form.options == 0 && !form.encrypted) {
        EXPECT_EQ(onServer, data);
      }
      // The spool file had no name and is gone.
      EXPECT_EQ(QDir(FSpool).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList());
      if (size == 700000 && !form.encrypted) {
        if (room)
          spooled = onServer;
        else
          EXPECT_EQ(onServer, spooled);
      }

      const bool gz = form.options == TWriteFtpThread::foCompress;
      const bool zip = (form.options & TWriteFtpThread::foZipCompress) != 0;
      const QString back = FTree.Path("local/back.bin");
      TReadFtpThread down(FFtp.get(), dest, back, onServer.size(), crypt, gz, zip);
      ASSERT_EQ(Run(down), 0) << down.SysErrorMsg();
      EXPECT_EQ(FTree.ReadFile("local/back.bin"), data);

      TCompareFtpThread same(FFtp.get(), dest, src, onServer.size(), crypt, gz, zip);
      EXPECT_EQ(Run(same), 0) << same.SysErrorMsg();
      if (size > 0) {
        QByteArray changed = data;
        changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
        const QString other = FTree.WriteFile("local/changed", changed);
        TCompareFtpThread differs(FFtp.get(), dest, other, onServer.size(), crypt, gz, zip);
        EXPECT_EQ(FileErrorCause(Run(differs)), fecContentDiffers);
      }
      const QString longer = FTree.WriteFile("local/longer", data + "x");
      TCompareFtpThread sizeDiffers(FFtp.get(), dest, longer, onServer.size(), crypt, gz, zip);
      EXPECT_EQ(FileErrorCause(Run(sizeDiffers)), fecSizeMismatch);
    }
  }
}

// A link is sent as the file it points to: the time a packed copy's header
// holds is that file's too (the time the copy gets on the server), not the
// link's own.
TEST_F(FtpThreads, ALinkIsSentWithTheTimeOfTheFileItPointsTo) {
  const QString target = FTree.WriteFile("local/target.txt", "the data");
  const TUnixTime targetTime{1600000007, 0};
  ASSERT_EQ(SetPathTimes(target, nullptr, &targetTime, false), 0);
  const QString link = FTree.Path("local/link.txt");
  ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
  for (const TForm &form : {Forms[1], Forms[3]}) {
    SCOPED_TRACE(form.name);
    TEncryption enc("pass word", 2, 0);
    TEncryption *crypt = form.encrypted ? &enc : nullptr;
    const QString dest = QString("link.txt") + form.suffix;
    TWriteFtpThread up(FFtp.get(), link, "/", dest, crypt, form.options);
    ASSERT_EQ(Run(up), 0) << up.SysErrorMsg();
    TReadFtpThread down(FFtp.get(), dest, FTree.Path("local/back.txt"), 0, crypt, form.options != 0,
                        false);
    ASSERT_EQ(Run(down), 0) << down.SysErrorMsg();
    EXPECT_EQ(FTree.ReadFile("local/back.txt"), "the data");
    EXPECT_EQ(down.ModTime(), quint32(targetTime.Sec));
  }
}

TEST_F(FtpThreads, IndependentToolsReadTheUploadedCopies) {
  SetFtpSpoolLimit(64 * 1024);
  const QByteArray data = TestData(300000, 5);
  const QString src = FTree.WriteFile("local/doc.txt", data);
  TWriteFtpThread gz(FFtp.get(), src, "/", "doc.txt.gz", nullptr, TWriteFtpThread::foCompress);
  ASSERT_EQ(Run(gz), 0);
  TWriteFtpThread zip(FFtp.get(), src, "/", "doc.txt.zip", nullptr,
                      TWriteFtpThread::foZipCompress | TWriteFtpThread::foCompress);
  ASSERT_EQ(Run(zip), 0);
  KELBRIN_REQUIRE_TOOL("gzip");
  const TToolResult g = RunTool("gzip", {"-dc", FRoot + "/doc.txt.gz"});
  EXPECT_EQ(g.ExitCode, 0);
  EXPECT_EQ(g.Out, data);
  const TToolResult z =
      RunTool(SystemPython(), {"-c",
                               "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                               "sys.stdout.buffer.write(z.read('doc.txt'))",
                               FRoot + "/doc.txt.zip"});
  EXPECT_EQ(z.ExitCode, 0) << z.Err;
  EXPECT_EQ(z.Out, data);
}

TEST_F(FtpThreads, AFailedDownloadLeavesTheExistingFileAlone) {
  const QString target = FTree.WriteFile("local/keep.txt", "old content");
  // A damaged ".gze" (one byte of its data changed) and a wrong password.
  const QString src = FTree.WriteFile("local/s.txt", TestData(50000, 2));
  TEncryption enc("right", 1, 0);
  TWriteFtpThread up(FFtp.get(), src, "/", "s.txt.gze", &enc, TWriteFtpThread::foCompress);
  ASSERT_EQ(Run(up), 0);
  {
    TEncryption wrong("wrong", 1, 0);
    TReadFtpThread down(FFtp.get(), "s.txt.gze", target, 0, &wrong, true, false);
    EXPECT_EQ(FileErrorCause(Run(down)), fecDecrypt);
    EXPECT_EQ(FTree.ReadFile("local/keep.txt"), "old content");
  }
  QFile f(FRoot + "/s.txt.gze");
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray bytes = f.readAll();
  bytes[bytes.size() - 20] = char(bytes[bytes.size() - 20] ^ 0x40);
  f.seek(0);
  f.write(bytes);
  f.close();
  TEncryption right("right", 1, 0);
  TReadFtpThread down(FFtp.get(), "s.txt.gze", target, 0, &right, true, false);
  EXPECT_NE(Run(down), 0);
  EXPECT_EQ(FTree.ReadFile("local/keep.txt"), "old content");
  // A missing server file too.
  TReadFtpThread missing(FFtp.get(), "none.txt", target, 0, nullptr, false, false);
  EXPECT_EQ(Run(missing), 0x1000 | FtpErrRead);
  EXPECT_EQ(FTree.ReadFile("local/keep.txt"), "old content");
  const QStringList left = QDir(FLocal).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(left, QStringList({"keep.txt", "s.txt"})); // no staging file stays
}

TEST_F(FtpThreads, GzeTrailerIsChecked) {
  const QString src = FTree.WriteFile("local/t.txt", TestData(1000, 4));
  TEncryption enc("pw", 1, 0);
  TWriteFtpThread up(FFtp.get(), src, "/", "t.txt.gze", &enc, TWriteFtpThread::foCompress);
  ASSERT_EQ(Run(up), 0);
  QFile f(FRoot + "/t.txt.gze");
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  f.seek(f.size() - 4); // ISIZE of the trailer
  f.write("\x01\x02\x03\x04", 4);
  f.close();
  TReadFtpThread down(FFtp.get(), "t.txt.gze", FTree.Path("local/t.out"), 0, &enc, true, false);
  EXPECT_EQ(FileErrorCause(Run(down)), fecCorruptFile);
  EXPECT_FALSE(QFile::exists(FTree.Path("local/t.out")));
}

TEST_F(FtpThreads, AnUnencryptedCopyComparesByItsHeaderWhenAPasswordIsSet) {
  const QByteArray data = TestData(20000, 8);
  const QString src = FTree.WriteFile("local/p.txt", data);
  TWriteFtpThread up(FFtp.get(), src, "/", "p.txt.gz", nullptr, TWriteFtpThread::foCompress);
  ASSERT_EQ(Run(up), 0);
  TEncryption enc("pw", 1, 0);
  TCompareFtpThread cmp(FFtp.get(), "p.txt.gz", src, 0, &enc, true, false);
  EXPECT_EQ(Run(cmp), 0) << cmp.SysErrorMsg();
}

TEST_F(FtpThreads, ErrorsOfTheSourceAndTheOperationBits) {
  TWriteFtpThread missing(FFtp.get(), FTree.Path("local/none"), "/", "x", nullptr, 0);
  EXPECT_EQ(Run(missing), 0x1000 | MakeFileError(fecFileNotFound));
  const QString src = FTree.WriteFile("local/a", "a");
  TWriteFtpThread noName(FFtp.get(), src, "/", "", nullptr, TWriteFtpThread::foCompress);
  EXPECT_EQ(Run(noName), 0x2000 | MakeFileError(fecCreate));
  TCompareFtpThread noLocal(FFtp.get(), "x", FTree.Path("local/none"), 0, nullptr, false, true);
  EXPECT_EQ(Run(noLocal), 0x4000 | MakeFileError(fecFileNotFound));
}

TEST_F(FtpThreads, CancelDuringAnUploadEndsItAndTheConnectionGoesOn) {
  const QString src = FTree.WriteFile("local/big.bin", TestData(20 * 1024 * 1024, 6));
  // A plain copy, and a gzip copy sent from the spool file.
  SetFtpSpoolLimit(64 * 1024);
  for (const int options : {0, int(TWriteFtpThread::foCompress)}) {
    SCOPED_TRACE(options);
    TWriteFtpThread up(FFtp.get(), src, "/", "big.bin", nullptr, options, 64 * 1024);
    // The gate: the first bytes on the wire cancel the work.
    up.SetOnProgress([&up](TFileAction action, qint64 count, bool) {
      if (action == acFtpWrite && count > 0)
        up.CancelThread();
    });
    EXPECT_EQ(Run(up), (options == 0 ? 0x1000 : 0x2000) | fecUserBreak);
  }
  const QString small = FTree.WriteFile("local/small.txt", "small");
  TWriteFtpThread again(FFtp.get(), small, "/", "small.txt", nullptr, 0);
  EXPECT_EQ(Run(again), 0) << FFtp->IndyError();
  EXPECT_EQ(ServerFile("small.txt"), "small");
}

// A copy larger than memory holds is built once into the spool file and
// sent from there: a source that grows once the copy is built leaves the
// copy as built. Without room for the spool file, the copy is built again as
// it is sent, and the change between the passes fails the upload.
TEST_F(FtpThreads, ASourceThatChangesBetweenTheTwoPassesFailsTheUpload) {
  SetFtpSpoolLimit(64 * 1024);
  const QByteArray data = TestData(400000, 3);
  for (const bool room : {false, true}) {
    SCOPED_TRACE(room ? "spooled" : "built twice");
    SpoolRoom(room);
    const QString src = FTree.WriteFile("local/moving.txt", data);
    TWriteFtpThread up(FFtp.get(), src, "/", "moving.txt.gz", nullptr, TWriteFtpThread::foCompress);
    // Once the first pass is done, the file grows.
    bool grown = false;
    up.SetOnProgress([&](TFileAction action, qint64 count, bool) {
      if (action == acFtpWrite && count < 0 && !grown) {
        grown = true;
        QFile f(src);
        if (f.open(QIODevice::Append))
          f.write(TestData(1000, 9));
      }
    });
    if (!room) {
      EXPECT_EQ(FileErrorCause(Run(up)), fecRead);
      continue;
    }
    ASSERT_EQ(Run(up), 0) << up.SysErrorMsg();
    KELBRIN_REQUIRE_TOOL("gzip");
    const TToolResult g = RunTool("gzip", {"-dc", FRoot + "/moving.txt.gz"});
    EXPECT_EQ(g.ExitCode, 0);
    EXPECT_EQ(g.Out, data);
  }
}

TEST(FtpThreadsTls, EncryptedCopyOverExplicitTls) {
  TTempTree tree;
  const TTestPki &pki = SharedTestPki();
  TScriptServer server;
  ASSERT_TRUE(
      StartFtpServer(server, tree.MakeDir("root"), "required", pki.ServerCert, pki.ServerKey));
  TExtFtp ftp(SharedTestPkiDir(), "ca.pem", "", "", QByteArray());
  TFtpParams p;
  InitFtpParams(p);
  p.Host = "127.0.0.1";
  p.Port = server.Port();
  p.Username = "user";
  p.SecureMode = 2;
  p.CaseMode = tcNone;
  ftp.SetParams(p);
  ftp.SetPassword("secret");
  ASSERT_TRUE(ftp.DoConnect(1, true)) << ftp.IndyError();
  const QByteArray data = TestData(100000, 12);
  const QString src = tree.WriteFile("s.bin", data);
  TEncryption enc("pw", 3, 0);
  TWriteFtpThread up(&ftp, src, "/", "s.bin.gze", &enc,
                     TWriteFtpThread::foCompress | TWriteFtpThread::foVerify);
  up.Start();
  while (!up.WaitFor(1000)) {
  }
  ASSERT_EQ(up.ErrorCode(), 0);
  TReadFtpThread down(&ftp, "s.bin.gze", tree.Path("back.bin"), 0, &enc, true, false);
  down.Start();
  while (!down.WaitFor(1000)) {
  }
  ASSERT_EQ(down.ErrorCode(), 0) << down.SysErrorMsg();
  EXPECT_EQ(tree.ReadFile("back.bin"), data);
}
