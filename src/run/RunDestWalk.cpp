// What the walk's decisions ask of their destination: the rules of its
// medium for the walk's folders, a link file's folder and a file's copy,
// and the words the detailed log gives an old copy's time. A local folder
// is reached on its paths through the file layer (and the run's file
// operations, which the walk hands in); a server's only through its store.

#include "run/RunDestination.h"

#include "foundation/FileUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/Translation.h"
#include "foundation/XlFileUtils.h"
#include "network/FtpTexts.h"
#include "network/FtpUtils.h"
#include "platform/SysErrors.h"
#include "run/RunUtils.h"
#include "task/BackupLog.h"

namespace kelbrin {

bool TRunDestination::CopiesReadSourceArchive() const {
  return Traits().LocalFiles;
}

bool TRunDestination::HoldsStaleStaging() const {
  return Traits().LocalFiles;
}

TRunDestination::TFolderReady
TRunDestination::MakeWalkFolder(const QString &Folder, const QString &Shown, const QString &Lead,
                                const std::function<bool()> &MakeLocal) {
  if (Traits().LocalFiles)
    return MakeLocal() ? TFolderReady::There : TFolderReady::Told;
  if (const TStoreResult r = Store().MakeFolder(Folder); !r.Ok()) {
    if (r.Code == FtpErrConnect) {
      ServerLost(QStringLiteral("B"));
      return TFolderReady::Lost;
    }
    F.Log.WriteErrorToLog(QStringLiteral("B"), FolderFailedText(Shown), StoreFailureDetail(r),
                          QString());
    return TFolderReady::Told;
  }
  LogFolderMade(Lead, Shown);
  return TFolderReady::There;
}

TRunDestination::TFolderReady
TRunDestination::ReadyFolderFor(const QString &Parent, const QString &Name,
                                const std::function<bool(const QString &)> &MakeLocal,
                                TStoreResult &Failure) {
  if (Traits().LocalFiles)
    return XlDirectoryExists(Parent, true) || MakeLocal(Parent) ? TFolderReady::There
                                                                : TFolderReady::Told;
  // The store enters (and makes) the folder; without its connection the
  // run's store is none of the medium's.
  const bool usable = HasStore();
  bool created = false;
  if (!IsSafeServerName(Name) || !usable ||
      !Store().UseFolder(StorePath(Parent), true, created).Ok()) {
    Failure = StoreError(ERROR_PATH_NOT_FOUND, _("Could not open directory"), Parent,
                         usable ? Store().TakeFailureDetail() : QString());
    return TFolderReady::Failed;
  }
  return TFolderReady::There;
}

bool TRunDestination::PlacesFollowedLinksByDrive() const {
  return Traits().LocalFiles;
}

bool TRunDestination::LinkStandsForFolder(const QString &Dir, std::optional<bool> Listed) const {
  if (!Traits().LocalFiles)
    return false;
  return Listed ? *Listed : IsLinkPath(Dir);
}

bool TRunDestination::TidiesWalkFolders() const {
  return Traits().LocalFiles;
}

QString TRunDestination::WaitingName(const QString &EName, bool OldKept, const QString &Source,
                                     const QString &Suffix) const {
  const bool local = Traits().LocalFiles;
  if (local && !OldKept)
    return EName;
  QString name = EName + QStringLiteral(".tmp");
  if ((!local || XlFileExists(name, false)) &&
      XlFileExists(Source + Suffix + QStringLiteral(".tmp"), true))
    name = EName + QStringLiteral(".~tmp");
  return name;
}

QString TRunDestination::OldCopyTimeText(qint64 FileTime, double ServerTime) const {
  if (!Traits().LocalFiles)
    return ServerTime > 0 ? TimeStampToStr(ServerTime) : QString();
  return TimeStampToStr(FileTimeToLocalDateTime(FileTime));
}

} // namespace kelbrin
