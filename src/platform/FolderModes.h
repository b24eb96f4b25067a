#pragma once
// Folders of this process's user that refuse the run's own steps: a backup
// of a read-only source folder (a module cache, a copied disc, a folder its
// user locked) makes its copy with the source's bits, and later runs, the
// restore and the clean-up work in such copies and in the read-only folders
// a restore goes back to.
//
// A step that makes, renames or deletes an entry in a folder it holds open
// runs through WithOwnerAccess. Where the folder refuses it (EACCES),
// belongs to this process's user and lacks one of its owner's bits rwx, the
// folder gets them (fchmod on the descriptor the step holds, or for a
// folder held only as a place, O_PATH, its own entry /proc/self/fd/<n>;
// never a path that names it), its own mode is kept, and the step runs
// again. The mode goes back when the run is done with the folder: at the
// folder's end through the step that ends it (SettleFolderMode on its open
// folder), else when the run ends (TFolderModeScope), also after an error
// or a cancel. A folder is never left more open than it was; one the run
// made with its source's bits ends with them. A killed run leaves such a
// folder open to its owner only (the next backup narrows its copies to
// their sources' bits again).
//
// One table for the process: a mode put back while another run still works
// in the folder is widened again at that run's next refused step, so no run
// depends on when another puts modes back. At most MaxKeptFolders folders
// are held open for it; beyond that the folder kept longest gets its mode
// back first. Root passes every permission and never widens anything.
//
// Thread-safe.

#include "platform/PathIdentity.h"

#include <QString>

#include <cerrno>
#include <cstddef>
#include <optional>

#include <sys/types.h>

namespace kelbrin {

inline constexpr size_t MaxKeptFolders = 256;

// Opens the folder open in fd to its owner for a step that it refused:
// true when the folder belongs to this process's user and has every owner
// bit rwx now, because this call or an earlier one of the run gave them
// (the step may be tried again); false when the refusal has another cause.
[[nodiscard]] bool OpenToOwner(int fd);

// Runs step (a system call in the open folder fd that answers -1 with
// errno), and again after OpenToOwner where fd refused it. The result and
// errno are the last attempt's.
template <class TStep> auto WithOwnerAccess(int fd, TStep &&step) -> decltype(step()) {
  auto result = step();
  for (int attempt = 0; result < 0 && errno == EACCES && fd >= 0 && attempt < 3; ++attempt) {
    const int refused = errno;
    if (!OpenToOwner(fd)) {
      errno = refused;
      break;
    }
    result = step();
  }
  return result;
}

// Opens fromFd, toFd and, where moved names a folder in fromFd, that folder
// (moving a folder to another parent rewrites its "..") to their owner:
// true when any of them may take the step now (OpenToOwner).
[[nodiscard]] bool OpenToOwner(int fromFd, int toFd, const char *moved);

// The same for a step between two open folders (a rename, a link), moved
// the name it moves out of fromFd (nullptr for a link).
template <class TStep>
auto WithOwnerAccess(int fromFd, int toFd, const char *moved, TStep &&step) -> decltype(step()) {
  auto result = step();
  for (int attempt = 0; result < 0 && errno == EACCES && attempt < 3; ++attempt) {
    const int refused = errno;
    if (!OpenToOwner(fromFd, toFd, moved)) {
      errno = refused;
      break;
    }
    result = step();
  }
  return result;
}

// The kept mode of the folder open in fd put back (nothing when it was not
// opened to its owner): the end of the folder, before its own modes,
// times and attributes are set. Whether it changed the folder's mode.
bool SettleFolderMode(int fd);
// Every kept mode put back.
void SettleFolderModes();
// How many folders wait for their mode (tests).
[[nodiscard]] size_t FoldersOpenedToOwner();

// Puts every kept mode back when it ends: one for each run that writes.
class TFolderModeScope {
public:
  TFolderModeScope() = default;
  ~TFolderModeScope() { SettleFolderModes(); }
  TFolderModeScope(const TFolderModeScope &) = delete;
  TFolderModeScope &operator=(const TFolderModeScope &) = delete;
};

// The descriptor of a path that names an open folder itself
// ("/proc/self/fd/<n>", with or without a final "/"), else -1.
[[nodiscard]] int HeldFolderOf(const QString &folder);

// Whether path names a folder of this process's user that lacks one of its
// owner's bits rwx (a step in it would open it first); a link is not
// followed.
[[nodiscard]] bool IsClosedToOwner(const QString &path);

// The folder open in fd narrowed to the permission bits of limit (the bits
// of the folder it stands for): no bit that limit lacks stays; nothing
// else changes. current: the folder's mode where the caller has just read
// it (else it is looked at); changed: set when the mode was changed. 0 or
// errno.
int LimitFolderMode(int fd, mode_t limit, std::optional<mode_t> current = std::nullopt,
                    bool *changed = nullptr);

} // namespace kelbrin
