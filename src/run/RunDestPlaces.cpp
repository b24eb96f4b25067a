// Where a run's copies, folders and archives go at its destination
// (TDestPlaces, RunDestPlaces.h): a local folder's places (TLocalDestPlaces),
// which are the steps' own over the run's file operations, and a server
// folder's (TServerDestPlaces), whose copies are names in the walk's folder
// and whose source folders are entered, made and tidied through the store.

#include "run/RunDestPlaces.h"

#include "foundation/BuConsts.h"
#include "foundation/ExtSysUtils.h"

#include "foundation/FileConsts.h"
#include "foundation/FileErrors.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/RunProgress.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "network/FtpTexts.h"
#include "network/FtpUtils.h"
#include "platform/SysErrors.h"
#include "run/RunDestServer.h"
#include "run/RunDestWalk.h"
#include "run/RunDestination.h"
#include "run/RunHost.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunUtils.h"
#include "store/DestStore.h"
#include "task/BackupLog.h"
#include "task/LogPrefixes.h"
#include "task/TaskModel.h"

#include <QFileInfo>

namespace kelbrin {

TDestPlaces::~TDestPlaces() = default;
TDestPlaces::TCopyPlace::~TCopyPlace() = default;
TDestPlaces::TFolderPlace::~TFolderPlace() = default;

namespace {

using TCopyOwner = TDestPlaces::TCopyOwner;
using TFolderOpen = TDestPlaces::TFolderOpen;
using TKeptPlace = TDestPlaces::TKeptPlace;
using TNewCopy = TDestPlaces::TNewCopy;

// ---- A local folder ------------------------------------------------------------------

class TLocalDestPlaces final : public TDestPlaces {
public:
  TLocalDestPlaces(TRunDestination &Dest, const TDestInputs &In) : D(Dest), F(In) {}

  QString JoinFolder(const QString &Folder, const QString &Rel) const override {
    QString result = Rel.isEmpty() ? Folder : JoinPath(Folder, Rel);
    while (result.size() > 1 && result.endsWith(u'/'))
      result.chop(1);
    return result;
  }

  void SplitFolder(const QString &Folder, QString &Parent, QString &Name) const override {
    Parent = GetParentDir(Folder);
    Name = ExtractLastDir(Folder);
  }

  TCopyPlace &CopyPlace(TCopyPlace &Local) override { return Local; }
  TFolderPlace &FolderPlace(TFolderPlace &Local) override { return Local; }
  int ClearingTotal(int Expected) override { return Expected; }
  void ClearingEnded(const QString &, const QString &) override {}

  QString LocalTaskFolder(const std::function<QString()> &Volume) const override {
    return ExpandDestPlaceholdersAt(F.Task.Destination, Volume(), F.Task.BackupCount, F.Host.Now());
  }

  bool TaskFolderHolds(const QString &Name) const override {
    return QFileInfo::exists(JoinPath(F.Task.Destination, Name));
  }
  bool SeesTaskFolderBeforeRun() const override { return true; }

  bool BuildsApart() const override { return false; }

  bool StoreArchivePlace(const QString &Path, TArchivePlace &Place) override {
    TDestStore &store = D.Store();
    const QString stored = D.StorePath(Path);
    if (!stored.isEmpty() && IsSafeStorePath(stored) &&
        store.ArchivePlace(stored, Place).Code != ERROR_NOT_SUPPORTED) {
      Place.Shown = Path;
      return true;
    }
    return false;
  }

  TDestStore *ServerPathStore(const QString &, QString &) override { return nullptr; }
  bool BackAfterArchiveKept(TDestStore &) override { return true; }

private:
  TRunDestination &D;
  const TDestInputs &F;
};

// ---- A server's folder ---------------------------------------------------------------

// A server's folder: the copies are names in the walk's folder, uploaded
// under their temporary names and renamed there through the store, which
// keeps the one connection in that folder.
class TServerCopies final : public TDestPlaces::TCopyPlace {
public:
  TServerCopies(TRunDestination &Dest, const TDestInputs &In) : D(Dest), F(In) {}

  QString PathOf(const QString &Folder, const QString &Name) const override {
    return JoinStorePath(Folder, Name);
  }

  TStoreResult Delete(const QString &Folder, const QString &Name) override {
    return D.Store().DeleteFile(PathOf(Folder, Name));
  }

  bool HasLeftover(const QString &) override { return false; }

