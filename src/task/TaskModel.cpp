/*
 * Holds one backup task in memory and moves it between its file and the rest of the program. A
 * whole load goes from defaults through the Global section to one entry per folder section, and
 * applies the directory masks last, once the file is closed. Saving settles dependent settings and
 * writes the file anew, while the update after a run changes only statistics in the existing file.
 * LastError says why an operation failed; LoadProblems collects what was wrong in a file, even
 * when its load succeeds.
 */
#include "task/TaskModel.h"

#include "copyengine/Crypt.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/NumberUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/StringUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"
#include "task/BackupLog.h"
#include "task/KeptCopyNames.h"
#include "task/TaskFileKeys.h"
#include "task/TaskFileRead.h"
#include "task/TaskFileValues.h"
#include "task/TaskFileWrite.h"

#include "KelbrinVersion.h"

#include <QFile>
#include <QFileInfo>
#include <climits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

using namespace taskfile;

namespace {

bool CanListDir(const QString &dir) {
  int err = 0;
  return XlCheckDirectoryAccess(dir, err);
}

} // namespace

// Falls back to the version compiled in while the program context holds none, so a task file does
// not get an empty version.
QString ProgramVersionText() {
  const QString v = ProgramContext().ProgramVersionInfo.Version;
  return v.isEmpty() ? QStringLiteral(KELBRIN_VERSION_TEXT) : v;
}

QString RootDirZipCaption() {
  return _("<root directory>");
}

// ---- The model ----------------------------------------------------------------

TTaskModel::TTaskModel() : NewPeriod(DefaultNewPeriod()) {
  SetTaskDefaults();
}

// Resets Settings, the masks and the edit status, but not Dirs or NewPeriod. Loading appends to
// Dirs, so a model reused for another task needs its folder list emptied by the caller.
void TTaskModel::SetTaskDefaults() {
  const TKlSettings &p = Prefs();
  TTaskSettings &s = Settings;
  // The record is replaced as a whole below, so the user's zip name has to be carried across by
  // hand. On the first call it is empty and the built-in pattern is used.
  const QString keptZipName = s.UserZipName;
  s = TTaskSettings();
  InitFtpParams(s.FtpPar);
  InitMailData(s.MailData);
  // CompMode 0 turns both flags off, 1 turns both on, and any other value compresses without the
  // zip form.
  s.Compress = p.CopySettings.CompMode != 0;
  s.ZipCompress = p.CopySettings.CompMode == 1;
  s.TaskBufferSize = p.CopySettings.BufferSize;
  s.AktNoComp = CommaTextToList(p.CopySettings.NoCompress);
  // 0x47 is lmLevelMask, lmDetails and lmPrint together. A preference of 0x247 gives 0x47 here,
  // and its lmTaskLogName bit only decides the log name in the next statement, which therefore
  // tests the preference and not this masked copy.
  s.TaskProtMode = p.LogSettings.LogMode & 0x47;
  s.TaskLogName =
      (p.LogSettings.LogMode & lmTaskLogName) ? QStringLiteral("%taskname%.log") : QString();
  s.DriveId = p.OtherSettings.DefDriveId;
  s.UserZipName = keptZipName.isEmpty() ? QStringLiteral("KL-Zip-%date%") : keptZipName;
  s.ZipName = s.UserZipName;
  InitBakSecSettings(s.BakSec);
  InitSyncSecSettings(s.SyncSec);
  InitExternalProg(s.BuPreCmd, 1);
  InitExternalProg(s.BuPostCmd, 1);
  s.UserAccount = CmdAltUser.Username;
  s.UserPwd = CmdAltUser.Password;
  MaskExprs.clear();
  EditStatus = esNew;
}

bool TTaskModel::HasFatalLoadProblems() const {
  for (const TLoadProblem &p : LoadProblems)
    if (p.Fatal)
      return true;
  return false;
}

QStringList TTaskModel::LoadProblemTexts(bool fatalOnly) const {
  QStringList list;
  for (const TLoadProblem &p : LoadProblems)
    if (p.Fatal || !fatalOnly)
      list << p.Text;
  return list;
}

// Keeps one snapshot inside the entries themselves: a second call overwrites the first, and
// RestoreDirCounts brings back the latest.
void TTaskModel::SaveDirCounts() {
  for (TExtensionList &e : Dirs) {
    e.SCount = e.ICount;
    e.SBytes = e.IBytes;
    e.SSyncCount = e.SyncCount;
  }
}

