/*
 * Runs a command-line list of restore, verify or clean-up job files through TToolJobs and supplies
 * the texts and extensions of those kinds. RunToolJobList opens an exit-code run on the program,
 * then takes each file through the same steps: the file must exist, its kind must be runnable, and
 * only then does Run start it. The exit code of each step goes to the program at once, while the
 * result is carried along and returned to the caller.
 */
#include "programcontrol/ToolJobs.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "programcontrol/CommandLine.h"
#include "programcontrol/MainProgram.h"
#include "programcontrol/MissingTask.h"

#include <QFileInfo>

namespace kelbrin {

TToolJobs::~TToolJobs() = default;

QString ToolJobKindName(TAction kind) {
  return kind == taRestore  ? _("Restore task")
         : kind == taVerify ? _("Verify task")
                            : _("Clean-up task");
}

QString ToolJobExt(TAction kind) {
  // The value of kind is the index here and in ToolJobNotAvailableText: the entries must stay in
  // enumerator order, and kind must be one of these three.
  static const char *const exts[] = {RestoreJobExt, VerifyJobExt, CleanupJobExt};
  return QString::fromLatin1(exts[kind]);
}

QString ToolJobNotAvailableText(TAction kind) {
  static const char *const texts[] = {
      "Restore jobs are not available in this version of the program yet.",
      "Verify jobs are not available in this version of the program yet.",
      "Clean-up jobs are not available in this version of the program yet."};
  return _(texts[kind]);
}

TBuResult RunToolJobList(TToolJobs *jobs, TMainProgram &program, TAction kind,
                         const QStringList &files, int endAction, TInteraction interaction) {
  const int wait = IsErrorPromptMode(interaction) ? 0 : ProgramContext().StatusWaitTime;
  program.BeginRunExitCode();
  const auto take = [&](TExitCode code) { program.ReportExitCode(code, 0); };
  // A missing job leaves the result as it was.
  TBuResult result = brOK;
  for (const QString &file : files) {
    if (!QFileInfo(file).isFile()) {
      // Reported and counted; the next job of the list still runs.
      ReportMissingTask(program.Asker(), file, interaction, kind,
                        program.Cmd.StartCaller == scaScheduler);
      take(TExitCode::TaskNotFound);
      continue;
    }
    // Tested after the file check, so with jobs null a list of one missing and one existing file
    // reports TaskNotFound, then Aborted, and returns brError.
    if (!jobs || !jobs->CanRun(kind)) {
      program.Asker().MessageDialog(
          SafeFormat(_("%s \"%s\" was not run: %s"),
                     {ToolJobKindName(kind), file, ToolJobNotAvailableText(kind)}),
          mtError, wait);
      take(TExitCode::Aborted);
      result = brError;
      continue;
    }
    const TToolJobOutcome outcome = jobs->Run(kind, file, interaction, endAction);
    take(outcome.ExitCode);
    // Replaces the result of the job before: after two jobs that ran, the second one's end action
    // counts.
    result = outcome.End;
    // A job that did not run (its folders not reachable, an invalid job) or
    // was cancelled ends the list; one that ran with errors does not.
    if (outcome.ExitCode == TExitCode::SourceNotFound || outcome.ExitCode == TExitCode::Aborted ||
        outcome.ExitCode == TExitCode::InvalidTask)
      break;
  }
  return result;
}

} // namespace kelbrin
