/*
 * Prepares a companion program before its own work, with start options that are parsed first
 * because the choice of language depends on them.
 */
#include "programs/companion/CompanionMain.h"

#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/KlUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/SuiteSettings.h"
#include "platform/ProcessLimits.h"

namespace kelbrin {

bool CompanionDisplayAvailable() {
  // Only the environment is looked at and no connection is tried; a variable that is set but empty
  // counts as absent, and one filled variable is enough.
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

TStartOptions InitCompanionProgram(const QString &name, const QString &version,
                                   const QStringList &args) {
  (void)RaiseOpenFileLimit(); // deep trees hold a folder open per level
  // Must come before any deep folder walk, which would otherwise run out of file handles.
  QString title, versionText, dateText;
  LoadProgramVersionInfo(name, version, QString(), 3, title, versionText, dateText);
  const TStartOptions options = ParseStartOptions(args, ProgramContext().ProgramPath);
  InitLanguageFrom(GetSettingsSubFolder(QString::fromLatin1(SettingsSubFolder)),
                   QString::fromLatin1(LanguageCfgName), {QStringLiteral("Units")}, options);
  return options;
}

bool ReadSuiteDarkMode() {
  return ReadStoredDarkMode(ProgramContext().CfgFileName, false);
}

} // namespace kelbrin
