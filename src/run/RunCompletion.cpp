// Completion of a file copy (TRunCompletion): the pending copy is put in
// place under its final name (the old copy kept as an older generation or
// replaced), the other forms of the file at the destination are removed
// once the new copy is there, and every file's outcome is counted, logged
// and judged (a full medium, a time-out, a user break).

#include "run/RunCompletion.h"

#include "copyengine/FormCodec.h"
#include "copyengine/ZipUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/FindFiles.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/NumberUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinDevUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/SysErrors.h"
#include "run/RunDestination.h"
#include "run/RunFileOps.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunSupervisor.h"
#include "run/RunUpload.h"
#include "run/RunUtils.h"
#include "run/RunWalkValues.h"
#include "run/RunZip.h"
#include "run/TaskDirs.h"
#include "store/DestStore.h"
#include "task/KeptCopyNames.h"

#include <algorithm>
#include <utility>

namespace kelbrin {

namespace {

// The name a new copy takes beside an old copy that could be neither kept
// nor deleted.
QString DuplicateName(const QString &eName) {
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

// ---- Finishing a copy ------------------------------------------------------------

int TRunCompletion::Finish(const TCopyFolder &F, TCopyProps &Props, int WorkerCode) {
  TBackupLog &log = FIn.Log;
  const int code = WorkerCode;
  int state = code;
  if (code == 0) {
    state = flCopied;
  } else if (FileErrorCause(code) == fecLowDiskSpace) {
    const qint64 free = GetFreeDiskSpace(Props.DDir);
    if (free < FIn.Task.TaskBufferSize) {
      state = flVolumeFull;
      log.WriteToLog(TLogLevel::Verbose,
                     QStringLiteral("   => ") +
                         SafeFormat(_("%s remaining on drive %s"), {SizeToText(free), Props.DDir}));
    } else {
      state = FileErrorSeverity(code) | fecWrite;
    }
  }
  // The source's path below its base is shown only in these lines: made for
  // them alone, not for every copy.
  if (IsFileErrorOrStop(code)) {
    log.WriteErrorToLog(
        TLogLevel::Verbose, QStringLiteral("B"),
        CopyErrorMessage(code, MakeRelativePath(F.SrcBase, Props.SName), Props.TName), Props.ErrMsg,
        QString());
    // The worker never leaves a failed copy under a name of its own; a
    // temporary name that exists now is an older leftover of this file.
    TDestPlaces::TCopyPlace &place = Place();
    if (FIn.Host.DelTemp && Props.TName != Props.EName && place.HasLeftover(Props.TName)) {
      if (const int err = place.Delete(F.Folder, Props.TName).Code; err == 0)
        log.WriteToLog(TLogLevel::Verbose,
                       QStringLiteral("      ") +
                           SafeFormat(_("File was deleted: \"%s\""), {Props.TName}));
      else
        log.WriteErrorToLog(QStringLiteral("B"),
                            SafeFormat(_("Error deleting file: \"%s\""), {Props.TName}), err);
    }
    return state;
  }
  if (IsFileWarning(code) && log.CurrentLogMode() == lgVerbose)
    log.WriteErrorToLog(
        TLogLevel::LongWarning, QStringLiteral("B"),
        CopyErrorMessage(code, MakeRelativePath(F.SrcBase, Props.SName), Props.EName), Props.ErrMsg,
        QString());
  return Place(F, Props, code);
}

void TRunCompletion::LogCopyOptions(const TCopyOptions &Options) {
  QStringList done;
  if (Options.Contains(coAltStreams))
    done << _("Copy alternate data streams");
  if (Options.Contains(coStorage))
    done << _("Copy document summary");
  if (Options.Contains(coPermissions))
    done << _("Copy file permissions");
  if (!done.isEmpty())
    FIn.Log.WriteToLog(TLogLevel::Verbose, QStringLiteral("      ") + _("Options: ") + u' ' +
                                               done.join(QStringLiteral(", ")));
}

// ---- Putting a new copy in place -------------------------------------------------

namespace {

// What the completion does for the place of one copy.
class TCompletionOwner final : public TDestPlaces::TCopyOwner {
public:
  TCompletionOwner(TRunCompletion &Completion, const TCopyFolder &F, const TCopyProps &Props,
                   const TRunUpload &Upload, const TTaskSettings &Task)
      : C(Completion), F(F), Props(Props), Upload(Upload), Task(Task) {}
  bool KeepOld(bool *NameKept) override { return C.KeepOldCopy(F, Props, NameKept); }
  qint64 CopyTime() override {
    return Upload.ServerCopyTime(Props.RName, !Task.UseArchiv && Task.CompareMode == 0);
  }

private:
  TRunCompletion &C;
  const TCopyFolder &F;
  const TCopyProps &Props;
  const TRunUpload &Upload;
  const TTaskSettings &Task;
};

} // namespace

int TRunCompletion::Place(const TCopyFolder &F, TCopyProps &Props, int State) {
  int state = State == 0 ? int(flCopied) : State;
  TDestPlaces::TCopyPlace &place = Place();
  TCompletionOwner owner(*this, F, Props, FIn.Upload, FIn.Task);
  if (Props.TName != Props.EName) {
    // The new copy waits under a temporary name: the old copy goes out of
    // its way first (kept, or on a server deleted), then it takes the name.
    QString target = Props.EName;
    if (Props.DExist) {
      if (const int ended = place.ClearOld(NewCopyOf(F, Props), owner, target, state, Props.ErrMsg);
          ended != 0)
        return ended;
    }
    if (const int ended = place.Rename(NewCopyOf(F, Props), target, Props.ErrMsg); ended != 0)
      return ended;
    Props.EName = target;
  }
  DeleteOtherForms(F, Props);
  // A local worker has given the copy its times; an upload's are set now.
  if (const int ended = place.GiveTime(NewCopyOf(F, Props), owner, Props.ErrMsg); ended != 0)
    return ended;
  return state;
}

// ---- The place of copies in a local folder ---------------------------------------

QString TRunCompletion::TLocalPlace::PathOf(const QString &, const QString &Name) const {
  return FIn.Destination.StorePath(Name);
}

TStoreResult TRunCompletion::TLocalPlace::Delete(const QString &, const QString &Name) {
  return FIn.FileOps.DeleteInDest(Name);
}

bool TRunCompletion::TLocalPlace::HasLeftover(const QString &Name) {
  return FIn.FileOps.DestFileExists(Name);
}

int TRunCompletion::TLocalPlace::ClearOld(const TDestPlaces::TNewCopy &Copy,
                                          TDestPlaces::TCopyOwner &Owner, QString &Target,
                                          int &State, QString &) {
  FIn.Log.WriteToLog(
      TLogLevel::Verbose,
      QStringLiteral("      ") +
          SafeFormat(_("Temporary file was copied successfully: \"%s\""), {Copy.Temp}));
  // Where the file system can, the old copy gets its kept name beside its
  // own, and the new copy replaces the name in one step: a run killed in
  // between leaves the name with the old copy, never without a file.
  bool nameKept = false;
  (void)Owner.KeepOld(&nameKept); // what stays in the way is handled below
  FReplace = false;
  if (!FIn.FileOps.DestFileExists(Copy.Temp))
    return feTempNotRenamed;
  if (nameKept) {
    FReplace = true;
    return 0;
  }
  if (FIn.FileOps.DestFileExists(Copy.Name)) {
    // Neither kept nor deleted: the new copy goes beside it.
    State = feNotDeleted;
    Target = DuplicateName(Copy.Name);
    FIn.Log.WriteErrorToLog(TLogLevel::Verbose, QStringLiteral("B"),
                            _("Copying to replacement file") + QStringLiteral(": ") + Target);
    if (!FIn.FileOps.FileDelete(Target))
      return feTempNotRenamed;
  }
  return 0;
}

int TRunCompletion::TLocalPlace::Rename(const TDestPlaces::TNewCopy &Copy, const QString &Target,
                                        QString &ErrMsg) {
  const bool replace = std::exchange(FReplace, false) && Target == Copy.Name;
  if (const TStoreResult r =
          FIn.FileOps.RenameInDest(Copy.Dir, Copy.Temp, Target, TLogLevel::Verbose, replace);
      !r.Ok()) {
    ErrMsg = r.Detail;
    return feTempNotRenamed;
  }
  return 0;
}

TRunCompletion::TKeptPlace TRunCompletion::TLocalPlace::KeptPlace(const QString &,
                                                                  const QString &DestBase,
                                                                  const QString &DDir,
                                                                  const QString &DName,
                                                                  const QString &EName) {
  const TSecSettings &sec = FIn.Task.BakSec;
  TKeptPlace place;
  place.Ext = EName != DName ? EName.mid(DName.size()) : QString();
  place.Name = ExtractLastDir(DName);
  const QString local = MakeBakCopyDir(sec, DDir, DestBase, FIn.State.BaseDir, false);
  QStringList paths;
  place.Store = &FIn.FileOps.LocalPlace({EName, local, DestBase}, paths);
  place.Current = paths[0];
  place.Folder = paths[1];
  // Below the entry's folder (sdSepDir) or the file's (sdSubDir) relative to it.
  place.Relative = sec.DirMode == sdSubDir || sec.DirMode == sdSepDir;
  if (place.Relative)
    place.ShownBase = paths[2];
  return place;
}

void TRunCompletion::DeleteOtherForms(const TCopyFolder &F, const TCopyProps &Props) {
  if (FIn.State.Simulate || F.DestFresh)
    return; // nothing was there before this run
  // A copy put beside one that could not be replaced has a name of its own
  // (which may begin with the stored name, "Makefile-dup"): the old copy stays.
  const QString own = CodecFor(Props.Form).Suffix();
  if (Props.EName != Props.DName + own)
    return;
  TDestPlaces::TCopyPlace &place = Place();
  TDestStore &dest = FIn.Destination.Store();
  // Each other form's name is looked up in the folder's listing by the
  // copy's folder and last name, made once; the stored path only for a
  // form the listing may hold.
  const qsizetype slash = Props.DName.lastIndexOf(u'/');
  const bool byListing = F.MayHold && slash >= 0;
  const QStringView folder = QStringView(Props.DName).left(std::max<qsizetype>(slash, 0));
  QString name;
  if (byListing) {
    name.reserve(Props.DName.size() - slash + 8);
    name.append(QStringView(Props.DName).mid(slash + 1));
  }
  const qsizetype stem = name.size();
  QString stored;
  for (const QString &suffix : OtherFormSuffixes(Props.Form)) {
    // Not in the folder's listing: not there before this run, and not made
    // by it (a copy of a source of that name stays, below).
    if (byListing) {
      name.truncate(stem);
      name.append(suffix);
      if (!F.MayHold(folder, name))
        continue;
    }
    if (stored.isNull())
      stored = place.PathOf(F.Folder, Props.DName);
    TStoreEntry entry;
    if (!dest.Stat(stored + suffix, entry).Ok() || entry.Kind != skFile)
      continue;
    // A source file of that very name is backed up under it: not another form.
    if (!suffix.isEmpty() && XlFileExists(Props.SName + suffix, true))
      continue;
    const QString shown = Props.DName + suffix;
    const TStoreResult r = place.Delete(F.Folder, shown);
    if (r.Ok() || r.Code == ERROR_FILE_NOT_FOUND) {
      if (r.Ok() && LogWants(FIn.Log, TLogLevel::Verbose))
        FIn.Log.WriteToLog(TLogLevel::Verbose,
                           QStringLiteral("      ") +
                               SafeFormat(_("File was deleted: \"%s\""), {shown}));
      continue;
    }
    FIn.Log.WriteErrorToLog(QStringLiteral("B"),
                            SafeFormat(_("Error deleting file: \"%s\""), {shown}),
                            StoreFailureDetail(r), QString());
    FIn.Results.AddErrors();
  }
}

// ---- Keeping the old copy ------------------------------------------------------------

TRunCompletion::TKeptPlace TRunCompletion::KeptPlaceOf(const QString &Folder,
                                                       const QString &DestBase, const QString &DDir,
                                                       const QString &DName, const QString &EName) {
  return Place().KeptPlace(Folder, DestBase, DDir, DName, EName);
}

bool TRunCompletion::KeepOldCopy(const TCopyFolder &F, const TCopyProps &Props, bool *NameKept) {
  const TSecSettings &sec = FIn.Task.BakSec;
  const QString keepFolder = sec.DirPrefix + sec.DirSuffix;
  const TKeptPlace place = KeptPlaceOf(F.Folder, F.DestBase, Props.DDir, Props.DName, Props.EName);
  const QString &name = place.Name, &ext = place.Ext, &current = place.Current,
                &folder = place.Folder, &shownBase = place.ShownBase;
  TDestStore *store = place.Store;
  TBackupLog &log = FIn.Log;
  if (sec.DirMode != sdNone && !IsSafeStoreName(keepFolder)) {
    log.WriteErrorToLog(TLogLevel::Short, QStringLiteral("B"),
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
  request.NameKept = NameKept;
  request.NameOf = [&](int g, int digits) {
    QString s = suffix;
    if (sec.MaxHist >= 2)
      s.replace(u'#', QStringLiteral("%1").arg(g, digits, 10, QChar(u'0')));
    return JoinStorePath(folder, AddNameSuffix(name, s) + ext);
  };
  QString kept;
  bool done = FIn.FileOps.KeepInStore(*store, request, kept);
  // The walk goes on in the file's folder (on a server's one connection).
  done = Place().BackInFolder(F.Folder) && done;
  if (!done || kept.isEmpty() || log.CurrentLogMode() != lgLong)
    return done;
  QString line;
  if (sec.DirMode == sdNone) {
    line = SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                      {_("File"), StoreName(current), StoreName(kept)});
  } else {
    // Below the file's folder (a server, sdSubDir) or the entry's folder
    // (sdSepDir) relative to it, else from the destination base on.
    const QString base = shownBase.isEmpty() ? QString() : shownBase + u'/';
    const QString shown =
        place.Relative && kept.startsWith(base) ? kept.mid(base.size()) : u'/' + kept;
    line = SafeFormat(_("File \"%s\" was moved to: \"%s\""), {StoreName(current), shown});
  }
  log.WriteToLog(TLogLevel::Long, QStringLiteral("      ") + line);
  return true;
}

// ---- Judging a file's outcome ------------------------------------------------------

bool TRunCompletion::SourceUnchanged(const QString &SName, qint64 Size, qint64 WriteTime) {
  TFindData now;
  if (ReadFindData(SName, now) != 0)
    return false; // gone already
  if (now.Kind == fkSymLink)
    FollowFileLink(SName, now);
  if (now.Size == Size && now.LastWriteTime == WriteTime)
    return true;
  // Changed after it was read: the backup does not hold what it holds now.
  FIn.Log.WriteErrorToLog(TLogLevel::LongWarning, QStringLiteral("B"),
                          _("Could not delete source file: ") + SName,
                          _("The file changed after it was backed up"), QString());
  FIn.Results.AddWarning();
  return false;
}

void TRunCompletion::DeleteCopiedSource(const TCopyProps &Props, QString &Detail) {
  // Never after a cancelled or broken run, never for a simulated copy, and
  // for archives only once the archive is in place (TRunZip::DeferSourceDelete).
  if (!FIn.Task.SourceDelete || FIn.State.Simulate || IsZipDestMode(FIn.Task.DestMode) ||
      FIn.Progress.Stopped() || FIn.Results.Status() != bsOK)
    return;
  if (SourceUnchanged(Props.SName, Props.SInfo.Size, Props.SInfo.FileTime) &&
      FIn.FileOps.DeleteSourceFile(Props.SName))
    Detail += _(" - Source deleted");
}

void TRunCompletion::ShowStatus(bool Force) {
  const qint64 now = FIn.Supervisor.Clock().NowMs();
  if (!Force && FLastStatusMs >= 0 && now - FLastStatusMs < 100)
    return;
  FLastStatusMs = now;
  const TRunCounters &counters = FIn.Results.Counters();
  QString text = CountToText(_("No files copied"), _("1 file copied"), _("%u files copied"),
                             counters.CopiedCount, true);
  if (counters.ErrorCount > 0)
    text += QStringLiteral(" - ") +
            CountToText(QString(), _("1 error"), _("%u errors"), counters.ErrorCount, true);
  else if (counters.WarningCount > 0)
    text += QStringLiteral(" - ") +
            CountToText(QString(), _("1 warning"), _("%u warnings"), counters.WarningCount, true);
  FIn.Progress.WriteStatus(0, text);
}

TCopyVerdict TRunCompletion::JudgeFullMedium(const TCopyFolder &F, TCopyProps &Props) {
  const QString rel = JoinPath(F.SubDir, ExtractLastDir(Props.SName));
  TRunProgress &progress = FIn.Progress;
  auto cancel = [&] {
    FIn.Log.WriteToLog(TLogLevel::Short,
                       QStringLiteral("  *** ") + _("Canceled because of full destination volume"));
    progress.Stop();
    FIn.Results.SetStatus(bsFull);
    return cvEndWalk;
  };
  if (IsZipDestMode(FIn.Task.DestMode)) {
    if (F.Prompt)
      progress.ShowError(_("The destination volume is full!\r\nZip backup will be terminated!"));
    if (FIn.Task.DestMode >= dsmZipDir)
      FIn.Zip.AbandonWalkedFolder(F.OwnZip);
    return cancel();
  }
  // Only a person can change the medium; an unattended run ends here.
  if (!F.Prompt || !FIn.State.Ask().CanAsk())
    return cancel();
  progress.SetLockStatus(1);
  for (;;) {
    if (!FIn.State.Ask().ConfirmDialog(_("The destination volume is full!\r\nInsert new media and "
                                         "continue backup?\r\nNext File: ") +
                                       rel)) {
      progress.SetLockStatus(0);
      return cancel();
    }
    if (FIn.FileOps.CreateDestDir(F.DestBase, false) && FIn.FileOps.CreateDestDir(F.DestDir, true))
      break;
  }
  FIn.Log.WriteToLog(TLogLevel::Short,
                     QStringLiteral("      ") + _("Storage medium changed at: ") + rel);
  progress.SetLockStatus(0);
  return cvCopyAgain;
}

bool TRunCompletion::ResetsSourceArchive() const {
  // Files in a zip archive get theirs reset once the archive is in place.
  return FIn.Task.ResArchiv && !FIn.State.Simulate && !IsZipDestMode(FIn.Task.DestMode);
}

TCopyVerdict TRunCompletion::Judge(const TCopyFolder &F, int FileState, TCopyProps &Props,
                                   const TSourceReset &Reset) {
  if (FileState == flVolumeFull)
    return JudgeFullMedium(F, Props);
  if (FileState == flCopied)
    CountCopiedFile(F, Props, Reset);
  else if (FileState > flTooLarge)
    CountFailedFile(F, FileState, Props);
  if (Props.ArchiveFlag)
    F.FolderArchive = true;
  return cvGoOn;
}

void TRunCompletion::CountCopiedFile(const TCopyFolder &F, TCopyProps &Props,
                                     const TSourceReset &Reset) {
  const TTaskSettings &s = FIn.Task;
  TBackupLog &log = FIn.Log;
  FIn.Results.AddCopied(Props.SInfo.Size);
  QString detail;
  if (Reset.Tried && !Reset.Failed) {
    detail = QStringLiteral("(A");
    Props.ArchiveFlag = false;
  } else if (Reset.Tried) {
    log.WriteErrorToLog(QStringLiteral("B"),
                        SafeFormat(_("Error setting attributes of \"%s\""), {Props.SName}) +
                            QStringLiteral(" (") + FileAttrToStr(Props.SInfo.Attr) + u')',
                        Reset.Error);
  }
  // The detail goes only into the file's log line: built only for it.
  const bool logged = LogWants(log, TLogLevel::Long);
  if (logged) {
    if (Props.DExist)
      detail = detail.isEmpty() ? QStringLiteral("(U") : detail + QStringLiteral(",U");
    const QString size = ByteSizeToStr(Props.SInfo.Size, false);
    detail += detail.isEmpty() ? u'(' + size : QStringLiteral(" - ") + size;
    if (Props.CRatio >= 0 && CodecFor(Props.Form).Packs())
      detail += QStringLiteral(" - ") + QString::number(Props.CRatio / 10.0, 'f', 1) +
                QStringLiteral("%)");
    else
      detail += u')';
  }
  DeleteCopiedSource(Props, detail);
  ShowStatus(false);
  if (logged) {
    const QString format = (s.Verify && !IsZipDestMode(s.DestMode))
                               ? _("Copied and verified: \"%s\" %s")
                               : _("Copied: \"%s\" %s");
    log.WriteToLog(TLogLevel::Long,
                   GetLogIndent(log.CurrentLogMode()) +
                       SafeFormat(format, {MakeRelativePath(F.SrcBase, Props.SName), detail}));
  }
}

void TRunCompletion::CountFailedFile(const TCopyFolder &F, int FileState, TCopyProps &Props) {
  const TTaskSettings &s = FIn.Task;
  TBackupLog &log = FIn.Log;
  TRunProgress &progress = FIn.Progress;
  const QString rel = MakeRelativePath(F.SrcBase, Props.SName);
  const int cause = FileErrorCause(FileState);
  if (FileState & fesError) {
    FIn.Results.AddSkipped(Props.SInfo.Size);
  } else if (FileErrorSeverity(FileState) == fesWarning) {
    FIn.Results.AddCopied(Props.SInfo.Size);
    FIn.Results.AddWarning();
  }
  ShowStatus(true);
  if (cause == fecTimeout || cause == fecFtpTimeout) {
    --FIn.WalkValues.TimeOutCount;
    bool stop;
    if (F.Prompt && FIn.State.Ask().CanAsk())
      stop = progress.Confirm(_("Time out while copying files!\r\nCancel backup?"));
    else
      stop = FIn.WalkValues.TimeOutCount <= 0;
    if (stop) {
      progress.Stop();
      FIn.Results.SetStatus(bsCanceled);
    }
  }
  if (cause == fecUserBreak || cause == fecFtpClosed || progress.Stopped()) {
    if (s.DestMode >= dsmZipDir)
      FIn.Zip.AbandonWalkedFolder(F.OwnZip);
  } else if (cause == fecLowDiskSpace && IsZipDestMode(s.DestMode)) {
    progress.Stop();
  }
  if (Place().LogsFailedCopy(log.CurrentLogMode())) {
    if (FileState & fesError) {
      if (!(log.CurrentLogMode() == lgLong && cause == fecDelete))
        log.WriteErrorToLog(QStringLiteral("B"), CopyErrorMessage(FileState, rel, Props.TName),
                            Props.ErrMsg, QString());
    } else if (cause != 0) {
      log.WriteErrorToLog(TLogLevel::LongWarning, QStringLiteral("B"),
                          CopyErrorMessage(FileState, rel, Props.TName), Props.ErrMsg, QString());
      if (FileErrorSeverity(FileState) == fesWarning)
        log.WriteToLog(TLogLevel::Long, QStringLiteral("      ") +
                                            SafeFormat(_("Copied: \"%s\" %s"), {rel, QString()}));
    }
  } else if (FileErrorSeverity(FileState) == fesWarning) {
    log.WriteToLog(TLogLevel::Verbose, QStringLiteral("     -> ") +
                                           SafeFormat(_("Copied: \"%s\" %s"), {rel, QString()}));
  }
}

} // namespace kelbrin
