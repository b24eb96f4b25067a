/*
 * Keeps the progress of a run as one record under a mutex and carries the user's requests back to
 * the run. The setters change FState under FLock, and a window copies it whole with Snapshot.
 * Requests wait in a queue that TakeRequest empties from the front, with atomic flags beside it
 * for cheap checks between files. Calls into the view are made after the lock is released, so that
 * the view can call back into the model.
 */
#include "foundation/RunProgress.h"

#include <algorithm>

namespace kelbrin {

TProgressView::~TProgressView() = default;

void TProgressView::ProgressDestroyed(TRunProgress *) {}

// The view is detached under the lock but told outside it: a view that answers with
// AttachView(nullptr) or Snapshot() takes FLock again, which would deadlock on this non-recursive
// mutex.
TRunProgress::~TRunProgress() {
  TProgressView *view;
  {
    std::lock_guard lock(FLock);
    view = FView;
    FView = nullptr;
  }
  if (view)
    view->ProgressDestroyed(this);
}

void TRunProgress::AttachView(TProgressView *view) {
  std::lock_guard lock(FLock);
  FView = view;
}

void TRunProgress::ShowProgress(const TProgressStart &start) {
  std::lock_guard lock(FLock);
  FState = TProgressState();
  // Goes back to 0 together with the record. Left at 100 from the run before, it would make
  // SetStepProgress(100) skip the store while the record still says 0.
  FStepShown.store(FState.StepProgress, std::memory_order_relaxed);
  FState.Open = true;
  // The counter lives outside FState, since the reset above would set it back to 0.
  FState.RunNumber = ++FRunNumber;
  FState.Start = start;
}

void TRunProgress::SetDestination(const QString &text) {
  std::lock_guard lock(FLock);
  FState.Start.Destination = text;
}

void TRunProgress::UpdatePrompt(TSourceSelection source, const QString &hint, const QString &prompt,
                                qint64 fileSize) {
  std::lock_guard lock(FLock);
  FState.SourceType = source;
  // An empty hint keeps the one shown; SetActionHint with an empty text clears it.
  if (!hint.isEmpty())
    FState.ActionHint = hint;
  FState.Prompt = prompt;
  FState.FileSize = fileSize;
}

void TRunProgress::SetSourceType(TSourceSelection source) {
  std::lock_guard lock(FLock);
  FState.SourceType = source;
}

void TRunProgress::SetAction(int action) {
  std::lock_guard lock(FLock);
  FState.Action = action;
  // A hint hides the action's text, so the old one must go; set a new hint after the action.
  FState.ActionHint.clear();
}

void TRunProgress::SetActionHint(const QString &hint) {
  std::lock_guard lock(FLock);
  FState.ActionHint = hint;
}

void TRunProgress::SetPrompt(const QString &prompt) {
  std::lock_guard lock(FLock);
  FState.Prompt = prompt;
}

void TRunProgress::SetSpeed(const QString &text) {
  std::lock_guard lock(FLock);
  FState.Speed = text;
}

void TRunProgress::SetStepStyle(bool continuous) {
  std::lock_guard lock(FLock);
  FState.ContinuousStep = continuous;
}

void TRunProgress::StoreStepProgress(int percent) {
  std::lock_guard lock(FLock);
  FState.StepProgress = percent;
  FStepShown.store(percent, std::memory_order_release);
}

void TRunProgress::SetStepAmount(qint64 bytes) {
  std::lock_guard lock(FLock);
  FState.StepAmount = bytes;
}

void TRunProgress::SetTotalAmount(const QString &text, bool counting) {
  std::lock_guard lock(FLock);
  FState.TotalAmount = text;
  FState.TotalCounting = counting;
}

void TRunProgress::UpdateTotalProgress(int percent) {
  std::lock_guard lock(FLock);
  // The base is clamped as well as the shown value: 95 + 10 stays at 100.
  FState.TotalBase = std::clamp(FState.TotalBase + percent, 0, 100);
  FState.TotalProgress = FState.TotalBase;
}

void TRunProgress::SetTempTotalProgress(int percent) {
  std::lock_guard lock(FLock);
  // With a base of 40, 15 shows 55 and leaves the base at 40; a following UpdateTotalProgress(20)
  // then gives 60.
  FState.TotalProgress = std::clamp(FState.TotalBase + percent, 0, 100);
}

void TRunProgress::SetElapsedTime(qint64 ms) {
  std::lock_guard lock(FLock);
  FState.ElapsedMs = ms;
}

void TRunProgress::WriteStatus(int index, const QString &text) {
  if (index < 0 || index > 1)
    return;
  std::lock_guard lock(FLock);
  FState.Status[index] = text;
}

void TRunProgress::ShowError(const QString &text) {
  std::lock_guard lock(FLock);
  FState.LastError = text;
}

int TRunProgress::ShowStatus(const TProgressEnd &end) {
  TProgressView *view;
  int preselected;
  {
    std::lock_guard lock(FLock);
    view = FView;
    preselected = FState.Start.PreselectedAction;
  }
  const bool failed = end.Kind == psCancel || end.Kind == psError;
  // A Wait of -2 returns at once for psOK and psWarning but goes to the view for psCancel and
  // psError.
  if (!view || end.Wait == -1 || (end.Wait < -1 && !failed))
    return GetActionResult(preselected);
  return view->ShowEndBox(end, preselected);
}

int TRunProgress::Terminate() {
  std::lock_guard lock(FLock);
  FState.Open = false;
  return GetActionResult(FState.Start.PreselectedAction);
}

void TRunProgress::Close() {
  std::lock_guard lock(FLock);
  FState.Open = false;
}

TProgressState TRunProgress::Snapshot() const {
  std::lock_guard lock(FLock);
  return FState;
}

bool TRunProgress::IsOpen() const {
  std::lock_guard lock(FLock);
  return FState.Open;
}

bool TRunProgress::HasView() const {
  std::lock_guard lock(FLock);
  return FView != nullptr;
}

void TRunProgress::Request(TProgressRequest request) {
  // prNone is the answer of an empty queue, so it must not be queued itself.
  if (request == prNone)
    return;
  {
    std::lock_guard lock(FLock);
    FRequests.push_back(request);
    FRequestsWaiting.store(true, std::memory_order_release);
  }
  FWake.notify_all();
}

TProgressRequest TRunProgress::TakeRequest() {
  // Asked between any two files of a run: no lock while nothing waits.
  if (!FRequestsWaiting.load(std::memory_order_acquire))
    return prNone;
  std::lock_guard lock(FLock);
  // Another taker or Reset may have emptied the queue between the check of the flag and the lock.
  if (FRequests.empty())
    return prNone;
  const TProgressRequest request = FRequests.front();
  FRequests.pop_front();
  // Recomputed under the lock, so that a request added meanwhile is not hidden by a cleared flag.
  FRequestsWaiting.store(!FRequests.empty(), std::memory_order_release);
  return request;
}

bool TRunProgress::Confirm(const QString &question) {
  TProgressView *view;
  {
    std::lock_guard lock(FLock);
    view = FView;
  }
  return view ? view->Confirm(question) : true;
}

void TRunProgress::Stop() {
  FStopped.store(true, std::memory_order_release);
  FWake.notify_all();
}

void TRunProgress::SetPaused(bool paused) {
  FPaused.store(paused, std::memory_order_release);
  FWake.notify_all();
}

void TRunProgress::WaitWhilePaused() {
  std::unique_lock lock(FLock);
  // A waiting request ends the wait although the run is still paused, since the run itself must
  // take a prResume or prCancel. The request stays queued: without taking it, the next call
  // returns at once.
  FWake.wait(lock, [this] { return !Paused() || Stopped() || !FRequests.empty(); });
}

void TRunProgress::Reset() {
  // The progress record and the attached view are left as they are; ShowProgress renews the
  // record.
  std::lock_guard lock(FLock);
  FRequests.clear();
  FRequestsWaiting.store(false);
  FStopped.store(false);
  FPaused.store(false);
  FLockStatus.store(0);
}

} // namespace kelbrin
