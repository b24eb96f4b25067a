// The end of a run (TRunEnd, RunEnd.h): its end block, the run's result and
// the shadow copy's release.

#include "run/RunEnd.h"
#include "run/RunExitCode.h"
#include "run/RunHost.h"
#include "run/RunMail.h"
#include "run/RunPrograms.h"
#include "run/RunReport.h"
#include "run/RunResults.h"
#include "run/RunState.h"

#include "copyengine/VssUtils.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/LogView.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinNet.h"
#include "foundation/XlFileUtils.h"
#include "store/DestStore.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"

#include <QDir>

#include <cstring>

namespace kelbrin {

namespace {

constexpr int DarkBlue = 0x503000; // red 0, green 48, blue 80
// Red sits in the low byte here, so 255 is 0x0000FF, pure red; 0xFF0000 would come out blue.
constexpr int Red = 255;

QString TimeText(const QDateTime &time) {
  return DateTimeToStr(time);
}

QString DeletedFilesText(int count) {
  return CountToText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), count,
                     false);
}

} // namespace

// ---- End block -------------------------------------------------------------------------

void TRunEnd::Run() {
  // The flag is set before the first step, so a second call returns at once even if it comes from
  // within one of the steps. Only Begin() opens the block again.
  if (FDone)
    return;
  FDone = true;
  F.Release();
  V.EndTime = F.Host.Now();
  // This first outcome serves the program after: ExitStatus is computed from it and stays as it
  // is, even if the run is cancelled while that program runs.
  FOutcome = F.TakeOutcome();
  V.ExitStatus = ExitValue(FOutcome.EndExitStatus());
  F.Mail.LogAndAdd(TLogLevel::Short, ActionPrefix + _("End") + QStringLiteral(": ") +
                                         TimeText(V.EndTime) + QStringLiteral(" - ") +
                                         S.Description);

  F.Programs.RunAfter(FOutcome, V.ExitStatus, S.InterAct);
  F.Host.KeepAwake(false, false);
  // The preset choice. It stands where ShowEndBox neither shows a box nor closes the progress
  // window, which is the case for a stopped or failed run with WaitValue -1.
  V.ActionResult = GetActionResult(S.BuAction);
  // The program after was the last step: a cancel while it ran counts.
  FOutcome = F.TakeOutcome();
  // A reference, not a copy: when FOutcome is taken again below, out shows the new counters to all
  // later steps.
  const TRunOutcome &out = FOutcome;

  // A synchronisation that failed without a counted error or warning still
  // counts as a warning of the run.
  if (out.SyncFailed && out.Counters.ErrorCount == 0 && out.Counters.WarningCount == 0) {
    // The outcome is a snapshot, so it must be taken again to contain the warning. With 0 errors
    // and 0 warnings before, JudgeCompleted then sees 1 warning and reports "1 warning during
    // backup" instead of "OK".
    F.Results.AddWarning();
    FOutcome = F.TakeOutcome();
  }
  // Must come before WriteSummaryLines, which prints the V.StatusText set here.
  const TEndBox box = JudgeStatus(out);
  EndNetConnection();
  WriteSummaryLines(out);
  // On disk before the end box waits for a person.
  if (F.Record)
    F.Record();
  ShowEndBox(box);
}

// A stop outranks a failure: with any status but bsOK, Out.Failure is not looked at.
TRunEnd::TEndBox TRunEnd::JudgeStatus(const TRunOutcome &Out) {
  return Out.Status != bsOK ? JudgeStopped(Out) : JudgeCompleted(Out);
}

// Leaves V.RunOk false as Begin() set it, so Result() puts the folder counters back and does not
// record a last run.
TRunEnd::TEndBox TRunEnd::JudgeStopped(const TRunOutcome &Out) {
  const TRunCounters &counts = Out.Counters;
  // Closed here because a stopped run without a box leaves Terminate false, so ShowEndBox would
  // not close the window.
  F.Progress.Close();
  const QString text = Out.Status == bsFull     ? _("Canceled because of full destination volume")
                       : Out.Status == bsBroken ? _("FTP connection lost!")
                                                : _("Canceled by user");
  V.StatusText = text;
  F.Mail.Add(ErrorPrefix + text);
  // A destination that filled up is a failure of the backup, not a cancel.
  F.ExitCode.Report(Out.Status == bsFull ? TExitCode::Errors : TExitCode::Aborted);
  TEndBox box;
  box.Show = S.WaitValue != -1;
  box.Mode = psCancel;
  box.Hint = _("Backup completed");
  box.Status1 = text + QStringLiteral(" - ") + Out.CopySummary();
  box.Status2 = QStringLiteral(" ");
  box.FileCount = counts.FileCount;
  box.ByteCount = counts.FileBytes;
  box.Color = Red;
  box.EventText = text;
  return box;
}

