// Preparation of a run: the encryption password, the backup mode of a step,
// and a time slot from the command line.

#include "RunTestSupport.h"

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

TEST(RunPassword, UnattendedEncryptingTaskShowsNothingAndCopiesNothing) {
  struct Case {
    TInteraction mode;
    bool fixedButEmpty;
  } const cases[] = {{iaQuiet, false}, {iaPrompt, false}, {iaDelay, true}, {iaQuietError, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    TRunFixture f; // nobody at the screen: the interaction cannot ask
    f.AddSource("src", {{"a.txt", "plain"}});
    f.Model.Settings.Encrypt = 1;
    f.Model.Settings.FixPwd = c.fixedButEmpty;
    const TJobResult r = f.Run(c.mode);
    EXPECT_EQ(r.ExitCode, TExitCode::Aborted);
    EXPECT_EQ(r.Result, brError);
    EXPECT_TRUE(r.Log.contains(
        "  *** No encryption password: a backup that runs unattended cannot ask for it"));
    EXPECT_TRUE(f.Ui.Lines.isEmpty()) << f.Ui.Lines.join('\n');
    EXPECT_FALSE(f.Tree.Exists("dest"));
  }
}

TEST(RunPassword, AttendedRunAsksOnce) {
  TRunFixture f;
  f.AddSource("src").Selected = false;
  f.Model.Settings.Encrypt = 1;
  f.Ui.Attended = true;
  f.Ui.Password = "a good secret";
  TJobResult r = f.Run(iaPrompt);
  EXPECT_EQ(r.ExitCode, 0) << r.Log;
  EXPECT_TRUE(r.Log.contains("  ==> Start: ") && r.Log.contains("task.buj (Encrypted)"));
  EXPECT_EQ(f.Ui.Lines.filter("Password given").size(), 1);

  // A task of the command line started at the desktop asks too where its
  // boxes close by themselves; a schedule asks only in a prompting mode.
  const QString task = f.SaveTask("task.buj");
  for (const int nr : {0, 2}) {
    SCOPED_TRACE(nr);
    f.Ui.Lines.clear();
    r = f.RunJob(task, iaDelay, nr);
    EXPECT_EQ(r.ExitCode, nr == 0 ? TExitCode::Ok : TExitCode::Aborted) << r.Log;
    EXPECT_EQ(f.Ui.Lines.filter("Password given").size(), nr == 0 ? 1 : 0);
  }

  f.Ui.Password.clear(); // the person cancels the prompt
  r = f.Run(iaPrompt);
  EXPECT_EQ(r.ExitCode, TExitCode::Aborted);
  EXPECT_TRUE(r.Log.contains("  *** Canceled by user"));
  EXPECT_FALSE(r.Log.contains("  ==> End: "));
}

TEST(RunMode, AlternatingScheduleSteps) {
  struct Case {
    TSchedMode mode;
    int numZyk, fullZyk;
    std::vector<int> modes; // BuMode of the steps 1, 2, ...
  } const cases[] = {
      {smDiff2, 8, 0, {1, 2, 2, 2, 1, 2, 2, 2}},
      {smIncr, 4, 0, {1, 3, 3, 3}},
      {smIncr2, 4, 0, {1, 3, 3, 3}},    // too short for a second full step
      {smDiff, 14, 3, {2, 2, 2, 1, 2}}, // weeks: steps count from the full step's day
  };
  for (const Case &c : cases) {
    for (size_t i = 0; i < c.modes.size(); ++i) {
      SCOPED_TRACE(testing::Message() << c.mode << " step " << i + 1);
      TRunFixture f;
      TAutoTask task;
      task.TaskName = "Daily";
      task.SchedProps = {1, 0, static_cast<int>(i) + 1, 0, c.numZyk, c.fullZyk, c.mode};
      f.Host.AutoTasks = {task};
      TBackupRun &run = f.StepRun();
      Parts(run).Decisions.AutoNr = 1;
      Parts(run).Decisions.TaskCaption = "Automatic backup 1: Daily";
      Parts(run).Preparation.SetBackupMode();
      EXPECT_EQ(static_cast<int>(run.State().BuMode), c.modes[i]);
      EXPECT_EQ(run.State().Description,
                QString("Automatic backup 1: Daily") + (c.modes[i] == 1   ? " (F)"
                                                        : c.modes[i] == 2 ? " (D)"
                                                                          : " (I)"));
    }
  }
}

TEST(RunMode, StepFolderAndModeOfAStep) {
  TRunFixture f;
  f.AddSource("src").Selected = false;
  TAutoTask task;
  task.TaskName = "Daily";
  task.TaskPath = f.Tree.Path("task.buj");
  task.SchedProps = {1, 0, 2, 0, 10, 0, smIncr};
  f.Host.AutoTasks = {task};
  const TJobResult r = f.RunJob(f.SaveTask(), iaQuiet, 1);
  EXPECT_EQ(r.ExitCode, 0) << r.Log;
  // A step writes into its own folder and always leaves a marker there.
  EXPECT_TRUE(f.Tree.Exists("dest/BD02I/$TimeStamp.klu"));
  EXPECT_TRUE(
      r.Log.contains("  Backup mode: Incremental to \"" + f.Tree.Path("dest/BD02I") + "\""));
  EXPECT_EQ(f.Host.AutoTasks[0].SchedProps.LastZyk, 2);
}

// "/timeslot:?" asks where a person can answer (also when the run's boxes
// close by themselves) and refuses an unattended run as such; a cancelled
// question and an unreadable slot refuse the run too. A question nobody
// answered ends as cancelled (5), an unreadable slot with errors (4).
TEST(RunPrepare, TimeSlotOfTheCommandLine) {
  struct TCase {
    const char *Name;
    TTimeMode Mode;
    TInteraction Ia;
    bool Attended;
    bool Answer;
    const char *Line; // nullptr: the run goes on
    TExitCode Code;
  } cases[] = {
      {"invalid", tmError, iaQuiet, false, false, "  *** Invalid time slot from command line!",
       TExitCode::Errors},
      {"unattended", tmPrompt, iaQuiet, false, true,
       "  *** The time slot of the command line is to be asked for, but nobody can answer in "
       "an unattended run: the backup is refused!",
       TExitCode::Aborted},
      {"cancelled", tmPrompt, iaDelay, true, false, "  *** Canceled by user", TExitCode::Aborted},
      {"answered", tmPrompt, iaDelay, true, true, nullptr, TExitCode::Ok},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TRunFixture f;
    f.AddSource("src", {{"a.txt", "a"}});
    f.Ui.Attended = c.Attended;
    f.Host.CommandLine.HasTmPeriod = true;
    f.Host.CommandLine.CmdTmPeriod.Mode = c.Mode;
    int asked = 0;
    f.Host.AskPeriod = [&](TTimePeriod &period) {
      ++asked;
      period.Mode = tmAll;
      return c.Answer;
    };
    const TJobResult r = f.Run(c.Ia);
    if (!c.Line) {
      EXPECT_EQ(r.ExitCode, 0) << r.Log;
      EXPECT_EQ(asked, 1);
      EXPECT_TRUE(f.Tree.Exists("dest")) << r.Log;
      continue;
    }
    EXPECT_EQ(r.ExitCode, c.Code);
    EXPECT_TRUE(r.Log.contains(c.Line)) << r.Log;
    EXPECT_EQ(asked, c.Attended ? 1 : 0);
    EXPECT_TRUE(r.Log.contains("  ==> End: "));
    EXPECT_FALSE(f.Tree.Exists("dest"));
  }
}

} // namespace
} // namespace kelbrin::test
