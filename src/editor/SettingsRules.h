#pragma once
// The rules of the pages "Task settings" and "Other options": which controls
// are enabled, shown and ticked for a given combination of destination
// method, destination kind, backup mode, compression, encryption and
// synchronisation, plus the texts and conversions those pages show. Plain
// functions over plain values, so that the pages only copy the results onto
// their controls and the rules can be checked without a window.

#include "foundation/BuConsts.h"
#include "task/TaskChecks.h"
#include "task/TaskModel.h"
#include "task/TaskTypes.h"

#include <QString>
#include <QStringList>

namespace kelbrin {

// Backup modes as the combo lists them.
enum TBackupModeIndex : int { bmUpdate, bmFull, bmDifferential, bmIncremental };

// What the rules look at.
struct TSettingsInput {
  TDestMode DestMode = dsmDrives;
  bool Ftp = false;
  TFileSystem Target = fsNotAvail;
  int SourceCount = 0;
  bool ClearDest = false;
  bool UseArchiv = false;
  bool ResArchiv = false;
  bool Compress = false;
  bool ZipCompress = false; // "as zip" on a single-file method
  bool Encrypt = false;
  bool UseVss = false;
  TSyncMode SyncMode = syOff;
  bool KeepBak = false;
  bool KeepSync = false;
  bool SyncRecycle = false;
  qint64 MaxZipSize = 0;
  bool CopySummary = false;
  bool AltStreams = false;
  bool CopyPerms = false;
  bool CreationTime = false;
  bool SourceDelete = false;
};

// What the pages show; "tick" fields are the boxes' values after the rules
// (a box that ends disabled is unticked).
struct TSettingsState {
  int BackupMode = bmUpdate;
  bool BackupModeEnabled = true;
  bool ClearDest = false;
  TSyncMode SyncMode = syOff;
  bool SyncEnabled = true;     // synchronisation and kept versions group
  bool ReplModeVisible = true; // "Illegal characters in filenames"
  bool MiscEnabled = true;     // group "Miscellaneous"
  bool ZipCompressVisible = false;
  bool ZipCompress = false;
  bool ZipPanelVisible = false;
  bool CompressEnabled = true;
  bool Compress = false;
  bool NoCompListVisible = false;
  bool EncNamesEnabled = false;
  bool CopySummaryEnabled = false, CopySummary = false;
  bool AltStreamsEnabled = false, AltStreams = false;
  bool CopyPermsEnabled = false, CopyPerms = false;
  bool CreationTimeEnabled = false, CreationTime = false;
  bool NoAttributesVisible = false;
  bool SourceDeleteEnabled = true, SourceDelete = false;
  bool KeepBakEnabled = false, KeepBak = false;
  bool KeepSyncEnabled = false, KeepSync = false;
  bool SyncRecycleEnabled = false, SyncRecycle = false;
  bool ZipNameVisible = false;
  bool ZipNameEnabled = false;
  bool FollowJunctionEnabled = false;
};

// The backup mode shown for a task's stored values: with ClearDest on a
// single-file method the archive boxes choose (Reset 1 + Use 2); a zip method
// shows "Full (new)", the others "Update".
int BackupModeOf(bool clearDest, bool resArchiv, bool useArchiv, int destMode);
// The stored values for a chosen backup mode: ClearDest, ResArchiv, UseArchiv.
struct TArchiveBits {
  bool ClearDest = false, ResArchiv = false, UseArchiv = false;
};
TArchiveBits ArchiveBitsOf(int backupMode);
// Every rule at once.
TSettingsState SettingsState(const TSettingsInput &in);
// The rules' input for a task: its settings and the number of its source
// folders (the destination's file system read from the destination).
TSettingsInput SettingsInputOf(const TTaskSettings &s, int sourceCount);

// Texts.
QStringList BackupModeTexts();
// What the "archive mark" is on Linux, the hint where the word first shows.
QString ArchiveMarkHint();
QStringList SyncModeTexts();
// The offered zip sizes, "unlimited" first.
QStringList ZipSizeTexts();
// A zip size text read: 0 for "unlimited" (any case); a size above 65535
// bytes as given. False for anything else.
[[nodiscard]] bool ZipSizeFromText(const QString &text, qint64 &size);
// The text of a zip size: "unlimited" or the offered text when it is one.
QString ZipSizeText(qint64 size);
// The key mode of encryption: 1 AES-128, 3 AES-256; the automatic choice
// (stored value 1) takes the length of the run's password.
int EncryptKeyMode(int encrypt, int passwordLength);
// Why a password cannot be kept in the task file's stored form (empty when
// it can): the stored form holds at most StoredPasswordMax bytes and no NUL.
inline constexpr int StoredPasswordMax = 63;
QString StoredPasswordProblem(const QString &password);

// The log word of a task: bits 0-1 the mode, 4 warnings, 64 print, 128 error
// summary; the other bits (delete old entries, own log name, show errors)
// stay as they were in old.
int LogWordOf(int old, int mode, bool warnings, bool print, bool summary);
QStringList LogModeTexts();
// The option list of "Other options", in page order.
QStringList OptionPageTexts();
// A program before or after the backup is on while bit 0x2000 of its Wait
// is set; the lower 13 bits belong to its settings.
inline constexpr int ProgEnabledBit = 0x2000;
bool ProgramEnabled(const TExternalProg &prog);
void SetProgramEnabled(TExternalProg &prog, bool on);

} // namespace kelbrin
