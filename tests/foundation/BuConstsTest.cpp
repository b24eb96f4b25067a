/*
 * Checks how preferences, date formats and result codes turn into text or numbers and back.
 * ChangedSettings() supplies values unlike the initial ones, so the defaults test can see them
 * reset and the round trip can see them survive an ini file. Several of the called functions also
 * store their choice in the shared ProgramContext(), so those tests look there as well as in the
 * settings passed in, and hold a TProgramGuard meanwhile. The reading tests call
 * InitDefaultSettings() before ReadProgSettings(), which then applies the file on top.
 */
#include "foundation/BuConsts.h"
#include "foundation/IniFileUtils.h"
#include "foundation/ProgSettings.h"
#include "foundation/ProgramContext.h"

#include "StartupTestSupport.h"

#include <QDate>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Counts whole days from 1899-12-30, day zero of the date numbers kept in TDateSelection;
// 1900-01-01 would be 2.
double Today() {
  return double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}

// Every preference set to a value other than its initial one.
TKlSettings ChangedSettings() {
  TKlSettings s;
  // "abc" is new to the built-in list while "gz" and "zip" are in it already, so a merge on
  // reading must add exactly one entry.
  s.CopySettings = {"abc,gz,zip", 2, 1048576, 65536};
  // The "=" as a prefix gives the line "SyncPrefix==", which reads back correctly only if the line
  // is split at its first equals sign.
  s.SecCopySettings = {"#", "=", "old", "syn", 2};
  s.ViewSettings.SizeProgress = true;
  s.ViewSettings.InstantShowTask = true;
  s.ViewSettings.StatusOnTop = true;
  s.ViewSettings.PlaySound = false;
  s.ViewSettings.ShowNotifications = false;
  s.ViewSettings.ShowToolTips = false;
  s.ViewSettings.AutoWaitTime = 17;
  s.ViewSettings.ComBgCol = 0x00123456;
  s.ViewSettings.ComFgCol = 0x00654321;
  s.ViewSettings.CustomCols = "ColorA=FFFFFFFF,ColorB=00FF00";
  s.ViewSettings.SvgFactory = svgDirect2D;
  s.StartSettings.NoSplashScreen = true;
  s.StartSettings.FailNotification = false;
  s.StartSettings.ScanOnStart = false;
  s.StartSettings.StartupDelay = 300;
  s.ShutdownSettings = {dmRestart, true, 90};
  s.PrinterSettings.PrtName = "Office printer";
  // The order is left, top, right, bottom. Four different numbers make a swapped pair show up in
  // the ini text.
  s.PrinterSettings.Margins = {11, 22, 33, 44};
  s.PrinterSettings.FontName = "DejaVu Sans Mono";
  s.PrinterSettings.FontSize = 8;
  s.PrinterSettings.FontStyle = {fsBold, fsStrikeOut};
  s.PrinterSettings.Orientation = poLandscape;
  s.LogSettings.LogMode = 0x347;
  s.LogSettings.LogSize = 5000;
  s.LogSettings.DecimalSizes = true;
  s.LogSettings.MailLogPrefix = "Mail";
  // Mode 2, count 10, automatic 2 and a date. The date has no place in the packed number, so the
  // loader has to supply today's by itself for the round trip to match.
  s.LogSettings.LogDelSettings = {2, 10, 2, Today()};
  s.OtherSettings.DefaultTask = "/home/u/Tasks/Default.buj";
  s.OtherSettings.DefDriveId = "Disk?";
  s.OtherSettings.MinPwdLength = 12;
  s.OtherSettings.MaxWaitTime = 30;
  s.OtherSettings.UseWizard = false;
  s.OtherSettings.VssLog = true;
  s.OtherSettings.SMTPLog = true;
  return s;
}

} // namespace

