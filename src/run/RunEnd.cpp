// End of a run: the time-stamp marker of the destination, old dated
// kept-copy folders, the end block that every run past its lock file goes
// through (shadow copy released, program after, end box or event-log entry,
// status and elapsed-time lines), and the result with the mail report and
// the bookkeeping of the last run.

#include "run/BackupRun.h"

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
#include "network/ExtFtp.h"
#include "store/DestStore.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"

#include <QDir>

#include <cstring>

namespace kelbrin {

namespace {

constexpr int DarkBlue = 0x503000; // red 0, green 48, blue 80
constexpr int Red = 255;

QString MarkerPath(const QString &dir) {
  return JoinPath(dir, QLatin1String(TimeStampFileName));
}

QString TimeText(const QDateTime &time) {
  return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString DeletedFilesText(int count) {
  return CountToText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), count,
                     false);
}

} // namespace

// ---- Marker ------------------------------------------------------------------------

double TBackupRun::ReadDestMarker() {
  return Destination.ReadMarker();
}

// The new marker replaces the old one in one step, so a run that cannot
// write it leaves the previous marker as it was.
bool TBackupRun::WriteDestMarker() {
  const double start = DaysFromDateTime(StartTime);
  if (Ftp && Model.Settings.BuFtp) {
    bool created = false;
    if (!FtpUseFolder(FtpBaseDir, true, created))
      return false;
  }
  TDestStore &dest = Destination.Store();
  if (!dest.WriteMarker(QString(), start).Ok())
    return false;
  return dest.SetTime(StoreMarkerName(), DateTimeToFileTime(start)).Ok();
}

bool TBackupRun::IsOnlyTimestampMarker(const QString &Dir) {
  const QStringList entries =
      QDir(Dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString &name : entries)
    if (name.compare(QLatin1String(TimeStampFileName), Qt::CaseInsensitive) != 0)
      return false;
  return true;
}

void TBackupRun::FinishDestination() {
  const TTaskSettings &s = Model.Settings;
  if (Simulate)
    return;
  if (s.BuFtp) {
    if (!Ftp)
      return;
    if (StepNr > 0 || ClearDest || s.WriteTsFile)
      (void)WriteDestMarker(); // an older marker stays when this fails
    if (s.UseVss && s.DestMode != dsmOneZip && !VssDocument.isEmpty() &&
        QFileInfo::exists(VssDocument)) {
      bool created = false;
      if (const int code = FtpUseFolder(FtpBaseDir, true, created)
                               ? Ftp->CopyFile(VssDocument, QLatin1String(VssBackupDocName))
                               : FtpErrConnect;
          code != 0)
        Log.WriteErrorToLog(QStringLiteral("B"),
                            FileErrorMessage(code, QLatin1String(VssBackupDocName)),
                            Ftp->IndyError(), QString());
    }
    (void)Ftp->IndyError();
    return;
  }
  if (StepNr == 0 && IsOnlyTimestampMarker(BaseDir)) {
    if (QFileInfo::exists(MarkerPath(BaseDir)))
      (void)XlDeleteFile(MarkerPath(BaseDir), true);
    if (!IsSameDir(BaseDir, DisplayDest) || ContainsPlaceholders(s.Destination))
      (void)XlRemoveDirectory(BaseDir);
    return;
  }
  if (StepNr > 0 || ClearDest || s.WriteTsFile)
    (void)WriteDestMarker();
  if (s.UseVss && s.DestMode != dsmOneZip && !VssDocument.isEmpty() &&
      QFileInfo::exists(VssDocument)) {
    const QString folder = CurDir.isEmpty() ? BaseDir : CurDir;
    try {
      XlCopyFileWithAttributes(VssDocument, JoinPath(folder, QLatin1String(VssBackupDocName)), -1,
                               0);
    } catch (const EKlError &e) {
      Log.WriteErrorToLog(QStringLiteral("B"), e.Message());
    }
  }
  if (!IsSameDir(CurDir, BaseDir) || s.DestMode == dsmOneDir) {
    const int error =
        SetDirLastWriteTime(BaseDir, DateTimeToFileTimeRaw(DaysFromDateTime(StartTime)), true);
    if (error != 0)
      Log.WriteErrorToLog(6, QStringLiteral("B"),
                          FileErrorMessage(feTimeStampWarning, BaseDir, TimeText(StartTime)),
                          error);
  }
}

