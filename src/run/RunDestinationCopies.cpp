// What the completion of a copy and the per-folder step ask of the run's
// destination: the places of the walk's copies and of a source folder's
// copies in a server's folder (a local folder's are the steps' own, over the
// run's file operations), and the medium's rules where a folder is cleared
// and where the task's archive or folder is looked at before the run.

#include "run/RunDestination.h"

#include "foundation/FileErrors.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/RunProgress.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "network/FtpTexts.h"
#include "platform/SysErrors.h"
#include "run/RunDestServer.h"
#include "run/RunDestWalk.h"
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

TRunDestination::TCopyPlace::~TCopyPlace() = default;

// A server's folder: the copies are names in the walk's folder, uploaded
// under their temporary names and renamed there through the store, which
// keeps the one connection in that folder.
class TRunDestination::TServerCopies final : public TCopyPlace {
public:
  explicit TServerCopies(TRunDestination &Dest) : D(Dest) {}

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
    if (D.F.Task.KeepBak) {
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
    TBackupLog &log = D.F.Log;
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
    const TSecSettings &sec = D.F.Task.BakSec;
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

  bool LogsFailedCopy(int) const override { return true; }

private:
  TRunDestination &D;
};

TRunDestination::TCopyPlace &TRunDestination::CopyPlace(TCopyPlace &Local) {
  if (Traits().LocalFiles)
    return Local;
  if (!FServerCopies)
    FServerCopies = std::make_unique<TServerCopies>(*this);
  return *FServerCopies;
}

// ---- A source folder's copies -------------------------------------------------------

TRunDestination::TFolderPlace::~TFolderPlace() = default;

// A server's folder: entered (and made) through the store, which keeps the
// connection there for the walk; its empty folders go after the walk in one
// pass over its tree, since the walk tidies none on a server.
class TRunDestination::TServerFolder final : public TFolderPlace {
public:
  explicit TServerFolder(TRunDestination &Dest) : D(Dest) {}

  TFolderOpen Open(const QString &Sub, QString &Target, QString &ServerFolder,
                   const std::function<void(const QString &)> &DestLine) override {
    const TRunState &state = D.F.State;
    ServerFolder = JoinFtpPath(D.FServer->Base(), Sub);
    Target = Sub.isEmpty() ? state.BaseDir : state.BaseDir + u'/' + Sub;
    TDestStore &store = D.Store();
    bool created = false;
    if (const TStoreResult r = store.UseFolder(D.StorePath(ServerFolder), !state.Simulate, created);
        !r.Ok() && !state.Simulate) {
      if (r.Code == FtpErrConnect) {
        D.FServer->Lost(QStringLiteral("B"));
        return TFolderOpen::EndLoop;
      }
      D.F.Log.WriteErrorToLog(QStringLiteral("B"), D.Walk().FolderFailedText(ServerFolder),
                              store.TakeFailureDetail(), QString());
      D.F.Results.AddErrors();
      return TFolderOpen::NextFolder;
    }
    D.Walk().LogFolderEntered(QStringLiteral("      "), ServerFolder);
    DestLine(Target);
    return TFolderOpen::Open;
  }

  void BeforeWalk(const QString &, const QString &) override {}

  void AfterWalk(const QString &ServerFolder) override {
    if (D.F.Results.Status() == bsOK && D.Reachable())
      RemoveEmptyFolders(ServerFolder);
  }

  void AgeDatedKeptFolders(const QString &) override {}

private:
  // With EmptyDirs, the empty folders below ServerFolder go (it stays
  // itself; every step of the run puts the connection into the folder it
  // needs, so where this leaves it does not matter).
  void RemoveEmptyFolders(const QString &ServerFolder) {
    const TTaskSettings &s = D.F.Task;
    TBackupLog &log = D.F.Log;
    TRunProgress &progress = D.F.Progress;
    TDestStore &store = D.Store();
    bool created = false;
    if (s.DelDir && !IsZipDestMode(s.DestMode) && !D.F.State.Simulate &&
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
};

TRunDestination::TFolderPlace &TRunDestination::FolderPlace(TFolderPlace &Local) {
  if (Traits().LocalFiles)
    return Local;
  if (!FServerFolder)
    FServerFolder = std::make_unique<TServerFolder>(*this);
  return *FServerFolder;
}

int TRunDestination::ClearingTotal(int Expected) {
  // A server's files are not counted ahead: a running bar.
  if (Traits().LocalFiles)
    return Expected;
  F.Progress.SetStepStyle(true);
  return 0;
}

void TRunDestination::ClearingEnded(const QString &ServerFolder, const QString &Failed) {
  if (Traits().LocalFiles)
    return;
  if (!Failed.isEmpty())
    F.Progress.WriteStatus(1, Failed);
  // The walk goes on in the folder: made again when it went, and entered.
  TDestStore &store = Store();
  bool created = false;
  if (!F.State.Simulate)
    (void)store.UseFolder(StorePath(ServerFolder), true, created);
  (void)store.TakeFailureDetail();
  F.Progress.SetStepStyle(false);
}

// ---- Before the run reaches its destination --------------------------------------

QString TRunDestination::LocalTaskFolder(const std::function<QString()> &Volume) const {
  if (!Traits().LocalFiles)
    return QString();
  return ExpandDestPlaceholdersAt(F.Task.Destination, Volume(), F.Task.BackupCount, F.Host.Now());
}

bool TRunDestination::TaskFolderHolds(const QString &Name) const {
  return Traits().LocalFiles && QFileInfo::exists(JoinPath(F.Task.Destination, Name));
}

// ---- The run's archives ------------------------------------------------------------

bool TRunDestination::StoreArchivePlace(const QString &Path, TArchivePlace &Place) {
  TDestStore &store = Store();
  const QString stored = StorePath(Path);
  if (store.Traits().LocalFiles && !stored.isEmpty() && IsSafeStorePath(stored) &&
      store.ArchivePlace(stored, Place).Code != ERROR_NOT_SUPPORTED) {
    Place.Shown = Path;
    return true;
  }
  return false;
}

} // namespace kelbrin
