/*
 * Exercises the update path against a local HTTPS server: version check, location file, checked
 * download, and cleanup of older setups. The fixture serves a temporary folder, so a test
 * publishes .ver, .loc and hash files and then lets the client fetch them. A TUpdateThread first
 * compares versions; once it has been waited for, GetDownloadInfo or DownloadUpdate uses it to
 * find and fetch the setup. Downloads land in a second temporary folder, whose contents show what
 * a failure leaves behind.
 */
#include "network/WebUpdate.h"

#include "network/UpdateCheck.h"

#include "common/NetTestServers.h"
#include "common/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

TEST(WebUpdate, VersionsNamesAndServerLines) {
  const struct {
    const char *V1, *V2;
    bool Older;
  } versions[] = {{"6.3.1", "6.3.1.2", true},    {"6.3", "6.3.0.0", false},
                  {"6.10", "6.9", false},        {"6.3.2", "6.3.2.1", true},
                  {"6.3.2.1", "6.3.2.1", false}, {"6.4", "6.3.9.9", false},
                  {" 6.x.1", "6.0.2", true}};
  // Parts are compared as numbers and missing ones count as 0: 6.10 is later than 6.9, and 6.3
  // equals 6.3.0.0. The last row wants an unreadable part not to lift a version above 6.0.2.
  for (const auto &v : versions) {
    SCOPED_TRACE(std::string(v.V1) + " < " + v.V2);
    EXPECT_EQ(IsOlderVersion(QString::fromLatin1(v.V1), QString::fromLatin1(v.V2), 4), v.Older);
  }
  for (const char *good : {"setup.exe", "kl-setup-x64-64 6.4.tar.gz"})
    EXPECT_TRUE(IsSafeDownloadName(QString::fromLatin1(good))) << good;
  for (const char *bad : {"", "..", "../x", "/etc/passwd", "a/b", "a\\b", ".hidden", "c:x", "a\nb"})
    EXPECT_FALSE(IsSafeDownloadName(QString::fromLatin1(bad))) << bad;
  // CR LF, LF and a lone CR all end a line, a final line end adds no empty entry, and a tab is
  // dropped from within a line.
  EXPECT_EQ(ServerTextLines("6.3.2.1\r\nnotes\r\n"), (QStringList{"6.3.2.1", "notes"}));
  EXPECT_EQ(ServerTextLines("https://h/dl/\nsetup.exe\n"),
            (QStringList{"https://h/dl/", "setup.exe"}));
  EXPECT_EQ(ServerTextLines("a\tb\rc"), (QStringList{"ab", "c"}));
  // The extension is sought in the last path part, so the dots of the host and of the folder a.b
  // stay as they are.
  EXPECT_EQ(ChangeUrlExt(QStringLiteral("https://h.org/a.b/setup.exe"), QStringLiteral("sha256")),
            QStringLiteral("https://h.org/a.b/setup.sha256"));
}

// Serves FSite over HTTPS and gives the tests a client configuration that accepts the server's
// certificate. FLocal is the receiving side and is kept apart, so that its listing shows downloads
// and nothing that was published.
class WebUpdateServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    FSite.MakeDir(QStringLiteral("kelback/download"));
    ASSERT_TRUE(FServer.Start(QStringLiteral("https_server.py"),
                              {QStringLiteral("--dir"), FSite.Path(), QStringLiteral("--cert"),
                               FPki->ServerCert, QStringLiteral("--key"), FPki->ServerKey}))
        << FServer.Error();
    // The port is known only after Start, so the address is built here. It ends in a slash because
    // file names are appended to it directly.
    FBase = QStringLiteral("https://localhost:%1/kelback/download/").arg(FServer.Port());
    MakeHttpSSLParams(FSsl, test::SharedTestPkiDir(), QStringLiteral("ca.pem"), QString(),
                      QString(), QByteArray());
  }
  void Publish(const QString &name, const QByteArray &data) {
    FSite.WriteFile(QStringLiteral("kelback/download/") + name, data);
  }
  // Runs a check to its end.
  TUpdateStatus Check(const QString &running, QString *version = nullptr,
                      QString *error = nullptr) {
    // Declared before the thread, so it outlives the callback that writes to it. It is read after
    // WaitFor, when the thread has finished.
    bool told = false;
    TUpdateThread thread(
        FBase, QStringLiteral("kl-setup-x64-64.ver"), running, {}, FSsl, 4,
        [&told](TUpdateThread &) { told = true; }, true);
    thread.WaitFor();
    EXPECT_TRUE(told && thread.Terminated());
    if (version)
      *version = thread.UpdateVersion();
    if (error)
      *error = thread.ErrorMessage();
    return thread.UpdateStatus();
  }

  test::TTempTree FSite, FLocal;
  test::TScriptServer FServer;
  QString FBase;
  THttpSSLParams FSsl;
  const test::TTestPki *FPki = &test::SharedTestPki();
};

