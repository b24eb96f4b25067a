// Copies run ahead of the walk into the folders it comes to next.

#include "run/RunPrefetchAhead.h"

#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "run/RunPrefetch.h"
#include "run/RunUtils.h"
#include "run/RunWalkState.h"
#include "task/ExtensionList.h"

#include <QStringList>

#include <algorithm>

namespace kelbrin {

// ---- The cursor ------------------------------------------------------------------

TCopyPlanAhead::TCopyPlanAhead(const TExtensionList &Entry, QString Root, size_t &Ordinals,
                               TList List)
    : FEntry(Entry), FRoot(std::move(Root)), FOrdinals(Ordinals), FList(std::move(List)) {}

bool TCopyPlanAhead::Follow(const QString &SrcDir, size_t &Base, size_t &Next) {
  for (size_t k = 0; k < FAhead.size(); ++k)
    if (FAhead[k].Dir == SrcDir) {
      Base = FAhead[k].Base;
      Next = FAhead[k].Next;
      // The walk's own folder now, and those before it were passed by.
      FAhead.erase(FAhead.begin(), FAhead.begin() + qsizetype(k) + 1);
      return true;
    }
  FAhead.clear();
  PlaceAfter(SrcDir);
  return false;
}

TCopyPlanAhead::TFolder *TCopyPlanAhead::At(size_t k) {
  while (k >= FAhead.size())
    if (FAhead.size() >= MaxFolders || !Advance())
      return nullptr;
  return &FAhead[k];
}

void TCopyPlanAhead::PlaceAfter(const QString &SrcDir) {
  FStack.clear();
  if (!SrcDir.startsWith(FRoot))
    return;
  const QStringList names = SrcDir.mid(FRoot.size()).split(u'/', Qt::SkipEmptyParts);
  if (names.isEmpty())
    return; // the root's files come last
  // The path from the root down to the walk's folder, each folder's
  // sub-folders after that path to come; these listings the walk holds.
  TFrame frame;
  if (ReadFrame(FRoot, false, frame) <= 0)
    return;
  for (qsizetype i = 0;; ++i) {
    const QString child = frame.Dir + names[i] + u'/';
    if (!PassSubDir(frame.SubDirs, child, frame.Next)) {
      FStack.clear(); // not a folder the cursor would enter: nothing ahead
      return;
    }
    FStack.push_back(std::move(frame));
    if (i + 1 == names.size())
      return;
    frame = TFrame();
    if (ReadFrame(child, false, frame) <= 0) {
      FStack.clear();
      return;
    }
  }
}

int TCopyPlanAhead::ReadFrame(const QString &Dir, bool Keep, TFrame &Frame) {
  TFolderListing listing;
  const int r = FList(Dir, Keep, listing);
  if (r < 0)
    return r;
  Frame.Dir = Dir;
  if (r == 0 || listing.Err != 0)
    return 1; // nothing there to plan
  for (const TFindData &d : listing.Dirs)
    if (d.Kind != fkSymLink) // a followed link has a path of its own
      Frame.SubDirs.push_back(Dir + d.Name + u'/');
  Frame.Files = std::move(listing.Files);
  return 1;
}

bool TCopyPlanAhead::Advance() {
  while (!FStack.empty()) {
    TFrame &frame = FStack.back();
    if (frame.Next < frame.SubDirs.size()) {
      const QString dir = frame.SubDirs[frame.Next];
      // The walk's rule: a listed folder is left out with its tree.
      if (FEntry.SubDirList.IndexOf(dir) >= 0) {
        ++frame.Next;
        continue;
      }
      TFrame child;
      if (ReadFrame(dir, true, child) < 0)
        return false; // no room now: again later from here
      ++frame.Next;
      FStack.push_back(std::move(child));
      continue;
    }
    TFrame done = std::move(frame);
    FStack.pop_back();
    if (done.Files.empty())
      continue;
    TFolder folder;
    folder.Dir = std::move(done.Dir);
    folder.Base = ++FOrdinals << BaseShift;
    folder.Files = std::move(done.Files);
    FAhead.push_back(std::move(folder));
    return true;
  }
  return false;
}

// ---- The walk's side ---------------------------------------------------------------

void TRunWalk::NoteWalkFolder(const TWalkCall &W) {
  // The highest folder of the walk's path whose destination was fresh:
  // nothing below it is at the destination yet but what the walk makes.
  if (!W.Selected || W.OnServer || !W.DestFresh)
    return;
  if (!FFreshSrc.isEmpty() && W.SrcDir.startsWith(FFreshSrc))
    return;
  FFreshSrc = W.SrcDir;
  FFreshDest = W.DestDir;
  FPlanAhead.reset();
}

bool TRunWalk::PrefetchAcross(const TWalkCall &W) const {
  const TTaskSettings &s = Model.Settings;
  // Folders are made as the walk comes to them (not only for their first
  // file), and every folder's files are taken.
  return !s.DelDir && !W.Entry.IncludeDirs && !W.OnServer && !FFreshSrc.isEmpty() &&
         W.SrcDir.startsWith(FFreshSrc);
}

void TRunWalk::BeginPrefetchFolder(TWalkCall &W) {
  if (FPlanAhead && !FPlanAhead->Serves(W.Entry, FFreshSrc))
    FPlanAhead.reset();
  if (FPlanAhead && FPlanAhead->Follow(W.SrcDir, W.PrefetchBase, W.PlannedTo))
    return;
  // A folder the cursor has not planned: numbered after all planned ones, so
  // that taking its files drops them.
  W.PrefetchBase = ++FPrefetchFolders << TCopyPlanAhead::BaseShift;
  if (FPlanAhead || !PrefetchAcross(W))
    return;
  FPlanAhead = std::make_unique<TCopyPlanAhead>(
      W.Entry, FFreshSrc, FPrefetchFolders,
      [this](const QString &Dir, bool Keep, TFolderListing &Listing) {
        if (!Keep) {
          Listing = ReadFolderListing(Dir, State.WalkFileArchive, true);
          return 1;
        }
        return WalkListings().Ahead(Dir, State.WalkFileArchive, ScannedListings(), Listing) ? 1
                                                                                            : -1;
      });
  size_t base = 0, next = 0;
  (void)FPlanAhead->Follow(W.SrcDir, base, next); // places the cursor
}

void TRunWalk::PlanNextFolders(TWalkCall &W) {
  if (!FPlanAhead || !FPrefetch || !PrefetchAcross(W))
    return;
  const TTaskSettings &s = Model.Settings;
  const TSelectionContext context = Run.SelectionContext();
  for (size_t k = 0; FPrefetch->HasRoom(); ++k) {
    TCopyPlanAhead::TFolder *folder = FPlanAhead->At(k);
    if (!folder)
      break;
    if (folder->Next >= folder->Files.size())
      continue; // every file of it planned already
    if (folder->DestDir.isEmpty()) {
      QString rel = folder->Dir.mid(FFreshSrc.size());
      while (rel.endsWith(u'/'))
        rel.chop(1);
      folder->DestDir = JoinDir(FFreshDest, ApplyTextChange(rel, s.FnMode));
    }
    // Staged where the walk's folder and theirs meet: there already.
    QString stage = GetCommonPath(folder->DestDir, W.DestDir);
    stage.chop(1); // the delimiter; "/" alone shares nothing to stage in
    if (stage.isEmpty() || !stage.startsWith(FFreshDest))
      break;
    if (stage == folder->DestDir)
      stage.clear();
    for (; folder->Next < folder->Files.size() && FPrefetch->HasRoom(); ++folder->Next) {
      TCopyPrefetch::TFile file;
      if (PrefetchFileOf(W.Entry, context, folder->Dir, folder->DestDir,
                         folder->Files[folder->Next], folder->Base + folder->Next, file)) {
        file.StageDir = stage;
        FPrefetch->Add(std::move(file));
      }
    }
    if (folder->Next < folder->Files.size())
      break;
  }
}

bool TRunWalk::PrefetchCarriesOn() const {
  return FPlanAhead && !Progress.Stopped();
}

void TRunWalk::EndPrefetchAhead() {
  if (FPrefetch)
    FPrefetch->Discard();
  FPlanAhead.reset();
  FFreshSrc.clear();
  FFreshDest.clear();
  if (FListings)
    FListings->DropAhead();
}

} // namespace kelbrin
