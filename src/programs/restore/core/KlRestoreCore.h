#pragma once
// The core of KlRestore, the program that restores files from a backup
// without KelBackup: plain classes with no window, tested without a display.
//
// Every restore and every listing goes through the restore engine of
// KelBackup's restore jobs (jobs/RestoreRun.h): KlRestore builds a restore job
// from what the window shows, narrows the engine's candidate list to what the
// user chose (TRestoreRun::OnScanned) and lets the engine read, check and
// write. So every stored form (plain, ".gz", ".gze", ".enc", single-file zip,
// zip archives) is read by the copy engine's own readers, names from a backup
// never leave the destination, and an existing file is replaced only by a
// complete, checked copy (the engine writes a staging file and renames it).
//
// Listing ("preview") is the engine's scan alone (TRestoreRun::ListOnly): the
// same names, the same refusals, nothing written, no log kept.
//
// The overwrite rule is the runner's own (the engine restores what it is
// left): so KlRestore's log can name every file with what became of it.
//
// Point in time ("files from schedule"): a folder that holds one subfolder per
// backup run (named by its date or step) is restored as it was at the end of
// a day: its subfolders whose names match a mask (optionally only their
// subfolders that match a drive mask, whose paths below it are restored) are
// listed, and of every file path the newest version written before midnight
// after that day is taken, whichever run folder holds it (by the file's own
// time; of equal times the one of the first folder in name order).
//
// Threads: a TKlRestoreRunner runs in the caller's thread; Cancel may be
// called from any thread.

#include "jobs/RestoreRun.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace kelbrin {

struct TSelectionLine;

// ---- Command line -----------------------------------------------------------

enum TKlRestoreMode : int { kmFiles = 0, kmDirectory = 1, kmSchedule = 2 };

struct TKlRestoreArgs {
  bool Given = false;   // there were arguments
  int RMode = kmFiles;  // "dir" 1, "sched" 2
  bool ZipMode = false; // the zip page
  bool Dark = false;    // "dark"
  QString PathValue;    // "path:<folder>"
  QString Source;       // folder shown at start
  QString ZipArchive;   // text of the archive box
  QStringList FileList; // files to preselect (names, or paths of later files)
};

// Reads the program's arguments (without the program itself). Options begin
// with '/' or '-' and may be abbreviated ("dir", "sched", "zip", "path:...",
// "dark"; the option character alone means "dir"); other arguments are files:
// the first names the folder (or the zip archive, by its extension ".zip"),
// later ones add to the files preselected. Relative names are resolved
// against the "path" value when given.
TKlRestoreArgs ParseKlRestoreArgs(const QStringList &args);

// ---- Settings ---------------------------------------------------------------

struct TKlRestoreSettings {
  int Top = -1, Left = -1, Height = 0, Width = 0;
  QString Split;
  QString Source;
  QString Target;
  int Mode = kmDirectory;
  bool ReadProtected = true;
  bool ArchiveBit = false;
  int Unpack = 0; // 1 gz/gze, 2 zip files, 4 restore creation time, 8 decrypt enc
  bool SubDirs = true;
  bool EmptyDirs = false;
  int Timespan = 2;
  bool IgnoreDst = false;
  int BakCopies = 0;
  QString BakSuffix = QStringLiteral("bak-#");
  QDate BakDate = QDate::currentDate();
  QDate RestoreDate = QDate::currentDate();
  QString SubDirMask = QStringLiteral("*.*");
  QString DriveId;
  int FilterMode = 0;
  QString Filter;
  bool ZipDir = false;
  QString LastZipArchive;
  QStringList SourceHistory, ZipHistory, TargetHistory;
};

// Section "Config" and the histories of KlRestore.ini (UTF-16). A file that
// cannot be read gives the defaults (Target: documentsFolder).
TKlRestoreSettings LoadKlRestoreSettings(const QString &iniName, const QString &documentsFolder);
// Writes them; false with error when the file cannot be written.
[[nodiscard]] bool SaveKlRestoreSettings(const QString &iniName, const TKlRestoreSettings &s,
                                         const QString &programName, const QString &version,
                                         QString &error);

// The width of the file list from the "Split" setting, for a centre (tree
// and list side by side) of centreWidth pixels: "n‰" is per mille of it, a
// bare number pixels, empty 800 pixels, anything else the centre's width;
// a width below half the centre or above four fifths becomes 800 per mille.
int SplitToListWidth(const QString &split, int centreWidth);
// The setting for a list of listWidth pixels: its per mille with "‰".
QString ListWidthToSplit(int listWidth, int centreWidth);

