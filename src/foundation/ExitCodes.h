#pragma once
// The exit codes of a start of the program, with one rule: the worse code
// wins. A code is worse than another when it is higher (the codes below), so
// a later, better code never overwrites an earlier, worse one.
//
// Two codes are kept: the current run's (reset when a run begins; the code a
// schedule stores and the end action is judged by) and the process's (the
// worst of every run of this start, the program's own exit code). Beside
// them the task number that set the run's code and every code reported in
// this start, a better one too (the "erractions" filter asks for each).
//
// Threads: none of its own; the owner (the main program) is used by one
// thread at a time.

#include <QtGlobal>

#include <algorithm>

namespace kelbrin {

// The exit codes of the program, of a backup run and of a restore, verify or
// clean-up job: one set, whose numbers the schedules store ("LastError"),
// the logs name and scripts test. A code from outside (a child program's
// status, a stored number) keeps its number in this type as well.
// Some numbers have a second name that says what happened where the first
// does not; the number (and its text) is the same.
enum class TExitCode : int {
  Ok = 0,
  TaskNotFound = 1,      // "Task not found"
  NoDisplay = 1,         // a companion started without a display has nothing it can do
  ProgramNotStarted = 1, // a companion could not find or start KelBackup
  StateNotSaved = 1,     // a companion could not keep a schedule's state
  DestNotFound = 2,      // "Destination path not found" (also a failed FTP connection)
  SourceNotReady = 2,    // KlMobile: the device it backs up is not there or not ready
  TaskNotSaved = 2,      // KlMailBackup could not save the backup task it hands to KelBackup
  SourceNotFound = 3,    // "Source directory not found"
  Errors = 4,            // "Errors during backup"
  Aborted = 5,           // "The backup was aborted by the user or due to an error"
  InvalidTask = 6        // "Invalid task configuration"
};

// The number of a code: the process's exit status and what is stored.
[[nodiscard]] constexpr int ExitValue(TExitCode code) {
  return static_cast<int>(code);
}

// A code equals its number: a stored or a child program's code compares
// with the named ones.
[[nodiscard]] constexpr bool operator==(TExitCode code, int value) {
  return ExitValue(code) == value;
}

// The worse of two exit codes; a negative code counts as none.
[[nodiscard]] constexpr int WorseExitCode(int a, int b) {
  return std::max({a, b, 0});
}
[[nodiscard]] constexpr TExitCode WorseExitCode(TExitCode a, TExitCode b) {
  return TExitCode(WorseExitCode(ExitValue(a), ExitValue(b)));
}

class TExitCodes {
public:
  // A run begins: its code 0 and no failed task.
  void BeginRun() {
    FRun = 0;
    FFailedTask = 0;
  }
  // A code of the current run (taskNr: the schedule 1 to 16, or 0): taken
  // when it is worse than the run's code so far.
  void Report(TExitCode code, int taskNr) { Report(ExitValue(code), taskNr); }
  // A code by its number (a child program's status too).
  void Report(int code, int taskNr) {
    FReported |= Bit(code);
    if (WorseExitCode(FRun, code) == FRun)
      return;
    FRun = code;
    FFailedTask = taskNr;
    FProcess = WorseExitCode(FProcess, code);
  }
  int Run() const { return FRun; }
  int FailedTask() const { return FFailedTask; }
  int Process() const { return FProcess; }
  // The code was reported in this start.
  bool Reported(int code) const { return (FReported & Bit(code)) != 0; }

private:
  static quint32 Bit(int code) { return code > 0 && code < 32 ? 1u << code : 0u; }

  int FRun = 0;
  int FFailedTask = 0;
  int FProcess = 0;
  quint32 FReported = 0; // bit n: code n was reported
};

} // namespace kelbrin
