/*
 * Follows the start of the program: arguments become TStartOptions, the options and the
 * surroundings decide the settings folder and files, and the settings file or the environment then
 * decides the language. The table tests hand their inputs to the functions directly, apart from
 * the environment variables they set. The others go through the shared ProgramContext and
 * Translator, so they hold guards and work in a temporary tree. The LanguageChoice fixture builds
 * a small program folder with real catalogues, and its tests call InitLanguage before they look at
 * or change the language.
 */
#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/LangUtils.h"
#include "platform/RegistryFile.h"

#include "StartupTestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <stdexcept>
#include <sys/stat.h>

using namespace kelbrin;
using namespace kelbrin::test;

// ---- Command-line options -----------------------------------------------------------

TEST(StartOptions, LanguageIniAndPortableOptions) {
  TEnvGuard env;
  env.Set("KL_TEST_DIR", "/srv/cfg");
  // A reference to an unset variable disappears here: "%KL_TEST_UNSET%sub/my.ini" becomes
  // "sub/my.ini". The single % in "50%.ini" encloses nothing and stays.
  env.Unset("KL_TEST_UNSET");
  // Options are accepted with "/", "-" or "--", in any case and shortened, so "/l:de" and
  // "-LANG:de" both set the language.
  const struct {
    QStringList Args;
    const char *Lang, *Ini;
    bool Portable;
  } cases[] = {
      {{"/lang:fr"}, "fr", "", false},
      {{"-LANG:de"}, "de", "", false},
      {{"/l:de"}, "de", "", false},
      {{"/lang:fr", "-lang:it"}, "it", "", false}, // the last one wins
      {{"/lang"}, "", "", false},                  // no value: ignored
      {{"/"}, "", "", false},                      // a lone "/" is no option
      {{"-"}, "", "", false},
      {{"--"}, "", "", false},
      {{"/p"}, "", "", true},
      {{"--portable"}, "", "", true},
      {{"/home/u/Daily.buj"}, "", "", false}, // a task file, not an option
      {{"", "task.buj", "@args.txt"}, "", "", false},
      {{"/ini:/home/u/k.ini"}, "", "/home/u/k.ini", false},
      {{"/i:%KL_TEST_DIR%/my.ini"}, "", "/srv/cfg/my.ini", false},
      {{"/ini:%kl_test_dir%/my.ini"}, "", "/srv/cfg/my.ini", false},
      {{"/ini:%KL_TEST_UNSET%sub/my.ini"}, "", "sub/my.ini", false},
      {{"/ini:50%.ini"}, "", "50%.ini", false},
      {{"/ini:%progpath%/my.ini"}, "", "/opt/kb/my.ini", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Args.join(' '));
    // The program path ends in a slash, yet "%progpath%/my.ini" must give "/opt/kb/my.ini" with a
    // single slash at the joint.
    const TStartOptions options = ParseStartOptions(c.Args, "/opt/kb/");
    EXPECT_EQ(options.LangCode, c.Lang);
    EXPECT_EQ(options.IniOption, c.Ini);
    EXPECT_EQ(options.Portable, c.Portable);
  }
}

