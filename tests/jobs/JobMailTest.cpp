// Mail reports of restore, verify and clean-up runs, delivered to the
// loopback SMTP server: sent as the job's mail switch says (always, or only
// after errors), with the job's subject, the report's lines and status, high
// priority and the log attached where the settings ask; a server that
// refuses the mail is a line in the log, never a change of the job's result.

#include "common/NetTestServers.h"
#include "common/TestSupport.h"
#include "foundation/ProcessInteraction.h"
#include "jobs/CleanupRun.h"
#include "jobs/RestoreRun.h"
#include "jobs/VerifyRun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>

#include <functional>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

class JobMail : public ::testing::Test {
protected:
  void SetUp() override {
    FTree.MakeDir("mail");
    ASSERT_TRUE(FServer.Start(QStringLiteral("smtp_server.py"),
                              {QStringLiteral("--out"), FTree.Path("mail"),
                               QStringLiteral("--reject"), QStringLiteral("gone@x.org")}))
        << FServer.Error();
    FTree.WriteFile("backup/a.txt", "alpha\n");
    FTree.WriteFile("old/b.txt", "beta\n");
  }

  void MailTo(TJobTail &job, int mode, const QString &recipients = QStringLiteral("a@x.org")) {
    job.SendMail = mode;
    job.Mail.SMTP = QStringLiteral("127.0.0.1");
    job.Mail.Port = FServer.Port();
    job.Mail.Username = QStringLiteral("anna"); // no password: no authentication
    job.Mail.Sender = QStringLiteral("Backups");
    job.Mail.ReplyTo = QStringLiteral("admin@x.org");
    job.Mail.Recipients = recipients;
  }

  // The messages the server received, in order.
  std::vector<QJsonObject> Received() const {
    std::vector<QJsonObject> out;
    const QStringList files = QDir(FTree.Path("mail")).entryList({"msg*.eml"}, QDir::Files);
    for (const QString &f : files)
      out.push_back(ParseMail(FTree.Path("mail/" + f)));
    return out;
  }

  static QString LogText(const QString &file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  static QString Header(const QJsonObject &mail, const char *name) {
    return mail["headers"].toObject()[QString::fromLatin1(name)].toArray().at(0).toString();
  }

  struct TOutcome {
    TExitCode Code = TExitCode(-1);
    QString Status, Log;
  };
  // Runs a job of kind ("restore", "verify", "clean") on the backup folder
  // (restore and verify: folder; clean-up: "old") with its mail settings
  // made by mail; cancelled: cancelled before it starts.
  TOutcome RunJob(const QByteArray &kind, const QString &folder,
                  const std::function<void(TJobTail &)> &mail, bool cancelled = false) {
    TOutcome out;
    auto go = [&](TJobRun &r) {
      if (cancelled)
        r.Cancel();
      out.Code = r.Execute();
      out.Status = r.Status();
      out.Log = LogText(r.LogFile());
    };
    if (kind == "restore") {
      TRestoreJob job = NewRestoreJob();
      job.Source = folder;
      job.DestDir = FTree.Path("out");
      job.Overwrite = owAll;
      job.LogMode = 3;
      mail(job);
      TRestoreRun r(job, FTree.Path("r.rsj"));
      r.SetAsker(Interaction());
      go(r);
    } else if (kind == "verify") {
      TVerifyJob job = NewVerifyJob();
      job.Source = folder;
      job.DestDir = FTree.Path("backup"); // the backup compared with itself
      job.Origin = false;
      job.LogMode = 3;
      mail(job);
      TVerifyRun r(job, FTree.Path("v.vfj"));
      r.SetAsker(Interaction());
      go(r);
    } else {
      TCleanupJob job = NewCleanupJob();
      job.Directory = FTree.Path("old");
      job.AgeMode = caAll;
      job.LogMode = 3;
      mail(job);
      TCleanupRun r(job, FTree.Path("c.cuj"));
      r.SetAsker(Interaction());
      go(r);
    }
    return out;
  }

  TTempTree FTree;
  TScriptServer FServer;
};

} // namespace

