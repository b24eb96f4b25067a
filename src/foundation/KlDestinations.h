#pragma once
// Backup destinations: paths that name their volume by label, the check and
// connection of a destination before a run, the text that describes a
// destination, its file system, the per-drive folders inside a destination,
// the destination's own bookkeeping files, and a free-space query of network
// destinations that does not block the caller.
//
// Volume-label paths. Removable disks are mounted at a place that may change
// from one connection to the next, so a destination may name its volume by
// label: ":" + label + ":" followed by "/" and the rest, e.g. ":Backup:/Data/Mail".
// It resolves to the mount point of the mounted file system with that label
// (ignoring case) followed by the rest; when several mounted file systems carry
// the label, a removable or USB one is taken before a fixed one, and the choice
// is written to the destination log hook. Any other path (absolute, a share
// path //server/share/..., relative) is an ordinary path.
//
// The "drive" of a path is the mount point of its file system; a share path's
// drive is //server/share. Local paths have no per-drive folder: the per-drive
// folder of "/home/u/Docs" is empty, so it is kept as <dest>/home/u/Docs.
//
// Questions and errors for the user go to the asker the caller hands in
// (Interaction.h); the headless one answers them as cancelled (no retry, no
// password), so unattended runs never wait. Functions run in the caller's
// thread; the log hook is set once at start.

#include "foundation/BuConsts.h"

#include <QChar>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace kelbrin {

class TUserInteraction;

// Results of ResolveVolumePath.
enum : int { vpOrdinary = 0, vpResolved = 1, vpNotAvailable = 2 };
// States of GetDestinationInfo.
enum : int { dsLocal = 0, dsNetwork = 1, dsNotAvailable = 2 };

// The destination's bookkeeping files.
inline constexpr char TimeStampFileName[] = "$TimeStamp.klu";
inline constexpr char VssBackupDocName[] = "VssBackupDoc.xml";
inline constexpr char LinkInfoExtension[] = "kllink";

struct TDestinationHooks {
  // A line for the log of the run (which volume a label path was resolved to).
  // Unset: the line goes to the program's debug output.
  std::function<void(const QString &line)> Log;
};
void SetDestinationHooks(const TDestinationHooks &hooks);
TDestinationHooks GetDestinationHooks();

// The label of a volume-label path, else empty.
QString ExtractVolumeLabel(const QString &path);
// vpOrdinary for any other path (unchanged); vpResolved with path replaced by
// the resolved path and label set; vpNotAvailable for an empty path or a label
// that no mounted file system carries (path unchanged). interactive asks asker
// "Volume "<label>" not found!\r\nPlease insert medium!" (RetryDialog) and
// searches again while the answer is Retry.
int ResolveVolumePath(QString &path, QString &label, bool interactive, TUserInteraction &asker);
// The resolved path; the path unchanged when it is not available.
QString GetResolvedPath(const QString &path, bool interactive, TUserInteraction &asker);
// ResolveVolumePath (not interactive) does not give vpNotAvailable.
bool IsPathAvailable(const QString &path);
// The volume-label form of a path on a local or removable volume that has a
// label (":" + label + ":/" + the path below the mount point); a label path is
// resolved (interactively) instead. Empty when no label can be had (a box
// says that the folder stays as it is and why) or when the label path
// cannot be resolved. asker is asked and shown the box.
QString MakeVolumePath(const QString &path, TUserInteraction &asker);
// The volume-label form with a known label when the path lies on a local or
// removable volume; else the path unchanged. No label is read.
QString SetVolumeLabelPath(const QString &path, const QString &label);
// mapping "from=to" (the option "repldrive"): a path whose drive is from is
// moved onto to. from is a drive letter (old task files: "E" maps "E:..."), a
// share //server/share or a folder; the path must be that drive or lie below
// it by whole components. Anything else is returned unchanged.
QString ReplaceDriveMapping(const QString &path, const QString &mapping);

// Checks that the destination can be used and connects a network destination
// (with the account when userName is given; an empty password is asked for
// with InputPassword unless quiet). A label path is resolved into path. False
// when it is not available, the connection fails or the user cancels. The
// questions go to asker.
[[nodiscard]] bool ConnectDestinationAs(const QString &title, const QString &userName,
                                        const QString &password, QString &path, bool quiet,
                                        TUserInteraction &asker);
