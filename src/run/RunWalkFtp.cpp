// The walk on an FTP server: the server folder of each walked folder, the
// copy decision for one file against the folder's listing, its upload under
// a temporary name (one more attempt after a broken connection), its
// verification, the old copy kept as a numbered or dated version (or
// deleted) once the new one is there, the rename to the final name and the
// source's time on it; link files; the kept generations of whole archives
// on the server; clearing a folder for a full new copy.

#include "run/RunWalkFtp.h"

#include "copyengine/FormCodec.h"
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
#include "network/FtpTexts.h"
#include "network/FtpUtils.h"
#include "run/RunCompletion.h"
#include "run/RunDestPlaces.h"
#include "run/RunDestUploads.h"
#include "run/RunDestWalk.h"
#include "run/RunDestination.h"
#include "run/RunExitCode.h"
#include "run/RunFileOps.h"
#include "run/RunHost.h"
#include "run/RunListing.h"
#include "run/RunMail.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunSupervisor.h"
#include "run/RunSync.h"
#include "run/RunUpload.h"
#include "run/RunUtils.h"
#include "run/RunWalkDecision.h"
#include "run/RunWalkProgress.h"
#include "run/RunWalkState.h"
#include "run/RunZip.h"
#include "store/DestStore.h"
#include "store/UploadAhead.h"
#include "task/BackupLog.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"

#include <QBuffer>
#include <QHash>
#include <QSet>

