// The FTP client against real servers on the loopback interface: pyftpdlib
// (plain, explicit and implicit TLS), vsftpd, and the scripted server for
// replies that real servers do not give.

#include "common/FtpTestClient.h"
#include "common/NetTestServers.h"
#include "network/ExtFtpFiles.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Fixture that gives each test its own server folder and client log in one temporary tree, while
// the certificates are shared by all tests. A test starts a server first and builds the client
// afterwards, because the client takes the port from the running server. Connecting is left to the
// test, so it can still change settings on the client that Client() returns.
class FtpClient : public ::testing::Test {
protected:
  void SetUp() override { FRoot = FTree.MakeDir("root"); }

  // pyftpdlib; tls "none", "explicit", "required", "implicit".
  enum TCert { ctTrusted, ctSelfSigned, ctOtherHost };
  // The assertion needs a void function, and when it fails it leaves only Start, not the test that
  // called it.
  void Start(const QString &tls = "none", const QStringList &extra = {}, TCert which = ctTrusted) {
    // Certificate and key are picked by the same test on "which" in two separate expressions; a
    // new TCert value needs a branch in both, or the server gets a key that does not belong to its
    // certificate.
    const QString cert = which == ctSelfSigned  ? FPki.SelfSignedCert
                         : which == ctOtherHost ? FPki.OtherHostCert
                                                : FPki.ServerCert;
    const QString key = which == ctSelfSigned  ? FPki.SelfSignedKey
                        : which == ctOtherHost ? FPki.OtherHostKey
                                               : FPki.ServerKey;
    ASSERT_TRUE(StartFtpServer(FServer, FRoot, tls, tls == "none" ? QString() : cert,
                               tls == "none" ? QString() : key, extra))
        << FServer.Error();
  }

  // A client that trusts the test root, with the settings of a task.
  std::unique_ptr<TExtFtp> Client(quint16 port, int secureMode = 0) {
    auto ftp = std::make_unique<TExtFtp>(SharedTestPkiDir(), "ca.pem", "", "", QByteArray());
    TFtpParams p;
    InitFtpParams(p);
    p.Host = "127.0.0.1";
    p.Port = port;
    p.Username = "user";
    p.SecureMode = secureMode;
    // Tests of silent or slow servers replace these limits with shorter ones before they connect.
    p.ConnTimeout = 10000;
    p.ResponseTimeOut = 10000;
    p.WriteLog = true;
    ftp->SetParams(p);
    ftp->SetPassword("secret");
    // All clients of a test are given this one path, and Log() reads it back.
    ftp->SetLogname(FTree.Path("KlFtp.log"));
    return ftp;
  }

  // A client of the vsftpd of the tests (anonymous, chrooted).
  std::unique_ptr<TExtFtp> VsftpdClient(const TVsftpdServer &vs) {
    // The user and password set by Client() come first and LoginToVsftpd is applied on top, still
    // before the test connects.
    auto ftp = Client(vs.Port());
    LoginToVsftpd(*ftp);
    return ftp;
  }

  // Reads the file from disk, past the FTP client. A file that cannot be opened gives "<missing>"
  // and not an empty array, so it cannot be mistaken for an empty file.
  QByteArray ServerFile(const QString &rel) const {
    QFile f(FRoot + "/" + rel);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }

