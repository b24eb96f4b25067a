/*
 * Pins down how arguments become a filled TCommandLine and what a start then makes of it: the
 * settings place, the kind of job, the end action and the options for child processes. Most tests
 * are tables in which a row holds arguments with the expected result, and SCOPED_TRACE names the
 * row that fails. Nearly all rows go through Parse or straight to the function under test. Where
 * argument files matter, a test writes them to a temporary tree and hands over the folder in which
 * a relative name is to be found.
 */
#include "programcontrol/CommandLine.h"

#include "common/TestSupport.h"
#include "foundation/InitProg.h"
#include "foundation/KlTaskNames.h"
#include "programcontrol/JobTasks.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <functional>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::TTempTree;

// Passes no folder for argument files, so it suits only arguments without a relative "@name".
TCommandLine Parse(const QStringList &args) {
  return ParseCommandLine(args, QString());
}

// Dates are counted in days from 30 December 1899, so 31 December 1899 is 1 and 8 May 2024 is
// 45420. Whole numbers of this size are exact in a double, which is why the tests may compare them
// with EXPECT_EQ.
double Day(int y, int m, int d) {
  return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// Each argument alone, and what it must set; the table's order is the one of
// matching, so short abbreviations are the interesting rows.
TEST(CommandLine, OptionWordsResolveByTableOrder) {
  // Check is a predicate and not an expected value because the rows look at different fields.
  // Several rows also test that a neighbouring option stayed off, which shows that the
  // abbreviation did not reach the wrong word.
  struct TCase {
    const char *Arg;
    std::function<bool(const TCommandLine &)> Check;
  };
  // "/r" and "/re" still mean EndWait, "/res" is the first to mean RestTask, and "/rese" moves on
  // to ResetForm. Adding or moving a word in the option table can therefore change what a short
  // form does. Words with a colon are matched apart from plain ones: "/d" turns on dark mode while
  // "/d:/data" sets a folder, and "/e" edits while "/e:logoff" sets the end mode.
  const TCase cases[] = {
      {"/r", [](const TCommandLine &c) { return c.EndWait && !c.RestTask; }},
      {"/re", [](const TCommandLine &c) { return c.EndWait; }},
      {"/res", [](const TCommandLine &c) { return c.RestTask; }},
      {"/rese", [](const TCommandLine &c) { return c.ResetForm; }},
      {"/retai", [](const TCommandLine &c) { return !c.DelTemp; }},
      {"/s", [](const TCommandLine &c) { return c.StartCaller == scaScheduler; }},
      {"/sh", [](const TCommandLine &c) { return c.ProtTask; }},
      {"/st", [](const TCommandLine &c) { return c.StayRun; }},
      {"/d", [](const TCommandLine &c) { return c.UseDarkMode; }},
      {"/di", [](const TCommandLine &c) { return c.NoAutoMenu; }},
      {"/e", [](const TCommandLine &c) { return c.DoEdit; }},
      {"/f", [](const TCommandLine &c) { return c.ForceTask; }},
      {"-F", [](const TCommandLine &c) { return c.ForceTask; }},
      {"/FORCE", [](const TCommandLine &c) { return c.ForceTask; }},
      {"--force", [](const TCommandLine &c) { return c.ForceTask; }},
      {"/forced", [](const TCommandLine &c) { return !c.ForceTask && c.CmdTasks.isEmpty(); }},
      {"/n", [](const TCommandLine &c) { return !c.AllowAction; }},
      {"/nos", [](const TCommandLine &c) { return !c.SoundOn; }},
      {"/nou", [](const TCommandLine &c) { return !c.UpdateCheck; }},
      {"/p", [](const TCommandLine &c) { return c.IsPortable; }},
      {"/pa", [](const TCommandLine &c) { return c.BuParallel; }},
      {"/q", [](const TCommandLine &c) { return c.InterActiveMode == iaQuiet; }},
      {"/a", [](const TCommandLine &c) { return c.StartTask; }},
      {"/v", [](const TCommandLine &c) { return c.VerifyTask; }},
      {"/c", [](const TCommandLine &c) { return c.CleanTask; }},
      {"/h", [](const TCommandLine &c) { return c.NoSplash; }},
      // Values: the part before the first ":" abbreviates the word.
      {"/d:/data", [](const TCommandLine &c) { return c.SDir == "/data" && c.ForceTask; }},
      {"/de:2M", [](const TCommandLine &c) { return c.StartDelay == 120; }},
      {"/e:logoff", [](const TCommandLine &c) { return c.LogOffMode == dmLogOff && !c.DoEdit; }},
      {"/end:", [](const TCommandLine &c) { return c.LogOffMode == dmShutdown; }},
      {"/end:lockdown",
       [](const TCommandLine &c) { return c.LogOffMode == dmShutdown && c.LockDown; }},
      {"/end:standby", [](const TCommandLine &c) { return c.SuspendMode == smStandby; }},
      {"/end:bogus", [](const TCommandLine &c) { return c.LogOffMode == dmNone; }},
      {"/end", [](const TCommandLine &c) { return c.LogOffMode == dmNone && !c.DoEdit; }},
      {"/er:24", [](const TCommandLine &c) { return c.NoActionOnError == 24; }},
      {"/p:", [](const TCommandLine &c) { return c.InterActiveMode == iaPrompt; }},
      {"/p:quiet", [](const TCommandLine &c) { return c.InterActiveMode == iaQuiet; }},
      {"/p:s", [](const TCommandLine &c) { return c.InterActiveMode == iaQuietError; }},
      {"/p:d", [](const TCommandLine &c) { return c.InterActiveMode == iaDelay; }},
      {"/p:later", [](const TCommandLine &c) { return c.InterActiveMode == iaNone; }},
      {"/prompt", [](const TCommandLine &c) { return c.InterActiveMode == iaNone; }},
      {"/s:hibernate", [](const TCommandLine &c) { return c.SuspendMode == smHibernate; }},
      {"/s:", [](const TCommandLine &c) { return c.SuspendMode == smStandby; }},
      {"/st:klp", [](const TCommandLine &c) { return c.StartCaller == scaKlPlaner; }},
      {"/st:", [](const TCommandLine &c) { return c.StartCaller == scaScheduler; }},
      {"/sp:", [](const TCommandLine &c) { return c.BuThPr == 4; }},
      {"/sp:slow", [](const TCommandLine &c) { return c.BuThPr == 1; }},
      {"/stat:", [](const TCommandLine &c) { return c.StatusStyle == ssNormal; }},
      {"/m:", [](const TCommandLine &c) { return c.BuM == 1; }},
      {"/m:i", [](const TCommandLine &c) { return c.BuM == 3; }},
      {"/t:/tasks", [](const TCommandLine &c) { return c.DirName == "/tasks"; }},
      {"/te:/scratch", [](const TCommandLine &c) { return c.TDir == "/scratch"; }},
      {"/lo:2", [](const TCommandLine &c) { return c.Pm == 2; }},
      {"/logd:/logs", [](const TCommandLine &c) { return c.LDir == "/logs"; }},
      {"/l:de", [](const TCommandLine &c) { return c.LDir.isEmpty() && c.Pm == -1; }},
      {"/w:abc", [](const TCommandLine &c) { return c.PromptWaitTime == -1; }},
      {"/w:12 s", [](const TCommandLine &c) { return c.PromptWaitTime == 12; }},
      {"/x:", [](const TCommandLine &c) { return c.KlInstance == 0; }},
      {"/x:3", [](const TCommandLine &c) { return c.KlInstance == 3; }},
      {"/r:/mnt/x", [](const TCommandLine &c) { return c.ReplSDrv == "/mnt/x"; }},
      {"/z:Week", [](const TCommandLine &c) { return c.AltZip == "Week"; }},
      {"/b:sub/dir", [](const TCommandLine &c) { return c.SubDir == "sub/dir"; }},
      {"/i:/etc/k.ini", [](const TCommandLine &c) { return c.IniName == "/etc/k.ini"; }},
      {"/u:admin", [](const TCommandLine &c) { return c.User == "admin" && c.Pwd.isEmpty(); }},
      {"/u:admin:pa:ss",
       [](const TCommandLine &c) { return c.User == "admin" && c.Pwd == "pa:ss"; }},
      {"/elevate", [](const TCommandLine &c) { return c.CmdTasks.isEmpty(); }},
      // Not options: task files, also absolute ones that begin with "/".
      {"/home/u/tasks/Daily.buj",
       [](const TCommandLine &c) { return c.CmdTasks == "/home/u/tasks/Daily.buj"; }},
      {"/", [](const TCommandLine &c) { return c.CmdTasks == "/" && !c.IsPortable; }},
      {"My Task", [](const TCommandLine &c) { return c.CmdTasks == "\"My Task\""; }},
      {"a,b", [](const TCommandLine &c) { return c.CmdTasks == "\"a,b\""; }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Arg);
    // Every row gets a fresh parse, so nothing set by one option can carry over and hide a failure
    // in the next.
    EXPECT_TRUE(c.Check(Parse({QString::fromUtf8(c.Arg)})));
  }
}

// A mistyped option is refused, never run as another job: a value a known
// option does not take, an option without its value, a word no program of
// the suite knows. The options of the suite's other programs, "lang",
// "design" and "elevate" are others' to read.
TEST(CommandLine, BadValuesAndUnknownWordsAreProblems) {
  // Parsing alone lets a bad value pass quietly: "/end:bogus" just leaves dmNone in the table
  // above. CommandLineProblems is what reports it, working on the raw arguments. Problem is only a
  // part of the expected message, so a row can leave out the rest of the text.
  const struct {
    QStringList Args;
    const char *Problem; // nullptr: none
  } cases[] = {
      {{"/force", "/mode:bogus"}, "\"/mode:bogus\": the option \"mode\" takes full, differential"},
      {{"/mode:ful"}, nullptr},
      {{"/prompt:bogus"}, "\"/prompt:bogus\": the option \"prompt\" takes wait, quiet"},
      {{"/prompt:delay", "/prompt:w"}, nullptr},
      {{"/end:explode"}, "\"/end:explode\": the option \"end\" takes shutdown"},
      {{"/speed:warp"}, "\"/speed:warp\": the option \"speed\" takes fast, slow"},
      {{"/erractions:zz"}, "\"/erractions:zz\": the option \"erractions\" takes a number"},
      {{"/erractions:16"}, nullptr},
      {{"/suspend:nap"}, "the option \"suspend\" takes standby, hibernate"},
      {{"/status:top"}, "the option \"status\" takes normal"},
      {{"/startapp:other"}, "the option \"startapp\" takes scheduler"},
      {{"/wait:soon"}, "the option \"wait\" takes a number of seconds"},
      {{"/logmode:x"}, "the option \"logmode\" takes a number"},
      {{"/delay:soon"}, "the option \"delay\" takes seconds"},
      {{"/delay:5MR", "/delay:10"}, nullptr},
      {{"/timeslot:20240230"}, "the option \"timeslot\" takes yyyymmdd"},
      {{"/timeslot:?", "/gap:D3"}, nullptr},
      {{"/mode"}, "\"/mode\": the option \"mode\" needs a value after \":\""},
      {{"/bogus"}, "\"/bogus\" is no option of Kelbrin Backup"},
      {{"--bogus"}, "\"--bogus\" is no option of Kelbrin Backup"},
      {{"/forced"}, "\"/forced\" is no option"},
      {{"/force:yes"}, "\"/force:yes\" is no option"},
      // Others' options, and what the suite writes itself.
      {{"/lang:de", "/design:dark", "/elevate", "/path:/x", "/zip:a.zip", "/interactive"}, nullptr},
      {{"/wait:-5"}, "the option \"wait\" takes a number of seconds (0 or more)"},
      {{"/taskdir:"}, "the option \"taskdir\" takes a folder"},
      {{"--progress", "/wait:0"}, nullptr},
      {{"/force", "/noaction", "/ini:/k.ini", "/hide", "/no-progress", "/prompt:delay",
        "/speed:slow", "/startapp:klplaner", "/xinst:2", "/status:normal", "/wait:5",
        "/mode:incremental", "/home/u/Daily.buj"},
       nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Args.join(u' ').toStdString());
    const QStringList problems = CommandLineProblems(c.Args);
    if (!c.Problem) {
      EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
      continue;
    }
    // One bad argument gives one problem, also with good options beside it as in the first row.
    // This has to be an ASSERT, since first() below must not be called on an empty list.
    ASSERT_EQ(problems.size(), 1) << problems.join(u'\n').toStdString();
    EXPECT_TRUE(problems.first().contains(QString::fromUtf8(c.Problem)))
        << problems.first().toStdString();
  }
  // Every problem is told, in the order of the arguments.
  EXPECT_EQ(CommandLineProblems({"/bogus", "/force", "/mode:x"}).size(), 2);
}

// The job kinds are separate flags, so a later one has to clear those set before it. "/directory:"
// sets ForceTask along with its folder; "/auto" after it takes back the flag, but the folder stays
// in SDir.
TEST(CommandLine, JobKindsExcludeEachOtherAndTheLastWins) {
  const TCommandLine forceThenClean = Parse({"/force", "/clean"});
  EXPECT_TRUE(forceThenClean.CleanTask);
  EXPECT_FALSE(forceThenClean.ForceTask);
  const TCommandLine directoryThenAuto = Parse({"/directory:/data", "/auto"});
  EXPECT_TRUE(directoryThenAuto.StartTask);
  EXPECT_FALSE(directoryThenAuto.ForceTask);
  EXPECT_EQ(directoryThenAuto.SDir, "/data");
}

// The first two lines give the same options in both orders, and the named settings file must win
// each time. Only without it does "/portable" supply its own settings file, and here also the task
// and log folders. "%progpath%" is still unexpanded at this point; StartOptionsOf replaces it
// later for the settings file.
TEST(CommandLine, PortableFillsOnlyWhatIsEmpty) {
  EXPECT_EQ(Parse({"/portable", "/ini:/x/a.ini"}).IniName, "/x/a.ini");
  EXPECT_EQ(Parse({"/ini:/x/a.ini", "/portable"}).IniName, "/x/a.ini");
  const TCommandLine portable = Parse({"/portable"});
  EXPECT_TRUE(portable.IniName.startsWith("%progpath%/"));
  EXPECT_EQ(portable.DirName, "%progpath%/tasks");
  EXPECT_EQ(portable.LDir, "%progpath%/logs");
}

TEST(CommandLine, TaskListKeepsOrderAndQuotesAndSplitsBack) {
  const TCommandLine c = Parse({"a.buj", "/force", "b c.buj", "/x/d,e.buj", "", "f.buj"});
  // CmdTasks is one text with commas between the items, so an item holding a blank or a comma
  // needs quotes for SplitTaskList to get the same three back. The "f.buj" that follows the empty
  // argument does not reach the list.
  EXPECT_EQ(c.CmdTasks, "a.buj,\"b c.buj\",\"/x/d,e.buj\"");
  EXPECT_EQ(SplitTaskList(c.CmdTasks), QStringList({"a.buj", "b c.buj", "/x/d,e.buj"}));
}

// The items are read once, as given; the job expands them once, with the
// extension of its kind, and a first "#" item selects schedules.
TEST(CommandLine, TaskItemsAreOneListThatTheJobExpandsOnce) {
  // Tasks is a real list, so the comma in the last item needs no quotes here. Its ".vfj" belongs
  // to another kind of job: a backup does not swap it but adds its own extension, which gives
  // "/x/d,e.vfj.buj".
  const TCommandLine c = Parse({"a", "/force", "b c.buj", "/x/d,e.vfj"});
  EXPECT_EQ(c.Tasks, QStringList({"a", "b c.buj", "/x/d,e.vfj"}));
  // Each item expanded once with the job's extension, as the runs did it.
  EXPECT_EQ(BackupTasksOf(c.Tasks).Files,
            QStringList({ExpandTaskFileName("a", "buj"), ExpandTaskFileName("b c.buj", "buj"),
                         "/x/d,e.vfj.buj"}));
  EXPECT_FALSE(BackupTasksOf(c.Tasks).IsSelection());
  EXPECT_EQ(ExpandTaskFiles(c.Tasks, "vfj").value(0), ExpandTaskFileName("a", "vfj"));
  // The "a" after "#3" must not turn up in Files: a selection of schedules and a list of task
  // files exclude each other.
  const TJobTasks schedules = BackupTasksOf(Parse({"#3", "a"}).Tasks);
  EXPECT_EQ(schedules.Selection, "#3");
  EXPECT_TRUE(schedules.Files.isEmpty());
  EXPECT_TRUE(BackupTasksOf({}).IsEmpty());
}

// Language, settings file and portable come from the same reading as every
// other option (argument files too), and choose one settings place and one
// language file for the start.
TEST(CommandLine, StartOptionsComeFromTheOneReading) {
  TTempTree tree;
  // The blanks around "fr" are dropped from the value. "%progpath%" is replaced with the program
  // path handed to StartOptionsOf, and that ends in a slash already, so the result is
  // "/opt/kb/k.ini" without a doubled one.
  tree.WriteFile("args.txt", "/l: fr \n/i:%progpath%/k.ini\n");
  const TCommandLine c = ParseCommandLine({"@" + tree.Path("args.txt"), "/force"}, QString());
  const TStartOptions options = StartOptionsOf(c, "/opt/kb/");
  EXPECT_EQ(options.LangCode, "fr");
  EXPECT_EQ(options.IniOption, "/opt/kb/k.ini");
  EXPECT_FALSE(options.Portable);

  const TStartOptions portable = StartOptionsOf(Parse({"/portable"}), "/opt/kb/");
  EXPECT_TRUE(portable.Portable);
  // All three candidate folders are filled in, so that the choice of the program path comes from
  // the portable option and not from a lack of others. The language file, asked for under the
  // application data path, must then be moved to the same CfgFileName. Otherwise the language and
  // the settings would be read from different places.
  TSettingsPlaceInput input;
  input.ProgramPath = "/opt/kb/";
  input.ProgramName = "KelBackup";
  input.AppDataPath = "/home/u/.config";
  input.CurrentDir = "/work";
  const TSettingsPlace place = SelectSettingsPlace(input, portable);
  EXPECT_EQ(place.SettingsFolder, "/opt/kb/");
  // The language is read from the file the settings keep it in.
  EXPECT_EQ(MoveCfgFileName(input.AppDataPath + "/KelBackup6/" + LanguageCfgName, portable,
                            input.ProgramPath, input.CurrentDir),
            place.CfgFileName);
}

// Relative names, with or without a folder part, stay as written: the task
// folder resolves them, never the current folder.
TEST(CommandLine, RelativeTaskNamesAreKeptForTheTaskFolder) {
  // None of these names holds a blank or a comma, so they must come back without quotes, character
  // for character. The ".." part is not folded and "%taskdir%" is not replaced either.
  for (const char *name : {"sub/daily", "examples/../examples/First.buj", "Daily",
                           "%taskdir%/Daily.buj", "/abs/Daily.buj"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Parse({name}).CmdTasks, name);
  }
}

TEST(CommandLine, ArgumentFilesKeepPathsWithSemicolons) {
  TTempTree tree;
  // A semicolon opens a comment at the start of a line or after white space; inside a word it
  // belongs to the path. So "/backupdir:/b;c ;and a comment" leaves "/backupdir:/b;c". Lines with
  // nothing left, such as the one of blanks, give no argument at all, so six lines end up as three
  // arguments.
  tree.WriteFile("args.txt", "; a comment line\n"
                             "/force ; why\n"
                             "/home/u/My;Tasks/Daily.buj\n"
                             "   \n"
                             "/backupdir:/b;c ;and a comment\n"
                             "\t;only a comment\r\n");
  QStringList lines;
  ASSERT_TRUE(ReadArgumentFile(tree.Path("args.txt"), QString(), lines));
  EXPECT_EQ(lines, QStringList({"/force", "/home/u/My;Tasks/Daily.buj", "/backupdir:/b;c"}));

  // The same file again, now by its bare name, which is found through the folder passed as the
  // second parameter.
  const TCommandLine c = ParseCommandLine({"@args.txt"}, tree.Path());
  EXPECT_TRUE(c.ForceTask);
  EXPECT_EQ(c.CmdTasks, "/home/u/My;Tasks/Daily.buj");
  EXPECT_EQ(c.SubDir, "/b;c");
}

TEST(CommandLine, ArgumentFileEncodingsAndMissingFiles) {
  TTempTree tree;
  // With WriteBom the encoder puts a byte order mark in front of the first text it converts, so
  // the file starts with one.
  QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
  tree.WriteFile("u16.txt", utf16(QStringLiteral("/force\r\n/home/u/Tâches.buj\r\n")));
  // The literal is split because a hex escape takes in every hex digit that follows, and the "c"
  // of "ches" is one. Byte E2 followed by "c" is not valid UTF-8, so this line can only be read
  // with a one-byte encoding, in which E2 is "â".
  tree.WriteFile("ansi.txt", QByteArray("/home/u/T\xE2"
                                        "ches.buj\n"));
  QStringList lines;
  ASSERT_TRUE(ReadArgumentFile(tree.Path("u16.txt"), QString(), lines));
  EXPECT_EQ(lines, QStringList({"/force", QStringLiteral("/home/u/Tâches.buj")}));
  // The list still holds the two lines of the first file. Expecting a single one shows that a read
  // replaces the content and does not append to it.
  ASSERT_TRUE(ReadArgumentFile(tree.Path("ansi.txt"), QString(), lines));
  EXPECT_EQ(lines, QStringList({QStringLiteral("/home/u/Tâches.buj")}));

  // A missing argument file is recorded under its name without the "@", and the arguments after it
  // still count.
  const TCommandLine c = ParseCommandLine({"@nothere.txt", "/force"}, tree.Path());
  EXPECT_EQ(c.MissingArgumentFiles, QStringList({"nothere.txt"}));
  EXPECT_TRUE(c.ForceTask);
}

// A start reads its command line once: an argument file read from the
// current folder is not read again (it may be gone by then); one missing
// there is looked for in the settings folder once that is known, and the
// options still take effect in their order.
TEST(CommandLine, StartReadsArgumentFilesOnceAndTheSettingsFolderLast) {
  TTempTree here, settings;
  here.WriteFile("first.txt", "/force\n/mode:full\n");
  settings.WriteFile("second.txt", "/mode:incremental\n/hide\n");
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(here.Path()));
  // The current folder belongs to the whole process, so it is changed for this call alone and set
  // back at once. Of the two argument files only "first.txt" lies in it.
  const TStartCommandLine line = ReadStartCommandLine({"@first.txt", "@second.txt", "Daily"});
  ASSERT_TRUE(QDir::setCurrent(cwd));
  ASSERT_TRUE(QFile::remove(here.Path("first.txt")));
  EXPECT_TRUE(line.Check.Contains(scJob));
  EXPECT_EQ(line.FirstTask, "Daily");
  // The lines of the file that was found stand in the place of its "@" argument, while the missing
  // one leaves no trace here but is noted in MissingArgumentFiles. BuM is 1 for now, from
  // "/mode:full".
  EXPECT_EQ(line.Flat, QStringList({"/force", "/mode:full", "Daily"}));
  EXPECT_EQ(line.Cmd.MissingArgumentFiles, QStringList({"second.txt"}));
  EXPECT_EQ(line.Cmd.BuM, 1);

  // "second.txt" is now read from the settings folder and takes its place between the first file
  // and "Daily". Its "/mode:incremental" thus comes after "/mode:full" and BuM changes from 1 to
  // 3. "first.txt" has been deleted by now, so ForceTask can only come from what the first reading
  // kept.
  const TCommandLine cmd = CommandWithSettingsFolder(line, settings.Path());
  EXPECT_TRUE(cmd.ForceTask);
  EXPECT_EQ(cmd.BuM, 3);
  EXPECT_TRUE(cmd.NoSplash);
  EXPECT_EQ(cmd.CmdTasks, "Daily");
  EXPECT_TRUE(cmd.MissingArgumentFiles.isEmpty());
}

