#include "programs/kelbackup/JobDialogWiring.h"

#include "controls/SelectFromListDlg.h"
#include "editor/ui/FilterDlg.h"
#include "editor/ui/LogDlg.h"
#include "editor/ui/SmallTaskDlgs.h"
#include "editor/ui/TimeCompareDlg.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "mainwindow/ui/BuMainForm.h"
#include "mainwindow/ui/MainTray.h"
#include "platform/TaskScheduler.h"
#include "programcontrol/CommandLine.h"
#include "programcontrol/MainProgram.h"
#include "scheduling/ui/TaskSchedDlg.h"

namespace kelbrin {

TJobDialogWiring::TJobDialogWiring(TMainProgram &program, TBuMainForm &form,
                                   TTaskScheduler &scheduler)
    : FProgram(program), FForm(form), FScheduler(scheduler) {}

TJobDialogWiring::~TJobDialogWiring() {
  // The published links hold bare pointers to this object, so they are emptied before it goes;
  // otherwise a job window could call into a destroyed object.
  SetJobDialogLinks({});
}

// Runner and asker are stored by address and must stay alive while the links are set. A further
// call replaces the whole set.
void TJobDialogWiring::Install(TToolRunner &runner, TUserInteraction &asker) {
  TJobDialogLinks links;
  links.Settings = this;
  links.Program = this;
  links.Runner = &runner;
  links.Asker = &asker;
  SetJobDialogLinks(links);
}

bool TJobDialogWiring::EditFilter(QWidget *, const QString &title, const QString &desc,
                                  TTextFilter &filter) {
  return ExecuteFilterDialog(title, desc, true, true, filter);
}

bool TJobDialogWiring::EditSecCopies(QWidget *parent, int action, const QString &title,
                                     TSecSettings &bakSec, TSecSettings &syncSec,
                                     const QString &buTask) {
  return ExecuteRestBakDialog(parent, action, title, bakSec, syncSec, buTask);
}

bool TJobDialogWiring::EditLog(QWidget *parent, QPoint pos, TAction kind, int &logMode,
                               QString *logName) {
  // Any kind other than restore and verify is treated as a clean-up.
  const TLogKind logKind = kind == taRestore ? lkRestore : kind == taVerify ? lkVerify : lkCleanup;
  // A null logName means the caller has no log name to edit, so the dialog for the mode alone is
  // shown.
  return logName ? ExecuteLogDialog(parent, pos, logKind, logMode, *logName)
                 : ExecuteLogModeDialog(parent, pos, logKind, logMode);
}

bool TJobDialogWiring::EditTimeCompare(QWidget *parent, QPoint pos, int &diff, bool &dstIgnore) {
  return ExecuteTimeCompareDialog(parent, pos, diff, dstIgnore);
}

bool TJobDialogWiring::EditTypes(QWidget *, QPoint pos, const QString &title, QStringList &types) {
  // The types of a clean-up, with the program's list of types stored
  // uncompressed behind the list's default button.
  QString current;
  return ShowSelectFromListDialog(
      pos, title, _("Type"), QString(), {soEdit, soOrder, soDelAll, soNoConfirm}, 2, tcNone,
      ProgramContext().ProgSettings.CopySettings.NoCompress, types, current);
}

QString TJobDialogWiring::SchedulerUnavailable() {
  return SchedulerUnavailableText(FScheduler);
}

void TJobDialogWiring::ScheduleJob(QWidget *parent, TAction kind, const QString &jobFile) {
  TTaskScheduleDialog wizard(parent);
  wizard.InitTaskScheduler(&FScheduler);
  const TKlAction action = kind == taRestore ? paRestore : kind == taVerify ? paVerify : paCleanup;
  QString taskText;
  AppendTaskItem(taskText, jobFile);
  int result = 0;
  bool retry = false;
  // Result 4 shows the same wizard again, now with retry set; any other result ends the loop.
  // Results 4, 4, 0 make three passes with retry false, true, true.
  do {
    result =
        wizard.Execute(-1, action, FProgram.Folders.CurrentTaskDir, taskText, QString(), retry);
    retry = true;
  } while (result == 4);
}

void TJobDialogWiring::ShowLog(QWidget *, const QString &logFile) {
  (void)FForm.ShowLog(logFile, true);
}

void TJobDialogWiring::ShowVersionInfo(QWidget *) {
  FForm.ShowVersionInfo();
}

void TJobDialogWiring::ShowJobProgress(const QString &action, const QString &name, int percent) {
  FForm.Tray().SetJobProgressInfo(action, name, percent);
}

// The result is not filtered here: even brError reaches the form, together with the exit code.
void TJobDialogWiring::PerformEndAction(TBuResult result, int exitCode) {
  FForm.PerformAction(result, exitCode);
}

} // namespace kelbrin
