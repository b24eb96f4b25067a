#pragma once
// Enumerations and records that the parts of the backup program hand to each
// other (run status and result, automatic starts, end-of-run actions, naming of
// kept copies, schedules, file systems, program preferences), with the few
// functions that belong to them. The program-wide values that go with them live
// in the program context (ProgramContext.h).
//
// Enumerations keep their declaration order: the ordinal of the first value is
// 0, and files store ordinals. Sets (TSmallSet) store bit n for the value with
// ordinal n.

#include <QChar>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>
#include <initializer_list>

namespace kelbrin {

// A set of values of an enumeration with at most 32 values.
template <typename E> class TSmallSet {
public:
  constexpr TSmallSet() = default;
  constexpr TSmallSet(std::initializer_list<E> items) {
    for (E item : items)
      Include(item);
  }
  constexpr bool Contains(E item) const { return (FBits & Bit(item)) != 0; }
  constexpr void Include(E item) { FBits |= Bit(item); }
  constexpr void Exclude(E item) { FBits &= ~Bit(item); }
  constexpr bool IsEmpty() const { return FBits == 0; }
  // The stored form: bit n for the value with ordinal n.
  constexpr quint32 ToInt() const { return FBits; }
  static constexpr TSmallSet FromInt(quint32 bits) {
    TSmallSet set;
    set.FBits = bits;
    return set;
  }
  constexpr bool operator==(const TSmallSet &) const = default;

private:
  static constexpr quint32 Bit(E item) { return 1u << static_cast<int>(item); }
  quint32 FBits = 0;
};

// ---- Enumerations ------------------------------------------------------------

// Where older versions of files go.
enum TSecDirMode : int { sdNone, sdSubDir, sdSepDir, sdRootDir, sdRootDate, sdRootDrive };
// What the keeping of older versions applies to.
enum TSecSelection : int { ssDirs, ssFiles };
using TSecSelections = TSmallSet<TSecSelection>;
// Kind of a job.
enum TAction : int { taRestore, taVerify, taCleanup };
// The computer's end action in the shutdown preferences.
enum TDownMode : int { dmNone, dmPowerOff, dmShutdown, dmLogOff, dmRestart, dmIdleOff, dmHybrid };
// Suspend after a run.
enum TSuspendMode : int { smNone, smStandby, smHibernate };
// How a run deals with the user at its end: prompt, delay, quiet, prompt after
// errors, quiet unless errors, none.
enum TInteraction : int { iaPrompt, iaDelay, iaQuiet, iaErrorPrompt, iaQuietError, iaNone };
// Window style of the status window.
enum TStatusStyle : int { ssDefault, ssNormal, ssOnTop, ssBehind };
// Whether a file-type list of a source folder includes or excludes.
enum TIncludeMode : int { buInclude, buExclude };
// Caption kind of the task window.
enum TACaptionType : int { ctNew, ctNewTask, ctBuTask };
// Editing state of a task.
enum TEditStatus : int { esNew, esChanged, esSaved };
// File-size limit of a source folder.
enum TSizeMode : int { szAll, szSmaller, szLarger, szBetween };
// Start kind of an automatic backup.
enum TAutoStart : int {
  asNone,
  asLogon,
  asDaily,
  asDailyAt,
  asLogoff,
  asWeekly,
  asWeekDay,
  asByRequest
};
// The backup mode of a run: which files it copies and where their copies go
// (the number is the one task files, schedules and the command line store).
enum class TBackupMode : int {
  Update = 0,       // every new or changed file, over its older copy
  Full = 1,         // every file, into a new full backup
  Differential = 2, // what changed since the last full backup
  Incremental = 3   // what changed since the last backup of any mode
};
// Status of a running backup.
enum TBuStatus : int { bsOK, bsCanceled, bsCancelAll, bsFull, bsBroken };
// Result of a run and the end action that follows it.
enum TBuResult : int {
  brOK,
  brShutdown,
  brLogOff,
  brStandby,
  brHibernate,
  brError,
  brWait,
  brRepeat
};
// Character replacement mode.
enum TCharRepl : int { cpNot, cpSimple };
// Where the program settings file was found: the default place, the registry
// value "IniPath", the command line.
enum TIniLoc : int { ilNormal, ilRegistry, ilCommand };
// File system of a volume.
enum TFileSystem : int {
  fsNotAvail,
  fsNtfs,
  fsExtFat,
  fsLtfs,
  fsRemote,
  fsReFS,
  fsBTRFS,
  fsCryptomat,
  fsExt4,
  fsFat
};
// Kind of an alternating schedule: normal, differential, incremental, and a
// second form of each of the last two.
enum TSchedMode : int { smNormal, smDiff, smIncr, smDiff2, smIncr2 };
// Window behaviour preferences.
enum TWindowAction : int { waDefPos, waChangeSize, waToolTips };
using TWindowActions = TSmallSet<TWindowAction>;
// Renderer of the SVG icons.
enum TSVGFactory : int { svgImage32, svgDirect2D };

// Print font style and page orientation of the printer settings.
enum TFontStyle : int { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSmallSet<TFontStyle>;
enum TPrinterOrientation : int { poPortrait, poLandscape };

// ---- Records -----------------------------------------------------------------

// Naming and keeping of older versions of files ("security copies"): one for the
// copies a backup keeps and one for the files a synchronisation keeps.
struct TSecSettings {
  TSecDirMode DirMode = sdNone;
  QString DirPrefix;
  QString DirSuffix;
  QString FileSuffix; // suffix pattern added to a kept file's name; may hold "%bdate%"
  int MaxHist = 0;    // most history copies kept
  int MinHist = 0;    // fewest history copies kept
  int AgeInWeeks = 0; // maximum age of older versions; 0 keeps all
  TSecSelections Selection;
  QChar BDateSeparator; // the character after "%bdate%" in FileSuffix, U+0000 when none

