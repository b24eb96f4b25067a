/*
 * Turns a task file into the texts, icon numbers and colour that describe it, without touching a
 * widget. ReadTaskInfo resolves the list entry to a file, reads its summary once, and derives the
 * fields from that. The order counts: the archive name feeds the destination, the destination
 * gives the state, and the state decides the colour and the log hint.
 */
#include "mainwindow/ui/TaskInfo.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlExceptions.h"
#include "foundation/KlTaskNames.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "run/ScheduleTexts.h"
#include "task/TaskFileFacts.h"
#include "task/TaskFileSummary.h"
#include "task/TaskTypes.h"

#include <QFileInfo>

namespace kelbrin {

// Any state other than the two named here, local included, gets the green.
QColor DestinationStateColor(int state, bool darkStyle) {
  switch (state) {
  case dsNetwork:
    return darkStyle ? QColor(173, 216, 230) : QColor(0, 0, 255);
  case dsNotAvailable:
    return darkStyle ? QColor(255, 160, 122) : QColor(255, 0, 0);
  default:
    return darkStyle ? QColor(144, 238, 144) : QColor(0, 128, 0);
  }
}

// Three outcomes can be told apart: Exists after a full read, ReadError when reading failed, and
// neither for an empty entry or a missing file. A missing file still has TaskFile and Name filled
// in.
TTaskInfo ReadTaskInfo(const QString &entry, const std::vector<TAutoTask> &schedules,
                       bool darkStyle) {
  TTaskInfo info;
  info.StateColor = QColor(0, 128, 0);
  if (entry.isEmpty())
    return info;
  info.TaskFile = ExpandTaskFileName(entry, QString::fromLatin1(BackupTaskExt));
  info.Name = QFileInfo(info.TaskFile).completeBaseName();
  if (!QFileInfo(info.TaskFile).isFile())
    return info;
  try {
    const TTaskFileSummary task = ReadTaskFileSummary(info.TaskFile);
    info.Note = task.Note;
    // Compression alone gives 1 and with encryption 2, encryption alone gives 0; with neither,
    // ModeIcon keeps its -1.
    if (task.Compress)
      info.ModeIcon = task.Encrypt < 1 ? 1 : 2;
    else if (task.Encrypt != 0)
      info.ModeIcon = 0;
    // Indexed by ModeIcon, so the order must match its numbers.
    static const char *const modeHints[] = {"Encrypt files", "Compress files",
                                            "Encrypt and compress files"};
    if (info.ModeIcon >= 0)
      info.ModeHint = _(modeHints[info.ModeIcon]);
    info.UserIcon = task.HasUser;
    // A program before or after is on by its bit, not by its other settings.
    info.ExecIcon = (task.ProgramWaits & epEnabled) != 0;
    info.MailIcon = task.SendMail > 0;
    info.SecIcon = task.KeepsCopies;
    // Stays empty unless the task writes an archive, and the code below uses that as its test. The
    // name "data" becomes "data.zip", while "Data.ZIP" is kept because the ending is compared
    // without regard to case.
    QString zip;
    if (IsZipDestMode(task.DestMode)) {
      zip = task.ZipName;
      if (zip.isEmpty())
        zip = GetDefaultZipName();
      if (!zip.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        zip += QStringLiteral(".zip");
    }
    info.Medium = task.Medium;
    const QString dest = task.Destination;
    // A server destination leaves DestFolder empty and keeps DestTag at 2 even when an archive
    // name is added.
    if (MediumTraits(info.Medium).ServerAddress) {
      info.Destination = task.FtpUrl;
      info.DestTag = 2;
      if (!zip.isEmpty())
        info.Destination += u'/' + zip;
      info.StateText = _("Backup destination on FTP server");
      info.State = dsNetwork;
    } else {
      info.Destination = dest;
      info.DestFolder = dest;
      if (!zip.isEmpty()) {
        info.Destination = AddPathDelimiter(dest) + zip;
        info.DestTag = 1;
      }
      // Also supplies info.State, so it has to run before the colour and the log hint are worked
      // out.
      info.StateText = GetDestinationInfo(dest, info.State);
    }
    info.StateColor = DestinationStateColor(info.State, darkStyle);
    info.DestHint = _("Directories to be backed up") + QStringLiteral(":\n") +
                    QString(task.DirSummary).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    info.LogMode = task.LogMode;
    info.LogLine = _("Log: ") + GetLogModeText(info.LogMode);
    info.Method = _("Method: ") + GetDestModeText(task.DestMode, task.ZipSize);
    info.ModeLine = task.ModeText;
    const QString &last = task.LastBackup;
    const QString &logName = task.LogName;
    // A log kept at a destination that cannot be reached is shown by its stored name, with
    // "%dest%" left in, instead of a resolved path.
    if (info.State == dsNotAvailable &&
        logName.startsWith(QStringLiteral("%dest%"), Qt::CaseInsensitive))
      info.LogHint = _("Log not available") + QStringLiteral(":\n") + logName;
    else
      info.LogHint = _("Show log file") + QStringLiteral(":\n") + GetTaskLogFile(info.TaskFile);
    if (!last.trimmed().isEmpty())
      info.LastBackup = _("Last backed up:") + u' ' + last;
    int n = 0;
    // Within the loop, task is the schedule and hides the file summary of the same name. Each
    // entry has a running number in front and the schedule's own position in brackets: matches at
    // the second and fifth place give "1: ... (2)" and "2: ... (5)", with ScheduleNumbers 2 and 5.
    for (size_t j = 0; j < schedules.size() && j < 16; ++j) {
      const TAutoTask &task = schedules[j];
      if (task.TaskName.isEmpty() ||
          QFileInfo(task.TaskPath)
                  .absoluteFilePath()
                  .compare(QFileInfo(info.TaskFile).absoluteFilePath(), Qt::CaseInsensitive) != 0)
        continue;
      info.Schedules.append(QString::number(++n) + QStringLiteral(": ") + ScheduleText(task) +
                            QStringLiteral(" (") + QString::number(j + 1) + u')');
      info.ScheduleNumbers.append(int(j) + 1);
    }
    // Set last, so a read that fails part way never counts as existing.
    info.Exists = true;
  } catch (const EKlError &) {
    // Fields filled before the failure keep their values; the name is replaced by the error text.
    // Exceptions of other types pass on to the caller.
    info.ReadError = true;
    info.Name = _("Error reading backup task!");
  }
  return info;
}

} // namespace kelbrin
