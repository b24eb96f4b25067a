// The task list model and the information panel's texts, without pixels.

#include "common/TestSupport.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/ProgramContext.h"
#include "mainwindow/ui/TaskInfo.h"
#include "mainwindow/ui/TaskListModel.h"
#include "mainwindow/ui/ToolJobInfo.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

// Builds a list from short literals: a leading '&' marks a comment row. "&== work" becomes the
// text "== work" with QVariant(true); a plain "b" keeps an invalid QVariant, which makes it a
// task.
TTaskList Entries(std::initializer_list<const char *> names) {
  TTaskList list;
  for (const char *name : names) {
    const QString n = QString::fromLatin1(name);
    if (n.startsWith(u'&'))
      list.append({n.mid(1), QVariant(true)});
    else
      list.append({n, QVariant()});
  }
  return list;
}

// The inverse of Entries(): puts the '&' back in front of comment rows, so that one string list
// comparison checks order and kind together.
QStringList Names(const TTaskListModel &model) {
  QStringList out;
  for (int i = 0; i < model.rowCount(); ++i)
    out << (model.IsComment(i) ? u'&' + model.EntryText(i) : model.EntryText(i));
  return out;
}

// Points the program-wide task folder at a temporary tree for the length of one test, so that bare
// task names resolve to files the test wrote itself.
class TaskListModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    FSaved = ProgramContext().TaskFolder;
    ProgramContext().TaskFolder = Tree.Path() + u'/';
  }
  // The context outlives the fixture; without this, later tests in the same process would still
  // look in this test's folder.
  void TearDown() override { ProgramContext().TaskFolder = FSaved; }
  TTempTree Tree;
  TTaskListModel Model{QStringLiteral("buj")};
  QString FSaved;
};

TEST_F(TaskListModelTest, SortingKeepsCommentsInPlaceAndOrdersEachGroup) {
  // Two comments split the rows into three groups: c, A / z, b / y, X. Each is sorted by itself,
  // so "b" stays behind "A" and "c", and no task crosses a comment.
  Model.SetList(Entries({"c", "A", "&== work", "z", "b", "&== home", "y", "X"}));
  Model.SortGroups();
  EXPECT_EQ(Names(Model), (QStringList{"A", "c", "&== work", "b", "z", "&== home", "X", "y"}));
}

TEST_F(TaskListModelTest, MovingSelectedRowsStopsAtTheEdges) {
  const struct {
    QList<int> Rows;
    bool Up;
    QStringList Order;
    // The rows where the selection stands after the move, in ascending order whatever the order
    // passed in: {4, 3} comes back as {3, 4}. Moving {1, 3} up swaps b with a and d with c, which
    // gives {0, 2}. A block already at the edge keeps its order and its rows.
    QList<int> Moved;
  } cases[] = {
      {{0, 1, 2}, true, {"a", "b", "c", "d", "e"}, {0, 1, 2}},
      {{1, 3}, true, {"b", "a", "d", "c", "e"}, {0, 2}},
      {{4, 3}, false, {"a", "b", "c", "d", "e"}, {3, 4}},
      {{0, 2}, false, {"b", "a", "d", "c", "e"}, {1, 3}},
  };
  for (const auto &c : cases) {
    // MoveRows() changes the model, so each case has to start again from a to e.
    Model.SetList(Entries({"a", "b", "c", "d", "e"}));
    EXPECT_EQ(Model.MoveRows(c.Rows, c.Up), c.Moved);
    EXPECT_EQ(Names(Model), c.Order);
  }
}

TEST_F(TaskListModelTest, RemovingTheLastRowsLeavesTheNewLastOneAndFilesStay) {
  const QString file = Tree.WriteFile(QStringLiteral("one.buj"), "x");
  Model.SetList(Entries({"one", "two", "three"}));
  // The return value is the row to go on with: after rows 1 and 2 go, row 0 is the last one left.
  // Emptying the list below gives -1.
  EXPECT_EQ(Model.RemoveRows({1, 2}), 0);
  EXPECT_EQ(Names(Model), QStringList{"one"});
  // Removing a row takes the task off the list only; its file in the task folder must remain.
  EXPECT_TRUE(QFileInfo::exists(file));
  EXPECT_EQ(Model.RemoveRows({0}), -1);
}

