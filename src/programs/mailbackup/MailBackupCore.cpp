#include "programs/mailbackup/MailBackupCore.h"

#include "copyengine/FormCodec.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/LogView.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/SuiteSettings.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "jobs/RestoreJob.h"
#include "platform/Logind.h"
#include "programs/companion/CompanionUtils.h"
#include "programs/mailbackup/MailBackupKeys.h"
#include "task/TaskFileCompanion.h"

#include <QDir>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>
#include <vector>

namespace kelbrin {

using namespace Qt::StringLiterals;

namespace {

const QString NoCompTypes =
    u"7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,"
    "otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx"_s;
const QString FixedDirMasks = u"*cache*,log*,crash*,calendar-data,backup,datareporting"_s;

// Matches option words by abbreviation; value options need "name:value".
bool FlagFits(const QString &opt, const char *word) {
  return !opt.contains(u':') && MatchesOption(opt, QLatin1String(word));
}
bool ValueFits(const QString &opt, const char *word, QString &value) {
  const qsizetype colon = opt.indexOf(u':');
  if (colon < 0 || !MatchesOption(opt.left(colon), QLatin1String(word)))
    return false;
  value = opt.mid(colon + 1);
  return true;
}
int LeadingInt(const QString &text, int def) {
  qsizetype n = 0;
  while (n < text.size() && (text[n].isDigit() || (n == 0 && text[n] == u'-')))
    ++n;
  bool ok = false;
  const int v = text.left(n).toInt(&ok);
  return ok ? v : def;
}
// The first word that value abbreviates, else -1.
int WordIndex(const QString &value, const QStringList &words) {
  for (int i = 0; i < words.size(); ++i)
    if (MatchesOption(value, words[i]))
      return i;
  return -1;
}

QString Fmt(const QString &pattern, const QStringList &values) {
  std::vector<TFormatArg> args;
  for (const QString &v : values)
    args.emplace_back(v);
  return SafeFormat(pattern, std::span<const TFormatArg>(args));
}

} // namespace

TMailCommandLine ParseMailCommandLine(const QStringList &args) {
  TMailCommandLine c;
  bool haveProfile = false;
  for (const QString &arg : args) {
    QString opt = arg;
    if (arg == u"/"_s || arg == u"-"_s)
      opt = u"-"_s; // a sign alone abbreviates the first option word
    if (!StripCmdOption(opt) && arg != u"/"_s && arg != u"-"_s) {
      if (!haveProfile)
        c.MailProfile = arg;
      haveProfile = true;
      continue;
    }
    if (arg == u"/"_s || arg == u"-"_s)
      opt.clear();
    QString v;
    if (FlagFits(opt, "force"))
      c.Force = true;
    else if (ValueFits(opt, "ini", v))
      c.IniName = v;
    else if (ValueFits(opt, "taskdir", v))
      c.JobDir = v;
    else if (ValueFits(opt, "backupdir", v))
      c.BuDir = v;
    else if (ValueFits(opt, "logmode", v))
      c.LogMode = LeadingInt(v, 0);
    else if (ValueFits(opt, "logdir", v))
      c.LogDir = v.isEmpty() ? v : AddPathDelimiter(v);
    else if (FlagFits(opt, "dark"))
      c.UseDarkMode = true;
    else if (ValueFits(opt, "exclude", v))
      c.ExcludedDirs = v;
    else if (ValueFits(opt, "end", v)) {
      static const TMailEndMode modes[] = {TMailEndMode::emShutdown, TMailEndMode::emShutdown,
                                           TMailEndMode::emLogOff, TMailEndMode::emRestart,
                                           TMailEndMode::emPowerOff};
      const int i = WordIndex(
          v.toLower(), {u"shutdown"_s, u"lockdown"_s, u"logoff"_s, u"restart"_s, u"poweroff"_s});
      if (i >= 0)
        c.EndMode = modes[i];
    } else if (ValueFits(opt, "suspend", v)) {
      const int i = WordIndex(v.toLower(), {u"standby"_s, u"hibernate"_s});
      if (i >= 0)
        c.SuspendMode = i == 0 ? TMailSuspendMode::smStandby : TMailSuspendMode::smHibernate;
    } else if (ValueFits(opt, "wait", v)) {
      bool ok = false;
      const int n = v.trimmed().toInt(&ok);
      c.WaitDelay = ok ? n : 5;
    } else if (ValueFits(opt, "prompt", v)) {
      static const int modes[] = {0, 2, 3, 4};
      const int i = WordIndex(v.toLower(), {u"wait"_s, u"quiet"_s, u"error"_s, u"silent"_s});
      c.StatusPrompt = i >= 0 && !v.isEmpty() ? modes[i] : 1;
    }
  }
  return c;
}

QString TaskFileName(const QString &jobDir, const QString &profile) {
  QString name = profile;
  for (QChar &ch : name)
    if (ch.unicode() < 32 || QStringView(u"\"*/:<>?\\|").contains(ch))
      ch = u'_';
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot >= 0)
    name.truncate(dot);
  return AddPathDelimiter(jobDir) + u"tb-"_s + name + u".buj"_s;
}

