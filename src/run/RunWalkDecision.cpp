// The copy decision for one file that the walk selected: into the open zip
// archive, or as a single file (plain, ".gz", ".gze", ".enc" or a
// single-file zip) into its destination folder, where a worker copies it
// while the walk goes on; or reported as up to date, with its attributes
// brought in line and its too old kept versions deleted.

#include "run/RunWalkDecision.h"

#include "copyengine/EncFormat.h"
#include "copyengine/FormCodec.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZipUtils.h"
#include "copyengine/ZipWrite.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/RunProgress.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinDevUtils.h"
#include "foundation/XlFileUtils.h"
#include "network/FtpUtils.h"
#include "platform/FolderModes.h"
#include "platform/NativeNames.h"
#include "platform/Permissions.h"
#include "platform/SysErrors.h"
#include "run/RunCompletion.h"
#include "run/RunDestWalk.h"
#include "run/RunDestination.h"
#include "run/RunExitCode.h"
#include "run/RunFileOps.h"
#include "run/RunHost.h"
#include "run/RunListing.h"
#include "run/RunMail.h"
#include "run/RunPrefetch.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunSupervisor.h"
#include "run/RunSync.h"
#include "run/RunUpload.h"
#include "run/RunUtils.h"
#include "run/RunWalkDest.h"
#include "run/RunWalkFtp.h"
#include "run/RunWalkProgress.h"
#include "run/RunWalkShared.h"
#include "run/RunWalkState.h"
#include "run/RunWalkValues.h"
#include "run/RunZip.h"
#include "store/DestStore.h"
#include "store/LocalStore.h"
#include "task/BackupLog.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

