#pragma once
// Shadow copies of one volume: the writer metadata and the selection of the
// writer components that go into the backup (TVssWriter, TVssComponent,
// TVssFileDescriptor), one shadow-copy attempt (TVolumeShadowCopy) and the
// worker that makes it (TVssThread, CreateVssThread).
//
// Every step can be logged to the shadow-copy log and is reported as a status
// text. The log is UTF-8; each line ends with "\n", and the texts that hold
// line breaks of their own ("\r\n* WRITER ...") keep them as CR LF.
//
// Errors: a failing call of the service logs three lines ("ERROR : COM call
// ..." with its label, the code and its text) and raises EOleSysError with the
// code; a missing service raises EVssError. TVssThread catches both at the top
// of the worker and reports Success false with the text.

#include "copyengine/VssAPI.h"
#include "foundation/KlExceptions.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelbrin {

// A sink for one line of text (log lines, status texts).
using TOutputString = std::function<void(const QString &)>;
using TGuidList = std::vector<QUuid>;

// The shadow-copy service is not available on this system, or a step was
// asked at the wrong time or could not write its file. Code(): a Windows-style
// error number, 0 when none.
class EVssError : public EKlError {
public:
  using EKlError::EKlError;
};

// A failed call of the service; Code() is its HRESULT. An empty message is
// replaced by the system's text of the code, else "OLE error %.8x".
class EOleSysError : public EKlError {
public:
  EOleSysError(const QString &message, HRESULT code);
};

// The result check after every call of the service: a negative hr logs, when
// log is set, "ERROR : COM call "<label>" failed.", "- Returned HRESULT =
// $%.8x" and "- Error text: %s", then raises EOleSysError with the message
// label + " (" + error text + ")". An empty label is "<unknown>".
void CheckCom(HRESULT hr, const QString &label, const TOutputString &log);

// path with a trailing '/'; an empty path stays empty.
QString VssAddPathDelimiter(const QString &path);
// The volume name of the volume that holds path; false for an empty path or
// a path whose volume has no name.
[[nodiscard]] bool GetAffectedVolume(const QString &path, QString &volume);
// The shortest mount point of a volume name; false when it is not mounted.
[[nodiscard]] bool GetVolumeDisplayName(const QString &volumeName, QString &displayName);

// One file, database or log file of a writer or component.
class TVssFileDescriptor {
public:
  explicit TVssFileDescriptor(TOutputString writeLineToLog);
  // Takes the descriptor's values; a non-empty path is expanded (environment
  // references, trailing '/') into ExpandedPath, whose volume is
  // AffectedVolume (ExpandedPath itself when the volume has no name).
  void Initialize(const TVssFileDescInfo &fileDesc, VSS_DESCRIPTOR_TYPE typeParam);
  void Print() const;

  QString path;
  QString filespec;
  QString alternatePath;
  bool isRecursive = false;
  VSS_DESCRIPTOR_TYPE fdType = VSS_FDT_UNDEFINED;
  QString ExpandedPath;
  QString AffectedVolume;

private:
  TOutputString fWriteLineToLog;
};

// One component of a writer.
class TVssComponent {
public:
  explicit TVssComponent(TOutputString writeLineToLog);
  // From the writer's backup metadata: values, descriptors of its files,
  // databases and log files, and the distinct paths and volumes they touch.
  void Initialize(const QString &writerNameParam, const TVssComponentInfo &component);
  // From a restore document: type, name and logical path only.
  void Initialize(const QString &writerNameParam, const TVssRestoreComponentInfo &component);
  void Print(bool bListDetailedInfo) const;
  static QString GetStringFromComponentType(VSS_COMPONENT_TYPE eComponentType);
  // This component's FullPath is shorter than, and with a trailing '\' a
  // prefix (ignoring case) of, descendent's FullPath with a trailing '\'.
  bool IsAncestorOf(const TVssComponent &descendent) const;
  // Not excluded, and selectable or top-level.
  bool CanBeExplicitlyIncluded() const;

  VSS_COMPONENT_TYPE CompType = VSS_CT_UNDEFINED;
  bool IsSelectable = false;
  bool NotifyOnBackupComplete = false;
  bool IsTopLevel = false;
  bool IsExcluded = false;
  bool IsExplicitlyIncluded = false;
  // The logical path with a trailing '\' + name, always beginning with '\'
  // (a logical path names components, not files).
  QString FullPath;
  QString CompName;
  QString LogicalPath;
  QString WriterName;
  QString Caption;
  std::vector<std::unique_ptr<TVssFileDescriptor>> Descriptors;
  QStringList AffectedPaths;   // sorted, distinct
  QStringList AffectedVolumes; // sorted, distinct

private:
  TOutputString fWriteLineToLog;
};

// One writer with its excluded files and components.
class TVssWriter {
public:
  explicit TVssWriter(TOutputString writeLineToLog);
  void Initialize(const TVssWriterMetadata &metadata);
  // Replaces the components with those of a restore document, logging each.
  void
  InitializeComponentsForRestore(const std::vector<TVssRestoreComponentInfo> &writerComponents);
  void Print(bool bListDetailedInfo) const;
  static QString GetStringFromRestoreMethod(VSS_RESTOREMETHOD_ENUM eRestoreMethod);
  static QString GetStringFromRestoreConditions(VSS_WRITERRESTORE_ENUM eRestoreEnum);

  bool IsExcluded = false;
  bool supportsRestore = false;
  bool RebootRequiredAfterRestore = false;
  VSS_RESTOREMETHOD_ENUM RestoreMethod = VSS_RME_UNDEFINED;
  VSS_WRITERRESTORE_ENUM WriterRestoreConditions = VSS_WRE_UNDEFINED;
  std::vector<std::unique_ptr<TVssFileDescriptor>> ExcludedFiles;
  std::vector<std::unique_ptr<TVssComponent>> Components; // in the writer's order
  QString InstanceId;                                     // GUID text with braces
  QString WriterId;                                       // GUID text with braces
  QString WriterName;

private:
  void SetTopLevelFlags();
  TOutputString fWriteLineToLog;
};

using TVssWriterList = std::vector<std::unique_ptr<TVssWriter>>;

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
