// The destination in a folder on a server (TServerDestination,
// RunServerDest.h): its connection, its store over it and its parts.

#include "run/RunServerDest.h"

#include "copyengine/ExtFileTools.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/Translation.h"
#include "network/FtpTexts.h"
#include "platform/SysErrors.h"
#include "run/RunDestEnd.h"
#include "run/RunDestPlaces.h"
#include "run/RunDestServer.h"
#include "run/RunDestSync.h"
#include "run/RunDestUploads.h"
#include "run/RunDestWalk.h"
#include "run/RunExitCode.h"
#include "run/RunMail.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunUtils.h"
#include "store/ServerConnection.h"
#include "store/ServerStore.h"
#include "store/UploadAhead.h"
#include "task/BackupLog.h"
#include "task/ExtensionList.h"

namespace kelbrin {

namespace {

// The store of a server whose connection is not (or no longer) there: it
// refuses every call, so that nothing is taken for done.
class TUnconnectedStore final : public TDestStore {
public:
  // The traits are handed in because there is no server to ask: a caller can still plan by them,
  // though each store operation fails.
  explicit TUnconnectedStore(const TStoreTraits &Traits) : FTraits(Traits) {}
  QString Location() const override { return {}; }
  TStoreTraits Traits() const override { return FTraits; }
  TStoreResult List(const QString &Folder, TStoreListing &) override { return Refuse(Folder); }
  TStoreResult Stat(const QString &Path, TStoreEntry &) override { return Refuse(Path); }
  TStoreResult MakeFolder(const QString &Path) override { return Refuse(Path); }
  TStoreResult OpenWrite(const QString &Path, std::unique_ptr<TStoreWriter> &) override {
    return Refuse(Path);
  }
  TStoreResult OpenRead(const QString &Path, std::unique_ptr<QIODevice> &) override {
    return Refuse(Path);
  }
  TStoreResult Rename(const QString &From, const QString &) override { return Refuse(From); }
  TStoreResult RenameNew(const QString &From, const QString &) override { return Refuse(From); }
  TStoreResult DeleteFile(const QString &Path) override { return Refuse(Path); }
  using TDestStore::DeleteTree;
  TStoreResult DeleteTree(const QString &Path, bool, int &, const TStoreTreeFn &) override {
    return Refuse(Path);
  }
  TStoreResult RemoveFolder(const QString &Path) override { return Refuse(Path); }
  TStoreResult SetTime(const QString &Path, qint64) override { return Refuse(Path); }
  TStoreResult FreeSpace(const QString &Folder, qint64 &) override { return Refuse(Folder); }
  TStoreResult Reachable() override { return Refuse(QString()); }
  TStoreResult Connect() override { return Refuse(QString()); }

private:
  TStoreTraits FTraits; // the server's, as its store would give them
  // All refusals carry the same connection error code and differ only in the path; the calls'
  // output parameters stay as the caller set them.
  static TStoreResult Refuse(const QString &Path) {
    return StoreError(FtpErrConnect, QStringLiteral("connect"), Path);
  }
};

// The uploads of the server's folder, over the store that Server gives (the
// destination's, made for its connection and base folder).
class TServerUploads final : public TDestUploads {
public:
  // Takes a function, not a store reference: the destination can forget its store and make
  // another, which would leave a kept reference dangling.
  explicit TServerUploads(std::function<TServerStore &()> Server) : FServer(std::move(Server)) {}