TEST_F(TaskListModelTest, TasksAreFoundByFileAndMarkedWhileRunning) {
  const QString daily = Tree.WriteFile(QStringLiteral("Daily.buj"), "x");
  Model.SetList(Entries({"&== all", "Daily", "/elsewhere/Weekly.buj"}));
  // The bare entry "Daily" gets the task folder in front and the model's extension behind. The
  // lookup in the next line goes the other way, from the full path to the row.
  EXPECT_EQ(Model.TaskFile(1), daily);
  EXPECT_EQ(Model.RowOfTask(daily), 1);
  EXPECT_EQ(Model.FirstTaskRow(), 1);
  // A comment row has no file, which is also why the first task row above is 1 and not 0.
  EXPECT_TRUE(Model.TaskFile(0).isEmpty());
  // A listed task moves to the top; a new one is inserted there.
  EXPECT_EQ(Model.InsertTask(QStringLiteral("/elsewhere/Weekly.buj"), -1), 0);
  // Weekly has just moved from row 2 to row 0, so the new task pushes it to row 1. A file inside
  // the task folder is listed without its folder but with its extension, while Weekly keeps its
  // full path.
  EXPECT_EQ(Model.InsertTask(Tree.Path(QStringLiteral("New.buj")), -1), 0);
  EXPECT_EQ(Names(Model), (QStringList{"New.buj", "/elsewhere/Weekly.buj", "&== all", "Daily"}));

  Model.SetRunning(daily, true);
  // The row is looked up afresh because the two insertions moved Daily from row 1 to row 3.
  const QModelIndex index = Model.index(Model.RowOfTask(daily));
  EXPECT_TRUE(Model.data(index, TTaskListModel::RunningRole).toBool());
  EXPECT_TRUE(Model.data(index, Qt::DisplayRole).toString().contains(QStringLiteral("running")));
  Model.SetRunning(daily, false);
  EXPECT_FALSE(Model.IsRunning(daily));
  // The comment "== all" began in row 0 and now stands in row 2 behind the two inserted tasks; it
  // must still be a comment there.
  EXPECT_TRUE(Model.data(Model.index(2), TTaskListModel::IsCommentRole).toBool());
}

// ---- Descriptions --------------------------------------------------------------------

TEST(TaskNote, EveryCharacterSurvivesAndOldFilesKeepTheirMeaning) {
  // Quotes, commas, '#' and '%' are the characters most likely to clash with the stored form, so a
  // round trip has to bring back each of them as well as the split into lines.
  const QStringList lines = {QStringLiteral("Photos \"2024\" #1, #2"), QStringLiteral("100% done"),
                             QStringLiteral("plain")};
  // The second argument picks the decoding: true for text from EncodeTaskNote(), false for the
  // older form, where a comma inside the '#' pair belongs to the text and one outside it separates
  // lines.
  EXPECT_EQ(DecodeTaskNote(EncodeTaskNote(lines), true), lines);
  EXPECT_FALSE(EncodeTaskNote(lines).contains(u'"'));
  // A file written before: '#' stood for '"'.
  EXPECT_EQ(DecodeTaskNote(QStringLiteral("#a, b#,c"), false),
            (QStringList{QStringLiteral("a, b"), QStringLiteral("c")}));

  TTempTree tree;
  const QString task = tree.WriteFile(QStringLiteral("t.buj"), "[Global]\r\nNote=#x#\r\n");
  // The file holds nothing but the old note, so it must be read the old way. After WriteTaskNote()
  // the same call has to recognise the new form, or the '#' in the first line would turn into a
  // quote.
  EXPECT_EQ(ReadTaskNote(task), QStringLiteral("x"));
  ASSERT_TRUE(WriteTaskNote(task, lines));
  EXPECT_EQ(ReadTaskNote(task), lines.join(u'\n'));
}

// ---- The panel ---------------------------------------------------------------------------

class TaskInfoTest : public ::testing::Test {
protected:
  void SetUp() override {
    FSaved = ProgramContext().TaskFolder;
    ProgramContext().TaskFolder = Tree.Path() + u'/';
    Tree.MakeDir(QStringLiteral("dest"));
  }
  void TearDown() override { ProgramContext().TaskFolder = FSaved; }
  // Writes a task whose destination is the existing "dest" folder. The global keys follow directly
  // under "[Global]"; anything for another section goes into "more" with its own header.
  QString Task(const QString &name, const QString &global, const QString &more = QString()) {
    return Tree.WriteFile(name, (QStringLiteral("[Global]\r\nDestination=") +
                                 Tree.Path(QStringLiteral("dest")) + QStringLiteral("\r\n") +
                                 global + QStringLiteral("\r\n") + more)
                                    .toUtf8());
  }
  TTempTree Tree;
  // Slot n - 1 holds schedule number n. The slots start out empty, so a task has no schedules
  // until a test fills some in.
  std::vector<TAutoTask> Schedules = std::vector<TAutoTask>(16);
  QString FSaved;
};

