#include "foundation/KlTaskNames.h"

#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "foundation/HistoryList.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/WinDevUtils.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::TTempTree;

// A task folder, a log folder and a default log file in a temporary tree.
class TaskNames : public ::testing::Test {
protected:
  TaskNames() {
    TProgramContext &context = ProgramContext();
    context.TaskFolder = Tree.MakeDir("tasks");
    context.ProgSettings.Directories.LogDir = Tree.MakeDir("logs");
    context.DefaultLogFile = Tree.Path("logs/KelBackup.log");
    context.ProgSettings.LogSettings.DecimalSizes = false;
  }
  // Writes a task file with the given sections and keys.
  QString WriteTask(const QString &name,
                    const std::vector<std::tuple<QString, QString, QString>> &values) {
    const QString path = Tree.Path("tasks/" + name);
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, true);
    for (const auto &[section, key, value] : values)
      ini.WriteString(section, key, value);
    ini.UpdateFile();
    return path;
  }
  QString LogDir() const { return Tree.Path("logs") + "/"; }

  TTempTree Tree;

private:
  test::TProgramGuard FProgram;
  test::TLocaleGuard FLocale{QLocale(QLocale::English, QLocale::UnitedStates)};
};

TEST_F(TaskNames, TaskFileNamesAndLists) {
  const QString folder = Tree.Path("tasks");
  EXPECT_EQ(ExpandTaskFileName("Daily", "buj"), folder + "/Daily.buj");
  EXPECT_EQ(ExpandTaskFileName("Daily.BUJ", "buj"), folder + "/Daily.BUJ");
  EXPECT_EQ(ExpandTaskFileName("sub/Weekly", ".rsj"), folder + "/sub/Weekly.rsj");
  EXPECT_EQ(ExpandTaskFileName("/srv/tasks/Other", "buj"), "/srv/tasks/Other.buj");
  EXPECT_EQ(ExpandTaskFileName("%user%Daily", "buj"), folder + "/Daily.buj");
  EXPECT_EQ(ExpandTaskFileName("", "buj"), "");

  TTaskList tasks = {{"a.buj", {}}, {"b.buj", {}}, {"; comment", 1}, {"d.buj", {}}};
  InsertTaskName(tasks, folder + "/d.buj", 2, 7); // there at 3, position given: stays
  EXPECT_EQ(tasks[3].Name, "d.buj");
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
  EXPECT_EQ(AddTaskHistory(history, folder + "/b.buj"), "b.buj");
  EXPECT_EQ(history.Strings(0), "b.buj");
  EXPECT_EQ(history.Count(), 5);

  EXPECT_EQ(GetCommaItemAt("a.buj,bb.rsj,c.vfj", 0), "a.buj");
  EXPECT_EQ(GetCommaItemAt("a.buj,bb.rsj,c.vfj", 8), "bb.rsj");
  EXPECT_EQ(GetCommaItemAt("a.buj,bb.rsj,c.vfj", 99), "c.vfj");
  EXPECT_EQ(GetTaskKindName("x.VFJ,y.buj"), "Verify task");
  EXPECT_EQ(GetTaskKindName("\"my task.rsj\",y.buj"), "Restore task");
  EXPECT_EQ(GetTaskKindName("x.cuj"), "Clean-up task");
  EXPECT_EQ(GetTaskKindName("x.buj"), "Backup task");
  EXPECT_EQ(GetTaskKindName(""), "Backup task");
  EXPECT_EQ(GetDefaultZipName(), "KL-Zip-%date%");
}

