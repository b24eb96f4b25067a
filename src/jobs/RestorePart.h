#pragma once
// What the parts of a restore (TRestoreRun, RestoreRun.h) share: the lines
// of its candidate list, its counts, and the run's own services that each
// part asks for (TRestoreLinks: its log, its cancel and pause, who answers
// and the progress window). The scan (RestoreScan.h), the archives' scans
// (RestoreArchives.h), the copies side by side (RestoreCopies.h) and the
// destination (RestoreDestination.h) each derive from TRestorePart and are
// given by the run the state they work on. Internal to the jobs library.
//
// Threads: the run thread only.

#include "jobs/FolderTable.h"
#include "task/KlFileList.h"
#include "task/StoredNames.h"

#include <QString>

#include <atomic>

namespace kelbrin {

class TRunProgress;
class TUserInteraction;
enum class TLogLevel : int;

// One line of the candidate list.
struct TRestoreItem {
  TFileType Type = ftFile;
  QString Source;   // store path of the copy or folder; zip: the archive path
  QString Dest;     // path below the destination root ('/'-separated)
  qint64 UTime = 0; // UTC seconds of the file as it will be restored
  quint32 Attr = 0;
  qint64 USize = 0;
  TStoredForm Form = sfPlain;
  bool Encrypted = false;
  int ZipIndex = -1; // the entry of the archive Source
  bool Selected = true;
  bool DestSeen = false; // the scan found something at Dest
  // A folder (ftDir, ftEmpty) of the backup that was itself backed up: it,
  // or a folder above it, holds files in the backup. A folder that holds
  // only folders may be no more than the way to them (the levels of a
  // backup by full paths above its source folders, the common parent of two
  // sources): the restore makes it where it is missing, and never changes
  // it otherwise.
  bool BackedUp = false;
};

struct TRestoreCounts {
  int Roots = 0;    // destinations found (0: none, -1: the archive is missing)
  int Found = 0;    // files listed for the restore
  int Existing = 0; // files left out by the overwrite rule
  int Refused = 0;  // names of the backup refused as unsafe
  int Handled = 0;
  int Restored = 0; // files and links now in place (with a warning too)
  int Skipped = 0;  // files the user chose not to restore (at the password prompt)
  int Errors = 0;
  int Warnings = 0;
  int Deleted = 0; // files deleted by synchronisation
};

// One line of the candidate list as the run keeps it: its folders by their
// entries in the run's folder tables (of the backup and of the
// destination), with its own names beside them, so that a line costs the
// same at any depth (TRestoreItem without its paths).
struct TRestoreLine {
  TFileType Type = ftFile;
  int SourceDir = TFolderTable::Top; // the folder of the copy, or the folder itself
  int DestDir = TFolderTable::Top;
  QString SourceName; // empty: the line of the folder itself
  QString DestName;
  qint64 UTime = 0;
  quint32 Attr = 0;
  qint64 USize = 0;
  TStoredForm Form = sfPlain;
  bool Encrypted = false;
  int ZipIndex = -1;
  bool Selected = true;
  bool DestSeen = false;
  bool BackedUp = false;
};

// The run's services its parts use (the run implements them).
class TRestoreLinks {
public:
  virtual void RunLog(TLogLevel level, const QString &text) = 0;
  virtual void RunLogError(const QString &text, const QString &detail) = 0;
  virtual bool RunLogTakes(TLogLevel level) const = 0;
  virtual bool RunInteractive() const = 0;
  virtual TUserInteraction &RunAsker() const = 0;
  virtual void RunWaitWhilePaused() = 0;
  // The run's cancel, and its progress window (nullptr: none).
  virtual const std::atomic<bool> &RunCancelled() const = 0;
  // Cancels the run (TJobRun::Cancel).
  virtual void RunCancel() = 0;
  virtual TRunProgress *RunProgress() const = 0;

protected:
  ~TRestoreLinks() = default;
};

// A part of the run: the run's services under the names the run uses.
class TRestorePart {
protected:
  explicit TRestorePart(TRestoreLinks &run) : FRun(run), FCancel(run.RunCancelled()) {}
  ~TRestorePart() = default;
  TRestorePart(const TRestorePart &) = delete;
  TRestorePart &operator=(const TRestorePart &) = delete;

  void Log(TLogLevel level, const QString &text) { FRun.RunLog(level, text); }
  void LogError(const QString &text, const QString &detail = QString()) {
    FRun.RunLogError(text, detail);
  }
  bool LogTakes(TLogLevel level) const { return FRun.RunLogTakes(level); }
  bool Interactive() const { return FRun.RunInteractive(); }
  TUserInteraction &Asker() const { return FRun.RunAsker(); }
  void WaitWhilePaused() { FRun.RunWaitWhilePaused(); }
  void CancelRun() { FRun.RunCancel(); }
  TRunProgress *Progress() const { return FRun.RunProgress(); }

  TRestoreLinks &FRun;
  const std::atomic<bool> &FCancel;
};

} // namespace kelbrin
