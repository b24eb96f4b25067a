// What the walk and its decisions ask of their destination's medium: a
// local folder's rules and words (TLocalDestWalk) and a server's
// (TServerDestWalk).

#include "run/RunDestWalk.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/Translation.h"
#include "foundation/XlFileUtils.h"
#include "network/FtpTexts.h"
#include "network/FtpUtils.h"
#include "platform/SysErrors.h"
#include "run/RunDestination.h"
#include "run/RunState.h"
#include "run/RunUtils.h"
#include "task/BackupLog.h"

namespace kelbrin {

// Answers the walk's questions about its destination with one class for each medium. The local
// rules hold no state and work through the file layer and the callbacks handed in. The server
// rules keep the destination and ask it for its store at each call, because the destination can
// replace that store when its connection or base folder changes. Both form the temporary name of a
// new copy in WaitingNameOf.
TDestWalk::~TDestWalk() = default;

namespace {

// The name a new copy waits under (TDestWalk::WaitingName); Local: a file
// of that name in a local folder is in the way.
QString WaitingNameOf(bool Local, const QString &EName, const QString &Source,
                      const QString &Suffix) {
  QString name = EName + QStringLiteral(".tmp");
  // On a server EName is a bare name that no local lookup could find, so only the source side is
  // tested there. Example: for "a.txt" the name is "a.txt.tmp"; if the source folder holds its own
  // "a.txt.tmp", whose copy needs that name, the result is "a.txt.~tmp". In a local folder
  // "a.txt.tmp" must also exist at the destination for this.
  if ((!Local || XlFileExists(name, false)) &&
      XlFileExists(Source + Suffix + QStringLiteral(".tmp"), true))
    name = EName + QStringLiteral(".~tmp");
  return name;
}

// ---- A local folder ------------------------------------------------------------------

class TLocalDestWalk final : public TDestWalk {
public:
  TCopyWay CopyWay() const override { return TCopyWay::OnLocalPaths; }
  bool CopiesReadSourceArchive() const override { return true; }
  bool HoldsStaleStaging() const override { return true; }
  TFolderReady MakeWalkFolder(const QString &, const QString &, const QString &,
                              const std::function<bool()> &MakeLocal) override {
    // A false from MakeLocal becomes Told, not Failed, so the caller does not report the same
    // failure twice.
    return MakeLocal() ? TFolderReady::There : TFolderReady::Told;
  }
  TFolderReady ReadyFolderFor(const QString &Parent, const QString &,
                              const std::function<bool(const QString &)> &MakeLocal,
                              TStoreResult &) override {
    // MakeLocal runs only when the folder is missing. Failure stays unset on this path, as the
    // callback tells its own errors.
    return XlDirectoryExists(Parent, true) || MakeLocal(Parent) ? TFolderReady::There
                                                                : TFolderReady::Told;
  }
  QString RefusedNameText(const QString &, const QString &) const override { return QString(); }
  bool PlacesFollowedLinksByDrive() const override { return true; }
  bool LinkStandsForFolder(const QString &Dir, std::optional<bool> Listed) const override {
    // A Listed that holds false is an answer too; only an empty one costs a lookup on the file
    // system.
    return Listed ? *Listed : IsLinkPath(Dir);
  }
  bool TidiesWalkFolders() const override { return true; }
  QString WaitingName(const QString &EName, bool OldKept, const QString &Source,
                      const QString &Suffix) const override {
    return OldKept ? WaitingNameOf(true, EName, Source, Suffix) : EName;
  }
  QString OldCopyTimeText(qint64 FileTime, double) const override {
    return TimeStampToStr(FileTimeToLocalDateTime(FileTime));
  }
  QString FolderFailedText(const QString &Shown) const override {
    return SafeFormat(_("Could not create directory: \"%s\""), {Shown});
  }
  void LogFolderMade(const QString &, const QString &) override {}
  void LogFolderEntered(const QString &, const QString &) override {}
  bool ListingFailureIsLoss() override { return false; }
};

// ---- A server's folder ---------------------------------------------------------------

class TServerDestWalk final : public TDestWalk {
public:
  // Only stores its arguments: TRunDestination calls this from its own constructor, so Dest must
  // not be used here yet. It is held by reference and must outlive this object, while In is
  // copied.
  TServerDestWalk(TRunDestination &Dest, const TDestInputs &In) : FDest(Dest), F(In) {}

