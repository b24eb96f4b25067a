#include "store/FtpStore.h"

#include "foundation/Translation.h"
#include "network/ExtFtpFiles.h"
#include "network/FtpFileReader.h"
#include "network/FtpThreads.h"
#include "network/FtpUtils.h"
#include "platform/FileMeta.h"
#include "platform/SysErrors.h"
#include "store/FtpConnection.h"
#include "store/FtpUploadAhead.h"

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
// first HoldLimit bytes kept and sent at Commit, a larger one streamed, or
// the whole of it produced at once (WriteWhole). AsTemp: the target is its
// caller's own temporary name (UploadOpener), written straight.
class TFtpWriter : public TStoreWriter {
public:
  TFtpWriter(TFtpStore &store, QString target, bool asTemp = false)
      : FStore(store), FTarget(std::move(target)), FDevice(*this), FAsTemp(asTemp) {}
  ~TFtpWriter() override { Discard(); }
  QIODevice &Device() override { return FDevice; }

  int WriteWhole(const TProduce &Produce) override {
    if (FDone || FWhole || FUpload || !FHeld.isEmpty() || !FFailure.Ok())
      return FtpErrWrite;
    FWhole = true;
    if (TStoreResult r = NewStaging(); !r.Ok()) {
      FFailure = r;
      return r.Code;
    }
    // The client tries again from the start after a lost connection.
    const int code = FStore.Files().FlushStream(FStaging, false, Produce);
    if (code != 0) {
      // The code alone: the client's text stays for the caller to read.
      FFailure = StoreError(code, _("Error writing to"), FStore.Describe(FTarget));
      if (!FAsTemp)
        (void)FStore.Files().DeleteFile(FStaging, true);
    }
    return code;
  }

