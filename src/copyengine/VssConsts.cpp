/*
 * Turns the numbers of the shadow-copy engine into text: step indices, result codes and writer
 * states. The lookups hold no changing state and read constant tables, where the position or the
 * code of an entry ties it to its number. A step text leaves in two ways: VssStatusLogText gives
 * the English source, VssStatusText sends the table's source through VssText for translation.
 * Result codes are searched by value and may fall back to the system's wording, while a writer
 * state becomes an array index. Numbers outside the known ranges give an empty or a generic text,
 * not an error.
 */
#include "copyengine/VssConsts.h"

#include "foundation/ExtSysUtils.h"
#include "platform/SysErrors.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace kelbrin {

namespace {

// The position is the step number, so the order must follow the vss... constants of the header; a
// line put in the middle shifts the texts after it. QT_TRANSLATE_NOOP only marks a literal for the
// translation tools; VssText translates it at run time. A missing entry at the end would still
// compile and leave a null pointer. The "%s" of entries 17 and 18 has to survive in translations,
// because ShowStep fills it in.
constexpr const char *StatusTexts[VssStatusCount] = {
    QT_TRANSLATE_NOOP("VssConsts", "Volume Shadow Copy could not be initialized on this system!"),
    QT_TRANSLATE_NOOP("VssConsts", "Initializing IVssBackupComponents Interface ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Initialize writer metadata ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Gathering writer metadata ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Gathering writer status ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Discover directly excluded components ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Discover components that reside outside the shadow set ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Discover all excluded components ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Discover excluded writers ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Discover explicitly included components ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Select explicitly included components ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Saving the backup components document ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Add volumes to snapshot set ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Preparing for backup ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Creating the shadow copy ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Shadow copy set successfully created"),
    QT_TRANSLATE_NOOP("VssConsts", "Querying all shadow copies in the system ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Querying all shadow copies with the SnapshotSetID %s ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Creating shadow set {%s} ..."),
    QT_TRANSLATE_NOOP("VssConsts", "Completing the backup ..."),
};

// The log's wording of step 8, which differs from the user's text.
constexpr char LogTextOfStep8[] = "Discover excluded writes ...";

// Code is unsigned because failure codes such as 0x80042301 have the top bit set and would not fit
// a signed 32-bit field without narrowing.
struct TErrorText {
  quint32 Code;
  const char *Text;
};

// GetVssErrorText scans this from the top and takes the first equal code, so the order serves the
// reader only. An entry here wins over the system's text: 0x8007000E belongs to the Windows
// facility but gives "Ran out of memory".
constexpr TErrorText ErrorTexts[] = {
    {0x00000000, "Operation succeeded"},
    {0x00000001, "Operation succeeded but returned \"FALSE\""},
    {0x00042309, "VSS: asynchronous operation is pending"},
    {0x0004230A, "VSS: asynchronous operation has completed"},
    {0x0004230B, "VSS: asynchronous operation has been cancelled"},
    {0x80004001, "Not implemented"},
    {0x8000FFFF, "Catastrophic failure"},
    {0x8007000E, "Ran out of memory"},
    {0x80010119, "Security must be initialized before any interfaces are marshalled or "
                 "unmarshalled. It cannot be changed once initialized."},
    {0x8001011A, "No security packages are installed on this machine or the user is not "
                 "logged on or there are no compatible security packages between the client "
                 "and server."},
    {0x80042301, "VSS: called function was in incorrect state"},
    {0x80042302, "VSS: an unexpected error was encountered"},
    {0x80042303, "VSS: provider has already been registered"},
    {0x80042304, "VSS: provider is not registered"},
    {0x80042306, "VSS: provider had an error"},
    {0x80042307, "VSS: provider is currently in use"},
    {0x80042308, "VSS: specified object was not found"},
    {0x8004230C, "VSS: specified volume is not supported"},
    {0x8004230D, "VSS: object already exists."},
    {0x8004230E, "VSS: provider does not support the specified volume"},
    {0x8004230F, "VSS:  unexpected provider error"},
    {0x80042310, "VSS: XML document is invalid"},
    {0x80042311, "VSS: XML document is invalid"},
    {0x80042312, "VSS: maximum number of volumes reached"},
    {0x80042313, "VSS: provider timed out while flushing data"},
    {0x80042314, "VSS: provider timed out while holding writes"},
    {0x80042315, "VSS: problems while sending events to writers"},
    {0x80042316, "VSS: Another shadow copy creation is already in progress"},
    {0x80042317, "VSS: maximum number of shadow copies reached"},
    {0x80042318, "VSS: problem occurred while trying to contact writers"},
    {0x80042319, "VSS: writer did not respond to a GatherWriterStatus"},
    {0x8004231A, "VSS: writer has already successfully called the Subscribe function"},
    {0x8004231B, "VSS: provider does not support the specified shadow copy type"},
    {0x8004231D, "VSS: specified shadow copy storage association is in use"},
    {0x8004231E, "VSS: Maximum number of shadow copy storage associations already reached"},
    {0x8004231F, "VSS: Insufficient storage available"},
    {0x80042320, "VSS: No shadow copies were successfully imported"},
    {0x80042321, "VSS: Some shadow copies were not successfully imported"},
    {0x80042322, "VSS: maximum number of remote machines has been reached."},
    {0x80042323, "VSS: remote server is unavailable"},
    {0x80042324, "VSS: that does not support remote shadow-copy creation"},
    {0x80042325, "VSS: revert is currently in progress"},
    {0x80042326, "VSS: volume being reverted was lost during revert"},
    {0x80042327, "VSS: reboot is required after this operation"},
    {0x80042328, "VSS: timeout occurred while freezing a transaction manager"},
    {0x80042329, "VSS: Too much time elapsed between freezing and thawing"},
    {0x8004232A, "VSS: operation would overwrite a volume that is not explicitly selected"},
    {0x8004232B, "VSS: shadow copy ID was not found"},
    {0x8004232C, "VSS: specified volume is nested too deeply"},
    {0x8004232D, "VSS: volume is not mounted on the local host"},
    {0x8004232E, "VSS: timeout occurred while preparing a cluster shared volume"},
    {0x800423F0, "VSS: shadow-copy set contains only a subset of the volumes"},
    {0x800423F1, "VSS: resource allocation failed"},
    {0x800423F2, "VSS: timeout expired between Freeze and Thaw"},
    {0x800423F3, "VSS: writer experienced a transient error"},
    {0x800423F4, "VSS: writer experienced a non-transient error"},
    {0x800423F5, "VSS: writer experienced an error while trying to recover"},
    {0x800423F6, "VSS: break operation failed, partition identities could not be reverted"},
    {0x800423F7, "VSS: version of hardware provider does not support this operation"},
    {0x800423F8, "VSS: expected disk did not arrive in the system"},
    {0x800423F9, "VSS: expected hidden volume did not arrive in the system"},
    {0x800423FA, "VSS: expected volume did not arrive in the system"},
    {0x800423FB, "VSS: autorecovery operation failed"},
    {0x800423FC, "VSS: error processing the dynamic disks"},
    {0x800423FD, "VSS: Backup Components Document is non-transportable"},
    {0x800423FE, "VSS: MBR signature or GPT ID could not be set"},
    {0x800423FF, "VSS: LUN resynchronization operation could not be started"},
    {0x80042400, "VSS: clustered disks could not be enumerated"},
    {0x80042401, "VSS: too few disks on this computer"},
    {0x80042402, "VSS: cannot create a disk on this computer needed to restore"},
    {0x80042403, "VSS: computer needs to be restarted to finish preparing a hard disk for restore"},
    {0x80042404, "VSS: backup failed due to a missing disk for a dynamic volume"},
    {0x80042405, "VSS: Automated System Recovery failed"},
    {0x80042406, "VSS: data disk is currently set as active in BIOS."},
    {0x80042407, "VSS: disk that is set as active in BIOS is too small"},
    {0x80042408, "VSS: failed to find enough suitable disks"},
    {0x80042409, "VSS: writer status is not available"},
    {0x8004240A, "critical dynamic disk is a Virtual Hard Disk"},
    {0x80042411, "critical volume exists on a disk which cannot be backed up by ASR"},
    {0x80042412, "No disk that can be used for recovering the system disk found"},
    {0x80042413, "no fixed disk found that can be used to recreate volumes"},
    {0x80042414, "no disk found which it can use for recreating volumes"},
    {0x80042415, "Restore failed because a disk which was critical at backup is excluded"},
    {0x80042416, "active system partition is hidden"},
};

// Entry i belongs to state i + 1, since the states start at 1: "stable" at index 0 is state 1 and
// "failed at post restore" at index 13 is state 14. A new text in between would shift the later
// states.
constexpr const char *WriterStateTexts[] = {
    "Writer state : stable",
    "Writer state : waiting for freeze",
    "Writer state : waiting for thaw",
    "Writer state : waiting for post snapshot",
    "Writer state : waiting for backup complete",
    "Writer state : failed at identy",
    "Writer state : failed at prepare backup",
    "Writer state : failed at prepare snapshot",
    "Writer state : failed at freeze",
    "Writer state : failed at thaw",
    "Writer state : failed at post snapshot",
    "Writer state : failed at backup complete",
    "Writer state : failed at restore",
    "Writer state : failed at post restore",
};

// Result codes that wrap a Windows error carry this facility and keep the error number in their
// low 16 bits.
constexpr quint32 FacilityWindows = 7;

} // namespace

