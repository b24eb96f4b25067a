#pragma once
// The listings of one run's walk, read ahead on both sides (TWalkListings).

#include "run/RunListing.h"

#include <QString>

#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kelbrin {

// The listings of the walk of one run: each source folder's (from the
// scan's listings when they serve, else read ahead by helper threads, else
// read in place) and those of the destination folders of the next source
// folders, read ahead as well where the walk looks up old copies in them.
// The helpers are made on first use and kept for the run.
// Threads: the run thread.
class TWalkListings {
public:
  TWalkListings();
  ~TWalkListings();
  TWalkListings(const TWalkListings &) = delete;
  TWalkListings &operator=(const TWalkListings &) = delete;

  // A new run: nothing read ahead is kept.
  void Reset();
  // The listing of the source folder SrcDir (FileArchive: with the archive
  // states of its files; folders always have theirs): from Scanned (may be
  // null) when it holds it, else as read ahead, else read now, in Parent
  // (the open folder that holds it; null: by its path), following a link
  // there with FollowLink.
  TFolderListing Source(const QString &SrcDir, bool FileArchive, TSharedListings *Scanned,
                        const TFolderRef &Parent = nullptr, bool FollowLink = false);
  // The source folder at the top of an entry's walk (by its path), asked
  // for before the walk reads its destination folder, so that a helper
  // reads the one while the walk reads the other; Source takes it.
  void RequestTop(const QString &SrcDir, bool FileArchive);
  // Source folders the walk comes to next, in its order (each in the open
  // folder Parent, where given), and one it passed.
  void RequestSources(const std::vector<QString> &Dirs, const TFolderRef &Parent = nullptr);
  void ForgetSource(const QString &Dir);
  // The listing of a source folder the walk comes to later, for the copies
  // planned ahead of it (TCopyPlanAhead): got as Source gets it and kept
  // until the walk's Source takes it (or Forget, DropAhead); its sub-folders
  // are asked for from the helpers. False (nothing read) when MaxAhead
  // listings are kept already. Listing is the one kept, shared: the caller
  // may give its files their texts (TBareNames::GiveText) and lets go of it
  // once it has no more use for it; Source moves it to the walk when the
  // caller has let go of it by then, else copies it.
  bool Ahead(const QString &SrcDir, bool FileArchive, TSharedListings *Scanned,
             std::shared_ptr<TFolderListing> &Listing, const TFolderRef &Parent = nullptr);
  void DropAhead();
  static constexpr size_t MaxAhead = 64;
  // How many kept listings were let go of so far (taken by Source, or
  // forgotten): Ahead, refused for want of room, can succeed only once this
  // has changed.
  size_t AheadLetGo() const { return FAheadLetGo; }
  // Whether source listings keep their files' names bare where they can
  // (ReadFolderListingIn's BareFileNames; the default); for tests that
  // compare a walk with bare names to one with texts.
  static void SetBareSourceNames(bool Bare);
  // Whether source listings ask for their files' birth times
  // (ReadFolderListingIn's BirthTimes; true until set): for an entry's walk,
  // before it asks for its first listing. A change lets go of the listings
  // kept (Ahead), read for the other.
  void SetSourceBirthTimes(bool BirthTimes);
  // Destination folders to read ahead, the listing of one read ahead (false
  // when none was asked for or read; its file names bare where they can be,
  // see ReadFolderListingIn), and one the walk passed.
  void RequestDests(const std::vector<QString> &Dirs, const TFolderRef &Parent = nullptr);
  bool TakeDest(const QString &Dir, TFolderListing &Listing);
  void ForgetDest(const QString &Dir);
  // Listings the walk is done with (a folder's, once its call ends), source
  // and destination ones: freed off the walk's thread by the helpers of the
  // read-ahead that reads their kind (whose next listings are made in their
  // memory) where they run and have room (TFolderReadAhead::Release), else
  // by the source read-ahead's, else left to the caller.
  void Release(std::span<TFolderListing> Sources, std::span<TFolderListing> Dests);
  // The listing of a destination folder the walk comes to later, for the
  // copies of changed files planned ahead of it: taken from the helpers as
  // TakeDest takes it and kept until the walk's TakeDest takes it (or
  // ForgetDest, DropAhead); null when none was asked for, or MaxAhead are
  // kept already (DestAheadRoom). Valid until the next call of this object.
  TFolderListing *DestAhead(const QString &Dir);
  bool DestAheadRoom() const { return FDestAhead.size() < MaxAhead; }

private:
  // FSource made for source listings with or without the files' archive states.
  void MakeSource(bool FileArchive);

  std::unique_ptr<TFolderReadAhead> FSource, FDest;
  // Listings kept for the walk (Ahead), and the folders Ahead asked the
  // helpers for (the walk need not ask again).
  std::unordered_map<QString, std::shared_ptr<TFolderListing>, TPathHash> FAhead;
  std::unordered_set<QString, TPathHash> FAskedAhead;
  size_t FAheadLetGo = 0; // see AheadLetGo
  // Destination listings kept for the walk (DestAhead).
  std::unordered_map<QString, TFolderListing, TPathHash> FDestAhead;
  // What FSource was made for.
  bool FSourceFileArchive = true, FSourceBare = true, FSourceMadeBirthTimes = true;
  bool FSourceBirthTimes = true; // see SetSourceBirthTimes
};

} // namespace kelbrin
