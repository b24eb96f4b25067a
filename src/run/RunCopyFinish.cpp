// Completion of a file copy: the pending copy is put in place under its
// final name (the old copy kept as an older generation or replaced), the
// other forms of the file at the destination are removed once the new copy
// is there, and every file's outcome is counted, logged and judged (a full
// medium, a time-out, a user break).

#include "run/RunWalkState.h"

#include "copyengine/ZipUtils.h"
#include "copyengine/ZipWrite.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/NumberUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinDevUtils.h"
#include "foundation/XlFileUtils.h"
#include "network/ExtFtp.h"
#include "platform/SysErrors.h"
#include "task/KeptCopyNames.h"

namespace kelbrin {

namespace {

QString DupName(const QString &eName) {
  const QString ext = ExtractExt(eName);
  const QString stem = DeleteExt(eName);
  return AddNameSuffix(stem, QStringLiteral("-dup")) + (ext.isEmpty() ? QString() : u'.' + ext);
}

} // namespace

QString StoreFailureDetail(const TStoreResult &r) {
  if (!r.Detail.isEmpty())
    return r.Detail;
  return r.Code != 0 ? SafeFormat(_("System error: %s"), {GetSystemErrorText(r.Code)}) : QString();
}

QStringList OtherForms(const QString &ownSuffix, bool compress, bool encrypt) {
  QStringList forms = {QString(), QStringLiteral(".zip"), QStringLiteral(".gz"),
                       QStringLiteral(".gze"), QStringLiteral(".enc")};
  forms.removeAll(ownSuffix);
  if (ownSuffix == QLatin1String(".zip") && !compress && encrypt)
    forms.removeAll(QStringLiteral(".enc"));
  return forms;
}

// ---- Finishing a local copy ------------------------------------------------------

int TBackupRun::FinishFileCopy(TWalkCall &W, TCopyProps &Props) {
  const int code = WaitForCopyThread(Props.ErrMsg, Props.CRatio);
  int state = code;
  if (code == 0) {
    state = flCopied;
  } else if (FileErrorCause(code) == fecLowDiskSpace) {
    const qint64 free = GetFreeDiskSpace(Props.DDir);
    if (free < Model.Settings.TaskBufferSize) {
      state = flVolumeFull;
      Log.WriteToLog(3, QStringLiteral("   => ") + SafeFormat(_("%s remaining on drive %s"),
                                                              {SizeToText(free), Props.DDir}));
    } else {
      state = FileErrorSeverity(code) | fecWrite;
    }
  }
  const QString rel = MakeRelativePath(W.SrcBase, Props.SName);
  if (IsFileErrorOrStop(code)) {
    Log.WriteErrorToLog(3, QStringLiteral("B"), CopyErrorMessage(code, rel, Props.TName),
                        Props.ErrMsg, QString());
    // The worker never leaves a failed copy under a name of its own; a
    // temporary name that exists now is an older leftover of this file.
    if (Host.DelTemp && Props.TName != Props.EName && XlFileExists(Props.TName, false)) {
      if (const int err = XlDeleteFile(Props.TName, true); err == 0)
        Log.WriteToLog(3, QStringLiteral("      ") +
                              SafeFormat(_("File was deleted: \"%s\""), {Props.TName}));
      else
        Log.WriteErrorToLog(QStringLiteral("B"),
                            SafeFormat(_("Error deleting file: \"%s\""), {Props.TName}), err);
    }
    return state;
  }
  if (IsFileWarning(code) && Log.CurrentLogMode() == 3)
    Log.WriteErrorToLog(6, QStringLiteral("B"), CopyErrorMessage(code, rel, Props.EName),
                        Props.ErrMsg, QString());

  state = PlaceNewCopy(W, Props, code);
  if (state == flCopied && Log.CurrentLogMode() == 3) {
    QStringList done;
    const TCopyOptions options = GetCopyOptions(Props.Compress);
    if (options.Contains(coAltStreams))
      done << _("Copy alternate data streams");
    if (options.Contains(coStorage))
      done << _("Copy document summary");
    if (options.Contains(coPermissions))
      done << _("Copy file permissions");
    if (!done.isEmpty())
      Log.WriteToLog(3, QStringLiteral("      ") + _("Options: ") + u' ' +
                            done.join(QStringLiteral(", ")));
  }
  return state;
}

// ---- Putting a new copy in place -------------------------------------------------

int TBackupRun::PlaceNewCopy(TWalkCall &W, TCopyProps &Props, int State) {
  const TTaskSettings &s = Model.Settings;
  const bool server = !W.FtpDir.isEmpty();
  int state = State == 0 ? int(flCopied) : State;
  // On a server the names are in the walk's folder, through the destination store.
  const QString folder = server ? DestPath(W.FtpDir) : QString();
  if (Props.TName != Props.EName) {
    // The new copy waits under a temporary name: the old copy goes out of
    // its way first (kept, or on a server deleted), then it takes the name.
    QString target = Props.EName;
    if (Props.DExist && server) {
      if (s.KeepBak) {
        if (!KeepOldCopy(W, Props)) {
          Props.ErrMsg = Ftp->IndyError();
          return feTempNotRenamed; // the new copy stays under its temporary name
        }
      } else if (const TStoreResult r = Dest().DeleteFile(JoinStorePath(folder, Props.EName));
                 !r.Ok() && r.Code != ERROR_FILE_NOT_FOUND) {
        Props.ErrMsg = SafeFormat(_("Error deleting file: \"%s\""), {Props.EName}) +
                       QStringLiteral(" - ") + StoreFailureDetail(r);
        return feTempNotRenamed;
      }
    } else if (Props.DExist) {
      Log.WriteToLog(
          3, QStringLiteral("      ") +
                 SafeFormat(_("Temporary file was copied successfully: \"%s\""), {Props.TName}));
      (void)KeepOldCopy(W, Props); // what stays in the way is handled below
      if (!XlFileExists(Props.TName, false))
        return feTempNotRenamed;
      if (XlFileExists(Props.EName, false)) {
        // Neither kept nor deleted: the new copy goes beside it.
        state = feNotDeleted;
        target = DupName(Props.EName);
        Log.WriteErrorToLog(3, QStringLiteral("B"),
                            _("Copying to replacement file") + QStringLiteral(": ") + target);
        if (!FileOps.FileDelete(target))
          return feTempNotRenamed;
      }
    }
    if (server) {
      if (const TStoreResult r =
              Dest().Rename(JoinStorePath(folder, Props.TName), JoinStorePath(folder, Props.EName));
          !r.Ok()) {
        Props.ErrMsg = StoreFailureDetail(r);
        if (LogWants(Log, 3))
          Log.WriteToLog(3, QStringLiteral("      ") +
                                SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                           {_("File"), Props.TName, Props.EName}));
        return feTempNotRenamed;
      }
      if (LogWants(Log, 3))
        Log.WriteToLog(3, QStringLiteral("      ") +
                              SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                         {_("File"), Props.TName, Props.EName}));
    } else {
      QString errText;
      if (FileOps.RenameInDest(Props.DDir, Props.TName, target, errText, 3) != 0) {
        Props.ErrMsg = errText;
        return feTempNotRenamed;
      }
      Props.EName = target;
    }
  }
  DeleteOtherForms(W, Props);
  // A local worker has given the copy its times; a server's are set now,
  // through the store like every time of the destination.
  if (server) {
    const qint64 time = ServerCopyTime(Props.RName, !s.UseArchiv && s.CompareMode == 0);
    if (const TStoreResult r = Dest().SetTime(JoinStorePath(DestPath(W.FtpDir), Props.EName), time);
        !r.Ok()) {
      Props.ErrMsg = StoreFailureDetail(r);
      return MakeFileError(fecTimeStamp, fesWarning, feoCopy);
    }
  }
  return state;
}