int DetectBackupCompression(const QString &folder) {
  // A zip copy before a gzip copy before one that is not packed (copies
  // encrypted without compression have nothing to unpack).
  const QString probe = JoinPath(folder, u"prefs.js"_s);
  int mode = -1;
  for (const TFormCodec *codec : FormCodecs())
    if (QFileInfo(probe + codec->Suffix()).isFile())
      mode = std::max(mode, codec->Choice().ZipCompress ? 3 : codec->Packs() ? 1 : 0);
  return mode;
}

bool IsMailClientRunning() {
  QDirIterator it(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    const QString dir = it.next();
    QFile comm(dir + u"/comm"_s);
    if (!comm.open(QIODevice::ReadOnly))
      continue;
    const QString name = QString::fromUtf8(comm.readAll()).trimmed();
    if (name.compare(u"thunderbird"_s, Qt::CaseInsensitive) == 0 ||
        name.compare(u"thunderbird-bin"_s, Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

TMailBackupCore::TMailBackupCore() {
  InitMailData(MailData);
  DriveId = GetDriveDirPattern();
  Starter = [](const QString &program, const QStringList &args) {
    return StartMainProgram(program, args, true);
  };
  MailClientRunning = [] { return IsMailClientRunning(); };
}

void TMailBackupCore::Init(const QStringList &args, const QString &settingsFolder) {
  QString appPath;
  GetUserPaths(appPath, UserPath);
  KlPath = LocateMainProgram();
  TbApp = FindMailClientRoot();
  ProfFound = ProfileList.ReadUserProfiles(TbApp);
  Cmd = ParseMailCommandLine(args);
  if (!Cmd.LogDir.isEmpty())
    Cmd.LogDir = ExpandPathPlaceholders(Cmd.LogDir);
  QDir().mkpath(settingsFolder);
  UseSuiteFolders(settingsFolder);
  const QString klIni = JoinPath(settingsFolder, u"KelBackup.ini"_s);
  if (!Cmd.JobDir.isEmpty())
    JobDir = AddPathDelimiter(QFileInfo(ExpandPathPlaceholders(Cmd.JobDir)).absoluteFilePath());
  if (JobDir.isEmpty() || !QFileInfo(JobDir).isDir()) {
    JobDir = DefaultTaskFolder();
    const QString fromMain = ReadStoredTaskFolder(klIni);
    if (!fromMain.isEmpty() && QFileInfo(fromMain).isDir())
      JobDir = AddPathDelimiter(fromMain);
  }
  if (Cmd.IniName.isEmpty()) {
    IniName = JoinPath(settingsFolder, u"KlMailBackup.ini"_s);
    (void)ImportSettingsFromSuiteFolder(IniName);
    MigrateOldIniFile(GetAppDataPath(), IniName); // nothing when the file exists
  } else {
    const QString name = ExpandPathPlaceholders(Cmd.IniName);
    if (name.startsWith(u'/'))
      IniName = name.endsWith(u'/') || QFileInfo(name).suffix().isEmpty()
                    ? MakeFileName(name, u"KlMailBackup"_s, u"ini"_s)
                    : name;
    else if (!name.contains(u'/'))
      IniName = JoinPath(settingsFolder, name.contains(u'.') ? name : name + u".ini"_s);
    else
      IniName = QFileInfo(name.endsWith(u".ini"_s) ? name : name + u".ini"_s).absoluteFilePath();
  }
  ReadSettings();
}

void TMailBackupCore::ReadSettings() {
  const TMemIniFile ini(QFileInfo(IniName).isFile() ? IniName : QString());
  // The stored profile is no default: a file without one names none.
  MailProfile.clear();
  ReadIniKeys<TMailBackupCore>(ini, klmailbackup::Config, klmailbackup::ConfigKeys, *this);
  SavedTop = ini.ReadInteger(klmailbackup::Config, klmailbackup::Top, -1);
  SavedLeft = ini.ReadInteger(klmailbackup::Config, klmailbackup::Left, -1);
  const QString saved = MailProfile;
  if (Cmd.MailProfile.isEmpty())
    MailProfile = Cmd.Force || !ProfileList.IsInList(saved) ? ProfileList.DefaultProfile() : saved;
  else
    MailProfile = Cmd.MailProfile;
  WaitTime = qBound(1, WaitTime, 99);
  StatusItem = qBound(0, StatusItem, 4);
}

bool TMailBackupCore::WriteSettings(QString &errorText, int top, int left) const {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
    ini.WriteProgramInfo(klmailbackup::ProgramKey, u"KlMailBackup"_s);
    ini.WriteProgramInfo(klmailbackup::VersionKey, ProgramContext().ProgramVersionInfo.Version);
    if (top >= 0) {
      ini.WriteInteger(klmailbackup::Config, klmailbackup::Top, top);
      ini.WriteInteger(klmailbackup::Config, klmailbackup::Left, left);
    }
    WriteIniKeys<TMailBackupCore>(ini, klmailbackup::Config, klmailbackup::ConfigKeys, *this);
    ini.UpdateFile();
  } catch (const std::exception &e) {
    errorText = QString::fromUtf8(e.what());
    return false;
  }
  return true;
}

void TMailBackupCore::ShowError(const QString &text) {
  Interaction().MessageDialog(text, mtError);
}

bool TMailBackupCore::CheckPrerequisites() {
  if (!ProfFound) {
    ShowError(_("No Thunderbird profiles found!"));
    ExitCode = TExitCode::TaskNotFound;
    return false;
  }
  if (KlPath.isEmpty()) {
    ShowError(Fmt(_("\"%s\" not found on this system!"), {QString::fromLatin1(MainProgramName)}));
    ExitCode = TExitCode::ProgramNotStarted;
    return false;
  }
  if (!QDir().mkpath(JobDir)) {
    ShowError(Fmt(_("Error accessing directory: \"%s\""), {JobDir}));
    ExitCode = TExitCode::DestNotFound;
    return false;
  }
  return true;
}

bool TMailBackupCore::SelectProfile(const QString &name) {
  const int i = ProfileList.IndexOf(name);
  if (i < 0)
    return false;
  MailProfile = ProfileList.Item(i).Name;
  MailDir = ProfileList.Item(i).FullPath;
  BuTaskName = TaskFileName(JobDir, MailProfile);
  ReTaskName = ReplaceExt(BuTaskName, u"rsj"_s);
  LoadTask(BuTaskName);
  return true;
}

bool TMailBackupCore::LoadTask(const QString &fileName) {
  TTaskSettings s = TTaskModel().Settings;
  s.DriveId = GetDriveDirPattern();
  if (!LoadCompanionTask(fileName, s))
    return false;
  TaskNote = s.TaskNote;
  DriveId = s.DriveId;
  BackupCount = s.BackupCount;
  MailData = s.MailData;
  MailMode = TMailMode(qBound(0, int(s.MailMode), 2));
  CryptMode = qMax(0, s.Encrypt);
  EncryptFiles = CryptMode > 0;
  FixPassword = EncryptFiles && s.FixPwd;
  CryptPwd = s.CryptPwd;
  NoCompression = !s.Compress;
  const int log = s.TaskProtMode - 1;
  LogItem = log < 0 || log > 1 ? 0 : log;
  Sync = s.SyncMode != syOff;
  UseRecycler = Sync && s.SyncRecycle;
  Changed = false;
  return true;
}

TTaskModel TMailBackupCore::BackupTaskModel(bool fromCommandLine) {
  TTaskModel m;
  TTaskSettings &s = m.Settings;
  s.Destination = fromCommandLine && !Cmd.BuDir.isEmpty() ? Cmd.BuDir : DestDir;
  if (TaskNote.isEmpty())
    TaskNote = u'"' + _("Thunderbird mail backup") + u'"';
  s.TaskNote = TaskNote;
  s.DriveId = DriveId;
  s.MailMode = MailMode;
  s.MailData = MailData;
  s.SourceDelete = s.Verify = s.UseVss = false;
  s.DelSourceDelDir = 0;
  s.Compress = !NoCompression;
  s.ZipCompress = true;
  s.AktNoComp = NoCompTypes.split(u',');
  s.Encrypt = EncryptFiles ? CryptMode : 0;
  s.FixPwd = FixPassword;
  s.CryptPwd = CryptPwd;
  s.TaskProtMode = fromCommandLine && Cmd.LogMode >= 0 ? Cmd.LogMode : LogItem + 1;
  s.TaskLogName = Cmd.LogDir + u"%taskname%.log"_s;
  s.DeltaTime = 2;
  s.DstIgnore = 1;
  s.UseJunctions = s.FollowJunctions = s.ScanDirs = s.NoWriteCache = s.WriteTsFile = s.SkipDir =
      false;
  s.DestMode = dsmDrives;
  s.SyncMode = Sync ? syAllFiles : syOff;
  s.SyncRecycle = UseRecycler;
  s.CopySummary = s.CopyPerms = false;
  s.CreationTime = s.DelDir = true;
  s.ClearDest = s.ResArchiv = s.UseArchiv = s.ArchFile = false;
  QString masks = FixedDirMasks;
  if (!Cmd.ExcludedDirs.isEmpty())
    masks += u',' + Cmd.ExcludedDirs;
  m.MaskExprs = masks.split(u',', Qt::SkipEmptyParts);
  const QString folder = QDir::cleanPath(MailDir);
  auto addFolder = [&](bool selected, const QString &source) -> TExtensionList & {
    TExtensionList &e = m.Dirs.emplace_back(m.NewPeriod, sdmNormal);
    e.Selected = selected;
    e.VPath = source;
    e.InclMode = buExclude;
    e.Attributes = {};
    e.EFilter.SetMode(fmOff);
    e.EFilter.SetFilter(u"*"_s);
    return e;
  };
  TExtensionList &profile = addFolder(true, folder);
  profile.FFilter.SetMode(fmExclude);
  (void)profile.FFilter.TrySetFilter(QString(ExcludedFiles).replace(u',', u'|'));
  profile.Exclude.SetCommaText(ExcludedTypes);
  profile.DirMask = m.MaskExprs;
  // Calendar data is an optional part of a profile: a profile without it
  // leaves the folder unselected (KelBackup's long log notes it), never a
  // missing source that fails a backup of all the mail.
  const QString calendar = folder + u"/calendar-data"_s;
  TExtensionList &calendarDir = addFolder(BackupCalendar && QFileInfo(calendar).isDir(), calendar);
  calendarDir.FFilter.SetMode(fmOff);
  calendarDir.DirMask = {u"backup"_s};
  return m;
}

bool TMailBackupCore::SaveBackupTask(const QString &fileName, bool fromCommandLine) {
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  QString error;
  if (!SaveCompanionTask(fileName, BackupTaskModel(fromCommandLine), error))
    return false;
  Changed = false;
  return true;
}

void TMailBackupCore::WriteProfilePath(const QString &backupFolder) {
  try {
    TUnicodeIniFile ini =
        TUnicodeIniFile::CreateForWrite(JoinPath(backupFolder, u"bu-profiles.ini"_s), false);
    ini.WriteString(MailProfile, u"Path"_s, MailDir);
    ini.UpdateFile();
  } catch (const std::exception &e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

QStringList TMailBackupCore::StatusOptions(bool fromCommandLine) const {
  static const char *const values[] = {"wait", "delay", "quiet", "error", "silent"};
  const int mode = fromCommandLine ? Cmd.StatusPrompt : StatusItem;
  const int wait = fromCommandLine ? Cmd.WaitDelay : WaitTime;
  QStringList options{u"/prompt:"_s +
                      QLatin1String(mode >= 0 && mode <= 4 ? values[mode] : "delay")};
  if (mode == 1 || mode == 3)
    options.append(u"/wait:"_s + QString::number(wait));
  options.append(u"/status:"_s + (StatusOnTop && !fromCommandLine ? u"ontop"_s : u"normal"_s));
  options.append(u"/hide"_s);
  options.append(u"/force"_s);
  return options;
}

QString TMailBackupCore::BackupFolder(bool fromCommandLine) const {
  // An unattended run never waits for a medium to be inserted.
  return ExpandBackupFolder(fromCommandLine && !Cmd.BuDir.isEmpty() ? Cmd.BuDir : DestDir,
                            !fromCommandLine);
}

QString TMailBackupCore::ExpandBackupFolder(const QString &folder, bool interactive) const {
  return folder.isEmpty() ? QString()
                          : ExpandDatePlaceholders(
                                GetResolvedPath(folder, interactive, Interaction()), BackupCount);
}

QString TMailBackupCore::ProfileBackupFolder() const {
  if (DestDir.trimmed().isEmpty() || MailDir.isEmpty())
    return QString();
  return GetDestDirOfSource(0, DriveId, ExpandBackupFolder(DestDir, false), MailDir);
}

QString TMailBackupCore::DefaultBackupFolder() {
  // Beside the main task's proposed ~/Backups, not inside it: a verify of
  // that backup would count the mail copies as files it cannot find.
  return QDir::home().filePath(u"KlMailBackup"_s);
}

bool TMailBackupCore::RunMainProgram(const QStringList &args,
                                     const std::function<QStringList()> &errorLines) {
  const TMainProgramResult r = Starter(KlPath, args);
  if (r.Success())
    return true;
  if (!r.Started) {
    ShowError(Fmt(_("Error on starting Kelbrin Backup: %s"), {SystemErrorText(r.SysError)}));
    ExitCode = TExitCode::ProgramNotStarted;
  } else {
    QString text =
        Fmt(_("Error reported by Kelbrin Backup: %s"), {GetExitCodeText(r.ExitCode & 0xFF)});
    const QStringList lines = errorLines ? errorLines() : QStringList();
    if (!lines.isEmpty())
      text += u"\r\n\r\n"_s + lines.join(u"\r\n"_s);
    ShowError(text);
    ExitCode = r.ExitCode > 0 ? TExitCode(r.ExitCode) : TExitCode::Aborted;
  }
  return false;
}

std::function<QStringList()> TMailBackupCore::RestoreLogErrors() const {
  // The log the restore job names, as KelBackup makes its path.
  const QString logFile = MakeLogPath(Cmd.LogDir + u"%taskname%.log"_s, ReTaskName, true);
  return [logFile] { return LastRunErrorLines(logFile, 20); };
}

bool TMailBackupCore::StartBackup(const QString &taskName, bool fromCommandLine) {
  const QString folder = BackupFolder(fromCommandLine);
  if (folder.isEmpty()) {
    ShowError(_("Destination") + u": "_s + _("No directory specified!"));
    ExitCode = TExitCode::DestNotFound;
    return false;
  }
  if (!QDir().mkpath(folder)) {
    ShowError(Fmt(_("Could not create directory:\r\n\"%s\""), {folder}));
    ExitCode = TExitCode::DestNotFound;
    return false;
  }
  if (!SaveBackupTask(taskName, fromCommandLine)) {
    ShowError(Fmt(_("Error saving task \"%s\"!"), {taskName}));
    ExitCode = TExitCode::TaskNotSaved;
    return false;
  }
  WriteProfilePath(folder);
  return RunMainProgram(QStringList{taskName, u"/startapp:klmailbackup"_s} +
                        StatusOptions(fromCommandLine));
}

bool TMailBackupCore::CheckForce() {
  if (!Cmd.Force)
    return false;
  ExitCode = TExitCode::Ok;
  if (CheckPrerequisites()) {
    if (!SelectProfile(MailProfile)) {
      ShowError(Fmt(_("Profile \"%s\" not found!"), {ProfileList.GetProfileName(MailProfile)}));
      ExitCode = TExitCode::TaskNotFound;
      return true;
    }
    StartBackup(BuTaskName, true);
  }
  PerformEndAction();
  return true;
}

void TMailBackupCore::PerformEndAction() {
  QString error;
  bool ok = true;
  if (Cmd.EndMode != TMailEndMode::emNone) {
    const std::shared_ptr<TLogindService> logind = CurrentLogind();
    if (Cmd.EndMode == TMailEndMode::emLogOff)
      ok = logind->LogOff(error);
    else
      ok = logind->PowerOff(Cmd.EndMode == TMailEndMode::emRestart ? TPowerAction::paReboot
                                                                   : TPowerAction::paPowerOff,
                            error);
    if (!ok)
      ShowError(u"  *** "_s + Fmt(_("Error on shutting down or logging off!\r\n%s"), {error}));
  } else if (Cmd.SuspendMode != TMailSuspendMode::smNone) {
    if (!SuspendSystem(Cmd.SuspendMode == TMailSuspendMode::smHibernate, false, false))
      ShowError(u"  *** "_s + Fmt(_("Error on suspending system!\r\n%s"), {QString()}));
  }
}

QStringList TMailBackupCore::StarterArguments() const {
  return QStringList{MailProfile} + StatusOptions(false);
}

bool TMailBackupCore::SaveRestoreTask(const QString &source, const QString &dest, int unCompress,
                                      bool clearDest) {
  QDir().mkpath(QFileInfo(ReTaskName).absolutePath());
  TRestoreJob job = NewRestoreJob();
  job.Source = source;
  job.DestDir = dest;
  job.Origin = false;
  job.Overwrite = owAll;
  job.RestoreMode = rmFiles;
  // KelBackup restores without windows ("hide"): the clearing the user
  // chose here is its confirmation, given to the unattended run.
  job.ClearDest = job.ClearDestUnattended = clearDest;
  job.LogMode = LogItem + 1;
  job.LogName = Cmd.LogDir + u"%taskname%.log"_s;
  job.CreationTime = true;
  job.CopyPermissions = job.AllowLinks = job.CopySummary = job.EmptyDirs = false;
  job.UnCompress = unCompress;
  job.NoDecrypt = job.SecurityCopies = false;
  job.BakSec.DirPrefix = u"~"_s;
  job.BakSec.FileSuffix = u"bak"_s;
  job.SyncSec.DirPrefix = u"_"_s;
  job.SyncSec.FileSuffix = u"sync"_s;
  job.DriveId = u"Drv?"_s;
  job.Timespan = 2;
  job.IgnoreDst = true;
  QString error;
  if (!SaveRestoreJob(ReTaskName, job, error)) {
    ShowError(Fmt(_("Error saving task \"%s\"!"), {ReTaskName}));
    return false;
  }
  return true;
}

bool TMailBackupCore::SelectBackupFolder(QString &folder) {
  while (ChooseFolder && ChooseFolder(_("Select directory from which to restore files"), folder)) {
    if (DetectBackupCompression(folder) >= 0)
      return true;
    ShowError(Fmt(_("No Thunderbird data found in \"%s\"!"), {folder}));
  }
  return false;
}

bool TMailBackupCore::FindRestoreSource(const QString &backupFolder, const QString &b,
                                        const QString &shown, QString &source) {
  const QString listFile = b + u"bu-profiles.ini"_s;
  bool manual = false;
  if (QFileInfo(listFile).isFile()) {
    const QString listed = ReadIniString(listFile, MailProfile, u"Path"_s, QString());
    if (listed.isEmpty()) {
      if (!Interaction().ConfirmDialog(Fmt(
              _("No matching profile found for \"%s\" in the backup!\r\nSelect a backup directory "
                "manually?"),
              {shown})))
        return false;
      manual = true;
    } else {
      if (QDir::cleanPath(listed) != QDir::cleanPath(MailDir) &&
          !Interaction().ConfirmDialog(Fmt(_("Thunderbird configuration was changed since last "
                                             "backup!\r\nRestore data of profile \"%s\" anyway?"),
                                           {shown}),
                                       false))
        return false;
      // A backup keeps a source below its absolute path in the backup folder.
      source = b + QDir::cleanPath(MailDir).mid(1);
      if (!QFileInfo(source).isDir()) {
        if (!Interaction().ConfirmDialog(
                Fmt(_("Could not find backup directory \"%s\"!\r\nRestore from another directory?"),
                    {source})))
          return false;
        manual = true;
      }
    }
  } else {
    if (!Interaction().ConfirmDialog(_("Could not find backup information for selected "
                                       "profile!\r\nSelect backup directory manually?")))
      return false;
    manual = true;
  }
  if (manual) {
    const QString top = CutAtPlaceholder(GetResolvedPath(backupFolder, false, Nobody()));
    source = FindExistingDir(source.isEmpty() ? top : source, top);
    if (!SelectBackupFolder(source))
      return false;
  }
  return true;
}

bool TMailBackupCore::ChooseRestoreTarget(const QString &b, const QString &shown, QString &target,
                                          bool &otherFolder, bool &clear) {
  // Both questions overwrite mails when continued: Enter (the default)
  // cancels, and clearing is chosen only by its own button.
  const QStringList buttons{_("Other directory"), _("Continue"), _("Continue and clear first"),
                            _("Cancel")};
  const int cancel = 3;
  int answer = Interaction().SelectDialog(_("Restore mail data from: ") + b,
                                          Fmt(_("Restoring mail data to \"%s\"\r\nwill overwrite "
                                                "all existing mails of profile \"%s\"!"),
                                              {target, shown}),
                                          mtConfirmation, buttons, cancel);
  otherFolder = false;
  clear = answer == 2;
  while (answer == 0) {
    if (!ChooseFolder || !ChooseFolder(_("Select directory to which to restore files"), target))
      return false;
    otherFolder = true;
    // Hidden entries count: a folder that holds only those is not empty.
    if (QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                             QDir::System)) {
      clear = false;
      break;
    }
    answer =
        Interaction().SelectDialog(_("Restore mail data from: ") + b,
                                   Fmt(_("The selected directory \"%s\" is not empty!"), {target}),
                                   mtConfirmation, buttons, cancel);
    clear = answer == 2;
  }
  return answer >= 0 && answer != cancel;
}

bool TMailBackupCore::RestoreProfile(const QString &backupFolder) {
  ExitCode = TExitCode::Ok;
  ProfFound = ProfileList.ReadUserProfiles(TbApp);
  if (!ProfFound) {
    ShowError(_("No Thunderbird profiles found!"));
    return false;
  }
  if (!SelectProfile(MailProfile)) {
    ShowError(Fmt(_("Profile \"%s\" not found!"), {MailProfile}));
    return false;
  }
  const QString shown = ProfileList.GetProfileName(MailProfile);
  const QString b = AddPathDelimiter(ExpandBackupFolder(backupFolder, true));
  QString source;
  if (!FindRestoreSource(backupFolder, b, shown, source))
    return false;
  const int unCompress = DetectBackupCompression(source);
  QString target = MailDir;
  if (!QDir().mkpath(target)) {
    ShowError(Fmt(_("Could not create directory:\r\n\"%s\""), {target}));
    return false;
  }
  bool otherFolder = false;
  bool clear = false;
  if (!ChooseRestoreTarget(b, shown, target, otherFolder, clear))
    return false;
  if (!SaveRestoreTask(source, target, unCompress, clear))
    return false;
  if (MailClientRunning() &&
      (Interaction().SelectDialog(_("Backup and restore Thunderbird mail data"),
                                  _("Please close the running Thunderbird application\r\nand then "
                                    "click \"Continue\" ") +
                                      _("to start the restore!"),
                                  mtConfirmation, {_("Continue")}, 0) != 0 ||
       MailClientRunning())) {
    ShowError(_("Thunderbird is still running - ") + _("restore aborted!"));
    return false;
  }
  if (!RunMainProgram({ReTaskName, u"/hide"_s, u"/prompt:wait"_s, u"/restore"_s},
                      RestoreLogErrors()))
    return false;
  if (otherFolder && QFileInfo(JoinPath(target, u"prefs.js"_s)).isFile() &&
      Interaction().ConfirmDialog(_("Adjust Thunderbird profile?"))) {
    try {
      ProfileList.AdjustUserProfiles(TbApp, target, MailProfile);
      MailDir = target;
      Changed = true;
    } catch (const std::exception &e) {
      ShowError(QString::fromUtf8(e.what()));
    }
  }
  return true;
}

bool TMailBackupCore::MoveAcrossFileSystems(const QString &from, const QString &to,
                                            QString &reason) {
  // Copied whole beside the target under a name of its own, put in place by a
  // rename, and only then removed at the old place: an interrupted move
  // leaves the profile where it was.
  const QString staging = to + u".klmove"_s;
  if (QFileInfo::exists(staging) && !QDir(staging).removeRecursively()) {
    reason = Fmt(_("Could not delete directory: \"%s\""), {staging});
    return false;
  }
  QProcess copy;
  copy.setProcessChannelMode(QProcess::MergedChannels);
  copy.start(u"cp"_s, {u"-a"_s, u"--no-target-directory"_s, u"--"_s, from, staging});
  const bool copied =
      copy.waitForFinished(-1) && copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
  if (!copied ||
      ::rename(QFile::encodeName(staging).constData(), QFile::encodeName(to).constData()) != 0) {
    reason = copied ? SystemErrorText(errno) : QString::fromLocal8Bit(copy.readAll()).trimmed();
    QDir(staging).removeRecursively();
    return false;
  }
  if (!QDir(from).removeRecursively())
    ShowError(Fmt(_("Could not delete directory: \"%s\""), {from}));
  return true;
}

bool TMailBackupCore::MoveProfile(const QString &target) {
  const QString from = QDir::cleanPath(MailDir);
  const QString to = QDir::cleanPath(target);
  if (from == to) {
    ShowError(_("The source directory is the same as the destination directory") + u":\r\n"_s + to);
    return false;
  }
  if (MailClientRunning()) {
    ShowError(_("Thunderbird is still running - ") + _("cannot move mail data!"));
    return false;
  }
  const QString failed = Fmt(_("Error moving mail data from \"%s\"\r\nto \"%s\""), {from, to});
  // A folder cannot move into itself.
  if (to.startsWith(from + u'/')) {
    ShowError(failed);
    return false;
  }
  QDir().mkpath(QFileInfo(to).absolutePath());
  if (QFileInfo::exists(to) && QDir(to).isEmpty())
    QDir().rmdir(to);
  if (QFileInfo::exists(to)) {
    ShowError(failed);
    return false;
  }
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
    const int err = errno;
    QString reason = SystemErrorText(err);
    if (err != EXDEV || !MoveAcrossFileSystems(from, to, reason)) {
      ShowError(failed + u"\r\n"_s + reason);
      return false;
    }
  }
  QDir().mkpath(from);
  try {
    ProfileList.AdjustUserProfiles(TbApp, to, MailProfile);
  } catch (const std::exception &e) {
    ShowError(QString::fromUtf8(e.what()));
  }
  MailDir = to;
  Changed = true;
  return true;
}

} // namespace kelbrin
