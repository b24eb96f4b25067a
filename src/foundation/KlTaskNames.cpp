#include "foundation/KlTaskNames.h"

#include "foundation/HistoryList.h"
#include "foundation/IniFileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "platform/NativeNames.h"

#include <QFileInfo>
#include <algorithm>
#include <optional>

namespace kelbrin {

namespace {

const QString TaskNamePlaceholder = QStringLiteral("%taskname%");
const QString DestPlaceholder = QStringLiteral("%dest%");
const QString GlobalSection = QStringLiteral("Global");

QString TaskFolder() {
  return ProgramContext().TaskFolder;
}

QString DefaultLogFile() {
  return ProgramContext().DefaultLogFile;
}

QString RelativeTaskName(const QString &path) {
  const QString folder = TaskFolder();
  return folder.isEmpty() ? path : MakeRelativePath(folder, path);
}

// The task file name without folder and its last extension, as one name.
QString TaskName(const QString &taskFile) {
  return SafeNameValue(QFileInfo(taskFile).completeBaseName());
}

std::optional<TUnicodeIniFile> OpenTaskFile(const QString &fileName) {
  if (fileName.isEmpty() || !PathIsFile(fileName))
    return std::nullopt;
  try {
    return TUnicodeIniFile::CreateForRead(fileName);
  } catch (const EKlError &) {
    return std::nullopt;
  }
}

// A relative log name lies in the log folder. A name that expands to nothing
// (or to a folder) cannot be a log file: the default log file is used then.
QString PlaceLogName(const QString &name) {
  if (name.trimmed().isEmpty() || name.endsWith(u'/'))
    return DefaultLogFile();
  return IsAbsolutePath(name) ? name : GetLogDir() + name;
}

} // namespace

QString ExpandTaskFileName(const QString &name, const QString &ext) {
  if (name.isEmpty())
    return QString();
  const QString path = MakeAbsolutePath(TaskFolder(), ExpandPathPlaceholders(name));
  return SetExt(path, ext.startsWith(u'.') ? ext.mid(1) : ext, 0);
}

QString AddTaskHistory(THistoryList &history, const QString &path) {
  history.RemString(path);
  const QString name = RelativeTaskName(path);
  history.AddString(name);
  return name;
}

void FillHistoryFromList(const TTaskList &tasks, THistoryList &history) {
  history.ClearAll();
  for (qsizetype i = tasks.size() - 1; i >= 0; --i) {
    if (!tasks[i].Object.isValid())
      history.AddString(tasks[i].Name);
  }
}

void InsertTaskName(TTaskList &tasks, const QString &path, int position, const QVariant &object) {
  const QString name = RelativeTaskName(path);
  qsizetype index = -1;
  for (qsizetype i = 0; i < tasks.size(); ++i) {
    if (tasks[i].Name == name) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    tasks.insert(std::clamp<qsizetype>(position, 0, tasks.size()), TTaskListItem{name, object});
  } else if (index > 0 && position < 0) {
    tasks.removeAt(index);
    tasks.prepend(TTaskListItem{name, object});
  }
}

QString GetCommaItemAt(const QString &list, int position) {
  qsizetype i = std::clamp<qsizetype>(position, 0, list.size()); // 1-based; 0: before the start
  while (i > 0 && list.at(i - 1) != u',')
    --i;
  const qsizetype start = i; // 0-based index of the item's first character
  const qsizetype end = list.indexOf(u',', start);
  return end < 0 ? list.mid(start) : list.mid(start, end - start);
}

QString GetTaskKindName(const QString &list) {
  QString rest = list;
  const QString ext = ExtractExt(ReadNextQuotedItem(rest, u',', u'"').trimmed()).toLower();
  if (ext == QLatin1String(VerifyJobExt))
    return _("Verify task");
  if (ext == QLatin1String(RestoreJobExt))
    return _("Restore task");
  if (ext == QLatin1String(CleanupJobExt))
    return _("Clean-up task");
  return _("Backup task");
}

QString GetDefaultZipName() {
  return QLatin1String(DefaultZipName);
}

QString GetTaskLogFile(const QString &taskFile) {
  const std::optional<TUnicodeIniFile> ini = OpenTaskFile(taskFile);
  if (!ini)
    return DefaultLogFile();
  QString name = ini->ReadString(GlobalSection, QStringLiteral("LogName"), QString());
  if (name.isEmpty())
    return DefaultLogFile();
  name.replace(TaskNamePlaceholder, TaskName(taskFile), Qt::CaseInsensitive);
  QString dest = ini->ReadString(GlobalSection, QStringLiteral("Destination"), QString());
  const bool inDest = name.startsWith(DestPlaceholder, Qt::CaseInsensitive);
  if (inDest && !IsPathAvailable(dest))
    return DefaultLogFile(); // a log in a destination that is not there cannot be written
  if (inDest) {
    const int count = ini->ReadInteger(GlobalSection, QStringLiteral("BackupCount"), 1);
    const QString volume =
        ini->ReadString(QStringLiteral("Dir000"), QStringLiteral("Volume"), QString());
    QString label;
    (void)ResolveVolumePath(dest, label, false, Nobody());
    name = ExpandLogPlaceholders(name, ExpandDestPlaceholders(dest, volume, count));
  } else {
    name = ExpandLogPlaceholders(name, dest);
  }
  return PlaceLogName(name);
}

QString GetJobLogFile(const QString &section, const QString &jobFile) {
  const std::optional<TUnicodeIniFile> ini = OpenTaskFile(jobFile);
  if (!ini)
    return DefaultLogFile();
  QString name = ini->ReadString(section, QStringLiteral("LogName"), QString());
  if (name.isEmpty())
    return DefaultLogFile();
  name = ExpandLogPlaceholders(name, QString());
  name.replace(TaskNamePlaceholder, TaskName(jobFile), Qt::CaseInsensitive);
  return PlaceLogName(name);
}

QString MakeLogFileName(const QString &logTemplate, const QString &taskFile, const QString &dest,
                        bool intoLogDir) {
  if (logTemplate.isEmpty())
    return QString();
  QString name = logTemplate;
  if (name.contains(TaskNamePlaceholder, Qt::CaseInsensitive)) {
    if (taskFile.isEmpty())
      return QString();
    name.replace(TaskNamePlaceholder, TaskName(taskFile), Qt::CaseInsensitive);
  }
  if (!name.startsWith(DestPlaceholder, Qt::CaseInsensitive))
    name = ExpandLogPlaceholders(name, dest);
  else if (IsPathAvailable(dest))
    name = ExpandLogPlaceholders(name, GetResolvedPath(dest, false, Nobody()));
  else
    name = DefaultLogFile();
  if (intoLogDir && !name.isEmpty() && !IsAbsolutePath(name))
    name = GetLogDir() + name;
  return name;
}

QString MakeTaskLogName(const QString &logTemplate, const QString &taskFile) {
  return MakeLogFileName(logTemplate, taskFile, QString(), false);
}

QString MakeDestLogName(const QString &logTemplate, const QString &taskFile, const QString &dest) {
  return MakeLogFileName(logTemplate, taskFile, dest, false);
}

QString MakeLogPath(const QString &logTemplate, const QString &taskFile, bool intoLogDir) {
  return MakeLogFileName(logTemplate, taskFile, QString(), intoLogDir);
}

QString GetTaskDirSummary(const TUnicodeIniFile &ini) {
  const int dirCount = ini.ReadInteger(GlobalSection, QStringLiteral("DirCount"), 0);
  if (dirCount <= 0)
    return _("No directory specified!");
  QStringList lines;
  qint64 files = 0;
  qint64 bytes = 0;
  for (int i = 0; i < dirCount; ++i) {
    const QString section = QStringLiteral("Dir%1").arg(i, 3, 10, QLatin1Char('0'));
    if (!ini.ReadBool(section, QStringLiteral("Enabled"), false))
      continue;
    QString source = ini.ReadString(section, QStringLiteral("Source"), QString());
    const QString volume = ini.ReadString(section, QStringLiteral("Volume"), QString());
    if (!volume.isEmpty())
      source = SetVolumeLabelPath(source, volume);
    while (source.size() > 1 && source.endsWith(u'/'))
      source.chop(1);
    lines << QStringLiteral("  ") + source;
    files += ini.ReadInt64(section, QStringLiteral("FileCount"), 0);
    const quint64 high =
        quint64(ini.ReadInt64(section, QStringLiteral("ByteCountH"), 0)) & 0xFFFFFFFFu;
    const quint64 low =
        quint64(ini.ReadInt64(section, QStringLiteral("ByteCountL"), 0)) & 0xFFFFFFFFu;
    bytes += qint64((high << 32) | low);
  }
  const QString total = CountToTextStr(_("No files"), _("1 file totaling %s"),
                                       _("%u files totaling %s"), files, SizeToText(bytes), true);
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n  ") + total;
}

QString GetTaskModeText(const TUnicodeIniFile &ini) {
  const QString backupMode = _("Backup mode") + QStringLiteral(": ");
  if (ini.ReadBool(GlobalSection, QStringLiteral("ClearDest"), false)) {
    const bool useArch = ini.ReadBool(GlobalSection, QStringLiteral("UseArch"), false);
    const bool archBit = ini.ReadBool(GlobalSection, QStringLiteral("ArchBit"), false);
    const int mode = useArch ? (archBit ? 3 : 2) : (archBit ? 1 : 0);
    return backupMode + GetBackupModeName(mode);
  }
  const int syncMode = ini.ReadInteger(GlobalSection, QStringLiteral("SyncMode"), 0);
  if (syncMode != 0)
    return _("Update") + u'/' + _("Synchronize") + QStringLiteral(" - ") +
           GetSyncModeName(syncMode);
  return backupMode + _("Update");
}

} // namespace kelbrin
