/*
 * Converts a clean-up job to and from its ini section and builds the jobs that a new clean-up
 * starts with. Loading begins with NewCleanupJob and then overwrites field by field, bringing most
 * numbers into range on the way. WriteCleanupKeys serves both the job file and the program
 * settings, which leave out what belongs to a single job. LoadCleanupSettings reads through
 * LoadCleanupJob and copies over only the shared choices. A new key therefore needs its place in
 * the loader, the writer and, if it is a window setting, that copy list.
 */
#include "jobs/CleanupJob.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlExceptions.h"
#include "foundation/KlUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "jobs/JobFileIo.h"
#include "task/KeptCopyNames.h"

#include <QFileInfo>

#include <algorithm>

namespace kelbrin {

namespace {

const QString C = QString::fromLatin1(CleanupSection);

QString Key(const char *k) {
  return QString::fromLatin1(k);
}

// Missing switches mean "not selected", while a missing prefix or suffix falls back to the
// caller's default. The key names must match those given to WriteSec.
void ReadSec(const TMemIniFile &ini, const char *dirs, const char *files, const char *prefix,
             const char *suffix, const QString &defPrefix, const QString &defSuffix,
             TSecSettings &sec) {
  sec.Selection = {};
  if (ini.ReadBool(C, Key(dirs), false))
    sec.Selection.Include(ssDirs);
  if (ini.ReadBool(C, Key(files), false))
    sec.Selection.Include(ssFiles);
  sec.DirPrefix = ini.ReadString(C, Key(prefix), defPrefix);
  sec.FileSuffix = ini.ReadString(C, Key(suffix), defSuffix);
  // Called last, so that it works on the prefix and suffix just read; DatedCopyDate later relies
  // on sec.BDateSeparator.
  sec.GetBDateSeparator();
}

void WriteSec(TMemIniFile &ini, const char *dirs, const char *files, const char *prefix,
              const char *suffix, const TSecSettings &sec) {
  ini.WriteBool(C, Key(dirs), sec.Selection.Contains(ssDirs));
  ini.WriteBool(C, Key(files), sec.Selection.Contains(ssFiles));
  ini.WriteString(C, Key(prefix), sec.DirPrefix);
  ini.WriteString(C, Key(suffix), sec.FileSuffix);
}

} // namespace

// Clamping to 999 keeps the count inside its 12 bits, so it cannot spill into the unit. Six months
// give 6 + 4096 = 4102, the loader's default; with the switch on it is 69638. Weeks add nothing.
int TCleanupJob::PackedSecOptions() const {
  int v = std::clamp(SecCount, 1, 999);
  if (SecUnit == scMonths)
    v += 4096;
  else if (SecUnit == scYears)
    v += 8192;
  if (SecOptionOn)
    v += 65536;
  return v;
}

// Takes any number: 8194 gives unit 2 and count 2, so two years, switched off. Units above 2
// become weeks, a count of 0 becomes 1, and bits above 16 are ignored.
void TCleanupJob::SetPackedSecOptions(int value) {
  SecOptionOn = (value & 0x10000) != 0;
  const int unit = (value >> 12) & 0xF;
  SecUnit = unit == 1 ? scMonths : unit == 2 ? scYears : scWeeks;
  SecCount = std::clamp(value & 0xFFF, 1, 999);
}

// Clears only what WipeTail covers; the fields declared in TCleanupJob itself keep their values.
void TCleanupJob::Wipe() {
  WipeTail();
}

TCleanupJob NewCleanupJob() {
  TCleanupJob job;
  job.Date = QDate::currentDate();
  job.LogMode = GetJobLogMode(32); // the program's log mode for clean-up tasks
  job.DriveId = ProgramContext().ProgSettings.OtherSettings.DefDriveId;
  InitBakSecSettings(job.BakSec);
  InitSyncSecSettings(job.SyncSec);
  // Must follow the Init calls, so that whatever they select is dropped and a new job starts with
  // no kept copies chosen.
  job.BakSec.Selection = {};
  job.SyncSec.Selection = {};
  job.Filter = QStringLiteral("*");
  InitFtpParams(job.Ftp);
  return job;
}

// Replaces job before anything is checked, so after a failure it holds defaults or a partly read
// job, not the caller's old values. On success error is empty. Only EKlError is turned into a
// message; other exceptions pass through.
bool LoadCleanupJob(const QString &fileName, TCleanupJob &job, QString &error) {
  job = NewCleanupJob();
  if (!QFileInfo(fileName).isFile()) {
    error = SafeFormat(_("File not found: \"%s\""), {fileName});
    return false;
  }
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fileName);
    error = NulValueProblem(ini);
    if (!error.isEmpty())
      return false;
    // Another kind of file (a task, another job, anything else) is no job.
    if (!ini.SectionExists(C)) {
      error = SafeFormat(_("\"%s\" is no clean-up job: it has no section [%s]."), {fileName, C});
      return false;
    }
    job.Directory = ini.ReadString(C, Key("Directory"), QString());
    const int count = ini.ReadInteger(C, Key("TimeCount"), 0);
    const int mode = ini.ReadInteger(C, Key("Mode"), caWeeks);
    // A count of 0 or no count marks the old format. Mode 3 with TimeCount 2 means two months, but
    // Mode 3 alone means six. With both keys missing, mode is 2 and the result is four weeks, the
    // same as the defaults in the struct.
    if (count != 0) {
      job.AgeMode = mode;
      job.TimeCount = count;
    } else {
      // A file without a count: the older meaning of the modes.
      switch (mode) {
      case 1:
        job.AgeMode = caWeeks;
        job.TimeCount = 1;
        break;
      case 2:
        job.AgeMode = caWeeks;
        job.TimeCount = 4;
        break;
      case 3:
        job.AgeMode = caMonths;
        job.TimeCount = 6;
        break;
      case 4:
        job.AgeMode = caYears;
        job.TimeCount = 1;
        break;
      // Modes 0, 5 and 6 mean the same in both formats and use no count; the 1 only keeps the
      // field in range.
      default:
        job.AgeMode = mode;
        job.TimeCount = 1;
        break;
      }
    }
    if (job.AgeMode < caAll || job.AgeMode > caSince)
      job.AgeMode = caAll;
    job.TimeCount = std::clamp(job.TimeCount, 1, 999);
    job.Date = ReadJobDate(ini.ReadString(C, Key("Date"), QString()));
    job.DriveId = ini.ReadString(C, Key("DriveId"), job.DriveId);
    job.Sync = std::clamp(ini.ReadInteger(C, Key("Sync"), 0), 0, 2);
    job.SyncDir = ini.ReadString(C, Key("SyncDir"), QString());
    job.Subject = std::clamp(ini.ReadInteger(C, Key("Subject"), 0), 0, 2);
    const TKlSecCopySettings &names = ProgramContext().ProgSettings.SecCopySettings;
    ReadSec(ini, "BakDirs", "BakFiles", "BakPrefix", "BakSuffix", names.BakPrefix, names.BakSuffix,
            job.BakSec);
    ReadSec(ini, "SyncDirs", "SyncFiles", "SyncPrefix", "SyncSuffix", names.SyncPrefix,
            names.SyncSuffix, job.SyncSec);
    job.SetPackedSecOptions(ini.ReadInteger(C, Key("SecOptions"), 4102));
    // Without the key only the low three bits of the mode from NewCleanupJob are kept; a stored
    // number is taken as it is.
    job.LogMode = ini.ReadInteger(C, Key("LogFile"), job.LogMode & 7);
    job.LogName = ini.ReadString(C, Key("LogName"), QString());
    job.UseRecycler = ini.ReadBool(C, Key("UseRecycler"), false);
    // The file stores "delete empty folders", the field "keep them", so both this value and the
    // next are inverted here and again in WriteCleanupKeys.
    job.RetainEmptyDirs = !ini.ReadBool(C, Key("EmptyDirs"), true);
    job.RetainEmptyRoot = !ini.ReadBool(C, Key("EmptyRoot"), true);
    job.UnpackNames = ini.ReadBool(C, Key("Compressed"), true);
    // Not inverted, although the key and the field sound like opposites: true in the file is true
    // in the job.
    job.ConsiderEnc = ini.ReadBool(C, Key("IgnoreEnc"), true);
    job.FreeSpace = ini.ReadBool(C, Key("FreeSpace"), false);
    job.SpaceSize = ini.ReadInt64(C, Key("SpaceSize"), DefaultFreeSpaceGoal);
    const int types = ini.ReadInteger(C, Key("Types"), 0);
    // An unknown number means all types; clamping would turn 5 into 2 and so exclude the listed
    // types.
    job.TypesMode = types == 1 || types == 2 ? types : 0;
    job.TypeList = ini.ReadString(C, Key("TypeList"), QString());
    // Has to be read before Filter, whose default depends on it: "." as a regular expression, "*"
    // as a wildcard.
    job.FilterRegular = ini.ReadBool(C, Key("Regular"), false);
    job.FilterMode = TFilterMode(std::clamp(ini.ReadInteger(C, Key("FilterMode"), 0), 0, 2));
    job.Filter = ini.ReadString(C, Key("Filter"),
                                job.FilterRegular ? QStringLiteral(".") : QStringLiteral("*"));
    ReadJobTail(ini, C, job);
  } catch (const EKlError &e) {
    error = e.Message();
    return false;
  }
  return true;
}

