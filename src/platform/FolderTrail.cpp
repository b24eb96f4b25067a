#include "platform/FolderTrail.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace kelbrin {

namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

bool TFolderTrail::Start(TFolder top) {
  Clear();
  TFileId id;
  if (!top || !top->IsValid() || !OpenFileId(top->Get(), id))
    return false;
  FLevels.push_back({std::move(top), id});
  FIds.insert(id);
  return true;
}

void TFolderTrail::Clear() {
  FLevels.clear();
  FIds.clear();
}

bool TFolderTrail::Push(TFolder sub) {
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
  FLevels.push_back({std::move(sub), id});
  FIds.insert(id);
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
    if (::mkdirat(at, name.constData(), mode) == 0) {
      if (made)
        *made = true;
    } else if (errno != EEXIST) {
      return false;
    }
    fd = ::openat(at, name.constData(), FolderFlags);
  }
  if (fd < 0)
    return false;
  return Push(std::make_shared<TFileHandle>(fd));
}

bool TFolderTrail::Up() {
  if (FLevels.size() < 2) {
    Clear();
    errno = ESTALE;
    return false;
  }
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

} // namespace kelbrin
