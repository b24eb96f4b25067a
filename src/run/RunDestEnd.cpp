// The end of a run at its destination (TDestEnd, RunDestEnd.h): a local
// folder's (TLocalDestEnd) and a server's (TServerDestEnd).

#include "run/RunDestEnd.h"

#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/XlFileUtils.h"
#include "network/FtpTexts.h"
#include "run/RunDestServer.h"
#include "run/RunDestination.h"
#include "run/RunState.h"
#include "store/DestStore.h"
#include "store/GuardedStore.h"
#include "store/LocalStore.h"
#include "task/BackupLog.h"
#include "task/KeptCopyNames.h"
#include "task/TaskModel.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kelbrin {

namespace {

QString MarkerPathIn(const QString &dir) {
  return JoinPath(dir, QLatin1String(TimeStampFileName));
}

// Dir holds nothing but a marker (or nothing).
bool HoldsOnlyMarker(const QString &Dir) {
  // Hidden and system entries are listed too, so a folder that only looks empty is not taken for
  // one. A folder that does not exist lists nothing and also yields true.
  const QStringList entries =
      QDir(Dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString &name : entries)
    if (name.compare(QLatin1String(TimeStampFileName), Qt::CaseInsensitive) != 0)
      return false;
  return true;
}

} // namespace

TDestEnd::~TDestEnd() = default;

double TDestEnd::ReadMarker() {
  double days = 0;
  // A failed read gives 0 just as a missing marker does, so callers cannot tell the two apart.
  if (!D.Store().ReadMarker(QString(), days).Ok())
    return 0;
  return days;
}

// The new marker replaces the old one in one step, so a run that cannot
// write it leaves the previous marker as it was.
bool TDestEnd::WriteMarker() {
  const double start = DaysFromDateTime(F.State.StartTime);
  TDestStore &dest = D.Store();
  if (!dest.WriteMarker(QString(), start).Ok())
    return false;
  // False here means that the marker's content is already the new one and only its file time could
  // not be set.
  return dest.SetTime(StoreMarkerName(), DateTimeToFileTime(start)).Ok();
}

bool TDestEnd::KeepsMarker() const {
  return F.State.StepNr > 0 || F.State.ClearDest || F.Task.WriteTsFile;
}

// The document must exist on disk at the time of the call. With dsmOneZip it is not placed beside
// the backup.
bool TDestEnd::HasShadowDocument() const {
  return F.Task.UseVss && F.Task.DestMode != dsmOneZip && !F.VssDocument.isEmpty() &&
         QFileInfo::exists(F.VssDocument);
}

namespace {

// ---- A server's folder ---------------------------------------------------------------

class TServerDestEnd final : public TDestEnd {
public:
  TServerDestEnd(TRunDestination &Dest, TDestServer &Server, const TDestInputs &In)
      : TDestEnd(Dest, In), FServer(Server) {}

  bool WriteMarker() override {
    // The marker is written in the base folder, made again when it went.
    bool created = false;
    if (!D.HasStore() || !D.Store().UseFolder(QString(), true, created).Ok())
      return false;
    return TDestEnd::WriteMarker();
  }

  // Works only over a live connection. A marker that cannot be written does not keep the document
  // from being uploaded, and a failed upload is logged without changing the run's result here.
  void Finish() override {
    if (F.State.Simulate)
      return;
    TDestServer &server = FServer;
    if (!server.Connected())
      return;
    if (KeepsMarker())
      (void)WriteMarker(); // an older marker stays when this fails
    TDestStore &dest = D.Store();
    if (HasShadowDocument()) {
      bool created = false;
      // CopyFile is given a bare name, so the connection has to be put into the base folder first.
      // When that fails, FtpErrConnect stands for the copy's own code and the same error line is
      // written.
      if (const int code = dest.UseFolder(QString(), true, created).Ok()
                               ? server.CopyFile(F.VssDocument, QLatin1String(VssBackupDocName))
                               : FtpErrConnect;
          code != 0)
        F.Log.WriteErrorToLog(QStringLiteral("B"),
                              FileErrorMessage(code, QLatin1String(VssBackupDocName)),
                              dest.TakeFailureDetail(), QString());
    }
    (void)dest.TakeFailureDetail();
  }

private:
  TDestServer &FServer;
};

// ---- A local folder ------------------------------------------------------------------

class TLocalDestEnd final : public TDestEnd {
public:
  using TDestEnd::TDestEnd;