void TTaskModel::RestoreDirCounts() {
  for (TExtensionList &e : Dirs) {
    e.ICount = e.SCount;
    e.IBytes = e.SBytes;
    e.SyncCount = e.SSyncCount;
  }
}

namespace {

// Tags (add) or untags the folders below relDir of base that match filter;
// a matched folder is not searched further, links are neither matched nor
// entered. byPath: the pattern is matched against the full path with a
// trailing delimiter, else against the folder name.
void FindMaskedDirs(const QString &base, const QString &relDir, bool add, const TTextFilter &filter,
                    bool byPath, TSubDirList &list) {
  const QString folder = AddPathDelimiter(JoinPath(base, relDir));
  TSearchRec rec;
  if (XlFindFirst(folder + QStringLiteral("*"), faAnyFile, rec) != 0)
    return;
  // Sub-folders are gathered first and entered after FindClose, so only one directory search is
  // open at a time, however deep the tree is.
  std::vector<QString> descend;
  do {
    if ((rec.Attr & faDirectory) == 0 || (rec.Attr & faSymLink) != 0)
      continue;
    // The same text, with its trailing delimiter, serves for matching and as the key in the list.
    // Adding and removing must build it alike, or IndexOf would not find entries added earlier.
    const QString path = folder + rec.Name + u'/';
    if (!filter.MatchesFilter(byPath ? path : rec.Name)) {
      descend.push_back(rec.Name);
    } else if (add) {
      list.Add(path, true);
    } else {
      // An entry the user tagged by hand has FromMask unset and stays, even though the mask
      // matches it.
      const int i = list.IndexOf(path);
      if (i >= 0 && list.At(i).FromMask)
        list.Remove(path);
    }
  } while (FindNext(rec) == 0);
  FindClose(rec);
  for (const QString &name : descend)
    FindMaskedDirs(base, JoinPath(relDir, name), add, filter, byPath, list);
}

} // namespace

void TTaskModel::ApplyDirMasks(TExtensionList &entry, bool add) {
  if (entry.SPath.isEmpty() || IsReparsePoint(entry.SPath))
    return;
  // One filter serves all masks, so its mode and its regular flag are set again for each mask
  // before the text is compiled.
  TTextFilter filter(false, true);
  for (const QString &mask : entry.DirMask) {
    if (mask.isEmpty())
      continue;
    // "#" starts a regular expression, "##" a wildcard pattern with a literal "#".
    const bool regular = mask.startsWith(u'#') && !mask.startsWith(QStringLiteral("##"));
    // "#^tmp" becomes the regular expression "^tmp", "##a*" the wildcard "#a*", and "*.bak" stays
    // as it is. A lone "#" leaves nothing and is skipped below.
    const QString text = mask.startsWith(u'#') ? mask.mid(1) : mask;
    if (text.isEmpty())
      continue;
    filter.SetMode(fmInclude);
    filter.SetRegular(regular);
    if (!filter.TrySetFilter(text))
      continue;
    // Each mask walks the whole tree again, so the time grows with the number of masks. The slash
    // is looked for in the stripped text, in regular expressions too.
    FindMaskedDirs(entry.SPath, QString(), add, filter, text.contains(u'/'), entry.SubDirList);
  }
}

QString TTaskModel::TaskLogFile(const QString &taskFile) const {
  if (Settings.TaskLogName.isEmpty())
    return ProgramContext().DefaultLogFile;
  return MakeLogFileName(Settings.TaskLogName, taskFile, Settings.Destination, true);
}

// ---- Loading ------------------------------------------------------------------

QString TTaskModel::ProgramsRefusal() const {
  // Wait is a set of bits; joining both values lets one test cover the program before and the one
  // after the backup.
  if (!((Settings.BuPreCmd.Wait | Settings.BuPostCmd.Wait) & epEnabled) ||
      OnlyOwnerMayChange(LoadedWriters))
    return QString();
  const TFileWriters &w = LoadedWriters;
  QStringList why;
  // Root as owner is accepted like the current effective user. For user 1000, a file of owner 1001
  // with mode 0664 gives two reasons, the foreign owner and the writable group; with mode 0666 the
  // second reads "everybody" and the group is not named.
  if (w.Owner != 0 && w.Owner != quint32(::geteuid()))
    why << SafeFormat(_("it belongs to another user (%s)"), {QString::number(w.Owner)});
  if (w.Mode & S_IWOTH)
    why << _("everybody may write it");
  else if (w.Mode & S_IWGRP)
    why << _("its group may write it");
  return SafeFormat(_("The task file \"%s\" can be changed by other users (%s): its programs "
                      "before and after the backup are not run"),
                    {LoadedTaskName, why.join(QStringLiteral(", "))});
}