  int ClearOld(const TNewCopy &Copy, TCopyOwner &Owner, QString &, int &,
               QString &ErrMsg) override {
    // A server renames onto no taken name: the old copy goes first.
    if (F.Task.KeepBak) {
      if (!Owner.KeepOld()) {
        ErrMsg = D.Store().TakeFailureDetail();
        return feTempNotRenamed; // the new copy stays under its temporary name
      }
    } else if (const TStoreResult r = Delete(Copy.Folder, Copy.Name);
               !r.Ok() && r.Code != ERROR_FILE_NOT_FOUND) {
      ErrMsg = SafeFormat(_("Error deleting file: \"%s\""), {Copy.Name}) + QStringLiteral(" - ") +
               StoreFailureDetail(r);
      return feTempNotRenamed;
    }
    return 0;
  }

  int Rename(const TNewCopy &Copy, const QString &, QString &ErrMsg) override {
    TBackupLog &log = F.Log;
    if (const TStoreResult r =
            D.Store().Rename(PathOf(Copy.Folder, Copy.Temp), PathOf(Copy.Folder, Copy.Name));
        !r.Ok()) {
      ErrMsg = StoreFailureDetail(r);
      if (LogWants(log, TLogLevel::Verbose))
        log.WriteToLog(TLogLevel::Verbose, QStringLiteral("      ") +
                                               SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                                          {_("File"), Copy.Temp, Copy.Name}));
      return feTempNotRenamed;
    }
    if (LogWants(log, TLogLevel::Verbose))
      log.WriteToLog(TLogLevel::Verbose,
                     QStringLiteral("      ") + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                           {_("File"), Copy.Temp, Copy.Name}));
    return 0;
  }

  int GiveTime(const TNewCopy &Copy, TCopyOwner &Owner, QString &ErrMsg) override {
    // An upload's times are set through the store like every time of the
    // destination.
    if (const TStoreResult r = D.Store().SetTime(PathOf(Copy.Folder, Copy.Name), Owner.CopyTime());
        !r.Ok()) {
      ErrMsg = StoreFailureDetail(r);
      return MakeFileError(fecTimeStamp, fesWarning, feoCopy);
    }
    return 0;
  }

  TKeptPlace KeptPlace(const QString &Folder, const QString &, const QString &,
                       const QString &DName, const QString &EName) override {
    const TSecSettings &sec = F.Task.BakSec;
    TKeptPlace place;
    place.Ext = EName != DName ? EName.mid(DName.size()) : QString();
    place.Name = DName;
    place.ShownBase = Folder;
    place.Relative = true;
    place.Current = JoinStorePath(place.ShownBase, EName);
    place.Folder = sec.DirMode == sdNone
                       ? place.ShownBase
                       : JoinStorePath(place.ShownBase, sec.DirPrefix + sec.DirSuffix);
    place.Store = &D.Store();
    return place;
  }

  bool BackInFolder(const QString &Folder) override {
    // Its listing is kept right by the store, or read again after a change
    // of folder.
    bool back = false;
    return D.Store().UseFolder(Folder, false, back).Ok();
  }

  bool LogsFailedCopy(TLogMode) const override { return true; }

private:
  TRunDestination &D;
  const TDestInputs &F;
};

// ---- A source folder's copies -------------------------------------------------------

// A server's folder: entered (and made) through the store, which keeps the
// connection there for the walk; its empty folders go after the walk in one
// pass over its tree, since the walk tidies none on a server.
class TServerFolder final : public TDestPlaces::TFolderPlace {
public:
  TServerFolder(TRunDestination &Dest, TDestServer &Server, const TDestInputs &In)
      : D(Dest), FServer(Server), F(In) {}

  TFolderOpen Open(const QString &Sub, QString &Target, QString &ServerFolder,
                   const std::function<void(const QString &)> &DestLine) override {
    const TRunState &state = F.State;
    ServerFolder = JoinFtpPath(FServer.Base(), Sub);
    Target = Sub.isEmpty() ? state.BaseDir : state.BaseDir + u'/' + Sub;
    TDestStore &store = D.Store();
    bool created = false;
    if (const TStoreResult r = store.UseFolder(D.StorePath(ServerFolder), !state.Simulate, created);
        !r.Ok() && !state.Simulate) {
      if (r.Code == FtpErrConnect) {
        D.ConnectionLost(QStringLiteral("B"));
        return TFolderOpen::EndLoop;
      }
      F.Log.WriteErrorToLog(QStringLiteral("B"), D.Walk().FolderFailedText(ServerFolder),
                            store.TakeFailureDetail(), QString());
      F.Results.AddErrors();
      return TFolderOpen::NextFolder;
    }
    D.Walk().LogFolderEntered(QStringLiteral("      "), ServerFolder);
    DestLine(Target);
    return TFolderOpen::Open;
  }

  void BeforeWalk(const QString &, const QString &) override {}

  void AfterWalk(const QString &ServerFolder) override {
    if (F.Results.Status() == bsOK && D.Reachable())
      RemoveEmptyFolders(ServerFolder);
  }

