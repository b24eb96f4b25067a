#pragma once
// Shared fixtures of the run tests: a task on a temporary tree (source
// folders with files, a destination; program settings, logs and the lock file
// in the tree), a host that records what the run tells it, an interaction
// that records what would have been shown (and can stand for a person who
// answers), a mail sender that keeps what it was handed, and a helper that
// runs a task file through DoBackupJob and returns exit code and log text.
//
// Nothing here sleeps: the host's clock is set by the test, and the host's
// SetProgressInfo, called when the run starts a source folder, is the gate at
// which a test can act on a running run (a cancel request, a file change).

#include "BackupRunParts.h"
#include "common/TestSupport.h"
#include "foundation/Interaction.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "platform/Syslog.h"
#include "run/RunDestEnd.h"
#include "run/RunDestPlaces.h"
#include "run/RunDestTree.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kelbrin::test {

// A mail sender that keeps every report it is handed.
class TRecordingMailSender : public TMailSender {
public:
  struct TMail {
    TMailData Data;
    QString Subject;
    QString Text;
    QStringList Attachments;
    bool HighPriority = false; // sent as the report of a run with errors
  };
  std::vector<TMail> Mails;
  // The content of each attachment ("path|type" entries) when it was handed over.
  std::vector<QByteArray> AttachmentData;
  bool Succeeds = true;
  QStringList Errors = {QStringLiteral("refused by the test")};

  bool Send(const TMailData &mail, const QString &subject, const QString &text,
            const QStringList &attachments, bool error, QStringList &errors) override;
};

class TRecordingHost : public TRunHost {
public:
  // The run's clock: the time now while invalid; else Clock, which moves on
  // by ClockStepMs after each reading.
  QDateTime Clock;
  qint64 ClockStepMs = 0;
  // (on, display) of each KeepAwake call.
  std::vector<std::pair<bool, bool>> KeepAwakeCalls;
  // The name of each SetProgressInfo call (the folder a run starts).
  QStringList ProgressNames;
  std::function<void(const QString &name)> OnProgressInfo;
  // The mail sender the run gets; none while null.
  TMailSender *Mailer = nullptr;

  // The answer of the time-slot question (cancelled while unset).
  std::function<bool(TTimePeriod &period)> AskPeriod;

  QDateTime Now() const override;
  // The test's interaction (installed for the run) answers.
  TUserInteraction &Asker() override { return Interaction(); }
  bool AskTimePeriod(TTimePeriod &period) override { return AskPeriod && AskPeriod(period); }
  void KeepAwake(bool on, bool display) override;
  void SetProgressInfo(const QString &action, const QString &name, int percent) override;
  TMailSender *MailSender() override { return Mailer; }

private:
  mutable qint64 FReadings = 0;
};

// The headless interaction with its lines kept. With Attended set it stands
// for a person at the screen: questions are possible (CanAsk), password
// prompts get Password (cancelled while it is empty), questions get their
// default answer.
class TRunRecordingInteraction : public THeadlessInteraction {
public:
  QStringList Lines;
  bool Attended = false;
  QByteArray Password;

  bool CanAsk() const override { return Attended; }
  int AskPassword(const QString &title, const QString &prompt, bool skip,
                  QByteArray &password) override;
  bool InputNewPassword(const QString &title, QByteArray &password, int minLength) override;
  // The texts shown in the viewer, as asked for.
  std::vector<TShowTextRequest> Texts;
  void ShowTextFile(const TShowTextRequest &request) override {
    Texts.push_back(request);
    THeadlessInteraction::ShowTextFile(request);
  }

protected:
  void Write(const QString &line) override { Lines << line; }
};

struct TJobResult {
  TBuResult Result = brError;
  int ExitCode = -1;
  QString Log; // what this run appended to its log file
};

// Program settings in a temporary tree (settings folder with the lock file,
// task folder, log folder, default log "logs/run.log"), the syslog and the
// interaction recorded, and a task model to build: destination "dest",
// verbose log.
class TRunFixture {
public:
  TRunFixture();
  ~TRunFixture();
  TRunFixture(const TRunFixture &) = delete;
  TRunFixture &operator=(const TRunFixture &) = delete;

  TTempTree Tree;
  TTaskModel Model;
  TRecordingHost Host;
  TRunRecordingInteraction Ui;
  std::shared_ptr<TSyslogRecorder> Syslog;

  QString Dest() const { return Tree.Path(QStringLiteral("dest")); }
  // A selected source folder <tree>/<rel> holding entries (names ending in
  // '/' are folders, the rest files with their content).
  TExtensionList &AddSource(const QString &rel,
                            const std::vector<std::pair<QString, QByteArray>> &entries = {});
  // Model saved as <tree>/<name>; returns its path.
  QString SaveTask(const QString &name = QStringLiteral("task.buj"));
  // Runs a task file through DoBackupJob with a model, log and run of its
  // own; setup adjusts the run before it starts.
  TJobResult RunJob(const QString &taskPath, TInteraction ia = iaQuiet, int nr = 0,
                    const std::function<void(TBackupRun &)> &setup = {});
  // Saves Model and runs it.
  TJobResult Run(TInteraction ia = iaQuiet, const std::function<void(TBackupRun &)> &setup = {});
  // An executable shell script <tree>/<name> ("#!/bin/sh" and body).
  QString WriteScript(const QString &name, const QByteArray &body) const;
  // A fifo <tree>/<name>: a gate that blocks a script until the test opens it.
  QString MakeFifo(const QString &name) const;

  // A run of Model for tests of single steps, its log (verbose) open at
  // logs/steps.log; StepLog() is what it wrote.
  TBackupRun &StepRun();
  QString StepLog();

private:
  TProgramContext FSaved;
  TBackupLog FStepLog;
  std::unique_ptr<TBackupRun> FStepRun;
  TScopedInteraction FInteraction;
  TScopedSyslogSink FSyslogSink;
};

} // namespace kelbrin::test
