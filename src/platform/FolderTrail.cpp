/*
 * Keeps the levels of a walk in a vector and their identities in a set, and the two change
 * together. Down opens or makes a child and hands it to Push, which refuses an identity already in
 * the set; Up and InPlace reach a closed level through ".." and accept it only if its identity
 * matches the stored one. The deepest level keeps its handle open, which Fd relies on. Start has
 * to succeed before Push or Down can.
 */
#include "platform/FolderTrail.h"

#include "platform/FolderModes.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace kelbrin {

namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

// The device number packs the major into the upper 32 bits: major 8, minor 1 gives 0x800000001. A
// link is reported as a link, not as its target, and so fails the folder test.
bool FolderEntryId(int dirFd, const char *name, TFileId &id) {
  struct statx st {};
  if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &st) != 0 ||
      !S_ISDIR(st.stx_mode))
    return false;
  id = {(quint64(st.stx_dev_major) << 32) | st.stx_dev_minor, quint64(st.stx_ino)};
  return true;
}

bool TFolderTrail::Start(TFolder top) {
  Clear();
  TFileId id;
  if (!top || !top->IsValid() || !OpenFileId(top->Get(), id))
    return false;
  FLevels.push_back({std::move(top), id, QByteArray()});
  FIds.insert(id);
  return true;
}

void TFolderTrail::Clear() {
  FLevels.clear();
  FIds.clear();
}

std::atomic<quint64> TFolderTrail::FEntered{0};

bool TFolderTrail::Push(TFolder sub, const QByteArray &name) {
  TFileId id;
  if (FLevels.empty() || !sub || !sub->IsValid() || !OpenFileId(sub->Get(), id))
    return false;
  if (FIds.contains(id)) {
    errno = ELOOP;
    return false;
  }
  // The level above stays open only near the top; deeper, ".." finds it
  // again when the walk climbs back.
  if (FLevels.size() > size_t(HeldLevels))
    FLevels.back().Folder.reset();
  // With HeldLevels at 32, a push that finds 33 levels closes depth 32, so depths 0 to 31 keep
  // their handles.
  FLevels.push_back({std::move(sub), id, name});
  FIds.insert(id);
  FEntered.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool TFolderTrail::Down(const QByteArray &name, bool create, mode_t mode, bool *made) {
  if (made)
    *made = false;
  if (FLevels.empty()) {
    errno = EBADF;
    return false;
  }
  const int at = Fd();
  int fd = ::openat(at, name.constData(), FolderFlags);
  if (fd < 0 && errno == ENOENT && create) {
    if (WithOwnerAccess(at, [&] { return ::mkdirat(at, name.constData(), mode); }) == 0) {
      if (made)
        *made = true;
    } else if (errno != EEXIST) {
      // EEXIST means that someone else made the folder after the first open: it is opened below
      // and made stays false.
      return false;
    }
    fd = ::openat(at, name.constData(), FolderFlags);
  }
  if (fd < 0)
    return false;
  return Push(std::make_shared<TFileHandle>(fd), name);
}

bool TFolderTrail::Up() {
  if (FLevels.size() < 2) {
    Clear();
    errno = ESTALE;
    return false;
  }
  // Kept alive past the pop because its descriptor is the starting point for "..".
  TLevel left = std::move(FLevels.back());
  FLevels.pop_back();
  FIds.erase(left.Id);
  TLevel &above = FLevels.back();
  if (above.Folder)
    return true;
  TFileHandle parent(::openat(left.Folder->Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  TFileId id;
  if (!parent.IsValid() || !OpenFileId(parent.Get(), id) || !(id == above.Id)) {
    Clear();
    errno = ESTALE;
    return false;
  }
  above.Folder = std::make_shared<TFileHandle>(std::move(parent));
  return true;
}

bool TFolderTrail::InPlace() const {
  // The top alone counts as in place; an unstarted trail does not.
  if (FLevels.size() < 2)
    return !FLevels.empty();
  const TLevel &deepest = FLevels.back();
  const TLevel &above = FLevels[FLevels.size() - 2];
  TFileHandle reopened;
  int aboveFd = above.Folder ? above.Folder->Get() : -1;
  if (aboveFd < 0) {
    // Let go: found again through "..", and taken only while it is the
    // folder that was entered there.
    reopened =
        TFileHandle(::openat(deepest.Folder->Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    TFileId id;
    if (!reopened.IsValid() || !OpenFileId(reopened.Get(), id) || !(id == above.Id)) {
      errno = ESTALE;
      return false;
    }
    aboveFd = reopened.Get();
  }
  TFileId there;
  if (!FolderEntryId(aboveFd, deepest.Name.constData(), there) || !(there == deepest.Id)) {
    errno = ESTALE;
    return false;
  }
  return true;
}

} // namespace kelbrin
