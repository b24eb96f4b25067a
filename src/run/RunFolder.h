#pragma once
// The per-folder step of a run: one checked source folder from its volume
// check to its status line. It writes the folder's header, works out its
// destination folder by the destination mode, clears that folder for a full
// new copy, synchronises it before or after the copy, walks the folder
// (TRunWalk, RunWalk.h), and afterwards tidies the destination folder and
// the source folder.
//
// TRunFolder sees its run through the walk's TWalkContext, made once per
// run object. Threads: the run's thread.

#include "run/RunSync.h"
#include "run/RunWalk.h"

#include <QString>

namespace kelbrin {

class TRunFolder : private TWalkContext {
public:
  TRunFolder(const TWalkContext &Context, TRunWalk &Walk);
  TRunFolder(const TRunFolder &) = delete;
  TRunFolder &operator=(const TRunFolder &) = delete;

  // One checked source folder (index in Model.Dirs); false ends the folder loop.
  bool BackupSourceFolder(int Index, TExtensionList &Entry);
  // A full new copy: empties the folder's destination Target (on a server
  // FtpTarget; the folder itself stays) through the destination store,
  // unless the source folder overlaps an earlier one, or (archive-bit steps)
  // the last full backup was made today. Each file deleted is counted in
  // ClearedCount, each that could not be deleted in ErrorCount.
  void ClearDestFolder(int Index, const QString &Target, int ExpectedCount,
                       const QString &FtpTarget = QString());

private:
  TRunWalk &Walk;

  // Whether the run may delete, clear or keep copies in the local folder
  // Folder (the destination's guard); else the reason is logged as an error
  // and the exit code says the destination cannot be used (2).
  bool GuardAllows(const QString &Folder);
  // True when the folder of entry Index lies neither in nor below the folder
  // of an earlier entry (checked or not), so that clearing its destination
  // cannot delete another folder's backup.
  bool CanClearDestination(int Index) const;
  // The destination folder of a source folder by destination mode (modes 0
  // to 3, 6, 7) below BaseDir ("" for BaseDir itself), "/"-separated: drive
  // is the folder's drive ("" for local paths), relPath the folder below
  // its drive.
  QString TargetSubPath(const QString &Drive, const QString &RelPath) const;
  // One folder's synchronisation with its log lines, at the destination
  // folder Target or, for an FTP destination, the server folder FtpTarget
  // (Sub below the base folder); false when it failed (also when the source
  // cannot be read: nothing is deleted then).
  bool SyncFolder(const QString &SrcPath, const QString &Target, const QString &FtpTarget,
                  const QString &Sub, TExtensionList &Entry);
  // The task's sources other than Entry with their destination folders,
  // whose copies Entry's synchronisation leaves alone.
  std::vector<TRunSync::TOtherSource> OtherSources(const TExtensionList &Entry) const;
  // -- the steps of BackupSourceFolder --
  struct TFolderStep; // the folder's source and destination (RunFolder.cpp)
  // The place of a source folder's copies in a local folder
  // (TDestPlaces::TFolderPlace; RunFolder.cpp).
  class TLocalFolder;
  // How the folder loop goes on after a step of a folder.
  enum class TFolderNext { GoOn, NextFolder, EndLoop };
  // The folder's volume, access and header; a folder that cannot be read is
  // reported (exit code, error) and the loop goes on with the next.
  TFolderNext OpenFolderSource(int Index, TExtensionList &Entry, TFolderStep &F);
  // The folder's destination: the run's archive, its server folder or its
  // local folder, cleared for a full new copy.
  TFolderNext OpenFolderTarget(int Index, TExtensionList &Entry, TFolderStep &F);
  // The walk of the folder between its synchronisations, and its status lines.
  void WalkFolder(TExtensionList &Entry, const TFolderStep &F);
  // The folder's archive finished, its destination tidied, an emptied source
  // folder and old dated kept folders removed; false ends the folder loop.
  bool EndFolderStep(const TFolderStep &F);
  // -- helpers of the step --
  void WriteFolderHeader(int Index, const TExtensionList &Entry, const QString &SrcPath,
                         const QString &RelPath);
  void WriteDestLine(const QString &Dest);
  // Logs and mails how emptying Target went (SysMsg: the cause of a
  // failure; CountError: a failure counts as one more error). Returns the
  // failure's text, empty when it worked.
  QString ReportFolderCleared(const QString &Target, bool Ok, int Deleted, const QString &SysMsg,
                              bool CountError);
  // With EmptyDirs, the empty local destination folder Target and its
  // parents go while they are empty, never BaseDir.
  void RemoveEmptyDestFolders(const QString &Target);
  // The path that reaches the destination folder Dir itself: the open
  // folder's own (TOpenFolder::Place, kept open in Held) below a local base
  // folder, else Dir; empty when it is not there.
  QString DestFolderPlace(const QString &Dir, TOpenFolderRef &Held);
  // The destination folder after the walk: removed when empty (EmptyDirs),
  // else attributes, times (and its parents' times) and permissions of the
  // source folder.
  void TidyTargetFolder(const QString &SrcPath, const QString &Target,
                        const TFileTimestamps &DirTimes, quint32 DirAttr);
};

} // namespace kelbrin
