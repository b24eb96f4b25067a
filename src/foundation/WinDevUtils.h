#pragma once
// Questions the backup code asks about the volume ("drive") of a path before
// it reads or writes there: the kind of drive, whether a disk is a USB disk,
// its label and other volume information, free and total space, which volume
// carries a label, and the volume's identity.
//
// The drive of an absolute path is the mount point of the file system that
// holds it; a share path (//server/share/..., also written with backslashes)
// is looked at where its share is mounted. A path below a folder that holds
// only mount points of removable media (/media, /run/media) that is not on a
// file system mounted there, and a path below /mnt whose first folder does not
// exist, lie on a drive that is not there: the medium is not inserted.
//
// Nothing here raises; a missing or unreadable drive gives the neutral
// results each function names.

#include <QString>

namespace kelbrin {

// Drive types (GetPathDriveType).
enum TDriveType : int {
  dtUnknown = 0,   // undetermined
  dtNoRootDir = 1, // the drive is not there
  dtRemovable = 2, // removable media, and fixed disks on the USB bus
  dtFixed = 3,
  dtRemote = 4, // reached over a network
  dtCdRom = 5,
  dtRamDisk = 6 // tmpfs, ramfs
};

// Drive categories (GetDriveCategory).
enum TDriveCategory : int {
  dcNotAvailable = 0,
  dcLocal = 1,
  dcNoDrive = 2, // a relative path
  dcRemovable = 3,
  dcNetwork = 4
};

// Kinds of GetVolumeInfoText.
enum TVolumeInfoKind : int {
  viLabel = 0,
  viSerial = 1,
  viFileSystem = 2,
  viMaxComponentLength = 3
};

// Bus types of TStorageDeviceDescriptor.
enum TStorageBusType : quint8 {
  btUnknown = 0,
  btScsi = 1,
  btAta = 3,
  btUsb = 7,
  btSata = 11,
  btSd = 12,
  btVirtual = 14,
  btFileBackedVirtual = 15,
  btNvme = 17
};

// What the program knows of the device under a volume.
struct TStorageDeviceDescriptor {
  bool RemovableMedia = false;
  quint8 BusType = btUnknown;
  QString VendorId;
  QString ProductId;
  QString DeviceName; // kernel name of the device holding the volume ("sdb1")
};

// Drive type of the path's drive; a fixed disk on the USB bus is reported as
// removable. A relative path is looked at from the current folder.
int GetPathDriveType(const QString &path);
// Category of the path's drive. A path beginning with a volume name
// (\\?\Volume{...}) is local and a share path is network without any query.
int GetDriveCategory(const QString &path);
bool IsLocalOrRemovableDrive(const QString &path); // category local or removable
bool IsFixedDrive(const QString &path);            // category local

// Label of the path's drive, trimmed (empty for a volume without one). When
// the drive cannot be read the label is the translated "not available".
[[nodiscard]] bool GetDriveVolumeLabel(const QString &path, QString &label);
bool IsDriveReady(const QString &path);

// The root of the first mounted volume whose label equals label, ignoring
// case, with a trailing "/"; empty when none carries it. Volumes are counted
// in the order of the mount table, and the first startIndex entries of the
// table are passed over. Where several carry the label, a removable or USB
// volume is taken before a fixed one.
QString FindDriveByLabel(const QString &label, int startIndex = 0);

// The device under the path's volume; False when it lies on no block device
// (network, virtual file systems) or the path names no mounted volume. A
// device path ("/dev/sdb1") names that device.
[[nodiscard]] bool GetStorageDeviceDescriptor(const QString &path,
                                              TStorageDeviceDescriptor &descriptor);
// The volume lies on a disk reached through a USB bus.
bool IsUsbDrive(const QString &path);

// Bytes available to this user and total bytes of the path's volume; 0 when
// the volume cannot be queried. A folder that does not exist yet is measured
// where it would be created.
qint64 GetFreeDiskSpace(const QString &path);
qint64 GetTotalDiskSpace(const QString &path);

// One piece of volume information as text, empty for an empty drive, an
// unknown kind or a volume that cannot be read. The serial number is shown as
// two groups of four hexadecimal digits ("1A2B-3C4D"), taken from the file
// system's identity. File-system names are the kernel's ("ext4", "vfat",
// "btrfs", "cifs"), with "NTFS" and "exFAT" for those file systems.
QString GetVolumeInfoText(const QString &drive, int kind);
QString GetVolumeFileSystem(const QString &drive);

// The identity of the volume mounted at mountPoint (which must end with a
// delimiter) in the form \\?\Volume{<file-system UUID>}\; empty for an empty
// text, a folder that is no mount point or a volume without a UUID.
QString GetVolumeGuidName(const QString &mountPoint);

// The drive of a path as text: for a share path its //server/share/ root,
// else the mount point with a trailing "/"; empty for a relative path and for
// a local drive that is not there.
QString GetPathVolumeRoot(const QString &path);

// "1A2B-3C4D" for 0x1A2B3C4D.
QString FormatVolumeSerial(quint32 serial);

} // namespace kelbrin