TEST_F(WebUpdateServerTest, CheckComparesWithTheServersVersion) {
  Publish(QStringLiteral("kl-setup-x64-64.ver"), "6.3.2.1\r\nrelease notes\r\n");
  QString version, error;
  EXPECT_EQ(Check(QStringLiteral("6.3.2"), &version), usAvail);
  EXPECT_EQ(version, QStringLiteral("6.3.2.1"));
  EXPECT_EQ(Check(QStringLiteral("6.3.2.1"), &version), usNotAvail);
  EXPECT_EQ(version, QStringLiteral("6.3.2.1"));
  EXPECT_EQ(Check(QStringLiteral("6.4"), &version), usNotAvail);
  EXPECT_EQ(version, QStringLiteral("6.4"));

  Publish(QStringLiteral("kl-setup-x64-64.ver"), "<html>not a version</html>");
  EXPECT_EQ(Check(QStringLiteral("6.3"), nullptr, &error), usNoServer);
  EXPECT_FALSE(error.isEmpty());

  // Plain HTTP and a server the client cannot verify are not asked at all.
  Publish(QStringLiteral("kl-setup-x64-64.ver"), "9.0\r\n");
  // The published 9.0 is later than 6.3: a check that did get through would end as usAvail, so
  // usNoServer shows that the answer was not used.
  FBase.replace(QStringLiteral("https:"), QStringLiteral("http:"));
  EXPECT_EQ(Check(QStringLiteral("6.3"), nullptr, &error), usNoServer);
  EXPECT_TRUE(error.startsWith(QStringLiteral("Only HTTPS"))) << error;
  FBase.replace(QStringLiteral("http:"), QStringLiteral("https:"));
  // Address and version file are right again here; the emptied Root alone has to make the check
  // fail.
  FSsl.Root.clear();
  EXPECT_EQ(Check(QStringLiteral("6.3"), nullptr, &error), usNoServer);
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(WebUpdateServerTest, LocationFileNamesOnlyPlainFilesOnTheSameServer) {
  Publish(QStringLiteral("kl-setup-x64-64.ver"), "6.3.2.1\r\n");
  // One finished check serves all rows. The location file is republished per row, so
  // GetDownloadInfo has to fetch it anew at each call.
  TUpdateThread thread(FBase, QStringLiteral("kl-setup-x64-64.ver"), QStringLiteral("6.0"), {},
                       FSsl, 4, {}, true);
  thread.WaitFor();
  const QString server = QStringLiteral("https://localhost:%1").arg(FServer.Port());
  // One line is a file name below FBase; two lines are a folder address and a file name. A space
  // in the name becomes %20. Names with a path in them are refused, as are folders on another host
  // or without HTTPS, and an empty file.
  const struct {
    QByteArray Location;
    QString Url; // empty: refused
  } cases[] = {
      {"kl-setup-6.3.2.1.exe\r\n", FBase + QStringLiteral("kl-setup-6.3.2.1.exe")},
      {"kl-setup 6.4.tar.gz\r\n", FBase + QStringLiteral("kl-setup%206.4.tar.gz")},
      {server.toLatin1() + "/mirror/\r\nsetup.exe\r\n",
       server + QStringLiteral("/mirror/setup.exe")},
      {"../x\r\n", QString()},
      {"/etc/passwd\r\n", QString()},
      {"sub/setup.exe\r\n", QString()},
      {server.toLatin1() + "/mirror/\r\n..\r\n", QString()},
      {"https://other.invalid/dl/\r\nsetup.exe\r\n", QString()},
      {"http://localhost/dl/\r\nsetup.exe\r\n", QString()},
      {"", QString()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Location.constData());
    Publish(QStringLiteral("kl-setup-x64-64.loc"), c.Location);
    // Fresh in each row, so a refused location must leave the address empty instead of showing the
    // one from the row before.
    QString url, name;
    EXPECT_EQ(thread.GetDownloadInfo(url, name, QString()), !c.Url.isEmpty())
        << thread.ErrorMessage();
    EXPECT_EQ(url, c.Url);
  }
}

TEST_F(WebUpdateServerTest, DownloadIsKeptOnlyWhenItsSha256Matches) {
  // 716803 bytes, an odd size, so the transfer does not end on a round block boundary.
  const QByteArray setup = test::TestData(700 * 1024 + 3, 9);
  const QByteArray sha = QCryptographicHash::hash(setup, QCryptographicHash::Sha256).toHex();
  const QByteArray md5 = QCryptographicHash::hash(setup, QCryptographicHash::Md5).toHex();
  Publish(QStringLiteral("setup.bin"), setup);
  const QString url = FBase + QStringLiteral("setup.bin");
  const QString target = FLocal.WriteFile(QStringLiteral("setup.bin"), "older download");
  // The hash file must hold the digest alone: surrounding white space and upper case are accepted,
  // a file name after the digest is not. An MD5 file does not stand in for a missing SHA-256 one.
  // The row that succeeds has to stay last, because it replaces the "older download" the failing
  // rows expect to find.
  const struct {
    const char *Name;
    QByteArray Sha256File; // empty: none published
    QByteArray Md5File;
    const char *Error; // empty: kept
  } cases[] = {
      {"digest of another file", QByteArray(64, 'a'), "", "SHA256 verification failed!"},
      {"digest and file name", sha + "  setup.bin\n", "", "SHA256 verification failed!"},
      {"only an MD5 hash file", "", md5, "SHA256 hash file not found!"},
      {"MD5 digest as the SHA-256", md5, "", "SHA256 verification failed!"},
      {"upper-case digest", "\r\n " + sha.toUpper() + " \r\n", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // Hash files of the row before must go, or the row with only an MD5 file would find a SHA-256
    // file as well.
    QDir(FSite.Path(QStringLiteral("kelback/download"))).remove(QStringLiteral("setup.sha256"));
    QDir(FSite.Path(QStringLiteral("kelback/download"))).remove(QStringLiteral("setup.md5"));
    if (!c.Sha256File.isEmpty())
      Publish(QStringLiteral("setup.sha256"), c.Sha256File);
    if (!c.Md5File.isEmpty())
      Publish(QStringLiteral("setup.md5"), c.Md5File);
    qint64 received = 0;
    const TDownloadResult r =
        DownloadChecked(url, FBase, target, {}, FSsl, [&](qint64 now, qint64) { received = now; });
    EXPECT_EQ(r.ErrorMsg, QString::fromLatin1(c.Error));
    EXPECT_EQ(r.Ok, !*c.Error);
    // Nothing but the target in the folder: a failed download leaves no file.
    EXPECT_EQ(QDir(FLocal.Path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("setup.bin")});
    if (r.Ok) {
      EXPECT_EQ(r.FileName, target);
      // The last progress call must report the full 716803 bytes.
      EXPECT_EQ(received, setup.size());
      EXPECT_TRUE(FLocal.ReadFile(QStringLiteral("setup.bin")) == setup);
    } else {
      EXPECT_EQ(FLocal.ReadFile(QStringLiteral("setup.bin")), "older download");
    }
  }

  // The matching digest of the last row is still published, so the cancel flag, set before the
  // start, is the one reason for this download to fail.
  const std::atomic<bool> cancelled{true};
  const TDownloadResult r =
      DownloadChecked(url, FBase, FLocal.Path(QStringLiteral("new.bin")), {}, FSsl, {}, &cancelled);
  EXPECT_FALSE(r.Ok);
  EXPECT_FALSE(FLocal.Exists(QStringLiteral("new.bin")));
}

TEST_F(WebUpdateServerTest, UpdateGoesIntoItsFolderAndOlderSetupsOnlyThenAway) {
  Publish(QStringLiteral("kl-setup-x64-64.ver"), "6.4.0.0\r\n");
  Publish(QStringLiteral("kl-setup-x64-64.loc"), "kl-setup-x64-64-6.4.bin\r\n");
  const QByteArray setup = test::TestData(200 * 1024, 3);
  Publish(QStringLiteral("kl-setup-x64-64-6.4.bin"), setup);
  // The three files separate the cleanup rule: the 6.3 setup shares name start and extension with
  // the new one, the notes share just the name start, and other.bin just the extension.
  FLocal.Build({{QStringLiteral("Setup/kl-setup-x64-64-6.3.bin"), "old"},
                {QStringLiteral("Setup/kl-setup-x64-64-notes.txt"), "kept"},
                {QStringLiteral("Setup/other.bin"), "kept"}});
  TUpdateThread thread(FBase, QStringLiteral("kl-setup-x64-64.ver"), QStringLiteral("6.3"), {},
                       FSsl, UpdateVersionLevels, {}, false);
  thread.WaitFor();
  ASSERT_EQ(thread.UpdateStatus(), usAvail);
  const QString folder = FLocal.Path(QStringLiteral("Setup"));
  QString url;

  // A well-formed but wrong digest. The hash file's name keeps the dot of 6.4, since .bin alone is
  // exchanged. The older setup must survive this failure.
  Publish(QStringLiteral("kl-setup-x64-64-6.4.sha256"), QByteArray(64, '0'));
  TDownloadResult r = DownloadUpdate(thread, folder, true, {}, FSsl, url);
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(FLocal.Exists(QStringLiteral("Setup/kl-setup-x64-64-6.3.bin")));
  EXPECT_TRUE(
      DownloadFailedText(r, url, folder)
          .startsWith(QStringLiteral(
              "Error on downloading update (SHA256 verification failed!)\r\nfrom \"https:")));

  Publish(QStringLiteral("kl-setup-x64-64-6.4.sha256"),
          QCryptographicHash::hash(setup, QCryptographicHash::Sha256).toHex());
  r = DownloadUpdate(thread, folder, true, {}, FSsl, url);
  ASSERT_TRUE(r.Ok) << r.ErrorMsg;
  EXPECT_EQ(url, FBase + QStringLiteral("kl-setup-x64-64-6.4.bin"));
  EXPECT_EQ(r.FileName, folder + QStringLiteral("/kl-setup-x64-64-6.4.bin"));
  EXPECT_TRUE(DownloadDoneText(r).contains(r.FileName));
  // After the verified download the 6.3 setup is gone and both files that match it only in part
  // are still there.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
            (QStringList{"kl-setup-x64-64-6.4.bin", "kl-setup-x64-64-notes.txt", "other.bin"}));
}

} // namespace
} // namespace kelbrin
