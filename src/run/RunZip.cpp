// Zip archives of a run (destination modes 4 and 5): opening, finishing,
// verifying, keeping the older archive as a generation and putting the new
// one in place, and the deletion of sources that waits for it.

#include "run/BackupRun.h"
#include "run/RunWalkState.h"

#include "run/RunWalkState.h"

#include "copyengine/FileActions.h"
#include "copyengine/ZipUtils.h"
#include "copyengine/ZipWrite.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/FileErrors.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "foundation/XlFileUtils.h"
#include "network/ExtFtp.h"
#include "platform/SysErrors.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"

#include <QFileInfo>

#include <algorithm>

namespace kelbrin {

namespace {

bool IsWholeRunMode(int destMode) {
  return destMode == dsmOneZip;
}

bool IsZipRunMode(int destMode) {
  return destMode == dsmOneZip || destMode == dsmZipRoot;
}

QString NotCreatedText(const QString &path) {
  return SafeFormat(_("Zip archive \"%s\" was not created!"), {path});
}

// A staging file of the zip writer for the archive named fileName: its
// hidden unique name, or a segment of it.
bool IsStagingNameOf(const QString &name, const QString &fileName) {
  const QString prefix = u'.' + fileName.left(64) + u'.';
  if (!name.startsWith(prefix))
    return false;
  if (name.endsWith(QLatin1String(".kbtmp")))
    return true;
  const QString ext = ExtractExt(name);
  return ext.size() == 3 && ext.at(0) == u'z' && ext.at(1).isDigit() && ext.at(2).isDigit();
}

} // namespace

QString TBackupRun::FolderZipName(const TExtensionList &Entry) const {
  QString name = ExtractLastDir(Entry.SPath);
  if (name.isEmpty()) {
    // A root: the drive's folder name, or "root" for the root of this system.
    name = GetDriveDirName(Model.Settings.DriveId, ExtractFileDrive(Entry.SPath));
    while (name.endsWith(u'/'))
      name.chop(1);
    name.replace(u'/', u'_');
    if (name.isEmpty())
      name = QStringLiteral("root");
  }
  const QString &pattern = Model.Settings.ZipName;
  const qsizetype dash = pattern.indexOf(u'-');
  if (dash >= 0) {
    const QString volume = Model.Dirs.empty() ? QString() : Model.Dirs.front().VName;
    name += ExpandDestPlaceholders(pattern.mid(dash), volume, Model.Settings.BackupCount);
  }
  if (!name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
    name += QStringLiteral(".zip");
  return name;
}

bool TBackupRun::OpenRunZip(const TExtensionList &Entry, QString &ArchivePath) {
  const TTaskSettings &s = Model.Settings;
  if (!IsZipRunMode(s.DestMode))
    return true;
  const bool wholeRun = IsWholeRunMode(s.DestMode);
  if (wholeRun && ZipArchive) {
    ArchivePath = ZipPath;
    return true;
  }
  if (wholeRun && ZipCreateFailed)
    return false;
  auto fail = [&](const QString &text, const QString &detail) {
    Log.WriteErrorToLog(1, QStringLiteral("B"), text, detail, QString());
    ErrorText = _("Error writing to zip archive");
    ++Counters.ErrorCount;
    ZipCreateFailed = wholeRun;
    return false;
  };
  const QString name = wholeRun ? ZipName : FolderZipName(Entry);
  if (name.isEmpty() || name.contains(u'/'))
    return fail(NotCreatedText(JoinPath(BaseDir, name)), QString());
  ZipPath = s.BuFtp ? BaseDir + u'/' + name : JoinPath(BaseDir, name);
  ArchivePath = ZipPath;
  if (Encrypt && ActPwd.isEmpty()) {
    // Never an unencrypted archive of an encrypting task.
    return fail(NotCreatedText(ZipPath), _("No password"));
  }
  if (Simulate)
    return true; // nothing is written: the walk adds nothing without an archive
  QString buildPath = ZipPath;
  if (s.BuFtp) {
    // Built in the run's private folder and uploaded when complete; the
    // connection rests meanwhile (the upload connects again).
    const QString work = FtpWorkFolder();
    if (work.isEmpty())
      return fail(NotCreatedText(ZipPath), QString());
    buildPath = JoinPath(work, name);
    if (Ftp)
      Ftp->Disconnect();
  } else {
    if (!CreateDestDir(BaseDir, QStringLiteral("B"), false))
      return fail(NotCreatedText(ZipPath), QString());
    RemoveStaleZipStaging(ZipPath);
  }
  const QString base = wholeRun ? ExtractFileDrive(Entry.SPath) : Entry.SPath;
  const QByteArray password = Encrypt ? ActPwd : QByteArray();
  try {
    auto zip = std::make_unique<TZipWrite>(buildPath, base, s.MaxZipSize, password,
                                           GetEncryptMode(s.Encrypt, password), s.TaskBufferSize);
    zip->SetTempDir(GetUsableDir(ProgramContext().ProgSettings.Directories.TempDir, GetTempDir()));
    zip->SetEncryptNames(s.EncNames);
    zip->SetResetArchiveBit(s.ResetArcBit);
    // A large file is deflated on several cores with the same helpers as
    // the files coded ahead (the same bytes for any number of them).
    zip->SetDeflateThreads(ZipAheadThreads < 0 || s.MaxRate > 0 || s.TaskPriority < int(tpNormal)
                               ? 1
                               : ZipAheadThreads);
    zip->SetOnProgress([this](TFileAction action, qint64 count, bool speedLimit) {
      CopyProgress(action, count, speedLimit);
    });
    zip->SetOnVerifyProgress([this](TFileAction action, qint64 count, bool speedLimit) {
      CopyProgress(action, count, speedLimit);
    });
    zip->SetOnTimeout([this] { return CopyTimedOut(); });
    ZipArchive = std::move(zip);
  } catch (const EZipError &e) {
    return fail(FileErrorMessage(e.ZipError(), ZipPath), e.SysErrorMsg());
  }
  Progress.SetDestination(ZipPath);
  return true;
}

void TBackupRun::FinishFolderZip() {
  if (Model.Settings.DestMode == dsmZipRoot && ZipArchive)
    FinishZipArchive(false);
}

void TBackupRun::FinishRunZip() {
  if (!IsWholeRunMode(Model.Settings.DestMode))
    return;
  if (ZipCreateFailed)
    ErrorText = _("Error writing to zip archive");
  else if (ZipArchive)
    FinishZipArchive(true);
}

void TBackupRun::DiscardZipArchive() {
  if (ZipArchive) {
    try {
      ZipArchive->DeleteZipFile();
    } catch (const EZipError &) {
      // The staging files go with the object in any case.
    }
    ZipArchive.reset();
  }
  ZipSourceDeletes.clear();
}

void TBackupRun::FinishZipArchive(bool WholeRun) {
  const TTaskSettings &s = Model.Settings;
  const QString path = ZipPath;
  if (BuStatus != bsOK) {
    DiscardZipArchive();
    if (WholeRun)
      Log.WriteErrorToLog(1, QStringLiteral("B"), NotCreatedText(path), QString(), QString());
    return;
  }

  int code = 0;
  if (ZipArchive->ErrorFlag()) {
    code = MakeFileError(fecWrite, fesError, feoZip);
  } else {
    try {
      // The last file may have gone in long before (a walk of folders with
      // nothing to add): the watchdog counts from this step's start.
      ResetWatchdog();
      ZipArchive->WriteDirectory();
      // An archive for the server is checked against its upload instead.
      if (s.Verify && !s.BuFtp) {
        ResetWatchdog();
        Progress.UpdatePrompt(ssZip, QString(), QString(), 0);
        Progress.SetAction(acZipVerify);
        ZipArchive->Verify();
        Log.WriteToLog(2, Indent6 + SafeFormat(_("Zip archive \"%s\" was verified"), {path}));
      }
    } catch (const EZipError &e) {
      code = e.ZipError();
      Log.WriteErrorToLog(1, QStringLiteral("B"), e.Message(), e.SysErrorMsg(), QString());
    }
  }
  if (code != 0) {
    DiscardZipArchive();
    Log.WriteErrorToLog(1, QStringLiteral("B"), NotCreatedText(path), FileErrorMessage(code),
                        QString());
    ++Counters.ErrorCount;
    if (WholeRun)
      ErrorText = FileErrorCause(code) == fecVerify ? _("Error verifying zip archive!")
                                                    : _("Error writing to zip archive");
    return;
  }

  if (Simulate || (s.DelDir && ZipArchive->IsEmpty())) {
    // Nothing replaces the older archive.
    DiscardZipArchive();
    return;
  }
  if (s.BuFtp) {
    QString local;
    try {
      ZipArchive->Close(); // complete, in the private folder
      local = ZipArchive->FinalName();
    } catch (const EZipError &e) {
      Log.WriteErrorToLog(1, QStringLiteral("B"), NotCreatedText(path), e.Message(),
                          e.SysErrorMsg());
      ++Counters.ErrorCount;
      if (WholeRun)
        ErrorText = _("Error writing to zip archive");
      DiscardZipArchive();
      return;
    }
    ZipArchive.reset();
    UploadZipArchive(WholeRun, local, ExtractLastItem(QStringLiteral("/"), path));
    return;
  }
  if (s.KeepBak && XlFileExists(path, false) && !KeepOldZipGeneration(path)) {
    // The older archive cannot be kept: it stays, and the new one is saved
    // under the temporary name beside it instead of replacing it.
    const QString parked = AddNameSuffix(path, QStringLiteral(".tmp"));
    QString detail;
    try {
      ZipArchive->RenameZipFile(parked);
    } catch (const EZipError &e) {
      detail = e.SysErrorMsg();
    }
    Log.WriteErrorToLog(
        1, QStringLiteral("B"),
        SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), parked, path}), detail,
        QString());
    ++Counters.ErrorCount;
    if (WholeRun)
      ErrorText = _("Error writing to zip archive");
    ZipArchive.reset();
    ZipSourceDeletes.clear();
    return;
  }
  try {
    ZipArchive->Close(); // replaces an older archive of that name by the rename
  } catch (const EZipError &e) {
    Log.WriteErrorToLog(1, QStringLiteral("B"), NotCreatedText(path), e.Message(), e.SysErrorMsg());
    ++Counters.ErrorCount;
    if (WholeRun)
      ErrorText = _("Error writing to zip archive");
    DiscardZipArchive();
    return;
  }
  ZipArchive.reset();
  DeleteDeferredSources();
}