namespace kelbrin {

namespace {

const QString DetailPrefix = QStringLiteral("   => ");

// Uploads ahead of the walk: further connections, and how many files ahead.
constexpr int AheadConnections = 2;
constexpr size_t AheadWindow = 16;

// The time of the old copy at path on the server (Server, 0 unknown)
// against the source's (Source) within Delta seconds: cnNone when the
// server cannot tell, cnTimesDiffer when it is older, cnSameTime within
// the tolerance, else 3 (newer).
TCompareState ServerTimeAgainst(TDestStore &Store, const QString &Path, TDateTime Source, int Delta,
                                TDateTime &Server) {
  (void)Store.FileDays(Path, Server);
  return TCompareState(CompareServerTime(Server, Source, Delta));
}

} // namespace

TRunWalkFtp::TRunWalkFtp(const TWalkContext &Context, TRunWalkDecision &Decision,
                         TRunWalkProgress &WalkProgress)
    : TWalkContext(Context), FDecision(Decision), FWalkProgress(WalkProgress) {}

TRunWalkFtp::~TRunWalkFtp() = default;

void TRunWalkFtp::EndWalk() {
  FFtpAhead.reset();
}

// ---- Uploads ahead of the walk -------------------------------------------------------

void TRunWalkFtp::BeginFtpAhead(TWalkCall &W, const std::vector<TFindData> &Files) {
  const TTaskSettings &s = Model.Settings;
  // Plain copies into a folder that held nothing before (so that nothing
  // there can be in the way of a temporary name), under names the walk
  // gives unchanged.
  if (!W.DestFresh || State.Simulate || W.SkipFiles || !Destination.Uploads().Offered() ||
      !Destination.Store().Reachable().Ok() || IsZipDestMode(s.DestMode) ||
      !CodecFor(FDecision.RunForm()).Plain() || s.DelDir || s.FnMode != tcNone ||
      s.ReplMode == cpSimple || Destination.Uploads().ChangesNames() ||
      !State.ReplSourceDrv.isEmpty() || Files.size() < 2)
    return;
  if (!FFtpAhead) {
    // Further connections beside the run's, made with its settings: the
    // uploads' own, not the store's.
    FFtpAhead = Destination.Uploads().UploadAhead(AheadConnections, AheadWindow);
    FFtpAhead->Paused = [this] { return Progress.Paused(); };
  }
  if (!FFtpAhead->Usable())
    return;
  // A temporary name that is also a name of the folder is never written
  // ahead (nor names that differ only in case: a server may take them for
  // one).
  QHash<QString, int> names;
  for (const TFindData &found : Files)
    ++names[found.Name.toLower()];
  const TSelectionContext context = Run.SelectionContext();
  std::vector<TUploadAhead::TItem> items(Files.size());
  size_t planned = 0;
  for (size_t i = 0; i < Files.size(); ++i) {
    const TFindData &found = Files[i];
    bool compress = false;
    if (found.Size > TUploadAhead::SmallFileLimit || names.value(found.Name.toLower()) != 1 ||
        !IsSafeServerName(found.Name) || !IsSafeServerName(found.Name + QStringLiteral(".~tmp")) ||
        !FDecision.WalkWouldSelect(W.Entry, found, context, compress) || compress)
      continue;
    // The walk's temporary name (BeginSingleCopy).
    QString temp = found.Name + QStringLiteral(".tmp");
    if (names.contains(temp.toLower()))
      temp = found.Name + QStringLiteral(".~tmp");
    if (names.contains(temp.toLower()))
      continue;
    items[i] = {W.SrcDir + found.Name, temp};
    ++planned;
  }
  if (planned < 2)
    return;
  FFtpAhead->Begin(W.DestShown, std::move(items));
  FFtpAheadOpen = true;
}

void TRunWalkFtp::EndFtpAhead(TWalkCall &W) {
  if (!FFtpAheadOpen)
    return;
  FFtpAheadOpen = false;
  const QStringList left = FFtpAhead->End(Progress.Stopped());
  if (left.isEmpty() || !Destination.Reachable())
    return;
  // Uploads ahead the walk did not take go, as the walk's own failed
  // uploads do; the folder is listed again to see which are there.
  TDestStore &store = Destination.Store();
  const QString &folder = W.DestFolder;
  store.DropListing(folder);
  for (const QString &name : left)
    if (TStoreEntry entry;
        store.Stat(JoinStorePath(folder, name), entry).Ok() && entry.Kind == skFile)
      (void)store.DeleteFile(JoinStorePath(folder, name));
  (void)store.TakeFailureDetail();
}

// ---- One file ----------------------------------------------------------------------

bool TRunWalkFtp::CopyThroughStore(TWalkCall &W, TSingleCopy &C, const TFindData &Found,
                                   const TFileInfo &Info) {
  const TTaskSettings &s = Model.Settings;
  // A server's files count as soon as they are examined, a refused one too.
  Results.AddFile(Info.Size);
  if (const QString refused = Destination.Walk().RefusedNameText(C.EName(), C.RelName());
      !refused.isEmpty() || !IsSafeServerName(C.EName() + QStringLiteral(".~tmp"))) {
    // A name that would leave its folder on the server, or reach it with
    // other bytes than the source's, is never sent.
    Log.WriteErrorToLog(
        QStringLiteral("B"),
        refused.isEmpty() ? Destination.Walk().RefusedNameText(QString(), C.RelName()) : refused);
    Results.AddSkipped(Info.Size);
    return true;
  }
  CheckFtpCopy(W, C, Info);
  if (!C.Copy) {
    // A server copy keeps what it has (no attributes or archive bits); its
    // kept versions age as a local copy's do.
    if (C.Exist && s.KeepBak && !State.Simulate)
      FDecision.AgeKeptVersions(W, C.DestPath(), C.EName());
    FDecision.LogUpToDate(C, Info, QString());
    FWalkProgress.ShowFileProgress();
    return true;
  }
  // (No copy is in flight here: an upload finishes within its file's step.)
  if (!FDecision.CompletePendingCopy(W))
    return false;
  if (Progress.Stopped())
    return true;
  (void)FDecision.BeginSingleCopy(W, C, Found, Info);
  return UploadSingleCopy(W);
}

void TRunWalkFtp::CheckFtpCopy(const TWalkCall &W, TSingleCopy &C, const TFileInfo &Info) {
  const TTaskSettings &s = Model.Settings;
  // A packed copy's size on the server says nothing about the source's.
  const bool packed = !C.Codec->Plain();
  const TDateTime sourceTime = FileTimeToLocalDateTime(Info.FileTime);
  // The old copy as the folder's listing holds it.
  TDestStore &store = Destination.Store();
  const QString old = JoinStorePath(W.DestFolder, C.EName());
  TStoreEntry listed;
  C.Exist = !W.DestFresh && store.Lookup(old, listed).Ok();
  if (s.UseArchiv) {
    if (C.Exist) {
      C.CompareState = cnArchiveBit;
      C.Copy = C.ArchiveFlag;
    } else {
      C.Copy = (s.ArchFile || State.ClearDest) ? C.ArchiveFlag : true;
    }
  } else if (C.Exist) {
    if (s.CompareMode == 3 && packed) {
      C.Copy = false;
    } else {
      C.CompareState = s.CompareMode == 3 ? cnSameTime
                                          : ServerTimeAgainst(store, old, sourceTime, s.DeltaTime,
                                                              C.OldServerTime);
      if (C.CompareState == cnSameTime)
        C.Copy = s.CompareMode >= 2 && !packed && listed.Size != Info.Size;
      else
        C.Copy = s.CompareMode != 0 || C.CompareState < cnSameTime;
    }
  }
  if (C.CompareState == cnSameTime)
    C.ShownSize = Info.Size;
  if (LogWants(Log, TLogLevel::Verbose))
    Log.WriteToLog(TLogLevel::Verbose,
                   Indent6 + SafeFormat(_("File at FTP destination is being examined: \"%s\""),
                                        {Destination.Places().JoinFolder(W.DestShown, C.EName())}));
}

bool TRunWalkFtp::UploadSingleCopy(TWalkCall &W) {
  TCopyProps &p = W.Props;
  p.Valid = true;
  int state = flCopied;
  if (!State.Simulate) {
    const int code = FtpUploadFile(W, p);
    if (code == 0 || (code & fesWarning) != 0) {
      state = Run.PlaceNewCopy(W, p, code);
    } else {
      state = code;
      // What the upload left under the temporary name goes.
      TDestStore &store = Destination.Store();
      const QString staged = JoinStorePath(W.DestFolder, p.TName);
      if (TStoreEntry entry; store.Reachable().Ok() && store.Lookup(staged, entry).Ok())
        if (const TStoreResult r = store.DeleteFile(staged);
            !r.Ok() && r.Code != ERROR_FILE_NOT_FOUND)
          Log.WriteErrorToLog(QStringLiteral("B"),
                              SafeFormat(_("Error deleting file: \"%s\""), {p.TName}),
                              StoreFailureDetail(r), QString());
      (void)store.TakeFailureDetail();
    }
  }
  return FDecision.JudgeFile(W, state);
}

int TRunWalkFtp::FtpUploadFile(TWalkCall &W, TCopyProps &Props) {
  const TTaskSettings &s = Model.Settings;
  TDestStore &store = Destination.Store();
  const QString &folder = W.DestFolder;
  bool created = false;
  if (const TStoreResult r = store.UseFolder(folder, true, created); !r.Ok()) {
    Props.ErrMsg = store.TakeFailureDetail();
    if (r.Code == FtpErrConnect) {
      Destination.ConnectionLost(QStringLiteral("B"));
      return FtpErrClosed;
    }
    Log.WriteErrorToLog(QStringLiteral("B"), Destination.Walk().FolderFailedText(W.DestShown),
                        Props.ErrMsg, QString());
    W.SkipFiles = true; // the folder's other files cannot go there either
    return MakeFileError(fecCreate);
  }
  if (created) {
    W.DestFresh = true;
    Destination.Walk().LogFolderMade(Indent6, W.DestShown);
  }
  // What an interrupted run left under the temporary name goes first.
  const QString staged = JoinStorePath(folder, Props.TName);
  if (TStoreEntry entry; !W.DestFresh && store.Lookup(staged, entry).Ok())
    (void)store.DeleteFile(staged);
  int code = 0;
  qint64 written = 0;
  // An upload ahead of the walk, under this name from the source as it is now.
  bool ahead = false;
  if (FFtpAheadOpen) {
    const int timeout = Destination.Uploads().ReadTimeout();
    const int wait = timeout > 0 ? timeout : 60000;
    bool touched = false;
    ahead = FFtpAhead->Take(W.FileIndex, Props.RName, Props.TName, written, touched, wait,
                            [this] { return Progress.Stopped(); });
    if (ahead)
      code = Upload.EnterWorkerFolder(folder, Props.ErrMsg);
    else if (touched)
      Upload.NoteUploaded(staged, 0); // the walk's own now: replaced, or deleted after a failure
  }
  // Else the data goes through a worker of the store, on its connection.
  for (int attempt = 0; !ahead && attempt < 2; ++attempt) {
    code = Upload.EnterWorkerFolder(folder, Props.ErrMsg);
    if (code != 0)
      break;
    code = Upload.UploadFile(Props.RName, W.DestShown, Props.TName, State.Encryption.get(),
                             Props.Form, Props.ErrMsg, written);
    if (FileErrorCause(code) != fecFtpClosed || attempt == 1 || Progress.Stopped())
      break;
    // One more attempt after a pause, on a new connection.
    FileOps.PauseBeforeRetry(2000);
    Log.WriteToLog(TLogLevel::Verbose, DetailPrefix +
                                           _("FTP connection broken - try to reconnect") +
                                           QStringLiteral(" (") + DateTimeToStr(Host.Now()) + u')');
    if (!store.Reconnect(folder).Ok())
      break;
    if (TStoreEntry entry; store.Lookup(staged, entry).Ok())
      (void)store.DeleteFile(staged);
    Destination.Walk().LogFolderEntered(DetailPrefix, W.DestShown);
  }
  // The folder's listing holds the new file (the decisions of the next
  // files and the placing of this one go on with it).
  if (code == 0)
    Upload.NoteUploaded(staged, written);
  if (code == 0 && s.Verify) {
    if (LogWants(Log, TLogLevel::Verbose))
      Log.WriteToLog(TLogLevel::Verbose,
                     Indent6 + _("Verifying") + QStringLiteral(": \"") + Props.TName + u'"');
    code = Upload.VerifyFile(Props.TName, Props.RName, written, State.Encryption.get(), Props.Form);
    if (code != 0)
      Props.ErrMsg = store.TakeFailureDetail();
  }
  if (FileErrorCause(code) == fecFtpClosed)
    Log.WriteErrorToLog(QStringLiteral("B"), _(rsFtpConnectionLost), Props.ErrMsg, QString());
  return code;
}

} // namespace kelbrin
