/*
 * Chooses where a program keeps its settings and builds its version and title texts.
 * InitSettingsPlaceFrom collects the facts (program context, folders, USB check, registry, current
 * directory), hands them to SelectSettingsPlace, which only computes, and copies the result into
 * the shared ProgramContext before it creates the folder. ProgramPath and ProgramName of the
 * context must therefore be set beforehand. The version functions share the context's
 * ProgramVersionInfo, which LoadProgramVersionInfo fills and GetVersionText reads back.
 */
#include "foundation/InitProg.h"

#include "foundation/KlDisplayTexts.h"
#include "foundation/LangUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinDevUtils.h"
#include "foundation/WinShell.h"
#include "platform/Mounts.h"
#include "platform/Permissions.h"
#include "platform/RegistryFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <mutex>

namespace kelbrin {

namespace {

// The program settings file named by the option "ini".
QString IniFileFromOption(const QString &option, const QString &settingsFolder,
                          const QString &programPath, bool portable, const QString &currentDir,
                          const QString &defaultName) {
  // Tested before the absolute name: "/data/set/" is both, and must count as a folder that gets
  // defaultName, not as a file to receive an extension.
  if (option.endsWith(u'/')) {
    const QString folder = IsAbsolutePath(option)
                               ? option
                               : ResolveRelativePath(portable ? programPath : currentDir, option);
    return AddPathDelimiter(folder) + defaultName;
  }
  if (IsAbsolutePath(option))
    return SetExt(option, QStringLiteral("ini"), 0);
  // The parts are joined without a separator, so settingsFolder has to end in "/";
  // SelectSettingsPlace sees to that.
  if (!option.contains(u'/'))
    return settingsFolder + MakeFileName(QString(), option, QStringLiteral("ini"));
  return SetExt(ResolveRelativePath(portable ? programPath : currentDir, option),
                QStringLiteral("ini"), 0);
}

} // namespace

QString GetAppDataPath() {
  return GetAppDataFolder();
}

QString GetDocumentsPath() {
  return GetPersonalFolder();
}

QString DefaultTaskFolder() {
  const QString earlier = JoinPath(GetDocumentsPath(), QStringLiteral("KelBackup"));
  // An empty documents path rules the earlier folder out, whatever the joined name might happen to
  // match.
  if (!GetDocumentsPath().isEmpty() && QFileInfo(earlier).isDir())
    return AddPathDelimiter(earlier);
  QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty())
    data = QDir::homePath() + QStringLiteral("/.local/share");
  return AddPathDelimiter(JoinPath(data, QStringLiteral("KelBackup")));
}

QString GetProgramFilesPath() {
  return GetProgramFilesFolder(0);
}

// Both failures return the program folder with no sign to the caller. With create false the folder
// is not checked, so the returned path may not exist yet.
QString GetUserDataDir(const QString &subPath, bool create) {
  const QString appData = GetAppDataPath();
  if (appData.isEmpty())
    return ProgramContext().ProgramPath;
  const QString folder = JoinPath(appData, subPath);
  if (create && !QDir().mkpath(folder))
    return ProgramContext().ProgramPath;
  return folder;
}

QString FormatVersionText(const QString &version, int n) {
  QString cut = version;
  while (cut.count(u'.') >= n && cut.contains(u'.'))
    cut.truncate(cut.lastIndexOf(u'.'));
  return _("Version") + u' ' + cut;
}

QString GetVersionText(int n, const QString &defaultVersion) {
  const QString version = ProgramContext().ProgramVersionInfo.Version;
  return FormatVersionText(
      version.isEmpty() ? GetShortFileVersion(GetProgramFileName(), defaultVersion) : version, n);
}

void LoadProgramVersionInfo(const QString &name, const QString &version, const QString &copyright,
                            int n, QString &title, QString &versionText, QString &dateText) {
  TProgramContext &context = ProgramContext();
  TFileVersionInfo &info = context.ProgramVersionInfo;
  const QString program = GetProgramFileName();
  // The program's own block is in memory; its file is read only by a
  // program that carries none.
  if (ReadOwnVersionInfo(info) || ReadFileVersionInfo(program, info)) {
    if (info.InternalName.isEmpty())
      info.InternalName = name;
  } else {
    info.InternalName = name;
    info.Version = version;
    info.Copyright = copyright;
  }
  info.Comments = GetVersionText(n, QStringLiteral("0.0.0.0"));
  title = info.InternalName;
  versionText = QStringLiteral(" (") + info.Comments + u')';
  dateText = ProgramDateText();
}

QString ProgramDateText() {
  const QDateTime changed = QFileInfo(GetProgramFileName()).lastModified();
  return changed.isValid() ? DateToStr(changed.date()) : QString();
}

void GetProgramTitle(const QString &name, const QString &version, const QString &copyright, int n,
                     QString &title, QString &dateText) {
  QString versionText;
  LoadProgramVersionInfo(name, version, copyright, n, title, versionText, dateText);
  title += versionText;
}

