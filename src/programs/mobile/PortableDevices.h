#pragma once
// The portable devices of KlMobile. A device is a folder: an MTP device
// mounted by gvfs ($XDG_RUNTIME_DIR/gvfs/mtp:*) or jmtpfs (a fuse.jmtpfs
// mount), or any folder the user registered as a device (section "Devices"
// of KlDevices.ini in the settings folder: friendly name = folder). Object ids
// are paths relative to the device root ("DEVICE" is the root itself); the
// folders right below the root are the device's storages.
//
// Names from a device never leave the destination: an entry whose name is
// ".", "..", holds "/" or NUL, or is a link or a special file is not taken
// into the tree (a link could lead out of the device), and is listed as an
// error object instead.
//
// Backends: TPortableDevice reads a folder; an MTP device that no file
// system has mounted is read through an MTP backend (MtpAccess.h: libmtp
// where the build has it), behind the same interface.
//
// Lifetime: the manager hands out devices as shared pointers. Reloading the
// list makes new device objects; one a window or a run still holds stays
// valid with its tree until it is let go, so no reload can free an entry in use.

#include "foundation/FileUtils.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kelbrin {

enum class TObjectType { otUnknown, otDevice, otRoot, otFolder, otFile };

struct TDeviceObject {
  QString ObjectID; // path below the device root; "DEVICE" for the root
  QString Name;
  TObjectType Type = TObjectType::otUnknown;
  int Index = 0;
  int ParentIndex = -1;
  int Level = 0;
  QList<int> Children;
  qint64 Size = 0;
  QDateTime LastWriteTime; // UTC
};

struct TErrorObject {
  QString ObjectID;
  QString Text;
};

// What the window shows of a device; empty texts and -1 where unknown.
struct TDeviceInfo {
  QString Manufacturer;
  QString Description;
  QString Type;
  QString Firmware;
  int PowerSource = -1; // 0 battery, 1 external
  int PowerLevel = -1;  // percent
};

// True when a device's name for an object can stand as one path element.
bool IsSafeObjectName(const QString &name);

class TPortableDevice {
public:
  TPortableDevice(QString name, QString root) : FName(std::move(name)), FRoot(std::move(root)) {}
  virtual ~TPortableDevice() = default;
  TPortableDevice(const TPortableDevice &) = delete;
  TPortableDevice &operator=(const TPortableDevice &) = delete;

  const QString &DeviceName() const { return FName; }
  const QString &Root() const { return FRoot; }
  // A folder device: its type "Folder" and its folder as description.
  virtual TDeviceInfo Info() const;

  // Reads the whole tree, depth first, each object before its children;
  // progress gets each object's index. False when a folder could not be read
  // (ErrorObjects tells which); the rest is still read.
  virtual bool Refresh(const std::function<void(int)> &progress = {});
  int ObjectCount() const { return int(FObjects.size()); }
  const TDeviceObject &Object(int index) const { return FObjects[index]; }
  int FolderCount() const;
  const QList<TErrorObject> &ErrorObjects() const { return FErrors; }

  // Storage name down to the object, joined by "/".
  QString Path(int index) const;
  // -1 when the path names no object (empty, absolute, "..", empty elements).
  int GetObjectIndexByPath(const QString &path) const;
  // The content of a file object as a read-only stream with the file's name,
  // size and times (UTC); 0 or the errno of opening it.
  [[nodiscard]] virtual int GetFileData(int index, TFileData &data) const;

protected:
  // Appends an object below parent (-1 for the device itself), setting its
  // index and level and the parent's child list; its index.
  int AddObject(TDeviceObject object, int parent);
  // Hands the open descriptor of file object index to data as its stream,
  // with size and time (a file time); the descriptor belongs to the stream
  // then, or is closed on failure. 0 or EIO.
  int StreamFromDescriptor(int fd, int index, qint64 size, qint64 fileTime, TFileData &data) const;
  QList<TDeviceObject> FObjects;
  QList<TErrorObject> FErrors;

private:
  bool FindObjects(const QString &id, int parent);
  QString FName;
  QString FRoot;
};

using PPortableDevice = std::shared_ptr<TPortableDevice>;

class TMtpBackend;
class TMtpDeviceList;

class TPortableDeviceManager {
public:
  // mtp: the backend of unmounted MTP devices; by default libmtp where the
  // build has it, none otherwise.
  explicit TPortableDeviceManager(QString settingsFolder);
  TPortableDeviceManager(QString settingsFolder, std::shared_ptr<TMtpBackend> mtp);
  ~TPortableDeviceManager();
  // Lists the devices anew (registered folders, gvfs mounts, MTP devices,
  // jmtpfs mounts). A device still held from the last listing is listed as
  // the same object.
  void Refresh();
  // What the last listing could not reach, one line each (an MTP device
  // that could not be opened, no MTP access in this build).
  const QStringList &Notes() const { return FNotes; }
  int DeviceCount() const { return int(FDevices.size()); }
  QString DeviceName(int index) const;
  PPortableDevice Device(int index) const;
  PPortableDevice GetDeviceByName(const QString &name) const;
  // Registers a folder as a device of that name.
  [[nodiscard]] bool RegisterFolder(const QString &name, const QString &folder);

private:
  QString FSettings;
  QList<PPortableDevice> FDevices;
  std::unique_ptr<TMtpDeviceList> FMtp;
  QStringList FNotes;
};

} // namespace kelbrin
