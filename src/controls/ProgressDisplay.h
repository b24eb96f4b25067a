#pragma once
// What the progress window shows, computed from the run's progress state
// (foundation/RunProgress.h) without any widget: the texts of its labels,
// the positions of its bars, the remaining time, and the plan and result of
// the end box. The window (Anzeige.h) only puts these into its controls.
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
  QString TotalPercent;    // "17% of 1,234 files"
  QString Status1, Status2;
  QString Remaining;     // "00:03:10"; empty while unknown
  int StepPosition = 0;  // 0 .. 100
  int TotalPosition = 0; // 0 .. 99 while the run works
  bool ContinuousStep = false;
  QString TitleProgress; // "17% => /media/backup" (title while in the background)
};

// The texts of a running run (the total shows at most 99 %).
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

// How the end box of a run behaves.
struct TEndBoxPlan {
  bool ShowWindow = true;   // false: the box returns at once
  bool WaitForUser = false; // true: no count-down, the user ends it
  int CountDown = 0;        // seconds of the count-down, 0 = none
  bool ShowLogButton = false;
  bool ShowRepeat = false;
  int TotalPercent = 100;
  QString Glyph; // icon of the "Done" button: "cancel", "warning" or "ok"
};
// end.Wait: -1 no wait at all; below -1 no wait after OK and warnings, the
// user ends it after a cancel or an error; 0 the user ends it; above 0 a
// count-down of Wait & 4095 seconds, except after a cancel or an error with
// bit 4096 set (the user ends it). A subsequent action chosen by the user
// (selectedAction > 0, actionShown, none preselected) counts down
// statusWaitTime seconds instead, unless the run was cancelled.
TEndBoxPlan PlanEndBox(const TProgressEnd &end, bool actionShown, int selectedAction,
                       int preselected, int statusWaitTime);
// 13 for a repeat; else 7 after a cancel; else the code of the subsequent
// action (GetActionResult); + 256 when the user asked for the log.
int EndBoxResult(TResultStatus kind, bool repeat, int selectedAction, bool showLog);
// "Done" or "Done (15 s)".
QString DoneCaption(int secondsLeft);

} // namespace kelbrin
