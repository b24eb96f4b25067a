/*
 * Checks what the drive functions report about paths: type, category, label, serial, bus, volume
 * root and space. Most tests run against a made-up machine whose mount table, device tree and
 * label and UUID links are built in the fixture's constructor, so the results do not depend on the
 * real hardware. Device numbers such as "8:17" tie a mount to its disk, and names such as "sdb1"
 * tie labels and UUIDs to it. The last test leaves the fake aside and compares with QStorageInfo
 * on the real temporary folder.
 */
#include "foundation/WinDevUtils.h"
#include "platform/FakeMountWorld.h"

#include <QStorageInfo>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::TFakeMountWorld;

// A machine with an internal NVMe disk, a USB disk, a card reader, a DVD, a
// RAM disk, an NTFS partition, a cifs share and a share mounted by gvfs.
class Drives : public ::testing::Test {
protected:
  // The order of the Mount calls is the order of the mount table, which FindDriveByLabel follows,
  // so moving one changes which drive is found first. The kind of bus shows in the device path:
  // "usb2", "nvme" or "ata1".
  Drives() {
    const QString pci = "devices/pci0000:00/";
    W.AddDisk("8:17",
              pci + "0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1", false,
              true, "WD", "Elements");
    Usb = W.Mount("media/u/BACKUP", "8:17", "vfat", "/dev/sdb1");
    W.AddDisk("259:2", pci + "0000:00:1d.0/nvme/nvme0/nvme0n1/nvme0n1p2", false, true);
    Data = W.Mount("data", "259:2", "ext4", "/dev/nvme0n1p2");
    W.AddDisk("8:33",
              pci + "0000:00:14.0/usb1/1-3/1-3:1.0/host7/target7:0:0/7:0:0:0/block/sdc/sdc1", true,
              true);
    Card = W.Mount("media/u/CARD", "8:33", "exfat", "/dev/sdc1");
    W.AddDisk("11:0", pci + "0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0", true);
    Dvd = W.Mount("media/u/DVD", "11:0", "iso9660", "/dev/sr0");
    Ram = W.Mount("ram", "0:40", "tmpfs", "tmpfs");
    Nas = W.Mount("nas", "0:50", "cifs", "//nas/data");
    W.AddDisk("8:1", pci + "0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1", false,
              true);
    Win = W.Mount("win", "8:1", "ntfs3", "/dev/sda1");
    Gvfs = W.AddGvfsShare("smb-share:server=files,share=public");
    // Two volumes carry the same label in different case, for the look-up by label.
    W.AddLabel("BACKUP DISK", "sdb1");
    W.AddLabel("Backup Disk", "nvme0n1p2");
    // Three forms of UUID, as FAT, Linux file systems and NTFS have them. The serial number is
    // derived from each in a different way.
    W.AddUuid("1a2b-3c4d", "sdb1");
    W.AddUuid("0f1e2d3c-aaaa-bbbb-cccc-123456789abc", "nvme0n1p2");
    W.AddUuid("0123456789ABCDEF", "sda1");
    // Just a path with nothing mounted on it, like a stick that was pulled out.
    Gone = W.Path("media/u/GONE");
  }
  TFakeMountWorld W;
  QString Usb, Data, Card, Dvd, Ram, Nas, Win, Gvfs, Gone;
};

TEST_F(Drives, TypesAndCategories) {
  // The path forms at the top are judged without a mount point: an empty or relative path has no
  // drive, and a volume name is resolved through its UUID, here to the internal disk. A path below
  // a mount point need not exist, as "backup/new" shows.
  const struct {
    QString path;
    int type; // -1: not asked
    int category;
  } cases[] = {
      {"", -1, dcNoDrive},
      {"Backup/x", -1, dcNoDrive},
      {"\\\\?\\Volume{0f1e2d3c-aaaa-bbbb-cccc-123456789abc}\\Folder", -1, dcLocal},
      {"\\\\nas\\data\\x", dtRemote, dcNetwork},
      {"//nowhere/share/x", dtNoRootDir, dcNetwork}, // no network access for the category
      {Data + "/x", dtFixed, dcLocal},
      {Win, dtFixed, dcLocal},
      {Usb + "/backup/new", dtRemovable, dcRemovable}, // USB disk that says it is fixed
      {Card, dtRemovable, dcRemovable},
      {Dvd, dtCdRom, dcRemovable},
      {Ram + "/x", dtRamDisk, dcLocal},
      {Nas + "/x", dtRemote, dcNetwork},
      {Gvfs + "/x", dtRemote, dcNetwork},
      {Gone + "/x", dtNoRootDir, dcNotAvailable}, // medium not inserted
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    if (c.type >= 0) {
      EXPECT_EQ(GetPathDriveType(c.path), c.type);
    }
    EXPECT_EQ(GetDriveCategory(c.path), c.category);
  }
  // The USB disk is usable as a local drive but is not a fixed one, so the two questions must not
  // be mixed up.
  EXPECT_TRUE(IsLocalOrRemovableDrive(Usb));
  EXPECT_FALSE(IsFixedDrive(Usb));
  EXPECT_TRUE(IsFixedDrive(Data));
  EXPECT_FALSE(IsLocalOrRemovableDrive(Nas));
}