TSettingsPlace SelectSettingsPlace(const TSettingsPlaceInput &input) {
  return SelectSettingsPlace(input,
                             ParseStartOptions(input.Args, AddPathDelimiter(input.ProgramPath)));
}

TSettingsPlace SelectSettingsPlace(const TSettingsPlaceInput &input, const TStartOptions &options) {
  TSettingsPlace place;
  const QString programPath = AddPathDelimiter(input.ProgramPath);
  place.Portable = options.Portable;

  // The order of the branches is the precedence: a portable start or a USB drive beats the
  // registry value. This branch and the last one leave IniLoc at ilNormal.
  if (input.AppDataPath.isEmpty() || input.ProgramOnUsb || options.Portable) {
    place.SettingsFolder = programPath;
  } else if (!input.RegistryIniPath.isEmpty()) {
    // A relative value is taken below the application-data folder: "Kel" with "/home/u/.config"
    // gives "/home/u/.config/Kel/".
    place.SettingsFolder = AddPathDelimiter(
        IsAbsolutePath(input.RegistryIniPath) ? input.RegistryIniPath
                                              : JoinPath(input.AppDataPath, input.RegistryIniPath));
    place.IniLoc = ilRegistry;
  } else {
    place.SettingsFolder =
        AddPathDelimiter(JoinPath(input.AppDataPath, QString::fromLatin1(SettingsSubFolder)));
  }

  const QString defaultName = MakeFileName(QString(), input.ProgramName, QStringLiteral("ini"));
  if (!options.IniOption.isEmpty()) {
    place.ProgramIniFile = IniFileFromOption(options.IniOption, place.SettingsFolder, programPath,
                                             options.Portable, input.CurrentDir, defaultName);
    // Replaces an ilRegistry set above, although SettingsFolder remains the folder the registry
    // value chose.
    place.IniLoc = ilCommand;
  } else {
    place.ProgramIniFile = place.SettingsFolder + defaultName;
    if (options.Portable)
      place.IniLoc = ilCommand;
  }
  place.CfgFileName =
      MoveCfgFileName(place.SettingsFolder + input.CfgName, options, programPath, input.CurrentDir);
  return place;
}

bool InitSettingsPlace(const QStringList &args) {
  return InitSettingsPlaceFrom(
      ParseStartOptions(args, AddPathDelimiter(ProgramContext().ProgramPath)));
}

namespace {

// Whether the program's folder lies on a USB drive, asked once for each
// folder and mount sources (a test's): a start places its settings twice
// (before and after the argument files), and the drive a running program
// lies on does not change.
bool ProgramFolderOnUsb(const QString &programPath) {
  // The lock is held during the drive check too, so threads that arrive together wait for one
  // answer. askedFor starts without entries while a key has three, so the first call always asks,
  // even with empty strings.
  static std::mutex lock;
  static QStringList askedFor;
  static bool onUsb = false;
  const TMountRoots roots = GetMountRoots();
  const QStringList key = {programPath, roots.MountInfo, roots.Sys};
  const std::lock_guard guard(lock);
  if (askedFor != key) {
    onUsb = IsUsbDrive(programPath);
    askedFor = key;
  }
  return onUsb;
}

} // namespace

bool InitSettingsPlaceFrom(const TStartOptions &options) {
  TProgramContext &context = ProgramContext();
  TSettingsPlaceInput input;
  input.ProgramPath = context.ProgramPath;
  input.ProgramName = context.ProgramName;
  input.AppDataPath = GetAppDataPath();
  input.ProgramOnUsb = ProgramFolderOnUsb(context.ProgramPath);
  // Trimmed so that a value of nothing but blanks counts as not set.
  input.RegistryIniPath =
      TRegistryFile(TRegistryHive::rhCurrentUser)
          .StringValue(QString::fromLatin1(SuiteRegistryKey), QStringLiteral("IniPath"))
          .trimmed();
  input.CurrentDir = QDir::currentPath();
  const TSettingsPlace place = SelectSettingsPlace(input, options);
  // Stored before the folder is made, so that a caller that gets false can still name the paths.
  context.SettingsFolder = place.SettingsFolder;
  context.ProgramIniFile = place.ProgramIniFile;
  context.CfgFileName = place.CfgFileName;
  context.IniLoc = place.IniLoc;
  context.Portable = place.Portable;
  // An existing folder counts as success for mkpath, so later starts pass here as well.
  if (!QDir().mkpath(place.SettingsFolder))
    return false;
  // The settings folder holds stored passwords, which only file modes
  // protect; a portable installation's folder is the program's own.
  if (!place.Portable && !IsSamePath(place.SettingsFolder, context.ProgramPath))
    (void)RestrictPathMode(place.SettingsFolder, 0700);
  return true;
}

} // namespace kelbrin
