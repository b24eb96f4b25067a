#pragma once
// Files of a run's zip archive planned ahead of the walk (TZipWrite::PlanFile),
// so that helper threads deflate the next entries while the run thread
// writes the archive in order. Internal to the run library.
//
// The walk tells the planner at each of its files which folder it is in and
// that folder's listing. The planner plans the folder's files the walk is
// expected to add and, once they are all planned, goes on with the folders
// the walk comes to next: it keeps a cursor of its own over the source tree
// in the walk's order (sub-folders first, in name order, then the folder's
// files) with the walk's folder rules (the entry's folder list, no links).
// What it plans is a guess: a wrong one costs only work, since the archive
// takes coded data only for exactly the file and compression it was planned
// for, and drops planned files the walk passes by. So the archive's bytes
// are those of a run that adds one file at a time, whatever is planned.
//
// When the walk comes to a folder the cursor has reached, it goes on from
// there; when it comes to another one (a followed link, a tree the rules
// left out, a cursor behind), the cursor is put just behind that folder.
//
// Memory: at most MaxPlanned file names wait in the archive's plan, and the
// cursor holds at most MaxFolders listings besides its path's folder names.
//
// Threads: the run thread (with the archive it plans for).

#include "foundation/FindFiles.h"

#include <QString>

#include <deque>
#include <functional>
#include <vector>

namespace kelbrin {

class TExtensionList;
class TZipWrite;

class TZipPlanAhead {
public:
  // Whether the walk is expected to add the listed file Found to the
  // archive; Compress: whether deflated.
  using TSelect = std::function<bool(const TFindData &Found, bool &Compress)>;

  // Entry: the source folder being walked; its folder list decides which
  // sub-folders the cursor enters (as the walk does). TopFiles: the files of
  // the entry's top folder are taken. AcrossFolders: plan beyond the walk's
  // folder (the archive spans the entry's tree); else only its own files.
  // FileArchive: listings with the files' archive states (the selection
  // reads them). Threads: the archive's helpers (< 1 one per core).
  TZipPlanAhead(const TZipWrite &Archive, const TExtensionList &Entry, bool TopFiles,
                bool AcrossFolders, bool FileArchive, int Threads, TSelect Select);

  // Whether this planner was made for Archive and Entry (compared by
  // address only: a planner that is wrong about them only guesses worse).
  bool Serves(const TZipWrite &Archive, const TExtensionList &Entry) const {
    return &Archive == FArchive && &Entry == &FEntry;
  }

  // The walk is at file From of Files, the listing of folder SrcDir (with a
  // trailing delimiter; SubDir its path below SrcBase), adding to Archive.
  // PlannedTo: the walk's first file of Files not yet planned, kept up to
  // date.
  void Plan(TZipWrite &Archive, const QString &SrcBase, const QString &SubDir,
            const QString &SrcDir, const std::vector<TFindData> &Files, size_t From,
            size_t &PlannedTo);

  // Names a good way ahead of the helpers, not a whole large tree at once.
  static constexpr size_t MaxPlanned = 256;
  // Listings the cursor holds ahead of the walk, and reads in one call.
  static constexpr size_t MaxFolders = 64;
  static constexpr int MaxReadsPerCall = 4;

private:
  // A folder of the cursor's path: its sub-folders not yet entered and its
  // files, which come after them.
  struct TFrame {
    QString Dir; // with a trailing delimiter
    std::vector<QString> SubDirs;
    size_t Next = 0;
    std::vector<TFindData> Files;
    bool TakeFiles = false;
    bool Inherited = false; // in a folder list of folders to back up
  };
  // A folder the cursor came to: its files to plan, in order.
  struct TAhead {
    QString Dir;
    std::vector<std::pair<QString, bool>> Files; // path, compress
    size_t Planned = 0;
  };

  // The walk came to SrcDir: the cursor's folder of it, or the cursor put
  // just behind it. True when the cursor had planned its files.
  bool Follow(const QString &SrcBase, const QString &SubDir, const QString &SrcDir);
  void PlaceAfter(const QString &SrcBase, const QString &SubDir);
  // A folder listed for the cursor, with the walk's rules for its sub-folders.
  TFrame ReadFrame(const QString &Dir, bool TakeFiles, bool Inherited) const;
  // The cursor's next folder with files, at most Reads listings read; false
  // when there is none (yet).
  bool Advance(int &Reads);

  const TZipWrite *FArchive;
  const TExtensionList &FEntry;
  const bool FTopFiles;
  const bool FAcross;
  const bool FFileArchive;
  const int FThreads;
  const TSelect FSelect;

  QString FWalkDir;           // the folder of the walk's last call
  std::vector<TFrame> FStack; // the cursor's path, top folder first
  std::deque<TAhead> FAhead;  // folders reached by the cursor, in walk order
  bool FLost = true;          // the cursor has no place (none yet, or it could not be put)
};

} // namespace kelbrin
