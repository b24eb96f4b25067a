// The rules of the task window's small dialogs without a window: history
// quoting of programs, the log word and log name, shortcut options read and
// written, shortcut arguments (with the argument file of long ones), the
// kept-copy names of a task file and where a task's backup lies.

#include "editor/TaskDialogRules.h"
#include "common/TestSupport.h"
#include "foundation/IniFileUtils.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

// Quotes are added only when the whole entry is a path with a blank in it. An entry that already
// starts with a quote, or whose path has no blank, must come back unchanged, otherwise a command
// would gain a second pair or turn into one long file name.
TEST(TaskDialogRules, HistoryEntriesOfProgramsAreQuotedOnlyWhenBarePaths) {
  struct TCase {
    const char *Entry;
    // Handed on as the second argument. The entry "/opt/Tools/tool.sh -x" runs with both values,
    // because it has to stay unquoted for a different reason in each case.
    bool Before;
    const char *Expected;
  } cases[] = {
      {"/opt/My Tools/tool.sh", true, "\"/opt/My Tools/tool.sh\""},
      {"/opt/Tools/tool.sh -x", true, "/opt/Tools/tool.sh -x"},  // an option
      {"/opt/Tools/tool.sh -x", false, "/opt/Tools/tool.sh -x"}, // extension ".sh -x"
      {"/opt/My Tools/run.py", false, "\"/opt/My Tools/run.py\""},
      {"/opt/tools/run.sh", true, "/opt/tools/run.sh"}, // no blank
      {"\"/a b/c.sh\" x", true, "\"/a b/c.sh\" x"},     // quoted already
  };
  for (const TCase &c : cases)
    EXPECT_EQ(QuotedHistoryEntry(QString::fromUtf8(c.Entry), c.Before),
              QString::fromUtf8(c.Expected))
        << c.Entry;
  // The blank inside the quotes does not end the first item. The quotes themselves and the option
  // behind them are dropped.
  EXPECT_EQ(FirstCommandItem(QStringLiteral("\"/a b/c.sh\" -v")), QStringLiteral("/a b/c.sh"));
  EXPECT_EQ(UnquotedCommand(QStringLiteral("\"/a b/c.sh\"")), QStringLiteral("/a b/c.sh"));
  // Quotes come off only when one pair encloses the whole text. Here the first and last quote
  // belong to two items, and stripping them would leave /a" "b.
  EXPECT_EQ(UnquotedCommand(QStringLiteral("\"/a\" \"b\"")), QStringLiteral("\"/a\" \"b\""));
  EXPECT_EQ(CommandOfFile(QStringLiteral("/opt/Program Files/run")),
            QStringLiteral("\"/opt/Program Files/run\""));
}

TEST(TaskDialogRules, LogWordKeepsOnlyTheDialogsBitsAndNamesEndInLog) {
  // The first argument supplies the low two bits and each ticked box adds its own: 2 + 4 + 64 +
  // 128 + 256 = 454.
  EXPECT_EQ(LogWordOfDialog(2, true, true, true, true), 2 | 4 | 64 | 128 | 256);
  // 7 is 1 + 2 + 4, but bit 4 belongs to a box. With all boxes unticked it is masked out and 3
  // remains.
  EXPECT_EQ(LogWordOfDialog(7, false, false, false, false), 3);
  EXPECT_EQ(StoredLogName(QStringLiteral("logs/my"), QStringLiteral("/var/log/kl")),
            QStringLiteral("logs/my.log"));
  // The extension is compared without regard to case, so no second ".log" is appended.
  EXPECT_EQ(StoredLogName(QStringLiteral("my.LOG"), QString()), QStringLiteral("my.LOG"));
  // A name inside the log folder is stored relative to it; the next case, outside that folder,
  // keeps its full path and still gets the extension.
  EXPECT_EQ(StoredLogName(QStringLiteral("/var/log/kl/task.log"), QStringLiteral("/var/log/kl")),
            QStringLiteral("task.log"));
  EXPECT_EQ(StoredLogName(QStringLiteral("/elsewhere/task"), QStringLiteral("/var/log/kl")),
            QStringLiteral("/elsewhere/task.log"));
  // The line shows only for a plain relative name. A name that starts with a placeholder or is
  // absolute already says where the log goes.
  EXPECT_FALSE(LogDirLineVisible(QStringLiteral("%DEST%/x.log")));
  EXPECT_FALSE(LogDirLineVisible(QStringLiteral("/abs/x.log")));
  EXPECT_TRUE(LogDirLineVisible(QStringLiteral("x.log")));
  EXPECT_EQ(TaskLogNameOf(lkRestore), QStringLiteral("R-%taskname%.log"));
}

