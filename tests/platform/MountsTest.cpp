/*
 * Checks how paths are traced to mounts, block devices, network shares and volumes. The first
 * tests feed text or hand-built tables straight to the parsing and lookup functions; later ones
 * build a fake world of mounts, sysfs devices, label links and gvfs folders, which those functions
 * then read in place of the machine's own. The layers rest on each other: a mount found for a path
 * gives the device numbers or the source, and from these come the bus, the label or the share. A
 * world must be filled before the lookup that depends on it.
 */
#include "platform/Mounts.h"
#include "platform/FakeMountWorld.h"

#include <QStorageInfo>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::TFakeMountWorld;

TEST(MountTable, DecodesOctalEscapes) {
  const struct {
    const char *raw;
    const char *decoded;
  } cases[] = {
      {"/media/u/MY\\040DISK", "/media/u/MY DISK"},
      {"a\\011b\\012c", "a\tb\nc"},
      {"back\\134slash", "back\\slash"},
      {"/caf\\303\\251", "/caf\xC3\xA9"}, // UTF-8 bytes
      {"trailing\\04", "trailing\\04"},   // incomplete escape stays
      {"not\\999octal", "not\\999octal"},
  };
  // An escape is a backslash and three octal digits for one byte: \040 is 4 * 8 = 32, a space. The
  // bytes are joined before they are read as UTF-8, so \303\251 gives one character, not two.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(DecodeMountField(c.raw), QString::fromUtf8(c.decoded));
  }
}

TEST(MountTable, ParsesLinesWithOptionalFields) {
  TMountEntry entry;
  // The fields between the mount options and the lone "-" vary in number, here two, so what
  // follows has to be found from the "-" and not by a fixed position. The line end must not stay
  // in SuperOptions.
  ASSERT_TRUE(ParseMountInfoLine("36 35 98:17 /sub /media/u/MY\\040DISK rw,noatime shared:1 "
                                 "master:2 - vfat /dev/sdb1 rw,uid=1000\n",
                                 entry));
  EXPECT_EQ(entry.MountId, 36);
  EXPECT_EQ(entry.ParentId, 35);
  EXPECT_EQ(entry.Major, 98u);
  EXPECT_EQ(entry.Minor, 17u);
  EXPECT_EQ(entry.Root, "/sub");
  EXPECT_EQ(entry.MountPoint, "/media/u/MY DISK");
  EXPECT_EQ(entry.FsType, "vfat");
  EXPECT_EQ(entry.Source, "/dev/sdb1");
  EXPECT_EQ(entry.SuperOptions, "rw,uid=1000");

  // No optional field at all, and the same entry is filled again, so the old Source has to be
  // replaced.
  ASSERT_TRUE(ParseMountInfoLine("40 1 0:50 / /mnt/nas rw - cifs //nas/My\\040Share rw", entry));
  EXPECT_EQ(entry.Source, "//nas/My Share");

  // In order: an empty line, no "-" part, no source after the type, an id that is no number, a
  // device without a colon, and a mount point that is not absolute.
  for (const char *bad :
       {"", "36 35 98:0 / /x rw", "36 35 98:0 / /x rw - ext4", "x 35 98:0 / /x rw - ext4 /dev/a rw",
        "36 35 98 / /x rw - ext4 /dev/a rw", "36 35 98:0 / relative rw - ext4 /dev/a rw"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseMountInfoLine(bad, entry));
  }
}