TEST_F(TaskInfoTest, KindsOfTasks) {
  const struct {
    const char *Name;
    const char *Global;
    const char *More;
    // Expected values: -1 for no icon, 0 for encryption, 1 for compression, 2 for both together.
    int ModeIcon;
    const char *ModeHint;
    // 0 for a plain folder, 1 for a zip archive, 2 for an FTP server.
    int DestTag;
    bool ExecIcon = false; // "External programs": a program before or after is on
  } cases[] = {
      {"local.buj", "Compress=1\r\nEncrypt=0", "", 1, "Compress files", 0},
      // A program with settings but switched off shows no icon.
      {"plain.buj", "Compress=0\r\nEncrypt=0\r\nPreWait=1\r\nPostWait=4099", "", -1, "", 0},
      {"secret.buj", "Compress=0\r\nEncrypt=1\r\nPostWait=8195", "", 0, "Encrypt files", 0, true},
      {"both.buj", "Compress=1\r\nEncrypt=2\r\nPreWait=8192", "", 2, "Encrypt and compress files",
       0, true},
      {"zip.buj", "DestMode=4", "", -1, "", 1},
      // The switch stands in "Global", where the task's writer puts it.
      {"ftp.buj", "DestMode=0\r\nFtpBackup=1", "[Ftp]\r\nHost=ftp.example.org\r\n", -1, "", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file =
        Task(QLatin1String(c.Name), QLatin1String(c.Global), QLatin1String(c.More));
    // The name is passed with its extension here and without it after the loop; both must lead to
    // the same file.
    const TTaskInfo info = ReadTaskInfo(QLatin1String(c.Name), Schedules, false);
    // Ends the whole test at the first task not found, as the remaining fields would mean nothing.
    ASSERT_TRUE(info.Exists);
    EXPECT_EQ(info.TaskFile, file);
    EXPECT_EQ(info.ModeIcon, c.ModeIcon);
    EXPECT_EQ(info.ModeHint, QLatin1String(c.ModeHint));
    EXPECT_EQ(info.DestTag, c.DestTag);
    EXPECT_EQ(info.ExecIcon, c.ExecIcon);
    EXPECT_TRUE(info.Method.startsWith(QStringLiteral("Method: "))) << info.Method;
    EXPECT_TRUE(info.LogLine.startsWith(QStringLiteral("Log: "))) << info.LogLine;
    EXPECT_EQ(info.Schedules, QStringList());
  }
  const TTaskInfo zip = ReadTaskInfo(QStringLiteral("zip"), Schedules, false);
  // The task names no archive, so a default name is added to the folder. Its %date% stays
  // unexpanded in the panel.
  EXPECT_EQ(zip.Destination, Tree.Path(QStringLiteral("dest/KL-Zip-%date%.zip")));
  const TTaskInfo ftp = ReadTaskInfo(QStringLiteral("ftp"), Schedules, false);
  EXPECT_TRUE(ftp.Destination.contains(QStringLiteral("ftp.example.org"))) << ftp.Destination;
  EXPECT_EQ(ftp.StateText, QStringLiteral("Backup destination on FTP server"));
  EXPECT_EQ(ftp.StateColor, QColor(0, 0, 255));
  const TTaskInfo local = ReadTaskInfo(QStringLiteral("local"), Schedules, true);
  EXPECT_EQ(local.State, 0);
  EXPECT_EQ(local.StateColor, QColor(144, 238, 144));
}

TEST_F(TaskInfoTest, SchedulesMissingDestinationsAndMissingFiles) {
  const QString file =
      Task(QStringLiteral("Daily.buj"), QStringLiteral("LastBackup=2024-05-01 10:00"));
  for (const int n : {3, 7}) {
    // Fills slots 2 and 6, the schedules numbered 3 and 7. In the expected lines the number in
    // front counts the hits, 1 and 2, and the one in brackets is the schedule's own.
    Schedules[size_t(n - 1)].TaskName = QStringLiteral("Daily");
    Schedules[size_t(n - 1)].TaskPath = file;
    Schedules[size_t(n - 1)].BuProcess = n == 3 ? asLogon : asByRequest;
  }
  const TTaskInfo info = ReadTaskInfo(file, Schedules, false);
  EXPECT_EQ(info.Schedules, (QStringList{QStringLiteral("1: Always on log-in (3)"),
                                         QStringLiteral("2: By request (7)")}));
  EXPECT_EQ(info.LastBackup, QStringLiteral("Last backed up: 2024-05-01 10:00"));

  Tree.WriteFile(QStringLiteral("gone.buj"),
                 "[Global]\r\nDestination=:NoSuchKelbrinLabel:/dest\r\nLogName=%dest%/x.log\r\n");
  // The label in the destination leads to no folder, so the log path built on %dest% cannot be
  // resolved either and the hint has to say so.
  const TTaskInfo gone = ReadTaskInfo(QStringLiteral("gone"), Schedules, false);
  EXPECT_EQ(gone.State, 2);
  EXPECT_TRUE(gone.LogHint.startsWith(QStringLiteral("Log not available"))) << gone.LogHint;

  const TTaskInfo missing = ReadTaskInfo(QStringLiteral("missing"), Schedules, false);
  EXPECT_FALSE(missing.Exists);
  // A task file that does not exist is told apart from one that exists but cannot be read.
  EXPECT_FALSE(missing.ReadError);
  EXPECT_EQ(missing.LogMode, -1);
}

// ---- The summaries of the tool lists ----------------------------------------------------

TEST_F(TaskInfoTest, ToolJobSummaries) {
  // A fixed day keeps the expected texts stable: twelve months back is 15 June 2025, in the
  // program's own date format. That is the date expected where a job gives none or an empty one.
  const QDate today(2026, 6, 15);
  const QString year = DateToStr(today.addMonths(-12));
  const struct {
    TAction Kind;
    const char *Name;
    const char *Keys;
    // "%Y" in Details stands for the date a year back. The mode line depends on the source as well
    // as on RestoreMode: with 2, "/b/a.zip" reads as archives per directory, but the folder
    // "/b/folder" as separated files.
    const char *From, *To, *Mode, *Details;
  } cases[] = {
      {taRestore, "plain", "Source=/b/daily\r\nDestDir=/home/u", "/b/daily", "/home/u",
       "Restore separated files from:", "All files since %Y\noverwrite no files"},
      {taRestore, "zip",
       "Source=/b/a.zip\r\nOrigin=1\r\nRestoreMode=2\r\nMode=1\r\nDate=\r\nFilterMode=2\r\n"
       "Filter=*.tmp\r\nRegular=1\r\nOverwrite=1",
       "/b/a.zip", "Original source", "Restore from zip archives per directory:",
       "All files older than %Y\nnot matching to \"*.tmp\" (RE)\noverwrite older files"},
      {taRestore, "zipfolder",
       "Source=/b/folder\r\nRestoreMode=2\r\nMode=7\r\nTimeCount=1\r\n"
       "Overwrite=0",
       "/b/folder", "", "Restore separated files from:",
       "All files older than 1 month\n"
       "overwrite all files"},
      {taVerify, "check", "Source=/b/a.zip\r\nRestoreMode=1\r\nMode=11\r\nFilterMode=1\r\nFilter=x",
       "/b/a.zip", "", "Verify single zip archive:", "All files \nmatching to \"x\""},
      {taCleanup, "old", "Directory=/b\r\nSubject=2\r\nMode=9", "/b", "", "", "Security backups\n"},
      {taCleanup, "types",
       "Directory=/b\r\nFilterMode=1\r\nFilter=*.bak\r\nMode=2\r\nTimeCount=3\r\nTypes=2\r\n"
       "TypeList=TMP,BAK\r\nSync=1",
       "/b", "", "",
       "Only files matching to \"*.bak\"\nolder than 3 weeks\nall except these file types: "
       "\"TMP,BAK\"\nSynchronize with source directory"},
  };
  // Both arrays are indexed by the job's kind, so their order must follow the values of taRestore,
  // taVerify and taCleanup.
  static const char *const sections[] = {"Restore", "Verify", "Cleanup"};
  static const char *const extensions[] = {".rsj", ".vfj", ".cuj"};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    Tree.WriteFile(QLatin1String(c.Name) + QLatin1String(extensions[c.Kind]),
                   (QStringLiteral("[") + QLatin1String(sections[c.Kind]) +
                    QStringLiteral("]\r\n") + QString::fromUtf8(c.Keys) + QStringLiteral("\r\n"))
                       .toUtf8());
    const TToolJobInfo info = ReadToolJobInfo(c.Kind, QLatin1String(c.Name), today);
    EXPECT_TRUE(info.Exists);
    EXPECT_EQ(info.Name, QLatin1String(c.Name));
    EXPECT_EQ(info.From, QLatin1String(c.From));
    EXPECT_EQ(info.To, QLatin1String(c.To));
    EXPECT_EQ(info.ModeLine, QLatin1String(c.Mode));
    EXPECT_EQ(info.Details, QString::fromUtf8(c.Details).replace(QStringLiteral("%Y"), year));
  }
  // No job: empty fields, the restore list's mode line.
  const TToolJobInfo none = ReadToolJobInfo(taRestore, QStringLiteral("gone"), today);
  EXPECT_FALSE(none.Exists);
  EXPECT_TRUE(none.From.isEmpty() && none.JobFile.isEmpty());
  EXPECT_EQ(none.ModeLine, QStringLiteral("Restore separated files from:"));
  // Only the start "12" and the end " days" are checked, which leaves open how the thousands in
  // 12000 are grouped.
  const QString counted = ToolJobAgeLine(taRestore, 4, 12000, QString(), today);
  EXPECT_TRUE(counted.startsWith(QStringLiteral("All files not older than 12"))) << counted;
  EXPECT_TRUE(counted.endsWith(QStringLiteral(" days"))) << counted;
}

} // namespace
} // namespace kelbrin::test
