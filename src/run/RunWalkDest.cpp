// The walk's check that a local destination folder its copies went into
// still stands at its place below the base folder when the folder's copies
// are done. The copies take their folders from the base folder's trail of
// open folders, which keeps a folder open for speed; a folder moved away
// meanwhile would otherwise take every later copy with it, outside the
// backup, and the run would count them as done.

#include "run/RunWalkDest.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"
#include "run/RunDestination.h"
#include "run/RunMail.h"
#include "run/RunResults.h"
#include "run/RunUtils.h"
#include "run/RunWalkShared.h"
#include "run/RunWalkState.h"
#include "store/LocalStore.h"
#include "task/BackupLog.h"
#include "task/LogPrefixes.h"

#include <algorithm>
#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>

namespace kelbrin {

namespace {

TFileId IdOf(const TOpenFolder &folder) {
  return TFileId{folder.Dev, folder.Ino};
}

bool Known(const TFileId &id) {
  return id.Dev != 0 || id.Ino != 0;
}

// W's folder as its listing opened it, let go of by W: its descriptor where
// W held the last reference (no helper reads a sub-folder in it any more,
// and none can take it again), else none (the helpers close it with their
// last reference).
TFileHandle TakeListedFolder(TWalkCall &W) {
  TFileHandle fd;
  if (W.DestListedFolder && W.DestListedFolder.use_count() == 1) {
    // The helpers' last uses of it come before their references went.
    std::atomic_thread_fence(std::memory_order_acquire);
    fd = std::move(*W.DestListedFolder);
  }
  W.DestListedFolder.reset();
  return fd;
}

// Whether the file of path (its last name) is in the open folder.
bool CopyIsIn(const TOpenFolder &folder, const QString &path) {
  struct stat st {};
  return ::fstatat(folder.Fd.Get(), NativePath(path.mid(path.lastIndexOf(u'/') + 1)).constData(),
                   &st, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

TRunWalkDest::TRunWalkDest(const TWalkContext &Context, const TWalkShared &Shared)
    : TWalkContext(Context), FShared(Shared) {}

void TRunWalkDest::NoteDestFolder(const TWalkCall &W, const TOpenFolderRef &Folder) const {
  if (Folder && !Known(W.DestId) && Folder->Ino != 0)
    W.DestId = IdOf(*Folder);
}

int TRunWalkDest::OpenWalkFolder(TWalkCall &W, TOpenFolderRef &Folder, bool CallerChecks,
                                 TFileMeta *Entered) {
  // The store keeps the listing's open folder where it enters W's folder
  // from the folder above and finds it there; else it is closed here.
  TFileHandle listed = TakeListedFolder(W);
  TFileHandle *const opened = listed.IsValid() ? &listed : nullptr;
  // W's store path is made once for it from the path it shows, which is
  // most often W.DestDir itself; a folder shown under another name is
  // asked for by W.DestDir.
  const int err =
      W.DestShown != W.DestDir
          ? Destination.OpenDestFolder(W.DestDir, Folder, CallerChecks, Entered, opened)
          : Destination.OpenStoreFolder(W.DestFolder, Folder, CallerChecks, Entered, opened);
  // W's files are judged by that listing: the folder it read is the one
  // that must stand at the place at W's end (DestFolderInPlace). Taken over
  // by the store, it is the folder entered; else (replaced since, or held
  // by the store already) its descriptor tells which it is.
  if (opened && !Known(W.DestId)) {
    if (!listed.IsValid()) {
      if (err == 0)
        NoteDestFolder(W, Folder);
    } else if (TFileMeta meta; ReadFileMeta(listed.Get(), meta) == 0) {
      W.DestId = TFileId{StatDevOf(meta), meta.Ino};
    }
  }
  return err;
}

bool TRunWalkDest::EnteredForCopies(TWalkCall &W) {
  TLocalStore *const local =
      IsZipDestMode(Model.Settings.DestMode) ? nullptr : Destination.LocalStore();
  if (!local)
    return false;
  // One entered just now was entered by its name from a folder at its
  // place; one entered before gets the check the store makes of the
  // deepest folder of its trail before it hands that over
  // (TFolderCache::FromAnchor).
  bool stands = true;
  if (!W.DestEntered) {
    TOpenFolderRef entered;
    if (OpenWalkFolder(W, entered) != 0 || !entered)
      return false;
    W.DestEntered = std::move(entered);
  } else {
    stands = TFolderCache::StandsAtPlace(*W.DestEntered);
  }
  return stands && local->OnTrail(*W.DestEntered) &&
         (!Known(W.DestId) || W.DestId == IdOf(*W.DestEntered));
}

bool TRunWalkDest::DestFolderInPlace(TWalkCall &W, TOpenFolderRef &Held, TFileMeta &Meta) {
  Held.reset();
  Meta = TFileMeta{};
  // Archives are built where their store places them, not through the trail.
  const bool zip = IsZipDestMode(Model.Settings.DestMode);
  // The folder as the trail holds it is looked at once, here; one that no
  // longer stands at its place is asked for again as the copies ask, which
  // passes it over and enters what stands there now. One the trail did not
  // hold (no copy went into it) is entered by its name just now: that shows
  // it at its place, and its metadata is read as it is opened. The folder
  // the walk entered for the sub-folders' listings is the one the store
  // would hand over while its trail holds it: no call of the store then.
  int err = 0;
  if (TLocalStore *local = zip || !W.DestEntered ? nullptr : Destination.LocalStore();
      local && local->OnTrail(*W.DestEntered))
    Held = W.DestEntered;
  else
    err = OpenWalkFolder(W, Held, !zip, zip ? nullptr : &Meta);
  bool stands =
      err == 0 && !zip && (Meta.Kind == fkDirectory || TFolderCache::StandsAtPlace(*Held, &Meta));
  if (err == 0 && !zip && !stands) {
    Held.reset();
    err = OpenWalkFolder(W, Held);
    stands = err == 0 && TFolderCache::StandsAtPlace(*Held, &Meta);
  }
  if (err == ERROR_NOT_SUPPORTED)
    return true; // no local base folder: nothing is held open for speed
  if (zip)
    return err == 0;
  const int copied = Results.Counters().CopiedCount - W.StartCopied;
  bool inPlace = true;
  if (err != 0) {
    // Nothing at the place: only a folder that copies went into is missed.
    inPlace = !Known(W.DestId) && copied == 0;
  } else {
    inPlace = stands && (!Known(W.DestId) || W.DestId == IdOf(*Held));
    // The folder above, as the trail entered this one from it: the folder
    // the parent's copies and sub-folders went into (where the parent's
    // folder is that one, not for a followed link's own place).
    if (const TOpenFolderRef parent = Held->Parent.lock();
        inPlace && FShared.ParentCall && parent && parent->Path == FShared.ParentCall->DestDir)
      NoteDestFolder(*FShared.ParentCall, parent);
    if (inPlace && !Known(W.DestId))
      W.DestId = IdOf(*Held);
  }
  if (inPlace)
    return true;
  // The copies the backup lacks: those of its sub-folders (gone with it),
  // and of its own files those put in another folder than the one at the
  // place now (a copy in flight when the folder went lands in it).
  const TFileId place = err == 0 && TFolderCache::StandsAtPlace(*Held) ? IdOf(*Held) : TFileId{};
  QStringList lacking;
  for (const auto &[folder, name] : W.Copied)
    if (!Known(place) || !(folder == place || (!Known(folder) && CopyIsIn(*Held, name))))
      lacking << name;
  const int missing = std::max(copied - int(W.Copied.size()), 0) + int(lacking.size());
  Held.reset();
  const QString text =
      SafeFormat(_("The destination folder \"%s\" was moved away or replaced during the backup: "
                   "the backup lacks the copies made into it%s"),
                 {W.DestDir, GetFileCountText(missing, true)});
  Mail.Add(ErrorPrefix + text);
  Log.WriteErrorToLog(QStringLiteral("B"), text);
  for (const QString &name : lacking) {
    const QString line = SafeFormat(_("Not in the backup: \"%s\""), {name});
    Mail.Add(ErrorPrefix + line);
    Log.WriteToLog(TLogLevel::Short, ErrorPrefix + line);
  }
  Results.AddErrors(std::max(missing, 1));
  return false;
}

} // namespace kelbrin
