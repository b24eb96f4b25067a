#pragma once
// The shadow-copy service as this program sees it: a provider that makes
// backup-components objects (one per shadow copy), the records in which the
// provider reports writers, their status and shadow copies, and the volume
// questions the component selection asks.
//
// This system does not lock files that other programs hold open, so a backup
// can read live files; the default provider therefore reports that shadow
// copies are not available (IsVssAvailable() false, CreateVssBackupComponents
// E_UNEXPECTED), and a run that asks for one takes the path of a failed shadow
// copy. A provider that can snapshot volumes (a file-system or volume-manager
// snapshot) is installed with SetVssProvider; tests install a fake there.
//
// Results are HRESULT values as the service defines them: 0 or more is
// success (S_FALSE included), a negative value a failure; the texts are
// GetVssErrorText (VssConsts.h).

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelbrin {

using HRESULT = std::int32_t;

constexpr HRESULT MakeHResult(std::uint32_t value) noexcept {
  return static_cast<HRESULT>(value);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
inline constexpr HRESULT E_CANCELLED = MakeHResult(0x800704C7u); // Windows error 1223
inline constexpr HRESULT RPC_E_TOO_LATE = MakeHResult(0x80010119u);
inline constexpr HRESULT VSS_S_ASYNC_PENDING = 0x00042309;
inline constexpr HRESULT VSS_S_ASYNC_FINISHED = 0x0004230A;
inline constexpr HRESULT VSS_S_ASYNC_CANCELLED = 0x0004230B;
inline constexpr HRESULT VSS_E_BAD_STATE = MakeHResult(0x80042301u);
inline constexpr HRESULT VSS_E_UNEXPECTED = MakeHResult(0x80042302u);
inline constexpr HRESULT VSS_E_OBJECT_NOT_FOUND = MakeHResult(0x80042308u);
inline constexpr HRESULT VSS_E_VOLUME_NOT_SUPPORTED = MakeHResult(0x8004230Cu);
inline constexpr HRESULT VSS_E_PROVIDER_VETO = MakeHResult(0x80042306u);
inline constexpr HRESULT VSS_E_FLUSH_WRITES_TIMEOUT = MakeHResult(0x80042313u);

constexpr bool Succeeded(HRESULT hr) noexcept {
  return hr >= 0;
}
constexpr bool Failed(HRESULT hr) noexcept {
  return hr < 0;
}

// Wait time of TVssAsync::Wait without a limit.
inline constexpr std::uint32_t VssWaitInfinite = 0xFFFFFFFFu;

// Snapshot context and shadow-copy attributes (bits).
inline constexpr std::uint32_t VSS_CTX_BACKUP = 0;
inline constexpr std::uint32_t VSS_VOLSNAP_ATTR_PERSISTENT = 0x1;
inline constexpr std::uint32_t VSS_VOLSNAP_ATTR_CLIENT_ACCESSIBLE = 0x4;
inline constexpr std::uint32_t VSS_VOLSNAP_ATTR_NO_AUTO_RELEASE = 0x8;
inline constexpr std::uint32_t VSS_VOLSNAP_ATTR_NO_WRITERS = 0x10;
inline constexpr std::uint32_t VSS_VOLSNAP_ATTR_TRANSPORTABLE = 0x20;
inline constexpr std::uint32_t VSS_VOLSNAP_ATTR_HARDWARE_ASSISTED = 0x10000;
inline constexpr std::uint32_t VSS_VOLSNAP_ATTR_DIFFERENTIAL = 0x20000;
inline constexpr std::uint32_t VSS_VOLSNAP_ATTR_PLEX = 0x40000;
inline constexpr std::uint32_t VSS_VOLSNAP_ATTR_IMPORTED = 0x80000;
inline constexpr std::uint32_t VSS_VOLSNAP_ATTR_EXPOSED_LOCALLY = 0x100000;
inline constexpr std::uint32_t VSS_VOLSNAP_ATTR_EXPOSED_REMOTELY = 0x200000;
inline constexpr std::uint32_t VSS_VOLSNAP_ATTR_DELAYED_POSTSNAPSHOT = 0x1000000;

// The service's enumerations, with its own values.
enum VSS_DESCRIPTOR_TYPE : int {
  VSS_FDT_UNDEFINED = 0,
  VSS_FDT_EXCLUDE_FILES = 1,
  VSS_FDT_FILELIST = 2,
  VSS_FDT_DATABASE = 3,
  VSS_FDT_DATABASE_LOG = 4
};

enum VSS_COMPONENT_TYPE : int { VSS_CT_UNDEFINED = 0, VSS_CT_DATABASE = 1, VSS_CT_FILEGROUP = 2 };

enum VSS_RESTOREMETHOD_ENUM : int {
  VSS_RME_UNDEFINED = 0,
  VSS_RME_RESTORE_IF_NOT_THERE = 1,
  VSS_RME_RESTORE_IF_CAN_REPLACE = 2,
  VSS_RME_STOP_RESTORE_START = 3,
  VSS_RME_RESTORE_TO_ALTERNATE_LOCATION = 4,
  VSS_RME_RESTORE_AT_REBOOT = 5,
  VSS_RME_RESTORE_AT_REBOOT_IF_CANNOT_REPLACE = 6,
  VSS_RME_CUSTOM = 7,
  VSS_RME_RESTORE_STOP_START = 8
};

enum VSS_WRITERRESTORE_ENUM : int {
  VSS_WRE_UNDEFINED = 0,
  VSS_WRE_NEVER = 1,
  VSS_WRE_IF_REPLACE_FAILS = 2,
  VSS_WRE_ALWAYS = 3
};

enum VSS_BACKUP_TYPE : int { VSS_BT_FULL = 1, VSS_BT_COPY = 5 };

enum VSS_OBJECT_TYPE : int {
  VSS_OBJECT_NONE = 1,
  VSS_OBJECT_SNAPSHOT_SET = 2,
  VSS_OBJECT_SNAPSHOT = 3
};

// Writer states (TVssWriterStatusInfo::State); 6 to 14 are failed states.
enum : int {
  VSS_WS_STABLE = 1,
  VSS_WS_WAITING_FOR_FREEZE = 2,
  VSS_WS_WAITING_FOR_THAW = 3,
  VSS_WS_WAITING_FOR_POST_SNAPSHOT = 4,
  VSS_WS_WAITING_FOR_BACKUP_COMPLETE = 5,
  VSS_WS_FAILED_AT_IDENTIFY = 6,
  VSS_WS_FAILED_AT_PREPARE_BACKUP = 7,
  VSS_WS_FAILED_AT_PREPARE_SNAPSHOT = 8,
  VSS_WS_FAILED_AT_FREEZE = 9,
  VSS_WS_FAILED_AT_THAW = 10,
  VSS_WS_FAILED_AT_POST_SNAPSHOT = 11,
  VSS_WS_FAILED_AT_BACKUP_COMPLETE = 12,
  VSS_WS_FAILED_AT_PRE_RESTORE = 13,
  VSS_WS_FAILED_AT_POST_RESTORE = 14
};

// One file, database or log file of a writer or component. Path may hold
// environment references ("%NAME%").
struct TVssFileDescInfo {
  QString Path;
  QString Filespec;
  QString AlternateLocation;
  bool Recursive = false;
};

// One component as the writer's metadata describes it for a backup.
struct TVssComponentInfo {
  VSS_COMPONENT_TYPE Type = VSS_CT_UNDEFINED;
  QString LogicalPath; // writer's own path of components, '\'-separated
  QString ComponentName;
  QString Caption;
  bool Selectable = false;
  bool NotifyOnBackupComplete = false;
  std::vector<TVssFileDescInfo> Files;
  std::vector<TVssFileDescInfo> Databases;
  std::vector<TVssFileDescInfo> DatabaseLogFiles;
};

// One component as a restore document names it.
struct TVssRestoreComponentInfo {
  VSS_COMPONENT_TYPE Type = VSS_CT_UNDEFINED;
  QString LogicalPath;
  QString ComponentName;
};

// The metadata of one writer.
struct TVssWriterMetadata {
  QUuid InstanceId;
  QUuid WriterId;
  QString WriterName;
  VSS_RESTOREMETHOD_ENUM RestoreMethod = VSS_RME_UNDEFINED;
  VSS_WRITERRESTORE_ENUM WriterRestore = VSS_WRE_UNDEFINED;
  bool RebootRequired = false;
  std::vector<TVssFileDescInfo> ExcludeFiles;
  std::vector<TVssComponentInfo> Components;
};

// The status one writer reported.
struct TVssWriterStatusInfo {
  QUuid InstanceId;
  QUuid WriterId;
  QString WriterName;
  int State = VSS_WS_STABLE;
  HRESULT Failure = S_OK;
};

// The properties of one shadow copy.
struct TVssSnapshotProp {
  QUuid SnapshotId;
  QUuid SnapshotSetId;
  qint32 SnapshotsCount = 0;
  QString SnapshotDeviceObject; // where the copy's files are read
  QString OriginalVolumeName;
  QString OriginatingMachine;
  QString ServiceMachine;
  QString ExposedName;
  QString ExposedPath;
  QUuid ProviderId;
  qint32 SnapshotAttributes = 0;
  qint64 CreationTimestamp = 0; // UTC, 100-ns ticks since 1601
  int Status = 0;
};

// A running operation of the service. Not thread-safe: used by the thread
// that started it.
class TVssAsync {
public:
  virtual ~TVssAsync() = default;
  // Waits up to timeoutMs (VssWaitInfinite: no limit): S_OK when the
  // operation has ended, VSS_S_ASYNC_PENDING when it still runs, a failure
  // when waiting failed.
  virtual HRESULT Wait(std::uint32_t timeoutMs) = 0;
  // status := the operation's own result (VSS_S_ASYNC_FINISHED,
  // VSS_S_ASYNC_PENDING, VSS_S_ASYNC_CANCELLED or a failure).
  virtual HRESULT QueryStatus(HRESULT &status) = 0;
  // Asks the operation to stop; it then ends with VSS_S_ASYNC_CANCELLED.
  virtual HRESULT Cancel() = 0;
};
using PVssAsync = std::unique_ptr<TVssAsync>;

// One backup-components object: the state of one shadow-copy attempt, from
// initialisation to the end of the backup. Releasing it releases the shadow
// copies it created. Used by one thread at a time.
class TVssBackupComponents {
public:
  virtual ~TVssBackupComponents() = default;

  virtual HRESULT InitializeForBackup(const QString &xmlDoc) = 0;
  virtual HRESULT InitializeForRestore(const QString &xmlDoc) = 0;
  virtual HRESULT SetContext(std::uint32_t context) = 0;
  virtual HRESULT SetBackupState(bool selectComponents, bool backupBootableSystemState,
                                 VSS_BACKUP_TYPE backupType, bool partialFileSupport) = 0;

  virtual HRESULT GatherWriterMetadata(PVssAsync &async) = 0;
  virtual HRESULT GetWriterMetadataCount(quint32 &count) = 0;
  virtual HRESULT GetWriterMetadata(quint32 index, TVssWriterMetadata &metadata) = 0;
  virtual HRESULT GatherWriterStatus(PVssAsync &async) = 0;
  virtual HRESULT GetWriterStatusCount(quint32 &count) = 0;
  virtual HRESULT GetWriterStatus(quint32 index, TVssWriterStatusInfo &status) = 0;

  virtual HRESULT AddComponent(const QUuid &instanceId, const QUuid &writerId,
                               VSS_COMPONENT_TYPE type, const QString &logicalPath,
                               const QString &componentName) = 0;
  virtual HRESULT StartSnapshotSet(QUuid &snapshotSetId) = 0;
  virtual HRESULT AddToSnapshotSet(const QString &volumeName, const QUuid &providerId,
                                   QUuid &snapshotId) = 0;
  virtual HRESULT PrepareForBackup(PVssAsync &async) = 0;
  virtual HRESULT DoSnapshotSet(PVssAsync &async) = 0;

  // All shadow copies of the system; S_FALSE when there are none.
  virtual HRESULT Query(std::vector<TVssSnapshotProp> &snapshots) = 0;
  virtual HRESULT GetSnapshotProperties(const QUuid &snapshotId, TVssSnapshotProp &prop) = 0;
  virtual HRESULT DeleteSnapshots(const QUuid &sourceId, VSS_OBJECT_TYPE sourceType,
                                  bool forceDelete, qint32 &deletedCount,
                                  QUuid &nonDeletedSnapshotId) = 0;

  virtual HRESULT SaveAsXml(QString &xml) = 0;

  virtual HRESULT GetWriterComponentsCount(quint32 &count) = 0;
  virtual HRESULT SetBackupSucceeded(const QUuid &instanceId, const QUuid &writerId,
                                     VSS_COMPONENT_TYPE type, const QString &logicalPath,
                                     const QString &componentName, bool succeeded) = 0;
  virtual HRESULT BackupComplete(PVssAsync &async) = 0;
};
using PVssBackupComponents = std::unique_ptr<TVssBackupComponents>;

// The installed shadow-copy provider. Thread-safe: called from the run's
// thread and from shadow-copy workers.
//
// Volumes: a volume is known by its volume name ("\\?\Volume{<uuid>}\" for
// the system's volumes); its mount points are the folders where it is
// mounted, with a trailing '/'. The volume functions have the system's
// answers by default; a provider with volumes of its own overrides them.
class TVssProvider {
public:
  virtual ~TVssProvider() = default;
  virtual bool IsAvailable() const = 0;
  // The process-wide security set-up of the service; S_OK where there is none.
  virtual HRESULT InitializeSecurity();
  virtual HRESULT CreateBackupComponents(PVssBackupComponents &components) = 0;

  // The mount point of the file system that holds path (trailing '/').
  [[nodiscard]] virtual bool GetVolumePathName(const QString &path, QString &mountPoint) const;
  // The volume name of the volume mounted at mountPoint; empty when unknown.
  virtual QString GetVolumeGuidName(const QString &mountPoint) const;
  // The mount points of a volume name; false when it is not mounted.
  [[nodiscard]] virtual bool GetVolumePathNamesForVolumeName(const QString &volumeName,
                                                             QStringList &mountPoints) const;
};

// The provider of this system: shadow copies are not available.
class TNoVssProvider : public TVssProvider {
public:
  bool IsAvailable() const override { return false; }
  HRESULT CreateBackupComponents(PVssBackupComponents &components) override;
};

// The installed provider (TNoVssProvider unless another was installed).
std::shared_ptr<TVssProvider> VssProvider();
// Installs a provider for the whole process; nullptr reinstalls the default.
// Objects already created keep theirs.
void SetVssProvider(std::shared_ptr<TVssProvider> provider);

// Shadow copies can be made on this system (the task editor offers the
// option only then).
bool IsVssAvailable();
// A new backup-components object of the installed provider; the out
// reference is cleared first. E_UNEXPECTED when no provider is available.
HRESULT CreateVssBackupComponents(PVssBackupComponents &components);
// Clears a properties record (kept for callers that free what they queried).
void VssFreeSnapshotProperties(TVssSnapshotProp &prop);

// Cluster shared volumes do not exist on this system: each answers false and
// leaves its out value empty.
bool ClusterIsPathOnSharedVolume(const QString &path);
bool ClusterGetVolumePathName(const QString &path, QString &volumePath);
bool ClusterGetVolumeNameForVolumeMountPoint(const QString &mountPoint, QString &volumeName);

// GUID text as the service writes it: upper case with braces,
// "{6B29FC40-CA47-1067-B31D-00DD010662DA}".
QString GuidToString(const QUuid &id);
// The GUID of a text with or without braces; null for anything else.
QUuid StringToGuid(const QString &text);

} // namespace kelbrin
