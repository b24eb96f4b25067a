// The hand-off of copies to an FTP destination (TRunUpload): the server
// folder the run works in, the uploads of whole files and split archives with
// the supervision of their workers, and the run's private folder for archives
// on their way to the server.

#include "run/RunUpload.h"

#include "copyengine/ExtFileTools.h"
#include "copyengine/FormCodec.h"
#include "copyengine/ZipNames.h"
#include "copyengine/ZipUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/XlFileUtils.h"
#include "network/FtpTexts.h"
#include "network/FtpUtils.h"
#include "run/RunDestUploads.h"
#include "run/RunDestination.h"
#include "run/RunState.h"
#include "run/RunSupervisor.h"
#include "run/RunTypes.h"
#include "run/RunUtils.h"
#include "store/DestStore.h"
#include "store/LocalStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QTemporaryDir>

namespace kelbrin {

namespace {

// How long a wait for an FTP worker sleeps between two looks at the user's
// requests and the watchdog.
constexpr int UploadWaitSliceMs = 50;

const QString UploadWorkPattern = QStringLiteral("KlFtpZip-");
const QString UploadWorkLockName = QStringLiteral("/.kllock");

QString UploadWorkBase() {
  return GetUsableDir(ProgramContext().ProgSettings.Directories.TempDir, GetProgramTempDir());
}

} // namespace

TRunUpload::TRunUpload(const TUploadInputs &Inputs) : FIn(Inputs) {}

TRunUpload::~TRunUpload() = default;

// ---- Server folders ------------------------------------------------------------------

qint64 TRunUpload::ServerCopyTime(const QString &Source, bool CheckTime) const {
  const qint64 time = GetFileWriteTime(Source);
  if (!CheckTime)
    return time;
  // A source dated more than a day ahead would look newer than every later
  // version of it: its copy gets the run's time.
  constexpr qint64 unixEpochTicks = 116444736000000000LL; // 1970 as FILETIME
  const qint64 now = FIn.Host.Now().toMSecsSinceEpoch() * 10000 + unixEpochTicks;
  constexpr qint64 dayTicks = 864000000000LL;
  return time > now + dayTicks ? now : time;
}

QString TRunUpload::PathOf(const QString &SubPath) const {
  return JoinFtpPath(FIn.Destination.StoreBase(), SubPath);
}

void TRunUpload::RemoveStaleWorkFolders() {
  if (FIn.State.Simulate)
    return;
  const QDir base(UploadWorkBase());
  const QFileInfoList found =
      base.entryInfoList({UploadWorkPattern + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
  for (const QFileInfo &info : found) {
    const QString dir = info.absoluteFilePath();
    if (FWorkDir && IsSamePath(dir, FWorkDir->path()))
      continue;
    // A folder made after this run began may belong to a run that has not
    // taken its lock yet.
    if (info.lastModified() >= FIn.State.StartTime)
      continue;
    QLockFile lock(dir + UploadWorkLockName);
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
      continue; // a living run holds it
    lock.unlock();
    // Through a store on the private base folder: no link followed.
    TLocalStore work(base.absolutePath());
    int removed = 0;
    if (work.DeleteTree(info.fileName(), false, removed).Ok())
      FIn.Log.WriteToLog(TLogLevel::Verbose,
                         QStringLiteral("      ") +
                             SafeFormat(_("Left over by an ended run and deleted: \"%s\""), {dir}));
  }
}

QString TRunUpload::WorkFolder() {
  if (!FWorkDir) {
    const QString base = UploadWorkBase();
    auto dir = std::make_unique<QTemporaryDir>(AddPathDelimiter(base) + UploadWorkPattern +
                                               QStringLiteral("XXXXXX"));
    if (!dir->isValid()) {
      FIn.Log.WriteErrorToLog(
          QStringLiteral("B"),
          SafeFormat(_("Could not create directory: \"%s\""),
                     {AddPathDelimiter(base) + UploadWorkPattern + QStringLiteral("XXXXXX")}),
          dir->errorString(), QString());
      return QString();
    }
    FWorkLock = std::make_unique<QLockFile>(dir->path() + UploadWorkLockName);
    (void)FWorkLock->tryLock(0);
    FWorkDir = std::move(dir);
  }
  return FWorkDir->path();
}

void TRunUpload::ReleaseWorkFolder() {
  FWorkLock.reset();
  FWorkDir.reset();
}

// ---- Workers -------------------------------------------------------------------------

int TRunUpload::WaitForWorker(QString &ErrMsg, qint64 &FileSize) {
  ErrMsg.clear();
  FileSize = 0;
  if (!FIn.Worker)
    return 0;
  FIn.Worker->SetOnProgress([this](TFileAction action, qint64 count, bool speedLimit) {
    FIn.Supervisor.Report(action, count, speedLimit);
  });
  FIn.Supervisor.BeginTransfer();
  FIn.Supervisor.ResetWatchdog();
  FIn.Worker->Start();
  bool timedOut = false;
  while (!FIn.Worker->WaitFor(UploadWaitSliceMs)) {
    if (FIn.Supervisor.TimedOut()) {
      timedOut = true;
      break;
    }
  }
  int result;
  if (timedOut) {
    // The worker uses the run's one connection: it is stopped (its transfer
    // aborted, which ends every blocking call at once) and waited for, so
    // that nothing else ever talks on the connection while it still does.
    FIn.Worker->CancelThread();
    FIn.Worker->WaitFor(-1);
    result = feFtpTimeout;
    (void)FIn.Destination.Store().TakeFailureDetail();
  } else {
    result = FIn.Worker->ErrorCode();
    const QString server = FIn.Destination.Store().TakeFailureDetail();
    if (result != 0)
      ErrMsg = FIn.Worker->SysErrorMsg().isEmpty() ? server : FIn.Worker->SysErrorMsg();
  }
  FileSize = FIn.Destination.Uploads().WorkerBytes(*FIn.Worker);
  FIn.Worker.reset();
  FIn.Progress.SetStepProgress(100);
  return result;
}

int TRunUpload::WaitForCompare() {
  QString message;
  qint64 size = 0;
  return WaitForWorker(message, size);
}

int TRunUpload::EnterWorkerFolder(const QString &Folder, QString &Message) {
  return FIn.Destination.Uploads().EnterFolder(Folder, Message);
}

int TRunUpload::UploadFile(const QString &Source, const QString &DestDir, const QString &Temp,
                           TEncryption *Encryption, const TFormChoice &Form, QString &ErrMsg,
                           qint64 &Written) {
  ErrMsg.clear();
  Written = 0;
  const TTaskSettings &s = FIn.Task;
  FIn.Worker = FIn.Destination.Uploads().UploadWorker(FIn.Destination.StorePath(DestDir), Temp,
                                                      Source, Encryption, Form, s.TaskBufferSize,
                                                      TThreadPriority(FIn.State.CopyPriority));
  if (!FIn.Worker)
    return FtpErrConnect; // a folder outside the base folder, or no server
  return WaitForWorker(ErrMsg, Written);
}

int TRunUpload::VerifyFile(const QString &Temp, const QString &Local, qint64 Size,
                           TEncryption *Encryption, const TFormChoice &Form) {
  const TTaskSettings &s = FIn.Task;
  FIn.Worker =
      FIn.Destination.Uploads().CompareWorker(Temp, Local, Size, Encryption, Form, s.TaskBufferSize,
                                              TThreadPriority(FIn.State.CopyPriority));
  if (!FIn.Worker)
    return FtpErrConnect;
  return WaitForCompare();
}

void TRunUpload::NoteUploaded(const QString &Path, qint64 Size) {
  FIn.Destination.Uploads().NoteUploaded(Path, Size);
}

// ---- Uploads of whole files and archives ----------------------------------------------

int TRunUpload::Upload(const QString &Source, const QString &DestDir, const QString &DestName,
                       int &Count, qint64 &Size, bool DeleteSource,
                       const std::function<bool()> &MakeRoom) {
  int segments = 0;
  try {
    segments = GetZipSegmentCount(Source);
  } catch (const EKlError &) {
    segments = 0; // no archive end record: a file of its own
  }
  Size = GetZipArchiveSize(Source);
  Count = segments + 1;
  const QString temp = AddNameSuffix(DestName, QStringLiteral(".tmp"));
  std::vector<TPart> parts;
  for (int i = 0; i < segments; ++i)
    parts.push_back(
        {GetZipSegmentName(Source, i), GetZipSegmentName(temp, i), GetZipSegmentName(DestName, i)});
  parts.push_back({Source, temp, DestName});

  // The server's side goes through the store (the staging names cleared,
  // the older archive's names freed, the renames and the clean-up); the
  // data through a worker on the store's connection.
  int result = 0;
  bool created = false;
  TDestStore &store = FIn.Destination.Store();
  const QString folder = FIn.Destination.StorePath(DestDir);
  if (!store.UseFolder(folder, true, created).Ok()) {
    result = FtpErrConnect;
    FIn.Log.WriteErrorToLog(TLogLevel::Short, QStringLiteral("B"), FileErrorMessage(result, temp),
                            store.TakeFailureDetail(), QString());
  }
  size_t sent = 0;
  if (result == 0)
    result = UploadParts(parts, DestDir, !created, sent);
  // All parts are there: now the older archive goes and the new one takes
  // its names, the segments first.
  bool keepTemps = false;
  if (result == 0)
    result = PlaceParts(parts, folder, MakeRoom, keepTemps);
  if (result != 0 && !keepTemps && store.Reachable().Ok()) {
    for (size_t i = 0; i < sent; ++i)
      if (TStoreEntry entry; store.Stat(JoinStorePath(folder, parts[i].Temp), entry).Ok())
        (void)store.DeleteFile(JoinStorePath(folder, parts[i].Temp));
  }
  store.DropListing(folder);
  (void)store.TakeFailureDetail();
  if (DeleteSource)
    for (const TPart &part : parts)
      if (XlFileExists(part.Local, false))
        (void)DeleteLocalFile(part.Local);
  return result;
}

int TRunUpload::UploadParts(const std::vector<TPart> &Parts, const QString &DestDir,
                            bool ClearStaging, size_t &Sent) {
  TDestStore &store = FIn.Destination.Store();
  const QString folder = FIn.Destination.StorePath(DestDir);
  int result = 0;
  QString message;
  for (Sent = 0; result == 0 && Sent < Parts.size(); ++Sent) {
    const TPart &part = Parts[Sent];
    const QString staged = JoinStorePath(folder, part.Temp);
    FIn.Progress.SetPrompt(part.Final);
    if (FIn.Progress.Stopped())
      return MakeFileError(fecUserBreak);
    if (TStoreEntry entry; ClearStaging && store.Stat(staged, entry).Ok() && entry.Kind == skFile &&
                           !store.DeleteFile(staged).Ok())
      result = feNotDeleted;
    qint64 written = 0;
    if (result == 0)
      result = EnterWorkerFolder(folder, message);
    if (result == 0)
      result = UploadFile(part.Local, DestDir, part.Temp, nullptr, TFormChoice{}, message, written);
    if (result == 0 && FIn.Task.Verify)
      result = VerifyFile(part.Temp, part.Local, written, nullptr, TFormChoice{});
    if (result == 0) {
      NoteUploaded(staged, written); // the folder's listing holds the new part
      continue;
    }
    if (message.isEmpty())
      message = store.TakeFailureDetail();
    FIn.Log.WriteErrorToLog(TLogLevel::Short, QStringLiteral("B"),
                            FileErrorMessage(result, part.Temp), message, QString());
    ++Sent; // this one may have left a part on the server
    break;
  }
  return result;
}

int TRunUpload::PlaceParts(const std::vector<TPart> &Parts, const QString &Folder,
                           const std::function<bool()> &MakeRoom, bool &KeepTemps) {
  TDestStore &store = FIn.Destination.Store();
  if (MakeRoom) {
    if (!MakeRoom()) {
      KeepTemps = true;
      return feTempNotRenamed;
    }
  } else {
    // The older archive's names from one listing; a failure shows as the
    // rename's.
    TStoreListing listing;
    (void)store.List(Folder, listing);
    QSet<QString> names;
    for (const TStoreEntry &entry : listing.Entries)
      if (entry.Kind == skFile)
        names.insert(entry.Name);
    const QString &name = Parts.back().Final;
    for (int i = 0; i < 99; ++i)
      if (const QString old = GetZipSegmentName(name, i); names.contains(old))
        (void)store.DeleteFile(JoinStorePath(Folder, old));
    if (names.contains(name))
      (void)store.DeleteFile(JoinStorePath(Folder, name));
  }
  for (const TPart &part : Parts) {
    const TStoreResult r =
        store.Rename(JoinStorePath(Folder, part.Temp), JoinStorePath(Folder, part.Final));
    if (r.Ok())
      continue;
    KeepTemps = true; // what was uploaded stays under its temporary name
    FIn.Log.WriteErrorToLog(
        TLogLevel::Short, QStringLiteral("B"),
        SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), part.Temp, part.Final}),
        StoreFailureDetail(r), QString());
    return feTempNotRenamed;
  }
  return 0;
}

} // namespace kelbrin