void TBackupRun::DeleteOtherForms(const TWalkCall &W, const TCopyProps &Props) {
  const bool ftp = Model.Settings.BuFtp;
  if (Simulate || W.DestFresh)
    return; // nothing was there before this run
  if (!Props.EName.startsWith(Props.DName))
    return; // put beside a copy that could not be replaced
  // Locally DName is a full path, on a server a name in the walk's folder.
  const QString stored =
      ftp ? JoinStorePath(DestPath(W.FtpDir), Props.DName) : DestPath(Props.DName);
  TDestStore &dest = Dest();
  const QString own = Props.EName.mid(Props.DName.size());
  for (const QString &suffix : OtherForms(own, Props.Compress, Encryption != nullptr)) {
    TStoreEntry entry;
    if (!dest.Stat(stored + suffix, entry).Ok() || entry.Kind != skFile)
      continue;
    // A source file of that very name is backed up under it: not another form.
    if (!suffix.isEmpty() && XlFileExists(Props.SName + suffix, true))
      continue;
    const QString shown = Props.DName + suffix;
    const TStoreResult r = dest.DeleteFile(stored + suffix);
    if (r.Ok() || r.Code == ERROR_FILE_NOT_FOUND) {
      if (r.Ok() && LogWants(Log, 3))
        Log.WriteToLog(3, QStringLiteral("      ") +
                              SafeFormat(_("File was deleted: \"%s\""), {shown}));
      continue;
    }
    Log.WriteErrorToLog(QStringLiteral("B"), SafeFormat(_("Error deleting file: \"%s\""), {shown}),
                        StoreFailureDetail(r), QString());
    ++Counters.ErrorCount;
  }
}

