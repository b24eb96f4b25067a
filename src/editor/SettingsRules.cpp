/*
 * Works out from a task's values which controls its pages enable, show and tick, and converts zip
 * sizes, key modes, log words and program flags between stored and shown form. SettingsInputOf
 * gathers a task's values and SettingsState applies the rules to them, leaving the task itself
 * untouched. SettingsState runs from top to bottom: mode and synchronisation settle first, then
 * compression, then copy options and kept versions. Later lines read settled values from the
 * state, so its steps cannot be reordered freely.
 */
#include "editor/SettingsRules.h"

#include "foundation/KlDestinations.h"
#include "foundation/NumberUtils.h"
#include "foundation/Translation.h"
#include "task/TaskChecks.h"
#include "task/TaskModel.h"

namespace kelbrin {

namespace {

bool IsZip(int destMode) {
  return IsZipDestMode(destMode);
}

struct TZipSize {
  const char *Text;
  qint64 Size;
};
constexpr qint64 MiB = 1024 * 1024;
// Size 0 stands for no limit and marks the one entry whose text is translated. The sizes are bytes
// in 64 bits, since 4096 MiB is 4294967296 and would not fit a 32-bit int.
const TZipSize ZipSizes[] = {{"unlimited", 0},       {"10 MiB", 10 * MiB},   {"100 MiB", 100 * MiB},
                             {"250 MiB", 250 * MiB}, {"650 MiB", 650 * MiB}, {"2 GiB", 2048 * MiB},
                             {"4 GiB", 4096 * MiB}};

} // namespace

int BackupModeOf(bool clearDest, bool resArchiv, bool useArchiv, int destMode) {
  TTaskSettings s;
  s.ClearDest = clearDest;
  s.ResArchiv = resArchiv;
  s.UseArchiv = useArchiv;
  s.DestMode = TDestMode(destMode);
  return BackupModeIndex(s);
}

// Update sets no bit, Full sets ClearDest and ResArchiv, Differential sets ClearDest and
// UseArchiv, and Incremental sets all three.
TArchiveBits ArchiveBitsOf(int backupMode) {
  TArchiveBits bits;
  bits.ResArchiv = backupMode == bmFull || backupMode == bmIncremental;
  bits.UseArchiv = backupMode == bmDifferential || backupMode == bmIncremental;
  bits.ClearDest = backupMode != bmUpdate;
  return bits;
}

TSettingsState SettingsState(const TSettingsInput &in) {
  TSettingsState s;
  const bool zip = IsZip(in.DestMode);
  s.BackupMode = BackupModeOf(in.ClearDest, in.ResArchiv, in.UseArchiv, in.DestMode);
  s.ClearDest = !zip && in.ClearDest && s.BackupMode != bmUpdate;
  s.SyncMode = in.SyncMode;
  // A zip method, or one folder for several sources, locks the mode and
  // switches synchronisation off; clearing the destination does the same.
  const bool locked = zip || (in.DestMode == dsmOneDir && in.SourceCount > 1);
  s.BackupModeEnabled = !locked;
  if (locked || s.ClearDest)
    s.SyncMode = syOff;
  if (locked)
    s.BackupMode = zip ? bmFull : bmUpdate;

  const bool update = s.BackupMode == bmUpdate;
  // Not the same as update: three sources into one folder also show Update, yet g is false.
  // Synchronisation and, without a zip, the kept versions below hang on it.
  const bool g = update && !zip && (in.DestMode != dsmOneDir || in.SourceCount <= 1);
  s.SyncEnabled = g;
  if (!g)
    s.SyncMode = syOff;
  s.ReplModeVisible = !in.Ftp;
  s.MiscEnabled = !in.Ftp;

  // Compression and encryption.
  s.ZipCompress = !zip && in.ZipCompress;
  s.ZipPanelVisible = zip;
  if (zip) {
    // An encrypted zip is compressed whatever the stored tick says: the box is ticked and locked.
    s.CompressEnabled = !in.Encrypt;
    s.Compress = in.Compress || !s.CompressEnabled;
  } else {
    s.CompressEnabled = !(s.ZipCompress && in.Encrypt);
    s.Compress = in.Compress;
  }
  s.ZipCompressVisible = !zip && s.Compress;
  if (!s.ZipCompressVisible)
    s.ZipCompress = false;
  s.NoCompListVisible = s.Compress && s.CompressEnabled;
  s.EncNamesEnabled = zip && in.Encrypt;

  // Copy options: each one ends unticked when disabled.
  const bool l = !zip && !in.Ftp;
  const bool ntfs = in.Target == fsNtfs;
  s.CopySummaryEnabled = l && ntfs && !in.Encrypt && !s.Compress;
  s.AltStreamsEnabled = l && ntfs && !s.Compress;
  s.CopyPermsEnabled = l && (in.Target == fsNtfs || in.Target == fsLtfs || in.Target == fsRemote ||
                             in.Target == fsReFS || in.Target == fsBTRFS || in.Target == fsExt4);
  s.CreationTimeEnabled = l;
  s.SourceDeleteEnabled = !in.UseVss;
  s.CopySummary = s.CopySummaryEnabled && in.CopySummary;
  s.AltStreams = s.AltStreamsEnabled && in.AltStreams;
  s.CopyPerms = s.CopyPermsEnabled && in.CopyPerms;
  s.CreationTime = s.CreationTimeEnabled && in.CreationTime;
  s.SourceDelete = s.SourceDeleteEnabled && in.SourceDelete;
  s.NoAttributesVisible = l;

  // Kept older versions.
  s.KeepBakEnabled = !in.Ftp && (!zip || (in.DestMode == dsmOneZip && in.MaxZipSize == 0));
  // Without a zip the g rule applies as well. A zip can keep versions only as one archive of
  // unlimited size, where MaxZipSize is 0.
  if (!zip)
    s.KeepBakEnabled = s.KeepBakEnabled && g;
  s.KeepBak = s.KeepBakEnabled && in.KeepBak;
  // SyncMode must be final here, and KeepSync must be settled before the Trash lines, because a
  // ticked KeepSync disables the Trash box.
  s.KeepSyncEnabled = g && s.SyncMode != syOff;
  s.KeepSync = s.KeepSyncEnabled && in.KeepSync;
  // The Trash of a local drive takes files on every file system that keeps
  // a Trash folder at its top (FAT sticks too); not on a server or a share.
  s.SyncRecycleEnabled = !in.Ftp && s.SyncMode != syOff && !s.KeepSync &&
                         (in.Target == fsNtfs || in.Target == fsReFS || in.Target == fsExt4 ||
                          in.Target == fsBTRFS || in.Target == fsFat || in.Target == fsExtFat);
  // An unavailable target is the exception to unticking disabled boxes: the stored tick passes
  // through, so opening a task while its destination cannot be examined does not lose the choice.
  // SettingsInputOf reports fsNotAvail for Ftp and for an empty destination too.
  s.SyncRecycle = in.SyncRecycle && (s.SyncRecycleEnabled || in.Target == fsNotAvail);

  s.ZipNameVisible = zip;
  s.ZipNameEnabled = zip && in.DestMode != dsmZipRoot;
  s.FollowJunctionEnabled = (in.DestMode == dsmDrives || in.DestMode == dsmZipDir) && !in.Ftp;
  return s;
}

// The position in the list is the mode number, so the order must follow TBackupModeIndex.
QStringList BackupModeTexts() {
  return {_("Update"), _("Full (new)"), _("Differential"), _("Incremental")};
}

QString ArchiveMarkHint() {
  return _("The archive mark says that a file is new or changed since a backup last cleared "
           "it. On Linux it is this program's own mark: an extended attribute "
           "(user.kelbrin.archive) that records the file's time and size when a backup clears "
           "it. Differential and incremental backups copy the files whose mark is set. Where a "
           "file system keeps no extended attributes, every file counts as changed.");
}

QStringList SyncModeTexts() {
  return {_("Off"), _("All files"), _("Selected files, retain other"),
          _("Selected files, delete other")};
}

QStringList ZipSizeTexts() {
  QStringList list;
  for (const TZipSize &z : ZipSizes)
    list << (z.Size == 0 ? _(z.Text) : QString::fromLatin1(z.Text));
  return list;
}

// size is 0 after a failure as well as for "unlimited", so only the return value tells the two
// apart.
bool ZipSizeFromText(const QString &text, qint64 &size) {
  const QString t = text.trimmed();
  size = 0;
  if (t.compare(_("unlimited"), Qt::CaseInsensitive) == 0 ||
      t.compare(QStringLiteral("unlimited"), Qt::CaseInsensitive) == 0)
    return true;
  for (const TZipSize &z : ZipSizes)
    if (z.Size > 0 && t.compare(QString::fromLatin1(z.Text), Qt::CaseInsensitive) == 0) {
      size = z.Size;
      return true;
    }
  qint64 value = 0;
  // 65535 is refused; 65536 is the smallest size that can be typed freely.
  if (!TryStrToByteSize(t, value) || value <= 65535)
    return false;
  size = value;
  return true;
}

QString ZipSizeText(qint64 size) {
  for (const TZipSize &z : ZipSizes)
    if (z.Size == size)
      return z.Size == 0 ? _(z.Text) : QString::fromLatin1(z.Text);
  return QString::number(size);
}

// Any stored value other than 2 or 3 leaves the choice to the password length: 15 gives 1, 16
// gives 3.
int EncryptKeyMode(int encrypt, int passwordLength) {
  switch (encrypt) {
  case 2:
    return 1;
  case 3:
    return 3;
  default:
    return passwordLength < 16 ? 1 : 3;
  }
}

QString StoredPasswordProblem(const QString &password) {
  if (password.contains(QChar(0)))
    return _("The password must not contain a NUL character.");
  // The limit counts UTF-8 bytes, not characters: 32 times "é" makes 64 bytes and is refused, 31
  // times makes 62 and fits.
  if (password.toUtf8().size() > StoredPasswordMax)
    return _("The password is too long: the task file holds at most %1 bytes (UTF-8).")
        .arg(StoredPasswordMax);
  return QString();
}

int LogWordOf(int old, int mode, bool warnings, bool print, bool summary) {
  // Clearing these bits first is what lets an option be switched off. An old word of 261 (256 + 4
  // + 1) with mode 2 and print alone becomes 322 (256 + 64 + 2).
  int word = old & ~(3 | 4 | 64 | 128);
  word |= mode & 3;
  if (warnings)
    word |= 4;
  if (print)
    word |= 64;
  if (summary)
    word |= 128;
  return word;
}

QStringList LogModeTexts() {
  return {_("Off"), _("Short"), _("Long"), _("Verbose")};
}

QStringList OptionPageTexts() {
  return {_("Task description"), _("Task security"),       _("Log file"),
          _("Log settings"),     _("Filename processing"), _("Symbolic links to folders"),
          _("Copy settings"),    _("Copy time out"),       _("Copy priority"),
          _("Transfer speed"),   _("Timestamp file"),      _("Skip directories"),
          _("Scan directories"), _("Power options"),       _("Removable media")};
}

bool ProgramEnabled(const TExternalProg &prog) {
  return (prog.Wait & ProgEnabledBit) != 0;
}

void SetProgramEnabled(TExternalProg &prog, bool on) {
  prog.Wait = on ? (prog.Wait | ProgEnabledBit) : (prog.Wait & (ProgEnabledBit - 1));
}

} // namespace kelbrin

