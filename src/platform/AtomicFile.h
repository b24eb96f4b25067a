#pragma once
// Putting a file in place so that no reader ever sees half of it and a failure
// never loses the old one: the one form of atomic replacement, and the one
// rename that never replaces. All results are 0 or an errno value (errno is
// set as well, so that RecordErrno() can follow).
//
// Atomic replacement (TAtomicFile, WriteFileAtomically): the new content is
// written to a temporary file in the target's folder (a hidden name that no
// file mask of the programs matches), synced, and renamed over the target; the
// folder is synced after the rename so that the rename survives a crash (unless
// TReplaceOptions::SyncFolder is off). On
// any failure, the destruction of an uncommitted TAtomicFile included, the
// target is untouched byte for byte and no temporary file is left.
//  - An existing target keeps its mode and, where the process may set them,
//    its owner and group; a new one gets NewFileMode less the umask (where the
//    file system keeps modes). While it
//    is written the temporary file is private (0600), so a secret in the old
//    file is never readable by others for a moment.
//  - A symbolic link at the target's name keeps pointing at its file, which is
//    replaced (unless FollowLink is off: then the link itself is replaced).
//  - Hard links: the replacement is a new file under this name; other names of
//    the old file keep the old content.
//  - RefuseReadOnly: a target without the owner's write bit (the read-only
//    attribute) or that the process may not write is refused with EACCES, as
//    an in-place write would be.
//
// Threads: a TAtomicFile belongs to one thread; the functions are thread-safe.

#include "platform/FileIo.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace kelbrin {

struct TReplaceOptions {
  mode_t NewFileMode = 0666;
  // Permission bits the file may have at most, new or replaced: 0600 for a
  // file that may hold a stored password. An existing file keeps its mode
  // only where it is stricter.
  mode_t AllowedBits = 07777;
  // When set, the file gets this mode whether it existed or not.
  std::optional<mode_t> ForceMode;
  bool FollowLink = true;
  bool RefuseReadOnly = true;
  // Off: the folder is not synced after the rename. The new content is still
  // synced before it, so a crash leaves the old file or the new one, both
  // whole (and perhaps the hidden temporary name beside them); only the
  // rename itself may be lost. For rewrites whose loss costs nothing but
  // their news (a task's statistics after a run), to spare one wait for the
  // disk.
  bool SyncFolder = true;
};

class TAtomicFile {
public:
  TAtomicFile() = default;
  // Discards an uncommitted replacement.
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile &) = delete;
  TAtomicFile &operator=(const TAtomicFile &) = delete;

  // Checks the target and creates the temporary file; 0 or an errno value.
  [[nodiscard]] int Open(const QString &fileName, const TReplaceOptions &options = {});
  // Appends bytes to the new content.
  [[nodiscard]] int Write(const char *data, qint64 size);
  [[nodiscard]] int Write(const QByteArray &data) { return Write(data.constData(), data.size()); }
  // The temporary file's descriptor (to set times or read back); -1 when not open.
  int Handle() const { return FFile.Get(); }
  // Syncs, renames over the target and syncs the folder (unless the options
  // of Open said otherwise).
  [[nodiscard]] int Commit();
  // Removes the temporary file; the target stays as it was.
  void Discard();

private:
  QByteArray FTarget; // the file to replace (a link resolved)
  QByteArray FFolder;
  QByteArray FTemp;
  TFileHandle FFile;
  bool FSyncFolder = true;
};

// The whole replacement in one call.
[[nodiscard]] int WriteFileAtomically(const QString &fileName, const QByteArray &data,
                                      const TReplaceOptions &options = {});

// Renames from to to, never replacing an existing to (EEXIST then, also for a
// name that appears meanwhile): renameat2 with RENAME_NOREPLACE; where the file
// system refuses that, a hard link and an unlink of the old name (a file
// only), which refuse an existing name just as well. Only where neither is
// available (folders there, or no hard links) the name is checked and then
// renamed, which leaves a short window.
[[nodiscard]] int RenameNoReplace(const QString &from, const QString &to);
// The same, for names inside open folders (AT_FDCWD for paths); links are
// renamed as themselves, never followed. Returns 0 or an errno.
[[nodiscard]] int RenameNoReplaceAt(int fromDir, const char *fromName, int toDir,
                                    const char *toName);

} // namespace kelbrin