  // Finds "%bdate%" in FileSuffix without regard to case; when more than one
  // character follows it, the first of them becomes BDateSeparator, else
  // BDateSeparator becomes U+0000. Returns BDateSeparator.
  QChar GetBDateSeparator();

  bool operator==(const TSecSettings &) const = default;
};

// Counters of an alternating schedule of full, differential and incremental
// backups: step mode, last cycle, current cycle, weekly cycle, number of cycles,
// full-backup cycle.
struct TSchedule {
  int StepMode = 0;
  int LastZyk = 0;
  int AktZyk = 0;
  int WeekZyk = 0;
  int NumZyk = 0;
  int FullZyk = 0;
  TSchedMode SchedMode = smNormal;

  bool operator==(const TSchedule &) const = default;
};

// One automatic backup of the main program (up to 16): how and when it
// starts, its task file and its alternating schedule.
struct TAutoTask {
  TAutoStart BuProcess = asNone;
  quint32 WeekDay = 0;            // bit 0 Monday .. bit 6 Sunday
  double NextTime = 0;            // TDateTime of the next start (the time of day for daily starts)
  double LastTime = 0;            // TDateTime of the last run's start
  QString TaskName;               // task file name without folder and extension
  QString TaskPath;               // full task file name
  TSchedule SchedProps;           // alternating full/differential/incremental cycle
  int ThPr = 3;                   // worker priority of its runs (3 normal)
  TInteraction AutoEnd = iaDelay; // how its runs show themselves
  int ErrStatus = 0;              // exit code of its last run
  bool RunIfMissed = true;        // run at the next log-on when a start was missed

  bool operator==(const TAutoTask &) const = default;
};

// Whether a schedule needs the program running to start it (at a time of
// day, at the end of the session, on a week day, on request): a program
// that ends leaves it waiting until the next log-on.
bool WaitsForRunningProgram(const TAutoTask &task);

// A window position that survives changes of monitor and resolution.
struct TFormPos {
  int xprim = 0;
  int xmult = 0;
  int yprim = 0;
  int ymult = 0;
  int w = 0;
  int h = 0;
  int wdiff = 0;
  int dpi = 0;

  bool operator==(const TFormPos &) const = default;
};

// A date rule, used for the deletion of old logs. Mode: 0 a fixed date, 1 days,
// 2 weeks, 3 months, 4 years; Count: units back; Auto: 1 on demand, 2
// automatically at start; Date: days since 1899-12-30.
struct TDateSelection {
  int Mode = 0;
  int Count = 0;
  int Auto = 0;
  double Date = 0;

