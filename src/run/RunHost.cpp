/*
 * Gives the host's virtual methods their default behaviour: the exit code is kept, the machine is
 * held awake by a lock, and what would need a window does nothing or answers false.
 */
#include "run/RunHost.h"

#include "task/KeptCopyNames.h"

namespace kelbrin {

TMailSender::~TMailSender() = default;

TRunHost::~TRunHost() = default;

void TRunHost::SetExitCode(TExitCode code, int taskNr) {
  FExitCode = code;
  // A later Ok resets the exit code but leaves the number of the task that failed last.
  if (code != TExitCode::Ok)
    FFailedTask = taskNr;
}

TUserInteraction &TRunHost::Asker() {
  return Nobody();
}

void TRunHost::SetProgressInfo(const QString &, const QString &, int) {}

void TRunHost::StartIconAnimate(QChar) {}

void TRunHost::StopIconAnimate(bool) {}

QDateTime TRunHost::Now() const {
  return NameClockNow(); // the clock of kept-copy names too
}

void TRunHost::KeepAwake(bool on, bool display) {
  // Released first, so that repeated calls do not add up locks.
  FAwake.Release();
  if (!on)
    return;
  TInhibitRequest request;
  request.What = display ? QStringLiteral("sleep:shutdown:idle") : QStringLiteral("sleep:shutdown");
  request.Why = QStringLiteral("A backup is running");
  FAwake = TInhibitLock::InBackground(request);
}

bool TRunHost::AskTimePeriod(TTimePeriod &) {
  return false;
}

bool TRunHost::CheckSchedule(const QString &) {
  return false;
}

bool TRunHost::SaveTaskAs(TTaskModel &) {
  return false;
}

void TRunHost::PerformAction(TBuResult) {}

} // namespace kelbrin
