/*
 * Drives a volume shadow copy backup from the first contact with the service to the final report,
 * and runs it for one drive on a worker thread. Initialize comes first, then CreateSnapshotSet,
 * which gathers writers, selects components, adds volumes and takes the snapshot; BackupComplete
 * ends the backup. Results pass through Check, and long operations through
 * WaitAndCheckForAsyncOperation, which also watches the abort flag. FWriterList and
 * FLatestSnapshotIdList carry the selection and the snapshot ids from step to step. FLogMutex
 * guards the log and the status handler, while TVssThread publishes the outcome under its own
 * FMutex.
 */
#include "copyengine/VssShadowCopy.h"

#include "copyengine/VssConsts.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinExecute.h"
#include "platform/AtomicFile.h"
#include "platform/SysErrors.h"
#include "platform/TextCompare.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QtEndian>
#include <algorithm>

namespace kelbrin {

namespace {

// How often a wait for a running operation looks at the abort flag.
constexpr std::uint32_t AbortPollMs = 200;

// Flags of ShowStep: an empty log line before, after the step's line.
constexpr int ssLineBefore = 1;
// The two flags are separate bits, so they can be combined: 3 asks for an empty line on both
// sides.
constexpr int ssLineAfter = 2;

// Dividing by 10000 turns 100-ns ticks into milliseconds and drops the rest. For
// 116444736010000000 the difference is 10000000 ticks, that is 1000 ms, which gives 1970-01-01
// 00:00:01 UTC.
QDateTime FileTimeToDateTime(qint64 fileTime) {
  // 100-ns ticks from 1601-01-01 to 1970-01-01.
  constexpr qint64 UnixEpochTicks = 116444736000000000LL;
  return QDateTime::fromMSecsSinceEpoch((fileTime - UnixEpochTicks) / 10000, Qt::UTC);
}

// In the user's private temporary folder; empty (no log) when there is none.
QString DefaultLogFileName() {
  // The file name is appended without a separator, so the folder text has to end with one.
  const QString folder = GetTempDir();
  return folder.isEmpty() ? QString() : folder + QStringLiteral("VssUtils.log");
}

// Writes two bytes for each UTF-16 unit, low byte first, whatever the byte order of the machine:
// "A" becomes 41 00. No byte order mark is put in front, and a surrogate pair simply takes four
// bytes.
QByteArray Utf16LittleEndian(const QString &text) {
  // Left uninitialized because the loop below fills both bytes of each unit.
  QByteArray bytes(text.size() * 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i)
    qToLittleEndian<quint16>(text.at(i).unicode(), bytes.data() + 2 * i);
  return bytes;
}

// Each word brings its own leading space, so the pieces can be joined in any combination. With no
// attribute set the result is " Auto_Release".
QString SnapshotAttributesText(qint32 attributes) {
  const auto has = [attributes](std::uint32_t bit) {
    return (static_cast<std::uint32_t>(attributes) & bit) != 0;
  };
  QString text;
  if (has(VSS_VOLSNAP_ATTR_TRANSPORTABLE))
    text += QStringLiteral(" Transportable");
  // The one attribute that is reported in both states, so the text is never empty.
  text += has(VSS_VOLSNAP_ATTR_NO_AUTO_RELEASE) ? QStringLiteral(" No_Auto_Release")
                                                : QStringLiteral(" Auto_Release");
  if (has(VSS_VOLSNAP_ATTR_PERSISTENT))
    text += QStringLiteral(" Persistent");
  if (has(VSS_VOLSNAP_ATTR_CLIENT_ACCESSIBLE))
    text += QStringLiteral(" Client_accessible");
  if (has(VSS_VOLSNAP_ATTR_HARDWARE_ASSISTED))
    text += QStringLiteral(" Hardware");
  if (has(VSS_VOLSNAP_ATTR_NO_WRITERS))
    text += QStringLiteral(" No_Writers");
  if (has(VSS_VOLSNAP_ATTR_IMPORTED))
    text += QStringLiteral(" Imported");
  if (has(VSS_VOLSNAP_ATTR_PLEX))
    text += QStringLiteral(" Plex");
  if (has(VSS_VOLSNAP_ATTR_DIFFERENTIAL))
    text += QStringLiteral(" Differential");
  return text;
}

// Names of writers and components as the included and excluded lists hold them.

bool ListHolds(const QStringList &list, const QString &text) {
  // QStringList::contains compares complete entries, so part of a name does not match.
  return list.contains(text, Qt::CaseInsensitive);
}

// The three names a list entry may use for a writer.
QStringList WriterNames(const TVssWriter &writer) {
  return {writer.WriterName, writer.WriterId, writer.InstanceId};
}

// Used for entries without a colon. Name, writer id and instance id are equally good; the first
// that fits ends the search.
bool WriterMatches(const TVssWriter &writer, const QString &entry) {
  for (const QString &name : WriterNames(writer))
    if (SameText(name, entry))
      return true;
  return false;
}

// Builds the three possible spellings of the component and compares each with the entry. The path
// has to be complete: for the FullPath "\Db\Log" an entry "W:\Db" does not match.
bool ComponentMatches(const TVssWriter &writer, const TVssComponent &component,
                      const QString &entry) {
  for (const QString &name : WriterNames(writer))
    if (SameText(name + QLatin1Char(':') + component.FullPath, entry))
      return true;
  return false;
}

// An empty list gives false, so nothing counts as listed.
bool ComponentListed(const QStringList &list, const TVssWriter &writer,
                     const TVssComponent &component) {
  for (const QString &entry : list)
    if (ComponentMatches(writer, component, entry))
      return true;
  return false;
}

QString Fmt(const char *format, std::initializer_list<TFormatArg> args) {
  return SafeFormat(QString::fromUtf8(format), args);
}

} // namespace

// ---- TVolumeShadowCopy: construction and log ----

TVolumeShadowCopy::TVolumeShadowCopy() : FLogFileName(DefaultLogFileName()) {}

// The log is closed first, so lines written during the rest of the teardown are dropped. The lock
// ends with its block, because the writers hold a log callback that takes the same mutex. They are
// cleared before the service object is released.
TVolumeShadowCopy::~TVolumeShadowCopy() {
  {
    std::lock_guard lock(FLogMutex);
    CloseLogFile();
  }
  FWriterList.clear();
  FVssBackupComponents.reset();
}

// The caller must hold FLogMutex. FWriteLog ends up telling whether the log is really open: an
// empty name or a failed open turns logging off without an error. A log that is already open stays
// as it is.
void TVolumeShadowCopy::OpenLogFile() {
  if (FLogFile.isOpen())
    return;
  FLogFile.setFileName(FLogFileName);
  // Asked before the open, since opening for append creates a missing file and the answer would
  // then be true each time.
  const bool existed = QFileInfo::exists(FLogFileName);
  if (FLogFileName.isEmpty() || !FLogFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
    FWriteLog = false;
    return;
  }
  // Must be set before the line below, because WriteLogLineLocked drops text while the flag is
  // false. The empty line separates this run from what an existing file already holds.
  FWriteLog = true;
  if (existed)
    WriteLogLineLocked(QString());
}

// The caller must hold FLogMutex. Closing a log that is not open just clears the flag.
void TVolumeShadowCopy::CloseLogFile() {
  if (FLogFile.isOpen())
    FLogFile.close();
  FWriteLog = false;
}

// For callers that already hold FLogMutex; others use WriteLineToLog. The text is stored as UTF-8
// and flushed line by line, so the file is up to date while a long operation is still running.
void TVolumeShadowCopy::WriteLogLineLocked(const QString &s) {
  if (!FWriteLog || !FLogFile.isOpen())
    return;
  // A line that cannot be written is lost; the shadow copy does not depend on it.
  (void)FLogFile.write((s + QLatin1Char('\n')).toUtf8());
  (void)FLogFile.flush();
}

// Takes the lock for one line, so lines from several threads do not mix, but two calls in a row
// may have another thread's line between them.
void TVolumeShadowCopy::WriteLineToLog(const QString &s) {
  std::lock_guard lock(FLogMutex);
  WriteLogLineLocked(s);
}

QString TVolumeShadowCopy::LogFileName() const {
  std::lock_guard lock(FLogMutex);
  return FLogFileName;
}

// Moves an open log to the new file: the old one is closed under its old name before the name
// changes. If the new file cannot be opened, logging is off afterwards. With a closed log the name
// is only kept for the next open.
void TVolumeShadowCopy::SetLogFileName(const QString &name) {
  std::lock_guard lock(FLogMutex);
  if (FLogFile.isOpen() && name != FLogFileName) {
    CloseLogFile();
    FLogFileName = name;
    OpenLogFile();
  } else {
    FLogFileName = name;
  }
}

bool TVolumeShadowCopy::WriteLog() const {
  std::lock_guard lock(FLogMutex);
  return FWriteLog;
}

// Asking for the log does not guarantee it; WriteLog tells afterwards whether the file could be
// opened.
void TVolumeShadowCopy::SetWriteLog(bool value) {
  std::lock_guard lock(FLogMutex);
  if (value)
    OpenLogFile();
  else
    CloseLogFile();
}

// Can be called while a backup runs, because ShowStep copies the handler under the same lock. A
// step that has already taken its copy still calls the old handler.
void TVolumeShadowCopy::SetOnStatusMessage(TOutputString handler) {
  std::lock_guard lock(FLogMutex);
  FShowStatus = std::move(handler);
}

// Sets a flag and returns at once; WaitAndCheckForAsyncOperation notices it at its next poll.
// Nothing in this class's code here resets the flag, so later waits of this object are cancelled
// as well.
void TVolumeShadowCopy::Abort() {
  FAborted = true;
}

// The returned function holds a plain pointer to this object and must not outlive it. The writers
// that receive it are owned by FWriterList, which the destructor clears.
TOutputString TVolumeShadowCopy::LogSink() {
  return [this](const QString &s) { WriteLineToLog(s); };
}

// The label names the method and the service call in the log. Callers go on to use the results
// right after this call, so it must not return for a failing code.
void TVolumeShadowCopy::Check(HRESULT hr, const char *label) {
  CheckCom(hr, QString::fromLatin1(label), LogSink());
}

// The common way to the service object. Before a successful Initialize there is none, and the call
// ends as E_UNEXPECTED under the caller's label, ahead of any use of the null pointer.
TVssBackupComponents &TVolumeShadowCopy::Components(const char *label) {
  if (!FVssBackupComponents)
    Check(E_UNEXPECTED, label);
  return *FVssBackupComponents;
}

// Reports one step twice: in English to the log, translated to the status handler. The argument
// matters for steps 17 and 18 only, whose texts hold a "%s"; it is ignored for the others.
void TVolumeShadowCopy::ShowStep(int index, int flags, const QString &arg) {
  QString logText = VssStatusLogText(index);
  QString statusText = VssStatusText(index);
  if (index == vssQuerySet || index == vssCreateSet) {
    logText = SafeFormat(logText, {arg});
    statusText = SafeFormat(statusText, {arg});
  }
  // The handler is copied under the lock and called after it is released. A handler that writes to
  // the log or sets another handler takes FLogMutex itself and would otherwise block.
  TOutputString status;
  {
    std::lock_guard lock(FLogMutex);
    if (flags & ssLineBefore)
      WriteLogLineLocked(QString());
    WriteLogLineLocked(logText);
    if (flags & ssLineAfter)
      WriteLogLineLocked(QString());
    status = FShowStatus;
  }
  if (status)
    status(statusText);
}

// ---- TVolumeShadowCopy: initialisation and writers ----

void TVolumeShadowCopy::Initialize(quint32 AContext, const QString &AXmlDoc, bool ADuringRestore) {
  WriteLineToLog(QString());
  // Tested before the first service call, so that a system without the service gives the user a
  // readable, translated message and not a bare result code.
  if (!IsVssAvailable())
    throw EVssError(VssStatusText(vssNotAvailable));
  ShowStep(vssInitComponents);
  const char *createLabel = "TVolumeShadowCopy.Initialize:CreateVssBackupComponents";
  // Fills FVssBackupComponents, which the Components call below needs.
  Check(CreateVssBackupComponents(FVssBackupComponents), createLabel);
  TVssBackupComponents &components = Components(createLabel);
  // Remembered for VerifyIncludedComponent, which accepts more during a restore.
  FDuringRestore = ADuringRestore;
  // The service wants one of the two initializations before the context and the backup state are
  // set, so the calls below cannot be moved above this.
  if (ADuringRestore)
    Check(components.InitializeForRestore(AXmlDoc),
          "TVolumeShadowCopy.Initialize:VssBackupComponents.InitializeForRestore");
  else
    Check(components.InitializeForBackup(AXmlDoc),
          "TVolumeShadowCopy.Initialize:VssBackupComponents.InitializeForBackup");
  // Kept because later steps branch on its bits: whether writers take part, whether the copy is
  // transportable, and whether the work after the snapshot is delayed.
  FVssContext = AContext;
  // Zero is the service's default backup context, so nothing needs to be set for it.
  if (AContext != 0)
    Check(components.SetContext(AContext),
          "TVolumeShadowCopy.Initialize:VssBackupComponents.SetContext");
  // Announces a backup by selected components, without bootable system state and without partial
  // files. The copy type leaves the writers' backup history alone, so other backup schedules are
  // not disturbed.
  Check(components.SetBackupState(true, false, VSS_BT_COPY, false),
        "TVolumeShadowCopy.Initialize:VssBackupComponents.SetBackupState");
}

// Turns an operation running in the service into a plain blocking call: it returns when the work
// succeeded and raises an error when it failed, was cancelled or was aborted. It takes over the
// operation object from its caller.
void TVolumeShadowCopy::WaitAndCheckForAsyncOperation(PVssAsync async) {
  const char *waitLabel = "TVolumeShadowCopy.WaitAndCheckForAsyncOperation:Async.Wait";
  WriteLineToLog(QStringLiteral("  => Waiting for the asynchronous operation to finish ..."));
  // A call can report success and still deliver no operation; that is treated as an error before
  // the loop uses it.
  if (!async)
    Check(E_UNEXPECTED, waitLabel);
  // No time limit of its own: the operation's own time-outs end it. Only an
  // abort by the owner ends the wait early.
  for (;;) {
    // Looked at before each wait, so an abort requested earlier ends the operation without waiting
    // once. The result of Cancel does not matter, as the method leaves with E_CANCELLED either
    // way.
    if (FAborted) {
      (void)async->Cancel();
      Check(E_CANCELLED, waitLabel);
    }
    // Waits in slices of 200 ms. An unfinished operation answers VSS_S_ASYNC_PENDING, which is a
    // success code (0x00042309): it passes Check and sends the loop round again.
    const HRESULT hr = async->Wait(AbortPollMs);
    Check(hr, waitLabel);
    if (hr != VSS_S_ASYNC_PENDING)
      break;
  }
  // Two results are involved: that of the query itself and that of the finished operation, which
  // the query puts into status. Both are checked, since a successful query can report a failed
  // operation.
  HRESULT status = S_OK;
  Check(async->QueryStatus(status),
        "TVolumeShadowCopy.WaitAndCheckForAsyncOperation:Async.QueryStatus");
  // An operation that was cancelled did not do its work.
  if (status == VSS_S_ASYNC_CANCELLED)
    status = E_CANCELLED;
  Check(status, "TVolumeShadowCopy.WaitAndCheckForAsyncOperation:Async.QueryStatus:hrReturned");
}

// Rebuilds FWriterList from the metadata that the service has gathered, so GatherWriterMetadata
// calls it once its wait is over.
void TVolumeShadowCopy::InitializeWriterMetadata() {
  ShowStep(vssInitMetadata);
  const char *countLabel =
      "TVolumeShadowCopy.InitializeWriterMetadata:VssBackupComponents.GetWriterMetadataCount";
  TVssBackupComponents &components = Components(countLabel);
  quint32 count = 0;
  Check(components.GetWriterMetadataCount(count), countLabel);
  // Without this a second gathering would add the same writers again. It also discards the
  // exclusion and inclusion marks of an earlier selection.
  FWriterList.clear();
  for (quint32 i = 0; i < count; ++i) {
    TVssWriterMetadata metadata;
    Check(components.GetWriterMetadata(i, metadata),
          "TVolumeShadowCopy.InitializeWriterMetadata:VssBackupComponents.GetWriterMetadata");
    auto writer = std::make_unique<TVssWriter>(LogSink());
    writer->Initialize(metadata);
    FWriterList.push_back(std::move(writer));
  }
}

// The list is filled after the wait, because the writers answer asynchronously and the count is
// not available before.
void TVolumeShadowCopy::GatherWriterMetadata() {
  const char *label =
      "TVolumeShadowCopy.GatherWriterMetadata:VssBackupComponents.GatherWriterMetadata";
  ShowStep(vssGatherMetadata);
  PVssAsync async;
  Check(Components(label).GatherWriterMetadata(async), label);
  WaitAndCheckForAsyncOperation(std::move(async));
  InitializeWriterMetadata();
}

// Asks the writers for their current state; GetWriterStatus reads what this collected. States move
// on during a backup, so the checks gather anew each time.
void TVolumeShadowCopy::GatherWriterStatus() {
  const char *label = "TVolumeShadowCopy.GatherWriterStatus:ssBackupComponents.GatherWriterStatus";
  ShowStep(vssGatherStatus);
  PVssAsync async;
  Check(Components(label).GatherWriterStatus(async), label);
  WaitAndCheckForAsyncOperation(std::move(async));
}

// Prints what FWriterList holds in memory without asking the service; before GatherWriterMetadata
// just the heading appears.
void TVolumeShadowCopy::ListWriterMetadata(bool bListDetailedInfo) {
  WriteLineToLog(QStringLiteral("Listing writer metadata ..."));
  for (const auto &writer : FWriterList)
    writer->Print(bListDetailedInfo);
}

// Lists the result of the latest GatherWriterStatus and does not gather by itself, so that has to
// be called before.
void TVolumeShadowCopy::ListWriterStatus() {
  WriteLineToLog(QStringLiteral("Listing writer status ..."));
  TVssBackupComponents &components = Components("");
  quint32 count = 0;
  Check(components.GetWriterStatusCount(count), "");
  WriteLineToLog(Fmt("- Number of writers that responded: %u", {count}));
  for (quint32 i = 0; i < count; ++i) {
    TVssWriterStatusInfo status;
    Check(components.GetWriterStatus(i, status), "");
    WriteLineToLog(Fmt("\r\n* WRITER \"%s\"\r\n   - Status: %d (%s)\r\n   - Writer Failure code: "
                       "$%.8x (%s)\r\n   - Writer ID: %s\r\n   - Instance ID: %s",
                       {status.WriterName, status.State, GetWriterStateText(status.State),
                        status.Failure, GetVssErrorText(status.Failure),
                        GuidToString(status.WriterId), GuidToString(status.InstanceId)}));
  }
}

// Stops the backup when a writer that takes part in it has failed. Called after the preparation,
// the snapshot and the completion, as a writer can fail in each of these phases while the
// operation itself reports success.
void TVolumeShadowCopy::CheckSelectedWriterStatus() {
  // A context without writers has no states to look at, and gathering them would serve nothing.
  if (FVssContext & VSS_VOLSNAP_ATTR_NO_WRITERS)
    return;
  GatherWriterStatus();
  const char *countLabel =
      "TVolumeShadowCopy.CheckSelectedWriterStatus:VssBackupComponents.GetWriterStatusCount";
  TVssBackupComponents &components = Components(countLabel);
  quint32 count = 0;
  Check(components.GetWriterStatusCount(count), countLabel);
  for (quint32 i = 0; i < count; ++i) {
    TVssWriterStatusInfo status;
    Check(components.GetWriterStatus(i, status),
          "TVolumeShadowCopy.CheckSelectedWriterStatus:VssBackupComponents.GetWriterStatus");
    const QString instanceId = GuidToString(status.InstanceId);
    // Writers are matched by instance id, because several instances can share one writer id. An
    // excluded writer, or one missing from FWriterList, does not count as selected.
    const bool selected = std::any_of(FWriterList.cbegin(), FWriterList.cend(), [&](const auto &w) {
      return !w->IsExcluded && SameText(w->InstanceId, instanceId);
    });
    // A failed writer outside the selection is passed over; its data is not in this backup. States
    // 1 to 5 are stable or waiting and are no failure.
    if (!selected || !IsFailedWriterState(status.State))
      continue;
    WriteLineToLog(
        Fmt("ERROR : Selected writer \"%s\" is in failed state!\r\nStatus: %d "
            "(%s)\r\nWriter Failure code : $%.8x\r\nWriter ID : {%s}\r\nInstance ID : {%s}",
            {status.WriterName, status.State, GetWriterStateText(status.State), status.Failure,
             GuidToString(status.WriterId), instanceId}));
    throw EOleSysError(QString(), status.State);
  }
}

// ---- TVolumeShadowCopy: the snapshot set ----

void TVolumeShadowCopy::CreateSnapshotSet(const QStringList &AVolumeList,
                                          const QStringList *AExcludedWriterList,
                                          const QStringList *AIncludedWriterList,
                                          const QString &AOutXmlFile) {
  // Decides for the whole method whether writers take part. Without them there is nothing to
  // select or prepare, and the volumes are copied just as they are at that moment.
  const bool withWriters = (FVssContext & VSS_VOLSNAP_ATTR_NO_WRITERS) == 0;
  // Done before the set is started, so an included entry that fails its check throws while no set
  // is open yet.
  if (withWriters) {
    GatherWriterMetadata();
    SelectComponentsForBackup(AVolumeList, AExcludedWriterList, AIncludedWriterList);
  }
  const char *startLabel =
      "TVolumeShadowCopy.CreateSnapshotSet:VssBackupComponents.StartSnapshotSet";
  // Stores the id of the new set, which the status line and the final query use.
  Check(Components(startLabel).StartSnapshotSet(FLatestSnapshotSetID), startLabel);
  ShowStep(vssCreateSet, 0, GuidToString(FLatestSnapshotSetID));
  AddToSnapshotSet(AVolumeList);
  // Comes after the volumes were added and before the snapshot, so that the writers know the
  // complete set when they get ready.
  if (withWriters)
    PrepareForBackup();
  DoSnapshotSet();
  // DoSnapshotSet has also returned early in this case, without the writer check. Neither the
  // document nor the list of copies is produced here.
  if (FVssContext & VSS_VOLSNAP_ATTR_DELAYED_POSTSNAPSHOT) {
    WriteLineToLog(QStringLiteral("\r\nFast snapshot created. Exiting... \r\n"));
    return;
  }
  // An empty file name means that no document is wanted.
  if (!AOutXmlFile.isEmpty())
    SaveBackupComponentsDocument(AOutXmlFile);
  // A transportable copy is meant for import on another machine and cannot be listed here as a
  // local one.
  if ((FVssContext & VSS_VOLSNAP_ATTR_TRANSPORTABLE) == 0) {
    WriteLineToLog(QStringLiteral("\r\nList of created shadow copies:"));
    QuerySnapshotSet(FLatestSnapshotSetID);
  }
}

// The short form for one volume: no writer is excluded by name, no included list is checked and no
// document is saved.
void TVolumeShadowCopy::CreateSnapshotSet(const QString &AVolume) {
  CreateSnapshotSet(QStringList{AVolume}, nullptr, nullptr, QString());
}

// Adds the volumes in the given order and keeps the ids in step: entry i of FLatestSnapshotIdList
// belongs to entry i of the list. One volume that cannot be added ends the whole method through
// Check.
void TVolumeShadowCopy::AddToSnapshotSet(const QStringList &volumes) {
  const char *label = "TVolumeShadowCopy.AddToSnapshotSet:VssBackupComponents.AddToSnapshotSet";
  ShowStep(vssAddVolumes);
  FLatestVolumeList = volumes;
  // Ids left from an earlier set would break that pairing, so an object that already holds some
  // refuses to go on.
  if (!FLatestSnapshotIdList.empty())
    throw EVssError(QStringLiteral("ASSERTION FAILED : No empty list of latest snapshots"));
  for (const QString &volume : volumes) {
    QString display;
    // The display name is for the log; a volume without one is still added.
    if (!GetVolumeDisplayName(volume, display))
      display = QStringLiteral("??");
    WriteLineToLog(Fmt("- Adding volume %s [%s] to the shadow set...", {volume, display}));
    QUuid snapshotId;
    // The null provider id leaves the choice of the provider to the service.
    Check(Components(label).AddToSnapshotSet(volume, QUuid(), snapshotId), label);
    FLatestSnapshotIdList.push_back(snapshotId);
  }
}

// Tells the writers to get ready for the components added before. The operation can succeed
// although one writer failed, hence the status check behind the wait.
void TVolumeShadowCopy::PrepareForBackup() {
  const char *label = "TVolumeShadowCopy.PrepareForBackup:VssBackupComponents.PrepareForBackup";
  ShowStep(vssPrepare);
  PVssAsync async;
  Check(Components(label).PrepareForBackup(async), label);
  WaitAndCheckForAsyncOperation(std::move(async));
  CheckSelectedWriterStatus();
}

// Takes the snapshot itself. The "successfully created" step is shown only after the selected
// writers have been checked as well.
void TVolumeShadowCopy::DoSnapshotSet() {
  const char *label = "TVolumeShadowCopy.DoSnapshotSet:VssBackupComponents.DoSnapshotSet";
  ShowStep(vssCreate);
  PVssAsync async;
  Check(Components(label).DoSnapshotSet(async), label);
  WaitAndCheckForAsyncOperation(std::move(async));
  // With the delayed end the writers are not through yet, so their states are not judged here.
  if (FVssContext & VSS_VOLSNAP_ATTR_DELAYED_POSTSNAPSHOT) {
    WriteLineToLog(QStringLiteral("\r\nFast DoSnapshotSet finished.\r\n"));
    return;
  }
  CheckSelectedWriterStatus();
  ShowStep(vssCreated, ssLineAfter);
}

// Gives the device of the first volume of the latest set, since it reads the front of the id list.
// For a set of volumes C and D that is the copy of C.
QString TVolumeShadowCopy::GetLastShadowDeviceName() {
  // A transportable copy has no device on this machine, and without ids there is nothing to ask
  // for; both give an empty string.
  if ((FVssContext & VSS_VOLSNAP_ATTR_TRANSPORTABLE) || FLatestSnapshotIdList.empty())
    return QString();
  const char *label =
      "TVolumeShadowCopy.GetLastShadowDeviceName:VssBackupComponents.GetSnapshotProperties";
  TVssSnapshotProp prop;
  Check(Components(label).GetSnapshotProperties(FLatestSnapshotIdList.front(), prop), label);
  // Kept in a variable of its own, because the properties are freed before the return.
  const QString deviceName = prop.SnapshotDeviceObject;
  VssFreeSnapshotProperties(prop);
  return deviceName;
}

// A null id means all shadow copies of the system, any other id the copies of that set.
void TVolumeShadowCopy::QuerySnapshotSet(const QUuid &SnapshotSetID) {
  const char *label = "TVolumeShadowCopy.QuerySnapshotSet:VssBackupComponents.Query";
  if (SnapshotSetID.isNull())
    ShowStep(vssQueryAll, ssLineAfter);
  else
    ShowStep(vssQuerySet, ssLineAfter, GuidToString(SnapshotSetID));
  std::vector<TVssSnapshotProp> snapshots;
  // The query has no filter and returns the copies of all sets; the loop below picks the wanted
  // ones.
  const HRESULT hr = Components(label).Query(snapshots);
  Check(hr, label);
  // S_FALSE says that nothing was found and counts as success, so Check lets it through. The
  // message is written only when the whole system was asked about.
  if (hr == S_FALSE && SnapshotSetID.isNull()) {
    WriteLineToLog(QStringLiteral("\r\nThere are no shadow copies in the system\r\n"));
    return;
  }
  // Properties are freed for each copy, printed or not, as they were filled for copies of other
  // sets too.
  for (TVssSnapshotProp &prop : snapshots) {
    if (SnapshotSetID.isNull() || prop.SnapshotSetId == SnapshotSetID)
      PrintSnapshotProperties(prop);
    VssFreeSnapshotProperties(prop);
  }
}

void TVolumeShadowCopy::PrintSnapshotProperties(const TVssSnapshotProp &prop) {
  // The output goes nowhere but the log, so with the log off the name lookup and the formatting
  // are saved.
  if (!WriteLog())
    return;
  QString display;
  if (!GetVolumeDisplayName(prop.OriginalVolumeName, display))
    display = QStringLiteral("?");
  // The service's time stamp is in UTC; the log shows local time.
  const QString created = DateTimeToStr(FileTimeToDateTime(prop.CreationTimestamp).toLocalTime());
  const auto attributes = static_cast<std::uint32_t>(prop.SnapshotAttributes);
  WriteLineToLog(Fmt("* SNAPSHOT ID = %s ...", {GuidToString(prop.SnapshotId)}));
  WriteLineToLog(Fmt("   - Shadow copy Set: %s", {GuidToString(prop.SnapshotSetId)}));
  WriteLineToLog(Fmt("   - Original count of shadow copies = %d", {prop.SnapshotsCount}));
  WriteLineToLog(Fmt("   - Original Volume name: %s [%s]", {prop.OriginalVolumeName, display}));
  WriteLineToLog(Fmt("   - Creation Time: %s", {created}));
  WriteLineToLog(Fmt("   - Shadow copy device name: %s", {prop.SnapshotDeviceObject}));
  WriteLineToLog(Fmt("   - Originating machine: %s", {prop.OriginatingMachine}));
  WriteLineToLog(Fmt("   - Service machine: %s", {prop.ServiceMachine}));
  // A copy is exposed in one way at most, so the remote case is asked for only when the local bit
  // is not set. A copy with neither bit gets no line about it.
  if (attributes & VSS_VOLSNAP_ATTR_EXPOSED_LOCALLY) {
    WriteLineToLog(Fmt("   - Exposed locally as: %s", {prop.ExposedName}));
  } else if (attributes & VSS_VOLSNAP_ATTR_EXPOSED_REMOTELY) {
    WriteLineToLog(Fmt("   - Exposed remotely as %s", {prop.ExposedName}));
    if (!prop.ExposedPath.isEmpty())
      WriteLineToLog(Fmt("   - Path exposed: %s", {prop.ExposedPath}));
    else
      WriteLineToLog(QStringLiteral("   - Not Exposed"));
  }
  WriteLineToLog(Fmt("   - Provider id: %s", {GuidToString(prop.ProviderId)}));
  WriteLineToLog(Fmt("   - Attributes: %s", {SnapshotAttributesText(prop.SnapshotAttributes)}));
  WriteLineToLog(QString());
}

// The id is passed on as that of a single shadow copy, whatever the parameter is called.
// QuerySnapshotSet is the one that takes a set.
void TVolumeShadowCopy::GetSnapshotProperties(const QUuid &SnapshotSetID) {
  const char *label =
      "TVolumeShadowCopy.etSnapshotProperties:VssBackupComponents.GetSnapshotProperties";
  WriteLineToLog(Fmt("- Properties of shadow copy \"%s\" ...", {GuidToString(SnapshotSetID)}));
  TVssSnapshotProp prop;
  const HRESULT hr = Components(label).GetSnapshotProperties(SnapshotSetID, prop);
  // Handled before Check so that a plain sentence stands in the log ahead of the error details.
  if (Failed(hr)) {
    WriteLineToLog(QStringLiteral("Error while retrieving properties of shadow copy ..."));
    Check(hr, label);
  }
  PrintSnapshotProperties(prop);
  VssFreeSnapshotProperties(prop);
}

// ---- TVolumeShadowCopy: the end of the backup ----

void TVolumeShadowCopy::BackupComplete(bool succeeded) {
  // Nothing was begun with the service: nothing to complete.
  if (!FVssBackupComponents)
    return;
  quint32 count = 0;
  Check(FVssBackupComponents->GetWriterComponentsCount(count),
        "TVolumeShadowCopy.BackupComplete:VssBackupComponents.GetWriterComponentsCount");
  // No component was added, so no writer waits for an outcome, and the completion is left out.
  if (count == 0) {
    WriteLineToLog(QStringLiteral("- There were no writer components in this backup"));
    return;
  }
  WriteLineToLog(succeeded ? QStringLiteral("- Mark all writers as successfully backed up ... ")
                           : QStringLiteral("- Backup failed. Mark all writers as not successfully "
                                            "backed up ... "));
  // The outcome of each component must be reported before BackupComplete, which passes it on to
  // the writers.
  SetBackupSucceeded(succeeded);
  ShowStep(vssComplete, ssLineBefore);
  const char *label = "TVolumeShadowCopy.BackupComplete:VssBackupComponents.BackupComplete";
  PVssAsync async;
  Check(FVssBackupComponents->BackupComplete(async), label);
  WaitAndCheckForAsyncOperation(std::move(async));
  // Writers do their last work during the completion and can still fail there, so the states are
  // looked at once more.
  CheckSelectedWriterStatus();
}

// Reports one common outcome for the components marked by DiscoverExplicitlyIncludedComponents.
// They are the ones given to AddComponent and are named by the same ids, type, path and name, by
// which the service finds them again.
void TVolumeShadowCopy::SetBackupSucceeded(bool succeeded) {
  const char *label = "TVolumeShadowCopy.SetBackupSucceeded:VssBackupComponents.SetBackupSucceeded";
  for (const auto &writer : FWriterList)
    for (const auto &component : writer->Components)
      if (component->IsExplicitlyIncluded)
        Check(Components(label).SetBackupSucceeded(
                  StringToGuid(writer->InstanceId), StringToGuid(writer->WriterId),
                  component->CompType, component->LogicalPath, component->CompName, succeeded),
              label);
}

// Writes the service's XML text as UTF-16, low byte first. The file is written atomically, so a
// failure part of the way does not leave half a document under the final name.
void TVolumeShadowCopy::SaveBackupComponentsDocument(const QString &AFileName) {
  const char *label =
      "TVolumeShadowCopy.SaveBackupComponentsDocument:VssBackupComponents.SaveAsXML";
  ShowStep(vssSaveDocument);
  QString xml;
  Check(Components(label).SaveAsXml(xml), label);
  // The result is an error number, with 0 for success; the exception carries its text and the file
  // name.
  if (const int err = WriteFileAtomically(AFileName, Utf16LittleEndian(xml)))
    throw EVssError(Fmt("Cannot write the file \"%s\": %s", {AFileName, ErrnoText(err)}),
                    ERROR_GEN_FAILURE);
}

// ---- TVolumeShadowCopy: operations offered for maintenance ----

void TVolumeShadowCopy::DeleteShadowCopies(const QUuid &id, VSS_OBJECT_TYPE type,
                                           const char *label) {
  qint32 deleted = 0;
  QUuid notDeleted;
  // The false asks the service not to force the deletion. On failure notDeleted names the copy at
  // which it stopped, which is logged before Check raises the error.
  const HRESULT hr = Components(label).DeleteSnapshots(id, type, false, deleted, notDeleted);
  if (Failed(hr)) {
    WriteLineToLog(QStringLiteral("Error while deleting shadow copies ..."));
    WriteLineToLog(
        Fmt("- Last shadow copy that could not be deleted: \"%s\"", {GuidToString(notDeleted)}));
    Check(hr, label);
  }
}

// Removes the copies of the set together, in contrast to DeleteSnapshot, which removes one and
// leaves the rest of its set.
void TVolumeShadowCopy::DeleteSnapshotSet(const QUuid &snapshotSetID) {
  WriteLineToLog(Fmt("- Deleting shadow copy set \"%s\" ...", {GuidToString(snapshotSetID)}));
  DeleteShadowCopies(snapshotSetID, VSS_OBJECT_SNAPSHOT_SET,
                     "TVolumeShadowCopy.DeleteSnapshotSet:VssBackupComponents.DeleteSnapshots");
}

void TVolumeShadowCopy::DeleteSnapshot(const QUuid &snapshotID) {
  WriteLineToLog(Fmt("- Deleting shadow copy \"%s\" ...", {GuidToString(snapshotID)}));
  DeleteShadowCopies(snapshotID, VSS_OBJECT_SNAPSHOT,
                     "TVolumeShadowCopy.DeleteSnapshotSet:VssBackupComponents.DeleteSnapshots");
}

namespace {

QString DeletingLine(const TVssSnapshotProp &prop) {
  return Fmt("- Deleting shadow copy \"%s\" on %s from provider \"%s\" [$%.8x] ...",
             {GuidToString(prop.SnapshotId), prop.OriginalVolumeName, GuidToString(prop.ProviderId),
              prop.SnapshotAttributes});
}

} // namespace

// Deletes the copies of the whole system one by one, including those made by other programs. A
// failure ends the loop through Check: if the third of five fails, two are gone and the last two
// are not tried.
void TVolumeShadowCopy::DeleteAllSnapshots() {
  const char *label = "TVolumeShadowCopy.DeleteAllSnapshots:VssBackupComponents.Query";
  std::vector<TVssSnapshotProp> snapshots;
  Check(Components(label).Query(snapshots), label);
  for (const TVssSnapshotProp &prop : snapshots) {
    WriteLineToLog(DeletingLine(prop));
    DeleteShadowCopies(prop.SnapshotId, VSS_OBJECT_SNAPSHOT,
                       "TVolumeShadowCopy.DeleteAllSnapshots:VssBackupComponents.DeleteSnapshots");
  }
}

// Accepts a path as well as a volume name: it is first resolved to the volume that holds it, and
// if that fails the given text is compared as it is.
void TVolumeShadowCopy::DeleteOldestSnapshot(const QString &stringVolumeName) {
  QString volume = stringVolumeName;
  QString volumeName;
  if (GetAffectedVolume(stringVolumeName, volumeName))
    volume = volumeName;
  const char *label = "TVolumeShadowCopy.DeleteOldestSnapshot:VssBackupComponents.Query";
  std::vector<TVssSnapshotProp> snapshots;
  Check(Components(label).Query(snapshots), label);
  // Points into the snapshots vector, which must therefore stay unchanged until the deletion is
  // done.
  const TVssSnapshotProp *oldest = nullptr;
  // Keeps the smallest time stamp among the copies of this volume. Of equal stamps the first one
  // stays: for 30, 10, 10 the second copy is chosen.
  for (const TVssSnapshotProp &prop : snapshots)
    if (SameText(prop.OriginalVolumeName, volume) &&
        (!oldest || prop.CreationTimestamp < oldest->CreationTimestamp))
      oldest = &prop;
  if (!oldest) {
    WriteLineToLog(QStringLiteral("\r\nThere are no shadow copies on the system\r\n"));
    return;
  }
  WriteLineToLog(DeletingLine(*oldest));
  DeleteShadowCopies(oldest->SnapshotId, VSS_OBJECT_SNAPSHOT,
                     "TVolumeShadowCopy.DeleteOldestSnapshot:VssBackupComponents.DeleteSnapshots");
}

// Runs a command to its end and treats a result other than 0 as a failure of the backup. The
// outcome is logged either way, between two lines of dashes.
void TVolumeShadowCopy::ExecuteCommand(const QString &Command, const QString &Param) {
  const QString dashes(53, QLatin1Char('-'));
  WriteLineToLog(dashes);
  WriteLineToLog(Fmt("- Executing command \"%s %s\" ...", {Command, Param}));
  // The command is one word whatever it holds; the parameters are split into
  // arguments. No shell is involved.
  QString quoted = Command;
  // Inside single quotes a quote has to be closed, escaped and opened again: the command it's
  // becomes 'it'\''s' and is still one word.
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  const QString commandLine = QLatin1Char('\'') + quoted + QStringLiteral("' ") + Param;
  PProcessHandle process;
  try {
    // A command that cannot be started is logged with its code and text, and the same exception
    // goes on to the caller.
    process = StartProcess(commandLine, QString());
  } catch (const EProcessError &e) {
    WriteLineToLog(Fmt("\r\nERROR : Win32 call \"%s\" failed.", {"CreateProcess"}));
    WriteLineToLog(Fmt(" - GetLastError = %d", {e.Code()}));
    WriteLineToLog(Fmt(" - Error text: %s", {e.Message()}));
    WriteLineToLog(dashes);
    throw;
  }
  const quint32 result = WaitForProcess(*process, 0, false);
  WriteLineToLog(QStringLiteral("- Command completed."));
  if (result != 0) {
    // With ExitCodeFlag set the real exit code sits in the low 16 bits; without it the result is
    // shown as it is.
    const int exitCode =
        (result & ExitCodeFlag) ? static_cast<int>(result & 0xFFFF) : static_cast<int>(result);
    WriteLineToLog(
        Fmt("ERROR : Command line \"%s\" failed!. Aborting the backup ...", {commandLine}));
    WriteLineToLog(Fmt("- Returned error code: %d", {exitCode}));
    WriteLineToLog(dashes);
    // The command's own code stands in the log only; the caller gets E_UNEXPECTED whatever the
    // command returned.
    throw EOleSysError(GetVssErrorText(E_UNEXPECTED), E_UNEXPECTED);
  }
  WriteLineToLog(dashes);
}

// ---- TVssThread ----

TVssThread::TVssThread(const QString &ADrive, bool ASuspend)
    : FVolumeShadowCopy(std::make_unique<TVolumeShadowCopy>()), FDrive(ADrive) {
  // Starts after the drive and the engine object are set, because the thread uses both at once.
  if (!ASuspend)
    Start();
}

// The thread works on members of this object, so it must have ended before they go. The abort
// comes first, otherwise the join would last until the snapshot is finished. A thread that was
// never started is not joinable and is skipped.
TVssThread::~TVssThread() {
  FVolumeShadowCopy->Abort();
  if (FThread.joinable())
    FThread.join();
}

// Works once: further calls do nothing, even after the work has finished. The flag is set under
// the lock, so two callers at the same time cannot start two threads.
void TVssThread::Start() {
  std::lock_guard lock(FMutex);
  if (FStarted)
    return;
  FStarted = true;
  FThread = std::thread([this] { Execute(); });
}

// The body of the worker thread: initialize, make a set for the one drive, fetch its device name.
// Success is noted as the very last step, so an exception anywhere before leaves FSuccess unset.
void TVssThread::Execute() {
  TVolumeShadowCopy &copy = *FVolumeShadowCopy;
  QString error;
  try {
    copy.WriteLineToLog(Fmt("Starting snapshot creation for \"%s\"", {FDrive}));
    copy.Initialize(VSS_CTX_BACKUP, QString(), false);
    // The engine takes volumes by their GUID name, so the drive is converted first.
    copy.CreateSnapshotSet(VssProvider()->GetVolumeGuidName(FDrive));
    FShadowDeviceName = copy.GetLastShadowDeviceName();
    FSuccess = true;
  } catch (const EKlError &e) {
    error = e.Message();
  } catch (const std::exception &e) {
    error = QString::fromLocal8Bit(e.what());
  } catch (...) {
    error = QStringLiteral("Unknown error");
  }
  if (!FSuccess) {
    FErrorText = error;
    copy.WriteLineToLog(QStringLiteral("ERROR : ") + error);
  }
  // Set after the result members are written. A reader that sees FDone under the same mutex
  // therefore also sees the finished device name, success flag and error text.
  std::lock_guard lock(FMutex);
  FDone = true;
  FDoneChanged.notify_all();
}

bool TVssThread::Done() const {
  std::lock_guard lock(FMutex);
  return FDone;
}

// Returns whether the work is done: a negative time waits without limit, 0 just looks, and a
// positive one gives false when it runs out. The unlimited wait needs a started thread, as nothing
// else sets FDone.
bool TVssThread::WaitFor(int timeoutMs) const {
  std::unique_lock lock(FMutex);
  const auto done = [this] { return FDone; };
  if (timeoutMs < 0) {
    FDoneChanged.wait(lock, done);
    return true;
  }
  return FDoneChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

// Guards calls that use the engine object from outside while the worker may still be using it. It
// also passes when the thread was never started.
void TVssThread::RequireDone() const {
  std::lock_guard lock(FMutex);
  if (FStarted && !FDone)
    throw EVssError(QStringLiteral("The shadow copy is still being created"), ERROR_NOT_READY);
}

// This and the log calls below need no RequireDone: the engine object guards its log and handler
// with its own lock, so they work during the backup.
QString TVssThread::LogFileName() const {
  return FVolumeShadowCopy->LogFileName();
}
void TVssThread::SetLogFileName(const QString &name) {
  FVolumeShadowCopy->SetLogFileName(name);
}
bool TVssThread::WriteLog() const {
  return FVolumeShadowCopy->WriteLog();
}
void TVssThread::SetWriteLog(bool value) {
  FVolumeShadowCopy->SetWriteLog(value);
}
// The handler is called on the worker thread, so one that touches the user interface has to pass
// the text on to the right thread.
void TVssThread::SetOnStatusMessage(TOutputString handler) {
  FVolumeShadowCopy->SetOnStatusMessage(std::move(handler));
}
void TVssThread::WriteLineToLog(const QString &s) {
  FVolumeShadowCopy->WriteLineToLog(s);
}

void TVssThread::SaveBackupComponentsDocument(const QString &AFileName) {
  RequireDone();
  FVolumeShadowCopy->SaveBackupComponentsDocument(AFileName);
}

// Reports the backup as successful and completes it; it issues no delete call of its own.
void TVssThread::DeleteShadowCopy() {
  RequireDone();
  FVolumeShadowCopy->BackupComplete(true);
}

// Sets up COM security for the process before a backup starts, then returns a thread that is not
// running. The caller can still set the log and the status handler and then calls Start.
std::unique_ptr<TVssThread> CreateVssThread(const QString &ADrive, bool AllowTooLate) {
  const HRESULT hr = VssProvider()->InitializeSecurity();
  // RPC_E_TOO_LATE means that the process already has its security settings. The caller decides
  // through AllowTooLate whether to go on with those; other failures throw.
  if (Failed(hr) && !(AllowTooLate && hr == RPC_E_TOO_LATE))
    throw EOleSysError(QStringLiteral("ERROR : COM call \"CoInitializeSecurity\" failed. (") +
                           GetVssErrorText(hr) + QLatin1Char(')'),
                       hr);
  return std::make_unique<TVssThread>(ADrive, true);
}

// ---- Component selection: what goes into the backup, the included list checked

void TVolumeShadowCopy::SelectComponentsForBackup(
    const QStringList &ShadowSourceVolumes, const QStringList *ExcludedWriterAndComponentList,
    const QStringList *IncludedWriterAndComponentList) {
  // The order of these five passes matters: single components first, then their ancestors, then
  // whole writers, and the inclusion marks from what is left. Swapping them would leave marks on
  // components that are excluded afterwards.
  DiscoverDirectlyExcludedComponents(ExcludedWriterAndComponentList);
  DiscoverComponentsOutsideShadowSet(ShadowSourceVolumes);
  DiscoverAllExcludedComponents();
  DiscoverExcludedWriters();
  DiscoverExplicitlyIncludedComponents();
  WriteLineToLog(QStringLiteral("Verifying explicitly specified writers/components ..."));
  // The entries are demands on a finished selection: the first one that is not met throws, and the
  // remaining ones are not looked at.
  if (IncludedWriterAndComponentList)
    for (const QString &entry : *IncludedWriterAndComponentList) {
      if (entry.contains(QLatin1Char(':')))
        VerifyIncludedComponent(entry);
      else
        VerifyIncludedWriter(entry);
    }
  // The first point at which the service hears of the selection; up to here only flags in
  // FWriterList have changed.
  SelectExplicitelyIncludedComponents();
}

// An entry can name a writer or "writer:path". A named writer goes as a whole without a look at
// its components; otherwise they are compared one by one, and a writer that loses its last one
// goes too.
void TVolumeShadowCopy::DiscoverDirectlyExcludedComponents(const QStringList *excludedList) {
  ShowStep(vssDirectlyExcluded);
  for (const auto &writer : FWriterList) {
    if (excludedList && (ListHolds(*excludedList, writer->WriterName) ||
                         ListHolds(*excludedList, writer->WriterId) ||
                         ListHolds(*excludedList, writer->InstanceId))) {
      writer->IsExcluded = true;
      continue;
    }
    bool anyIncluded = false;
    for (const auto &component : writer->Components) {
      if (excludedList && ComponentListed(*excludedList, *writer, *component)) {
        component->IsExcluded = true;
        WriteLineToLog(
            Fmt("- Component \"%s\" from writer \"%s\" is explicitly excluded from backup",
                {component->FullPath, writer->WriterName}));
      }
      anyIncluded = anyIncluded || !component->IsExcluded;
    }
    if (!anyIncluded) {
      writer->IsExcluded = true;
      WriteLineToLog(
          Fmt("- Excluding writer \"%s\" since it has no selected components for restore.",
              {writer->WriterName}));
    }
  }
}

// Checks what each remaining component needs against the volumes to be copied. If it uses C and D
// and only C is in the list, it is excluded, because its data would be incomplete.
void TVolumeShadowCopy::DiscoverComponentsOutsideShadowSet(const QStringList &shadowSourceVolumes) {
  ShowStep(vssOutsideShadowSet);
  for (const auto &writer : FWriterList) {
    WriteLineToLog(Fmt(" * Writer: \"%s\":", {writer->WriterName}));
    if (writer->IsExcluded) {
      WriteLineToLog(QStringLiteral("  - Excluded"));
      continue;
    }
    for (const auto &component : writer->Components) {
      WriteLineToLog(Fmt("  * Component: \"%s\":", {component->FullPath}));
      if (component->IsExcluded) {
        WriteLineToLog(QStringLiteral("  - Excluded"));
        continue;
      }
      for (const QString &affected : component->AffectedVolumes) {
        QString volume = affected;
        QString clusterVolume;
        // Both calls have to succeed before the name is replaced; a half result leaves the
        // original name for the comparison.
        if (ClusterIsPathOnSharedVolume(volume) &&
            ClusterGetVolumeNameForVolumeMountPoint(volume, clusterVolume))
          volume = clusterVolume;
        if (ListHolds(shadowSourceVolumes, volume))
          continue;
        QString display;
        if (GetVolumeDisplayName(volume, display))
          WriteLineToLog(Fmt("    Component \"%s\" from writer \"%s\" is excluded from backup (it "
                             "requires \"%s\" in the shadow set)",
                             {component->FullPath, writer->WriterName, display}));
        else
          WriteLineToLog(Fmt("    Component \"%s\" from writer \"%s\" is excluded from backup",
                             {component->FullPath, writer->WriterName}));
        component->IsExcluded = true;
        break;
      }
    }
  }
}

// Compares the components of a writer pairwise, so the list need not be sorted. One excluded
// descendant is enough, and the break keeps the log at one line for each ancestor.
void TVolumeShadowCopy::DiscoverAllExcludedComponents() {
  ShowStep(vssAllExcluded);
  for (const auto &writer : FWriterList) {
    if (writer->IsExcluded)
      continue;
    for (const auto &component : writer->Components)
      for (const auto &descendent : writer->Components)
        if (descendent->IsExcluded && component->IsAncestorOf(*descendent)) {
          WriteLineToLog(Fmt("- Component \"%s\" from writer \"%s\" is excluded from backup (it "
                             "has an excluded descendent: %s)",
                             {component->FullPath, writer->WriterName, descendent->CompName}));
          component->IsExcluded = true;
          break;
        }
  }
}

// Gives up writers that cannot be backed up in a useful way, either because no component can be
// included or because a required one is missing. It reads the component flags, so it runs after
// they are final.
void TVolumeShadowCopy::DiscoverExcludedWriters() {
  ShowStep(vssExcludedWriters);
  for (const auto &writer : FWriterList) {
    if (writer->IsExcluded)
      continue;
    const QString firstLine =
        Fmt("- The writer \"%s\" is now entirely excluded from the backup:", {writer->WriterName});
    const bool anyIncludable =
        std::any_of(writer->Components.cbegin(), writer->Components.cend(),
                    [](const auto &c) { return c->CanBeExplicitlyIncluded(); });
    if (!anyIncludable) {
      writer->IsExcluded = true;
      WriteLineToLog(firstLine);
      WriteLineToLog(QStringLiteral("  (it does not contain any components that can be "
                                    "potentially included in the backup)"));
      continue;
    }
    // Such a component cannot be left out by choice, so its exclusion takes the writer with it.
    for (const auto &component : writer->Components)
      if (component->IsTopLevel && !component->IsSelectable && component->IsExcluded) {
        writer->IsExcluded = true;
        WriteLineToLog(firstLine);
        WriteLineToLog(Fmt("  (the top-level non-selectable component \"%s\" is an excluded "
                           "component)",
                           {component->FullPath}));
        break;
      }
  }
}

// Finds the components to name to the service. One that has an includable ancestor is left
// unmarked, because the ancestor covers it.
void TVolumeShadowCopy::DiscoverExplicitlyIncludedComponents() {
  ShowStep(vssExplicitlyIncluded);
  for (const auto &writer : FWriterList) {
    if (writer->IsExcluded)
      continue;
    for (const auto &component : writer->Components) {
      if (!component->CanBeExplicitlyIncluded())
        continue;
      const bool includedByAncestor = std::any_of(
          writer->Components.cbegin(), writer->Components.cend(), [&](const auto &ancestor) {
            // The first test leaves the component itself out, so it cannot count as its own cover.
            return ancestor != component && ancestor->CanBeExplicitlyIncluded() &&
                   ancestor->IsAncestorOf(*component);
          });
      if (!includedByAncestor)
        component->IsExplicitlyIncluded = true;
    }
  }
}

void TVolumeShadowCopy::VerifyIncludedComponent(const QString &entry) {
  WriteLineToLog(Fmt("- Verifing component \"%s\" ...", {entry}));
  for (const auto &writer : FWriterList) {
    if (writer->IsExcluded)
      continue;
    for (const auto &component : writer->Components) {
      if (component->IsExcluded || !ComponentMatches(*writer, *component, entry))
        continue;
      // A component without a mark of its own is still in the backup when a marked ancestor covers
      // it, so its ancestors are asked as well.
      const bool included =
          FDuringRestore || component->IsExplicitlyIncluded ||
          std::any_of(writer->Components.cbegin(), writer->Components.cend(),
                      [&](const auto &ancestor) {
                        return ancestor->IsExplicitlyIncluded && ancestor->IsAncestorOf(*component);
                      });
      if (included) {
        WriteLineToLog(Fmt(" - The component \"%s\" is selected", {entry}));
        return;
      }
      WriteLineToLog(Fmt("ERROR : The component \"%s\" was not included in the backup! Aborting "
                         "backup ...",
                         {entry}));
      WriteLineToLog(QStringLiteral("- Please reveiw the component/subcomponent definitions"));
      WriteLineToLog(QStringLiteral("- Also, please verify list of volumes to be shadow copied."));
      throw EOleSysError(QString(), E_INVALIDARG);
    }
  }
  WriteLineToLog(Fmt("ERROR : The component \"%s\" was not found in the writer components list! "
                     "Aborting backup ...",
                     {entry}));
  WriteLineToLog(QStringLiteral("- Please check the syntax of the component name."));
  // Reached when no usable component fits the entry. The exception has no text of its own; the
  // explanation is in the log lines before it.
  throw EOleSysError(QString(), E_INVALIDARG);
}

void TVolumeShadowCopy::VerifyIncludedWriter(const QString &entry) {
  WriteLineToLog(
      Fmt("- Verifing that all components of writer \"%s\" are included in backup ...", {entry}));
  for (const auto &writer : FWriterList) {
    if (!WriterMatches(*writer, entry))
      continue;
    // Named here with its own message, because a writer the caller demanded but the passes dropped
    // differs from a misspelled name.
    if (writer->IsExcluded) {
      WriteLineToLog(Fmt("ERROR : The writer \"%s\" was not included in the backup! Aborting "
                         "backup ...",
                         {entry}));
      WriteLineToLog(QStringLiteral("- Please review the component/subcomponent definitions"));
      WriteLineToLog(QStringLiteral("- Also, please verify list of volumes to be shadow copied."));
      throw EOleSysError(QString(), E_INVALIDARG);
    }
    // One excluded component is enough to refuse, since the entry asks for the complete writer.
    for (const auto &component : writer->Components)
      if (component->IsExcluded) {
        WriteLineToLog(Fmt("ERROR : The writer \"%s\" has components not included in the "
                           "backup! Aborting backup ...",
                           {entry}));
        WriteLineToLog(
            Fmt("- The component \"%s\" was not included in the backup.", {component->FullPath}));
        WriteLineToLog(QStringLiteral("- Please reveiw the component/subcomponent definitions"));
        WriteLineToLog(
            QStringLiteral("- Also, please verify list of volumes to be shadow copied."));
        throw EOleSysError(QString(), E_INVALIDARG);
      }
    WriteLineToLog(Fmt("  - All components from writer \"%s\" are selected", {entry}));
    return;
  }
  WriteLineToLog(
      Fmt("\"ERROR : The writer \\\"%s\\\" was not found! Aborting backup ...", {entry}));
  WriteLineToLog(QStringLiteral("- Please check the syntax of the writer name/id."));
  throw EOleSysError(QString(), E_INVALIDARG);
}

// Adds the marked components before the snapshot set is started. SetBackupSucceeded later walks
// the same marks, so they must not change in between.
void TVolumeShadowCopy::SelectExplicitelyIncludedComponents() {
  const char *label =
      "TVolumeShadowCopy.SelectExplicitelyIncludedComponents:VssBackupComponents.AddComponent";
  ShowStep(vssSelectIncluded);
  for (const auto &writer : FWriterList) {
    if (writer->IsExcluded)
      continue;
    WriteLineToLog(Fmt(" * Writer \"%s\":", {writer->WriterName}));
    for (const auto &component : writer->Components) {
      if (!component->IsExplicitlyIncluded)
        continue;
      WriteLineToLog(Fmt("  - Add component %s", {component->FullPath}));
      Check(Components(label).AddComponent(StringToGuid(writer->InstanceId),
                                           StringToGuid(writer->WriterId), component->CompType,
                                           component->LogicalPath, component->CompName),
            label);
    }
  }
}

} // namespace kelbrin
