#pragma once
// TVerifyRun: the verify of one job (VerifyJob.h), headless. It walks a
// backup and compares every backup copy with its reference file (the file
// in the source folders, or below a folder the job names), reading each
// stored form through the copy engine's own readers: TCompareThread for
// plain, ".gz", ".gze", ".enc" and single-file zip copies (decoded as read,
// authentication codes checked), TZipRead::CompareToFile for archive entries
// (CRC and AES codes), the store's compare worker for copies on a server
// (store/StoreReadWorkers.h). A verify thus finds a damaged copy, not only a
// missing one. Every outcome is counted and named in the log.
//
// Layouts: separate files (a folder tree of copies, local or on a server),
// zip archives per folder, one zip archive. Kept older copies (the kept-copy
// suffixes and folder prefixes of the job) are not verified.
//
// Soundness over the older program:
// - an empty backup location or reference folder is an error (exit 3),
//   never the last folder used; a backup whose reference cannot be told
//   (compare with source, no drive folder) is exit 3, not success;
// - an archive whose directory cannot be read, an entry stored with size 0
//   and data, and an encrypted copy without a usable password are errors
//   counted in the result; an unattended run never waits for a password;
// - a lost FTP connection is an error with exit code 3 (not "cancelled");
// - names from the backup (listings, gzip header names, zip entry names)
//   are joined to the reference folder only as safe components, so a name
//   can never lead outside it; a refused name is an error of its own.
//
// Exit codes: 0 all verified (or nothing selected); 3 the backup or the
// reference could not be reached, or the server connection failed or was
// lost; 4 differences, missing references or errors; 5 cancelled.
//
// Threads: Execute runs in the caller's thread; Cancel may be called from
// any thread.

#include "foundation/BuConsts.h"
#include "foundation/TextFilter.h"
#include "jobs/JobRun.h"
#include "jobs/JobSource.h"
#include "jobs/VerifyJob.h"
#include "task/StoredNames.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace kelbrin {

class TBackupLog;
class TDestStore;
struct TStoreEntry;
struct TStoreListing;
class TEncryption;
class TCopyThread;
class TCompareThread;
class TZipRead;

// The outcome of one backup copy.
enum TVerifyResult : int { vrEqual, vrNotFound, vrSkipped, vrFailed, vrRefused };

struct TVerifyOutcome {
  QString Name;    // the copy, relative to the backup location ('/'-separated)
  QString RefFile; // the reference file it was compared with
  TVerifyResult Result = vrEqual;
  int Code = 0; // the compare result (file-operation code)
  QString Text; // what went wrong
};

struct TVerifyCounts {
  int Verified = 0; // copies selected for comparison
  int NotFound = 0; // reference missing or skipped
  int Errors = 0;   // differences, damage, unreadable archives, refused names
};

class TVerifyRun : public TJobRun {
public:
  TVerifyRun(const TVerifyJob &job, const QString &jobFile);
  ~TVerifyRun() override;

  // The copy being compared.
  std::function<void(const QString &name)> OnProgress;

  TExitCode Execute() override;

