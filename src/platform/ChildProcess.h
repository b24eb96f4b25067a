#pragma once
// One child process: started from an argument vector (never through a shell),
// waited for against a deadline while its output is read, stopped, and reaped.
// Every program this suite starts goes through this class.
//
// Start: the program (searched on PATH when it holds no '/') starts with
// default handling of every signal and no blocked signal, whatever this
// program ignores or blocks, in the working folder of the spec. Standard input
// is /dev/null or a socket the caller writes answers into; standard output and
// error are inherited or captured (error separately or into the output).
// Descriptors of this program never leak into the child.
//
// Output: captured output is read while the child runs, so a child that
// writes much never blocks on a full pipe. When the child has ended, what is
// left in the pipes is read without waiting: a grandchild that keeps a pipe
// open does not hold up the end.
//
// Exit code: the child's exit status; a child ended by signal s gives 128 + s,
// so a killed child never reads as success.
//
// Time: deadlines are points on the platform clock (Clock.h); a step of
// waiting lasts at most KChildStepMs, so a caller can look at a cancel flag.
//
// Threads: one object is used by one thread at a time. A child still running
// when its object is destroyed is not stopped: a detached thread reads and
// drops its output and reaps it, so no zombie stays behind.

#include "platform/Clock.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <sys/types.h>

namespace kelbrin {

// The longest single wait of Poll and Wait, in milliseconds.
inline constexpr int KChildStepMs = 100;

enum class TChildInput { ciNull, ciWriter };
enum class TChildOutput { coInherit, coCapture, coMerge /* standard error only */ };

struct TChildSpec {
  QStringList Arguments; // the program first
  QString WorkDir;       // empty: this program's current folder
  TChildInput Input = TChildInput::ciNull;
  TChildOutput Output = TChildOutput::coInherit;
  TChildOutput Errors = TChildOutput::coInherit; // coMerge: into the captured output
  // Changes to this program's environment: "NAME=value" sets, "NAME" removes.
  QByteArrayList EnvironmentChanges;
};

// Where a start failed.
enum class TChildStartStep { csNone, csPipes, csWorkDir, csSpawn };

class TChildProcess {
public:
  TChildProcess() = default;
  ~TChildProcess();
  TChildProcess(const TChildProcess &) = delete;
  TChildProcess &operator=(const TChildProcess &) = delete;

  // 0, or the errno of the failing step (FailedStep): the pipes, the working
  // folder (ENOTDIR or ENOENT when it is not a folder) or the start itself
  // (ENOENT when the program is not found, EACCES, ENOEXEC, ...).
  [[nodiscard]] int Start(const TChildSpec &spec);
  TChildStartStep FailedStep() const { return FFailedStep; }

  bool Started() const { return FPid > 0; }
  pid_t Pid() const { return FPid; }
  // A descriptor that becomes readable when the child ends; -1 where the
  // kernel has none.
  int PidFd() const { return FPidFd; }

  // One step: waits until output arrives, the child ends, the deadline passes
  // or KChildStepMs have passed, and reads what arrived.
  void Poll(TMonoTime deadline);
  // Polls until the child has ended, the deadline has passed or *cancel is
  // set; True when it has ended.
  bool Wait(TMonoTime deadline, const std::atomic<bool> *cancel = nullptr);
  // Ends the child: SIGTERM, then SIGKILL when it has not ended after grace.
  // Reads its output meanwhile and reaps it; returns its exit code.
  int Stop(std::chrono::milliseconds grace = std::chrono::seconds(2));

  bool Ended() const { return FEnded; }
  // The exit code once ended (128 + signal for a signal), else -1.
  int ExitCode() const;
  // The signal that ended the child; 0 when it exited or still runs.
  int TermSignal() const;

  // Captured output and standard error so far; the caller may take from them.
  QByteArray &Output() { return FOutput; }
  QByteArray &Errors() { return FErrors; }

  // Writes to the child's standard input (ciWriter); False when it is closed
  // or the child no longer reads. An ended child never kills this program
  // with SIGPIPE.
  [[nodiscard]] bool WriteInput(const QByteArray &bytes);
  void CloseInput();

private:
  void ReadReady(int &fd, QByteArray &into);
  void TryReap();
  void Finish(int status);
  void CloseAll();

  pid_t FPid = -1;
  int FPidFd = -1;
  int FInput = -1;
  int FOutputFd = -1;
  int FErrorsFd = -1;
  bool FEnded = false;
  int FStatus = 0;
  TChildStartStep FFailedStep = TChildStartStep::csNone;
  QByteArray FOutput;
  QByteArray FErrors;
};

} // namespace kelbrin