  bool operator==(const TDateSelection &) const = default;
};

// A date-time format for the names of kept copies and the wildcard mask that
// recognises names made with it.
struct TFileDateFormat {
  QString Fmt;
  QString Mask;

  bool operator==(const TFileDateFormat &) const = default;
};

// The proxy of the update check. Password is held in plain text in memory only.
struct TProxyParams {
  bool UseProxy = false;
  QString Server;
  QString Username;
  QString Password;
  int Port = 80;

  bool operator==(const TProxyParams &) const = default;
};

struct TMargins {
  int Left = 200;
  int Top = 150;
  int Right = 100;
  int Bottom = 150;

  bool operator==(const TMargins &) const = default;
};

// Printing of logs and texts; read by the other programs of the suite too.
struct TPrinterSettings {
  QString PrtName;  // empty: no printer chosen
  TMargins Margins; // in 0.1 mm
  int Feed = 0;     // not used by the viewer, not stored
  QString FontName = QStringLiteral("Courier New");
  int FontSize = 10; // points
  TFontStyles FontStyle;
  TPrinterOrientation Orientation = poPortrait;

  bool operator==(const TPrinterSettings &) const = default;
};

// The file types copied without compression unless the user changes the list.
inline constexpr char DefaultNoCompress[] =
    "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,"
    "odt,otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx";

// The program preferences. A value-initialised record holds the initial values
// of a new installation (see InitDefaultSettings for the one value that depends
// on the interface language).
struct TKlCopySettings {
  QString NoCompress = QString::fromLatin1(DefaultNoCompress); // comma text of types
  int CompMode = 1;           // new tasks: 0 no compression, 1 zip, 2 gzip
  int BufferSize = 4194304;   // bytes
  int FTPBufferSize = 262144; // bytes

  bool operator==(const TKlCopySettings &) const = default;
};

struct TKlSecCopySettings {
  QString BakPrefix = QStringLiteral("~");
  QString SyncPrefix = QStringLiteral("_");
  QString BakSuffix = QStringLiteral("bak");
  QString SyncSuffix = QStringLiteral("sync");
  int FileDateFormat = 0; // index into FileDateFormats; set through SetFileDateFormat

  bool operator==(const TKlSecCopySettings &) const = default;
};

struct TKlViewSettings {
  TWindowActions WindowActions; // change notice of the preferences dialog, not stored
  bool SizeProgress = false;
  bool InstantShowTask = false;
  bool StatusOnTop = false;
  bool PlaySound = true;
  bool ShowNotifications = true;
  bool ShowToolTips = true;
  bool DarkMode = false;
  int ViewStyle = 0;         // icon style in bits 0-3; +16 when fixed by the command line
  int AutoWaitTime = 5;      // seconds
  int ComBgCol = 0x00A0FFFF; // colour value: red in the low byte, then green, then blue
  int ComFgCol = 0x000000FF;
  QString CustomCols;
  TSVGFactory SvgFactory = svgImage32;

  bool operator==(const TKlViewSettings &) const = default;
};

struct TKlStartSettings {
  bool NoSplashScreen = false;
  bool FailNotification = true;
  bool ScanOnStart = true;
  bool UpdateChg = false; // change notice of the preferences dialog, not stored
  bool CheckUpdates = true;
  bool ForceUpdate = false;
  TProxyParams ProxySettings;
  int StartupDelay = 10; // seconds

  bool operator==(const TKlStartSettings &) const = default;
};

struct TKlShutdownSettings {
  TDownMode DownMode = dmShutdown;
  bool LockComputer = false;
  int ShutdownDelay = 0; // seconds

  bool operator==(const TKlShutdownSettings &) const = default;
};

struct TKlLogSettings {
  int LogMode = 57;   // bit field: level in bits 0-1, options above
  int LogSize = 1000; // kB
  bool DecimalSizes = false;
  QString MailLogPrefix = QStringLiteral("KL");
  TDateSelection LogDelSettings;

  bool operator==(const TKlLogSettings &) const = default;
};

struct TKlOtherSettings {
  QString DefaultTask;
  QString DefDriveId = QStringLiteral("Drv?");
  int MinPwdLength = 8;
  int MaxWaitTime = 2; // seconds
  bool ContextMenu = false;
  bool UseWizard = true;
  bool VssLog = false;
  bool SMTPLog = false;

