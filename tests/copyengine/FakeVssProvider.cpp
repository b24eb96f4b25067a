/*
 * Plays the shadow-copy service in memory, so code that drives it can be tested without one. The
 * provider answers volume lookups from the table in the shared world and hands out
 * backup-components objects that hold the same world. As a rule their methods fill the outputs
 * from it, append their name to Calls and return the result Failures gives for that name, or S_OK.
 * Long operations hand back a TFakeAsync, whose waits end at once unless AsyncNeverEnds is set. A
 * snapshot passes from AddToSnapshotSet, which keeps it in the object, to DoSnapshotSet, which
 * publishes it in the world.
 */
#include "copyengine/FakeVssProvider.h"

#include <QThread>
#include <set>

namespace kelbrin::test {

namespace {

// Wait returns S_OK after a cancel too, so a caller must ask QueryStatus to tell a cancelled
// operation from a finished one.
class TFakeAsync : public TVssAsync {
public:
  explicit TFakeAsync(std::shared_ptr<TFakeVssWorld> world) : FWorld(std::move(world)) {}
  HRESULT Wait(std::uint32_t timeoutMs) override {
    if (!FWorld->AsyncNeverEnds || FCancelled)
      return S_OK;
    // Capped at 20 ms, so a caller with a long timeout soon gets control back: Wait(5000) reports
    // pending after about 20 ms.
    QThread::msleep(std::min<std::uint32_t>(timeoutMs, 20));
    return VSS_S_ASYNC_PENDING;
  }
  HRESULT QueryStatus(HRESULT &status) override {
    status = FCancelled ? VSS_S_ASYNC_CANCELLED : VSS_S_ASYNC_FINISHED;
    return S_OK;
  }
  HRESULT Cancel() override {
    FCancelled = true;
    // FCancelled ends only this operation; the flag in the world outlives the object, so a test
    // can still read it afterwards.
    FWorld->Cancelled = true;
    return S_OK;
  }

private:
  std::shared_ptr<TFakeVssWorld> FWorld;
  bool FCancelled = false;
};

class TFakeBackupComponents : public TVssBackupComponents {
public:
  explicit TFakeBackupComponents(std::shared_ptr<TFakeVssWorld> world) : W(std::move(world)) {}

