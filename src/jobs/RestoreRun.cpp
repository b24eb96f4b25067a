#include "jobs/RestoreRun.h"

#include "copyengine/AesLib.h"
#include "copyengine/CopyStreams.h"
#include "copyengine/EncFormat.h"
#include "copyengine/FormCodec.h"
#include "copyengine/GzipFormat.h"
#include "copyengine/GzipThreads.h"
#include "copyengine/SingleZip.h"
#include "copyengine/ZipNames.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TextFilter.h"
#include "foundation/Translation.h"
#include "jobs/JobConfirm.h"
#include "jobs/JobSource.h"
#include "jobs/RestoreCopies.h"
#include "jobs/RestoreRules.h"
#include "network/FtpTexts.h"
#include "platform/ArchiveBit.h"
#include "platform/FileMeta.h"
#include "platform/FolderModes.h"
#include "platform/Mounts.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"
#include "platform/Xattrs.h"
#include "run/RunWalkState.h"
#include "store/GuardedStore.h"
#include "store/LocalStore.h"
#include "store/StoreReadWorkers.h"
#include "task/BackupLog.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

namespace {

QString FilesRestoredText(int n) {
  return CountToText(_("No files restored"), _("1 file restored"), _("%u files restored"), n, true);
}

// The files of a restore shown in the file confirmation window of asker;
// the user's choice comes back in the items' selection.
bool ConfirmRestoreList(TUserInteraction &asker, std::vector<TRestoreItem> &items,
                        TConfirmFilesRequest request, const QString &from,
                        const QString &destRoot) {
  std::vector<TConfirmEntry> entries;
  std::vector<size_t> index;
  for (size_t i = 0; i < items.size(); ++i) {
    const TRestoreItem &item = items[i];
    if (item.Type != ftFile)
      continue;
    TConfirmEntry e;
    e.Path = item.Dest;
    e.Source = item.Source;
    e.Dest = JoinPath(destRoot, item.Dest);
    e.UtcTime = item.UTime;
    e.Size = item.USize;
    e.Packed = item.Form != sfPlain;
    e.Zip = item.ZipIndex >= 0;
    e.Encrypted = item.Encrypted;
    e.Selected = item.Selected;
    entries.push_back(e);
    index.push_back(i);
  }
  if (!ConfirmEntries(asker, request, DisplayPath(from), entries))
    return false;
  for (size_t k = 0; k < entries.size(); ++k)
    items[index[k]].Selected = entries[k].Selected;
  return true;
}

} // namespace

TRestoreRun::TRestoreRun(const TRestoreJob &job, const QString &jobFile)
    : TJobRun(jobFile, QStringLiteral("R")), FJob(job),
      FDestination(*this,
                   {FJob,           FJobFile,      FStatus,         FGuard,       FSource,
                    FLocalSource,   FDest,         FDestChanges,    FDestFolders, FSourceFolders,
                    FSourceDirs,    FDestDirs,     FSourceRoot,     FDestRoot,    FSyncRoots,
                    FSyncBelowRoot, FDestRootMade, FSourceReadable, FItems,       FCounts,
                    OnDeleting}),
      FArchives(*this, *this,
                {FJob, FSource, FDest, FSourceRoot, FArchiveMask, FSourceDirs, FDestDirs, FItems,
                 FCounts, FSourceReadable, FTimeType, FTimeRef, FTimeRefEnd, FRunPassword,
                 FScannedZip, FZip, FScannedZipName, FZipName, FDestination}),
      FCopyPlan(*this, *this,
                {FJob, FItems, FLocalSource, FDest, FSourceFolders, FSourceDirs, FSourceRoot,
                 FScannedZip, FScannedZipName, FDestination, FPauseLock, FPauseWake, FPaused}),
      FScan(*this, {FJob, FSource, FDest, FDestFolders, FSourceDirs, FDestDirs, FItems, FCounts,
                    FSourceReadable, FSyncRoots, FTimeType, FTimeRef, FTimeRefEnd, FDestination,
                    FArchives, FCopyPlan}) {}

TRestoreRun::~TRestoreRun() {
  FJob.Wipe();
}

QString TRestoreRun::SourcePath(const TItem &item) const {
  return item.SourceName.isEmpty() ? FSourceDirs.Path(item.SourceDir)
                                   : FSourceDirs.Join(item.SourceDir, item.SourceName);
}

QString TRestoreRun::DestPath(const TItem &item) const {
  return item.DestName.isEmpty() ? FDestDirs.Path(item.DestDir)
                                 : FDestDirs.Join(item.DestDir, item.DestName);
}

TRestoreItem TRestoreRun::Shown(const TItem &item) const {
  TRestoreItem shown;
  shown.Type = item.Type;
  shown.Source = SourcePath(item);
  shown.Dest = DestPath(item);
  shown.UTime = item.UTime;
  shown.Attr = item.Attr;
  shown.USize = item.USize;
  shown.Form = item.Form;
  shown.Encrypted = item.Encrypted;
  shown.ZipIndex = item.ZipIndex;
  shown.Selected = item.Selected;
  shown.DestSeen = item.DestSeen;
  shown.BackedUp = item.BackedUp;
  return shown;
}

std::vector<TRestoreItem> TRestoreRun::Items() const {
  std::vector<TRestoreItem> items;
  items.reserve(FItems.size());
  for (const TItem &item : FItems)
    items.push_back(Shown(item));
  return items;
}

