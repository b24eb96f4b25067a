// KelBackup backing up to an FTP server and mailing its report, as a
// scheduler starts it: the built program against pyftpdlib and aiosmtpd on
// the loopback interface.

#include "e2e/E2ESupport.h"

#include "common/NetTestServers.h"
#include "copyengine/Crypt.h"
#include "task/TaskModel.h"

#include "KelbrinVersion.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kelbrin {
namespace {

using test::TKelBackupWorld;
using test::TRunResult;
using test::TScriptServer;

// A task backing up the world's folder "src" to the FTP server on port, as
// the editor saves it (the FTP password enciphered).
void MakeFtpTask(TTaskModel &model, const TKelBackupWorld &w, quint16 port) {
  model.SetTaskDefaults();
  TTaskSettings &s = model.Settings;
  s.Medium = TDestMedium::Server;
  s.DestMode = dsmRoot;
  s.FtpPar.Host = "127.0.0.1";
  s.FtpPar.Port = port;
  s.FtpPar.Username = "user";
  s.FtpPar.Password = "secret";
  s.FtpPar.Directory = "/backup";
  TExtensionList entry(model.NewPeriod, sdmNormal);
  entry.VPath = entry.SPath = w.Tree.Path("src");
  entry.Selected = true;
  model.Dirs.push_back(entry);
}

TEST(KelBackupNetE2E, BackupToAnFtpServerWithAMailReport) {
  KELBRIN_REQUIRE_TOOL("gzip");
  TKelBackupWorld w;
  TScriptServer ftp;
  ASSERT_TRUE(test::StartFtpServer(ftp, w.Tree.MakeDir("server"))) << ftp.Error();
  TScriptServer smtp;
  ASSERT_TRUE(smtp.Start("smtp_server.py", {"--out", w.Tree.MakeDir("mail")})) << smtp.Error();
  w.Tree.WriteFile("src/a.txt", "alpha\n");
  w.Tree.WriteFile("src/sub/b.txt", "beta\n");

  TTaskModel model;
  MakeFtpTask(model, w, ftp.Port());
  TTaskSettings &s = model.Settings;
  s.Compress = true;
  s.ZipCompress = false; // gzip copies
  s.TaskProtMode = 2;
  s.MailMode = mmAlways;
  s.MailData.SMTP = "127.0.0.1";
  s.MailData.Port = smtp.Port();
  s.MailData.Recipients = "admin@example.org";
  s.MailData.Sender = "Nightly Backup";
  s.MailData.ReplyTo = "backup@example.org";
  s.MailData.Subject = "%taskname%: %status%";
  s.MailData.LogMode = mmAlways;
  const QString task = w.Tree.Path("tasks/ToServer.buj");
  ASSERT_TRUE(model.SaveTaskFile(task)) << model.LastError.toStdString();

  TRunResult r = w.Run({task, "/force"});
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 0) << w.Log().toStdString() << r.Err.toStdString();
  EXPECT_EQ(test::RunTool("gzip", {"-dc", w.Tree.Path("server/backup/src/a.txt.gz")}).Out,
            "alpha\n")
      << test::RunTool("find", {w.Tree.Path("server")}).Out.toStdString() << w.Log().toStdString();
  EXPECT_EQ(test::RunTool("gzip", {"-dc", w.Tree.Path("server/backup/src/sub/b.txt.gz")}).Out,
            "beta\n");
  const QString event = smtp.WaitFor("MAIL ");
  ASSERT_FALSE(event.isEmpty());
  EXPECT_TRUE(event.endsWith("rcpt=admin@example.org")) << event.toStdString();
  const QJsonObject mail = test::ParseMail(event.section(' ', 1, 1));
  const QJsonObject headers = mail["headers"].toObject();
  EXPECT_EQ(headers["Subject"].toArray().at(0).toString(), "ToServer: Status: OK");
  EXPECT_EQ(headers["User-Agent"].toArray().at(0).toString(),
            "Kelbrin Backup - 64-bit (" KELBRIN_VERSION_TEXT ")");
  EXPECT_FALSE(headers.contains("X-Priority"));
  EXPECT_TRUE(mail["body"].toString().startsWith("Kelbrin Backup - 64-bit (" KELBRIN_VERSION_TEXT
                                                 ".0) - Data backup\n"))
      << mail["body"].toString().toStdString();
  EXPECT_TRUE(mail["body"].toString().contains(
      "Dest.: ftp://127.0.0.1:" + QString::number(ftp.Port()) + "/backup/src"))
      << mail["body"].toString().toStdString();
  ASSERT_EQ(mail["attachments"].toArray().size(), 1);
  EXPECT_TRUE(w.Log().contains("  ==> Mail notifications were sent to: admin@example.org"))
      << w.Log().toStdString();

