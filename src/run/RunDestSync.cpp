// What the synchronisation asks of its destination's medium: a local
// folder's rules and words (TLocalDestSync) and a server's
// (TServerDestSync).

#include "run/RunDestSync.h"

#include "copyengine/GzipFormat.h"
#include "copyengine/ZipUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/XlFileUtils.h"
#include "platform/SysErrors.h"
#include "run/RunDestination.h"
#include "run/RunState.h"
#include "run/RunUtils.h"
#include "task/BackupLog.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"
#include "task/TaskModel.h"

#include <QFileInfo>

namespace kelbrin {

// Answers a synchronisation's questions about its destination in two ways: the local class asks
// the disk through the file layer, the server class judges from listed entries and names and works
// through the store. Two factory functions at the end hand either out behind the same interface.
// Keeping a removed file links several answers: KeptFileFolder names the folder, MakeKeptFolder
// makes or lists it, and KeptNameTaken then checks names, on a server against the lists gathered
// so far. Both classes work on a copy of the run's inputs; the server class also holds a reference
// to the destination, through which it reports a lost connection.
TDestSync::~TDestSync() = default;

namespace {

// ---- A local folder ------------------------------------------------------------------

class TLocalDestSync final : public TDestSync {
public:
  explicit TLocalDestSync(const TDestInputs &In) : F(In) {}

