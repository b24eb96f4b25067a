/*
 * Carries a program start from the command line to loaded settings, writes those settings back,
 * and decides what happens when a job or a session ends. StartFromCommandLine must run first: it
 * fixes IniName, the default folders and the options in Cmd, on which InitProgram builds.
 * InitProgram reads the settings file through LoadFromIni, which fills Settings, works out the
 * folders and publishes the results in the program context. SaveToIni writes the same state back.
 * The end-action methods share DownTask, LogOffMode and SuspendMode, taken first from the command
 * line and later from a job's result, and they consult the collected exit codes before acting.
 */
#include "programcontrol/MainProgram.h"

#include "copyengine/Crypt.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/HistoryList.h"
#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProgSettings.h"
#include "foundation/ProgSettingsKeys.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/SuiteSettings.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinShell.h"
#include "platform/Permissions.h"
#include "programcontrol/EndActions.h"
#include "programcontrol/ProgramFileKeys.h"
#include "task/TaskModel.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace kelbrin {

namespace {

const QString Config = QString::fromLatin1(ConfigSection);

// The base name stays the same whichever folder is asked for, so the fallbacks below differ in
// their folder only.
QString DefaultIniFileName(const QString &folder) {
  return MakeFileName(folder, ProgramContext().ProgramName, QStringLiteral("ini"));
}

// The first component of a path, for the "same place" test of a settings
// file named on the command line.
QString FirstComponent(const QString &path) {
  // Cleaning comes first so that "." and ".." do not count as components, and skipping empty parts
  // drops the one before the leading slash: "/media/disk/kel.ini" gives "media". The root folder
  // has no component and gives an empty string.
  const QStringList parts = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
  return parts.isEmpty() ? QString() : parts.first();
}

// mkpath also succeeds when the folder is there already, so this serves both as a test and as the
// creation. An empty name is refused before QDir sees it.
bool MakeFolder(const QString &folder) {
  return !folder.isEmpty() && QDir().mkpath(folder);
}

// A folder of the command line (relative ones below base), made when
// missing; with '/', or empty when it cannot be made (the stored one stays).
QString MadeCommandFolder(const QString &folder, const QString &base) {
  // With base "/data/jobs/", the folder "logs" becomes "/data/jobs/logs/", while an absolute
  // folder ignores the base.
  const QString path = QDir::cleanPath(IsAbsolutePath(folder) ? folder : JoinPath(base, folder));
  return MakeFolder(path) ? AddPathDelimiter(path) : QString();
}

// A settings file that others could change is not read (a planted file
// could name programs to start).
bool SafeToRead(const QString &fileName, TUserInteraction &asker) {
  // A refusal is not an error for the caller: LoadFromIni then goes on with defaults, as if there
  // were no file.
  if (IsPrivateToUser(fileName))
    return true;
  asker.MessageDialog(
      SafeFormat(_("The settings file \"%s\" is not read: other users can change it."), {fileName}),
      mtWarning);
  return false;
}

} // namespace

// Defined here and not inline, which gives the virtual table of the interface one home.
TScheduleStore::~TScheduleStore() = default;

TLauncherLink::~TLauncherLink() = default;

TMainProgram::TMainProgram() = default;

TUserInteraction &TMainProgram::Asker() {
  // Callers get a usable reference even before SetAsker, so no call site has to test the pointer.
  return FAsker ? *FAsker : Nobody();
}
TMainProgram::~TMainProgram() = default;

// ---- Start ----------------------------------------------------------------------------

