#pragma once
// What the progress window shows besides the texts of a run's progress
// (copyengine/ProgressTexts.h, which the terminal's status line shows too):
// the plan and result of the end box, without any widget. The window
// (Anzeige.h) only puts these into its controls.
//
// Plain functions; any thread.

#include "copyengine/ProgressTexts.h"
#include "foundation/RunProgress.h"

#include <QString>

namespace kelbrin {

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
