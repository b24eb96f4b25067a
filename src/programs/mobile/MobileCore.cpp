/*
 * Works without a window: it reads the command line, keeps the program's settings in KlMobile.ini,
 * lists the portable devices and runs one backup task unattended. Init comes first, as it sets the
 * folders, the ini name and the device manager that the later steps use. The unattended run loads
 * the task into the shared Task, looks up its device, reads that device's tree and hands the
 * folders to TDeviceBackupRun. Progress gathers in LogLines, which SaveLog writes out and
 * UnattendedProblems filters by exit code for the terminal.
 */
#include "programs/mobile/MobileCore.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/SuiteSettings.h"
#include "foundation/Translation.h"
#include "platform/AtomicFile.h"
#include "platform/NativeNames.h"
#include "programs/companion/CompanionUtils.h"
#include "programs/mobile/MobileKeys.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace kelbrin {

using namespace Qt::StringLiterals;

// Options and task names may come in any order; when several names are given, the last one wins.
TMobileCommandLine ParseMobileCommandLine(const QStringList &args, const QString &taskFolder) {
  TMobileCommandLine c;
  for (const QString &arg : args) {
    QString opt = arg;
    // A lone "/" or "-" counts as an option with empty text, so it cannot end up as a task name.
    const bool sign = arg == u"/"_s || arg == u"-"_s;
    if (sign || StripCmdOption(opt)) {
      if (sign)
        opt.clear();
      if (MatchesOption(opt, u"dark"_s))
        c.UseDarkMode = true;
      else if (MatchesOption(opt, u"close"_s))
        c.CloseProg = true;
      else if (MatchesOption(opt, u"force"_s))
        c.ForceTask = true;
      // An unknown option is passed over here and never reaches the task name below.
      continue;
    }
    // Placeholders are expanded before the path is made absolute, and a relative name is taken
    // from the task folder. "photos" gets the suffix and becomes "photos.dbj", "Photos.DBJ" stays
    // as it is, and "photos.txt" becomes "photos.txt.dbj".
    QString name = MakeAbsolutePath(taskFolder, ExpandPathPlaceholders(arg));
    if (!name.endsWith(u".dbj"_s, Qt::CaseInsensitive))
      name += u".dbj"_s;
    c.TaskName = name;
  }
  return c;
}

void TMobileCore::Init(const QStringList &args, const QString &settingsFolder) {
  QString appPath, userPath;
  GetUserPaths(appPath, userPath);
  SettingsFolder = settingsFolder;
  QDir().mkpath(SettingsFolder);
  TaskFolder = DefaultTaskFolder();
  const QString jobDir = ReadStoredTaskFolder(JoinPath(SettingsFolder, u"KelBackup.ini"_s));
  // The stored task folder replaces the default one only if it exists as a folder.
  if (!jobDir.isEmpty() && QFileInfo(jobDir).isDir())
    TaskFolder = AddPathDelimiter(QFileInfo(jobDir).absoluteFilePath());
  // TaskFolder must be final by now, because relative task names are resolved against it.
  Cmd = ParseMobileCommandLine(args, TaskFolder);
  IniName = JoinPath(SettingsFolder, u"KlMobile.ini"_s);
  DevManager = std::make_unique<TPortableDeviceManager>(SettingsFolder);
  ReadSettings();
}

// Without an ini file, Task keeps the values it has.
void TMobileCore::ReadSettings() {
  if (!QFileInfo(IniName).isFile())
    return;
  // Unreadable settings do not stop the program: the exception ends here, and Task keeps what was
  // set before it.
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(IniName);
    ReadTaskOptions(ini, Task);
    // The value just read serves as the default, so a missing history entry does not clear the
    // destination.
    Task.Destination =
        ini.ReadString(klmobile::DestinationSection, klmobile::History0, Task.Destination);
  } catch (const std::exception &) {
  }
}

// Returns false with the exception's text in errorText; on success errorText is left untouched.
bool TMobileCore::WriteSettings(QString &errorText) const {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
    ini.WriteProgramInfo(klmobile::ProgramKey, u"KlMobile"_s);
    ini.WriteProgramInfo(klmobile::VersionKey, ProgramContext().ProgramVersionInfo.Version);
    WriteTaskOptions(ini, Task);
    // The section is emptied first, so that an empty destination leaves no old entry behind to be
    // read at the next start.
    ini.EraseSection(klmobile::DestinationSection);
    if (!Task.Destination.isEmpty())
      ini.WriteString(klmobile::DestinationSection, klmobile::History0, Task.Destination);
    ini.UpdateFile();
  } catch (const std::exception &e) {
    errorText = QString::fromUtf8(e.what());
    return false;
  }
  return true;
}

void TMobileCore::AddLogLine(const QString &text, int indent) {
  // Names of devices, folders and files come from the device: shown
  // escaped, so that none starts a line of its own or steers a terminal.
  LogLines.append(QString(indent, u' ') + DisplayPath(text));
}

int TMobileCore::LoadDeviceList(const QString &header) {
  // The log starts anew with each loading of the list, so lines to be kept must be added after
  // this call.
  LogLines.clear();
  if (!header.isEmpty())
    AddLogLine(header);
  AddLogLine(_("Loading device list"), 2);
  DevManager->Refresh();
  const int n = DevManager->DeviceCount();
  AddLogLine(CountToText(_("No portable device found"), _("1 portable device found"),
                         _("%u portable devices found"), n, true),
             4);
  for (const QString &note : DevManager->Notes())
    AddLogLine(note, 4);
  if (n == 0)
    for (const QString &line : ConnectHint())
      AddLogLine(line, 4);
  return n;
}