// Date numbers of the settings file: whole days since 30 December 1899.
int DateToDays(const QDate &date);
QDate DaysToDate(int days, const QDate &fallback);

// ---- Temporary folder -------------------------------------------------------

// The folder for files opened from a backup: private to the user (0700),
// "KlRest-<uid>" in the temporary folder.
QString KlTempDir();
// Creates it and removes what a killed earlier run left there; false when it
// cannot be made private.
bool PrepareKlTempDir(const QString &dir);
// Removes everything in it (the folder stays).
void ClearKlTempDir(const QString &dir);
// Whether a restored file may be handed to the desktop's viewer: never an
// executable (a program, a script with its "#!" line, a ".desktop" launcher or
// a file with an execute bit); reason says why not.
bool SafeToOpen(const QString &fileName, QString &reason);

// ---- Paths into zip archives ------------------------------------------------

// Whether path leads into a zip archive: walking up from its end, the first
// component named "*.zip" (case ignored) that is not a folder. Found: path
// becomes the archive and inner the part inside it ("" for the archive
// itself, '/'-separated). A folder named like an archive is a folder.
bool FindArchiveInPath(QString &path, QString &inner);
bool IsArchivePath(const QString &path);

// ---- The directory page's lists -----------------------------------------------

// The files of a folder as the file list shows them (hidden ones too; zip
// archives only when zipAsFiles): name in Source and Dest, size, time, and
// the stored form its name says (".gz", ".gze", ".enc"). Links are listed as
// the files they are.
std::vector<TRestoreItem> ListFolderFiles(const QString &folder, bool zipAsFiles);

// One zip archive's directory, read once and kept while the archive is
// unchanged: the folders inside it (for the folder tree) and the files of a
// folder inside it (for the file list). An archive whose names are
// encrypted, or that cannot be read, holds nothing.
class TArchiveListing {
public:
  // The folders directly in inner ('/'-separated, "" the top), names only.
  QStringList Folders(const QString &archive, const QString &inner);
  // The files directly in inner: the entry's path in Source, its name in
  // Dest, size, time, encryption.
  std::vector<TRestoreItem> Files(const QString &archive, const QString &inner);

private:
  bool Read(const QString &archive);
  QString FArchive;
  QDateTime FTime;
  qint64 FSize = -1;
  std::vector<TRestoreItem> FEntries; // every file and folder entry, Dest its path
};

// ---- Restore runs -----------------------------------------------------------

// krZipPerFolder: one archive per backed-up folder, all named like Source's
// file name (wildcards allowed), below Source's folder; when several archives
// of one folder hold the same file, its newest version is taken.
enum TKlRestoreKind : int {
  krSelected = 0,
  krDirectory = 1,
  krPointInTime = 2,
  krZip = 3,
  krZipPerFolder = 4
};

enum TKlBakMode : int { bkIgnore = 0, bkExclude = 1, bkInclude = 2 };

struct TKlRestoreRequest {
  int Kind = krDirectory;
  QString Source; // the backup folder, or the zip archive (krZip, krZipPerFolder)
  // krZip: only the entries below this folder of the archive ('/'-separated;
  // empty: all). They keep their paths inside the archive.
  QString ZipFolder;
  QString Dest;          // the destination folder
  QStringList Selection; // krSelected / krZip: paths below Source (or entry paths); empty: all
  bool SubDirs = true;
  bool EmptyDirs = false;
  int Overwrite = owNone;
  int Timespan = 2;
  bool IgnoreDst = false;
  // A read-only file at the destination that the overwrite rule would
  // replace: replaced, or (false) left as it is and counted as an error.
  bool OverwriteReadOnly = true;
  // Restored files are marked as backed up (their archive bit cleared).
  bool ResetArchive = false;
  bool UnpackGz = true;
  bool UnpackZip = false;
  bool Decrypt = true;
  bool CreationTime = true;
  QByteArray Password; // encrypted copies; never logged, wiped when the runner ends
  // An empty password was given: encrypted copies come back as they are
  // stored, under their stored names (zip entries need the password).
  bool KeepEncrypted = false;
  QDate RestoreDate; // krPointInTime: the day (files written before its end)
  QString FolderMask = QStringLiteral("*.*"); // krPointInTime: run folders to scan
  QString DriveMask;                          // krPointInTime: drive folders in them
  QString Filter;                             // name filter (wildcards); empty: all
  TFilterMode FilterMode = fmOff;
  bool FilterRegular = false; // the filter is a regular expression
  // Whole folder: the older copies the backup kept under names with a suffix
  // (BakSuffix, "#" its number): bkIgnore restores them as they are named,
  // bkExclude leaves them out, bkInclude restores of every file the newest
  // version (kept copies under the file's own name) of BakDate or before.
  int BakMode = 0;
  QString BakSuffix = QStringLiteral("bak-#");
  QDate BakDate;
};