// The separator is the character right after the placeholder, and it counts only when another one
// follows: "_%bdate%-x" gives '-', but "_%bdate%-" gives none. The placeholder is matched in
// either case.
TEST(SuiteConstants, BDateSeparatorNeedsTwoCharactersAfterThePlaceholder) {
  const struct {
    const char *Suffix;
    QChar Separator;
  } cases[] = {{"_%bdate%-x", u'-'}, {"_%bdate%", QChar(0)},  {"_%bdate%-", QChar(0)},
               {"%BDATE%.x", u'.'},  {"_%bdat%-x", QChar(0)}, {"", QChar(0)}};
  for (const auto &c : cases) {
    TSecSettings settings;
    // A preset that no case expects: a zero afterwards proves that the field was written and not
    // just left alone.
    settings.BDateSeparator = u'?';
    settings.FileSuffix = c.Suffix;
    EXPECT_EQ(settings.GetBDateSeparator(), c.Separator) << c.Suffix;
    EXPECT_EQ(settings.BDateSeparator, c.Separator) << c.Suffix;
  }
}

// Rows 0 to 2 are valid. An index outside them must leave both the settings and the program-wide
// format as they were.
TEST(SuiteConstants, FileDateFormatTakesEveryRowAndIgnoresOthers) {
  TProgramGuard program;
  TKlSecCopySettings settings;
  SetFileDateFormat(settings, 2);
  EXPECT_EQ(settings.FileDateFormat, 2);
  EXPECT_EQ(ProgramContext().CurFileDateFormat.Fmt, "yyyymmdd_hhnn");
  EXPECT_EQ(ProgramContext().CurFileDateFormat.Mask, "????????_????");
  SetFileDateFormat(settings, 0); // back to the first row
  EXPECT_EQ(settings.FileDateFormat, 0);
  EXPECT_EQ(ProgramContext().CurFileDateFormat.Mask, "\?\?\?\?-\?\?-\?\?-\?\?-\?\?");
  // Row 1 is set first so that an ignored index can be told from a fall back to row 0; -1 and 3
  // lie just outside the two ends.
  SetFileDateFormat(settings, 1);
  for (int bad : {-1, 3, 100}) {
    SetFileDateFormat(settings, bad);
    EXPECT_EQ(settings.FileDateFormat, 1) << bad;
    EXPECT_EQ(ProgramContext().CurFileDateFormat.Fmt, "yyyy-mm-dd_hh-nn") << bad;
  }
}

// The date pattern depends on the order of day, month and year, not on the locale's own separator:
// the United Kingdom gets dots like Germany because both put the day first.
TEST(SuiteConstants, LocaleFormatsFollowClockAndDateOrder) {
  TProgramGuard program;
  const struct {
    QLocale Locale;
    const char *ShortTime, *LongTime, *DatePattern;
  } cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), "hh:nn am/pm", "hh:nn:ss am/pm",
       "MM/dd/yyyy"},
      {QLocale(QLocale::German, QLocale::Germany), "hh:nn", "hh:nn:ss", "dd.MM.yyyy"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "hh:nn", "hh:nn:ss", "dd.MM.yyyy"},
      {QLocale(QLocale::Japanese, QLocale::Japan), "hh:nn", "hh:nn:ss", "yyyy-MM-dd"},
      {QLocale(QLocale::Swedish, QLocale::Sweden), "hh:nn", "hh:nn:ss", "yyyy-MM-dd"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Locale.name());
    InitLocaleFormats(c.Locale);
    const TProgramContext &context = ProgramContext();
    EXPECT_EQ(context.ProgFormatSettings, c.Locale);
    EXPECT_EQ(context.ShortTimeFormat, c.ShortTime);
    EXPECT_EQ(context.LongTimeFormat, c.LongTime);
    // This pattern keeps the 24-hour clock even for the United States, whose ShortTimeFormat has
    // am/pm. It writes minutes as "mm", the other formats as "nn".
    EXPECT_EQ(context.TimePattern, "HH:mm");
    EXPECT_EQ(context.DatePattern, c.DatePattern);
    EXPECT_EQ(context.DateFormat, c.DatePattern);
  }
}