bool TBackupRun::KeepOldZipGeneration(const QString &ArchivePath) {
  TSecSettings sec = Model.Settings.BakSec;
  const bool ftp = Model.Settings.BuFtp && Ftp;
  QStringList paths;
  TDestStore &store = ftp ? Dest() : LocalPlace({ArchivePath}, paths);
  const QString current = ftp ? DestPath(ArchivePath) : paths[0];
  if (TStoreEntry entry; store.Stat(current, entry).Code == ERROR_FILE_NOT_FOUND)
    return true; // nothing to keep (the keep itself tells other failures)
  const QString fileName = StoreName(current);
  const QString archiveFolder = StoreParent(current);
  // Every folder mode means the kept-copy folder inside the archive's folder.
  const QString keepFolder = sec.DirPrefix + sec.DirSuffix;
  if (sec.DirMode != sdNone && !IsSafeStoreName(keepFolder)) {
    Log.WriteErrorToLog(1, QStringLiteral("B"),
                        SafeFormat(_("Could not create directory: \"%s\""), {keepFolder}),
                        GetSystemErrorText(ERROR_INVALID_NAME), QString());
    return false;
  }
  const QString folder =
      sec.DirMode == sdNone ? archiveFolder : JoinStorePath(archiveFolder, keepFolder);
  if (sec.FileSuffix.isEmpty() && sec.DirMode == sdNone)
    sec.FileSuffix = ProgramContext().ProgSettings.SecCopySettings.BakSuffix; // never the same name
  TKeepRequest request;
  request.Current = current;
  request.Folder = folder;
  request.MakeFolder = sec.DirMode != sdNone;
  request.Width = 2;
  request.ZipSet = true;
  request.NameOf = [&](int g, int) {
    return JoinStorePath(folder,
                         sec.FileSuffix.isEmpty() ? fileName : MakeBakZipName(sec, fileName, g));
  };
  QString kept;
  bool done = KeepInStore(store, request, kept);
  if (ftp) {
    // The upload puts the new archive in place from the base folder.
    Ftp->SetValidDirectoryListing(false);
    bool back = false;
    done = FtpUseFolder(FtpBaseDir, false, back) && done;
    Ftp->SetValidDirectoryListing(false);
  }
  if (done && !kept.isEmpty() && Log.CurrentLogMode() == 2) {
    const QString shown = archiveFolder.isEmpty() ? kept : kept.mid(archiveFolder.size() + 1);
    Log.WriteToLog(2, Indent6 + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                           {_("File"), fileName, shown}));
  }
  return done;
}