// A plain number is seconds, "M" makes it minutes (2 * 60 = 120), and text without a number gives
// 0. With "R" the function passed in draws the delay. The values fit a draw from 0 to n - 1 with 1
// added: for "5MR" n is 300, so the highest draw gives 299 + 1 = 300 and the lowest 0 + 1 = 1.
TEST(CommandLine, DelayValues) {
  EXPECT_EQ(ReadDelay("10"), 10);
  EXPECT_EQ(ReadDelay("2M"), 120);
  EXPECT_EQ(ReadDelay("abc"), 0);
  EXPECT_EQ(ReadDelay("5MR", [](int n) { return n - 1; }), 300);
  EXPECT_EQ(ReadDelay("5MR", [](int) { return 0; }), 1);
  EXPECT_EQ(ReadDelay("30R", [](int n) { return n - 1; }), 30);
}

TEST(CommandLine, TimePeriods) {
  // The current day is handed in, so the expected dates do not depend on when the test runs.
  const double today = Day(2024, 5, 8);
  struct TCase {
    const char *Value;
    TTimeMode Mode;
    TTimeRef Ref;
    double Dat1, Dat2;
    int Days;
  };
  // What a value does not set keeps its default: yesterday for Dat1, today for Dat2 and 1 for
  // Days. So "C+20240101" changes only Dat1 and "b-20240101" only Dat2, while a single date fills
  // both. A leading C or B selects the reference time in either case of the letter, but "B" alone
  // is an error. "20240230" fails because February has no 30th, and "2024010" is one digit short.
  const TCase cases[] = {
      {"", tmOff, trModify, today - 1, today, 1},
      {"20240105", tmSpan, trModify, Day(2024, 1, 5), Day(2024, 1, 5), 1},
      {"20240105-20240110", tmSpan, trModify, Day(2024, 1, 5), Day(2024, 1, 10), 1},
      {"C+20240101", tmNewer, trCreate, Day(2024, 1, 1), today, 1},
      {"b-20240101", tmOlder, trBoth, today - 1, Day(2024, 1, 1), 1},
      {"T20240301", tmToday, trModify, Day(2024, 3, 1), today, 1},
      {"D7", tmLastDays, trModify, today - 1, today, 7},
      {"o3", tmPrevDays, trModify, today - 1, today, 3},
      {"U", tmUpdate, trModify, today - 1, today, 1},
      {"?", tmPrompt, trModify, today - 1, today, 1},
      {"B", tmError, trBoth, today - 1, today, 1},
      {"20240230", tmError, trModify, today - 1, today, 1},
      {"2024010", tmError, trModify, today - 1, today, 1},
      {"Dx", tmError, trModify, today - 1, today, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Value);
    const TTimePeriod tp = ReadTimePeriod(QString::fromLatin1(c.Value), today);
    EXPECT_EQ(tp.Mode, c.Mode);
    EXPECT_EQ(tp.TmRef, c.Ref);
    // For a value in error only the mode and the reference time are fixed; the dates and days in
    // those rows are not compared.
    if (c.Mode != tmError) {
      EXPECT_EQ(tp.Dat1, c.Dat1);
      EXPECT_EQ(tp.Dat2, c.Dat2);
      EXPECT_EQ(tp.Days, c.Days);
    }
  }
}

