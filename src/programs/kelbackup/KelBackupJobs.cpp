#include "programs/kelbackup/KelBackupJobs.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlTaskNames.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "jobs/CleanupRun.h"
#include "jobs/RestoreRun.h"
#include "jobs/VerifyRun.h"
#include "network/BuMail.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>

namespace kelbrin {

// ---- Host -------------------------------------------------------------------------------

bool TKelBackupMailSender::Send(const TMailData &mail, const QString &subject, const QString &text,
                                const QStringList &attachments, bool error, QStringList &errors) {
  return SendMailReport(mail, subject, text, attachments, errors, error);
}

bool TKelBackupHost::CheckSchedule(const QString &taskPath) {
  return Runner && Runner->CheckSchedule(taskPath);
}

TKelBackupHost::TKelBackupHost(TMainProgram &program) : P(program) {}

void TKelBackupHost::SetExitCode(int code, int taskNr) {
  TRunHost::SetExitCode(code, taskNr);
  P.SetExitCode(code, taskNr);
}

int TKelBackupHost::ExitCode() const {
  return P.RunExitCode();
}

void TKelBackupHost::TakeCommandLine() {
  const TCommandLine &cmd = P.Cmd;
  CommandLine.StartedBy = cmd.StartCaller;
  CommandLine.WaitTime = ProgramContext().StatusWaitTime;
  CommandLine.SpecMode = cmd.BuM;
  CommandLine.HasTmPeriod = cmd.TimePeriod.Mode != tmOff;
  CommandLine.CmdTmPeriod = cmd.TimePeriod;
  CommandLine.BuDir = cmd.SubDir;
  DownTask = P.DownTask;
  DelTemp = cmd.DelTemp;
}

// ---- Services of a command-line job ----------------------------------------------------

TKelBackupServices::TKelBackupServices(TMainProgram &program, TAutoRunner &runner)
    : P(program), FRunner(runner) {}

TBuResult TKelBackupServices::RunAutoTasks(const QString &tasks, int mode, int priority,
                                           TInteraction interaction) {
  return FRunner.RunAutoTasks(tasks, mode, priority, interaction);
}

TBuResult TKelBackupServices::RunToolJobs(TAction kind, const QString &tasks, int,
                                          TInteraction interaction) {
  static const char *const exts[] = {RestoreJobExt, VerifyJobExt, CleanupJobExt};
  const QString kindName = kind == taRestore  ? _("Restore task")
                           : kind == taVerify ? _("Verify task")
                                              : _("Cleanup task");
  P.SetExitCode(0, 0);
  for (const QString &item : SplitTaskList(tasks)) {
    const QString file = ExpandTaskFileName(item, QString::fromLatin1(exts[kind]));
    if (!QFileInfo(file).isFile()) {
      ReportMissingTask(file, interaction);
      P.SetExitCode(1, 0);
      P.MergeExitCode(1);
      return brError;
    }
    // Headless: questions go through the interaction of this start, so an
    // unattended job never waits for an answer or a password.
    QString status;
    const int code = kind == taRestore  ? RunRestoreJobFile(file, interaction, &status)
                     : kind == taVerify ? RunVerifyJobFile(file, interaction, &status)
                                        : RunCleanupJobFile(file, interaction, &status);
    P.SetExitCode(code, 0);
    P.MergeExitCode(code);
    if (!IsQuietMode(interaction))
      Interaction().MessageDialog(
          SafeFormat(QStringLiteral("%s \"%s\": %s"), {kindName, file, status}),
          code == 0 ? mtInformation : mtError,
          IsErrorPromptMode(interaction) ? 0 : ProgramContext().StatusWaitTime);
    // A job that could not run (location or server missing, cancelled, an
    // invalid task) ends the list.
    if (code == 3 || code == 5 || code == 6 || code == 1)
      return brError;
  }
  return brOK;
}

bool TKelBackupServices::ShowLog(const QString &fileName) {
  if (Interaction().CanAsk()) {
    TShowTextRequest request;
    request.Title = _("Log file");
    request.FileName = fileName;
    request.Kind = stModal;
    Interaction().ShowTextFile(request);
    return true;
  }
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  QByteArray bytes = file.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF"))
    bytes.remove(0, 3);
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  std::fflush(stdout);
  return true;
}

bool TKelBackupServices::Delay(int seconds) {
  std::unique_lock<std::mutex> lock(FMutex);
  return !FWake.wait_for(lock, std::chrono::seconds(seconds), [this] { return FCancelled; });
}

void TKelBackupServices::Cancel() {
  const std::lock_guard<std::mutex> lock(FMutex);
  FCancelled = true;
  FWake.notify_all();
}

int TKelBackupServices::ActiveScheduleOf(const QString &taskPath) {
  return FRunner.ActiveScheduleOf(taskPath);
}

} // namespace kelbrin
