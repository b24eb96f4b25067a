#pragma once
// Helpers of the walk tests: a run on a temporary tree that walks one source
// folder the way the per-folder step does, a clock that never waits, copy
// workers that stand for hung or failing ones, and checks of what a run left
// at the destination.

#include "RunDestTestSupport.h"

#include "copyengine/WinCopyThread.h"
#include "run/RunClock.h"
#include "run/RunTypes.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>

namespace kelbrin::test {

// A clock that moves only when it is asked: every look advances it by Step
// milliseconds, and a sleep advances it by the time slept.
class TFakeClock : public TRunClock {
public:
  explicit TFakeClock(qint64 step = 0) : FStep(step) {}
  qint64 NowMs() const override;
  void Sleep(qint64 ms) override;
  qint64 Slept() const { return FSlept.load(); }
  // Runs action once, on the thread that looks at the clock when it has
  // reached at.
  void At(qint64 at, std::function<void()> action);
  // When set, looks advance the clock only while it answers true.
  std::function<bool()> MovesWhile;

private:
  mutable std::atomic<qint64> FNow{1000};
  std::atomic<qint64> FSlept{0};
  qint64 FStep;
  mutable std::mutex FMutex;
  mutable qint64 FAt = -1;
  mutable std::function<void()> FAction;
};

// A gate a worker waits at; opening it twice does no harm, and it outlives
// the worker that waits at it.
class TGate {
public:
  void Open();
  void Wait() const { FOpened.wait(); }
  bool IsOpen() const {
    return FOpened.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

private:
  std::once_flag FOnce;
  std::promise<void> FPromise;
  std::shared_future<void> FOpened = FPromise.get_future().share();
};

// A copy worker that stands for one which never reports again: it stages
// its destination, then waits at Gate (a cancel ends the wait too when
// HonourCancel), and ends with ResultOnRelease, or with a user break when it
// was cancelled. Started and Ended outlive the worker.
class TStuckWorker : public TWinCopyThread {
public:
  TStuckWorker(const QString &source, const QString &dest, bool honourCancel);
  ~TStuckWorker() override;

  int ResultOnRelease = fecUserBreak; // 0 puts the staged (empty) copy in place
  std::shared_ptr<TGate> Gate = std::make_shared<TGate>();
  std::shared_future<void> Started;
  std::shared_future<void> Ended;

protected:
  void Execute() override;

private:
  bool FHonourCancel;
  std::promise<void> FStartedPromise;
  std::promise<void> FEndedPromise;
};

// A real copy worker that runs Hook at its first progress report, in its
// own thread (to change the source while it is read).
class THookedWorker : public TWinCopyThread {
public:
  using TWinCopyThread::TWinCopyThread;
  ~THookedWorker() override { StopThread(); }
  std::function<void()> Hook;

protected:
  void DoProgress(TFileAction AAction, qint64 ACount, bool ASpeedLimit) override;

private:
  bool FHooked = false;
};

class TWalkFixture : public TRunDestFixture {
public:
  TWalkFixture();
  ~TWalkFixture();

  TBackupRun &R() { return *Backup; }
  // Walks the entry's folder into its destination as the per-folder step
  // does for destination mode 1: BaseDir + the folder below "/".
  void Walk(TExtensionList &entry);
  // The destination of a source path in that layout.
  QString DestOf(const QString &sourcePath) const;
  // Files below dir (relative paths, sorted), and staging or temporary
  // names left among them.
  static QStringList FilesBelow(const QString &dir);
  static QStringList Leftovers(const QString &dir);
  // Sets a file's last write time to Unix seconds.
  static void SetMTimeSec(const QString &path, qint64 seconds);
  // Encryption of single files with a text password.
  void UseEncryption(const QByteArray &password);

  QString Src;  // the source tree's root (Tree/src)
  QString Dest; // BaseDir (Tree/dest)

private:
  QByteArray FSavedDataHome;
};

// backup_files.py of the copy engine's tests (the independent decryptor).
QString BackupFilesScript();
bool HavePythonCryptography();

} // namespace kelbrin::test
