#pragma once
// Names and text forms of task files, shared by the reader, the writer and
// their tests: every section and key of the file is spelled here once.
// Internal to the task library.
//
// Keys are grouped by their section; within "Global" and the folder sections
// they are listed in the order the writer puts them. Keys only read (from
// files of earlier versions) are marked as such.

#include "copyengine/FormCodec.h"
#include "foundation/BuConsts.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "task/TaskModel.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

namespace kelbrin::taskfile {

using TKey = QLatin1StringView;

inline const QString Global = QStringLiteral("Global");
inline const QString FtpSection = QStringLiteral("Ftp");
inline const QString MailSection = QStringLiteral("Mail");
inline const QString UserSection = QStringLiteral("User");
inline const QString DirFilterSection = QStringLiteral("DirFilter");
inline const QString ProductName = QStringLiteral("Kelbrin Backup");

// Keys of the program that wrote the file (section "Unicode"); earlier
// versions wrote them into "Global", from where an update removes them.
namespace ProgramKey {
inline constexpr TKey Program{"Program"};
inline constexpr TKey Version{"Version"};
} // namespace ProgramKey

namespace GlobalKey {
// Task and destination.
inline constexpr TKey FtpBackup{"FtpBackup"};
inline constexpr TKey Destination{"Destination"};
inline constexpr TKey Note{"Note"};
// Written by the description's own writer (TaskFileSummary.h): 1 when "Note" is
// percent-coded.
inline constexpr TKey NoteCoding{"NoteCoding"};
inline constexpr TKey TaskPwd{"TaskPwd"};
inline constexpr TKey DriveId{"DriveId"};
// Speed, load and mail.
inline constexpr TKey Speed{"Speed"};
inline constexpr TKey MaxLoad{"MaxLoad"};
inline constexpr TKey Priority{"Priority"};
inline constexpr TKey SendMail{"SendMail"};
// Source handling and compression.
inline constexpr TKey DeleteFile{"DeleteFile"};
inline constexpr TKey DeleteDirs{"DeleteDirs"};
inline constexpr TKey Verify{"Verify"};
inline constexpr TKey NoArchive{"NoArchive"};
inline constexpr TKey UseVss{"UseVss"};
inline constexpr TKey Compress{"Compress"};
inline constexpr TKey CompressAsZip{"CompressAsZip"};
inline constexpr TKey NoCompTypes{"NoCompTypes"};
// Encryption.
inline constexpr TKey Encrypt{"Encrypt"};
inline constexpr TKey EncryptFilenames{"EncryptFilenames"};
inline constexpr TKey OldEncryptFilenames{"EncrypFilenames"}; // read only; wins when present
inline constexpr TKey ChangedEnc{"ChangedEnc"};
inline constexpr TKey FixPassword{"FixPassword"};
inline constexpr TKey Password{"Password"};
// Names, buffer, time-outs and log.
inline constexpr TKey ChangeNames{"ChangeNames"};
inline constexpr TKey BufferSize{"BufferSize"};
inline constexpr TKey Timeout{"Timeout"};
inline constexpr TKey TimeoutMax{"TimeoutMax"};
inline constexpr TKey LogFile{"LogFile"};
inline constexpr TKey LogName{"LogName"};
// Comparison, links and the walk.
inline constexpr TKey Timespan{"Timespan"};
inline constexpr TKey IgnoreDst{"IgnoreDst"};
inline constexpr TKey CompareMode{"CompareMode"};
inline constexpr TKey CompareSize{"CompareSize"};   // read only, without "CompareMode"
inline constexpr TKey CompareExact{"CompareExact"}; // read only, without "CompareMode"
inline constexpr TKey IgnoreJunctions{"IgnoreJunctions"};
inline constexpr TKey AllowJunctions{"AllowJunctions"};
inline constexpr TKey FollowJunctions{"FollowJunctions"};
inline constexpr TKey ScanDirectories{"ScanDirectories"};
inline constexpr TKey NoWriteCache{"NoWriteCache"};
inline constexpr TKey TimestampFile{"TimestampFile"};
inline constexpr TKey SkipUnavailDir{"SkipUnavailDir"};
inline constexpr TKey AllowDisplayOff{"AllowDisplayOff"};
inline constexpr TKey NoVolumeCheck{"NoVolumeCheck"};
inline constexpr TKey ReplMode{"ReplMode"};
inline constexpr TKey ReplChar{"ReplChar"};
// Destination layout and zip archives.
inline constexpr TKey DestMode{"DestMode"};
inline constexpr TKey ZipDefault{"ZipDefault"};
inline constexpr TKey ZipName{"ZipName"};
inline constexpr TKey ZipSize{"ZipSize"};
// Synchronisation and kept copies.
inline constexpr TKey SyncMode{"SyncMode"};
inline constexpr TKey SyncBefore{"SyncBefore"};
inline constexpr TKey UseRecycler{"UseRecycler"};
inline constexpr TKey BakFiles{"BakFiles"};
inline constexpr TKey BakSecMode{"BakSecMode"};
inline constexpr TKey BakPrefix{"BakPrefix"};
inline constexpr TKey BakSuffix{"BakSuffix"};
// Written only where "BakSuffix" cannot hold the kept-copy settings exactly.
inline constexpr TKey BakFileSuffix{"BakFileSuffix"};
inline constexpr TKey BakHistory{"BakHistory"};
inline constexpr TKey SyncFiles{"SyncFiles"};
inline constexpr TKey SyncSecMode{"SyncSecMode"};
inline constexpr TKey SyncPrefix{"SyncPrefix"};
inline constexpr TKey DirSuffix{"DirSuffix"};
inline constexpr TKey SyncSuffix{"SyncSuffix"};
// What is copied besides the data.
inline constexpr TKey CopySummary{"CopySummary"};
inline constexpr TKey CopyAltStreams{"CopyAltStreams"};
inline constexpr TKey CopyPermissions{"CopyPermissions"};
inline constexpr TKey CreationTime{"CreationTime"};
inline constexpr TKey CopyNoAttributes{"CopyNoAttributes"};
inline constexpr TKey EmptyDirs{"EmptyDirs"};
// Programs before and after the backup.
inline constexpr TKey EncryptCommands{"EncryptCommands"};
inline constexpr TKey PreCommand{"PreCommand"};
inline constexpr TKey PreWait{"PreWait"};
inline constexpr TKey PreErrorLevel{"PreErrorLevel"};
inline constexpr TKey PostCommand{"PostCommand"};
inline constexpr TKey PostWait{"PostWait"};
inline constexpr TKey PostConditions{"PostConditions"};
// Backup mode.
inline constexpr TKey ClearDest{"ClearDest"};
inline constexpr TKey ArchBit{"ArchBit"};
inline constexpr TKey UseArch{"UseArch"};
inline constexpr TKey OnlyArch{"OnlyArch"};
// Statistics, and the number of folder sections (written after the other
// sections, so it ends the section).
inline constexpr TKey BackupCount{"BackupCount"};
inline constexpr TKey LastBackup{"LastBackup"};
inline constexpr TKey DirCount{"DirCount"};
} // namespace GlobalKey

// Keys of a folder section ("Dir000", "Dir001", ...).
namespace DirKey {
inline constexpr TKey Enabled{"Enabled"};
inline constexpr TKey Source{"Source"};
inline constexpr TKey Volume{"Volume"};
inline constexpr TKey FileMode{"FileMode"};
inline constexpr TKey Regular{"Regular"};
inline constexpr TKey FilterMode{"FilterMode"};
inline constexpr TKey Filter{"Filter"};
inline constexpr TKey ExtRegular{"ExtRegular"};
inline constexpr TKey ExtFilterMode{"ExtFilterMode"};
inline constexpr TKey ExtFilter{"ExtFilter"};
inline constexpr TKey TimeMode{"TimeMode"};
inline constexpr TKey UseCreationTime{"UseCreationTime"};
inline constexpr TKey Days{"Days"};
inline constexpr TKey DayTime{"DayTime"};
inline constexpr TKey DateFrom{"DateFrom"};
inline constexpr TKey DateTo{"DateTo"};
inline constexpr TKey SizeMode{"SizeMode"};
inline constexpr TKey MinSize{"MinSize"};
inline constexpr TKey MaxSize{"MaxSize"};
inline constexpr TKey Attributes{"Attributes"};
inline constexpr TKey FileCount{"FileCount"};
inline constexpr TKey ByteCountH{"ByteCountH"};
inline constexpr TKey ByteCountL{"ByteCountL"};
inline constexpr TKey SyncCount{"SyncCount"};
inline constexpr TKey BackupMode{"BackupMode"};
inline constexpr TKey Include{"Include"}; // only the list of the backup mode is written
inline constexpr TKey Exclude{"Exclude"};
inline constexpr TKey DirFilter{"DirFilter"};
inline constexpr TKey IncludeDirs{"IncludeDirs"};
inline constexpr TKey SubDir{"SubDir"}; // numbered: "SubDir000", "SubDir001", ...
inline constexpr TKey SubCount{"SubCount"};
} // namespace DirKey

// Keys of section "DirFilter", the predefined sub-folder masks.
namespace DirFilterKey {
inline constexpr TKey Mask{"Mask"}; // numbered: "Mask000", "Mask001", ...
inline constexpr TKey Count{"Count"};
} // namespace DirFilterKey

// Keys of section "User", the account of the task.
namespace UserKey {
inline constexpr TKey Username{"Username"};
inline constexpr TKey Password{"Password"};
} // namespace UserKey

// Keys of section "Ftp" that the task reads itself (the others belong to
// ReadFtpParams).
namespace FtpKey {
inline constexpr TKey Speed{"Speed"}; // read only: the speed limit of earlier versions
} // namespace FtpKey

// "Dir" + the number with at least three digits.
QString DirSection(int n);
// word + the number with at least three digits ("Mask000", "SubDir012").
QString Numbered(TKey word, int n);
const TKlSettings &Prefs();
// The comma texts of the file's lists (foundation/StringUtils.h).
using kelbrin::CommaTextToList;
using kelbrin::ListToCommaText;

// The keys of "Global" that choose the form of a copy (copyengine/FormCodec.h),
// in the order the writer puts them, each with the task's option it holds
// and the option of the form's choice it sets (TaskFormChoice). The first is
// the base of the others: a later key is set only with it, and read only
// where it stands.
struct TFormKey {
  TKey Key;
  bool TTaskSettings::*Setting;
  bool TFormChoice::*Choice;
};
inline constexpr TFormKey FormKeys[] = {
    {GlobalKey::Compress, &TTaskSettings::Compress, &TFormChoice::Compress},
    {GlobalKey::CompressAsZip, &TTaskSettings::ZipCompress, &TFormChoice::ZipCompress},
};

} // namespace kelbrin::taskfile