  HRESULT InitializeForBackup(const QString &) override { return Call("InitializeForBackup"); }
  HRESULT InitializeForRestore(const QString &) override { return Call("InitializeForRestore"); }
  HRESULT SetContext(std::uint32_t) override { return Call("SetContext"); }
  HRESULT SetBackupState(bool, bool, VSS_BACKUP_TYPE, bool) override {
    return Call("SetBackupState");
  }
  HRESULT GatherWriterMetadata(PVssAsync &async) override {
    return Async("GatherWriterMetadata", async);
  }
  HRESULT GetWriterMetadataCount(quint32 &count) override {
    count = quint32(W->Writers.size());
    return Call("GetWriterMetadataCount");
  }
  HRESULT GetWriterMetadata(quint32 index, TVssWriterMetadata &metadata) override {
    // An index not below the count makes at() throw. The output is filled before the injected
    // result is looked up, so it is set even when the call reports a failure.
    metadata = W->Writers.at(index);
    return Call("GetWriterMetadata");
  }
  HRESULT GatherWriterStatus(PVssAsync &async) override {
    return Async("GatherWriterStatus", async);
  }
  HRESULT GetWriterStatusCount(quint32 &count) override {
    count = quint32(W->Writers.size());
    return Call("GetWriterStatusCount");
  }
  HRESULT GetWriterStatus(quint32 index, TVssWriterStatusInfo &status) override {
    const TVssWriterMetadata &writer = W->Writers.at(index);
    status.InstanceId = writer.InstanceId;
    status.WriterId = writer.WriterId;
    status.WriterName = writer.WriterName;
    status.State = VSS_WS_STABLE;
    std::lock_guard lock(W->Mutex);
    const auto it = W->WriterStates.find(writer.WriterName);
    // A state from WriterStates shows only once PrepareForBackup was called; until then the writer
    // is stable. The failure code is the same for whatever state the test chose.
    if (W->Prepared && it != W->WriterStates.end()) {
      status.State = it->second;
      status.Failure = VSS_E_FLUSH_WRITES_TIMEOUT;
    }
    return CallLocked("GetWriterStatus");
  }
  HRESULT AddComponent(const QUuid &instanceId, const QUuid &writerId, VSS_COMPONENT_TYPE type,
                       const QString &logicalPath, const QString &name) override {
    std::lock_guard lock(W->Mutex);
    W->Added.push_back({instanceId, writerId, type, logicalPath, name, false});
    return CallLocked("AddComponent");
  }
  HRESULT StartSnapshotSet(QUuid &snapshotSetId) override {
    snapshotSetId = W->SnapshotSetId;
    return Call("StartSnapshotSet");
  }
  HRESULT AddToSnapshotSet(const QString &volumeName, const QUuid &, QUuid &snapshotId) override {
    // Recorded first, so an injected failure wins over the check for an unknown volume.
    const HRESULT hr = Call("AddToSnapshotSet");
    if (Failed(hr))
      return hr;
    bool known = false;
    // The names must match exactly, including the backslash at the end.
    for (const TFakeVolume &volume : W->Volumes)
      known = known || volume.VolumeName == volumeName;
    if (!known)
      return VSS_E_OBJECT_NOT_FOUND;
    snapshotId = W->SnapshotId;
    TVssSnapshotProp prop;
    prop.SnapshotId = W->SnapshotId;
    prop.SnapshotSetId = W->SnapshotSetId;
    prop.SnapshotsCount = 1;
    prop.SnapshotDeviceObject = W->DeviceFolder;
    prop.OriginalVolumeName = volumeName;
    prop.OriginatingMachine = QStringLiteral("host.example");
    prop.ServiceMachine = QStringLiteral("host.example");
    prop.ProviderId = W->ProviderId;
    prop.SnapshotAttributes =
        qint32(VSS_VOLSNAP_ATTR_PERSISTENT | VSS_VOLSNAP_ATTR_CLIENT_ACCESSIBLE);
    prop.CreationTimestamp = W->CreationTime;
    std::lock_guard lock(W->Mutex);
    // Held back until DoSnapshotSet: Query and GetSnapshotProperties read only the world, so they
    // do not see this snapshot yet.
    FPending.push_back(prop);
    return S_OK;
  }
  HRESULT PrepareForBackup(PVssAsync &async) override {
    {
      // The lock must end before Async, which takes the same non-recursive mutex through Call.
      // Prepared is set even if the call is then made to fail.
      std::lock_guard lock(W->Mutex);
      W->Prepared = true;
    }
    return Async("PrepareForBackup", async);
  }
  HRESULT DoSnapshotSet(PVssAsync &async) override {
    const HRESULT hr = Async("DoSnapshotSet", async);
    // The snapshots are published as soon as the operation is handed out, not when its wait ends.
    // After an injected failure they stay pending and the world is unchanged.
    if (Succeeded(hr)) {
      std::lock_guard lock(W->Mutex);
      W->Snapshots.insert(W->Snapshots.end(), FPending.begin(), FPending.end());
      FPending.clear();
    }
    return hr;
  }
  HRESULT Query(std::vector<TVssSnapshotProp> &snapshots) override {
    std::lock_guard lock(W->Mutex);
    snapshots = W->Snapshots;
    const HRESULT hr = CallLocked("Query");
    // An empty list is a success with its own code, S_FALSE; an injected failure is passed on as
    // it is.
    return Succeeded(hr) && snapshots.empty() ? S_FALSE : hr;
  }
  HRESULT GetSnapshotProperties(const QUuid &snapshotId, TVssSnapshotProp &prop) override {
    std::lock_guard lock(W->Mutex);
    // An id that is not found returns before CallLocked, so that lookup does not appear in Calls.
    for (const TVssSnapshotProp &snapshot : W->Snapshots)
      if (snapshot.SnapshotId == snapshotId) {
        prop = snapshot;
        return CallLocked("GetSnapshotProperties");
      }
    return VSS_E_OBJECT_NOT_FOUND;
  }
  HRESULT DeleteSnapshots(const QUuid &, VSS_OBJECT_TYPE, bool, qint32 &deletedCount,
                          QUuid &) override {
    deletedCount = 0;
    return Call("DeleteSnapshots");
  }
  HRESULT SaveAsXml(QString &xml) override {
    xml = W->Xml;
    return Call("SaveAsXml");
  }
  HRESULT GetWriterComponentsCount(quint32 &count) override {
    std::lock_guard lock(W->Mutex);
    // Counts writers, not components: two components added for one instance id give 1.
    std::set<QUuid> writers;
    for (const TFakeAddedComponent &added : W->Added)
      writers.insert(added.InstanceId);
    count = quint32(writers.size());
    return CallLocked("GetWriterComponentsCount");
  }
  HRESULT SetBackupSucceeded(const QUuid &instanceId, const QUuid &writerId,
                             VSS_COMPONENT_TYPE type, const QString &logicalPath,
                             const QString &name, bool succeeded) override {
    std::lock_guard lock(W->Mutex);
    W->SucceededCalls.push_back({instanceId, writerId, type, logicalPath, name, succeeded});
    return CallLocked("SetBackupSucceeded");
  }
  HRESULT BackupComplete(PVssAsync &async) override { return Async("BackupComplete", async); }

private:
  // For methods that do not hold the mutex; one that does must use CallLocked, as locking a
  // std::mutex twice on one thread is undefined and usually hangs.
  HRESULT Call(const char *name) {
    std::lock_guard lock(W->Mutex);
    return CallLocked(name);
  }
  // The caller holds W->Mutex. The name is recorded whether or not the call fails, and a failure
  // set for it applies each time it is called.
  HRESULT CallLocked(const char *name) {
    const QString call = QString::fromLatin1(name);
    W->Calls.append(call);
    const auto it = W->Failures.find(call);
    return it == W->Failures.end() ? S_OK : it->second;
  }
  // On failure async is left as it was, so the caller must check the result before waiting on it.
  HRESULT Async(const char *name, PVssAsync &async) {
    const HRESULT hr = Call(name);
    if (Succeeded(hr))
      async = std::make_unique<TFakeAsync>(W);
    return hr;
  }