// What a start does, in the dispatcher's order of precedence.
TEST(CommandLine, StartRequestNamesTheOneJobOfTheStart) {
  // Tool matters only in the ToolJobs rows; elsewhere taRestore merely fills the column. A task
  // file by itself opens the window, and it takes "/force" to run it. "/directory:" needs no
  // "/force" beside it, since it sets ForceTask itself.
  struct TCase {
    QStringList Args;
    TStartKind Kind;
    TAction Tool;
  } const cases[] = {
      {{}, TStartKind::Window, taRestore},
      {{"Daily.buj"}, TStartKind::Window, taRestore},
      {{"/showlog"}, TStartKind::ShowLog, taRestore},
      {{"/restore", "a.rsj"}, TStartKind::ToolJobs, taRestore},
      {{"/verify"}, TStartKind::ToolJobs, taVerify},
      {{"/clean"}, TStartKind::ToolJobs, taCleanup},
      {{"/force", "Daily"}, TStartKind::BackupTasks, taRestore},
      {{"/directory:/data"}, TStartKind::BackupTasks, taRestore},
      {{"/end:shutdown"}, TStartKind::BackupTasks, taRestore},
      {{"/auto"}, TStartKind::AutoBackups, taRestore},
      // An end mode runs its schedules before "auto"; the log before a job.
      {{"/auto", "/end:logoff"}, TStartKind::BackupTasks, taRestore},
      {{"/verify", "/showlog"}, TStartKind::ShowLog, taRestore},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Args.join(u' '));
    const TStartRequest request = StartRequestOf(Parse(c.Args));
    EXPECT_EQ(request.Kind, c.Kind);
    // Showing the log counts as a job too; the window is the one kind that does not.
    EXPECT_EQ(request.IsJob(), c.Kind != TStartKind::Window);
    if (c.Kind == TStartKind::ToolJobs) {
      EXPECT_EQ(request.Tool, c.Tool);
    }
  }
}

