#pragma once
// Starting external programs and waiting for them: the programs a backup task
// runs before and after the backup, further instances of the main program, and
// an elevated start of the program itself.
//
// Result codes of the wait functions (every caller relies on this encoding):
//   0                        the program ended with exit code 0
//   0x20000000 | code        the program ended with a non-zero exit code (low 16 bits);
//                            a program killed by signal s reports 128 + s, never 0
//   258 (WAIT_TIMEOUT)       the time-out elapsed or the wait was cancelled
//   any other value          the Windows-style error number of the failing step
//
// Programs are started from an argument vector, never through a shell: a command
// line is split with shell-like quoting, so a value inside it cannot add commands.

#include "foundation/KlExceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace kelbrin {

class TChildProcess;
class TUserInteraction;

constexpr quint32 ExitCodeFlag = 0x20000000;
constexpr quint32 WaitTimeout = 258;
constexpr quint32 StillActive = 259;
constexpr quint32 PipeCreationFailed = 535;
constexpr quint32 PipeHandleFailed = 0x80070006;

// Flags of RunConsoleProgram.
constexpr quint8 rcCapture = 1;    // read the program's standard output
constexpr quint8 rcStdErr = 2;     // with rcCapture: standard error into the same text
constexpr quint8 rcOwnConsole = 4; // with rcCapture: no capture, stopped after the wait
// With rcCapture and no output list: the text is shown through the asker
// handed in (Interaction.h), titled with the program's file name.
constexpr quint8 rcShowOutput = 8;
// Pipe failures are reported through the asker handed in, in an error box
// titled "Error executing process".
constexpr quint8 rcErrorBox = 16;

// Raised by StartProcess and StartProcessAsUser when a program cannot be started.
class EProcessError : public EKlError {
public:
  using EKlError::EKlError;
};

// A started program. Closing it (destruction) does not stop the program; a
// program still running is reaped in the background so that no zombie stays.
class TProcessHandle {
public:
  explicit TProcessHandle(std::unique_ptr<TChildProcess> child);
  ~TProcessHandle();
  TProcessHandle(const TProcessHandle &) = delete;
  TProcessHandle &operator=(const TProcessHandle &) = delete;

  int Pid() const;
  // Waits up to timeoutMs (< 0: without limit) for the end; True once ended.
  bool WaitFinished(int timeoutMs);
  // The program's exit code once ended (128 + signal when a signal ended it),
  // StillActive before.
  int ExitCode() const;
  // The signal that ended the program; 0 when it exited or still runs.
  int TermSignal() const;
  // File descriptor that becomes readable when the program ends (-1 if none).
  int EventFd() const;

private:
  std::unique_ptr<TChildProcess> FChild;
};
using PProcessHandle = std::unique_ptr<TProcessHandle>;

// Splits a command line into program and arguments with shell-like quoting
// (single and double quotes, backslash escapes); no expansion of any kind.
QStringList SplitCommandLine(const QString &cmdLine);

// Starts AppName (or the first word of CmdLine when AppName is empty) and waits:
// Timeout > 0 or < 0 waits |Timeout| ms; 0 waits until the end or CancelProgramWait.
// Captured output is read while the program runs, so a program writing much
// output never blocks on a full pipe.
// asker is shown the output (rcShowOutput) and the error box (rcErrorBox).
quint32 RunConsoleProgram(const QString &appName, const QString &cmdLine, const QString &workDir,
                          quint8 flags, int timeout, bool exitCodeOnTimeout, QStringList *output,
                          int codePage, TUserInteraction &asker);
quint32 RunConsoleCommand(const QString &cmdLine, const QString &workDir, quint8 flags, int timeout,
                          bool exitCodeOnTimeout, QStringList *output, TUserInteraction &asker);

// One program started from an argument vector, as RunConsoleProgram starts
// one, with what a command line cannot carry safely: variables for the
// program's environment and text on its standard input (a password that must
// not show in the process list).
struct TProgramRun {
  QStringList Args;        // program (searched on PATH when it holds no '/') and arguments
  QString WorkDir;         // empty: this process's current folder
  QStringList Environment; // "NAME=value" added to this process's environment
  // Written to standard input, which is then closed; up to the capacity of a
  // pipe (64 KiB). Empty: standard input is /dev/null.
  QByteArray Input;
  quint8 Flags = 0; // rcCapture, rcStdErr, rcOwnConsole as RunConsoleProgram
  int Timeout = 0;  // ms; 0 waits until the end or Cancelled
  bool ExitCodeOnTimeout = false;
  // Asked about ten times a second while waiting; True ends the wait with 258.
  std::function<bool()> Cancelled;
  // Shown the error box of rcErrorBox; none: Nobody() (standard error).
  TUserInteraction *Asker = nullptr;
};
struct TProgramResult {
  quint32 Code = 0;  // the result encoding of this unit
  int Signal = 0;    // the signal that ended the program; 0 when it exited or still runs
  QByteArray Output; // captured output (rcCapture)
};
// A program that does not end within the wait is left running (except with
// rcOwnConsole, which stops it) and reaped in the background.
TProgramResult RunProgram(const TProgramRun &run);
// Ends the current wait of RunConsoleProgram with 258 (thread-safe).
void CancelProgramWait();

// Console output to text. Code pages 0, 850 and 65001 mean the locale's
// encoding (UTF-8, with Windows-1252 for invalid sequences); 1252 and 28591
// are honoured; others fall back to the locale's encoding.
QString DecodeConsoleOutput(const QByteArray &bytes, int codePage);

// Starts a program without waiting; raises EProcessError.
PProcessHandle StartProcess(const QString &cmdLine, const QString &workDir);
// Starting a program as another user with a password is not available on this
// system: always raises EProcessError with a clear message.
PProcessHandle StartProcessAsUser(const QString &userName, const QString &domain,
                                  const QString &password, const QString &cmdLine,
                                  const QString &workDir);
// Waits like the Windows call: after a time-out without exitCodeOnTimeout the
// result is 258 and the handle stays usable for another wait.
quint32 WaitForProcess(TProcessHandle &process, int timeout, bool exitCodeOnTimeout);

// Starts a file and waits. An executable file runs with Params split into
// arguments; a script through its interpreter (its #! line); any other file is
// opened with the desktop's handler (xdg-open), whose end ends the wait.
// RunAs starts through pkexec.
quint32 ShellStartProcess(const QString &fileName, const QString &params, const QString &workDir,
                          bool runAs, int timeout, bool exitCodeOnTimeout);
// Starts a program with administrator rights (pkexec) unless this process has
// them already; True when it was started.
bool StartElevatedIn(const QString &fileName, const QString &params, const QString &workDir);
bool StartElevated(const QString &fileName, const QString &params);

} // namespace kelbrin
