#pragma once
// Records and codes that the steps of a backup run hand to each other.

#include "copyengine/FormCodec.h"
#include "foundation/BuConsts.h"
#include "foundation/ExitCodes.h"
#include "foundation/FileUtils.h"

#include <QString>

namespace kelbrin {

// File-operation error codes made by the run itself.
enum : int {
  feCopyTimeout = 273,    // time-out of a local copy
  feFtpTimeout = 285,     // time-out of an FTP transfer
  feTempNotRenamed = 291, // the temporary file could not be renamed
  feNotDeleted = 294,     // a file could not be deleted
  feWarning = 0x200,      // a warning without cause: some metadata could not be set
  feTimeStampWarning = 527,
  feSummaryWarning = 528,
  fePermissionsWarning = 531,
  feAltStreamsWarning = 549
};

// How the copy decision compared a file with its old copy; the verbose log
// shows it after the source's time.
enum TCompareState : int {
  cnNone = 0,        // no old copy (or one that is not older, by newer times)
  cnTimesDiffer = 1, // the times differ by more than the tolerance
  cnSameTime = 2,    // a server copy's time lies within the tolerance
  cnSizes = 3,       // the sizes decide
  cnArchiveBit = 4   // the archive bit decides
};

// The outcome of one file as the walk hands it on; any other value is the
// file-operation code of a failed (or warned) copy.
enum TFileState : int {
  flUpToDate = 1,      // selected, not copied
  flCopied = 2,        // copied, or added to the zip archive
  flVolumeFull = 3,    // the destination's volume is full
  flTooLarge = 4,      // too large for the destination's file system
  flAttributesOnly = 5 // only the attributes differ from the old copy
};

// What the walk does once a file's outcome is judged (EvaluateCopyResult).
enum TCopyVerdict : int {
  cvGoOn = 0,     // the next file
  cvEndWalk = 1,  // the run ends (cancelled, or the medium is full)
  cvCopyAgain = 2 // the same file again, onto the new medium just inserted
};

// What the check of a source folder's volume found (CheckVolume). The values
// are the codes a folder that is not there is reported with.
enum TVolumeCheck : int {
  vcFound = 0,           // the folder's volume is there
  vcNotAvailable = 15,   // no such volume mounted, and no one asked
  vcCancelled = 1223,    // the person cancelled the run
  vcSkipped = 1246,      // the person skipped the folder
  vcNotConnected = 2250, // its share could not be connected (the cause apart)
};

// The highest number a synchronised copy kept aside gets in its name ("name-99").
inline constexpr int MaxKeptNameNumber = 99;

// The pending copy of one file: filled by the copy decision, read by its
// completion. Valid is true while the copy still has to be finished.
struct TCopyProps {
  QString SName; // full source path
  QString RName; // the path that is read (SName mapped into a shadow copy)
  QString DName; // destination path without the format's suffix
  QString EName; // final destination name with the format's suffix
  QString TName; // the name the worker writes: EName, or a temporary name
  QString DDir;  // destination folder
  QString ErrMsg;
  TFileInfo SInfo;
  TFileTimestamps Timestamps;
  bool DExist = false;
  bool Valid = false;
  qint64 LwTime = 0;        // FILETIME of the old destination copy, 0 when none
  int CRatio = -1;          // compression ratio in tenths of a percent; -1 before the copy
  TFormChoice Form;         // the copy's form (the task's choice for this file's type)
  bool ArchiveFlag = false; // the source had its archive bit when it was listed
};

// The counters of a run; they accumulate over all source folders.
struct TRunCounters {
  int FileCount = 0;   // files that passed the filters
  int CopiedCount = 0; // files copied
  int ErrorCount = 0;
  int WarningCount = 0;
  qint64 CopiedBytes = 0;
  qint64 FileBytes = 0;    // bytes of the files counted in FileCount
  qint64 SkippedBytes = 0; // bytes of files left uncopied
  int SyncDeletedCount = 0;
  int ClearedCount = 0;
};

} // namespace kelbrin