TEST_F(Drives, LabelsAndLookUpByLabel) {
  QString label;
  EXPECT_TRUE(GetDriveVolumeLabel(Usb + "/x/y", label));
  EXPECT_EQ(label, "BACKUP DISK");
  // Reading works but the share has no label, so the text is emptied and the label of the drive
  // before does not remain.
  EXPECT_TRUE(GetDriveVolumeLabel(Nas, label));
  EXPECT_EQ(label, "");
  EXPECT_FALSE(GetDriveVolumeLabel(Gone + "/x", label));
  EXPECT_EQ(label, "not available");
  EXPECT_FALSE(GetDriveVolumeLabel("//nowhere/share", label));
  EXPECT_TRUE(IsDriveReady(Data));
  EXPECT_FALSE(IsDriveReady(Gone));

  // The USB disk (third line of the mount table) goes before the internal
  // disk (fourth line) carrying the same label.
  EXPECT_EQ(FindDriveByLabel("backup disk"), Usb + "/");
  // The number picks the n-th match, counted from 1 in mount order; past the last match the result
  // is empty.
  EXPECT_EQ(FindDriveByLabel("Backup Disk", 2), Data + "/");
  EXPECT_EQ(FindDriveByLabel("Backup Disk", 3), "");
  EXPECT_EQ(FindDriveByLabel("Other"), "");
  // Volumes without a label exist here, but an empty label must not find them.
  EXPECT_EQ(FindDriveByLabel(""), "");
}