// An ini option with a folder moves the settings file into that folder but keeps its name. Only
// together with the portable option does the file also take the name of the ini file:
// "/ini:/data/Cfg/my.ini" alone gives Kelbackup.cfg there, with "/portable" it gives my.cfg.
TEST(StartOptions, IniAndPortableMoveTheLanguageSettingsFile) {
  const QString cfg = "/home/u/.config/KelBackup6/Kelbackup.cfg";
  // A bare "my.ini" names no folder and moves nothing by itself. A relative folder counts from the
  // working directory "/work", so "../etc/my.ini" leads to "/etc", but from the program folder
  // once "/portable" is given.
  const struct {
    QStringList Args;
    const char *Moved;
  } cases[] = {
      {{}, "/home/u/.config/KelBackup6/Kelbackup.cfg"},
      {{"/lang:de"}, "/home/u/.config/KelBackup6/Kelbackup.cfg"},
      {{"/portable"}, "/opt/kb/Kelbackup.cfg"},
      {{"/ini:/data/Cfg/my.ini"}, "/data/Cfg/Kelbackup.cfg"},
      {{"/ini:/data/Cfg/my.ini", "/portable"}, "/data/Cfg/my.cfg"},
      {{"/ini:/data/Cfg/"}, "/data/Cfg/Kelbackup.cfg"},
      {{"/ini:my.ini"}, "/home/u/.config/KelBackup6/Kelbackup.cfg"},
      {{"/portable", "/ini:my.ini"}, "/opt/kb/my.cfg"},
      {{"/portable", "/ini:sub/my.ini"}, "/opt/kb/sub/my.cfg"},
      {{"/ini:sub/my.ini"}, "/work/sub/Kelbackup.cfg"},
      {{"/ini:../etc/my.ini"}, "/etc/Kelbackup.cfg"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Args.join(' '));
    const TStartOptions options = ParseStartOptions(c.Args, "/opt/kb/");
    // The working directory is an argument, so the result does not depend on where the tests are
    // started.
    EXPECT_EQ(MoveCfgFileName(cfg, options, "/opt/kb/", "/work"), c.Moved);
  }
}

// ---- Settings place ---------------------------------------------------------------

TEST(SettingsPlace, AppDataFolderFollowsTheEnvironment) {
  // An empty XDG_CONFIG_HOME counts as unset, and both cases fall back to ".config" below HOME.
  const struct {
    const char *ConfigHome, *Expected;
  } cases[] = {
      {"/x/config", "/x/config"},
      {nullptr, "/home/u/.config"},
      {"", "/home/u/.config"},
  };
  for (const auto &c : cases) {
    // The guard sits inside the loop so that each row starts from the original environment.
    TEnvGuard env;
    c.ConfigHome ? env.Set("XDG_CONFIG_HOME", c.ConfigHome) : env.Unset("XDG_CONFIG_HOME");
    env.Set("HOME", "/home/u");
    EXPECT_EQ(GetAppDataPath(), c.Expected) << (c.ConfigHome ? c.ConfigHome : "(unset)");
  }
}

