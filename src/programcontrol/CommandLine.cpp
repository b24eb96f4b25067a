/*
 * Turns the arguments of one start into a TCommandLine and answers questions about it, such as
 * which job to run, which end action follows and whether windows show. ReadArgumentItems does the
 * file access and yields items; EvaluateItems, FlatArguments and ScanItems then work on these
 * items without opening a file again. ParseCommandArg sends each argument through the option
 * tables in a fixed order, and the table entries write straight into the TCommandLine. Bad input
 * does not stop the parse: it is collected in Problems or MissingArgumentFiles for the caller.
 * Later arguments overwrite the fields of earlier ones, so the order of evaluation matters.
 */
#include "programcontrol/CommandLine.h"

#include "foundation/AnsiText.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

namespace kelbrin {

namespace {

// Argument files larger than this are no argument files.
constexpr qint64 MaxArgumentFileSize = 1024 * 1024;

QString Word(const char *text) {
  return QString::fromLatin1(text);
}

// arg is "word:value" for an abbreviation of word.
bool HasValueFor(const QString &arg, const char *word) {
  // ReadOptionValue works on its argument and leaves the value in it (TryOption uses it that way),
  // so it gets a copy and the caller's text stays whole.
  QString value = arg;
  return ReadOptionValue(value, Word(word));
}

QString DecodeArgumentText(const QByteArray &bytes) {
  // The marks are tested before the fallback and cut off (3 bytes for UTF-8, 2 for UTF-16); a mark
  // left in would become part of the first argument and spoil its "/" or "-".
  if (bytes.startsWith("\xEF\xBB\xBF"))
    return QString::fromUtf8(bytes.mid(3));
  if (bytes.startsWith("\xFF\xFE")) {
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    return decoder(bytes.mid(2));
  }
  if (bytes.startsWith("\xFE\xFF")) {
    QStringDecoder decoder(QStringDecoder::Utf16BE);
    return decoder(bytes.mid(2));
  }
  return Utf8OrAnsi(bytes);
}

// The line without its comment: a ";" at the start or after a blank or tab.
QString CutComment(const QString &line) {
  // Only the character just before the ";" counts: "a;b ;c" gives "a;b ", since the first ";"
  // follows a letter. The blank left at the end is removed by ReadArgumentFile.
  for (qsizetype i = 0; i < line.size(); ++i) {
    if (line.at(i) == u';' && (i == 0 || line.at(i - 1) == u' ' || line.at(i - 1) == u'\t'))
      return line.left(i);
  }
  return line;
}

using TFlagAction = std::function<void(TCommandLine &)>;
// False when the value is none the option knows (nothing is set then).
using TValueAction = std::function<bool(TCommandLine &, const QString &)>;

// One row of an option table. A row fills either Flag or Value: TryOption looks at Flag first, so
// a row with both would never get its value read. A row whose Value can return false also needs
// Takes, which goes into the message; AnyText rows accept everything and leave it null.
struct TOption {
  const char *Word;
  TFlagAction Flag;   // a flag entry
  TValueAction Value; // a value entry
  // What a value entry takes, for the message on a value it does not know.
  const char *Takes = nullptr;
};

// A value option that takes any text.
TValueAction AnyText(void (*set)(TCommandLine &, const QString &)) {
  // The lambda holds its own copy of the function pointer, so it stays valid in the table after
  // this call has returned. Returning true means such an option never records a problem.
  return [set](TCommandLine &c, const QString &v) {
    set(c, v);
    return true;
  };
}

// The integer in front of the first blank (what ReadOptionNumber reads).
bool IsOptionNumber(const QString &value) {
  // An empty value or one with a leading blank has an empty first section and is refused; "12 x"
  // passes as 12.
  bool ok = false;
  (void)value.section(u' ', 0, 0).toLongLong(&ok);
  return ok;
}

// The case numbers are positions in the word list, so list and cases must change together. The
// first word that fits wins: "h" is hybrid and "hi" hibernate, "lo" is still lockdown and "log"
// logoff. The last two words set SuspendMode and leave LogOffMode, and with it DownTask(), as it
// was.
bool SetEndMode(TCommandLine &cmd, const QString &value) {
  switch (MatchOptionValue(value, {"shutdown", "lockdown", "logoff", "hybrid", "restart",
                                   "poweroff", "idleoff", "standby", "hibernate"})) {
  case 0:
    cmd.LogOffMode = dmShutdown;
    break;
  case 1:
    cmd.LogOffMode = dmShutdown;
    cmd.LockDown = true;
    break;
  case 2:
    cmd.LogOffMode = dmLogOff;
    break;
  case 3:
    cmd.LogOffMode = dmHybrid;
    break;
  case 4:
    cmd.LogOffMode = dmRestart;
    break;
  case 5:
    cmd.LogOffMode = dmPowerOff;
    break;
  case 6:
    cmd.LogOffMode = dmIdleOff;
    break;
  case 7:
    cmd.SuspendMode = smStandby;
    break;
  case 8:
    cmd.SuspendMode = smHibernate;
    break;
  default:
    return false;
  }
  return true;
}

// Days since 30 December 1899, the zero day of TDateTime, so 1 January 1900 is 2. ReadOptionDate
// counts from the same day, which lets ReadTimePeriod mix both values.
double Today() {
  return double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}

// The options whose action does more than set one field.
void SetPortable(TCommandLine &c) {
  // Fills only what is still empty, and the explicit options overwrite without asking. So "ini",
  // "taskdir" and "logdir" win over the portable defaults whether they stand before or after
  // "portable".
  c.IsPortable = true;
  if (c.IniName.isEmpty()) {
    c.IniName =
        QStringLiteral("%progpath%/") + ProgramContext().ProgramName + QStringLiteral(".ini");
    c.IniOption = c.IniName;
  }
  if (c.DirName.isEmpty())
    c.DirName = QStringLiteral("%progpath%/tasks");
  if (c.LDir.isEmpty())
    c.LDir = QStringLiteral("%progpath%/logs");
}

bool SetSuspendMode(TCommandLine &c, const QString &v) {
  // As in the other setters of this kind, -1 leaves the field untouched and makes TryOption record
  // the problem.
  const int i = MatchOptionValue(v, {"standby", "hibernate"});
  if (i >= 0)
    c.SuspendMode = i == 0 ? smStandby : smHibernate;
  return i >= 0;
}

bool SetStartCaller(TCommandLine &c, const QString &v) {
  // The words stand in the order of TStartCaller without scaNone, hence the + 1: "klstarter" is
  // index 2 and becomes 3, scaKlStarter. "klm" still means klmailbackup; klmon needs at least
  // "klmo".
  const int i =
      MatchOptionValue(v, {"scheduler", "klmailbackup", "klstarter", "klplaner", "klmon"});
  if (i >= 0)
    c.StartCaller = i + 1;
  return i >= 0;
}

bool SetSpeed(TCommandLine &c, const QString &v) {
  // There is no word for the normal priority 3: it is the default, and GetRunTasksOptionList
  // writes no speed option for it.
  const int i = MatchOptionValue(v, {"fast", "slow"});
  if (i >= 0)
    c.BuThPr = i == 0 ? 4 : 1;
  return i >= 0;
}

bool SetStatusStyle(TCommandLine &c, const QString &v) {
  const int i = MatchOptionValue(v, {"normal", "behind", "ontop"});
  if (i >= 0)
    c.StatusStyle = i == 0 ? ssNormal : i == 1 ? ssBehind : ssOnTop;
  return i >= 0;
}

bool SetBackupMode(TCommandLine &c, const QString &v) {
  // The + 1 below keeps 0 for a start without this option, so "incremental", index 2, is stored as
  // 3.
  const int i = MatchOptionValue(v, {"full", "differential", "incremental"});
  if (i >= 0)
    c.BuM = i + 1;
  return i >= 0;
}

// "delay" is the word the suite itself writes for iaDelay (its parallel
// children); another word is none a prompt mode knows.
bool SetPromptMode(TCommandLine &c, const QString &v) {
  // This order differs from the prompts array in GetRunTasksOptionList, which is indexed by the
  // enum value. Here the cases map each word by hand, so the two lists need the same words but not
  // the same order.
  switch (MatchOptionValue(v, {"wait", "quiet", "error", "silent", "delay"})) {
  case 0:
    c.InterActiveMode = iaPrompt;
    break;
  case 1:
    c.InterActiveMode = iaQuiet;
    break;
  case 2:
    c.InterActiveMode = iaErrorPrompt;
    break;
  case 3:
    c.InterActiveMode = iaQuietError;
    break;
  case 4:
    c.InterActiveMode = iaDelay;
    break;
  default:
    return false;
  }
  return true;
}

void SetUser(TCommandLine &c, const QString &v) {
  // Splits at the first colon, so a password may hold colons itself: "name:a:b" gives the user
  // "name" and the password "a:b". The password is kept unaltered, because SecretOffsetInArgument
  // finds it again as the tail of the argument. Without a colon, a password from an earlier "user"
  // option is cleared.
  const qsizetype colon = v.indexOf(u':');
  c.User = colon < 0 ? v : v.left(colon);
  c.Pwd = colon < 0 ? QString() : v.mid(colon + 1);
}

// Seconds, or with "M" minutes, with "R" a random part of them ("10", "2M",
// "5MR"): digits, then at most two of these letters.
bool IsDelayValue(const QString &value) {
  // Checks the form before ReadDelay runs, as that function refuses nothing: it would read "5X" as
  // 5 and "x" as 0. Here "5X" fails on its letter and "M" on its missing digits, while "5rm"
  // passes because the text is put in capitals first.
  const QString text = value.trimmed().toUpper();
  qsizetype digits = 0;
  while (digits < text.size() && IsDigitChar(text.at(digits)))
    ++digits;
  if (digits == 0)
    return false;
  const QString letters = text.mid(digits);
  return letters.size() <= 2 && std::all_of(letters.begin(), letters.end(),
                                            [](QChar ch) { return ch == u'M' || ch == u'R'; });
}

// A number option: ReadOptionNumber's value, refused when it is no number
// or below minimum.
TValueAction NumberOption(int TCommandLine::*field, int defaultValue, int minimum = INT_MIN) {
  // The member pointer lets one check serve several int fields. The field is written only after
  // both tests, so a refused value leaves its default; with minimum 0, "-1" is refused. INT_MIN as
  // minimum switches the range test off, since no int lies below it.
  return [field, defaultValue, minimum](TCommandLine &c, const QString &v) {
    if (!IsOptionNumber(v) || ReadOptionNumber(v, defaultValue) < minimum)
      return false;
    c.*field = ReadOptionNumber(v, defaultValue);
    return true;
  };
}

bool SetTimePeriod(TCommandLine &c, const QString &v) {
  // Read into a local first, so an invalid text leaves the period set by an earlier option in
  // place. An empty value is accepted and yields mode tmOff.
  const TTimePeriod period = ReadTimePeriod(v, Today());
  if (period.Mode == tmError)
    return false;
  c.TimePeriod = period;
  return true;
}

// Built once on the first call and then only read; ValueOptionWithoutValue hands out pointers into
// it. The row order is part of the command syntax: value rows match only with a ":", so "/s"
// passes over "suspend" and means "sched", while "/s:standby" is "suspend". "/no" is "noaction",
// and "no-progress" needs "/no-". A new row placed above others can take over abbreviations that
// existing shortcuts use.
const std::vector<TOption> &OptionTable() {
  static const std::vector<TOption> table = {
      {"portable", SetPortable, {}},
      {"end",
       {},
       SetEndMode,
       "shutdown, lockdown, logoff, hybrid, restart, poweroff, idleoff, standby, hibernate"},
      {"retard", [](TCommandLine &c) { c.EndWait = true; }, {}},
      {"suspend", {}, SetSuspendMode, "standby, hibernate"},
      {"sched", [](TCommandLine &c) { c.StartCaller = scaScheduler; }, {}},
      {"startapp", {}, SetStartCaller, "scheduler, klmailbackup, klstarter, klplaner, klmon"},
      {"speed", {}, SetSpeed, "fast, slow"},
      {"ini", {}, AnyText([](TCommandLine &c, const QString &v) {
         // Both forms are kept: the expanded name for use as a file, and the text as written for
         // StartOptionsOf.
         c.IniName = ExpandEnvVars(v);
         c.IniOption = v;
       })},
      {"zipname", {}, AnyText([](TCommandLine &c, const QString &v) {
         c.AltZip = ExpandEnvVars(v);
       })},
      // An empty folder is a script's unset variable, never the default.
      {"taskdir",
       {},
       [](TCommandLine &c, const QString &v) {
         if (v.trimmed().isEmpty())
           return false;
         c.DirName = ExpandEnvVars(v);
         return true;
       },
       "a folder"},
      {"backupdir", {}, AnyText([](TCommandLine &c, const QString &v) {
         c.SubDir = ExpandEnvVars(v);
       })},
      {"directory", {}, AnyText([](TCommandLine &c, const QString &v) {
         c.SDir = ExpandEnvVars(v);
         // Makes the option a job of its own: StartRequestOf then answers BackupTasks without
         // "force". If "verify", "clean" or "restore" is given too, that tool job wins in either
         // order, as it is tested before ForceTask there.
         c.ForceTask = true;
       })},
      {"tempdir", {}, AnyText([](TCommandLine &c, const QString &v) {
         c.TDir = ExpandEnvVars(v);
       })},
      {"delay",
       {},
       [](TCommandLine &c, const QString &v) {
         // Tested first because ReadDelay turns a text without digits into 0 instead of reporting
         // it.
         if (!IsDelayValue(v))
           return false;
         c.StartDelay = ReadDelay(v);
         return true;
       },
       "seconds, M for minutes, R for a random delay (10, 2M, 5MR)"},
      {"timeslot",
       {},
       SetTimePeriod,
       "yyyymmdd[-yyyymmdd], +yyyymmdd, -yyyymmdd, Tyyyymmdd, D<days>, O<days>, U or ?, "
       "after C or B for the time of creation or both"},
      {"gap", {}, SetTimePeriod, "the values of timeslot"},
      {"status", {}, SetStatusStyle, "normal, behind, ontop"},
      {"wait",
       {},
       NumberOption(&TCommandLine::PromptWaitTime, 5, 0),
       "a number of seconds (0 or more)"},
      {"xinst", {}, NumberOption(&TCommandLine::KlInstance, 0), "a number"},
      {"mode", {}, SetBackupMode, "full, differential, incremental"},
      // The language chosen at the start (StartOptionsOf).
      {"lang", {}, AnyText([](TCommandLine &c, const QString &v) { c.LangCode = v.trimmed(); })},
      {"logmode", {}, NumberOption(&TCommandLine::Pm, 0), "a number"},
      {"logdir", {}, AnyText([](TCommandLine &c, const QString &v) { c.LDir = ExpandEnvVars(v); })},
      {"noaction", [](TCommandLine &c) { c.AllowAction = false; }, {}},
      {"erractions",
       {},
       [](TCommandLine &c, const QString &v) {
         if (!IsOptionNumber(v))
           return false;
         // NumberOption cannot serve here, since it takes a pointer to an int member and this
         // field is a quint32 of bits.
         c.NoActionOnError = quint32(ReadOptionNumber(v, 0));
         return true;
       },
       "a number (bits: 1, 2, 4, 8, 16)"},
      {"edit", [](TCommandLine &c) { c.DoEdit = true; }, {}},
      {"prompt", {}, SetPromptMode, "wait, quiet, error, silent, delay"},
      {"quiet", [](TCommandLine &c) { c.InterActiveMode = iaQuiet; }, {}},
      {"hide", [](TCommandLine &c) { c.NoSplash = true; }, {}},
      {"nosound", [](TCommandLine &c) { c.SoundOn = false; }, {}},
      {"noupdate", [](TCommandLine &c) { c.UpdateCheck = false; }, {}},
      {"dark", [](TCommandLine &c) { c.UseDarkMode = true; }, {}},
      {"stay", [](TCommandLine &c) { c.StayRun = true; }, {}},
      {"disable", [](TCommandLine &c) { c.NoAutoMenu = true; }, {}},
      {"parallel", [](TCommandLine &c) { c.BuParallel = true; }, {}},
      {"progress", [](TCommandLine &c) { c.Progress = tpOn; }, {}},
      {"no-progress", [](TCommandLine &c) { c.Progress = tpOff; }, {}},
      {"user", {}, AnyText(SetUser)},
  };
  return table;
}

// The six job kinds exclude one another: the last one given wins.
bool ParseJobKind(TCommandLine &c, const QString &arg) {
  // The six words differ in their first letter, so one argument fits at most one of them. After a
  // match all six flags are written anew, which clears the kind set by an earlier argument;
  // without a match none is touched.
  static const char *const words[] = {"auto", "showlog", "force", "clean", "verify", "restore"};
  bool any = false;
  for (const char *w : words)
    any = any || MatchesOption(arg, Word(w));
  if (!any)
    return false;
  c.StartTask = MatchesOption(arg, Word("auto"));
  c.ProtTask = MatchesOption(arg, Word("showlog"));
  c.ForceTask = MatchesOption(arg, Word("force"));
  c.CleanTask = MatchesOption(arg, Word("clean"));
  c.VerifyTask = MatchesOption(arg, Word("verify"));
  c.RestTask = MatchesOption(arg, Word("restore"));
  return true;
}

// Rows tried after the job kinds, so that those keep the shorter forms: "/res" and "/rest" mean
// "restore", and "reset" needs "/rese". "retain" also stands behind "retard" and needs "/retai".
const std::vector<TOption> &LateOptionTable() {
  static const std::vector<TOption> table = {
      {"repldrive", {}, AnyText([](TCommandLine &c, const QString &v) { c.ReplSDrv = v; })},
      {"retain", [](TCommandLine &c) { c.DelTemp = false; }, {}},
      {"reset", [](TCommandLine &c) { c.ResetForm = true; }, {}},
  };
  return table;
}

// Words this parser leaves to others: "lang" and "design" (read at the
// start), "elevate" (the early look), and the options of the suite's other
// programs, which a shared argument file or shortcut may hold ("dir",
// "zip", "path", "interactive", "exclude", "close").
bool IsOtherReadersOption(const QString &arg) {
  // Asked after this parser's own words have had their chance. A match makes ParseCommandArg
  // return without setting a field or recording a problem; otherwise a shared argument file would
  // be reported as faulty.
  static const char *const words[] = {"design", "elevate",     "dir",     "zip",
                                      "path",   "interactive", "exclude", "close"};
  for (const char *w : words)
    if (MatchesOption(arg, Word(w)) || HasValueFor(arg, w))
      return true;
  return false;
}

// A value entry whose word the argument names without a value.
const TOption *ValueOptionWithoutValue(const QString &arg) {
  // Serves the wording of the message only. Both tables are searched in the order of parsing, so
  // "/mode" names the same row that "/mode:full" would have used. An argument with a ":" is left
  // out, because it does have a value and its word is what is unknown.
  for (const auto *table : {&OptionTable(), &LateOptionTable()})
    for (const TOption &option : *table)
      if (option.Value && !arg.contains(u':') && MatchesOption(arg, Word(option.Word)))
        return &option;
  return nullptr;
}

// Tries one entry; true when it matched (and acted, or recorded that its
// value is none it knows).
bool TryOption(TCommandLine &cmd, const TOption &option, const QString &arg,
               const QString &argument) {
  // arg is the text without its option sign and is used for matching; argument is the text as
  // typed and is used for the message.
  if (option.Flag) {
    if (!MatchesOption(arg, Word(option.Word)))
      return false;
    option.Flag(cmd);
    return true;
  }
  QString value = arg;
  if (!ReadOptionValue(value, Word(option.Word)))
    return false;
  // A refused value still counts as a match. If this returned false, later rows would try the
  // argument too, and it could end up reported as an unknown option. "/mode:bogus" thus gives one
  // problem that lists full, differential and incremental.
  if (!option.Value(cmd, value))
    cmd.Problems.push_back(
        {"\"%s\": the option \"%s\" takes %s", {argument, Word(option.Word), Word(option.Takes)}});
  return true;
}

} // namespace

// Returns at the first fit, so of two words with a common beginning the earlier one owns the short
// form. Callers turn the index into an enum value or a case, which ties the order of words to
// their code.
int MatchOptionValue(const QString &value, std::initializer_list<const char *> words) {
  int index = 0;
  for (const char *w : words) {
    if (MatchesOption(value, Word(w)))
      return index;
    ++index;
  }
  return -1;
}

int ReadOptionNumber(const QString &value, int defaultValue) {
  QString rest = value;
  // Read as 64 bits and then checked against the range of int, so a number too large gives
  // defaultValue instead of a cut-off one. rest is a copy because ReadNextInt works on the text it
  // is given.
  const qint64 n = ReadNextInt(rest, u' ', defaultValue);
  return n < INT_MIN || n > INT_MAX ? defaultValue : int(n);
}

bool ReadArgumentFile(const QString &name, const QString &settingsFolder, QStringList &lines) {
  // Emptied before anything can fail: FlatArguments adds the lines of unread files too and relies
  // on there being none.
  lines.clear();
  QString fileName = name;
  // The current folder comes first; the settings folder is only a second place for a relative name
  // that was not found. An empty settingsFolder switches this step off, as in the first reading of
  // a start.
  if (!QFileInfo::exists(fileName) && !IsAbsolutePath(fileName) && !settingsFolder.isEmpty())
    fileName = JoinPath(settingsFolder, fileName);
  QFile file(fileName);
  const QFileInfo info(fileName);
  // Folders and other things that are no plain files are refused, and the size is checked before
  // opening, so readAll below is not asked for a huge file.
  if (!info.isFile() || info.size() > MaxArgumentFileSize || !file.open(QIODevice::ReadOnly))
    return false;
  const QString text = DecodeArgumentText(file.readAll());
  for (QString line : text.split(u'\n')) {
    // The comment goes first and the blanks after it, so the blank in front of a ";" disappears
    // too. Trimming also removes the carriage return that splitting at line feeds leaves in files
    // with Windows line ends.
    line = CutComment(line).trimmed();
    if (!line.isEmpty())
      lines.append(line);
  }
  return true;
}

void AppendTaskItem(QString &cmdTasks, const QString &item) {
  // The comma goes in front of each item but the first, so the text has none at its end. "Daily"
  // and then "My Job" give Daily,"My Job", which SplitTaskList takes apart again.
  if (!cmdTasks.isEmpty())
    cmdTasks += u',';
  cmdTasks += QuoteIfContains(item, {u' ', u','});
}

QStringList SplitTaskList(const QString &cmdTasks) {
  QStringList items;
  QString rest = cmdTasks;
  // Each pass takes one item off the front of rest, and the loop ends when only blanks are left.
  // Empty items are dropped, so "a,,b" gives two.
  while (!rest.trimmed().isEmpty()) {
    const QString item = ReadNextQuotedItem(rest, u',');
    if (!item.isEmpty())
      items.append(item);
  }
  return items;
}

// The stages run in a fixed order and the first that accepts the argument ends the search: task
// name, main table, job kinds, late table, words of other programs, and last a problem. Moving a
// stage changes what abbreviations mean. No file is opened here, so SecretOffsetInArgument can
// call this on a throw-away TCommandLine.
void ParseCommandArg(TCommandLine &cmd, const QString &argument) {
  if (argument.isEmpty())
    return;
  QString arg = argument;
  if (!StripCmdOption(arg)) {
    // Kept as written: a relative name, with or without a folder part, lies
    // in the task folder, which is known only later.
    cmd.Tasks.append(argument);
    // Both lists must grow together, as they hold the same items. No job flag is set: a task name
    // without a job option leaves StartRequestOf at Window.
    AppendTaskItem(cmd.CmdTasks, argument);
    return;
  }
  for (const TOption &option : OptionTable())
    if (TryOption(cmd, option, arg, argument))
      return;
  if (ParseJobKind(cmd, arg))
    return;
  for (const TOption &option : LateOptionTable())
    if (TryOption(cmd, option, arg, argument))
      return;
  if (IsOtherReadersOption(arg))
    return;
  if (const TOption *option = ValueOptionWithoutValue(arg))
    cmd.Problems.push_back(
        {"\"%s\": the option \"%s\" needs a value after \":\"", {argument, Word(option->Word)}});
  else
    cmd.Problems.push_back(
        {"\"%s\" is no option of Kelbrin Backup (\"KelBackup --help\" lists them)", {argument}});
}

qsizetype SecretOffsetInArgument(const QString &argument) {
  // Runs the real parser on a scratch value, so every abbreviation of "user" it accepts is covered
  // without a second set of rules. For "/user:ab:xyz", 12 characters with a password of 3, the
  // result is 9.
  TCommandLine scratch;
  ParseCommandArg(scratch, argument);
  // The password is the tail of its option ("/user:name:password").
  if (scratch.Pwd.isEmpty() || !argument.endsWith(scratch.Pwd))
    return -1;
  return argument.size() - scratch.Pwd.size();
}

void HideArgumentSecrets(int argc, char *argv[]) {
  // Starts at 1 to leave the program name alone. This destroys the text in argv, so anything read
  // from there afterwards sees the asterisks.
  for (int i = 1; i < argc; ++i) {
    if (!argv[i])
      continue;
    const QString argument = QString::fromLocal8Bit(argv[i]);
    const qsizetype offset = SecretOffsetInArgument(argument);
    if (offset < 0)
      continue;
    // offset counts UTF-16 units but argv holds bytes, so the part before the password is encoded
    // again to measure it. In "/user:ä:xyz" the offset is 8, yet under UTF-8 the password starts
    // at byte 9.
    const size_t from = size_t(argument.left(offset).toLocal8Bit().size());
    const size_t length = std::strlen(argv[i]);
    // Bytes that could not be decoded may grow when encoded again and push from past the end; the
    // test keeps memset inside the argument. The length and the closing zero stay as they were.
    if (from < length)
      std::memset(argv[i] + from, '*', length - from);
  }
}

QString TCommandProblem::Told() const {
  if (!Text)
    return QString();
  // SafeFormat takes its values as TFormatArg, so the strings are converted here; their order must
  // follow the "%s" places in Text.
  const std::vector<TFormatArg> values(Values.begin(), Values.end());
  return SafeFormat(_(Text), values);
}

QStringList TCommandLine::ProblemTexts() const {
  QStringList texts;
  for (const TCommandProblem &problem : Problems)
    texts.append(problem.Told());
  return texts;
}

namespace {

std::vector<TArgumentItem> ReadArgumentItems(const QStringList &args,
                                             const QString &settingsFolder) {
  std::vector<TArgumentItem> items;
  items.reserve(size_t(args.size()));
  for (const QString &arg : args) {
    // Only the leading "@" makes an item a file. Arg keeps it, so the name is taken with mid(1)
    // here, in EvaluateItems and in CommandWithSettingsFolder.
    TArgumentItem item{arg, arg.startsWith(u'@'), false, {}};
    if (item.IsFile)
      item.Read = ReadArgumentFile(arg.mid(1), settingsFolder, item.Lines);
    items.push_back(std::move(item));
  }
  return items;
}

// The options of the items in order; the list ends at the first empty
// argument.
TCommandLine EvaluateItems(const std::vector<TArgumentItem> &items) {
  TCommandLine cmd;
  for (const TArgumentItem &item : items) {
    if (item.Arg.isEmpty())
      break;
    if (!item.IsFile) {
      ParseCommandArg(cmd, item.Arg);
      continue;
    }
    if (!item.Read) {
      // The name is noted without its "@" and the evaluation goes on with the next item, so one
      // lost file does not hide the other options.
      cmd.MissingArgumentFiles.append(item.Arg.mid(1));
      continue;
    }
    // Lines go straight to ParseCommandArg, so a line "@name" inside an argument file does not
    // open a further file.
    for (const QString &line : item.Lines)
      ParseCommandArg(cmd, line);
  }
  return cmd;
}

// Every argument, argument files replaced by their lines.
QStringList FlatArguments(const std::vector<TArgumentItem> &items) {
  QStringList flat;
  for (const TArgumentItem &item : items) {
    if (item.IsFile)
      flat += item.Lines;
    else
      flat.append(item.Arg);
  }
  return flat;
}

// Works on the flat list, so options inside argument files count for the early look as well.
// startArgs may be null when only the flags are wanted; otherwise it gets each kept argument with
// a blank in front.
TStartCheck ScanItems(const std::vector<TArgumentItem> &items, QString *startArgs) {
  TStartCheck flags;
  QString passed;
  for (const QString &arg : FlatArguments(items)) {
    const QString kept = ClassifyArgument(arg, flags);
    if (!kept.isEmpty())
      passed += u' ' + kept;
  }
  if (startArgs)
    *startArgs = passed;
  return flags;
}

} // namespace

TCommandLine ParseCommandLine(const QStringList &args, const QString &settingsFolder) {
  return EvaluateItems(ReadArgumentItems(args, settingsFolder));
}

TStartOptions StartOptionsOf(const TCommandLine &cmd, const QString &programPath) {
  return MakeStartOptions(cmd.LangCode, cmd.IniOption, cmd.IsPortable, programPath);
}

TStartCommandLine ReadStartCommandLine(const QStringList &args) {
  TStartCommandLine line;
  line.Args = args;
  line.Query = GetConsoleQuery(args);
  // The settings folder is not known yet, so it is passed empty. The steps below reuse Items, and
  // each argument file is opened only once.
  line.Items = ReadArgumentItems(args, QString());
  line.Flat = FlatArguments(line.Items);
  line.Check = ScanItems(line.Items, &line.StartArgs);
  // Searches the arguments as given, not Flat, so a task named inside an argument file is not
  // found here.
  line.FirstTask = GetFirstTaskArgument(args);
  line.Cmd = EvaluateItems(line.Items);
  return line;
}

TCommandLine CommandWithSettingsFolder(const TStartCommandLine &line,
                                       const QString &settingsFolder) {
  if (line.Cmd.MissingArgumentFiles.isEmpty() || settingsFolder.isEmpty())
    return line.Cmd;
  // line is const and stays as first read; the second attempt fills a copy.
  std::vector<TArgumentItem> items = line.Items;
  bool found = false;
  for (TArgumentItem &item : items)
    if (item.IsFile && !item.Read) {
      item.Read = ReadArgumentFile(item.Arg.mid(1), settingsFolder, item.Lines);
      found = found || item.Read;
    }
  // When a file turned up, all items are evaluated again from the start. Adding only the new lines
  // at the end would let them override options that stood after the file, and would change the
  // order of Tasks.
  return found ? EvaluateItems(items) : line.Cmd;
}

int ReadDelay(const QString &value, int (*random)(int)) {
  const QString text = value.trimmed();
  int digits = 0;
  while (digits < text.size() && IsDigitChar(text.at(digits)))
    ++digits;
  bool ok = false;
  // Fails for an empty text and for digits beyond the range of int; n is then 0, which means no
  // delay.
  int n = text.left(digits).toInt(&ok);
  if (!ok)
    n = 0;
  if (digits == text.size())
    return n;
  // Two characters are enough for both letters, and their order does not matter. "2MR": n is 2,
  // "M" makes it 120, then a random number from 0 to 119 plus 1 gives 1 to 120.
  const QString suffix = text.mid(digits, 2).toUpper();
  if (suffix.contains(u'M'))
    n *= 60;
  // The test for n > 0 keeps "0R" at 0, as there is no random number below 0 to draw.
  if (suffix.contains(u'R') && n > 0)
    n = (random ? random(n) : int(QRandomGenerator::global()->bounded(n))) + 1;
  return n;
}

bool ReadOptionDate(QString &text, double &date) {
  const QString digits = text.left(8);
  // Removed before any check, so the caller's text stands behind the date field in every case.
  // date is written only on success.
  text.remove(0, 8);
  if (digits.size() < 8)
    return false;
  // Digits are tested one by one because toInt would also accept a sign, as in "+123".
  for (QChar ch : digits)
    if (!IsDigitChar(ch))
      return false;
  const QDate d(digits.left(4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt());
  // Refuses days the calendar does not have, such as 20230230.
  if (!d.isValid())
    return false;
  date = double(QDate(1899, 12, 30).daysTo(d));
  return true;
}

TTimePeriod ReadTimePeriod(const QString &value, double today) {
  // Starts from a complete default, yesterday to today by time of change, so each form below sets
  // only the parts it names.
  TTimePeriod tp;
  tp.Mode = tmOff;
  tp.TmRef = trModify;
  tp.Dat1 = today - 1;
  tp.Dat2 = today;
  tp.DayTime = 0.25;
  tp.Days = 1;
  QString text = value.trimmed();
  if (text.isEmpty())
    return tp;
  const QChar first = text.at(0).toUpper();
  if (first == u'C' || first == u'B') {
    tp.TmRef = first == u'C' ? trCreate : trBoth;
    text.remove(0, 1);
    // A "C" or "B" alone says nothing about the period and is an error; going on would also read
    // the first character of an empty text.
    if (text.isEmpty()) {
      tp.Mode = tmError;
      return tp;
    }
  }
  const QChar kind = text.at(0).toUpper();
  if (!IsDigitChar(kind)) {
    text.remove(0, 1);
    double date = 0;
    bool ok = true;
    // Each form takes the rest of the text behind its sign: "C+20240101" has lost the "C" above,
    // loses the "+" here, and ends as tmNewer with trCreate and the date in Dat1. "D7" gives
    // tmLastDays with 7 days.
    switch (kind.unicode()) {
    case u'+':
      ok = ReadOptionDate(text, tp.Dat1);
      tp.Mode = tmNewer;
      break;
    case u'-':
      ok = ReadOptionDate(text, tp.Dat2);
      tp.Mode = tmOlder;
      break;
    case u'T':
      ok = ReadOptionDate(text, date);
      tp.Dat1 = date;
      tp.Mode = tmToday;
      break;
    case u'D':
    case u'O':
      tp.Days = text.trimmed().toInt(&ok);
      tp.Mode = kind == u'D' ? tmLastDays : tmPrevDays;
      break;
    case u'U':
      tp.Mode = tmUpdate;
      break;
    default:
      tp.Mode = tmPrompt;
      break;
    }
    // The cases set their mode even when the date or number was bad, so the error has to be
    // written after the switch.
    if (!ok)
      tp.Mode = tmError;
    return tp;
  }
  tp.Mode = tmSpan;
  if (!ReadOptionDate(text, tp.Dat1)) {
    tp.Mode = tmError;
    return tp;
  }
  // One date alone means that single day, so both ends are equal.
  if (text.isEmpty()) {
    tp.Dat2 = tp.Dat1;
    return tp;
  }
  // Drops the character between the dates: for "20240101-20240131" the text is now "-20240131",
  // and the second date follows it.
  text.remove(0, 1);
  if (!ReadOptionDate(text, tp.Dat2))
    tp.Mode = tmError;
  return tp;
}

TStartRequest StartRequestOf(const TCommandLine &cmd) {
  // The order of the tests is the precedence. With "auto" and "end:shutdown" together, DownTask()
  // is found before StartTask, so the start is BackupTasks and not AutoBackups.
  TStartRequest request;
  if (cmd.ProtTask) {
    request.Kind = TStartKind::ShowLog;
  } else if (cmd.CleanTask || cmd.VerifyTask || cmd.RestTask) {
    request.Kind = TStartKind::ToolJobs;
    request.Tool = cmd.CleanTask ? taCleanup : cmd.VerifyTask ? taVerify : taRestore;
  } else if (cmd.ForceTask || cmd.DownTask()) {
    request.Kind = TStartKind::BackupTasks;
  } else if (cmd.StartTask) {
    request.Kind = TStartKind::AutoBackups;
  }
  return request;
}

int GetEndAction(const TCommandLine &cmd) {
  // "noaction" comes first and cancels whatever end was asked for. After it, an end mode outranks
  // standby and hibernate if both were given; every end mode except log off counts as 1.
  if (!cmd.AllowAction)
    return 0;
  if (cmd.DownTask())
    return cmd.LogOffMode == dmLogOff ? 2 : 1;
  if (cmd.SuspendMode == smStandby)
    return 3;
  if (cmd.SuspendMode == smHibernate)
    return 4;
  return 0;
}

QString StartOptionsText(TStartCheck flags) {
  // The mask keeps the number within four digits, and the width of 4 fills up with zeros. A job
  // with an end mode has bits 0 and 4 set and shows "0011".
  return _("Startoptions: ") +
         QStringLiteral("%1").arg(flags.ToInt() & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

// Adds to flags without clearing them, so one set can collect a whole command line. Task names and
// empty arguments come back unchanged and set nothing.
QString ClassifyArgument(const QString &argument, TStartCheck &flags) {
  QString arg = argument;
  if (argument.isEmpty() || !StripCmdOption(arg))
    return argument;
  static const char *const jobWords[] = {"force", "clean", "restore", "verify", "showlog"};
  for (const char *w : jobWords)
    if (MatchesOption(arg, Word(w))) {
      flags.Include(scJob);
      break;
    }
  if (MatchesOption(arg, Word("auto")))
    flags.Include(scAuto);
  else if (MatchesOption(arg, Word("edit")))
    flags.Include(scEdit);
  else if (HasValueFor(arg, "ini") || MatchesOption(arg, Word("portable")))
    flags.Include(scIni);
  else if (HasValueFor(arg, "end"))
    flags.Include(scEnd);
  else if (HasValueFor(arg, "directory"))
    flags.Include(scJob);
  else if (MatchesOption(arg, Word("elevate"))) {
    // The empty result makes ScanItems leave the word out of the arguments it passes on. "edit" is
    // tested earlier, so "/e" is "edit" and this option needs "/el".
    flags.Include(scElevate);
    return QString();
  }
  return argument;
}

TStartCheck ScanCommandLine(const QStringList &args, QString *startArgs) {
  return ScanItems(ReadArgumentItems(args, QString()), startArgs);
}

QString GetFirstTaskArgument(const QStringList &args) {
  // Empty arguments are skipped here and do not end the search.
  for (const QString &arg : args)
    if (!arg.isEmpty() && !arg.startsWith(u'@') && !IsCmdOption(arg))
      return arg;
  return QString();
}

QStringList GetRunTasksOptionList(int priority, TInteraction interaction, int startApp) {
  static const char *const prompts[] = {"wait", "delay", "quiet", "error", "silent"};
  static const char *const callers[] = {"scheduler", "klmailbackup", "klstarter", "klplaner",
                                        "klmon"};
  QStringList options;
  // The interaction is used as the index, so prompts must keep the order of the enum from iaPrompt
  // to iaQuietError. A value outside that range adds no option, and the child keeps its own
  // default.
  if (interaction >= iaPrompt && interaction <= iaQuietError)
    options.append(QStringLiteral("/prompt:") + Word(prompts[interaction]));
  if (priority == 4)
    options.append(QStringLiteral("/speed:fast"));
  else if (priority != 3)
    options.append(QStringLiteral("/speed:slow"));
  // The reverse of SetStartCaller: 3 writes "klstarter", which the child reads back as 3. The list
  // callers must match the words there.
  if (startApp >= 1 && startApp <= 5)
    options.append(QStringLiteral("/startapp:") + Word(callers[startApp - 1]));
  return options;
}

QString GetRunTasksOptions(int priority, TInteraction interaction, int startApp) {
  QString text;
  for (const QString &option : GetRunTasksOptionList(priority, interaction, startApp)) {
    // Relies on every option of the list having the form "/word:value". In "/prompt:quiet" the
    // colon is at 7, so the word is the 6 characters from 1 and the value starts at 8.
    const qsizetype colon = option.indexOf(u':');
    text += MakeCmdOption(option.mid(1, colon - 1), option.mid(colon + 1));
  }
  return text;
}

bool StartsWithWindows(const QStringList &args, bool displayAvailable) {
  // Reads the arguments and their files anew; a caller that already holds a TStartCommandLine uses
  // the other overload.
  return StartsWithWindows(ReadStartCommandLine(args), displayAvailable);
}

bool StartsWithWindows(const TStartCommandLine &line, bool displayAvailable) {
  if (!displayAvailable)
    return false;
  // The arguments as the program reads them (argument files opened).
  // "sched" and "startapp" only say who started the program: a start at
  // the desktop by a schedule or another program of the suite shows its
  // windows like any other.
  const TCommandLine &cmd = line.Cmd;
  // "hide" alone keeps the windows away; with a prompt mode for a person it
  // only keeps the start screen away.
  const bool forAPerson = cmd.InterActiveMode == iaPrompt || cmd.InterActiveMode == iaDelay ||
                          cmd.InterActiveMode == iaErrorPrompt;
  return !cmd.NoSplash || forAPerson;
}

bool StartsCommandLineJob(const TStartCheck &check) {
  return check.Contains(scJob) || check.Contains(scAuto) || check.Contains(scEnd);
}

QStringList CommandLineProblems(const QStringList &args) {
  return ParseCommandLine(args, QString()).ProblemTexts();
}

bool DisplayAvailable() {
  // Nobody sees the windows of these platforms.
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  // Compares only the beginning, because Qt allows parameters behind the platform name, separated
  // by a colon.
  if (platform.startsWith(QStringLiteral("offscreen")) ||
      platform.startsWith(QStringLiteral("minimal")))
    return false;
  // A variable that is set but empty counts as no display.
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace kelbrin