TEST(TaskDialogRules, ShortcutOptionsReadAndWritten) {
  TShortcutOptions o;
  EXPECT_EQ(ShortcutOptionsText(o), QStringLiteral(" /prompt:delay /hide"));
  o.ActionChangeable = false;
  EXPECT_EQ(ShortcutOptionsText(o), QStringLiteral(" /prompt:delay /hide /noaction"));
  o.Parallel = true;
  // ActionChangeable is still false here, yet /noaction is gone: /parallel takes its place in the
  // text.
  EXPECT_EQ(ShortcutOptionsText(o), QStringLiteral(" /prompt:delay /parallel /hide"));

  TShortcutOptions r;
  // Set to false first, so that the true expected below can only come from the /hide in the text.
  r.Hide = false;
  ReadShortcutOptions(QStringLiteral("/prompt:silent /end:shut /hide /x:1 task.buj"), r);
  EXPECT_EQ(r.Status, 4);
  EXPECT_EQ(r.EndAction, 5);
  EXPECT_TRUE(r.Hide);
  // The shortened "shut" is written back in full, the unknown /x:1 is kept and moves to the end,
  // and task.buj, which is no option, is dropped.
  EXPECT_EQ(ShortcutOptionsText(r), QStringLiteral(" /prompt:silent /hide /end:shutdown /x:1"));

  // A mask in the text passed in stays where it was; a new one comes first.
  TShortcutOptions m;
  ReadShortcutOptions(QStringLiteral("-erractions:5 /suspend:hib"), m);
  EXPECT_EQ(m.EndAction, 2);
  m.ErrorMask = 3;
  EXPECT_EQ(ShortcutOptionsText(m),
            QStringLiteral(" /prompt:delay /hide /suspend:hibernate /erractions:3 /erractions:5"));
  // A mask stays when the end action goes back to none.
  m.EndAction = 0;
  EXPECT_TRUE(ShortcutOptionsText(m).contains(QStringLiteral("/erractions:3")));
}

TEST(TaskDialogRules, ShortcutArgumentsAndTheArgumentFileOfLongOnes) {
  // An index of -1 means that the task is named by its quoted file. From 0 upwards the argument is
  // "#" and the number instead, so 0 must not be taken for "no index".
  const TShortcutPlan one =
      TaskShortcutPlan(QStringLiteral("/home/u/Desktop"), QStringLiteral("Kl-Bu-Daily"),
                       QStringLiteral("/t/Daily.buj"), -1, QStringLiteral(" /prompt:delay"));
  EXPECT_EQ(one.LinkFile, QStringLiteral("/home/u/Desktop/Kl-Bu-Daily.lnk"));
  EXPECT_EQ(one.Arguments, QStringLiteral("\"/t/Daily.buj\" /force /prompt:delay"));
  EXPECT_EQ(TaskShortcutPlan(QStringLiteral("/d"), QStringLiteral("n"), QStringLiteral("/t/a.buj"),
                             3, QString())
                .Arguments,
            QStringLiteral("#3 /force"));
  EXPECT_EQ(TaskShortcutPlan(QStringLiteral("/d"), QStringLiteral("n"), QStringLiteral("/t/a.buj"),
                             0, QString())
                .Arguments,
            QStringLiteral("#0 /force"));

  QString tasks, name, desc;
  SeveralTasksShortcut({QStringLiteral("/t/A.buj"), QStringLiteral("/t/B b.buj")}, tasks, name,
                       desc);
  EXPECT_EQ(tasks, QStringLiteral("\"/t/A.buj\" \"/t/B b.buj\""));
  // Only the first task gives the shortcut its name, while the description lists them all.
  EXPECT_EQ(name, QStringLiteral("Kl-Bu-A"));
  EXPECT_EQ(desc, QStringLiteral("Backup: A, B b"));

  // 1023 characters go into the launcher, 1024 into an argument file.
  const QString options = QStringLiteral(" /prompt:delay");
  // " /f " has 4 characters and the options have 14, so 18 are fixed. For 1023 the name part is
  // 1003 letters and two quotes: 1005 + 18 = 1023.
  const int fixed = int(QStringLiteral(" /f ").size() + options.size());
  for (int length : {1023, 1024}) {
    const QString names = u'"' + QString(length - fixed - 2, u'x') + u'"';
    const TShortcutPlan plan = MultiShortcutPlan(QStringLiteral("/d"), QStringLiteral("/t"),
                                                 QStringLiteral("Kl-Bu-x"), names, options);
    if (length == 1023) {
      EXPECT_EQ(plan.Arguments.size(), 1023);
      EXPECT_TRUE(plan.ArgFile.isEmpty());
    } else {
      EXPECT_EQ(plan.ArgFile, QStringLiteral("/t/Kl-Bu-x.scopt"));
      EXPECT_EQ(plan.Arguments, QStringLiteral("\"@/t/Kl-Bu-x.scopt\""));
      // One line each for the names, /f and the option. The options text begins with a blank,
      // which must not reach the file.
      ASSERT_EQ(plan.ArgLines.size(), 3);
      EXPECT_EQ(plan.ArgLines.at(1), QStringLiteral("/f"));
      EXPECT_EQ(plan.ArgLines.at(2), QStringLiteral("/prompt:delay"));
    }
  }
}