// ---- Keeping the old copy ------------------------------------------------------------

TBackupRun::TKeptPlace TBackupRun::KeptPlaceOf(const TWalkCall &W, const QString &DDir,
                                               const QString &DName, const QString &EName) {
  const TSecSettings &sec = Model.Settings.BakSec;
  TKeptPlace place;
  place.Ext = EName != DName ? EName.mid(DName.size()) : QString();
  if (!W.FtpDir.isEmpty()) {
    place.Name = DName;
    place.ShownBase = DestPath(W.FtpDir);
    place.Current = JoinStorePath(place.ShownBase, EName);
    place.Folder = sec.DirMode == sdNone
                       ? place.ShownBase
                       : JoinStorePath(place.ShownBase, sec.DirPrefix + sec.DirSuffix);
    place.Store = &Dest();
    return place;
  }
  place.Name = ExtractLastDir(DName);
  const QString local = MakeBakCopyDir(sec, DDir, W.DestBase, BaseDir, false);
  QStringList paths;
  place.Store = &FileOps.LocalPlace({EName, local, W.DestBase}, paths);
  place.Current = paths[0];
  place.Folder = paths[1];
  if (sec.DirMode == sdSubDir || sec.DirMode == sdSepDir)
    place.ShownBase = paths[2];
  return place;
}

bool TBackupRun::KeepOldCopy(const TWalkCall &W, const TCopyProps &Props) {
  const TSecSettings &sec = Model.Settings.BakSec;
  const bool ftp = !W.FtpDir.isEmpty();
  const QString keepFolder = sec.DirPrefix + sec.DirSuffix;
  const TKeptPlace place = KeptPlaceOf(W, Props.DDir, Props.DName, Props.EName);
  const QString &name = place.Name, &ext = place.Ext, &current = place.Current,
                &folder = place.Folder, &shownBase = place.ShownBase;
  TDestStore *store = place.Store;
  if (sec.DirMode != sdNone && !IsSafeStoreName(keepFolder)) {
    Log.WriteErrorToLog(1, QStringLiteral("B"),
                        SafeFormat(_("Could not create directory: \"%s\""), {keepFolder}),
                        GetSystemErrorText(ERROR_INVALID_NAME), QString());
    return false;
  }
  // The suffix of the kept name: placeholders of the date, the time and
  // the old copy's own time stamp are expanded on every medium.
  qint64 fileTime = Props.LwTime;
  if (TStoreEntry entry; fileTime == 0 && store->Stat(current, entry).Ok())
    fileTime = entry.UtcTime;
  QString suffix, mask;
  if (sec.DirMode == sdNone || !sec.FileSuffix.isEmpty()) {
    suffix = u'.' + ExpandBakFileSuffix(sec.FileSuffix, fileTime);
    mask = MakeSuffixMask(u'.' + sec.FileSuffix);
  }
  TRunFileOps::TKeepRequest request;
  request.Current = current;
  request.Folder = folder;
  request.MakeFolder = sec.DirMode != sdNone;
  request.Width = sec.MaxHist > 9 ? 2 : 1;
  request.AgeMask = AddNameSuffix(name, mask) + ext;
  request.NameOf = [&](int g, int digits) {
    QString s = suffix;
    if (sec.MaxHist >= 2)
      s.replace(u'#', QStringLiteral("%1").arg(g, digits, 10, QChar(u'0')));
    return JoinStorePath(folder, AddNameSuffix(name, s) + ext);
  };
  QString kept;
  bool done = FileOps.KeepInStore(*store, request, kept);
  if (ftp) {
    // The walk goes on in the file's folder on the same connection (its
    // listing kept right by the store, or read again after a change of folder).
    bool back = false;
    done = FtpUseFolder(W.FtpDir, false, back) && done;
  }
  if (!done || kept.isEmpty() || Log.CurrentLogMode() != 2)
    return done;
  QString line;
  if (sec.DirMode == sdNone) {
    line = SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                      {_("File"), StoreName(current), StoreName(kept)});
  } else {
    // Below the file's folder (a server, sdSubDir) or the entry's folder
    // (sdSepDir) relative to it, else from the destination base on.
    const bool relative = ftp || sec.DirMode == sdSubDir || sec.DirMode == sdSepDir;
    const QString base = shownBase.isEmpty() ? QString() : shownBase + u'/';
    const QString shown = relative && kept.startsWith(base) ? kept.mid(base.size()) : u'/' + kept;
    line = SafeFormat(_("File \"%s\" was moved to: \"%s\""), {StoreName(current), shown});
  }
  Log.WriteToLog(2, QStringLiteral("      ") + line);
  return true;
}

