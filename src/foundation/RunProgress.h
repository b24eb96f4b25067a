#pragma once
// The state of the progress window of a run, without the window: what the run
// is doing (source type, action, prompt, per-file and total progress, amounts,
// speed, elapsed time, two status lines, the last error) and the user's
// requests to it (pause, resume, cancel, cancel all, end the wait for an
// external program).
//
// The run writes the state from its own thread; a window reads it with
// Snapshot() from its own timer (about ten times a second) and forwards the
// user's buttons with the Request... calls. Every member is thread-safe.
//
// Requests never act by themselves: the run takes them with TakeRequest()
// between buffers, files and steps and decides (it may ask a question first).
// Stopped and Paused are the run's own flags: set by the run (or by Stop())
// and read by the walk between its steps.
//
// At the end of a run the end box is shown through the attached view; with
// no view (unattended runs, tests) ShowStatus answers at once with the
// preselected end action and never waits.

#include "foundation/Interaction.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace kelbrin {

// Options of a progress window.
enum TProgressOption : int { poBackup, poMinimize, poPause, poAction, poAutoTask, poRestore };
using TProgressOptions = TSmallSet<TProgressOption>;

// Kind of the end box.
enum TResultStatus : int { psOK, psCancel, psError, psWarning };

// What the user asked of a run through the progress window.
enum TProgressRequest : int {
  prNone,
  prPause,
  prResume,
  prCancel,        // end the run
  prCancelAll,     // end the run and the runs queued after it
  prMinimize,      // the window code minimizes; the run only learns of it
  prEndProgramWait // stop waiting for the external program that runs now
};

struct TProgressStart {
  QString Title;
  QString DestCaption;
  QString Destination;
  TProgressOptions Options;
  int PreselectedAction = 0; // index of the subsequent action (0 none)
  bool Quiet = false;        // no window: the run is unattended or quiet
  bool SwappedStatus = false;
};

struct TProgressState {
  bool Open = false;
  // Counts ShowProgress calls, so that a window tells a new run from the one
  // it has shown already (Open alone stays set after the end box).
  quint64 RunNumber = 0;
  TProgressStart Start;
  TSourceSelection SourceType = ssNoSrc;
  int Action = 0;     // the copy engine's file action (acNone ...)
  QString ActionHint; // when not empty, shown in place of the action's text
  QString Prompt;
  qint64 FileSize = 0;
  QString Speed;
  bool ContinuousStep = false; // the per-file bar moves without a percentage
  int StepProgress = 0;        // percent
  qint64 StepAmount = 0;       // bytes
  QString TotalAmount;
  // The total is still being counted (a first run, or one that meets more
  // than the last run had): TotalAmount says what was found so far, and no
  // share of it is shown.
  bool TotalCounting = false;
  int TotalBase = 0;     // percent of the total reached before the current step
  int TotalProgress = 0; // percent
  qint64 ElapsedMs = 0;
  QString Status[2];
  QString LastError;
};

// The end box of a run.
struct TProgressEnd {
  TResultStatus Kind = psOK;
  QString Hint;
  QString Status1, Status2;
  int Color = 0;
  // -1 close without waiting; below -1 close without waiting after OK and
  // warnings, wait for the user after a cancel or an error (the quiet modes
  // that still show errors); 0 wait until the user closes the box; > 0 close
  // by itself after Wait & 4095 seconds (with bit 4096 set, a cancel or an
  // error waits for the user).
  int Wait = 0;
};

class TRunProgress;

// The window side of the end box (and of anything else that needs an answer
// from the progress window). Called from the run's thread; the window code
// hands the call to its own thread and waits for the answer.
class TProgressView {
public:
  virtual ~TProgressView();
  // The code of the user's choice: 1 no further action, 7 the box of a
  // cancelled run, 9 shut down, 10 log off, 11 standby, 12 hibernate,
  // 13 repeat; plus 0x100 when the log is to be shown.
  virtual int ShowEndBox(const TProgressEnd &end, int preselected) = 0;
  // The run asks whether it is to stop (after a cancel request); True = stop.
  virtual bool Confirm(const QString &question) = 0;
  // The model is being destroyed (in the thread that destroys it): the view
  // lets go of it before this returns. Nothing by default.
  virtual void ProgressDestroyed(TRunProgress *progress);
};