// The portable option and a program on a USB drive both win over the registry folder, and the
// registry wins over the app-data folder. Without an app-data folder the program folder is used. A
// relative registry value is taken below the app-data folder, so "Other" gives
// "/home/u/.config/Other/".
TEST(SettingsPlace, SelectionTable) {
  // An ini option by itself moves the files but not the settings folder: "/ini:/data/my" leaves
  // Folder at "/home/u/.config/KelBackup6/" while Ini becomes "/data/my.ini". The extension is
  // added only when the name has none, so "my.settings" stays as it is, and "/data/" with nothing
  // after it takes the default file name.
  const struct {
    const char *Name;
    QString AppData;
    bool Usb;
    QString Registry;
    QStringList Args;
    const char *Folder, *Ini, *Cfg;
    // Says what decided the place. The USB row still expects ilNormal although its folder differs
    // from the usual one; ilCommand covers both the portable and the ini option.
    TIniLoc Loc;
  } cases[] = {
      {"normal",
       "/home/u/.config",
       false,
       "",
       {},
       "/home/u/.config/KelBackup6/",
       "/home/u/.config/KelBackup6/KelBackup.ini",
       "/home/u/.config/KelBackup6/Kelbackup.cfg",
       ilNormal},
      {"no app-data folder",
       "",
       false,
       "",
       {},
       "/opt/kb/",
       "/opt/kb/KelBackup.ini",
       "/opt/kb/Kelbackup.cfg",
       ilNormal},
      {"USB drive beats registry",
       "/home/u/.config",
       true,
       "/srv/kb",
       {},
       "/opt/kb/",
       "/opt/kb/KelBackup.ini",
       "/opt/kb/Kelbackup.cfg",
       ilNormal},
      {"registry",
       "/home/u/.config",
       false,
       "/srv/kb",
       {},
       "/srv/kb/",
       "/srv/kb/KelBackup.ini",
       "/srv/kb/Kelbackup.cfg",
       ilRegistry},
      {"relative registry value",
       "/home/u/.config",
       false,
       "Other",
       {},
       "/home/u/.config/Other/",
       "/home/u/.config/Other/KelBackup.ini",
       "/home/u/.config/Other/Kelbackup.cfg",
       ilRegistry},
      {"portable",
       "/home/u/.config",
       false,
       "/srv/kb",
       {"-portable"},
       "/opt/kb/",
       "/opt/kb/KelBackup.ini",
       "/opt/kb/Kelbackup.cfg",
       ilCommand},
      {"lone slash",
       "/home/u/.config",
       false,
       "",
       {"/"},
       "/home/u/.config/KelBackup6/",
       "/home/u/.config/KelBackup6/KelBackup.ini",
       "/home/u/.config/KelBackup6/Kelbackup.cfg",
       ilNormal},
      {"ini file",
       "/home/u/.config",
       false,
       "",
       {"/ini:/data/my"},
       "/home/u/.config/KelBackup6/",
       "/data/my.ini",
       "/data/Kelbackup.cfg",
       ilCommand},
      {"ini folder",
       "/home/u/.config",
       false,
       "",
       {"/ini:/data/"},
       "/home/u/.config/KelBackup6/",
       "/data/KelBackup.ini",
       "/data/Kelbackup.cfg",
       ilCommand},
      {"ini name",
       "/home/u/.config",
       false,
       "",
       {"/ini:my.settings"},
       "/home/u/.config/KelBackup6/",
       "/home/u/.config/KelBackup6/my.settings",
       "/home/u/.config/KelBackup6/Kelbackup.cfg",
       ilCommand},
      {"ini relative",
       "/home/u/.config",
       false,
       "",
       {"/ini:sub/my"},
       "/home/u/.config/KelBackup6/",
       "/work/sub/my.ini",
       "/work/sub/Kelbackup.cfg",
       ilCommand},
      {"portable ini relative",
       "/home/u/.config",
       false,
       "",
       {"/portable", "/ini:sub/my.ini"},
       "/opt/kb/",
       "/opt/kb/sub/my.ini",
       "/opt/kb/sub/my.cfg",
       ilCommand},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The input carries everything that matters for the choice, including the USB state and the
    // registry value, so rows can describe machines that the test does not run on.
    TSettingsPlaceInput input;
    input.ProgramPath = "/opt/kb/";
    // The ini file is named after the program, while the rows expect Kelbackup.cfg with a small b
    // unless portable and ini are combined. The spelling matters on a file system that tells case
    // apart.
    input.ProgramName = "KelBackup";
    input.AppDataPath = c.AppData;
    input.ProgramOnUsb = c.Usb;
    input.RegistryIniPath = c.Registry;
    input.CurrentDir = "/work";
    input.Args = c.Args;
    const TSettingsPlace place = SelectSettingsPlace(input);
    EXPECT_EQ(place.SettingsFolder, c.Folder);
    EXPECT_EQ(place.ProgramIniFile, c.Ini);
    EXPECT_EQ(place.CfgFileName, c.Cfg);
    EXPECT_EQ(place.IniLoc, c.Loc);
  }
}