const TCommandLine &TMainProgram::StartFromCommandLine(const TStartCommandLine &line) {
  TProgramContext &context = ProgramContext();
  QString dataFolder, documents, programFiles;
  GetStandardPaths(dataFolder, documents, programFiles);
  Folders.AppPfad = AddPathDelimiter(dataFolder);
  // Without a usable documents folder the program folder stands in, so the export folder set below
  // does not start empty.
  Folders.Documents = documents.isEmpty() || documents == QStringLiteral("/")
                          ? AddPathDelimiter(context.ProgramPath)
                          : documents;
  Folders.ProgPfad = programFiles;
  Folders.ProfPfad = AddPathDelimiter(GetUserProfileDir());

  // The settings folder first (argument files read from the current folder:
  // the settings folder is not known yet); argument files missing there are
  // looked up in it, and may move it.
  const QString programPath = AddPathDelimiter(context.ProgramPath);
  (void)InitSettingsPlaceFrom(StartOptionsOf(line.Cmd, programPath));
  StartCheck = line.Check;
  Cmd = CommandWithSettingsFolder(line, context.SettingsFolder);
  Request = StartRequestOf(Cmd);
  // This call supersedes the first one, because argument files found in the settings folder may
  // have added options that move it. IniName and FIniLoc are therefore taken from the context only
  // after it.
  const bool folderMade = InitSettingsPlaceFrom(StartOptionsOf(Cmd, programPath));
  IniName = context.ProgramIniFile;
  FIniLoc = context.IniLoc;
  // A settings file named on the command line is taken as it is: nothing is migrated to it.
  if (FIniLoc != ilCommand) {
    if (folderMade)
      MigrateOldIniFile(GetAppDataPath(), IniName);
    else
      IniName = DefaultIniFileName(Folders.AppPfad);
  }
  // This holds for a named file too: when neither the file exists nor its folder can be made, the
  // settings move to the settings folder. The context is updated afterwards so that it and IniName
  // agree.
  if (!QFileInfo::exists(IniName) && !MakeFolder(QFileInfo(IniName).absolutePath()))
    IniName = DefaultIniFileName(context.SettingsFolder);
  context.ProgramIniFile = IniName;

  context.CurrentUserName = GetLogonUserName();
  // Only the questions are stored here, nothing is asked yet. The first one reads CurrentUserName
  // at the moment it is asked, so the name must be set before anyone reads IsBatch.
  IsBatch = TAskedOnce<bool>([] { return IsBatchLogon(ProgramContext().CurrentUserName); });
  LogonTime = TAskedOnce<QDateTime>([] { return GetLogonTime(); });
  // Defaults go in before InitProgram reads the settings file into the same record.
  InitDefaultSettings(context.ProgSettings);
  Folders.ProgTempDir = GetProgramTempDir();
  Folders.DefTaskDir = DefaultTaskFolder();
  Settings.LastExpDir = Folders.Documents;

  // A job start, the ruling of the command line: no start screen, no
  // first-start dialog. The log display alone keeps its start screen
  // ("Starting batch processing").
  const bool toolOrBackup = Cmd.ForceTask || Cmd.CleanTask || Cmd.VerifyTask || Cmd.RestTask;
  // With DoEdit the tasks named do not count as a job start, and NoSplash stays as given until
  // InitProgram adds the preference.
  if ((toolOrBackup || !Cmd.CmdTasks.isEmpty()) && !Cmd.DoEdit)
    Cmd.NoSplash = true;
  // These are working copies: a job's result or the end of a session may change the end modes,
  // while Cmd keeps what the command line said and is still consulted by EndActionsAllowed.
  LogOffMode = Cmd.LogOffMode;
  SuspendMode = Cmd.SuspendMode;
  DownTask = Cmd.DownTask();
  AllowAction = Cmd.AllowAction;
  InterActiveMode = Cmd.InterActiveMode;
  return Cmd;
}

// A relative task folder hangs on the current folder: "jobs" given in "/data" becomes
// "/data/jobs/". Log and temporary folders differ, as they hang on the task folder
// (MadeCommandFolder). Nothing is created here; ResolveFolders does that.
QString TMainProgram::MakeCommandFolder(const QString &folder) const {
  const QString expanded = ExpandPathPlaceholders(folder);
  return AddPathDelimiter(QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(expanded)));
}

