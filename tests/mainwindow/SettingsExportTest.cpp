/*
 * Checks ExportSettings and ImportArchive on real zip files in a temporary folder. Python's
 * zipfile lists and builds the archives through ZipNames and MakeZip, so an error shared by export
 * and import cannot hide itself. ImportArchive gets the task folder from one of two callbacks: the
 * tests fill the first when preferences are to be imported and the second when they are not. The
 * results are judged by the files on disk, the counts and the text of Report.
 */
#include "mainwindow/SettingsExport.h"

#include "common/TestSupport.h"
#include "task/TaskModel.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::RunTool;
using test::SystemPython;
using test::TTempTree;

// The entry names of an archive, read by Python's zipfile.
QStringList ZipNames(const QString &zip) {
  const auto r =
      RunTool(SystemPython(), {"-c",
                               "import sys, zipfile\n"
                               "for n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)\n",
                               zip});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.constData();
  // Python prints one name per line, so the text ends in a line break; SkipEmptyParts drops the
  // empty piece after it.
  return QString::fromUtf8(r.Out).split(u'\n', Qt::SkipEmptyParts);
}

// An archive made by Python with the given entries (name, content).
void MakeZip(const QString &zip, const std::vector<std::pair<QString, QByteArray>> &entries) {
  // With "-c" the archive is sys.argv[1] and the names and contents follow in pairs. The entries
  // are written in the given order, which matters because the import treats the first one
  // differently.
  QStringList args{"-c",
                   "import sys, zipfile\n"
                   "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                   "a = sys.argv[2:]\n"
                   "for i in range(0, len(a), 2): z.writestr(a[i], a[i + 1])\n"
                   "z.close()\n",
                   zip};
  // The contents travel as command arguments, so they must be text without null characters.
  for (const auto &[name, content] : entries)
    args << name << QString::fromUtf8(content);
  const auto r = RunTool(SystemPython(), args);
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(r.ExitCode, 0) << r.Err.constData();
}

// Saves a task that has a command to run before the backup, which is what the import has to point
// out. The task is only written and never run here, so the command is not executed.
QString TaskWithProgram(const TTempTree &tree, const QString &rel) {
  TTaskModel model;
  model.SetTaskDefaults();
  model.Settings.Destination = tree.Path("dest");
  TExtensionList entry(model.NewPeriod, sdmNormal);
  entry.VPath = entry.SPath = tree.MakeDir("source");
  model.Dirs.push_back(entry);
  model.Settings.BuPreCmd.Command = QStringLiteral("/usr/bin/touch /tmp/x");
  model.Settings.BuPreCmd.Wait = epEnabled;
  const QString file = tree.Path(rel);
  QDir().mkpath(QFileInfo(file).path());
  EXPECT_TRUE(model.SaveTaskFile(file)) << model.LastError.toStdString();
  return file;
}