namespace kelbrin {

namespace {

constexpr qint64 FourGiB = 4294967296LL;

// The size before packing of a copy in the form of codec; -1 when it cannot
// be read.
qint64 ReadStoredSize(const QString &eName, qint64 size, const TFormCodec &codec) {
  if (codec.Plain())
    return size;
  TGzFileInfo info;
  return codec.ReadInfo(eName, info) ? info.USize : -1;
}

// Whether a difference of d seconds between source and copy (source minus
// copy) makes a copy by the time stamps. Comparisons are strict.
bool TimeDiffers(int compareMode, qint64 d, int delta, bool ignoreHour) {
  if (compareMode == 0) {
    bool copy = d > delta;
    if (ignoreHour && copy)
      copy = std::llabs(d - 3600) > delta;
    return copy;
  }
  bool copy = std::llabs(d) > delta;
  if (ignoreHour && copy)
    copy = std::llabs(std::llabs(d) - 3600) > delta;
  return copy;
}

// Whether name ends as a staging file's (".<name>.<random>.<owner>.kbtmp"):
// such a file may have gone since the folder was listed.
// A bare name (plain ASCII bytes, see TBareNames) by the same rule.
constexpr std::u16string_view StagingSuffix = u".kbtmp";
bool HasStagingSuffix(QStringView name) {
  const std::u16string_view text = Utf16View(name);
  return text.ends_with(StagingSuffix);
}
bool HasStagingSuffix(std::string_view bare) {
  return bare.size() >= StagingSuffix.size() &&
         CompareUnits(StagingSuffix, bare.substr(bare.size() - StagingSuffix.size())) == 0;
}

// Whether the task packs the copy of the file name: it compresses, and not
// files of that type. Of a text, or of a name's bytes (plain ASCII: its
// type's key the text's, compared as the text's).
QStringView KeyView(const QString &key) {
  return key;
}
QLatin1StringView KeyView(const std::string &key) {
  return QLatin1StringView(key.data(), qsizetype(key.size()));
}
bool Compresses(const TTaskSettings &s) {
  return s.Compress;
}
// Whether that depends on the file's type: else every file's copy is packed
// as the task compresses.
bool PacksByType(const TTaskSettings &s) {
  return Compresses(s) && !s.AktNoComp.isEmpty();
}
template <class TName> bool PacksFile(const TTaskSettings &s, const TName &name) {
  return Compresses(s) &&
         !(PacksByType(s) && s.AktNoComp.contains(KeyView(FileTypeKey(name)), Qt::CaseInsensitive));
}

} // namespace

QString JoinDir(const QString &dir, const QString &rel) {
  QString result = rel.isEmpty() ? dir : JoinPath(dir, rel);
  while (result.size() > 1 && result.endsWith(u'/'))
    result.chop(1);
  return result;
}

QString JoinDirDelimited(const QString &dir, const QString &rel) {
  // Both given and rel without a trailing delimiter: JoinDir is JoinPath.
  if (dir.isEmpty() || rel.isEmpty() || rel.endsWith(u'/'))
    return AddPathDelimiter(JoinDir(dir, rel));
  return JoinPathDelimited(dir, rel);
}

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

bool KeepsAltStreams(TFileSystem fs) {
  return fs == fsNtfs || fs == fsReFS || fs == fsBTRFS || fs == fsExt4;
}

TRunWalkDecision::TRunWalkDecision(const TWalkContext &Context, TWalkShared &Shared,
                                   TRunWalkProgress &WalkProgress, TRunWalkDest &Dest)
    : TWalkContext(Context), FShared(Shared), FWalkProgress(WalkProgress), FDest(Dest) {}

void TRunWalkDecision::BeginRun() {
  FArchiveStampWarned = false;
  FUmask = -1;
  FWorkerTempDirKnown = false;
  FWorkerTempDir.clear();
}

// ---- Options ----------------------------------------------------------------

TFormChoice TRunWalkDecision::RunForm() const {
  return TaskFormChoice(Model.Settings, State.Encryption != nullptr);
}

TFormChoice TRunWalkDecision::FileForm(const QString &Name) const {
  return RunFormPacking(PacksFile(Model.Settings, Name));
}

TFormChoice TRunWalkDecision::FileForm(std::string_view Name) const {
  return RunFormPacking(PacksFile(Model.Settings, Name));
}

const TFormCodec &TRunWalkDecision::FolderCodec(TWalkCall &W, std::string_view Name) const {
  if (!W.FolderCodec || PacksByType(Model.Settings)) {
    W.FolderFormChoice = FileForm(Name);
    W.FolderCodec = &CodecFor(W.FolderFormChoice);
  }
  return *W.FolderCodec;
}

TFormChoice TRunWalkDecision::RunFormPacking(bool Packs) const {
  TFormChoice form = RunForm();
  form.Compress = Packs;
  return form;
}

TCopyOptions TRunWalkDecision::GetCopyOptions(const TFormChoice &Form) const {
  const TTaskSettings &s = Model.Settings;
  TCopyOptions options;
  IncludeFormOptions(options, Form);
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
  if (!s.UseArchiv && s.CompareMode == 0)
    options.Include(coCheckTime);
  if (s.AltStreams)
    options.Include(coAltStreams);
  if (s.CopySummary)
    options.Include(coStorage);
  if (s.CopyPerms && KeepsPermissions(WalkValues.SourceType))
    options.Include(coPermissions);
  return options;
}

QString TRunWalkDecision::GetCopyOptionLetters(const TFormChoice &Form) const {
  const TTaskSettings &s = Model.Settings;
  QString letters = Form.Packs() ? QStringLiteral("C") : QStringLiteral("N");
  const std::pair<bool, char> flags[] = {{State.Encryption != nullptr, 'E'},
                                         {s.Verify, 'V'},
                                         {s.CopySummary, 'S'},
                                         {s.AltStreams, 'A'},
                                         {s.CopyPerms, 'P'},
                                         {s.CreationTime, 'T'},
                                         {s.ResetArcBit, 'R'},
                                         {s.NoAttributes, 'X'}};
  for (const auto &f : flags)
    if (f.first)
      letters += QChar::fromLatin1(f.second);
  return letters;
}

qint64 TRunWalkDecision::GetStoredFileSize(const QString &EName, qint64 Size,
                                           const TFormCodec &Codec) {
  return std::max<qint64>(0, ReadStoredSize(EName, Size, Codec));
}

bool TRunWalkDecision::ZipEncryptionChanged(const QString &EName) const {
  if (!Model.Settings.EncChg)
    return false;
  TGzFileInfo info;
  try {
    if (GetZipFileInfo(EName, info) != 0)
      return false;
  } catch (const EKlError &) {
    return false;
  }
  return info.Encrypted != (State.Encryption != nullptr);
}

// ---- The decision -------------------------------------------------------------

bool TRunWalkDecision::DecideFile(TWalkCall &W, const TFindData &Found, const TFileInfo &Info) {
  if (IsZipDestMode(Model.Settings.DestMode))
    return AddFileToZip(W, Found, Info);
  return CopySingleFile(W, Found, Info);
}

TCopyProps &TRunWalkDecision::NewCopyProps(TWalkCall &W, const TFindData &Found,
                                           const TFileInfo &Info, const QString &SourcePath) {
  TCopyProps &p = W.Props;
  p = TCopyProps();
  p.SName = SourcePath;
  p.RName = State.ReplSourceDrv.isEmpty() ? SourcePath
                                          : ReplaceDriveMapping(SourcePath, State.ReplSourceDrv);
  p.DDir = W.DestDir;
  p.SInfo = Info;
  p.Timestamps = {true, Found.CreationTime, Found.LastAccessTime, Found.LastWriteTime};
  return p;
}

bool TRunWalkDecision::AddFileToZip(TWalkCall &W, const TFindData &Found, const TFileInfo &Info) {
  Results.AddFile(Info.Size);
  int fileState = flCopied;
  TCopyProps &p = NewCopyProps(W, Found, Info, W.SrcDir + Found.Name);
  p.Valid = true;
  p.DName = Found.Name;
  p.Form = FileForm(Found.Name);
  p.ArchiveFlag = (Info.Attr & faArchive) != 0;
  Progress.UpdatePrompt(ssFile, QString(), p.SName, Info.Size);
  if (LogWants(Log, TLogLevel::Verbose))
    Log.WriteToLog(TLogLevel::Verbose,
                   QStringLiteral("      ") + _("Add to zip archive: ") + Found.Name);
  if (!State.Simulate && Zip.Archive()) {
    try {
      Supervisor.ResetWatchdog();
      int ratio = -1;
      Zip.Archive()->AddFileFrom(p.RName, p.SName, Found, ratio, p.Form.Packs());
      p.CRatio = ratio;
      ++W.ZipAdded;
      // Sources go, and archive bits are reset, once the archive is in place.
      const TTaskSettings &s = Model.Settings;
      if (s.SourceDelete || s.ResArchiv)
        Zip.DeferSourceDelete(p.SName, W.Entry, Info.Size, Found.LastWriteTime, s.SourceDelete,
                              s.ResArchiv);
    } catch (const EZipError &e) {
      fileState = e.ZipError();
      p.ErrMsg = e.SysErrorMsg().isEmpty() ? e.Message() : e.SysErrorMsg();
      if (e.Cause() == fecLowDiskSpace)
        fileState = flVolumeFull;
      Log.WriteErrorToLog(TLogLevel::Verbose, QStringLiteral("B"),
                          FileErrorMessage(e.ZipError(), MakeRelativePath(W.SrcBase, p.SName)),
                          p.ErrMsg, QString());
    }
  }
  return JudgeFile(W, fileState);
}

bool TRunWalkDecision::CopySingleFile(TWalkCall &W, const TFindData &Found, const TFileInfo &Info) {
  const TTaskSettings &s = Model.Settings;
  TSingleCopy c;
  c.Form = FileForm(Found.Name);
  c.Codec = &CodecFor(c.Form);
  c.ArchiveFlag = (Info.Attr & faArchive) != 0;
  c.SrcDir = &W.SrcDir;
  c.SubDir = &W.SubDir;
  c.Name = &Found.Name;
  c.DestName = ApplyTextChange(Found.Name, s.FnMode);
  if (s.ReplMode == cpSimple)
    c.DestName = ReplaceInvalidChars(c.DestName, s.ReplChar);
  c.Suffix = c.Codec->Suffix();
  // The name the copy will really have: its suffix added, on a server as
  // the server's setting makes it.
  if (NamesMayMeet())
    if (const QString held = NameHeld(c.DestName + c.Suffix),
        holder = W.TakeDestName(Found.Name, held);
        holder != Found.Name) {
      RefuseNameClash(W, Found.Name, holder, held);
      Results.AddFile(Info.Size);
      return true;
    }
  return FServerWay ? FServerWay->CopyThroughStore(W, c, Found, Info)
                    : CopyOnLocalPaths(W, c, Found, Info);
}

bool TRunWalkDecision::DecideUpToDateBare(TWalkCall &W, const TFindData &Found,
                                          std::string_view Bare, const TFileInfo &Info) {
  // A single copy on local paths under the file's own name (the walk's
  // way, judged once: FBareWay), its old copy looked up in the folder's
  // listing (DestListed, which can change within a folder, as can DestFresh:
  // no change of names, no kept copies).
  if (!FBareWay || !W.DestListed || W.DestFresh || W.DestDir.isEmpty() ||
      W.DestDir.back() == u'/' || W.Current != &Found)
    return false;
  const TFormCodec &codec = FolderCodec(W, Bare);
  if (!codec.Plain())
    return false;          // the copy's name has a suffix, or its header is read
  TCopyJudgement c(codec); // (no names: the judgement of a plain copy asks for none)
  c.Form = W.FolderFormChoice;
  c.ArchiveFlag = (Info.Attr & faArchive) != 0;
  // The copy in flight under this file's destination name is finished first
  // (CopyOnLocalPaths): by the text.
  if (W.Props.Valid) {
    const std::u16string_view waiting = Utf16View(W.Props.TName);
    const size_t dir = size_t(W.DestDir.size());
    if (waiting.size() == dir + 1 + Bare.size() && waiting[dir] == u'/' &&
        CompareUnits(waiting.substr(dir + 1), Bare) == 0)
      return false;
  }
  // The old copy as FindOldCopy finds it in the listing: the planner's
  // look-up, else one by the bytes (a staging name is looked at again).
  const TFindData *old = W.FileIndex < W.Unchanged.size() ? W.Unchanged[W.FileIndex] : nullptr;
  if (!old) {
    if (HasStagingSuffix(Bare))
      return false;
    old = W.DestEntryFrom(Bare, W.DestNext);
    if (old && (old->Attr & faDirectory) != 0)
      old = nullptr;
  }
  JudgeLocalCopy(c, nullptr, Found, Info, old);
  // Up to date with nothing more to do (KeepUncopiedFile): no attributes,
  // mode or archive mark to set, no line to log.
  if (c.Copy || c.FileState != flUpToDate || (c.ModeDiffers && !State.Simulate) ||
      (c.CompareState != cnArchiveBit && Model.Settings.ResArchiv && c.ArchiveFlag &&
       !State.Simulate) ||
      LogsUpToDate())
    return false;
  FWalkProgress.ShowFileProgress();
  Results.AddFile(Info.Size);
  return true;
}

void TRunWalkDecision::ChooseWay(TRunWalkFtp *Server) {
  FServerWay = Server;
  // A copy's suffix alone makes a name that a folder of the source may have
  // ("x" packed and a folder "x.gz"), or a file left as it is where the
  // task packs by type ("x" packed and "x.gz").
  const TTaskSettings &s = Model.Settings;
  FNamesMayMeet = s.FnMode != tcNone || s.ReplMode == cpSimple ||
                  !CodecFor(RunForm()).Suffix().isEmpty() ||
                  (FServerWay && (s.FtpPar.CaseMode != tcNone || !s.FtpPar.InvalidChars.isEmpty()));
  // What DecideUpToDateBare asks of the task and the way: a single copy on
  // local paths under the file's own name, no kept copies, and (where two
  // copies' names may meet) each file taking its name in CopySingleFile.
  FBareWay = !IsZipDestMode(s.DestMode) && !FServerWay && s.FnMode == tcNone &&
             s.ReplMode == cpNot && !s.KeepBak && !FNamesMayMeet;
}

QString TRunWalkDecision::NameHeld(const QString &Name) const {
  // The server's form of every name the run sends (the FTP client's).
  const TFtpParams &p = Model.Settings.FtpPar;
  return FServerWay ? ModifyName(Name, p.InvalidChars, p.CaseMode) : Name;
}

void TRunWalkDecision::RefuseNameClash(const TWalkCall &W, const QString &Name,
                                       const QString &Holder, const QString &DestName) {
  const QString text = SafeFormat(
      _("Not copied: \"%s\" would take the name at the destination that \"%s\" has: \"%s\""),
      {JoinPath(W.SrcDir, Name), JoinPath(W.SrcDir, Holder), JoinPath(W.DestShown, DestName)});
  Log.WriteErrorToLog(QStringLiteral("B"), text);
  Results.AddErrors();
}

bool TRunWalkDecision::ListingAsksCopy(const TWalkCall &W, const TFindData &Found, const char *Bare,
                                       bool &Overwrite, const TFindData *&Unchanged) {
  const TTaskSettings &s = Model.Settings;
  Unchanged = nullptr;
  // No kept copy, no change of names: the copy's name is the source's and
  // its decision needs nothing but the listing. (A folder is listed only
  // where no copy has a packing suffix or a form of its own: DestListed.)
  if (!W.DestListed || W.DestFresh || W.SkipFiles || s.KeepBak || s.UseArchiv ||
      s.FnMode != tcNone || s.ReplMode != cpNot || State.Encryption || Found.Kind != fkRegular)
    return false;
  // A copy of the file's size and time: most files of a re-run. Left to the
  // walk, which decides every file itself (one the planner passes over is
  // copied in its turn), without the whole decision made twice.
  const std::string_view bare = Bare ? std::string_view(Bare) : std::string_view();
  if (const TFindData *old =
          Bare ? W.DestEntryFrom(bare, W.PlanNext) : W.DestEntryFrom(Found.Name, W.PlanNext);
      old && old->Kind == fkRegular && old->Size == Found.Size &&
      old->LastWriteTime == Found.LastWriteTime) {
    if (!(Bare ? HasStagingSuffix(bare) : HasStagingSuffix(Found.Name)))
      Unchanged = old;
    return false;
  }
  // The rest by the file's text, as the walk's decision has it.
  TFindData named;
  if (Bare) {
    named = Found;
    named.Name = QString::fromLatin1(Bare);
  }
  const TFindData &found = Bare ? named : Found;
  TSingleCopy c;
  c.SrcDir = &W.SrcDir;
  c.SubDir = &W.SubDir;
  c.Name = &found.Name;
  c.DestName = found.Name;
  c.DestDir = &W.DestDir;
  TFileInfo info;
  WalkFileInfo(info, found, false);
  CheckLocalCopy(W, c, found, info);
  Overwrite = c.Exist;
  return c.Copy;
}

bool TRunWalkDecision::CopyOnLocalPaths(TWalkCall &W, TSingleCopy &C, const TFindData &Found,
                                        const TFileInfo &Info) {
  C.DestDir = &W.DestDir; // the copy's names are full paths
  // The copy in flight may be writing under this file's destination name
  // (the temporary name of a replaced kept copy): it is finished first, so
  // that the decision sees the destination as it will be.
  if (W.Props.Valid && W.Props.TName == C.EName() && !CompletePendingCopy(W))
    return false;
  CheckLocalCopy(W, C, Found, Info);
  if (!C.Copy) {
    KeepUncopiedFile(W, C, Found, Info);
    FWalkProgress.ShowFileProgress();
  } else {
    // The copy still in flight is finished first.
    if (!CompletePendingCopy(W))
      return false;
    if (!Progress.Stopped()) {
      (void)BeginSingleCopy(W, C, Found, Info);
      bool endWalk = false;
      if (!StartLocalCopy(W, Info, endWalk))
        return true; // the folder's files are skipped, this one uncounted
      if (endWalk)
        return false;
    }
  }
  Results.AddFile(Info.Size);
  return true;
}

const TFindData *TRunWalkDecision::FindOldCopy(const TWalkCall &W, const TSingleCopy &C,
                                               TFindData &Dest) const {
  // Looked up by its name in the listing of the destination folder, without
  // its path made, where that path would be the folder's joined with the name.
  if (W.DestListed && !W.DestDir.isEmpty() && W.DestDir.back() != u'/' && !C.DestName.isEmpty()) {
    // Found there by the planner of changed files in its look at the walk's
    // file (under the file's own name).
    if (W.Current && C.Name == &W.Current->Name && W.FileIndex < W.Unchanged.size() &&
        W.Unchanged[W.FileIndex] && C.Suffix.isEmpty() && C.DestName == *C.Name)
      return W.Unchanged[W.FileIndex];
    const QString name = C.Suffix.isEmpty() ? C.DestName : C.DestName + C.Suffix;
    const QStringView view(name);
    if (std::find(view.begin(), view.end(), u'/') == view.end() && !HasStagingSuffix(view)) {
      const TFindData *found = W.DestEntry(name);
      return found && (found->Attr & faDirectory) == 0 ? found : nullptr;
    }
  }
  return FindOldCopy(W, C.EName(), Dest) ? &Dest : nullptr;
}

bool TRunWalkDecision::FindOldCopy(const TWalkCall &W, const QString &EName,
                                   TFindData &Dest) const {
  const qsizetype slash = EName.lastIndexOf(u'/');
  // A staging name may have gone since the listing (RemoveStaleStaging).
  if (W.DestListed && QStringView(EName).left(slash) == W.DestDir &&
      !EName.endsWith(QLatin1String(".kbtmp"))) {
    const TFindData *found = W.DestEntry(QStringView(EName).mid(slash + 1));
    if (!found || (found->Attr & faDirectory) != 0)
      return false;
    Dest = *found;
    return true;
  }
  return ReadFindData(EName, Dest, false) == 0 && (Dest.Attr & faDirectory) == 0;
}

void TRunWalkDecision::CheckLocalCopy(const TWalkCall &W, TSingleCopy &C, const TFindData &Found,
                                      const TFileInfo &Info) {
  // The old copy, from its directory entry only (its archive state counts
  // for nothing here); a folder that was empty before this run holds none.
  TFindData looked;
  JudgeLocalCopy(C, &C, Found, Info, W.DestFresh ? nullptr : FindOldCopy(W, C, looked));
}

void TRunWalkDecision::JudgeLocalCopy(TCopyJudgement &C, const TSingleCopy *Named,
                                      const TFindData &Found, const TFileInfo &Info,
                                      const TFindData *Old) const {
  const TTaskSettings &s = Model.Settings;
  C.Exist = Old != nullptr;
  C.OldFileTime = C.Exist ? Old->LastWriteTime : NullFileTime();
  qint64 storedSize = 0;
  if (s.UseArchiv) {
    C.CompareState = cnArchiveBit;
    C.Copy = C.ArchiveFlag || (!s.ArchFile && !State.ClearDest && !C.Exist);
  } else if (C.Exist) {
    const TFindData &dest = *Old;
    if (!s.NoAttributes && ((Info.Attr ^ dest.Attr) & (faReadOnly | faHidden | faSysFile)))
      C.FileState = flAttributesOnly;
    if (s.CompareMode == 3) {
      C.CompareState = cnSizes;
    } else {
      // Equal times are equal seconds (most files of a re-run): no dates made.
      const qint32 d = Found.LastWriteTime == dest.LastWriteTime
                           ? 0
                           : qint32(FileTimeToUnixSeconds(Found.LastWriteTime) -
                                    FileTimeToUnixSeconds(dest.LastWriteTime));
      C.Copy = TimeDiffers(s.CompareMode, d, s.DeltaTime, (WalkValues.DstIgnore & 1) != 0);
      if (C.Copy)
        C.CompareState = cnTimesDiffer;
      else if (s.CompareMode == 2)
        C.CompareState = cnSizes;
    }
    if (C.CompareState == cnSizes) {
      // A copy that cannot be read, or a source that became empty, is copied again.
      // (A plain copy's is its own: its name is not asked for.)
      storedSize =
          C.Codec->Plain() ? dest.Size : ReadStoredSize(Named->EName(), dest.Size, *C.Codec);
      C.Copy = storedSize < 0 || storedSize != Info.Size;
      C.ShownSize = std::max<qint64>(0, storedSize);
    }
    if (C.Codec->Family() == ffArchive && !C.Copy)
      C.Copy = ZipEncryptionChanged(Named->EName());
  }
  if (C.Exist && !C.Copy)
    JudgeCopyMode(C, Found, *Old);
  if (C.Copy && !C.Form.Packs() && Info.Size >= FourGiB &&
      (State.TargetType == fsNotAvail || State.TargetType == fsFat)) {
    C.Copy = false;
    C.FileState = flTooLarge;
  }
}

QString TRunWalkDecision::OldCopyTimeText(const TSingleCopy &C) const {
  return Destination.Walk().OldCopyTimeText(C.OldFileTime, C.OldServerTime);
}

bool TRunWalkDecision::LogsUpToDate() const {
  return Log.CurrentLogMode() == lgVerbose ||
         (Log.CurrentLogMode() == lgLong && (Log.ActMode & lmDetails));
}

void TRunWalkDecision::LogUpToDate(const TSingleCopy &C, const TFileInfo &Info,
                                   const QString &Reset) {
  if (!LogsUpToDate())
    return;
  if (C.CompareState != cnArchiveBit && Log.CurrentLogMode() == lgVerbose) {
    // Formatting a time goes through the translator: only for a log that
    // shows it (and which had the walk take the files' local times).
    const QString sourceTime = TimeStampToStr(Info.DateTime);
    Log.WriteToLog(TLogLevel::Verbose,
                   QStringLiteral("      ") +
                       SafeFormat(_("File at destination is up to date: \"%s\""), {C.RelName()}) +
                       QStringLiteral(" (") + SizeToText(Info.Size) + u')' + Reset);
    Log.WriteToLog(TLogLevel::Verbose, BlankStr(10) + FileAttrToStr(Info.Attr) + u' ' + sourceTime +
                                           QStringLiteral(" <-> ") + OldCopyTimeText(C));
  } else if (C.CompareState == cnArchiveBit && Log.CurrentLogMode() == lgVerbose) {
    Log.WriteToLog(
        TLogLevel::Verbose,
        QStringLiteral("      ") +
            SafeFormat(_("Skipped - archive mark not set at source: \"%s\""), {C.RelName()}));
  } else if (Log.CurrentLogMode() == lgLong && (Log.ActMode & lmDetails)) {
    Log.WriteToLog(TLogLevel::Long,
                   QStringLiteral("      * ") +
                       SafeFormat(_("File at destination is up to date: \"%s\""), {C.RelName()}) +
                       QStringLiteral(" (") + SizeToText(Info.Size) + u')' + Reset);
  }
}

void TRunWalkDecision::JudgeCopyMode(TCopyJudgement &C, const TFindData &Found,
                                     const TFindData &Dest) const {
  // A new copy is made with its source's bits, narrowed by the umask
  // (copyengine's staged file): a kept one ends with the same, so that a
  // source whose mode alone changed (no new time, no new size) leaves no
  // copy more readable than itself.
  if (Found.Mode == 0 || Dest.Mode == 0 || !KeepsPermissions(State.TargetType))
    return; // modes unknown, or the medium shows its own
  if (FUmask < 0)
    FUmask = int(ProcessUmask());
  const mode_t wanted = mode_t(Found.Mode) & 0777 & ~mode_t(FUmask);
  if ((mode_t(Dest.Mode) & 07777) == wanted)
    return;
  // A form that holds the mode inside its copy is made again: a restore
  // follows what the copy holds.
  if (C.Codec->KeepsModeInside()) {
    C.Copy = true;
    C.CompareState = cnNone;
    return;
  }
  C.ModeDiffers = true;
  C.SourceMode = wanted;
}

void TRunWalkDecision::SetCopyMode(const TWalkCall &W, const TSingleCopy &C) {
  const QString name = C.DestName + C.Suffix;
  TOpenFolderRef folder;
  int err =
      name.contains(u'/') ? ERROR_NOT_SUPPORTED : Destination.OpenDestFolder(W.DestDir, folder);
  if (err == ERROR_NOT_SUPPORTED)
    return; // no folder of the local file system held for it
  if (err == 0) {
    const int fd = folder->Fd.Get();
    const QByteArray native = NativePath(name);
    const auto change = [&] {
      return ::fchmodat(fd, native.constData(), C.SourceMode, AT_SYMLINK_NOFOLLOW);
    };
    err = WithOwnerAccess(fd, change) == 0 ? 0 : RecordErrno();
  }
  const QString mode = QString::number(uint(C.SourceMode), 8).rightJustified(4, u'0');
  if (err != 0) {
    Log.WriteErrorToLog(TLogLevel::LongWarning, QStringLiteral("B"),
                        FileErrorMessage(MakeFileError(fecAttributes, fesWarning), C.EName(), mode),
                        err);
    Results.AddWarning();
  } else if (LogWants(Log, TLogLevel::Verbose)) {
    Log.WriteToLog(
        TLogLevel::Verbose,
        Indent6 + SafeFormat(_("Permissions of \"%s\" were changed to %s"), {C.EName(), mode}));
  }
}

void TRunWalkDecision::KeepUncopiedFile(TWalkCall &W, const TSingleCopy &C, const TFindData &Found,
                                        const TFileInfo &Info) {
  const TTaskSettings &s = Model.Settings;
  if (C.FileState == flAttributesOnly && !s.NoAttributes) {
    quint32 attr = Info.Attr;
    if (!WalkValues.WalkFileArchive) // not in the listing
      if (const int now = XlFileGetAttr(C.SourcePath(), false); now != -1)
        attr = (attr & ~faArchive) | (quint32(now) & faArchive);
    if (s.ResetArcBit)
      attr &= ~faArchive;
    if (LogWants(Log, TLogLevel::Verbose))
      Log.WriteToLog(TLogLevel::Verbose, BlankStr(9) + u' ' + FileAttrToStr(Info.Attr) + u' ' +
                                             TimeStampToStr(Info.DateTime) +
                                             QStringLiteral(" -> ") + FileAttrToStr(attr) + u' ' +
                                             OldCopyTimeText(C));
    (void)FileOps.SetDestAttr(C.EName(), attr, false,
                              QStringLiteral("B")); // counts its own failure
  } else if (C.FileState == flTooLarge) {
    Log.WriteErrorToLog(
        QStringLiteral("B"),
        SafeFormat(_("File size exceeds maximum of 4GB for FAT32 destinations: \"%s\""),
                   {C.RelName()}) +
            QStringLiteral(" (") + SizeToText(Info.Size) + u')');
    Results.AddSkipped(Info.Size);
  } else if (C.FileState == flUpToDate) {
    if (C.Exist && s.KeepBak && !State.Simulate)
      AgeKeptVersions(W, C.DestPath(), C.EName());
    QString reset;
    if (C.CompareState != cnArchiveBit && s.ResArchiv && C.ArchiveFlag && !State.Simulate) {
      bool failed = false;
      const int err = ResetSourceArchive(C.SourcePath(), Found.LastWriteTime, Info.Size, failed);
      if (!failed)
        reset = QStringLiteral(" (A)");
      else
        Log.WriteErrorToLog(TLogLevel::LongWarning, QStringLiteral("B"),
                            FileErrorMessage(MakeFileError(fecAttributes, fesWarning),
                                             C.SourcePath(), FileAttrToStr(Info.Attr)),
                            err);
    }
    LogUpToDate(C, Info, reset);
  }
  // Last: the attributes' step may have given the copy its owner's write
  // bit, and judges the copy by the attributes it was listed with.
  if (C.ModeDiffers && !State.Simulate)
    SetCopyMode(W, C);
}

TCopyProps &TRunWalkDecision::BeginSingleCopy(TWalkCall &W, const TSingleCopy &C,
                                              const TFindData &Found, const TFileInfo &Info) {
  const TTaskSettings &s = Model.Settings;
  TCopyProps &p = NewCopyProps(W, Found, Info, C.SourcePath());
  p.DName = C.DestPath();
  p.EName = C.EName();
  p.DExist = C.Exist;
  p.LwTime = C.OldFileTime;
  p.Form = C.Form;
  p.ArchiveFlag = C.ArchiveFlag;
  // A local worker replaces an old copy itself, at once and only when the
  // new one is complete; a kept old copy must first be moved, and an upload
  // is never complete before its end, so the new copy then waits under a
  // temporary name. That name is taken when a source file of that name has
  // it for its own copy (locally only when a file holds it now; an upload
  // deletes what an interrupted run left there).
  p.TName = Destination.Walk().WaitingName(p.EName, C.Exist && s.KeepBak, C.SourcePath(), C.Suffix);
  if (LogWants(Log, TLogLevel::Verbose)) {
    // (The walk took the files' local times for the detailed log.)
    const QString sourceTime = TimeStampToStr(Info.DateTime);
    LogCopyStart(C.RelName(), Info, sourceTime, p.TName, C.Form,
                 CompareStateText(C.CompareState, C.ShownSize, OldCopyTimeText(C)));
  }
  Progress.UpdatePrompt(ssFile, QString(), C.SourcePath(), Info.Size);
  // The file's own action replaces what the walk said of its folder ("is
  // being scanned:"): a copy that ran ahead of the walk reports nothing.
  Progress.SetAction(C.Form.Packs() ? acCompress : (C.Form.Encrypt ? acEncrypt : acCopy));
  return p;
}

bool TRunWalkDecision::StartLocalCopy(TWalkCall &W, const TFileInfo &Info, bool &EndWalk) {
  TCopyProps &p = W.Props;
  if (!IsSamePath(W.DestDir, WalkValues.CurDir)) {
    // A folder the walk entered that still stands at its place is not asked
    // for again; one gone since is made anew, or its failure told.
    if (!State.Simulate && !FDest.EnteredForCopies(W) &&
        !FileOps.CreateDestDir(W.DestDir, true, W.SrcDir)) {
      Results.AddErrors();
      W.SkipFiles = true;
      return false;
    }
    // The folder's times are set once, after its files (TidyDestFolder).
    WalkValues.CurDir = W.DestDir;
  }
  if (p.DExist && p.TName != p.EName && !State.Simulate)
    (void)FileOps.DeleteInDest(p.TName); // a name that is not there is nothing to delete
  if (!p.Form.Packs() && Info.Size >= FourGiB && GetFreeDiskSpace(W.DestDir) <= Info.Size) {
    Log.WriteErrorToLog(
        QStringLiteral("B"),
        SafeFormat(_("Not enough free space on \"%s\" to copy file \"%s\""), {W.DestDir, p.EName}) +
            QStringLiteral(" (") + SizeToText(Info.Size) + u')');
    Results.AddErrors();
    return true;
  }
  p.Valid = true;
  if (State.Simulate)
    EndWalk = !JudgeFile(W, flCopied); // nothing is written: reported as the copy it would be
  else
    StartFileCopy(W);
  return true;
}

bool TRunWalkDecision::JudgeFile(TWalkCall &W, int FileState) {
  const TCopyVerdict answer = Run.EvaluateCopyResult(W, FileState, W.Props);
  W.Props.Valid = false;
  if (answer == cvEndWalk)
    return false;
  FWalkProgress.ShowFileProgress();
  return true;
}

// ---- Log lines, the selection and the hand-off to the copy -------------------------

void TRunWalkDecision::LogCopyStart(const QString &RelName, const TFileInfo &Info,
                                    const QString &SourceTime, const QString &TName,
                                    const TFormChoice &Form, const QString &Tail) {
  Log.WriteToLog(TLogLevel::Verbose,
                 QStringLiteral("      ") +
                     SafeFormat(GetCopyActionText(false, Form.Packs(), Form.Encrypt),
                                {RelName, SizeToText(Info.Size), TName}) +
                     QStringLiteral(" [") + GetCopyOptionLetters(Form) + u']');
  Log.WriteToLog(TLogLevel::Verbose, BlankStr(10) + FileAttrToStr(Info.Attr) + u' ' + SourceTime +
                                         QStringLiteral(" -> ") + Tail);
}

QString TRunWalkDecision::CompareStateText(TCompareState CompareState, qint64 DestSize,
                                           const QString &DestTime) {
  if (CompareState == cnNone)
    return _("not present");
  if (CompareState == cnArchiveBit)
    return _("Archive mark is set");
  if (DestSize >= 0)
    return u'(' + SizeToText(DestSize) + u')';
  return DestTime;
}

const QString &TRunWalkDecision::WorkerTempDir() {
  if (!FWorkerTempDirKnown) {
    FWorkerTempDirKnown = true;
    const QString wanted = ProgramContext().ProgSettings.Directories.TempDir;
    FWorkerTempDir = wanted.isEmpty() ? QString() : GetUsableDir(wanted, QString());
  }
  return FWorkerTempDir;
}

bool TRunWalkDecision::WalkWouldSelect(const TExtensionList &Entry, const TFindData &Found,
                                       const TSelectionContext &Context, bool &Compress) const {
  const TTaskSettings &s = Model.Settings;
  const bool archiveRule =
      s.UseArchiv && (s.ArchFile || State.ClearDest || IsZipDestMode(s.DestMode));
  if (Found.Kind != fkRegular || IsLockFileName(Found.Name) ||
      (archiveRule && (Found.Attr & faArchive) == 0))
    return false;
  // Local times only for a selection by date, as the walk's own look.
  TFileInfo info;
  WalkFileInfo(info, Found, SelectsByDate(Entry, Context));
  if (!FShared.WalkTypes->Selected(Found.Name) || !kelbrin::IsFileSelected(info, Entry, Context))
    return false;
  Compress = PacksFile(s, Found.Name);
  return true;
}

void TRunWalkDecision::StartFileCopy(TWalkCall &W) {
  TCopyProps &p = W.Props;
  TCopyOptions options = GetCopyOptions(p.Form);
  if (p.TName == p.EName && p.DExist)
    options.Include(coOverwrite);
  if (FShared.Prefetch) {
    Supervisor.ResetWatchdog();
    std::unique_ptr<TPendingCopy> ahead =
        FShared.Prefetch->Take(W.PrefetchBase + W.FileIndex, p.RName, p.TName, options,
                               [this] { return Supervisor.TimedOut(); });
    if (ahead) {
      // Its copy is put in place when the run waits for it (WaitForCopyThread).
      Supervisor.ResetWatchdog();
      WalkValues.PendingCopy = std::move(ahead);
      return;
    }
  }
  const int bufferSize = Model.Settings.TaskBufferSize;
  std::unique_ptr<TCopyThread> worker =
      FShared.CopyWorkerFactory
          ? FShared.CopyWorkerFactory(p.RName, p.TName, State.Encryption.get(), options, bufferSize,
                                      TThreadPriority(State.CopyPriority))
          : std::make_unique<TWinCopyThread>(p.RName, p.TName, State.Encryption.get(), options,
                                             bufferSize, TThreadPriority(State.CopyPriority));
  // The task's folder for temporary files; the worker's own default is the
  // program's private folder.
  if (!WorkerTempDir().isEmpty())
    worker->SetTempDir(WorkerTempDir());
  // The worker need not look the source up again when the walk has just
  // listed it as a regular file (not a link it followed).
  if (W.Current && W.Current->Kind == fkRegular && W.SrcDir + W.Current->Name == p.SName &&
      p.RName == p.SName && !FShared.CopyWorkerFactory)
    worker->SetSourceData(*W.Current, WalkValues.WalkFileArchive);
  // The source opened, and the copy made and put in place, by their names in
  // the open folders, as the copies that run ahead do.
  if (!FShared.CopyWorkerFactory) {
    if (const TOpenFolderRef &source = SourceOpenOf(W))
      FShared.WalkFolders.Keep(source);
    if (const QStringView folder = FolderPart(p.RName); !folder.isEmpty())
      (void)FShared.WalkFolders.Get(folder);
  }
  if (const QStringView folder = FolderPart(p.TName); !folder.isEmpty())
    FDest.NoteDestFolder(W, FShared.WalkFolders.Get(folder));
  if (!FShared.CopyWorkerFactory)
    worker->SetOwnFolders(FShared.WalkFolders);
  if (TCopiesOpenerRef copies = Destination.CopiesOpener())
    worker->SetCopiesOpener(std::move(copies));
  else
    worker->SetWriterOpener(Destination.WorkerOpener(p.TName));
  worker->SetVerifyDelay(
      quint32(std::max(0, ProgramContext().ProgSettings.OtherSettings.MaxWaitTime)));
  // The worker may outlive the walk object (it is the run's): it reports
  // to the supervisor itself.
  worker->SetOnProgress(
      [&supervisor = Supervisor](TFileAction action, qint64 count, bool speedLimit) {
        supervisor.Report(action, count, speedLimit);
      });
  Supervisor.BeginTransfer();
  Supervisor.ResetWatchdog();
  worker->Start();
  WalkValues.CopyThread = std::move(worker);
}

bool TRunWalkDecision::CompletePendingCopy(TWalkCall &W) {
  while ((WalkValues.CopyThread || WalkValues.PendingCopy) && W.Props.Valid) {
    const int copiedBefore = Results.Counters().CopiedCount;
    const int state = Run.FinishFileCopy(W, W.Props);
    const TCopyVerdict answer = Run.EvaluateCopyResult(W, state, W.Props);
    if (Results.Counters().CopiedCount > copiedBefore)
      W.Copied.push_back(
          {TFileId{WalkValues.CopyFolder.first, WalkValues.CopyFolder.second}, W.Props.EName});
    if (answer == cvCopyAgain) {
      StartFileCopy(W); // the same file again, onto the new medium
      continue;
    }
    W.Props.Valid = false;
    if (answer == cvEndWalk)
      return false;
    FWalkProgress.ShowFileProgress();
  }
  W.Props.Valid = false;
  return true;
}

// ---- Folder times and kept versions ---------------------------------------------

bool TRunWalkDecision::SetFolderTimes(const QString &Dir, const TFileTimestamps &Ts, bool CheckTime,
                                      const TFileMeta *Current, const QString &Place) {
  const bool allTimes = Model.Settings.CreationTime;
  const bool alreadySet =
      Current && Current->Kind == fkDirectory &&
      FileTimestampsAreSet(Ts, CheckTime, allTimes, Current->ATime, Current->MTime);
  const auto set = [&] {
    return Place.isEmpty() ? XlSetDirTimestamps(Dir, Ts, CheckTime, allTimes)
                           : SetFileTimestamps(Place, Ts, CheckTime, allTimes, true);
  };
  if (const int err = alreadySet ? 0 : set(); err != 0) {
    Log.WriteErrorToLog(TLogLevel::LongWarning, QStringLiteral("B"),
                        FileErrorMessage(MakeFileError(fecTimeStamp, fesWarning), Dir), err);
    Results.AddWarning();
    return false;
  }
  if (Log.CurrentLogMode() == lgVerbose)
    Log.WriteToLog(
        TLogLevel::Verbose,
        QStringLiteral("      ") +
            SafeFormat(_("Set timestamp: \"%s\" => %s"),
                       {Dir, TimeStampToStr(FileTimeToLocalDateTime(Ts.LastWriteTime))}));
  return true;
}

int TRunWalkDecision::ResetSourceArchive(const QString &Path, qint64 WriteTime, qint64 Size,
                                         bool &Failed) {
  Failed = false;
  const int err = ClearArchiveIfUnchanged(Path, WriteTime, Size);
  if (err == 0)
    return 0;
  if (err == ERROR_NOT_SUPPORTED) {
    // The file system keeps no stamps: every file counts as changed. Said once.
    if (!FArchiveStampWarned) {
      FArchiveStampWarned = true;
      Log.WriteToLog(TLogLevel::Short,
                     QStringLiteral("  *** ") +
                         SafeFormat(_("The archive mark cannot be reset on \"%s\": every "
                                      "file will be backed up again"),
                                    {GetParentDir(Path)}));
    }
    return 0;
  }
  Failed = true;
  Results.AddErrors();
  return err;
}

void TRunWalkDecision::AgeKeptVersions(const TWalkCall &W, const QString &DestPath,
                                       const QString &EName) {
  const TSecSettings &sec = Model.Settings.BakSec;
  if (sec.AgeInWeeks < 1 || sec.DirMode == sdRootDate || State.Simulate)
    return;
  const TWalkRun::TKeptPlace place = Run.KeptPlaceOf(W, W.DestDir, DestPath, EName);
  TDestStore &store = *place.Store;
  // No kept-copy folder: nothing was kept (a look in the file's folder,
  // which on a server costs no command).
  TStoreEntry entry;
  if (place.Folder != StoreParent(place.Current) &&
      !(store.Stat(place.Folder, entry).Ok() && entry.Kind == skFolder && !entry.IsLink))
    return;
  if (sec.MaxHist < 2) {
    const QString mask = (sec.DirMode != sdNone && sec.FileSuffix.isEmpty())
                             ? QString()
                             : MakeSuffixMask(u'.' + sec.FileSuffix);
    FileOps.DeleteOldKeptCopies(store, place.Folder, AddNameSuffix(place.Name, mask) + place.Ext,
                                false);
  } else {
    const double limit = FileOps.KeptCopyAgeLimit();
    const QString pattern = u'.' + sec.FileSuffix;
    const int digits = sec.MaxHist < 10 ? 1 : 2;
    auto nameOf = [&](int n, int width) {
      QString suffix = pattern;
      suffix.replace(u'#', QStringLiteral("%1").arg(n, width, 10, QChar(u'0')));
      return JoinStorePath(place.Folder, AddNameSuffix(place.Name, suffix) + place.Ext);
    };
    for (int n = sec.MaxHist; n >= sec.MinHist && n >= 1; --n) {
      QString kept = nameOf(n, digits);
      bool there = store.Stat(kept, entry).Ok();
      if (!there && n < 10 && digits == 2) {
        kept = nameOf(n, 1);
        there = store.Stat(kept, entry).Ok();
      }
      TDateTime age = 0;
      if (there && entry.Kind == skFile && entry.LocalTime > 0 &&
          TryFileTimeToDateTime(entry.LocalTime, age) && age <= limit)
        (void)FileOps.DeleteKeptCopy(store, kept, false, false);
    }
  }
  // The walk goes on in the file's folder (a server's, on the same connection).
  if (!Destination.Traits().WorksAhead) {
    bool back = false;
    (void)Destination.Store().UseFolder(W.DestFolder, false, back);
  }
}

} // namespace kelbrin