// The order of the cases matters: a failure of the whole run hides the counts, and "OK" needs both
// counts at zero. RunOk becomes true in every case but the failure.
TRunEnd::TEndBox TRunEnd::JudgeCompleted(const TRunOutcome &Out) {
  const QString summary = Out.CopySummary();
  const TRunCounters &counts = Out.Counters;
  TEndBox box;
  box.Hint = _("Backup completed");
  box.Status2 = Out.SyncFailed ? _("Warning: There were errors during synchronization!")
                               : QStringLiteral(" ");
  box.FileCount = counts.FileCount;
  box.ByteCount = counts.FileBytes;
  box.Color = Red;
  // The status line: the failure of the whole run, "OK", or the count of
  // errors or warnings.
  QString status = Out.Failure;
  if (!Out.Failure.isEmpty()) {
    // ReportErrors instead of Report, so that a code already set for a closer cause is kept.
    F.ExitCode.ReportErrors();
    box.Show = S.WaitValue != -1;
    box.Mode = psError;
    box.Status1 = box.EventText = Out.Failure;
    box.Status2.clear();
    // The counts and the synchronisation warning set above are dropped; the box tells the failure
    // alone.
    box.FileCount = box.ByteCount = 0;
  } else if (counts.ErrorCount == 0 && counts.WarningCount == 0) {
    QString text = summary;
    if (Out.SyncRun && counts.SyncDeletedCount >= 1)
      text += QStringLiteral(" (") + DeletedFilesText(counts.SyncDeletedCount) + u')';
    // The box handles the quiet modes itself.
    box.Show = true;
    box.Mode = psOK;
    if (Out.Simulate)
      box.Hint = _("Simulation completed");
    box.Status1 = text;
    box.Color = DarkBlue;
    status = _("OK");
    V.RunOk = true;
  } else {
    // Errors hide warnings: 2 errors and 5 warnings read "2 errors during backup". The empty text
    // for a count of zero is not reached, as the count used is at least 1 here.
    if (counts.ErrorCount == 0) {
      status =
          CountToText(QString(), _("1 warning"), _("%u warnings"), counts.WarningCount, false) +
          _(" during backup");
    } else {
      status = CountToText(QString(), _("1 error"), _("%u errors"), counts.ErrorCount, false) +
               _(" during backup");
      if (counts.SkippedBytes >= 1)
        status += QStringLiteral(" (") + SizeToText(counts.SkippedBytes) + u')';
      // Inside the error case only: a run with nothing but warnings leaves the exit code alone.
      F.ExitCode.ReportErrors();
    }
    box.Show = S.WaitValue != -1;
    // Without a box the choice comes from closing the progress window.
    box.Terminate = !box.Show;
    box.Mode = counts.ErrorCount == 0 ? psWarning : psError;
    box.Status1 = status + QStringLiteral(" - ") + summary;
    box.EventText = status;
    V.RunOk = true;
  }
  V.StatusText = status;
  return box;
}

void TRunEnd::ShowEndBox(const TEndBox &Box) {
  if (Box.Show) {
    V.ActionResult = F.ShowStatus(Box.Mode, Box.Hint, Box.Status1, Box.Status2, Box.FileCount,
                                  Box.ByteCount, Box.Color);
    return;
  }
  // Reached only with a failure, a stop, errors or warnings, since a run without any of them has
  // Show set.
  WriteEventLog(QStringLiteral("Kelbrin Backup"), evtError, 1, 0xC0000011, {Box.EventText});
  if (Box.Terminate)
    V.ActionResult = F.Progress.Terminate();
}

void TRunEnd::EndNetConnection() {
  QString share, user;
  // The call fills share and user. 0 means disconnected, a positive value is a system error code,
  // and a negative one is passed over without a log line.
  const int disconnected = CancelLastNetConnection(share, user);
  if (disconnected == 0)
    F.Log.WriteToLog(
        TLogLevel::Short,
        ActionPrefix +
            SafeFormat(_("Connection as \"%1:s\" to \"%0:s\" was terminated"), {share, user}));
  else if (disconnected > 0)
    F.Log.WriteToLog(TLogLevel::Short,
                     ErrorPrefix +
                         SafeFormat(_("Error on terminating the connection as \"%1:s\" to "
                                      "\"%0:s\": %2:s"),
                                    {share, user, GetSystemErrorText(disconnected)}));
}

