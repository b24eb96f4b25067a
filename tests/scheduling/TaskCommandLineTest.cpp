/*
 * Checks the round trip between a TProgramPage and its command line: GetOptions and FinalArguments
 * turn the fields into text, and SetCommandLine parses such text back into a page. Further tests
 * feed it abbreviated and malformed words, then cover the program path, the check that the task
 * files exist and the short texts shown for tasks.
 */
#include "scheduling/TaskCommandLine.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::TTempTree;

const QString Defaults = " /force /startapp:scheduler /hide /prompt:delay /wait:3";

TEST(TaskCommandLine, DefaultsOfABackupTaskAndReadingThemBack) {
  TProgramPage page = NewProgramPage(paBackup, "/tasks");
  page.Tasks = "Daily.buj";
  EXPECT_EQ(GetOptions(page, false), Defaults);
  // Defaults begins with a space and FinalArguments puts one after the tasks, so two stand between
  // them.
  EXPECT_EQ(FinalArguments(page), "/tasks/Daily.buj " + Defaults);

  // This page starts with another action, Hide off and Prompt 0, so those values can match only if
  // SetCommandLine set them.
  TProgramPage back = NewProgramPage(paRestore, "/tasks");
  back.Hide = false;
  back.Prompt = 0;
  SetCommandLine(back, FinalArguments(page));
  EXPECT_EQ(back.KlAction, paBackup);
  EXPECT_EQ(back.Tasks, "Daily.buj");
  EXPECT_TRUE(back.Hide);
  EXPECT_EQ(back.Prompt, 1);
  EXPECT_EQ(back.Wait, 3);
  EXPECT_TRUE(back.UserOptions.isEmpty());
}

TEST(TaskCommandLine, EveryControlWritesItsOptionAndReadsBack) {
  TProgramPage page = NewProgramPage(paBackup, "/tasks");
  // Entries are quoted because a comma separates them and a file name may hold one, as in c,d.buj.
  // The relative entry gets the task folder in front, and reading back takes it off again; the
  // absolute one stays as it is.
  page.Tasks = "\"My Tasks/a b.buj\",\"/other/c,d.buj\"";
  page.IniFile = "/home/u/my settings.ini";
  page.Prompt = 3;
  page.Wait = 12;
  page.Parallel = true;
  page.ErrActions = 24;
  page.Priority = 2;
  page.LogMode = 2;
  page.End = 5;
  page.UserOptions = "/stay /directory:/x";
  const QString args = FinalArguments(page);
  EXPECT_TRUE(args.startsWith("\"/tasks/My Tasks/a b.buj\" \"/other/c,d.buj\" "));
  EXPECT_TRUE(args.contains(" \"/ini:/home/u/my settings.ini\""));
  EXPECT_FALSE(GetOptions(page, false).contains("/ini:"));
  TProgramPage back = NewProgramPage(paBackup, "/tasks");
  SetCommandLine(back, args);
  EXPECT_EQ(back.Tasks, page.Tasks);
  EXPECT_EQ(back.IniFile, page.IniFile);
  EXPECT_EQ(back.Prompt, 3);
  EXPECT_EQ(back.Wait, 12);
  EXPECT_TRUE(back.Parallel);
  EXPECT_EQ(back.ErrActions, 24);
  EXPECT_EQ(back.Priority, 2);
  EXPECT_EQ(back.LogMode, 2);
  EXPECT_EQ(back.End, 5);
  EXPECT_EQ(back.UserOptions, "/stay /directory:/x");
}

TEST(TaskCommandLine, ReadingBackWordsOfOtherForms) {
  struct TCase {
    const char *Args;
    std::function<bool(const TProgramPage &)> Check;
  };
  // A value that cannot be read falls back to a fixed one: /w:x gives a wait of 5, although a new
  // page writes 3, and /end: gives 3. A value can also change what a word means: /mode alone
  // selects paSchedule, while /mode:full remains a user option.
  const TCase cases[] = {
      {"-foo", [](const TProgramPage &p) { return p.UserOptions == "/foo"; }},
      {"/s", [](const TProgramPage &p) { return p.UserOptions.isEmpty(); }},
      {"/e:x", [](const TProgramPage &p) { return p.End == 0 && p.UserOptions.isEmpty(); }},
      {"/end:", [](const TProgramPage &p) { return p.End == 3; }},
      {"/end:power", [](const TProgramPage &p) { return p.End == 4; }},
      {"/suspend:h", [](const TProgramPage &p) { return p.End == 2; }},
      {"/mode:full", [](const TProgramPage &p) { return p.UserOptions == "/mode:full"; }},
      {"/mode", [](const TProgramPage &p) { return p.KlAction == paSchedule; }},
      {"/restore", [](const TProgramPage &p) { return p.KlAction == paRestore; }},
      {"/w:x", [](const TProgramPage &p) { return p.Wait == 5; }},
      {"/q", [](const TProgramPage &p) { return p.Prompt == 2; }},
      {"/startapp:klplaner /sched", [](const TProgramPage &p) { return p.UserOptions.isEmpty(); }},
      {"/tasks/a.buj /other/b.buj",
       [](const TProgramPage &p) { return p.Tasks == "a.buj,/other/b.buj"; }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Args);
    TProgramPage page = NewProgramPage(paBackup, "/tasks");
    SetCommandLine(page, QString::fromLatin1(c.Args));
    EXPECT_TRUE(c.Check(page));
  }
  TProgramPage mail = NewProgramPage(paKlMailBackup, "/tasks");
  SetCommandLine(mail, "/force");
  EXPECT_EQ(mail.KlAction, paKlMailBackup);
}

TEST(TaskCommandLine, ProgramPathTaskCheckAndDisplay) {
  EXPECT_EQ(ActionProgramPath(QString(), "/opt/Kel Backup/KelBackup"),
            "\"/opt/Kel Backup/KelBackup\"");
  EXPECT_EQ(ActionProgramPath("/usr/local/bin/KelBackup", "/opt/kel/KelBackup"),
            "/opt/kel/KelBackup");
  // A path that differs from the second only in letter case is kept as given; one in a different
  // folder is replaced by the second.
  EXPECT_EQ(ActionProgramPath("/OPT/kel/KelBackup", "/opt/kel/KelBackup"), "/OPT/kel/KelBackup");

  TTempTree tree;
  tree.WriteFile("Daily.buj", "");
  TProgramPage page = NewProgramPage(paBackup, tree.Path());
  EXPECT_EQ(CheckProgramPageTasks(page), "No tasks specified!");
  page.Tasks = "Daily";
  EXPECT_EQ(CheckProgramPageTasks(page), "");
  page.Tasks = "Daily,Weekly";
  EXPECT_EQ(CheckProgramPageTasks(page), "File not found:\r\n" + tree.Path("Weekly.buj"));
  EXPECT_EQ(TaskFieldText(page.Tasks), "2 selected tasks");
  EXPECT_EQ(TaskFieldText("Daily"), "Daily");
  EXPECT_EQ(GetFileFilter(paCleanup), "Clean-up tasks|*.cuj");
  // A file in the task folder is shortened to its name; one outside keeps its path and is quoted
  // for its space.
  EXPECT_EQ(
      InitialArguments(paBackup, tree.Path(), tree.Path("Daily.buj") + ",/x/y z.buj", " /force"),
      "Daily.buj \"/x/y z.buj\"  /force");
}

} // namespace
} // namespace kelbrin