void TTaskModel::LogLoadProblems(TBackupLog &log) const {
  for (const TLoadProblem &p : LoadProblems) {
    if (p.Fatal)
      log.WriteErrorToLog(TLogLevel::Short, QStringLiteral("B"), p.Text);
    else
      log.WriteToLog(TLogLevel::Short, QStringLiteral("  *** ") + p.Text);
  }
}

bool TTaskModel::LoadTaskFile(const QString &fileName, bool wholeTask, TInteraction interaction) {
  LastError.clear();
  LoadProblems.clear();
  TFileMeta info;
  // Returns before anything but the error fields has changed, so a missing file leaves the earlier
  // task in the model. Later failures of a whole load find the settings already reset.
  if (fileName.isEmpty() || ReadFileMeta(fileName, true, info) != 0) {
    LastError = SafeFormat(_("Task file \"%s\" not found!"), {fileName});
    return false;
  }
  LoadedTaskName = fileName;
  FLoadInteraction = interaction;
  // ReadFolder sets this at the first folder with stale counters and it stays set to the end of
  // the load, so each load has to start with it cleared.
  FMarkUpdates = false;
  if (wholeTask) {
    SetTaskDefaults();
    LoadedWriters = {};
  }

  // Optional, so that the file can be opened inside the try block and closed by reset() before the
  // slow walk through the folders.
  std::optional<TUnicodeIniFile> ini;
  try {
    ini.emplace(TUnicodeIniFile::CreateForRead(fileName));
  } catch (const EKlError &e) {
    LastError = e.Message();
    LoadProblems.push_back({true, e.Message()});
    return false;
  }
  if (const QString nul = NulValueProblem(*ini); !nul.isEmpty()) {
    LastError = nul;
    LoadProblems.push_back({true, nul});
    return false;
  }
  if (wholeTask)
    LoadedWriters = ini->Writers();
  TReader r(*ini, LoadProblems);
  // Recorded as fatal, but the load goes on and can still return true; callers have to look at
  // HasFatalLoadProblems as well. A file of size zero is not reported here.
  if (info.Size > 0 && ini->ReadSections().isEmpty())
    r.Problem(true, SafeFormat(_("\"%s\" is not a task file"), {fileName}));

  if (wholeTask)
    ReadGlobal(r);

  int dirCount = r.Int(Global, GlobalKey::DirCount, 0);
  if (dirCount < 0) {
    r.BadValue(true, Global, GlobalKey::DirCount, QString::number(dirCount));
    dirCount = 0;
  }
  // Judged by the count in the file, before a replaced source cuts it to one: a task with two
  // folders into one directory loses ClearDest even if only its first folder is loaded.
  if (wholeTask &&
      (IsZipDestMode(Settings.DestMode) || (Settings.DestMode == dsmOneDir && dirCount > 1)))
    Settings.ClearDest = false;
  // Every entry would get the same replacement path, so only the first section lends its settings.
  if (!ReplSourceDir.isEmpty())
    dirCount = qMin(dirCount, 1);

  // A damaged count must not make the loader walk billions of numbers: past
  // the last section of the file nothing more can be found.
  const int sectionCount = static_cast<int>(ini->ReadSections().size());
  // Folders already in the list had their masks applied by an earlier load; only entries from this
  // index on are walked.
  const size_t firstNew = Dirs.size();
  bool refused = false;
  for (int i = 0; i < dirCount && !refused; ++i) {
    const QString section = DirSection(i);
    if (!ini->SectionExists(section)) {
      r.Problem(true, SafeFormat(_("Section [%s] of a source folder is missing"), {section}));
      // A gap below the section count is skipped, since later folders may still follow. With
      // DirCount 1000000 and six sections, the first missing number from 6 on ends the loop.
      if (i >= sectionCount)
        break;
      continue;
    }
    // A skipped section adds no entry, so from there on the index in Dirs is lower than the
    // section number.
    if (ini->ReadString(section, DirKey::Source, QString()).isEmpty()) {
      r.Problem(true, SafeFormat(_("Section [%s] names no source folder"), {section}));
      continue;
    }
    ReadFolder(r, i, refused);
  }
  ini.reset();
  // The entries read so far, the refused one included, stay in Dirs, and EditStatus is not set to
  // saved.
  if (refused) {
    LastError = _("A source volume was not made available");
    return false;
  }
  const auto masked = [this](size_t i) {
    return Dirs[i].Selected && !Dirs[i].DirMask.isEmpty() && Dirs[i].IsAvailable;
  };
  // Applying the masks walks the folders: a window that loads the task says
  // so meanwhile.
  bool status = false;
  for (size_t i = firstNew; i < Dirs.size(); ++i) {
    if (!masked(i))
      continue;
    // Opened at the first folder that has masks to apply, and once only, so a task without masks
    // shows no window.
    if (MaskStatus && !status) {
      MaskStatus->ShowStatusWindow(GetProgramTitleText() + QStringLiteral(" - ") +
                                       _("Backup task") + QStringLiteral(": ") +
                                       QFileInfo(fileName).completeBaseName(),
                                   QString(), false);
      MaskStatus->SetStatusInfo(_("Applying directory filters"));
      status = true;
    }
    if (status)
      MaskStatus->SetStatusText(Dirs[i].SPath);
    ApplyDirMasks(Dirs[i], true);
  }
  if (status)
    MaskStatus->CloseStatusWindow();
  // Appending folders from another file leaves the edit status of the current task alone.
  if (wholeTask)
    EditStatus = esSaved;
  return true;
}