void TRunEnd::WriteSummaryLines(const TRunOutcome &Out) {
  const QString status = QStringLiteral("  ") + _("Status: ");
  // As wide as the label in the current language, so the lines below align with the status text: "
  // Status: " gives 10 spaces.
  const QString indent(status.size(), u' ');
  QStringList lines;
  lines << status + V.StatusText + QStringLiteral(" - ") + _("Elapsed time: ") +
               Out.ElapsedTimeText();
  lines << indent + _("Backup: ") + Out.CopySummary();
  // Written for 0 deleted files too, while the end box mentions deletions only from 1 on.
  if (Out.SyncRun)
    lines << indent + _("Synchronization: ") + DeletedFilesText(Out.Counters.SyncDeletedCount);
  for (const QString &line : lines)
    F.Log.WriteToLog(TLogLevel::Short, line);
  V.SummaryText = lines.join(QStringLiteral("\r\n"));
}

// ---- Result ------------------------------------------------------------------------------

TBuResult TRunEnd::Result() {
  const TTaskSettings &s = F.Model.Settings;
  // The outcome that Run() took last, so Run() must have come before.
  const TRunOutcome &out = FOutcome;
  // Bit 0x100 asks for the log on top of the choice itself. It is cleared afterwards because the
  // comparisons below need the bare value: 0x109 becomes 9, the shutdown.
  if (V.ActionResult & 0x100) {
    if (F.Log.CurrentLogMode() != lgOff) {
      // Lines still buffered must be in the file before the viewer opens it.
      F.Log.FlushLogFile(TLogLevel::Short);
      // The same viewer as the log commands of the windows.
      ShowTaskLog(F.Log.LastLogFile, TTaskLogView{}, F.State.Ask());
    } else {
      F.State.Ask().MessageDialog(_("No log available!"), mtInformation);
    }
    V.ActionResult &= ~0x100;
  }
  // In the order of the action values 9 to 12, which index it less 9: 9 takes the shutdown text,
  // 12 the hibernate text. Translated only when used.
  static const char *const actionTexts[] = {
      "The system will be shut down!", "The user will be logged off!",
      "The system will enter the standby state!", "The system will enter the hibernate state!"};
  if (V.ActionResult >= 9 && V.ActionResult <= 12)
    F.Mail.LogAndAdd(TLogLevel::Short, ActionPrefix + _(actionTexts[V.ActionResult - 9]));
  if (!V.RunOk) {
    F.Model.RestoreDirCounts();
  } else if (S.AutoNr >= 1 && S.AutoNr <= static_cast<int>(F.Host.AutoTasks.size())) {
    // AutoNr counts from 1, the vector from 0.
    TAutoTask &task = F.Host.AutoTasks[static_cast<size_t>(S.AutoNr - 1)];
    if (task.SchedProps.StepMode >= 1)
      task.SchedProps.LastZyk = task.SchedProps.AktZyk;
    // The start counts, not the end, so the length of a run does not shift its last time.
    task.LastTime = DaysFromDateTime(out.StartTime);
  }
  // The summary lines are already written, so this addition reaches the report's status line but
  // not SummaryText or the log's status line.
  if (F.Programs.Failed())
    V.StatusText += QStringLiteral(" (") + _("External program failed") + u')';
  try {
    // The error flag is wider than RunOk: a run that went through with a single file error is
    // still reported as one with errors.
    F.SendReport({s.MailMode, s.MailData, out.StartTime, out.EndTime, F.Model.LoadedTaskName,
                  _("Backup on "), V.SummaryText,
                  QStringLiteral("  ") + _("Status: ") + V.StatusText,
                  out.Counters.ErrorCount >= 1 || !V.RunOk, S.InterAct});
  } catch (const std::exception &e) {
    F.Log.WriteToLog(TLogLevel::Short, ErrorPrefix + _("Sending mail") + QStringLiteral(" (") +
                                           QString::fromLocal8Bit(e.what()) + u')');
    // A report that fails costs a warning, not the run: RunOk and the result below stay as they
    // are.
    F.Results.AddWarning();
  }
  // A run that failed or was cancelled ends as an error unless the end box
  // chose an end action or a repeat.
  const TBuResult chosen = ResultToBuResult(V.ActionResult);
  if (V.RunOk)
    return chosen;
  // Only a plain OK turns into an error; any other choice is passed on.
  return chosen == brOK ? brError : chosen;
}

} // namespace kelbrin
