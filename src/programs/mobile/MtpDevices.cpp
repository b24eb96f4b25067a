// The libmtp backend of the MTP devices (MtpAccess.h). Built only where
// libmtp is present (KELBRIN_HAVE_LIBMTP).

#include "programs/mobile/MtpAccess.h"

#include "foundation/Translation.h"

#include <cerrno>
#include <cstdlib>
#include <libmtp.h>
#include <mutex>

namespace kelbrin {

namespace {

// Leaves the text to its owner, for strings that lie inside libmtp's own structures. Null becomes
// an empty string.
QString FromMtp(const char *text) {
  return text ? QString::fromUtf8(text) : QString();
}

// A string that libmtp hands over and the caller frees.
QString TakeMtpString(char *text) {
  const QString result = FromMtp(text);
  std::free(text);
  return result;
}

// Bus 1 with device 5 gives "1:5". FRaw is keyed by this text, and so are the devices that
// TMtpDeviceList has handed out.
QString MtpPlace(const LIBMTP_raw_device_t &raw) {
  return QStringLiteral("%1:%2").arg(raw.bus_location).arg(raw.devnum);
}

class TLibMtpSession final : public TMtpSession {
public:
  explicit TLibMtpSession(LIBMTP_mtpdevice_t *device) : FDevice(device) {}
  ~TLibMtpSession() override { LIBMTP_Release_Device(FDevice); }
  // The destructor releases the handle, so a copied session would release it twice.
  TLibMtpSession(const TLibMtpSession &) = delete;
  TLibMtpSession &operator=(const TLibMtpSession &) = delete;

  TDeviceInfo Info() override {
    TDeviceInfo info;
    info.Type = QStringLiteral("MTP");
    info.Manufacturer = TakeMtpString(LIBMTP_Get_Manufacturername(FDevice)).trimmed();
    info.Description = TakeMtpString(LIBMTP_Get_Modelname(FDevice)).trimmed();
    info.Firmware = TakeMtpString(LIBMTP_Get_Deviceversion(FDevice)).trimmed();
    uint8_t maximum = 0, current = 0;
    // A maximum of 0 counts as no reading, as it would divide by zero. Otherwise the level becomes
    // a percentage: 3 of 4 gives 3 * 100 / 4 = 75.
    if (LIBMTP_Get_Batterylevel(FDevice, &maximum, &current) == 0 && maximum > 0) {
      info.PowerSource = 0;
      info.PowerLevel = int(current) * 100 / int(maximum);
    } else {
      // An error left on the stack would make ListFolder take the next empty folder for a failed
      // read.
      LIBMTP_Clear_Errorstack(FDevice);
    }
    return info;
  }

  bool Storages(QList<TMtpStorage> &storages) override {
    storages.clear();
    if (LIBMTP_Get_Storage(FDevice, LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0) {
      LIBMTP_Clear_Errorstack(FDevice);
      return false;
    }
    for (LIBMTP_devicestorage_t *s = FDevice->storage; s; s = s->next)
      storages.append({s->id, FromMtp(s->StorageDescription)});
    return true;
  }

  bool ListFolder(quint32 storage, quint32 folder, QList<TMtpEntry> &entries) override {
    entries.clear();
    // RootFolder has the value that libmtp itself uses for the top of a storage, so folder is
    // passed on unchanged.
    LIBMTP_file_t *list = LIBMTP_Get_Files_And_Folders(FDevice, storage, folder);
    // An empty folder and a failed read both give no list; the error stack
    // tells them apart.
    bool ok = true;
    if (!list && LIBMTP_Get_Errorstack(FDevice)) {
      LIBMTP_Clear_Errorstack(FDevice);
      ok = false;
    }
    while (list) {
      // Read before the entry is destroyed, as the link lies in the entry itself.
      LIBMTP_file_t *next = list->next;
      TMtpEntry e;
      e.Id = list->item_id;
      e.Name = FromMtp(list->filename);
      e.Folder = list->filetype == LIBMTP_FILETYPE_FOLDER;
      e.Size = qint64(list->filesize);
      e.ModTime = qint64(list->modificationdate);
      entries.append(e);
      LIBMTP_destroy_file_t(list);
      list = next;
    }
    return ok;
  }

  int CopyFile(quint32 item, int fd) override {
    // Any failure that libmtp reports becomes EIO. The descriptor is not closed here; that stays
    // with the caller.
    if (LIBMTP_Get_File_To_File_Descriptor(FDevice, item, fd, nullptr, nullptr) != 0) {
      LIBMTP_Clear_Errorstack(FDevice);
      return EIO;
    }
    return 0;
  }

private:
  LIBMTP_mtpdevice_t *FDevice;
};

// Detect has to come before Open: it fills FRaw anew each time, and Open knows only the places of
// the last search.
class TLibMtpBackend final : public TMtpBackend {
public:
  TLibMtpBackend() {
    // The library is set up once per process, however many backends are made.
    static std::once_flag init;
    std::call_once(init, [] { LIBMTP_Init(); });
  }

  QStringList Detect(QString &error) override {
    QStringList places;
    FRaw.clear();
    LIBMTP_raw_device_t *raw = nullptr;
    int count = 0;
    const LIBMTP_error_number_t result = LIBMTP_Detect_Raw_Devices(&raw, &count);
    // No attached device is a normal result: an empty list without an error.
    if (result != LIBMTP_ERROR_NONE && result != LIBMTP_ERROR_NO_DEVICE_ATTACHED)
      error = QStringLiteral("libmtp error %1").arg(int(result));
    for (int i = 0; raw && i < count; ++i) {
      places.append(MtpPlace(raw[i]));
      FRaw.insert(places.last(), raw[i]);
    }
    // The array is the caller's to free; FRaw holds copies of its elements by now.
    std::free(raw);
    return places;
  }

  std::unique_ptr<TMtpSession> Open(const QString &place, QString &name, QString &error) override {
    if (!FRaw.contains(place)) {
      error = _("not attached");
      return nullptr;
    }
    // A local copy, as the call takes a pointer it may write through. The device is opened
    // uncached because ListFolder uses LIBMTP_Get_Files_And_Folders, which refuses a cached
    // device.
    LIBMTP_raw_device_t raw = FRaw.value(place);
    // A device that gvfs or jmtpfs holds cannot be opened here: it is listed
    // through its mount instead.
    LIBMTP_mtpdevice_t *device = LIBMTP_Open_Raw_Device_Uncached(&raw);
    if (!device) {
      error = _("held by another program (the desktop's file manager?), or locked");
      return nullptr;
    }
    // The friendly name comes first, then the model. If both are empty, TMtpDeviceList::Append
    // makes a name from the place.
    name = TakeMtpString(LIBMTP_Get_Friendlyname(device)).trimmed();
    if (name.isEmpty())
      name = TakeMtpString(LIBMTP_Get_Modelname(device)).trimmed();
    return std::make_unique<TLibMtpSession>(device);
  }

private:
  QHash<QString, LIBMTP_raw_device_t> FRaw;
};

} // namespace

std::shared_ptr<TMtpBackend> CreateLibMtpBackend() {
  return std::make_shared<TLibMtpBackend>();
}

} // namespace kelbrin