  void AgeDatedKeptFolders(const QString &) override {}

private:
  // With EmptyDirs, the empty folders below ServerFolder go (it stays
  // itself; every step of the run puts the connection into the folder it
  // needs, so where this leaves it does not matter).
  void RemoveEmptyFolders(const QString &ServerFolder) {
    const TTaskSettings &s = F.Task;
    TBackupLog &log = F.Log;
    TRunProgress &progress = F.Progress;
    TDestStore &store = D.Store();
    bool created = false;
    if (s.DelDir && !IsZipDestMode(s.DestMode) && !F.State.Simulate &&
        store.UseFolder(D.StorePath(ServerFolder), false, created).Ok()) {
      progress.SetPrompt(_("Deleting empty directories"));
      progress.SetStepStyle(true);
      log.WriteToLog(TLogLevel::Long, QStringLiteral("   => ") + _("Deleting empty directories"));
      int count = 0;
      (void)store.RemoveEmptyFolders(D.StorePath(ServerFolder), count,
                                     [&progress] { return progress.Stopped(); });
      log.WriteToLog(TLogLevel::Verbose,
                     Indent6 + CountToText(_("No directory deleted"), _("1 directory deleted"),
                                           _("%u directories deleted"), count, false));
      progress.SetStepStyle(false);
    }
    (void)store.TakeFailureDetail();
  }

  TRunDestination &D;
  TDestServer &FServer;
  const TDestInputs &F;
};

class TServerDestPlaces final : public TDestPlaces {
public:
  TServerDestPlaces(TRunDestination &Dest, TDestServer &Server, const TDestInputs &In)
      : D(Dest), FServer(Server), F(In), FCopies(Dest, In), FFolder(Dest, Server, In) {}

  QString JoinFolder(const QString &Folder, const QString &Rel) const override {
    return JoinFtpPath(Folder, Rel);
  }

  void SplitFolder(const QString &Folder, QString &Parent, QString &Name) const override {
    Parent = ExtractFtpDir(Folder);
    if (Parent.isEmpty())
      Parent = QStringLiteral("/");
    Name = ExtractLastItem(QStringLiteral("/"), Folder);
  }

  TCopyPlace &CopyPlace(TCopyPlace &) override { return FCopies; }
  TFolderPlace &FolderPlace(TFolderPlace &) override { return FFolder; }

  int ClearingTotal(int) override {
    // A server's files are not counted ahead: a running bar.
    F.Progress.SetStepStyle(true);
    return 0;
  }

  void ClearingEnded(const QString &ServerFolder, const QString &Failed) override {
    if (!Failed.isEmpty())
      F.Progress.WriteStatus(1, Failed);
    // The walk goes on in the folder: made again when it went, and entered.
    TDestStore &store = D.Store();
    bool created = false;
    if (!F.State.Simulate)
      (void)store.UseFolder(D.StorePath(ServerFolder), true, created);
    (void)store.TakeFailureDetail();
    F.Progress.SetStepStyle(false);
  }

  // A server is not reached before the run's connection is made.
  QString LocalTaskFolder(const std::function<QString()> &) const override { return QString(); }
  bool TaskFolderHolds(const QString &) const override { return false; }
  bool SeesTaskFolderBeforeRun() const override { return false; }

  bool BuildsApart() const override { return true; }
  bool StoreArchivePlace(const QString &, TArchivePlace &) override { return false; }

  TDestStore *ServerPathStore(const QString &Path, QString &StoreRelative) override {
    if (!FServer.Connected())
      return nullptr;
    StoreRelative = D.StorePath(Path);
    return &D.Store();
  }

  bool BackAfterArchiveKept(TDestStore &Store) override {
    // A local folder's store, where the archive was kept while the
    // connection was down, stays as it is.
    if (!FServer.Connected() || &Store != &D.Store())
      return true;
    Store.DropListing(QString());
    bool created = false;
    const bool back = Store.UseFolder(QString(), false, created).Ok();
    Store.DropListing(QString());
    return back;
  }

private:
  TRunDestination &D;
  TDestServer &FServer;
  const TDestInputs &F;
  TServerCopies FCopies;
  TServerFolder FFolder;
};

} // namespace

std::unique_ptr<TDestPlaces> MakeLocalDestPlaces(TRunDestination &Dest, const TDestInputs &In) {
  return std::make_unique<TLocalDestPlaces>(Dest, In);
}

std::unique_ptr<TDestPlaces> MakeServerDestPlaces(TRunDestination &Dest, TDestServer &Server,
                                                  const TDestInputs &In) {
  return std::make_unique<TServerDestPlaces>(Dest, Server, In);
}

} // namespace kelbrin