// The result is a code: 1 for shutdown and restart alike, 2 for logoff, 3 for standby, 4 for
// hibernate and 0 for nothing. A caller that must tell a restart from a shutdown needs more than
// this number. "/noaction" brings even a requested shutdown down to 0.
TEST(CommandLine, EndActionOfTheJob) {
  EXPECT_EQ(GetEndAction(Parse({"/end:shutdown"})), 1);
  EXPECT_EQ(GetEndAction(Parse({"/end:restart"})), 1);
  EXPECT_EQ(GetEndAction(Parse({"/end:logoff"})), 2);
  EXPECT_EQ(GetEndAction(Parse({"/suspend:standby"})), 3);
  EXPECT_EQ(GetEndAction(Parse({"/end:hibernate"})), 4);
  EXPECT_EQ(GetEndAction(Parse({"/end:shutdown", "/noaction"})), 0);
  EXPECT_EQ(GetEndAction(Parse({})), 0);
}

TEST(CommandLine, EarlyLookClassifiesJobStarts) {
  TTempTree tree;
  tree.WriteFile("job.txt", "/force\n; comment\n/home/u/Daily.buj\n");
  struct TCase {
    QStringList Args;
    TStartCheck Flags;
  };
  // The first row shows that the scan looks into argument files: scJob comes from the "/force"
  // inside. A task file alone sets no flag, and neither does "/end" without a colon, which chooses
  // no end mode in the parser either.
  const TCase cases[] = {
      {{"@" + tree.Path("job.txt")}, {scJob}},
      {{"/home/u/Daily.buj"}, {}},
      {{"/e"}, {scEdit}},
      {{"/i:/x.ini"}, {scIni}},
      {{"/portable"}, {scIni}},
      {{"/end:shutdown"}, {scEnd}},
      {{"/end"}, {}},
      {{"/d:/data"}, {scJob}},
      {{"/a"}, {scAuto}},
      {{"/showlog"}, {scJob}},
      {{""}, {}},
      {{"/elevate", "/force"}, {scElevate, scJob}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Args.join(u' ').toStdString());
    QString passed;
    // The whole set is compared, so a flag too many fails just like a missing one.
    EXPECT_EQ(ScanCommandLine(c.Args, &passed), c.Flags);
    // The arguments given back through the second parameter must be free of "elevate". Only the
    // last row puts the word in.
    EXPECT_FALSE(passed.contains("elevate"));
  }
  // An absolute path begins with "/" just as an option does, yet it must be taken as the task.
  // "/force" and "@x" are passed over, and "b.buj" comes too late.
  EXPECT_EQ(GetFirstTaskArgument({"/force", "@x", "/home/u/a.buj", "b.buj"}), "/home/u/a.buj");
}

// Values that need no option add nothing, so the first call gives an empty text. The others are
// written in words the parser reads back: speed 1 becomes "/speed:slow", which sets BuThPr to 1
// again. The text form puts a blank before each option so that it can be appended to a command,
// while the list form keeps the options as separate arguments.
TEST(CommandLine, OptionsOfParallelChildren) {
  EXPECT_EQ(GetRunTasksOptions(3, iaNone, 0), "");
  EXPECT_EQ(GetRunTasksOptions(4, iaQuiet, 1), " /prompt:quiet /speed:fast /startapp:scheduler");
  EXPECT_EQ(GetRunTasksOptionList(1, iaQuietError, 5),
            QStringList({"/prompt:silent", "/speed:slow", "/startapp:klmon"}));
}

} // namespace
} // namespace kelbrin