  bool operator==(const TKlOtherSettings &) const = default;
};

struct TKlDirectories {
  QString TaskDir; // empty: the default task folder
  QString LogDir;  // empty: the settings folder
  QString TempDir; // empty: the program's temporary folder
  TIniLoc IniLoc = ilNormal;
  bool UseTaskDir = true;
  bool UseLogDir = true;
  bool UseTempDir = true;

  bool operator==(const TKlDirectories &) const = default;
};

struct TKlSettings {
  TKlCopySettings CopySettings;
  TKlSecCopySettings SecCopySettings;
  TKlViewSettings ViewSettings;
  TKlStartSettings StartSettings;
  TKlShutdownSettings ShutdownSettings;
  TPrinterSettings PrinterSettings;
  TKlLogSettings LogSettings;
  TKlOtherSettings OtherSettings;
  TKlDirectories Directories;

  bool operator==(const TKlSettings &) const = default;
};

// ---- Tables ------------------------------------------------------------------

// The formats of dated names of kept copies, by index.
inline const std::array<TFileDateFormat, 3> FileDateFormats = {{
    {QStringLiteral("yyyy-mm-dd-hh-nn"), QStringLiteral("\?\?\?\?-\?\?-\?\?-\?\?-\?\?")},
    {QStringLiteral("yyyy-mm-dd_hh-nn"), QStringLiteral("\?\?\?\?-\?\?-\?\?_\?\?-\?\?")},
    {QStringLiteral("yyyymmdd_hhnn"), QStringLiteral("\?\?\?\?\?\?\?\?_\?\?\?\?")},
}};

// Placeholders of the command lines of programs run before and after a backup.
inline const std::array<QString, 10> ProgPlaceholders = {
    QStringLiteral("%taskname%"), QStringLiteral("%dest%"),     QStringLiteral("%zipname%"),
    QStringLiteral("%sysdir%"),   QStringLiteral("%taskdir%"),  QStringLiteral("%progpath%"),
    QStringLiteral("%username%"), QStringLiteral("%password%"), QStringLiteral("%logfile%"),
    QStringLiteral("%status%")};
// Placeholders of log file names.
inline const std::array<QString, 10> LogPlaceholders = {
    QStringLiteral("%date%"),         QStringLiteral("%time%"), QStringLiteral("%yaw%"),
    QStringLiteral("%yam%"),          QStringLiteral("%year%"), QStringLiteral("%username%"),
    QStringLiteral("%computername%"), QStringLiteral("%dest%"), QStringLiteral("%drive%"),
    QStringLiteral("%volume%")};
// Short codes of the programs that start a run, by caller number: none, the
// task scheduler, KlMailBackup, KlStarter, KlPlaner.
inline const std::array<QString, 5> StartAppCodes = {QString(), QStringLiteral("TS"),
                                                     QStringLiteral("MB"), QStringLiteral("ST"),
                                                     QStringLiteral("PL")};

// ---- Functions ---------------------------------------------------------------

// Index 0 to 2: FileDateFormat := index and the program's current dated-name
// format (TProgramContext::CurFileDateFormat) := that row. Any other index
// changes nothing.
void SetFileDateFormat(TKlSecCopySettings &settings, int index);

// The program's date and time formats for the locale of the interface language:
// TProgramContext::ProgFormatSettings := locale; a 12-hour clock gives the time
// formats "hh:nn am/pm" and "hh:nn:ss am/pm", a 24-hour clock "hh:nn" and
// "hh:nn:ss" (TimePattern is "HH:mm" for both); dates ordered month-day-year
// give "MM/dd/yyyy", day-month-year "dd.MM.yyyy", any other "yyyy-MM-dd" for
// DatePattern and DateFormat.
void InitLocaleFormats(const QLocale &locale);

// The run result of a result of the progress window, with the flag 256 (the
// user asked for the log) ignored: 7 brError, 9 brShutdown, 10 brLogOff, 11
// brStandby, 12 brHibernate, 13 brRepeat, anything else brOK.
TBuResult ResultToBuResult(int code);

// Weekday names of the default locale for day 1 = Monday ... 7 = Sunday; empty
// for any other day.
QString GetLongDayName(int day);
QString GetShortDayName(int day);

} // namespace kelbrin
