#pragma once
// TRestoreRun: the restore of one job (RestoreJob.h), headless. It lists what
// it will restore (the scan), asks the user to confirm when someone can
// answer, restores the selected files, and synchronises the destination when
// the job asks; the log, the counters, the status text and the exit code say
// how it went. KelBackup's "/restore" command line, its restore list and the
// restore dialog run jobs through it; KlRestore may reuse it.
//
// Sources. A backup folder of separate files, read through a destination
// store (a local folder: TLocalStore; a server folder: the server's store) by the
// jobs' one walk of a backup (TBackupWalk, JobSource.h), with the
// stored-name rules (StoredNames.h); one zip archive (or several, by a mask);
// zip archives per folder. Every stored form is read by the copy engine's
// own readers: TGUnZipThread (".gz", ".gze"), TUnZipThread (single-file
// zip), TDecryptThread (".enc", and plain copies), TZipRead (archive
// entries), the store's reader workers (every form from a server,
// store/StoreReadWorkers.h).
//
// Safety. Names from the backup (listings, zip entry names) are used as one
// path component each, by the stores' one name rule: a name that is empty,
// "." or "..", or holds '/' or NUL, and a zip entry whose name is absolute
// or climbs with "..", is refused as an error of its own, and the run goes
// on; every other name the backup wrote restores (a '\' or a line feed in it
// too; the log shows control characters escaped). A packed copy restores
// under its own name without its extension, never under the name its header
// carries. The destination is written relative to open folders without
// following links (TLocalStore): folders are created with mkdirat and entered
// with O_NOFOLLOW, files are written by the readers under a staging name in
// the destination folder and renamed over the target only when complete and
// checked, so a failed, cancelled or wrong-password restore leaves an
// existing file as it was and a planted link is replaced, never followed;
// staged copies that a killed restore left behind are removed when the next
// restore writes into their folder. Links recorded in ".kllink" files are
// made only with "AllowJunctions", and only when their target stays inside
// the restored tree, or when the user confirms an outside target
// (unattended: only with "AbsoluteLinks").
// The destination passes the one guard of deleting steps (DeleteGuard.h)
// before anything is read: never through a link of another user, never the
// backup itself or a folder inside it; and when the run clears it
// ("ClearDest", which needs a confirmation, unattended "ClearDestUnattended")
// or synchronises it, never a folder that holds the backup, nor the root,
// the home or settings folder or a folder above them. A refused destination
// ends the run with exit code 2 and nothing deleted. Synchronisation runs
// only at the restored folder's level, only after a restore without errors
// from a backup folder that could be read and holds files. Decrypted data
// goes only into the staging files beside their targets; passwords are wiped
// at the end of the run.
//
// Results. Exit codes: 0 done; 2 the destination folder could not be made
// or may not be used;
// 3 the source folder, archive or FTP server could not be reached; 4 errors
// or warnings during the run, or nothing to restore; 5 cancelled. A run that
// restored nothing because nothing matched is never "OK".
//
// Threads: Execute runs in the caller's thread (the run thread); Cancel may
// be called from any thread. Small copies of a local backup run in batches
// side by side (RestoreCopies.h), the others one at a time in the run thread;
// the log and the counts follow the list's order.

#include "foundation/BuConsts.h"
#include "foundation/DeleteGuard.h"
#include "foundation/Interaction.h"
#include "foundation/TextFilter.h"
#include "jobs/FolderTable.h"
#include "jobs/JobRun.h"
#include "jobs/OpenFolderChain.h"
#include "jobs/RestoreArchives.h"
#include "jobs/RestoreCopies.h"
#include "jobs/RestoreDestination.h"
#include "jobs/RestoreJob.h"
#include "jobs/RestorePart.h"
#include "jobs/RestoreScan.h"
#include "platform/FileIo.h"
#include "store/DestStore.h"
#include "task/KlFileList.h"
#include "task/StoredNames.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace kelbrin {

class TBackupLog;
class TDestStore;
class TLocalStore;
class TGuardedStore;
class TEncryption;
class TCopyThread;
class TZipRead;
struct TBackupFile;
struct TBackupFolder;

