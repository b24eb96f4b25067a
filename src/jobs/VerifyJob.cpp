/*
 * Builds verify jobs and moves them to and from one INI section, used both for job files and for
 * the settings the verify window keeps. Loading starts from the defaults of NewVerifyJob and lays
 * the stored values over them; both ways of saving go through WriteVerifyKeys, whose flag decides
 * which keys are written. VerifyJobOfBackupTask instead derives a job from a backup task, working
 * out from its destination mode where the first source folder's copies lie and what they are
 * compared with.
 */
#include "jobs/VerifyJob.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlExceptions.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "jobs/JobFileIo.h"
#include "task/KeptCopyNames.h"
#include "task/TaskTypes.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kelbrin {

namespace {

const QString V = QString::fromLatin1(VerifySection);

QString Key(const char *k) {
  return QString::fromLatin1(k);
}

} // namespace

// Sealed copies depend on NoDecrypt alone: with UnCompress off they are still unpacked, while
// packed copies and archives are taken as they are.
bool TVerifyJob::Unpacks(TFormFamily family) const {
  switch (family) {
  case ffPacked:
  case ffArchive:
    return UnCompress;
  case ffSealed:
    return !NoDecrypt;
  case ffPlain:
    break;
  }
  return false;
}

void TVerifyJob::Wipe() {
  WipeSecret(Password);
  WipeTail();
}

TVerifyJob NewVerifyJob() {
  TVerifyJob job;
  job.Date = QDate::currentDate();
  job.LogMode = GetJobLogMode(8); // the program's log mode for verify tasks
  job.DriveId = ProgramContext().ProgSettings.OtherSettings.DefDriveId;
  InitBakSecSettings(job.BakSec);
  InitSyncSecSettings(job.SyncSec);
  job.BakSec.Selection = {ssDirs, ssFiles};
  job.SyncSec.Selection = {ssDirs, ssFiles};
  job.Filter = QStringLiteral("*");
  InitFtpParams(job.Ftp);
  return job;
}

bool LoadVerifyJob(const QString &fileName, TVerifyJob &job, QString &error) {
  // The caller's job is overwritten even when loading fails: it then holds the defaults, or the
  // values read up to an exception, so only a true result makes it usable.
  job = NewVerifyJob();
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
    if (!ini.SectionExists(V)) {
      error = SafeFormat(_("\"%s\" is no verify job: it has no section [%s]."), {fileName, V});
      return false;
    }
    job.Source = ini.ReadString(V, Key("Source"), QString());
    job.ZipBase = ini.ReadString(V, Key("Directory"), QString());
    job.DestDir = ini.ReadString(V, Key("DestDir"), QString());
    job.Origin = ini.ReadBool(V, Key("Origin"), true);
    job.AgeMode = std::clamp(ini.ReadInteger(V, Key("Mode"), 0), 0, 11);
    // The fallback 0 lies below the range on purpose of the clamp: a missing key gives 1, and 5000
    // gives 999.
    job.TimeCount = std::clamp(ini.ReadInteger(V, Key("TimeCount"), 0), 1, 999);
    job.Date = ReadJobDate(ini.ReadString(V, Key("Date"), QString()));
    job.VerifyMode = std::clamp(ini.ReadInteger(V, Key("VerifyMode"), 0), 0, 2);
    // The zip modes need a source that names an archive: "/backup/Full.ZIP" keeps the stored mode,
    // "/backup/full" is verified as separate files.
    if (!job.Source.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
      job.VerifyMode = vmFiles;
    job.LogMode = ini.ReadInteger(V, Key("LogFile"), job.LogMode);
    job.LogName = ini.ReadString(V, Key("LogName"), QString());
    job.UnCompress = ini.ReadBool(V, Key("UnCompress"), true);
    job.NoDecrypt = ini.ReadBool(V, Key("NoDecrypt"), false);
    job.Password = ReadJobSecret(ini, V, Key("Password"));
    const TKlSecCopySettings &names = ProgramContext().ProgSettings.SecCopySettings;
    // Prefixes and suffixes missing from the file come from the program's present settings, not
    // from fixed texts.
    job.BakSec.DirPrefix = ini.ReadString(V, Key("BakPrefix"), names.BakPrefix);
    job.BakSec.FileSuffix = ini.ReadString(V, Key("BakSuffix"), names.BakSuffix);
    job.SyncSec.DirPrefix = ini.ReadString(V, Key("SyncPrefix"), names.SyncPrefix);
    job.SyncSec.FileSuffix = ini.ReadString(V, Key("SyncSuffix"), names.SyncSuffix);
    job.FilterRegular = ini.ReadBool(V, Key("Regular"), false);
    job.FilterMode = TFilterMode(std::clamp(ini.ReadInteger(V, Key("FilterMode"), 0), 0, 2));
    // FilterRegular must be read before this, as it picks the fallback: "." as a regular
    // expression and "*" as a mask both let names through.
    job.Filter = ini.ReadString(V, Key("Filter"),
                                job.FilterRegular ? QStringLiteral(".") : QStringLiteral("*"));
    job.DriveId = ini.ReadString(V, Key("DriveId"), job.DriveId);
    ReadJobTail(ini, V, job);
  } catch (const EKlError &e) {
    error = e.Message();
    return false;
  }
  return true;
}