namespace {

// The keys of section "Cleanup"; without jobFile only those that the
// clean-up window keeps as its own settings.
void WriteCleanupKeys(TUnicodeIniFile &ini, const TCleanupJob &job, bool jobFile) {
  // Removes keys that this call does not write, so no folder or space goal from an earlier write
  // stays behind in the settings.
  ini.EraseSection(C);
  if (jobFile)
    ini.WriteString(C, Key("Directory"), job.Directory);
  ini.WriteInteger(C, Key("Mode"), job.AgeMode);
  // Must not be 0: the loader would then read Mode in its old meaning. Loaded jobs hold 1 to 999,
  // but nothing is clamped here.
  ini.WriteInteger(C, Key("TimeCount"), job.TimeCount);
  ini.WriteString(C, Key("Date"), JobDateText(job.Date));
  ini.WriteInteger(C, Key("Types"), job.TypesMode);
  ini.WriteInteger(C, Key("Subject"), job.Subject);
  ini.WriteBool(C, Key("Compressed"), job.UnpackNames);
  ini.WriteBool(C, Key("IgnoreEnc"), job.ConsiderEnc);
  if (jobFile) {
    ini.WriteBool(C, Key("FreeSpace"), job.FreeSpace);
    ini.WriteInt64(C, Key("SpaceSize"), job.SpaceSize);
  }
  ini.WriteString(C, Key("TypeList"), job.TypeList);
  ini.WriteString(C, Key("DriveId"), job.DriveId);
  if (jobFile) {
    ini.WriteInteger(C, Key("Sync"), job.Sync);
    ini.WriteString(C, Key("SyncDir"), job.SyncDir);
  }
  ini.WriteBool(C, Key("UseRecycler"), job.UseRecycler);
  ini.WriteBool(C, Key("EmptyDirs"), !job.RetainEmptyDirs);
  if (jobFile)
    ini.WriteBool(C, Key("EmptyRoot"), !job.RetainEmptyRoot);
  WriteSec(ini, "BakDirs", "BakFiles", "BakPrefix", "BakSuffix", job.BakSec);
  WriteSec(ini, "SyncDirs", "SyncFiles", "SyncPrefix", "SyncSuffix", job.SyncSec);
  ini.WriteInteger(C, Key("SecOptions"), job.PackedSecOptions());
  ini.WriteBool(C, Key("Regular"), job.FilterRegular);
  ini.WriteInteger(C, Key("FilterMode"), job.FilterMode);
  ini.WriteString(C, Key("Filter"), job.Filter);
  if (jobFile) {
    ini.WriteInteger(C, Key("LogFile"), job.LogMode);
    ini.WriteString(C, Key("LogName"), job.LogName);
  }
}

} // namespace

