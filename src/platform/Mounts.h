#pragma once
// The machine's mount table and block devices, as the volume and share
// functions see them: which mounted file system holds a path, what kind of
// device carries it, its label and identity, and where a network share
// (//server/share) is mounted.
//
// The sources are the mount table (/proc/self/mountinfo), sysfs, the udev
// folders /dev/disk/by-label and /dev/disk/by-uuid and the gvfs folder of the
// user's session. Each has a root that tests may point at a fake tree
// (SetMountRoots). Every lookup reads the sources anew, so a disk plugged in a
// moment ago is seen at once; the kernel's mount table is kept between looks
// and read again whenever the kernel reports a change of it, and so are the
// descriptions of the mounted devices (DeviceOfMount) while the table stays
// as it is and the device is still in sysfs. Nothing here raises; all functions are
// thread-safe.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kelbrin {

// Where the mount functions look. Paths are absolute.
struct TMountRoots {
  QString MountInfo;   // the mount table, "/proc/self/mountinfo"
  QString Sys;         // sysfs, "/sys"
  QString DiskByLabel; // "/dev/disk/by-label"
  QString DiskByUuid;  // "/dev/disk/by-uuid"
  QString Gvfs;        // the session's gvfs folder, "$XDG_RUNTIME_DIR/gvfs"
  QString Gio;         // the gio program; empty = looked up on PATH
  // Folders that hold nothing but mount points of removable media
  // ("/media", "/run/media"): a path below one of them that is not on a file
  // system mounted below it lies on a volume that is not there.
  QStringList MediaBases;
  // Folders whose sub-folders are usually mount points ("/mnt"): a path below
  // one of them whose first folder below the base does not exist lies on a
  // volume that is not there.
  QStringList MountBases;
};

TMountRoots DefaultMountRoots();
TMountRoots GetMountRoots();
void SetMountRoots(const TMountRoots &roots);

// Sets roots for its lifetime and puts the previous ones back (tests).
class TScopedMountRoots {
public:
  explicit TScopedMountRoots(const TMountRoots &roots);
  ~TScopedMountRoots();
  TScopedMountRoots(const TScopedMountRoots &) = delete;
  TScopedMountRoots &operator=(const TScopedMountRoots &) = delete;

private:
  TMountRoots FPrevious;
};

// One line of the mount table, with the octal escapes of its fields decoded.
struct TMountEntry {
  int MountId = 0;
  int ParentId = 0;
  quint32 Major = 0; // device number of the file system (0 for most virtual ones)
  quint32 Minor = 0;
  QString Root; // folder of the file system mounted here; "/" for all of it
  QString MountPoint;
  QString MountOptions;
  QString FsType; // "ext4", "vfat", "cifs", "nfs4", "fuse.gvfsd-fuse", ...
  QString Source; // "/dev/sdb1", "//server/share", "server:/export", "tmpfs"
  QString SuperOptions;
};

// Decodes the octal escapes of a mount-table field (\040 space, \011 tab,
// \012 newline, \134 backslash); the bytes are a path (NativeNames.h).
QString DecodeMountField(const QByteArray &field);
// Parses one line of /proc/<pid>/mountinfo; False for a line of another form.
[[nodiscard]] bool ParseMountInfoLine(const QByteArray &line, TMountEntry &entry);
// The mount table in its order; empty when it cannot be read.
QList<TMountEntry> ReadMountTable();

// The visible mount that holds an absolute local path (the path need not
// exist; symbolic links are followed as far as the path exists). Nothing for a
// relative path or when no mount matches.
std::optional<TMountEntry> FindMountOf(const QString &path);
std::optional<TMountEntry> FindMountOf(const QString &path, const QList<TMountEntry> &table);

// True for file systems reached over a network (cifs, nfs, sshfs, gvfs, ...).
bool IsNetworkFsType(const QString &fsType);
bool IsNetworkMount(const TMountEntry &mount);
// True when the path lies in the gvfs folder of the session.
bool IsInGvfsFolder(const QString &path);

