#pragma once
// A backup task started from the main window: the run works in a thread of
// its own while the progress window (attached to the run's progress model)
// shows it; questions of the run reach the user through the interaction
// object. One window run at a time: Start refuses a second one and names the
// task that runs. The end is handed back to the window thread (OnFinished),
// never waited for there, so no second run can start under a modal box.
//
// Window thread only (the run itself works in its thread).

#include "foundation/BuConsts.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

namespace kelbrin {

class TRunHost;
class TZeigFortschritt;

class TWindowBackupRun : public QObject {
  Q_OBJECT
public:
  // host: the program's run host (exit codes, schedules, tray); window: the
  // progress window (may be nullptr in tests: the end box then answers at once).
  TWindowBackupRun(TRunHost &host, TZeigFortschritt *window, QObject *parent = nullptr);
  ~TWindowBackupRun() override;

  bool Running() const { return bool(FState); }
  QString RunningTask() const { return FTask; }
  // Starts the task; false when a run works already.
  bool Start(const QString &taskFile);
  // Asks the running run to stop after its current step.
  void Cancel();
  // Waits for the run's thread (at the end of the program).
  void Wait();

  // In the window thread when the run failed (and was not cancelled): the
  // program's count of failed runs goes up.
  std::function<void()> OnErrorCounted;
  // In the window thread after the run: its task, result and exit code.
  std::function<void(const QString &taskFile, TBuResult result, int exitCode)> OnFinished;

private:
  void Finish();
  struct TState;
  TRunHost &FHost;
  TZeigFortschritt *FWindow;
  std::unique_ptr<TState> FState;
  std::thread FThread;
  QString FTask;
};

} // namespace kelbrin