// Adding 256 to a code does not change its meaning: 263 is read like 7, and 256 alone like 0.
// Codes without a meaning of their own, such as 8 or -1, count as brOK.
TEST(SuiteConstants, ProgressWindowResultsMapToRunResults) {
  const struct {
    int Code;
    TBuResult Result;
  } cases[] = {
      {1, brOK},         {7, brError},   {9, brShutdown},    {10, brLogOff},       {11, brStandby},
      {12, brHibernate}, {13, brRepeat}, {7 + 256, brError}, {13 + 256, brRepeat}, {256, brOK},
      {8, brOK},         {0, brOK},      {-1, brOK}};
  for (const auto &c : cases)
    EXPECT_EQ(ResultToBuResult(c.Code), c.Result) << c.Code;
}

// Days run from 1 for Monday to 7 for Sunday; 0 and 8, just outside, give an empty name and not a
// wrapped one.
TEST(SuiteConstants, DayNamesStartOnMonday) {
  const test::TLocaleGuard locale(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(GetLongDayName(7), "Sunday");
  EXPECT_EQ(GetLongDayName(1), "Monday");
  EXPECT_EQ(GetShortDayName(1), "Mon");
  EXPECT_EQ(GetShortDayName(0), "");
  EXPECT_EQ(GetLongDayName(8), "");
}

// ---- Preferences ----------------------------------------------------------------------

TEST(ProgramSettings, DefaultsAreTheInitialValues) {
  TProgramGuard program;
  // Starting from changed values makes a field that InitDefaultSettings() leaves out visible. The
  // two marked "kept" are such fields, so a caller has to set them by other means.
  TKlSettings s = ChangedSettings();
  // The country part must not matter: "de-AT" still gets the German drive name, while "fr" further
  // down falls back to "Drv?".
  ProgramContext().CurrentLangCode = "de-AT";
  InitDefaultSettings(s);
  EXPECT_EQ(s.ViewSettings.SvgFactory, svgDirect2D) << "kept";
  EXPECT_EQ(s.LogSettings.LogDelSettings.Count, 10) << "kept";
  EXPECT_EQ(s.OtherSettings.DefDriveId, "Lw?");
  EXPECT_EQ(s.CopySettings.NoCompress.count(u',') + 1, 36);
  EXPECT_EQ(s.CopySettings.CompMode, 1);
  EXPECT_EQ(s.CopySettings.BufferSize, 4194304);
  EXPECT_EQ(s.CopySettings.FTPBufferSize, 262144);
  EXPECT_EQ(s.SecCopySettings, (TKlSecCopySettings{"~", "_", "bak", "sync", 0}));
  // Resetting FileDateFormat to row 0 has to reach the shared context too, or file names would go
  // on using the old format.
  EXPECT_EQ(ProgramContext().CurFileDateFormat.Fmt, "yyyy-mm-dd-hh-nn");
  EXPECT_TRUE(s.ViewSettings.PlaySound && s.ViewSettings.ShowNotifications &&
              s.ViewSettings.ShowToolTips);
  EXPECT_FALSE(s.ViewSettings.DarkMode);
  EXPECT_EQ(s.ViewSettings.AutoWaitTime, 5);
  EXPECT_EQ(s.ViewSettings.ComBgCol, 0x00A0FFFF);
  EXPECT_EQ(s.ViewSettings.ComFgCol, 0x000000FF);
  EXPECT_EQ(s.StartSettings.StartupDelay, 10);
  EXPECT_EQ(s.StartSettings.ProxySettings.Port, 80);
  EXPECT_EQ(s.ShutdownSettings.DownMode, dmShutdown);
  EXPECT_EQ(s.PrinterSettings.Margins, (TMargins{200, 150, 100, 150}));
  EXPECT_EQ(s.PrinterSettings.FontName, "Courier New");
  EXPECT_EQ(s.PrinterSettings.FontSize, 10);
  EXPECT_EQ(s.LogSettings.LogMode, 57);
  EXPECT_EQ(s.LogSettings.LogSize, 1000);
  EXPECT_EQ(s.LogSettings.MailLogPrefix, "KL");
  EXPECT_EQ(s.OtherSettings.MinPwdLength, 8);
  EXPECT_EQ(s.OtherSettings.MaxWaitTime, 2);
  EXPECT_TRUE(s.OtherSettings.UseWizard);
  EXPECT_EQ(s.Directories, TKlDirectories{});
  EXPECT_TRUE(s.Directories.UseTaskDir && s.Directories.UseLogDir && s.Directories.UseTempDir);

  ProgramContext().CurrentLangCode = "fr";
  InitDefaultSettings(s);
  EXPECT_EQ(s.OtherSettings.DefDriveId, "Drv?");
}

TEST(ProgramSettings, RoundTripThroughTheSettingsFile) {
  TProgramGuard program;
  TTempTree tree;
  const QString file = tree.Path("KelBackup.ini");
  const TKlSettings written = ChangedSettings();
  {
    // The inner block ends the writer's life before the file is opened again for reading.
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    WriteProgSettings(ini, written);
    ini.UpdateFile();
  }
  TKlSettings read;
  InitDefaultSettings(read);
  ReadProgSettings(TUnicodeIniFile::CreateForRead(file), read);

  TKlSettings expected = written;
  // The list is the one value that does not come back as written, because reading joins it with
  // the built-in entries. It is taken over here so that the rest can be compared in one go.
  expected.CopySettings.NoCompress = read.CopySettings.NoCompress; // merged, checked below
  EXPECT_EQ(read, expected);
  EXPECT_EQ(ProgramContext().CurFileDateFormat.Fmt, "yyyymmdd_hhnn");
  EXPECT_TRUE(read.CopySettings.NoCompress.startsWith("7z,abc,ace,"));
  // 36 built-in entries plus "abc" make 37.
  EXPECT_EQ(read.CopySettings.NoCompress.count(u',') + 1, 37) << "gz and zip not twice";

  EXPECT_EQ(ReadIniString(file, "Config", "Protocol", ""), "$0347");
  // 0x1200A is 0x10000 for automatic 2, 0x2000 for mode 2 and 0x00A for count 10.
  EXPECT_EQ(ReadIniString(file, "Config", "ProtocolDelete", ""), "$1200A");
  EXPECT_EQ(ReadIniString(file, "Config", "LogFiles", ""), "3");
  // Bold is 1 and strike-out is 8, together 9.
  EXPECT_EQ(ReadIniString(file, "Printer", "FontStyle", ""), "9");
  // Every line as the program has always written it, in its order.
  const TMemIniFile ini(file);
  // Compares names, order and number formats at once, so a renamed or moved key fails here even if
  // the program could still read its own file. Colours are stored in decimal: 0x123456 becomes
  // 1193046.
  EXPECT_EQ((ini.ReadSectionValues("Config") + ini.ReadSectionValues("Printer")).join(u'|'),
            "NoCompress=abc,gz,zip|BufferSize=1048576|FtpBufferSize=65536|CompPref=2|"
            "BakPrefix=#|SyncPrefix==|BakSuffix=old|SyncSuffix=syn|FileDateFormat=2|"
            "SizeProgress=1|InstantShow=1|StatusOnTop=1|PlaySound=0|ShowHints=0|"
            "ShowNotifications=0|WaitTime=17|CommentBgColor=1193046|CommentFgColor=6636321|"
            "CustomColors=ColorA=FFFFFFFF,ColorB=00FF00|SvgFactory=1|Startup=300|NoSplash=1|"
            "NotifyFailure=0|ScanDir=0|Shutdown=4|ShutdownDelay=90|LockComputer=1|"
            "Protocol=$0347|ProtocolSize=5000|DecimalSizes=1|MailLogPrefix=Mail|"
            "ProtocolDelete=$1200A|DefaultTask=/home/u/Tasks/Default.buj|DriveId=Disk?|"
            "MinPwdLength=12|MaxWaitTime=30|UseWizard=0|LogFiles=3|Printer=Office printer|"
            "TopMargin=22|BottomMargin=44|LeftMargin=11|RightMargin=33|"
            "FontName=DejaVu Sans Mono|FontSize=8|FontStyle=9|Orientation=1");
}

// Feeds values the writer would not produce: a hex number with "0x" instead of "$", an entry in
// capitals that is already known, and numbers outside their range.
TEST(ProgramSettings, MissingAndOddKeysGiveTheLoadersDefaults) {
  TProgramGuard program;
  TTempTree tree;
  const QString file = tree.WriteFile("KelBackup.ini", "[Config]\n"
                                                       "Shutdown=1\n"
                                                       "Protocol=$0047\n"
                                                       "ProtocolDelete=0x13006\n"
                                                       "NoCompress=ZIP,iso\n"
                                                       "SvgFactory=7\n"
                                                       "ShowHints=0\n"
                                                       "[Printer]\n"
                                                       "Orientation=5\n");
  TKlSettings s;
  InitDefaultSettings(s);
  ReadProgSettings(TMemIniFile(file), s);
  EXPECT_EQ(s.ShutdownSettings.DownMode, dmShutdown) << "power off reads as shut-down";
  EXPECT_EQ(s.LogSettings.LogMode, 0x47);
  EXPECT_EQ(s.LogSettings.LogDelSettings, (TDateSelection{3, 6, 2, Today()}));
  EXPECT_TRUE(s.CopySettings.NoCompress.contains(",iso,"));
  // "ZIP" matches the built-in "zip" whatever its case, so "iso" alone raises the count from 36 to
  // 37.
  EXPECT_EQ(s.CopySettings.NoCompress.count(u',') + 1, 37);
  // 7 is out of range and becomes svgImage32; it is not carried on as an invalid enum value.
  EXPECT_EQ(s.ViewSettings.SvgFactory, svgImage32);
  EXPECT_FALSE(s.ViewSettings.ShowToolTips);
  EXPECT_FALSE(s.ViewSettings.ShowNotifications) << "follows ShowHints";
  EXPECT_EQ(s.PrinterSettings.Orientation, poPortrait);
  // Keys the file lacks: the loader's own defaults, not the initial values.
  EXPECT_EQ(s.CopySettings.CompMode, 0);
  // InitDefaultSettings() had put 8 here. The loader replaces a value whose key is absent with its
  // own default, so the two sets of defaults must not be merged carelessly.
  EXPECT_EQ(s.OtherSettings.MinPwdLength, 6);
  EXPECT_EQ(s.StartSettings.StartupDelay, 10);

  TKlSettings empty;
  InitDefaultSettings(empty);
  // A file that does not exist reads like an empty one, and each key takes the loader's default.
  ReadProgSettings(TMemIniFile(tree.Path("missing.ini")), empty);
  EXPECT_EQ(empty.LogSettings.LogDelSettings, (TDateSelection{3, 6, 1, Today()}));
  EXPECT_EQ(empty.CopySettings.NoCompress, QString::fromLatin1(DefaultNoCompress));
}

// The count fills the low twelve bits, the mode the three above them, and 0x10000 stands for
// automatic 2. So {1, 999, 1} gives 0x1000 + 0x3E7 = 0x13E7. Mode 7 is stored as 0, and a count of
// 0x1FFF keeps to its field as 0xFFF without spilling into the mode.
TEST(ProgramSettings, DateSelectionPacking) {
  const struct {
    TDateSelection Selection;
    int Packed;
  } cases[] = {{{3, 6, 1, 0}, 0x3006}, {{3, 6, 2, 0}, 0x13006}, {{1, 999, 1, 0}, 0x13E7},
               {{0, 5, 1, 0}, 0x0005}, {{7, 5, 1, 0}, 0x0005},  {{4, 0x1FFF, 1, 0}, 0x4FFF}};
  for (const auto &c : cases)
    EXPECT_EQ(PackDateSelection(c.Selection), c.Packed) << c.Packed;
  const TDateSelection unpacked = UnpackDateSelection(0x7005);
  EXPECT_EQ(unpacked.Mode, 0) << "unit 7 is none";
  EXPECT_EQ(unpacked.Count, 5);
  EXPECT_EQ(unpacked.Auto, 1);
}
