/*
 * Saves and loads a companion program's task file while leaving keys outside its own set alone.
 * Saving has WriteTaskSections fill an ini object in memory, from which CopyKeys carries the raw
 * values into the real file; the two key tables decide what passes for "Global" and the folder
 * sections. Loading hands the file to ReadGlobalSection. An EKlError on either path is caught here
 * and becomes a false result.
 */
#include "task/TaskFileCompanion.h"

#include "foundation/IniFileUtils.h"
#include "foundation/KlExceptions.h"
#include "platform/NativeNames.h"
#include "task/TaskFileKeys.h"
#include "task/TaskFileRead.h"
#include "task/TaskFileWrite.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace kelbrin {

using namespace taskfile;

namespace {

// The keys of section "Global" a companion's task holds, in the writer's order.
constexpr TKey CompanionGlobalKeys[] = {
    GlobalKey::FtpBackup,       GlobalKey::Destination,    GlobalKey::Note,
    GlobalKey::DriveId,         GlobalKey::SendMail,       GlobalKey::DeleteFile,
    GlobalKey::DeleteDirs,      GlobalKey::Verify,         GlobalKey::UseVss,
    GlobalKey::Compress,        GlobalKey::CompressAsZip,  GlobalKey::NoCompTypes,
    GlobalKey::Encrypt,         GlobalKey::FixPassword,    GlobalKey::Password,
    GlobalKey::LogFile,         GlobalKey::LogName,        GlobalKey::Timespan,
    GlobalKey::IgnoreDst,       GlobalKey::AllowJunctions, GlobalKey::FollowJunctions,
    GlobalKey::ScanDirectories, GlobalKey::NoWriteCache,   GlobalKey::TimestampFile,
    GlobalKey::SkipUnavailDir,  GlobalKey::DestMode,       GlobalKey::SyncMode,
    GlobalKey::UseRecycler,     GlobalKey::CopySummary,    GlobalKey::CopyPermissions,
    GlobalKey::CreationTime,    GlobalKey::EmptyDirs,      GlobalKey::ClearDest,
    GlobalKey::ArchBit,         GlobalKey::UseArch,        GlobalKey::OnlyArch,
    GlobalKey::DirCount};

// The keys of a folder section a companion's task holds, in the writer's order.
constexpr TKey CompanionDirKeys[] = {DirKey::Enabled,     DirKey::Source,        DirKey::Volume,
                                     DirKey::Regular,     DirKey::FilterMode,    DirKey::Filter,
                                     DirKey::ExtRegular,  DirKey::ExtFilterMode, DirKey::ExtFilter,
                                     DirKey::Attributes,  DirKey::SyncCount,     DirKey::BackupMode,
                                     DirKey::Include,     DirKey::Exclude,       DirKey::DirFilter,
                                     DirKey::IncludeDirs, DirKey::SubCount};

// The values of section sec as the writer stored them (quotes and all), by
// their keys in file order.
std::vector<std::pair<QString, QString>> StoredValues(const TMemIniFile &ini, const QString &sec) {
  std::vector<std::pair<QString, QString>> values;
  for (const QString &line : ini.ReadSectionValues(sec)) {
    // The split is at the first "=", so "Filter=a=b" gives the value "a=b". Lines without "=" or
    // with nothing before it are dropped.
    const qsizetype eq = line.indexOf(u'=');
    if (eq > 0)
      values.emplace_back(line.left(eq), line.mid(eq + 1));
  }
  return values;
}

// Copies the keys of section sec that keys names (all when empty) from the
// written task into the file.
void CopyKeys(const TMemIniFile &from, TMemIniFile &to, const QString &sec,
              std::span<const TKey> keys = {}) {
  for (const auto &entry : StoredValues(from, sec)) {
    const QString &key = entry.first;
    if (keys.empty() || std::any_of(keys.begin(), keys.end(), [&key](TKey k) {
          return key.compare(k, Qt::CaseInsensitive) == 0;
        }))
      to.WriteString(sec, key, entry.second);
  }
}

} // namespace

bool SaveCompanionTask(const QString &fileName, const TTaskModel &m, QString &error) {
  try {
    // The complete task goes into this scratch object, which is not saved itself. Copying from it
    // gives the file the writer's own formatting without the keys a companion does not hold.
    TMemIniFile written{QString()};
    WriteTaskSections(written, m, nullptr);
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, false);
    ini.WriteProgramInfo(ProgramKey::Program, ProductName);
    ini.WriteProgramInfo(ProgramKey::Version, ProgramVersionText());
    CopyKeys(written, ini, Global, CompanionGlobalKeys);
    for (const QString &sec : {MailSection, DirFilterSection}) {
      // Erasing first removes keys that the new task no longer writes; CopyKeys without a key list
      // then copies everything the writer produced for the section.
      ini.EraseSection(sec);
      CopyKeys(written, ini, sec);
    }
    // Only sections of folders present in the model are visited. If a task shrinks from three
    // folders to two, the third section is not touched here.
    for (int i = 0; i < static_cast<int>(m.Dirs.size()); ++i)
      CopyKeys(written, ini, DirSection(i), CompanionDirKeys);
    // The call stands inside the try block so that a failed write also ends up in error. An
    // earlier exception skips it.
    ini.UpdateFile();
  } catch (const EKlError &e) {
    error = e.Message();
    return false;
  }
  return true;
}

bool LoadCompanionTask(const QString &fileName, TTaskSettings &s) {
  if (!PathIsFile(fileName))
    return false;
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fileName);
    // Problems noted while reading are collected only because the reader needs a place for them.
    // They are dropped on return and do not make the result false.
    std::vector<TLoadProblem> problems;
    TReader r(ini, problems);
    QStringList masks;
    // The caller's settings are passed directly, not a copy, so after a false result s may already
    // hold some values from the file.
    ReadGlobalSection(r, s, TUserAccount(), masks);
  } catch (const EKlError &) {
    return false;
  }
  return true;
}

} // namespace kelbrin