bool TRestoreRun::ShowItems(const std::function<bool(std::vector<TRestoreItem> &items)> &show) {
  std::vector<TRestoreItem> items = Items();
  std::vector<QString> shownDest; // shares the strings' data
  shownDest.reserve(items.size());
  for (const TRestoreItem &item : items)
    shownDest.push_back(item.Dest);
  const bool answer = show(items);
  // The choice comes back, and where a caller gave a file another name or
  // form (a kept copy under the name of the file it stands for, an
  // encrypted copy kept as it is stored), that too.
  for (size_t i = 0; i < FItems.size() && i < items.size(); ++i) {
    TItem &item = FItems[i];
    const TRestoreItem &changed = items[i];
    item.Selected = changed.Selected;
    item.Form = changed.Form;
    item.Encrypted = changed.Encrypted;
    item.DestSeen = changed.DestSeen;
    if (changed.Dest != shownDest[i] && item.Type == ftFile) {
      const qsizetype slash = changed.Dest.lastIndexOf(u'/');
      item.DestDir = slash < 0 ? int(TFolderTable::Top)
                               : FDestDirs.InternPath(TFolderTable::Top, changed.Dest.left(slash));
      item.DestName = changed.Dest.mid(slash + 1);
    }
  }
  return answer;
}

// ---- Source and destination --------------------------------------------------------

bool TRestoreRun::OpenSource(QString &reason) {
  // The log names a server's folder as the job names it.
  FSourceNamed = FJob.Ftp.Directory;
  const auto findLocal = [this](TJobFolder &folder) -> TStepStop {
    const QString source = ResolveJobPath(FJob.Source, FJob, Interactive(), Asker());
    if (source.isEmpty())
      return TJobStop{
          SafeFormat(_("Could not find directory: \"%s\""), {DisplayPath(FJob.Source)}) +
          QStringLiteral(" (S)")};
    if (FJob.RestoreMode == rmFiles) {
      FSourceRoot = QDir::cleanPath(source);
    } else {
      FSourceRoot = QDir::cleanPath(QFileInfo(source).path());
      FArchiveMask = QFileInfo(source).fileName();
    }
    const bool oneArchive = FJob.RestoreMode == rmZipArchive && !FArchiveMask.contains(u'*') &&
                            !FArchiveMask.contains(u'?');
    const bool exists =
        oneArchive ? PathIsFile(JoinPath(FSourceRoot, FArchiveMask)) : PathIsDirectory(FSourceRoot);
    if (!exists)
      return TJobStop{SafeFormat(_("Could not find directory: \"%s\""), {DisplayPath(source)}) +
                      QStringLiteral(" (S)")};
    // What the run reads, for the guard of its deleting steps: the backup
    // folder, or the one archive.
    FGuard->AddReadFolder(oneArchive ? JoinPath(FSourceRoot, FArchiveMask) : FSourceRoot);
    FSourceNamed = FSourceRoot;
    folder.Path = FSourceRoot;
    return {};
  };
  TJobStore store;
  if (const TStepStop stop = OpenJobStore(FJob, Asker(), findLocal, store)) {
    reason = stop->Reason;
    return false;
  }
  FSource = std::move(store.Store);
  FLocalSource = FSource->LocalFolders();
  return true;
}

bool TRestoreRun::FindDestination(QString &reason) {
  if (!FJob.Origin) {
    if (FJob.DestDir.trimmed().isEmpty()) {
      reason = _("Please specify the directory you want to restore");
      return false;
    }
    FDestRoot = QDir::cleanPath(GetResolvedPath(FJob.DestDir, Interactive(), Asker()));
    FCounts.Roots = 1;
    return true;
  }
  // Into the folders the files came from: the backup keeps them below a
  // folder named by the drive pattern; what follows it is the original path.
  // A server folder is read the same way.
  QString pattern = FJob.DriveId;
  pattern.replace(u'?', u'*');
  const QStringList parts = FSourceNamed.split(u'/', Qt::SkipEmptyParts);
  for (int i = 0; i < parts.size(); ++i) {
    if (MatchesFileMask(pattern, parts[i])) {
      FDestRoot = u'/' + parts.mid(i + 1).join(u'/');
      FCounts.Roots = 1;
      return true;
    }
  }
  // No drive folder: a backup of local folders keeps each source's full
  // path below the backup folder (a source /home/u/Docs lies in
  // <backup>/home/u/Docs), so the backup folder stands for "/". This holds
  // only for a backup folder as the backup wrote it, holding folders only.
  if (FJob.RestoreMode == rmFiles) {
    TStoreListing listing;
    std::vector<std::pair<QString, bool>> top;
    if (FSource->List(QString(), listing).Ok())
      for (const TStoreEntry &e : listing.Entries)
        top.emplace_back(e.Name, e.Kind == skFolder && !e.IsLink);
    if (IsFullPathBackupTop(top)) {
      FDestRoot = QStringLiteral("/");
      FCounts.Roots = 1;
      // Synchronised where each source folder was, never from the root.
      FSyncBelowRoot = true;
      return true;
    }
  }
  reason = _("No information found to which source the files are to be restored!");
  return false;
}

// ---- Restore pass ------------------------------------------------------------------