TEST_F(Drives, StorageDeviceDescriptor) {
  // Bus and medium are separate facts: the USB disk says its medium is fixed, the card reader says
  // it is removable, and both are on USB. Shares, the RAM disk and an empty mount point have no
  // device to describe.
  const struct {
    QString path;
    bool found;
    quint8 bus;
    bool removable;
  } cases[] = {
      {Usb, true, btUsb, false},  {"/dev/sdb1", true, btUsb, false},
      {Card, true, btUsb, true},  {Data + "/x", true, btNvme, false},
      {Win, true, btSata, false}, {Nas, false, 0, false},
      {Ram, false, 0, false},     {Gone, false, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    TStorageDeviceDescriptor descriptor;
    ASSERT_EQ(GetStorageDeviceDescriptor(c.path, descriptor), c.found);
    // Where no device is found, the answer is no instead of an error.
    EXPECT_EQ(IsUsbDrive(c.path), c.found && c.bus == btUsb);
    if (c.found) {
      EXPECT_EQ(descriptor.BusType, c.bus);
      EXPECT_EQ(descriptor.RemovableMedia, c.removable);
    }
  }
  TStorageDeviceDescriptor usb;
  ASSERT_TRUE(GetStorageDeviceDescriptor(Usb, usb));
  EXPECT_EQ(usb.VendorId, "WD");
  EXPECT_EQ(usb.ProductId, "Elements");
  // The name is that of the mounted partition, not of the whole disk "sdb".
  EXPECT_EQ(usb.DeviceName, "sdb1");
}

TEST_F(Drives, VolumeInformationTexts) {
  // File system names are turned into the Windows spelling where there is one, so ntfs3 reads NTFS
  // and exfat reads exFAT; the others keep the kernel's name. A kind outside the known ones gives
  // an empty text.
  const struct {
    QString drive;
    int kind;
    QString text;
  } cases[] = {
      {Usb, viLabel, "BACKUP DISK"},
      {Data + "/sub", viLabel, "Backup Disk"},
      {Usb, viSerial, "1A2B-3C4D"},  // FAT: its serial is its UUID
      {Win, viSerial, "89AB-CDEF"},  // NTFS: low half of the 64-bit serial
      {Data, viSerial, "0F1E-2D3C"}, // others: first 32 bits of the UUID
      {Usb, viFileSystem, "vfat"},
      {Win, viFileSystem, "NTFS"},
      {Card, viFileSystem, "exFAT"},
      {Nas, viFileSystem, "cifs"},
      {"\\\\nas\\data\\", viFileSystem, "cifs"},
      {Usb, 4, ""},
      {Usb, -1, ""},
      {"", viFileSystem, ""},
      {Gone, viFileSystem, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.drive + " " + QString::number(c.kind));
    EXPECT_EQ(GetVolumeInfoText(c.drive, c.kind), c.text);
  }
  EXPECT_EQ(GetVolumeFileSystem(Win), "NTFS");

  // Eight hex digits in two halves, padded with zeros. The suffix "u" gives the pairs one common
  // type, without which the list would not compile.
  for (const auto &[serial, text] :
       {std::pair{0x1A2B3C4Du, "1A2B-3C4D"}, std::pair{0xFu, "0000-000F"},
        std::pair{0xFFFFFFFFu, "FFFF-FFFF"}})
    EXPECT_EQ(FormatVolumeSerial(serial), text);
}

TEST_F(Drives, VolumeIdentityAndRoot) {
  EXPECT_EQ(GetVolumeGuidName(""), "");
  // The name is built from the UUID of the volume mounted exactly at this path.
  EXPECT_EQ(GetVolumeGuidName(Usb + "/"), "\\\\?\\Volume{1a2b-3c4d}\\");
  EXPECT_EQ(GetVolumeGuidName(Usb), ""); // must end with a delimiter
  // The folder has to exist, so that the empty result comes from its not being a mount point.
  W.MakeDir("media/u/BACKUP/sub");
  EXPECT_EQ(GetVolumeGuidName(Usb + "/sub/"), ""); // no mount point
  EXPECT_EQ(GetVolumeGuidName(Ram + "/"), "");     // no UUID

  // A share path keeps its server and share as the root and is not replaced by the folder where
  // the share is mounted.
  EXPECT_EQ(GetPathVolumeRoot("\\\\nas\\data\\x"), "//nas/data/");
  EXPECT_EQ(GetPathVolumeRoot(Usb + "/a/b"), Usb + "/");
  EXPECT_EQ(GetPathVolumeRoot(Nas + "/a"), Nas + "/");
  // Without a mounted medium there is no root; falling back to the file system around it would
  // name the wrong volume.
  EXPECT_EQ(GetPathVolumeRoot(Gone + "/a"), "");
  EXPECT_EQ(GetPathVolumeRoot("relative"), "");
}

TEST_F(Drives, SpaceOfMissingVolumeIsZero) {
  EXPECT_EQ(GetFreeDiskSpace(Gone), 0);
  EXPECT_EQ(GetTotalDiskSpace("//nowhere/share"), 0);
  // The folder does not exist yet, so the size is that of the mounted share it would be created
  // on.
  EXPECT_GT(GetTotalDiskSpace("//nas/data/new/folder"), 0);
}

// The machine's own mount table and file systems.
TEST(DrivesOfThisMachine, TempFolderSpaceAndFileSystem) {
  test::TTempTree tree;
  // Qt asks the system on its own, which gives values to compare with.
  const QStorageInfo info(tree.Path());
  ASSERT_TRUE(info.isValid());
  EXPECT_EQ(GetTotalDiskSpace(tree.Path()), info.bytesTotal());
  EXPECT_EQ(GetTotalDiskSpace(tree.Path("not/yet/created")), info.bytesTotal());
  const qint64 free = GetFreeDiskSpace(tree.Path());
  EXPECT_GT(free, 0);
  EXPECT_LE(free, info.bytesTotal());
  // Other programs may write between the two readings, so the free space may differ by up to 256
  // MiB.
  EXPECT_NEAR(double(free), double(info.bytesAvailable()), 256.0 * 1024 * 1024);

  const QString fs = GetVolumeFileSystem(tree.Path());
  // These two are reported in their Windows spelling and would not equal the kernel's name.
  if (info.fileSystemType() != "ntfs3" && info.fileSystemType() != "exfat") {
    EXPECT_EQ(fs.toUtf8(), info.fileSystemType());
  }
  EXPECT_GT(GetVolumeInfoText(tree.Path(), viMaxComponentLength).toInt(), 0);
  EXPECT_TRUE(IsDriveReady(tree.Path()));
  EXPECT_TRUE(IsLocalOrRemovableDrive(tree.Path()));
  // The root "/" already ends with a slash and must not become "//".
  EXPECT_EQ(GetPathVolumeRoot(tree.Path("x")),
            info.rootPath() == "/" ? QString("/") : info.rootPath() + "/");
}

} // namespace
} // namespace kelbrin
