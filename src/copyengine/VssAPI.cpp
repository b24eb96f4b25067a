/*
 * Keeps the one shadow-copy provider of the process and answers volume questions from the
 * platform's functions and mount table. Requests go through VssProvider(), which creates a
 * TNoVssProvider when none is installed, so callers have an object to ask. A mutex guards the
 * shared pointer only; the provider's own methods run outside it. The cluster functions give fixed
 * answers.
 */
#include "copyengine/VssAPI.h"

#include "foundation/WinDevUtils.h"
#include "platform/Mounts.h"

#include <mutex>

namespace kelbrin {

namespace {

QString WithTrailingSlash(const QString &path) {
  return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

std::mutex ProviderMutex;
std::shared_ptr<TVssProvider> InstalledProvider;

} // namespace

HRESULT TVssProvider::InitializeSecurity() {
  return S_OK;
}

bool TVssProvider::GetVolumePathName(const QString &path, QString &mountPoint) const {
  mountPoint = GetPathVolumeRoot(path);
  return !mountPoint.isEmpty();
}

QString TVssProvider::GetVolumeGuidName(const QString &mountPoint) const {
  return kelbrin::GetVolumeGuidName(mountPoint);
}

bool TVssProvider::GetVolumePathNamesForVolumeName(const QString &volumeName,
                                                   QStringList &mountPoints) const {
  mountPoints.clear();
  if (volumeName.isEmpty())
    return false;
  // A volume mounted at /data and /mnt/data yields "/data/" and "/mnt/data/". A mount point listed
  // twice is added once.
  for (const TMountEntry &mount : ReadMountTable()) {
    const QString root = WithTrailingSlash(mount.MountPoint);
    if (!mountPoints.contains(root) &&
        kelbrin::GetVolumeGuidName(root).compare(volumeName, Qt::CaseInsensitive) == 0)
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
  // Also the way back to the default: after SetVssProvider(nullptr) the next call creates a new
  // TNoVssProvider.
  if (!InstalledProvider)
    InstalledProvider = std::make_shared<TNoVssProvider>();
  return InstalledProvider;
}

void SetVssProvider(std::shared_ptr<TVssProvider> provider) {
  std::lock_guard lock(ProviderMutex);
  // The former provider is released under the lock. If this was its last reference, its destructor
  // runs here and must not call VssProvider(), which would lock the same mutex again.
  InstalledProvider = std::move(provider);
}

bool IsVssAvailable() {
  return VssProvider()->IsAvailable();
}

HRESULT CreateVssBackupComponents(PVssBackupComponents &components) {
  components.reset();
  // This reference keeps the provider alive through both calls, even if another thread installs a
  // different one meanwhile.
  const std::shared_ptr<TVssProvider> provider = VssProvider();
  if (!provider->IsAvailable())
    return E_UNEXPECTED;
  return provider->CreateBackupComponents(components);
}

void VssFreeSnapshotProperties(TVssSnapshotProp &prop) {
  prop = TVssSnapshotProp();
}

bool ClusterIsPathOnSharedVolume(const QString &) {
  return false;
}

bool ClusterGetVolumePathName(const QString &, QString &volumePath) {
  volumePath.clear();
  return false;
}

bool ClusterGetVolumeNameForVolumeMountPoint(const QString &, QString &volumeName) {
  volumeName.clear();
  return false;
}

QString GuidToString(const QUuid &id) {
  return id.toString(QUuid::WithBraces).toUpper();
}

QUuid StringToGuid(const QString &text) {
  return QUuid::fromString(text.trimmed());
}

} // namespace kelbrin