bool TRestoreRun::PrepareTarget(const TItem &item, bool look, int &folderFd, QString &error) {
  // Files come folder by folder: the folder opened last serves the next file.
  const int folder = FDestination.OpenDestFolder(item.DestDir, true, error);
  if (folder < 0)
    return false;
  // Staged copies that a killed restore left in this folder go, once per
  // folder: only those older than this run, never one a worker may be
  // writing now. They go from the folder open here, through the guard's
  // layer, which judges that folder once a step was refused.
  if (TFileId id; !OpenFileId(folder, id) || FCleanedFolders.insert(id).second) {
    const auto removed = [&](const QString &stale) {
      const QString line =
          FilePrefix + SafeFormat(_("File was deleted: \"%s\""),
                                  {FDest->Describe(FDestDirs.Join(item.DestDir, stale))});
      if (FCopyPlan.Scanning())
        FHeldLines.append(line);
      else
        Log(TLogLevel::Verbose, line);
    };
    (void)FDestChanges->RemoveStaleStagingIn(
        folder, FRunStart, removed, [&] { return FDest->Describe(FDestDirs.Path(item.DestDir)); });
  }
  // Where the scan saw nothing, a folder that appeared since makes putting
  // the file in place fail; no look is needed for the message.
  struct stat st {};
  if (look &&
      ::fstatat(folder, NativePath(item.DestName).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode)) {
    error = SafeFormat(_("A folder stands where the file is to be restored: \"%s\""),
                       {FDest->Describe(DestPath(item))});
    return false;
  }
  if (FDestination.TargetInBackup(item.DestDir, folder)) {
    error = SafeFormat(_("\"%s\" lies inside the backup \"%s\" that the restore reads: nothing "
                         "is written there"),
                       {FDest->Describe(DestPath(item)), DisplayPath(FSourceRoot)});
    return false;
  }
  folderFd = folder;
  if (item.Type == ftFile && DetailedLog())
    NoteDestState(item, folder);
  return true;
}

bool TRestoreRun::DetailedLog() const {
  // (Copies planned during the scan note what they replace before the log
  // is open: the job's mode decides.)
  return (FJob.LogMode & 3) > 2;
}

void TRestoreRun::NoteDestState(const TItem &item, int folderFd) {
  const QByteArray name = NativePath(item.DestName);
  TFileMeta meta;
  if (ReadFileMetaAt(folderFd, name.constData(), false, meta) != 0) {
    FDestStates.remove(ItemIndex(item));
    return;
  }
  TArchiveState archive = asSet;
  (void)ReadArchiveStateAt(folderFd, name.constData(), meta, archive);
  FDestStates.insert(ItemIndex(item),
                     FileAttrToStr(AttributesFromMeta(meta, item.DestName, archive != asClear)) +
                         u' ' + LocalTimeText(UnixTimeToFileTime(meta.MTime)));
}

qsizetype TRestoreRun::ItemIndex(const TItem &item) const {
  // (The list still grows while copies are planned during the scan: its
  // lines are known by their places, never by their addresses.)
  return &item - FItems.data();
}

QString TRestoreRun::LocalTimeText(qint64 fileTime) {
  return TimeStampToStr(FileTimeToLocalDateTime(fileTime));
}

void TRestoreRun::LogFileLines(const TItem &item, const QString &destState) {
  // What the copy is made from and into, then the attributes and time the
  // file comes back with against what stood at its place.
  const bool packed = item.ZipIndex >= 0 || CodecOf(item.Form).Packs();
  Log(TLogLevel::Verbose,
      FilePrefix + SafeFormat(GetCopyActionText(true, packed, item.Encrypted),
                              {FSource->Describe(SourcePath(item)), SizeToText(item.USize),
                               FDest->Describe(DestPath(item))}));
  Log(TLogLevel::Verbose, BlankStr(9) + FileAttrToStr(item.Attr) + u' ' +
                              LocalTimeText(UnixTimeToFileTime(TUnixTime{item.UTime, 0})) +
                              QStringLiteral(" -> ") +
                              (destState.isEmpty() ? _("not present") : destState));
}

bool TRestoreRun::EnsurePassword(bool again) {
  return TJobRun::EnsurePassword(again, FJob.Password, _("Restore files from backup"),
                                 _("To restore encrypted file:\r\n%s\r\nrequires a password!"),
                                 FJob.Source);
}

bool TRestoreRun::EnsureNamesPassword(bool again, const QString &archive) {
  return TJobRun::EnsurePassword(
      again, FJob.Password, _("Restore files from backup"),
      _("The zip archive \"%s\" \r\nhas encrypted filenames and\r\nrequires a password to read "
        "the directory!"),
      StoreName(archive));
}

int TRestoreRun::RunLocalWorker(TItem &item, const QString &target, QString &errText) {
  const int folder =
      FSourceFolders.Open(*FLocalSource, FSourceDirs, item.SourceDir, false, errText);
  if (folder < 0)
    return MakeFileError(fecOpen);
  const QString source = TLocalStore::HandlePath(folder, item.SourceName);
  TEncryption *enc = nullptr;
  if (item.Encrypted) {
    if (!FDecryption)
      FDecryption = std::make_unique<TEncryption>(FRunPassword, 0, DefaultCopyBufferSize);
    enc = FDecryption.get();
  }
  std::unique_ptr<TCopyThread> worker = MakeRestoreWorker(
      item.Form, source, target, enc, item.USize,
      {FJob.CreationTime, FJob.CopyPermissions, FJob.CopyAltStreams, FJob.ResetArchive});
  worker->SetOnProgress([this, &item](TFileAction, qint64 count, bool) {
    if (OnProgress && item.USize > 0 && count >= 0)
      OnProgress(DestPath(item), int(count * 100 / item.USize));
  });
  // The work runs in this thread (no hand-over per file); Cancel reaches it
  // from any thread.
  SetRunningWorker(worker.get());
  worker->RunHere();
  SetRunningWorker(nullptr);
  const int code = worker->ErrorCode();
  errText = code ? worker->SysErrorMsg() : QString();
  return code;
}

int TRestoreRun::RunStoreWorker(TItem &item, const QString &target, QString &errText,
                                quint32 &time) {
  time = 0;
  std::unique_ptr<TStoreReader> reader;
  const TStoreResult r = FSource->OpenReader(SourcePath(item), reader);
  if (!r.Ok()) {
    errText = r.Message;
    return FtpErrConnect;
  }
  TEncryption *enc = nullptr;
  if (item.Encrypted) {
    if (!FDecryption)
      FDecryption = std::make_unique<TEncryption>(FRunPassword, 0, DefaultCopyBufferSize);
    enc = FDecryption.get();
  }
  const std::unique_ptr<TCopyThread> worker =
      MakeReaderRestoreWorker(*reader, item.SourceName, target, enc, CodecOf(item.Form).Choice());
  SetRunningWorker(worker.get());
  worker->RunHere();
  SetRunningWorker(nullptr);
  // A time coarser than the server's listing (a zip entry's) is not taken.
  time = RestoredModTime(*worker, item.UTime <= 0);
  const int code = worker->ErrorCode();
  errText = code ? reader->TakeError() : QString();
  return code;
}