TEST_F(TaskNames, LogFilesOfTasksAndJobs) {
  const QString dest = Tree.MakeDir("dest");
  const QString daily = WriteTask(
      "Daily.buj", {{"Global", "LogName", "%taskname%.log"}, {"Global", "Destination", dest}});
  EXPECT_EQ(GetTaskLogFile(daily), LogDir() + "Daily.log");
  EXPECT_EQ(GetTaskLogFile(Tree.Path("tasks/Missing.buj")), ProgramContext().DefaultLogFile);
  EXPECT_EQ(GetTaskLogFile(""), ProgramContext().DefaultLogFile);

  const QString inDest =
      WriteTask("InDest.buj", {{"Global", "LogName", "%DEST%/%taskname%-%year%.log"},
                               {"Global", "Destination", dest + "/%volume%"},
                               {"Dir000", "Volume", "Stick"}});
  EXPECT_EQ(GetTaskLogFile(inDest),
            dest + "/Stick/InDest-" + QString::number(QDate::currentDate().year()) + ".log");
  const QString unplugged =
      WriteTask("Unplugged.buj", {{"Global", "LogName", "%dest%/%taskname%.log"},
                                  {"Global", "Destination", ":NoSuchDisk:/b"}});
  EXPECT_EQ(GetTaskLogFile(unplugged), ProgramContext().DefaultLogFile);
  const QString absolute = WriteTask("Abs.buj", {{"Global", "LogName", "/var/tmp/%taskname%.log"}});
  EXPECT_EQ(GetTaskLogFile(absolute), "/var/tmp/Abs.log");
  const QString none = WriteTask("None.buj", {{"Global", "Destination", dest}});
  EXPECT_EQ(GetTaskLogFile(none), ProgramContext().DefaultLogFile);
  const QString empty = WriteTask(
      "Empty.buj", {{"Global", "LogName", "%drive%"}, {"Global", "Destination", "relative/x"}});
  EXPECT_EQ(GetTaskLogFile(empty), ProgramContext().DefaultLogFile);

  const QString job =
      WriteTask("Restore.rsj", {{"Restore", "LogName", "%taskname%%dest%%volume%.log"}});
  EXPECT_EQ(GetJobLogFile("Restore", job), LogDir() + "Restore.log");
  EXPECT_EQ(GetJobLogFile("Other", job), ProgramContext().DefaultLogFile);

  EXPECT_EQ(MakeLogFileName("", daily, dest, true), "");
  EXPECT_EQ(MakeTaskLogName("%taskname%.log", ""), "");
  EXPECT_EQ(MakeTaskLogName("%taskname%.log", "/x/Daily.buj"), "Daily.log");
  EXPECT_EQ(MakeLogPath("%taskname%.log", "/x/Daily.buj", true), LogDir() + "Daily.log");
  EXPECT_EQ(MakeDestLogName("%dest%/%taskname%.log", "/x/Daily.buj", dest), dest + "/Daily.log");
  EXPECT_EQ(MakeDestLogName("%dest%/x.log", "/x/Daily.buj", ":NoSuchDisk:/b"),
            ProgramContext().DefaultLogFile);
  EXPECT_EQ(MakeLogFileName("logs-%dest%.log", "", "", true), LogDir() + "logs-.log");
}

TEST_F(TaskNames, SummaryAndModeOfATask) {
  const QString docs = Tree.MakeDir("src/Docs");
  const QString path = WriteTask("Sum.buj", {{"Global", "DirCount", "3"},
                                             {"Dir000", "Enabled", "1"},
                                             {"Dir000", "Source", docs + "/"},
                                             {"Dir000", "FileCount", "1"},
                                             {"Dir000", "ByteCountH", "1"},
                                             {"Dir000", "ByteCountL", "0"},
                                             {"Dir001", "Enabled", "0"},
                                             {"Dir001", "Source", "/skipped"},
                                             {"Dir001", "FileCount", "5"},
                                             {"Dir002", "Enabled", "1"},
                                             {"Dir002", "Source", docs},
                                             {"Dir002", "Volume", "Stick"},
                                             {"Dir002", "FileCount", "12344"},
                                             {"Dir002", "ByteCountL", "4294967295"}});
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(path);
  const QString root = GetPathVolumeRoot(docs);
  const QString labelled = ":Stick:/" + docs.mid(root.size());
  EXPECT_EQ(GetTaskDirSummary(ini),
            "  " + docs + "\r\n  " + labelled + "\r\n  12,345 files totaling 8.00 GiB");

  const TUnicodeIniFile none = TUnicodeIniFile::CreateForRead(WriteTask("None.buj", {}));
  EXPECT_EQ(GetTaskDirSummary(none), "No directory specified!");

  const struct {
    std::vector<std::tuple<QString, QString, QString>> keys;
    QString text;
  } modes[] = {
      {{{"Global", "ClearDest", "1"}, {"Global", "UseArch", "1"}, {"Global", "ArchBit", "1"}},
       "Backup mode: Incremental"},
      {{{"Global", "ClearDest", "1"}, {"Global", "UseArch", "1"}}, "Backup mode: Differential"},
      {{{"Global", "ClearDest", "1"}, {"Global", "ArchBit", "1"}}, "Backup mode: Full (new)"},
      {{{"Global", "ClearDest", "1"}}, "Backup mode: Update"},
      {{{"Global", "SyncMode", "3"}}, "Update/Synchronize - Selected files, delete other"},
      {{}, "Backup mode: Update"},
  };
  for (const auto &m : modes) {
    const TUnicodeIniFile task = TUnicodeIniFile::CreateForRead(WriteTask("Mode.buj", m.keys));
    EXPECT_EQ(GetTaskModeText(task), m.text);
  }
}

} // namespace
} // namespace kelbrin