// The command line's folders must be in Folders before LoadFromIni runs, because ResolveFolders
// reads them there to choose between given and stored ones.
bool TMainProgram::InitProgram() {
  TProgramContext &context = ProgramContext();
  if (!Cmd.DirName.isEmpty())
    Folders.CmdTaskDir = MakeCommandFolder(Cmd.DirName);
  // Only placeholders are expanded at this point; a relative folder stays relative until
  // ResolveFolders knows the task folder.
  if (!Cmd.TDir.isEmpty())
    Folders.CmdTempDir = ExpandPathPlaceholders(Cmd.TDir);
  if (!Cmd.LDir.isEmpty()) {
    Folders.CmdLogDir = ExpandPathPlaceholders(Cmd.LDir);
  } else if (FIniLoc == ilCommand) {
    const QString iniFolder = QFileInfo(IniName).absolutePath();
    // With the settings file in "/media/disk" and the settings folder under "/home", "media"
    // differs from "home", and the log goes to "/media/disk/" even when the file stores another
    // log folder. With equal first components the stored log folder keeps its say.
    if (FirstComponent(iniFolder).compare(FirstComponent(context.SettingsFolder),
                                          Qt::CaseInsensitive) != 0)
      Folders.CmdLogDir = AddPathDelimiter(iniFolder);
  }
  // The key of the passwords stored in settings and task files, before any
  // of them is read: every program of the suite takes it from the shared
  // settings file.
  QString keyError;
  // A key that cannot be loaded is reported, and the start goes on.
  if (!LoadSettingsKey(context.CfgFileName, &keyError))
    Asker().MessageDialog(keyError, mtWarning);
  const bool found = LoadFromIni(IniName);
  FirstStart = !found && FIniLoc != ilCommand;
  BeginRunExitCode();

  // A negative time means that the option was not given. 0 counts as given and replaces the stored
  // waiting time.
  WaitCmd = Cmd.PromptWaitTime >= 0;
  context.StatusWaitTime =
      WaitCmd ? Cmd.PromptWaitTime : context.ProgSettings.ViewSettings.AutoWaitTime;
  // The preference can only switch the start screen off, never back on. StartInterval depends on
  // this final value, so it should be asked after InitProgram.
  if (!Cmd.NoSplash)
    Cmd.NoSplash = context.ProgSettings.StartSettings.NoSplashScreen;
  context.KlInstance = Cmd.KlInstance;
  context.SoundOn = Cmd.SoundOn;
  return found;
}

int TMainProgram::StartInterval() const {
  if (Cmd.StartTask)
    return 3000;
  return Cmd.NoSplash ? 500 : 1500;
}

// ---- The settings file ----------------------------------------------------------------

TTaskList ReadTaskList(const TMemIniFile &ini, const QString &section) {
  TTaskList list;
  // Count bounds the reading: with Count 3, Task0 to Task2 are looked at, and a missing or empty
  // one is skipped without ending the list.
  const int count = ini.ReadInteger(section, listkey::Count, 0);
  for (int i = 0; i < count; ++i) {
    const QString entry = ini.ReadString(section, listkey::Task + QString::number(i), QString());
    if (entry.isEmpty())
      continue;
    // The mark becomes a valid Object: "&Weekly" gives the name "Weekly" with true. WriteTaskList
    // tests only whether Object is valid, not its value.
    if (entry.startsWith(u'&'))
      list.append({entry.mid(1), QVariant(true)});
    else
      list.append({entry, QVariant()}); // kept even when its file is not there now
  }
  return list;
}

void WriteTaskList(TMemIniFile &ini, const QString &section, const TTaskList &list) {
  // Erasing first removes entries of a longer earlier list: after shrinking from five to three,
  // Task3 and Task4 would otherwise stay. It also removes other keys of the section, so those must
  // be written after this call.
  ini.EraseSection(section);
  ini.WriteInteger(section, listkey::Count, int(list.size()));
  for (qsizetype i = 0; i < list.size(); ++i) {
    const TTaskListItem &item = list.at(i);
    ini.WriteString(section, listkey::Task + QString::number(i),
                    item.Object.isValid() ? u'&' + item.Name : item.Name);
  }
}

int ReadScheduleCount(const TMemIniFile &ini) {
  return ini.ReadInteger(Config, mainkey::TaskCount, 0);
}