// ---- Judging a file's outcome ------------------------------------------------------

bool TBackupRun::SourceUnchanged(const QString &SName, qint64 Size, qint64 WriteTime) {
  TFindData now;
  if (ReadFindData(SName, now) != 0)
    return false; // gone already
  if (now.Kind == fkSymLink)
    FollowFileLink(SName, now);
  if (now.Size == Size && now.LastWriteTime == WriteTime)
    return true;
  // Changed after it was read: the backup does not hold what it holds now.
  Log.WriteErrorToLog(6, QStringLiteral("B"), _("Could not delete source file: ") + SName,
                      _("The file changed after it was backed up"), QString());
  ++Counters.WarningCount;
  return false;
}

void TBackupRun::DeleteCopiedSource(TWalkCall &W, const TCopyProps &Props, QString &Detail) {
  Q_UNUSED(W);
  // Never after a cancelled or broken run, never for a simulated copy, and
  // for archives only once the archive is in place (TRunZip::DeferSourceDelete).
  if (!Model.Settings.SourceDelete || Simulate || IsZipDestMode(Model.Settings.DestMode) ||
      Progress.Stopped() || BuStatus != bsOK)
    return;
  if (SourceUnchanged(Props.SName, Props.SInfo.Size, Props.SInfo.FileTime) &&
      FileOps.DeleteSourceFile(Props.SName))
    Detail += _(" - Source deleted");
}

void TBackupRun::ShowCopyStatus(bool Force) {
  const qint64 now = Clock().NowMs();
  if (!Force && FLastStatusMs >= 0 && now - FLastStatusMs < 100)
    return;
  FLastStatusMs = now;
  QString text = CountToText(_("No files copied"), _("1 file copied"), _("%u files copied"),
                             Counters.CopiedCount, true);
  if (Counters.ErrorCount > 0)
    text += QStringLiteral(" - ") +
            CountToText(QString(), _("1 error"), _("%u errors"), Counters.ErrorCount, true);
  else if (Counters.WarningCount > 0)
    text += QStringLiteral(" - ") +
            CountToText(QString(), _("1 warning"), _("%u warnings"), Counters.WarningCount, true);
  Progress.WriteStatus(0, text);
}

TCopyVerdict TBackupRun::EvaluateFullMedium(TWalkCall &W, TCopyProps &Props) {
  const QString rel = JoinPath(W.SubDir, ExtractLastDir(Props.SName));
  auto cancel = [&] {
    Log.WriteToLog(1, QStringLiteral("  *** ") + _("Canceled because of full destination volume"));
    Progress.Stop();
    BuStatus = bsFull;
    return cvEndWalk;
  };
  if (IsZipDestMode(Model.Settings.DestMode)) {
    if (W.Prompt)
      Progress.ShowError(_("The destination volume is full!\r\nZip backup will be terminated!"));
    if (Model.Settings.DestMode >= dsmZipDir)
      Zip.AbandonWalkedFolder(W.OwnZip);
    return cancel();
  }
  // Only a person can change the medium; an unattended run ends here.
  if (!W.Prompt || !Interaction().CanAsk())
    return cancel();
  Progress.SetLockStatus(1);
  for (;;) {
    if (!Interaction().ConfirmDialog(_("The destination volume is full!\r\nInsert new media and "
                                       "continue backup?\r\nNext File: ") +
                                     rel)) {
      Progress.SetLockStatus(0);
      return cancel();
    }
    if (FileOps.CreateDestDir(W.DestBase, false) && FileOps.CreateDestDir(W.DestDir, true))
      break;
  }
  Log.WriteToLog(1, QStringLiteral("      ") + _("Storage medium changed at: ") + rel);
  Progress.SetLockStatus(0);
  return cvCopyAgain;
}

TCopyVerdict TBackupRun::EvaluateCopyResult(TWalkCall &W, int FileState, TCopyProps &Props) {
  if (FileState == flVolumeFull)
    return EvaluateFullMedium(W, Props);
  ShowElapsedTime();
  if (FileState == flCopied)
    CountCopiedFile(W, Props);
  else if (FileState > flTooLarge)
    CountFailedFile(W, FileState, Props);
  if (Props.ArchiveFlag)
    W.FolderArchive = true;
  return cvGoOn;
}

