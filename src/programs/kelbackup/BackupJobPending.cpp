// The unattended backup job of a build without the backup run: the task is
// looked for and loaded, so that a missing task ends with 1 and a damaged one
// with 6 as it will with the run; a task that could run is not run, and the
// job says so and ends with 5. Replaced by BackupJobRun.cpp once the run is
// part of the build.

#include "programs/kelbackup/KelBackupJobs.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "task/TaskModel.h"

#include <QFileInfo>

namespace kelbrin {

struct TKelBackupJobs::TCurrent {};

TKelBackupJobs::TKelBackupJobs(TMainProgram &program, TKelBackupHost &host)
    : P(program), FHost(host) {}

TKelBackupJobs::~TKelBackupJobs() = default;

TBuResult TKelBackupJobs::DoBackupJob(int nr, TInteraction interaction, int,
                                      const QString &taskPath) {
  FStatus = FPreset;
  const int delay = IsErrorPromptMode(interaction) ? 0 : ProgramContext().StatusWaitTime;
  const QString caption = nr > 0 ? SafeFormat(_("Automatic backup %u: "), {nr}) : QString();
  int code = 5;
  if (!QFileInfo(taskPath).isFile()) {
    code = 1;
    ReportMissingTask(taskPath, interaction);
  } else {
    TTaskModel model;
    if (!model.LoadTaskFile(taskPath, true, interaction) || model.HasFatalLoadProblems()) {
      code = 6;
      Interaction().MessageDialog(caption + _("Invalid task configuration") + QStringLiteral(": ") +
                                      taskPath,
                                  mtError, delay);
    } else {
      Interaction().MessageDialog(
          caption + SafeFormat(_("The backup task \"%s\" was not run: the backup run is not part "
                                 "of this build."),
                               {taskPath}),
          mtError, delay);
    }
  }
  FHost.SetExitCode(code, nr);
  P.MergeExitCode(code);
  return brError;
}

void TKelBackupJobs::Cancel() {}

} // namespace kelbrin