  // Without a stored password nobody is asked: the run ends with 2 and says
  // why, and its report says so too.
  model.Settings.FtpPar.Password.clear();
  ASSERT_TRUE(model.SaveTaskFile(task));
  r = w.Run({task, "/force"});
  ASSERT_TRUE(r.Finished) << "a job without a person must never wait";
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_TRUE(w.Log().contains("No password for the FTP connection to 127.0.0.1"))
      << w.Log().toStdString();
  const QString second = smtp.WaitFor("MAIL ");
  ASSERT_FALSE(second.isEmpty());
  const QJsonObject failed = test::ParseMail(second.section(' ', 1, 1))["headers"].toObject();
  EXPECT_EQ(failed["Subject"].toArray().at(0).toString(),
            "ToServer: Status: Connection to FTP server failed");
  EXPECT_EQ(failed["X-Priority"].toArray().at(0).toString(), "2 (High)");

  // The password stored under the key that the shared settings file sets
  // (and under no other) reaches the server.
  QByteArray key = DefaultSettingsKeyHex;
  key.replace(4, 4, "0F1A");
  ASSERT_TRUE(IsValidSettingsKeyHex(key));
  ASSERT_NE(GetSettingsKey(key), GetSettingsKey(DefaultSettingsKeyHex));
  model.Settings.FtpPar.Password = "secret";
  ASSERT_TRUE(SetSettingsKeyHex(key));
  const bool saved = model.SaveTaskFile(task);
  ASSERT_TRUE(SetSettingsKeyHex(QByteArray()));
  ASSERT_TRUE(saved);
  r = w.Run({task, "/force"});
  EXPECT_NE(r.ExitCode, 0) << "read under the built-in key";
  w.Tree.WriteFile("config/KelBackup6/Kelbackup.cfg", "[Security]\nSettingsKey=" + key + "\n");
  r = w.Run({task, "/force"});
  EXPECT_EQ(r.ExitCode, 0) << w.Log().toStdString() << r.Err.toStdString();
}

// The program loads the TLS library only when a connection needs it (see
// cmake/LazyLibraries.cmake): a backup over FTPS with TLS required reaches
// the handshake and the check of the server's certificate (which the task
// does not trust: the run ends with 2 and names it) through the functions
// bound on first use.
TEST(KelBackupNetE2E, TheTlsLibraryLoadedOnFirstUseChecksTheServersCertificate) {
  TKelBackupWorld w;
  TScriptServer ftp;
  const test::TTestPki &pki = test::SharedTestPki();
  ASSERT_TRUE(test::StartFtpServer(ftp, w.Tree.MakeDir("server"), "required", pki.ServerCert,
                                   pki.ServerKey))
      << ftp.Error();
  w.Tree.WriteFile("src/a.txt", "alpha\n");
  TTaskModel model;
  MakeFtpTask(model, w, ftp.Port());
  model.Settings.FtpPar.SecureMode = 2; // explicit TLS, required
  const QString task = w.Tree.Path("tasks/Secure.buj");
  ASSERT_TRUE(model.SaveTaskFile(task)) << model.LastError.toStdString();

  const TRunResult r = w.Run({task, "/force"});
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 2) << r.Err.toStdString();
  EXPECT_TRUE(w.Log().contains("Error verifying server certificate: unable to get local issuer "
                               "certificate (CN=localhost, SHA-256 "))
      << w.Log().toStdString() << r.Err.toStdString();
}

} // namespace
} // namespace kelbrin
