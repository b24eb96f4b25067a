#include "store/FtpStore.h"

#include "foundation/Translation.h"
#include "network/ExtFtp.h"
#include "network/FtpFileReader.h"
#include "network/FtpUtils.h"
#include "platform/FileMeta.h"
#include "platform/SysErrors.h"
#include "store/FtpConnection.h"

#include <QBuffer>
#include <QRandomGenerator>

#include <utility>

namespace kelbrin {

namespace {

// A store path that may be sent to a server: names the client accepts.
bool IsSafeServerPath(const QString &path) {
  return IsSafeStorePath(path, &IsSafeServerName);
}

} // namespace

namespace {

constexpr int NoConnection = FtpErrConnect;

qint64 ToFileTime(TDateTime dt) {
  return dt == 0 ? 0 : DateTimeToFileTimeRaw(dt);
}

bool SameServerFolder(const QString &a, const QString &b) {
  const QString x = a.size() > 1 ? ExcludeTrailingSlash(a) : a;
  const QString y = b.size() > 1 ? ExcludeTrailingSlash(b) : b;
  return !x.isEmpty() && x == y;
}

TStoreEntry EntryOf(const QString &name, const TFtpFileInfo &info, TStoreKind kind) {
  TStoreEntry e;
  e.Name = name;
  e.Kind = kind;
  e.Size = kind == skFolder ? 0 : info.FSize;
  e.UtcTime = ToFileTime(info.FModifiedDateGMT);
  e.LocalTime = ToFileTime(info.FModifiedDate);
  return e;
}

} // namespace

// A file written to the server under a staging name (see FtpStore.h): its
// first HoldLimit bytes kept and sent at Commit, a larger one streamed.
class TFtpWriter : public TStoreWriter {
public:
  TFtpWriter(TFtpStore &store, QString target)
      : FStore(store), FTarget(std::move(target)), FDevice(*this) {}
  ~TFtpWriter() override { Discard(); }
  QIODevice &Device() override { return FDevice; }

  TStoreResult Commit() override {
    if (FDone)
      return StoreError(ERROR_INVALID_HANDLE, _("Error writing to"), FTarget);
    FDone = true;
    FDevice.close();
    if (!FFailure.Ok())
      return FFailure; // the staging name went when the write failed
    if (FUpload) {
      const int code = FUpload->Finish();
      EndStream();
      if (code != 0)
        return DropStaged(code);
    } else if (TStoreResult r = SendHeld(); !r.Ok()) {
      return r;
    }
    return PutInPlace();
  }

  void Discard() override {
    if (FDone)
      return;
    FDone = true;
    FDevice.close();
    FHeld.clear();
    if (FUpload) {
      (void)FUpload->Cancel();
      EndStream();
      (void)FStore.Ftp().DeleteFile(FStaging, true);
    }
  }

private:
  // The writer's device: each write goes to Take.
  class TDevice : public QIODevice {
  public:
    explicit TDevice(TFtpWriter &writer) : FWriter(writer) {
      open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    void Fail(const QString &text) { setErrorString(text); }

  protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override {
      return FWriter.Take(data, size) ? size : -1;
    }

  private:
    TFtpWriter &FWriter;
  };

  static QString StagingName() {
    return QStringLiteral(".kl~") + QString::number(QRandomGenerator::global()->generate64(), 36) +
           QStringLiteral(".tmp");
  }

  bool Take(const char *data, qint64 size) {
    if (FDone || !FFailure.Ok())
      return false;
    if (!FUpload && FHeld.size() + size <= TFtpStore::HoldLimit) {
      FHeld.append(data, size);
      return true;
    }
    if (!FUpload) {
      if (TStoreResult r = BeginStream(); !r.Ok())
        return Failed(r);
    }
    if (FUpload->Channel().write(data, size) != size) {
      const int code = FUpload->Cancel();
      EndStream();
      return Failed(DropStaged(code));
    }
    return true;
  }

  bool Failed(const TStoreResult &r) {
    FFailure = r;
    FDevice.Fail(r.Message);
    return false;
  }

  // In the target's folder, with a new staging name: the folder's listing
  // is read again after the upload.
  TStoreResult NewStaging() {
    if (TStoreResult r = FStore.EnterFolder(StoreParent(FTarget)); !r.Ok())
      return r;
    FStore.Ftp().SetValidDirectoryListing(false);
    FStaging = StagingName();
    return {};
  }