  TStoreResult Commit() override {
    if (FDone)
      return StoreError(ERROR_INVALID_HANDLE, _("Error writing to"), FTarget);
    FDone = true;
    FDevice.close();
    if (!FFailure.Ok())
      return FFailure; // the staging name went when the write failed
    if (FWhole) {
      // Sent by WriteWhole.
    } else if (FUpload) {
      const int code = FUpload->Finish();
      EndStream();
      if (code != 0)
        return DropStaged(code);
    } else if (TStoreResult r = SendHeld(); !r.Ok()) {
      return r;
    }
    return FAsTemp ? TStoreResult() : PutInPlace();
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
      if (!FAsTemp)
        (void)FStore.Files().DeleteFile(FStaging, true);
    } else if (FWhole && FFailure.Ok() && !FAsTemp) {
      (void)FStore.Files().DeleteFile(FStaging, true); // sent, never put in place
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

  // A hidden name of the writer's own in the target's folder: a new file's
  // staging name (".tmp"), an old file moved aside (".old").
  static QString HiddenName(QLatin1String suffix) {
    return QStringLiteral(".kl~") + QString::number(QRandomGenerator::global()->generate64(), 36) +
           suffix;
  }

  bool Take(const char *data, qint64 size) {
    if (FDone || FWhole || !FFailure.Ok())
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
  // is read again after the upload. A caller's temporary name is written
  // straight, and the caller notes it in the listing (NoteWritten).
  TStoreResult NewStaging() {
    if (TStoreResult r = FStore.EnterFolder(StoreParent(FTarget)); !r.Ok())
      return r;
    if (FAsTemp) {
      FStaging = StoreName(FTarget);
      return {};
    }
    FStore.Files().SetValidDirectoryListing(false);
    FStaging = HiddenName(QLatin1String(".tmp"));
    return {};
  }

  // The upload begun under a new staging name, with what was kept so far.
  TStoreResult BeginStream() {
    if (TStoreResult r = NewStaging(); !r.Ok())
      return r;
    if (const int code = FStore.Files().BeginUpload(FStaging, FUpload); code != 0)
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
    if (const int code = FStore.Files().Flush(&data, FStaging, false); code != 0)
      return DropStaged(code);
    FHeld.clear();
    return {};
  }

  // The staging name deleted after a failed upload (a caller's temporary
  // name is the caller's to clear); the failure.
  TStoreResult DropStaged(int code) {
    if (!FAsTemp)
      (void)FStore.Files().DeleteFile(FStaging, true);
    return FStore.Failure(code, _("Error writing to"), FTarget);
  }

  // The complete upload takes the target's name. Most servers refuse to
  // rename onto an existing name, and deleting the old file first would
  // leave neither when the rename is then refused: the old file moves aside
  // under a free name, the new one takes the name, and only then the old one
  // goes. A refused rename puts the old one back.
  TStoreResult PutInPlace() {
    TFtpFiles &ftp = FStore.Files();
    const QString name = StoreName(FTarget);
    QString aside;
    if (ftp.FtpFileExists(name)) {
      aside = AsideName(ftp);
      if (!ftp.RenameFile(name, aside, true)) {
        (void)ftp.DeleteFile(FStaging, true);
        return FStore.Failure(ERROR_ACCESS_DENIED, _("Error writing to"), FTarget);
      }
    }
    if (!ftp.RenameFile(FStaging, name, true)) {
      (void)ftp.DeleteFile(FStaging, true);
      const TStoreResult r = FStore.Failure(ERROR_ACCESS_DENIED, _("Error renaming"), FTarget);
      if (!aside.isEmpty())
        (void)ftp.RenameFile(aside, name, true);
      return r;
    }
    // The new file is in place: an old one that cannot go stays aside, the
    // write still done.
    if (!aside.isEmpty())
      (void)ftp.DeleteFile(aside, true);
    return {};
  }

  // A name for the old file that the folder's listing does not hold.
  static QString AsideName(TFtpFiles &ftp) {
    QString aside;
    for (int i = 0; i < 3; ++i) {
      aside = HiddenName(QLatin1String(".old"));
      if (!ftp.FtpFileExists(aside))
        break;
    }
    return aside;
  }

  TFtpStore &FStore;
  QString FTarget;
  TDevice FDevice;
  QByteArray FHeld;                    // the data until it passes HoldLimit
  std::unique_ptr<TFtpUpload> FUpload; // the streamed upload
  QString FStaging;
  TStoreResult FFailure; // a write that failed
  bool FDone = false;
  bool FAsTemp = false; // the target is the caller's own temporary name
  bool FWhole = false;  // WriteWhole sent the data
};

TFtpStore::TFtpStore(std::unique_ptr<TExtFtp> ftp, const QString &baseDir)
    : FOwned(std::move(ftp)), FFtp(FOwned.get()), FBase(ExcludeTrailingSlash(baseDir)) {}

TFtpStore::TFtpStore(TExtFtp &ftp, const QString &baseDir)
    : FFtp(&ftp), FBase(ExcludeTrailingSlash(baseDir)) {}

TFtpStore::TFtpStore(TFtpConnection &connection, const QString &baseDir)
    : TFtpStore(connection.Client(), baseDir) {
  FConnection = &connection;
}

TFtpStore::TFtpStore(std::unique_ptr<TFtpConnection> connection, const QString &baseDir)
    : FOwnedConnection(std::move(connection)), FFtp(&FOwnedConnection->Client()),
      FBase(ExcludeTrailingSlash(baseDir)) {
  FConnection = FOwnedConnection.get();
}

TFtpFiles &TFtpStore::Files() {
  return FFtp->Files();
}

TFtpStore::~TFtpStore() {
  if (FOwned)
    FOwned->Disconnect();
  if (FOwnedConnection)
    FOwnedConnection->Disconnect();
}

TStoreResult TFtpStore::Connect(const TFtpParams &FtpPar, const QString &baseDir,
                                TUserInteraction &Asker, std::unique_ptr<TFtpStore> &store) {
  store.reset();
  std::unique_ptr<TFtpConnection> connection;
  if (!TFtpConnection::ConnectJob(FtpPar, Asker, connection)) {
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

TStoreTraits TFtpStore::Traits() const {
  return ServerTraits();
}

TStoreTraits TFtpStore::ServerTraits() {
  TStoreTraits traits;
  traits.LocalFiles = false;
  traits.Trash = false;
  traits.Connection = true;
  traits.ExactTimes = false;
  traits.WorksAhead = false;
  traits.LooksIntoCopies = false;
  traits.TellsFreeSpace = false;
  traits.FullPathBackups = false;
  return traits;
}

QString TFtpStore::ShowFolder(const QString &folder) const {
  return folder;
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
  if (!Files().ChangeToDir(target)) {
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
  if (!Files().GetDirList(&dirs) || !Files().GetFileList(&files))
    return Failure(FtpErrRead, _("Error reading directory"), folder);
  listing.Refused = Files().RefusedNames();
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
        entry.UtcTime = ToFileTime(Files().GetTimeStamp(name, true));
        entry.LocalTime = ToFileTime(Files().GetTimeStamp(name, false));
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
  Files().SetValidDirectoryListing(false);
  if (Files().MakeDir(name) && Files().ChangeToDir(ServerPath(path)))
    return {};
  if (!FFtp->Connected())
    return Failure(NoConnection, _(rsFtpConnectionLost), path);
  if (EnterFolder(StoreParent(path)).Ok() && Files().FtpFileExists(name))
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

TWriterOpener TFtpStore::UploadOpener(const QString &path) {
  return [this, path](const TStagedWriteOptions &, std::unique_ptr<TStoreWriter> &writer) {
    writer.reset();
    if (path.isEmpty() || !IsSafeServerPath(path))
      return ERROR_INVALID_NAME;
    if (TStoreResult r = EnterFolder(StoreParent(path)); !r.Ok())
      return r.Code;
    writer = std::make_unique<TFtpWriter>(*this, path, true);
    return 0;
  };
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
  if (const int code = Files().Fill(StoreName(path), buffer.get()); code != 0)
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
    ok = Files().RenameFile(StoreName(from), StoreName(to), false);
    if (ok)
      Files().RenameListedFile(StoreName(from), StoreName(to));
    else
      Files().SetValidDirectoryListing(false);
  } else {
    Files().SetValidDirectoryListing(false);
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
  if (Files().DeleteFile(name, false)) {
    Files().ForgetListedFile(name);
    return {};
  }
  const QString why = FFtp->IndyError();
  if (!FFtp->Connected())
    return StoreError(NoConnection, _(rsFtpConnectionLost), Describe(path), why);
  Files().SetValidDirectoryListing(false);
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
  Files().SetValidDirectoryListing(false);
  return WalkDeleteTree(path, keepRoot, deleted, onEntry);
}

TStoreResult TFtpStore::RemoveFolder(const QString &path) {
  if (path.isEmpty() || !IsSafeServerPath(path))
    return RefusedPath(path);
  if (TStoreResult r = EnterFolder(StoreParent(path)); !r.Ok())
    return r;
  Files().SetValidDirectoryListing(false);
  if (!Files().DeleteDir(StoreName(path))) {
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
  if (!Files().SetFileTime(name, utcTime))
    return Failure(ERROR_ACCESS_DENIED, _("Error setting timestamps of"), path);
  // The file's listed time is read again when asked for (its form is the
  // server's); the rest of the folder's listing stays valid.
  Files().ForgetListedTime(name);
  return {};
}

void TFtpStore::NoteWritten(const QString &path, qint64 size) {
  if (!path.isEmpty() && IsSafeServerPath(path) &&
      SameServerFolder(FFtp->CurrentDir(), ServerPath(StoreParent(path))))
    Files().NoteListedFile(StoreName(path), size);
  else
    Files().SetValidDirectoryListing(false);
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
  if (Files().DeleteEmptyDirs(QString(), false, removed, cancelled))
    return {};
  if (cancelled && cancelled())
    return StoreCancelled(Describe(folder));
  if (!FFtp->Connected())
    return Failure(NoConnection, _(rsFtpConnectionLost), folder);
  return Failure(ERROR_ACCESS_DENIED, _("Error deleting"), folder);
}

// ---- The walk's look-ups in its destination folders ---------------------------------

TStoreResult TFtpStore::Lost(const QString &path) const {
  return StoreError(NoConnection, _(rsFtpConnectionLost), Describe(path));
}

TStoreResult TFtpStore::UseFolder(const QString &folder, bool create, bool &created) {
  created = false;
  if (!IsSafeServerPath(folder))
    return RefusedPath(folder);
  if (FStreaming)
    return StoreError(ERROR_INVALID_FUNCTION, _("The server connection is busy with an upload"),
                      Describe(folder));
  const QString target = ServerPath(folder);
  if (!FFtp->Connected() && !FFtp->ReConnect(ServerPath(QString()), false, false))
    return Lost(folder);
  if (SameServerFolder(FFtp->CurrentDir(), target) || Files().ChangeToDir(target))
    return {};
  if (!FFtp->Connected())
    return Lost(folder);
  if (!create)
    return StoreError(ERROR_PATH_NOT_FOUND, _("Could not open directory"), Describe(folder));
  (void)FFtp->IndyError(); // the folder is missing: that is why it is made
  if (!Files().ForceDir(target))
    return FFtp->Connected()
               ? StoreError(ERROR_ACCESS_DENIED, _("Could not create directory"), Describe(folder))
               : Lost(folder);
  created = true;
  return {};
}

TStoreResult TFtpStore::InFolder(const QString &folder) {
  // Where the connection is (the walk's folder), nothing is sent, not even
  // after a lost connection: the listing read there answers.
  if (SameServerFolder(FFtp->CurrentDir(), ServerPath(folder)))
    return {};
  return EnterFolder(folder);
}

TStoreResult TFtpStore::Lookup(const QString &path, TStoreEntry &entry) {
  entry = {};
  if (path.isEmpty() || !IsSafeServerPath(path))
    return RefusedPath(path);
  if (TStoreResult r = InFolder(StoreParent(path)); !r.Ok())
    return r;
  const QString name = StoreName(path);
  if (!Files().FtpFileExists(name))
    return StoreError(ERROR_FILE_NOT_FOUND, _("File not found"), Describe(path));
  entry.Name = name;
  entry.Kind = skFile;
  entry.Size = Files().GetSize(name);
  return {};
}

TStoreResult TFtpStore::FileDays(const QString &path, double &days) {
  days = 0;
  TStoreEntry entry;
  if (TStoreResult r = Lookup(path, entry); !r.Ok())
    return r;
  days = Files().GetTimeStamp(entry.Name, false);
  return {};
}

void TFtpStore::DropListing(const QString &) {
  // The client holds the listing of one folder at most.
  Files().SetValidDirectoryListing(false);
}

TStoreResult TFtpStore::Reachable() {
  return FFtp->Connected() ? TStoreResult() : Lost(QString());
}

TStoreResult TFtpStore::Reconnect(const QString &folder) {
  if (!IsSafeServerPath(folder))
    return RefusedPath(folder);
  return FFtp->ReConnect(ServerPath(folder), false, true) ? TStoreResult() : Lost(folder);
}

QString TFtpStore::TakeFailureDetail() {
  return FFtp->IndyError();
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

bool TFtpStore::UsesTls() const {
  return FFtp->UsesTls();
}

TDestStore::TSecurity TFtpStore::Security() const {
  return UsesTls() ? TSecurity::Tls : TSecurity::Plain;
}

bool TFtpStore::ConnectionStands(const QString &folder) {
  return Reachable().Ok() || EnterFolder(folder).Code != FtpErrConnect;
}

// ---- The backup run's FTP workers and questions on the store's connection -----------

std::unique_ptr<TCopyThread> TFtpStore::UploadWorker(const QString &folder, const QString &name,
                                                     const QString &source, TEncryption *encryption,
                                                     const TFormChoice &form, int bufSize,
                                                     TThreadPriority priority) {
  if (!IsSafeServerPath(folder))
    return nullptr;
  auto worker = std::make_unique<TWriteFtpThread>(FFtp, source, ServerPath(folder), name,
                                                  encryption, form, false, bufSize, priority);
  if (IsSafeServerName(name))
    worker->SetWriterOpener(UploadOpener(JoinStorePath(folder, name)));
  return worker;
}

std::unique_ptr<TCopyThread> TFtpStore::CompareWorker(const QString &name, const QString &local,
                                                      qint64 size, TEncryption *encryption,
                                                      const TFormChoice &form, int bufSize,
                                                      TThreadPriority priority) {
  return std::make_unique<TCompareFtpThread>(FFtp, name, local, size, encryption, form, bufSize,
                                             priority);
}

qint64 TFtpStore::WorkerBytes(const TCopyThread &worker) {
  if (const auto *upload = dynamic_cast<const TWriteFtpThread *>(&worker))
    return upload->DestSize();
  if (const auto *compare = dynamic_cast<const TCompareFtpThread *>(&worker))
    return compare->DestSize();
  return 0;
}

bool TFtpStore::ChangesNames() const {
  return !FFtp->ReplaceChars().isEmpty();
}

int TFtpStore::ReadTimeout() const {
  return FFtp->ReadTimeout();
}

TStoreResult TFtpStore::Connect() {
  return EnsureConnected();
}

TStoreResult TFtpStore::EnsureConnected() {
  if (FFtp->Connected() || FFtp->ReConnect(ServerPath(QString()), false, false))
    return {};
  return Lost(QString());
}

std::unique_ptr<TUploadAhead> TFtpStore::UploadAhead(int connections, size_t window) const {
  return FConnection ? FConnection->UploadAhead(connections, window) : nullptr;
}

} // namespace kelbrin