  // A log that cannot be opened reads as an empty string and does not fail the test by itself.
  QString Log() const {
    QFile f(FTree.Path("KlFtp.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  // Events of the server once `sessions` connections have ended.
  int Events(const QString &prefix, int sessions) {
    // The sessions must have ended before the count, or commands still on their way would be
    // missed. Callers therefore disconnect their clients first and pass the number of connections
    // they expect. A session that does not end is recorded as a failure, but the count goes on.
    for (int i = 0; i < sessions; ++i)
      if (FServer.WaitFor("CLOSED").isEmpty())
        ADD_FAILURE() << "a session did not end";
    int n = 0;
    // Matching by prefix counts a command whatever its argument: "CMD STOR" counts uploads of any
    // name.
    for (const QString &e : FServer.Events())
      n += e.startsWith(prefix) ? 1 : 0;
    return n;
  }

  // Members are destroyed in reverse order, so FServer goes before FTree, which holds the folder
  // it serves.
  TTempTree FTree;
  const TTestPki &FPki = SharedTestPki();
  QString FRoot;
  TScriptServer FServer;
};

// Returns whatever reached the buffer, even when the transfer failed; only the result in code
// tells whether the data is complete.
QByteArray Download(TExtFtp &ftp, const QString &name, int &code) {
  QBuffer b;
  b.open(QIODevice::ReadWrite);
  code = ftp.Files().Fill(name, &b);
  return b.data();
}

} // namespace

// Walks one connection through a whole session. The steps build on each other: the folder entered
// by one call is where the next relative name is looked up, so they cannot be reordered freely.
TEST_F(FtpClient, PlainSessionWorksOnFoldersFilesAndTimes) {
  Start();
  auto ftp = Client(FServer.Port());
  ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();
  EXPECT_EQ(ftp->RemoteDir(), "/");
  EXPECT_TRUE(ftp->Capabilities().contains("UTF8"));

  // Creates both levels and ends inside the last one. For an absolute path DirLevels stays 0,
  // whereas the relative "x/y" of the next test counts 2.
  ASSERT_TRUE(ftp->Files().ForceDir("/a/b"));
  EXPECT_EQ(ftp->CurrentDir(), "/a/b");
  EXPECT_EQ(ftp->Files().DirLevels(), 0);
  EXPECT_TRUE(QFileInfo(FRoot + "/a/b").isDir());

  const QByteArray data = TestData(200000, 3);
  ASSERT_EQ(Upload(*ftp, "f.bin", data), 0);
  EXPECT_EQ(ServerFile("a/b/f.bin"), data);
  ASSERT_TRUE(ftp->Files().FtpFileExists("f.bin"));
  // CheckSize answers true when the sizes differ. A missing file counts as size 0, so it differs
  // from 1 but not from 0.
  EXPECT_FALSE(ftp->Files().CheckSize("f.bin", data.size()));
  EXPECT_TRUE(ftp->Files().CheckSize("missing", 1));
  EXPECT_FALSE(ftp->Files().CheckSize("missing", 0));
  int code = -1;
  EXPECT_EQ(Download(*ftp, "f.bin", code), data);
  EXPECT_EQ(code, 0);
  EXPECT_NE(Download(*ftp, "missing.bin", code), data);
  EXPECT_EQ(code, FtpErrRead);
  EXPECT_TRUE(ftp->IndyError().startsWith("Reported error: 550"));

  // Time stamps: set as local time, read back by listing and by MDTM.
  const TDateTime when = 46000.5; // 2025-12-09 12:00 local
  ASSERT_TRUE(ftp->Files().SetTimeStamp("f.bin", when, false));
  // Drops the listing held by the client, so that the times compared below come from one read
  // after SetTimeStamp.
  ftp->Files().SetValidDirectoryListing(false);
  ASSERT_TRUE(ftp->Files().GetFileList());
  TDateTime seen = 0;
  // The result compares the server's file with the given time, here with a tolerance of 2 seconds:
  // 2 is equal, 1 is older on the server, 3 is newer, 0 is no such file. TDateTime counts days, so
  // 3.0 / 86400 is three seconds, just outside the tolerance: asked with "when" plus 3 seconds,
  // the file is older and the answer is 1.
  EXPECT_EQ(ftp->Files().CheckTimeStamp("f.bin", when, 2, seen, false), 2);
  EXPECT_EQ(ftp->Files().CheckTimeStamp("f.bin", when + 3.0 / 86400, 2, false), 1);
  EXPECT_EQ(ftp->Files().CheckTimeStamp("f.bin", when - 3.0 / 86400, 2, false), 3);
  EXPECT_EQ(ftp->Files().CheckTimeStamp("missing", when, 2, false), 0);

  ASSERT_TRUE(ftp->Files().RenameFile("f.bin", "g.bin", true));
  EXPECT_TRUE(QFile::exists(FRoot + "/a/b/g.bin"));
  // 1 means deleted and 0 means there was nothing to delete, so the second call is not an error.
  EXPECT_EQ(ftp->Files().DeleteExistingFile("g.bin"), 1);
  EXPECT_EQ(ftp->Files().DeleteExistingFile("g.bin"), 0);

  ASSERT_TRUE(ftp->Files().ChangeOneDirUp());
  EXPECT_EQ(ftp->CurrentDir(), "/a");
  // 1 means the folder was made and entered, 0 that it was already there and only entered, as the
  // repeat below shows.
  EXPECT_EQ(ftp->Files().ChangeToNewDir("c"), 1);
  EXPECT_EQ(ftp->CurrentDir(), "/a/c");
  ASSERT_TRUE(ftp->Files().ChangeToDir("/a"));
  EXPECT_EQ(ftp->Files().ChangeToNewDir("c"), 0);
  ASSERT_TRUE(ftp->Files().ChangeToDir("/"));
  ASSERT_EQ(Upload(*ftp, "a/b/x1", "1"), 0);
  ASSERT_EQ(Upload(*ftp, "a/c/x2", "2"), 0);
  // The count reaches into subfolders: x1 lies in a/b and x2 in a/c, and g.bin has been deleted by
  // now.
  EXPECT_EQ(ftp->Files().DirFiles("a"), 2);
  int files = 0;
  ASSERT_TRUE(ftp->Files().DeleteTree("a", true, files));
  EXPECT_EQ(files, 2);
  EXPECT_FALSE(QFileInfo::exists(FRoot + "/a"));
  EXPECT_EQ(ftp->CurrentDir(), "/");

  // The protocol log masks the password.
  ftp->Disconnect();
  // Finding the masked PASS line proves that the login was logged at all; without it the absence
  // of the password would prove nothing.
  const QString log = Log();
  EXPECT_TRUE(log.contains("PASS ****"));
  EXPECT_FALSE(log.contains("secret"));
}

// DirLevels counts the folders entered, not those created: it is 2 when only y has to be made and
// 2 again when both exist. ForceDirUp climbs that many levels, which leads back to "/".
TEST_F(FtpClient, ForceDirRelativeCountsLevelsAndGoesBack) {
  Start();
  // x exists before the client connects, so the first ForceDir enters one folder and makes the
  // other.
  QDir().mkpath(FRoot + "/x");
  auto ftp = Client(FServer.Port());
  ASSERT_TRUE(ftp->DoConnect(1, true));
  ASSERT_TRUE(ftp->Files().ForceDir("x/y"));
  EXPECT_EQ(ftp->Files().DirLevels(), 2);
  EXPECT_EQ(ftp->CurrentDir(), "/x/y");
  ASSERT_TRUE(ftp->Files().ForceDirUp());
  EXPECT_EQ(ftp->CurrentDir(), "/");
  ASSERT_TRUE(ftp->Files().ForceDir("x/y"));
  EXPECT_EQ(ftp->Files().DirLevels(), 2); // entered at the first try
}

TEST_F(FtpClient, Utf8NamesAndTheReplacementSet) {
  Start();
  auto ftp = Client(FServer.Port());
  // Both settings shape the names sent to the server. A replaced character becomes "%00" and its
  // hex code: ":" is 3A and "*" is 2A. With lower case on, the escapes are lowered too, giving
  // "%003a" and "%002a".
  ftp->SetReplaceChars(":*");
  ftp->SetCaseMode(tcLower);
  ASSERT_TRUE(ftp->DoConnect(1, true));
  const QString name = QString::fromUtf8("Grüße: €*1.TXT");
  ASSERT_EQ(Upload(*ftp, name, "x"), 0);
  const QString onServer = QString::fromUtf8("grüße%003a €%002a1.txt");
  EXPECT_EQ(ServerFile(onServer), "x");
  ASSERT_TRUE(ftp->Files().GetFileList());
  ASSERT_EQ(ftp->Files().FileList().Count(), 1);
  // Reading the listing undoes the escapes but cannot restore the case. The lookup below still
  // finds the file by its original mixed-case name, since that name goes through the same
  // conversion.
  EXPECT_EQ(ftp->Files().FileList().Strings(0), QString::fromUtf8("grüße: €*1.txt"));
  EXPECT_TRUE(ftp->Files().FtpFileExists(name));
  EXPECT_EQ(ftp->Files().ChangeToNewDir(QString::fromUtf8("Ordner Ä")), 1);
  EXPECT_TRUE(QFileInfo(FRoot + QString::fromUtf8("/ordner ä")).isDir());
}

// The server cuts the connection at the first DELE. The name "victim" is relative, so the repeated
// command is right only if the client has gone back to /sub after its new login.
TEST_F(FtpClient, ReconnectsAfterADroppedConnectionAndReturnsToTheFolder) {
  Start("none", {"--drop-first", "DELE"});
  QDir().mkpath(FRoot + "/sub");
  QFile f(FRoot + "/sub/victim");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  auto ftp = Client(FServer.Port());
  ASSERT_TRUE(ftp->DoConnect(1, true));
  ASSERT_TRUE(ftp->Files().ChangeToDir("sub"));
  ASSERT_TRUE(ftp->Files().DeleteFile("victim", true)) << ftp->IndyError();
  EXPECT_FALSE(QFile::exists(FRoot + "/sub/victim"));
  EXPECT_EQ(ftp->CurrentDir(), "/sub");
  EXPECT_TRUE(Log().contains("Trying to reconnect"));
}

// Every upload attempt costs the connection, so the number of sessions equals the number of STOR
// commands: the first try and one for each of MaxReconnects reconnects.
TEST_F(FtpClient, AServerThatDropsEveryUploadIsTriedABoundedNumberOfTimes) {
  Start("none", {"--drop-stor"});
  auto ftp = Client(FServer.Port());
  ASSERT_TRUE(ftp->DoConnect(1, true));
  const int code = Upload(*ftp, "never", "data");
  // Either code is accepted, since the last failure may be seen as a closed connection or as a
  // failed connect.
  EXPECT_TRUE(code == FtpErrClosed || code == FtpErrConnect) << code;
  ftp->Disconnect();
  EXPECT_EQ(Events("CMD STOR", TExtFtp::MaxReconnects + 1), TExtFtp::MaxReconnects + 1);
}

TEST_F(FtpClient, ASilentServerTimesOut) {
  ASSERT_TRUE(FServer.Start("scripted_ftp.py", {"--mode", "silent"}));
  auto ftp = Client(FServer.Port());
  // Both limits must be lowered before DoConnect, as the server never sends the greeting that the
  // login waits for.
  ftp->SetConnectTimeout(300);
  ftp->SetReadTimeout(300);
  EXPECT_FALSE(ftp->DoConnect(1, true));
  EXPECT_TRUE(ftp->IndyError().contains("in time"));
}

TEST_F(FtpClient, AServerThatNeverStopsTalkingEndsTheOperationWithABoundedLog) {
  // Each row pairs a mode of the scripted server with a part of the error that must end it. The
  // numbers in these texts are limits of the client: only the 100000 entries are set in this test,
  // so that row and the assignment to ListingEntries must change together.
  struct {
    const char *Mode;
    const char *Error;
  } const cases[] = {
      {"endless-reply", "reply is longer than 10000 lines"},
      {"drip-reply", "did not complete its answer in time"},
      {"endless-listing", "listing is longer than 100000 entries"},
      {"drip-listing", "fewer than 1024 bytes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Mode);
    // Removing the log makes the size check at the end of the round cover this mode alone.
    QFile::remove(FTree.Path("KlFtp.log"));
    // A server local to the round, so each mode runs in a fresh one and the fixture's server stays
    // unused.
    TScriptServer server;
    ASSERT_TRUE(server.Start("scripted_ftp.py", {"--mode", c.Mode})) << server.Error();
    auto ftp = Client(server.Port());
    ftp->SetReadTimeout(600);
    TFtpLimits limits;
    limits.ListingEntries = 100000;
    ftp->SetLimits(limits);
    const bool connected = ftp->DoConnect(1, true);
    // The reply modes may already fail the connect, the listing modes only the listing. The short
    // circuit lets one check cover both, and a client that is not connected is never asked to
    // list.
    const bool listed = connected && ftp->Files().GetFileList();
    EXPECT_FALSE(listed);
    EXPECT_TRUE(ftp->IndyError().contains(c.Error)) << ftp->IndyError().toStdString();
    // The endless modes send far more than is kept: the log has to stay under 262144 bytes.
    EXPECT_LT(QFileInfo(FTree.Path("KlFtp.log")).size(), 256 * 1024);
  }
}

TEST_F(FtpClient, SplitRepliesAndHostileListings) {
  // Six entries, of which one file and one folder survive. "../escape" and "a/b" contain a slash,
  // and "x%002Fy" would contain one once its escape is decoded, 2F being "/". Such names could
  // lead out of the listed folder. The pdir entry is the parent and counts as neither a file nor a
  // folder.
  const QString listing =
      FTree.WriteFile("listing.txt", "type=file;size=2;modify=20260102030405; ok.txt\r\n"
                                     "type=file;size=1; ../escape\r\n"
                                     "type=file;size=1; a/b\r\n"
                                     "type=file;size=1; x%002Fy\r\n"
                                     "type=dir;modify=20260102030405; folder\r\n"
                                     "type=pdir; ..\r\n");
  ASSERT_TRUE(FServer.Start("scripted_ftp.py", {"--listing", listing}));
  auto ftp = Client(FServer.Port());
  // Only ":" is in the replacement set, yet the name with the escaped slash must still be refused.
  ftp->SetReplaceChars(":");
  ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();
  EXPECT_TRUE(ftp->Greeting().contains("second line split in the middle"));
  EXPECT_TRUE(ftp->Capabilities().contains("UTF8"));
  ASSERT_TRUE(ftp->Files().GetFileList());
  ASSERT_EQ(ftp->Files().FileList().Count(), 1);
  EXPECT_EQ(ftp->Files().FileList().Strings(0), "ok.txt");
  // Refused names are kept in the order of the listing, so a caller can report them; they are
  // absent from FileList.
  EXPECT_EQ(ftp->Files().RefusedNames(), QStringList({"../escape", "a/b", "x%002Fy"}));
  TDirectoryList dirs;
  ASSERT_TRUE(ftp->Files().GetDirList(&dirs));
  ASSERT_EQ(dirs.Count(), 1);
  // No command is built from a name with a line break.
  EXPECT_FALSE(ftp->Files().DeleteFile("x\r\nDELE ok.txt", true));
  EXPECT_EQ(ftp->Files().MakeDir("y\nz"), false);
}

TEST_F(FtpClient, ADownloadBrokenBy421IsFetchedAgainFromItsStart) {
  // Base64 turns arbitrary bytes into plain ASCII, which passes unchanged through a command line
  // argument; 60000 bytes become 80000 characters.
  const QByteArray content = TestData(60000, 9).toBase64();
  ASSERT_TRUE(FServer.Start("scripted_ftp.py", {"--mode", "drop-retr", "--file",
                                                "f.txt=" + QString::fromLatin1(content)}));
  auto ftp = Client(FServer.Port());
  ASSERT_TRUE(ftp->DoConnect(1, true));
  int code = -1;
  // The first transfer leaves part of the file in the buffer. The second starts at byte 0, so that
  // part has to be discarded; otherwise the result would be longer than the content.
  const QByteArray got = Download(*ftp, "f.txt", code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got, content);
}

TEST_F(FtpClient, ExplicitAndImplicitTlsProtectControlAndData) {
  // Both rounds use the same server folder and file name. The second upload replaces t.bin, which
  // is why the listing has one entry each time.
  for (const QString tls : {"explicit", "implicit"}) {
    SCOPED_TRACE(tls);
    Start(tls);
    // Secure mode 3 speaks TLS from the first byte, mode 2 upgrades a plain connection and insists
    // on it.
    auto ftp = Client(FServer.Port(), tls == "implicit" ? 3 : 2);
    ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();
    EXPECT_TRUE(ftp->UsesTls());
    EXPECT_FALSE(ftp->CertInfo().Fingerprint.isEmpty());
    const QByteArray data = TestData(300000, 4);
    ASSERT_EQ(Upload(*ftp, "t.bin", data), 0) << ftp->IndyError();
    EXPECT_EQ(ServerFile("t.bin").size(), data.size());
    EXPECT_EQ(ServerFile("t.bin"), data);
    int code = -1;
    EXPECT_EQ(Download(*ftp, "t.bin", code), data);
    // Data channels resume the control connection's session.
    EXPECT_TRUE(ftp->DataSessionReused());
    ASSERT_TRUE(ftp->Files().GetFileList());
    EXPECT_EQ(ftp->Files().FileList().Count(), 1);
    ftp->Disconnect();
    // The fixture has one server object, so it is stopped before Start is called again in the next
    // round.
    FServer.Stop();
  }
}

TEST_F(FtpClient, CertificateIsCheckedBeforeTheLogin) {
  Start("explicit", {}, ctSelfSigned); // no trusted root
  {
    auto ftp = Client(FServer.Port(), 2);
    // Three attempts are allowed, yet the message must appear once: it is not piled up per
    // attempt.
    EXPECT_FALSE(ftp->DoConnect(3, true));
    EXPECT_EQ(ftp->IndyError().count("Error verifying server certificate:"), 1) << ftp->IndyError();
  }
  // Confirmed once by the user; reconnects do not ask again but still check.
  int asked = 0;
  auto ftp = Client(FServer.Port(), 2);
  // Mode 1 leaves an unverified certificate to OnConfirmCert, mode 2 further down compares it with
  // the stored fingerprint.
  ftp->SetVerifyPeerMode(1);
  // The callback holds a reference to "asked", which is declared before ftp and so outlives it.
  ftp->OnConfirmCert = [&](const TCerticateInfo &info) {
    ++asked;
    return !info.Fingerprint.isEmpty();
  };
  ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();
  // A second session with the same certificate; the count of questions must stay at 1.
  ASSERT_TRUE(ftp->ReConnect("/", false, false));
  EXPECT_EQ(asked, 1);
  // The stored fingerprint, in either form.
  const QString md5 = ftp->CertInfo().Fingerprint.toLower();
  const QString sha = ftp->CertInfo().Sha256Fingerprint;
  ftp->Disconnect();
  // The same server certificate must be accepted by either fingerprint, each time in a new client
  // that has not been asked to confirm anything.
  for (const QString &stored : {md5, sha}) {
    auto pinned = Client(FServer.Port(), 2);
    pinned->SetVerifyPeerMode(2);
    pinned->SetPeerFingerprint(stored);
    EXPECT_TRUE(pinned->DoConnect(1, true)) << pinned->IndyError();
  }
  // The sixth session of this test: one refused at the start, two of ftp (connect and reconnect),
  // two pinned ones and this one. The first and the last end before the login, which leaves four
  // USER commands.
  auto wrong = Client(FServer.Port(), 2);
  wrong->SetVerifyPeerMode(2);
  // Changes the first two digits only. If they are "00" already, "11" is used, so the fingerprint
  // differs from the real one in any case.
  wrong->SetPeerFingerprint(QString(md5).replace(0, 2, md5.startsWith("00") ? "11" : "00"));
  EXPECT_FALSE(wrong->DoConnect(1, true));
  for (auto *c : {ftp.get()})
    c->Disconnect();
  // The refused sessions never got a user name: only the accepted ones did.
  EXPECT_EQ(Events("CMD USER", 6), 4);
}

// The server is started without TLS. Mode 2 must give up before sending a user name, mode 1 may go
// on in plain text but has to log it. Hence one USER command in two sessions.
TEST_F(FtpClient, TlsRequiredNeverFallsBackButIfAvailableWarns) {
  Start();
  auto required = Client(FServer.Port(), 2);
  EXPECT_FALSE(required->DoConnect(1, true));
  EXPECT_TRUE(required->IndyError().contains("require"));
  auto optional = Client(FServer.Port(), 1);
  ASSERT_TRUE(optional->DoConnect(1, true));
  EXPECT_FALSE(optional->UsesTls());
  EXPECT_TRUE(Log().contains("refused TLS"));
  optional->Disconnect();
  EXPECT_EQ(Events("CMD USER", 2), 1);
}

// vsftpd lists with ls, sets times with "MDTM <time> <file>" and says
// nothing of its zone: the time set is the local wall time on its clock, and
// it is read back (MDTM, the listing) as it was set, in any zone.
TEST_F(FtpClient, VsftpdListsWithLsAndSetsTimesWithMdtm) {
  TVsftpdServer vs;
  if (!vs.Start(FTree.Path()))
    GTEST_SKIP() << vs.Error();
  // Yesterday: ls shows the minute of a time of the last months.
  const QDateTime utc =
      QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 86400, Qt::UTC);
  for (const char *zone : {"UTC", "Europe/Berlin"}) {
    SCOPED_TRACE(zone);
    // The guard lives for one round, and the client is made after it and destroyed before it. The
    // server was started before the loop, so only the client's side changes its zone.
    TEnvGuard env;
    env.SetTimeZone(zone);
    auto ftp = VsftpdClient(vs);
    ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();
    ASSERT_TRUE(ftp->Files().ChangeToDir("pub"));
    ASSERT_EQ(Upload(*ftp, "v f.txt", "vsftpd"), 0) << ftp->IndyError();
    ASSERT_TRUE(ftp->Files().FtpFileExists("v f.txt"));
    EXPECT_EQ(ftp->Files().GetSize("v f.txt"), 6);
    ASSERT_TRUE(ftp->Files().SetTimeStamp("v f.txt", UtcToDateTime(utc, true), false))
        << ftp->IndyError();
    const QDateTime local = utc.toLocalTime();
    // The expected time is the local wall time relabelled as UTC. With Berlin in winter, 12:00 UTC
    // is 13:00 local; that is what is sent, and the server's file then carries 13:00 UTC.
    EXPECT_EQ(QFileInfo(vs.Root() + "/pub/v f.txt").lastModified().toUTC(),
              QDateTime(local.date(), local.time(), Qt::UTC));
    ftp->Files().SetValidDirectoryListing(false);
    ASSERT_TRUE(ftp->Files().GetFileList());
    constexpr double second = 1.0 / 86400;
    // The flag selects UTC (true) or local time (false). Both must come back to the original
    // moment, although the file's own time on disk is shifted by the zone.
    EXPECT_NEAR(ftp->Files().GetTimeStamp("v f.txt", false), UtcToDateTime(utc, true), second);
    EXPECT_NEAR(ftp->Files().GetTimeStamp("v f.txt", true), UtcToDateTime(utc, false), second);
    // The listing has the minute.
    const TFileList &list = ftp->Files().FileList();
    const int i = list.IndexOf("v f.txt");
    // IndexOf gives a negative index for a missing name, so this must stop the test before
    // Objects(i) is used.
    ASSERT_GE(i, 0);
    // One minute of tolerance, since the listing drops the seconds; the MDTM checks above allow
    // one second.
    EXPECT_NEAR(list.Objects(i).FModifiedDateGMT, UtcToDateTime(utc, false), 60 * second);
    EXPECT_NEAR(list.Objects(i).FModifiedDate, UtcToDateTime(utc, true), 60 * second);
    ftp->Disconnect();
  }
  auto ftp = VsftpdClient(vs);
  ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();
  ASSERT_TRUE(ftp->Files().ChangeToDir("pub"));
  ASSERT_EQ(ftp->Files().ChangeToNewDir("d"), 1);
  EXPECT_EQ(ftp->CurrentDir(), "/pub/d");
}

// vsftpd lists without seconds: the times of a listed folder's files are
// asked with MDTM for all of them at once, at the first question; a file the
// client then gives a time or writes is asked again alone, and a new listing
// asks all again.
TEST_F(FtpClient, VsftpdAsksTheTimesOfAListedFolderAtOnce) {
  TVsftpdServer vs;
  if (!vs.Start(FTree.Path()))
    GTEST_SKIP() << vs.Error();
  auto ftp = VsftpdClient(vs);
  ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();
  ASSERT_TRUE(ftp->Files().ChangeToDir("pub"));
  // The three files get 7:08:09, 7:08:16 and 7:08:23. A listing without seconds would be off by at
  // least 9 seconds, so a match within 2 seconds can only come from MDTM.
  const QDateTime base(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
  for (int i = 0; i < 3; ++i) {
    const QString name = QString("t%1.txt").arg(i);
    ASSERT_EQ(Upload(*ftp, name, "x"), 0) << ftp->IndyError();
    ASSERT_TRUE(ftp->Files().SetTimeStamp(name, UtcToDateTime(base.addSecs(i * 7), true), true));
  }
  const QRegularExpression asked("MDTM t\\d\\.txt");
  const auto askedCount = [&] { return int(Log().count(asked)); };
  ftp->Files().SetValidDirectoryListing(false);
  ASSERT_TRUE(ftp->Files().GetFileList());
  // Taken after the listing, so the count below also shows that the questions are sent for the
  // first check.
  const int before = askedCount();
  // Six checks over two rounds may cost three questions. The first check asks for t2, and the
  // answers for t1 and t0 are fetched along with it.
  for (int round = 0; round < 2; ++round)
    for (int i = 2; i >= 0; --i) {
      TDateTime seen = 0;
      EXPECT_EQ(ftp->Files().CheckTimeStamp(QString("t%1.txt").arg(i),
                                            UtcToDateTime(base.addSecs(i * 7), true), 2, seen,
                                            true),
                2)
          << i;
    }
  EXPECT_EQ(askedCount() - before, 3);
  // A new time through this connection: that file alone is asked again.
  ASSERT_TRUE(ftp->Files().SetTimeStamp("t1.txt", UtcToDateTime(base.addSecs(100), true), true));
  EXPECT_EQ(ftp->Files().CheckTimeStamp("t1.txt", UtcToDateTime(base.addSecs(100), true), 2, true),
            2);
  EXPECT_EQ(ftp->Files().CheckTimeStamp("t0.txt", UtcToDateTime(base, true), 2, true), 2);
  // Three from before and one for t1, whose time was set since; t0 is answered from what is
  // remembered.
  EXPECT_EQ(askedCount() - before, 4);
  ftp->Files().SetValidDirectoryListing(false);
  ASSERT_TRUE(ftp->Files().GetFileList());
  EXPECT_EQ(ftp->Files().CheckTimeStamp("t2.txt", UtcToDateTime(base.addSecs(14), true), 2, true),
            2);
  // The new listing discards all remembered times. One check of t2 therefore asks for all three
  // files again: 4 + 3 = 7.
  EXPECT_EQ(askedCount() - before, 7);
  ftp->Disconnect();
}

// RNFR and RNTO go out in one write; their replies are read in order. A
// refused RNFR is the error (the server refuses the RNTO after it too) and
// the connection stays in step for the next command; nothing is renamed.
TEST_F(FtpClient, RenameSendsBothCommandsAtOnceAndStaysInStep) {
  // pyftpdlib goes first: if vsftpd cannot start, the skip leaves the whole test, but the first
  // round has already run.
  for (const bool vsftpd : {false, true}) {
    SCOPED_TRACE(vsftpd ? "vsftpd" : "pyftpdlib");
    // Declared before ftp, so the client is destroyed before its server.
    TVsftpdServer vs;
    std::unique_ptr<TExtFtp> ftp;
    QString folder;
    if (vsftpd) {
      if (!vs.Start(FTree.MakeDir("vs"))) {
        GTEST_SKIP() << vs.Error();
      }
      ftp = VsftpdClient(vs);
      folder = vs.Root() + "/pub";
    } else {
      Start();
      ftp = Client(FServer.Port());
      folder = FRoot;
    }
    ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();
    if (vsftpd) {
      ASSERT_TRUE(ftp->Files().ChangeToDir("pub"));
    }
    ASSERT_EQ(Upload(*ftp, "a.tmp", "new"), 0) << ftp->IndyError();
    ASSERT_EQ(Upload(*ftp, "keep.txt", "old"), 0) << ftp->IndyError();
    // The target exists on purpose: if the RNTO after the refused RNFR took effect, keep.txt would
    // no longer hold "old".
    EXPECT_FALSE(ftp->Files().RenameFile("missing.tmp", "keep.txt", true));
    EXPECT_TRUE(ftp->IndyError().contains("550")) << ftp->IndyError();
    EXPECT_TRUE(ftp->Connected());
    // Two commands were sent for the refused rename, so two replies must have been read. A
    // leftover one would be taken for the answer to this RNFR and put every later command one
    // reply behind.
    ASSERT_TRUE(ftp->Files().RenameFile("a.tmp", "a.txt", true)) << ftp->IndyError();
    ASSERT_TRUE(ftp->Files().GetFileList());
    // "new" has three bytes, so the uploaded file is the one that now bears the name.
    EXPECT_EQ(ftp->Files().GetSize("a.txt"), 3);
    EXPECT_FALSE(QFile::exists(folder + "/a.tmp"));
    QFile kept(folder + "/keep.txt");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old");
    ftp->Disconnect();
  }
}

TEST_F(FtpClient, ActiveDataConnectionsWithPortAndEprt) {
  for (const bool exts : {false, true}) {
    SCOPED_TRACE(exts ? "EPRT" : "PORT");
    Start("explicit");
    auto ftp = Client(FServer.Port(), 2);
    // In active mode the client listens and the server connects to it. The next setting decides
    // whether the address is announced with EPRT or PORT.
    ftp->SetPassive(false);
    ftp->SetUseExts(exts);
    ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();
    const QByteArray data = TestData(100000, 21);
    ASSERT_EQ(Upload(*ftp, "a.bin", data), 0) << ftp->IndyError();
    int code = -1;
    EXPECT_EQ(Download(*ftp, "a.bin", code), data);
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(ftp->Files().GetFileList());
    EXPECT_EQ(ftp->Files().FileList().Count(), 1);
    ftp->Disconnect();
    // Each transfer opens its own data connection: one for the upload, one for the download and
    // one for the listing.
    EXPECT_EQ(Events(exts ? "CMD EPRT" : "CMD PORT", 1), 3);
    FServer.Stop();
  }
}

TEST_F(FtpClient, ProxyLoginsSendTheirCommandsAndLogNoPassword) {
  // A proxy login mode and the commands it must send, in order. "user" and "secret" belong to the
  // FTP server, "fw" and "fwpw" to the proxy.
  struct Row {
    quint8 mode;
    QStringList commands;
  } rows[] = {
      {1, {"USER user@ftp.example", "PASS secret"}},
      {2, {"USER fw", "PASS fwpw", "SITE ftp.example", "USER user", "PASS secret"}},
      {3, {"USER fw", "PASS fwpw", "OPEN ftp.example", "USER user", "PASS secret"}},
      {4, {"USER user@fw@ftp.example", "PASS secret@fwpw"}},
      {5, {"USER fw", "PASS fwpw", "USER user@ftp.example", "PASS secret"}},
      {6, {"USER user@ftp.example fw", "PASS secret", "ACCT fwpw"}},
  };
  // The server reports passwords in clear text, so its events can be compared with the full
  // commands, while the client's own log must not contain them.
  ASSERT_TRUE(FServer.Start("scripted_ftp.py", {"--show-secrets"}));
  for (const Row &r : rows) {
    SCOPED_TRACE(int(r.mode));
    auto ftp = Client(21);
    // This host is never connected to: the connection goes to the proxy's address, and the name
    // travels only inside the login commands.
    ftp->SetHost("ftp.example");
    TFtpProxyParams proxy;
    proxy.Mode = r.mode;
    proxy.Server = "127.0.0.1";
    proxy.Port = FServer.Port();
    proxy.Username = "fw";
    proxy.Password = "fwpw";
    ftp->SetProxy(proxy);
    ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();
    ftp->Disconnect();
    ASSERT_FALSE(FServer.WaitFor("CLOSED").isEmpty());
    QStringList login;
    // Keeps the login commands and cuts the leading "CMD ", so "CMD USER fw" becomes "USER fw".
    for (const QString &e : FServer.Events())
      for (const char *cmd : {"CMD USER", "CMD PASS", "CMD SITE", "CMD OPEN", "CMD ACCT"})
        if (e.startsWith(cmd))
          login << e.mid(4);
    // The events of earlier rows are still in the list, so only its tail, as long as this row's
    // commands, is compared.
    EXPECT_EQ(login.mid(login.size() - r.commands.size()), r.commands);
    const QString log = Log();
    EXPECT_FALSE(log.contains("secret"));
    EXPECT_FALSE(log.contains("fwpw"));
  }
}

TEST_F(FtpClient, FolderCleanUps) {
  Start();
  // a holds only the empty folders x and y, b is empty, and keep will get a file.
  for (const char *dir : {"t/a/x", "t/a/y", "t/b", "t/keep"})
    QDir().mkpath(FRoot + "/" + dir);
  for (const char *file : {"t/keep/f.txt", "t/one.txt", "t/two.TXT", "t/three.doc"}) {
    QFile f(FRoot + "/" + file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  auto ftp = Client(FServer.Port());
  ASSERT_TRUE(ftp->DoConnect(1, true));
  ASSERT_TRUE(ftp->Files().ChangeToDir("t"));
  EXPECT_TRUE(ftp->Files().FtpDirExists("keep"));
  EXPECT_FALSE(ftp->Files().FtpDirExists("none"));
  // 2 means the folder was entered but has no such file; deleting f.txt below gives 1. In both
  // cases the client returns to the folder it came from.
  EXPECT_EQ(ftp->Files().DeleteSubDirFile("keep", "none.txt"), 2);
  EXPECT_EQ(ftp->CurrentDir(), "/t");
  ASSERT_TRUE(ftp->Files().GetFileList());
  // The pattern ignores case, so one.txt and two.TXT match. It does not reach into subfolders:
  // keep/f.txt is still there afterwards.
  EXPECT_EQ(ftp->Files().DeleteMatchingFiles("*.txt"), 2);
  EXPECT_TRUE(QFile::exists(FRoot + "/t/three.doc"));
  int removed = 0;
  // Works from the innermost folders outwards: a becomes empty, and can be removed, only once a/x
  // and a/y are gone.
  ASSERT_TRUE(ftp->Files().DeleteEmptyDirs("", false, removed, [] { return false; }));
  EXPECT_EQ(removed, 4); // a/x, a/y, a, b; keep holds a file
  EXPECT_TRUE(QFileInfo(FRoot + "/t/keep").isDir());
  EXPECT_FALSE(QFileInfo::exists(FRoot + "/t/a"));
  EXPECT_EQ(ftp->Files().DeleteSubDirFile("keep", "f.txt"), 1);
  EXPECT_FALSE(QFile::exists(FRoot + "/t/keep/f.txt"));
  EXPECT_EQ(ftp->CurrentDir(), "/t");
}

TEST_F(FtpClient, AReconnectThatCannotReturnToTheFolderFailsTheOperation) {
  Start("none", {"--drop-first", "DELE"});
  QDir().mkpath(FRoot + "/sub");
  // The same name in two folders: a client that reconnects and stays in the login folder would
  // delete the wrong file with its repeated DELE.
  for (const char *file : {"sub/victim", "victim"}) {
    QFile f(FRoot + "/" + file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  auto ftp = Client(FServer.Port());
  ASSERT_TRUE(ftp->DoConnect(1, true));
  ASSERT_TRUE(ftp->Files().ChangeToDir("sub"));
  QDir(FRoot + "/sub").removeRecursively(); // gone while the connection drops
  EXPECT_FALSE(ftp->Files().DeleteFile("victim", true));
  EXPECT_TRUE(QFile::exists(FRoot + "/victim")) << "deleted in the login folder";
}

TEST_F(FtpClient, ACertificateForAnotherHostIsRefusedBeforeTheLogin) {
  Start("implicit", {}, ctOtherHost);
  auto ftp = Client(FServer.Port(), 3);
  EXPECT_FALSE(ftp->DoConnect(2, true));
  EXPECT_EQ(ftp->IndyError().count("Error verifying server certificate:"), 1) << ftp->IndyError();
  EXPECT_EQ(Events("CMD USER", 1), 0);
}

TEST_F(FtpClient, AppendAddsToAServerFile) {
  Start();
  auto ftp = Client(FServer.Port());
  ASSERT_TRUE(ftp->DoConnect(1, true));
  ASSERT_EQ(Upload(*ftp, "log.txt", "one,"), 0);
  QBuffer more;
  // QBuffer takes new data only while it is closed, so this comes before open.
  more.setData("two");
  more.open(QIODevice::ReadOnly);
  // The last argument makes the upload append; the earlier "one," has to survive.
  ASSERT_EQ(ftp->Files().Flush(&more, "log.txt", true), 0);
  EXPECT_EQ(ServerFile("log.txt"), "one,two");
}

TEST_F(FtpClient, AFolderNamedInAnMkdReplyOutsideTheFolderIsNotEntered) {
  ASSERT_TRUE(FServer.Start("scripted_ftp.py", {"--mode", "evil-mkd"}));
  auto ftp = Client(FServer.Port());
  ASSERT_TRUE(ftp->DoConnect(1, true));
  // The server's MKD reply names another folder. The client must enter the folder it asked for, so
  // the current folder is /new whatever the reply says.
  EXPECT_EQ(ftp->Files().ChangeToNewDir("new"), 1);
  EXPECT_EQ(ftp->CurrentDir(), "/new");
  ftp->Disconnect();
  // Waiting for the end of the session makes the list of commands complete before one is said to
  // be absent.
  ASSERT_FALSE(FServer.WaitFor("CLOSED").isEmpty());
  EXPECT_FALSE(FServer.Events().contains("CMD CWD /etc"));
}

TEST_F(FtpClient, ARenameWhoseReplyIsLostCountsWhenTheNewNameIsThere) {
  Start("none", {"--drop-after", "RNTO"});
  auto ftp = Client(FServer.Port());
  ftp->SetReplaceChars(":%");
  ASSERT_TRUE(ftp->DoConnect(1, true));
  ASSERT_EQ(Upload(*ftp, "a:1%", "x"), 0);
  // The server renames, then drops the connection before its reply.
  ASSERT_TRUE(ftp->Files().RenameFile("a:1%", "b:2%", false)) << ftp->IndyError();
  // Traced for "b:2%": replacing ":" gives "b%003A2%", then both "%" become "%0025". The hex
  // digits are upper case here because no lower-case mode is set.
  EXPECT_EQ(ServerFile("b%0025003A2%0025"), "x"); // ":" first, then every "%"
  ftp->Disconnect();
  // Two sessions but one RNTO: after reconnecting, the client finds the new name and counts the
  // rename as done. Repeating it would fail, as the old name no longer exists.
  EXPECT_EQ(Events("CMD RNTO", 2), 1);
}

TEST_F(FtpClient, ConnectionAttemptsAreCountedAndTheFirstErrorIsKept) {
  ASSERT_TRUE(FServer.Start("scripted_ftp.py", {"--mode", "busy"}));
  for (const int tries : {0, 1, 3}) {
    SCOPED_TRACE(tries);
    // The server runs on through all rounds, so the events of earlier ones are subtracted.
    const qsizetype before = FServer.Events().size();
    auto ftp = Client(FServer.Port());
    EXPECT_FALSE(ftp->DoConnect(tries, true));
    // Compared as a whole, so the error of a later attempt may not be added to the first.
    EXPECT_EQ(ftp->IndyError(), "Reported error: 421 too busy");
    // Zero tries still makes one attempt, hence the maximum with 1. One session end is awaited per
    // attempt, so the count below is not taken too early.
    for (int i = 0; i < std::max(tries, 1); ++i)
      ASSERT_FALSE(FServer.WaitFor("CLOSED").isEmpty());
    // Counts events of every kind. The session ends alone make up the number, so a command sent
    // after the 421 greeting would fail this check too.
    EXPECT_EQ(FServer.Events().size() - before, std::max(tries, 1));
  }
}
