/*
 * Finds portable devices and reads those that appear as folders. The manager's Refresh collects
 * them from the settings file, the gvfs mounts, the MTP backend and the jmtpfs mounts, in that
 * order. A device's own Refresh then builds its tree as a flat list, FObjects, in which parents
 * and children refer to each other by index. Indexes therefore hold only until the next Refresh.
 * Path and GetObjectIndexByPath translate between indexes and paths, and GetFileData opens a file
 * of the tree as a stream.
 */
#include "programs/mobile/PortableDevices.h"

#include "foundation/IniFileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/Translation.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"
#include "programs/mobile/MtpAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

using namespace Qt::StringLiterals;

namespace {
const QString DeviceId = u"DEVICE"_s;
QString DevicesIni(const QString &folder) {
  return JoinPath(folder, u"KlDevices.ini"_s);
}
} // namespace

// Object ids are names joined by slashes, so a name must stay a single path element: ".." would
// lead up, a slash would add a level and a null character would end the path early. Dots inside a
// longer name are fine, as in "a..b".
bool IsSafeObjectName(const QString &name) {
  return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') &&
         !name.contains(QChar(0));
}

// False means that something could not be read or was refused; the tree still holds the rest, and
// FErrors says what is absent. Progress is reported after the whole tree is built, once for each
// index.
bool TPortableDevice::Refresh(const std::function<void(int)> &progress) {
  FObjects.clear();
  FErrors.clear();
  const bool ok = FindObjects(DeviceId, -1);
  if (progress)
    for (int i = 0; i < FObjects.size(); ++i)
      progress(i);
  return ok;
}

TDeviceInfo TPortableDevice::Info() const {
  TDeviceInfo info;
  info.Type = QStringLiteral("Folder");
  info.Description = FRoot;
  return info;
}

// The parent must be in the list already, so its index is always lower than the child's. With the
// device at level 0, a storage gets level 1 and a folder in it level 2. Appending can move the
// list's elements, so callers keep the returned index and not a reference.
int TPortableDevice::AddObject(TDeviceObject object, int parent) {
  object.Index = int(FObjects.size());
  object.ParentIndex = parent;
  object.Level = parent < 0 ? 0 : FObjects[parent].Level + 1;
  FObjects.append(object);
  if (parent >= 0)
    FObjects[parent].Children.append(object.Index);
  return object.Index;
}

bool TPortableDevice::FindObjects(const QString &id, int parent) {
  // Names as the kernel keeps them (NativeNames.h): one that is not UTF-8
  // is read and copied under its own bytes, never left out.
  TDeviceObject o;
  o.ObjectID = id;
  const bool root = id == DeviceId;
  const QString path = root ? FRoot : JoinPath(FRoot, id);
  TFileMeta meta;
  const bool known = ReadFileMeta(path, root, meta) == 0;
  const bool folder = known && meta.Kind == fkDirectory;
  o.Name = root ? FName : path.mid(path.lastIndexOf(u'/') + 1);
  // The level decides the type of a folder: directly below the device it is otRoot, deeper down
  // otFolder.
  o.Type = parent < 0 ? TObjectType::otDevice
           : folder   ? (parent == 0 ? TObjectType::otRoot : TObjectType::otFolder)
                      : TObjectType::otFile;
  o.Size = known && !folder ? meta.Size : 0;
  // Whole milliseconds: 5 s and 250000000 ns become 5 * 1000 + 250 = 5250.
  if (known)
    o.LastWriteTime =
        QDateTime::fromMSecsSinceEpoch(meta.MTime.Sec * 1000 + meta.MTime.Nsec / 1000000, Qt::UTC);
  const int index = AddObject(o, parent);
  if (FObjects[index].Type == TObjectType::otFile)
    return true;
  QStringList names;
  if (ReadFolderNames(path, names) != 0) {
    FErrors.append({id, QString::fromLocal8Bit(std::strerror(errno))});
    return false;
  }
  // Folders first, each group by name; links and special files are not
  // taken (a link could lead out of the device).
  std::vector<std::pair<QString, TFileKind>> entries;
  // The kind is read here because the sort needs it. An entry whose data cannot be read gets
  // fkNone and is refused below with an error entry.
  for (const QString &name : names) {
    TFileMeta entry;
    entries.emplace_back(name, ReadFileMeta(JoinPath(path, name), false, entry) == 0 ? entry.Kind
                                                                                     : fkNone);
  }
  // Names compare by character code, so "Z" comes before "a".
  std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
    const bool aFolder = a.second == fkDirectory, bFolder = b.second == fkDirectory;
    return aFolder != bFolder ? aFolder : a.first < b.first;
  });
  bool ok = true;
  for (const auto &[name, kind] : entries) {
    const QString childId = root ? name : id + u'/' + name;
    if (!IsSafeObjectName(name) || (kind != fkDirectory && kind != fkRegular)) {
      FErrors.append({childId, u"not a file or folder of the device"_s});
      ok = false;
      continue;
    }
    // A failure below does not stop the loop, so one unreadable folder costs only its own content.
    if (!FindObjects(childId, index))
      ok = false;
  }
  return ok;
}