bool TMainProgram::LoadFromIni(const QString &fileName) {
  TProgramContext &context = ProgramContext();
  const QString progIniName = DefaultIniFileName(context.ProgramPath);
  QString readName = fileName;
  // The program folder's file stands in only when the asked one does not exist; one that exists
  // but is refused below does not lead here.
  if (!QFileInfo::exists(fileName) && QFileInfo::exists(progIniName))
    readName = progIniName;
  bool found = QFileInfo::exists(readName) && SafeToRead(readName, Asker());
  try {
    // Without a readable file an ini without a name takes the same path, so that Settings, the
    // folders and the context all receive their defaults.
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(found ? readName : QString());
    ReadMainSettings(ini);
  } catch (const EKlError &e) {
    Asker().MessageDialog(e.Message(), mtError);
    // The failed read may have stopped halfway, so everything is read again from an empty ini to
    // avoid a mix of old and new values. InitProgram sees the false and may take this for a first
    // start.
    found = false;
    const TUnicodeIniFile empty = TUnicodeIniFile::CreateForRead(QString());
    ReadMainSettings(empty);
  }
  // The asked name is kept even when the program folder's file was read, so that file serves for
  // reading only.
  context.ProgramIniFile = fileName;
  return found;
}

void TMainProgram::ReadMainSettings(const TMemIniFile &ini) {
  TProgramContext &context = ProgramContext();
  TFormPos &pos = Settings.FormPos;
  pos.xprim = ini.ReadInteger(Config, mainkey::Left, 0);
  // The value is looked for in three steps: MultLeft, then DualMonPos, then the plain Left. With
  // only Left=40 stored, xmult becomes 40 as well.
  pos.xmult = ini.ReadInteger(Config, mainkey::MultLeft,
                              ini.ReadInteger(Config, mainkey::DualMonPos, pos.xprim));
  pos.yprim = ini.ReadInteger(Config, mainkey::Top, 0);
  pos.ymult = ini.ReadInteger(Config, mainkey::MultTop, pos.yprim);
  pos.w = ini.ReadInteger(Config, mainkey::Width, 0);
  pos.h = ini.ReadInteger(Config, mainkey::Height, 0);
  pos.dpi = ini.ReadInteger(Config, mainkey::PixelsPerInch, 96);
  // WriteMainSettings stores w minus wdiff, so with 0 here a width just read goes back unchanged.
  pos.wdiff = 0;
  Settings.ErrorCount = ini.ReadInteger(Config, mainkey::ErrorCount, 0);
  Settings.LastError = ini.ReadInteger(Config, mainkey::LastError, 0);
  Settings.LastExpDir = ini.ReadString(Config, mainkey::LastExport, Folders.Documents);

  ReadProgSettings(ini, context.ProgSettings);
  // This puts its results into the Directories of the record just read, so it follows
  // ReadProgSettings.
  ResolveFolders(ini);
  context.ProgSettings.Directories.IniLoc = FIniLoc;

  Settings.SysTray = ini.ReadBool(Config, mainkey::SysTray, false);
  Settings.OldIcon = ini.ReadInteger(Config, mainkey::OldIcon, 0);
  if (Schedules) {
    Schedules->LoadSchedules(ini, ReadScheduleCount(ini));
    // A waiting schedule turns the tray option on even when it was stored as off.
    // UpdateAutostartLink looks at the same flag.
    Settings.SysTray = Settings.SysTray || Schedules->WaitActive();
  }

  TTaskListState &lists = Settings.Lists;
  lists.Backups = ReadTaskList(ini, listkey::Backups);
  lists.CurrentTask = ini.ReadString(listkey::CurrentBackup, listkey::LastFile, QString());
  lists.Restores = ReadTaskList(ini, listkey::Restores);
  lists.CurrentRest = ini.ReadString(listkey::Restores, listkey::LastFile, QString());
  lists.Verifies = ReadTaskList(ini, listkey::Verifies);
  lists.CurrentVerify = ini.ReadString(listkey::Verifies, listkey::LastFile, QString());
  lists.Cleanups = ReadTaskList(ini, listkey::Cleanups);
  lists.CurrentClean = ini.ReadString(listkey::Cleanups, listkey::LastFile, QString());
  // Older settings kept the tool lists as history sections: they fill a list
  // that is still empty, and go when the settings are written.
  for (auto [list, section] : {std::pair{&lists.Restores, listkey::OldRestores},
                               std::pair{&lists.Verifies, listkey::OldVerifies},
                               std::pair{&lists.Cleanups, listkey::OldCleanups}}) {
    if (!list->isEmpty() || !ini.SectionExists(section))
      continue;
    THistoryList old;
    old.SetMaxLen(25);
    old.LoadFromIni(ini, section);
    // History entries carry no comment mark, so they become plain tasks with an invalid Object.
    for (const QString &entry : old.ToStringList())
      list->append({entry, QVariant()});
  }

  // Begins from an empty list, because LoadFromIni repeats the whole read after an error.
  Settings.Utilities = TAppList();
  Settings.Utilities.LoadFromIni(ini, utilitykey::Section);
  Settings.DarkMode = ReadStoredDarkMode(context.CfgFileName, true);
  context.ProgSettings.ViewSettings.DarkMode = Settings.DarkMode;

  // These two are settled by ResolveFolders, so they can be published only after it has run.
  context.TaskFolder = Folders.CurrentTaskDir;
  context.DefaultLogFile = Folders.ProgLogName;
}