void TBackupRun::UploadZipArchive(bool WholeRun, const QString &LocalPath, const QString &Name) {
  const TTaskSettings &s = Model.Settings;
  Progress.UpdatePrompt(ssTempZip, QString(), QString(), 0);
  bool created = false;
  if (!FtpUseFolder(FtpBaseDir, true, created)) {
    Log.WriteErrorToLog(1, QStringLiteral("B"), _(rsFtpConnectionLost),
                        Ftp ? Ftp->IndyError() : QString(), QString());
    Progress.SetPrompt(_(rsFtpConnectFailed));
    Mail.LogAndAdd(1, _(rsFtpConnectFailed));
    ++Counters.ErrorCount;
    if (WholeRun)
      ErrorText = _(rsFtpConnectFailed);
    (void)DeleteZipArchive(LocalPath);
    ZipSourceDeletes.clear();
    return;
  }
  int count = 0;
  qint64 size = 0;
  std::function<bool()> makeRoom;
  if (s.KeepBak)
    makeRoom = [this, &Name] { return KeepOldZipGeneration(JoinFtpPath(FtpBaseDir, Name)); };
  // The run's archive stays until it is on the server: a person may keep it.
  const int result = RunFtpCopy(LocalPath, FtpBaseDir, Name, count, size, !WholeRun, makeRoom);
  if (result == 0) {
    Log.WriteToLog(WholeRun ? 1 : 2,
                   QStringLiteral("   => ") +
                       SafeFormat(_("Zip archive \"%s\" was copied to FTP server"), {Name}) +
                       (s.Verify ? _(" and verified") : QString()) + ZipSizeText(count, size));
    if (WholeRun)
      (void)DeleteZipArchive(LocalPath);
    DeleteDeferredSources();
    return;
  }
  Mail.Add(QStringLiteral("  *** ") + FileErrorMessage(result, Name));
  Log.WriteToLog(1, QStringLiteral("  *** ") + _("Error writing to FTP server: ") + Name +
                        ZipSizeText(count, size));
  ++Counters.ErrorCount;
  ZipSourceDeletes.clear(); // their data is not on the server
  if (WholeRun) {
    ErrorText = _("Error writing to FTP server: ") + Name;
    OfferTempZip(LocalPath, Name);
  }
}

