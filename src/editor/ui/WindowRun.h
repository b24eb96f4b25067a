#pragma once
// A backup task started from a window (the main window's task list, the task
// window's "Start backup" and "Simulate backup ..."): the run works in a
// thread of its own while the progress window (attached to the run's
// progress model) shows it; questions of the run reach the user through the
// interaction object. One run at a time per object: Start refuses a second
// one. The end is handed back to the window thread (Finished), never
// waited for there, so no second run can start under a modal box.
//
// Window thread only (the run itself works in its thread).

#include "foundation/BuConsts.h"

#include <QObject>
#include <QString>

#include <memory>
#include <thread>

Q_MOC_INCLUDE("run/BackupRun.h")

namespace kelbrin {

class TBackupRun;
class TRunHost;
class TTaskModel;
class TZeigFortschritt;

class TWindowBackupRun : public QObject {
  Q_OBJECT
public:
  // host: the run host (exit codes, schedules, tray); window: the progress
  // window (may be nullptr in tests: the end box then answers at once).
  TWindowBackupRun(TRunHost &host, TZeigFortschritt *window, QObject *parent = nullptr);
  ~TWindowBackupRun() override;

  bool Running() const { return bool(FState); }
  QString RunningTask() const { return FTask; }
  // Starts the task file; false when a run works already.
  bool Start(const QString &taskFile);
  // Starts the task as it stands in a window (a copy of task; its file may
  // be unsaved or missing). simulate: the run goes through its steps and
  // changes nothing ("Simulate backup"). False when a run works already.
  bool Start(const TTaskModel &task, bool simulate);
  // Asks the running run to stop after its current step.
  void Cancel();
  // Waits for the run's thread (at the end of the program).
  void Wait();

Q_SIGNALS:
  // In the window thread when the run failed (and was not cancelled): the
  // program's count of failed runs goes up.
  void ErrorCounted();
  // In the window thread after the run, before it goes: what the run wrote
  // into its task (statistics) can be taken from it.
  void Ended(const TBackupRun &run);
  // In the window thread after the run: its task, result and exit code.
  void Finished(const QString &taskFile, TBuResult result, int exitCode);

private:
  struct TState;
  bool Launch(std::unique_ptr<TState> state, const QString &taskFile, bool fromFile);
  void Finish();
  TRunHost &FHost;
  TZeigFortschritt *FWindow;
  std::unique_ptr<TState> FState;
  std::thread FThread;
  QString FTask;
};

} // namespace kelbrin
