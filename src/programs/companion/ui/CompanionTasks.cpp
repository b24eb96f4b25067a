/*
 * Joins the task scheduler and its wizard for a companion program. The constructor connects once
 * and passes the outcome to the wizard, whose own availability then decides what Available and
 * ErrorText report.
 */
#include "programs/companion/ui/CompanionTasks.h"

#include "foundation/WinShell.h"
#include "platform/TaskScheduler.h"
#include "scheduling/ui/TaskSchedDlg.h"

#include <QFileInfo>

namespace kelbrin {

TCompanionTasks::TCompanionTasks(std::shared_ptr<TSchedulerBackend> backend)
    : FScheduler(std::make_unique<TTaskScheduler>(backend ? std::move(backend)
                                                          : std::make_shared<TSystemdScheduler>())),
      FWizard(std::make_unique<TTaskScheduleDialog>()) {
  FWizard->setWindowModality(Qt::ApplicationModal);
  FStatus = FScheduler->Connect();
  // The wizard gets a plain pointer, or null after a failed connection. FScheduler is declared
  // before FWizard and so is destroyed after it, which keeps that pointer valid for the wizard's
  // lifetime.
  FWizard->InitTaskScheduler(FStatus == 0 ? FScheduler.get() : nullptr, FStatus);
}

TCompanionTasks::~TCompanionTasks() = default;

bool TCompanionTasks::Available() const {
  return FWizard->IsAvailable();
}

QString TCompanionTasks::ErrorText() const {
  return Available() ? QString() : SchedulerUnavailableText(*FScheduler);
}

int TCompanionTasks::Execute(int index, TKlAction kind, const QString &path, const QString &task,
                             const std::function<QStringList()> &arguments) {
  int result = 0;
  // Result 4 asks for another showing; arguments() is called in each round, so changes made in
  // between are picked up.
  do
    result = FWizard->Execute(index, kind, path, task, JoinShortcutArguments(arguments()), false);
  while (result == 4);
  return result;
}

QStringList TCompanionTasks::ActiveTasks() const {
  return FWizard->GetActiveTasks(QFileInfo(FWizard->ProgramFile).fileName());
}

} // namespace kelbrin