  TCopyWay CopyWay() const override { return TCopyWay::ThroughStore; }
  bool CopiesReadSourceArchive() const override { return false; }
  bool HoldsStaleStaging() const override { return false; }
  TFolderReady MakeWalkFolder(const QString &Folder, const QString &Shown, const QString &Lead,
                              const std::function<bool()> &) override;
  TFolderReady ReadyFolderFor(const QString &Parent, const QString &Name,
                              const std::function<bool(const QString &)> &,
                              TStoreResult &Failure) override;
  QString RefusedNameText(const QString &Name, const QString &Shown) const override {
    return IsSafeServerName(Name)
               ? QString()
               : SafeFormat(_("The name cannot be used on the FTP server: \"%s\""), {Shown});
  }
  bool PlacesFollowedLinksByDrive() const override { return false; }
  bool LinkStandsForFolder(const QString &, std::optional<bool>) const override { return false; }
  bool TidiesWalkFolders() const override { return false; }
  QString WaitingName(const QString &EName, bool, const QString &Source,
                      const QString &Suffix) const override {
    // OldKept is ignored: an upload waits under a temporary name even where no old copy is kept.
    return WaitingNameOf(false, EName, Source, Suffix);
  }
  QString OldCopyTimeText(qint64, double ServerTime) const override {
    return ServerTime > 0 ? TimeStampToStr(ServerTime) : QString();
  }
  QString FolderFailedText(const QString &Shown) const override {
    return _("Error changing to subdirectory on FTP server: ") + Shown;
  }
  void LogFolderMade(const QString &Lead, const QString &Shown) override {
    // The level is tested first so that the text is not built for a log that drops it.
    if (LogWants(F.Log, TLogLevel::Verbose))
      F.Log.WriteToLog(TLogLevel::Verbose,
                       Lead + SafeFormat(_("Creating subdirectory: \"%s\""), {Shown}));
  }
  void LogFolderEntered(const QString &Lead, const QString &Shown) override {
    if (LogWants(F.Log, TLogLevel::Verbose))
      F.Log.WriteToLog(TLogLevel::Verbose, Lead + SafeFormat(_(rsFtpCurrentDir), {Shown}));
  }
  bool ListingFailureIsLoss() override {
    FDest.ConnectionLost(QStringLiteral("B"));
    return true;
  }

private:
  TRunDestination &FDest;
  TDestInputs F;
};

TDestWalk::TFolderReady TServerDestWalk::MakeWalkFolder(const QString &Folder, const QString &Shown,
                                                        const QString &Lead,
                                                        const std::function<bool()> &) {
  if (const TStoreResult r = FDest.Store().MakeFolder(Folder); !r.Ok()) {
    // Must be told apart before the general error: a lost connection stops the run, while a folder
    // the server refused is logged as an error and returned as Told.
    if (r.Code == FtpErrConnect) {
      FDest.ConnectionLost(QStringLiteral("B"));
      return TFolderReady::Lost;
    }
    F.Log.WriteErrorToLog(QStringLiteral("B"), FolderFailedText(Shown), StoreFailureDetail(r),
                          QString());
    return TFolderReady::Told;
  }
  LogFolderMade(Lead, Shown);
  return TFolderReady::There;
}

TDestWalk::TFolderReady
TServerDestWalk::ReadyFolderFor(const QString &Parent, const QString &Name,
                                const std::function<bool(const QString &)> &,
                                TStoreResult &Failure) {
  // The store enters (and makes) the folder; without its connection the
  // run's store is none of the medium's.
  const bool usable = FDest.HasStore();
  bool created = false;
  // The order matters. Without a connection, Store() would build a local store on the base folder,
  // so usable is tested before it is called. StorePath makes Parent relative to the server's base:
  // with base "/backup", "/backup/docs" becomes "docs", "/backup" becomes empty, and "/other"
  // becomes "..", which the store refuses.
  if (!IsSafeServerName(Name) || !usable ||
      !FDest.Store().UseFolder(FDest.StorePath(Parent), true, created).Ok()) {
    // A refused name, a missing connection and a folder that cannot be entered share this one
    // error. The store is asked for details only if usable, for the same reason as above.
    Failure = StoreError(ERROR_PATH_NOT_FOUND, _("Could not open directory"), Parent,
                         usable ? FDest.Store().TakeFailureDetail() : QString());
    // Nothing is logged here, so the caller has to report Failure. A connection lost in UseFolder
    // also ends as Failed, not as Lost.
    return TFolderReady::Failed;
  }
  return TFolderReady::There;
}

} // namespace

// The local rules need neither argument; the signature matches the server's factory. The
// destination makes both objects up front and picks one at each call by its store's traits.
std::unique_ptr<TDestWalk> MakeLocalDestWalk(TRunDestination &, const TDestInputs &) {
  return std::make_unique<TLocalDestWalk>();
}

std::unique_ptr<TDestWalk> MakeServerDestWalk(TRunDestination &Dest, const TDestInputs &In) {
  return std::make_unique<TServerDestWalk>(Dest, In);
}

} // namespace kelbrin
