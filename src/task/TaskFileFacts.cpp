/*
 * Reads a few keys of an ini file and hands them to shared helpers that form the log file name or
 * the display text. The two log file functions open the file by name and go on with default values
 * when that fails; the others work on an ini object the caller has already opened. Nothing is
 * written or remembered between calls, so they can be called in any order.
 */
#include "task/TaskFileFacts.h"

#include "foundation/BuConsts.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlTaskNames.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "platform/NativeNames.h"
#include "task/TaskFileKeys.h"

#include <optional>

namespace kelbrin {

namespace FactKey = taskfile::GlobalKey;
namespace FactDirKey = taskfile::DirKey;

namespace {

// Gives no value for an empty name, a path that is not a file, or an EKlError while opening, so
// callers need no error handling of their own. Other exceptions pass through.
std::optional<TUnicodeIniFile> OpenFactsFile(const QString &fileName) {
  if (fileName.isEmpty() || !PathIsFile(fileName))
    return std::nullopt;
  try {
    return TUnicodeIniFile::CreateForRead(fileName);
  } catch (const EKlError &) {
    return std::nullopt;
  }
}

} // namespace

QString GetTaskLogFile(const QString &taskFile) {
  TTaskLogKeys keys;
  // Without a readable file, keys keeps the initial values of its type and the name is still
  // formed from them.
  if (const std::optional<TUnicodeIniFile> ini = OpenFactsFile(taskFile)) {
    keys.LogName = ini->ReadString(taskfile::Global, FactKey::LogName, QString());
    keys.Destination = ini->ReadString(taskfile::Global, FactKey::Destination, QString());
    keys.BackupCount = ini->ReadInteger(taskfile::Global, FactKey::BackupCount, 1);
    // The volume comes from the first folder section alone, whether or not that folder is enabled.
    keys.FirstVolume = ini->ReadString(taskfile::DirSection(0), FactDirKey::Volume, QString());
  }
  return TaskLogFileOf(taskFile, keys);
}

QString GetJobLogFile(const QString &section, const QString &jobFile) {
  const std::optional<TUnicodeIniFile> ini = OpenFactsFile(jobFile);
  return JobLogFileOf(jobFile,
                      ini ? ini->ReadString(section, FactKey::LogName, QString()) : QString());
}

QString GetTaskDirSummary(const TUnicodeIniFile &ini) {
  const int dirCount = ini.ReadInteger(taskfile::Global, FactKey::DirCount, 0);
  if (dirCount <= 0)
    return _("No directory specified!");
  QStringList lines;
  qint64 files = 0;
  qint64 bytes = 0;
  for (int i = 0; i < dirCount; ++i) {
    const QString section = taskfile::DirSection(i);
    // A missing key counts as off, so a section that is absent adds neither a line nor counts to
    // the total.
    if (!ini.ReadBool(section, FactDirKey::Enabled, false))
      continue;
    QString source = ini.ReadString(section, FactDirKey::Source, QString());
    const QString volume = ini.ReadString(section, FactDirKey::Volume, QString());
    if (!volume.isEmpty())
      source = SetVolumeLabelPath(source, volume);
    // The size check keeps the root folder "/" from becoming an empty text.
    while (source.size() > 1 && source.endsWith(u'/'))
      source.chop(1);
    lines << QStringLiteral("  ") + source;
    files += ini.ReadInt64(section, FactDirKey::FileCount, 0);
    // The byte count is stored as two 32-bit halves, and a half may read as negative. The mask
    // drops the extended sign bits, which would otherwise overwrite the high half: high 1 and low
    // -1 give 0x1FFFFFFFF, that is 8589934591 bytes.
    const quint64 high = quint64(ini.ReadInt64(section, FactDirKey::ByteCountH, 0)) & 0xFFFFFFFFu;
    const quint64 low = quint64(ini.ReadInt64(section, FactDirKey::ByteCountL, 0)) & 0xFFFFFFFFu;
    bytes += qint64((high << 32) | low);
  }
  const QString total = CountToTextStr(_("No files"), _("1 file totaling %s"),
                                       _("%u files totaling %s"), files, SizeToText(bytes), true);
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n  ") + total;
}

QString GetTaskModeText(const TUnicodeIniFile &ini) {
  const QString backupMode = _("Backup mode") + QStringLiteral(": ");
  // ClearDest is tested first, so a stored SyncMode has no effect on the text while it is set.
  if (ini.ReadBool(taskfile::Global, FactKey::ClearDest, false)) {
    const bool useArch = ini.ReadBool(taskfile::Global, FactKey::UseArch, false);
    const bool archBit = ini.ReadBool(taskfile::Global, FactKey::ArchBit, false);
    // UseArch counts 2 and ArchBit 1: with only UseArch set the mode is 2, with both it is 3.
    const int mode = useArch ? (archBit ? 3 : 2) : (archBit ? 1 : 0);
    return backupMode + GetBackupModeName(mode);
  }
  const int syncMode = ini.ReadInteger(taskfile::Global, FactKey::SyncMode, 0);
  if (syncMode != 0)
    return _("Update") + u'/' + _("Synchronize") + QStringLiteral(" - ") +
           GetSyncModeName(syncMode);
  return backupMode + _("Update");
}

void ReadTaskSecSettings(const TMemIniFile &ini, const TKlSecCopySettings &prefs,
                         TSecSettings &bakSec, TSecSettings &syncSec) {
  bakSec.DirMode = sdNone;
  bakSec.Selection = {};
  bakSec.DirPrefix =
      ini.ReadString(taskfile::Global, FactKey::BakPrefix, prefs.BakPrefix) + prefs.BakSuffix;
  QString suffix = ini.ReadString(taskfile::Global, FactKey::BakSuffix, prefs.BakSuffix);
  // A slash and all after it are cut, while "#" itself stays: "_b/5" becomes "_b" and "_b#5"
  // becomes "_b#".
  if (const int slash = suffix.indexOf(u'/'); slash >= 0)
    suffix.truncate(slash);
  else if (const int hash = suffix.indexOf(u'#'); hash >= 0)
    suffix.truncate(hash + 1);
  bakSec.FileSuffix = suffix;
  syncSec.DirMode = sdNone;
  syncSec.Selection = {};
  syncSec.DirPrefix =
      ini.ReadString(taskfile::Global, FactKey::SyncPrefix, prefs.SyncPrefix) + prefs.SyncSuffix;
  syncSec.FileSuffix = ini.ReadString(taskfile::Global, FactKey::SyncSuffix, prefs.SyncSuffix);
}

} // namespace kelbrin