struct TKlRestoreResult {
  TExitCode ExitCode =
      TExitCode::Ok; // as TRestoreRun (0 done, 3 source missing, 4 errors, 5 cancelled)
  int Restored = 0;
  int Errors = 0;
  int Tried = 0;   // files the run took on (selected, or found and not filtered out)
  int Skipped = 0; // left by the overwrite rule
  int Missing = 0; // selected files not found in the backup
  qint64 RestoredSize = 0, TotalSize = 0; // of the restored and of the tried files
  QStringList RestoredFiles;              // where they went, below the destination
  QString Dest;                           // the destination folder
  QString Status;                         // the end text; never "OK" after an error
  // The run's lines of KlRestore.log, between its start and end lines: per
  // file "Restore: <file> to <destination>" (a zip entry's after "  ->  ",
  // below the line of its archive), then "   => An existing file was not
  // overwritten" or "  *** <error>"; what the backup could not give; the
  // summary of a restore of selected files or of a whole folder.
  QStringList LogLines;
  // For the detail list: per failed file "Error restoring file: <file>" and
  // the error indented; other failures as they are.
  QStringList ErrorLines;
};

// The counter of a running restore: "%u of %u files restored", or without
// a total "n files restored".
QString RestoreCountText(int count, int total);
// The log's summary of a restore of selected files or of a whole folder:
// "%u of %u files restored (<errors>)".
QString SummaryText(const TKlRestoreResult &result);
// The end dialog's text of a restore of the kind.
QString EndText(int kind, const TKlRestoreResult &result);
// "Restored to: <folder>": the last line of a run's log and of its end box.
QString RestoredToText(const QString &dest);
// Where the Restore button would put the files of request, shown before it
// is pressed: a file picked in a sub-folder of the backup goes straight into
// the destination folder, a folder's files and zip entries keep their
// folders below it.
QString RestorePlaceText(const TKlRestoreRequest &request);

// The run folders of a point-in-time restore below parent, in name order,
// as paths relative to it: its subfolders matching folderMask ("*.*", "*"
// and "" match all), or, with a driveMask, their subfolders matching that.
// Links are not followed.
QStringList ListScheduleFolders(const QString &parent, const QString &folderMask,
                                const QString &driveMask);

// Of selected files with the same destination path, only the newest (by
// time; the first of equal ones) stays selected.
void KeepNewestVersions(std::vector<TRestoreItem> &items);

// The kept-copy rule of a whole-folder restore on the selected files of a
// listing (see TKlRestoreRequest::BakMode): a kept copy that stands for its
// file takes the file's name (and is held to the overwrite rule under it).
void ApplyKeptCopyRule(std::vector<TRestoreItem> &items, const TKlRestoreRequest &request);

// Whether restoring the listed items needs the password: an encrypted copy
// (".gze", ".enc") that is to be decrypted, or an encrypted zip entry.
// firstName: the first such item's path in the backup.
bool NeedsPassword(const std::vector<TRestoreItem> &items, bool decrypt, QString *firstName);

// The lines of the preview dialog for listed items: per folder of the
// destination "*./" + folder ("*./" alone for the top) with its number of
// files, each followed by its files " name|time|size" (the user's short
// date and time, the size as text). count and totalSize: of the files.
std::vector<TSelectionLine> PreviewLines(const std::vector<TRestoreItem> &items, int &count,
                                         qint64 &totalSize);

// Restores the items of a request. Folders the run made that hold nothing at
// its end (every file of them failed or was left out) are removed again,
// unless empty folders are to be restored or the run was stopped; a folder
// that existed before the run, and the destination itself, always stay.
// Listing (Preview) writes no log, not even the suite's error log.
class TKlRestoreRunner {
public:
  explicit TKlRestoreRunner(TKlRestoreRequest request);
  ~TKlRestoreRunner();
  TKlRestoreRunner(const TKlRestoreRunner &) = delete;
  TKlRestoreRunner &operator=(const TKlRestoreRunner &) = delete;