void TTaskModel::ReadGlobal(TReader &r) {
  ReadGlobalSection(r, Settings, CmdAltUser, MaskExprs);
}

// The source comes first: its volume is looked for before the rest of the
// section is read, and a refused volume ends the load.
void TTaskModel::ReadFolder(TReader &r, int number, bool &refused) {
  const QString sec = DirSection(number);
  // Read ahead of the other folder settings because the constructor of the entry needs it.
  const int fileMode = r.Ranged(sec, DirKey::FileMode, 0, 0, 2, 0);
  TExtensionList e(NewPeriod, static_cast<TSubDirMode>(fileMode));
  // VPath keeps the stored text with its placeholders, SPath the expanded path used on disk.
  // UpdateTaskStatistics recognises a folder by VPath.
  e.VPath = r.Str(sec, DirKey::Source, QString());
  e.VName = r.Str(sec, DirKey::Volume, QString());
  // With VPath replaced, the comparison in UpdateTaskStatistics fails unless the paths are equal,
  // so counters of the substitute folder do not reach the section of the original one.
  if (!ReplSourceDir.isEmpty()) {
    e.VPath = ReplSourceDir;
    e.VName.clear();
  }
  e.SPath = ExpandPathPlaceholders(e.VPath);
  if (!IsRemovableDrive(e.SPath))
    e.VName.clear();

  // The callback may change the entry, so the folder is tested for access only afterwards.
  const int volume = CheckVolume ? CheckVolume(e, IsErrorPromptMode(FLoadInteraction)) : 0;
  if (volume == ERROR_CANCELLED || volume == ERROR_CONTINUE) {
    refused = true;
    Dirs.push_back(e);
    return;
  }
  // Any other non-zero result does not end the load: the entry is kept as unavailable, and its
  // masks are not applied.
  e.IsAvailable = volume == 0 && CanListDir(e.SPath);

  if (!ReadFolderSection(r, sec, e))
    FMarkUpdates = true;
  // Once one folder's counters are stale, the counters of every later folder
  // are brought up to date too.
  e.DoUpdate = FMarkUpdates || !ReplSourceDir.isEmpty();
  Dirs.push_back(e);
}

// ---- Saving -------------------------------------------------------------------

void TTaskModel::SettleForSave() {
  TTaskSettings &s = Settings;
  if (s.ClearDest)
    s.SyncMode = syOff;
  // The bit is set or cleared, never left over: 0x403 with ShowErrors off becomes 0x003.
  if (s.ShowErrors)
    s.TaskProtMode |= lmShowErrors;
  else
    s.TaskProtMode &= ~lmShowErrors;
}