// Works out each folder in the order command line, stored value, default. The Stored fields keep
// the file's value, the Use flags are true when the command line gave no folder, and
// WriteMainSettings picks by that flag what to save. The task folder comes first, since relative
// log and temporary folders hang on it.
void TMainProgram::ResolveFolders(const TMemIniFile &ini) {
  TKlDirectories &dirs = ProgramContext().ProgSettings.Directories;
  // Adding the delimiter to both sides makes "/data/jobs" and "/data/jobs/" equal; case is
  // ignored.
  const auto sameFolder = [](const QString &a, const QString &b) {
    return AddPathDelimiter(a).compare(AddPathDelimiter(b), Qt::CaseInsensitive) == 0;
  };

  // Task folder.
  Settings.StoredTaskDir = ini.ReadString(Config, progkey::JobDir, QString());
  // The default folder is represented by an empty value, here and in TaskDir below, so a stored
  // path that merely repeats it is dropped.
  if (!Settings.StoredTaskDir.isEmpty() && sameFolder(Settings.StoredTaskDir, Folders.DefTaskDir))
    Settings.StoredTaskDir.clear();
  dirs.UseTaskDir = Folders.CmdTaskDir.isEmpty();
  QString taskDir = dirs.UseTaskDir ? (Settings.StoredTaskDir.isEmpty()
                                           ? QString()
                                           : AddPathDelimiter(Settings.StoredTaskDir))
                                    : Folders.CmdTaskDir;
  if (!taskDir.isEmpty() && sameFolder(taskDir, Folders.DefTaskDir))
    taskDir.clear();
  if (!taskDir.isEmpty() && MakeFolder(taskDir)) {
    Folders.CurrentTaskDir = taskDir;
  } else {
    taskDir.clear();
    Folders.CurrentTaskDir = Folders.DefTaskDir;
    MakeFolder(Folders.DefTaskDir);
  }
  dirs.TaskDir = taskDir;

  // Log folder and the default log file.
  Folders.ProgLogName = ReplaceExt(IniName, QStringLiteral("log"));
  Settings.StoredLogDir = ini.ReadString(Config, progkey::ProtDir, QString());
  dirs.UseLogDir = Folders.CmdLogDir.isEmpty();
  QString logDir = Settings.StoredLogDir;
  if (!dirs.UseLogDir) {
    // When the folder cannot be made, the result is empty and the stored log folder stays in
    // force.
    const QString folder = MadeCommandFolder(Folders.CmdLogDir, Folders.CurrentTaskDir);
    if (!folder.isEmpty())
      logDir = folder;
  }
  // For the settings file "/cfg/kel.ini" the log is "/cfg/kel.log" at first, and "/logs/kel.log"
  // once the log folder "/logs" exists. If that cannot be made, the log stays beside the settings
  // file.
  if (!logDir.isEmpty() && MakeFolder(logDir))
    Folders.ProgLogName = JoinPath(logDir, QFileInfo(Folders.ProgLogName).fileName());
  dirs.LogDir = logDir;

  // Temporary folder.
  Settings.StoredTempDir = ini.ReadString(Config, progkey::TempDir, QString());
  dirs.UseTempDir = Folders.CmdTempDir.isEmpty();
  QString tempDir = Settings.StoredTempDir;
  if (!dirs.UseTempDir) {
    const QString folder = MadeCommandFolder(Folders.CmdTempDir, Folders.CurrentTaskDir);
    if (!folder.isEmpty())
      tempDir = folder;
  }
  dirs.TempDir = tempDir;
  // TempDir keeps the wanted folder even when it cannot be made; only the folder in use falls back
  // to the program's own.
  Folders.CurrentTempDir =
      !tempDir.isEmpty() && MakeFolder(tempDir) ? AddPathDelimiter(tempDir) : Folders.ProgTempDir;
}

