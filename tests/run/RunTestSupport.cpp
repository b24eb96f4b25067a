/*
 * Backs the run tests with recorders and a fixture. TRunFixture points the global program context
 * at a temporary tree and puts the old one back at the end. A test fills Model, which SaveTask
 * writes to a file and RunJob hands to a fresh run with its own model and log; only Host, the
 * program context and the log folder are shared between jobs. StepRun instead works on Model
 * directly, for tests of single steps.
 */
#include "RunTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kelbrin::test {

bool TRecordingMailSender::Send(const TMailData &mail, const QString &subject, const QString &text,
                                const QStringList &attachments, bool error, QStringList &errors) {
  // Attachments are read during the call, so later changes to the files don't show. One that can't
  // be opened still adds an empty array, keeping one AttachmentData element per attachment, in
  // order across all mails.
  Mails.push_back({mail, subject, text, attachments, error});
  for (const QString &entry : attachments) {
    // Keeps the part before the first '|': "/t/run.log|text" gives "/t/run.log".
    QFile file(entry.section(u'|', 0, 0));
    AttachmentData.push_back(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
  }
  if (!Succeeds)
    errors = Errors;
  return Succeeds;
}

QDateTime TRecordingHost::Now() const {
  if (!Clock.isValid())
    return TRunHost::Now();
  // The first reading returns Clock itself; with a step of 1000 the third returns Clock plus 2000
  // ms. The count isn't reset when a test assigns a new Clock.
  return Clock.addMSecs(ClockStepMs * FReadings++);
}

void TRecordingHost::KeepAwake(bool on, bool display) {
  KeepAwakeCalls.emplace_back(on, display);
}

void TRecordingHost::SetProgressInfo(const QString &, const QString &name, int) {
  // Recorded before the callback, which therefore finds its own name last in the list.
  ProgressNames << name;
  if (OnProgressInfo)
    OnProgressInfo(name);
}

int TRunRecordingInteraction::AskPassword(const QString &title, const QString &prompt, bool skip,
                                          QByteArray &password) {
  if (!Attended || Password.isEmpty())
    return THeadlessInteraction::AskPassword(title, prompt, skip, password);
  Write(QStringLiteral("Password given: ") + title);
  password = Password;
  return mrOk;
}

bool TRunRecordingInteraction::InputNewPassword(const QString &title, QByteArray &password,
                                                int minLength) {
  if (!Attended || Password.isEmpty())
    return THeadlessInteraction::InputNewPassword(title, password, minLength);
  // Only the title is logged. minLength isn't checked on this path.
  Write(QStringLiteral("Password given: ") + title);
  password = Password;
  return true;
}

// FSaved copies the context in the initializer list, before the body overwrites it.
TRunFixture::TRunFixture()
    : Syslog(std::make_shared<TSyslogRecorder>()), FSaved(ProgramContext()), FInteraction(Ui),
      FSyslogSink(Syslog) {
  TProgramContext &pc = ProgramContext();
  pc.SettingsFolder = Tree.MakeDir(QStringLiteral("settings")) + u'/';
  pc.TaskFolder = Tree.Path() + u'/';
  pc.ProgSettings.Directories.LogDir = Tree.MakeDir(QStringLiteral("logs"));
  pc.DefaultLogFile = Tree.Path(QStringLiteral("logs/run.log"));
  pc.Portable = false;
  // Defaults come first, as they would overwrite the settings below.
  Model.SetTaskDefaults();
  Model.Settings.Destination = Dest();
  Model.Settings.TaskProtMode = 3;
  Model.Settings.TaskLogName.clear();
}

TRunFixture::~TRunFixture() {
  // The run refers to the log, so it goes before the log is closed.
  FStepRun.reset();
  FStepLog.CloseLogFile(false);
  ProgramContext() = FSaved;
}

TBackupRun &TRunFixture::StepRun() {
  // Created on first use; later calls return the same run and keep its log open.
  if (!FStepRun) {
    FStepLog.ErrorLogRetryMs = 0;
    EXPECT_EQ(FStepLog.OpenLogFile(3, Tree.Path(QStringLiteral("logs/steps.log")), false), 0);
    FStepRun = std::make_unique<TBackupRun>(Model, FStepLog, Host);
  }
  return *FStepRun;
}

QString TRunFixture::StepLog() {
  // Flushed first so that lines still buffered are in the file when it is read.
  FStepLog.FlushLogFile(TLogLevel::Short);
  QFile file(Tree.Path(QStringLiteral("logs/steps.log")));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString TRunFixture::MakeFifo(const QString &name) const {
  const QString path = Tree.Path(name);
  EXPECT_EQ(RunTool(QStringLiteral("mkfifo"), {path}).ExitCode, 0);
  return path;
}

TExtensionList &TRunFixture::AddSource(const QString &rel,
                                       const std::vector<std::pair<QString, QByteArray>> &entries) {
  // Made explicitly so that the folder exists even with no entries.
  Tree.MakeDir(rel);
  std::vector<std::pair<QString, QByteArray>> inside;
  for (const auto &[name, data] : entries)
    inside.emplace_back(rel + u'/' + name, data);
  Tree.Build(inside);
  TExtensionList entry(Model.NewPeriod, sdmNormal);
  entry.VPath = entry.SPath = Tree.Path(rel);
  entry.Selected = true;
  entry.IsAvailable = true;
  Model.Dirs.push_back(entry);
  // Returns the stored element, not the local copy, so a test's changes reach Model; make them
  // before SaveTask.
  return Model.Dirs.back();
}

QString TRunFixture::SaveTask(const QString &name) {
  const QString path = Tree.Path(name);
  EXPECT_TRUE(Model.SaveTaskFile(path)) << Model.LastError;
  return path;
}

TJobResult TRunFixture::RunJob(const QString &taskPath, TInteraction ia, int nr,
                               const std::function<void(TBackupRun &)> &setup) {
  const QString logFile = ProgramContext().DefaultLogFile;
  // Zero if the log doesn't exist yet; otherwise the offset at which this job's text begins.
  const qint64 before = QFileInfo(logFile).size();
  // Host outlives the job, so an earlier job's exit code must not show through.
  Host.SetExitCode(TExitCode::Ok, 0);
  TTaskModel model;
  TBackupLog log;
  log.ErrorLogRetryMs = 0;
  TJobResult result;
  {
    // The inner scope ends the run before its exit code and log are read.
    TBackupRun run(model, log, Host);
    if (setup)
      setup(run);
    result.Result = run.DoBackupJob(nr, ia, taskPath);
  }
  result.ExitCode = ExitValue(Host.ExitCode());
  QFile file(log.LastLogFile.isEmpty() ? logFile : log.LastLogFile);
  if (file.open(QIODevice::ReadOnly)) {
    // Only the shared default log holds text of earlier jobs. With 1200 bytes there before,
    // reading starts at 1200; a log of the job's own is read whole.
    if (file.fileName() == logFile)
      file.seek(before);
    result.Log = QString::fromUtf8(file.readAll());
  }
  return result;
}

TJobResult TRunFixture::Run(TInteraction ia, const std::function<void(TBackupRun &)> &setup) {
  return RunJob(SaveTask(), ia, 0, setup);
}

QString TRunFixture::WriteScript(const QString &name, const QByteArray &body) const {
  const QString path = Tree.WriteFile(name, "#!/bin/sh\n" + body);
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

} // namespace kelbrin::test