// Mount points that exist nowhere on the machine, so no symbolic link of the
// real file system interferes.
TEST(MountTable, WalksToTheVisibleMount) {
  QList<TMountEntry> table;
  // The ids alone tell what is mounted on what; the order of the calls carries no meaning.
  auto add = [&table](int id, int parent, const char *point, const char *type) {
    TMountEntry e;
    e.MountId = id;
    e.ParentId = parent;
    e.MountPoint = point;
    e.FsType = type;
    e.Root = "/";
    table << e;
  };
  // Listed out of mount order, as the kernel may list them.
  add(21, 27, "/proc", "proc");
  add(27, 1, "/", "ext4");
  add(30, 27, "/kelbrin-x", "ext4");
  add(31, 27, "/kelbrin-x2", "xfs");
  add(32, 30, "/kelbrin-x/in", "vfat");
  add(33, 30, "/kelbrin-x", "btrfs"); // mounted over /kelbrin-x, hides 32
  add(34, 27, "/kelbrin-y", "tmpfs");
  add(35, 34, "/kelbrin-y", "ext3"); // stacked on 34

  const struct {
    const char *path;
    const char *type;
  } cases[] = {
      {"/", "ext4"},
      {"/proc/1", "proc"},
      {"/kelbrin-x2/a", "xfs"},        // not below /kelbrin-x
      {"/kelbrin-x/in/file", "btrfs"}, // /kelbrin-x/in is hidden by the later mount
      {"/kelbrin-x/../kelbrin-x2", "xfs"},
      {"/kelbrin-y/z", "ext3"},
      {"/kelbrin-z", "ext4"},
  };
  // The longest matching mount point is not enough. For /kelbrin-x/in/file it would be 32 (vfat),
  // but 33 covers the root of 30, and 32 hangs below 30, so the path ends in 33 (btrfs). Likewise
  // /kelbrin-x2 shares only its first letters with /kelbrin-x, and a match has to end at a slash.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const auto mount = FindMountOf(c.path, table);
    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(mount->FsType, c.type);
  }
  // Without a leading slash, or without any mounts, there is no answer, and callers must test the
  // optional before using it.
  EXPECT_FALSE(FindMountOf("relative/path", table).has_value());
  EXPECT_FALSE(FindMountOf("/x", QList<TMountEntry>()).has_value());
}

TEST(MountTable, FollowsSymbolicLinksButNotIntoNetworkMounts) {
  TFakeMountWorld world;
  const QString disk = world.Mount("disk", "8:1", "ext4", "/dev/sda1");
  const QString stick = world.Mount("stick", "8:17", "vfat", "/dev/sdb1");
  const QString nas = world.Mount("nas", "0:50", "cifs", "//nas/data");
  world.MakeDir("stick/target");
  // The two links point in opposite directions: one leads from a local disk to the stick, the
  // other from the network mount to the disk.
  ASSERT_TRUE(QFile::link(stick + "/target", disk + "/link"));
  ASSERT_TRUE(QFile::link(disk, nas + "/elsewhere"));

  // The folders new and file do not exist; the link before them still decides the mount.
  EXPECT_EQ(FindMountOf(disk + "/link/new/file")->MountPoint, stick);
  EXPECT_EQ(FindMountOf(disk + "/plain")->MountPoint, disk);
  // A path on a network mount is taken as written: the server is not asked.
  EXPECT_EQ(FindMountOf(nas + "/elsewhere/x")->MountPoint, nas);
}

TEST(MountTable, RealTempFolderMatchesStorageInfo) {
  test::TTempTree tree;
  const auto mount = FindMountOf(tree.Path());
  ASSERT_TRUE(mount.has_value());
  // Qt's own lookup serves as an independent answer for a real folder, whatever file system it is
  // on.
  const QStorageInfo info(tree.Path());
  EXPECT_EQ(mount->MountPoint, info.rootPath());
  EXPECT_EQ(mount->FsType.toUtf8(), info.fileSystemType());
}