int TRestoreRun::RunZipEntry(TItem &item, const QString &target, QString &errText) {
  const QString path = JoinPath(FSourceRoot, SourcePath(item));
  try {
    if (!FZip || FZipName != path) {
      FZip.reset();
      int keyMode = 0;
      (void)IsZipNameEncrypted(path, keyMode);
      FZip = std::make_unique<TZipRead>(path, FRunPassword, keyMode);
      FZip->ReadDirectory();
      FZipName = path;
    }
    SetRunningZip(FZip.get());
    FZip->ExtractToFile(item.ZipIndex, target, FJob.ResetArchive);
    SetRunningZip(nullptr);
    return 0;
  } catch (const EZipError &e) {
    SetRunningZip(nullptr);
    errText = e.SysErrorMsg().isEmpty() ? e.Message() : e.SysErrorMsg();
    if (FileErrorCause(e.ZipError()) == fecDecrypt)
      FZip.reset(); // opened again with the next password
    return e.ZipError();
  } catch (const EKlError &e) {
    SetRunningZip(nullptr);
    errText = e.Message();
    return MakeFileError(fecOpen);
  }
}

bool TRestoreRun::RestoreLink(const TItem &item) {
  ++FCounts.Handled;
  QByteArray data;
  const QString dest = DestPath(item);
  const TStoreResult r = FSource->ReadAll(SourcePath(item), data, 64 * 1024);
  if (!r.Ok()) {
    LogError(SafeFormat(_("File not found: \"%s\""), {FDest->Describe(dest)}), r.Message);
    return false;
  }
  if (data.startsWith("\xEF\xBB\xBF"))
    data.remove(0, 3);
  QStringList lines = QString::fromUtf8(data).split(u'\n');
  for (QString &l : lines)
    l = l.trimmed();
  const QString target = lines.size() > 1 ? lines[1] : QString();
  if (target.isEmpty() || target.contains(QChar(0))) {
    LogError(SafeFormat(_("Error creating symbolic link: \"%s\" (%s)"),
                        {_("The link file names no target"), FDest->Describe(dest)}));
    return false;
  }
  if (!LinkTargetInsideTree(FDestRoot, dest, target)) {
    bool allowed = FJob.AbsoluteLinks && !Interactive();
    if (Interactive())
      allowed = Asker().ConfirmDialog(
          SafeFormat(_("The link \"%s\" points outside the restored folder, to \"%s\". "
                       "Restore it as it was recorded?"),
                     {FDest->Describe(dest), target}),
          false);
    if (!allowed) {
      LogError(SafeFormat(_("The link \"%s\" was not restored: its target \"%s\" lies outside "
                            "the restored folder"),
                          {FDest->Describe(dest), target}));
      return false;
    }
  }
  int fd = -1;
  QString error;
  if (!PrepareTarget(item, true, fd, error)) {
    LogError(error);
    return false;
  }
  const QByteArray native = NativePath(item.DestName);
  struct stat st {};
  if (::fstatat(fd, native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // Only a link gives way to the restored link, through the guard's layer.
    if (!S_ISLNK(st.st_mode) || !FDestChanges->DeleteFile(dest).Ok()) {
      LogError(SafeFormat(_("Error creating symbolic link: \"%s\" (%s)"),
                          {WinErrorText(ERROR_ALREADY_EXISTS), FDest->Describe(dest)}));
      return false;
    }
  }
  if (WithOwnerAccess(fd, [&] {
        return ::symlinkat(NativePath(target).constData(), fd, native.constData());
      }) != 0) {
    const int err = RecordErrno();
    LogError(SafeFormat(_("Error creating symbolic link: \"%s\" (%s)"),
                        {WinErrorText(err), FDest->Describe(dest)}));
    return false;
  }
  Log(TLogLevel::Long, FilePrefix + _("Restored: ") + FDest->Describe(dest));
  return true;
}

void TRestoreRun::RestoreFile(TItem &item) {
  if (OnFileStart)
    OnFileStart(Shown(item));
  WaitWhilePaused();
  if (FCancel)
    return;
  if (item.Encrypted && !EnsurePassword(false)) {
    if (FCancel)
      return;
    if (PasswordSkipped())
      return SkipFile(item);
    ++FCounts.Handled;
    ++FCounts.Errors;
    LogError(FileErrorMessage(MakeFileError(fecDecrypt), FDest->Describe(DestPath(item))),
             _(rsNoPassword));
    if (OnFileDone)
      OnFileDone(Shown(item), MakeFileError(fecDecrypt), _(rsNoPassword));
    return;
  }
  for (;;) {
    if (item.Encrypted && FRunPassword.isEmpty() && item.ZipIndex < 0)
      KeepEncrypted(item);
    int fd = -1;
    QString errText;
    if (!PrepareTarget(item, item.DestSeen, fd, errText)) {
      ++FCounts.Handled;
      ++FCounts.Errors;
      LogError(errText);
      if (OnFileDone)
        OnFileDone(Shown(item), MakeFileError(fecCreate), errText);
      return;
    }
    const QString target = TLocalStore::HandlePath(fd, item.DestName);
    int code;
    quint32 ftpTime = 0;
    // A copy in a local folder is read in its open folder; any other
    // through the store's reader.
    const bool readByStore = !FLocalSource;
    if (item.ZipIndex >= 0)
      code = RunZipEntry(item, target, errText);
    else if (readByStore)
      code = RunStoreWorker(item, target, errText, ftpTime);
    else
      code = RunLocalWorker(item, target, errText);
    if (code == 0 && readByStore) {
      // The time the copy carries to the second, else the time its listing
      // showed (the backup gave the copy its source's time); then the
      // archive state. A good file stays when only these cannot be set.
      const qint64 t = ftpTime ? ftpTime : item.UTime;
      if (t > 0 && !FDest->SetTime(DestPath(item), UnixTimeToFileTime(TUnixTime{t, 0})).Ok())
        code = MakeFileError(fecTimeStamp, fesWarning);
      else if (FJob.ResetArchive && ClearArchiveBit(target, false) != 0)
        code = MakeFileError(fecAttributes, fesWarning);
    }
    if (FileErrorCause(code) == fecDecrypt && !FCancel) {
      // A copy whose listing did not say it is encrypted (a zip copy on a
      // server) is read with the password from now on.
      item.Encrypted = true;
      FRunPassword.fill('\0');
      FRunPassword.clear();
      FDecryption.reset();
      if (EnsurePassword(true))
        continue; // the same file with the new password
      if (PasswordSkipped() && !FCancel)
        return SkipFile(item);
      if (FPasswordFromJob)
        FRunPassword = FJob.Password; // the next file tries the stored password again
    }
    ReportFile(item, code, errText);
    return;
  }
}

void TRestoreRun::ReportFile(const TItem &item, int code, const QString &errText) {
  const bool cutOff = code != 0 && (FileErrorCause(code) == fecUserBreak || FCancel);
  if (OnFileDone && !cutOff)
    OnFileDone(Shown(item), code, errText);
  // The lines of each file are made only for a log that takes them.
  const QString destState = FDestStates.take(ItemIndex(item));
  if (!cutOff && DetailedLog() && LogTakes(TLogLevel::Verbose))
    LogFileLines(item, destState);
  if (code == 0) {
    ++FCounts.Handled;
    ++FCounts.Restored;
    if (LogTakes(TLogLevel::Long))
      Log(TLogLevel::Long, FilePrefix + _("Restored: ") + FDest->Describe(DestPath(item)));
  } else if (FileErrorCause(code) == fecUserBreak || FCancel) {
    // The staged copy is gone; an existing file is as it was.
  } else if (code & fesError) {
    ++FCounts.Handled;
    ++FCounts.Errors;
    // A copy that cannot be read is what the error names, anything else
    // the file restored; the line names the other one as well.
    const int cause = FileErrorCause(code);
    if (cause == fecOpen || cause == fecRead || cause == fecFileNotFound)
      LogError(FileErrorMessage(code & 0xFFF, FSource->Describe(SourcePath(item))) +
                   QStringLiteral(": ") + _("Restoring") + u' ' + FDest->Describe(DestPath(item)),
               errText);
    else
      LogError(FileErrorMessage(code & 0xFFF, FDest->Describe(DestPath(item))) +
                   QStringLiteral(": ") + _("Restoring") + u' ' +
                   FSource->Describe(SourcePath(item)),
               errText);
  } else {
    ++FCounts.Handled;
    ++FCounts.Restored; // in place, with a warning
    ++FCounts.Warnings;
    LogError(FileErrorMessage(code & 0xFFF, FDest->Describe(DestPath(item))), errText);
  }
}

void TRestoreRun::KeepEncrypted(TItem &item) {
  // An empty password given for an encrypted copy: the copy comes back as
  // it is stored, under its stored name, for a later decryption.
  item.DestName = item.SourceName;
  item.Form = sfPlain;
  item.Encrypted = false;
  item.DestSeen = true; // looked at when it is put in place
}

bool TRestoreRun::PasswordSkipped() const {
  // Someone was asked (no fixed password of the job stood in) and did not
  // cancel: the answer was to skip the file.
  return Interactive() && !FPasswordFromJob;
}

void TRestoreRun::SkipFile(const TItem &item) {
  ++FCounts.Skipped;
  Log(TLogLevel::Long, FilePrefix + _("Skipped: ") + FDest->Describe(DestPath(item)));
}

void TRestoreRun::RestoreAll() {
  int total = 0;
  for (const TItem &i : FItems)
    total += i.Selected && i.Type == ftFile ? 1 : 0;
  int done = 0;
  // Small copies of a local backup run side by side ahead of their turn.
  // A caller that watches each file's start (OnFileStart) sees the files
  // restored one after another, unless it lets them run ahead.
  // (They may have started during the scan.)
  LogHeldLines();
  if (FLocalSource && (!OnFileStart || CopiesAhead) && !FCopyPlan.Started())
    FCopyPlan.Start();
  for (size_t index = 0; index < FItems.size(); ++index) {
    TItem &item = FItems[index];
    if (FCancel)
      break;
    if (!item.Selected)
      continue;
    switch (item.Type) {
    case ftEmpty:
      if (FJob.EmptyDirs) {
        QString error;
        if (FDestination.OpenDestFolder(item.DestDir, true, error) < 0)
          LogError(error);
      }
      break;
    case ftLink:
      if (RestoreLink(item))
        ++FCounts.Restored;
      else
        ++FCounts.Errors;
      break;
    case ftFile:
      if (!FCopyPlan.Take(index, total, done)) {
        ShowProgressOf(item, total > 0 ? done * 100 / total : 0);
        RestoreFile(item);
      }
      ++done;
      if (OnProgress && total > 0)
        OnProgress(DestPath(item), done * 100 / total);
      // A server connection that is lost and cannot be made again ends the
      // pass with one error, instead of an error for every file left.
      if (!FCancel &&
          !FSource->ConnectionStands(FLocalSource ? QString() : FSourceDirs.Path(item.SourceDir))) {
        ++FCounts.Errors;
        LogError(_(rsFtpConnectionLost));
        FinishPass();
        return;
      }
      break;
    default:
      break;
    }
  }
  FinishPass();
}

void TRestoreRun::ShowProgressOf(const TItem &item, int totalPercent) {
  // The file's path only for a progress window that shows it.
  if (FProgress)
    ShowProgressFile(DestPath(item), totalPercent);
  else
    ShowTotalProgress(totalPercent);
}

bool TRestoreRun::CopiesOverlapScan() const {
  // Only where the run asks nobody and changes nothing before its copies:
  // no confirmation, no selection after the scan, no clearing; kept copies
  // may replace a file listed earlier; a destination that holds the backup
  // could have restored files listed as backup copies.
  return FJob.RestoreMode == rmFiles && FLocalSource && !OnFileStart && !OnScanned &&
         !Interactive() && !(FJob.ClearDest && !FJob.Origin) && !FJob.SecurityCopies &&
         FGuard->ReadOverlaps(FDestRoot).empty();
}

void TRestoreRun::LogHeldLines() {
  for (const QString &line : std::exchange(FHeldLines, {}))
    Log(TLogLevel::Verbose, line);
}

void TRestoreRun::FinishPass() {
  FCopyPlan.End();
  FDestStates.clear();
  FZip.reset();
  FScannedZip.reset();
  FDecryption.reset();
  if (!FCancel)
    FDestination.SetFolderProperties();
  FDestFolders.Clear();
  FSourceFolders.Clear();
}

// ---- The run -----------------------------------------------------------------------

TExitCode TRestoreRun::Execute() {
  FCounts = {};
  FItems.clear();
  FScan.Reset();
  FArchives.Forget();
  FCopyPlan.Reset();
  FHeldLines.clear();
  FExitCode = TExitCode::Ok;
  FGuard = std::make_unique<TDeleteGuard>();
  FCleanedFolders.clear();
  FSyncRoots.clear();
  FSyncBelowRoot = FDestRootMade = false;
  FDestination.Reset();
  FSourceDirs = TFolderTable();
  FDestDirs = TFolderTable();
  FSourceFolders.Clear();
  FDestFolders.Clear();
  FRunStart = QDateTime::currentDateTime();
  // What the window would not offer for this source is not applied.
  LimitToAvailableOptions(FJob);
  if (ListOnly) {
    // A listing keeps no log and sends no report.
    FJob.LogMode = 0;
    FJob.SendMail = 0;
    FWritesErrorLog = false;
  }
  BeginRun(FJob, FJob.LogMode, FJob.LogName,
           {QStringLiteral("Restore.log"), _("Restore files from backup"), _("Restore task"),
            _("Restoring"), _("Restore on "), taRestore});

  TStepStop stop = OpenStep();
  if (!stop)
    stop = ScanStep();
  if (!stop && SelectStep())
    stop = RestoreStep();
  if (stop && FCopyPlan.Started()) {
    // (A scan that failed after its copies started: what ran is counted.)
    FCopyPlan.Cancel();
    FCopyPlan.End();
  }
  if (stop)
    FailRun(*stop);
  Finish();
  return FExitCode;
}

TStepStop TRestoreRun::ScanStep() {
  LogStart();
  WarnUnkeptOptions();
  FCopyPlan.SetOverlap(!ListOnly && CopiesOverlapScan());
  const QString error = FScan.Run();
  FCopyPlan.SetOverlap(false);
  if (!error.isEmpty())
    return TJobStop{error, TExitCode::Errors};
  return {};
}

TStepStop TRestoreRun::OpenStep() {
  QString reason;
  if (!OpenSource(reason) || !FindDestination(reason))
    return TJobStop{reason, TExitCode::SourceNotFound};
  // A volume named by its label that is not mounted now.
  if (!FDestRoot.startsWith(u'/') && IsJobPathAbsolute(FDestRoot))
    return TJobStop{SafeFormat(_("Could not create directory: \"%s\""), {DisplayPath(FDestRoot)}),
                    TExitCode::DestNotFound};
  // Before anything is read or written: a destination the run may not
  // touch ends it, with nothing deleted. Where it is there, its store holds
  // it open from now on, and every later step works in that folder.
  FDestChanges.reset();
  FDest = std::make_unique<TLocalStore>(FDestRoot);
  // The folders made get the bits of the folders of the backup they stand
  // for (read by the scan, which runs before anything is made).
  FDest->SetFolderModes([this](const QString &rel) {
    return FDestination.FolderMode(FDestDirs.FindPath(TFolderTable::Top, rel));
  });
  // A destination that cannot be opened or made (a file where a folder
  // must be) is no question of deleting: the restore cannot go there.
  if (const TGuardVerdict v = FDestination.CheckDestination(); !v.Ok())
    return TJobStop{v.Refusal == grNoFolder ? SafeFormat(_("Could not create directory: \"%s\""),
                                                         {DisplayPath(FDestRoot)})
                                            : v.Text(),
                    TExitCode::DestNotFound};
  FDestChanges = std::make_unique<TGuardedStore>(*FDest, *FGuard);
  // Not there yet: the run makes it (the scan's copies may already).
  TStoreEntry there;
  FDestRootMade = !FDest->Stat(QString(), there).Ok();
  // A destination that holds the backup folder: each target folder is set
  // against it.
  FDestination.FindBackupInside();
  return {};
}

QString TRestoreRun::TargetText() const {
  return FJob.Origin
             ? _("to source directory") + QStringLiteral(" (") + DisplayPath(FDestRoot) + u')'
             : _("to: ") + DisplayPath(FDestRoot);
}

void TRestoreRun::LogStart() {
  const TTimeSelection sel =
      MakeTimeSelection(FJob.AgeMode, FJob.TimeCount, FJob.Date, QDateTime::currentDateTime());
  FTimeType = sel.Type;
  FTimeRef = sel.Ref;
  FTimeRefEnd = sel.RefEnd;
  FAgeText = sel.Text;
  static const char *const modeNames[] = {"Separate files", "Zip archives per directory",
                                          "Zip archive(s)"};
  Log(TLogLevel::Short,
      QStringLiteral("  ") + _("Restore from") + u' ' + _(modeNames[FJob.RestoreMode]));
  LogAndMail(TLogLevel::Short, QStringLiteral("  ") + _("From: ") +
                                   DisplayPath(FSource->Location()) + u' ' + TargetText());
  QString selection = FAgeText;
  if (FJob.FilterMode != fmOff)
    selection += QStringLiteral(" [") + FJob.Filter + u']';
  Log(TLogLevel::Short, QStringLiteral("  ") + _("Selection: ") + selection);
  LogFtpSecurity(FJob.Ftp.SecureMode, *FSource, FJob.Ftp.Host);
}

int TRestoreRun::SelectedFiles() const {
  int found = 0;
  for (const TItem &i : FItems)
    found += i.Selected && i.Type == ftFile ? 1 : 0;
  return found;
}

bool TRestoreRun::SelectStep() {
  // A cancel during the scan ends the run, unless the scan started copies:
  // then it ends as a cancel of the restore (what was restored is counted
  // and logged).
  if (FCancel && !FCopyPlan.Started()) {
    FStatus = _("Canceled by user");
    FExitCode = TExitCode::Aborted;
    LogAndMail(TLogLevel::Short, EndPrefix + FStatus);
    return false;
  }
  FCounts.Errors += FCounts.Refused;
  FArchives.Forget();
  // The caller's choice among what the scan found: choosing none of it is
  // no failure (nothing was to be restored, nothing was left undone).
  bool noneChosen = false;
  if (OnScanned) {
    const int found = FCounts.Found;
    ShowItems([this](std::vector<TRestoreItem> &items) {
      OnScanned(items);
      return true;
    });
    FCounts.Found = SelectedFiles();
    noneChosen = found > 0 && FCounts.Found == 0;
  }
  if (ListOnly) {
    // What was listed, or nothing, is no failure: only a backup that could
    // not be read is.
    const bool read = FCounts.Roots >= 0 && FSourceReadable;
    FExitCode = read ? TExitCode::Ok : TExitCode::SourceNotFound;
    FStatus = read ? _("OK") : _(" - Error on restore!");
    return false;
  }

  QString reason;
  bool proceed = FCounts.Found > 0 || (FJob.SyncMode && FJob.RestoreMode == rmFiles);
  if (FCounts.Roots < 0 || !FSourceReadable) {
    reason = _(" - Error on restore!");
    proceed = false;
    FExitCode = TExitCode::SourceNotFound;
  } else if (noneChosen) {
    reason = _("No files selected!");
  } else if (FCounts.Found == 0) {
    reason = _("No matching files for Restore found!");
    if (FCounts.Existing > 0)
      reason +=
          QStringLiteral(" ") +
          CountToText(QString(), _("1 file is "), _("%u files are "), FCounts.Existing, true) +
          (FJob.Overwrite == owOlder ? _("up to date!") : _("already existing!"));
  }
  if (proceed && FCounts.Found > 0 && Interactive()) {
    // The files are shown to choose from (where no window can show them,
    // the interaction asks one question about all of them).
    const bool go = ShowItems([this](std::vector<TRestoreItem> &items) {
      return OnConfirm ? OnConfirm(items)
                       : ConfirmRestoreList(Asker(), items, ConfirmRequest(TargetText()),
                                            FSource->Location(), FDestRoot);
    });
    if (!go) {
      reason = _("Canceled by user");
      proceed = false;
      FExitCode = TExitCode::Aborted;
    } else {
      FCounts.Found = SelectedFiles();
      proceed = FCounts.Found > 0 || (FJob.SyncMode && FJob.RestoreMode == rmFiles);
    }
  }
  if (proceed)
    return true;
  LogAndMail(TLogLevel::Short, EndPrefix + reason);
  FStatus = reason;
  // The end box says why nothing was restored, also when all was up to date.
  FEndBox.Status1 = reason;
  // A restore that finds nothing to do (nothing matched, all up to date,
  // none chosen) has not failed; a backup that could not be read, or whose
  // scan met errors (names refused), has.
  if (FExitCode == TExitCode::Ok && FCounts.Errors > 0)
    FExitCode = TExitCode::Errors;
  if (FExitCode == TExitCode::Ok)
    FStatus = _("OK");
  return false;
}

TStepStop TRestoreRun::RestoreStep() {
  // The server connection may have been lost while the user looked at the
  // list.
  if (!FSource->ConnectionStands(QString()))
    return TJobStop{_("Connection to FTP server failed"), TExitCode::SourceNotFound};
  if (!FDest->MakeFolder(QString()).Ok())
    return TJobStop{SafeFormat(_("Could not create directory: \"%s\""), {DisplayPath(FDestRoot)}),
                    TExitCode::DestNotFound};
  // The folder now open (made just now, perhaps) passes the guard as it is
  // open: the steps below work in it and nowhere else.
  if (const TGuardVerdict v = FDestination.CheckDestination(); !v.Ok())
    return TJobStop{v.Text(), TExitCode::DestNotFound};
  ShowProgress(_("Restore files from backup"), DisplayPath(FDestRoot), true);
  bool cleared = true;
  try {
    // The folders the steps open to their owner (read-only folders of the
    // destination) get their modes back when they end, before the end box.
    const TFolderModeScope modes;
    cleared = FDestination.ClearDestination();
    if (cleared && FCounts.Found > 0)
      RestoreAll();
    if (cleared && FJob.SyncMode && FJob.RestoreMode == rmFiles && FCounts.Errors == 0 && !FCancel)
      FDestination.Synchronise();
  } catch (const std::exception &e) {
    LogError(_("Unexpected error") + QStringLiteral(" (") + QString::fromUtf8(e.what()) + u')');
    ++FCounts.Errors;
  }
  EndStep(cleared);
  return {};
}

void TRestoreRun::EndStep(bool cleared) {
  const QString restored = FilesRestoredText(FCounts.Restored);
  QString syncText;
  if (FJob.SyncMode && FCounts.Deleted > 0)
    syncText = CountToText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"),
                           FCounts.Deleted, true);
  // The end box: what was restored, with the errors, warnings or the cancel.
  FEndBox.Hint = _("Restore finished");
  FEndBox.Status1 = restored;
  FEndBox.Status2 = syncText;
  if (!cleared) {
    FExitCode = TExitCode::Errors;
    FEndBox.Status1 = FStatus;
    FEndBox.Status2.clear();
  } else if (FCounts.Errors > 0) {
    FStatus = SafeFormat(_("%u error(s) during restore"), {quint32(FCounts.Errors)});
    FExitCode = TExitCode::Errors;
    FEndBox.Status1 += QStringLiteral(" - ") +
                       CountToText(QString(), _("1 error"), _("%u errors"), FCounts.Errors, true);
    FEndBox.Status2.clear();
  } else if (FCounts.Warnings > 0) {
    FStatus = SafeFormat(_("%u warning(s) during restore"), {quint32(FCounts.Warnings)});
    FExitCode = TExitCode::Errors;
    FEndBox.Status1 = FStatus + QStringLiteral(" - ") + restored;
    FEndBox.Status2.clear();
  } else if (FCancel) {
    FStatus = _("Canceled by user");
    FExitCode = TExitCode::Aborted;
    FEndBox.Status1 = FStatus + QStringLiteral(" - ") + restored;
  } else if (FCounts.Handled == 0 && FCounts.Found > FCounts.Skipped) {
    FStatus = _(" - Error on restore!");
    FExitCode = TExitCode::Errors;
    FEndBox.Status1 = restored + FStatus;
  } else if (FCounts.Found == 0 && FCounts.Existing == 0) {
    // Only the synchronisation ran, over a backup that matched nothing.
    FStatus = _("No matching files for Restore found!");
    FExitCode = TExitCode::Errors;
    FEndBox.Status1 = FStatus;
  } else {
    FStatus = _("OK");
  }
  EndLines(restored + (syncText.isEmpty() ? QString() : QStringLiteral(" - ") + syncText));
}