namespace {

// The keys of section "Verify"; without jobFile only those that the verify
// window keeps as its own settings.
void WriteVerifyKeys(TMemIniFile &ini, const TVerifyJob &job, bool jobFile) {
  // Erasing first drops keys that are not written again below, such as the password of a job that
  // no longer has one.
  ini.EraseSection(V);
  ini.WriteInteger(V, Key("VerifyMode"), job.VerifyMode);
  ini.WriteString(V, Key("Source"), job.Source);
  if (jobFile) {
    // The base folder serves only archives per folder; in the other modes the key is written
    // empty.
    ini.WriteString(V, Key("Directory"),
                    job.VerifyMode == vmZipPerFolder ? job.ZipBase : QString());
  }
  ini.WriteString(V, Key("DestDir"), job.DestDir);
  if (jobFile)
    ini.WriteBool(V, Key("Origin"), job.Origin);
  ini.WriteInteger(V, Key("Mode"), job.AgeMode);
  ini.WriteInteger(V, Key("TimeCount"), job.TimeCount);
  ini.WriteString(V, Key("Date"), JobDateText(job.Date));
  if (jobFile) {
    ini.WriteInteger(V, Key("LogFile"), job.LogMode);
    ini.WriteString(V, Key("LogName"), job.LogName);
  }
  ini.WriteBool(V, Key("UnCompress"), job.UnCompress);
  ini.WriteBool(V, Key("NoDecrypt"), job.NoDecrypt);
  if (jobFile && !job.Password.isEmpty())
    ini.WriteString(V, Key("Password"), JobSecretText(job.Password));
  ini.WriteString(V, Key("BakPrefix"), job.BakSec.DirPrefix);
  ini.WriteString(V, Key("BakSuffix"), job.BakSec.FileSuffix);
  ini.WriteString(V, Key("SyncPrefix"), job.SyncSec.DirPrefix);
  ini.WriteString(V, Key("SyncSuffix"), job.SyncSec.FileSuffix);
  if (jobFile) {
    ini.WriteBool(V, Key("Regular"), job.FilterRegular);
    ini.WriteInteger(V, Key("FilterMode"), job.FilterMode);
    ini.WriteString(V, Key("Filter"), job.Filter);
  }
  ini.WriteString(V, Key("DriveId"), job.DriveId);
}

} // namespace

bool SaveVerifyJob(const QString &fileName, const TVerifyJob &job, QString &error) {
  return SaveToolJobFile(
      fileName, V, job, [&job](TUnicodeIniFile &ini) { WriteVerifyKeys(ini, job, true); }, error);
}

TVerifyJob LoadVerifySettings(const QString &settingsFile) {
  TVerifyJob job = NewVerifyJob();
  TVerifyJob kept;
  QString error;
  // Without usable settings the window gets the plain defaults, and the error text is dropped.
  if (settingsFile.isEmpty() || !LoadVerifyJob(settingsFile, kept, error))
    return job;
  // The window starts with all ages, compared with the source folders.
  job.Source = kept.Source;
  // What is not copied here, such as the log mode and the name filter, keeps its default.
  job.DestDir = kept.DestDir;
  job.TimeCount = kept.TimeCount;
  job.Date = kept.Date;
  job.VerifyMode = kept.VerifyMode;
  job.UnCompress = kept.UnCompress;
  job.NoDecrypt = kept.NoDecrypt;
  job.BakSec = kept.BakSec;
  job.SyncSec = kept.SyncSec;
  // LoadVerifyJob also reads a password if the section has one, so the temporary job is wiped
  // before it goes.
  kept.Wipe();
  return job;
}

