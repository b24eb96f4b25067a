/*
 * Turns the metadata reported by writers into a tree of writers, components and file descriptors,
 * and holds the result check and the path helpers that go with it. TVssWriter::Initialize builds
 * the components, and each component builds its descriptors. The volume of a path is found at the
 * bottom, in the descriptor, and the component gathers these into sorted lists. Top-level flags
 * come last, because they need a writer's complete set of components. The log sink is copied down
 * from writer to descriptor, and printing does nothing where it is empty.
 */
#include "copyengine/VssUtils.h"

#include "copyengine/VssConsts.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/StringUtils.h"
#include "platform/SysErrors.h"

#include <algorithm>

namespace kelbrin {

namespace {

QString Yes(bool value) {
  return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

// A writer's logical path with a trailing '\' (component paths are the
// writer's names, not file paths); an empty path stays empty.
QString AddLogicalDelimiter(const QString &path) {
  if (path.isEmpty() || path.endsWith(QLatin1Char('\\')))
    return path;
  return path + QLatin1Char('\\');
}

// A given message wins. Otherwise the code is taken apart: $80070005 has facility 7 (Win32) and
// low word 5, so the system's text for error 5 is used. $80042301 has facility 4, whose low word
// is no system error number, so it gets the generic text with the whole code. The generic text
// also serves when the system has no text for the number.
QString OleErrorMessage(const QString &message, HRESULT code) {
  if (!message.isEmpty())
    return message;
  const auto value = static_cast<quint32>(code);
  const quint32 facility = (value >> 16) & 0x7FF;
  if (facility == 0 || facility == 7) {
    const QString text = WinErrorText(static_cast<int>(value & 0xFFFF));
    if (!text.isEmpty())
      return text;
  }
  return SafeFormat(QStringLiteral("OLE error %.8x"), {code});
}

} // namespace

// ---- Errors and helpers ----

EOleSysError::EOleSysError(const QString &message, HRESULT code)
    : EKlError(OleErrorMessage(message, code), code) {}

void CheckCom(HRESULT hr, const QString &label, const TOutputString &log) {
  if (Succeeded(hr))
    return;
  // The name is never empty from here on, so the message thrown below is never empty either and
  // the fallback of OleErrorMessage does not come into play.
  const QString name = label.isEmpty() ? QStringLiteral("<unknown>") : label;
  const QString text = GetVssErrorText(hr);
  // The lines are logged before the throw, because nothing after it runs. Without a sink the
  // caller still gets label and text through the exception.
  if (log) {
    log(SafeFormat(QStringLiteral("ERROR : COM call \"%s\" failed."), {name}));
    log(SafeFormat(QStringLiteral("- Returned HRESULT = $%.8x"), {hr}));
    log(SafeFormat(QStringLiteral("- Error text: %s"), {text}));
  }
  throw EOleSysError(name + QStringLiteral(" (") + text + QLatin1Char(')'), hr);
}

QString VssAddPathDelimiter(const QString &path) {
  if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
    return path;
  return path + QLatin1Char('/');
}

bool GetAffectedVolume(const QString &path, QString &volume) {
  // Cleared first, so that an early false return does not leave the caller with the volume of a
  // previous call.
  volume.clear();
  if (path.isEmpty())
    return false;
  const QString folder = VssAddPathDelimiter(path);
  // A path on a cluster shared volume is answered by the cluster functions alone; a failure there
  // is final and does not fall through to the provider.
  if (ClusterIsPathOnSharedVolume(folder))
    return ClusterGetVolumePathName(folder, volume) && !volume.isEmpty();
  const std::shared_ptr<TVssProvider> provider = VssProvider();
  QString mountPoint;
  // Two steps are needed: the folder leads to the mount point that holds it, and only the mount
  // point leads to the volume name.
  if (!provider->GetVolumePathName(folder, mountPoint))
    return false;
  volume = provider->GetVolumeGuidName(mountPoint);
  return !volume.isEmpty();
}

bool GetVolumeDisplayName(const QString &volumeName, QString &displayName) {
  displayName.clear();
  QStringList mountPoints;
  if (!VssProvider()->GetVolumePathNamesForVolumeName(volumeName, mountPoints) ||
      mountPoints.isEmpty())
    return false;
  // The list is known not to be empty here, which the dereference relies on. With "/mnt/data" and
  // "/data" the result is "/data"; among equally short ones the first in the list is taken.
  displayName =
      *std::min_element(mountPoints.cbegin(), mountPoints.cend(),
                        [](const QString &a, const QString &b) { return a.size() < b.size(); });
  return true;
}

// ---- TVssFileDescriptor ----

TVssFileDescriptor::TVssFileDescriptor(TOutputString writeLineToLog)
    : fWriteLineToLog(std::move(writeLineToLog)) {}

void TVssFileDescriptor::Initialize(const TVssFileDescInfo &fileDesc,
                                    VSS_DESCRIPTOR_TYPE typeParam) {
  fdType = typeParam;
  path = fileDesc.Path;
  filespec = fileDesc.Filespec;
  isRecursive = fileDesc.Recursive;
  alternatePath = fileDesc.AlternateLocation;
  // Without a path there is nothing to expand or resolve, so ExpandedPath and AffectedVolume keep
  // their initial empty values.
  if (path.isEmpty())
    return;
  ExpandedPath = VssAddPathDelimiter(ExpandEnvVars(path));
  // Falling back to the path keeps the entry visible in the component's volume list even if no
  // volume name can be found for it.
  if (!GetAffectedVolume(ExpandedPath, AffectedVolume))
    AffectedVolume = ExpandedPath;
}

void TVssFileDescriptor::Print() const {
  if (!fWriteLineToLog)
    return;
  QString kind;
  switch (fdType) {
  case VSS_FDT_EXCLUDE_FILES:
    kind = QStringLiteral("Exclude");
    break;
  case VSS_FDT_FILELIST:
    kind = QStringLiteral("File List");
    break;
  case VSS_FDT_DATABASE:
    kind = QStringLiteral("Database");
    break;
  case VSS_FDT_DATABASE_LOG:
    kind = QStringLiteral("Database Log");
    break;
  default:
    kind = QStringLiteral("Undefined");
    break;
  }
  // The format below puts no separator between the file specification and the tail, so each
  // optional part brings its own leading space.
  QString tail;
  if (isRecursive)
    tail = QStringLiteral(" Recursive : ") + Yes(true);
  if (!alternatePath.isEmpty())
    tail += QStringLiteral(" ,Alternate Location = ") + alternatePath;
  fWriteLineToLog(SafeFormat(QStringLiteral("      - %s : Path = %s, Filespec = %s%s"),
                             {kind, path, filespec, tail}));
}

// ---- TVssComponent ----

TVssComponent::TVssComponent(TOutputString writeLineToLog)
    : fWriteLineToLog(std::move(writeLineToLog)) {}

namespace {

// Logical path "A\B" and name "C" give "\A\B\C"; an empty logical path gives "\C". A path that
// already begins with '\' is not given a second one. IsAncestorOf relies on this uniform shape.
QString MakeFullPath(const QString &logicalPath, const QString &name) {
  QString fullPath = AddLogicalDelimiter(logicalPath) + name;
  if (!fullPath.startsWith(QLatin1Char('\\')))
    fullPath.prepend(QLatin1Char('\\'));
  return fullPath;
}

} // namespace

// Appends to the descriptors and lists without clearing them, so it is meant for a newly made
// component.
void TVssComponent::Initialize(const QString &writerNameParam, const TVssComponentInfo &component) {
  WriterName = writerNameParam;
  CompName = component.ComponentName;
  LogicalPath = component.LogicalPath;
  Caption = component.Caption;
  CompType = component.Type;
  IsSelectable = component.Selectable;
  NotifyOnBackupComplete = component.NotifyOnBackupComplete;
  FullPath = MakeFullPath(LogicalPath, CompName);

  const auto addDescriptors = [this](const std::vector<TVssFileDescInfo> &list,
                                     VSS_DESCRIPTOR_TYPE type) {
    for (const TVssFileDescInfo &info : list) {
      auto descriptor = std::make_unique<TVssFileDescriptor>(fWriteLineToLog);
      descriptor->Initialize(info, type);
      Descriptors.push_back(std::move(descriptor));
    }
  };
  // The order of these calls is the order in which Print lists the descriptors: files, databases,
  // then log files.
  addDescriptors(component.Files, VSS_FDT_FILELIST);
  addDescriptors(component.Databases, VSS_FDT_DATABASE);
  addDescriptors(component.DatabaseLogFiles, VSS_FDT_DATABASE_LOG);

  for (const auto &descriptor : Descriptors) {
    // Many descriptors may share a folder or a volume; each text is kept once. The comparison is
    // case-sensitive, so "/Data/" and "/data/" remain two entries.
    if (!AffectedPaths.contains(descriptor->ExpandedPath))
      AffectedPaths.append(descriptor->ExpandedPath);
    if (!AffectedVolumes.contains(descriptor->AffectedVolume))
      AffectedVolumes.append(descriptor->AffectedVolume);
  }
  AffectedPaths.sort();
  AffectedVolumes.sort();
}

// A restore document brings no descriptors here, so in a new component the path and volume lists
// stay empty and the selection flags stay false.
void TVssComponent::Initialize(const QString &writerNameParam,
                               const TVssRestoreComponentInfo &component) {
  WriterName = writerNameParam;
  CompType = component.Type;
  CompName = component.ComponentName;
  LogicalPath = component.LogicalPath;
  FullPath = MakeFullPath(LogicalPath, CompName);
}

void TVssComponent::Print(bool bListDetailedInfo) const {
  if (!fWriteLineToLog)
    return;
  fWriteLineToLog(SafeFormat(
      QStringLiteral("    - Component: \"%s:%s\"\r\n      - Name: \"%s\"\r\n      - Logical "
                     "Path: \"%s\"\r\n      - Full Path: \"%s\"\r\n      - Caption: \"%s\"\r\n "
                     "     - Type: %s [%d]\r\n      - Is Selectable: %s\r\n      - Is top "
                     "level: %s\r\n      - Notify on backup complete: %s"),
      {WriterName, FullPath, CompName, LogicalPath, FullPath, Caption,
       GetStringFromComponentType(CompType), static_cast<int>(CompType), Yes(IsSelectable),
       Yes(IsTopLevel), Yes(NotifyOnBackupComplete)}));
  // The flag governs the descriptors only; the affected paths and volumes below are logged either
  // way.
  if (bListDetailedInfo) {
    fWriteLineToLog(SafeFormat(QStringLiteral("      - Components (%u):"),
                               {static_cast<quint32>(Descriptors.size())}));
    for (const auto &descriptor : Descriptors)
      descriptor->Print();
  }
  fWriteLineToLog(SafeFormat(QStringLiteral("        - Affected paths by this component (%u):"),
                             {static_cast<quint32>(AffectedPaths.size())}));
  for (const QString &affected : AffectedPaths)
    fWriteLineToLog(SafeFormat(QStringLiteral("          - %s"), {affected}));
  fWriteLineToLog(SafeFormat(QStringLiteral("        - Affected volumes by this component (%u):"),
                             {static_cast<quint32>(AffectedVolumes.size())}));
  for (const QString &volume : AffectedVolumes) {
    QString display;
    // A volume name without a mount point on this machine is still logged, with a note in place of
    // the mount point.
    if (GetVolumeDisplayName(volume, display))
      fWriteLineToLog(SafeFormat(QStringLiteral("          - %s [%s]"), {volume, display}));
    else
      fWriteLineToLog(
          SafeFormat(QStringLiteral("          - %s [Not valid for local machine]"), {volume}));
  }
}

QString TVssComponent::GetStringFromComponentType(VSS_COMPONENT_TYPE eComponentType) {
  switch (eComponentType) {
  case VSS_CT_DATABASE:
    return QStringLiteral("VSS_CT_DATABASE");
  case VSS_CT_FILEGROUP:
    return QStringLiteral("VSS_CT_FILEGROUP");
  // Also reached by VSS_CT_UNDEFINED, the initial value of CompType.
  default:
    return QStringLiteral("Unknown constant");
  }
}

bool TVssComponent::IsAncestorOf(const TVssComponent &descendent) const {
  // An ancestor's path is strictly shorter. This also makes a component no ancestor of itself, nor
  // of another one with an equally long path.
  if (FullPath.size() >= descendent.FullPath.size())
    return false;
  // The delimiter on both sides makes the match end at a whole name: "\App\Data\" is no prefix of
  // "\App\Database\", while "\App\" is one of "\App\Data\".
  return AddLogicalDelimiter(descendent.FullPath)
      .startsWith(AddLogicalDelimiter(FullPath), Qt::CaseInsensitive);
}

// A component that is not selectable qualifies only when it has no ancestor in its writer, so the
// answer depends on SetTopLevelFlags having run.
bool TVssComponent::CanBeExplicitlyIncluded() const {
  return !IsExcluded && (IsSelectable || IsTopLevel);
}

// ---- TVssWriter ----

TVssWriter::TVssWriter(TOutputString writeLineToLog) : fWriteLineToLog(std::move(writeLineToLog)) {}

void TVssWriter::Initialize(const TVssWriterMetadata &metadata) {
  InstanceId = GuidToString(metadata.InstanceId);
  WriterId = GuidToString(metadata.WriterId);
  WriterName = metadata.WriterName;
  RestoreMethod = metadata.RestoreMethod;
  WriterRestoreConditions = metadata.WriterRestore;
  RebootRequiredAfterRestore = metadata.RebootRequired;
  // Only VSS_WRE_NEVER rules restore events out; an undefined condition counts as support.
  supportsRestore = WriterRestoreConditions != VSS_WRE_NEVER;

  for (const TVssFileDescInfo &info : metadata.ExcludeFiles) {
    auto descriptor = std::make_unique<TVssFileDescriptor>(fWriteLineToLog);
    descriptor->Initialize(info, VSS_FDT_EXCLUDE_FILES);
    ExcludedFiles.push_back(std::move(descriptor));
  }
  for (const TVssComponentInfo &info : metadata.Components) {
    auto component = std::make_unique<TVssComponent>(fWriteLineToLog);
    // WriterName has to be set before this loop, since each component takes its own copy for the
    // log.
    component->Initialize(WriterName, info);
    Components.push_back(std::move(component));
  }
  SetTopLevelFlags();
}

// Compares every pair of components. With "\A", "\A\B" and "\C", the first and third end up
// top-level and the second does not. The component need not be skipped when it meets itself,
// because IsAncestorOf is false for equal paths.
void TVssWriter::SetTopLevelFlags() {
  for (const auto &component : Components) {
    component->IsTopLevel = true;
    for (const auto &other : Components)
      if (other->IsAncestorOf(*component))
        component->IsTopLevel = false;
  }
}

void TVssWriter::InitializeComponentsForRestore(
    const std::vector<TVssRestoreComponentInfo> &writerComponents) {
  // Destroys the previous components, so pointers to them must not be used after this call.
  Components.clear();
  for (const TVssRestoreComponentInfo &info : writerComponents) {
    auto component = std::make_unique<TVssComponent>(fWriteLineToLog);
    component->Initialize(WriterName, info);
    // Logged after Initialize, because FullPath is built there.
    if (fWriteLineToLog)
      fWriteLineToLog(SafeFormat(QStringLiteral("- Found component available for restore : \"%s\""),
                                 {component->FullPath}));
    Components.push_back(std::move(component));
  }
}

void TVssWriter::Print(bool bListDetailedInfo) const {
  if (!fWriteLineToLog)
    return;
  fWriteLineToLog(SafeFormat(
      QStringLiteral("\r\n* WRITER \"%s\"\r\n    - WriterId   = %s\r\n    - InstanceId = "
                     "%s\r\n    - Supports restore events = %s\r\n    - Writer restore "
                     "conditions = %s\r\n    - Restore method = %s\r\n    - Requires reboot "
                     "after restore = %s\r\n"),
      {WriterName, WriterId, InstanceId, Yes(supportsRestore),
       GetStringFromRestoreConditions(WriterRestoreConditions),
       GetStringFromRestoreMethod(RestoreMethod), Yes(RebootRequiredAfterRestore)}));
  // Excluded files are listed whatever bListDetailedInfo says; the flag is only passed on to the
  // components.
  fWriteLineToLog(SafeFormat(QStringLiteral("    - Excluded files (%u):"),
                             {static_cast<quint32>(ExcludedFiles.size())}));
  for (const auto &descriptor : ExcludedFiles)
    descriptor->Print();
  for (const auto &component : Components)
    component->Print(bListDetailedInfo);
}

QString TVssWriter::GetStringFromRestoreMethod(VSS_RESTOREMETHOD_ENUM eRestoreMethod) {
  switch (eRestoreMethod) {
  case VSS_RME_UNDEFINED:
    return QStringLiteral("VSS_RME_UNDEFINED");
  case VSS_RME_RESTORE_IF_NOT_THERE:
    return QStringLiteral("VSS_RME_RESTORE_IF_NOT_THERE");
  case VSS_RME_RESTORE_IF_CAN_REPLACE:
    return QStringLiteral("VSS_RME_RESTORE_IF_CAN_REPLACE");
  case VSS_RME_STOP_RESTORE_START:
    return QStringLiteral("VSS_RME_STOP_RESTORE_START");
  case VSS_RME_RESTORE_TO_ALTERNATE_LOCATION:
    return QStringLiteral("VSS_RME_RESTORE_TO_ALTERNATE_LOCATION");
  case VSS_RME_RESTORE_AT_REBOOT:
    return QStringLiteral("VSS_RME_RESTORE_AT_REBOOT");
  case VSS_RME_CUSTOM:
    return QStringLiteral("VSS_RME_CUSTOM");
  case VSS_RME_RESTORE_STOP_START:
    return QStringLiteral("VSS_RME_RESTORE_STOP_START");
  // "Undefined" marks a value not listed above, as distinct from VSS_RME_UNDEFINED, which has its
  // own text. GetStringFromRestoreConditions follows the same rule.
  default:
    return QStringLiteral("Undefined");
  }
}

QString TVssWriter::GetStringFromRestoreConditions(VSS_WRITERRESTORE_ENUM eRestoreEnum) {
  switch (eRestoreEnum) {
  case VSS_WRE_UNDEFINED:
    return QStringLiteral("VSS_WRE_UNDEFINED");
  case VSS_WRE_NEVER:
    return QStringLiteral("VSS_WRE_NEVER");
  case VSS_WRE_IF_REPLACE_FAILS:
    return QStringLiteral("VSS_WRE_IF_REPLACE_FAILS");
  case VSS_WRE_ALWAYS:
    return QStringLiteral("VSS_WRE_ALWAYS");
  default:
    return QStringLiteral("Undefined");
  }
}

} // namespace kelbrin
