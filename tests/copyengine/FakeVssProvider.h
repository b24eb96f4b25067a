#pragma once
// A shadow-copy provider for tests: volumes mounted at chosen folders (paths
// are not looked up on disk), writers with chosen components, a snapshot that
// succeeds with a chosen folder as its device name, and failures injected by
// the name of a call.

#include "copyengine/VssAPI.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kelbrin::test {

struct TFakeVolume {
  QString MountPoint; // with a trailing '/'
  QString VolumeName; // "\\?\Volume{...}\"
};

struct TFakeAddedComponent {
  QUuid InstanceId;
  QUuid WriterId;
  VSS_COMPONENT_TYPE Type = VSS_CT_UNDEFINED;
  QString LogicalPath;
  QString Name;
  bool Succeeded = false; // for SetBackupSucceeded
};

// What the fake offers and what it was asked. Shared by the provider and the
// backup-components objects it makes; guarded by Mutex where the worker
// thread and the test both touch it.
struct TFakeVssWorld {
  std::vector<TFakeVolume> Volumes;
  std::vector<TVssWriterMetadata> Writers;
  std::map<QString, int> WriterStates; // writer name -> state reported after prepare
  std::map<QString, HRESULT> Failures; // call name -> result
  QString DeviceFolder;                // device name of every shadow copy
  QString Xml = QStringLiteral("<BackupComponents/>");
  HRESULT SecurityResult = S_OK;
  bool AsyncNeverEnds = false; // every wait stays pending until cancelled
  QUuid SnapshotSetId = QUuid(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
  QUuid SnapshotId = QUuid(QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"));
  QUuid ProviderId = QUuid(QStringLiteral("{B5946137-7B9F-4925-AF80-51ABD60B20D5}"));
  qint64 CreationTime = 133500000000000000LL;

  std::mutex Mutex;
  QStringList Calls;
  std::vector<TFakeAddedComponent> Added;
  std::vector<TFakeAddedComponent> SucceededCalls;
  std::vector<TVssSnapshotProp> Snapshots;
  bool Prepared = false;
  std::atomic<bool> Cancelled{false};
};

class TFakeVssProvider : public TVssProvider {
public:
  explicit TFakeVssProvider(std::shared_ptr<TFakeVssWorld> world) : FWorld(std::move(world)) {}
  bool IsAvailable() const override { return true; }
  HRESULT InitializeSecurity() override { return FWorld->SecurityResult; }
  HRESULT CreateBackupComponents(PVssBackupComponents &components) override;
  bool GetVolumePathName(const QString &path, QString &mountPoint) const override;
  QString GetVolumeGuidName(const QString &mountPoint) const override;
  bool GetVolumePathNamesForVolumeName(const QString &volumeName,
                                       QStringList &mountPoints) const override;

private:
  std::shared_ptr<TFakeVssWorld> FWorld;
};

// Installs a provider for the life of the object, then the default again.
class TProviderScope {
public:
  explicit TProviderScope(std::shared_ptr<TVssProvider> provider) {
    SetVssProvider(std::move(provider));
  }
  ~TProviderScope() { SetVssProvider(nullptr); }
  TProviderScope(const TProviderScope &) = delete;
  TProviderScope &operator=(const TProviderScope &) = delete;
};

// Builders of writer metadata.
TVssFileDescInfo FileAt(const QString &path);
TVssComponentInfo Component(const QString &logicalPath, const QString &name,
                            const QStringList &paths, bool selectable = true);
TVssWriterMetadata Writer(const QString &name, int number,
                          std::vector<TVssComponentInfo> components);

} // namespace kelbrin::test
