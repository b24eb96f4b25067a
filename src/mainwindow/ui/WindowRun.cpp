/*
 * Runs one backup in a worker thread and reports its end in the window thread. Start creates a
 * TState, whose existence means that a run is active; the worker stores its result there and
 * queues Finish, which joins the thread, frees the state and calls OnFinished.
 */
#include "mainwindow/ui/WindowRun.h"

#include "controls/Anzeige.h"
#include "run/BackupRun.h"
#include "task/BackupLog.h"
#include "task/TaskModel.h"

namespace kelbrin {

// Run refers to Model and Log, so they are declared before it and destroyed after it.
struct TWindowBackupRun::TState {
  TTaskModel Model;
  TBackupLog Log;
  TBackupRun Run;
  TBuResult Result = brError;
  explicit TState(TRunHost &host) : Run(TBackupRun::TOwnCopy{}, Model, Log, host) {}
};

TWindowBackupRun::TWindowBackupRun(TRunHost &host, TZeigFortschritt *window, QObject *parent)
    : QObject(parent), FHost(host), FWindow(window) {}

// The thread must have ended before the progress window is detached and FState, which the run
// uses, is destroyed.
TWindowBackupRun::~TWindowBackupRun() {
  Cancel();
  Wait();
  if (FWindow && FState)
    FWindow->Attach(nullptr);
}

bool TWindowBackupRun::Start(const QString &taskFile) {
  if (FState)
    return false;
  FState = std::make_unique<TState>(FHost);
  FTask = taskFile;
  if (FWindow)
    FWindow->Attach(&FState->Run.Progress);
  TState *state = FState.get();
  state->Log.OnErrorCounted = [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (OnErrorCounted)
            OnErrorCounted();
        },
        Qt::QueuedConnection);
  };
  FThread = std::thread([this, state, taskFile] {
    state->Result = state->Run.StartDirectBackup(taskFile);
    QMetaObject::invokeMethod(
        this, [this] { Finish(); }, Qt::QueuedConnection);
  });
  return true;
}

void TWindowBackupRun::Cancel() {
  if (FState)
    FState->Run.Progress.Request(prCancelAll);
}

void TWindowBackupRun::Wait() {
  if (FThread.joinable())
    FThread.join();
}

void TWindowBackupRun::Finish() {
  // Joining first makes Result safe to read without a lock and leaves FThread free for the next
  // Start; assigning to a joinable thread would end the program.
  Wait();
  if (!FState)
    return;
  if (FWindow && FWindow->Progress() == &FState->Run.Progress)
    FWindow->Attach(nullptr);
  // Result and task are copied out and the state freed before OnFinished, so the callback may
  // start the next run.
  const TBuResult result = FState->Result;
  const QString task = FTask;
  FState.reset();
  FTask.clear();
  if (OnFinished)
    OnFinished(task, result, FHost.ExitCode());
}

} // namespace kelbrin
