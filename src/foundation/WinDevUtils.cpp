/*
 * Answers questions about the volume under a path by first turning the path into a TPathVolume,
 * then asking its mount entry, its block device or statvfs. The drive type is derived from the
 * volume's state, network flag, file system and device, in that order; the category builds on the
 * type, and the local, removable and fixed tests build on the category. Labels, space and volume
 * texts need a mounted volume whose statvfs call succeeds, otherwise the caller gets a neutral
 * value. No volume is remembered here between calls, so two questions about one path locate it
 * twice.
 */
#include "foundation/WinDevUtils.h"

#include "platform/Mounts.h"
#include "platform/NativeNames.h"
#include "platform/VolumeStat.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

namespace kelbrin {

namespace {

QString NotAvailableText() {
  return QCoreApplication::translate("WinDevUtils", "not available");
}

// The volume of a path; a relative (or empty) path is looked at from the
// current folder, as the drive of such a path is the current one.
TPathVolume VolumeForQuery(const QString &path) {
  // A share written with backslashes does not start with '/' either, so without the share test it
  // would be joined to the current folder.
  if (!IsSharePath(path) && !path.startsWith(QLatin1Char('/')))
    return LocateVolume(QDir::current().absoluteFilePath(path));
  return LocateVolume(path);
}

bool StatVolume(const QString &path, struct statvfs &info) {
  return StatFileSystem(path, info) == 0;
}

// The folder at which a mounted volume is read: the root of its mount, or for
// a share the folder where the share is mounted.
QString VolumeFolder(const TPathVolume &volume) {
  return volume.VolumeRoot.isEmpty() ? volume.LocalPath : volume.VolumeRoot;
}

// The nearest existing folder of a local path, not above its volume's root.
QString ExistingPartOf(const TPathVolume &volume) {
  // Both paths are cleaned because the loop compares them as text. With /mnt/data mounted,
  // /mnt/data/a/b climbs to /mnt/data/a and then stops at /mnt/data; going higher would measure
  // the parent's file system.
  QString path = QDir::cleanPath(volume.LocalPath);
  const QString root = QDir::cleanPath(VolumeFolder(volume));
  while (!PathExists(path) && path != root && path.size() > 1) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
      break;
    // For "/new" the last slash is at 0, and left(0) would give an empty path instead of "/".
    path = slash == 0 ? QStringLiteral("/") : path.left(slash);
  }
  return path;
}

int DriveTypeOf(const TPathVolume &volume) {
  switch (volume.State) {
  case vsMissing:
    return dtNoRootDir;
  case vsRelative:
  case vsUnknown:
    return dtUnknown;
  case vsMounted:
    break;
  }
  if (volume.Network)
    return dtRemote;
  const QString fs = volume.Mount.FsType.toLower();
  // The file system decides before the device is looked up, so a mounted disc image is a CD-ROM
  // even when its device is not an optical drive.
  if (fs == QLatin1String("iso9660") || fs == QLatin1String("udf"))
    return dtCdRom;
  if (fs == QLatin1String("tmpfs") || fs == QLatin1String("ramfs"))
    return dtRamDisk;
  const TBlockDevice device = DeviceOfMount(volume.Mount);
  if (device.Optical)
    return dtCdRom;
  // USB hard disks often report their media as not removable, so the bus is tested as well.
  if (device.Removable || device.Usb)
    return dtRemovable;
  // Everything else that is mounted here (a disk, a container's overlay, a
  // fuse file system) is a local, fixed drive.
  return dtFixed;
}

quint8 BusTypeOf(const TBlockDevice &device) {
  const QString &bus = device.Bus;
  if (bus == QLatin1String("usb"))
    return btUsb;
  if (bus == QLatin1String("nvme"))
    return btNvme;
  if (bus == QLatin1String("ata"))
    return btSata;
  if (bus == QLatin1String("mmc"))
    return btSd;
  if (bus == QLatin1String("scsi"))
    return btScsi;
  if (bus == QLatin1String("virtual"))
    return device.Loop ? btFileBackedVirtual : btVirtual;
  return btUnknown;
}

QString FileSystemName(const QString &fsType) {
  const QString lower = fsType.toLower();
  if (lower == QLatin1String("ntfs") || lower == QLatin1String("ntfs3"))
    return QStringLiteral("NTFS");
  if (lower == QLatin1String("exfat"))
    return QStringLiteral("exFAT");
  return fsType;
}

// The 32-bit serial of a volume: FAT and exFAT carry one as their UUID, NTFS
// has it as the low half of its 64-bit serial, other file systems give the
// first 32 bits of their UUID; volumes without a UUID give the file-system id
// of the kernel.
QString VolumeSerialText(const TPathVolume &volume, const struct statvfs &info) {
  // A network volume skips the UUID lookup; its empty text fails every test below and ends at the
  // kernel's id.
  const QString uuid = volume.Network ? QString() : UuidOfMount(volume.Mount);
  static const QRegularExpression fatSerial(QStringLiteral("^[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}$"));
  if (fatSerial.match(uuid).hasMatch())
    return uuid.toUpper();
  QString hex = uuid;
  hex.remove(QLatin1Char('-'));
  bool ok = false;
  // Sixteen digits are an NTFS serial: 01D2A3B41A2B3C4D gives 1A2B-3C4D from its right half. A
  // longer UUID starting 3f2504e0 gives 3F25-04E0. Text that is not hexadecimal leaves ok false
  // and falls through to the kernel's id.
  if (hex.size() == 16) {
    const quint32 serial = hex.right(8).toUInt(&ok, 16);
    if (ok)
      return FormatVolumeSerial(serial);
  } else if (hex.size() >= 8) {
    const quint32 serial = hex.left(8).toUInt(&ok, 16);
    if (ok)
      return FormatVolumeSerial(serial);
  }
  // Only the low 32 bits are used, and zero counts as no id, which gives an empty text.
  const quint32 fsid = quint32(info.f_fsid & 0xFFFFFFFFu);
  return fsid != 0 ? FormatVolumeSerial(fsid) : QString();
}

QString WithTrailingSlash(const QString &path) {
  return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

int GetPathDriveType(const QString &path) {
  return DriveTypeOf(VolumeForQuery(path));
}

int GetDriveCategory(const QString &path) {
  if (path.isEmpty())
    return dcNoDrive;
  // Tested before the share check, because these prefixes also begin with two delimiters like a
  // share path.
  if (path.startsWith(QLatin1String("\\\\?\\Volume{"), Qt::CaseInsensitive) ||
      path.startsWith(QLatin1String("//?/Volume{"), Qt::CaseInsensitive))
    return dcLocal;
  if (IsSharePath(path))
    return dcNetwork;
  // Relative paths end here, although GetPathDriveType would resolve them from the current folder.
  if (!path.startsWith(QLatin1Char('/')))
    return dcNoDrive;
  switch (GetPathDriveType(path)) {
  case dtRemovable:
  case dtCdRom:
    return dcRemovable;
  case dtRemote:
    return dcNetwork;
  case dtFixed:
  case dtRamDisk:
    return dcLocal;
  default:
    return dcNotAvailable;
  }
}

bool IsLocalOrRemovableDrive(const QString &path) {
  const int category = GetDriveCategory(path);
  return category == dcLocal || category == dcRemovable;
}

bool IsFixedDrive(const QString &path) {
  // Also true for a RAM disk and for a volume name, since both have the category local.
  return GetDriveCategory(path) == dcLocal;
}

bool GetDriveVolumeLabel(const QString &path, QString &label) {
  const TPathVolume volume = VolumeForQuery(path);
  struct statvfs info {};
  if (volume.State == vsMounted && StatVolume(VolumeFolder(volume), info)) {
    label = volume.Network ? QString() : LabelOfMount(volume.Mount).trimmed();
    return true;
  }
  label = NotAvailableText();
  return false;
}

bool IsDriveReady(const QString &path) {
  QString label;
  return GetDriveVolumeLabel(path, label);
}

QString FindDriveByLabel(const QString &label, int startIndex) {
  if (label.trimmed().isEmpty())
    return QString();
  QList<int> indexes;
  // indexes runs parallel to mounts and holds each entry's position in the mount table. The
  // matches need not be in table order, so startIndex is compared with indexes[i], not i, and a
  // match that is too early is skipped without ending the search.
  const QList<TMountEntry> mounts = MountsWithLabel(label.trimmed(), &indexes);
  for (int i = 0; i < mounts.size(); ++i) {
    struct statvfs info {};
    if (indexes[i] >= startIndex && StatVolume(mounts[i].MountPoint, info))
      return WithTrailingSlash(mounts[i].MountPoint);
  }
  return QString();
}

bool GetStorageDeviceDescriptor(const QString &path, TStorageDeviceDescriptor &descriptor) {
  TBlockDevice device;
  // Looked up by name, since as an ordinary path it would lead to the file system that holds /dev.
  if (path.startsWith(QLatin1String("/dev/"))) {
    device = BlockDeviceByName(path);
  } else {
    const TPathVolume volume = VolumeForQuery(path);
    if (volume.State != vsMounted || volume.Network)
      return false;
    device = DeviceOfMount(volume.Mount);
  }
  if (!device.Found)
    return false;
  // Reset only once a device is found: a failed call leaves the caller's descriptor untouched.
  descriptor = TStorageDeviceDescriptor();
  descriptor.RemovableMedia = device.Removable;
  descriptor.BusType = BusTypeOf(device);
  descriptor.VendorId = device.Vendor;
  descriptor.ProductId = device.Model;
  descriptor.DeviceName = device.Name;
  return true;
}

bool IsUsbDrive(const QString &path) {
  TStorageDeviceDescriptor descriptor;
  return GetStorageDeviceDescriptor(path, descriptor) && descriptor.BusType == btUsb;
}

qint64 GetFreeDiskSpace(const QString &path) {
  const TPathVolume volume = VolumeForQuery(path);
  struct statvfs info {};
  // statvfs fails on a path that does not exist, so the nearest existing folder is asked instead.
  if (volume.State != vsMounted || !StatVolume(ExistingPartOf(volume), info))
    return 0;
  // f_bavail leaves out blocks reserved for root, and it counts in units of f_frsize, not f_bsize.
  return qint64(info.f_bavail) * qint64(info.f_frsize);
}

qint64 GetTotalDiskSpace(const QString &path) {
  const TPathVolume volume = VolumeForQuery(path);
  struct statvfs info {};
  if (volume.State != vsMounted || !StatVolume(ExistingPartOf(volume), info))
    return 0;
  // f_blocks includes the reserved blocks, so total minus free space can exceed the space in use.
  return qint64(info.f_blocks) * qint64(info.f_frsize);
}

QString GetVolumeInfoText(const QString &drive, int kind) {
  if (drive.isEmpty() || kind < viLabel || kind > viMaxComponentLength)
    return QString();
  const TPathVolume volume = VolumeForQuery(drive);
  struct statvfs info {};
  if (volume.State != vsMounted || !StatVolume(VolumeFolder(volume), info))
    return QString();
  switch (kind) {
  case viLabel:
    return volume.Network ? QString() : LabelOfMount(volume.Mount).trimmed();
  case viSerial:
    return VolumeSerialText(volume, info);
  case viFileSystem:
    return FileSystemName(volume.Mount.FsType);
  // The range check above leaves only viMaxComponentLength for this branch.
  default:
    return QString::number(qulonglong(info.f_namemax));
  }
}

QString GetVolumeFileSystem(const QString &drive) {
  return GetVolumeInfoText(drive, viFileSystem);
}

QString GetVolumeGuidName(const QString &mountPoint) {
  if (mountPoint.isEmpty() || !mountPoint.startsWith(QLatin1Char('/')) ||
      !mountPoint.endsWith(QLatin1Char('/')))
    return QString();
  QString folder;
  if (CanonicalPath(mountPoint, folder) != 0)
    return QString();
  const std::optional<TMountEntry> mount = FindMountOf(folder);
  // The mount found is the one holding the folder, so it must also start there: /mnt/data/sub/ on
  // a volume mounted at /mnt/data gives an empty text.
  if (!mount || mount->MountPoint != folder || IsNetworkMount(*mount))
    return QString();
  const QString uuid = UuidOfMount(*mount);
  if (uuid.isEmpty())
    return QString();
  return QLatin1String("\\\\?\\Volume{") + uuid + QLatin1String("}\\");
}

QString GetPathVolumeRoot(const QString &path) {
  if (IsSharePath(path)) {
    // A share's root is derived without locating a volume, so the share's mount state is not
    // checked here.
    const QString root = ShareRootOf(path);
    return root.isEmpty() ? QString() : root + QLatin1Char('/');
  }
  if (!path.startsWith(QLatin1Char('/')))
    return QString();
  const TPathVolume volume = LocateVolume(path);
  if (volume.State != vsMounted || volume.VolumeRoot.isEmpty())
    return QString();
  return WithTrailingSlash(volume.VolumeRoot);
}

QString FormatVolumeSerial(quint32 serial) {
  // Each half is padded to four digits, so 0x1F gives 0000-001F; arg writes lower-case digits,
  // hence toUpper.
  return QStringLiteral("%1-%2")
      .arg(serial >> 16, 4, 16, QLatin1Char('0'))
      .arg(serial & 0xFFFF, 4, 16, QLatin1Char('0'))
      .toUpper();
}

} // namespace kelbrin
