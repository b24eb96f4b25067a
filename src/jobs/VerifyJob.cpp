#include "jobs/VerifyJob.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlExceptions.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "jobs/JobFileIo.h"
#include "task/KeptCopyNames.h"

#include <QFileInfo>

#include <algorithm>

namespace kelbrin {

namespace {

const QString V = QString::fromLatin1(VerifySection);

QString Key(const char *k) {
  return QString::fromLatin1(k);
}

} // namespace

void TVerifyJob::Wipe() {
  WipeSecret(Password);
  WipeTail();
}

TVerifyJob NewVerifyJob() {
  TVerifyJob job;
  job.Date = QDate::currentDate();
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
  job = NewVerifyJob();
  if (!QFileInfo(fileName).isFile()) {
    error = SafeFormat(_("File not found: \"%s\""), {fileName});
    return false;
  }
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fileName);
    job.Source = ini.ReadString(V, Key("Source"), QString());
    job.ZipBase = ini.ReadString(V, Key("Directory"), QString());
    job.DestDir = ini.ReadString(V, Key("DestDir"), QString());
    job.Origin = ini.ReadBool(V, Key("Origin"), true);
    job.AgeMode = std::clamp(ini.ReadInteger(V, Key("Mode"), 0), 0, 11);
    job.TimeCount = std::clamp(ini.ReadInteger(V, Key("TimeCount"), 0), 1, 999);
    job.Date = ReadJobDate(ini.ReadString(V, Key("Date"), QString()));
    job.VerifyMode = std::clamp(ini.ReadInteger(V, Key("VerifyMode"), 0), 0, 2);
    if (!job.Source.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
      job.VerifyMode = vmFiles;
    job.LogMode = ini.ReadInteger(V, Key("LogFile"), job.LogMode);
    job.LogName = ini.ReadString(V, Key("LogName"), QString());
    job.UnCompress = ini.ReadBool(V, Key("UnCompress"), true);
    job.NoDecrypt = ini.ReadBool(V, Key("NoDecrypt"), false);
    job.Password = ReadJobSecret(ini, V, Key("Password"));
    const TKlSecCopySettings &names = ProgramContext().ProgSettings.SecCopySettings;
    job.BakSec.DirPrefix = ini.ReadString(V, Key("BakPrefix"), names.BakPrefix);
    job.BakSec.FileSuffix = ini.ReadString(V, Key("BakSuffix"), names.BakSuffix);
    job.SyncSec.DirPrefix = ini.ReadString(V, Key("SyncPrefix"), names.SyncPrefix);
    job.SyncSec.FileSuffix = ini.ReadString(V, Key("SyncSuffix"), names.SyncSuffix);
    job.FilterRegular = ini.ReadBool(V, Key("Regular"), false);
    job.FilterMode = TFilterMode(std::clamp(ini.ReadInteger(V, Key("FilterMode"), 0), 0, 2));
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
  ini.EraseSection(V);
  ini.WriteInteger(V, Key("VerifyMode"), job.VerifyMode);
  ini.WriteString(V, Key("Source"), job.Source);
  if (jobFile) {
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
  if (settingsFile.isEmpty() || !LoadVerifyJob(settingsFile, kept, error))
    return job;
  // The window starts with all ages, compared with the source folders.
  job.Source = kept.Source;
  job.DestDir = kept.DestDir;
  job.TimeCount = kept.TimeCount;
  job.Date = kept.Date;
  job.VerifyMode = kept.VerifyMode;
  job.UnCompress = kept.UnCompress;
  job.NoDecrypt = kept.NoDecrypt;
  job.BakSec = kept.BakSec;
  job.SyncSec = kept.SyncSec;
  kept.Wipe();
  return job;
}

bool SaveVerifySettings(const QString &settingsFile, const TVerifyJob &job, QString &error) {
  return UpdateIniFile(
      settingsFile, [&job](TMemIniFile &ini) { WriteVerifyKeys(ini, job, false); }, error);
}

TVerifyJob VerifyJobOfBackupTask(TVerifyJob job, const QString &backupTask) {
  TBackupTaskPlace task;
  if (!TakeBackupTaskPlace(backupTask, job, job.Source, job.DriveId, task))
    return job;
  job.UnCompress = task.Compress;
  if (!task.FirstSource.isEmpty()) {
    job.Origin = false;
    job.DestDir = task.FirstSource;
  }
  task.Wipe();
  return job;
}

} // namespace kelbrin
