// The walk on an FTP server: the server folder of each walked folder, the
// copy decision for one file against the folder's listing, its upload under
// a temporary name (one more attempt after a broken connection), its
// verification, the old copy kept as a numbered or dated version (or
// deleted) once the new one is there, the rename to the final name and the
// source's time on it; link files; the kept generations of whole archives
// on the server; clearing a folder for a full new copy.

#include "run/RunWalkState.h"

#include "copyengine/ZipNames.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/XlFileUtils.h"
#include "network/ExtFtp.h"
#include "network/FtpThreads.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"

#include <QBuffer>
#include <QHash>
#include <QSet>

namespace kelbrin {

namespace {

const QString DetailPrefix = QStringLiteral("   => ");

} // namespace

// ---- Folders ---------------------------------------------------------------------

bool TBackupRun::FtpPrepareFiles(TWalkCall &W, bool Create) {
  // Leaves W ready with a new listing, ready and just created, or missing, and returns true for
  // all three. False means a lost connection or a folder that could not be entered.
  bool created = false;
  // A simulated run makes no folder: a missing one is treated as in a call without Create.
  const bool make = Create && !Simulate;
  if (FtpUseFolder(W.FtpDir, make, created)) {
    W.FtpReady = true;
    // A folder just created holds nothing, so FtpCopySingleFile need not look for an existing copy
    // in it.
    W.FtpFresh = created;
    W.FtpMissing = false;
    if (created && LogWants(Log, 3))
      Log.WriteToLog(3, Indent6 + SafeFormat(_("Creating subdirectory: \"%s\""), {W.FtpDir}));
    if (!created) {
      // Marked invalid before it is fetched, so that names from an earlier listing do not decide
      // about this folder's files.
      Ftp->SetValidDirectoryListing(false);
      if (!Ftp->GetFileList()) {
        FtpConnectionLost();
        return false;
      }
      LogRefusedFtpNames();
    }
    if (LogWants(Log, 3))
      Log.WriteToLog(3, Indent6 + SafeFormat(_(rsFtpCurrentDir), {Ftp->CurrentDir()}));
    return true;
  }
  if (!Ftp->Connected()) {
    FtpConnectionLost();
    return false;
  }
  if (!make) {
    // Missing: nothing in it to compare with; made at the first upload.
    (void)Ftp->IndyError();
    // Fresh and missing together: no file is taken as existing, and FtpUploadFile makes the folder
    // and clears FtpMissing.
    W.FtpFresh = true;
    W.FtpMissing = true;
    return true;
  }
  Log.WriteErrorToLog(QStringLiteral("B"),
                      _("Error changing to subdirectory on FTP server: ") + W.FtpDir,
                      Ftp->IndyError(), QString());
  ++Counters.ErrorCount;
  // FtpCopySingleFile then passes over the folder's files, so this one error is not repeated for
  // each of them.
  W.SkipFiles = true;
  return false;
}

// Enters the folder (made if missing) and deletes the tree from there. A simulated run touches
// nothing on the server and is reported as a success with 0 files deleted.
void TBackupRun::ClearFtpFolder(const QString &Target, const QString &FtpTarget) {
  Progress.UpdatePrompt(ssDir, _("is being deleted"), Target, 0);
  Progress.SetStepStyle(true);
  int deleted = 0;
  bool created = false;
  bool ok = true;
  if (!Simulate)
    ok = FtpUseFolder(FtpTarget, true, created) && Ftp->DeleteTree(QString(), false, deleted);
  Counters.ClearedCount += deleted;
  Progress.WriteStatus(1, CountToText(_("No files deleted"), _("1 file deleted"),
                                      _("%u files deleted"), Counters.ClearedCount, true));
  // The server's error text is fetched only after a failure, and before the next FtpUseFolder
  // call.
  if (const QString failed =
          ReportFolderCleared(Target, ok, deleted, ok ? QString() : Ftp->IndyError(), true);
      !failed.isEmpty())
    Progress.WriteStatus(1, failed);
  // Entered again with creation allowed, so that the folder is there for the new copy even if the
  // deletion took it too.
  if (!Simulate)
    (void)FtpUseFolder(FtpTarget, true, created);
  (void)Ftp->IndyError();
  Progress.SetStepStyle(false);
}

void TBackupRun::RemoveEmptyFtpFolders(const QString &FtpTarget) {
  const TTaskSettings &s = Model.Settings;
  bool created = false;
  // The server is asked last, only when the settings call for the cleanup. Create is false: a
  // folder that does not exist must not be made just to be cleaned.
  if (s.DelDir && s.DestMode < 4 && !Simulate && FtpUseFolder(FtpTarget, false, created)) {
    Progress.SetPrompt(_("Deleting empty directories"));
    Progress.SetStepStyle(true);
    Log.WriteToLog(2, DetailPrefix + _("Deleting empty directories"));
    int count = 0;
    (void)Ftp->DeleteEmptyDirs(QString(), false, count, [this] { return Progress.Stopped(); });
    Log.WriteToLog(3, Indent6 + CountToText(_("No directory deleted"), _("1 directory deleted"),
                                            _("%u directories deleted"), count, false));
    Progress.SetStepStyle(false);
  }
  (void)Ftp->IndyError();
}

// ---- One file ----------------------------------------------------------------------

bool TBackupRun::FtpCopySingleFile(TWalkCall &W, const TFindData &Found, const TFileInfo &Info) {
  // False ends the walk: the run was stopped or EvaluateCopyResult answered 1. Other skipped or
  // failed files return true, so that the next one gets its turn.
  const TTaskSettings &s = Model.Settings;
  const bool encrypt = Encryption != nullptr;
  const bool compress =
      s.Compress && !s.AktNoComp.contains(FileTypeKey(Found.Name), Qt::CaseInsensitive);
  // A packed copy's size on the server says nothing about the source's.
  const bool packed = compress || s.ZipCompress || encrypt;
  const bool archiveFlag = (Info.Attr & faArchive) != 0;
  // Counted before any decision, so that skipped and refused files are in the totals too.
  Counters.FileBytes += Info.Size;
  ++Counters.FileCount;

  const QString sourcePath = W.SrcDir + Found.Name;
  const QString relName = JoinPath(W.SubDir, Found.Name);
  // The order matters: the text change first, then the replaced characters (cpSimple only), and
  // the suffix last, where neither step can alter it.
  QString destName = ApplyTextChange(Found.Name, s.FnMode);
  if (s.ReplMode == cpSimple)
    destName = ReplaceInvalidChars(destName, s.ReplChar);
  const QString suffix = FormSuffix(s.ZipCompress, compress, encrypt);
  const QString eName = destName + suffix;
  if (!IsSafeServerName(eName) || !IsSafeServerName(eName + QStringLiteral(".~tmp"))) {
    // A name that would leave its folder on the server is never sent.
    Log.WriteErrorToLog(
        QStringLiteral("B"),
        SafeFormat(_("The name cannot be used on the FTP server: \"%s\""), {relName}));
    Counters.SkippedBytes += Info.Size;
    ++Counters.ErrorCount;
    return true;
  }
  if (W.SkipFiles)
    return true;

  const TDateTime sourceTime = FileTimeToLocalDateTime(Info.FileTime);
  const bool dExist = !W.FtpFresh && Ftp->FtpFileExists(eName);
  int compareState = 0;
  bool copy = true;
  TDateTime destTime = 0;
  // With UseArchiv the archive bit decides, not time or size. An existing copy is replaced only if
  // the bit is set; a file absent from the server goes up even with a clear bit, unless ArchFile
  // or ClearDest is set.
  if (s.UseArchiv) {
    if (dExist) {
      compareState = 4;
      copy = archiveFlag;
    } else {
      copy = (s.ArchFile || ClearDest) ? archiveFlag : true;
    }
  } else if (dExist) {
    // Mode 3 goes by size alone, which a packed copy cannot offer, so one that exists is left as
    // it is.
    if (s.CompareMode == 3 && packed) {
      copy = false;
    } else {
      // Mode 3 takes state 2 without asking for the time, which leads straight to the size check.
      compareState = s.CompareMode == 3
                         ? 2
                         : Ftp->CheckTimeStamp(eName, sourceTime, s.DeltaTime, destTime, false);
      // For an unpacked file, state 2 copies in modes 2 and 3 if CheckSize returns true, and not
      // in modes 0 and 1. State 1 copies in modes 0 to 2; a state above 2 copies in modes 1 and 2
      // but not in 0.
      if (compareState == 2)
        copy = s.CompareMode >= 2 && !packed && Ftp->CheckSize(eName, Info.Size);
      else
        copy = s.CompareMode != 0 || compareState < 2;
    }
  }

  if (LogWants(Log, 3))
    Log.WriteToLog(3, Indent6 + SafeFormat(_("File at FTP destination is being examined: \"%s\""),
                                           {JoinFtpPath(W.FtpDir, eName)}));
  if (!copy) {
    if (Log.CurrentLogMode() == 3 && compareState != 4) {
      Log.WriteToLog(3, Indent6 +
                            SafeFormat(_("File at destination is up to date: \"%s\""), {relName}) +
                            QStringLiteral(" (") + SizeToText(Info.Size) + u')');
      Log.WriteToLog(3, BlankStr(10) + FileAttrToStr(Info.Attr) + u' ' +
                            TimeStampToStr(sourceTime) + QStringLiteral(" <-> ") +
                            (destTime > 0 ? TimeStampToStr(destTime) : QString()));
    } else if (Log.CurrentLogMode() == 3) {
      Log.WriteToLog(
          3, Indent6 + SafeFormat(_("Skipped - archive bit not set at source: \"%s\""), {relName}));
    } else if (Log.CurrentLogMode() == 2 && (Log.ActMode & lmDetails)) {
      Log.WriteToLog(2, QStringLiteral("      * ") +
                            SafeFormat(_("File at destination is up to date: \"%s\""), {relName}) +
                            QStringLiteral(" (") + SizeToText(Info.Size) + u')');
    }
    ShowFileProgress();
    return true;
  }

  TCopyProps &p = NewCopyProps(W, Found, Info, sourcePath);
  // Valid is set only while this file's copy is under way; both ways out below clear it.
  p.Valid = true;
  p.DName = destName;
  p.EName = eName;
  p.DExist = dExist;
  p.Compress = compress;
  p.ArchiveFlag = archiveFlag;
  // Every upload waits under a temporary name until it is complete; a
  // source file of that name has it for its own copy.
  p.TName = eName + QStringLiteral(".tmp");
  // With no suffix, "a.txt" normally waits as "a.txt.tmp". If the source folder also holds a file
  // "a.txt.tmp", it waits as "a.txt.~tmp", so the two do not collide.
  if (XlFileExists(sourcePath + suffix + QStringLiteral(".tmp"), true))
    p.TName = eName + QStringLiteral(".~tmp");
  if (LogWants(Log, 3))
    LogCopyStart(relName, Info, TimeStampToStr(sourceTime), p.TName, compress, encrypt,
                 CompareStateText(compareState, compareState == 2 ? Info.Size : -1,
                                  TimeStampToStr(destTime)));
  Progress.UpdatePrompt(ssFile, QString(), sourcePath, Info.Size);
  if (Progress.Stopped()) {
    p.Valid = false;
    return false;
  }

  // 2 is also what FtpPlaceFile returns on success, so a simulated copy is evaluated like a
  // finished one.
  int state = 2;
  if (!Simulate) {
    const int code = FtpUploadFile(W, p);
    // An upload that ended with a warning is still put in place. Its code is reported if the
    // placing returns 2; otherwise the result of the placing counts.
    if (code == 0 || (code & fesWarning) != 0) {
      const int placed = FtpPlaceFile(W, p);
      state = placed == 2 && code != 0 ? code : placed;
    } else {
      state = code;
      // Only a failed upload loses its temporary file; after a failure in FtpPlaceFile it stays,
      // being the finished new copy.
      if (Ftp->Connected() && Ftp->FtpFileExists(p.TName) && !Ftp->DeleteFile(p.TName, true))
        Log.WriteErrorToLog(QStringLiteral("B"),
                            SafeFormat(_("Error deleting file: \"%s\""), {p.TName}),
                            Ftp->IndyError(), QString());
      (void)Ftp->IndyError();
    }
  }
  const int answer = EvaluateCopyResult(W, state, p);
  p.Valid = false;
  if (answer == 1)
    return false;
  ShowFileProgress();
  return true;
}

// Sends the file as TName and, with Verify set, compares it there. The final name is not touched,
// so a failed upload leaves the old copy as it was.
int TBackupRun::FtpUploadFile(TWalkCall &W, TCopyProps &Props) {
  const TTaskSettings &s = Model.Settings;
  bool created = false;
  // A folder that FtpPrepareFiles found missing is made only here, when a file really goes into
  // it.
  if (!FtpUseFolder(W.FtpDir, true, created)) {
    Props.ErrMsg = Ftp->IndyError();
    if (!Ftp->Connected()) {
      FtpConnectionLost();
      return FtpErrClosed;
    }
    Log.WriteErrorToLog(QStringLiteral("B"),
                        _("Error changing to subdirectory on FTP server: ") + W.FtpDir,
                        Props.ErrMsg, QString());
    W.SkipFiles = true; // the folder's other files cannot go there either
    return MakeFileError(fecCreate);
  }
  if (created) {
    W.FtpFresh = true;
    W.FtpMissing = false;
    if (LogWants(Log, 3))
      Log.WriteToLog(3, Indent6 + SafeFormat(_("Creating subdirectory: \"%s\""), {W.FtpDir}));
  }
  // What an interrupted run left under the temporary name goes first.
  if (!W.FtpFresh && Ftp->FtpFileExists(Props.TName))
    (void)Ftp->DeleteFile(Props.TName, true);
  int options = 0;
  if (Props.Compress)
    options |= TWriteFtpThread::foCompress;
  if (s.ZipCompress)
    options |= TWriteFtpThread::foZipCompress;
  // Kept within 0 to 6 before the cast: a setting of 9 becomes 6, and -1 becomes 0.
  const TThreadPriority priority = TThreadPriority(qBound(0, s.TaskPriority, 6));
  int code = 0;
  qint64 written = 0;
  // The second attempt is made only after a closed connection; success, another error or a stop
  // leaves the loop with the code at hand.
  for (int attempt = 0; attempt < 2; ++attempt) {
    CopyThread =
        std::make_unique<TWriteFtpThread>(Ftp.get(), Props.RName, W.FtpDir, Props.TName,
                                          Encryption.get(), options, s.TaskBufferSize, priority);
    code = WaitForFtpThread(Props.ErrMsg, written);
    if (FileErrorCause(code) != fecFtpClosed || attempt == 1 || Progress.Stopped())
      break;
    // One more attempt after a pause, on a new connection.
    PauseBeforeRetry(2000);
    Log.WriteToLog(3, DetailPrefix + _("FTP connection broken - try to reconnect") +
                          QStringLiteral(" (") + TimeStampToStr(NowDateTime()) + u')');
    // Without a new connection, code still says closed, and the check at the end of the method
    // logs it.
    if (!Ftp->ReConnect(W.FtpDir, false, true))
      break;
    // The broken attempt may have left part of the file under this name.
    if (Ftp->FtpFileExists(Props.TName))
      (void)Ftp->DeleteFile(Props.TName, true);
    Log.WriteToLog(3, DetailPrefix + SafeFormat(_(rsFtpCurrentDir), {W.FtpDir}));
  }
  if (code == 0 && s.Verify) {
    if (LogWants(Log, 3))
      Log.WriteToLog(3, Indent6 + _("Verifying") + QStringLiteral(": \"") + Props.TName + u'"');
    // The byte count of the upload is passed on, since a packed or encrypted copy can differ in
    // size from the source.
    CopyThread = std::make_unique<TCompareFtpThread>(Ftp.get(), Props.TName, Props.RName, written,
                                                     Encryption.get(), Props.Compress,
                                                     s.ZipCompress, s.TaskBufferSize, priority);
    code = WaitForFtpCompare();
    if (code != 0)
      Props.ErrMsg = Ftp->IndyError();
  }
  if (FileErrorCause(code) == fecFtpClosed)
    Log.WriteErrorToLog(QStringLiteral("B"), _(rsFtpConnectionLost), Props.ErrMsg, QString());
  return code;
}

// Runs only after an upload without an error: first the old copy leaves the final name, then the
// new one takes it. If either step fails, the new copy stays under TName.
int TBackupRun::FtpPlaceFile(TWalkCall &W, TCopyProps &Props) {
  const TTaskSettings &s = Model.Settings;
  if (Props.DExist) {
    if (s.KeepBak) {
      if (!KeepOldCopy(W, Props)) {
        Props.ErrMsg = Ftp->IndyError();
        return feTempNotRenamed; // the new copy stays under its temporary name
      }
    } else if (!Ftp->DeleteFile(Props.EName, false)) {
      Props.ErrMsg = SafeFormat(_("Error deleting file: \"%s\""), {Props.EName}) +
                     QStringLiteral(" - ") + Ftp->IndyError();
      return feTempNotRenamed;
    }
  }
  if (!Ftp->RenameFile(Props.TName, Props.EName, false)) {
    Props.ErrMsg = Ftp->IndyError();
    if (LogWants(Log, 3))
      Log.WriteToLog(3, Indent6 + SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                             {_("File"), Props.TName, Props.EName}));
    return feTempNotRenamed;
  }
  if (LogWants(Log, 3))
    Log.WriteToLog(3, Indent6 + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                           {_("File"), Props.TName, Props.EName}));
  // Done only after the rename, so a failure before it leaves the other forms alone.
  DeleteOtherForms(W, Props);
  // A later run's CheckTimeStamp compares this time with the source's. The copy is already in
  // place, so a failure here is only a warning.
  if (!Ftp->SetTimeStampFromFile(Props.RName, Props.EName, !s.UseArchiv && s.CompareMode == 0)) {
    Props.ErrMsg = Ftp->IndyError();
    return MakeFileError(fecTimeStamp, fesWarning, feoCopy);
  }
  return 2;
}

} // namespace kelbrin