  // Progress of the running engine (file, percent of the current folder).
  std::function<void(const QString &file, int percent)> OnProgress;
  // Point in time: called before each run folder is scanned, with its path
  // and the number of files found so far (any thread: the run's).
  std::function<void(const QString &folder, int found)> OnScanFolder;
  // Called before each file (tests hold the run here).
  std::function<void(const TRestoreItem &item)> OnFileStart;
  // Asked from the run's thread when the password proved wrong for the file
  // name (its path in the backup): true with a new password to try it again
  // (and the files after it), false to leave it out. To end the whole run,
  // call Cancel before returning false. None: a wrong password fails the
  // encrypted files.
  std::function<bool(const QString &name, QByteArray &password)> OnPasswordAgain;
  // After each file: the files restored so far, and the number the run took
  // on for a restore of selected files or of a point in time (else 0).
  std::function<void(int restored, int total)> OnCount;

  // Restores; the result.
  TKlRestoreResult Execute();
  // Lists without writing: the candidates the engine would restore. A point
  // in time keeps the versions it chose for an Execute after it.
  // code: 0 listed (nothing too), 3 the backup could not be read, 5 cancelled.
  std::vector<TRestoreItem> Preview(QString *status = nullptr, TExitCode *code = nullptr);
  // The password as it stands (a new one given after a wrong one).
  QByteArray Password() const;
  // The password for an Execute after a Preview (see KeepEncrypted).
  void SetPassword(const QByteArray &password, bool keepEncrypted);
  // Stops at the next file and the running reader at once.
  void Cancel();
  // Holds the restore (the running copy at once, else before the next file)
  // or lets it go on; Cancel ends a held restore too. Any thread.
  void SetPaused(bool on);

private:
  // One file of the run as the log tells it.
  enum TLineState : int { lsPending, lsLeft, lsDone };
  struct TFileLine {
    QString Name;    // the file in the backup (a zip entry's path)
    QString Archive; // the archive of a zip entry
    TLineState State = lsPending;
    int Code = 0; // lsDone: 0 restored, else its error code (-1 write-protected)
    QString Error;
  };

  TRestoreJob MakeJob(const QString &source) const;
  using TItemFilter = std::function<void(std::vector<TRestoreItem> &)>;
  // One run of the engine over source; a listing (listOnly) writes nothing.
  TExitCode RunOne(const QString &source, const TItemFilter &select, TKlRestoreResult &result,
                   bool listOnly);
  // The selected files after the selection: the overwrite rule, the
  // write-protected rule and the copies kept encrypted; a line per file.
  void JudgeItems(const QString &source, std::vector<TRestoreItem> &items,
                  QHash<QString, size_t> &lineAt, TKlRestoreResult &result);
  void FileDone(const TRestoreItem &item, int code, const QString &errText,
                const QHash<QString, size_t> &lineAt, TKlRestoreResult &result);
  void BuildLog(const QStringList &missing, TKlRestoreResult &result);
  // The items the request takes: below its folder, its subfolders when
  // asked, its selection (the selected ones it found go into found).
  void NarrowItems(std::vector<TRestoreItem> &items, const QSet<QString> &selection,
                   QSet<QString> &found) const;
  // Point in time: each run folder that holds a chosen version, narrowed by
  // narrow; the result's code and status.
  void RunPointInTime(const TItemFilter &narrow, TKlRestoreResult &result);
  // The selected files not found, the kept copies, cancel and errors.
  void FinishResult(const QSet<QString> &selection, const QSet<QString> &found,
                    TKlRestoreResult &result);

  // Point in time: the versions to take, per destination path the index of
  // its run folder in folders; the listed items (Source relative to the
  // parent) when listed is given.
  QHash<QString, int> ChooseVersions(const QStringList &folders, std::vector<TRestoreItem> *listed,
                                     TKlRestoreResult &result);
  void NoteNewFolders(const QString &root, const std::vector<TRestoreItem> &items);
  void RemoveNewEmptyFolders();

  TKlRestoreRequest FRequest; // its password guarded by FLock
  QSet<QString> FNewFolders;  // folders a run will make (absolute paths)
  QString FDestRoot;          // the destination folder of the running engine
  std::vector<TFileLine> FLines;
  QStringList FScanErrors;
  int FDone = 0; // files restored so far
  // Point in time: the run folders and the version chosen of each file.
  QStringList FScheduleFolders;
  QHash<QString, int> FChosen;
  bool FChosenValid = false;
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FPaused{false};
  mutable std::mutex FLock;
  TRestoreRun *FRun = nullptr; // guarded by FLock
};

// KlRestore.log for one run: the title (the program's name, bitness and
// version), "==> Start: <time>", the run's lines, "==> End: <time>". The file
// holds the last run only.
[[nodiscard]] bool WriteKlRestoreLog(const QString &logName, const QString &title,
                                     const QDateTime &start, const QStringList &lines,
                                     QString &error);

} // namespace kelbrin
