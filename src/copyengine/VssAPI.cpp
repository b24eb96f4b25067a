#include "copyengine/VssAPI.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <mutex>

namespace kelbrin {

namespace {

QString WithTrailingSlash(const QString &path) {
  return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// The file-system UUID of a block device, from the links in /dev/disk/by-uuid;
// empty when the device has none (virtual and network file systems).
QString DeviceUuid(const QString &device) {
  if (!device.startsWith(QLatin1String("/dev/")))
    return QString();
  const QString target = QFileInfo(device).canonicalFilePath();
  if (target.isEmpty())
    return QString();
  const QDir byUuid(QStringLiteral("/dev/disk/by-uuid"));
  const QFileInfoList links = byUuid.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo &link : links)
    if (link.canonicalFilePath() == target)
      return link.fileName();
  return QString();
}

std::mutex ProviderMutex;
std::shared_ptr<TVssProvider> InstalledProvider;

} // namespace

HRESULT TVssProvider::InitializeSecurity() { return S_OK; }

bool TVssProvider::GetVolumePathName(const QString &path, QString &mountPoint) const {
  mountPoint.clear();
  if (!path.startsWith(QLatin1Char('/')))
    return false;
  // A path that does not exist (yet) lies on the volume of its nearest
  // existing ancestor.
  QString probe = QDir::cleanPath(path);
  while (!QFileInfo::exists(probe) && probe != QLatin1String("/"))
    probe = QFileInfo(probe).path();
  const QStorageInfo info(probe);
  if (!info.isValid() || info.rootPath().isEmpty())
    return false;
  mountPoint = WithTrailingSlash(info.rootPath());
  return true;
}

QString TVssProvider::GetVolumeGuidName(const QString &mountPoint) const {
  if (!mountPoint.startsWith(QLatin1Char('/')) || !mountPoint.endsWith(QLatin1Char('/')))
    return QString();
  const QString folder = QFileInfo(mountPoint).canonicalFilePath();
  if (folder.isEmpty())
    return QString();
  const QStorageInfo info(folder);
  if (!info.isValid() || info.rootPath() != folder)
    return QString();
  const QString uuid = DeviceUuid(QString::fromLocal8Bit(info.device()));
  if (uuid.isEmpty())
    return QString();
  return QLatin1String("\\\\?\\Volume{") + uuid + QLatin1String("}\\");
}

bool TVssProvider::GetVolumePathNamesForVolumeName(const QString &volumeName,
                                                   QStringList &mountPoints) const {
  mountPoints.clear();
  if (volumeName.isEmpty())
    return false;
  for (const QStorageInfo &info : QStorageInfo::mountedVolumes()) {
    const QString root = WithTrailingSlash(info.rootPath());
    if (GetVolumeGuidName(root).compare(volumeName, Qt::CaseInsensitive) == 0)
      mountPoints.append(root);
  }
  return !mountPoints.isEmpty();
}

HRESULT TNoVssProvider::CreateBackupComponents(PVssBackupComponents &components) {
  components.reset();
  return E_UNEXPECTED;
}

std::shared_ptr<TVssProvider> VssProvider() {
  std::lock_guard lock(ProviderMutex);
  if (!InstalledProvider)
    InstalledProvider = std::make_shared<TNoVssProvider>();
  return InstalledProvider;
}

void SetVssProvider(std::shared_ptr<TVssProvider> provider) {
  std::lock_guard lock(ProviderMutex);
  InstalledProvider = std::move(provider);
}

bool IsVssAvailable() { return VssProvider()->IsAvailable(); }

HRESULT CreateVssBackupComponents(PVssBackupComponents &components) {
  components.reset();
  const std::shared_ptr<TVssProvider> provider = VssProvider();
  if (!provider->IsAvailable())
    return E_UNEXPECTED;
  return provider->CreateBackupComponents(components);
}

void VssFreeSnapshotProperties(TVssSnapshotProp &prop) { prop = TVssSnapshotProp(); }

bool ClusterIsPathOnSharedVolume(const QString &) { return false; }

bool ClusterGetVolumePathName(const QString &, QString &volumePath) {
  volumePath.clear();
  return false;
}

bool ClusterGetVolumeNameForVolumeMountPoint(const QString &, QString &volumeName) {
  volumeName.clear();
  return false;
}

QString GuidToString(const QUuid &id) { return id.toString(QUuid::WithBraces).toUpper(); }

QUuid StringToGuid(const QString &text) { return QUuid::fromString(text.trimmed()); }

} // namespace kelbrin
