#pragma once
// One shadow-copy attempt of a volume (TVolumeShadowCopy) with the selection
// of the writer components that go into the backup, and the worker that makes
// it (TVssThread, CreateVssThread). Logging and errors as VssUtils.h says.

#include "copyengine/VssUtils.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelbrin {

// One shadow-copy attempt: initialisation, writer metadata and component
// selection, the snapshot set, and the end of the backup with the writers.
// The backup-components object it holds (and with it the shadow copies) is
// released when the object is destroyed.
//
// Thread-safety: WriteLineToLog and the log properties may be used from any
// thread (lines are written whole); everything else by one thread at a time.
class TVolumeShadowCopy {
public:
  TVolumeShadowCopy();
  ~TVolumeShadowCopy();
  TVolumeShadowCopy(const TVolumeShadowCopy &) = delete;
  TVolumeShadowCopy &operator=(const TVolumeShadowCopy &) = delete;

  // Raises EVssError when the service is not available, EOleSysError when a
  // call fails.
  void Initialize(quint32 AContext, const QString &AXmlDoc, bool ADuringRestore);
  void InitializeWriterMetadata();
  void GatherWriterMetadata();
  void GatherWriterStatus();
  void ListWriterMetadata(bool bListDetailedInfo);
  void ListWriterStatus();
  // The selection of the writer components; the two lists may be absent.
  // Entries are writer names or ids, or a writer, ":" and a component's
  // FullPath.
  void SelectComponentsForBackup(const QStringList &ShadowSourceVolumes,
                                 const QStringList *ExcludedWriterAndComponentList = nullptr,
                                 const QStringList *IncludedWriterAndComponentList = nullptr);
  void CreateSnapshotSet(const QStringList &AVolumeList, const QStringList *AExcludedWriterList,
                         const QStringList *AIncludedWriterList, const QString &AOutXmlFile);
  void CreateSnapshotSet(const QString &AVolume);
  // Ends the backup with the writers; nothing to do before Initialize.
  void BackupComplete(bool succeeded);
  // Device name of the first shadow copy of the current set; empty before one.
  QString GetLastShadowDeviceName();
  // Runs Command with the arguments of Param (split with shell-like quoting)
  // and waits for it; a failure to start or a non-zero exit code raises.
  void ExecuteCommand(const QString &Command, const QString &Param);
  void QuerySnapshotSet(const QUuid &SnapshotSetID);
  void GetSnapshotProperties(const QUuid &SnapshotSetID);
  void DeleteAllSnapshots();
  void DeleteSnapshotSet(const QUuid &snapshotSetID);
  void DeleteOldestSnapshot(const QString &stringVolumeName);
  void DeleteSnapshot(const QUuid &snapshotID);
  // The backup-components document, as UTF-16 little-endian without a
  // byte-order mark; the file is replaced only when it was written whole.
  void SaveBackupComponentsDocument(const QString &AFileName);
  // One line (and a line end) when logging is on; flushed at once.
  void WriteLineToLog(const QString &s);

  QString LogFileName() const;
  void SetLogFileName(const QString &name);
  bool WriteLog() const;
  void SetWriteLog(bool value);
  // Called from the thread that runs the steps; the handler must be thread-safe.
  void SetOnStatusMessage(TOutputString handler);

  // Makes every wait of a running operation end: the operation is cancelled
  // and fails. Thread-safe; used to stop a worker that must not go on.
  void Abort();

  const TVssWriterList &WriterList() const { return FWriterList; }
  const QUuid &LatestSnapshotSetID() const { return FLatestSnapshotSetID; }
  const TGuidList &LatestSnapshotIdList() const { return FLatestSnapshotIdList; }
  bool DuringRestore() const { return FDuringRestore; }

private:
  void Check(HRESULT hr, const char *label);
  TOutputString LogSink();
  TVssBackupComponents &Components(const char *label);
  void ShowStep(int index, int flags = 0, const QString &arg = QString());
  void WaitAndCheckForAsyncOperation(PVssAsync async);
  void CheckSelectedWriterStatus();
  void AddToSnapshotSet(const QStringList &volumes);
  void PrepareForBackup();
  void DoSnapshotSet();
  void SetBackupSucceeded(bool succeeded);
  void PrintSnapshotProperties(const TVssSnapshotProp &prop);
  void DeleteShadowCopies(const QUuid &id, VSS_OBJECT_TYPE type, const char *label);