  // The upload begun under a new staging name, with what was kept so far.
  TStoreResult BeginStream() {
    if (TStoreResult r = NewStaging(); !r.Ok())
      return r;
    if (const int code = FStore.Ftp().BeginUpload(FStaging, FUpload); code != 0)
      return DropStaged(code);
    FStore.FStreaming = true;
    const QByteArray held = std::exchange(FHeld, QByteArray());
    if (!held.isEmpty() && FUpload->Channel().write(held) != held.size()) {
      const int code = FUpload->Cancel();
      EndStream();
      return DropStaged(code);
    }
    return {};
  }

  void EndStream() {
    FUpload.reset();
    FStore.FStreaming = false;
  }

  // The kept data sent in one upload (tried again when the connection is lost).
  TStoreResult SendHeld() {
    if (TStoreResult r = NewStaging(); !r.Ok())
      return r;
    QBuffer data(&FHeld);
    data.open(QIODevice::ReadOnly);
    if (const int code = FStore.Ftp().Flush(&data, FStaging, false); code != 0)
      return DropStaged(code);
    FHeld.clear();
    return {};
  }

  // The staging name deleted after a failed upload; the failure.
  TStoreResult DropStaged(int code) {
    (void)FStore.Ftp().DeleteFile(FStaging, true);
    return FStore.Failure(code, _("Error writing to"), FTarget);
  }

  // The complete upload takes the target's name.
  TStoreResult PutInPlace() {
    TExtFtp &ftp = FStore.Ftp();
    const QString name = StoreName(FTarget);
    // Most servers refuse to rename onto an existing name: the old file
    // goes only now that the new one is complete on the server.
    if (ftp.FtpFileExists(name) && !ftp.DeleteFile(name, true)) {
      (void)ftp.DeleteFile(FStaging, true);
      return FStore.Failure(ERROR_ACCESS_DENIED, _("Error writing to"), FTarget);
    }
    if (!ftp.RenameFile(FStaging, name, true)) {
      (void)ftp.DeleteFile(FStaging, true);
      return FStore.Failure(ERROR_ACCESS_DENIED, _("Error renaming"), FTarget);
    }
    return {};
  }

