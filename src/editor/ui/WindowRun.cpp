/*
 * Carries out one backup at a time in a thread of its own and reports back by signals. Both Start
 * methods build a TState and hand it to Launch, which attaches the progress window and starts the
 * thread. The thread's last step posts Finish to this object's thread, where the state is released
 * and the end signalled. While FState is set, another Start is refused.
 */
#include "editor/ui/WindowRun.h"

#include "controls/Anzeige.h"
#include "controls/ShowMemo.h"
#include "run/BackupRun.h"
#include "task/BackupLog.h"
#include "task/TaskModel.h"

namespace kelbrin {

// Run's constructor is given Log and, for a task file, Model; both are declared before it because
// members are built in this order and destroyed in reverse.
struct TWindowBackupRun::TState {
  TTaskModel Model;
  TBackupLog Log;
  TBackupRun Run;
  TBuResult Result = brError;
  // A run of a task file (loaded by the run).
  explicit TState(TRunHost &host) : Run(TBackupRun::TOwnCopy{}, Model, Log, host) {}
  // A run of a copy of task.
  TState(TRunHost &host, const TTaskModel &task) : Run(TBackupRun::TOwnCopy{}, task, Log, host) {}
};

TWindowBackupRun::TWindowBackupRun(TRunHost &host, TZeigFortschritt *window, QObject *parent)
    : QObject(parent), FHost(host), FWindow(window) {}

TWindowBackupRun::~TWindowBackupRun() {
  // The thread uses this object and FState, so it is asked to stop and joined before either goes;
  // destroying a joinable std::thread would end the program. The window is detached before the
  // progress it shows is freed.
  Cancel();
  Wait();
  if (FWindow && FState)
    FWindow->Attach(nullptr);
}

bool TWindowBackupRun::Start(const QString &taskFile) {
  if (FState)
    return false;
  return Launch(std::make_unique<TState>(FHost), taskFile, true);
}

bool TWindowBackupRun::Start(const TTaskModel &task, bool simulate) {
  if (FState)
    return false;
  auto state = std::make_unique<TState>(FHost, task);
  state->Run.SetStartOptions({.Simulate = simulate});
  return Launch(std::move(state), task.ActTaskName, false);
}

bool TWindowBackupRun::Launch(std::unique_ptr<TState> newState, const QString &taskFile,
                              bool fromFile) {
  FState = std::move(newState);
  FTask = taskFile;
  if (FWindow)
    FWindow->Attach(&FState->Run.RunProgress());
  TState *state = FState.get();
  // The queued call emits the signal in this object's thread, whichever thread counted the error.
  state->Log.OnErrorCounted = [this] {
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT ErrorCounted(); }, Qt::QueuedConnection);
  };
  // A run of a file loads it; a run of a window's task takes the copy.
  const QString load = fromFile ? taskFile : QString();
  FThread = std::thread([this, state, load] {
    // Result is stored before Finish is posted, and Finish joins the thread before reading it, so
    // the field needs no lock.
    state->Result = state->Run.StartDirectBackup(load);
    QMetaObject::invokeMethod(
        this, [this] { Finish(); }, Qt::QueuedConnection);
  });
  return true;
}

void TWindowBackupRun::Cancel() {
  if (FState)
    FState->Run.RunProgress().Request(prCancelAll);
}

void TWindowBackupRun::Wait() {
  if (FThread.joinable())
    FThread.join();
}

void TWindowBackupRun::Finish() {
  Wait();
  if (!FState)
    return;
  // The log is closed: a log shown during the run shows its end.
  if (TShowTextDialog *viewer = TextViewer())
    viewer->ReloadText();
  // A window that shows some other progress by now keeps it.
  if (FWindow && FWindow->Progress() == &FState->Run.RunProgress())
    FWindow->Attach(nullptr);
  Q_EMIT Ended(FState->Run);
  // Ended needs the live Run, while Finished comes after the state is gone and so works on copies;
  // a slot of Finished finds FState empty and can call Start again.
  const TBuResult result = FState->Result;
  const QString task = FTask;
  FState.reset();
  FTask.clear();
  Q_EMIT Finished(task, result, ExitValue(FHost.ExitCode()));
}

} // namespace kelbrin
