#pragma once
// MTP devices that no file system (gvfs, jmtpfs) has mounted, read through a
// backend: libmtp where the build has it (CreateLibMtpBackend), a fake in
// the tests. The device object over a backend's session is the same for
// both, so the tree, the name checks and the file copies are tested without
// a device.
//
// The tree: the device's storages below the root (named by their
// description, or "Storage <id>" when that cannot stand as a name), then
// their folders and files; object ids are the paths of names as with folder
// devices. A name that cannot stand as one path element is not taken into
// the tree but listed as an error object.
//
// Reading a file copies it from the device into an unnamed temporary file
// of the user's (gone when closed); a copy shorter or longer than the size
// the device gave is refused (EIO), so a broken transfer is never taken for
// the whole file.
//
// Holding: a device's USB interface can be claimed once. A device still held
// (by the window's tree or a run) when the list is read again is handed out
// again instead of being opened a second time; one nobody holds any more is
// released and opened anew.
//
// Threads: a device is used by one thread at a time (libmtp's handle is not
// shared between threads).

#include "programs/mobile/PortableDevices.h"

#include <QHash>

#include <memory>

namespace kelbrin {

struct TMtpStorage {
  quint32 Id = 0;
  QString Description;
};

struct TMtpEntry {
  quint32 Id = 0;
  QString Name;
  bool Folder = false;
  qint64 Size = 0;
  qint64 ModTime = 0; // seconds since 1970, UTC
};

// One opened device; closed when destroyed.
class TMtpSession {
public:
  static constexpr quint32 RootFolder = 0xFFFFFFFFu;
  virtual ~TMtpSession() = default;
  virtual TDeviceInfo Info() = 0;
  // False when the device did not give its storages.
  virtual bool Storages(QList<TMtpStorage> &storages) = 0;
  // The entries of one folder (RootFolder: the top of the storage); False
  // when the folder could not be read.
  virtual bool ListFolder(quint32 storage, quint32 folder, QList<TMtpEntry> &entries) = 0;
  // Copies the content of item into fd; 0 or an errno.
  virtual int CopyFile(quint32 item, int fd) = 0;
};

class TMtpBackend {
public:
  virtual ~TMtpBackend() = default;
  // The places ("bus:device") of the attached MTP devices; empty with a
  // reason in error when the bus could not be searched.
  virtual QStringList Detect(QString &error) = 0;
  // Opens the device at place: its name and session, or nullptr with a
  // reason (another program holds it, the device is locked).
  virtual std::unique_ptr<TMtpSession> Open(const QString &place, QString &name,
                                            QString &error) = 0;
};

// The libmtp backend; nullptr in a build without libmtp.
std::shared_ptr<TMtpBackend> CreateLibMtpBackend();

// A device over an opened session.
PPortableDevice MakeMtpDevice(const QString &name, std::unique_ptr<TMtpSession> session);

// The MTP devices of a device list, with the devices handed out last time.
class TMtpDeviceList {
public:
  explicit TMtpDeviceList(std::shared_ptr<TMtpBackend> backend) : FBackend(std::move(backend)) {}
  // Appends the attached devices; notes gets a line for each device that
  // could not be opened and for a bus that could not be searched.
  void Append(QList<PPortableDevice> &devices, QStringList &notes);

private:
  std::shared_ptr<TMtpBackend> FBackend;
  QHash<QString, std::weak_ptr<TPortableDevice>> FHanded; // by place
};

} // namespace kelbrin
