#pragma once
// The terminal's form of the progress window and of the end box, for a
// start without windows whose standard error a person watches.
//
// TTerminalView draws one status line from a run's progress values
// (foundation/RunProgress.h, the texts the progress window shows,
// copyengine/ProgressTexts.h): what is done, the current folder shortened to
// the terminal's width, the share of the total, the count, the rate and the
// time left (timed from its start where the run keeps no time of its own). A thread of its own,
// started by the first Show (a run whose line nobody watches starts none), draws it four times a
// second at most, and only when its text changed: the run never writes to the terminal. The width
// is read at each drawing, so a resized window is followed. Between the start of a run and its
// progress (the scan of the source folders), the status window of long steps shows on the same line
// (TTerminalInteraction). Hide clears the line.
//
// JobResultLine is the end box's result as one line: written at the end of
// every job of the command line, on a terminal or not (a pipe, a file, the
// journal of a timer's run).
//
// Threads: Show, Hide and the status window's calls come from the job
// thread (the scan from the run's); the view reads the progress model only
// between Show and Hide, which returns once it no longer reads it.

#include "foundation/ExitCodes.h"
#include "foundation/Interaction.h"
#include "foundation/RunProgress.h"

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kelbrin {

class TTerminalOutput;

// The status line of a run's progress state in at most columns - 1 columns
// (a terminal never wraps it; 0 columns: 80): what the run does, the share of
// the total, the count, the rate with the elapsed and the remaining time,
// and the current folder; a narrower terminal shortens the folder, then
// leaves parts out (the share and the time last). Empty while the progress
// window is not open.
[[nodiscard]] QString TerminalStatusLine(const TProgressState &state, int columns);
// The status line of the status window of a long step (the scan): its
// title, its information and its text (the folder, shortened first).
[[nodiscard]] QString TerminalStatusWindowLine(const QString &title, const QString &info,
                                               const QString &text, int columns);

// What a job of the command line came to, for its result line.
struct TJobResult {
  QString Job;    // "Backup task", "Restore task", ...
  QString Task;   // the task or job file
  QString Status; // in the log's words: "OK", "2 errors during backup", "Canceled by user"
  QString Counts; // "300 of 300 files copied (2.5 KiB of 2.5 KiB)"; empty when none
  qint64 ElapsedMs = 0;
  TExitCode Code = TExitCode::Ok;
  // The code's text in the job's words (GetToolJobExitCodeText); empty: the
  // backup's (GetExitCodeText).
  QString CodeText;
  QString FirstError; // the run's first error as its log says it; empty when none
  QString LogFile;    // the log to read; empty when the run kept none
};
// Job "file": status - counts - elapsed time; with a code other than 0 also
// the code with its text, the first error (unless the status names it) and
// the log to read. The status and the error are shown as one line, names
// escaped (DisplayPath), without the marks the log's lines carry (" (S)").
[[nodiscard]] QString JobResultLine(const TJobResult &result);

class TTerminalView {
public:
  // Draws on output every intervalMs at most.
  explicit TTerminalView(TTerminalOutput &output, int intervalMs = 250);
  ~TTerminalView();
  TTerminalView(const TTerminalView &) = delete;
  TTerminalView &operator=(const TTerminalView &) = delete;

  // A run begins: its progress is drawn (at once, then at each interval)
  // until Hide.
  void Show(TRunProgress &progress);
  // The run has ended: the line is cleared and the model no longer read.
  void Hide();
  // The status window of a long step; drawn while a run is shown and its
  // progress window is not open yet.
  void ShowStatusWindow(const QString &title, const QString &text);
  void SetStatusInfo(const QString &info);
  void SetStatusText(const QString &text);
  void CloseStatusWindow();

private:
  void Loop();
  void Draw(); // FLock held

  TTerminalOutput &FOutput;
  const std::chrono::milliseconds FInterval;
  std::mutex FLock;
  std::condition_variable FWake;
  TRunProgress *FProgress = nullptr;
  QElapsedTimer FShown; // since the run was shown
  bool FStatusWindow = false;
  QString FTitle, FInfo, FText;
  bool FQuit = false;
  std::thread FThread; // started by the first Show, FLock held
};

// The headless interaction of a start without windows whose terminal shows a
// status line: the status window of long steps shows on the view's line
// (the plain headless interaction shows none); every message is a line of
// its own on output, as there, which clears the view's line first.
class TTerminalInteraction final : public THeadlessInteraction {
public:
  TTerminalInteraction(TTerminalView &view, TTerminalOutput &output)
      : FView(view), FOutput(output) {}
  void ShowStatusWindow(const QString &title, const QString &status, bool) override;
  void SetStatusInfo(const QString &text) override;
  void SetStatusText(const QString &text) override;
  void CloseStatusWindow() override;

protected:
  void Write(const QString &line) override;

private:
  TTerminalView &FView;
  TTerminalOutput &FOutput;
};

} // namespace kelbrin
