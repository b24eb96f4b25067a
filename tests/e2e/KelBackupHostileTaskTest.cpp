// Task and job files that others may have written, run by KelBackup as a
// process: a value cut short by a NUL byte, a file far larger than any task.
// Each is refused before anything is copied or restored, with exit code 6
// and a reason that names the key or the limit.

#include "e2e/E2ESupport.h"

#include "foundation/IniFileUtils.h"

#include <QFile>

#include <unistd.h>

namespace kelbrin {
namespace {

using test::TKelBackupWorld;
using test::TRunResult;

// A value holding NUL would be cut there when it becomes a path: the
// source "<src>\0/etc" would back up <src> into <dest>/etc.
TEST(KelBackupHostileTask, AValueHoldingNulIsRefusedNamingItsKey) {
  TKelBackupWorld w;
  const QString src = w.Tree.Path("src");
  const QString task = w.WriteTask("tasks/t.buj", {{src, {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
  QByteArray text = w.Tree.ReadFile("tasks/t.buj");
  text.replace("Source=" + src.toUtf8(), "Source=" + src.toUtf8() + QByteArray("\0/etc", 5));
  w.Tree.WriteFile("tasks/t.buj", text);
  w.Tree.WriteFile("tasks/r.rsj", "[Restore]\nSource=" + w.Tree.Path("dest/src").toUtf8() +
                                      "\nDestDir=" + w.Tree.Path("back").toUtf8() +
                                      QByteArray("\0/etc\n", 6));
  const struct {
    QString File;
    const char *Option;
    const char *Key;
  } cases[] = {
      {task, "/force", "[Dir000] Source"},
      {w.Tree.Path("tasks/r.rsj"), "/restore", "[Restore] DestDir"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Option);
    const TRunResult r = w.Run({c.File, c.Option, "/prompt:quiet"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 6) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(
        QStringLiteral("The value of %1 holds a NUL character").arg(QLatin1String(c.Key))))
        << r.Err.toStdString();
  }
  EXPECT_FALSE(w.Tree.Exists("dest"));
  EXPECT_FALSE(w.Tree.Exists("back"));
}

// A file larger than any task is refused by its size before it is read
// (a sparse file: the test costs no memory), naming the limit.
TEST(KelBackupHostileTask, AFileLargerThanAnyTaskIsRefusedNamingTheLimit) {
  TKelBackupWorld w;
  const QString task =
      w.WriteTask("tasks/t.buj", {{w.Tree.Path("src"), {{"a.txt", "a"}}}}, w.Tree.Path("dest"));
  ASSERT_EQ(::truncate(QFile::encodeName(task).constData(), MaxIniFileSize + 1), 0);
  const TRunResult r = w.Run({task, "/force", "/prompt:quiet"});
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 6) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(QStringLiteral("larger than %1 MiB").arg(MaxIniFileSize >> 20)))
      << r.Err.toStdString();
  EXPECT_FALSE(w.Tree.Exists("dest"));
}

} // namespace
} // namespace kelbrin
