// Files of a run's zip archive planned ahead of the walk, across its folders.

#include "run/ZipPlanAhead.h"

#include "copyengine/ZipWrite.h"
#include "foundation/PathUtils.h"
#include "run/RunListing.h"
#include "run/RunUtils.h"
#include "task/ExtensionList.h"

#include <QStringList>

#include <algorithm>

namespace kelbrin {

TZipPlanAhead::TZipPlanAhead(const TZipWrite &Archive, const TExtensionList &Entry, bool TopFiles,
                             bool AcrossFolders, bool FileArchive, int Threads, TSelect Select)
    : FArchive(&Archive), FEntry(Entry), FTopFiles(TopFiles), FAcross(AcrossFolders),
      FFileArchive(FileArchive), FThreads(Threads), FSelect(std::move(Select)) {}

void TZipPlanAhead::Plan(TZipWrite &Archive, const QString &SrcBase, const QString &SubDir,
                         const QString &SrcDir, const std::vector<TFindData> &Files, size_t From,
                         size_t &PlannedTo) {
  const auto room = [&Archive] { return Archive.PlannedAhead() < MaxPlanned; };
  if (SrcDir != FWalkDir) {
    FWalkDir = SrcDir;
    if (FAcross && Follow(SrcBase, SubDir, SrcDir))
      PlannedTo = Files.size(); // the cursor planned them from its own listing
  }
  // The walk's own folder first.
  size_t j = std::max(PlannedTo, From);
  for (; j < Files.size() && room(); ++j) {
    bool compress = false;
    if (FSelect(Files[j], compress))
      Archive.PlanFile(SrcDir + Files[j].Name, compress, true, FThreads);
  }
  PlannedTo = j;
  if (j < Files.size() || !FAcross)
    return;
  // Then the folders the walk comes to next.
  int reads = MaxReadsPerCall;
  for (size_t k = 0; room();) {
    if (k == FAhead.size() && (FAhead.size() >= MaxFolders || !Advance(reads)))
      break;
    TAhead &ahead = FAhead[k];
    for (; ahead.Planned < ahead.Files.size() && room(); ++ahead.Planned) {
      const auto &[path, compress] = ahead.Files[ahead.Planned];
      Archive.PlanFile(path, compress, true, FThreads);
    }
    if (ahead.Planned < ahead.Files.size())
      break;
    ++k;
  }
}

bool TZipPlanAhead::Follow(const QString &SrcBase, const QString &SubDir, const QString &SrcDir) {
  const auto it = std::find_if(FAhead.begin(), FAhead.end(),
                               [&SrcDir](const TAhead &a) { return a.Dir == SrcDir; });
  if (it != FAhead.end()) {
    FAhead.erase(FAhead.begin(), it); // folders the walk did not come to
    return true;
  }
  // The cursor stays where it is when it is ahead of the walk (the walk's
  // folder is one it passed, having planned nothing there); else it is put
  // just behind SrcDir from the deepest folder it shares with the walk's
  // path: constant work per folder whatever the depth.
  while (!FAhead.empty() && FilesComeBefore(FAhead.front().Dir, SrcDir))
    FAhead.pop_front();
  if (FStack.empty() ? FLost : !CursorHasPassed(FStack, SrcDir)) {
    FAhead.clear();
    PlaceAfter(SrcBase, SubDir);
  }
  return false;
}

void TZipPlanAhead::PlaceAfter(const QString &SrcBase, const QString &SubDir) {
  FLost = true;
  QString top = SrcBase;
  if (!top.endsWith(u'/'))
    top += u'/';
  const QString target = SubDir.isEmpty() ? top : AddPathDelimiter(top + SubDir);
  if (target.size() == top.size()) {
    FStack.clear(); // the top folder's files come last: nothing is ahead
    FLost = false;
    return;
  }
  // The path from the top folder down to the walk's folder, each folder's
  // sub-folders after that path to come; the part the cursor's path shares
  // with it is kept.
  if (!FStack.empty() && FStack.front().Dir != top)
    FStack.clear();
  PopToAncestorOf(FStack, target);
  if (FStack.empty())
    FStack.push_back(ReadFrame(top, FTopFiles, false));
  for (;;) {
    TFrame &frame = FStack.back();
    const QString child = target.left(target.indexOf(u'/', frame.Dir.size()) + 1);
    if (!PassSubDir(frame.SubDirs, child, frame.Next)) {
      FStack.clear(); // not a folder the cursor would enter: nothing ahead
      return;
    }
    if (child.size() == target.size())
      break;
    const bool inList = FEntry.SubDirList.IndexOf(child) >= 0;
    const bool inherited = FEntry.IncludeDirs ? frame.Inherited || inList : frame.Inherited;
    FStack.push_back(ReadFrame(child, FEntry.IncludeDirs ? inherited : true, inherited));
  }
  FLost = false;
}

TZipPlanAhead::TFrame TZipPlanAhead::ReadFrame(const QString &Dir, bool TakeFiles,
                                               bool Inherited) const {
  TFrame frame;
  frame.Dir = Dir;
  frame.TakeFiles = TakeFiles;
  frame.Inherited = Inherited;
  TFolderListing listing = ReadFolderListing(Dir, FFileArchive, false);
  if (listing.Err != 0)
    return frame;
  for (const TFindData &d : listing.Dirs)
    // A followed link has a path of its own; only a source with its
    // sub-folders takes them.
    if (d.Kind != fkSymLink && FEntry.SubDirMode == sdmNormal)
      frame.SubDirs.push_back(Dir + d.Name + u'/');
  if (TakeFiles)
    frame.Files = std::move(listing.Files);
  return frame;
}

bool TZipPlanAhead::Advance(int &Reads) {
  while (!FStack.empty()) {
    TFrame &frame = FStack.back();
    if (frame.Next < frame.SubDirs.size()) {
      if (Reads <= 0)
        return false;
      const QString dir = frame.SubDirs[frame.Next++];
      // The walk's rules: a list of excluded folders leaves out their
      // trees; a list of folders to back up takes their trees and passes
      // through the others.
      const bool inList = FEntry.SubDirList.IndexOf(dir) >= 0;
      if (!FEntry.IncludeDirs && inList)
        continue;
      const bool inherited = FEntry.IncludeDirs ? frame.Inherited || inList : frame.Inherited;
      --Reads;
      FStack.push_back(ReadFrame(dir, FEntry.IncludeDirs ? inherited : true, inherited));
      continue;
    }
    TFrame done = std::move(frame);
    FStack.pop_back();
    if (done.Files.empty())
      continue; // the walk plans nothing there
    TAhead ahead;
    ahead.Dir = done.Dir;
    for (const TFindData &found : done.Files) {
      bool compress = false;
      if (FSelect(found, compress))
        ahead.Files.emplace_back(done.Dir + found.Name, compress);
    }
    FAhead.push_back(std::move(ahead));
    return true;
  }
  return false;
}

} // namespace kelbrin
