#pragma once
// TFolderTrail: the folders along one path below a folder held open, entered
// one level at a time from the level above (openat, never following a link)
// and left again the same way, so that a walk costs the same per folder at
// any depth: no level is ever looked up again from the top.
//
// Only the top levels (HeldLevels) and the deepest one stay open; a deeper
// level that was let go is opened again through ".." of the level below it
// when the walk climbs back, and taken only while it is still the folder
// that was entered (device and inode): a folder moved away meanwhile ends
// the trail instead of leading somewhere else. A walk thus holds a bounded
// number of descriptors however deep it goes, and each level is entered
// once and climbed back to at most once.
//
// A folder already on the trail (a bind mount of a folder inside itself) is
// refused (ELOOP): a walk stops at a folder it has already entered.
//
// One thread at a time; the handles handed out are shared, so a caller may
// keep a level's folder open beyond the trail.

#include "platform/FileIo.h"
#include "platform/PathIdentity.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <unordered_set>
#include <vector>

#include <sys/types.h>

namespace kelbrin {

struct TFileIdHash {
  size_t operator()(const TFileId &id) const noexcept {
    return std::hash<quint64>()(id.Dev * 0x9E3779B97F4A7C15ULL ^ id.Ino);
  }
};

// The identity of the folder name in the open folder dirFd (as OpenFileId
// gives it), without following a link; false when it is no folder there.
[[nodiscard]] bool FolderEntryId(int dirFd, const char *name, TFileId &id);

class TFolderTrail {
public:
  using TFolder = std::shared_ptr<TFileHandle>;
  // The levels below the top that stay open while the walk is deeper.
  static constexpr int HeldLevels = 32;

  // Starts anew at the open folder top (depth 0); false when it cannot be
  // read (the trail is then empty).
  [[nodiscard]] bool Start(TFolder top);
  [[nodiscard]] bool Start(TFileHandle top) {
    return Start(std::make_shared<TFileHandle>(std::move(top)));
  }
  void Clear();
  bool Started() const { return !FLevels.empty(); }
  // Levels below the top (-1 when not started).
  int Depth() const { return int(FLevels.size()) - 1; }
  // The deepest folder, open (-1 when not started).
  int Fd() const { return FLevels.empty() ? -1 : FLevels.back().Folder->Get(); }
  const TFolder &Folder() const { return FLevels.back().Folder; }
  const TFileId &Id() const { return FLevels.back().Id; }

  // Takes sub, a folder just opened inside the deepest one under name, as
  // the new deepest level. False with errno when it cannot be read, or
  // ELOOP when it is a folder already on the trail; the trail is then as it
  // was.
  [[nodiscard]] bool Push(TFolder sub, const QByteArray &name);
  // Opens the folder name inside the deepest level without following a
  // link (made first, with mode, when create and it is missing, in a level
  // of this user's that refuses it opened to its owner: FolderModes.h; made
  // tells whether this call made it) and pushes it. False with errno; the
  // trail is then as it was.
  [[nodiscard]] bool Down(const QByteArray &name, bool create = false, mode_t mode = 0777,
                          bool *made = nullptr);
  // Leaves the deepest level: the level above is the deepest again, open.
  // False (errno ESTALE) when it was let go and is no longer where it was,
  // or it cannot be opened again: the trail is then cleared.
  [[nodiscard]] bool Up();
  // Whether the deepest level still stands at its place: the folder named
  // by its name in the level above it, which is itself the folder that was
  // entered there (the top always does: its owner judged it). A step that
  // deletes in a folder kept open asks this first, so that it never acts in
  // a folder moved away meanwhile. False with errno (ESTALE: moved).
  [[nodiscard]] bool InPlace() const;
  // The folders entered since the process started (tests count the work).
  static quint64 Entered() { return FEntered.load(std::memory_order_relaxed); }

private:
  struct TLevel {
    TFolder Folder; // empty once let go
    TFileId Id;
    QByteArray Name; // in the level above
  };
  static std::atomic<quint64> FEntered;
  std::vector<TLevel> FLevels;
  std::unordered_set<TFileId, TFileIdHash> FIds; // the folders on the trail
};

} // namespace kelbrin