class TRunProgress {
public:
  TRunProgress() = default;
  // Tells an attached view that the model goes.
  ~TRunProgress();
  TRunProgress(const TRunProgress &) = delete;
  TRunProgress &operator=(const TRunProgress &) = delete;

  // The window that shows this progress; nullptr detaches it. The view must
  // outlive its attachment.
  void AttachView(TProgressView *view);

  // -- Written by the run --
  void ShowProgress(const TProgressStart &start);
  void SetDestination(const QString &text);
  void UpdatePrompt(TSourceSelection source, const QString &hint, const QString &prompt,
                    qint64 fileSize);
  void SetSourceType(TSourceSelection source);
  void SetAction(int action);
  void SetActionHint(const QString &hint);
  void SetPrompt(const QString &prompt);
  void SetSpeed(const QString &text);
  void SetStepStyle(bool continuous);
  // Takes no lock where the step shows percent already (each file of a
  // walk starts at 0).
  void SetStepProgress(int percent) {
    const int value = std::clamp(percent, 0, 100);
    if (FStepShown.load(std::memory_order_acquire) != value)
      StoreStepProgress(value);
  }
  void SetStepAmount(qint64 bytes);
  // The total the run measures against ("3,000 files"), or with counting
  // what it has found so far of a total not known yet.
  void SetTotalAmount(const QString &text, bool counting = false);
  // Adds percent to the total's base and shows the base.
  void UpdateTotalProgress(int percent);
  // Shows base + percent without moving the base.
  void SetTempTotalProgress(int percent);
  void SetElapsedTime(qint64 ms);
  void WriteStatus(int index, const QString &text); // index 0 or 1
  void ShowError(const QString &text);
  // The end box; the choice code of TProgressView::ShowEndBox. Without a view
  // (or when end.Wait says not to wait) it returns the preselected action's
  // code at once.
  int ShowStatus(const TProgressEnd &end);
  // Closes the window after a run without an end box: the code of the chosen
  // subsequent action.
  int Terminate();
  void Close();
  TProgressState Snapshot() const;
  bool IsOpen() const;
  bool HasView() const;

  // -- The user's requests (any thread) --
  void Request(TProgressRequest request);
  // The oldest request not yet taken, prNone when there is none.
  TProgressRequest TakeRequest();
  // Asks the view to confirm; without a view: True (unattended runs stop when told to).
  bool Confirm(const QString &question);

  // -- The run's flags --
  bool Stopped() const { return FStopped.load(std::memory_order_acquire); }
  void Stop();
  bool Paused() const { return FPaused.load(std::memory_order_acquire); }
  void SetPaused(bool paused);
  // Paused, or a request not yet taken: what a run asks before each file
  // (no lock).
  bool PausedOrAsked() const {
    return FRequestsWaiting.load(std::memory_order_acquire) || Paused();
  }
  // 0 free; 1 a prompt of the run may be open (pause and cancel are ignored);
  // 2 an external program runs (cancel asks to end its wait).
  int LockStatus() const { return FLockStatus.load(std::memory_order_acquire); }
  void SetLockStatus(int status) { FLockStatus.store(status, std::memory_order_release); }
  // Blocks while paused, until resumed, stopped or a request arrives.
  void WaitWhilePaused();
  // Resets flags and requests for a new run.
  void Reset();

private:
  void StoreStepProgress(int percent);

  mutable std::mutex FLock;
  std::condition_variable FWake;
  TProgressState FState;
  // FState.StepProgress, written with it under FLock.
  std::atomic<int> FStepShown{0};
  std::deque<TProgressRequest> FRequests;
  std::atomic<bool> FRequestsWaiting{false}; // FRequests not empty (set and cleared under FLock)
  TProgressView *FView = nullptr;
  quint64 FRunNumber = 0;
  std::atomic<bool> FStopped{false};
  std::atomic<bool> FPaused{false};
  std::atomic<int> FLockStatus{0};
};

} // namespace kelbrin