class TRestoreRun : public TJobRun,
                    private TRestoreLinks,
                    private TArchiveScanLinks,
                    private TCopyPlanLinks {
public:
  TRestoreRun(const TRestoreJob &job, const QString &jobFile);
  ~TRestoreRun() override;

  // Progress: the file being restored and the run's percentage.
  std::function<void(const QString &file, int percent)> OnProgress;
  // Called before each file is restored (tests hold the run here). A run
  // with it restores one file after another, unless CopiesAhead: then the
  // small copies of a local backup run side by side as without it, and it
  // is called as each is planned, in the list's order.
  std::function<void(const TRestoreItem &item)> OnFileStart;
  bool CopiesAhead = false;
  // Called once after the scan, before anything is restored: a caller that
  // restores only some of the listed files (KlRestore's selection, the
  // versions of a point in time) clears Selected of the others here. The
  // counts follow the selection that is left; a selection that leaves none
  // of the files the scan found ends the run there with exit code 0 (the
  // caller chose, nothing failed).
  std::function<void(std::vector<TRestoreItem> &items)> OnScanned;

  // The confirmation of an interactive run (the file confirmation window
  // hooks in here): it may unselect files; false declines the restore.
  // Called in the run's thread. Without it the run asks a yes/no question.
  std::function<bool(std::vector<TRestoreItem> &items)> OnConfirm;
  // Called in the run's thread after each file of the restore pass, in the
  // list's order, with its result: 0 restored, else the file-operation error
  // code (a cancelled file is not reported). errText: the system's text.
  std::function<void(const TRestoreItem &item, int code, const QString &errText)> OnFileDone;
  // A listing: the run scans (and calls OnScanned) and ends there. Nothing
  // is asked, restored or written, no log either (nor the error log); the
  // exit code says only whether the backup could be read (0, else 3).
  bool ListOnly = false;

  TExitCode Execute() override;

  const TRestoreCounts &Counts() const { return FCounts; }
  // The candidate list with the items' paths (built now).
  std::vector<TRestoreItem> Items() const;
  // Tests: called between the check of a destination folder and a
  // deletion in it by the synchronisation (file: the name of the file
  // deleted, or of the empty folder removed), where another user would
  // move a folder.
  std::function<void(const QString &folder, const QString &name)> OnDeleting;
  // The destination root (the folder the run restored into).
  const QString &DestRoot() const { return FDestRoot; }

private:
  // One line of the candidate list (RestorePart.h).
  using TItem = TRestoreLine;
  // The item's paths, below the backup's top and the destination.
  QString SourcePath(const TItem &item) const;
  QString DestPath(const TItem &item) const;
  TRestoreItem Shown(const TItem &item) const;
  // The hooks of callers that read the list: they get it with its paths,
  // and their choice comes back in the items' selection.
  bool ShowItems(const std::function<bool(std::vector<TRestoreItem> &items)> &show);
  // The steps of the run: open the backup and find the destination (which
  // the guard checks), the scan (the start lines of the log, then the scan's
  // part, RestoreScan.h), the selection (what the scan found, the user's
  // confirmation; false: nothing to restore or a cancel, the end said), the
  // restore with the clearing and the synchronisation of the destination,
  // and the end lines.
  TStepStop OpenStep();
  TStepStop ScanStep();
  void LogStart();
  bool SelectStep();
  TStepStop RestoreStep();
  void EndStep(bool cleared);
  // Where the log and the confirmation say the files go.
  QString TargetText() const;
  // The files selected among the items.
  int SelectedFiles() const;
  bool OpenSource(QString &reason);
  bool FindDestination(QString &reason);
  // The open destination folder of item (made where missing), ready for
  // its file; false with the error.
  bool PrepareTarget(const TItem &item, bool look, int &folderFd, QString &error);
  void RestoreAll();
  void FinishPass();
  void RestoreFile(TItem &item);
  // The progress of the pass at item.
  void ShowProgressOf(const TItem &item, int totalPercent);
  // Counts and logs the end of a file's copy (code 0: restored).
  void ReportFile(const TItem &item, int code, const QString &errText);
  // The log's detailed lines of each file: what its copy is made from and
  // into, and its attributes and time against those of what stood at its
  // place ("not present" for nothing). What stood there is noted as the
  // target is prepared (a copy side by side may replace it before its
  // lines are written, in the list's order).
  bool DetailedLog() const;
  void NoteDestState(const TItem &item, int folderFd);
  void LogFileLines(const TItem &item, const QString &destState);
  static QString LocalTimeText(qint64 fileTime);
  // The place in FItems of a line of it.
  qsizetype ItemIndex(const TItem &item) const;
  // Whether the copies side by side (RestoreCopies.h) start while the scan
  // goes on (where nothing is asked and nothing changes before them). The
  // log lines of the scan's planning are held until the restore pass writes
  // its own, after the scan's.
  bool CopiesOverlapScan() const;
  void LogHeldLines();
  int RunLocalWorker(TItem &item, const QString &target, QString &errText);
  // A copy that is no local file (a server's), downloaded through the
  // source store's reader; time: the time the copy carries to the second (0
  // unknown, or only coarser than its listing's).
  int RunStoreWorker(TItem &item, const QString &target, QString &errText, quint32 &time);
  int RunZipEntry(TItem &item, const QString &target, QString &errText);
  bool RestoreLink(const TItem &item);
  bool EnsurePassword(bool again);
  // The password of an archive whose entry names are encrypted (its
  // directory cannot be read without it); again: the last one was wrong.
  bool EnsureNamesPassword(bool again, const QString &archive);
  // After EnsurePassword said no without a cancel: whether the user chose
  // to skip the file (rather than there being no password to be had).
  bool PasswordSkipped() const;
  void SkipFile(const TItem &item);
  // Restores an encrypted copy without decryption (an empty password).
  void KeepEncrypted(TItem &item);
  // Warns about the options the destination cannot keep, and drops them.
  void WarnUnkeptOptions();
  // What the file confirmation window says about the restore into target.
  TConfirmFilesRequest ConfirmRequest(const QString &target) const;
  void Finish();

  TRestoreJob FJob;
  // The one guard of deleting steps, with the backup as what the run reads.
  std::unique_ptr<TDeleteGuard> FGuard;
  // Destination folders already rid of staged copies of killed runs.
  std::unordered_set<TFileId, TFileIdHash> FCleanedFolders;
  QDateTime FRunStart;
  std::unique_ptr<TDestStore> FSource; // TLocalStore or a server's store
  TLocalStore *FLocalSource = nullptr;
  std::unique_ptr<TLocalStore> FDest;
  // What deletes at the destination goes through the guard's layer on FDest.
  std::unique_ptr<TGuardedStore> FDestChanges;
  // The folders open at the destination and in a local backup (for the
  // copies; the scan's walk holds its own beside them).
  TOpenFolderChain FDestFolders, FSourceFolders;
  // The folders of the backup the run read and of the destination it
  // writes, each once (see TItem).
  TFolderTable FSourceDirs, FDestDirs;
  QString FSourceRoot; // local: the backup folder (zip modes: the folder of the archive)
  // The backup folder as the job names it (a server's folder, or
  // FSourceRoot): its path below the drive folder names the original one.
  QString FSourceNamed;
  QString FArchiveMask;
  QString FDestRoot;
  // The folders the synchronisation works in (store paths below FDestRoot):
  // each folder of the backup that holds files where no folder above it
  // does (see TRestoreItem::BackedUp), found by the scan: the destination
  // itself for a backup that holds files at its top, else the folders below
  // it that were backed up, each at its own level; never a folder above
  // them, nor one beside them the backup does not hold.
  std::vector<int> FSyncRoots; // in FDestDirs
  // A restore of a backup by full paths to its original places: the
  // destination is "/", which is never synchronised itself.
  bool FSyncBelowRoot = false;
  // The run made the destination folder itself (it may take the backup
  // folder's mode and times; one that was there keeps its own).
  bool FDestRootMade = false;
  std::vector<TItem> FItems;
  TRestoreCounts FCounts;
  bool FSourceReadable = false;
  std::unique_ptr<TZipRead> FZip;
  // The reader of the archive scanned last, opened without a password, its
  // directory read: the copies take it for their entries.
  std::unique_ptr<TZipRead> FScannedZip;
  QString FScannedZipName;
  QStringList FHeldLines; // verbose lines of the planning during the scan
  // The attributes and time of what stood at the place of a file (by its
  // place in FItems) when its target was prepared; taken when its lines are
  // written.
  QHash<qsizetype, QString> FDestStates;
  QString FZipName;
  // Time selection of the run.
  int FTimeType = 0;
  qint64 FTimeRef = 0, FTimeRefEnd = 0;
  QString FAgeText;
  // The run's services to its parts (TRestoreLinks).
  void RunLog(TLogLevel level, const QString &text) override { Log(level, text); }
  void RunLogError(const QString &text, const QString &detail) override { LogError(text, detail); }
  bool RunLogTakes(TLogLevel level) const override { return LogTakes(level); }
  bool RunInteractive() const override { return Interactive(); }
  TUserInteraction &RunAsker() const override { return Asker(); }
  void RunWaitWhilePaused() override { WaitWhilePaused(); }
  const std::atomic<bool> &RunCancelled() const override { return FCancel; }
  void RunCancel() override { Cancel(); }
  TRunProgress *RunProgress() const override { return FProgress; }
  // The run's scan to the archives' (TArchiveScanLinks).
  void AddScanned(TItem item, bool timeOk) override { FScan.AddFile(std::move(item), timeOk); }
  void ShowScan(const std::function<QString()> &where) override { FScan.ShowProgress(where); }
  bool NamesPassword(bool again, const QString &archive) override {
    return EnsureNamesPassword(again, archive);
  }
  // The run's side of its copies (TCopyPlanLinks).
  bool PlanTarget(const TItem &item, bool look, int &folderFd, QString &error) override {
    return PrepareTarget(item, look, folderFd, error);
  }
  QString PlanSourcePath(const TItem &item) const override { return SourcePath(item); }
  void PlanShowProgress(const TItem &item, int totalPercent) override {
    ShowProgressOf(item, totalPercent);
  }
  void PlanFileStart(const TItem &item) override {
    if (OnFileStart)
      OnFileStart(Shown(item));
  }
  void PlanReport(const TItem &item, int code, const QString &errText) override {
    ReportFile(item, code, errText);
  }
  void PlanHeldLines() override { LogHeldLines(); }
  // The parts of the run, given the state above they work on.
  TRestoreDestination FDestination;
  TRestoreArchives FArchives;
  TRestoreCopyPlan FCopyPlan;
  TRestoreScan FScan;
};

// Loads a job file and runs it headless with the interaction mode; the exit
// code (1 when the job file cannot be read). The command line's "/restore"
// and the main window's restore list call this.
TExitCode RunRestoreJobFile(const QString &jobFile, TInteraction mode, TUserInteraction &asker,
                            QString *status = nullptr);

} // namespace kelbrin
