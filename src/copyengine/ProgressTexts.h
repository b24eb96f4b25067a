#pragma once
// The texts of a run's progress, computed from its progress state
// (foundation/RunProgress.h) without any widget: what the progress window's
// labels show, the positions of its bars and the remaining time. The
// progress window (controls/Anzeige.h) and the terminal's status line of a
// start without windows (programcontrol/TerminalView.h) are two views of them.
//
// Plain functions; any thread.

#include "foundation/RunProgress.h"

#include <QString>

namespace kelbrin {

struct TProgressTexts {
  QString FileLabel;       // the kind of source: "File ", "Directory ", ...
  QString ActionLabel;     // what happens to it: "is being copied"
  QString SpeedLabel;      // speed, elapsed and remaining time
  QString SpeedAndElapsed; // the same without the remaining time (the end state)
  QString Prompt;          // the current file (the window shortens it)
  QString FilePercent;     // "42% of 1.5 MiB"
  QString TotalPercent;    // "17% of 1,234 files"; "1,234 files found" while counted
  QString Status1, Status2;
  QString Remaining;     // "00:03:10"; empty while unknown
  int StepPosition = 0;  // 0 .. 100
  int TotalPosition = 0; // 0 .. 99 while the run works; 0 while the total is counted
  bool ContinuousStep = false;
  bool ContinuousTotal = false; // the total bar moves without a share (the total is counted)
  QString TitleProgress;        // "17% => /media/backup" (title while in the background)
};

// The texts of a running run (the total shows at most 99 %). While the total
// is still counted (TProgressState::TotalCounting) they say what was found,
// with no share of it and no time left.
TProgressTexts ProgressTexts(const TProgressState &state);
// "File ", "Directory ", "Zip archive ", "Temporary zip archive ", or empty.
QString SourceTypeText(TSourceSelection source);
// The text of a file action (TFileAction of the copy engine); empty for none.
QString FileActionText(int action);
// Whole hours (at least two digits, beyond 24) ":" minutes ":" seconds.
QString ElapsedTimeText(qint64 ms);
// The time left when percent of the total took elapsedMs; empty before 1 %
// or the first five seconds, where any estimate would mislead, and from 99 %
// on, where a run that is finishing waits.
QString RemainingTimeText(qint64 elapsedMs, int percent);

} // namespace kelbrin
