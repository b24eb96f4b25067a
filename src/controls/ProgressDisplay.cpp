/*
 * PlanEndBox turns the outcome of a run and its wait value into a plan, and EndBoxResult packs the
 * user's choice into one number.
 */
#include "controls/ProgressDisplay.h"

#include "foundation/Translation.h"

namespace kelbrin {

TEndBoxPlan PlanEndBox(const TProgressEnd &end, bool actionShown, int selectedAction,
                       int preselected, int statusWaitTime) {
  TEndBoxPlan plan;
  const bool failed = end.Kind == psCancel || end.Kind == psError;
  plan.TotalPercent = end.Kind == psCancel ? -1 : 100;
  plan.Glyph = end.Kind == psCancel ? QStringLiteral("cancel")
               : end.Kind == psOK   ? QStringLiteral("ok")
                                    : QStringLiteral("warning");
  int wait = end.Wait;
  if (end.Kind != psCancel && wait >= 0 && actionShown && selectedAction > 0 && preselected == 0)
    wait = statusWaitTime;
  // -5 returns at once after psOK but goes on to wait for the user after psError.
  if (wait == -1 || (wait < -1 && !failed)) {
    plan.ShowWindow = false;
    return plan;
  }
  // 4111 is 4096 + 15: after an error the user ends the box, after psOK it counts down 15 seconds.
  if (wait < -1 || wait == 0 || (wait > 0 && (wait & 4096) && failed))
    plan.WaitForUser = true;
  else
    plan.CountDown = wait & 4095;
  // Bit 4096 alone leaves no seconds, so the user ends the box.
  if (plan.CountDown == 0)
    plan.WaitForUser = true;
  // "Log" in every end box shown: a box that counts down stops on it.
  plan.ShowLogButton = true;
  plan.ShowRepeat = plan.WaitForUser && end.Kind != psOK;
  return plan;
}

int EndBoxResult(TResultStatus kind, bool repeat, int selectedAction, bool showLog) {
  // A repeat wins over a cancel: 13, or 269 with the log.
  int result = repeat ? 13 : kind == psCancel ? 7 : GetActionResult(selectedAction);
  if (showLog)
    result += 256;
  return result;
}

QString DoneCaption(int secondsLeft) {
  return secondsLeft > 0 ? _("Done") + QStringLiteral(" (%1 s)").arg(secondsLeft) : _("Done");
}

} // namespace kelbrin
