#include "mainwindow/ui/TaskInfo.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlExceptions.h"
#include "foundation/KlTaskNames.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "run/ScheduleTexts.h"
#include "task/FtpParams.h"
#include "task/TaskTypes.h"

#include <QFileInfo>

namespace kelbrin {

namespace {

const QString Global = QStringLiteral("Global");

QString CommaText(const QStringList &lines) {
  QStringList items;
  for (const QString &line : lines) {
    if (line.contains(u',') || line.contains(u'"') || line.startsWith(u' ') ||
        line.endsWith(u' ') || line.isEmpty()) {
      QString quoted = line;
      quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
      items.append(u'"' + quoted + u'"');
    } else {
      items.append(line);
    }
  }
  return items.join(u',');
}

} // namespace

QString EncodeTaskNote(const QStringList &lines) {
  QString text = CommaText(lines);
  text.replace(u'%', QStringLiteral("%25"));
  text.replace(u'"', QStringLiteral("%22"));
  text.replace(u'#', QStringLiteral("%23"));
  return text;
}

QStringList DecodeTaskNote(const QString &stored, bool coded) {
  QString text = stored;
  if (coded) {
    text.replace(QStringLiteral("%22"), QStringLiteral("\""));
    text.replace(QStringLiteral("%23"), QStringLiteral("#"));
    text.replace(QStringLiteral("%25"), QStringLiteral("%"));
  } else {
    text.replace(u'#', u'"');
  }
  QStringList lines;
  QString rest = text;
  do {
    lines.append(ReadNextQuotedItem(rest, u','));
  } while (!rest.trimmed().isEmpty());
  return lines;
}

QString ReadTaskNote(const QString &taskFile) {
  return DecodeTaskNote(ReadIniString(taskFile, Global, QStringLiteral("Note"), QString()),
                        ReadIniInteger(taskFile, Global, QStringLiteral("NoteCoding"), 0) == 1)
      .join(u'\n');
}

bool WriteTaskNote(const QString &taskFile, const QStringList &lines, QString *errorText) {
  return WriteIniString(taskFile, Global, QStringLiteral("Note"), EncodeTaskNote(lines),
                        errorText) &&
         WriteIniInteger(taskFile, Global, QStringLiteral("NoteCoding"), 1, errorText);
}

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
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(info.TaskFile);
    info.Note = DecodeTaskNote(ini.ReadString(Global, QStringLiteral("Note"), QString()),
                               ini.ReadInteger(Global, QStringLiteral("NoteCoding"), 0) == 1);
    const int encrypt = ini.ReadInteger(Global, QStringLiteral("Encrypt"), 0);
    const bool compress = ini.ReadBool(Global, QStringLiteral("Compress"), false);
    if (compress)
      info.ModeIcon = encrypt < 1 ? 1 : 2;
    else if (encrypt != 0)
      info.ModeIcon = 0;
    static const char *const modeHints[] = {"Encrypt files", "Compress files",
                                            "Encrypt and compress files"};
    if (info.ModeIcon >= 0)
      info.ModeHint = _(modeHints[info.ModeIcon]);
    info.UserIcon =
        !ini.ReadString(QStringLiteral("User"), QStringLiteral("Username"), QString()).isEmpty();
    // A program before or after is on by its bit, not by its other settings.
    info.ExecIcon = (ini.ReadInteger(Global, QStringLiteral("PreWait"), 0) & epEnabled) != 0 ||
                    (ini.ReadInteger(Global, QStringLiteral("PostWait"), 0) & epEnabled) != 0;
    info.MailIcon = ini.ReadInteger(Global, QStringLiteral("SendMail"), 0) > 0;
    info.SecIcon = ini.ReadBool(Global, QStringLiteral("SyncFiles"), false) ||
                   ini.ReadBool(Global, QStringLiteral("BakFiles"), false);
    const int destMode = ini.ReadInteger(Global, QStringLiteral("DestMode"), 0);
    QString zip;
    if (IsZipDestMode(destMode)) {
      zip = ini.ReadString(Global, QStringLiteral("ZipName"), QString()).trimmed();
      if (zip.isEmpty())
        zip = GetDefaultZipName();
      if (!zip.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        zip += QStringLiteral(".zip");
    }
    info.FtpBackup = ini.ReadBool(QStringLiteral("Ftp"), QStringLiteral("FtpBackup"), false);
    const QString dest = ini.ReadString(Global, QStringLiteral("Destination"), QString());
    if (info.FtpBackup) {
      info.Destination = GetTaskFtpUrl(info.TaskFile);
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
      info.StateText = GetDestinationInfo(dest, info.State);
    }
    info.StateColor = DestinationStateColor(info.State, darkStyle);
    info.DestHint = _("Directories to be backed up") + QStringLiteral(":\n") +
                    GetTaskDirSummary(ini).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    info.LogMode = ini.ReadInteger(Global, QStringLiteral("LogFile"), 1);
    info.LogLine = _("Log: ") + GetLogModeText(info.LogMode);
    info.Method = _("Method: ") +
                  GetDestModeText(destMode, ini.ReadInt64(Global, QStringLiteral("ZipSize"), 0));
    info.ModeLine = GetTaskModeText(ini);
    const QString last = ini.ReadString(Global, QStringLiteral("LastBackup"), QString());
    const QString logName = ini.ReadString(Global, QStringLiteral("LogName"), QString());
    if (info.State == dsNotAvailable &&
        logName.startsWith(QStringLiteral("%dest%"), Qt::CaseInsensitive))
      info.LogHint = _("Log not available") + QStringLiteral(":\n") + logName;
    else
      info.LogHint = _("Show log file") + QStringLiteral(":\n") + GetTaskLogFile(info.TaskFile);
    if (!last.trimmed().isEmpty())
      info.LastBackup = _("Last backed up:") + u' ' + last;
    int n = 0;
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
    info.Exists = true;
  } catch (const EKlError &) {
    info.ReadError = true;
    info.Name = _("Error reading backup task!");
  }
  return info;
}

} // namespace kelbrin
