// An FTP destination: the time of a new copy on the server, the run's
// private folder for archives on their way to the server, and the upload of
// whole files and split archives (RunFtpCopy) with the supervision of the
// FTP workers. The connection itself is the destination's
// (TRunDestination, RunDestinationFtp.cpp).

#include "run/RunWalkState.h"

#include "copyengine/ZipNames.h"
#include "copyengine/ZipUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/IniFileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/XlFileUtils.h"
#include "network/ExtFtp.h"
#include "network/FtpThreads.h"
#include "network/FtpUtils.h"
#include "store/FtpStore.h"
#include "task/LogPrefixes.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <cstring>

namespace kelbrin {

namespace {

// How long a wait sleeps between two looks at the user's requests and the watchdog.
constexpr int FtpWaitSliceMs = 50;

} // namespace

QString JoinFtpPath(const QString &dir, const QString &rel) {
  QString tail = rel;
  while (tail.startsWith(u'/'))
    tail.remove(0, 1);
  while (tail.endsWith(u'/'))
    tail.chop(1);
  if (tail.isEmpty())
    return dir;
  return ExcludeTrailingSlash(dir) + u'/' + tail;
}

// ---- Server paths and times --------------------------------------------------------------------

qint64 TBackupRun::ServerCopyTime(const QString &Source, bool CheckTime) const {
  const qint64 time = GetFileWriteTime(Source);
  if (!CheckTime)
    return time;
  // A source dated more than a day ahead would look newer than every later
  // version of it: its copy gets the run's time.
  constexpr qint64 unixEpochTicks = 116444736000000000LL; // 1970 as FILETIME
  const qint64 now = Host.Now().toMSecsSinceEpoch() * 10000 + unixEpochTicks;
  constexpr qint64 dayTicks = 864000000000LL;
  return time > now + dayTicks ? now : time;
}

QString TBackupRun::FtpPathOf(const QString &SubPath) const {
  return JoinFtpPath(FtpBaseDir, SubPath);
}

namespace {

const QString FtpWorkPattern = QStringLiteral("KlFtpZip-");
const QString FtpWorkLockName = QStringLiteral("/.kllock");

QString FtpWorkBase() {
  return GetUsableDir(ProgramContext().ProgSettings.Directories.TempDir, GetProgramTempDir());
}

} // namespace

void TBackupRun::RemoveStaleFtpWorkFolders() {
  if (Simulate)
    return;
  const QDir base(FtpWorkBase());
  const QFileInfoList found =
      base.entryInfoList({FtpWorkPattern + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
  for (const QFileInfo &info : found) {
    const QString dir = info.absoluteFilePath();
    if (FFtpWorkDir && IsSamePath(dir, FFtpWorkDir->path()))
      continue;
    // A folder made after this run began may belong to a run that has not
    // taken its lock yet.
    if (info.lastModified() >= StartTime)
      continue;
    QLockFile lock(dir + FtpWorkLockName);
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
      continue; // a living run holds it
    lock.unlock();
    if (QDir(dir).removeRecursively())
      Log.WriteToLog(3, QStringLiteral("      ") +
                            SafeFormat(_("Left over by an ended run and deleted: \"%s\""), {dir}));
  }
}

QString TBackupRun::FtpWorkFolder() {
  if (!FFtpWorkDir) {
    const QString base = FtpWorkBase();
    auto dir = std::make_unique<QTemporaryDir>(AddPathDelimiter(base) + FtpWorkPattern +
                                               QStringLiteral("XXXXXX"));
    if (!dir->isValid()) {
      Log.WriteErrorToLog(
          QStringLiteral("B"),
          SafeFormat(_("Could not create directory: \"%s\""),
                     {AddPathDelimiter(base) + FtpWorkPattern + QStringLiteral("XXXXXX")}),
          dir->errorString(), QString());
      return QString();
    }
    FFtpWorkLock = std::make_unique<QLockFile>(dir->path() + FtpWorkLockName);
    (void)FFtpWorkLock->tryLock(0);
    FFtpWorkDir = std::move(dir);
  }
  return FFtpWorkDir->path();
}

// ---- Workers -----------------------------------------------------------------------

int TBackupRun::WaitForFtpThread(QString &ErrMsg, qint64 &FileSize) {
  ErrMsg.clear();
  FileSize = 0;
  if (!CopyThread)
    return 0;
  CopyThread->SetOnProgress([this](TFileAction action, qint64 count, bool speedLimit) {
    CopyProgress(action, count, speedLimit);
  });
  Supervisor.BeginTransfer();
  ResetWatchdog();
  CopyThread->Start();
  bool timedOut = false;
  while (!CopyThread->WaitFor(FtpWaitSliceMs)) {
    if (CopyTimedOut()) {
      timedOut = true;
      break;
    }
  }
  int result;
  if (timedOut) {
    // The worker uses the run's one connection: it is stopped (its transfer
    // aborted, which ends every blocking call at once) and waited for, so
    // that nothing else ever talks on the connection while it still does.
    CopyThread->CancelThread();
    CopyThread->WaitFor(-1);
    result = feFtpTimeout;
    (void)Ftp->IndyError();
  } else {
    result = CopyThread->ErrorCode();
    const QString connection = Ftp->IndyError();
    if (result != 0)
      ErrMsg = CopyThread->SysErrorMsg().isEmpty() ? connection : CopyThread->SysErrorMsg();
  }
  if (const auto *writer = dynamic_cast<const TWriteFtpThread *>(CopyThread.get()))
    FileSize = writer->DestSize();
  else if (const auto *compare = dynamic_cast<const TCompareFtpThread *>(CopyThread.get()))
    FileSize = compare->DestSize();
  CopyThread.reset();
  Progress.SetStepProgress(100);
  return result;
}

int TBackupRun::WaitForFtpCompare() {
  QString message;
  qint64 size = 0;
  return WaitForFtpThread(message, size);
}

// ---- The store's connection for the workers -------------------------------------------

int TBackupRun::UploadConnection(const QString &Folder, TExtFtp *&Connection, QString &Message) {
  Connection = Ftp.get();
  auto *store = dynamic_cast<TFtpStore *>(&Dest());
  if (!store)
    return 0; // a store of a test: the run's own connection
  if (const TStoreResult r = store->WorkerConnection(Folder, Connection); !r.Ok()) {
    Message = StoreFailureDetail(r);
    return FtpErrConnect;
  }
  return 0;
}

void TBackupRun::NoteUploaded(const QString &Path, qint64 Size) {
  if (auto *store = dynamic_cast<TFtpStore *>(&Dest()))
    store->NoteWritten(Path, Size);
  else if (Ftp)
    Ftp->NoteListedFile(StoreName(Path), Size);
}

// ---- Uploads of whole files ----------------------------------------------------------

int TBackupRun::RunFtpCopy(const QString &ASource, const QString &ADestDir,
                           const QString &ADestName, int &Count, qint64 &Size, bool DeleteSource,
                           const std::function<bool()> &MakeRoom) {
  int segments = 0;
  try {
    segments = GetZipSegmentCount(ASource);
  } catch (const EKlError &) {
    segments = 0; // no archive end record: a file of its own
  }
  Size = GetZipArchiveSize(ASource);
  Count = segments + 1;
  const QString temp = AddNameSuffix(ADestName, QStringLiteral(".tmp"));
  std::vector<TFtpPart> parts;
  for (int i = 0; i < segments; ++i)
    parts.push_back({GetZipSegmentName(ASource, i), GetZipSegmentName(temp, i),
                     GetZipSegmentName(ADestName, i)});
  parts.push_back({ASource, temp, ADestName});

  // The server's side goes through the store (the staging names cleared,
  // the older archive's names freed, the renames and the clean-up); the
  // data through a worker on the store's connection.
  int result = 0;
  bool created = false;
  if (!FtpUseFolder(ADestDir, true, created)) {
    result = FtpErrConnect;
    Log.WriteErrorToLog(1, QStringLiteral("B"), FileErrorMessage(result, temp),
                        Ftp ? Ftp->IndyError() : QString(), QString());
  }
  const QString folder = DestPath(ADestDir);
  size_t sent = 0;
  if (result == 0)
    result = UploadFtpParts(parts, ADestDir, !created, sent);
  // All parts are there: now the older archive goes and the new one takes
  // its names, the segments first.
  bool keepTemps = false;
  if (result == 0)
    result = PlaceFtpParts(parts, folder, MakeRoom, keepTemps);
  TDestStore &store = Dest();
  if (result != 0 && !keepTemps && Ftp && Ftp->Connected()) {
    for (size_t i = 0; i < sent; ++i)
      if (TStoreEntry entry; store.Stat(JoinStorePath(folder, parts[i].Temp), entry).Ok())
        (void)store.DeleteFile(JoinStorePath(folder, parts[i].Temp));
  }
  if (Ftp) {
    Ftp->SetValidDirectoryListing(false);
    (void)Ftp->IndyError();
  }
  if (DeleteSource)
    for (const TFtpPart &part : parts)
      if (XlFileExists(part.Local, false))
        (void)XlDeleteFile(part.Local, false);
  return result;
}

int TBackupRun::UploadFtpParts(const std::vector<TFtpPart> &Parts, const QString &DestDir,
                               bool ClearStaging, size_t &Sent) {
  const TTaskSettings &s = Model.Settings;
  const TThreadPriority priority = TThreadPriority(qBound(0, s.TaskPriority, 6));
  TDestStore &store = Dest();
  const QString folder = DestPath(DestDir);
  int result = 0;
  QString message;
  for (Sent = 0; result == 0 && Sent < Parts.size(); ++Sent) {
    const TFtpPart &part = Parts[Sent];
    const QString staged = JoinStorePath(folder, part.Temp);
    Progress.SetPrompt(part.Final);
    if (Progress.Stopped())
      return MakeFileError(fecUserBreak);
    if (TStoreEntry entry; ClearStaging && store.Stat(staged, entry).Ok() && entry.Kind == skFile &&
                           !store.DeleteFile(staged).Ok())
      result = feNotDeleted;
    qint64 written = 0;
    TExtFtp *connection = nullptr;
    if (result == 0)
      result = UploadConnection(folder, connection, message);
    if (result == 0) {
      CopyThread = std::make_unique<TWriteFtpThread>(connection, part.Local, DestDir, part.Temp,
                                                     nullptr, 0, s.TaskBufferSize, priority);
      result = WaitForFtpThread(message, written);
    }
    if (result == 0 && s.Verify) {
      CopyThread =
          std::make_unique<TCompareFtpThread>(connection, part.Temp, part.Local, written, nullptr,
                                              false, false, s.TaskBufferSize, priority);
      result = WaitForFtpCompare();
    }
    if (result == 0) {
      NoteUploaded(staged, written); // the folder's listing holds the new part
      continue;
    }
    if (message.isEmpty())
      message = Ftp->IndyError();
    Log.WriteErrorToLog(1, QStringLiteral("B"), FileErrorMessage(result, part.Temp), message,
                        QString());
    ++Sent; // this one may have left a part on the server
    break;
  }
  return result;
}

int TBackupRun::PlaceFtpParts(const std::vector<TFtpPart> &Parts, const QString &Folder,
                              const std::function<bool()> &MakeRoom, bool &KeepTemps) {
  TDestStore &store = Dest();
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
  for (const TFtpPart &part : Parts) {
    const TStoreResult r =
        store.Rename(JoinStorePath(Folder, part.Temp), JoinStorePath(Folder, part.Final));
    if (r.Ok())
      continue;
    KeepTemps = true; // what was uploaded stays under its temporary name
    Log.WriteErrorToLog(
        1, QStringLiteral("B"),
        SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), part.Temp, part.Final}),
        StoreFailureDetail(r), QString());
    return feTempNotRenamed;
  }
  return 0;
}

} // namespace kelbrin
