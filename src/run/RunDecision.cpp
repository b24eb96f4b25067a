// The copy decision for one file that the walk selected: into the open zip
// archive, or as a single file (plain, ".gz", ".gze", ".enc" or a
// single-file zip) into its destination folder, where a worker copies it
// while the walk goes on; or reported as up to date, with its attributes
// brought in line and its too old kept versions deleted.

#include "run/RunWalkState.h"

#include "copyengine/EncFormat.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZipUtils.h"
#include "copyengine/ZipWrite.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinDevUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/SysErrors.h"
#include "run/RunPrefetch.h"
#include "task/KeptCopyNames.h"

#include <cstdlib>

namespace kelbrin {

namespace {

// This is 2^32 bytes. The size tests use >=, so a file of exactly this size already counts as too
// large for FAT.
constexpr qint64 FourGiB = 4294967296LL;

// The size before packing of a copy; -1 when it cannot be read.
qint64 ReadStoredSize(const QString &eName, qint64 size, bool compress, bool zipCompress,
                      bool encrypt) {
  TGzFileInfo info;
  // The forms are tested in the same order as in FormSuffix, so a ".gze" copy is read by the gzip
  // branch and only a ".enc" copy by the last one. GetZipFileInfo reports success as 0, the other
  // two as true.
  try {
    if (zipCompress)
      return GetZipFileInfo(eName, info) == 0 ? info.USize : -1;
    if (compress)
      return GetGzFileInfo(eName, info) ? info.USize : -1;
    if (encrypt)
      return GetEncFileInfo(eName, info) ? info.USize : -1;
  } catch (const EKlError &) {
    // A reader that throws counts like one that reports failure. CopySingleFile copies such a file
    // again, while GetStoredFileSize turns the -1 into 0.
    return -1;
  }
  // A plain copy is stored byte for byte, so the size handed in by the caller is the answer and no
  // file is opened.
  return size;
}

// Whether a difference of d seconds between source and copy (source minus
// copy) makes a copy by the time stamps. Comparisons are strict.
bool TimeDiffers(int compareMode, qint64 d, int delta, bool ignoreHour) {
  // Mode 0 copies only a newer source. With a delta of 2, d = 3 makes a copy, while d = 2 and d =
  // -100 do not.
  if (compareMode == 0) {
    bool copy = d > delta;
    // A source that is newer by about one hour is let pass as a clock shift. With a delta of 2, d
    // = 3601 leaves |1|, which is no copy, but d = 7200 leaves 3600 and is copied.
    if (ignoreHour && copy)
      copy = std::llabs(d - 3600) > delta;
    return copy;
  }
  // The other modes that compare times copy on a difference in either direction, so an older
  // source also replaces the copy.
  bool copy = std::llabs(d) > delta;
  // The inner absolute value lets the hour lie on either side: d = -3599 becomes 3599, then 1,
  // which is within a delta of 2.
  if (ignoreHour && copy)
    copy = std::llabs(std::llabs(d) - 3600) > delta;
  return copy;
}

} // namespace

// The zip form wins over the other two and has one suffix whether or not it is encrypted. The name
// of a zip therefore does not show its encryption, and ZipEncryptionChanged has to look inside.
QString FormSuffix(bool zipCompress, bool compress, bool encrypt) {
  if (zipCompress)
    return QStringLiteral(".zip");
  if (compress && encrypt)
    return QStringLiteral(".gze");
  if (compress)
    return QStringLiteral(".gz");
  if (encrypt)
    return QStringLiteral(".enc");
  return QString();
}

// Trailing slashes are cut so that a suffix can be appended directly to the result, but a lone "/"
// stays, since cutting it would turn the root into an empty path.
QString JoinDir(const QString &dir, const QString &rel) {
  QString result = rel.isEmpty() ? dir : AddPathDelimiter(dir) + rel;
  while (result.size() > 1 && result.endsWith(u'/'))
    result.chop(1);
  return result;
}

// GetCopyOptions applies this to the file system of the source. A type that is not listed counts
// as keeping no permissions.
bool KeepsPermissions(TFileSystem fs) {
  switch (fs) {
  case fsNtfs:
  case fsLtfs:
  case fsRemote:
  case fsReFS:
  case fsBTRFS:
  case fsExt4:
    return true;
  default:
    return false;
  }
}

// The list is shorter than the one in KeepsPermissions: LTFS and remote file systems are left out
// here.
bool KeepsAltStreams(TFileSystem fs) {
  return fs == fsNtfs || fs == fsReFS || fs == fsBTRFS || fs == fsExt4;
}

// ---- Options ----------------------------------------------------------------

TCopyOptions TBackupRun::GetCopyOptions(bool Compress) const {
  // Encryption is not among these options, because StartFileCopy hands it to the worker as a
  // separate object. The same function serves the copies run ahead and the normal ones, so both
  // get equal options for equal settings.
  const TTaskSettings &s = Model.Settings;
  TCopyOptions options;
  if (Compress)
    options.Include(coCompress);
  if (s.ZipCompress)
    options.Include(coZipCompress);
  if (s.Verify)
    options.Include(coVerify);
  if (s.ResetArcBit)
    options.Include(coResetArchive);
  if (s.NoWriteCache)
    options.Include(coNoCache);
  // What the worker gives the copy besides its data, through the open files.
  options.Include(coTimeStamp);
  if (!s.NoAttributes)
    options.Include(coAttributes);
  if (s.CreationTime)
    options.Include(coCreationTime);
  // The check belongs to compare mode 0, in which only a newer source may replace a copy
  // (TimeDiffers). Under the archive bit rule times do not decide, so it is left out.
  if (!s.UseArchiv && s.CompareMode == 0)
    options.Include(coCheckTime);
  if (s.AltStreams)
    options.Include(coAltStreams);
  if (s.CopySummary)
    options.Include(coStorage);
  // Both the setting and the source's file system must allow it.
  if (s.CopyPerms && KeepsPermissions(SourceType))
    options.Include(coPermissions);
  return options;
}

// The first letter is C or N for the single file, and the rest follow in the fixed order of the
// table. A compressed, encrypted and verified copy gives "CEV".
QString TBackupRun::GetCopyOptionLetters(bool Compress) const {
  const TTaskSettings &s = Model.Settings;
  QString letters = Compress ? QStringLiteral("C") : QStringLiteral("N");
  const std::pair<bool, char> flags[] = {{Encryption != nullptr, 'E'}, {s.Verify, 'V'},
                                         {s.CopySummary, 'S'},         {s.AltStreams, 'A'},
                                         {s.CopyPerms, 'P'},           {s.CreationTime, 'T'},
                                         {s.ResetArcBit, 'R'},         {s.NoAttributes, 'X'}};
  for (const auto &f : flags)
    if (f.first)
      letters += QChar::fromLatin1(f.second);
  return letters;
}

// The -1 of an unreadable copy becomes 0, so a caller cannot tell it from a copy of an empty file.
// CopySingleFile needs that difference and calls ReadStoredSize directly.
qint64 TBackupRun::GetStoredFileSize(const QString &EName, qint64 Size, bool Compress,
                                     bool ZipCompress, bool Encrypt) {
  return std::max<qint64>(0, ReadStoredSize(EName, Size, Compress, ZipCompress, Encrypt));
}

// Compares the encryption recorded in the existing zip with that of this run. An archive that
// cannot be read counts as unchanged, so this test alone never causes such a file to be copied
// again.
bool TBackupRun::ZipEncryptionChanged(const QString &EName) const {
  if (!Model.Settings.EncChg)
    return false;
  TGzFileInfo info;
  try {
    if (GetZipFileInfo(EName, info) != 0)
      return false;
  } catch (const EKlError &) {
    return false;
  }
  return info.Encrypted != (Encryption != nullptr);
}

// ---- The decision -------------------------------------------------------------

bool TBackupRun::DecideFile(TWalkCall &W, const TFindData &Found, const TFileInfo &Info) {
  // The open archive takes precedence over an FTP folder. For AddFileToZip and CopySingleFile,
  // false means that EvaluateCopyResult answered 1; errors of a single file that let the walk go
  // on still return true.
  if (Model.Settings.DestMode >= 4)
    return AddFileToZip(W, Found, Info);
  if (!W.FtpDir.isEmpty())
    return FtpCopySingleFile(W, Found, Info);
  return CopySingleFile(W, Found, Info);
}

// Overwrites W.Props in place and returns a reference to it. A copy still in flight keeps its data
// there, so it must be completed before this call. SName is the path used for messages and for the
// archive bit, RName the one with the drive replaced that is read from.
TCopyProps &TBackupRun::NewCopyProps(TWalkCall &W, const TFindData &Found, const TFileInfo &Info,
                                     const QString &SourcePath) {
  TCopyProps &p = W.Props;
  p = TCopyProps();
  p.SName = SourcePath;
  p.RName = ReplSourceDrv.isEmpty() ? SourcePath : ReplaceDriveMapping(SourcePath, ReplSourceDrv);
  p.DDir = W.DestDir;
  p.SInfo = Info;
  p.Timestamps = {true, Found.CreationTime, Found.LastAccessTime, Found.LastWriteTime};
  return p;
}

bool TBackupRun::AddFileToZip(TWalkCall &W, const TFindData &Found, const TFileInfo &Info) {
  // Counted before the outcome is known, so a file that fails to go into the archive is included.
  Counters.FileBytes += Info.Size;
  ++Counters.FileCount;
  // This state stands unless the archive throws, so a simulated run is judged with the same state
  // as a successful addition.
  int fileState = 2;
  TCopyProps &p = NewCopyProps(W, Found, Info, W.SrcDir + Found.Name);
  p.Valid = true;
  p.DName = Found.Name;
  p.Compress = Model.Settings.Compress &&
               !Model.Settings.AktNoComp.contains(FileTypeKey(Found.Name), Qt::CaseInsensitive);
  p.ArchiveFlag = (Info.Attr & faArchive) != 0;
  Progress.UpdatePrompt(ssFile, QString(), p.SName, Info.Size);
  if (LogWants(Log, 3))
    Log.WriteToLog(3, QStringLiteral("      ") + _("Add to zip archive: ") + Found.Name);
  if (!Simulate && ZipArchive) {
    try {
      ResetWatchdog();
      // The ratio reaches the properties only when the addition succeeds; after an exception
      // neither CRatio nor ZipAdded is touched.
      int ratio = -1;
      ZipArchive->AddFileFrom(p.RName, p.SName, Found, ratio, p.Compress);
      p.CRatio = ratio;
      ++W.ZipAdded;
      // Sources go, and archive bits are reset, once the archive is in place.
      const TTaskSettings &s = Model.Settings;
      if (s.SourceDelete || s.ResArchiv)
        DeferZipSourceDelete(p.SName, W.Entry, Info.Size, Found.LastWriteTime, s.SourceDelete,
                             s.ResArchiv);
    } catch (const EZipError &e) {
      // The state normally carries the archive's own error code, but low disk space is mapped to 3
      // for the judgement below. The log entry still uses the original code.
      fileState = e.ZipError();
      p.ErrMsg = e.SysErrorMsg().isEmpty() ? e.Message() : e.SysErrorMsg();
      if (e.Cause() == fecLowDiskSpace)
        fileState = 3;
      Log.WriteErrorToLog(3, QStringLiteral("B"),
                          FileErrorMessage(e.ZipError(), MakeRelativePath(W.SrcBase, p.SName)),
                          p.ErrMsg, QString());
    }
  }
  const int answer = EvaluateCopyResult(W, fileState, p);
  // Cleared before either return, so that the entry is not taken for a copy in flight later.
  p.Valid = false;
  if (answer == 1)
    return false;
  ShowFileProgress();
  return true;
}

bool TBackupRun::CopySingleFile(TWalkCall &W, const TFindData &Found, const TFileInfo &Info) {
  const TTaskSettings &s = Model.Settings;
  const bool encrypt = Encryption != nullptr;
  const bool compress =
      s.Compress && !s.AktNoComp.contains(FileTypeKey(Found.Name), Qt::CaseInsensitive);
  const bool archiveFlag = (Info.Attr & faArchive) != 0;
  const QString sourcePath = W.SrcDir + Found.Name;
  QString destName = ApplyTextChange(Found.Name, s.FnMode);
  if (s.ReplMode == cpSimple)
    destName = ReplaceInvalidChars(destName, s.ReplChar);
  // destPath lacks the suffix of the form and eName has it. Code further on gets the suffix back
  // as eName.mid(destPath.size()), so eName must stay destPath plus a suffix. PlanPrefetch builds
  // the same name and has to be kept in step.
  const QString destPath = JoinDir(W.DestDir, destName);
  const QString eName = destPath + FormSuffix(s.ZipCompress, compress, encrypt);

  // The copy in flight may be writing under this file's destination name
  // (the temporary name of a replaced kept copy): it is finished first, so
  // that the decision sees the destination as it will be.
  if (W.Props.Valid && W.Props.TName == eName && !CompletePendingCopy(W))
    return false;

  // The old copy, from its directory entry only (its archive state counts
  // for nothing here); a folder that was empty before this run holds none.
  TFindData dest;
  const bool dExist = !W.DestFresh && FindOldCopy(W, eName, dest);
  // The outcome if nothing is copied: 1 is up to date, 4 too large for the target, 5 attributes to
  // be brought in line. It has no effect on a file that is copied.
  int fileState = 1;
  // What the decision rests on: 0 is the start value, which a missing old copy leaves, 1 the time
  // stamps, 3 the stored size, 4 the archive bit. CompareStateText turns it into text for the log.
  int compareState = 0;
  bool copy = true;
  qint64 storedSize = 0;
  if (s.UseArchiv) {
    compareState = 4;
    // With ArchFile set, the bit alone decides. Otherwise a file with a clear bit is still copied
    // if the destination has no copy of it, unless ClearDest is set.
    copy = archiveFlag || (!s.ArchFile && !ClearDest && !dExist);
  } else if (dExist) {
    // The exclusive or leaves the bits that differ, and the mask keeps three of them, so a
    // difference in the archive bit alone is ignored.
    if (!s.NoAttributes && ((Info.Attr ^ dest.Attr) & (faReadOnly | faHidden | faSysFile)))
      fileState = 5;
    if (s.CompareMode == 3) {
      compareState = 3;
    } else {
      // Both stamps are reduced to whole seconds first. A positive d means that the source is
      // newer.
      const qint32 d = qint32(FileTimeToUnixSeconds(Found.LastWriteTime) -
                              FileTimeToUnixSeconds(dest.LastWriteTime));
      copy = TimeDiffers(s.CompareMode, d, s.DeltaTime, (DstIgnore & 1) != 0);
      if (copy)
        compareState = 1;
      else if (s.CompareMode == 2)
        compareState = 3;
    }
    if (compareState == 3) {
      // A copy that cannot be read, or a source that became empty, is copied again.
      storedSize = ReadStoredSize(eName, dest.Size, compress, s.ZipCompress, encrypt);
      // Sizes are compared as they were before packing: a ".gz" of 400 bytes that holds 1000
      // matches a source of 1000 bytes.
      copy = storedSize < 0 || storedSize != Info.Size;
    }
    // The archive is opened for this only when nothing else has asked for a copy.
    if (s.ZipCompress && !copy)
      copy = ZipEncryptionChanged(eName);
  }
  // The limit is applied only to files that are not compressed, since the packed size is not known
  // yet. A target whose file system could not be determined is treated like FAT. State 4 replaces
  // a 5 set above.
  if (copy && !compress && Info.Size >= FourGiB &&
      (TargetType == fsNotAvail || TargetType == fsFat)) {
    copy = false;
    fileState = 4;
  }

  const QString relName = JoinPath(W.SubDir, Found.Name);
  if (copy) {
    // There is one slot for a copy in flight, W.Props with CopyThread, so the previous copy must
    // be judged before NewCopyProps overwrites its data.
    if (!CompletePendingCopy(W))
      return false;
    // Finishing the previous copy may have taken a while, so a stop is looked for here. In that
    // case no copy starts, but the file is still counted below.
    if (!Progress.Stopped()) {
      TCopyProps &p = NewCopyProps(W, Found, Info, sourcePath);
      p.DName = destPath;
      p.EName = eName;
      p.DExist = dExist;
      p.LwTime = dExist ? dest.LastWriteTime : NullFileTime();
      p.Compress = compress;
      p.ArchiveFlag = archiveFlag;
      // Without kept copies the worker replaces the old copy itself, at once
      // and only when the new one is complete; a kept old copy must first be
      // moved, so the new one waits under a temporary name.
      p.TName = eName;
      if (dExist && s.KeepBak) {
        // A file of the temporary name is the copy of a source of that name,
        // or what an interrupted run left, which goes.
        p.TName = eName + QStringLiteral(".tmp");
        // For "a.txt" packed to "a.txt.gz" the temporary name is "a.txt.gz.tmp". If that file
        // exists at the destination and the source folder also has an "a.txt.gz.tmp", it may be
        // that file's own copy, and "a.txt.gz.~tmp" is used instead.
        if (XlFileExists(p.TName, false) &&
            XlFileExists(sourcePath + eName.mid(destPath.size()) + QStringLiteral(".tmp"), true))
          p.TName = eName + QStringLiteral(".~tmp");
      }
      if (LogWants(Log, 3))
        LogCopyStart(relName, Info, TimeStampToStr(Info.DateTime), p.TName, compress, encrypt,
                     CompareStateText(compareState,
                                      compareState == 3 ? std::max<qint64>(0, storedSize) : -1,
                                      TimeStampToStr(FileTimeToLocalDateTime(dest.LastWriteTime))));
      Progress.UpdatePrompt(ssFile, QString(), sourcePath, Info.Size);
      // The folder is created for the first file that is really copied into it, and CurDir spares
      // the later files the attempt. If it fails, SkipFiles is set for the folder and the file is
      // left out of the counts at the end.
      if (!IsSamePath(W.DestDir, CurDir)) {
        if (!Simulate && !CreateDestDir(W.DestDir, true)) {
          ++Counters.ErrorCount;
          W.SkipFiles = true;
          return true;
        }
        // The folder's times are set once, after its files (TidyDestFolder).
        CurDir = W.DestDir;
      }
      bool start = true;
      // The comparison of the names matters: without it the deletion would hit the old copy itself
      // whenever the worker writes straight to eName.
      if (dExist && p.TName != eName && !Simulate)
        (void)XlDeleteFileIfExists(p.TName, true);
      // Free space is asked for only with uncompressed files of 4 GiB or more, and it must exceed
      // the file size; an exact fit is refused.
      if (!compress && Info.Size >= FourGiB && GetFreeDiskSpace(W.DestDir) <= Info.Size) {
        Log.WriteErrorToLog(QStringLiteral("B"),
                            SafeFormat(_("Not enough free space on \"%s\" to copy file \"%s\""),
                                       {W.DestDir, eName}) +
                                QStringLiteral(" (") + SizeToText(Info.Size) + u')');
        ++Counters.ErrorCount;
        start = false;
      }
      if (start) {
        p.Valid = true;
        if (Simulate) {
          // Nothing is written: the file is reported as the copy it would be.
          const int answer = EvaluateCopyResult(W, 2, p);
          p.Valid = false;
          if (answer == 1)
            return false;
        } else {
          // The worker runs on after this returns. Its result is collected by CompletePendingCopy,
          // at the latest before the next copy starts, which is also where its progress is shown.
          StartFileCopy(W);
        }
      }
    }
  } else {
    if (fileState == 5 && !s.NoAttributes) {
      quint32 attr = Info.Attr;
      // Only the archive bit is taken from the fresh query; the other attributes stay as listed.
      // If the query fails, the listed value is used whole.
      if (!FWalkFileArchive) // not in the listing
        if (const int now = XlFileGetAttr(sourcePath, false); now != -1)
          attr = (attr & ~faArchive) | (quint32(now) & faArchive);
      if (s.ResetArcBit)
        attr &= ~faArchive;
      if (LogWants(Log, 3))
        Log.WriteToLog(3, BlankStr(9) + u' ' + FileAttrToStr(Info.Attr) + u' ' +
                              TimeStampToStr(Info.DateTime) + QStringLiteral(" -> ") +
                              FileAttrToStr(attr) + u' ' +
                              TimeStampToStr(FileTimeToLocalDateTime(dest.LastWriteTime)));
      (void)SetDestAttr(eName, attr, false, QStringLiteral("B")); // counts its own failure
    } else if (fileState == 4) {
      Log.WriteErrorToLog(
          QStringLiteral("B"),
          SafeFormat(_("File size exceeds maximum of 4GB for FAT32 destinations: \"%s\""),
                     {relName}) +
              QStringLiteral(" (") + SizeToText(Info.Size) + u')');
      Counters.SkippedBytes += Info.Size;
      ++Counters.ErrorCount;
    } else if (fileState == 1) {
      // Only a file that is up to date has its kept versions aged here.
      if (dExist && s.KeepBak && !Simulate)
        AgeKeptVersions(W, destPath, eName);
      QString reset;
      // A set bit on a file whose copy is current would mark it as changed, so it is cleared here
      // too. ResetSourceArchive has already counted a failure, which is why only the log entry
      // follows.
      if (compareState != 4 && s.ResArchiv && archiveFlag && !Simulate) {
        bool failed = false;
        const int err = ResetSourceArchive(sourcePath, Found.LastWriteTime, Info.Size, failed);
        if (!failed)
          reset = QStringLiteral(" (A)");
        else
          Log.WriteErrorToLog(6, QStringLiteral("B"),
                              FileErrorMessage(MakeFileError(fecAttributes, fesWarning), sourcePath,
                                               FileAttrToStr(Info.Attr)),
                              err);
      }
      if (compareState != 4 && Log.CurrentLogMode() == 3) {
        Log.WriteToLog(3,
                       QStringLiteral("      ") +
                           SafeFormat(_("File at destination is up to date: \"%s\""), {relName}) +
                           QStringLiteral(" (") + SizeToText(Info.Size) + u')' + reset);
        Log.WriteToLog(3, BlankStr(9) + u' ' + FileAttrToStr(Info.Attr) + u' ' +
                              TimeStampToStr(Info.DateTime) + QStringLiteral(" <-> ") +
                              TimeStampToStr(FileTimeToLocalDateTime(dest.LastWriteTime)));
      } else if (compareState == 4 && Log.CurrentLogMode() == 3) {
        Log.WriteToLog(
            3, QStringLiteral("      ") +
                   SafeFormat(_("Skipped - archive bit not set at source: \"%s\""), {relName}));
      } else if (Log.CurrentLogMode() == 2 && (Log.ActMode & lmDetails)) {
        Log.WriteToLog(2,
                       QStringLiteral("      * ") +
                           SafeFormat(_("File at destination is up to date: \"%s\""), {relName}) +
                           QStringLiteral(" (") + SizeToText(Info.Size) + u')' + reset);
      }
    }
    ShowFileProgress();
  }
  // Reached for copied, skipped and up-to-date files alike. A copy is counted when it is started,
  // not when it is finished.
  Counters.FileBytes += Info.Size;
  ++Counters.FileCount;
  return true;
}

// ---- Copies run ahead ---------------------------------------------------------------

void TBackupRun::LogCopyStart(const QString &RelName, const TFileInfo &Info,
                              const QString &SourceTime, const QString &TName, bool Compress,
                              bool Encrypt, const QString &Tail) {
  Log.WriteToLog(3, QStringLiteral("      ") +
                        SafeFormat(GetCopyActionText(false, Compress, Encrypt),
                                   {RelName, SizeToText(Info.Size), TName}) +
                        QStringLiteral(" [") + GetCopyOptionLetters(Compress) + u']');
  Log.WriteToLog(3, BlankStr(10) + FileAttrToStr(Info.Attr) + u' ' + SourceTime +
                        QStringLiteral(" -> ") + Tail);
}

// State 0 and state 4 have fixed texts. Otherwise a size of 0 or more is shown in brackets, and a
// negative one means that the sizes did not decide, so the time is shown.
QString TBackupRun::CompareStateText(int CompareState, qint64 DestSize, const QString &DestTime) {
  if (CompareState == 0)
    return _("not present");
  if (CompareState == 4)
    return _("Archive bit is set");
  if (DestSize >= 0)
    return u'(' + SizeToText(DestSize) + u')';
  return DestTime;
}

// Rules out what the workers of PlanPrefetch are not set up for: they get no encryption object, no
// rate limit and no replaced source drive, and they are not made by CopyWorkerFactory. A setting
// that changes how a file is copied has to be added here or passed on there.
bool TBackupRun::PrefetchAllowed() const {
  const TTaskSettings &s = Model.Settings;
  return !Simulate && !s.BuFtp && s.DestMode < 4 && !s.ZipCompress && !Encryption &&
         s.MaxRate <= 0 && !CopyWorkerFactory && ReplSourceDrv.isEmpty();
}

// Looked up once per run object, and an empty result is remembered as well. Empty means that the
// worker keeps its own default folder.
const QString &TBackupRun::WorkerTempDir() {
  if (!FWorkerTempDirKnown) {
    FWorkerTempDirKnown = true;
    const QString wanted = ProgramContext().ProgSettings.Directories.TempDir;
    FWorkerTempDir = wanted.isEmpty() ? QString() : GetUsableDir(wanted, QString());
  }
  return FWorkerTempDir;
}

bool TBackupRun::WalkWouldSelect(const TWalkCall &W, const TFindData &Found,
                                 const TSelectionContext &Context, bool &Compress) const {
  const TTaskSettings &s = Model.Settings;
  // The bit excludes a file only if it is the sole criterion. Without ArchFile or ClearDest, files
  // missing at the destination are copied with a clear bit too, so they must not be dropped here.
  const bool archiveRule = s.UseArchiv && (s.ArchFile || ClearDest || s.DestMode >= 4);
  if (Found.Kind != fkRegular ||
      Found.Name.compare(QLatin1String(LockFileName), Qt::CaseInsensitive) == 0 ||
      (archiveRule && (Found.Attr & faArchive) == 0))
    return false;
  TFileInfo info;
  FindDataToFileInfo(info, Found);
  QString type;
  if (!FWalkTypes->Selected(Found.Name, type) || !kelbrin::IsFileSelected(info, W.Entry, Context))
    return false;
  Compress = s.Compress && !s.AktNoComp.contains(FileTypeKey(Found.Name), Qt::CaseInsensitive);
  return true;
}

void TBackupRun::PlanPrefetch(TWalkCall &W, const std::vector<TFindData> &Files, size_t From) {
  const TTaskSettings &s = Model.Settings;
  // A missing folder leaves PlannedTo unchanged, so a later call can plan the same files once the
  // folder has been created. Success is remembered, which saves the query from then on.
  if (!W.PrefetchDirOk) {
    // Copies are staged in the destination folder: it must be there.
    if (!XlDirectoryExists(W.DestDir, false))
      return;
    W.PrefetchDirOk = true;
  }
  if (!FPrefetch) {
    const QString temp = WorkerTempDir();
    const quint32 delay =
        quint32(std::max(0, ProgramContext().ProgSettings.OtherSettings.MaxWaitTime));
    const int bufferSize = s.TaskBufferSize;
    const TThreadPriority priority = TThreadPriority(qBound(0, s.TaskPriority, 6));
    // The object is kept in a member and outlives this call, so the factory captures the settings
    // by value; references to these locals would dangle.
    FPrefetch = std::make_unique<TCopyPrefetch>(
        [temp, delay, bufferSize, priority](const TCopyPrefetch::TFile &f) {
          auto worker = std::make_unique<TWinCopyThread>(f.Source, f.Dest, nullptr, f.Options,
                                                         bufferSize, priority);
          if (!temp.isEmpty())
            worker->SetTempDir(temp);
          worker->SetVerifyDelay(delay);
          // The guess may be wrong, so putting the copy in place is left until the walk has taken
          // it over.
          worker->SetDeferCommit(true);
          worker->SetSourceData(f.Found, f.ArchiveRead);
          return worker;
        },
        priority,
        // A sign of life for the run's watchdog, nothing for the window.
        [this] { ResetWatchdog(); });
  }
  // What the walk will copy into a fresh folder (CopySingleFile): a guess
  // that costs only work when it is wrong, since a copy counts only when the
  // decision asks for exactly it.
  const TSelectionContext context = SelectionContext();
  // Planning resumes where the last call ended, unless the walk has passed that point: with
  // PlannedTo 40, From 12 starts at 40 and From 50 starts at 50.
  size_t j = std::max(W.PlannedTo, From);
  for (; j < Files.size() && FPrefetch->HasRoom(); ++j) {
    const TFindData &found = Files[j];
    bool compress = false;
    // The cheap size test comes before the selection rules. A file to be compressed has only this
    // limit to meet; the next test adds MaxFileSize for the others.
    if (found.Size > TCopyPrefetch::MaxCompressedSize ||
        !WalkWouldSelect(W, found, context, compress))
      continue;
    if (!compress && found.Size > TCopyPrefetch::MaxFileSize)
      continue;
    QString destName = ApplyTextChange(found.Name, s.FnMode);
    if (s.ReplMode == cpSimple)
      destName = ReplaceInvalidChars(destName, s.ReplChar);
    TCopyPrefetch::TFile file;
    // StartFileCopy asks for the copy by W.FileIndex, so the index must be the position in the
    // same list of files.
    file.Index = j;
    file.Source = W.SrcDir + found.Name;
    file.Dest = JoinDir(W.DestDir, destName) + FormSuffix(false, compress, false);
    file.Options = GetCopyOptions(compress);
    file.Size = found.Size;
    file.Found = found;
    file.ArchiveRead = FWalkFileArchive;
    FPrefetch->Add(std::move(file));
  }
  // Files that were passed over are included, so they are not examined again. If the room ran out,
  // j is the first file not yet looked at.
  W.PlannedTo = j;
  if (j == Files.size())
    FPrefetch->Flush();
}

// Takes everything from W.Props, so CompletePendingCopy can call it again for the same file. Both
// paths below end with the worker owned by CopyThread.
void TBackupRun::StartFileCopy(TWalkCall &W) {
  TCopyProps &p = W.Props;
  TCopyOptions options = GetCopyOptions(p.Compress);
  // Overwriting is allowed only if the worker writes to the final name. With a temporary name the
  // old copy has yet to be moved away.
  if (p.TName == p.EName && p.DExist)
    options.Include(coOverwrite);
  if (FPrefetch) {
    ResetWatchdog();
    // Index, paths and options are all handed over for the match. Null means that there is no copy
    // to take, and a worker is started below.
    std::unique_ptr<TCopyThread> ahead =
        FPrefetch->Take(W.FileIndex, p.RName, p.TName, options, [this] { return CopyTimedOut(); });
    if (ahead) {
      // Its copy is put in place when the run waits for it (WaitForCopyThread).
      ResetWatchdog();
      CopyThread = std::move(ahead);
      return;
    }
  }
  const int bufferSize = Model.Settings.TaskBufferSize;
  std::unique_ptr<TCopyThread> worker =
      CopyWorkerFactory ? CopyWorkerFactory(p.RName, p.TName, Encryption.get(), options, bufferSize)
                        : std::make_unique<TWinCopyThread>(
                              p.RName, p.TName, Encryption.get(), options, bufferSize,
                              TThreadPriority(qBound(0, Model.Settings.TaskPriority, 6)));
  // The task's folder for temporary files; the worker's own default is the
  // program's private folder.
  if (!WorkerTempDir().isEmpty())
    worker->SetTempDir(WorkerTempDir());
  // The worker need not look the source up again when the walk has just
  // listed it as a regular file (not a link it followed).
  if (W.Current && W.Current->Kind == fkRegular && W.SrcDir + W.Current->Name == p.SName &&
      p.RName == p.SName && !CopyWorkerFactory)
    worker->SetSourceData(*W.Current, FWalkFileArchive);
  // A negative setting is raised to 0 before the cast, since -1 would become a delay of
  // 4294967295.
  worker->SetVerifyDelay(
      quint32(std::max(0, ProgramContext().ProgSettings.OtherSettings.MaxWaitTime)));
  worker->SetOnProgress([this](TFileAction action, qint64 count, bool speedLimit) {
    CopyProgress(action, count, speedLimit);
  });
  {
    // The reference values for the speed are reset before the worker starts, so that the new copy
    // is not measured against the count of the previous one. The lock is needed because progress
    // can be reported while the walk goes on.
    std::lock_guard lock(FSpeedLock);
    FLastTick = FClock->NowMs();
    FLastCount = 0;
  }
  ResetWatchdog();
  // Start comes after all the settings, because the worker runs alongside the walk from here on.
  worker->Start();
  CopyThread = std::move(worker);
}

bool TBackupRun::CompletePendingCopy(TWalkCall &W) {
  // Judges the copy in flight, and answer 2 starts the same file again and waits once more. Any
  // other answer clears Valid and so ends the loop, with 1 passed up as false.
  while (CopyThread && W.Props.Valid) {
    const int state = FinishFileCopy(W, W.Props);
    const int answer = EvaluateCopyResult(W, state, W.Props);
    if (answer == 2) {
      StartFileCopy(W); // the same file again, onto the new medium
      continue;
    }
    W.Props.Valid = false;
    if (answer == 1)
      return false;
    ShowFileProgress();
  }
  W.Props.Valid = false;
  return true;
}

// ---- Folder times and kept versions ---------------------------------------------

bool TBackupRun::SetFolderTimes(const QString &Dir, const TFileTimestamps &Ts, bool CheckTime) {
  // Failing to set the times counts as a warning, not as an error, as the data of the files is not
  // affected.
  if (const int err = XlSetDirTimestamps(Dir, Ts, CheckTime, Model.Settings.CreationTime);
      err != 0) {
    Log.WriteErrorToLog(6, QStringLiteral("B"),
                        FileErrorMessage(MakeFileError(fecTimeStamp, fesWarning), Dir), err);
    ++Counters.WarningCount;
    return false;
  }
  if (Log.CurrentLogMode() == 3)
    Log.WriteToLog(
        3, QStringLiteral("      ") +
               SafeFormat(_("Set timestamp: \"%s\" => %s"),
                          {Dir, TimeStampToStr(FileTimeToLocalDateTime(Ts.LastWriteTime))}));
  return true;
}

int TBackupRun::ResetSourceArchive(const QString &Path, qint64 WriteTime, qint64 Size,
                                   bool &Failed) {
  Failed = false;
  // The time and size seen by the walk go along, so that a source changed since then can keep its
  // bit.
  const int err = ClearArchiveIfUnchanged(Path, WriteTime, Size);
  if (err == 0)
    return 0;
  if (err == ERROR_NOT_SUPPORTED) {
    // The file system keeps no stamps: every file counts as changed. Said once.
    if (!FArchiveStampWarned) {
      FArchiveStampWarned = true;
      Log.WriteToLog(1, QStringLiteral("  *** ") +
                            SafeFormat(_("The archive bit cannot be reset on \"%s\": every "
                                         "file will be backed up again"),
                                       {GetParentDir(Path)}));
    }
    return 0;
  }
  // The error is counted here and the caller only logs it; counting it there too would double it.
  Failed = true;
  ++Counters.ErrorCount;
  return err;
}

void TBackupRun::AgeKeptVersions(const TWalkCall &W, const QString &DestPath,
                                 const QString &EName) {
  // Without an age limit of at least one week nothing expires, and the sdRootDate layout is not
  // handled here.
  const TSecSettings &sec = Model.Settings.BakSec;
  if (sec.AgeInWeeks < 1 || sec.DirMode == sdRootDate)
    return;
  // For "a.txt.gz" beside "a.txt" this is ".gz". The version suffix goes into the name first and
  // this is appended after it, so it has to be split off.
  const QString ext = EName != DestPath ? EName.mid(DestPath.size()) : QString();
  const QString name = ExtractLastDir(DestPath);
  const QString folder = MakeBakCopyDir(sec, W.DestDir, W.DestBase, BaseDir, false);
  const double limit = KeptCopyAgeLimit();
  if (sec.MaxHist < 2) {
    // The mask is empty when kept copies lie in a folder of their own without a suffix, since they
    // then bear the plain name of the file.
    const QString mask = (sec.DirMode != sdNone && sec.FileSuffix.isEmpty())
                             ? QString()
                             : MakeSuffixMask(u'.' + sec.FileSuffix);
    if (XlDirectoryExists(folder, true))
      DeleteOldFiles(folder, AddNameSuffix(name, mask) + ext, limit);
    return;
  }
  const QString pattern = u'.' + sec.FileSuffix;
  const int digits = sec.MaxHist < 10 ? 1 : 2;
  // Versions numbered below MinHist stay whatever their age: with MaxHist 5 and MinHist 3,
  // versions 5, 4 and 3 are tested, and 2 and 1 are left alone.
  for (int n = sec.MaxHist; n >= sec.MinHist && n >= 1; --n) {
    QString suffix = pattern;
    suffix.replace(u'#', QStringLiteral("%1").arg(n, digits, 10, QChar(u'0')));
    QString kept = folder + AddNameSuffix(name, suffix) + ext;
    // With MaxHist 12 and a suffix of "v#", version 3 is looked for as "v03" and, if that does not
    // exist, as "v3".
    if (n < 10 && digits == 2 && !XlFileExists(kept, false)) {
      suffix = pattern;
      suffix.replace(u'#', QString::number(n));
      kept = folder + AddNameSuffix(name, suffix) + ext;
    }
    // The limit is a point in time, so a copy dated at or before it goes. The file is checked
    // first, because version numbers may have gaps.
    if (XlFileExists(kept, false) && XlFileAge(kept, true) <= limit)
      (void)FileDelete(kept); // a failure is logged; the copy ages again next run
  }
}

} // namespace kelbrin