[[nodiscard]] bool ConnectDestination(const QString &title, QString &path, bool quiet,
                                      TUserInteraction &asker);

// "Backup destination on local drive [<drive>] (<free> free of <total>)" with
// state dsLocal, "Backup destination on server" with dsNetwork (free space is
// asked with TNetGetVolThread), "Backup destination not available" with
// dsNotAvailable.
QString GetDestinationInfo(const QString &path, int &state);
QString GetDestinationText(const QString &path);

// The file system of the path's volume: fsRemote for network volumes,
// fsNotAvail when there is none; by name NTFS, exFAT, ext4, BTRFS, ReFS, LTFS
// (also an empty name), a Cryptomator volume; the FAT family, optical media and
// file systems not known here count as fsFat; the other file systems of this
// system (xfs, ext2/3, f2fs, tmpfs, ...) as fsExt4, whose behaviour they share.
TFileSystem GetFileSystem(const QString &path);
// "n/a", "NTFS", "exFAT", "LTFS", "Remote", "ReFS", "BTRFS", "CryptomatorFS",
// "Ext4", "FAT/FAT32".
QString GetFileSystemName(TFileSystem fileSystem);
// The path's drive is not there or is removable (USB disks included).
bool IsRemovableDrive(const QString &path);

// "Lw?" when the interface language is German, else "Drv?".
QString GetDriveDirPattern();
// The per-drive folder name of a drive, with a trailing "/": for a share
// //server/share "server/share/"; for an old drive letter "X:" the pattern
// with "?" replaced by the upper-case letter (the pattern + letter when it has
// no "?"); empty for the drive of a local path (which is empty).
QString GetDriveDirName(const QString &pattern, const QString &drive);
// The character of name at the position of the first "?" of pattern; U+0000
// when pattern has none or name is too short.
QChar DriveLetterFromDirName(const QString &name, const QString &pattern);
// The destination folder of a source folder by destination mode: 2 dest; 3
// dest + the last folder of the source; 1 and 7 dest + the source below its
// drive; any other dest + GetDriveDirName + the source below its drive.
QString GetDestDirOfSource(int destMode, const QString &pattern, const QString &dest,
                           const QString &source);
// check and the name is "$TimeStamp.klu" or "VssBackupDoc.xml" (ignoring case).
bool IsDestInfoFile(bool check, const QString &name);
// The extension is "kllink" (ignoring case).
bool IsLinkInfoFile(const QString &name);

// The free and total space of a path's volume, as a query of its own thread
// finds them.
struct TVolumeSpace {
  bool Success = false;
  qint64 Free = 0;
  qint64 Total = 0;
};
// The query TNetGetVolThread runs (any thread; it may block as long as the
// volume does not answer). Unset: the system's free-space query.
using TVolumeSpaceQuery = std::function<TVolumeSpace(const QString &path)>;
TVolumeSpace QueryVolumeSpace(const QString &path);

// Asks for the free and total space of a (network) path in a thread of its
// own, so that a server that does not answer does not block the window. It
// starts at once; after a pause of 200 ms it queries the volume (with query
// when given), and then calls onTerminate in the thread that created it
// (through that thread's event loop). Destroying the object before that
// cancels the call; a query that still hangs is left to end by itself.
class TNetGetVolThread : public QObject {
public:
  using THandler = std::function<void(TNetGetVolThread &thread)>;
  TNetGetVolThread(const QString &path, THandler onTerminate, QObject *parent = nullptr,
                   TVolumeSpaceQuery query = {});
  ~TNetGetVolThread() override;
  TNetGetVolThread(const TNetGetVolThread &) = delete;
  TNetGetVolThread &operator=(const TNetGetVolThread &) = delete;

  const QString &Path() const { return FPath; }
  // Valid once Done() (in the handler).
  qint64 FreeSpace() const { return FFree; }
  qint64 TotalSpace() const { return FTotal; }
  bool Success() const { return FSuccess; }
  bool Done() const { return FDone; }

private:
  struct TShared;
  void Finish(qint64 freeSpace, qint64 totalSpace, bool success);

  QString FPath;
  THandler FOnTerminate;
  qint64 FFree = 0;
  qint64 FTotal = 0;
  bool FSuccess = false;
  bool FDone = false;
  std::shared_ptr<TShared> FShared;
};

} // namespace kelbrin