// The context has to be the one used in the QT_TRANSLATE_NOOP marks, or the lookup finds nothing.
// Qt returns the source text when there is no translation, so an untranslated language shows
// English.
QString VssText(const char *sourceText) {
  return QCoreApplication::translate("VssConsts", sourceText);
}

QString VssStatusLogText(int index) {
  // Checked before the table is touched: -1 or 20 gives an empty string, not a read beyond the
  // array.
  if (index < 0 || index >= VssStatusCount)
    return QString();
  // Step 8 alone takes its log wording from the separate constant; its table entry serves the
  // user's text.
  if (index == vssExcludedWriters)
    return QString::fromLatin1(LogTextOfStep8);
  return QString::fromLatin1(StatusTexts[index]);
}

// Translates on each call and caches nothing, so a translator installed later takes effect with
// the next step.
QString VssStatusText(int index) {
  if (index < 0 || index >= VssStatusCount)
    return QString();
  return VssText(StatusTexts[index]);
}

// Tries the fixed table, then the system. 0x80070005 has no entry; shifted right by 16 it is
// 0x8007, masked with 0x7FF it is 7, and WinErrorText gets 5. For 0x80040154 the facility is 4, so
// the result is the unknown text.
QString GetVssErrorText(HRESULT code) {
  // Brings the signed HRESULT to the type of the table codes, so the comparison and the shift work
  // on plain bits.
  const auto value = static_cast<quint32>(code);
  for (const TErrorText &entry : ErrorTexts)
    if (entry.Code == value)
      return QString::fromLatin1(entry.Text);
  // The mask keeps the 11 facility bits and drops the severity bit, so success and failure codes
  // of the facility are treated alike.
  if (((value >> 16) & 0x7FF) == FacilityWindows) {
    const QString text = WinErrorText(static_cast<int>(value & 0xFFFF));
    if (!text.isEmpty())
      return text;
  }
  return QStringLiteral("<Unknown error code>");
}

QString GetWriterStateText(int state) {
  // The range check and the "- 1" belong together: state 1 reads index 0 and state 14 reads index
  // 13, while 0 and 15 get the "Unknown constant" text with their number.
  if (state >= VSS_WS_STABLE && state <= VSS_WS_FAILED_AT_POST_RESTORE)
    return QString::fromLatin1(WriterStateTexts[state - 1]);
  return SafeFormat(QStringLiteral("Unknown constant: %d"), {state});
}

} // namespace kelbrin