QStringList TMobileCore::ConnectHint() const {
  // Short lines: the window's log does not wrap them.
  QString file = QDir::cleanPath(JoinPath(SettingsFolder, u"KlDevices.ini"_s));
  const QString home = QDir::homePath();
  // The slash belongs to the comparison: with the home "/home/ann", a file below "/home/anna" must
  // not be shortened. "/home/ann/x/KlDevices.ini" becomes "~/x/KlDevices.ini".
  if (file.startsWith(home + u'/'))
    file = u'~' + file.mid(home.size());
  return {_("Connect the device, unlock it and allow file access on it,"),
          _("then reload the list."),
          _("A folder can be a device too: add a line \"<name>=<folder>\""),
          _("to the section \"[Devices]\" of the file"), u"  "_s + file};
}

// Picks the log lines marked "***", whatever their indent; a successful run yields an empty list.
QStringList TMobileCore::UnattendedProblems(TExitCode code) const {
  QStringList lines;
  if (code == TExitCode::Ok)
    return lines;
  for (const QString &line : LogLines)
    if (line.trimmed().startsWith(u"***"_s))
      lines.append(line.simplified()); // one line each on the terminal
  if (code == TExitCode::SourceNotReady) {
    lines.append(DevManager->Notes());
    lines.append(ConnectHint().join(u' '));
  }
  return lines;
}

// Only the last suffix is dropped: the task "a.b.dbj" logs to "db-a.b.log".
QString TMobileCore::LogFileName() const {
  return JoinPath(SettingsFolder,
                  u"db-"_s + QFileInfo(Cmd.TaskName).completeBaseName() + u".log"_s);
}

bool TMobileCore::SaveLog() const {
  // The UTF-8 byte order mark goes in front, and the last line ends with a line break too.
  const QByteArray text = "\xEF\xBB\xBF" + (LogLines.join(u"\n"_s) + u'\n').toUtf8();
  return WriteFileAtomically(LogFileName(), text) == 0;
}

TExitCode TMobileCore::RunTaskUnattended() {
  // This has to be the first step: it clears the log and refreshes the list that the device is
  // looked up in below.
  LoadDeviceList(u"KlMobile"_s);
  QString error;
  if (!QFileInfo(Cmd.TaskName).isFile() || !LoadDeviceTaskFile(Cmd.TaskName, Task, error)) {
    // The box's line breaks become blanks: a log line is one line.
    const QString notFound = _("File\r\n\"%s\"\r\nnot found!").replace(u"\r\n"_s, u" "_s);
    AddLogLine(u"  *** "_s + SafeFormat(notFound, {Cmd.TaskName}));
    return TExitCode::TaskNotFound;
  }
  const PPortableDevice device = DevManager->GetDeviceByName(Task.DeviceName);
  if (!device) {
    // Nobody is there to connect the device: the run ends instead of asking.
    AddLogLine(u"  *** "_s +
               SafeFormat(_("Portable device \"%s\" is not ready!"), {Task.DeviceName}));
    return TExitCode::SourceNotReady;
  }
  AddLogLine(_("Selected: ") + device->DeviceName(), 2);
  AddLogLine(_("Reading the directory structure"), 2);
  // The tree must be read before the task's paths can be turned into object indexes.
  device->Refresh();
  for (const TErrorObject &e : device->ErrorObjects())
    AddLogLine(SafeFormat(u"Object \"%s\": %s"_s, {e.ObjectID, e.Text}), 4);
  QList<int> folders;
  for (const QString &dir : Task.Directories) {
    const int index = device->GetObjectIndexByPath(dir);
    if (index > 0)
      folders.append(index);
  }
  AddLogLine(QString(25, u'='));
  const QDateTime start = QDateTime::currentDateTime();
  AddLogLine(u"==> "_s + _("Start: ") + DateTimeToStr(start) + u" - "_s + _("Backup task") +
             u": "_s + QFileInfo(Cmd.TaskName).fileName());
  TDeviceBackupRun run(Task, device, [this](const QString &line) { AddLogLine(line); });
  // The run gets the day of the logged start, even if it goes on past midnight.
  run.RunPortableBackup(folders, start.date());
  const QDateTime end = QDateTime::currentDateTime();
  // Split into hours, minutes and seconds, each padded to two digits: 3725 seconds give 01:02:05.
  // Hours do not wrap into days.
  const qint64 secs = start.secsTo(end);
  AddLogLine(u"==> "_s + _("Backup finished") + u": "_s + DateTimeToStr(end) +
             u" (%1:%2:%3)"_s.arg(secs / 3600, 2, 10, QLatin1Char('0'))
                 .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                 .arg(secs % 60, 2, 10, QLatin1Char('0')));
  // Cancelling takes precedence: a cancelled run reports Aborted even if errors were counted as
  // well.
  if (run.Cancelled())
    return TExitCode::Aborted;
  return run.ErrorCount > 0 ? TExitCode::Errors : TExitCode::Ok;
}

} // namespace kelbrin
