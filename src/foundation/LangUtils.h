#pragma once
// Choice of the interface language: from the option "lang", else the key
// "LangID" of section "Language" of the shared settings file "Kelbackup.cfg",
// else the system's language. The choice switches the program's translator
// (Translation.h); a language picked in the menu is written back to the
// settings file unless the language came from the command line.
//
// Command-line options: an argument is an option when it begins with "-", or
// with "/" and the text before its first ":" holds no further "/" (IsCmdOption);
// a lone "/" or "-" is not an option. Option words match by any prefix without
// regard to case, asked in this order: "lang" with a value, "ini" with a value,
// "portable".
//
// All functions run in the main thread; they change the program context.

#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>

namespace kelbrin {

struct TLangEntry {
  const char *ShortName; // ISO 639-1 code
  quint32 Id;            // Windows language identifier
};
// The 82 known languages, in the order they are searched.
extern const TLangEntry LangTable[82];

// The language options of a command line.
struct TStartOptions {
  QString LangCode; // value of the last "lang" option (empty: none, or an empty value)
  // Value of the last "ini" option: "%progpath%" replaced by the program folder,
  // then environment references expanded (ExpandEnvInPath).
  QString IniOption;
  bool Portable = false;
  // IniOption, or the program folder for "portable" without "ini".
  QString IniArg;
};
// The options of args; a program whose command line has a reader of its own
// (KelBackup's) makes them with MakeStartOptions from what it read.
TStartOptions ParseStartOptions(const QStringList &args, const QString &programPath);
// The options of the values a command line gave: the last "lang" value
// (trimmed), the last "ini" value as written, whether "portable" was given.
TStartOptions MakeStartOptions(const QString &langCode, const QString &iniValue, bool portable,
                               const QString &programPath);

// cfgFileName moved by the options "ini" and "portable" (nothing to move without
// them): an IniArg ending in "/" is the new folder; otherwise the new name is,
// with "portable", the named file with the extension ".cfg", else the old file
// name, and the new folder is the folder of an absolute IniArg; with "portable"
// and a relative IniArg the program folder (IniArg without "/") or the folder of
// IniArg below the program folder; without "portable" the old folder (IniArg
// without "/") or the folder of IniArg below currentDir.
QString MoveCfgFileName(const QString &cfgFileName, const TStartOptions &options,
                        const QString &programPath, const QString &currentDir);

// Start-up of translation, before any window exists: CfgFileName := the folder
// cfgDir (relative: below the application-data folder) + cfgName (empty:
// program name + ".cfg"); the domains are added to the translator's domains;
// then SelectStartLanguage, the translator switched to its result and the
// program's date and time formats set for it (InitLocaleFormats), from the
// start options the program read (InitLanguageFrom) or from args
// (ParseStartOptions).
void InitLanguageFrom(const QString &cfgDir, const QString &cfgName, const QStringList &domains,
                      const TStartOptions &options);
void InitLanguage(const QString &cfgDir, const QString &cfgName, const QStringList &domains,
                  const QStringList &args);

// ReadLanguageOptions, else GetUserLangCode; sets CurrentLangCode and CurrentLangId.
QString SelectStartLanguage(const TStartOptions &options);
// From the start options: moves CfgFileName (MoveCfgFileName), sets
// SaveLanguageChoice := no language came from the options, and returns the
// language of the options, else "LangID" of CfgFileName (empty when the file or
// the key is missing).
QString ReadLanguageOptions(const TStartOptions &options);

// Switches to code (empty: the system's language): CurrentLangCode := code,
// SaveLanguageToCfg, the translator switched, CurrentLangId set, the date and
// time formats of the language set (InitLocaleFormats), and every
// language-change handler called (one that throws does not stop the others).
// Returns code, or for an empty code the two-letter code of the language now in
// use. A failure to save the choice is reported in saveError when given.
QString ChangeLanguage(const QString &code, QString *saveError = nullptr);
// With SaveLanguageChoice: writes "LangID" = code into section "Language" of
// CfgFileName at once (creating its folder). True when written or nothing was
// to be written.
[[nodiscard]] bool SaveLanguageToCfg(const QString &code, QString *errorText = nullptr);

// Called after every ChangeLanguage, in the order added (windows translate
// their texts again). Returns a handle for RemoveLanguageChangeHandler.
int AddLanguageChangeHandler(std::function<void()> handler);
void RemoveLanguageChangeHandler(int handle);

// The system's interface language as a locale name ("de-DE", "fr"), from the
// first of SystemLanguageCodes(); "en" when the system names none.
QString GetUserLangCode();
// Id of the first table entry whose ShortName begins code without regard to
// case ("de-AT" -> 0x0407); 0 when none.
quint32 LangCodeToLcid(const QString &code);
// The locale name of the language of the identifier ("de-DE"); empty when the
// identifier's language is not in the table.
QString LcidToLangCode(quint32 id);
// LangCodeToLcid for codes of two or more characters, else 0.
quint32 LangCodeToLangId(const QString &code);

// The locale whose date and time formats go with the interface language code:
// the system's own locale (which keeps the user's country and LC_TIME) when
// code is empty or of its language, also for English on a system without a
// locale (C/POSIX, whose dates stay year first); otherwise the language's own
// locale.
QLocale FormatLocale(const QString &code);

// s with every "%name%" reference replaced, without regard to case, by the
// value of that environment variable, by nothing when it is unset. References
// are found in the unchanged s; a "%" without a closing "%" ends the search.
QString ExpandEnvInPath(const QString &s);
// s is not empty and begins with "/".
bool IsAbsolutePathName(const QString &s);

} // namespace kelbrin
