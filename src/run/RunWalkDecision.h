#pragma once
// The copy decision for one file that the walk selected (RunWalkDecision.cpp):
// into the open zip archive, or as a single file into its destination
// folder, by the way of the destination's medium: on local paths (here),
// where a worker copies while the walk goes on (StartFileCopy is the
// hand-off to the copy), or through the store (the server walk,
// RunWalkFtp.h), where an upload finishes within the file's step. Besides:
// the options of a copy's worker, folder times, the source's archive bit
// and the aging of kept versions, which the walk and the run's completion
// use. Threads: the run's thread.

#include "copyengine/ExtFileTools.h"
#include "copyengine/FormCodec.h"
#include "foundation/FileUtils.h"
#include "run/RunTypes.h"
#include "run/RunWalkContext.h"

#include <QString>

#include <string_view>

namespace kelbrin {

class TRunWalkDest;
class TRunWalkFtp;
class TRunWalkProgress;
struct TFindData;
struct TCopyJudgement;
struct TSingleCopy;
struct TWalkCall;
struct TWalkShared;

class TRunWalkDecision : private TWalkContext {
public:
  // Shared: the walk's values (the workers' factory, the copies ahead, the
  // open folders, the type rule); WalkProgress: the walk's progress texts;
  // Dest: notes the folders the copies go into.
  TRunWalkDecision(const TWalkContext &Context, TWalkShared &Shared, TRunWalkProgress &WalkProgress,
                   TRunWalkDest &Dest);

  // A new run: what the decision keeps of the last one goes.
  void BeginRun();
  // The way of the destination's medium with a single copy, chosen when the
  // walk of a source entry begins: Server, the server walk, copies through
  // the store; null: on local paths. Whether two copies' names may meet
  // (NamesMayMeet) is judged here, once for the walk's every file.
  void ChooseWay(TRunWalkFtp *Server);

  // The decision for one selected file; false ends the walk.
  bool DecideFile(TWalkCall &W, const TFindData &Found, const TFileInfo &Info);
  // The decision for a selected file of W, Found (W.Current), whose name
  // is the bare Bare (plain ASCII, see TBareNames; Found has no text), made
  // without its text where it finds the file's copy up to date with nothing
  // to set or log: true, the file counted. False where the decision needs
  // the text (a copy, a line of the log, a name to set or look up by its
  // path): nothing is done then, and DecideFile decides the file with its
  // text.
  bool DecideUpToDateBare(TWalkCall &W, const TFindData &Found, std::string_view Bare,
                          const TFileInfo &Info);
  // Finishes the pending copy of W (again while a new medium asks for it);
  // false ends the walk.
  bool CompletePendingCopy(TWalkCall &W);

  // Options of a local copy's worker: the storage form (Form, the copy's
  // choice) and everything the worker gives the copy itself (metadata,
  // verification, write-through).
  TCopyOptions GetCopyOptions(const TFormChoice &Form) const;
  // The form the task chooses for the run's copies (its options and the
  // run's encryption), and for the copy of a file named Name: a type the
  // task never packs is not packed. A codec each (CodecFor).
  TFormChoice RunForm() const;
  TFormChoice FileForm(const QString &Name) const;
  // The same of a name's bytes (plain ASCII).
  TFormChoice FileForm(std::string_view Name) const;
  // The codec of FileForm(Name) for a file of W, its form in
  // W.FolderFormChoice: chosen once a folder where the task does not pack
  // by type (the same for every file), else for each file.
  const TFormCodec &FolderCodec(TWalkCall &W, std::string_view Name) const;
  // Sets a destination folder's times (all three with "CreationTime", else
  // the last write time); a failure is logged and counted as a warning.
  // Current: the folder as just looked at, when known; times it already
  // has are not set again (logged all the same).
  // Place: the open folder's own path (TOpenFolder::Place), through which
  // the times are set where given (Dir then only names it).
  bool SetFolderTimes(const QString &Dir, const TFileTimestamps &Ts, bool CheckTime,
                      const TFileMeta *Current = nullptr, const QString &Place = QString());
  // Clears the archive bit of a source that is still what was read
  // (WriteTime, Size); Failed with an error counted, the code returned.
  int ResetSourceArchive(const QString &Path, qint64 WriteTime, qint64 Size, bool &Failed);
  // Whether the walk of Entry will select Found (a regular file as listed)
  // for its folder's decision (WalkFiles); Compress: whether it is to be
  // compressed.
  bool WalkWouldSelect(const TExtensionList &Entry, const TFindData &Found,
                       const TSelectionContext &Context, bool &Compress) const;
  // Whether the decision on Found, a file of W's folder whose destination
  // was listed (W.DestListed), will be a plain single copy under its own
  // name, as the listing shows its old copy (none: a new file), so that it
  // may run ahead of the walk; Overwrite: it replaces that old copy. Only a
  // guess: the walk decides again in its turn. Unchanged: the old copy's
  // entry where it has the file's size and time and is the one the walk's
  // look-up of the name gives (else null). Bare: Found's name as read (plain
  // ASCII, NUL-ended) where Found has no text (TBareNames), else null: the
  // old copy is looked up by its bytes, a text made only for a file that
  // is not unchanged.
  bool ListingAsksCopy(const TWalkCall &W, const TFindData &Found, const char *Bare,
                       bool &Overwrite, const TFindData *&Unchanged);
  // The task's folder for temporary files of the workers, looked up once per run.
  const QString &WorkerTempDir();
  // The size the file had before it became the destination copy EName in
  // the form of Codec: from its header (0 when it cannot be read), else
  // Size, the copy's own size.
  static qint64 GetStoredFileSize(const QString &EName, qint64 Size, const TFormCodec &Codec);

