/*
 * Checks how task names are completed with the task folder, kept in task and history lists,
 * classed by extension and turned into log file names. The first test carries one task list
 * through all its inserts and then feeds it to the history, so each expectation there builds on
 * the calls above it.
 */
#include "foundation/KlTaskNames.h"

#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "foundation/HistoryList.h"
#include "foundation/KlUtils.h"
#include "foundation/ProgramContext.h"

#include <gtest/gtest.h>

namespace kelbrin {
namespace {

class TaskNames : public ::testing::Test, protected test::TTaskFolders {};

TEST_F(TaskNames, TaskFileNamesAndLists) {
  const QString folder = Tree.Path("tasks");
  EXPECT_EQ(ExpandTaskFileName("Daily", "buj"), folder + "/Daily.buj");
  // The extension is compared without regard to case, so .BUJ doesn't become .BUJ.buj.
  EXPECT_EQ(ExpandTaskFileName("Daily.BUJ", "buj"), folder + "/Daily.BUJ");
  EXPECT_EQ(ExpandTaskFileName("sub/Weekly", ".rsj"), folder + "/sub/Weekly.rsj");
  EXPECT_EQ(ExpandTaskFileName("/srv/tasks/Other", "buj"), "/srv/tasks/Other.buj");
  EXPECT_EQ(ExpandTaskFileName("%user%Daily", "buj"), folder + "/Daily.buj");
  EXPECT_EQ(ExpandTaskFileName("", "buj"), "");

  TTaskList tasks = {{"a.buj", {}}, {"b.buj", {}}, {"; comment", 1}, {"d.buj", {}}};
  InsertTaskName(tasks, folder + "/d.buj", 2, 7); // there at 3, position given: stays
  EXPECT_EQ(tasks[3].Name, "d.buj");
  // Position -1 takes the entry out of place 3 and puts it first, now with object 7: d, a, b,
  // comment. The size stays 4 because it is a move and not a second entry.
  InsertTaskName(tasks, folder + "/d.buj", -1, 7); // moved to the top
  EXPECT_EQ(tasks[0].Name, "d.buj");
  EXPECT_EQ(tasks[0].Object, QVariant(7));
  EXPECT_EQ(tasks.size(), 4);
  InsertTaskName(tasks, folder + "/new.buj", 2, {});
  EXPECT_EQ(tasks[2].Name, "new.buj");
  InsertTaskName(tasks, "/srv/x.buj", -1, {});
  EXPECT_EQ(tasks[0].Name, "/srv/x.buj");
  InsertTaskName(tasks, folder + "/far.buj", 99, {});
  EXPECT_EQ(tasks.last().Name, "far.buj");

  THistoryList history;
  FillHistoryFromList(tasks, history);
  // Lines with an object (the comment, and d.buj since it got one) are left out.
  EXPECT_EQ(history.ToStringList(),
            (QStringList{"/srv/x.buj", "a.buj", "new.buj", "b.buj", "far.buj"}));
  // The name is already listed, so it moves to the top and the count stays 5.
  EXPECT_EQ(AddTaskHistory(history, folder + "/b.buj"), "b.buj");
  EXPECT_EQ(history.Strings(0), "b.buj");
  EXPECT_EQ(history.Count(), 5);

  EXPECT_EQ(GetCommaItemAt("a.buj,bb.rsj,c.vfj", 0), "a.buj");
  // The number is a character position: 8 lies inside bb.rsj, which covers 6 to 11. A position
  // past the end selects the last item.
  EXPECT_EQ(GetCommaItemAt("a.buj,bb.rsj,c.vfj", 8), "bb.rsj");
  EXPECT_EQ(GetCommaItemAt("a.buj,bb.rsj,c.vfj", 99), "c.vfj");
  // The first item alone decides, whatever its case or quotes; an empty list counts as a backup
  // task.
  EXPECT_EQ(GetTaskKindName("x.VFJ,y.buj"), "Verify task");
  EXPECT_EQ(GetTaskKindName("\"my task.rsj\",y.buj"), "Restore task");
  EXPECT_EQ(GetTaskKindName("x.cuj"), "Clean-up task");
  EXPECT_EQ(GetTaskKindName("x.buj"), "Backup task");
  EXPECT_EQ(GetTaskKindName(""), "Backup task");
  EXPECT_EQ(GetDefaultZipName(), "KL-Zip-%date%");
}

TEST_F(TaskNames, LogFileNamesOfTemplates) {
  const QString dest = Tree.MakeDir("dest");
  EXPECT_EQ(MakeLogFileName("", "/x/Daily.buj", dest, true), "");
  EXPECT_EQ(MakeTaskLogName("%taskname%.log", ""), "");
  EXPECT_EQ(MakeTaskLogName("%taskname%.log", "/x/Daily.buj"), "Daily.log");
  EXPECT_EQ(MakeLogPath("%taskname%.log", "/x/Daily.buj", true), LogDir() + "Daily.log");
  EXPECT_EQ(MakeDestLogName("%dest%/%taskname%.log", "/x/Daily.buj", dest), dest + "/Daily.log");
  // No folder can be found for this disk name, so the default log file takes over.
  EXPECT_EQ(MakeDestLogName("%dest%/x.log", "/x/Daily.buj", ":NoSuchDisk:/b"),
            ProgramContext().DefaultLogFile);
  EXPECT_EQ(MakeLogFileName("logs-%dest%.log", "", "", true), LogDir() + "logs-.log");
}

} // namespace
} // namespace kelbrin