// The device object itself is not counted: one storage with two folders gives 3.
int TPortableDevice::FolderCount() const {
  int n = 0;
  for (const TDeviceObject &o : FObjects)
    n += o.Type == TObjectType::otFolder || o.Type == TObjectType::otRoot;
  return n;
}

// Climbs from the object to the device and stops before index 0, so the device's name is not part
// of the result: "DCIM" in "Internal" gives "Internal/DCIM". An index outside the tree gives an
// empty path.
QString TPortableDevice::Path(int index) const {
  QStringList names;
  for (int i = index; i > 0 && i < FObjects.size(); i = FObjects[i].ParentIndex)
    names.prepend(FObjects[i].Name);
  return names.join(u'/');
}

// Goes down from the device one name at a time, ignoring case; of several matches the first child
// wins. "internal/dcim/" loses its last slash and finds "Internal/DCIM". An empty path, a leading
// slash, a colon or an unknown name gives -1, and so does a double slash, as no object has an
// empty name.
int TPortableDevice::GetObjectIndexByPath(const QString &path) const {
  QString p = path;
  while (p.endsWith(u'/'))
    p.chop(1);
  if (p.isEmpty() || p.startsWith(u'/') || p.contains(u':'))
    return -1;
  int current = 0;
  if (FObjects.isEmpty())
    return -1;
  for (const QString &element : p.split(u'/')) {
    int found = -1;
    for (int child : FObjects[current].Children)
      if (FObjects[child].Name.compare(element, Qt::CaseInsensitive) == 0) {
        found = child;
        break;
      }
    if (found < 0)
      return -1;
    current = found;
  }
  return current;
}

int TPortableDevice::GetFileData(int index, TFileData &data) const {
  data.Reset();
  if (index <= 0 || index >= FObjects.size() || FObjects[index].Type != TObjectType::otFile)
    return ENOENT;
  // Opened without following a link: the tree took no links, and one put in
  // its place since is refused rather than read.
  const QByteArray path = NativePath(JoinPath(FRoot, FObjects[index].ObjectID));
  // O_NONBLOCK keeps the open from waiting on a FIFO that has taken the file's place; the check
  // for a regular file then refuses it.
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    return err;
  }
  // Time and size come from the opened file and not from the tree, so a file changed since Refresh
  // is described as it is now.
  const qint64 ft =
      UnixTimeToFileTime(TUnixTime{qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec)});
  return StreamFromDescriptor(fd, index, qint64(st.st_size), ft, data);
}

// Takes over fd in every case: the QFile closes it when its last holder lets go, and a failed open
// closes it here. Callers must not close it afterwards. FullPath starts with the device's name,
// and the one known time serves for all three time stamps.
int TPortableDevice::StreamFromDescriptor(int fd, int index, qint64 size, qint64 fileTime,
                                          TFileData &data) const {
  auto file = std::make_shared<QFile>();
  if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return EIO;
  }
  data.FileName = FObjects[index].Name;
  data.FullPath = FName + u'/' + Path(index);
  data.FileSize = size;
  data.FileAttr = faNormal;
  data.TimeStamps = {true, fileTime, fileTime, fileTime};
  data.StreamData.FileStream = file;
  data.StreamData.BufferSize = 256 * 1024;
  return 0;
}

