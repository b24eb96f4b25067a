// The restore's scan (TRestoreScan, RestoreScan.h).

#include "jobs/RestoreScan.h"

#include "foundation/KlDestinations.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "jobs/JobRun.h"
#include "jobs/JobSource.h"
#include "jobs/RestoreArchives.h"
#include "jobs/RestoreCopies.h"
#include "jobs/RestoreDestination.h"
#include "jobs/RestoreRules.h"
#include "store/LocalStore.h"
#include "task/KeptCopyNames.h"
#include "task/StoredNames.h"

#include <sys/stat.h>

namespace kelbrin {

namespace {

// Whether a folder of the backup holds a file (or a link's record) of its
// own: the marker of a backup's top is none of the sources' files.
bool HoldsBackedUpFiles(const TBackupFolder &folder) {
  for (const TStoreEntry &e : folder.Listing.Entries)
    if (e.Kind == skFile && !e.IsLink && !IsDestInfoFile(folder.Depth == 0, e.Name))
      return true;
  return false;
}

} // namespace

TRestoreScan::TRestoreScan(TRestoreLinks &run, const TState &state)
    : TRestorePart(run), FJob(state.Job), FSource(state.Source), FDest(state.Dest),
      FDestFolders(state.DestFolders), FSourceDirs(state.SourceDirs), FDestDirs(state.DestDirs),
      FItems(state.Items), FCounts(state.Counts), FSourceReadable(state.SourceReadable),
      FSyncRoots(state.SyncRoots), FTimeType(state.TimeType), FTimeRef(state.TimeRef),
      FTimeRefEnd(state.TimeRefEnd), FDestination(state.Destination), FArchives(state.Archives),
      FCopyPlan(state.CopyPlan) {}

TRestoreScan::~TRestoreScan() = default;

void TRestoreScan::Reset() {
  FDestIndex.clear();
  FDestMissing.clear();
  FUniqueDests = false;
}

TTextFilter TRestoreScan::NameFilter() const {
  return MakeJobNameFilter(FJob.FilterRegular, FJob.Filter, FJob.FilterMode);
}

QString TRestoreScan::Run() {
  // In the status window for someone who watches (its Cancel stops the
  // run), which is closed however the scan ends.
  FScanShown = Interactive();
  if (FScanShown) {
    Asker().ShowStatusWindow(FJob.RestoreMode == rmZipArchive ? _("Scanning zip archive")
                                                              : _("Scanning directories"),
                             QString(), true);
    FScanTick.start();
  }
  QString error;
  try {
    switch (FJob.RestoreMode) {
    case rmZipArchive:
      FArchives.ScanArchives();
      if (!FSourceReadable)
        FCounts.Roots = -1;
      break;
    case rmZipPerFolder:
      FArchives.ScanArchiveFolders();
      if (!FSourceReadable)
        FCounts.Roots = -1;
      break;
    default:
      ScanFolders();
      break;
    }
  } catch (const std::exception &e) {
    error = _("Unexpected error") + QStringLiteral(" (") + QString::fromUtf8(e.what()) + u')';
  }
  if (FScanShown) {
    if (Asker().StatusCancelled())
      CancelRun();
    Asker().CloseStatusWindow();
    FScanShown = false;
  }
  return error;
}

void TRestoreScan::AddFile(TItem item, bool timeOk) {
  if (FUniqueDests) {
    // No two items restore to one place (see ScanFolder).
    if (item.Type != ftNone)
      ++FCounts.Found;
    FItems.push_back(std::move(item));
    return;
  }
  // Several copies of one file: within the time selection the latest wins;
  // a link entry is never replaced.
  const std::pair<int, QString> dest(item.DestDir, item.DestName);
  const auto known = FDestIndex.constFind(dest);
  if (known != FDestIndex.cend()) {
    TItem &e = FItems[*known];
    if (e.Type == ftLink)
      return;
    const bool replace =
        (timeOk && e.Type == ftNone) || (e.Type == ftFile && item.UTime > e.UTime && timeOk);
    if (replace) {
      if (e.Type == ftNone)
        ++FCounts.Found;
      e = std::move(item);
    }
    return;
  }
  if (item.Type != ftNone)
    ++FCounts.Found;
  FDestIndex.insert(dest, FItems.size());
  FItems.push_back(std::move(item));
}

void TRestoreScan::ShowProgress(const std::function<QString()> &where) {
  // A few times a second: each look at the window waits for it.
  if (!FScanShown || FScanTick.elapsed() < 150)
    return;
  FScanTick.restart();
  if (Asker().StatusCancelled()) {
    CancelRun();
    return;
  }
  Asker().SetStatusText(where());
  Asker().SetStatusInfo(
      _("Found: ") + CountToText(_("No files"), _("1 file"), _("%u files"), FCounts.Found, true));
}

QString TRestoreScan::UnpackedName(const TBackupFile &copy, TItem &item) const {
  // A copy is restored under its own name without the extension of its
  // form; the name inside a packed copy's header is not used, so a copy
  // cannot rename itself. The header gives the time, size and encryption
  // (read in the folder the walk holds open) where the store looks into
  // its copies. A packed copy's header is read on every store: it tells the
  // program's copy from a file the user backed up whose name only ends like
  // one, which is restored as it is (on a server from the copy's start, the
  // rest of it not fetched; a zip copy's first header, which holds its mark).
  const QString &stored = copy.Entry.Name;
  const TStoredForm form = copy.Form;
  const TFormCodec &codec = CodecOf(form);
  const bool unpack = form != sfLink && FJob.Unpacks(codec.Family());
  const bool lookInto = FSource->Traits().LooksIntoCopies;
  const auto readInfo = [this, &copy, lookInto](const QString &name, TStoredForm f,
                                                TGzFileInfo &info) {
    if (!lookInto)
      return ReadCopyInfo(*FSource, copy.Path(), f, info);
    return copy.Folder.Open && ReadCopyInfo(copy.Folder.Open->Get(), name, f, info);
  };
  QString name = stored;
  TGzFileInfo info;
  if (unpack && codec.Family() == ffPacked) {
    name = CopyNameOf(stored, form);
    item.Form = form;
    item.Encrypted = codec.Encrypts();
    if (lookInto || codec.ReadsStream()) {
      if (readInfo(stored, form, info)) {
        item.UTime = info.UnixTime;
        item.Encrypted = info.Encrypted;
        item.USize = info.USize;
      } else {
        name = stored; // a header that cannot be read: the file as it is
        item.Form = sfPlain;
        item.Encrypted = false;
      }
    }
  } else if (unpack && codec.Family() == ffArchive) {
    if (!lookInto) {
      if (StartsAsCopy(*FSource, copy.Path(), form)) {
        name = CopyNameOf(stored, form);
        item.Form = form;
      }
    } else if (readInfo(stored, form, info)) {
      name = CopyNameOf(stored, form);
      item.Form = form;
      item.UTime = info.UnixTime;
      item.Encrypted = info.Encrypted;
      item.USize = info.USize;
    }
  } else if (unpack && codec.Family() == ffSealed) {
    name = CopyNameOf(stored, form);
    item.Form = form;
    item.Encrypted = true;
    if (lookInto && readInfo(stored, form, info)) {
      if (info.UnixTime)
        item.UTime = info.UnixTime;
      item.USize = info.USize;
    }
  } else if (form == sfLink) {
    name = CopyNameOf(stored, form);
    item.Form = sfLink;
    item.Type = ftLink;
  }
  return name;
}

void TRestoreScan::ScanFolders() {
  TBackupWalk walk(*FSource, &FSourceDirs);
  walk.OnListing = [this](const TBackupFolder &folder) {
    ShowProgress([&folder] { return folder.Rel(); });
  };
  walk.Stopped = [this] { return FCancel.load(); };
  // A folder of the backup that cannot be listed is an error, with its path
  // in the backup; below the top one it also keeps the synchronisation from
  // deleting anything (what it holds is unknown).
  walk.OnFailed = [this](const TBackupFolder &folder, const TStoreResult &r) {
    LogError(r.Message);
    if (folder.Depth > 0)
      ++FCounts.Errors;
  };
  walk.OnRefused = [this](const TBackupFolder &folder, const QString &name) {
    ++FCounts.Refused;
    LogError(RefusedNameText(name), FSource->Describe(folder.Rel()));
  };
  walk.OnFolder = [this](TBackupFolder &folder) { ScanFolder(folder); };
  walk.Enter = [this](const TBackupFolder &parent, const TStoreEntry &sub, int &, int &target) {
    return EnterScanFolder(parent, sub, target);
  };
  FSyncRoots.clear();
  walk.Walk(QString(), 0, TFolderTable::Top);
  FUniqueDests = false;
}

void TRestoreScan::ScanFolder(TBackupFolder &folder) {
  if (folder.Depth == 0)
    FSourceReadable = true;
  // The first folder on the way down that holds files was backed up
  // itself, and all below it (the walk hands the mark down); the folders
  // above it are only the way there.
  if (folder.Mark == 0 && HoldsBackedUpFiles(folder)) {
    folder.Mark = 1;
    FSyncRoots.push_back(folder.Target);
  }
  TItem dir;
  dir.Type = ftDir;
  dir.SourceDir = folder.Index;
  dir.DestDir = folder.Target;
  dir.BackedUp = folder.Mark != 0;
  FItems.push_back(dir);
  struct stat st {};
  if (folder.Open && folder.Open->IsValid() && ::fstat(folder.Open->Get(), &st) == 0)
    FDestination.NarrowFolderMode(folder.Target, st.st_mode & 0777);
  const size_t dirIndex = FItems.size() - 1;
  // Two copies restore to one place only where their names meet: a packed
  // copy beside the plain one in a folder, or a kept folder that restores
  // into its parent. Without kept folders each folder's places are its own:
  // its items are looked up among themselves, and only in a folder that
  // holds packed copies.
  if (!FJob.SecurityCopies) {
    FDestIndex.clear();
    bool packed = false;
    ForEachFile(folder, [&packed](const TBackupFile &f) {
      packed = f.Form != sfPlain;
      return !packed;
    });
    FUniqueDests = !packed;
  }

  // What the destination folder holds, listed once for all its candidates;
  // a folder below one that is not there is not there either.
  QHash<QString, TStoreEntry> existing;
  if (folder.Target != TFolderTable::Top &&
      FDestMissing.contains(FDestDirs.Parent(folder.Target))) {
    FDestMissing.insert(folder.Target);
  } else if (!FDestMissing.contains(folder.Target)) {
    // Reached on the destination's trail, and listed there.
    TStoreListing destListing;
    QString error;
    const int open = FDestFolders.Open(*FDest, FDestDirs, folder.Target, false, error);
    if (open >= 0 &&
        FDest
            ->ListOpen(open, destListing, [this, &folder] { return FDestDirs.Path(folder.Target); })
            .Ok()) {
      for (const TStoreEntry &d : destListing.Entries)
        existing.insert(d.Name, d);
    } else if (open < 0) {
      FDestMissing.insert(folder.Target);
    }
  }
  const TTextFilter nameFilter = NameFilter();
  const QString marker = StoreMarkerName();
  bool cancelled = false;
  ForEachFile(folder, [&](const TBackupFile &copy) {
    cancelled = FCancel;
    if (!cancelled)
      ScanFile(copy, existing, nameFilter, marker);
    return !cancelled;
  });
  if (cancelled)
    return;
  if (folder.Depth > 0 && FItems.size() - 1 == dirIndex)
    FItems[dirIndex].Type = ftEmpty;
  // The folder's files are listed for good: their copies may start.
  if (FCopyPlan.Overlap() && !FCancel)
    FCopyPlan.PlanWhileScanning();
}

void TRestoreScan::ScanFile(const TBackupFile &copy, const QHash<QString, TStoreEntry> &existing,
                            const TTextFilter &nameFilter, const QString &marker) {
  const TStoreEntry &e = copy.Entry;
  if (e.Name.compare(marker, Qt::CaseInsensitive) == 0)
    return;
  if (copy.Form == sfLink && !FJob.AllowLinks)
    return;
  if (FJob.SecurityCopies) {
    const TStoredName parsed = ParseStoredName(e.Name, &FJob.BakSec, &FJob.SyncSec);
    if (parsed.BakCopy && !FJob.BakSec.Selection.Contains(ssFiles))
      return;
    if (parsed.SyncCopy && !FJob.SyncSec.Selection.Contains(ssFiles))
      return;
  }
  TItem item;
  item.SourceDir = copy.Folder.Index;
  item.SourceName = e.Name;
  item.UTime = UnixSecondsOf(e.UtcTime);
  item.USize = e.Size;
  const QString name = UnpackedName(copy, item);
  if (!nameFilter.MatchesFilter(name))
    return;
  const bool timeOk =
      MatchesTimeSelection(TTimeSelection{FTimeType, FTimeRef, FTimeRefEnd, QString()}, item.UTime);
  if (!timeOk && !FJob.SecurityCopies)
    return;
  item.DestDir = copy.Folder.Target;
  item.DestName = name; // (mostly the copy's own name: the text is shared)
  const auto found = existing.constFind(name);
  item.DestSeen = found != existing.cend();
  const TStoreEntry there = item.DestSeen ? *found : TStoreEntry();
  if (!TakenByOverwriteRule(FJob.Overwrite, item.DestSeen, item.UTime, UnixSecondsOf(there.UtcTime),
                            FJob.Timespan, FJob.IgnoreDst)) {
    ++FCounts.Existing;
    return;
  }
  if (!timeOk)
    item.Type = ftNone;
  AddFile(std::move(item), timeOk);
}

bool TRestoreScan::EnterScanFolder(const TBackupFolder &parent, const TStoreEntry &sub,
                                   int &target) {
  if (FCancel)
    return false;
  target = FDestDirs.Intern(parent.Target, sub.Name);
  if (!FJob.SecurityCopies)
    return true;
  // Kept folders: left out unless the job includes them; included ones
  // restore into the folder they were kept for.
  for (const TSecSettings *kept : {&FJob.BakSec, &FJob.SyncSec}) {
    if (kept->DirPrefix.isEmpty() ||
        !MatchesFileMask(MakeSuffixMask(kept->DirPrefix) + u'*', sub.Name))
      continue;
    if (!kept->Selection.Contains(ssDirs))
      return false;
    target = parent.Target;
    return true;
  }
  return true;
}

} // namespace kelbrin
