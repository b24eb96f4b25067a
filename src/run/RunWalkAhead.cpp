// The walk's side of the copies run ahead of it into the folders it comes
// to next (TCopyPlanAhead, RunPrefetchAhead.h): the highest fresh folder of
// the walk's path, the cursor placed and the files of the next folders
// planned.

#include "run/RunWalk.h"

#include "foundation/PathUtils.h"
#include "foundation/RunProgress.h"
#include "foundation/StringUtils.h"
#include "run/RunDestination.h"
#include "run/RunListing.h"
#include "run/RunPrefetch.h"
#include "run/RunPrefetchAhead.h"
#include "run/RunState.h"
#include "run/RunUtils.h"
#include "run/RunWalkState.h"
#include "run/RunWalkValues.h"
#include "task/ExtensionList.h"
#include "task/TaskModel.h"

namespace kelbrin {

void TRunWalk::NoteWalkFolder(const TWalkCall &W) {
  // The highest folder of the walk's path whose destination was fresh:
  // nothing below it is at the destination yet but what the walk makes.
  if (!W.Selected || !Destination.Traits().WorksAhead || !W.DestFresh)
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
  return !s.DelDir && !W.Entry.IncludeDirs && Destination.Traits().WorksAhead &&
         !FFreshSrc.isEmpty() && W.SrcDir.startsWith(FFreshSrc);
}

void TRunWalk::BeginPrefetchFolder(TWalkCall &W, bool HasFiles) {
  if (FPlanAhead && !FPlanAhead->Serves(W.Entry, FFreshSrc))
    FPlanAhead.reset();
  if (FPlanAhead && FPlanAhead->Follow(W.SrcDir, HasFiles, W.PrefetchBase, W.PlannedTo))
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
          Listing = ReadFolderListing(Dir, WalkValues.WalkFileArchive, true);
          return 1;
        }
        return WalkListings().Ahead(Dir, WalkValues.WalkFileArchive, ScannedListings(), Listing)
                   ? 1
                   : -1;
      });
  size_t base = 0, next = 0;
  (void)FPlanAhead->Follow(W.SrcDir, HasFiles, base, next); // places the cursor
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
