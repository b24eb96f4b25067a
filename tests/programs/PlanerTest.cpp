// KlPlaner: the step choice and folders, a step run through a stand-in and
// through the built KelBackup, the command line and the window.

#include "foundation/ProcessInteraction.h"
#include "programs/ProgramsTestSupport.h"

#include "programs/FakeSystemd.h"

#include "common/EnterUser.h"

#include "controls/WindowTestSupport.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/ProgramContext.h"
#include "platform/Syslog.h"
#include "platform/SystemdUnits.h"
#include "programs/companion/CompanionUtils.h"
#include "programs/planer/PlanerCore.h"
#include "programs/planer/PlanerWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTreeWidget>
#include <tuple>
#include <utility>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Leaves NextCyc, LastFull, LastDay and Silent at their defaults, so the schedule looks as if it
// had never run. Tests that need a later state set those fields themselves.
TSchedTask Schedule(int cycles, int steps, bool diff = true, int firstDay = 1) {
  TSchedTask s;
  s.SName = QStringLiteral("Weekly");
  s.Task = QStringLiteral("/tasks/My Task.buj");
  s.Cycles = cycles;
  s.Steps = steps;
  s.Diff = diff;
  s.FirstDay = firstDay;
  return s;
}

// The folders of consecutive daily starts, each step taken as done; an
// extra full backup is written as "+Folder" before the day's folder.
QStringList Walk(TSchedTask s, QDate day, int days) {
  QStringList folders;
  for (int i = 0; i < days; ++i, day = day.addDays(1)) {
    // The last argument asks for a repeat of the previous step; false plans the next one.
    const TStepPlan plan = PlanScheduleStep(s, day, false);
    if (plan.Kind == TStepPlan::spWaitForFirstFull) {
      folders.append(QStringLiteral("wait"));
      // A waiting day does not take over plan.After, so the schedule stays untouched and the next
      // day is planned from the same state.
      continue;
    }
    if (plan.ExtraFull)
      folders.append(u'+' + plan.ExtraFull->Folder);
    folders.append(plan.Regular.Folder);
    // The planned state feeds the next day, as it would after a successful run. The schedule was
    // passed by value, so the table row keeps its start state.
    s = plan.After;
  }
  return folders;
}

} // namespace

