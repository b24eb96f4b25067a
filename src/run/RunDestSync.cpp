// What the synchronisation asks of its destination (TRunDestination,
// RunDestination.h): the medium's words for the folders and files it
// compares, and the medium's rules where it removes them or keeps them
// under kept names. A local folder's files are reached by the file layer
// too; a server's only through the store and its listings.

#include "run/RunDestination.h"

#include "copyengine/GzipFormat.h"
#include "copyengine/ZipUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/XlFileUtils.h"
#include "platform/SysErrors.h"
#include "run/RunState.h"
#include "run/RunUtils.h"
#include "task/BackupLog.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"
#include "task/TaskModel.h"

#include <QFileInfo>

namespace kelbrin {

QString TRunDestination::LocalFolder(const QString &Folder) const {
  return Traits().LocalFiles ? Folder : QString();
}

TStoreResult TRunDestination::FolderListFailure(const QString &Folder, const QString &Shown,
                                                const TStoreResult &R) const {
  TStoreResult failure;
  if (Traits().LocalFiles) {
    failure.Code = R.Code;
    failure.Message = SafeFormat(GetDirErrorText(R.Code), {Shown});
    return failure;
  }
  const bool missing = R.Code == ERROR_FILE_NOT_FOUND || R.Code == ERROR_PATH_NOT_FOUND ||
                       R.Code == ERROR_INVALID_NAME;
  failure.Message = (missing ? _("Error changing to subdirectory on FTP server: ")
                             : _("Error reading directory list from FTP server - directory: ")) +
                    Folder;
  failure.Detail = R.Detail;
  return failure;
}

QString TRunDestination::FilesScannedText(const QString &Shown) const {
  return SafeFormat(Traits().LocalFiles ? _("Scan for files in \"%s\"")
                                        : _("Scanning FTP subdirectory: \"%s\""),
                    {Shown});
}

QString TRunDestination::ScannedFolderPrompt(const QString &Shown, const QString &DestName,
                                             const QString &RelDir) const {
  if (Traits().LocalFiles)
    return Shown;
  return RelDir.isEmpty() ? DestName : DestName + u'/' + RelDir;
}

bool TRunDestination::IsFolderLink(const QString &Folder, const TStoreEntry &E) const {
  return E.IsLink && Traits().LocalFiles && XlDirectoryExists(JoinPath(Folder, E.Name), true);
}

void TRunDestination::LogFileExamined(const QString &Path, const TStoreEntry &E, bool OwnFile) {
  if (!Traits().LocalFiles) {
    F.Log.WriteToLog(
        TLogLevel::Verbose,
        Indent6 + SafeFormat(_("File at FTP destination is being examined: \"%s\""), {E.Name}));
    return;
  }
  if (OwnFile || !LogWants(F.Log, TLogLevel::Verbose))
    return;
  F.Log.WriteToLog(TLogLevel::Verbose,
                   Indent6 +
                       SafeFormat(_("File at destination is being examined: \"%s\""), {Path}));
  F.Log.WriteToLog(TLogLevel::Verbose, Indent8 + SizeToText(E.Size, true) + u' ' +
                                           FileAttrToStr(quint32(XlFileGetAttr(Path, false))) +
                                           u' ' +
                                           TimeStampToStr(FileTimeToLocalDateTime(E.UtcTime)));
}

std::function<bool(bool, QString &)> TRunDestination::StoredNameReader(const QString &Path) const {
  if (!Traits().LocalFiles)
    return {};
  return [&Path](bool zip, QString &inner) {
    TGzFileInfo info;
    if (zip) {
      try {
        if (GetZipFileInfo(Path, info) != 0)
          return false;
      } catch (const EKlError &) {
        return false; // not a single-file copy: the name stands for itself
      }
    } else if (!GetGzFileInfo(Path, info)) {
      return false;
    }
    inner = QFileInfo(info.Filename).fileName();
    return true;
  };
}

bool TRunDestination::CountsFilesAhead() const {
  return Traits().LocalFiles;
}

// ---- Removing ------------------------------------------------------------------------

bool TRunDestination::TidiesKeptBackupCopies() const {
  return Traits().LocalFiles;
}

bool TRunDestination::RemovesEmptiedFolder(bool Emptied) const {
  return Traits().LocalFiles || Emptied;
}

bool TRunDestination::IsFolderRemovalError(const TStoreResult &R) const {
  return Traits().LocalFiles && R.Code != ERROR_DIR_NOT_EMPTY;
}

bool TRunDestination::IsKeptCopiesFolder(const TTaskSettings &Task, const QString &Name,
                                         const QString &Shown, QString &Logged) const {
  const bool local = Traits().LocalFiles;
  const QString syncSuffix = ProgramContext().ProgSettings.SecCopySettings.SyncSuffix;
  const QString keptPrefix = !local || Task.SyncSec.DirMode == sdNone
                                 ? Task.SyncSec.DirPrefix
                                 : Task.SyncSec.DirPrefix + syncSuffix;
  const bool bakKept = Task.KeepBak && (!Task.KeepSync || !local || Task.BakSec.DirMode != sdNone);
  Logged = Task.KeepSync && local ? Name : Shown;
  return (Task.KeepSync && HasKeptPrefix(keptPrefix, Name)) ||
         (bakKept && HasKeptPrefix(Task.BakSec.DirPrefix, Name));
}

// ---- Kept copies ---------------------------------------------------------------------

QString TRunDestination::KeptFileFolder(const TSecSettings &Sec, const QString &CurDest,
                                        const QString &DestRoot, bool &WholeName) const {
  WholeName = false;
  if (Traits().LocalFiles)
    return MakeSyncCopyDir(Sec, CurDest, DestRoot, F.State.BaseDir);
  if (Sec.DirMode == sdNone)
    return CurDest;
  WholeName = true;
  return CurDest + Sec.DirPrefix + ProgramContext().ProgSettings.SecCopySettings.SyncSuffix + u'/';
}

bool TRunDestination::MakeKeptFolder(const QString &Folder, TDestStore &Changes, QStringList &Taken,
                                     QStringList &Names,
                                     const std::function<bool(const QString &)> &MakeLocal,
                                     TStoreResult &Failure) {
  if (Traits().LocalFiles) {
    (void)MakeLocal(Folder); // a failure is logged; the rename fails then
    return true;
  }
  const QString kept = StoreName(Folder.chopped(1));
  if (!Taken.contains(kept, Qt::CaseInsensitive)) {
    if (const TStoreResult r = Changes.MakeFolder(StorePath(Folder)); !r.Ok()) {
      Failure = r;
      return false;
    }
    Taken << kept;
  } else if (TStoreListing listing; Store().List(StorePath(Folder), listing).Ok()) {
    for (const TStoreEntry &e : listing.Entries)
      Names << e.Name;
  }
  return true;
}

bool TRunDestination::KeptNameTaken(const QString &Path, const QStringList &Listed) const {
  if (Traits().LocalFiles)
    return XlFileExists(Path, false) || XlDirectoryExists(Path, false);
  return Listed.contains(StoreName(Path), Qt::CaseInsensitive);
}

QString
TRunDestination::KeptFolderPath(const TSecSettings &Sec, const QString &Parent, const QString &Name,
                                const QString &DestRoot,
                                const std::function<bool(const QString &)> &MakeLocal) const {
  if (!Traits().LocalFiles)
    return JoinPath(Parent, Sec.DirPrefix + Name + ExpandSyncSuffix(Sec.DirSuffix));
  const qint64 dirTime = XlGetDirTimestamps(JoinPath(Parent, Name), true).LastWriteTime;
  const QString wanted = MakeSyncDirPath(Sec, Parent, Name, dirTime, DestRoot, F.State.BaseDir);
  if (Sec.DirMode != sdNone)
    (void)MakeLocal(GetParentDir(wanted)); // logged; the move fails then
  return wanted;
}

QString TRunDestination::KeptFolderShown(const QString &Target, const QString &DestRoot,
                                         const QString &RelDir) const {
  return Traits().LocalFiles ? MakeRelativePath(DestRoot, Target)
                             : JoinPath(RelDir, StoreName(Target));
}

TLogLevel TRunDestination::RenameFailureLevel() const {
  return Traits().LocalFiles ? TLogLevel::Long : TLogLevel::Short;
}

QString TRunDestination::RenameTargetNote(const QString &Path) const {
  if (!Traits().LocalFiles)
    return QString();
  return QStringLiteral(" (") + FileAttrToStr(quint32(XlFileGetAttr(Path, false))) + u')';
}

} // namespace kelbrin
