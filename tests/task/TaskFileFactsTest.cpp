/*
 * Checks what can be told about a task from its file alone: the log file, a summary of its
 * folders, the backup mode and the names of kept copies. The tests write small ini files into a
 * temporary task folder, since the functions read from disk or from an opened ini object. Many
 * cases leave out keys or name things that do not exist, because the functions then have to fall
 * back to defaults instead of failing.
 */
#include "task/TaskFileFacts.h"

#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "foundation/BuConsts.h"
#include "foundation/IniFileUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/WinDevUtils.h"

#include <QDate>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::TTempTree;

// Task files written into the task folder.
class TaskFileFacts : public ::testing::Test, protected test::TTaskFolders {
protected:
  // Writes a task file with the given sections and keys.
  QString WriteTask(const QString &name,
                    const std::vector<std::tuple<QString, QString, QString>> &values) {
    const QString path = Tree.Path("tasks/" + name);
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, true);
    for (const auto &[section, key, value] : values)
      ini.WriteString(section, key, value);
    // The values reach the disk here, and the path is returned for reading them back.
    ini.UpdateFile();
    return path;
  }
};

TEST_F(TaskFileFacts, LogFilesOfTasksAndJobs) {
  const QString dest = Tree.MakeDir("dest");
  const QString daily = WriteTask(
      "Daily.buj", {{"Global", "LogName", "%taskname%.log"}, {"Global", "Destination", dest}});
  // A log name without a folder is placed in LogDir(), and %taskname% is the file name without its
  // extension.
  EXPECT_EQ(GetTaskLogFile(daily), LogDir() + "Daily.log");
  EXPECT_EQ(GetTaskLogFile(Tree.Path("tasks/Missing.buj")), ProgramContext().DefaultLogFile);
  EXPECT_EQ(GetTaskLogFile(""), ProgramContext().DefaultLogFile);

  // Placeholders are replaced in any case, and the destination may hold some itself: %volume% is
  // taken from the first folder's section, giving dest/Stick.
  const QString inDest =
      WriteTask("InDest.buj", {{"Global", "LogName", "%DEST%/%taskname%-%year%.log"},
                               {"Global", "Destination", dest + "/%volume%"},
                               {"Dir000", "Volume", "Stick"}});
  EXPECT_EQ(GetTaskLogFile(inDest),
            dest + "/Stick/InDest-" + QString::number(QDate::currentDate().year()) + ".log");
  // No volume with this name is present, so the destination cannot be resolved and the default log
  // is used.
  const QString unplugged =
      WriteTask("Unplugged.buj", {{"Global", "LogName", "%dest%/%taskname%.log"},
                                  {"Global", "Destination", ":NoSuchDisk:/b"}});
  EXPECT_EQ(GetTaskLogFile(unplugged), ProgramContext().DefaultLogFile);
  const QString absolute = WriteTask("Abs.buj", {{"Global", "LogName", "/var/tmp/%taskname%.log"}});
  EXPECT_EQ(GetTaskLogFile(absolute), "/var/tmp/Abs.log");
  const QString none = WriteTask("None.buj", {{"Global", "Destination", dest}});
  EXPECT_EQ(GetTaskLogFile(none), ProgramContext().DefaultLogFile);
  // A relative destination has no drive, so nothing is left of the log name and the default
  // applies.
  const QString empty = WriteTask(
      "Empty.buj", {{"Global", "LogName", "%drive%"}, {"Global", "Destination", "relative/x"}});
  EXPECT_EQ(GetTaskLogFile(empty), ProgramContext().DefaultLogFile);

  // A job has neither destination nor volume; both placeholders vanish, leaving Restore.log.
  const QString job =
      WriteTask("Restore.rsj", {{"Restore", "LogName", "%taskname%%dest%%volume%.log"}});
  EXPECT_EQ(GetJobLogFile("Restore", job), LogDir() + "Restore.log");
  // The job name selects the section, and the file has none called Other.
  EXPECT_EQ(GetJobLogFile("Other", job), ProgramContext().DefaultLogFile);
}

TEST_F(TaskFileFacts, SummaryAndModeOfATask) {
  const QString docs = Tree.MakeDir("src/Docs");
  // Dir001 is disabled, so its path and its 5 files are left out, and 1 + 12,344 files remain.
  // Sizes are split into two 32-bit halves: a high part of 1 is 4,294,967,296 bytes, and with
  // 4,294,967,295 from Dir002 the sum is one byte short of 8 GiB, shown as 8.00.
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
  // For a folder with a volume name, that name replaces the volume root in the shown path.
  const QString labelled = ":Stick:/" + docs.mid(root.size());
  EXPECT_EQ(GetTaskDirSummary(ini),
            "  " + docs + "\r\n  " + labelled + "\r\n  12,345 files totaling 8.00 GiB");

  const TUnicodeIniFile none = TUnicodeIniFile::CreateForRead(WriteTask("None.buj", {}));
  EXPECT_EQ(GetTaskDirSummary(none), "No directory specified!");

  // UseArch and ArchBit together mean incremental, UseArch alone differential and ArchBit alone a
  // new full backup. With neither, the text is "Update", whether ClearDest is set or not. A
  // SyncMode of 3 gives a text of its own.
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
    // The rounds share one file name, so keys of the previous round must not survive: the last
    // case writes none, follows SyncMode=3 and still expects "Update".
    const TUnicodeIniFile task = TUnicodeIniFile::CreateForRead(WriteTask("Mode.buj", m.keys));
    EXPECT_EQ(GetTaskModeText(task), m.text);
  }
}

// The suffix is stored together with its numbers, and these are cut off: "old#2" gives "old#".
TEST(TaskFileKeptCopies, NamesOfATaskFile) {
  TTempTree tree;
  const TKlSecCopySettings prefs;
  struct TCase {
    const char *BakSuffix;
    const char *Expected;
  } cases[] = {{"bak-#/3", "bak-#"}, {"old#2", "old#"}, {"copy", "copy"}};
  for (const TCase &c : cases) {
    const QString file = tree.Path(QStringLiteral("t.buj"));
    tree.WriteFile(QStringLiteral("t.buj"),
                   QByteArray("[Global]\nBakSuffix=") + c.BakSuffix + "\n");
    const TMemIniFile ini(file);
    TSecSettings bak, sync;
    bak.MaxHist = 7;
    ReadTaskSecSettings(ini, prefs, bak, sync);
    EXPECT_EQ(bak.FileSuffix, QString::fromUtf8(c.Expected)) << c.BakSuffix;
    // The caller's maximum is kept, even where the stored text has a number of its own.
    EXPECT_EQ(bak.MaxHist, 7);
  }
  const TMemIniFile empty(tree.Path(QStringLiteral("missing.buj")));
  TSecSettings bak, sync;
  // Set beforehand to show that reading clears it when the file has no such key.
  bak.Selection.Include(ssDirs);
  // The file was not written, so the expected names are the built-in defaults for both families.
  ReadTaskSecSettings(empty, prefs, bak, sync);
  EXPECT_EQ(bak.DirPrefix, QStringLiteral("~bak"));
  EXPECT_EQ(bak.FileSuffix, QStringLiteral("bak"));
  EXPECT_TRUE(bak.Selection.IsEmpty());
  EXPECT_EQ(sync.DirPrefix, QStringLiteral("_sync"));
  EXPECT_EQ(sync.FileSuffix, QStringLiteral("sync"));
}

} // namespace
} // namespace kelbrin
