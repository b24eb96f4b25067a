/*
 * Runs one child process per queued task from a worker thread that repeats a cycle of starting,
 * watching and removing entries until the list is empty. Callers and worker share the list, the
 * outcomes and the two state flags under FMutex, and FChanged wakes whoever waits on them. A task
 * leaves the list only together with an outcome recorded for it.
 */
#include "programcontrol/RunTasks.h"

#include "foundation/ExitCodes.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/Translation.h"
#include "platform/ChildProcess.h"

#include <QTemporaryDir>

#include <cstring>

namespace kelbrin {

struct TRunTasks::TEntry {
  QString TaskFile;
  int Instance = 0;
  std::unique_ptr<TChildProcess> Child;
  std::unique_ptr<QTemporaryDir> TempDir;
};

TRunTasksListener::~TRunTasksListener() = default;

TRunTasks::TRunTasks(const QStringList &commandPrefix, const QString &tempBase)
    : FPrefix(commandPrefix), FTempBase(tempBase) {
  FThread = std::thread([this] { Execute(); });
}

// The worker gets past its pause wait only once unpaused, so SetPaused(false) has to come before
// destruction.
TRunTasks::~TRunTasks() {
  if (FThread.joinable())
    FThread.join();
}

bool TRunTasks::AddTask(const QString &taskFile) {
  const std::lock_guard<std::mutex> lock(FMutex);
  if (FTerminated)
    return false;
  for (const auto &entry : FTasks)
    if (entry->TaskFile.compare(taskFile, Qt::CaseInsensitive) == 0)
      return false;
  auto entry = std::make_unique<TEntry>();
  entry->TaskFile = taskFile;
  FTasks.push_back(std::move(entry));
  FChanged.notify_all();
  return true;
}

// A pause takes hold at the start of the next cycle; children already running carry on, but their
// ends are not collected until the runner goes on.
void TRunTasks::SetPaused(bool paused) {
  const std::lock_guard<std::mutex> lock(FMutex);
  if (FTerminated || FPaused == paused)
    return;
  FPaused = paused;
  FChanged.notify_all();
}

bool TRunTasks::Paused() const {
  const std::lock_guard<std::mutex> lock(FMutex);
  return FPaused;
}

bool TRunTasks::Terminated() const {
  const std::lock_guard<std::mutex> lock(FMutex);
  return FTerminated;
}

bool TRunTasks::Wait(const std::atomic<bool> *cancel) {
  std::unique_lock<std::mutex> lock(FMutex);
  while (!FTerminated) {
    if (cancel && cancel->load())
      return false;
    // Setting cancel does not notify FChanged, so the timed wait bounds how long it goes
    // unnoticed.
    FChanged.wait_for(lock, std::chrono::milliseconds(KChildStepMs));
  }
  return true;
}

QList<TTaskOutcome> TRunTasks::Outcomes() const {
  const std::lock_guard<std::mutex> lock(FMutex);
  return FOutcomes;
}

int TRunTasks::WorstExitCode() const {
  int worst = 0;
  for (const TTaskOutcome &outcome : Outcomes())
    worst = std::max(worst, outcome.ExitCode);
  return worst;
}

void TRunTasks::Execute() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(FMutex);
      FChanged.wait(lock, [this] { return !FPaused; });
    }
    StartPending();
    WatchRunning();
    const std::lock_guard<std::mutex> lock(FMutex);
    // Checked and set under the lock AddTask takes, so a new task is either seen here or refused.
    if (FTasks.empty()) {
      FTerminated = true;
      FChanged.notify_all();
      return;
    }
  }
}

void TRunTasks::StartPending() {
  std::unique_lock<std::mutex> lock(FMutex);
  for (size_t i = 0; i < FTasks.size(); ++i) {
    TEntry &entry = *FTasks[i];
    if (entry.Child)
      continue;
    entry.Instance = int(i) + 1;
    TChildSpec spec;
    spec.Arguments = FPrefix;
    spec.Arguments.append(QStringLiteral("/xinst:") + QString::number(entry.Instance));
    if (!FTempBase.isEmpty()) {
      entry.TempDir = std::make_unique<QTemporaryDir>(
          JoinPath(FTempBase, QStringLiteral("xinst-%1-XXXXXX").arg(entry.Instance)));
      if (entry.TempDir->isValid())
        spec.Arguments.append(QStringLiteral("/tempdir:") + entry.TempDir->path());
    }
    spec.Arguments.append(entry.TaskFile);
    auto child = std::make_unique<TChildProcess>();
    const int error = child->Start(spec);
    if (error == 0) {
      entry.Child = std::move(child);
      continue;
    }
    FOutcomes.append({entry.TaskFile, entry.Instance, false, ExitValue(TExitCode::Aborted)});
    FTasks.erase(FTasks.begin() + qsizetype(i));
    // Balances the loop's ++i so that the entry moved into this slot is not skipped; at i = 0 the
    // unsigned value wraps and comes back to 0.
    --i;
    const QString message = SafeFormat(_("Error on starting Kelbrin Backup: %s"),
                                       {QString::fromLocal8Bit(std::strerror(error))});
    if (FListener) {
      // The listener runs unlocked so that it can call back into the runner; tasks added meanwhile
      // are picked up because the loop reads the size afresh.
      lock.unlock();
      FListener->StartFailed(message);
      lock.lock();
    }
  }
}

void TRunTasks::WatchRunning() {
  // The children are watched without the lock held, so that AddTask never
  // waits for a child; entries are only removed by this thread.
  std::vector<TEntry *> running;
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    for (const auto &entry : FTasks)
      if (entry->Child)
        running.push_back(entry.get());
  }
  // The pointers stay valid if AddTask grows the vector, since it holds the entries by unique_ptr.
  for (TEntry *entry : running)
    entry->Child->Wait(MonoDeadline(KChildStepMs));
  const std::lock_guard<std::mutex> lock(FMutex);
  for (auto it = FTasks.begin(); it != FTasks.end();) {
    TEntry &entry = **it;
    if (entry.Child && entry.Child->Ended()) {
      FOutcomes.append({entry.TaskFile, entry.Instance, true, entry.Child->ExitCode()});
      // Erasing also destroys TempDir, which removes the child's folder, hence only after Ended().
      it = FTasks.erase(it);
      FChanged.notify_all();
    } else {
      ++it;
    }
  }
}

} // namespace kelbrin
