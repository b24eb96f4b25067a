/*
 * Turns an opened MTP session into a device with a tree and readable files, and remembers which
 * attached devices are already open. Append gets places from the backend, opens the new ones and
 * wraps each session with MakeMtpDevice. Refresh has to run before a file is read: it fills
 * FObjects, FErrors and FItems together, and GetFileData uses an object's index to find its item
 * id in FItems. The content passes through a temporary descriptor, which StreamFromDescriptor of
 * the base class turns into the caller's stream.
 */
#include "programs/mobile/MtpAccess.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/Translation.h"
#include "platform/FileMeta.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

using namespace Qt::StringLiterals;

namespace {

class TMtpDevice final : public TPortableDevice {
public:
  // The base class gets an empty root folder, as there is no path to read. The device is asked for
  // its info once, here, so a power level shown later is that of the opening.
  TMtpDevice(QString name, std::unique_ptr<TMtpSession> session)
      : TPortableDevice(std::move(name), QString()), FSession(std::move(session)),
        FInfo(FSession->Info()) {}
  TDeviceInfo Info() const override { return FInfo; }

  bool Refresh(const std::function<void(int)> &progress) override {
    FObjects.clear();
    FErrors.clear();
    FItems.clear();
    TDeviceObject device;
    device.ObjectID = u"DEVICE"_s;
    device.Name = DeviceName();
    device.Type = TObjectType::otDevice;
    // Has to be the first object: it gets index 0, which the storages below give as their parent.
    AddObject(device, -1);
    QList<TMtpStorage> storages;
    bool ok = FSession->Storages(storages);
    if (!ok)
      FErrors.append({device.ObjectID, u"the storages of the device could not be read"_s});
    for (const TMtpStorage &s : storages) {
      QString name = s.Description.trimmed();
      // An empty description, or one with a slash, gives way to the id in eight hex digits: 65537
      // becomes "Storage 00010001".
      if (!IsSafeObjectName(name))
        name = u"Storage %1"_s.arg(s.Id, 8, 16, QLatin1Char('0'));
      TDeviceObject root;
      root.ObjectID = name;
      root.Name = name;
      root.Type = TObjectType::otRoot;
      if (!ReadFolder(s.Id, TMtpSession::RootFolder, AddObject(root, 0)))
        ok = false;
    }
    if (progress)
      for (int i = 0; i < FObjects.size(); ++i)
        progress(i);
    return ok;
  }

  int GetFileData(int index, TFileData &data) const override {
    data.Reset();
    if (index <= 0 || index >= FObjects.size() || FObjects[index].Type != TObjectType::otFile)
      return ENOENT;
    const TDeviceObject &o = FObjects[index];
    // An unnamed file of the user's: nobody else can open it, and it goes
    // when the stream is closed.
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    const int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
      return errno;
    if (const int err = FSession->CopyFile(FItems.value(index), fd); err != 0) {
      ::close(fd);
      return err;
    }
    struct stat st {};
    // The copy leaves the file position at the end of the data; without the seek back to 0 the
    // reader would start there.
    if (::fstat(fd, &st) != 0 || qint64(st.st_size) != o.Size || ::lseek(fd, 0, SEEK_SET) != 0) {
      ::close(fd);
      return EIO;
    }
    // From here the descriptor belongs to StreamFromDescriptor, which closes it on failure too, so
    // no close may follow.
    return StreamFromDescriptor(
        fd, index, o.Size, UnixTimeToFileTime(TUnixTime{o.LastWriteTime.toSecsSinceEpoch(), 0}),
        data);
  }

private:
  bool ReadFolder(quint32 storage, quint32 folder, int parent) {
    QList<TMtpEntry> entries;
    bool ok = FSession->ListFolder(storage, folder, entries);
    if (!ok)
      FErrors.append({FObjects[parent].ObjectID, u"the folder could not be read"_s});
    // Subfolders wait for a second pass, so the entries of this folder get consecutive indexes
    // before anything deeper is added.
    QList<std::pair<quint32, int>> folders;
    for (const TMtpEntry &e : entries) {
      const QString id = FObjects[parent].ObjectID + u'/' + e.Name;
      if (!IsSafeObjectName(e.Name)) {
        FErrors.append({id, u"not a file or folder of the device"_s});
        // The entry is dropped, with all that lies below it if it is a folder. Its siblings are
        // still read, but the result tells that the tree is incomplete.
        ok = false;
        continue;
      }
      TDeviceObject o;
      o.ObjectID = id;
      o.Name = e.Name;
      o.Type = e.Folder ? TObjectType::otFolder : TObjectType::otFile;
      o.Size = e.Folder ? 0 : e.Size;
      o.LastWriteTime = QDateTime::fromSecsSinceEpoch(e.ModTime, Qt::UTC);
      const int index = AddObject(o, parent);
      FItems.insert(index, e.Id);
      if (e.Folder)
        folders.append({e.Id, index});
    }
    for (const auto &[id, index] : folders)
      if (!ReadFolder(storage, id, index))
        ok = false;
    return ok;
  }

  // Declared before FInfo, because the constructor fills FInfo by calling this session and members
  // are initialised in order of declaration.
  std::unique_ptr<TMtpSession> FSession;
  TDeviceInfo FInfo;
  QHash<int, quint32> FItems; // object index -> the device's item id
};

} // namespace

PPortableDevice MakeMtpDevice(const QString &name, std::unique_ptr<TMtpSession> session) {
  return std::make_shared<TMtpDevice>(name, std::move(session));
}

void TMtpDeviceList::Append(QList<PPortableDevice> &devices, QStringList &notes) {
  if (!FBackend)
    return;
  QString error;
  const QStringList places = FBackend->Detect(error);
  if (!error.isEmpty())
    notes.append(_("MTP devices could not be searched: ") + error);
  // Built from the places found now, so one that is gone or could not be opened is forgotten. The
  // pointers are weak, so the list itself keeps no device open.
  QHash<QString, std::weak_ptr<TPortableDevice>> handed;
  for (const QString &place : places) {
    // Still held since the last listing: the same object again, as its
    // device cannot be opened twice.
    if (PPortableDevice held = FHanded.value(place).lock()) {
      devices.append(held);
      handed.insert(place, held);
      continue;
    }
    QString name;
    error.clear();
    std::unique_ptr<TMtpSession> session = FBackend->Open(place, name, error);
    if (!session) {
      notes.append(SafeFormat(_("MTP device at %s could not be opened: %s"), {place, error}));
      continue;
    }
    if (name.trimmed().isEmpty())
      name = SafeFormat(_("MTP device %s"), {place});
    PPortableDevice device = MakeMtpDevice(name.trimmed(), std::move(session));
    devices.append(device);
    handed.insert(place, device);
  }
  FHanded = handed;
}

#ifndef KELBRIN_HAVE_LIBMTP
std::shared_ptr<TMtpBackend> CreateLibMtpBackend() {
  return nullptr;
}
#endif

} // namespace kelbrin
