// Copies run ahead of the walk into the folders it comes to next.

#include "run/RunPrefetchAhead.h"

#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "run/RunPrefetch.h"
#include "run/RunUtils.h"
#include "task/ExtensionList.h"

#include <QStringList>

#include <algorithm>

namespace kelbrin {

// ---- The cursor ------------------------------------------------------------------

TCopyPlanAhead::TCopyPlanAhead(const TExtensionList &Entry, QString Root, size_t &Ordinals,
                               TList List, TRoom Room)
    : FEntry(Entry), FRoot(std::move(Root)), FOrdinals(Ordinals), FList(std::move(List)),
      FRoom(std::move(Room)) {}

bool TCopyPlanAhead::Follow(const QString &SrcDir, bool HasFiles, size_t &Base, size_t &Next) {
  for (size_t k = 0; k < FAhead.size(); ++k)
    if (FAhead[k].Dir == SrcDir) {
      Base = FAhead[k].Base;
      Next = FAhead[k].Next;
      // The walk's own folder now, and those before it were passed by.
      FAhead.erase(FAhead.begin(), FAhead.begin() + qsizetype(k) + 1);
      FPassed += k + 1;
      return true;
    }
  // A folder the cursor has no files of (none there, or one it does not
  // enter): those the walk has passed go, and all when the walk's own files
  // (numbered after them) would come before theirs; the cursor stays where
  // it is when it is ahead of the walk, else it is put just behind SrcDir
  // from the deepest folder it shares with the walk's path. Each step is
  // constant work per folder, whatever the depth of the tree.
  while (!FAhead.empty() && (HasFiles || FilesComeBefore(FAhead.front().Dir, SrcDir))) {
    FAhead.pop_front();
    ++FPassed;
  }
  if (!CursorPassed(SrcDir)) {
    FPassed += FAhead.size();
    FAhead.clear();
    PlaceAfter(SrcDir);
  }
  return false;
}

bool TCopyPlanAhead::CursorPassed(const QString &SrcDir) const {
  if (FStack.empty())
    return !FLost; // the cursor went through its whole tree
  return CursorHasPassed(FStack, SrcDir);
}

TCopyPlanAhead::TFolder *TCopyPlanAhead::At(size_t k) {
  if (k >= FAhead.size() && FWaitingAt) {
    if (*FWaitingAt == FRoom())
      return nullptr; // no room yet for the next folder's listing
    FWaitingAt.reset();
  }
  while (k >= FAhead.size())
    if (FAhead.size() >= MaxFolders || !Advance())
      return nullptr;
  return &FAhead[k];
}

void TCopyPlanAhead::PlaceAfter(const QString &SrcDir) {
  FLost = true;
  FWaitingAt.reset(); // another folder comes next
  if (!SrcDir.startsWith(FRoot)) {
    FStack.clear();
    return;
  }
  // The cursor's path is kept down to the deepest folder it shares with
  // SrcDir; only the folders below that are listed (the walk holds their
  // listings: they are read again, not taken from it).
  PopToAncestorOf(FStack, SrcDir);
  if (SrcDir.size() == FRoot.size()) {
    FStack.clear(); // the root's files come last: nothing is ahead
    FLost = false;
    return;
  }
  if (FStack.empty()) {
    TFrame frame;
    if (ReadFrame(FRoot, false, nullptr, frame) <= 0)
      return;
    FStack.push_back(std::move(frame));
  }
  for (;;) {
    TFrame &frame = FStack.back();
    const qsizetype end = SrcDir.indexOf(u'/', frame.Dir.size());
    const QString child = SrcDir.left(end + 1);
    // Each level is opened in the one above it (PassSubDir moves Next past it).
    const TFolderRef parent = frame.Folder;
    if (!PassSubDir(frame.SubDirs, child, frame.Next)) {
      FStack.clear(); // not a folder the cursor would enter: nothing ahead
      return;
    }
    if (frame.Next >= frame.SubDirs.size())
      frame.Folder.reset();
    if (child.size() == SrcDir.size())
      break;
    TFrame below;
    if (ReadFrame(child, false, parent, below) <= 0) {
      FStack.clear();
      return;
    }
    FStack.push_back(std::move(below));
  }
  FLost = false;
}

int TCopyPlanAhead::ReadFrame(const QString &Dir, bool Keep, const TFolderRef &Parent,
                              TFrame &Frame) {
  std::shared_ptr<TFolderListing> listing;
  const int r = FList(Dir, Keep, Parent, listing);
  if (r < 0)
    return r;
  Frame.Dir = Dir;
  if (!listing)
    return 1;
  // (A kept listing keeps its open folder for the walk.)
  Frame.Folder = Keep ? listing->Folder : std::move(listing->Folder);
  if (r == 0 || listing->Err != 0)
    return 1; // nothing there to plan
  for (const TFindData &d : listing->Dirs)
    if (d.Kind != fkSymLink) // a followed link has a path of its own
      Frame.SubDirs.push_back(Dir + d.Name + u'/');
  // The names go with their files (file i's bare name is FileNames' i-th).
  if (!listing->Files.empty())
    Frame.Listing = std::move(listing);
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
      if (FRoom)
        FWaitingAt = FRoom(); // (read before the listing is asked for)
      if (ReadFrame(dir, true, frame.Folder, child) < 0)
        return false; // no room now: again later from here (once Room changed)
      FWaitingAt.reset();
      if (++frame.Next >= frame.SubDirs.size())
        frame.Folder.reset();
      FStack.push_back(std::move(child));
      continue;
    }
    TFrame done = std::move(frame);
    FStack.pop_back();
    if (!done.Listing)
      continue; // no files
    TFolder folder;
    folder.Dir = std::move(done.Dir);
    folder.Base = ++FOrdinals << BaseShift;
    folder.Count = done.Listing->Files.size();
    folder.Listing = std::move(done.Listing);
    FAhead.push_back(std::move(folder));
    return true;
  }
  return false;
}

} // namespace kelbrin