void TMainProgram::WriteMainSettings(TUnicodeIniFile &ini) {
  const TKlSettings &prefs = ProgramContext().ProgSettings;
  const TKlDirectories &dirs = prefs.Directories;
  ini.WriteProgramInfo(mainkey::Program, QStringLiteral("Kelbrin Backup"));
  ini.WriteProgramInfo(mainkey::Version, ProgramVersionText());
  // The section is emptied before it is filled, so a new key of this section must be written here
  // or in a method called from here, or a save will drop it.
  ini.EraseSectionValues(Config);
  const TFormPos &pos = Settings.FormPos;
  ini.WriteInteger(Config, mainkey::PixelsPerInch, pos.dpi);
  ini.WriteInteger(Config, mainkey::Left, pos.xprim);
  ini.WriteInteger(Config, mainkey::MultLeft, pos.xmult);
  ini.WriteInteger(Config, mainkey::Top, pos.yprim);
  ini.WriteInteger(Config, mainkey::MultTop, pos.ymult);
  ini.WriteInteger(Config, mainkey::Width, pos.w - pos.wdiff);
  ini.WriteInteger(Config, mainkey::Height, pos.h);
  ini.WriteInteger(Config, mainkey::ErrorCount, Settings.ErrorCount);
  ini.WriteInteger(Config, mainkey::LastError, Settings.LastError);
  ini.WriteString(Config, mainkey::LastExport, Settings.LastExpDir);
  WriteProgSettings(ini, prefs);
  // A folder given on the command line is for this start only: the stored
  // one is written back as it was.
  ini.WriteString(Config, progkey::JobDir, dirs.UseTaskDir ? dirs.TaskDir : Settings.StoredTaskDir);
  ini.WriteString(Config, progkey::ProtDir, dirs.UseLogDir ? dirs.LogDir : Settings.StoredLogDir);
  ini.WriteString(Config, progkey::TempDir,
                  dirs.UseTempDir ? dirs.TempDir : Settings.StoredTempDir);
  ini.WriteBool(Config, mainkey::SysTray, Settings.SysTray);
  ini.WriteInteger(Config, mainkey::OldIcon, Settings.OldIcon);
  if (Schedules)
    ini.WriteInteger(Config, mainkey::TaskCount, Schedules->SaveSchedules(ini));

  const TTaskListState &lists = Settings.Lists;
  ini.WriteString(listkey::CurrentBackup, listkey::LastFile, lists.CurrentTask);
  WriteTaskList(ini, listkey::Backups, lists.Backups);
  WriteTaskList(ini, listkey::Restores, lists.Restores);
  WriteTaskList(ini, listkey::Verifies, lists.Verifies);
  WriteTaskList(ini, listkey::Cleanups, lists.Cleanups);
  // These three names live in the sections of their lists, which WriteTaskList erases, so they
  // have to follow the lists.
  ini.WriteString(listkey::Restores, listkey::LastFile, lists.CurrentRest);
  ini.WriteString(listkey::Verifies, listkey::LastFile, lists.CurrentVerify);
  ini.WriteString(listkey::Cleanups, listkey::LastFile, lists.CurrentClean);
  // Were these sections left, ReadMainSettings would refill a list from them that the user has
  // emptied since.
  for (const QLatin1StringView older :
       {listkey::OldRestores, listkey::OldVerifies, listkey::OldCleanups})
    ini.EraseSection(older);
  Settings.Utilities.SaveToIni(ini, utilitykey::Section);
}

bool TMainProgram::SaveToIni() {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
    WriteMainSettings(ini);
    ini.UpdateFile();
  } catch (const EKlError &e) {
    Asker().MessageDialog(e.Message(), mtError);
    return false;
  }
  const QString cfg = ProgramContext().CfgFileName;
  // The dark mode belongs to the shared file, not to this one. A failure there is ignored and does
  // not turn a successful save into a failed one.
  if (!cfg.isEmpty())
    (void)WriteIniBool(cfg, Config, progkey::DarkMode, Settings.DarkMode);
  return true;
}