TEST(PlanerSteps, FoldersOfEveryModeAsTables) {
  // The weekday matters here: 1 January 2024 is a Monday, which is day 1 in FirstDay, and Sunday
  // is day 7.
  const QDate monday(2024, 1, 1);
  struct TCase {
    const char *Name;
    TSchedTask Start;
    QDate First;
    // Counts starts, not entries in Folders: a day with an extra full backup adds two entries. The
    // two-cycle weekly row has 16 days but 18 entries, because days 8 and 15 each open a new
    // cycle.
    int Days;
    QStringList Folders;
  };
  // Seven steps name folders by weekday and cycle, other step counts by a running number across
  // all cycles. With 3 cycles of 5 steps the full backups fall on 1, 6 and 11, and day 16 wraps
  // round to Bu01F. The number takes two digits for 15 steps in total and three for 100 (10 x 10).
  const TCase cases[] = {
      {"weekly from a Wednesday waits for Monday",
       Schedule(2, 7),
       monday.addDays(2),
       6,
       {"wait", "wait", "wait", "wait", "wait", "BuMo1F"}},
      {"weekly two cycles",
       Schedule(2, 7),
       monday,
       16,
       {"BuMo1F", "BuTu1D", "BuWe1D", "BuTh1D", "BuFr1D", "BuSa1D", "BuSu1D", "+BuMo2F", "BuMo2F",
        "BuTu2D", "BuWe2D", "BuTh2D", "BuFr2D", "BuSa2D", "BuSu2D", "+BuMo1F", "BuMo1F", "BuTu1D"}},
      {"weekly incremental from Sunday",
       Schedule(1, 7, false, 7),
       monday.addDays(6),
       3,
       {"BuSu1F", "BuMo1I", "BuTu1I"}},
      {"five steps, three cycles",
       Schedule(3, 5),
       monday,
       16,
       {"Bu01F", "Bu02D", "Bu03D", "Bu04D", "Bu05D", "Bu06F", "Bu07D", "Bu08D", "Bu09D", "Bu10D",
        "Bu11F", "Bu12D", "Bu13D", "Bu14D", "Bu15D", "Bu01F"}},
      {"three-digit steps", Schedule(10, 10, false), monday, 2, {"Bu001F", "Bu002I"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Walk(c.Start, c.First, c.Days), c.Folders);
  }
}

TEST(PlanerSteps, RepeatRunsTheLastStepAgainAndModesReachKelBackup) {
  TSchedTask s = Schedule(3, 5);
  // NextCyc names the step to run next, so 3 means that step 2 was the last one done. The repeat
  // therefore gives Bu02D and leaves NextCyc at 3 instead of moving on.
  s.NextCyc = 3;
  const TStepPlan plan = PlanScheduleStep(s, QDate(2024, 1, 2), true);
  EXPECT_EQ(plan.Regular.Folder, QStringLiteral("Bu02D"));
  EXPECT_EQ(plan.After.NextCyc, 3);
  // The order counts: the run tests below read the mode at index 2 and the folder at index 3. The
  // task path stays one list entry despite its space and needs no quotes, and the passed-on
  // options come last.
  EXPECT_EQ(StepArguments(s, plan.Regular, {QStringLiteral("/prompt:quiet")}),
            (QStringList{QStringLiteral("/tasks/My Task.buj"), QStringLiteral("/startapp:klplaner"),
                         QStringLiteral("/mode:differential"), QStringLiteral("/backupdir:Bu02D"),
                         QStringLiteral("/force"), QStringLiteral("/prompt:quiet")}));
}

TEST(PlanerCommandLine, OptionsAsTable) {
  struct TCase {
    QStringList Args;
    QString Sched, Ini;
    bool IntAct, Dark;
    int Wait;
    QStringList Other;
  };
  const QString app = QStringLiteral("/cfg");
  // Each row holds one rule. Of several names the last wins, and an ini name without folder or
  // extension becomes a .ini file in the settings folder. A delay that is no number keeps the
  // default of 5, and an option such as /prompt:quiet is kept for KelBackup. An argument with a
  // leading slash can still be a schedule name, as the path in the last row shows.
  const TCase cases[] = {
      {{"/i", "Weekly"}, "Weekly", "", true, false, 5, {}},
      {{"/in:work", "a", "b"}, "b", "/cfg/work.ini", false, false, 5, {}},
      {{"-d", "/delay:x", "/prompt:quiet"}, "", "", false, true, 5, {"/prompt:quiet"}},
      {{"/delay:9", "/home/u/Weekly"}, "/home/u/Weekly", "", false, false, 9, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Args.join(u' ').toStdString());
    const TPlanerCommandLine cmd = ParsePlanerCommandLine(c.Args, app);
    EXPECT_EQ(cmd.SchedName, c.Sched);
    EXPECT_EQ(cmd.IniName, c.Ini);
    EXPECT_EQ(cmd.IntAct, c.IntAct);
    EXPECT_EQ(cmd.UseDarkMode, c.Dark);
    EXPECT_EQ(cmd.Wait, c.Wait);
    EXPECT_EQ(cmd.OtherOptions, c.Other);
  }
}

TEST(PlanerSettings, MissingSectionsTakeDefaultsAndAtMost99AreWritten) {
  TTempTree tree;
  // Count promises three schedules while a single section exists, so entries 1 and 2 have to come
  // from defaults alone.
  const QString ini = tree.WriteFile("KlPlaner.ini", "[Config]\nCount=3\n[Sched00]\nName=A\n");
  TSchedules list = ReadSchedules(TMemIniFile(ini));
  ASSERT_EQ(list.size(), 3);
  // A schedule without a stored name is called after its section.
  EXPECT_EQ(list[1].SName, QStringLiteral("Sched01"));
  EXPECT_EQ(list[1].Cycles, 2);
  EXPECT_EQ(list[1].Steps, 7);
  EXPECT_EQ(list[1].FirstDay, 1);
  EXPECT_TRUE(list[1].Diff);
  EXPECT_EQ(list[1].NextCyc, 0);
  // Any number above 99 would do; 120 makes sure that the limit is applied on writing and not by
  // the size of the list.
  while (list.size() < 120)
    list.append(list[0]);
  TMemIniFile out(tree.Path("out.ini"));
  WriteSchedules(out, list);
  // Sections are numbered from 00, so 99 schedules end at Sched98. Count has to be cut to the same
  // limit, or a later read would make up default schedules for the sections that were left out.
  EXPECT_EQ(out.ReadInteger(QStringLiteral("Config"), QStringLiteral("Count"), 0), 99);
  EXPECT_TRUE(out.SectionExists(QStringLiteral("Sched98")));
  EXPECT_FALSE(out.SectionExists(QStringLiteral("Sched99")));

  // The whole file as the program has always written it, read back alike.
  TPlanerCore core;
  core.Init({}, tree.Path("cfg"));
  core.JobDir = tree.Path("jobs/");
  TSchedTask s;
  s.SName = QStringLiteral("Weekly");
  // Every field differs from its default, so a key that is not written or not read back shows up
  // in the comparisons below.
  s.Task = QStringLiteral("home.buj");
  s.Cycles = 3;
  s.Steps = 5;
  s.FirstDay = 2;
  s.Diff = false;
  s.NextCyc = 4;
  s.LastFull = 45000;
  s.LastDay = 45001;
  s.Silent = true;
  // The second, untouched entry pins the defaults of TSchedTask in the expected text: 2 cycles, 7
  // steps, first day 1, differential.
  core.Schedules = {s, TSchedTask()};
  QString error;
  ASSERT_TRUE(core.SaveSettings(error, 10, 20)) << error.toStdString();
  // WrittenText replaces the version and the temporary folder with fixed marks, so the rest can be
  // compared character by character, including the order of the keys.
  EXPECT_EQ(WrittenText(core.IniName, tree.Path("")), QStringLiteral(R"([Unicode]
Encoding=UTF-16LE
Program=KlPlaner
Version=<v>

[Config]
Top=10
Left=20
JobDir=<tree>/jobs/
Count=2

[Sched00]
Name=Weekly
Task=home.buj
Cycles=3
Steps=5
FirstDay=2
Differential=0
NextCycle=4
LastFull=45000
LastDay=45001
Silent=1

[Sched01]
Name=
Task=
Cycles=2
Steps=7
FirstDay=1
Differential=1
NextCycle=0
LastFull=0
LastDay=0
Silent=0

)"));
  // Starting at -1 shows that SavedPlace really fills both values; 10 and 20 differ so that
  // swapped coordinates are noticed.
  int top = -1;
  int left = -1;
  core.SavedPlace(top, left);
  EXPECT_EQ(std::pair(top, left), std::pair(10, 20));
  // Emptied first, so that what is compared next can only come from the file.
  core.Schedules.clear();
  ASSERT_TRUE(core.LoadSettings());
  ASSERT_EQ(core.Schedules.size(), 2);
  const TSchedTask &back = core.Schedules[0];
  EXPECT_EQ(std::tuple(back.SName, back.Task, back.Cycles, back.Steps, back.FirstDay, back.Diff,
                       back.NextCyc, back.LastFull, back.LastDay, back.Silent),
            std::tuple(s.SName, s.Task, s.Cycles, s.Steps, s.FirstDay, s.Diff, s.NextCyc,
                       s.LastFull, s.LastDay, s.Silent));
}

namespace {

// A core on a temporary settings file with a stand-in for KelBackup that
// answers with the given exit codes in turn and records the arguments.
struct TPlanerFixture {
  TTempTree Tree;
  TPlanerCore Core;
  QList<QStringList> Starts;
  QList<int> Codes;
  TScriptedInteraction Ui;
  // Built from Ui and therefore declared after it. Members are destroyed in reverse order, so the
  // scope ends while Ui still exists; Log and LogScope follow the same rule.
  TScopedInteraction Scope{Ui};
  std::shared_ptr<TSyslogRecorder> Log = std::make_shared<TSyslogRecorder>();
  TScopedSyslogSink LogScope{Log};

  TPlanerFixture(const TSchedTask &s, const QStringList &args) {
    Core.Init(args, Tree.Path("cfg"));
    Core.KlPath = QStringLiteral("/opt/KelBackup");
    // Set by hand so that the result does not depend on the kind of logon the tests run under.
    Core.IsBatch = false;
    Core.Schedules = {s};
    QString error;
    // The schedule has to be on disk before the first run, because Stored() judges a run by the
    // file and not by the list in memory.
    EXPECT_TRUE(Core.SaveSettings(error));
    // The lambda holds this, so a fixture must stay where it was built and must not be copied or
    // moved.
    Core.Starter = [this](const QString &, const QStringList &a) {
      Starts.append(a);
      TMainProgramResult r;
      r.Started = r.Ended = true;
      // Once the scripted codes are used up each start succeeds, so a test lists just the codes up
      // to its last failure.
      r.ExitCode = Codes.isEmpty() ? 0 : Codes.takeFirst();
      return r;
    };
  }
  // Drops the list in memory and loads it again, so the answer is what a new start of the program
  // would find. Core keeps the loaded list afterwards, and an empty file list yields a default
  // schedule.
  TSchedTask Stored() {
    Core.Schedules.clear();
    EXPECT_TRUE(Core.LoadSettings());
    return Core.Schedules.value(0);
  }
  void RunOn(const QDate &day) {
    // Replaces the clock of the core, so a test can step through days. The ASSERT below leaves
    // RunOn alone; the calling test goes on after a failure.
    Core.Today = [day] { return day; };
    ASSERT_TRUE(Core.CheckSchedule());
  }
};

} // namespace

TEST(PlanerRun, AStepIsRecordedOnlyWhenKelBackupSucceeded) {
  // The schedule is stored as "Weekly" and asked for as "weekly": names are matched without regard
  // to case.
  TPlanerFixture f(Schedule(2, 3), {QStringLiteral("weekly"), QStringLiteral("/ini:p.ini")});
  f.Codes = {4};
  f.RunOn(QDate(2024, 1, 1));
  EXPECT_EQ(f.Core.ExitCode, 4);
  // The failed run leaves the stored state as it was, which is why the next start plans the same
  // step again.
  EXPECT_EQ(f.Stored().NextCyc, 0);
  EXPECT_TRUE(f.Ui.Messages.last().contains(QStringLiteral("returned exit code: 4")));
  // The failed full backup is tried again; no differential follows it.
  f.RunOn(QDate(2024, 1, 2));
  EXPECT_EQ(f.Core.ExitCode, 0);
  ASSERT_EQ(f.Starts.size(), 2);
  EXPECT_EQ(f.Starts[1][3], QStringLiteral("/backupdir:Bu01F"));
  const TSchedTask s = f.Stored();
  // The second run found no scripted code left and returned 0, so step 1 counts as done and
  // NextCyc points to step 2. LastDay is the day of the success, not of the first try.
  EXPECT_EQ(s.NextCyc, 2);
  EXPECT_EQ(s.LastDay, DayNumber(QDate(2024, 1, 2)));
  // KlPlaner's own settings file never reaches KelBackup.
  for (const QStringList &args : f.Starts) {
    // This is a plain substring search, so neither the task path nor a folder name of this
    // schedule may contain "ini".
    EXPECT_FALSE(args.join(u' ').contains(QStringLiteral("ini"))) << args.join(u' ');
    EXPECT_TRUE(args.endsWith(QStringLiteral("/logmode:1")));
  }
}

TEST(PlanerRun, AFailedExtraFullStopsTheDifferential) {
  TSchedTask s = Schedule(2, 7);
  // With 2 cycles of 7 steps, step 8 opens the second cycle. LastFull is still 1, so the full
  // backup of that cycle is missing and has to be made before a differential can refer to it.
  s.NextCyc = 8;
  s.LastFull = 1;
  s.Silent = true;
  TPlanerFixture f(s, {QStringLiteral("Weekly")});
  f.Codes = {4};
  f.RunOn(QDate(2024, 1, 9)); // a Tuesday: the new cycle's full backup comes first
  // A single start proves that the run ended at the failed full backup; the regular step of that
  // Tuesday was not tried.
  ASSERT_EQ(f.Starts.size(), 1);
  EXPECT_EQ(f.Starts[0][2], QStringLiteral("/mode:full"));
  EXPECT_EQ(f.Starts[0][3], QStringLiteral("/backupdir:BuMo2F"));
  EXPECT_EQ(f.Core.ExitCode, 4);
  EXPECT_EQ(f.Stored().NextCyc, 8);
  EXPECT_TRUE(f.Ui.Messages.isEmpty()); // quiet: the system log only
  ASSERT_FALSE(f.Log->Entries().isEmpty());
  EXPECT_TRUE(f.Log->Entries().last().Message.contains(QStringLiteral("0xC0000015")));
  EXPECT_TRUE(f.Log->Entries().last().Message.contains(QStringLiteral("ExitCode = 4")));
  // Next day the full backup works, and then the differential runs.
  f.RunOn(QDate(2024, 1, 10));
  // One start from the first day and two from this one: the extra full backup again, then the
  // regular step for Wednesday.
  ASSERT_EQ(f.Starts.size(), 3);
  EXPECT_EQ(f.Starts[2][3], QStringLiteral("/backupdir:BuWe2D"));
  const TSchedTask after = f.Stored();
  // NextCyc goes up by one, from 8 to 9, although two backups ran. LastFull moves from 1 to 8, so
  // the next start in this cycle has its full backup.
  EXPECT_EQ(after.NextCyc, 9);
  EXPECT_EQ(after.LastFull, 8);
}

TEST(PlanerRun, SecondStartOnTheSameDayOnlyInformsUnlessAskedToRepeat) {
  TPlanerFixture f(Schedule(2, 5), {QStringLiteral("weekly")});
  f.RunOn(QDate(2024, 1, 1));
  f.RunOn(QDate(2024, 1, 1));
  // The second call still returns true, as RunOn asserts, but starts nothing.
  EXPECT_EQ(f.Starts.size(), 1);
  EXPECT_TRUE(f.Ui.Messages.last().startsWith(QStringLiteral("Backup already done")));
  // With IntAct set the run asks instead of only informing, and the scripted yes makes it repeat.
  // Without an entry in Confirms the answer would be no.
  f.Core.Cmd.IntAct = true;
  f.Ui.Confirms = {true};
  f.RunOn(QDate(2024, 1, 1));
  ASSERT_EQ(f.Starts.size(), 2);
  // The repeat writes to the folder of step 1 again; moving on would have given Bu02D.
  EXPECT_EQ(f.Starts[1][3], QStringLiteral("/backupdir:Bu01F"));
}

TEST(PlanerRun, UnknownScheduleAndMissingKelBackupAreReported) {
  TPlanerFixture f(Schedule(2, 5), {QStringLiteral("Nightly")});
  // The return value tells whether the start is finished: false here after the box, true under a
  // batch logon, where nobody could use a window.
  EXPECT_FALSE(f.Core.CheckSchedule());
  EXPECT_EQ(f.Ui.Messages.last(), QStringLiteral("Schedule \"Nightly\" not found!"));
  // Under a batch logon: no box, an event with the name and the settings
  // file, and the program ends without its window.
  f.Core.IsBatch = true;
  const qsizetype boxes = f.Ui.Messages.size();
  EXPECT_TRUE(f.Core.CheckSchedule());
  EXPECT_EQ(f.Ui.Messages.size(), boxes);
  ASSERT_FALSE(f.Log->Entries().isEmpty());
  EXPECT_TRUE(f.Log->Entries().last().Message.contains(QStringLiteral("0xC000001A")));
  EXPECT_TRUE(f.Log->Entries().last().Message.contains(f.Core.IniName));
  // Back to an interactive logon, so that the next error reaches Ui.Messages again.
  f.Core.IsBatch = false;
  f.Core.Cmd.SchedName = QStringLiteral("weekly");
  f.Core.KlPath.clear();
  f.Core.Starter = [](const QString &program, const QStringList &args) {
    return StartMainProgram(program, args, true);
  };
  f.RunOn(QDate(2024, 1, 1));
  EXPECT_EQ(f.Core.ExitCode, 1);
  EXPECT_TRUE(f.Ui.Messages.last().contains(QStringLiteral("on starting")));
  EXPECT_EQ(f.Stored().NextCyc, 0);
}

TEST(PlanerProgram, OneStepWithTheBuiltKelBackupAndAFailingStep) {
  TCompanionWorld w;
  const QString task = w.WriteTask(
      "tasks/Daily docs.buj", {{w.Tree.Path("src"), {{"a.txt", "alpha"}, {"b/c.txt", "gamma"}}}},
      w.Tree.Path("dest"));
  // Three steps select numbered folders, so the first backup goes to Bu01F whatever weekday the
  // test runs on. Sched01 leaves out Cycles and relies on the default.
  w.Tree.WriteFile("config/KelBackup6/KlPlaner.ini",
                   "[Config]\nCount=2\n[Sched00]\nName=Daily\nTask=" + task.toUtf8() +
                       "\nCycles=2\nSteps=3\n[Sched01]\nName=Broken\nTask=" +
                       w.Tree.Path("tasks/missing.buj").toUtf8() + "\nSteps=3\n");
  TRunResult r = w.RunProgram(QStringLiteral(KLPLANER_PROGRAM), {QStringLiteral("daily")});
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_EQ(w.Read(w.Tree.Path("dest/Bu01F/src/a.txt")), QStringLiteral("alpha"));
  EXPECT_EQ(w.Read(w.Tree.Path("dest/Bu01F/src/b/c.txt")), QStringLiteral("gamma"));
  // Read into a new object after each run, since the program is a separate process and changes the
  // file on disk.
  TMemIniFile ini(w.Settings("KlPlaner.ini"));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Sched00"), QStringLiteral("NextCycle"), 0), 2);

  r = w.RunProgram(QStringLiteral(KLPLANER_PROGRAM), {QStringLiteral("Broken")});
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 1); // KelBackup: task not found
  TMemIniFile after(w.Settings("KlPlaner.ini"));
  // The 0 is also the fallback of ReadInteger, so the check holds whether the key was written as 0
  // or not at all.
  EXPECT_EQ(after.ReadInteger(QStringLiteral("Sched01"), QStringLiteral("NextCycle"), 0), 0);
}

TEST(PlanerWindow, AddValidatesAndRendersInBothStyles) {
  TTempTree tree;
  const QString task = tree.WriteFile("t.buj", "[Global]\n");
  TPlanerCore core;
  core.Init({}, tree.Path("cfg"));
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  THauptForm form(core);
  Child<QLineEdit>(&form, "leName")->setText(QStringLiteral("Weekly"));
  Child<QLineEdit>(&form, "leTask")->setText(task);
  // The limit is 99 x 7 = 693 steps. With seven steps, 100 cycles make 700 and are refused; 4
  // cycles make 28 and pass.
  Child<QSpinBox>(&form, "edCycles")->setValue(100);
  Click(&form, "btnAdd");
  EXPECT_EQ(ui.Messages.last(),
            QStringLiteral("The total number of steps exceeds the maximum of 693!"));
  Child<QSpinBox>(&form, "edCycles")->setValue(4);
  Click(&form, "btnAdd");
  ASSERT_EQ(core.Schedules.size(), 1);
  EXPECT_EQ(core.Schedules[0].FirstDay, 1);
  // Saved at once: a shortcut of the schedule started now finds it.
  {
    // A second core on the same settings folder shares no memory with the first, so it sees the
    // schedule only if the click on "Add" has already written it.
    TPlanerCore step;
    step.Init({QStringLiteral("Weekly")}, tree.Path("cfg"));
    ASSERT_TRUE(step.LoadSettings());
    ASSERT_EQ(step.Schedules.size(), 1);
    EXPECT_EQ(step.Schedules[0].SName, QStringLiteral("Weekly"));
    EXPECT_EQ(step.Schedules[0].Cycles, 4);
  }
  // Differs from the stored name in case alone. Names are looked up without regard to case on the
  // command line, so two such schedules could not be told apart.
  Child<QLineEdit>(&form, "leName")->setText(QStringLiteral("WEEKLY"));
  Click(&form, "btnAdd");
  EXPECT_EQ(ui.Messages.last(), QStringLiteral("Please select a unique name for this schedule!"));
  Child<QSpinBox>(&form, "edSteps")->setValue(5);
  // Folders follow the weekday with seven steps only, so with five there is no first day to
  // choose.
  EXPECT_FALSE(Child<QComboBox>(&form, "cbWeekDay")->isEnabled());
  EXPECT_EQ(Child<QTreeWidget>(&form, "lvSchedules")->topLevelItemCount(), 1);
  RenderWindow(&form, QStringLiteral("klplaner-main"));
  form.close();
  EXPECT_TRUE(QFileInfo::exists(core.IniName));
}

TEST(PlanerWindow, ScheduledTasksMarkTheirSchedulesAndKeepTheNameOneArgument) {
  TTempTree tree;
  const QString task = tree.WriteFile("t.buj", "[Global]\n");
  TFakeSystemd systemd(tree.Path("systemd"));
  {
    // A task of this program for the schedule Weekly, made earlier.
    TTaskScheduler earlier(systemd.Backend);
    ASSERT_EQ(earlier.Connect(), 0u);
    TTaskDefinition def = earlier.NewTask();
    TTaskAction action;
    // The window recognizes tasks by the path of the running program, which is the test program
    // here, and by the schedule name in the arguments.
    action.Path = QCoreApplication::applicationFilePath();
    action.Arguments = "Weekly /hide";
    def.Actions << action;
    ASSERT_GE(earlier.RegisterTask("Schedule-Weekly", def), 0)
        << earlier.ErrorMessage().toStdString();
  }
  TPlanerCore core;
  core.Init({}, tree.Path("cfg"));
  core.JobDir = tree.Path("jobs/");
  for (const char *name : {"Weekly", "Home Office"}) {
    TSchedTask s;
    s.SName = QString::fromUtf8(name);
    s.Task = task;
    core.Schedules << s;
  }
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  // Built after the earlier task is registered and the schedules are filled in, because the first
  // look at the list already has to show the marks.
  THauptForm form(core, nullptr, systemd.Backend);
  auto *list = Child<QTreeWidget>(&form, "lvSchedules");
  EXPECT_EQ(list->topLevelItem(0)->text(2), "A");
  EXPECT_EQ(list->topLevelItem(1)->text(2), " ");

  // A name a task cannot carry is refused before the wizard opens.
  Child<QLineEdit>(&form, "leName")->setText("Home:Office");
  Click(&form, "btnCreateTask");
  EXPECT_EQ(ui.Messages.last(),
            "\"Home:Office\" contains invalid characters (* ? < > : \" / \\ |)!");

  // Choosing the row also puts its name into the name field, replacing the refused one.
  list->setCurrentItem(list->topLevelItem(1));
  // Has to be set up before the click: the wizard is modal, so Click returns after it has closed.
  FinishTaskWizardOnNextModal(false);
  Click(&form, "btnCreateTask");
  TTaskScheduler scheduler(systemd.Backend);
  ASSERT_EQ(scheduler.Connect(), 0u);
  const int index = scheduler.IndexOfTask("Schedule-Home Office");
  ASSERT_GE(index, 0) << ui.Messages.join('\n').toStdString();
  // Splitting the stored line shows whether the name was quoted: unquoted, "Home Office" would
  // come apart and the first argument would be "Home". A task without an action gives an empty
  // list, which the next check catches.
  const QStringList args =
      SplitArguments(scheduler.Tasks()[size_t(index)].Definition.Actions.value(0).Arguments);
  ASSERT_FALSE(args.isEmpty());
  EXPECT_EQ(args.first(), "Home Office");
  EXPECT_EQ(list->topLevelItem(1)->text(2), "A");
}

// Buttons that cannot act say why: "Replace" and "Remove" are greyed with
// the reason while no schedule is selected, "Create desktop shortcut" and
// "Create scheduled task" without a name say that one is needed. Enter on
// the questions that replace or remove a schedule keeps it.
TEST(PlanerWindow, ButtonsThatCannotActSayWhyAndEnterKeepsTheSchedule) {
  TTempTree tree;
  const QString task = tree.WriteFile("t.buj", "[Global]\n");
  TFakeSystemd systemd(tree.Path("systemd"));
  TPlanerCore core;
  core.Init({}, tree.Path("cfg"));
  TEnterUser ui;
  TScopedInteraction scope(ui);
  THauptForm form(core, nullptr, systemd.Backend);
  for (const char *name : {"btnReplace", "btnRemove"}) {
    auto *button = Child<QPushButton>(&form, name);
    EXPECT_FALSE(button->isEnabled()) << name;
    EXPECT_EQ(button->toolTip(), "No backup schedule selected") << name;
  }
  for (const char *name : {"btnShortcut", "btnCreateTask"}) {
    SCOPED_TRACE(name);
    ui.Lines.clear();
    // Unlike the two buttons above, these stay enabled and give their reason in a message after
    // the click.
    ASSERT_TRUE(Child<QPushButton>(&form, name)->isEnabled());
    Click(&form, name);
    EXPECT_EQ(ui.Lines, QStringList{"Error: Please specify a name for this schedule!"});
  }

  Child<QLineEdit>(&form, "leName")->setText(QStringLiteral("Weekly"));
  Child<QLineEdit>(&form, "leTask")->setText(task);
  Click(&form, "btnAdd");
  ASSERT_EQ(core.Schedules.size(), 1);
  // Changes the field after adding, so that a replacement carried out by mistake would show as 7
  // cycles in the schedule.
  Child<QSpinBox>(&form, "edCycles")->setValue(7);
  for (const char *name : {"btnReplace", "btnRemove"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Child<QPushButton>(&form, name)->isEnabled());
    ui.Lines.clear();
    Click(&form, name);
    // Exactly one line means that the question came and no further message followed the No.
    ASSERT_EQ(ui.Lines.size(), 1);
    EXPECT_TRUE(ui.Lines[0].startsWith("Question (answered No): ")) << ui.Lines[0].toStdString();
    ASSERT_EQ(core.Schedules.size(), 1);
    EXPECT_NE(core.Schedules[0].Cycles, 7);
  }
}

// "Edit task" opens the task of the task field in KelBackup, with or
// without a schedule chosen; with no task at all it says so.
TEST(PlanerWindow, EditTaskOpensTheTaskOfTheFieldOrSaysWhatIsMissing) {
  TTempTree tree;
  const QString task = tree.WriteFile("t.buj", "[Global]\n");
  const QString kelBackup =
      tree.WriteFile("bin/KelBackup", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.args\"\n");
  // A script needs the read right as well as the execute right, because the shell opens the file
  // itself.
  ASSERT_TRUE(QFile::setPermissions(kelBackup, QFile::ReadOwner | QFile::ExeOwner));
  TPlanerCore core;
  core.Init({}, tree.Path("cfg"));
  core.KlPath = kelBackup;
  TScriptedInteraction ui;
  TScopedInteraction scope(ui);
  THauptForm form(core);
  Click(&form, "bbEdit");
  ASSERT_FALSE(ui.Messages.isEmpty()) << "no word without a task";
  EXPECT_EQ(ui.Messages.last(), QStringLiteral("Please select a backup task first!"));
  EXPECT_FALSE(tree.Exists("bin/KelBackup.args"));
  Child<QLineEdit>(&form, "leTask")->setText(task);
  Click(&form, "bbEdit");
  // The click does not wait for the started program, so the test polls. The shell creates the file
  // before printf fills it, hence the second wait for the full content.
  ASSERT_TRUE(PumpUntil([&] { return tree.Exists("bin/KelBackup.args"); }, 30000));
  EXPECT_TRUE(PumpUntil(
      [&] {
        return tree.ReadFile("bin/KelBackup.args") == task.toUtf8() + "|/startapp:klplaner|/edit|";
      },
      30000))
      << tree.ReadFile("bin/KelBackup.args").toStdString();
}

TEST(CompanionLaunchers, DesktopFilesAreValid) {
  const QString tool = QStandardPaths::findExecutable("desktop-file-validate");
  // An optional tool: without it the test is skipped, not failed.
  if (tool.isEmpty())
    GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
  for (const char *file :
       {"planer/klplaner.desktop", "mailbackup/klmailbackup.desktop", "mobile/klmobile.desktop"}) {
    QProcess check;
    check.start(tool, {QStringLiteral(KELBRIN_SOURCE_DIR "/src/programs/") + file});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << file << check.readAllStandardOutput().toStdString();
  }
}

// The companions' information names the bit width once, after the title,
// and ends with the date of the program file; without a date nothing
// dangles after the version.
TEST(CompanionInfo, TheInformationNamesTheBitWidthOnceAndTheProgramsDate) {
  const QString text = VersionInfoText(QString(), QStringLiteral("2026-01-02"), 4);
  // The text uses "\r\n" line ends; section 0 is the title line, the one that carries the bit
  // width and the date.
  const QString first = text.section(QStringLiteral("\r\n"), 0, 0);
  EXPECT_EQ(first.count(QStringLiteral("-bit")), 1) << first.toStdString();
  EXPECT_TRUE(first.endsWith(QStringLiteral(" - 2026-01-02"))) << first.toStdString();
  const QString undated =
      VersionInfoText(QString(), QString(), 4).section(QStringLiteral("\r\n"), 0, 0);
  // With an empty date the line ends at the closing bracket, without a leftover " - ".
  EXPECT_TRUE(undated.endsWith(u')')) << undated.toStdString();
  // Takes the date from the running test program, since CompanionInfoText reads it from the
  // program file too.
  const QString date = DateToStr(QFileInfo(GetProgramFileName()).lastModified().date());
  ASSERT_FALSE(date.isEmpty());
  const QString shown = CompanionInfoText(QString()).section(QStringLiteral("\r\n"), 0, 0);
  EXPECT_TRUE(shown.endsWith(QStringLiteral(" - ") + date)) << shown.toStdString();
}