// Runs the whole step against a real folder: creation, access rights, file names, and then a
// folder chosen through the registry.
TEST(SettingsPlace, InitCreatesTheSettingsFolderBelowXdgConfigHome) {
  TProgramGuard program;
  TEnvGuard env;
  TTempTree tree;
  env.Set("XDG_CONFIG_HOME", tree.Path("config").toLocal8Bit());
  ASSERT_TRUE(InitSettingsPlace({}));
  // A reference to the shared context, so the results of the later InitSettingsPlace calls show
  // through it without fetching it again.
  const TProgramContext &context = ProgramContext();
  EXPECT_EQ(context.SettingsFolder, tree.Path("config/KelBackup6/"));
  EXPECT_TRUE(QFileInfo(context.SettingsFolder).isDir());
  // It holds stored passwords: private to the user, also when it was open before.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(context.SettingsFolder).constData(), &st), 0);
  // The mask keeps the set-id and sticky bits too, so the folder must have exactly 0700:
  // everything for the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // Opens the folder to 0755 by hand, so the next call meets an existing folder and has to tighten
  // it, not just create it with the right mode.
  ASSERT_EQ(::chmod(QFile::encodeName(context.SettingsFolder).constData(), 0755), 0);
  ASSERT_TRUE(InitSettingsPlace({}));
  ASSERT_EQ(::stat(QFile::encodeName(context.SettingsFolder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(context.CfgFileName, tree.Path("config/KelBackup6/Kelbackup.cfg"));
  EXPECT_EQ(context.ProgramIniFile, tree.Path("config/KelBackup6/") + context.ProgramName + ".ini");
  // The user data folder lies directly below the configuration folder, not below KelBackup6, and
  // comes back without the closing slash that SettingsFolder has.
  EXPECT_EQ(GetUserDataDir("Sub/Dir", true), tree.Path("config/Sub/Dir"));
  EXPECT_TRUE(QFileInfo(tree.Path("config/Sub/Dir")).isDir());

  // The folder the user chose in the preferences (registry value "IniPath").
  SetRegistryFilePath(TRegistryHive::rhCurrentUser, tree.Path("registry.ini"));
  // The registry was pointed at a file in the temporary tree just before, so the value does not
  // land in the user's own settings.
  ASSERT_TRUE(TRegistryFile(TRegistryHive::rhCurrentUser)
                  .WriteString(SuiteRegistryKey, "IniPath", tree.Path("chosen")));
  // The result is held in a variable so that the registry path is set back before the assertion
  // can leave the test. The language option must not disturb the choice: IniLoc is still
  // ilRegistry.
  const bool made = InitSettingsPlace({"/lang:de"});
  SetRegistryFilePath(TRegistryHive::rhCurrentUser, QString());
  ASSERT_TRUE(made);
  EXPECT_EQ(context.SettingsFolder, tree.Path("chosen/"));
  EXPECT_EQ(context.IniLoc, ilRegistry);
  EXPECT_TRUE(QFileInfo(tree.Path("chosen")).isDir());
}

// ---- Language choice ----------------------------------------------------------------

class LanguageChoice : public ::testing::Test {
protected:
  // Builds what an installed program would find: a locale tree below prog/ and a settings folder
  // below config/. The settings file itself is not created, so each test decides whether a stored
  // language exists.
  void SetUp() override {
    // MakeCatalogue runs msgfmt, so the tool is asked for before anything is built.
    KELBRIN_REQUIRE_TOOL("msgfmt");
    // Drops the language variables of the machine first; a test then sets only those it needs.
    env.ClearLanguage();
    env.Set("XDG_CONFIG_HOME", tree.Path("config").toLocal8Bit());
    // "Version" is translated only in German and "Unit text" only in French, in a second domain
    // called Units. A test can tell from the text which language and which domain answered.
    const QString locale = tree.Path("prog/locale/");
    MakeCatalogue(locale + "de/LC_MESSAGES/default.mo",
                  PoText({{"File not found", "Datei nicht gefunden"}, {"Version", "Fassung"}}));
    MakeCatalogue(locale + "fr/LC_MESSAGES/default.mo",
                  PoText({{"File not found", "Fichier introuvable"}}));
    MakeCatalogue(locale + "fr/LC_MESSAGES/Units.mo", PoText({{"Unit text", "Texte d'unité"}}));
    // The tests write the settings file before they call InitLanguage, so its folder has to exist
    // already.
    ASSERT_TRUE(QDir().mkpath(tree.Path("config/KelBackup6")));
    ProgramContext().ProgramPath = tree.Path("prog/");
    ProgramContext().ProgramName = "KelBackup";
    // The locale roots are worked out from ProgramPath, so this must come after the path is set.
    Translator().SetLocaleRoots(DefaultLocaleRoots(ProgramContext().ProgramPath));
  }

  // Reads the file itself, not the context. The default "(none)" tells a missing entry from one
  // that is stored empty, which ChangeLanguage("") produces.
  QString StoredLanguage() const {
    return ReadIniString(tree.Path("config/KelBackup6/Kelbackup.cfg"), "Language", "LangID",
                         "(none)");
  }

  // Members are destroyed in reverse order after each test: first the temporary tree, then the
  // environment, and last the program context and translator that SetUp changed.
  TProgramGuard program;
  TEnvGuard env;
  TTempTree tree;
};

TEST_F(LanguageChoice, SettingsFileChoosesTheLanguageAndMenuChangesAreSaved) {
  ASSERT_TRUE(
      WriteIniString(tree.Path("config/KelBackup6/Kelbackup.cfg"), "Language", "LangID", "de"));
  // The folder is given as a relative name and ends up below XDG_CONFIG_HOME, as the next check
  // shows. "Units" adds the second domain to the default one.
  InitLanguage(QString::fromLatin1(SettingsSubFolder), QString::fromLatin1(LanguageCfgName),
               {"Units"}, {});
  EXPECT_EQ(ProgramContext().CfgFileName, tree.Path("config/KelBackup6/Kelbackup.cfg"));
  EXPECT_EQ(ProgramContext().CurrentLangCode, "de");
  EXPECT_EQ(ProgramContext().CurrentLangId, 0x0407u);
  // The language came from the settings file, so later changes are written back to it; a language
  // from the command line turns this off.
  EXPECT_TRUE(ProgramContext().SaveLanguageChoice);
  EXPECT_EQ(_("File not found"), "Datei nicht gefunden");
  EXPECT_EQ(FormatVersionText("6.4.11.0", 3), "Fassung 6.4.11");

  EXPECT_EQ(ChangeLanguage("fr"), "fr");
  EXPECT_EQ(StoredLanguage(), "fr");
  EXPECT_EQ(_(QStringLiteral("File not found")), "Fichier introuvable");
  EXPECT_EQ(_("Unit text"), QString::fromUtf8("Texte d'unité")) << "added domain";
  // Only the named domain is searched. "File not found" is in the default domain but not in Units,
  // so the text comes back unchanged.
  EXPECT_EQ(TranslateText("Units", "File not found"), "File not found");
  EXPECT_EQ(ProgramContext().CurrentLangId, 0x040Cu);

  // An empty code: the system's language, saved as empty.
  env.Set("LANG", "de_DE.UTF-8");
  // The call returns the language it found, "de" from "de_DE.UTF-8", but the file must hold the
  // empty code and not "de".
  EXPECT_EQ(ChangeLanguage(""), "de");
  EXPECT_EQ(StoredLanguage(), "");
  EXPECT_EQ(ProgramContext().CurrentLangId, 0x0407u);
  EXPECT_EQ(_("File not found"), "Datei nicht gefunden");
}

// The file says "it" and the command line "fr"; the command line decides. A change through
// ChangeLanguage still takes effect in the running program, but the file is left alone.
TEST_F(LanguageChoice, CommandLineLanguageWinsAndIsNotSaved) {
  ASSERT_TRUE(
      WriteIniString(tree.Path("config/KelBackup6/Kelbackup.cfg"), "Language", "LangID", "it"));
  InitLanguage(QString::fromLatin1(SettingsSubFolder), QString::fromLatin1(LanguageCfgName), {},
               {"/lang:fr"});
  EXPECT_EQ(ProgramContext().CurrentLangCode, "fr");
  EXPECT_FALSE(ProgramContext().SaveLanguageChoice);
  EXPECT_EQ(_("File not found"), "Fichier introuvable");
  EXPECT_EQ(ChangeLanguage("de"), "de");
  EXPECT_EQ(_("File not found"), "Datei nicht gefunden");
  EXPECT_EQ(StoredLanguage(), "it") << "the file keeps what it had";
}

// The program's date formats follow the interface language at start and
// after every change.
TEST_F(LanguageChoice, DateFormatsFollowTheLanguage) {
  InitLanguage(QString::fromLatin1(SettingsSubFolder), QString::fromLatin1(LanguageCfgName), {},
               {"/lang:de"});
  EXPECT_EQ(ProgramContext().DatePattern, "dd.MM.yyyy");
  EXPECT_EQ(ProgramContext().LongTimeFormat, "hh:nn:ss");
  // There is no Japanese catalogue in the tree, yet the formats change, so they depend on the
  // language code and not on a translation being found.
  ChangeLanguage("ja");
  EXPECT_EQ(ProgramContext().DatePattern, "yyyy-MM-dd");
  // Leaves Japanese again, so the dotted pattern must be set anew and not just be left over from
  // the German start.
  ChangeLanguage("fr");
  EXPECT_EQ(ProgramContext().DatePattern, "dd.MM.yyyy");
  // A system without a locale (C) keeps year-first dates for English.
  if (QLocale::system().language() == QLocale::C) {
    ChangeLanguage("en");
    EXPECT_EQ(ProgramContext().DatePattern, "yyyy-MM-dd");
    EXPECT_EQ(FormatLocale("en-US"), QLocale::system());
  }
  // Only the language is compared; the country of the resulting locale is left open.
  EXPECT_EQ(FormatLocale("de-AT").language(), QLocale::German);
  EXPECT_EQ(FormatLocale(""), QLocale::system());
}

// The settings file does not exist and there is no option, so LC_MESSAGES decides. An absolute
// folder is used as it stands.
TEST_F(LanguageChoice, WithoutAnyChoiceTheSystemLanguageIsUsed) {
  env.Set("LC_MESSAGES", "fr_CA.UTF-8");
  InitLanguage(tree.Path("nowhere"), QString(), {}, {});
  EXPECT_EQ(ProgramContext().CfgFileName, tree.Path("nowhere/KelBackup.cfg"))
      << "an empty name is the program name with .cfg";
  // The code keeps the country although only a "fr" catalogue exists; the translation below comes
  // from that one.
  EXPECT_EQ(ProgramContext().CurrentLangCode, "fr-CA");
  EXPECT_EQ(_("File not found"), "Fichier introuvable");
  EXPECT_FALSE(QFileInfo::exists(ProgramContext().CfgFileName)) << "reading writes nothing";
}

// The first change reaches all three handlers, the second only the first one, and the last none,
// which leaves three entries in seen. The exception from the second handler must not stop the
// third, nor come out of ChangeLanguage.
TEST_F(LanguageChoice, HandlersRunAfterAChangeEvenWhenOneFails) {
  InitLanguage(QString::fromLatin1(SettingsSubFolder), QString::fromLatin1(LanguageCfgName), {},
               {"/lang:de"});
  QStringList seen;
  // Translates inside the handler, which shows that the new language is already in force when
  // handlers run.
  const int a = AddLanguageChangeHandler([&] { seen << "a:" + _("File not found"); });
  const int b = AddLanguageChangeHandler([] { throw std::runtime_error("broken window"); });
  const int c = AddLanguageChangeHandler([&] { seen << "c"; });
  ChangeLanguage("fr");
  RemoveLanguageChangeHandler(b);
  RemoveLanguageChangeHandler(c);
  ChangeLanguage("de");
  // This handler refers to the local list seen, so it has to be removed before the test ends; a
  // later change would otherwise call it with a dead reference.
  RemoveLanguageChangeHandler(a);
  ChangeLanguage("fr");
  EXPECT_EQ(seen, (QStringList{"a:Fichier introuvable", "c", "a:Datei nicht gefunden"}));
}

// Codes are looked up without regard to case. A country with no entry of its own gets the number
// of its language, so "de-AT" gives 0x0407 like "de", and an unknown code gives 0.
TEST(LanguageCodes, TableLookupsBothWays) {
  const struct {
    const char *Code;
    quint32 Lcid;
  } toLcid[] = {{"de", 0x0407}, {"de-AT", 0x0407}, {"PT-br", 0x0416}, {"zh-TW", 0x0804},
                {"zu", 0x0435}, {"x", 0},          {"", 0},           {"qq", 0}};
  for (const auto &c : toLcid) {
    EXPECT_EQ(LangCodeToLcid(c.Code), c.Lcid) << c.Code;
    EXPECT_EQ(LangCodeToLangId(c.Code), c.Lcid) << c.Code;
  }
  // The way back gives a code with a country, so "de" becomes 0x0407 and then "de-DE", not "de"
  // again. 0x0C07 and 0x0407 share the low ten bits that hold the language, which is why both lead
  // to "de-DE". An unknown number gives an empty text.
  EXPECT_EQ(LcidToLangCode(0x0407), "de-DE");
  EXPECT_EQ(LcidToLangCode(0x0C07), "de-DE") << "another German: its language";
  EXPECT_EQ(LcidToLangCode(0x040C), "fr-FR");
  EXPECT_EQ(LcidToLangCode(0x7F7F), "");
}

// LANGUAGE wins over LANG, and the first entry of its list counts: "fr:de" gives "fr". From LANG
// the encoding and the modifier are cut off, so "pt_BR@saudade" becomes "pt-BR". "C" or no
// variable at all means English.
TEST(LanguageCodes, UserLanguageComesFromTheEnvironment) {
  const struct {
    const char *Language, *Lang, *Expected;
  } cases[] = {
      {nullptr, "de_DE.UTF-8", "de-DE"}, {nullptr, "pt_BR@saudade", "pt-BR"},
      {"fr:de", "de_DE.UTF-8", "fr"},    {nullptr, "C", "en"},
      {nullptr, nullptr, "en"},
  };
  for (const auto &c : cases) {
    TEnvGuard env;
    // Without this, variables of the machine would answer in the rows that leave theirs out.
    env.ClearLanguage();
    if (c.Language)
      env.Set("LANGUAGE", c.Language);
    if (c.Lang)
      env.Set("LANG", c.Lang);
    EXPECT_EQ(GetUserLangCode(), c.Expected);
  }
}

// The name and the version passed in are deliberately different from those of the test program:
// the title must be built from the version block and not from these arguments.
TEST(VersionText, ProgramTitleFromTheVersionBlock) {
  TProgramGuard program;
  Translator().UseLanguage("en");
  // Fixes the locale because the date is formatted with it; the pattern below expects the German
  // form with dots.
  InitLocaleFormats(QLocale(QLocale::German, QLocale::Germany));
  QString title, dateText;
  GetProgramTitle("Kelbrin Backup", "9.9.9.9", "(c)", 3, title, dateText);
  // This test program carries a version block naming it.
  const TFileVersionInfo &info = ProgramContext().ProgramVersionInfo;
  EXPECT_EQ(info.InternalName, "foundation_tests");
  EXPECT_EQ(info.Version, BuildVersionInfo().Version);
  EXPECT_EQ(title, "foundation_tests (" + FormatVersionText(info.Version, 3) + ")");
  EXPECT_EQ(info.Comments, FormatVersionText(info.Version, 3));
  // Only the form of the date is checked, two digits, two digits and four, since its value is not
  // known here.
  EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4}$").match(dateText).hasMatch())
      << dateText;
}

// Asking for more parts than there are gives the whole version, and the first part stays even when
// 0 are asked for. An empty version leaves the word with its blank.
TEST(VersionText, CutToComponents) {
  const struct {
    const char *Version;
    int N;
    const char *Text;
  } cases[] = {{"6.4.11.0", 3, "Version 6.4.11"},
               {"6.4.11.0", 5, "Version 6.4.11.0"},
               {"6.4.11.0", 4, "Version 6.4.11.0"},
               {"6.4.11.0", 1, "Version 6"},
               {"6", 0, "Version 6"},
               {"", 3, "Version "}};
  TProgramGuard program;
  // The expected texts hold the English word, so the language is fixed first.
  Translator().UseLanguage("en");
  for (const auto &c : cases)
    EXPECT_EQ(FormatVersionText(c.Version, c.N), c.Text) << c.Version << " " << c.N;
}