TEST(BlockDevices, RemovableUsbAndMappedDevicesFromSysfs) {
  TFakeMountWorld world;
  const QString usbHost =
      "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/";
  // The first flag is the removable mark, the second tells that the last folder is a partition.
  // The disk is then the folder above it: sdb for sdb1.
  world.AddDisk("8:17", usbHost + "sdb/sdb1", false, true, "WD", "Elements 25A2");
  world.AddDisk(
      "8:33",
      "devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host7/target7:0:0/7:0:0:0/block/sdc/sdc1",
      true, true);
  world.AddDisk("259:2",
                "devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1/nvme0n1p2", false,
                true);
  world.AddDisk("8:1",
                "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1",
                false, true);
  world.AddDisk("11:0", "devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0",
                true);
  world.AddDisk("7:0", "devices/virtual/block/loop0", false);
  world.AddMappedDevice("254:1", "dm-1", {"sdb1"});
  world.AddDisk("179:1",
                "devices/platform/fe340000.mmc/mmc_host/mmc1/mmc1:0001/block/mmcblk1/mmcblk1p1",
                true, true);
  world.AddDisk("8:49", "devices/platform/host3/target3:0:0/3:0:0:0/block/sdd/sdd1", false, true);
  // Names that only begin like a bus folder name no bus.
  world.AddDisk("8:65", "devices/platform/usbx/hosts/ata/block/sde/sde1", false, true);

  // A path can show several buses. The USB and ATA disks have host and target folders too, yet
  // count as usb and ata; scsi is left for sdd, where nothing closer is named. The mapped dm-1
  // takes usb from sdb1 below it but remains its own disk.
  const struct {
    const char *majMin;
    const char *name;
    const char *disk;
    const char *bus;
    bool removable, usb, optical;
  } cases[] = {
      {"8:17", "sdb1", "sdb", "usb", false, true, false}, // USB hard disk: fixed but on USB
      {"8:33", "sdc1", "sdc", "usb", true, true, false},  // card reader
      {"259:2", "nvme0n1p2", "nvme0n1", "nvme", false, false, false},
      {"8:1", "sda1", "sda", "ata", false, false, false},
      {"11:0", "sr0", "sr0", "ata", true, false, true},
      {"7:0", "loop0", "loop0", "virtual", false, false, false},
      {"254:1", "dm-1", "dm-1", "usb", false, true, false}, // encrypted volume on the USB disk
      {"254:0", "vda", "vda", "virtio", false, false, false},
      {"179:1", "mmcblk1p1", "mmcblk1", "mmc", true, false, false},
      {"8:49", "sdd1", "sdd", "scsi", false, false, false},
      {"8:65", "sde1", "sde", "", false, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TMountEntry mount;
    // Only the numbers are set, "259:2" becoming major 259 and minor 2, so the device cannot be
    // found through a source name.
    const QStringList numbers = QString(c.majMin).split(':');
    mount.Major = numbers[0].toUInt();
    mount.Minor = numbers[1].toUInt();
    const TBlockDevice device = DeviceOfMount(mount);
    ASSERT_TRUE(device.Found);
    EXPECT_EQ(device.Name, c.name);
    EXPECT_EQ(device.DiskName, c.disk);
    EXPECT_EQ(device.Bus, c.bus);
    EXPECT_EQ(device.Removable, c.removable);
    EXPECT_EQ(device.Usb, c.usb);
    EXPECT_EQ(device.Optical, c.optical);
  }
  // The name may carry its /dev/ prefix, and a partition answers with the vendor and model given
  // for its disk.
  const TBlockDevice usb = BlockDeviceByName("/dev/sdb1");
  EXPECT_TRUE(usb.Usb);
  EXPECT_EQ(usb.Vendor, "WD");
  EXPECT_EQ(usb.Model, "Elements 25A2");

  // A source that is no device and numbers that were never set lead to no device.
  TMountEntry virtualFs;
  virtualFs.Source = "tmpfs";
  EXPECT_FALSE(DeviceOfMount(virtualFs).Found);
  // A name holding folder parts is not followed as a path.
  EXPECT_FALSE(BlockDeviceByName("../../etc").Found);
}

TEST(BlockDevices, LabelsAndUuidsFromDevDisk) {
  // Here each escape is \x and two hex digits for one byte: \x2f is 47, a slash, which a link name
  // cannot hold itself. As with octal escapes, c3 and a9 form one character.
  EXPECT_EQ(DecodeUdevName("MY\\x20DISK\\x2fA"), "MY DISK/A");
  EXPECT_EQ(DecodeUdevName("caf\\xc3\\xa9"), QString::fromUtf8("caf\xC3\xA9"));

  TFakeMountWorld world;
  world.AddDisk("259:2", "devices/pci0000:00/nvme/nvme0/nvme0n1/nvme0n1p2", false, true);
  world.AddDisk("8:17", "devices/pci0000:00/usb2/2-1/host6/block/sdb/sdb1", false, true);
  const QString internal = world.Mount("data", "259:2", "ext4", "/dev/nvme0n1p2");
  const QString stick = world.Mount("media/u/BACKUP", "8:17", "vfat", "/dev/sdb1");
  // The last argument is the root within the file system. It is /folder and not /, so this mount
  // shows only a part of sdb1 and must not appear as a second BACKUP DISK.
  world.Mount("bind", "8:17", "vfat", "/dev/sdb1", "/folder"); // not the whole file system
  world.AddLabel("Backup Disk", "nvme0n1p2");
  world.AddLabel("BACKUP DISK", "sdb1");
  world.AddUuid("1a2b-3c4d", "sdb1");

  const auto stickMount = FindMountOf(stick);
  ASSERT_TRUE(stickMount.has_value());
  EXPECT_EQ(LabelOfMount(*stickMount), "BACKUP DISK");
  EXPECT_EQ(UuidOfMount(*stickMount), "1a2b-3c4d");
  // No UUID link was made for nvme0n1p2, which gives an empty text and not an error.
  EXPECT_EQ(UuidOfMount(*FindMountOf(internal)), "");

  // Removable first, then mount-table order; the bind mount of a folder is no volume.
  QList<int> indexes;
  // The label is compared without regard to case, so both disks match. Neither has the removable
  // mark; the stick leads because it is on USB.
  const QList<TMountEntry> found = MountsWithLabel("backup disk", &indexes);
  ASSERT_EQ(found.size(), 2);
  EXPECT_EQ(found[0].MountPoint, stick);
  EXPECT_EQ(found[1].MountPoint, internal);
  // The indexes are places in the mount table, in the order of the result: the stick is entry 2
  // and the internal disk entry 1.
  EXPECT_EQ(indexes, (QList<int>{2, 1}));
  EXPECT_TRUE(MountsWithLabel("other").isEmpty());
}

TEST(Shares, PathForms) {
  const struct {
    const char *path;
    bool isShare;
    const char *normal;
    const char *root;
  } cases[] = {
      {"\\\\srv\\data\\x\\", true, "//srv/data/x", "//srv/data"},
      {"//srv/data", true, "//srv/data", "//srv/data"},
      {"\\\\srv/data//deep\\\\y", true, "//srv/data/deep/y", "//srv/data"},
      {"//srv", true, "//srv", ""},
      {"/home/u", false, "/home/u", ""},
      {"///x", false, "///x", ""},
      {"relative", false, "relative", ""},
  };
  // Either slash may be used, and repeated ones inside the path become one, but exactly two have
  // to lead. A server alone, as in //srv, is a share path that has no share root yet.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsSharePath(c.path), c.isShare);
    EXPECT_EQ(NormalizeSharePath(c.path), c.normal);
    EXPECT_EQ(ShareRootOf(c.path), c.root);
  }
}