void TBackupRun::OfferTempZip(const QString &LocalPath, const QString &Name) {
  if (CanAskUser()) {
    Progress.SetLockStatus(1);
    QString folder = GetProgramTempDir();
    if (Interaction().ConfirmDialog(
            _("Error copying zip archive to FTP server!\r\nSave temporary zip archive?")) &&
        Interaction().InputText(_("Copy temporary zip archive file to"), _("Folder:"), folder) &&
        !folder.trimmed().isEmpty()) {
      const QString target = JoinPath(folder.trimmed(), Name);
      int segments = 0;
      try {
        segments = GetZipSegmentCount(LocalPath);
      } catch (const EKlError &) {
        segments = 0;
      }
      if (const int err = CopyZipArchive(LocalPath, target); err == 0) {
        QString line = QStringLiteral("      => ") +
                       SafeFormat(_("Temporary zip archive saved as \"%s\""), {target});
        if (segments + 1 >= 2)
          line += QStringLiteral(" (") + QString::number(segments + 1) + QStringLiteral(" S)");
        Log.WriteToLog(3, line);
      } else {
        Log.WriteErrorToLog(QStringLiteral("B"),
                            SafeFormat(_("Error writing to file \"%s\""), {target}), err);
      }
    }
    Progress.SetLockStatus(0);
  }
  (void)DeleteZipArchive(LocalPath);
}

void TBackupRun::DeferZipSourceDelete(const QString &SName, const TExtensionList &Entry,
                                      qint64 Size, qint64 WriteTime, bool Delete,
                                      bool ResetArchive) {
  ZipSourceDeletes.push_back({SName, Entry.SPath, Size, WriteTime, Delete, ResetArchive});
}