  QString LocalFolder(const QString &Folder) const override { return Folder; }
  TStoreResult FolderListFailure(const QString &, const QString &Shown,
                                 const TStoreResult &R) const override {
    TStoreResult failure;
    failure.Code = R.Code;
    // The local text comes from the code alone, so R.Detail is not passed on.
    failure.Message = SafeFormat(GetDirErrorText(R.Code), {Shown});
    return failure;
  }
  QString FilesScannedText(const QString &Shown) const override {
    return SafeFormat(_("Scan for files in \"%s\""), {Shown});
  }
  QString ScannedFolderPrompt(const QString &Shown, const QString &,
                              const QString &) const override {
    return Shown;
  }
  bool IsFolderLink(const QString &Folder, const TStoreEntry &E) const override {
    // IsLink is tested first, so the disk is asked only about entries listed as links. A link that
    // does not lead to an existing folder gives false and is treated like a file.
    return E.IsLink && XlDirectoryExists(JoinPath(Folder, E.Name), true);
  }
  void LogFileExamined(const QString &Path, const TStoreEntry &E, bool OwnFile) override;
  std::function<bool(bool, QString &)> StoredNameReader(const QString &Path) const override;
  bool CountsFilesAhead() const override { return true; }
  bool TidiesKeptBackupCopies() const override { return true; }
  bool RemovesEmptiedFolder(bool) const override { return true; }
  bool IsFolderRemovalError(const TStoreResult &R) const override {
    // RemovesEmptiedFolder says true without looking, so a folder that still has entries regularly
    // ends up here with ERROR_DIR_NOT_EMPTY. Counting that code as an error would log one for
    // every folder still in use.
    return R.Code != ERROR_DIR_NOT_EMPTY;
  }
  bool IsKeptCopiesFolder(const TTaskSettings &Task, const QString &Name, const QString &Shown,
                          QString &Logged) const override;
  QString KeptFileFolder(const TSecSettings &Sec, const QString &CurDest, const QString &DestRoot,
                         bool &WholeName) const override {
    WholeName = false;
    return MakeSyncCopyDir(Sec, CurDest, DestRoot, F.State.BaseDir);
  }
  bool MakeKeptFolder(const QString &Folder, TDestStore &, QStringList &, QStringList &,
                      const std::function<bool(const QString &)> &MakeLocal,
                      TStoreResult &) override {
    (void)MakeLocal(Folder); // a failure is logged; the rename fails then
    // Taken, Names and Failure stay untouched: KeptNameTaken looks at the disk here and needs no
    // lists.
    return true;
  }
  bool KeptNameTaken(const QString &Path, const QStringList &) const override {
    // Both kinds are checked because a folder blocks a file's new name just as a file does, and
    // the reverse.
    return XlFileExists(Path, false) || XlDirectoryExists(Path, false);
  }
  QString KeptFolderPath(const TSecSettings &Sec, const QString &Parent, const QString &Name,
                         const QString &DestRoot,
                         const std::function<bool(const QString &)> &MakeLocal) const override;
  QString KeptFolderShown(const QString &Target, const QString &DestRoot,
                          const QString &) const override {
    return MakeRelativePath(DestRoot, Target);
  }
  TLogLevel RenameFailureLevel() const override { return TLogLevel::Long; }
  QString RenameTargetNote(const QString &Path) const override {
    return QStringLiteral(" (") + FileAttrToStr(quint32(XlFileGetAttr(Path, false))) + u')';
  }
  bool ListingFailureIsLoss() override { return false; }
  bool EnterForChange(const QString &) override { return true; }

private:
  TDestInputs F;
};

void TLocalDestSync::LogFileExamined(const QString &Path, const TStoreEntry &E, bool OwnFile) {
  // The level is tested before the lines are built, since they read the file's attributes from
  // disk; without the test each compared file would cost that access even when nothing is logged.
  if (OwnFile || !LogWants(F.Log, TLogLevel::Verbose))
    return;
  F.Log.WriteToLog(TLogLevel::Verbose,
                   Indent6 +
                       SafeFormat(_("File at destination is being examined: \"%s\""), {Path}));
  // Size and time come from the listing, the attributes fresh from the disk. The listed time is
  // UTC and is turned into local time for the reader.
  F.Log.WriteToLog(TLogLevel::Verbose, Indent8 + SizeToText(E.Size, true) + u' ' +
                                           FileAttrToStr(quint32(XlFileGetAttr(Path, false))) +
                                           u' ' +
                                           TimeStampToStr(FileTimeToLocalDateTime(E.UtcTime)));
}

std::function<bool(bool, QString &)> TLocalDestSync::StoredNameReader(const QString &Path) const {
  return [&Path](bool zip, QString &inner) {
    TGzFileInfo info;
    if (zip) {
      try {
        // The zip reader can fail by a non-zero result or by an exception, the gzip reader by
        // false. All three end as false with inner unchanged, so the caller can keep the name it
        // has.
        if (GetZipFileInfo(Path, info) != 0)
          return false;
      } catch (const EKlError &) {
        return false; // not a single-file copy: the name stands for itself
      }
    } else if (!GetGzFileInfo(Path, info)) {
      return false;
    }
    // Packers may store a path with the name; only its last part is comparable with a listed name,
    // so "docs/a.txt" gives "a.txt".
    inner = QFileInfo(info.Filename).fileName();
    return true;
  };
}

bool TLocalDestSync::IsKeptCopiesFolder(const TTaskSettings &Task, const QString &Name,
                                        const QString &Shown, QString &Logged) const {
  // The synchronisation's kept folders carry the sync suffix after their
  // prefix where the kept-copy mode puts kept copies into folders.
  const QString syncSuffix = ProgramContext().ProgSettings.SecCopySettings.SyncSuffix;
  // With DirPrefix "~" and suffix "_s", mode sdNone looks for names starting "~", the other modes
  // for "~_s". The suffix is a program setting, not one of the task's.
  const QString keptPrefix =
      Task.SyncSec.DirMode == sdNone ? Task.SyncSec.DirPrefix : Task.SyncSec.DirPrefix + syncSuffix;
  // The backup's prefix counts if the backup keeps copies, except when the synchronisation keeps
  // copies too and the backup's mode is sdNone. With KeepSync off the backup's mode does not
  // matter.
  const bool bakKept = Task.KeepBak && (!Task.KeepSync || Task.BakSec.DirMode != sdNone);
  // Set before the test, so Logged is filled even when the answer is false.
  Logged = Task.KeepSync ? Name : Shown;
  return (Task.KeepSync && HasKeptPrefix(keptPrefix, Name)) ||
         (bakKept && HasKeptPrefix(Task.BakSec.DirPrefix, Name));
}

QString
TLocalDestSync::KeptFolderPath(const TSecSettings &Sec, const QString &Parent, const QString &Name,
                               const QString &DestRoot,
                               const std::function<bool(const QString &)> &MakeLocal) const {
  // The time is read while the folder still has its old name; after the move this path would no
  // longer lead to it.
  const qint64 dirTime = XlGetDirTimestamps(JoinPath(Parent, Name), true).LastWriteTime;
  const QString wanted = MakeSyncDirPath(Sec, Parent, Name, dirTime, DestRoot, F.State.BaseDir);
  // The path is returned whether or not its parent could be made.
  if (Sec.DirMode != sdNone)
    (void)MakeLocal(GetParentDir(wanted)); // logged; the move fails then
  return wanted;
}

// ---- A server's folder ---------------------------------------------------------------

class TServerDestSync final : public TDestSync {
public:
  TServerDestSync(TRunDestination &Dest, const TDestInputs &In) : FDest(Dest), F(In) {}

