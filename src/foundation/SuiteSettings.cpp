/*
 * Fetches three stored values, each by a single keyed read from the section ConfigSection. Nothing
 * is cached here, so every call asks the INI reader again, and an empty folder can mean missing or
 * stored empty.
 */
#include "foundation/SuiteSettings.h"

#include "foundation/IniFileUtils.h"
#include "foundation/ProgSettings.h"
#include "foundation/ProgSettingsKeys.h"

namespace kelbrin {

QString ReadStoredTaskFolder(const QString &iniFile) {
  return ReadIniString(iniFile, QString::fromLatin1(ConfigSection), progkey::JobDir, QString());
}

QString ReadStoredLogFolder(const QString &iniFile) {
  return ReadIniString(iniFile, QString::fromLatin1(ConfigSection), progkey::ProtDir, QString());
}

bool ReadStoredDarkMode(const QString &cfgFile, bool defaultValue) {
  return ReadIniBool(cfgFile, QString::fromLatin1(ConfigSection), progkey::DarkMode, defaultValue);
}

} // namespace kelbrin