TEST(Shares, SourcesOfNetworkMountsAndGvfsFolders) {
  const struct {
    const char *type;
    const char *source;
    const char *root;
    const char *share;
  } mounts[] = {
      {"cifs", "//nas/data", "/", "//nas/data"},
      {"cifs", "\\\\nas\\data", "/", "//nas/data"},
      {"smb3", "//nas/data/sub", "/", "//nas/data/sub"},
      {"cifs", "//nas/data", "/sub/dir", "//nas/data/sub/dir"}, // bind mount of a folder
      {"nfs4", "server:/export/home", "/", "//server/export/home"},
      {"nfs", "[fd00::1]:/export", "/", "//[fd00::1]/export"},
      {"nfs", "server:/", "/", ""},
      {"ext4", "/dev/sda1", "/", ""},
      {"fuse.sshfs", "u@host:/x", "/", ""},
  };
  // A root other than / is appended to the source, so //nas/data with /sub/dir gives
  // //nas/data/sub/dir. For nfs the host ends at the colon before the path, not at one inside the
  // brackets of an IPv6 address. An export of / leaves no share name, hence no share.
  for (const auto &m : mounts) {
    SCOPED_TRACE(m.source);
    TMountEntry entry;
    entry.FsType = m.type;
    entry.Source = m.source;
    entry.Root = m.root;
    EXPECT_EQ(ShareOfMount(entry), m.share);
  }

  const struct {
    const char *name;
    const char *share;
  } gvfs[] = {
      {"smb-share:server=nas,share=data", "//nas/data"},
      {"smb-share:domain=WG,server=nas.local,share=my%20files,user=bob", "//nas.local/my files"},
      {"smb-share:server=nas,share=a%2Fb", ""},
      {"sftp:host=nas", ""},
      {"mtp:host=Phone", ""},
  };
  // The keys are found by name, whatever else stands between them. %20 becomes a space, but a
  // share name with %2F is refused, as its slash would read as a folder below share a.
  for (const auto &g : gvfs) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(ShareOfGvfsName(g.name), g.share);
  }
}