namespace {

// Opens the stored file afresh and changes one key, so other unsaved changes in Settings stay out
// of it.
bool WriteOneKey(const QString &fileName, const QString &key, const QString &value,
                 TUserInteraction &asker) {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, false);
    ini.WriteString(Config, key, value);
    ini.UpdateFile();
    return true;
  } catch (const EKlError &e) {
    asker.MessageDialog(e.Message(), mtError);
    return false;
  }
}

} // namespace

bool TMainProgram::SaveLastError() {
  // For example, schedule 3 failing with code 2 is stored as 302.
  return WriteOneKey(IniName, mainkey::LastError, QString::number(Settings.LastError), Asker());
}

bool TMainProgram::SaveDefaultTask() {
  return WriteOneKey(IniName, progkey::DefaultTask,
                     ProgramContext().ProgSettings.OtherSettings.DefaultTask, Asker());
}

// ---- Results and the end of a job --------------------------------------------------------

TAutoRunHost::~TAutoRunHost() = default;

bool TMainProgram::EndActionsAllowed() const {
  if (!Cmd.AllowAction || !EndActionAllowed(RunExitCode(), Cmd.NoActionOnError))
    return false;
  // The last run may have ended well after an earlier one failed: with a run code of 0 and code 2
  // reported before, the filter is asked about 2 as well, and one refusal is enough.
  for (int code = 1; code < 32; ++code)
    if (FExitCodes.Reported(code) && !EndActionAllowed(code, Cmd.NoActionOnError))
      return false;
  return true;
}

int TMainProgram::GetJobEndAction() const {
  if (!AllowAction)
    return 0;
  // A pending end of the session goes before a suspend, and every mode other than the log-off
  // counts as a shut-down here.
  if (DownTask)
    return LogOffMode == dmLogOff ? 2 : 1;
  if (SuspendMode == smStandby)
    return 3;
  if (SuspendMode == smHibernate)
    return 4;
  return 0;
}

void TMainProgram::SetEndActionFromResult(TBuResult result) {
  // Only the last run's code is weighed at this point; ExecuteSuspend and ExecuteShutdown ask
  // about all reported codes before they act.
  const TEndChoice choice =
      EndChoiceFromResult(result, AllowAction, EndActionAllowed(RunExitCode(), Cmd.NoActionOnError),
                          Cmd.LogOffMode == dmIdleOff);
  LogOffMode = choice.DownMode;
  SuspendMode = choice.Suspend;
  // A suspend happens inside this call and leaves DownTask alone. The other modes are only noted,
  // for ExecuteShutdown to act on at the program's end.
  if (SuspendMode != smNone)
    ExecuteSuspend();
  else
    DownTask = LogOffMode != dmNone;
}

TEndChoice TMainProgram::WindowRunEndChoice(TBuResult result, int exitCode, bool *blocked) const {
  // 31 sets the five lowest bits (1+2+4+8+16), the filter used for "no end action after any error"
  // when the command line gave none.
  const quint32 filter = Cmd.NoActionOnError != 0 ? Cmd.NoActionOnError : 31u;
  const bool allowed = Cmd.AllowAction && EndActionAllowed(exitCode, filter);
  const TEndChoice choice = EndChoiceFromResult(result, true, allowed, Cmd.LogOffMode == dmIdleOff);
  if (blocked) {
    // Asks again as if everything were permitted and without the command line's idle power-off. An
    // action in this answer combined with a refusal means that something chosen was held back; a
    // refusal alone does not set blocked.
    const TEndChoice asked = EndChoiceFromResult(result, true, true, false);
    *blocked = !allowed && (asked.DownMode != dmNone || asked.Suspend != smNone);
  }
  return choice;
}