void TBackupRun::CountCopiedFile(TWalkCall &W, TCopyProps &Props) {
  const TTaskSettings &s = Model.Settings;
  Counters.CopiedBytes += Props.SInfo.Size;
  ++Counters.CopiedCount;
  QString detail;
  // Files in a zip archive get theirs reset once the archive is in place.
  if (s.ResArchiv && !Simulate && !IsZipDestMode(s.DestMode)) {
    bool failed = false;
    const int err = ResetSourceArchive(Props.SName, Props.SInfo.FileTime, Props.SInfo.Size, failed);
    if (!failed) {
      detail = QStringLiteral("(A");
      Props.ArchiveFlag = false;
    } else {
      Log.WriteErrorToLog(QStringLiteral("B"),
                          SafeFormat(_("Error setting attributes of \"%s\""), {Props.SName}) +
                              QStringLiteral(" (") + FileAttrToStr(Props.SInfo.Attr) + u')',
                          err);
    }
  }
  // The detail goes only into the file's log line: built only for it.
  const bool logged = LogWants(Log, 2);
  if (logged) {
    if (Props.DExist)
      detail = detail.isEmpty() ? QStringLiteral("(U") : detail + QStringLiteral(",U");
    const QString size = ByteSizeToStr(Props.SInfo.Size, false);
    detail += detail.isEmpty() ? u'(' + size : QStringLiteral(" - ") + size;
    if (Props.CRatio >= 0 && (Props.Compress || s.ZipCompress))
      detail += QStringLiteral(" - ") + QString::number(Props.CRatio / 10.0, 'f', 1) +
                QStringLiteral("%)");
    else
      detail += u')';
  }
  DeleteCopiedSource(W, Props, detail);
  ShowCopyStatus(false);
  if (logged) {
    const QString format = (s.Verify && !IsZipDestMode(s.DestMode))
                               ? _("Copied and verified: \"%s\" %s")
                               : _("Copied: \"%s\" %s");
    Log.WriteToLog(2, GetLogIndent(Log.CurrentLogMode()) +
                          SafeFormat(format, {MakeRelativePath(W.SrcBase, Props.SName), detail}));
  }
}

void TBackupRun::CountFailedFile(TWalkCall &W, int FileState, TCopyProps &Props) {
  const TTaskSettings &s = Model.Settings;
  const QString rel = MakeRelativePath(W.SrcBase, Props.SName);
  const int cause = FileErrorCause(FileState);
  if (FileState & fesError) {
    Counters.SkippedBytes += Props.SInfo.Size;
    ++Counters.ErrorCount;
  } else if (FileErrorSeverity(FileState) == fesWarning) {
    Counters.CopiedBytes += Props.SInfo.Size;
    ++Counters.WarningCount;
    ++Counters.CopiedCount;
  }
  ShowCopyStatus(true);
  if (cause == fecTimeout || cause == fecFtpTimeout) {
    --TimeOutCount;
    bool stop;
    if (W.Prompt && Interaction().CanAsk())
      stop = Progress.Confirm(_("Time out while copying files!\r\nCancel backup?"));
    else
      stop = TimeOutCount <= 0;
    if (stop) {
      Progress.Stop();
      BuStatus = bsCanceled;
    }
  }
  if (cause == fecUserBreak || cause == fecFtpClosed || Progress.Stopped()) {
    if (s.DestMode >= dsmZipDir)
      Zip.AbandonWalkedFolder(W.OwnZip);
  } else if (cause == fecLowDiskSpace && IsZipDestMode(s.DestMode)) {
    Progress.Stop();
  }
  const bool local = !s.BuFtp;
  if (Log.CurrentLogMode() < 3 || !local) {
    if (FileState & fesError) {
      if (!(Log.CurrentLogMode() == 2 && cause == fecDelete))
        Log.WriteErrorToLog(QStringLiteral("B"), CopyErrorMessage(FileState, rel, Props.TName),
                            Props.ErrMsg, QString());
    } else if (cause != 0) {
      Log.WriteErrorToLog(6, QStringLiteral("B"), CopyErrorMessage(FileState, rel, Props.TName),
                          Props.ErrMsg, QString());
      if (FileErrorSeverity(FileState) == fesWarning)
        Log.WriteToLog(2, QStringLiteral("      ") +
                              SafeFormat(_("Copied: \"%s\" %s"), {rel, QString()}));
    }
  } else if (FileErrorSeverity(FileState) == fesWarning) {
    Log.WriteToLog(3, QStringLiteral("     -> ") +
                          SafeFormat(_("Copied: \"%s\" %s"), {rel, QString()}));
  }
}

} // namespace kelbrin