TPortableDeviceManager::TPortableDeviceManager(QString settingsFolder)
    : TPortableDeviceManager(std::move(settingsFolder), CreateLibMtpBackend()) {}

// Without a backend FMtp stays null, and Refresh adds a note in place of the MTP devices.
TPortableDeviceManager::TPortableDeviceManager(QString settingsFolder,
                                               std::shared_ptr<TMtpBackend> mtp)
    : FSettings(std::move(settingsFolder)),
      FMtp(mtp ? std::make_unique<TMtpDeviceList>(std::move(mtp)) : nullptr) {}

TPortableDeviceManager::~TPortableDeviceManager() = default;

void TPortableDeviceManager::Refresh() {
  // Let go first: an MTP device nobody else holds is then released and can
  // be opened anew.
  FDevices.clear();
  FNotes.clear();
  const TMemIniFile ini(QFileInfo(DevicesIni(FSettings)).isFile() ? DevicesIni(FSettings)
                                                                  : QString());
  // An entry whose folder is not there now is passed over without a note.
  for (const QString &name : ini.ReadSection(u"Devices"_s)) {
    const QString folder = ini.ReadString(u"Devices"_s, name, QString());
    if (QFileInfo(folder).isDir())
      FDevices.append(std::make_shared<TPortableDevice>(name, QDir::cleanPath(folder)));
  }
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) {
    const QDir gvfs(runtime + u"/gvfs"_s);
    // The mount folder's name carries the device's name, percent-encoded after the first equals
    // sign: "mtp:host=My%20Phone" gives "My Phone".
    for (const QFileInfo &mount : gvfs.entryInfoList({u"mtp:*"_s}, QDir::Dirs))
      FDevices.append(std::make_shared<TPortableDevice>(
          QUrl::fromPercentEncoding(mount.fileName().section(u'=', 1).toUtf8()),
          mount.absoluteFilePath()));
  }
  // Devices that no file system has mounted, read directly.
  if (FMtp)
    FMtp->Append(FDevices, FNotes);
  else
    FNotes.append(_("This program reads MTP devices only where the desktop (gvfs) or "
                    "jmtpfs has mounted them."));
  QFile mounts(u"/proc/self/mounts"_s);
  if (mounts.open(QIODevice::ReadOnly)) {
    for (const QByteArray &line : mounts.readAll().split('\n')) {
      // The fields are source, mount point and file system type. The kernel writes a space in a
      // mount point as \040, so "/media/My\040Phone" has to be turned back into "/media/My Phone".
      const QList<QByteArray> fields = line.split(' ');
      if (fields.size() > 2 && fields[2] == "fuse.jmtpfs") {
        const QString point = QString::fromUtf8(fields[1]).replace(u"\\040"_s, u" "_s);
        FDevices.append(std::make_shared<TPortableDevice>(QFileInfo(point).fileName(), point));
      }
    }
  }
}

QString TPortableDeviceManager::DeviceName(int index) const {
  return index >= 0 && index < FDevices.size() ? FDevices[index]->DeviceName() : QString();
}

PPortableDevice TPortableDeviceManager::Device(int index) const {
  return index >= 0 && index < FDevices.size() ? FDevices[index] : nullptr;
}

// Case is ignored and the first match wins, so of two devices with one name Refresh's order
// decides.
PPortableDevice TPortableDeviceManager::GetDeviceByName(const QString &name) const {
  for (const PPortableDevice &d : FDevices)
    if (d->DeviceName().compare(name, Qt::CaseInsensitive) == 0)
      return d;
  return nullptr;
}

// Writes only the settings file: the device shows up in the list after the next Refresh. A name
// already present gets the new folder.
bool TPortableDeviceManager::RegisterFolder(const QString &name, const QString &folder) {
  try {
    QDir().mkpath(FSettings);
    TMemIniFile ini(DevicesIni(FSettings));
    ini.WriteString(u"Devices"_s, name, folder);
    ini.UpdateFile();
  } catch (const std::exception &) {
    return false;
  }
  return true;
}

} // namespace kelbrin