// ---- Old dated folders ---------------------------------------------------------------

void TBackupRun::DeleteOldDatedFolders(const QString &Dir) {
  const TSecSettings &sec = Model.Settings.BakSec;
  if (Dir.isEmpty() || sec.AgeInWeeks <= 0 || sec.DirMode != sdRootDate)
    return;
  Log.WriteToLog(1,
                 QStringLiteral("    ") +
                     SafeFormat(_("Delete directories with security backups older than %u weeks"),
                                {sec.AgeInWeeks}));
  const QDate limit = Heute.addDays(-7 * sec.AgeInWeeks);
  const QString mask = sec.DirPrefix + sec.DirSuffix + QStringLiteral("-\?\?\?\?-\?\?-\?\?");
  int deleted = 0;
  const QDir dir(Dir);
  for (const QString &name :
       dir.entryList({mask}, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    const QString path = dir.filePath(name);
    if (QFileInfo(path).isSymLink())
      continue;
    double date = 0;
    const qsizetype dash = name.indexOf(u'-');
    if (dash < 0 || !TryGetNameDate(name, static_cast<int>(dash) + 2, date) ||
        DateTimeFromDays(date).date() >= limit)
      continue;
    if (Simulate)
      continue;
    if (DeleteDirectoryTree(path, true)) {
      Log.WriteToLog(2, QStringLiteral("  ->  ") +
                            SafeFormat(_("Directory was deleted: \"%s\""), {path}));
      ++deleted;
    } else {
      Log.WriteErrorToLog(QStringLiteral("B"),
                          SafeFormat(_("Error deleting directory: \"%s\""), {path}));
    }
  }
  if (deleted == 0)
    Log.WriteToLog(1, QStringLiteral("  ->  ") + _("No matching directories found"));
  else if (Log.ActMode == 1)
    Log.WriteToLog(1, QStringLiteral("  ->  ") +
                          CountToText(_("No directory deleted"), _("1 directory deleted"),
                                      _("%u directories deleted"), deleted, false));
}

// ---- End block -------------------------------------------------------------------------

QString TRunOutcome::CopySummary() const {
  return GetCopiedFilesText(Counters.CopiedCount, Counters.FileCount, Counters.CopiedBytes,
                            Counters.FileBytes);
}

QString TRunOutcome::ElapsedTimeText() const {
  const qint64 seconds = qMax<qint64>(0, StartTime.secsTo(EndTime));
  return QString::number(seconds / 3600).rightJustified(2, u'0') + u':' +
         QString::number(seconds / 60 % 60).rightJustified(2, u'0') + u':' +
         QString::number(seconds % 60).rightJustified(2, u'0');
}

void TBackupRun::EndRun() {
  if (EndDone)
    return;
  EndDone = true;
  ReleaseShadowCopy();
  Destination.CloseServer();
  EndTime = Host.Now();
  FOutcome = TakeOutcome();
  ExitStatus = FOutcome.EndExitStatus();
  Mail.LogAndAdd(1, ActionPrefix + _("End") + QStringLiteral(": ") + TimeText(EndTime) +
                        QStringLiteral(" - ") + RunDescription);

  Programs.RunAfter(FOutcome, ExitStatus, InterAct);
  Host.KeepAwake(false, false);
  ActionResult = GetActionResult(BuAction);
  // The program after was the last step: a cancel while it ran counts.
  FOutcome = TakeOutcome();
  const TRunOutcome &out = FOutcome;

  // A synchronisation that failed without a counted error or warning still
  // counts as a warning of the run.
  if (out.SyncFailed && out.Counters.ErrorCount == 0 && out.Counters.WarningCount == 0)
    FOutcome.Counters.WarningCount = Counters.WarningCount = 1;
  ReportEndStatus(out);
  EndNetConnection();
  WriteSummaryLines(out);
}

TRunOutcome TBackupRun::TakeOutcome() const {
  TRunOutcome out;
  out.Status = BuStatus;
  out.Failure = ErrorText;
  out.Counters = Counters;
  out.ExitCode = ExitCode.Code();
  out.SyncRun = SyncRun;
  out.SyncFailed = SyncFailed;
  out.Simulate = Simulate;
  out.StartTime = StartTime;
  out.EndTime = EndTime;
  return out;
}

void TBackupRun::ReleaseShadowCopy() {
  if (!VssThread)
    return;
  ReplSourceDrv.clear();
  Log.WriteToLog(1, ProgramPrefix + SafeFormat(_("Deleting Volume Shadow Copy for drive %s"),
                                               {VssThread->Drive()}));
  try {
    VssThread->DeleteShadowCopy();
  } catch (const EKlError &) {
    // The snapshot goes with the worker all the same.
  }
  VssThread.reset();
}

int TRunOutcome::EndExitStatus() const {
  if (Status != bsOK)
    return ecAborted;
  if (Counters.ErrorCount > 0 || Counters.WarningCount > 0 ||
      (ExitCode == ecOK && !Failure.isEmpty()))
    return ecErrors;
  return ExitCode;
}

void TBackupRun::ReportEndStatus(const TRunOutcome &Out) {
  const QString summary = Out.CopySummary();
  const TRunCounters &counts = Out.Counters;
  if (Out.Status != bsOK) {
    Progress.Close();
    const QString text = Out.Status == bsFull     ? _("Canceled because of full destination volume")
                         : Out.Status == bsBroken ? _("FTP connection lost!")
                                                  : _("Canceled by user");
    StatusText = text;
    Mail.Add(ErrorPrefix + text);
    // A destination that filled up is a failure of the backup, not a cancel.
    ExitCode.Report(Out.Status == bsFull ? ecErrors : ecAborted);
    if (WaitValue != -1)
      ActionResult =
          ShowRunStatus(psCancel, _("Backup completed"), text + QStringLiteral(" - ") + summary,
                        QStringLiteral(" "), counts.FileCount, counts.FileBytes, Red, WaitValue);
    else
      WriteEventLog(QStringLiteral("Kelbrin Backup"), evtError, 1, 0xC0000011, {text});
  } else {
    const QString status2 = Out.SyncFailed ? _("Warning: There were errors during synchronization!")
                                           : QStringLiteral(" ");
    if (!Out.Failure.isEmpty()) {
      ExitCode.ReportErrors();
      if (WaitValue != -1)
        ActionResult = ShowRunStatus(psError, _("Backup completed"), Out.Failure, QString(), 0, 0,
                                     Red, WaitValue);
      else
        WriteEventLog(QStringLiteral("Kelbrin Backup"), evtError, 1, 0xC0000011, {Out.Failure});
    } else if (counts.ErrorCount == 0 && counts.WarningCount == 0) {
      QString text = summary;
      if (Out.SyncRun && counts.SyncDeletedCount >= 1)
        text += QStringLiteral(" (") + DeletedFilesText(counts.SyncDeletedCount) + u')';
      ActionResult = ShowRunStatus(psOK, _("Backup completed"), text, status2, counts.FileCount,
                                   counts.FileBytes, DarkBlue, WaitValue);
      ErrorText = _("OK");
      RunOk = true;
    } else {
      if (counts.ErrorCount == 0) {
        ErrorText =
            CountToText(QString(), _("1 warning"), _("%u warnings"), counts.WarningCount, false) +
            _(" during backup");
      } else {
        ErrorText = CountToText(QString(), _("1 error"), _("%u errors"), counts.ErrorCount, false) +
                    _(" during backup");
        if (counts.SkippedBytes >= 1)
          ErrorText += QStringLiteral(" (") + SizeToText(counts.SkippedBytes) + u')';
        ExitCode.ReportErrors();
      }
      if (WaitValue == -1) {
        WriteEventLog(QStringLiteral("Kelbrin Backup"), evtError, 1, 0xC0000011, {ErrorText});
        ActionResult = Progress.Terminate();
      } else {
        ActionResult =
            ShowRunStatus(counts.ErrorCount == 0 ? psWarning : psError, _("Backup completed"),
                          ErrorText + QStringLiteral(" - ") + summary, status2, counts.FileCount,
                          counts.FileBytes, Red, WaitValue);
      }
      RunOk = true;
    }
    StatusText = ErrorText;
  }
}

void TBackupRun::EndNetConnection() {
  QString share, user;
  const int disconnected = CancelLastNetConnection(share, user);
  if (disconnected == 0)
    Log.WriteToLog(1,
                   ActionPrefix + SafeFormat(_("Connection as \"%1:s\" to \"%0:s\" was terminated"),
                                             {share, user}));
  else if (disconnected > 0)
    Log.WriteToLog(1,
                   ErrorPrefix + SafeFormat(_("Error on terminating the connection as \"%1:s\" to "
                                              "\"%0:s\": %2:s"),
                                            {share, user, GetSystemErrorText(disconnected)}));
}

void TBackupRun::WriteSummaryLines(const TRunOutcome &Out) {
  const QString status = QStringLiteral("  ") + _("Status: ");
  const QString indent(status.size(), u' ');
  QStringList lines;
  lines << status + StatusText + QStringLiteral(" - ") + _("Elapsed time: ") +
               Out.ElapsedTimeText();
  lines << indent + _("Backup: ") + Out.CopySummary();
  if (Out.SyncRun)
    lines << indent + _("Synchronization: ") + DeletedFilesText(Out.Counters.SyncDeletedCount);
  for (const QString &line : lines)
    Log.WriteToLog(1, line);
  SummaryText = lines.join(QStringLiteral("\r\n"));
}

// ---- Result ------------------------------------------------------------------------------

TBuResult TBackupRun::RunResult() {
  const TTaskSettings &s = Model.Settings;
  const TRunOutcome &out = FOutcome;
  if (ActionResult & 0x100) {
    if (Log.CurrentLogMode() != 0) {
      Log.FlushLogFile(1);
      // The same viewer as the log commands of the windows.
      ShowTaskLog(Log.LastLogFile, TTaskLogView{});
    } else {
      Interaction().MessageDialog(_("No log available!"), mtInformation);
    }
    ActionResult &= ~0x100;
  }
  static const char *const actionTexts[] = {
      "The system will be shut down!", "The user will be logged off!",
      "The system will enter the standby state!", "The system will enter the hibernate state!"};
  if (ActionResult >= 9 && ActionResult <= 12)
    Mail.LogAndAdd(1, ActionPrefix + _(actionTexts[ActionResult - 9]));
  if (!RunOk) {
    Model.RestoreDirCounts();
  } else if (AutoNr >= 1 && AutoNr <= static_cast<int>(Host.AutoTasks.size())) {
    TAutoTask &task = Host.AutoTasks[static_cast<size_t>(AutoNr - 1)];
    if (task.SchedProps.StepMode >= 1)
      task.SchedProps.LastZyk = task.SchedProps.AktZyk;
    task.LastTime = DaysFromDateTime(out.StartTime);
  }
  if (Programs.Failed())
    StatusText += QStringLiteral(" (") + _("External program failed") + u')';
  try {
    SendReport({s.MailMode, s.MailData, out.StartTime, out.EndTime, Model.LoadedTaskName,
                _("Backup on "), SummaryText, QStringLiteral("  ") + _("Status: ") + StatusText,
                out.Counters.ErrorCount >= 1 || !RunOk, InterAct});
  } catch (const std::exception &e) {
    Log.WriteToLog(1, ErrorPrefix + _("Sending mail") + QStringLiteral(" (") +
                          QString::fromLocal8Bit(e.what()) + u')');
    ++Counters.WarningCount;
  }
  // A run that failed or was cancelled ends as an error unless the end box
  // chose an end action or a repeat.
  const TBuResult chosen = ResultToBuResult(ActionResult);
  if (RunOk)
    return chosen;
  return chosen == brOK ? brError : chosen;
}

} // namespace kelbrin
