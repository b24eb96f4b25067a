/*
 * Picks the interface language at start-up, applies it, and switches it later on request.
 * InitLanguageFrom first puts the settings file name into the program context, then
 * SelectStartLanguage tries the command line, the settings file and the system in that order. The
 * code found goes to the translator and to the date and time formats. ChangeLanguage does the same
 * for a new code, saves it and calls the registered handlers. The program context is the shared
 * state between these steps, so its ProgramPath must be set before start-up begins.
 */
#include "foundation/LangUtils.h"

#include "foundation/BuConsts.h"
#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"

#include <QDir>
#include <QLocale>
#include <QProcessEnvironment>
#include <map>

namespace kelbrin {

// Searches run from the top and the first hit wins, so the order counts. Short names must stay
// lower case, because LcidToLangCode compares them with Qt's locale names by exact case. The size
// must follow the number of entries: too few entries would leave some with a null name and id 0.
const TLangEntry LangTable[82] = {
    {"af", 0x0436}, {"ar", 0x0401}, {"be", 0x0423}, {"bg", 0x0402}, {"bo", 0x0451}, {"ca", 0x0403},
    {"co", 0x0483}, {"cs", 0x0405}, {"cy", 0x0452}, {"da", 0x0406}, {"de", 0x0407}, {"el", 0x0408},
    {"en", 0x0409}, {"es", 0x0C0A}, {"et", 0x0425}, {"fa", 0x0429}, {"fi", 0x040B}, {"fo", 0x0438},
    {"fr", 0x040C}, {"fy", 0x0462}, {"ga", 0x083C}, {"gd", 0x0491}, {"gl", 0x0456}, {"hi", 0x0439},
    {"hr", 0x041A}, {"hu", 0x040E}, {"hy", 0x042B}, {"id", 0x0421}, {"ii", 0x0478}, {"is", 0x040F},
    {"it", 0x0410}, {"ja", 0x0411}, {"ka", 0x0437}, {"kk", 0x043F}, {"ko", 0x0412}, {"ku", 0x0492},
    {"ky", 0x0440}, {"lb", 0x046E}, {"lo", 0x0454}, {"lt", 0x0427}, {"lv", 0x0426}, {"mi", 0x0481},
    {"mk", 0x042F}, {"mn", 0x0450}, {"mt", 0x043A}, {"ne", 0x0461}, {"nl", 0x0413}, {"no", 0x0414},
    {"om", 0x0472}, {"or", 0x0448}, {"pa", 0x0446}, {"pl", 0x0415}, {"ps", 0x0463}, {"pt", 0x0416},
    {"rm", 0x0417}, {"ro", 0x0418}, {"ru", 0x0419}, {"sa", 0x044F}, {"se", 0x043B}, {"sk", 0x041B},
    {"sl", 0x0424}, {"so", 0x0477}, {"sq", 0x041C}, {"st", 0x0430}, {"sv", 0x041D}, {"sw", 0x0441},
    {"ta", 0x0449}, {"th", 0x041E}, {"tk", 0x0442}, {"tr", 0x041F}, {"tt", 0x0444}, {"ug", 0x0480},
    {"uk", 0x0422}, {"ur", 0x0420}, {"uz", 0x0443}, {"ve", 0x0433}, {"vi", 0x042A}, {"wo", 0x0488},
    {"xh", 0x0434}, {"yo", 0x046A}, {"zh", 0x0804}, {"zu", 0x0435},
};

namespace {

// The map is created on first use, so a handler can be registered even while other static objects
// are still being built.
std::map<int, std::function<void()>> &LanguageChangeHandlers() {
  static std::map<int, std::function<void()>> handlers;
  return handlers;
}

// The value of an environment variable, its name matched exactly first and then
// without regard to case (names from other systems come in any case).
QString EnvironmentValue(const QString &name) {
  if (name.isEmpty())
    return QString();
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (env.contains(name))
    return env.value(name);
  // Reached only when the exact name is unset: "%home%" then still finds HOME. The first key that
  // matches wins.
  const QStringList keys = env.keys();
  for (const QString &key : keys)
    if (key.compare(name, Qt::CaseInsensitive) == 0)
      return env.value(key);
  return QString();
}

// The result ends in a delimiter, so MoveCfgFileName can append a file name directly.
QString FolderOf(const QString &fileName) {
  return AddPathDelimiter(GetParentDir(fileName));
}

QString FileNameOf(const QString &fileName) {
  return ExtractLastDir(fileName);
}

} // namespace

// ---- Options -------------------------------------------------------------------

TStartOptions ParseStartOptions(const QStringList &args, const QString &programPath) {
  QString langCode, iniValue;
  bool portable = false;
  // Each argument is a copy, because the option helpers work on it in place: after a match it
  // holds the value, no longer the whole option. A later option of the same kind overwrites an
  // earlier one.
  for (QString arg : args) {
    if (!StripCmdOption(arg))
      continue;
    if (ReadOptionValue(arg, QStringLiteral("lang")))
      langCode = arg.trimmed();
    else if (ReadOptionValue(arg, QStringLiteral("ini")))
      iniValue = arg;
    else if (MatchesOption(arg, QStringLiteral("portable")))
      portable = true;
  }
  return MakeStartOptions(langCode, iniValue, portable, programPath);
}

TStartOptions MakeStartOptions(const QString &langCode, const QString &iniValue, bool portable,
                               const QString &programPath) {
  TStartOptions options;
  options.LangCode = langCode;
  // "%progpath%" is the program folder; other references name environment variables.
  const QString folder =
      programPath.size() > 1 && programPath.endsWith(u'/') ? programPath.chopped(1) : programPath;
  // "%progpath%" has to be replaced first, otherwise ExpandEnvInPath would take it for an
  // environment variable and, with none of that name, drop it. The folder goes in without its
  // final slash: with the program in "/opt/k/", "%progpath%/my.ini" becomes "/opt/k/my.ini". The
  // root "/" keeps its slash.
  options.IniOption = ExpandEnvInPath(
      QString(iniValue).replace(QStringLiteral("%progpath%"), folder, Qt::CaseInsensitive));
  options.Portable = portable;
  options.IniArg = !options.IniOption.isEmpty() ? options.IniOption
                   : portable                   ? AddPathDelimiter(programPath)
                                                : QString();
  return options;
}

// Takes the folder and the name from different sources. With the old file "/home/u/x.cfg" and
// current folder "/work", "conf/" gives "/work/conf/x.cfg", and so does "conf/my.ini", since the
// old name is kept without "portable". With "portable" and program folder "/opt/k/", "my.ini"
// gives "/opt/k/my.cfg".
QString MoveCfgFileName(const QString &cfgFileName, const TStartOptions &options,
                        const QString &programPath, const QString &currentDir) {
  const QString iniArg = options.IniArg;
  if (iniArg.isEmpty())
    return cfgFileName;
  const QString base = options.Portable ? programPath : currentDir;
  // The slash at the end marks a folder, so this case must come before the ones below, which take
  // the last part for a file name.
  if (iniArg.endsWith(u'/'))
    return AddPathDelimiter(ResolveRelativePath(base, iniArg)) + FileNameOf(cfgFileName);

  const QString name = options.Portable ? ReplaceExt(FileNameOf(iniArg), QStringLiteral("cfg"))
                                        : FileNameOf(cfgFileName);
  QString folder;
  if (IsAbsolutePathName(iniArg))
    folder = FolderOf(iniArg);
  else if (!iniArg.contains(u'/'))
    folder = options.Portable ? AddPathDelimiter(programPath) : FolderOf(cfgFileName);
  else
    folder = FolderOf(ResolveRelativePath(base, iniArg));
  return folder + name;
}

// ---- Start-up ------------------------------------------------------------------

void InitLanguageFrom(const QString &cfgDir, const QString &cfgName, const QStringList &domains,
                      const TStartOptions &options) {
  TProgramContext &context = ProgramContext();
  const QString fileName =
      cfgName.isEmpty() ? context.ProgramName + QStringLiteral(".cfg") : cfgName;
  QString folder = cfgDir;
  // A relative folder goes below the application-data folder, or below the program folder when the
  // system gives no such path.
  if (!IsAbsolutePathName(folder)) {
    const QString appData = GetAppDataPath();
    folder = appData.isEmpty() ? context.ProgramPath + folder : JoinPath(appData, folder);
  }
  // Must be set before SelectStartLanguage, which moves this name by the options and reads the
  // saved language from the result.
  context.CfgFileName = AddPathDelimiter(folder) + fileName;
  for (const QString &domain : domains)
    Translator().AddDomain(domain);
  const QString code = SelectStartLanguage(options);
  Translator().UseLanguage(code);
  InitLocaleFormats(FormatLocale(code));
}

void InitLanguage(const QString &cfgDir, const QString &cfgName, const QStringList &domains,
                  const QStringList &args) {
  InitLanguageFrom(cfgDir, cfgName, domains, ParseStartOptions(args, ProgramContext().ProgramPath));
}

QString SelectStartLanguage(const TStartOptions &options) {
  TProgramContext &context = ProgramContext();
  QString code = ReadLanguageOptions(options);
  // An empty code means that neither the options nor the settings file named a language, so the
  // system decides.
  if (code.isEmpty())
    code = GetUserLangCode();
  context.CurrentLangId = LangCodeToLangId(code);
  context.CurrentLangCode = code;
  return code;
}

QString ReadLanguageOptions(const TStartOptions &options) {
  TProgramContext &context = ProgramContext();
  // The move comes before the read below, so "LangID" is taken from the file the options point to.
  // Saving writes to the same file later.
  context.CfgFileName =
      MoveCfgFileName(context.CfgFileName, options, context.ProgramPath, QDir::currentPath());
  QString code = options.LangCode;
  // A language given on the command line holds for this run only: SaveLanguageToCfg then leaves
  // the settings file alone.
  context.SaveLanguageChoice = code.isEmpty();
  if (code.isEmpty())
    code = ReadIniString(context.CfgFileName, QStringLiteral("Language"), QStringLiteral("LangID"),
                         QString())
               .trimmed();
  return code;
}

// ---- Changing the language -------------------------------------------------------

QString ChangeLanguage(const QString &code, QString *saveError) {
  TProgramContext &context = ProgramContext();
  context.CurrentLangCode = code;
  QString error;
  // A failed save is only reported. The switch goes on, and the new language holds until the
  // program ends.
  if (!SaveLanguageToCfg(code, &error)) {
    if (saveError != nullptr)
      *saveError = error;
  }
  Translator().UseLanguage(code);
  // CurrentLangCode stays empty for the system's language, but the identifier and the formats need
  // a real code. It comes from the translator, so UseLanguage has to run first.
  const QString result = code.isEmpty() ? Translator().EffectiveLanguage().left(2) : code;
  context.CurrentLangId = LangCodeToLangId(result);
  InitLocaleFormats(FormatLocale(result));

  // A copy: a handler may add or remove handlers.
  const auto handlers = LanguageChangeHandlers();
  for (const auto &[handle, handler] : handlers) {
    try {
      handler();
    } catch (...) {
      // A window that fails to translate itself keeps its old texts; the
      // others are still translated.
    }
  }
  return result;
}

// Returns true when there is nothing to save, so that callers don't report an error. The folder is
// created first because it may not exist yet on a first run; mkpath also succeeds when it is
// already there.
bool SaveLanguageToCfg(const QString &code, QString *errorText) {
  const TProgramContext &context = ProgramContext();
  if (!context.SaveLanguageChoice || context.CfgFileName.isEmpty())
    return true;
  const QString folder = GetParentDir(context.CfgFileName);
  if (!QDir().mkpath(folder)) {
    if (errorText != nullptr)
      *errorText = QStringLiteral("Cannot create the folder \"%1\"").arg(folder);
    return false;
  }
  return WriteIniString(context.CfgFileName, QStringLiteral("Language"), QStringLiteral("LangID"),
                        code, errorText);
}

// Handles count up from 1 and the map is sorted by handle, which is what makes ChangeLanguage call
// the handlers in the order they were added.
int AddLanguageChangeHandler(std::function<void()> handler) {
  static int nextHandle = 0;
  const int handle = ++nextHandle;
  LanguageChangeHandlers().emplace(handle, std::move(handler));
  return handle;
}

// An unknown handle is ignored. A round already running in ChangeLanguage works on its own copy,
// so a removal made by a handler counts from the next change on.
void RemoveLanguageChangeHandler(int handle) {
  LanguageChangeHandlers().erase(handle);
}

// ---- Language codes ----------------------------------------------------------------

QString GetUserLangCode() {
  // When a system language yields only names with a modifier after "@", the next system language
  // is tried.
  for (const QString &code : SystemLanguageCodes()) {
    const QStringList names = CatalogueFolderNames(code);
    // The most specific name without modifier: "de_DE" -> "de-DE".
    for (const QString &name : names)
      if (!name.contains(u'@'))
        return QString(name).replace(u'_', u'-');
  }
  return QStringLiteral("en");
}

// Compares languages, not countries: with a system set to de_AT, the code "de-DE" returns the
// Austrian system locale, while "fr" returns the French one.
QLocale FormatLocale(const QString &code) {
  const QLocale system = QLocale::system();
  if (code.isEmpty())
    return system;
  const QLocale chosen(QString(code).replace(u'-', u'_'));
  // Without a locale of its own the system answers English (GetUserLangCode),
  // which says nothing about the order of dates.
  if (system.language() == QLocale::C && chosen.language() == QLocale::English)
    return system;
  return chosen.language() == system.language() ? system : chosen;
}

quint32 LangCodeToLcid(const QString &code) {
  for (const TLangEntry &entry : LangTable)
    if (code.startsWith(QLatin1String(entry.ShortName), Qt::CaseInsensitive))
      return entry.Id;
  return 0;
}

QString LcidToLangCode(quint32 id) {
  const TLangEntry *found = nullptr;
  for (const TLangEntry &entry : LangTable)
    if (entry.Id == id) {
      found = &entry;
      break;
    }
  // No exact match, so compare the low ten bits, which hold the primary language without the
  // country part. 0x0C07 (German, Austria) is not in the table, but 0x0C07 & 0x3FF is 7, the same
  // as for 0x0407, so the entry "de" is found.
  if (found == nullptr) {
    for (const TLangEntry &entry : LangTable)
      if ((entry.Id & 0x3FF) == (id & 0x3FF)) {
        found = &entry;
        break;
      }
  }
  if (found == nullptr)
    return QString();
  const QString shortName = QLatin1String(found->ShortName);
  const QLocale locale(shortName);
  // Qt answers with the C locale for a code it doesn't know, and may answer with a locale named by
  // another code. In both cases the table's own short name is returned, so the result still begins
  // with the code that was found.
  if (locale.language() == QLocale::C || locale.name().section(u'_', 0, 0) != shortName)
    return shortName;
  return locale.name().replace(u'_', u'-');
}

quint32 LangCodeToLangId(const QString &code) {
  return code.size() >= 2 ? LangCodeToLcid(code) : 0;
}

// ---- Paths in options ------------------------------------------------------------

QString ExpandEnvInPath(const QString &s) {
  QString result = s;
  qsizetype pos = 0;
  for (;;) {
    const qsizetype open = s.indexOf(u'%', pos);
    if (open < 0)
      break;
    const qsizetype close = s.indexOf(u'%', open + 1);
    if (close < 0)
      break;
    const QString item = s.mid(open, close - open + 1);
    // The item includes both percent signs, and mid cuts them off: "%HOME%" has 6 characters, so 4
    // are taken from position 1. An empty pair "%%" has an empty name and is removed.
    result.replace(item, EnvironmentValue(item.mid(1, item.size() - 2)), Qt::CaseInsensitive);
    // Continues behind the closing sign, so that it is not taken for the opening sign of another
    // reference.
    pos = close + 1;
  }
  return result;
}

bool IsAbsolutePathName(const QString &s) {
  return IsAbsolutePath(s);
}

} // namespace kelbrin