void TBackupRun::DeleteDeferredSources() {
  const int dirBits = Model.Settings.DelSourceDelDir;
  std::vector<std::pair<QString, QString>> folders; // folder, its entry's source folder
  for (const TDeferredDelete &d : ZipSourceDeletes) {
    if (!d.Delete) {
      bool failed = false;
      if (d.ResetArchive && !Simulate)
        (void)ResetSourceArchive(d.SName, d.WriteTime, d.Size, failed);
      continue;
    }
    if ((d.Size < 0 || SourceUnchanged(d.SName, d.Size, d.WriteTime)) && DeleteSourceFile(d.SName))
      folders.emplace_back(GetParentDir(d.SName), d.Root);
  }
  ZipSourceDeletes.clear();
  if (Simulate || !(dirBits & 3))
    return;
  // Deepest folders first, each climbing while it is empty.
  std::sort(folders.begin(), folders.end(),
            [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
  for (const auto &[start, root] : folders) {
    for (QString dir = start; IsSubPath(root, dir); dir = GetParentDir(dir)) {
      const bool isRoot = IsSamePath(dir, root);
      if ((isRoot && !(dirBits & 2)) || (!isRoot && !(dirBits & 1)))
        break;
      if (!XlDirectoryExists(dir, false) || !XlIsDirectoryEmpty(dir) || XlRemoveDirectory(dir) != 0)
        break;
      Log.WriteToLog(3, Indent6 + SafeFormat(_("Empty directory was deleted: \"%s\""), {dir}));
      if (isRoot)
        break;
    }
  }
}

void TBackupRun::RemoveStaleZipStaging(const QString &ArchivePath) {
  // Staging files of this archive that an earlier run left behind when it
  // was killed. Only older ones: a run of this task cannot run twice at once.
  const QDateTime started = StartTime.isValid() ? StartTime : Host.Now();
  constexpr qint64 unixEpochTicks = 116444736000000000LL; // 1970 in FILETIME
  const qint64 startTicks = started.toMSecsSinceEpoch() * 10000 + unixEpochTicks;
  const QString folder = GetParentDir(ArchivePath);
  const QString fileName = QFileInfo(ArchivePath).fileName();
  TSearchRec rec;
  int err = XlFindFirst(JoinPath(folder, QStringLiteral(".*")), faAnyFile & ~faDirectory, rec);
  for (; err == 0; err = FindNext(rec)) {
    if ((rec.Attr & faDirectory) || !IsStagingNameOf(rec.Name, fileName))
      continue;
    if (rec.FindData.LastWriteTime < startTicks)
      (void)XlDeleteFile(JoinPath(folder, rec.Name), true);
  }
  FindClose(rec);
}

void TBackupRun::PlanZipAhead(TWalkCall &W, const std::vector<TFindData> &Files, size_t From) {
  const TTaskSettings &s = Model.Settings;
  // Not for a task that asks for a speed limit or a lowered priority: the
  // helpers would read and deflate on every core at full speed.
  if (ZipAheadThreads < 0 || Simulate || !ZipArchive || W.SkipFiles || !ReplSourceDrv.isEmpty() ||
      s.MaxRate > 0 || s.TaskPriority < int(tpNormal) ||
      (s.DestMode >= dsmZipDir && W.Entry.IncludeDirs && W.IsTop))
    return;
  // What the walk will add (AddFileToZip): a guess that costs only work when
  // it is wrong, since the archive takes coded data only for exactly the file
  // and compression it was planned for.
  const TSelectionContext context = SelectionContext();
  // Names a good way ahead of the helpers, not a whole large folder at once.
  constexpr size_t MaxPlanned = 256;
  size_t j = std::max(W.PlannedTo, From);
  for (; j < Files.size() && ZipArchive->PlannedAhead() < MaxPlanned; ++j) {
    const TFindData &found = Files[j];
    bool compress = false;
    if (!WalkWouldSelect(W, found, context, compress))
      continue;
    ZipArchive->PlanFile(W.SrcDir + found.Name, compress, true, ZipAheadThreads);
  }
  W.PlannedTo = j;
}

} // namespace kelbrin
