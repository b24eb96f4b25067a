// The walk's listings: the read-ahead of each side, the listings kept for
// the changed files' cursor and the spent ones handed back (TWalkListings,
// RunWalkListings.h).

#include "run/RunWalkListings.h"

#include "platform/ProcessLimits.h"

#include <atomic>
#include <memory>
#include <span>
#include <utility>

namespace kelbrin {

TWalkListings::TWalkListings() = default;
TWalkListings::~TWalkListings() = default;

void TWalkListings::Reset() {
  FSource.reset();
  FDest.reset();
  DropAhead();
}

namespace {
std::atomic<bool> BareSourceNames{true};
} // namespace

void TWalkListings::SetBareSourceNames(bool Bare) {
  BareSourceNames.store(Bare, std::memory_order_relaxed);
}

void TWalkListings::SetSourceBirthTimes(bool BirthTimes) {
  if (BirthTimes != FSourceBirthTimes)
    DropAhead();
  FSourceBirthTimes = BirthTimes;
}

void TWalkListings::MakeSource(bool FileArchive) {
  const bool bare = BareSourceNames.load(std::memory_order_relaxed);
  if (!FSource || FSourceFileArchive != FileArchive || FSourceBare != bare ||
      FSourceMadeBirthTimes != FSourceBirthTimes) {
    FSource = std::make_unique<TFolderReadAhead>(ThreadsFor(TThreadUse::ReadAhead), FileArchive,
                                                 true, false, bare, false, FSourceBirthTimes);
    FSourceFileArchive = FileArchive;
    FSourceBare = bare;
    FSourceMadeBirthTimes = FSourceBirthTimes;
  }
}

void TWalkListings::RequestTop(const QString &SrcDir, bool FileArchive) {
  MakeSource(FileArchive);
  FSource->Request({SrcDir});
}

TFolderListing TWalkListings::Source(const QString &SrcDir, bool FileArchive,
                                     TSharedListings *Scanned, const TFolderRef &Parent,
                                     bool FollowLink) {
  MakeSource(FileArchive);
  TFolderListing listing;
  if (!FAhead.empty()) {
    FAskedAhead.erase(SrcDir);
    if (const auto kept = FAhead.find(SrcDir); kept != FAhead.end()) {
      // Moved where the planner let go of it, else a copy for the walk.
      if (kept->second.use_count() == 1)
        listing = std::move(*kept->second);
      else
        listing = *kept->second;
      FAhead.erase(kept);
      ++FAheadLetGo;
      return listing;
    }
  }
  if (!(Scanned && Scanned->Take(SrcDir, FileArchive, true, listing)) &&
      !FSource->Take(SrcDir, listing))
    listing = ReadFolderListingIn(Parent, SrcDir, FileArchive, true, false, FollowLink, FSourceBare,
                                  false, FSourceBirthTimes);
  return listing;
}

void TWalkListings::RequestSources(const std::vector<QString> &Dirs, const TFolderRef &Parent) {
  if (!FSource)
    return;
  if (FAhead.empty() && FAskedAhead.empty()) {
    FSource->Request(Dirs, Parent);
    return;
  }
  // Not those the copies planned ahead have read or asked for.
  std::vector<QString> dirs;
  for (const QString &dir : Dirs)
    if (!FAhead.contains(dir) && !FAskedAhead.contains(dir))
      dirs.push_back(dir);
  FSource->Request(dirs, Parent);
}

void TWalkListings::ForgetSource(const QString &Dir) {
  if (!FAhead.empty())
    FAheadLetGo += FAhead.erase(Dir);
  if (!FAskedAhead.empty())
    FAskedAhead.erase(Dir);
  if (FSource)
    FSource->Forget(Dir);
}

bool TWalkListings::Ahead(const QString &SrcDir, bool FileArchive, TSharedListings *Scanned,
                          std::shared_ptr<TFolderListing> &Listing, const TFolderRef &Parent) {
  if (const auto kept = FAhead.find(SrcDir); kept != FAhead.end()) {
    Listing = kept->second;
    return true;
  }
  if (FAhead.size() >= MaxAhead)
    return false;
  FAskedAhead.erase(SrcDir);
  auto listing = std::make_shared<TFolderListing>(Source(SrcDir, FileArchive, Scanned, Parent));
  // One that could not be read is the walk's to read (from its open folder)
  // and to report.
  if (listing->Err != 0 && listing->Err != ERROR_FILE_NOT_FOUND)
    return false;
  std::vector<QString> below;
  for (const TFindData &d : listing->Dirs)
    if (d.Kind != fkSymLink) {
      QString dir = SubFolderPath(SrcDir, d.Name, true); // SrcDir ends with a delimiter
      if (!(Scanned && Scanned->Contains(dir, FileArchive, true)) && !FAhead.contains(dir) &&
          FAskedAhead.insert(dir).second)
        below.push_back(std::move(dir));
    }
  FSource->Request(below, listing->Folder);
  Listing = listing;
  FAhead.emplace(SrcDir, std::move(listing));
  return true;
}

void TWalkListings::DropAhead() {
  // Folders asked for and not taken are read by the helpers and held until
  // the walk takes them or passes them by, as the walk's own requests.
  if (!FAhead.empty())
    ++FAheadLetGo;
  FAhead.clear();
  FAskedAhead.clear();
  FDestAhead.clear();
}

void TWalkListings::RequestDests(const std::vector<QString> &Dirs, const TFolderRef &Parent) {
  if (!FDest)
    FDest = std::make_unique<TFolderReadAhead>(ThreadsFor(TThreadUse::ReadAhead), false, false,
                                               true, true, true, false);
  if (FDestAhead.empty()) {
    FDest->Request(Dirs, Parent);
    return;
  }
  // Not those taken for the copies planned ahead: read again, they would
  // wait for the walk beside the listing it takes.
  std::vector<QString> dirs;
  for (const QString &dir : Dirs)
    if (!FDestAhead.contains(dir))
      dirs.push_back(dir);
  FDest->Request(dirs, Parent);
}

bool TWalkListings::TakeDest(const QString &Dir, TFolderListing &Listing) {
  if (!FDestAhead.empty())
    if (const auto kept = FDestAhead.find(Dir); kept != FDestAhead.end()) {
      Listing = std::move(kept->second);
      FDestAhead.erase(kept);
      return true;
    }
  return FDest && FDest->Take(Dir, Listing);
}

void TWalkListings::Release(std::span<TFolderListing> Sources, std::span<TFolderListing> Dests) {
  if (FSource)
    FSource->Release(Sources);
  const size_t taken = FDest ? FDest->Release(Dests) : 0;
  if (FSource && taken < Dests.size())
    FSource->Release(Dests.subspan(taken));
}

void TWalkListings::ForgetDest(const QString &Dir) {
  if (!FDestAhead.empty())
    FDestAhead.erase(Dir);
  if (FDest)
    FDest->Forget(Dir);
}

TFolderListing *TWalkListings::DestAhead(const QString &Dir) {
  if (const auto kept = FDestAhead.find(Dir); kept != FDestAhead.end())
    return &kept->second;
  TFolderListing listing;
  if (!DestAheadRoom() || !FDest || !FDest->Take(Dir, listing))
    return nullptr;
  return &FDestAhead.emplace(Dir, std::move(listing)).first->second;
}

} // namespace kelbrin
