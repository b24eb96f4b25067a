#pragma once
// A fake machine for the volume and share functions: a mount table, a sysfs
// tree, /dev/disk/by-label and by-uuid folders, a gvfs folder and media
// folders, all inside one temporary folder, with the mount roots pointed at
// them for the fixture's lifetime. Mount points are real folders of the
// temporary tree, so free space and write tests act on real files.

#include "common/TestSupport.h"
#include "platform/Mounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace kelbrin::test {

class TFakeMountWorld {
public:
  TFakeMountWorld() {
    FRoots = DefaultMountRoots();
    FRoots.MountInfo = Path("proc/mountinfo");
    FRoots.Sys = Tree.MakeDir("sys");
    FRoots.DiskByLabel = Tree.MakeDir("dev/disk/by-label");
    FRoots.DiskByUuid = Tree.MakeDir("dev/disk/by-uuid");
    FRoots.Gvfs = Tree.MakeDir("run/gvfs");
    FRoots.Gio = Path("bin/gio"); // none until WriteGio
    FRoots.MediaBases = {Tree.MakeDir("media")};
    FRoots.MountBases = {Tree.MakeDir("mnt")};
    Tree.MakeDir("proc");
    Tree.MakeDir("bin");
    SetMountRoots(FRoots);
    // The root file system: a virtio disk.
    AddDisk("254:0", "devices/pci0000:00/0000:00:02.0/virtio1/block/vda", false);
    AddMountLine(1, 0, "254:0", "/", "/", "ext4", "/dev/vda");
  }
  ~TFakeMountWorld() { SetMountRoots(FPrevious); }
  TFakeMountWorld(const TFakeMountWorld &) = delete;
  TFakeMountWorld &operator=(const TFakeMountWorld &) = delete;

  // Canonical path inside the tree, so that it matches mount points as the
  // kernel writes them.
  QString Path(const QString &rel = QString()) const {
    return QFileInfo(Tree.Path()).canonicalFilePath() + (rel.isEmpty() ? QString() : "/" + rel);
  }
  QString MakeDir(const QString &rel) const {
    QDir().mkpath(Path(rel));
    return Path(rel);
  }

  // Appends a mount-table line; fields are escaped as the kernel does.
  void AddMountLine(int id, int parent, const QString &device, const QString &root,
                    const QString &mountPoint, const QString &fsType, const QString &source) {
    FTable += QStringLiteral("%1 %2 %3 %4 %5 rw,relatime shared:%1 - %6 %7 rw\n")
                  .arg(id)
                  .arg(parent)
                  .arg(device, Escape(root), Escape(mountPoint), Escape(fsType), Escape(source))
                  .toUtf8();
    QFile file(FRoots.MountInfo);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(FTable);
  }
  // A mount below the root file system at a folder of the tree (created).
  QString Mount(const QString &rel, const QString &device, const QString &fsType,
                const QString &source, const QString &root = QStringLiteral("/")) {
    const QString point = MakeDir(rel);
    AddMountLine(++FNextId, 1, device, root, point, fsType, source);
    return point;
  }

  // A block device in sysfs: devicePath below /sys (".../block/sdb" or, with
  // partition, ".../block/sdb/sdb1"), linked from /sys/dev/block/<maj:min>
  // and /sys/class/block/<name>; removable is the disk's flag.
  void AddDisk(const QString &majMin, const QString &devicePath, bool removable,
               bool partition = false, const QString &vendor = QString(),
               const QString &model = QString()) {
    const QString dir = FRoots.Sys + "/" + devicePath;
    QDir().mkpath(dir);
    const QString disk = partition ? QFileInfo(dir).path() : dir;
    if (partition)
      WriteText(dir + "/partition", "1\n");
    WriteText(disk + "/removable", removable ? "1\n" : "0\n");
    QDir().mkpath(disk + "/device");
    if (!vendor.isEmpty())
      WriteText(disk + "/device/vendor", vendor + "  \n");
    if (!model.isEmpty())
      WriteText(disk + "/device/model", model + "\n");
    QDir().mkpath(FRoots.Sys + "/dev/block");
    QDir().mkpath(FRoots.Sys + "/class/block");
    QFile::link(dir, FRoots.Sys + "/dev/block/" + majMin);
    QFile::link(dir, FRoots.Sys + "/class/block/" + QFileInfo(dir).fileName());
  }
  // A mapped device (dm-N) over the given kernel devices.
  void AddMappedDevice(const QString &majMin, const QString &name, const QStringList &slaves) {
    const QString dir = FRoots.Sys + "/devices/virtual/block/" + name;
    QDir().mkpath(dir + "/slaves");
    WriteText(dir + "/removable", "0\n");
    for (const QString &slave : slaves)
      QFile::link(FRoots.Sys + "/class/block/" + slave, dir + "/slaves/" + slave);
    QFile::link(dir, FRoots.Sys + "/dev/block/" + majMin);
    QFile::link(dir, FRoots.Sys + "/class/block/" + name);
  }
  // udev's links: the name escaped as udev does (a space becomes \x20).
  void AddLabel(const QString &label, const QString &deviceName) {
    QString escaped = label;
    escaped.replace(" ", "\\x20");
    QFile::link("../../" + deviceName, FRoots.DiskByLabel + "/" + escaped);
  }
  void AddUuid(const QString &uuid, const QString &deviceName) {
    QFile::link("../../" + deviceName, FRoots.DiskByUuid + "/" + uuid);
  }
  // A share mounted by the session's gvfs; returns its folder.
  QString AddGvfsShare(const QString &dirName) {
    const QString dir = FRoots.Gvfs + "/" + dirName;
    QDir().mkpath(dir);
    return dir;
  }
  const TMountRoots &Roots() const { return FRoots; }
  QString GvfsDir() const { return FRoots.Gvfs; }

  // Installs a shell script as the gio program.
  void WriteGio(const QByteArray &script) {
    WriteText(FRoots.Gio, QString::fromUtf8(script));
    QFile::setPermissions(FRoots.Gio, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  TTempTree Tree;

private:
  static QString Escape(const QString &text) {
    QString out;
    for (const QChar c : text) {
      if (c == ' ')
        out += "\\040";
      else if (c == '\t')
        out += "\\011";
      else if (c == '\n')
        out += "\\012";
      else if (c == '\\')
        out += "\\134";
      else
        out += c;
    }
    return out;
  }
  static void WriteText(const QString &path, const QString &text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    file.write(text.toUtf8());
  }

  TMountRoots FPrevious = GetMountRoots();
  TMountRoots FRoots;
  QByteArray FTable;
  int FNextId = 1;
};

} // namespace kelbrin::test