TEST(SettingsExport, ExportThenImportRoundTrip) {
  TTempTree tree;
  const QString ini = tree.WriteFile("config/KelBackup.ini", "[Config]\r\nLastError=0\r\n");
  tree.WriteFile("tasks/B.buj", "[Global]\r\n");
  tree.WriteFile("tasks/A.buj", "[Global]\r\n");
  tree.WriteFile("tasks/Weekly.rsj", "[Restore]\r\n");
  tree.WriteFile("tasks/Phone.dbj", "[Global]\r\n");
  tree.WriteFile("tasks/notes.txt", "not a task");
  tree.WriteFile("tasks/sub/Deep.buj", "[Global]\r\n");
  TaskWithProgram(tree, "tasks/Pre.buj");
  const QString zip = tree.Path("usb/KlSave.zip");
  QDir().mkpath(tree.Path("usb"));

  const TExportResult exported = ExportSettings(zip, ini, tree.Path("tasks"));
  ASSERT_TRUE(exported.Written) << exported.ErrorText.toStdString();
  // Three backup tasks, one restore job and one device task. The text file and the task in the
  // subfolder are left out.
  EXPECT_EQ(exported.Count, 5);
  const QStringList names = ZipNames(zip);
  ASSERT_EQ(names.size(), 6);
  EXPECT_EQ(names[0], "KelBackup.ini");
  // Backup tasks first, then restore jobs, ..., device tasks last.
  EXPECT_TRUE(names[1].startsWith("Tasks/") && names[1].endsWith(".buj"));
  EXPECT_EQ(names[4], "Tasks/Weekly.rsj");
  EXPECT_EQ(names[5], "Tasks/Phone.dbj");
  // A second, independent reader tests the archive's data as well.
  EXPECT_EQ(RunTool("unzip", {"-tq", zip}).ExitCode, 0);

  // Import on "another computer": its own settings file and task folder.
  const QString otherIni = tree.WriteFile("other/config/Kel.ini", "[Config]\r\nLastError=999\r\n");
  // Only a path: the folder is not created here, so the import has to make it.
  const QString otherTasks = tree.Path("other/tasks");
  bool reloaded = false;
  const TImportResult imported = ImportArchive(zip, true, otherIni,
                                               [&] {
                                                 // Shows that the callback was called; the import
                                                 // learns the task folder only from what it returns.
                                                 reloaded = true;
                                                 return otherTasks;
                                               },
                                               {});
  ASSERT_TRUE(imported.ErrorText.isEmpty()) << imported.ErrorText.toStdString();
  EXPECT_TRUE(reloaded);
  EXPECT_TRUE(imported.PrefsImported);
  // The settings file is replaced as a whole, so the LastError=999 of the other computer is gone.
  EXPECT_EQ(tree.ReadFile("other/config/Kel.ini"), tree.ReadFile("config/KelBackup.ini"));
  EXPECT_EQ(imported.Count, 5);
  for (const char *name : {"A.buj", "B.buj", "Pre.buj", "Weekly.rsj", "Phone.dbj"})
    EXPECT_TRUE(QFileInfo::exists(otherTasks + "/" + name)) << name;
  EXPECT_EQ(imported.TasksWithPrograms, QStringList({"Pre.buj"}));
  EXPECT_TRUE(imported.Report(zip).contains("Pre.buj"));
}

TEST(SettingsExport, ImportTakesOnlyTaskFilesThatStayInTheTaskFolder) {
  // An empty Name means that the entry is refused. The folder and the extension match in either
  // case, and the file name keeps its own spelling. Anything that could lead out of the task
  // folder or into a subfolder is refused, as are other extensions.
  const struct {
    const char *Entry;
    const char *Name;
  } cases[] = {{"Tasks/ok.buj", "ok.buj"},
               {"tasks/Ok.CUJ", "Ok.CUJ"},
               {"Tasks/../evil.buj", ""},
               {"Tasks/sub/x.buj", ""},
               {"Tasks/..", ""},
               {"Tasks/.", ""},
               {"Tasks/", ""},
               {"Tasks/a\\b.buj", ""},
               {"Tasks/readme.txt", ""},
               {"Other/x.buj", ""},
               {"/Tasks/x.buj", ""},
               {"TasksX/x.buj", ""}};
  for (const auto &c : cases)
    EXPECT_EQ(ImportTaskName(QString::fromLatin1(c.Entry)), QString::fromLatin1(c.Name)) << c.Entry;

  TTempTree tree;
  const QString zip = tree.Path("hostile.zip");
  MakeZip(zip, {{"KelBackup.ini", "[Config]\r\n"},
                {"Tasks/../evil.buj", "x"},
                {"Tasks/sub/deep.buj", "x"},
                {"Tasks/good.buj", "[Global]\r\n"}});
  const QString ini = tree.WriteFile("config/Kel.ini", "[Config]\r\nLastError=7\r\n");
  const TImportResult result =
      ImportArchive(zip, false, ini, {}, [&] { return tree.Path("tasks"); });
  EXPECT_TRUE(result.ErrorText.isEmpty());
  EXPECT_FALSE(result.PrefsImported);
  EXPECT_EQ(result.Tasks, QStringList({"good.buj"}));
  // Only the two refused task entries count as skipped; the settings file at the front is not
  // among them.
  EXPECT_EQ(result.Skipped.size(), 2);
  // This is where "tasks/../evil.buj" would have ended up.
  EXPECT_FALSE(QFileInfo::exists(tree.Path("evil.buj")));
  EXPECT_FALSE(QFileInfo::exists(tree.Path("tasks/sub")));
  EXPECT_EQ(tree.ReadFile("config/Kel.ini"), "[Config]\r\nLastError=7\r\n");
}

