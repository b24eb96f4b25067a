#pragma once
// The source folders of a task as the run and the task window both see them:
// which files of a folder an entry selects (its type list, name filter,
// attributes, size limits and time period), the scan that counts a folder's
// files by type, and the one-line summary of an entry's selection settings.
//
// Contract:
// - Selection never touches the file system: it judges a file by its
//   listing data (TFileInfo) and the entry's rules.
// - A scan walks the folder with the walk's rules for sub-folders and links
//   and counts; it changes nothing on disk. A scan that fails (folder
//   missing, cancelled in the status window) leaves the entry as it was.
// - Everything runs in the caller's thread; a scan's status window and its
//   cancel button are those of the asker the caller names (none: no status
//   window).

#include "task/ExtensionList.h"
#include "task/TaskModel.h"
#include "task/TaskTypes.h"

#include "foundation/FileUtils.h"
#include "platform/PathIdentity.h"

#include <QSet>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kelbrin {

// What a selection needs besides the entry: the time period of the command
// line (mode tmOff when none was given; tmError selects nothing), today's
// date and the time of the task's last backup (days since 1899-12-30, local).
struct TSelectionContext {
  TTimePeriod CmdTmPeriod = {tmOff};
  double Today = 0;
  double LastBackupTime = 0;
};

// The type key of a file: its extension without the dot in upper case, or
// "<ohne>" when it has none.
QString FileTypeKey(const QString &fileName);
// The same of a name's bytes (plain ASCII): the key of its text, as bytes.
std::string FileTypeKey(std::string_view fileName);

// Whether the file's type is backed up by the entry: in its include list
// ("Only these") or not in its exclude list ("All except"). FileType gets
// the file's type key.
bool IsFileTypeSelected(const QString &FileName, const TExtensionList &Entry, QString &FileType);

// The same decision for many files of one entry without searching its lists
// each time. The entry's lists must not change while the selector is used.
class TTypeSelector {
public:
  explicit TTypeSelector(const TExtensionList &Entry);
  bool Selected(const QString &FileName) const;
  // The same of a name's bytes (plain ASCII), without its text made.
  bool Selected(std::string_view FileName) const;
  // Whether Selected is true for every name.
  bool SelectsEveryType() const { return FAll; }

private:
  bool FInclude = false;
  QSet<QString> FTypes;
  // The keys of FTypes that are plain ASCII, as bytes: a bare name's key
  // (plain ASCII) is in FTypes exactly when it is here.
  std::unordered_set<std::string> FAsciiTypes;
  bool FAll = false; // nothing excluded: no file's type need be made
};

// The folders on the current path of a walk, by identity (device and inode,
// links followed), so that a link leading back into any ancestor is caught
// however it is spelled.
class TWalkChain {
public:
  // False when dir is already on the path (a loop); else dir is entered and
  // Leave must follow. A folder that cannot be looked at is entered without
  // an identity (its listing reports the failure).
  // Known: dir's identity when the caller has it from a listing ({0, 0}:
  // looked up here).
  bool Enter(const QString &dir, TFileId known = {});
  void Leave();
  bool IsEmpty() const { return FIds.empty(); }
  // The identity of the folder entered last ({0, 0} when it could not be read).
  std::pair<quint64, quint64> Current() const {
    return FIds.empty() ? std::pair<quint64, quint64>{0, 0} : FIds.back();
  }
  // The scans' rule for one folder (attributes attr, not followed): below
  // the top a link is entered only with followLinks and when its target lies
  // neither in realParent's tree nor above it; then Enter. True when entered
  // (Leave must follow); realParent becomes the folder's real path, which
  // its sub-folders get.
  bool EnterScanned(const QString &folder, quint32 attr, bool isTop, bool followLinks,
                    QString &realParent);

private:
  struct TIdHash {
    size_t operator()(const std::pair<quint64, quint64> &id) const noexcept {
      return std::hash<quint64>{}(id.second * 0x9E3779B97F4A7C15ull ^ id.first);
    }
  };
  std::vector<std::pair<quint64, quint64>> FIds;
  // The same identities (but {0, 0}), so that a look-up costs the same at
  // any depth.
  std::unordered_set<std::pair<quint64, quint64>, TIdHash> FEntered;
};

