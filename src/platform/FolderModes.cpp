#include "platform/FolderModes.h"

#include "platform/FileIo.h"
#include "platform/FolderTrail.h"
#include "platform/NativeNames.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

namespace {

struct TKeptMode {
  TFileHandle Folder; // held open to put the mode back through it
  mode_t Own = 0;     // the folder's mode before the run opened it
  mode_t Opened = 0;  // the mode the run gave it
  quint64 Order = 0;  // when it was kept (the oldest goes first)
};

struct TKeptModes {
  std::mutex Lock;
  std::unordered_map<TFileId, TKeptMode, TFileIdHash> Folders;
  quint64 Next = 0;
};

TKeptModes &Kept() {
  static TKeptModes *kept = new TKeptModes;
  return *kept;
}

// fchmod, also on a folder held only as a place (O_PATH, which fchmod
// refuses): then through its own entry in /proc, which is the open folder
// itself, never a path that names it.
int ChangeMode(int fd, mode_t mode) {
  if (::fchmod(fd, mode) == 0)
    return 0;
  if (errno != EBADF)
    return -1;
  char place[32];
  std::snprintf(place, sizeof place, "/proc/self/fd/%d", fd);
  return ::chmod(place, mode);
}

TFileId IdOf(const struct stat &st) {
  return {quint64(st.st_dev), quint64(st.st_ino)};
}

// Puts the mode back, unless the folder's mode was set anew meanwhile (a
// step that gave it its own bits on purpose keeps them).
void PutBack(int fd, const TKeptMode &kept) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) == kept.Opened)
    (void)ChangeMode(fd, kept.Own);
}

void SettleOldest(TKeptModes &kept) {
  auto oldest = kept.Folders.begin();
  for (auto it = kept.Folders.begin(); it != kept.Folders.end(); ++it)
    if (it->second.Order < oldest->second.Order)
      oldest = it;
  if (oldest == kept.Folders.end())
    return;
  PutBack(oldest->second.Folder.Get(), oldest->second);
  kept.Folders.erase(oldest);
}

} // namespace

bool OpenToOwner(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  TKeptModes &kept = Kept();
  const std::lock_guard<std::mutex> lock(kept.Lock);
  const auto known = kept.Folders.find(IdOf(st));
  const mode_t own = st.st_mode & 07777;
  if ((own & S_IRWXU) == S_IRWXU)
    return known != kept.Folders.end(); // opened by another step meanwhile
  const mode_t opened = own | S_IRWXU;
  if (known != kept.Folders.end()) {
    // Given a mode of its own since it was opened: that mode goes back.
    if (ChangeMode(fd, opened) != 0)
      return false;
    known->second.Own = own;
    known->second.Opened = opened;
    return true;
  }
  if (kept.Folders.size() >= MaxKeptFolders)
    SettleOldest(kept);
  TFileHandle held(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!held.IsValid() || ChangeMode(fd, opened) != 0)
    return false;
  kept.Folders.emplace(IdOf(st), TKeptMode{std::move(held), own, opened, ++kept.Next});
  return true;
}

bool OpenToOwner(int fromFd, int toFd, const char *moved) {
  bool opened = fromFd >= 0 && OpenToOwner(fromFd);
  if (toFd >= 0 && toFd != fromFd)
    opened = OpenToOwner(toFd) || opened;
  if (moved && fromFd >= 0) {
    const TFileHandle folder(
        ::openat(fromFd, moved, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    opened = (folder.IsValid() && OpenToOwner(folder.Get())) || opened;
  }
  return opened;
}

bool SettleFolderMode(int fd) {
  TKeptModes &kept = Kept();
  const std::lock_guard<std::mutex> lock(kept.Lock);
  // Most runs open no folder to its owner: nothing to look at then.
  struct stat st {};
  if (kept.Folders.empty() || fd < 0 || ::fstat(fd, &st) != 0)
    return false;
  const auto known = kept.Folders.find(IdOf(st));
  if (known == kept.Folders.end())
    return false;
  PutBack(fd, known->second);
  kept.Folders.erase(known);
  return true;
}

void SettleFolderModes() {
  TKeptModes &kept = Kept();
  const std::lock_guard<std::mutex> lock(kept.Lock);
  for (const auto &[id, mode] : kept.Folders)
    PutBack(mode.Folder.Get(), mode);
  kept.Folders.clear();
}

size_t FoldersOpenedToOwner() {
  TKeptModes &kept = Kept();
  const std::lock_guard<std::mutex> lock(kept.Lock);
  return kept.Folders.size();
}

int HeldFolderOf(const QString &folder) {
  static const QString prefix = QStringLiteral("/proc/self/fd/");
  if (!folder.startsWith(prefix))
    return -1;
  QStringView digits = QStringView(folder).mid(prefix.size());
  if (digits.endsWith(u'/'))
    digits.chop(1);
  bool ok = false;
  const int fd = digits.toInt(&ok);
  return ok && fd >= 0 && !digits.startsWith(u'+') && !digits.startsWith(u'-') ? fd : -1;
}

bool IsClosedToOwner(const QString &path) {
  struct stat st {};
  return ::lstat(NativePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & S_IRWXU) != S_IRWXU;
}

int LimitFolderMode(int fd, mode_t limit, std::optional<mode_t> current, bool *changed) {
  if (!current) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
      return errno;
    current = st.st_mode;
  }
  const mode_t own = *current & 07777;
  const mode_t narrowed = own & ~(0777 & ~limit);
  if (narrowed == own)
    return 0;
  if (changed)
    *changed = true;
  return ChangeMode(fd, narrowed) == 0 ? 0 : errno;
}

} // namespace kelbrin