TEST_F(JobMail, EachJobKindReportsAsItsMailSwitchSays) {
  struct TCase {
    const char *name;
    int mode;         // 1 always, 2 after errors
    bool failing;     // the job cannot run (its folder is missing)
    bool attachLog;   // the mail settings attach the log
    const char *kind; // "restore", "verify", "clean"
    TExitCode exit;   // the job's exit code
    const char *subject;
  } cases[] = {
      {"restore, always", 1, false, true, "restore", TExitCode::Ok, "Kelbrin Backup: Restore on "},
      {"restore failing, after errors", 2, true, false, "restore", TExitCode::SourceNotFound,
       "Kelbrin Backup: Restore on "},
      {"verify failing, after errors", 2, true, false, "verify", TExitCode::SourceNotFound,
       "Kelbrin Backup: Verified on "},
      {"verify whole, after errors: no mail", 2, false, false, "verify", TExitCode::Ok, nullptr},
      {"clean-up, always", 1, false, false, "clean", TExitCode::Ok, "Kelbrin Backup: Clean-up on "},
  };
  int sent = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = c.failing ? FTree.Path("missing") : FTree.Path("backup");
    const TOutcome out = RunJob(c.kind, folder, [&](TJobTail &job) {
      MailTo(job, c.mode);
      job.Mail.LogMode = c.attachLog ? mmAlways : mmNone;
    });
    const TExitCode code = out.Code;
    const QString status = out.Status, log = out.Log;
    EXPECT_EQ(code, c.exit) << status.toStdString();

    const std::vector<QJsonObject> mails = Received();
    if (!c.subject) {
      EXPECT_EQ(int(mails.size()), sent) << "a report that is not due is never sent";
      continue;
    }
    ASSERT_EQ(int(mails.size()), ++sent);
    const QJsonObject &mail = mails.back();
    EXPECT_TRUE(Header(mail, "Subject").startsWith(QString::fromLatin1(c.subject)))
        << Header(mail, "Subject").toStdString();
    const QString body = mail["body"].toString();
    EXPECT_TRUE(body.contains("==> Start: ")) << body.toStdString();
    // The closing status line, or the reason a job could not run.
    EXPECT_TRUE(body.contains(c.exit == 0 ? "Status: " + status + " (1 file " : status))
        << body.toStdString();
    EXPECT_EQ(Header(mail, "X-Priority") == "2 (High)", c.exit != 0);
    EXPECT_EQ(mail["attachments"].toArray().size(), c.attachLog ? 1 : 0);
    EXPECT_TRUE(log.contains("Mail notifications were sent to: a@x.org")) << log.toStdString();
  }
}

TEST_F(JobMail, ARefusedReportIsLoggedAndLeavesTheResultAsItWas) {
  TRestoreJob job = NewRestoreJob();
  job.Source = FTree.Path("backup");
  job.DestDir = FTree.Path("out");
  MailTo(job, mmAlways, QStringLiteral("gone@x.org"));
  TRestoreRun run(job, FTree.Path("r.rsj"));
  run.SetAsker(Interaction());
  EXPECT_EQ(run.Execute(), TExitCode::Ok);
  EXPECT_EQ(run.Status(), QStringLiteral("OK"));
  EXPECT_EQ(FTree.ReadFile("out/a.txt"), "alpha\n");
  const QString log = LogText(run.LogFile());
  EXPECT_TRUE(log.contains("Error during mail delivery (SMTP: 127.0.0.1:")) << log.toStdString();
}

// A run cancelled while it still lists what to do (the cancel comes before
// the first folder is read) acts on nothing, and still closes its log with
// the reason and mails the report of a run that did not end well.
TEST_F(JobMail, ARunCancelledDuringItsScanWritesItsLogAndReport) {
  FTree.WriteFile("out/a.txt", "kept\n");
  struct TCase {
    const char *kind;
    TExitCode exit;
    const char *subject;
  } cases[] = {{"restore", TExitCode::Aborted, "Kelbrin Backup: Restore on "},
               {"verify", TExitCode::Aborted, "Kelbrin Backup: Verified on "},
               {"clean", TExitCode::Aborted, "Kelbrin Backup: Clean-up on "}};
  int sent = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.kind);
    const QString folder = FTree.Path("backup");
    const TOutcome out = RunJob(
        c.kind, folder,
        [&](TJobTail &job) {
          MailTo(job, mmError);
          job.Mail.LogMode = mmError;
        },
        true);
    const TExitCode code = out.Code;
    const QString status = out.Status, log = out.Log;
    EXPECT_EQ(code, c.exit);
    EXPECT_EQ(status, QStringLiteral("Canceled by user"));
    // Nothing was acted on.
    EXPECT_EQ(FTree.ReadFile("out/a.txt"), "kept\n");
    EXPECT_EQ(FTree.ReadFile("old/b.txt"), "beta\n");
    EXPECT_TRUE(log.contains("Canceled by user")) << log.toStdString();
    EXPECT_TRUE(log.contains("Mail notifications were sent to: a@x.org")) << log.toStdString();

    const std::vector<QJsonObject> mails = Received();
    ASSERT_EQ(int(mails.size()), ++sent);
    const QJsonObject &mail = mails.back();
    EXPECT_TRUE(Header(mail, "Subject").startsWith(QString::fromLatin1(c.subject)));
    EXPECT_EQ(Header(mail, "X-Priority"), "2 (High)");
    const QString body = mail["body"].toString();
    EXPECT_TRUE(body.contains("==> Start: ")) << body.toStdString();
    EXPECT_TRUE(body.contains("Canceled by user")) << body.toStdString();
    EXPECT_EQ(mail["attachments"].toArray().size(), 1);
  }
}