TEST(Shares, ReachedWhereTheyAreMounted) {
  TFakeMountWorld world;
  const QString cifs = world.Mount("mnt/nas data", "0:50", "cifs", "//NAS/Data");
  const QString deeper = world.Mount("mnt/photos", "0:51", "cifs", "//nas/data/photos");
  const QString nfs = world.Mount("mnt/export", "0:52", "nfs4", "server:/Export");
  const QString gvfs = world.AddGvfsShare("smb-share:server=files,share=public,user=bob");

  const struct {
    QString path;
    QString local;
  } cases[] = {
      {"//nas/data", cifs}, // names ignore case
      {"\\\\nas\\DATA\\docs\\a.txt", cifs + "/docs/a.txt"},
      {"//nas/data/photos/2024", deeper + "/2024"}, // the mount naming most of the path
      {"//server/Export/x", nfs + "/x"},
      {"//server/export/x", ""}, // nfs names keep their case
      {"//files/public/", gvfs},
      {"//nas/other", ""},
      {"//elsewhere/data", ""},
  };
  // For //nas/data/photos/2024 both cifs mounts fit; the one for //nas/data would give its photos
  // folder, which the deeper mount may not match. Only the share part is compared without case:
  // docs/a.txt is passed on as written.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ShareToLocalPath(c.path), c.local);
  }

  TShareMount share;
  // The way back gives the share in the spelling of the mount's source, not in lower case.
  ASSERT_TRUE(FindShareOfLocalPath(cifs + "/docs", share));
  EXPECT_EQ(share.Share, "//NAS/Data");
  ASSERT_TRUE(FindShareOfLocalPath(gvfs + "/x", share));
  EXPECT_EQ(share.Share, "//files/public");
  EXPECT_TRUE(share.Gvfs);
  EXPECT_FALSE(FindShareOfLocalPath(world.Path("media"), share));
}

TEST(Volumes, MediaNotInsertedIsMissing) {
  TFakeMountWorld world;
  const QString stick = world.Mount("media/u/STICK", "8:17", "vfat", "/dev/sdb1");
  world.MakeDir("media/u/STALE"); // a mount point left behind
  world.MakeDir("mnt/plain");     // a folder someone made in /mnt
  const QString nas = world.Mount("nas", "0:50", "cifs", "//nas/data");

  const struct {
    QString path;
    TVolumeState state;
    QString root;
  } cases[] = {
      {stick + "/backup/new", vsMounted, stick},
      {world.Path("media/u/GONE/backup"), vsMissing, ""},
      {world.Path("media/u/STALE/backup"), vsMissing, ""},
      {world.Path("media"), vsMounted, "/"},
      {world.Path("mnt/gone/x"), vsMissing, ""},
      {world.Path("mnt/plain/x"), vsMounted, "/"},
      {nas + "/x", vsMounted, nas},
      {"//nas/data/x", vsMounted, nas},
      {"//nas/else", vsMissing, ""},
      {"relative/x", vsRelative, ""},
      {"", vsRelative, ""},
  };
  // Below media a folder counts only when something is mounted there, so STALE is missing although
  // it exists. Below mnt an existing folder is enough: plain belongs to the root volume, while
  // gone is missing. Otherwise a backup could fill the system disk in place of an absent one.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const TPathVolume volume = LocateVolume(c.path);
    EXPECT_EQ(volume.State, c.state);
    EXPECT_EQ(volume.VolumeRoot, c.root);
  }
  EXPECT_TRUE(LocateVolume("//nas/data/x").Network);
  // A share path is turned into the path below its mount, so the rest, /x, is kept.
  EXPECT_EQ(LocateVolume("//nas/data/x").LocalPath, nas + "/x");
}

} // namespace
} // namespace kelbrin