TEST(SettingsExport, NothingIsReplacedUnlessTheWholeArchiveReads) {
  TTempTree tree;
  const QString ini = tree.WriteFile("config/Kel.ini", "[Config]\r\nLastError=7\r\n");
  const QString zip = tree.Path("damaged.zip");
  MakeZip(zip, {{"Kel.ini", "[Config]\r\nLastError=0\r\n"},
                {"Tasks/one.buj", QByteArray(4000, 'a')},
                {"Tasks/two.buj", QByteArray(4000, 'b')}});
  // Damage the data of the last entry (its local header stays readable).
  QFile file(zip);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  // The name stands both in the local header and in the central directory, which begins at
  // "PK\x01\x02". Searching backwards from there finds the local one. The name is 13 characters
  // long, so adding 20 lands 7 bytes behind it, inside the compressed data.
  const qsizetype at = bytes.lastIndexOf("Tasks/two.buj", bytes.indexOf("PK\x01\x02")) + 20;
  bytes[at] = char(bytes[at] ^ 0x5A);
  bytes[at + 1] = char(bytes[at + 1] ^ 0x5A);
  file.seek(0);
  file.write(bytes);
  file.close();

  const TImportResult result =
      ImportArchive(zip, true, ini, [&] { return tree.Path("tasks"); }, {});
  // The settings and one.buj come before the damage and can be read, yet neither is written: one
  // bad entry stops the whole import.
  EXPECT_FALSE(result.ErrorText.isEmpty());
  EXPECT_FALSE(result.PrefsImported);
  EXPECT_EQ(tree.ReadFile("config/Kel.ini"), "[Config]\r\nLastError=7\r\n");
  EXPECT_FALSE(QFileInfo::exists(tree.Path("tasks/one.buj")));
  EXPECT_TRUE(result.Report(zip).contains("Error reading from zip archive"));
}

TEST(SettingsExport, PreferencesAskedForButMissing) {
  TTempTree tree;
  const QString zip = tree.Path("tasks-only.zip");
  MakeZip(zip, {{"Tasks/first.buj", "[Global]\r\n"}, {"Tasks/second.buj", "[Global]\r\n"}});
  const QString ini = tree.WriteFile("Kel.ini", "[Config]\r\n");
  const TImportResult withPrefs =
      ImportArchive(zip, true, ini, [&] { return tree.Path("tasks"); }, {});
  // The first entry is a task where the preferences should be, so the import is given up and even
  // the readable tasks stay out.
  EXPECT_TRUE(withPrefs.PrefsMissing);
  EXPECT_EQ(withPrefs.Count, 0);
  EXPECT_TRUE(withPrefs.Report(zip).contains("Program preferences not found - Import canceled!"));
  EXPECT_TRUE(withPrefs.Report(zip).contains("No tasks imported from"));
  // Without the preferences the first entry is never a task either.
  const TImportResult tasksOnly =
      ImportArchive(zip, false, ini, {}, [&] { return tree.Path("tasks"); });
  EXPECT_EQ(tasksOnly.Tasks, QStringList({"second.buj"}));
}

TEST(SettingsExport, ExportReportsAndAFailedExportKeepsTheOldArchive) {
  TTempTree tree;
  const QString ini = tree.WriteFile("Kel.ini", "[Config]\r\n");
  tree.MakeDir("empty");
  const QString zip = tree.Path("KlSave.zip");
  const TExportResult none = ExportSettings(zip, ini, tree.Path("empty"));
  // An empty task folder is no failure: the archive is written all the same, and only the report
  // mentions it.
  ASSERT_TRUE(none.Written);
  EXPECT_TRUE(none.Report(zip, tree.Path("empty")).startsWith("No tasks found in"));
  const QByteArray before = tree.ReadFile("KlSave.zip");
  const TExportResult failed = ExportSettings(zip, tree.Path("missing.ini"), tree.Path("empty"));
  EXPECT_FALSE(failed.Written);
  EXPECT_TRUE(failed.Report(zip, QString()).startsWith("Error writing to zip archive"));
  // The missing settings file makes the second export fail, and the archive from the first is
  // still there byte for byte.
  EXPECT_EQ(tree.ReadFile("KlSave.zip"), before);
}

} // namespace
} // namespace kelbrin
