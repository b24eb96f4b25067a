#pragma once
// The copies that run ahead of the walk (RunWalkAhead.cpp): the next small
// files of a fresh destination folder planned while the walk goes through
// it, and, below the highest fresh folder of the walk's path, the files of
// the folders it comes to next (TCopyPlanAhead, RunPrefetchAhead.h); in
// folders that hold copies, the new and changed files their listings show,
// of the walk's folder and of the folders it comes to next; their results
// count only when the walk takes them in its turn. Threads: the run's
// thread.

#include "run/RunPrefetch.h"
#include "run/RunWalkContext.h"

#include <QString>

#include <memory>
#include <vector>

namespace kelbrin {

class TCopyPlanAhead;
class TRunWalkDecision;
class TSharedListings;
struct TBareNames;
struct TFindData;
struct TWalkCall;
struct TWalkShared;

class TRunWalkAhead : private TWalkContext {
public:
  // Shared: the walk's values (the copies ahead are made there, the
  // listings read ahead); Decision: what the walk will select and how it
  // copies; Threads: batches of copies ahead that run side by side
  // (TRunWalk::PrefetchThreads).
  TRunWalkAhead(const TWalkContext &Context, TWalkShared &Shared, TRunWalkDecision &Decision,
                const size_t &Threads);
  ~TRunWalkAhead();
  TRunWalkAhead(const TRunWalkAhead &) = delete;
  TRunWalkAhead &operator=(const TRunWalkAhead &) = delete;

  // Whether this run may copy ahead: plain or gzip copies of a local run
  // without a speed limit, encryption, simulation or test workers.
  bool PrefetchAllowed() const;
  // The walk came to W's folder (its destination prepared): notes the
  // highest folder of its path whose destination was fresh.
  void NoteWalkFolder(const TWalkCall &W);
  // The walk begins the files of W's fresh folder (HasFiles: it lists any):
  // its number and the files already planned (when the cursor had come to
  // it), the cursor placed.
  void BeginPrefetchFolder(TWalkCall &W, bool HasFiles);
  // Plans the files of Files from From on that the walk is expected to copy:
  // in a fresh folder all it will select, then those of the next folders;
  // in a listed one those new or changed. Where W's source names are bare
  // (W.SrcFileNames), a file planned is given its name's text.
  void PlanPrefetch(TWalkCall &W, std::vector<TFindData> &Files, size_t From);
  // What is planned outlives the walk's folder (for the next folders).
  bool PrefetchCarriesOn() const;
  // Drops everything planned ahead (the end of an entry's walk, a stop).
  void EndPrefetchAhead();
  // The scan's listings when the walk may take them, else null.
  TSharedListings *ScannedListings() const;

private:
  // The copies ahead made on first use, and given the destination's base
  // folder and W's source folder.
  void ReadyPrefetch(TWalkCall &W);
  // Plans the files of Files from From on that W's listed destination
  // folder shows to be new or changed (TRunWalkDecision::ListingAsksCopy).
  void PlanChangedFiles(TWalkCall &W, std::vector<TFindData> &Files, size_t From);
  // Whether the copies may run ahead beyond W's folder.
  bool PrefetchAcross(const TWalkCall &W) const;
  // Plans the files of the folders after W's, once W's own are planned.
  void PlanNextFolders(TWalkCall &W);
  // A cursor through the folders below Root that come after W's.
  std::unique_ptr<TCopyPlanAhead> NewPlanAhead(const TWalkCall &W, const QString &Root,
                                               bool HasFiles);
  // Whether the copies of changed files may be planned in the folders after
  // W's listed one (the cursor rooted at W's source folder's top).
  bool ChangedAcross(const TWalkCall &W) const;
  // Plans the new and changed files of the listed folders after W's, as
  // their destination listings read ahead show them; true when any.
  bool PlanNextChanged(TWalkCall &W);
  // Plans the files of Files from From on that the listing of Call's
  // destination folder shows to be new or changed, numbered from Base and
  // staged in Stage (see TCopyPrefetch::TFile; the walk at W); the first
  // one not looked at is returned (all, unless the copies have no room).
  // Names: Files' bare names (empty where they have their texts), looked
  // up by their bytes; a file planned is given its text.
  size_t PlanChangedOf(TWalkCall &W, const TWalkCall &Call, std::vector<TFindData> &Files,
                       const TBareNames &Names, size_t From, size_t Base, const QString &Stage,
                       bool &Added);
  // The folder where a copy ahead into DestDir is staged while the walk is
  // in W's folder (TCopyPrefetch::TFile::StageDir: empty when DestDir is
  // W's or above it); false when the two share no folder below Top.
  static bool StageFor(const QString &DestDir, const TWalkCall &W, const QString &Top,
                       QString &Stage);
  // The planned copy of Found, listed in SrcDir (with a trailing delimiter)
  // whose destination folder is DestDir, as the walk is expected to decide
  // it in a fresh folder; false when it is not to be planned.
  bool PrefetchFileOf(const TExtensionList &Entry, const TSelectionContext &Context,
                      const QString &SrcDir, const QString &DestDir, const TFindData &Found,
                      size_t Index, TCopyPrefetch::TFile &File) const;

  TWalkShared &FShared;
  TRunWalkDecision &FDecision;
  const size_t &PrefetchThreads;
  // The next folders whose copies run ahead, below FFreshSrc (the highest
  // folder of the walk's path whose destination was fresh; FFreshDest that
  // destination); FPrefetchFolders: folder numbers given.
  std::unique_ptr<TCopyPlanAhead> FPlanAhead;
  QString FFreshSrc, FFreshDest;
  // The folders after the walk's listed one whose changed files run ahead,
  // below FListedSrc (the top of the walk's source folder; FListedDest its
  // destination folder).
  std::unique_ptr<TCopyPlanAhead> FChangedAhead;
  QString FListedSrc, FListedDest;
  // Its first folders whose files are all planned, counted with those it
  // dropped since it was made (TCopyPlanAhead::Passed); whether the walk of
  // the entry has met a changed file (the cursor starts then); the call the
  // planner looks at a folder ahead through, kept for the next folders.
  size_t FChangedPlanned = 0;
  bool FChangedMet = false;
  // FChangedAhead serves the folder whose files the walk goes through (its
  // entry, below FListedSrc): set as each folder's files begin.
  bool FChangedServes = false;
  std::unique_ptr<TWalkCall> FPlanCall;
  size_t FPrefetchFolders = 0;
};

} // namespace kelbrin