  std::shared_ptr<TFakeVssWorld> W;
  std::vector<TVssSnapshotProp> FPending;
};

} // namespace

HRESULT TFakeVssProvider::CreateBackupComponents(PVssBackupComponents &components) {
  components = std::make_unique<TFakeBackupComponents>(FWorld);
  return S_OK;
}

bool TFakeVssProvider::GetVolumePathName(const QString &path, QString &mountPoint) const {
  // The longest mount point that starts the path wins: with "/" and "/data/", "/data/a.txt" gives
  // "/data/". Because mount points end with a slash, "/database/x" gives "/".
  mountPoint.clear();
  for (const TFakeVolume &volume : FWorld->Volumes)
    if (path.startsWith(volume.MountPoint) && volume.MountPoint.size() > mountPoint.size())
      mountPoint = volume.MountPoint;
  return !mountPoint.isEmpty();
}

// The mount point must match exactly, as GetVolumePathName returns it; an unknown one gives a null
// string.
QString TFakeVssProvider::GetVolumeGuidName(const QString &mountPoint) const {
  for (const TFakeVolume &volume : FWorld->Volumes)
    if (volume.MountPoint == mountPoint)
      return volume.VolumeName;
  return QString();
}

bool TFakeVssProvider::GetVolumePathNamesForVolumeName(const QString &volumeName,
                                                       QStringList &mountPoints) const {
  mountPoints.clear();
  // A volume listed under several mount points yields them all, in the order of the table.
  for (const TFakeVolume &volume : FWorld->Volumes)
    if (volume.VolumeName == volumeName)
      mountPoints.append(volume.MountPoint);
  return !mountPoints.isEmpty();
}

TVssFileDescInfo FileAt(const QString &path) {
  TVssFileDescInfo info;
  info.Path = path;
  info.Filespec = QStringLiteral("*");
  return info;
}

TVssComponentInfo Component(const QString &logicalPath, const QString &name,
                            const QStringList &paths, bool selectable) {
  TVssComponentInfo info;
  info.Type = VSS_CT_FILEGROUP;
  info.LogicalPath = logicalPath;
  info.ComponentName = name;
  info.Selectable = selectable;
  for (const QString &path : paths)
    info.Files.push_back(FileAt(path));
  return info;
}

TVssWriterMetadata Writer(const QString &name, int number,
                          std::vector<TVssComponentInfo> components) {
  TVssWriterMetadata writer;
  writer.WriterName = name;
  // The number, padded to 12 decimal digits, ends both ids, and the fourth group tells them apart:
  // 7 gives an instance id ending in 0000-000000000007 and a writer id ending in
  // 0001-000000000007. Writers with different numbers thus never share an id.
  writer.InstanceId =
      QUuid(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(number, 12, 10, QLatin1Char('0')));
  writer.WriterId =
      QUuid(QStringLiteral("{00000000-0000-0000-0001-%1}").arg(number, 12, 10, QLatin1Char('0')));
  writer.WriterRestore = VSS_WRE_ALWAYS;
  writer.Components = std::move(components);
  return writer;
}

} // namespace kelbrin::test
