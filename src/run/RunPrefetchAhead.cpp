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

} // namespace kelbrin
