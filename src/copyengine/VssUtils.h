#pragma once
// Shadow copies of one volume: the writer metadata of the components that may
// go into the backup (TVssWriter, TVssComponent, TVssFileDescriptor); one
// shadow-copy attempt (TVolumeShadowCopy) and the worker that makes it
// (TVssThread, CreateVssThread) are in VssShadowCopy.h.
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

} // namespace kelbrin

// The shadow copy and its worker build on the types above; their users get
// the whole set with this header.
#include "copyengine/VssShadowCopy.h"