// Leaves a folder of a walk chain at the end of a scope.
class TWalkChainLeave {
public:
  explicit TWalkChainLeave(TWalkChain &chain) : FChain(chain) {}
  ~TWalkChainLeave() { FChain.Leave(); }
  TWalkChainLeave(const TWalkChainLeave &) = delete;
  TWalkChainLeave &operator=(const TWalkChainLeave &) = delete;

private:
  TWalkChain &FChain;
};

// A listed link to a file, described by the file it points to (the name is
// kept, the link bit dropped): false when it leads nowhere or to something
// that is no regular file, which is then left alone like a device.
bool FollowFileLink(const QString &path, TFindData &data);

// Whether a found file passes the entry's name filter, attribute rules, size
// limits and time period (the command line's period when it gives one).
bool IsFileSelected(const TFileInfo &Info, const TExtensionList &Entry,
                    const TSelectionContext &Context);
// Whether IsFileSelected looks at a file's local times (a time period other
// than all files): else a file's info may leave them unset.
bool SelectsByDate(const TExtensionList &Entry, const TSelectionContext &Context);
// Whether the time period that IsFileSelected applies (or a scan shows)
// refers to the creation time: else nothing of the selection needs a
// file's birth time, and its listing may go without it.
bool SelectsByCreationTime(const TExtensionList &Entry, const TSelectionContext &Context);
// Whether IsFileSelected is true for every file whatever its name,
// attributes, size and times: the entry selects by none of them, nor does
// the command line's period.
bool SelectsEveryFile(const TExtensionList &Entry, const TSelectionContext &Context);

// Rescans one entry: its type lists get every type met (selected or not),
// with counts of the selected files, and TCount, ICount/IBytes,
// ECount/EBytes are recounted. False when the folder is missing or the user
// cancelled in the status window; the entry then keeps its previous state.
// A scan may also run in a worker thread without status window: Hooks then
// reports each folder entered and is asked whether to stop (both optional,
// called in the scanning thread).
class TSharedListings;
class TUserInteraction;

struct TScanHooks {
  std::function<bool()> Cancelled;
  std::function<void(const QString &folder)> Folder;
  // Keeps the folders' listings for the run's walk (with folders' archive states).
  TSharedListings *Keep = nullptr;
};
bool ScanSourceDir(TExtensionList &Entry, TUserInteraction *Status, bool UseJunctions,
                   const TSelectionContext &Context, const TScanHooks *Hooks = nullptr);
// Rescans every entry marked for an update, and with All every checked one;
// stops at the first scan that fails. A rescanned entry loses its update
// mark and its SyncCount. False when a scan failed.
bool ScanSourceDirs(TTaskModel &Model, bool All, TUserInteraction *Status,
                    const TSelectionContext &Context, TSharedListings *Keep = nullptr);

// Where the source folder APath (with a trailing delimiter) lies on its
// volume, as a run places its copies: Root is the mount point of the volume
// found by the entry's label (with a trailing delimiter), empty for a folder
// taken by its path. A folder that moved with its volume keeps its place
// below the component named like the label. Path: the folder where it is now;
// Drive: the label for the per-drive layouts (ByLabel), else the volume's
// root, or the share of a network path ("" for a local one); RelPath: the
// folder below that, without a leading "/".
void PlaceOnVolume(const QString &APath, const QString &Root, const QString &VolName, bool ByLabel,
                   QString &Path, QString &Drive, QString &RelPath);
// The folder below the destination's base folder that a source folder placed
// on its volume (Drive, RelPath as PlaceOnVolume gives them) goes to, by the
// task's destination layout and case change of names; no delimiter at
// either end ("" for the base folder itself).
QString DestSubPath(const TTaskSettings &Settings, const QString &Drive, const QString &RelPath);

// The selection settings of an entry in one line, beginning with a blank,
// e.g. " [+2] [not older than 7 days, only *.doc [+a] <1.00 MiB] [I]". Short
// is the form of the folder list (long name filters cut), else the log's.
QString GetDirSettingsText(const TExtensionList &Entry, bool Short);

} // namespace kelbrin