  TFtpStore &FStore;
  QString FTarget;
  TDevice FDevice;
  QByteArray FHeld;                    // the data until it passes HoldLimit
  std::unique_ptr<TFtpUpload> FUpload; // the streamed upload
  QString FStaging;
  TStoreResult FFailure; // a write that failed
  bool FDone = false;
};

TFtpStore::TFtpStore(std::unique_ptr<TExtFtp> ftp, const QString &baseDir)
    : FOwned(std::move(ftp)), FFtp(FOwned.get()), FBase(ExcludeTrailingSlash(baseDir)) {}

TFtpStore::TFtpStore(TExtFtp &ftp, const QString &baseDir)
    : FFtp(&ftp), FBase(ExcludeTrailingSlash(baseDir)) {}

TFtpStore::TFtpStore(TFtpConnection &connection, const QString &baseDir)
    : TFtpStore(connection.Client(), baseDir) {}

TFtpStore::TFtpStore(std::unique_ptr<TFtpConnection> connection, const QString &baseDir)
    : FOwnedConnection(std::move(connection)), FFtp(&FOwnedConnection->Client()),
      FBase(ExcludeTrailingSlash(baseDir)) {}

TFtpStore::~TFtpStore() {
  if (FOwned)
    FOwned->Disconnect();
  if (FOwnedConnection)
    FOwnedConnection->Disconnect();
}

TStoreResult TFtpStore::Connect(const TFtpParams &FtpPar, const QString &baseDir,
                                std::unique_ptr<TFtpStore> &store) {
  store.reset();
  std::unique_ptr<TFtpConnection> connection;
  if (!TFtpConnection::ConnectJob(FtpPar, connection)) {
    TStoreResult r;
    r.Code = NoConnection;
    r.Message =
        _(rsFtpConnectFailed) + QStringLiteral(": ") + BuildFtpUrl(FtpPar, FtpPar.Directory);
    return r;
  }
  QString base = baseDir;
  if (base.isEmpty())
    base = connection->Client().GetCurrentDir();
  store = std::make_unique<TFtpStore>(std::move(connection),
                                      base.isEmpty() ? QStringLiteral("/") : base);
  return {};
}

QString TFtpStore::Location() const {
  return QStringLiteral("ftp://") + FFtp->Host() + (FBase.startsWith(u'/') ? FBase : u'/' + FBase);
}

QString TFtpStore::ServerPath(const QString &path) const {
  const QString base = FBase.isEmpty() ? QStringLiteral("/") : FBase;
  if (path.isEmpty())
    return base;
  return IncludeTrailingSlash(base) + path;
}

TStoreResult TFtpStore::Failure(int code, const QString &what, const QString &path) {
  return StoreError(code, what, Describe(path), FFtp->IndyError());
}

TStoreResult TFtpStore::Ready(const QString &path) {
  if (!IsSafeServerPath(path))
    return RefusedPath(path);
  if (FStreaming)
    return StoreError(ERROR_INVALID_FUNCTION, _("The server connection is busy with an upload"),
                      Describe(path));
  if (!FFtp->Connected() && !FFtp->ReConnect(FBase, false, false))
    return Failure(NoConnection, _(rsFtpConnectionLost), path);
  return {};
}

TStoreResult TFtpStore::EnterFolder(const QString &folder) {
  if (TStoreResult r = Ready(folder); !r.Ok())
    return r;
  // Already there: no command, and the listing read there stays valid.
  const QString target = ServerPath(folder);
  if (SameServerFolder(FFtp->CurrentDir(), target))
    return {};
  if (!FFtp->ChangeToDir(target)) {
    if (!FFtp->Connected())
      return Failure(NoConnection, _(rsFtpConnectionLost), folder);
    return Failure(ERROR_PATH_NOT_FOUND, _("Could not open directory"), folder);
  }
  return {};
}

TStoreResult TFtpStore::List(const QString &folder, TStoreListing &listing) {
  listing = {};
  if (TStoreResult r = EnterFolder(folder); !r.Ok())
    return r;
  TDirectoryList dirs;
  TFileList files;
  if (!FFtp->GetDirList(&dirs) || !FFtp->GetFileList(&files))
    return Failure(FtpErrRead, _("Error reading directory"), folder);
  listing.Refused = FFtp->RefusedNames();
  auto take = [&](const TFtpNameList &list, TStoreKind kind) {
    for (int i = 0; i < list.Count(); ++i) {
      const QString &name = list.Strings(i);
      if (!IsSafeServerName(name)) { // a "%XXXX" decoding that would leave the folder
        listing.Refused.append(name);
        continue;
      }
      listing.Entries.append(EntryOf(name, list.Objects(i), kind));
    }
  };
  take(dirs, skFolder);
  take(files, skFile);
  return {};
}

TStoreResult TFtpStore::Stat(const QString &path, TStoreEntry &entry) {
  entry = {};
  if (!IsSafeServerPath(path))
    return RefusedPath(path);
  if (path.isEmpty()) {
    if (TStoreResult r = EnterFolder(path); !r.Ok())
      return r;
    entry.Kind = skFolder;
    return {};
  }
  TStoreListing listing;
  if (TStoreResult r = List(StoreParent(path), listing); !r.Ok()) {
    r.Code = r.Code == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : r.Code;
    return r;
  }
  const QString name = StoreName(path);
  for (const TStoreEntry &e : listing.Entries)
    if (e.Name == name) {
      entry = e;
      if (e.Kind == skFile && e.UtcTime == 0) {
        // A time the listing no longer knows (one set since): asked for.
        entry.UtcTime = ToFileTime(FFtp->GetTimeStamp(name, true));
        entry.LocalTime = ToFileTime(FFtp->GetTimeStamp(name, false));
      }
      return {};
    }
  return StoreError(ERROR_FILE_NOT_FOUND, _("File not found"), Describe(path));
}

TStoreResult TFtpStore::MakeFolder(const QString &path) {
  // Most folders asked for are there, or their parent is: a change of
  // folder each, and only the missing levels cost more.
  const TStoreResult there = EnterFolder(path);
  if (there.Ok() || there.Code != ERROR_PATH_NOT_FOUND || path.isEmpty())
    return there;
  if (TStoreResult r = MakeFolder(StoreParent(path)); !r.Ok())
    return r; // the connection is in the parent folder now
  const QString name = StoreName(path);
  FFtp->SetValidDirectoryListing(false);
  if (FFtp->MakeDir(name) && FFtp->ChangeToDir(ServerPath(path)))
    return {};
  if (!FFtp->Connected())
    return Failure(NoConnection, _(rsFtpConnectionLost), path);
  if (EnterFolder(StoreParent(path)).Ok() && FFtp->FtpFileExists(name))
    return StoreError(ERROR_ALREADY_EXISTS, _("Could not create directory"), Describe(path));
  return Failure(ERROR_ACCESS_DENIED, _("Could not create directory"), path);
}

TStoreResult TFtpStore::OpenWrite(const QString &path, std::unique_ptr<TStoreWriter> &writer) {
  if (path.isEmpty() || !IsSafeServerPath(path))
    return RefusedPath(path);
  if (TStoreResult r = EnterFolder(StoreParent(path)); !r.Ok())
    return r;
  writer = std::make_unique<TFtpWriter>(*this, path);
  return {};
}

TStoreResult TFtpStore::OpenRead(const QString &path, std::unique_ptr<QIODevice> &reader) {
  TStoreEntry entry;
  if (TStoreResult r = Stat(path, entry); !r.Ok())
    return r;
  if (entry.Kind != skFile)
    return StoreError(ERROR_ACCESS_DENIED, _("Error opening"), Describe(path));
  if (entry.Size > ReadLimit)
    return StoreError(ERROR_NOT_ENOUGH_MEMORY, _("Error opening"), Describe(path));
  auto buffer = std::make_unique<QBuffer>();
  buffer->open(QIODevice::ReadWrite);
  if (const int code = FFtp->Fill(StoreName(path), buffer.get()); code != 0)
    return Failure(code, _("Error reading from"), path);
  buffer->seek(0);
  reader = std::move(buffer);
  return {};
}

TStoreResult TFtpStore::Rename(const QString &from, const QString &to) {
  if (from.isEmpty() || !IsSafeServerPath(to) || to.isEmpty())
    return RefusedPath(from.isEmpty() ? from : to);
  if (TStoreResult r = EnterFolder(StoreParent(from)); !r.Ok())
    return r;
  bool ok;
  if (StoreParent(from) == StoreParent(to)) {
    // The listing of the folder stays valid: the entry takes its new name.
    ok = FFtp->RenameFile(StoreName(from), StoreName(to), false);
    if (ok)
      FFtp->RenameListedFile(StoreName(from), StoreName(to));
    else
      FFtp->SetValidDirectoryListing(false);
  } else {
    FFtp->SetValidDirectoryListing(false);
    const QString repl = FFtp->ReplaceChars();
    auto quoted = [&](const QString &p) {
      return MakeQuotedPath(kelbrin::ModifyName(ServerPath(p), repl, FFtp->CaseMode()),
                            FFtp->UseQuotes());
    };
    // One write for both; a refused RNFR is the error.
    ok = FFtp->CommandPair(QStringLiteral("RNFR ") + quoted(from), {350},
                           QStringLiteral("RNTO ") + quoted(to), {250, 200});
  }
  if (!ok)
    return Failure(ERROR_ACCESS_DENIED, _("Error renaming"), from);
  return {};
}

TStoreResult TFtpStore::RenameNew(const QString &from, const QString &to) {
  if (from.isEmpty() || !IsSafeServerPath(from) || to.isEmpty() || !IsSafeServerPath(to))
    return RefusedPath(from.isEmpty() || !IsSafeServerPath(from) ? from : to);
  // No server command renames without replacing: the name is checked first
  // (from the folder's listing, read fresh after any change of the store).
  TStoreEntry entry;
  if (TStoreResult r = Stat(to, entry); r.Ok())
    return StoreError(ERROR_ALREADY_EXISTS, _("Error renaming"), Describe(from));
  else if (r.Code != ERROR_FILE_NOT_FOUND)
    return r;
  TStoreResult r = Rename(from, to);
  if (!r.Ok()) {
    // A refused rename of a name that is not there is a missing file, as locally.
    if (const TStoreResult s = Stat(from, entry);
        s.Code == ERROR_FILE_NOT_FOUND || s.Code == ERROR_PATH_NOT_FOUND)
      r.Code = s.Code;
  }
  return r;
}

TStoreResult TFtpStore::DeleteFile(const QString &path) {
  if (path.isEmpty() || !IsSafeServerPath(path))
    return RefusedPath(path);
  if (TStoreResult r = EnterFolder(StoreParent(path)); !r.Ok())
    return r;
  // The command first: a folder's listing is read only when it is refused,
  // to tell a missing name or a folder from a refusal.
  const QString name = StoreName(path);
  if (FFtp->DeleteFile(name, false)) {
    FFtp->ForgetListedFile(name);
    return {};
  }
  const QString why = FFtp->IndyError();
  if (!FFtp->Connected())
    return StoreError(NoConnection, _(rsFtpConnectionLost), Describe(path), why);
  FFtp->SetValidDirectoryListing(false);
  TStoreEntry entry;
  if (TStoreResult r = Stat(path, entry); !r.Ok())
    return r;
  if (entry.Kind == skFolder)
    return StoreError(ERROR_ACCESS_DENIED, _("Error deleting"), Describe(path));
  return StoreError(ERROR_ACCESS_DENIED, _("Error deleting"), Describe(path), why);
}

TStoreResult TFtpStore::DeleteTree(const QString &path, bool keepRoot, int &deleted,
                                   const TStoreTreeFn &onEntry) {
  if (TStoreResult r = Ready(path); !r.Ok())
    return r;
  // A listing read before is not trusted for what is deleted now.
  FFtp->SetValidDirectoryListing(false);
  return WalkDeleteTree(path, keepRoot, deleted, onEntry);
}

TStoreResult TFtpStore::RemoveFolder(const QString &path) {
  if (path.isEmpty() || !IsSafeServerPath(path))
    return RefusedPath(path);
  if (TStoreResult r = EnterFolder(StoreParent(path)); !r.Ok())
    return r;
  FFtp->SetValidDirectoryListing(false);
  if (!FFtp->DeleteDir(StoreName(path))) {
    if (!FFtp->Connected())
      return Failure(NoConnection, _(rsFtpConnectionLost), path);
    return Failure(ERROR_ACCESS_DENIED, _("Error deleting"), path);
  }
  return {};
}

TStoreResult TFtpStore::SetTime(const QString &path, qint64 utcTime) {
  if (path.isEmpty() || !IsSafeServerPath(path))
    return RefusedPath(path);
  if (TStoreResult r = EnterFolder(StoreParent(path)); !r.Ok())
    return r;
  const QString name = StoreName(path);
  if (!FFtp->SetFileTime(name, utcTime))
    return Failure(ERROR_ACCESS_DENIED, _("Error setting timestamps of"), path);
  // The file's listed time is read again when asked for (its form is the
  // server's); the rest of the folder's listing stays valid.
  FFtp->ForgetListedTime(name);
  return {};
}

void TFtpStore::NoteWritten(const QString &path, qint64 size) {
  if (!path.isEmpty() && IsSafeServerPath(path) &&
      SameServerFolder(FFtp->CurrentDir(), ServerPath(StoreParent(path))))
    FFtp->NoteListedFile(StoreName(path), size);
  else
    FFtp->SetValidDirectoryListing(false);
}

TStoreResult TFtpStore::FreeSpace(const QString &folder, qint64 &bytes) {
  bytes = -1;
  return Ready(folder);
}

// ---- The walk's tidying of its server folders -------------------------------------

TStoreResult TFtpStore::RemoveEmptyFolders(const QString &folder, int &removed,
                                           const std::function<bool()> &cancelled) {
  if (TStoreResult r = EnterFolder(folder); !r.Ok())
    return r;
  if (FFtp->DeleteEmptyDirs(QString(), false, removed, cancelled))
    return {};
  if (cancelled && cancelled())
    return StoreCancelled(Describe(folder));
  if (!FFtp->Connected())
    return Failure(NoConnection, _(rsFtpConnectionLost), folder);
  return Failure(ERROR_ACCESS_DENIED, _("Error deleting"), folder);
}

// ---- Reading a file as a stream (the jobs' read and compare workers) ---------------

TStoreResult TFtpStore::OpenReader(const QString &path, std::unique_ptr<TStoreReader> &reader) {
  reader.reset();
  if (path.isEmpty() || !IsSafeServerPath(path))
    return RefusedPath(path);
  if (TStoreResult r = EnterFolder(StoreParent(path)); !r.Ok())
    return r;
  reader = std::make_unique<TFtpFileReader>(*FFtp, StoreName(path));
  return {};
}

bool TFtpStore::ConnectionLost() const {
  return !FFtp->Connected();
}

bool TFtpStore::UsesTls() const {
  return FFtp->UsesTls();
}

} // namespace kelbrin