  const TVerifyCounts &Counts() const { return FCounts; }
  // The copies that did not verify, in the order they were met.
  const std::vector<TVerifyOutcome> &Outcomes() const { return FOutcomes; }

private:
  bool EnsurePassword(bool again);
  void NoPassword(TVerifyOutcome &o, int operation) const;
  bool Selected(const QString &refName, qint64 utcSeconds) const;
  bool IsKeptFolder(const QString &name) const;
  void Record(TVerifyOutcome o, qint64 size);
  // Opens the copy relName (name in the folder being walked) for reading.
  bool OpenCopy(const QString &relName, const QString &name, std::unique_ptr<QIODevice> &in);
  // Whether name is a file in refFolder: from the listing of the source
  // folder being walked where it tells, else by a look.
  bool RefIsFile(const QString &refFolder, const QString &name);
  // Whether name is a file in refFolder now (not as listed).
  bool RefIsFileNow(const QString &refFolder, const QString &name);
  // The walk of the copies below rel (separate files); refDir: the source
  // folder of rel.
  void WalkFiles(const QString &rel, const QString &refDir);
  // The folder of the source files of the copies in rel.
  QString RefFolderOf(const QString &rel, const QString &refDir) const;
  // The walk of the backup's folders (kept copies' folders left out) until
  // a cancel.
  TBackupWalk FolderWalk();
  // What a copy stands for: its form as compared, the name of its source
  // file, its time, size and encryption (from its header where it can be
  // read; a plain file where the copy is not what its name says).
  struct TCopyView {
    TStoredForm Form = sfPlain;
    QString RefName;
    qint64 Time = 0, Size = 0;
    bool Encrypted = false;
    // A zip copy the store does not look into (a server's): it may be
    // encrypted, which its comparison tells.
    bool MaybeEncrypted = false;
  };
  TCopyView ViewCopy(const QString &rel, const QString &refFolder, const TStoreEntry &e,
                     TStoredForm form);
  // The files of one listed folder of the copies; refFolder: their source
  // folder. VerifyCopy: one of them; false when the run stops.
  void WalkFolderFiles(const TBackupFolder &folder, const QString &refFolder);
  bool VerifyCopy(const TBackupFile &f, const QString &refFolder);
  void WalkFolderZips(const QString &rel, const QString &refDir);
  void VerifyArchive(const QString &archivePath, const QString &refDir, bool withPaths,
                     const QString &relFolder);
  // The archive opened with its directory read (asking again for a wrong
  // password where someone can answer); nullptr when it cannot be read (the
  // failure recorded) or the run was cancelled.
  std::unique_ptr<TZipRead> OpenArchive(const QString &archivePath, int &keyMode);
  // Compares entry index of zip with o.RefFile into o; false when the run
  // stops (a cancel).
  bool CompareEntry(TZipRead &zip, int index, int keyMode, bool encrypted, TVerifyOutcome &o);
  int CompareCopy(const QString &rel, const QString &name, qint64 size, TStoredForm form,
                  bool encrypted, const QString &refFile, QString &errText);
  // The comparison of a local copy (rel/name, size bytes) with refFile, by
  // the open folders of the walk where they hold both.
  std::unique_ptr<TCompareThread> MakeLocalCompare(const QString &rel, const QString &name,
                                                   qint64 size, TStoredForm form, TEncryption *enc,
                                                   const QString &refFile);
  struct TCopyItem;
  class TCompareLanes;
  class TSideReader;
  struct TReadPairs;
  // Starts the comparison of an unencrypted local copy ahead of its turn:
  // read ahead by the readers (small plain copies), in a lane (large ones),
  // or here; its outcome is taken in walk order.
  void CompareAhead(std::unique_ptr<TCopyItem> item);
  // Takes the outcomes of the comparisons started ahead, oldest first, until
  // keep are left.
  void DrainAhead(size_t keep);
  // The comparison of a copy and its source file that the readers have read
  // ahead: true when both read whole as listed and are the same (anything
  // else is compared again the checked way, which names it).
  bool SameAsRead(const TCopyItem &item);
  // A place of bytes bytes in the readers' buffers (the same in both) at at;
  // false when the places still in use leave none.
  bool ReserveRead(qint64 bytes, qint64 &at);
  // The rest of one copy's verification, after a first comparison (compared,
  // with its result) or without one; false when the run stops.
  bool FinishCopy(TCopyItem &item, bool compared, int firstCode, const QString &firstText);
  // The steps of the run: open the backup (location as users see it) and
  // check the folder compared with, the rules and start lines of the log,
  // where the copies came from (MapToReference), the count of the copies
  // for the share done, the comparison of each pair of roots, and the end
  // lines.
  TStepStop OpenStep(QString &location);
  void LogStart(const QString &location);
  bool MapToReference(const QString &location, QStringList &relRoots, QStringList &refRoots);
  void CountTotal(const QStringList &relRoots);
  void CompareStep(const QStringList &relRoots, const QStringList &refRoots);
  void EndStep();
  // The counting pass, the base of the share of the run done: the copies
  // below rel that the walk will select by name and time (as their stored
  // names and times tell, without reading them). It asks for nothing: an
  // archive whose names need a password not given yet counts 0.
  int CountFolderFiles(const QString &rel);
  int CountFolderZips(const QString &rel);
  int CountArchive(const QString &archivePath);
  // The share of the selected copies compared so far.
  int TotalPercent() const;
  void Finish();

  // The folders of the copies being compared and of their source files,
  // held open while their files are compared (local backups only).
  struct TOpenFolders;
  std::shared_ptr<TOpenFolders> FFolders;
  // The comparisons of local copies started ahead (local separate files);
  // the lanes end before what they work on goes.
  std::deque<std::unique_ptr<TCopyItem>> FAhead;
  std::unique_ptr<TCompareLanes> FLanes;
  size_t FLaneCount = 0;
  size_t FAheadWorkers = 0; // the comparisons of FAhead with a worker of their own
  // The places in the readers' buffers handed out (head) and given back
  // (tail), counted in bytes from the run's start.
  qint64 FReadHead = 0, FReadTail = 0;
  // Read small plain copies and their source files ahead of the walk, one
  // side each; they end before the folders their requests use go.
  std::shared_ptr<TReadPairs> FReadPairs; // what the two readers share
  std::unique_ptr<TSideReader> FCopyReader, FRefReader;
  quint32 FNextTicket = 0; // of the next request put to the readers

  TVerifyJob FJob;
  bool FConnectionLost = false;
  std::unique_ptr<TDestStore> FStore;
  QString FRoot; // local: the backup folder (zip modes: the folder of the archive)
  QString FZipName;
  QString FRelRoot; // the drive folder being walked (its name is not part of the reference)
  TVerifyCounts FCounts;
  int FTotalFiles = 0; // what the counting pass found
  std::vector<TVerifyOutcome> FOutcomes;
  bool FNoPassword = false; // unattended and no password: encrypted copies fail
  bool FZipEnc = false;     // a zip copy the store does not look into was encrypted
  TTextFilter FNameFilter{true};
  TTextFilter FKeptFilter{true};
  QString FBakDirMask, FSyncDirMask;
  int FTimeType = 0;
  qint64 FTimeRef = 0, FTimeRefEnd = 0;
};

// Loads a verify job file and runs it headless; the exit code (1 when the
// job file cannot be read). The command line's "/verify" and the main
// window's verify list call this.
TExitCode RunVerifyJobFile(const QString &jobFile, TInteraction mode, TUserInteraction &asker,
                           QString *status = nullptr);

} // namespace kelbrin