TEST(TaskDialogRules, WhereTheBackupOfATaskLiesByMethod) {
  TVerifyInput in;
  in.Destination = QStringLiteral("/mnt/backup");
  in.FirstSource = QStringLiteral("/home/u/Documents");
  in.ZipName = QStringLiteral("KL-Zip.zip");
  in.ZipPattern = QStringLiteral("KL-Zip-%date%");
  in.DocumentsDir = QStringLiteral("/home/u/Documents");
  struct TCase {
    int Mode;
    const char *Source, *Base, *Dest;
  } cases[] = {
      {0, "/mnt/backup", "", ""},
      {1, "/mnt/backup", "", "/"},
      {2, "/mnt/backup", "", "/home/u/Documents"},
      {3, "/mnt/backup", "", "/home/u"},
      {4, "/mnt/backup/KL-Zip.zip", "", "/"},
      {6, "/mnt/backup/KL-Zip.zip", "/mnt/backup", ""},
      {7, "/mnt/backup/home/u/Documents/KL-Zip.zip", "/mnt/backup", "/"},
  };
  for (const TCase &c : cases) {
    // Only the method changes between the rounds; the other inputs stay, so each difference in the
    // result comes from the method alone.
    in.DestMode = TDestMode(c.Mode);
    const TVerifyTarget t = VerifyTargetOf(in);
    EXPECT_EQ(t.Source, QString::fromUtf8(c.Source)) << c.Mode;
    EXPECT_EQ(t.Base, QString::fromUtf8(c.Base)) << c.Mode;
    EXPECT_EQ(t.Dest, QString::fromUtf8(c.Dest)) << c.Mode;
  }
  // This method puts a date into the zip name, so only the fixed start and end can be compared.
  // The start also shows that the source folder's name replaces the "KL" of the pattern.
  in.DestMode = dsmZipRoot;
  const TVerifyTarget five = VerifyTargetOf(in);
  EXPECT_TRUE(five.Source.startsWith(QStringLiteral("/mnt/backup/Documents-Zip-"))) << five.Source;
  EXPECT_TRUE(five.Source.endsWith(QStringLiteral(".zip")));
  EXPECT_FALSE(five.Source.contains(u'%'));
  // Without source folders the comparison is with the documents folder.
  in.FirstSource.clear();
  in.DestMode = dsmOneDir;
  // Both folders had the same path above. With the first source cleared, this result can only come
  // from DocumentsDir.
  EXPECT_EQ(VerifyTargetOf(in).Dest, QStringLiteral("/home/u/Documents"));
}
