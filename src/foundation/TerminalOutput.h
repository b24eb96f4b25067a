#pragma once
// What a program writes for the person at its terminal, on standard error:
// the messages of a start without windows (one line each), the result line
// of each job of the command line, and at most one status line that a
// progress view (programcontrol/TerminalView.h) draws in place. Every other line
// clears the status line first and has it drawn again below it, so the
// status line always stands last and nothing is written across it. Escape
// codes go out only with a status line, and a view draws one only where it
// was asked to (a terminal, or the command line forced it).
//
// Thread-safe: every call holds one lock, so the lines of the job thread,
// the view's thread and the workers never mix within a line.

#include <QString>

#include <mutex>

namespace kelbrin {

class TTerminalOutput {
public:
  explicit TTerminalOutput(int fd);
  TTerminalOutput(const TTerminalOutput &) = delete;
  TTerminalOutput &operator=(const TTerminalOutput &) = delete;

  // One line (its line break is added).
  void WriteLine(const QString &line);
  // Draws text as the status line in place of the one drawn (nothing when
  // it is the same); the caller fits it into Columns() - 1 columns
  // (FitToColumns), so that the terminal never wraps it. Empty: ClearStatus.
  void ShowStatus(const QString &text);
  // Takes the status line away, leaving the cursor at the start of its line.
  void ClearStatus();
  // The descriptor is a terminal.
  [[nodiscard]] bool IsTerminal() const;
  // The terminal's width now (0: no terminal, or it tells none).
  [[nodiscard]] int Columns() const;

private:
  const int FFd;
  std::mutex FLock;
  QByteArray FStatus; // what draws the status line now; empty when none is drawn
};

// The process's output on standard error; never destroyed (a worker that
// outlives main may still report).
TTerminalOutput &TerminalOutput();

// The columns text takes on a terminal: a wide character of the East Asian
// scripts two, a combining mark none, every other character one.
[[nodiscard]] int TerminalWidthOf(const QString &text);
// text cut at its end to at most columns columns (a whole character at a time).
[[nodiscard]] QString FitToColumns(const QString &text, int columns);
// text in at most columns columns, its middle replaced by "..." when it is
// wider (a path keeps its first and its last folders); empty when columns
// leave no room for more than the dots.
[[nodiscard]] QString ShortenToColumns(const QString &text, int columns);

} // namespace kelbrin