void TMainProgram::ExecuteSuspend() {
  if (!EndActionsAllowed()) {
    // The mode is cleared on every way out, so a suspend is not tried twice and GetJobEndAction no
    // longer reports it.
    SuspendMode = smNone;
    return;
  }
  QString errorText;
  if (!ExecuteSuspendMode(SuspendMode, errorText))
    ReportEndActionError(_("Error on suspending system!") + QStringLiteral("\r\n") + errorText,
                         true);
  SuspendMode = smNone;
}

void TMainProgram::ExecuteShutdown() {
  // The exit codes are checked now and not when the mode was chosen, so a task that failed in
  // between still counts.
  if (!DownTask || LogOffMode == dmNone || !EndActionsAllowed())
    return;
  if (LogOffMode == dmIdleOff && CountActiveSessions() != 0)
    return; // a user is still there (or it cannot be told): no power-off
  QString errorText;
  if (!ExecuteShutdownMode(LogOffMode, errorText))
    ReportEndActionError(
        _("Error on shutting down or logging off!") + QStringLiteral("\r\n") + errorText, false);
}

void TMainProgram::ReportEndActionError(const QString &text, bool suspend) {
  // The box depends on the interaction mode, whereas the event log entry is written in any case,
  // so a silent run leaves a trace too.
  if (IsErrorPromptMode(InterActiveMode))
    Asker().MessageDialog(text, mtError);
  WriteEventLog(QStringLiteral("Kelbrin Backup"), evtError, 1, suspend ? 0xC0000013 : 0xC0000012,
                {text});
}

bool TMainProgram::QueryEndSession(bool logoff, bool logOffActive) {
  if (!logOffActive || CanEndSession)
    return true;
  TProgramContext &context = ProgramContext();
  const TKlShutdownSettings &prefs = context.ProgSettings.ShutdownSettings;
  // These fields replace what the command line or an earlier result had set. ExecuteShutdown later
  // uses them to carry on with the end that is held off here.
  context.IdleBackup = true;
  DownTask = true;
  if (logoff)
    LogOffMode = dmLogOff;
  else
    LogOffMode = prefs.DownMode == dmHybrid && prefs.LockComputer ? dmShutdown : prefs.DownMode;
  const QString word = EndModeWord(LogOffMode);
  (void)SetShutdownBlockReason(
      0, SafeFormat(_("is interrupting %s process to perform backups!\r\nThe %s will be "
                      "continued automatically afterwards!"),
                    {word, word}));
  WriteEventLog(QStringLiteral("Kelbrin Backup"), evtInformation, 1, 0x4000000C, {word});
  return false;
}

void TMainProgram::UpdateAutostartLink(const QString &programFile) {
  const QString folder = GetStartupFolder();
  if (Cmd.NoAutoMenu || folder.isEmpty())
    return;
  const QString link = JoinPath(folder, ProgramContext().ProgramName + QStringLiteral(".lnk"));
  // Without a schedule store no schedule counts as active, and the tray option alone decides.
  const bool autoActive = Schedules && Schedules->AutoActive();
  if (!autoActive && !Settings.SysTray) {
    QFile::remove(ShellLinkFileName(link));
    return;
  }
  const QString arguments =
      QStringLiteral("/auto") + (autoActive ? QString() : MakeCmdSwitch(QStringLiteral("stay")));
  QString target, args, workDir, description;
  bool admin = false;
  // The existing link is kept only if it could be read (0) and its target, arguments and missing
  // admin flag all match. A different working folder or description does not cause a rewrite.
  if (ReadShellLinkEx(link, target, args, workDir, description, admin) == 0 &&
      target == programFile && args == arguments && !admin)
    return;
  (void)CreateShellLink(link, programFile, arguments, Folders.ProfPfad, GetTitleWithVersion(3),
                        false);
}

void TMainProgram::SetOpenTaskName(const QString &path) {
  // Only one name is held: a second call before TakeOpenTaskName replaces the first.
  const std::lock_guard<std::mutex> lock(FOpenTaskLock);
  FOpenTaskName = path;
}

QString TMainProgram::TakeOpenTaskName() {
  const std::lock_guard<std::mutex> lock(FOpenTaskLock);
  // Reading and emptying happen under one lock, so a name is handed out once and one set by
  // another thread in between cannot be wiped unseen. An empty result means that nothing is
  // waiting.
  return std::exchange(FOpenTaskName, QString());
}

} // namespace kelbrin
