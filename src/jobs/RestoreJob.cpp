/*
 * Keeps a restore job in one section of an ini file and prepares jobs for use. NewRestoreJob
 * supplies the starting values for both loaders: LoadRestoreJob lets the keys of a file replace
 * them, and LoadRestoreSettings runs that loader and takes over only chosen fields. Both savers
 * meet in WriteRestoreKeys, whose jobFile flag decides which keys are written. A key added there
 * needs its counterpart in LoadRestoreJob, and in LoadRestoreSettings too if the window is to
 * start with it. The other functions turn a backup task into a job and cut a job down to what its
 * source can serve.
 */
#include "jobs/RestoreJob.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlExceptions.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "jobs/RestoreRules.h"
#include "task/KeptCopyNames.h"
#include "task/TaskTypes.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kelbrin {

namespace {

const QString R = QString::fromLatin1(RestoreSection);

QString Key(const char *k) {
  return QString::fromLatin1(k);
}

// The two selection keys are stored inverted: true in the file means not in Selection. A missing
// key counts as true and so adds nothing. DirMode has no key and is reset here.
void ReadSec(const TMemIniFile &ini, const char *dirsKey, const char *filesKey,
             const char *prefixKey, const char *suffixKey, const QString &defPrefix,
             const QString &defSuffix, TSecSettings &sec) {
  sec.DirMode = sdNone;
  sec.Selection = {};
  if (!ini.ReadBool(R, Key(dirsKey), true))
    sec.Selection.Include(ssDirs);
  if (!ini.ReadBool(R, Key(filesKey), true))
    sec.Selection.Include(ssFiles);
  sec.DirPrefix = ini.ReadString(R, Key(prefixKey), defPrefix);
  sec.FileSuffix = ini.ReadString(R, Key(suffixKey), defSuffix);
}

// Mirrors ReadSec, negation included: a Selection holding only ssDirs writes false under dirsKey
// and true under filesKey, which reads back as ssDirs alone.
void WriteSec(TMemIniFile &ini, const char *dirsKey, const char *filesKey, const char *prefixKey,
              const char *suffixKey, const TSecSettings &sec) {
  ini.WriteBool(R, Key(dirsKey), !sec.Selection.Contains(ssDirs));
  ini.WriteBool(R, Key(filesKey), !sec.Selection.Contains(ssFiles));
  ini.WriteString(R, Key(prefixKey), sec.DirPrefix);
  ini.WriteString(R, Key(suffixKey), sec.FileSuffix);
}

} // namespace

// UnCompress decides for two families by its bits: the value 2 unpacks ffArchive but not ffPacked.
// NoDecrypt is worded the other way round, hence the negation. Without a default label, a
// compiler's switch warnings can point at a family added later.
bool TRestoreJob::Unpacks(TFormFamily family) const {
  switch (family) {
  case ffPacked:
    return UnpackGz();
  case ffArchive:
    return UnpackZip();
  case ffSealed:
    return !NoDecrypt;
  case ffPlain:
    break;
  }
  return false;
}

void TRestoreJob::Wipe() {
  WipeSecret(Password);
  WipeTail();
}

void LimitToAvailableOptions(TRestoreJob &job) {
  const bool server =
      !MediumTraits(job.Medium).FilePaths; // where the job file says the backup lies
  // The file system of a local backup folder restored as separate files; a
  // server's and an archive's limit nothing.
  const TFileSystem sourceType =
      server || job.RestoreMode != rmFiles ? fsNotAvail : GetFileSystem(job.Source);
  // Has to come before the states are worked out: with a zip mode left in place, links would be
  // switched off too, which a server restore may keep.
  if (server)
    job.RestoreMode = rmFiles;
  const TRestoreOptionStates s = RestoreOptionStates(job.RestoreMode, server, sourceType);
  // Combining each option with its state can switch it off but never on. In a zip mode all the
  // states used here are false; for a server only Links is true.
  job.CopyPermissions = job.CopyPermissions && s.Permissions;
  job.CopyAltStreams = job.CopyAltStreams && s.AltStreams;
  job.CopySummary = job.CopySummary && s.Summaries;
  job.CreationTime = job.CreationTime && s.CreationTime;
  job.AllowLinks = job.AllowLinks && s.Links;
  job.SyncMode = job.SyncMode && s.Sync;
  job.NoDecrypt = job.NoDecrypt && s.LocalOnly;
  job.SecurityCopies = job.SecurityCopies && s.LocalOnly;
}