namespace kelbrin {

TSettingsInput SettingsInputOf(const TTaskSettings &s, int sourceCount) {
  TSettingsInput in;
  in.DestMode = s.DestMode;
  in.Ftp = !MediumTraits(s.Medium).FilePaths;
  // Ftp must be set before this line. The file system is asked for only when there is a
  // destination path to ask about; otherwise the target counts as not available.
  in.Target = in.Ftp || s.Destination.isEmpty() ? fsNotAvail : GetFileSystem(s.Destination);
  in.SourceCount = sourceCount;
  in.ClearDest = s.ClearDest;
  in.UseArchiv = s.UseArchiv;
  in.ResArchiv = s.ResArchiv;
  in.Compress = s.Compress;
  in.ZipCompress = s.ZipCompress;
  in.Encrypt = s.Encrypt != 0;
  in.UseVss = s.UseVss;
  in.SyncMode = s.SyncMode;
  in.KeepBak = s.KeepBak;
  in.KeepSync = s.KeepSync;
  in.SyncRecycle = s.SyncRecycle;
  in.MaxZipSize = s.MaxZipSize;
  in.CopySummary = s.CopySummary;
  in.AltStreams = s.AltStreams;
  in.CopyPerms = s.CopyPerms;
  in.CreationTime = s.CreationTime;
  in.SourceDelete = s.SourceDelete;
  return in;
}

} // namespace kelbrin
