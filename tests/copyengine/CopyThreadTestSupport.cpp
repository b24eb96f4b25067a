/*
 * Wraps POSIX calls and worker plumbing for the copy tests. The readers return -1 when stat fails,
 * while the setters drop the result, so a failed change shows only on reading back. Reports arrive
 * through a handler and are read as a copy under the same mutex.
 */
#include "copyengine/CopyThreadTestSupport.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin::test {

QStringList StagingLeftovers(const QString &dir) {
  return QDir(dir).entryList({QStringLiteral("*.kbtmp")},
                             QDir::Files | QDir::Hidden | QDir::System);
}

qint64 MTimeNs(const QString &path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return -1;
  return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void SetMTimeNs(const QString &path, qint64 ns) {
  timespec t[2];
  t[0].tv_sec = 0;
  // Leaves the access time untouched; tv_sec is ignored here.
  t[0].tv_nsec = UTIME_OMIT;
  t[1].tv_sec = ns / 1000000000;
  t[1].tv_nsec = ns % 1000000000;
  ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0);
}

int ModeOf(const QString &path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return -1;
  // Drops the file type bits: 0100644 gives 0644.
  return int(st.st_mode & 07777);
}

void SetMode(const QString &path, int mode) {
  ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

TFileProgressEvent TReportLog::Handler() {
  // Captures this, so the log must outlive the handler.
  return [this](TFileAction action, qint64 count, bool speedLimit) {
    const TReport report{action, count, speedLimit};
    {
      const std::lock_guard<std::mutex> lock(FMutex);
      FReports.push_back(report);
    }
    // Called after the lock is released, so a hook may call Reports() without deadlocking.
    if (Hook)
      Hook(report);
  };
}

std::vector<TReport> TReportLog::Reports() const {
  const std::lock_guard<std::mutex> lock(FMutex);
  return FReports;
}

bool RunWorker(TWorkerThread &worker, int timeoutMs) {
  worker.Start();
  return worker.WaitFor(timeoutMs);
}

TWithoutFileOverrides::TWithoutFileOverrides() {
  // seteuid acts on every thread of the process (the C library passes it on),
  // so it also holds for worker threads that already exist.
  FActive = ::geteuid() == 0 && ::seteuid(65534) == 0;
}

TWithoutFileOverrides::~TWithoutFileOverrides() {
  // Switching back works because seteuid changed only the effective id, not the saved one.
  if (FActive) {
    [[maybe_unused]] const int back = ::seteuid(0);
  }
}

} // namespace kelbrin::test