TRestoreJob RestoreJobOfBackupTask(TRestoreJob job, const QString &backupTask) {
  TBackupTaskPlace task;
  QString dest;
  if (!TakeBackupTaskPlace(backupTask, job, dest, job.DriveId, task))
    return job;
  dest = task.Destination; // shown as the source also for a server's backup
  const QString source = task.FirstSource.isEmpty() ? QDir::homePath() : task.FirstSource;
  // The values are the bits of UnCompress: 1 unpacks gz copies, 2 single-file zips, 0 neither.
  job.UnCompress = !task.Compress ? 0 : task.CompressAsZip ? 2 : 1;
  const auto mode = TDestMode(task.DestMode);
  // Where the backup keeps the folder: by destination mode.
  QString below = RemoveDrive(source);
  // Leading slashes go so that the rest can be joined below the destination: "/home/docs" becomes
  // "home/docs".
  while (below.startsWith(u'/'))
    below.remove(0, 1);
  // Source, target and Origin are set for every mode first; the cases below change only what
  // differs.
  job.Source = dest;
  job.DestDir = source;
  job.Origin = mode == dsmDrives || mode == dsmZipDir;
  switch (mode) {
  case dsmOrigin:
    job.Source = JoinPath(dest, below);
    break;
  case dsmRoot:
    // Only the last part of the source path is looked for below the destination, "docs" for
    // "/home/docs".
    job.Source = JoinPath(dest, QFileInfo(source).fileName());
    break;
  case dsmOneZip: {
    // One archive of whole paths, restored below the root.
    QString zip = task.ZipName;
    if (!zip.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
      zip += QStringLiteral(".zip");
    // When the archive is not there, Source stays the destination folder.
    if (QFileInfo::exists(JoinPath(dest, zip)))
      job.Source = JoinPath(dest, zip);
    job.DestDir = QStringLiteral("/");
    break;
  }
  default:
    break;
  }
  // With Origin the files return to the folders they came from, so the target set above has no
  // use.
  if (job.Origin)
    job.DestDir.clear();
  // Relies on the order of the destination modes: dsmZipDir and whatever follows it in the enum
  // give rmZipPerFolder. That test comes first, so IsZipDestMode decides only for the modes before
  // it.
  job.RestoreMode = mode >= dsmZipDir     ? rmZipPerFolder
                    : IsZipDestMode(mode) ? rmZipArchive
                                          : rmFiles;
  task.Wipe();
  return job;
}

TRestoreJob NewRestoreJob() {
  TRestoreJob job;
  const TKlSettings &prog = ProgramContext().ProgSettings;
  job.Date = QDate::currentDate();
  job.LogMode = GetJobLogMode(16); // the program's log mode for restore tasks
  job.DriveId = prog.OtherSettings.DefDriveId;
  InitBakSecSettings(job.BakSec);
  InitSyncSecSettings(job.SyncSec);
  // Must follow the Init calls, so that both selections start empty whatever those calls put
  // there.
  job.BakSec.Selection = {};
  job.SyncSec.Selection = {};
  job.Filter = QStringLiteral("*");
  InitFtpParams(job.Ftp);
  return job;
}

// The job passed in is replaced at once, also when loading fails. After false it holds the
// defaults or a partly read job and is not to be run.
bool LoadRestoreJob(const QString &fileName, TRestoreJob &job, QString &error) {
  job = NewRestoreJob();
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
    if (!ini.SectionExists(R)) {
      error = SafeFormat(_("\"%s\" is no restore job: it has no section [%s]."), {fileName, R});
      return false;
    }
    const TKlSecCopySettings &names = ProgramContext().ProgSettings.SecCopySettings;
    job.Source = ini.ReadString(R, Key("Source"), QString());
    // "SourceDir" is a second name for the same value and counts only when "Source" is missing or
    // empty.
    if (job.Source.isEmpty())
      job.Source = ini.ReadString(R, Key("SourceDir"), QString());
    // A target is read only together with a source; otherwise DestDir stays as NewRestoreJob left
    // it.
    if (!job.Source.isEmpty())
      job.DestDir = ini.ReadString(R, Key("DestDir"), QString());
    job.Origin = ini.ReadBool(R, Key("Origin"), false);
    // Numbers outside the range are pulled to its nearest end, so 7 becomes owNone, which is also
    // the value for a missing key.
    job.Overwrite = std::clamp(ini.ReadInteger(R, Key("Overwrite"), owNone), 0, 2);
    // Taken as it stands: MakeTimeSelection treats numbers outside 1 to 11 as all files.
    job.AgeMode = ini.ReadInteger(R, Key("Mode"), 0);
    job.TimeCount = std::clamp(ini.ReadInteger(R, Key("TimeCount"), 1), 1, 999);
    job.Date = ReadJobDate(ini.ReadString(R, Key("Date"), QString()));
    job.RestoreMode = std::clamp(ini.ReadInteger(R, Key("RestoreMode"), 0), 0, 2);
    // A zip mode holds only for a source named ".zip" in any letter case, so RestoreMode 2 with a
    // folder loads as rmFiles. Source must have been read by now.
    if (!job.Source.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
      job.RestoreMode = rmFiles;
    job.ClearDest = ini.ReadBool(R, Key("ClearDest"), false);
    job.ClearDestUnattended = ini.ReadBool(R, Key("ClearDestUnattended"), false);
    // The mask applies to the fallback alone: a default of 9 would give 1, while a number in the
    // file is kept whole.
    job.LogMode = ini.ReadInteger(R, Key("LogFile"), job.LogMode & 7);
    job.LogName = ini.ReadString(R, Key("LogName"), QString());
    job.CreationTime = ini.ReadBool(R, Key("CreationTime"), true);
    job.CopyPermissions = ini.ReadBool(R, Key("CopyPermissions"), false);
    job.AllowLinks = ini.ReadBool(R, Key("AllowJunctions"), false);
    job.AbsoluteLinks = ini.ReadBool(R, Key("AbsoluteLinks"), false);
    job.CopySummary = ini.ReadBool(R, Key("CopySummary"), false);
    job.CopyAltStreams = ini.ReadBool(R, Key("CopyAltStreams"), false);
    job.EmptyDirs = ini.ReadBool(R, Key("EmptyDirs"), false);
    job.ResetArchive = ini.ReadBool(R, Key("ArchBit"), false);
    job.SyncMode = ini.ReadBool(R, Key("SyncMode"), false);
    job.SyncUnattended = ini.ReadBool(R, Key("SyncUnattended"), true);
    // Keeps the two defined bits: 6 becomes 2, zip only.
    job.UnCompress = ini.ReadInteger(R, Key("UnCompress"), 1) & 3;
    job.NoDecrypt = ini.ReadBool(R, Key("NoDecrypt"), false);
    job.Password = ReadJobSecret(ini, R, Key("Password"));
    job.SecurityCopies = ini.ReadBool(R, Key("SecurityCopies"), false);
    ReadSec(ini, "BakDirs", "BakFiles", "BakPrefix", "BakSuffix", names.BakPrefix, names.BakSuffix,
            job.BakSec);
    ReadSec(ini, "SyncDirs", "SyncFiles", "SyncPrefix", "SyncSuffix", names.SyncPrefix,
            names.SyncSuffix, job.SyncSec);
    job.FilterRegular = ini.ReadBool(R, Key("Regular"), false);
    // Clamped before the cast, so that the enum never holds a number outside 0 to 2.
    job.FilterMode = TFilterMode(std::clamp(ini.ReadInteger(R, Key("FilterMode"), 0), 0, 2));
    // The fallback depends on FilterRegular, which therefore has to be read first: "." matches any
    // character in a regular expression, "*" any name as a wildcard.
    job.Filter = ini.ReadString(R, Key("Filter"),
                                job.FilterRegular ? QStringLiteral(".") : QStringLiteral("*"));
    job.DriveId = ini.ReadString(R, Key("DriveId"), job.DriveId);
    job.Timespan = ini.ReadInteger(R, Key("Timespan"), 2);
    if (job.Timespan < 1)
      job.Timespan = 2;
    job.IgnoreDst = ini.ReadBool(R, Key("IgnoreDst"), false);
    ReadJobTail(ini, R, job);
  } catch (const EKlError &e) {
    error = e.Message();
    return false;
  }
  return true;
}

namespace {

// The keys of section "Restore"; without jobFile only those that the restore
// window keeps as its own settings (no password, log or per-run options).
void WriteRestoreKeys(TMemIniFile &ini, const TRestoreJob &job, bool jobFile) {
  // Some keys below are written only when they differ from their default. Without erasing first,
  // an old "ClearDest" or "Password" would survive a save that no longer wants it.
  ini.EraseSection(R);
  ini.WriteString(R, Key("Source"), job.Source);
  ini.WriteString(R, Key("DestDir"), job.DestDir);
  ini.WriteBool(R, Key("Origin"), job.Origin);
  ini.WriteInteger(R, Key("Overwrite"), job.Overwrite);
  ini.WriteInteger(R, Key("Mode"), job.AgeMode);
  ini.WriteInteger(R, Key("TimeCount"), job.TimeCount);
  ini.WriteString(R, Key("Date"), JobDateText(job.Date));
  ini.WriteInteger(R, Key("RestoreMode"), job.RestoreMode);
  if (jobFile) {
    // Written only when true, since a missing key reads as false. "SyncUnattended" below is the
    // reverse: missing means true, so only false is written.
    if (job.ClearDest)
      ini.WriteBool(R, Key("ClearDest"), true);
    if (job.ClearDestUnattended)
      ini.WriteBool(R, Key("ClearDestUnattended"), true);
    ini.WriteInteger(R, Key("LogFile"), job.LogMode);
    ini.WriteString(R, Key("LogName"), job.LogName);
    ini.WriteBool(R, Key("CreationTime"), job.CreationTime);
    ini.WriteBool(R, Key("CopyPermissions"), job.CopyPermissions);
    ini.WriteBool(R, Key("AllowJunctions"), job.AllowLinks);
    if (job.AbsoluteLinks)
      ini.WriteBool(R, Key("AbsoluteLinks"), true);
    ini.WriteBool(R, Key("CopySummary"), job.CopySummary);
    ini.WriteBool(R, Key("CopyAltStreams"), job.CopyAltStreams);
    ini.WriteBool(R, Key("EmptyDirs"), job.EmptyDirs);
    ini.WriteBool(R, Key("ArchBit"), job.ResetArchive);
    ini.WriteBool(R, Key("SyncMode"), job.SyncMode);
    if (!job.SyncUnattended)
      ini.WriteBool(R, Key("SyncUnattended"), false);
  }
  ini.WriteInteger(R, Key("UnCompress"), job.UnCompress & 3);
  ini.WriteBool(R, Key("NoDecrypt"), job.NoDecrypt);
  if (jobFile && !job.Password.isEmpty())
    ini.WriteString(R, Key("Password"), JobSecretText(job.Password));
  ini.WriteBool(R, Key("SecurityCopies"), job.SecurityCopies);
  WriteSec(ini, "BakDirs", "BakFiles", "BakPrefix", "BakSuffix", job.BakSec);
  WriteSec(ini, "SyncDirs", "SyncFiles", "SyncPrefix", "SyncSuffix", job.SyncSec);
  ini.WriteBool(R, Key("Regular"), job.FilterRegular);
  ini.WriteInteger(R, Key("FilterMode"), job.FilterMode);
  ini.WriteString(R, Key("Filter"), job.Filter);
  ini.WriteString(R, Key("DriveId"), job.DriveId);
  ini.WriteInteger(R, Key("Timespan"), job.Timespan);
  ini.WriteBool(R, Key("IgnoreDst"), job.IgnoreDst);
}

} // namespace

bool SaveRestoreJob(const QString &fileName, const TRestoreJob &job, QString &error) {
  return SaveToolJobFile(
      fileName, R, job, [&job](TUnicodeIniFile &ini) { WriteRestoreKeys(ini, job, true); }, error);
}

TRestoreJob LoadRestoreSettings(const QString &settingsFile) {
  TRestoreJob job = NewRestoreJob();
  if (settingsFile.isEmpty())
    return job;
  // The window starts replacing only older files, with all ages and the
  // program's drive identifier, whatever it kept.
  job.Overwrite = owOlder;
  TRestoreJob kept;
  QString error;
  // A settings file that cannot be read is no failure here: the error text is dropped and the
  // defaults are returned.
  if (!QFileInfo(settingsFile).isFile() || !LoadRestoreJob(settingsFile, kept, error))
    return job;
  // Copied field by field, so whatever is not listed keeps its value from above, such as AgeMode 0
  // for all ages.
  job.Source = kept.Source;
  job.DestDir = kept.DestDir;
  job.Origin = kept.Origin;
  job.TimeCount = kept.TimeCount;
  job.Date = kept.Date;
  job.RestoreMode = kept.RestoreMode;
  job.UnCompress = kept.UnCompress;
  job.NoDecrypt = kept.NoDecrypt;
  job.SecurityCopies = kept.SecurityCopies;
  job.BakSec = kept.BakSec;
  job.SyncSec = kept.SyncSec;
  job.FilterRegular = kept.FilterRegular;
  job.FilterMode = kept.FilterMode;
  job.Filter = kept.Filter;
  job.Timespan = kept.Timespan;
  job.IgnoreDst = kept.IgnoreDst;
  // LoadRestoreJob reads a password whenever the section holds one, so the temporary job is wiped
  // although no password was copied.
  kept.Wipe();
  return job;
}

// Because WriteRestoreKeys erases the section first, keys that belong to job files alone disappear
// from it here.
bool SaveRestoreSettings(const QString &settingsFile, const TRestoreJob &job, QString &error) {
  return UpdateIniFile(
      settingsFile, [&job](TMemIniFile &ini) { WriteRestoreKeys(ini, job, false); }, error);
}

} // namespace kelbrin