  // -- What the server walk shares with the copies on local paths --
  void LogUpToDate(const TSingleCopy &C, const TFileInfo &Info, const QString &Reset);
  // Whether LogUpToDate writes a line in this run's log.
  bool LogsUpToDate() const;
  // W.Props filled for the copy of C, with the name the new copy waits under.
  TCopyProps &BeginSingleCopy(TWalkCall &W, const TSingleCopy &C, const TFindData &Found,
                              const TFileInfo &Info);
  // Judges a finished file (EvaluateCopyResult) and ends its record; false
  // ends the walk.
  bool JudgeFile(TWalkCall &W, int FileState);
  // Kept versions of an up-to-date file that have grown too old, deleted
  // through the destination store on a local folder and a server alike
  // (DestPath and EName as in TSingleCopy: locally full paths, on a server
  // names in the walk's folder). A failure is logged; the copy ages again
  // next run.
  void AgeKeptVersions(const TWalkCall &W, const QString &DestPath, const QString &EName);

  // Whether two names of a source folder can become one name at the
  // destination: the task changes names (their case, characters replaced),
  // its copies get a suffix (packed, encrypted), or a server destination
  // changes names on its own setting (their case, characters replaced).
  bool NamesMayMeet() const { return FNamesMayMeet; }
  // The name at the destination of an entry whose copy the walk names Name
  // (the task's change made, a copy's suffix added): on a server the name
  // its own setting makes of it, else Name.
  QString NameHeld(const QString &Name) const;
  // The error of an entry Name of W's source folder left out because its
  // destination name DestName is Holder's (TWalkCall::TakeDestName).
  void RefuseNameClash(const TWalkCall &W, const QString &Name, const QString &Holder,
                       const QString &DestName);

private:
  // The run's form, packed or not as Packs says (FileForm's).
  TFormChoice RunFormPacking(bool Packs) const;
  // Letters of the verbose copy line: C or N, then E V S A P T R X.
  QString GetCopyOptionLetters(const TFormChoice &Form) const;
  // The task's encryption changed since its last run and the single-file zip
  // EName is (not) encrypted where this run does (not) encrypt.
  bool ZipEncryptionChanged(const QString &EName) const;
  bool AddFileToZip(TWalkCall &W, const TFindData &Found, const TFileInfo &Info);
  // W.Props made new for the source file SourcePath as listed (Found, Info):
  // its names as read (the drive mapping applied), times and destination
  // folder; the rest is the caller's.
  TCopyProps &NewCopyProps(TWalkCall &W, const TFindData &Found, const TFileInfo &Info,
                           const QString &SourcePath);
  // One file as a single copy in its destination folder (modes 0 to 3), on
  // a local or mounted folder or an FTP server: its name and form, then the
  // way of the destination's medium (ChooseWay). False ends the walk.
  bool CopySingleFile(TWalkCall &W, const TFindData &Found, const TFileInfo &Info);
  // The way on local paths with a single copy C named by CopySingleFile:
  // the decision against the old copy from the folder's directory entries,
  // then a worker copies while the walk goes on (the copy in flight is
  // finished before one that could meet its names), and the file counts
  // once it is handed over. False ends the walk.
  bool CopyOnLocalPaths(TWalkCall &W, TSingleCopy &C, const TFindData &Found,
                        const TFileInfo &Info);
  // The decision against the old copy from the folder's directory entries:
  // times, sizes and attributes, and the packed copy's header. (A server's
  // decision reads its listing: TRunWalkFtp::CheckFtpCopy.)
  void CheckLocalCopy(const TWalkCall &W, TSingleCopy &C, const TFindData &Found,
                      const TFileInfo &Info);
  // Its judgement C against the old copy Old (null: none). Named: C's
  // names, read only where its codec is not plain (ZipEncryptionChanged and
  // the header of a packed copy read them); null only for a plain copy.
  void JudgeLocalCopy(TCopyJudgement &C, const TSingleCopy *Named, const TFindData &Found,
                      const TFileInfo &Info, const TFindData *Old) const;
  // The old copy EName of a file of W, from its directory entry only: from
  // the folder's listing when there is one, else looked up.
  bool FindOldCopy(const TWalkCall &W, const QString &EName, TFindData &Dest) const;
  // The same for the copy C of a file of W, by its name in the listing
  // where its path would be the folder's joined with it: the listing's
  // entry, or Dest as looked up; null where there is none.
  const TFindData *FindOldCopy(const TWalkCall &W, const TSingleCopy &C, TFindData &Dest) const;
  // An old copy that stays (C.Copy false) against its source's permission
  // bits: where the destination keeps modes and the copy's are not those
  // a new copy would get, a copy whose form stores them inside (a
  // single-file zip's entry, an ".enc" file's read-only attribute, which a
  // restore follows) is made again, any other takes them (C.ModeDiffers,
  // SetCopyMode).
  void JudgeCopyMode(TCopyJudgement &C, const TFindData &Found, const TFindData &Dest) const;
  // The kept copy C of a file of W takes C.SourceMode, set in W's
  // destination folder as the run holds it open (never looked up by its
  // path again); a failure is a warning of the run.
  void SetCopyMode(const TWalkCall &W, const TSingleCopy &C);
  // A file on local paths that is not copied: its copy's mode, attributes,
  // kept versions and its source's archive bit brought in line; logged as
  // up to date. (Through the store only the kept versions age.)
  void KeepUncopiedFile(TWalkCall &W, const TSingleCopy &C, const TFindData &Found,
                        const TFileInfo &Info);
  // The old copy's time as the verbose log shows it.
  QString OldCopyTimeText(const TSingleCopy &C) const;
  // The local transfer: the destination folder, a left-over temporary name,
  // the room for a large file, then the worker. False when the folder could
  // not be made (its other files are skipped).
  bool StartLocalCopy(TWalkCall &W, const TFileInfo &Info, bool &EndWalk);
  // The detailed log lines of a copy about to start: what goes where, then
  // the source's attributes and time against what the destination has.
  void LogCopyStart(const QString &RelName, const TFileInfo &Info, const QString &SourceTime,
                    const QString &TName, const TFormChoice &Form, const QString &Tail);
  // That last part: the destination's state by the copy decision (0 missing,
  // 4 archive bit), its size when DestSize >= 0, else its time.
  static QString CompareStateText(TCompareState CompareState, qint64 DestSize,
                                  const QString &DestTime);
  // Starts the worker of the pending copy of W (or takes the one that ran
  // ahead for it).
  void StartFileCopy(TWalkCall &W);

  TWalkShared &FShared;
  TRunWalkProgress &FWalkProgress;
  TRunWalkDest &FDest;
  TRunWalkFtp *FServerWay = nullptr; // the way through the store, else local paths
  bool FNamesMayMeet = false;        // (ChooseWay)
  bool FBareWay = false;             // (ChooseWay) files may be decided by their bytes
  bool FArchiveStampWarned = false;  // "no archive stamps here" logged once
  // The process's umask, read once a run (from /proc: a system call and a
  // file's reading each time), -1 until then.
  mutable int FUmask = -1;
  QString FWorkerTempDir; // the task's folder for temporary files, when usable
  bool FWorkerTempDirKnown = false;
};

} // namespace kelbrin