// Where a path's volume stands.
enum TVolumeState {
  vsRelative, // a relative or empty path: no volume to look at
  vsMissing,  // the volume is not there (share not mounted, medium not inserted)
  vsMounted,  // the volume is mounted; Mount and LocalPath are valid
  vsUnknown   // the mount table could not be read or names no mount for the path
};

struct TPathVolume {
  TVolumeState State = vsUnknown;
  TMountEntry Mount;    // the mount holding LocalPath
  QString LocalPath;    // the path as a local path (a share path mapped to its mount)
  QString VolumeRoot;   // the mount point, or the local folder where the share is mounted
  bool IsShare = false; // the path was given as //server/share/...
  bool Network = false; // the volume is reached over a network
};

// Finds the volume of a path: a share path through the place where its share
// is mounted, a local path through the mount table (with the media rules of
// TMountRoots), a relative path not at all.
TPathVolume LocateVolume(const QString &path);

// The block device behind a mount, from sysfs.
struct TBlockDevice {
  bool Found = false;
  QString Name;           // "sdb1", "dm-0", "nvme0n1p2"
  QString DiskName;       // the whole disk: "sdb"
  QString Bus;            // "usb", "nvme", "ata", "mmc", "virtio", "scsi", "virtual" or empty
  bool Removable = false; // the disk reports removable media
  bool Usb = false;       // the disk is reached through a USB bus
  bool Optical = false;   // a CD/DVD/BD drive
  bool Loop = false;      // a loop device (a file mounted as a disk)
  QString Vendor;
  QString Model;
};

TBlockDevice DeviceOfMount(const TMountEntry &mount);
// A block device by its kernel name ("sdb1") or device path ("/dev/sdb1").
TBlockDevice BlockDeviceByName(const QString &name);

// Decodes udev's \xNN escapes in /dev/disk/by-label names ("MY\x20DISK").
QString DecodeUdevName(const QString &name);
// The label and the file-system UUID of a mounted device; empty when none.
QString LabelOfMount(const TMountEntry &mount);
QString UuidOfMount(const TMountEntry &mount);
// Mounts of whole file systems whose label equals label (ignoring case), in
// mount-table order with removable and USB media first. Each entry's index in
// the mount table is returned through indexes when given.
QList<TMountEntry> MountsWithLabel(const QString &label, QList<int> *indexes = nullptr);

// Share paths: "//server/share/rest" (or the old form with backslashes).
bool IsSharePath(const QString &path);
// Turns backslashes into slashes and drops doubled and trailing delimiters
// after the server name: "\\srv\data\x\" -> "//srv/data/x".
QString NormalizeSharePath(const QString &path);
// Splits a share path; False when it names no server and share.
[[nodiscard]] bool SplitSharePath(const QString &path, QString &server, QString &share,
                                  QString &rest);
// "//server/share" of a share path, empty when the path is none.
QString ShareRootOf(const QString &path);

// A share mounted on this machine.
struct TShareMount {
  QString Share;              // "//server/share" or "//server/share/folder"
  QString LocalPath;          // where its content is reached
  bool CaseSensitive = false; // names compare exactly (nfs) or ignoring case (smb)
  bool Gvfs = false;          // mounted by the session's gvfs
};

// The share a network mount carries, as //server/path; empty for others.
QString ShareOfMount(const TMountEntry &mount);
// The share a gvfs folder name ("smb-share:server=srv,share=data") carries.
QString ShareOfGvfsName(const QString &name);
// Every mounted share: cifs/smb/nfs mounts of the mount table, then gvfs.
QList<TShareMount> ListShareMounts();
// The local path at which a share path is reached; empty when its share is
// not mounted.
QString ShareToLocalPath(const QString &sharePath);
// The mounted share that holds a local path; False when it is on none.
[[nodiscard]] bool FindShareOfLocalPath(const QString &localPath, TShareMount &share);

} // namespace kelbrin