TConfirmFilesRequest TRestoreRun::ConfirmRequest(const QString &target) const {
  TConfirmFilesRequest request;
  request.Mode = FJob.RestoreMode != rmFiles ? cmRestoreZip : cmRestore;
  request.Context = cmAll;
  request.TaskName = QFileInfo(FJobFile).fileName();
  request.Source = FSource->Location();
  request.Dest = target;
  const char *const overwrite[] = {"overwrite all files", "overwrite older files",
                                   "overwrite no files"};
  request.Text1 = SafeFormat(_("Mode: %s"), {_(overwrite[std::clamp(FJob.Overwrite, 0, 2)])});
  request.Text2 = SafeFormat(_("Age: %s"), {FAgeText});
  if (FJob.FilterMode != fmOff)
    request.Text3 = SafeFormat(_("Filter: %s"), {FJob.Filter});
  request.ShowEmpty = FJob.EmptyDirs;
  request.Count = FCounts.Found;
  return request;
}

void TRestoreRun::WarnUnkeptOptions() {
  // Options the destination's file system cannot keep: said once, in the
  // log (and to a user who watches); the restore goes on without them
  // rather than failing on them file by file.
  QString probe = FDestRoot;
  while (!PathIsDirectory(probe) && probe.size() > 1)
    probe = QFileInfo(probe).path();
  const TFileSystem fs = GetFileSystem(probe);
  const bool fat = fs == fsFat || fs == fsExtFat;
  // Extended attributes are asked for by name and would otherwise be lost
  // in silence: their refusal is logged at every log level.
  const struct {
    bool *On;
    bool Unkept;
    const char *Text;
    TLogLevel Level;
  } options[] = {
      {&FJob.CopyPermissions, !KeepsPermissions(fs),
       "The file system at the %s does not support file permissions!", TLogLevel::Long},
      {&FJob.CopySummary, fat, "The file system at the %s does not support document summaries!",
       TLogLevel::Long},
      {&FJob.CopyAltStreams, !KeepsAltStreams(fs) || !HoldsUserXattrs(probe),
       "The file system at the %s does not support extended attributes: files are restored "
       "without them!",
       TLogLevel::Short},
      {&FJob.AllowLinks, fat,
       "The file system at the %s does not support creating of symbolic links!", TLogLevel::Long},
  };
  for (const auto &o : options) {
    if (!*o.On || !o.Unkept)
      continue;
    *o.On = false;
    const QString text = SafeFormat(_(o.Text), {_("destination")});
    if (Interactive())
      Asker().MessageDialog(text, mtInformation);
    Log(o.Level, ErrorPrefix + text);
  }
}

void TRestoreRun::Finish() {
  CloseRun();
  FZip.reset();
  FScannedZip.reset();
  FJob.Wipe();
  FSource.reset();
  FLocalSource = nullptr;
}

TExitCode RunRestoreJobFile(const QString &jobFile, TInteraction mode, TUserInteraction &asker,
                            QString *status) {
  return RunJobFile<TRestoreRun>(&LoadRestoreJob, jobFile, mode, asker, status);
}

} // namespace kelbrin