bool SaveVerifySettings(const QString &settingsFile, const TVerifyJob &job, QString &error) {
  return UpdateIniFile(
      settingsFile, [&job](TMemIniFile &ini) { WriteVerifyKeys(ini, job, false); }, error);
}

void LimitToMedium(TVerifyJob &job) {
  if (!MediumTraits(job.Medium).FilePaths)
    job.VerifyMode = vmFiles;
}

TVerifyJob VerifyJobOfBackupTask(TVerifyJob job, const QString &backupTask) {
  TBackupTaskPlace task;
  if (!TakeBackupTaskPlace(backupTask, job, job.Source, job.DriveId, task))
    return job;
  job.UnCompress = task.Compress;
  const QString source = task.FirstSource.isEmpty() ? QDir::homePath() : task.FirstSource;
  // Without file paths the zip layouts below do not apply: separate files are compared with the
  // first source, or with the origin when the task names none.
  if (!MediumTraits(job.Medium).FilePaths) {
    job.VerifyMode = vmFiles;
    job.Origin = task.FirstSource.isEmpty();
    job.DestDir = job.Origin ? QString() : source;
    task.Wipe();
    return job;
  }
  // Where the backup keeps the first source folder, by the task's layout; a
  // zip name with a date placeholder stands for every archive it made.
  const QString dest = task.Destination;
  const QString pattern = job.DriveId.isEmpty() ? QStringLiteral("Drv?") : job.DriveId;
  QString zip = task.ZipName;
  // Everything from the first "%" on is replaced: "Full-%date%.zip" becomes "Full-*", and the next
  // step makes it "Full-*.zip".
  if (const qsizetype cut = zip.indexOf(u'%'); cut >= 0)
    zip = zip.left(cut) + u'*';
  if (!zip.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
    zip += QStringLiteral(".zip");
  // Leaves the source relative, without drive or leading slashes: "/data/docs" becomes
  // "data/docs", and "/" becomes empty.
  QString below = RemoveDrive(source);
  while (below.startsWith(u'/'))
    below.remove(0, 1);
  job.Source = dest;
  job.ZipBase.clear();
  job.DestDir = source;
  // Each case adjusts the values set just above; an emptied DestDir means comparing with the
  // original places.
  switch (TDestMode(task.DestMode)) {
  case dsmDrives: // the sources' full paths below the drive folders
    job.DestDir.clear();
    break;
  case dsmOrigin:
    job.Source = GetDestDirOfSource(dsmOrigin, pattern, dest, source);
    break;
  case dsmOneDir:
    break;
  // Compared from the parent folder: for the source "/data/docs" DestDir is "/data".
  case dsmRoot:
    job.DestDir = QFileInfo(source).path();
    break;
  case dsmOneZip:
    job.Source = JoinPath(dest, zip);
    job.DestDir = QStringLiteral("/");
    break;
  case dsmZipRoot: {
    // With the source "/data/docs", "Full-*.zip" has its dash at 4 and gives "docs-*.zip";
    // "Full.zip" has none and gives "docs.zip".
    const qsizetype dash = zip.indexOf(u'-');
    // The folder's name, and the zip name from its first "-" on.
    job.Source = JoinPath(dest, ExtractLastDir(below) +
                                    (dash >= 0 ? zip.mid(dash) : QStringLiteral(".zip")));
    break;
  }
  case dsmZipDir:
    job.Source = JoinPath(GetDestDirOfSource(dsmZipDir, pattern, dest, source), zip);
    job.ZipBase = dest;
    job.DestDir.clear();
    break;
  // Differs from dsmZipDir in keeping the source as DestDir, so Origin becomes false below.
  case dsmZipOrg:
    job.Source = JoinPath(GetDestDirOfSource(dsmZipOrg, pattern, dest, source), zip);
    job.ZipBase = dest;
    break;
  }
  // Must follow the switch, since the cases decide whether DestDir stays empty.
  job.Origin = job.DestDir.isEmpty();
  // The two modes with a single archive are tested first; the remaining zip modes count as one
  // archive per folder.
  job.VerifyMode = task.DestMode == dsmOneZip || task.DestMode == dsmZipRoot ? vmZipArchive
                   : IsZipDestMode(task.DestMode)                            ? vmZipPerFolder
                                                                             : vmFiles;
  task.Wipe();
  return job;
}

} // namespace kelbrin