  QString LocalFolder(const QString &) const override { return QString(); }
  TStoreResult FolderListFailure(const QString &Folder, const QString &,
                                 const TStoreResult &R) const override {
    TStoreResult failure;
    // These three codes mean that the folder's name leads nowhere, so the text blames the change
    // into it; any other code, such as a denied access, is told as a failed listing.
    const bool missing = R.Code == ERROR_FILE_NOT_FOUND || R.Code == ERROR_PATH_NOT_FOUND ||
                         R.Code == ERROR_INVALID_NAME;
    failure.Message = (missing ? _("Error changing to subdirectory on FTP server: ")
                               : _("Error reading directory list from FTP server - directory: ")) +
                      Folder;
    failure.Detail = R.Detail;
    return failure;
  }
  QString FilesScannedText(const QString &Shown) const override {
    return SafeFormat(_("Scanning FTP subdirectory: \"%s\""), {Shown});
  }
  QString ScannedFolderPrompt(const QString &, const QString &DestName,
                              const QString &RelDir) const override {
    // For the destination's own folder RelDir is empty and the name stands alone, without a
    // trailing slash. Otherwise "srv" and "docs" give "srv/docs".
    return RelDir.isEmpty() ? DestName : DestName + u'/' + RelDir;
  }
  // A server lists a link as what it points to.
  bool IsFolderLink(const QString &, const TStoreEntry &) const override { return false; }
  void LogFileExamined(const QString &, const TStoreEntry &E, bool) override {
    F.Log.WriteToLog(
        TLogLevel::Verbose,
        Indent6 + SafeFormat(_("File at FTP destination is being examined: \"%s\""), {E.Name}));
  }
  // A server's copies are judged by their names alone.
  std::function<bool(bool, QString &)> StoredNameReader(const QString &) const override {
    // An empty function must be tested before use: calling it would throw std::bad_function_call.
    return {};
  }
  bool CountsFilesAhead() const override { return false; }
  bool TidiesKeptBackupCopies() const override { return false; }
  bool RemovesEmptiedFolder(bool Emptied) const override { return Emptied; }
  bool IsFolderRemovalError(const TStoreResult &) const override { return false; }
  bool IsKeptCopiesFolder(const TTaskSettings &Task, const QString &Name, const QString &Shown,
                          QString &Logged) const override {
    const bool bakKept = Task.KeepBak;
    Logged = Shown;
    // The bare DirPrefix is enough here, because both kept folders this class names start with it:
    // KeptFileFolder's prefix plus suffix, and KeptFolderPath's prefix plus the folder's old name.
    return (Task.KeepSync && HasKeptPrefix(Task.SyncSec.DirPrefix, Name)) ||
           (bakKept && HasKeptPrefix(Task.BakSec.DirPrefix, Name));
  }
  QString KeptFileFolder(const TSecSettings &Sec, const QString &CurDest, const QString &,
                         bool &WholeName) const override {
    WholeName = false;
    if (Sec.DirMode == sdNone)
      return CurDest;
    // The file can keep its whole name because it leaves its folder. CurDest ends in a slash, so
    // "/bak/docs/" with prefix "~" and suffix "_s" gives "/bak/docs/~_s/". MakeKeptFolder relies
    // on the closing slash.
    WholeName = true;
    return CurDest + Sec.DirPrefix + ProgramContext().ProgSettings.SecCopySettings.SyncSuffix +
           u'/';
  }
  bool MakeKeptFolder(const QString &Folder, TDestStore &Changes, QStringList &Taken,
                      QStringList &Names, const std::function<bool(const QString &)> &,
                      TStoreResult &Failure) override;
  bool KeptNameTaken(const QString &Path, const QStringList &Listed) const override {
    // Only the last part of Path is compared, so Listed must hold the names of the very folder
    // that Path lies in.
    return Listed.contains(StoreName(Path), Qt::CaseInsensitive);
  }
  QString KeptFolderPath(const TSecSettings &Sec, const QString &Parent, const QString &Name,
                         const QString &,
                         const std::function<bool(const QString &)> &) const override {
    return JoinPath(Parent, Sec.DirPrefix + Name + ExpandSyncSuffix(Sec.DirSuffix));
  }
  QString KeptFolderShown(const QString &Target, const QString &,
                          const QString &RelDir) const override {
    return JoinPath(RelDir, StoreName(Target));
  }
  TLogLevel RenameFailureLevel() const override { return TLogLevel::Short; }
  QString RenameTargetNote(const QString &) const override { return QString(); }
  bool ListingFailureIsLoss() override {
    // Asking has an effect: the loss is reported at once. Call this only after a listing has
    // really failed.
    FDest.ConnectionLost(QStringLiteral("B"));
    return true;
  }
  bool EnterForChange(const QString &Folder) override {
    bool created = false;
    // Any failure to enter the folder is taken for a lost connection, whatever its code.
    if (FDest.Store().UseFolder(FDest.StorePath(Folder), false, created).Ok())
      return true;
    FDest.ConnectionLost(QStringLiteral("S"));
    return false;
  }

private:
  TRunDestination &FDest;
  TDestInputs F;
};

bool TServerDestSync::MakeKeptFolder(const QString &Folder, TDestStore &Changes, QStringList &Taken,
                                     QStringList &Names,
                                     const std::function<bool(const QString &)> &,
                                     TStoreResult &Failure) {
  // The trailing slash is cut off first, so that "/bak/docs/~_s/" yields the name "~_s" and not an
  // empty one.
  const QString kept = StoreName(Folder.chopped(1));
  if (!Taken.contains(kept, Qt::CaseInsensitive)) {
    // The folder is made through Changes, which may only simulate, while the listing below reads
    // the destination's own store.
    if (const TStoreResult r = Changes.MakeFolder(FDest.StorePath(Folder)); !r.Ok()) {
      Failure = r;
      return false;
    }
    // Noted only after success, so the next file kept from this folder goes to the listing instead
    // of making the folder again. A failed attempt is tried again with the next file.
    Taken << kept;
  } else if (TStoreListing listing; FDest.Store().List(FDest.StorePath(Folder), listing).Ok()) {
    // Names are added to what the caller already has. If the listing fails, Names stays as it was
    // and the result is still true.
    for (const TStoreEntry &e : listing.Entries)
      Names << e.Name;
  }
  return true;
}

} // namespace

// Dest is not needed locally; the parameter keeps both factories callable in the same way.
std::unique_ptr<TDestSync> MakeLocalDestSync(TRunDestination &, const TDestInputs &In) {
  return std::make_unique<TLocalDestSync>(In);
}

// The object keeps a reference to Dest, which must therefore outlive it.
std::unique_ptr<TDestSync> MakeServerDestSync(TRunDestination &Dest, const TDestInputs &In) {
  return std::make_unique<TServerDestSync>(Dest, In);
}

} // namespace kelbrin