bool TTaskModel::SaveTaskFile(const QString &fileName, const std::vector<int> *lines) {
  LastError.clear();
  LoadedTaskName = fileName;
  try {
    // True starts with empty content, so keys the model does not know are dropped;
    // UpdateTaskStatistics passes false to keep them.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, true);
    ini.WriteProgramInfo(ProgramKey::Program, ProductName);
    ini.WriteProgramInfo(ProgramKey::Version, ProgramVersionText());
    if (Dirs.empty()) {
      WriteShortTask(ini, Settings);
    } else {
      // Has to come before the writing, which reads SyncMode and TaskProtMode from this model.
      SettleForSave();
      WriteTaskSections(ini, *this, lines);
    }
    ini.UpdateFile();
  } catch (const EKlError &e) {
    LastError = SafeFormat(_("Error saving task \"%s\"!"), {fileName}) + u' ' + e.Message();
    return false;
  }
  // Set only after a successful write, whereas LoadedTaskName already names the file when saving
  // fails.
  ActTaskName = fileName;
  return true;
}

// Meant to be called once per run, as each call that gets to the writing raises BackupCount by
// one.
bool TTaskModel::UpdateTaskStatistics(const QString &fileName, const QDateTime &startTime,
                                      TBackupLog *log) {
  auto fail = [&](const QString &text) {
    LastError = text;
    if (log)
      log->WriteToLog(TLogLevel::Short, QStringLiteral("  *** ") + text);
    return false;
  };
  const QString failText = SafeFormat(_("Could not update task file: \"%s\""), {fileName});
  if (!PathIsFile(fileName)) {
    if (fileName.isEmpty()) {
      LastError = failText;
      return false;
    }
    return fail(failText);
  }
  // A read-only task file is written all the same; its permissions go back,
  // never wider than the owner's: the file may hold a stored password.
  struct TRestore {
    QByteArray Name;
    mode_t Mode = 0;
    bool Known = false;
    // Runs on every way out, after the ini object in the try block is gone, and works by name, so
    // it also reaches a file that has replaced the old one. Mode 0644 comes back as 0600, 0444 as
    // 0400.
    ~TRestore() {
      if (Known)
        ::chmod(Name.constData(), Mode & 0700);
    }
  } restore;
  restore.Name = NativePath(fileName);
  struct stat st {};
  if (::stat(restore.Name.constData(), &st) == 0) {
    // Keeps the permission bits and drops the file type that st_mode also holds.
    restore.Mode = st.st_mode & 07777;
    restore.Known = true;
    ::chmod(restore.Name.constData(), restore.Mode | S_IWUSR);
  }

  TTaskSettings &s = Settings;
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, false);
    ini.WriteProgramInfo(ProgramKey::Program, ProductName);
    ini.WriteProgramInfo(ProgramKey::Version, ProgramVersionText());
    // Removes the copies in section Global, as WriteProgramInfo has just stored both values in
    // their own place.
    ini.DeleteKey(Global, ProgramKey::Program);
    ini.DeleteKey(Global, ProgramKey::Version);
    s.EncChg = false;
    // Any of the modes 1 to 3 counts as encrypted. This changes the model only; the file gets the
    // cleared "ChangedEnc".
    s.LastCrypt = s.Encrypt > 0 ? 1 : 0;
    ini.WriteBool(Global, GlobalKey::ChangedEnc, false);
    ++s.BackupCount;
    ini.WriteInteger(Global, GlobalKey::BackupCount, s.BackupCount);
    // The stored text is made from the converted number, not from startTime, so LastBuTime and
    // LastBackupTime describe the same moment.
    s.LastBackupTime = QDateTimeToDays(startTime);
    s.LastBuTime = DateTimeToTaskText(s.LastBackupTime);
    ini.WriteString(Global, GlobalKey::LastBackup, s.LastBuTime);
    for (size_t i = 0; i < Dirs.size(); ++i) {
      const TExtensionList &e = Dirs[i];
      // The number comes from the position in Dirs, which need not match the file, for instance
      // after a save with selected lines. A missing section reads as an empty source and is passed
      // over.
      const QString sec = DirSection(static_cast<int>(i));
      // Counters go only to the section that holds this folder, so that a
      // list changed since the last save cannot add half sections.
      if (ini.ReadString(sec, DirKey::Source, QString()) != e.VPath)
        continue;
      WriteCounters(ini, sec, e);
    }
    // The statistics of a run: a crash right after it may cost them, never
    // the task (the new content is synced before it replaces the old).
    ini.SetSyncFolder(false);
    ini.UpdateFile();
  } catch (const EWriteError &) {
    return fail(failText);
  } catch (const EKlError &e) {
    return fail(e.Message());
  }
  return true;
}

} // namespace kelbrin
