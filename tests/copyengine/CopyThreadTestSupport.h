#pragma once
// Helpers of the copy worker tests: staging leftovers, file times, a recorder
// of progress reports, a worker that runs test code as its work, a small full
// file system, and dropping the file-permission overrides of root.

#include "copyengine/ExtFileTools.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

namespace kelbrin::test {

// Names of staging files ("*.kbtmp") left in dir.
QStringList StagingLeftovers(const QString &dir);

// Last write time in nanoseconds since 1970; -1 when it cannot be read.
qint64 MTimeNs(const QString &path);
void SetMTimeNs(const QString &path, qint64 ns);
// The permission bits of path (07777), -1 when missing.
int ModeOf(const QString &path);
void SetMode(const QString &path, int mode);

struct TReport {
  TFileAction Action = acNone;
  qint64 Count = 0;
  bool SpeedLimit = false;
};

// Records every report; Hook (optional) runs inside the handler, in the
// worker's thread.
class TReportLog {
public:
  std::function<void(const TReport &)> Hook;
  TFileProgressEvent Handler();
  std::vector<TReport> Reports() const;

private:
  mutable std::mutex FMutex;
  std::vector<TReport> FReports;
};

// A copy worker whose work is a test function; the function's result goes to
// FinishThread unless the function ends the work itself.
class TProbeCopyThread : public TCopyThread {
public:
  using TCopyThread::TCopyThread;
  ~TProbeCopyThread() override { StopThread(); }

  std::function<int(TProbeCopyThread &)> Work;
  bool SkipFinish = false;

  using TCopyThread::CompareStreams;
  using TCopyThread::CopyByStream;
  using TCopyThread::CreateDest;
  using TCopyThread::DestWorkName;
  using TCopyThread::FCrc;
  using TCopyThread::FinishThread;
  using TCopyThread::FVerify;
  using TCopyThread::InflateStream;
  using TCopyThread::OpenVerifyStream;
  using TCopyThread::UTotal;
  using TCopyThread::VerifyCopy;

protected:
  void Execute() override {
    const int result = Work ? Work(*this) : 0;
    if (!SkipFinish)
      FinishThread(result);
  }
};

// Starts the worker and waits up to timeoutMs for its end; false on time-out.
bool RunWorker(TWorkerThread &worker, int timeoutMs = 60000);

// Runs the process as the unprivileged user "nobody" (effective user id
// 65534), so that file permissions hold for root too; restored on
// destruction. Does nothing for other users. Files the test needs must be
// reachable by that user.
class TWithoutFileOverrides {
public:
  TWithoutFileOverrides();
  ~TWithoutFileOverrides();

private:
  bool FActive = false;
};

} // namespace kelbrin::test
