#pragma once
// Where a program of the suite keeps its settings, and its version texts.
//
// The program folder is the folder of the running program file
// (TProgramContext::ProgramPath). The settings folder is, in this order:
//   1. the program folder when there is no application-data folder, the
//      program folder lies on a USB drive, or the option "portable" is given;
//   2. the folder named by the registry value "IniPath" when it is set;
//   3. the application-data folder ($XDG_CONFIG_HOME, else ~/.config) + "KelBackup6/".
// It holds the program settings file, the shared language and style settings
// file "Kelbackup.cfg" and the lock file. The options "ini" and "portable" move
// the program settings file and "Kelbackup.cfg" (LangUtils.h); "ini" leaves the
// settings folder where it is.

#include "foundation/BuConsts.h"
#include "foundation/LangUtils.h"

#include <QString>
#include <QStringList>

namespace kelbrin {

// The folder below the application-data folder that the suite's programs share.
inline constexpr char SettingsSubFolder[] = "KelBackup6/";
// The registry key of the suite's values ("IniPath" of the current user,
// "Program" of the local machine).
inline constexpr char SuiteRegistryKey[] = "Software\\KelbrinBackup6";
// The shared language and style settings file of the suite's programs.
inline constexpr char LanguageCfgName[] = "Kelbackup.cfg";

// The user's application-data folder without trailing delimiter
// ($XDG_CONFIG_HOME, else ~/.config).
QString GetAppDataPath();
// GetAppDataPath() + "/" + subPath; with create, the folder is made with all
// missing parents. The program folder when there is no application-data folder
// or the folder cannot be made.
QString GetUserDataDir(const QString &subPath, bool create);

// The user's documents folder and the folder of installed programs.
QString GetDocumentsPath();
QString GetProgramFilesPath();
// The suite's default task folder, with a trailing delimiter: "KelBackup"
// in the user's data folder ($XDG_DATA_HOME, else ~/.local/share), outside
// every folder the wizard offers as a source, so that a backup never holds
// a task file its own run rewrites. Where the folder of earlier versions,
// "KelBackup" in the documents folder, exists, that one stays the default.
QString DefaultTaskFolder();

// "Version" (translated), a blank and version cut to its first n components:
// while version holds n or more dots, its last "." and what follows are removed.
QString FormatVersionText(const QString &version, int n);
// FormatVersionText of the Version of ProgramVersionInfo or, when that is
// empty, of the program file's short version (defaultVersion when it has none).
QString GetVersionText(int n, const QString &defaultVersion);
// Fills ProgramVersionInfo from the program file's version block; without one,
// InternalName, Version and Copyright are name, version and copyright (with
// one, an empty InternalName becomes name). Comments := GetVersionText(n,
// "0.0.0.0"). title := InternalName, versionText := " (" + Comments + ")",
// dateText := ProgramDateText().
void LoadProgramVersionInfo(const QString &name, const QString &version, const QString &copyright,
                            int n, QString &title, QString &versionText, QString &dateText);
// The date of the program file's last change as a short date of
// ProgFormatSettings (the dateText of LoadProgramVersionInfo); empty when
// the file cannot be read.
QString ProgramDateText();
// LoadProgramVersionInfo, with title := its title followed by its versionText
// ("Kelbrin Backup (Version 6.4.11)" for n = 3).
void GetProgramTitle(const QString &name, const QString &version, const QString &copyright, int n,
                     QString &title, QString &dateText);

// What the choice of the settings place depends on.
struct TSettingsPlaceInput {
  QString ProgramPath; // with trailing '/'
  QString ProgramName; // base name of the program file
  QString AppDataPath; // empty: there is none
  bool ProgramOnUsb = false;
  QString RegistryIniPath; // the registry value "IniPath"; empty when not set
  QString CurrentDir;      // against which relative option values are taken
  QStringList Args;        // the program's arguments without the program itself
  QString CfgName = QString::fromLatin1(LanguageCfgName);
};

struct TSettingsPlace {
  QString SettingsFolder; // with trailing '/'
  QString ProgramIniFile; // the program settings file
  QString CfgFileName;    // the shared language and style settings file
  TIniLoc IniLoc = ilNormal;
  bool Portable = false;
};

// The settings place for the input (no file system access). The program
// settings file is the program's base name with ".ini" (added only when the name
// holds no ".") in the settings folder; with "portable" in the program folder;
// with "ini" the named file (environment references expanded, "%progpath%" = the
// program folder): a name ending in "/" names a folder that gets the default
// name, an absolute name gets the extension "ini" unless it has it, a name
// without "/" lies in the settings folder (".ini" added when it holds no "."), a
// relative name with "/" lies below the current folder (below the program folder
// with "portable") and gets the extension "ini" unless it has it. IniLoc is
// ilCommand with "ini" or "portable", ilRegistry when "IniPath" chose the folder.
TSettingsPlace SelectSettingsPlace(const TSettingsPlaceInput &input);
// The same from the start options a reader of the command line made
// (input.Args is not read).
TSettingsPlace SelectSettingsPlace(const TSettingsPlaceInput &input, const TStartOptions &options);

// Fills SettingsFolder, ProgramIniFile, CfgFileName, IniLoc and Portable of the
// program context from the environment, the program folder, the current user's
// registry value "IniPath" and args, and creates the settings folder. False when
// the folder cannot be made (the context is filled all the same).
[[nodiscard]] bool InitSettingsPlace(const QStringList &args);
// The same from the start options a reader of the command line made.
[[nodiscard]] bool InitSettingsPlaceFrom(const TStartOptions &options);

} // namespace kelbrin