  void DiscoverDirectlyExcludedComponents(const QStringList *excludedList);
  void DiscoverComponentsOutsideShadowSet(const QStringList &shadowSourceVolumes);
  void DiscoverAllExcludedComponents();
  void DiscoverExcludedWriters();
  void DiscoverExplicitlyIncludedComponents();
  void SelectExplicitelyIncludedComponents();
  void VerifyIncludedComponent(const QString &entry);
  void VerifyIncludedWriter(const QString &entry);

  void OpenLogFile();
  void CloseLogFile();
  void WriteLogLineLocked(const QString &s);

  bool FDuringRestore = false;
  QStringList FLatestVolumeList;
  TGuidList FLatestSnapshotIdList;
  QUuid FLatestSnapshotSetID;
  PVssBackupComponents FVssBackupComponents;
  TOutputString FShowStatus;
  TVssWriterList FWriterList;
  quint32 FVssContext = VSS_CTX_BACKUP;
  std::atomic<bool> FAborted{false};

  mutable std::mutex FLogMutex; // guards the log fields below
  bool FWriteLog = false;
  QString FLogFileName;
  QFile FLogFile;
};

// The worker that makes the shadow copy of one volume. The owner configures
// it, starts it, waits until Done (WaitFor), then reads Success and
// ShadowDeviceName; after Done it may save the document and, at the end of
// the run, delete the shadow copy. Destroying the object aborts a running
// attempt, joins the worker and releases the shadow copy.
class TVssThread {
public:
  // drive: the mount point of the volume, with a trailing '/'. A thread that
  // is not created suspended starts at once.
  explicit TVssThread(const QString &ADrive, bool ASuspend = true);
  ~TVssThread();
  TVssThread(const TVssThread &) = delete;
  TVssThread &operator=(const TVssThread &) = delete;

  void Start();
  // The worker has finished (successfully or not). Thread-safe.
  bool Done() const;
  // Waits up to timeoutMs (negative: no limit) for Done; true when done.
  [[nodiscard]] bool WaitFor(int timeoutMs) const;
  // Read after Done.
  bool Success() const { return FSuccess; }
  const QString &ShadowDeviceName() const { return FShadowDeviceName; }
  // The message of the failure that ended the attempt (empty on success).
  const QString &ErrorText() const { return FErrorText; }
  const QString &Drive() const { return FDrive; }

  QString LogFileName() const;
  void SetLogFileName(const QString &name);
  bool WriteLog() const;
  void SetWriteLog(bool value);
  void SetOnStatusMessage(TOutputString handler);

  // In the calling thread. The last two only once Done (else EVssError).
  void WriteLineToLog(const QString &s);
  void SaveBackupComponentsDocument(const QString &AFileName);
  void DeleteShadowCopy();

private:
  void Execute();
  void RequireDone() const;

  std::unique_ptr<TVolumeShadowCopy> FVolumeShadowCopy;
  QString FDrive;
  QString FShadowDeviceName;
  QString FErrorText;
  bool FSuccess = false;

  mutable std::mutex FMutex;
  mutable std::condition_variable FDoneChanged;
  bool FStarted = false;
  bool FDone = false;
  std::thread FThread;
};

// Sets up the service's process-wide security (an already-made set-up counts
// as done when allowTooLate) and returns a suspended worker for drive; the
// caller starts it. Raises EOleSysError when the set-up fails.
std::unique_ptr<TVssThread> CreateVssThread(const QString &ADrive, bool AllowTooLate);

} // namespace kelbrin