  bool Offered() const override { return true; }
  // Returns 0 on success and leaves Message alone. Any failure becomes FtpErrConnect, whatever its
  // own code was; the real cause is only in Message.
  int EnterFolder(const QString &Folder, QString &Message) override {
    if (const TStoreResult r = FServer().EnterFolder(Folder); !r.Ok()) {
      Message = StoreFailureDetail(r);
      return FtpErrConnect;
    }
    return 0;
  }
  std::unique_ptr<TCopyThread> UploadWorker(const QString &Folder, const QString &Name,
                                            const QString &Source, TEncryption *Encryption,
                                            const TFormChoice &Form, int BufSize,
                                            TThreadPriority Priority) override {
    return FServer().UploadWorker(Folder, Name, Source, Encryption, Form, BufSize, Priority);
  }
  std::unique_ptr<TCopyThread> CompareWorker(const QString &Name, const QString &Local, qint64 Size,
                                             TEncryption *Encryption, const TFormChoice &Form,
                                             int BufSize, TThreadPriority Priority) override {
    return FServer().CompareWorker(Name, Local, Size, Encryption, Form, BufSize, Priority);
  }
  void NoteUploaded(const QString &Path, qint64 Size) override {
    FServer().NoteWritten(Path, Size);
  }
  std::unique_ptr<TUploadAhead> UploadAhead(int Connections, size_t Window) override {
    return FServer().UploadAhead(Connections, Window);
  }
  qint64 WorkerBytes(const TCopyThread &Worker) const override {
    return FServer().MovedBytes(Worker);
  }
  bool ChangesNames() const override { return FServer().ChangesNames(); }
  int ReadTimeout() const override { return FServer().ReadTimeout(); }

private:
  std::function<TServerStore &()> FServer;
};

} // namespace

// The members are built in the header's order, so FServer must stay declared before FPlaces and
// FEnd, which receive it by reference. Destruction runs in reverse: the store and the parts go
// before the server. FStore stays empty until Store() is first called.
TServerDestination::TServerDestination(const TDestInputs &Inputs)
    : TDestCommon(Inputs), FServer(std::make_unique<TDestServer>(F)),
      FWalk(MakeServerDestWalk(*this, F)), FSync(MakeServerDestSync(*this, F)),
      FPlaces(MakeServerDestPlaces(*this, *FServer, F)),
      FEnd(MakeServerDestEnd(*this, *FServer, F)),
      FUploads(std::make_unique<TServerUploads>([this]() -> TServerStore & {
        // The cast is unchecked. It holds only with no FOverride and with an FStore made from the
        // connection; the refusing store is no TServerStore.
        return static_cast<TServerStore &>(Store()); // offered only while connected
      })),
      FNoUploads(MakeNoUploads()) {}

// Defined here because the header only forward-declares TDestServer, and unique_ptr needs the
// complete type to delete it.
TServerDestination::~TServerDestination() = default;

// Clears what an earlier preparation left in the state before it connects, so a failed attempt
// cannot pass for a usable destination.
bool TServerDestination::Prepare() {
  F.State.DestUsable = false;
  F.State.MarkerTime = 0;
  F.State.StepText.clear();
  F.State.DisplayDest = F.State.BaseDest;
  F.RemoveStaleWorkFolders();
  const QString volume = F.Dirs.empty() ? QString() : F.Dirs.front().VName;
  // Has to come before the connection is made: Store() would otherwise go on returning the cached
  // store, perhaps a refusing one from before.
  ForgetStore();
  // SetRunFolder runs only once the connection stands.
  F.State.DestUsable = FServer->Connect(volume, F.State.DisplayDest) && SetRunFolder();
  if (!F.State.DestUsable && F.Results.Status() == bsOK) {
    // Not usable (a cancelled password prompt ends the run as cancelled).
    F.ExitCode.Report(TExitCode::DestNotFound);
    F.Mail.LogAndAdd(TLogLevel::Short, QStringLiteral("  ==> ") +
                                           SafeFormat(_("FTP server: %s"), {F.State.DisplayDest}));
  }
  return F.State.DestUsable;
}

bool TServerDestination::EnterStepFolder(const QString &Folder) {
  // The slash is put in here, so "/backup" and "Docs" give "/backup/Docs". BaseDir keeps the
  // longer path even when the server then refuses the folder.
  F.State.BaseDir += u'/' + Folder;
  return FServer->EnterStepFolder(Folder);
}

bool TServerDestination::Connected() const {
  return FServer->Connection() != nullptr;
}

// The override wins over everything. Otherwise the first call decides between a server store and a
// refusing one, and that choice stays until ForgetStore(), which also ends the life of the
// returned reference.
TDestStore &TServerDestination::Store() {
  if (FOverride)
    return *FOverride;
  if (!FStore) {
    if (Connected())
      FStore = FServer->Connection()->MakeStore(FServer->Base());
    else
      FStore = std::make_unique<TUnconnectedStore>(Traits());
  }
  return *FStore;
}

TGuardVerdict TServerDestination::Permit(const QString &Folder) {
  return Guard().Permit(Folder);
}

// A server folder has no local handle to give. Folder is emptied so that the caller cannot go on
// with an old one; the other outputs are not touched.
int TServerDestination::OpenStoreFolder(const QString &, TOpenFolderRef &Folder, bool, TFileMeta *,
                                        TFileHandle *) {
  Folder.reset();
  return ERROR_NOT_SUPPORTED;
}

TDestUploads &TServerDestination::Uploads() {
  return Connected() && !FOverride ? *FUploads : *FNoUploads;
}

// Must not ask Store() for the traits: without a connection Store() calls this method to build the
// refusing store, and the two would recurse endlessly.
TStoreTraits TServerDestination::Traits() const {
  return FOverride ? FOverride->Traits() : ServerStoreTraits(F.State.Medium);
}

bool TServerDestination::HasStore() const {
  return FOverride || Connected();
}

QString TServerDestination::StoreBase() const {
  return FServer->Base();
}

// Turns an absolute server path into one relative to the base. With base "/backup",
// "/backup/Docs/a.txt" gives "Docs/a.txt" and "/backup/" gives an empty path. "/backup2/x" gives
// "..", because the comparison includes the slash after the base.
QString TServerDestination::StorePath(const QString &Path) const {
  const QString &serverBase = FServer->Base();
  const QString base = serverBase.endsWith(u'/') ? serverBase : serverBase + u'/';
  const QString path = Path.endsWith(u'/') ? Path.chopped(1) : Path;
  // The second test covers a base that itself ends in a slash: for base "/" the path "/" has been
  // cut to nothing, and adding the slash makes them equal again.
  if (path == serverBase || path + u'/' == base)
    return QString();
  // Outside the base folder: a path that the store refuses.
  return path.startsWith(base) ? path.mid(base.size()) : QStringLiteral("..");
}

void TServerDestination::Rest() {
  FServer->Rest();
}

// Leaves the cached store in place, unlike Release().
void TServerDestination::Close() {
  FServer->Close();
}

// Both steps belong together: with the store forgotten as well, the next Store() call builds the
// refusing one instead of returning a store over the dropped connection.
void TServerDestination::Release() {
  FServer->Drop();
  ForgetStore();
}

void TServerDestination::LogRefusedNames() {
  FServer->LogRefusedNames();
}

QString TServerDestination::LostDetail() {
  return FServer->LostDetail();
}

} // namespace kelbrin
