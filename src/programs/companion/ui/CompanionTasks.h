#pragma once
// The scheduled tasks of a companion program: one connection to the system's
// scheduler (the user's systemd timers unless a backend is given) and the
// scheduled-task wizard over it. The wizard's action starts the running
// program; its arguments are given as a list and joined so that the
// scheduler splits them back into the same items (a profile or schedule name
// with blanks or option-like text stays one argument).
//
// Window thread only; lives as long as the window that owns it.

#include "scheduling/TaskCommandLine.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kelbrin {

class TSchedulerBackend;
class TTaskScheduleDialog;
class TTaskScheduler;

class TCompanionTasks {
public:
  // backend: nullptr for the user's systemd manager. The wizard opens over
  // owner.
  explicit TCompanionTasks(std::shared_ptr<TSchedulerBackend> backend = nullptr);
  ~TCompanionTasks();
  TCompanionTasks(const TCompanionTasks &) = delete;
  TCompanionTasks &operator=(const TCompanionTasks &) = delete;

  bool Available() const;
  // Why scheduled tasks cannot be made (empty when they can).
  QString ErrorText() const;
  TTaskScheduleDialog &Wizard() { return *FWizard; }
  TTaskScheduler &Scheduler() { return *FScheduler; }

  // Opens the wizard (index as TTaskScheduleDialog::Execute) and again as
  // long as it asks to be shown again; arguments() gives the arguments of
  // the started program afresh for each showing. The wizard's last result.
  int Execute(int index, TKlAction kind, const QString &path, const QString &task,
              const std::function<QStringList()> &arguments);

  // The names of the registered tasks that start the running program.
  QStringList ActiveTasks() const;

private:
  std::unique_ptr<TTaskScheduler> FScheduler;
  quint32 FStatus = 0;
  // A window of its own (not a child of the owner, whose controls the
  // wizard's must not be mistaken for).
  std::unique_ptr<TTaskScheduleDialog> FWizard;
};

} // namespace kelbrin