bool SaveCleanupJob(const QString &fileName, const TCleanupJob &job, QString &error) {
  return SaveToolJobFile(
      fileName, C, job, [&job](TUnicodeIniFile &ini) { WriteCleanupKeys(ini, job, true); }, error);
}

// A read error is not reported: the text stays in the local variable and the caller gets a fresh
// job.
TCleanupJob LoadCleanupSettings(const QString &settingsFile) {
  TCleanupJob job = NewCleanupJob();
  TCleanupJob kept;
  QString error;
  if (settingsFile.isEmpty() || !LoadCleanupJob(settingsFile, kept, error))
    return job;
  // The folders, the synchronisation, the free-space goal and the root
  // folders are the job's; the drive identifier is the program's.
  job.Subject = kept.Subject;
  job.AgeMode = kept.AgeMode;
  job.TimeCount = kept.TimeCount;
  job.Date = kept.Date;
  job.TypeList = kept.TypeList;
  // A type choice without types is no choice.
  job.TypesMode = kept.TypeList.trimmed().isEmpty() ? 0 : kept.TypesMode;
  job.UseRecycler = kept.UseRecycler;
  job.RetainEmptyDirs = kept.RetainEmptyDirs;
  job.UnpackNames = kept.UnpackNames;
  job.ConsiderEnc = kept.ConsiderEnc;
  job.BakSec = kept.BakSec;
  job.SyncSec = kept.SyncSec;
  // Carries the switch, count and unit over in one step, with the count clamped on the way.
  job.SetPackedSecOptions(kept.PackedSecOptions());
  job.FilterRegular = kept.FilterRegular;
  job.FilterMode = kept.FilterMode;
  job.Filter = kept.Filter;
  // kept was loaded with its own job tail, which is not copied; it is wiped once the needed fields
  // are taken.
  kept.Wipe();
  return job;
}

bool SaveCleanupSettings(const QString &settingsFile, const TCleanupJob &job, QString &error) {
  return UpdateIniFile(
      settingsFile, [&job](TUnicodeIniFile &ini) { WriteCleanupKeys(ini, job, false); }, error);
}

// Works on the caller's copy. job.Directory and job.DriveId are handed over to be filled in, and
// nothing is restored here if that fails.
TCleanupJob CleanupJobOfBackupTask(TCleanupJob job, const QString &backupTask) {
  TBackupTaskPlace task;
  if (TakeBackupTaskPlace(backupTask, job, job.Directory, job.DriveId, task))
    task.Wipe();
  return job;
}

} // namespace kelbrin