  // The order matters: a folder without a backup is dealt with first and ends the work, then come
  // the marker and the document, and the folder's time is set last, since adding files to a folder
  // changes that time.
  void Finish() override {
    if (F.State.Simulate || D.Guard().Refused())
      return; // a folder it may not touch: no marker of a backup it did not make
    const TTaskSettings &s = F.Task;
    const QString &baseDir = F.State.BaseDir;
    // A schedule's step folder (StepNr above 0) is exempt and stays, even when it holds nothing
    // but its marker.
    if (F.State.StepNr == 0 && HoldsOnlyMarker(baseDir)) {
      if (QFileInfo::exists(MarkerPathIn(baseDir)))
        (void)D.Store().DeleteFile(QLatin1String(TimeStampFileName));
      // The task's fixed destination stays even when empty. A folder below it goes, and so does a
      // destination whose path contains placeholders.
      if (!IsSameDir(baseDir, F.State.DisplayDest) || ContainsPlaceholders(s.Destination)) {
        D.ForgetStore(); // it holds the folder open
        (void)RemoveLocalFolder(baseDir, D.Guard());
      }
      return;
    }
    if (KeepsMarker())
      (void)WriteMarker();
    if (HasShadowDocument()) {
      // The document goes into the run's current folder when there is one, else into the base
      // folder.
      const QString folder = F.CurDir.isEmpty() ? baseDir : F.CurDir;
      // A failed copy is turned into a log line, so the exception does not skip the folder time
      // below.
      try {
        XlCopyFileWithAttributes(F.VssDocument, JoinPath(folder, QLatin1String(VssBackupDocName)),
                                 -1, 0);
      } catch (const EKlError &e) {
        F.Log.WriteErrorToLog(QStringLiteral("B"), e.Message());
      }
    }
    if (!IsSameDir(F.CurDir, baseDir) || s.DestMode == dsmOneDir)
      SetBaseFolderTime(baseDir);
  }

private:
  void SetBaseFolderTime(const QString &baseDir) {
    // Through the base folder the store holds open, never by its path.
    const TOpenFolderRef base = D.LocalBase();
    // With no base folder open, or with a drive root as base, the path itself is used instead of
    // the open folder's place.
    const int error =
        SetDirLastWriteTime(base && !IsDriveRoot(baseDir) ? base->Place() : baseDir,
                            DateTimeToFileTimeRaw(DaysFromDateTime(F.State.StartTime)), true);
    // The backup itself is complete at this point, so a time that cannot be set is logged as a
    // warning only.
    if (error != 0)
      F.Log.WriteErrorToLog(
          TLogLevel::LongWarning, QStringLiteral("B"),
          FileErrorMessage(feTimeStampWarning, baseDir,
                           F.State.StartTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
          error);
  }
};

} // namespace

// The object keeps references to Dest and In, so both must outlive it; the same goes for the
// server's version and its Server.
std::unique_ptr<TDestEnd> MakeLocalDestEnd(TRunDestination &Dest, const TDestInputs &In) {
  return std::make_unique<TLocalDestEnd>(Dest, In);
}

std::unique_ptr<TDestEnd> MakeServerDestEnd(TRunDestination &Dest, TDestServer &Server,
                                            const TDestInputs &In) {
  return std::make_unique<TServerDestEnd>(Dest, Server, In);
}

// ---- Old dated folders ---------------------------------------------------------------

void TDestEnd::DeleteOldDatedFolders(const QString &Dir) {
  const TSecSettings &sec = F.Task.BakSec;
  // Dated folders are looked for only in the sdRootDate layout, and an age of 0 weeks or less
  // turns the deletion off.
  if (Dir.isEmpty() || sec.AgeInWeeks <= 0 || sec.DirMode != sdRootDate)
    return;
  TBackupLog &log = F.Log;
  log.WriteToLog(TLogLevel::Short,
                 QStringLiteral("    ") +
                     SafeFormat(_("Delete directories with security backups older than %u weeks"),
                                {sec.AgeInWeeks}));
  // With AgeInWeeks 4 the limit lies 28 days before today. A folder dated exactly 28 days ago
  // stays, one of 29 days goes.
  const QDate limit = F.State.Today.addDays(-7 * sec.AgeInWeeks);
  // The question marks are escaped because two of them followed by a dash would form a trigraph.
  // The mask fits the prefix and suffix followed by a dash and a date of four, two and two
  // characters.
  const QString mask = sec.DirPrefix + sec.DirSuffix + QStringLiteral("-\?\?\?\?-\?\?-\?\?");
  int deleted = 0;
  // Listed and deleted through the destination's store: below the base
  // folder it holds open, no link followed, through the guard's layer (a
  // folder outside it through a guarded store of its own).
  QString rel = D.StorePath(Dir);
  // The guarded store refers to the plain one, so it is declared after it and destroyed before it.
  std::unique_ptr<TLocalStore> own;
  std::unique_ptr<TGuardedStore> ownGuarded;
  // The store path ".." marks a folder outside the base folder. The store made here has Dir as its
  // root, so rel becomes empty and the code below works the same way for both.
  if (rel == QLatin1String("..")) {
    own = std::make_unique<TLocalStore>(QDir::cleanPath(Dir));
    ownGuarded = std::make_unique<TGuardedStore>(*own, D.Guard());
    rel.clear();
  }
  TDestStore &store = ownGuarded ? *ownGuarded : D.Store();
  TStoreListing listing;
  // Whatever a failed listing left behind is dropped, so nothing is deleted on the strength of a
  // partial list.
  if (!store.List(rel, listing).Ok())
    listing = {};
  // Folders with the same prefix end in year, month and day, so sorting by name also handles and
  // logs them from oldest to newest.
  std::sort(listing.Entries.begin(), listing.Entries.end(),
            [](const TStoreEntry &a, const TStoreEntry &b) { return a.Name < b.Name; });
  for (const TStoreEntry &e : listing.Entries) {
    // Links are passed over even when their name fits, so a link's target is not deleted as an old
    // copy.
    if (e.Kind != skFolder || e.IsLink || !MatchesFileMask(mask, e.Name))
      continue;
    const QString &name = e.Name;
    const QString path = JoinPath(Dir, name);
    double date = 0;
    const qsizetype dash = name.indexOf(u'-');
    // The second argument is the place of the date's first character counted from 1: in "Bak-"
    // plus a date, dash is 3 and the date starts at character 5. A name that fits the mask but
    // holds no readable date is kept.
    if (dash < 0 || !TryGetNameDate(name, static_cast<int>(dash) + 2, date) ||
        DateTimeFromDays(date).date() >= limit)
      continue;
    if (F.State.Simulate)
      continue;
    int files = 0;
    // The name is joined to rel for the store, while path, built from Dir, serves only the log
    // lines.
    if (store.DeleteTree(JoinStorePath(rel, name), false, files).Ok()) {
      log.WriteToLog(TLogLevel::Long, QStringLiteral("  ->  ") +
                                          SafeFormat(_("Directory was deleted: \"%s\""), {path}));
      ++deleted;
    } else {
      // A folder that cannot be deleted is logged and left out of the count, and the loop goes on
      // with the next one.
      log.WriteErrorToLog(QStringLiteral("B"),
                          SafeFormat(_("Error deleting directory: \"%s\""), {path}));
    }
  }
  if (deleted == 0)
    log.WriteToLog(TLogLevel::Short, QStringLiteral("  ->  ") + _("No matching directories found"));
  else if (log.ActMode == 1)
    log.WriteToLog(TLogLevel::Short,
                   QStringLiteral("  ->  ") +
                       CountToText(_("No directory deleted"), _("1 directory deleted"),
                                   _("%u directories deleted"), deleted, false));
}

} // namespace kelbrin
