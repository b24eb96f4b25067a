#pragma once
// TTaskWindowHost: the host of a run started from the task window ("Start
// backup", "Simulate backup ..."). The program's host (when there is one)
// keeps exit codes, schedules, mail and the tray as for every run; a new task
// that the run offers to save is saved by the task window, in the window
// thread. The end action is the window's to carry out once the run has ended.
// The run calls it from its own thread; the program's host and the window
// outlive it.

#include "run/RunHost.h"

#include <functional>

class QObject;

namespace kelbrin {

class TTaskModel;

class TTaskWindowHost : public TRunHost {
public:
  // A start by hand takes nothing of the program's command line but the
  // waiting time of its boxes.
  TTaskWindowHost(TRunHost *program, QObject *window, std::function<bool(TTaskModel &)> saveAs);
  void SetExitCode(TExitCode code, int taskNr) override;
  TExitCode ExitCode() const override;
  // The window's interaction answers the run's questions.
  TUserInteraction &Asker() override;
  void SetProgressInfo(const QString &action, const QString &name, int percent) override;
  void StartIconAnimate(QChar kind) override;
  void StopIconAnimate(bool isBackup) override;
  TMailSender *MailSender() override;
  QDateTime Now() const override;
  void KeepAwake(bool on, bool display) override;
  bool CheckSchedule(const QString &taskPath) override;
  bool SaveTaskAs(TTaskModel &model) override;
  void PerformAction(TBuResult) override {}

private:
  TRunHost *FProgram;
  QObject *FWindow;
  std::function<bool(TTaskModel &)> FSaveAs;
};

} // namespace kelbrin
