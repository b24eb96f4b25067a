#pragma once
// The folders whose copies run ahead of the walk after those of its own
// folder. Internal to the run library.
//
// In a tree of many small folders a folder's own files keep the copy
// threads busy only briefly: the walk would wait for the first copies of
// each folder and the threads for the walk. So once the walk's folder has
// all its files planned (TCopyPrefetch), a cursor of the planner's own goes
// on through the source tree in the walk's order (sub-folders first, in name
// order, then a folder's files), with the walk's folder rules (a list of
// excluded folders, no links), and the next folders' files are planned too.
// Their destination folders are not there yet: the walk makes each one when
// it comes to it. So these copies are staged as unnamed files in an existing
// folder above theirs (the deepest one the walk's folder and theirs share)
// and linked into their own folder when the walk takes them in their turn
// (TCopyPrefetch::Take); where that cannot be done exactly as a copy made
// there (another mount, a failed copy) the walk copies the file itself.
//
// The cursor takes the listings of the folders it passes from the walk's
// listings (scan, read-ahead helpers) and keeps them there for the walk
// (TWalkListings::Ahead), so that no folder is listed twice. It shares each
// one with the walk and lets go of it once every file of its folder is
// planned: the walk then takes it as it is rather than a copy. Only folders
// below the highest folder of the walk's path whose destination was fresh
// (missing or empty) are planned: nothing can be in theirs yet.
//
// Bounds: at most MaxFolders folders wait in the cursor (and as many
// listings in the walk's listings); the copies themselves are bounded by
// TCopyPrefetch (batches of files and bytes).
//
// Threads: the run thread.

#include "foundation/FindFiles.h"
#include "run/RunListing.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelbrin {

class TExtensionList;

class TCopyPlanAhead {
public:
  // The listing of Dir (with a trailing delimiter), opened in the open
  // folder Parent that holds it (null: by its path): 1 listed, 0 unreadable
  // (nothing planned there), -1 not now (no room: the cursor waits). Keep:
  // a folder the walk comes to later (its listing kept for it); else one of
  // the walk's path, listed again only to place the cursor. Its files' names
  // may be bare (TFolderListing::FileNames): they stay with their files
  // (TFolder::Listing). A kept listing is shared with the walk: the cursor
  // reads its entries and gives its files their texts, nothing else.
  using TList = std::function<int(const QString &Dir, bool Keep, const TFolderRef &Parent,
                                  std::shared_ptr<TFolderListing> &Listing)>;
  // A count that changes whenever room may have come back for a listing
  // that List refused (-1); none: List is asked again at every step.
  using TRoom = std::function<size_t()>;

  // Root: the highest folder whose files may be planned (with a trailing
  // delimiter); Ordinals: the walk's count of folder numbers, shared.
  TCopyPlanAhead(const TExtensionList &Entry, QString Root, size_t &Ordinals, TList List,
                 TRoom Room = nullptr);

  // A folder with files that the cursor has come to.
  struct TFolder {
    QString Dir;     // source, with a trailing delimiter
    QString DestDir; // filled in by the planner on first use
    size_t Base = 0; // the number of the folder, shifted (TRunWalk::PrefetchBase)
    // The folder's listing: its Files, and their names as read where the
    // listing kept them bare (FileNames; a file's Name is then empty: the
    // planner looks it up by its bytes and gives a text only to a file it
    // plans). Null once every file is planned (LetGoWhenPlanned).
    std::shared_ptr<TFolderListing> Listing;
    size_t Count = 0; // the listing's files
    size_t Next = 0;  // the first of the files not planned yet
    std::vector<TFindData> &Files() const { return Listing->Files; }
    const TBareNames &Names() const { return Listing->FileNames; }
    // The listing let go of once Next reached Count: the walk may take it.
    void LetGoWhenPlanned() {
      if (Next >= Count)
        Listing.reset();
    }
  };

  // Whether the cursor serves Entry below Root.
  bool Serves(const TExtensionList &Entry, const QString &Root) const {
    return &Entry == &FEntry && Root == FRoot;
  }
  // The walk comes to the files of SrcDir: true with its folder's number and
  // first unplanned file when the cursor has reached it (the folders before
  // it are dropped); else the cursor is put just behind SrcDir unless it is
  // there already. HasFiles: SrcDir lists files, which the walk numbers
  // after every folder the cursor reached (those are dropped then).
  bool Follow(const QString &SrcDir, bool HasFiles, size_t &Base, size_t &Next);
  // The k-th folder ahead of the walk (the cursor goes on as far as it may);
  // nullptr when there is none now.
  TFolder *At(size_t k);
  // Folders the cursor reached that were dropped (passed by the walk) since
  // it was made: the folder At(k) finds now is At(k - n) once n more were.
  size_t Passed() const { return FPassed; }

  static constexpr size_t MaxFolders = 64;
  // Folder numbers are shifted by this much: a folder's files are numbered
  // below it.
  static constexpr int BaseShift = 32;

private:
  struct TFrame {
    QString Dir;
    std::vector<QString> SubDirs;
    size_t Next = 0;
    // The listing, where it has files (see TFolder).
    std::shared_ptr<TFolderListing> Listing;
    // The folder, open while sub-folders are left to read in it.
    TFolderRef Folder;
  };
  // The cursor put just behind SrcDir (the walk is at its files).
  void PlaceAfter(const QString &SrcDir);
  // Whether the cursor has gone past SrcDir in the walk's order, or through
  // its whole tree.
  bool CursorPassed(const QString &SrcDir) const;
  // The listing's result (FList), the frame filled when not negative.
  int ReadFrame(const QString &Dir, bool Keep, const TFolderRef &Parent, TFrame &Frame);
  bool Advance();

  const TExtensionList &FEntry;
  const QString FRoot;
  size_t &FOrdinals;
  const TList FList;
  const TRoom FRoom;
  // List refused the next folder while Room gave this: the cursor waits
  // (At finds nothing beyond the folders reached) until Room changes, so a
  // walk that asks at each of its files does not list in vain each time.
  std::optional<size_t> FWaitingAt;
  std::vector<TFrame> FStack; // the cursor's path, from Root down
  std::deque<TFolder> FAhead; // folders reached, in walk order
  size_t FPassed = 0;         // see Passed
  bool FLost = true;          // the cursor has no place (none yet, or it could not be put)
};

} // namespace kelbrin
