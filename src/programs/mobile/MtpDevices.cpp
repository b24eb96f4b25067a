#include "programs/mobile/MtpDevices.h"

#include "foundation/PathUtils.h"
#include "platform/FileMeta.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <libmtp.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

namespace {

QString FromDevice(const char *text) {
  return text ? QString::fromUtf8(text) : QString();
}

// A string that libmtp hands over and the caller frees.
QString TakeString(char *text) {
  const QString result = FromDevice(text);
  std::free(text);
  return result;
}

class TMtpDevice final : public TPortableDevice {
public:
  TMtpDevice(QString name, LIBMTP_mtpdevice_t *device)
      : TPortableDevice(std::move(name), QString()), FDevice(device) {
    FInfo.Type = QStringLiteral("MTP");
    FInfo.Manufacturer = TakeString(LIBMTP_Get_Manufacturername(device)).trimmed();
    FInfo.Description = TakeString(LIBMTP_Get_Modelname(device)).trimmed();
    FInfo.Firmware = TakeString(LIBMTP_Get_Deviceversion(device)).trimmed();
    uint8_t maximum = 0, current = 0;
    if (LIBMTP_Get_Batterylevel(device, &maximum, &current) == 0 && maximum > 0) {
      FInfo.PowerSource = 0;
      FInfo.PowerLevel = int(current) * 100 / int(maximum);
    } else {
      LIBMTP_Clear_Errorstack(device);
    }
  }
  TDeviceInfo Info() const override { return FInfo; }
  ~TMtpDevice() override { LIBMTP_Release_Device(FDevice); }

  bool Refresh(const std::function<void(int)> &progress) override {
    FObjects.clear();
    FErrors.clear();
    FItems.clear();
    TDeviceObject device;
    device.ObjectID = QStringLiteral("DEVICE");
    device.Name = DeviceName();
    device.Type = TObjectType::otDevice;
    AddObject(device, -1);
    bool ok = LIBMTP_Get_Storage(FDevice, LIBMTP_STORAGE_SORTBY_NOTSORTED) == 0;
    if (!ok)
      FErrors.append(
          {device.ObjectID, QStringLiteral("the storages of the device could not be read")});
    for (LIBMTP_devicestorage_t *s = ok ? FDevice->storage : nullptr; s; s = s->next) {
      QString name = FromDevice(s->StorageDescription).trimmed();
      if (!IsSafeObjectName(name))
        name = QStringLiteral("Storage %1").arg(s->id, 8, 16, QLatin1Char('0'));
      TDeviceObject root;
      root.ObjectID = name;
      root.Name = name;
      root.Type = TObjectType::otRoot;
      const int index = AddObject(root, 0);
      if (!ReadFolder(s->id, LIBMTP_FILES_AND_FOLDERS_ROOT, index))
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
    if (LIBMTP_Get_File_To_File_Descriptor(FDevice, FItems.value(index), fd, nullptr, nullptr) !=
        0) {
      LIBMTP_Clear_Errorstack(FDevice);
      ::close(fd);
      return EIO;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || qint64(st.st_size) != o.Size || ::lseek(fd, 0, SEEK_SET) != 0) {
      ::close(fd);
      return EIO;
    }
    return StreamFromDescriptor(
        fd, index, o.Size, UnixTimeToFileTime(TUnixTime{o.LastWriteTime.toSecsSinceEpoch(), 0}),
        data);
  }

private:
  bool ReadFolder(uint32_t storage, uint32_t folder, int parent) {
    LIBMTP_file_t *list = LIBMTP_Get_Files_And_Folders(FDevice, storage, folder);
    bool ok = true;
    QList<std::pair<uint32_t, int>> folders;
    while (list) {
      LIBMTP_file_t *next = list->next;
      const QString name = FromDevice(list->filename);
      const QString id = FObjects[parent].ObjectID + u'/' + name;
      if (!IsSafeObjectName(name)) {
        FErrors.append({id, QStringLiteral("not a file or folder of the device")});
        ok = false;
      } else {
        TDeviceObject o;
        o.ObjectID = id;
        o.Name = name;
        const bool isFolder = list->filetype == LIBMTP_FILETYPE_FOLDER;
        o.Type = isFolder ? TObjectType::otFolder : TObjectType::otFile;
        o.Size = isFolder ? 0 : qint64(list->filesize);
        o.LastWriteTime = QDateTime::fromSecsSinceEpoch(qint64(list->modificationdate), Qt::UTC);
        const int index = AddObject(o, parent);
        FItems.insert(index, list->item_id);
        if (isFolder)
          folders.append({list->item_id, index});
      }
      LIBMTP_destroy_file_t(list);
      list = next;
    }
    for (const auto &[id, index] : folders)
      if (!ReadFolder(storage, id, index))
        ok = false;
    return ok;
  }

  LIBMTP_mtpdevice_t *FDevice;
  TDeviceInfo FInfo;
  QHash<int, uint32_t> FItems; // object index -> the device's item id
};

} // namespace

void AppendMtpDevices(QList<PPortableDevice> &devices) {
  static std::once_flag init;
  std::call_once(init, [] { LIBMTP_Init(); });
  LIBMTP_raw_device_t *raw = nullptr;
  int count = 0;
  if (LIBMTP_Detect_Raw_Devices(&raw, &count) != LIBMTP_ERROR_NONE || !raw)
    return;
  for (int i = 0; i < count; ++i) {
    // A device that gvfs or jmtpfs holds cannot be opened here: it is listed
    // through its mount already.
    LIBMTP_mtpdevice_t *device = LIBMTP_Open_Raw_Device_Uncached(&raw[i]);
    if (!device)
      continue;
    QString name = TakeString(LIBMTP_Get_Friendlyname(device)).trimmed();
    if (name.isEmpty())
      name = TakeString(LIBMTP_Get_Modelname(device)).trimmed();
    if (name.isEmpty())
      name = QStringLiteral("MTP device %1").arg(i + 1);
    devices.append(std::make_shared<TMtpDevice>(name, device));
  }
  std::free(raw);
}

} // namespace kelbrin
