// Backups written by the built KelBackup in each storage form, listed and
// restored by KlRestore's core, compared byte for byte with their times; the
// built KlRestore asked from the terminal; and its window on a virtual
// display, driven by keyboard.

#include "e2e/E2ESupport.h"
#include "e2e/ToolJobE2E.h"
#include "e2e/VirtualDisplay.h"
#include "foundation/IniFileUtils.h"
#include "programs/restore/core/KlRestoreCore.h"

#include <QDirIterator>
#include <QTimeZone>

#include <ctime>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

const QString KlRestoreProgram = QStringLiteral(KLRESTORE_PROGRAM);

struct TForm {
  const char *Name;
  QByteArray Extra;
  bool Archive;   // zip archives
  bool PerFolder; // one archive of the same name per folder
};

const TForm Forms[] = {
    {"plain copy", "Compress=0\n", false, false},
    {"gzip copy", "Compress=1\n", false, false},
    {"single-file zip", "Compress=1\nCompressAsZip=1\n", false, false},
    {"zip archive of the task", "Compress=1\nDestMode=4\nZipName=backup.zip\n", true, false},
    {"zip archives per folder", "Compress=1\nDestMode=7\nZipName=backup.zip\n", true, true},
};

// The folder of the backup holding the copy of name.
QString BackupFolderOf(const QString &root, const QString &name) {
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (QFileInfo(path).fileName().startsWith(name))
      return QFileInfo(path).path();
  }
  return QString();
}

QString FirstZip(const QString &root) {
  QDirIterator it(root, {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
  return it.hasNext() ? it.next() : QString();
}

} // namespace

TEST(KlRestoreE2E, BackupsOfEveryFormComeBackExactly) {
  // Zip archives hold local times: the restore reads them in the time zone
  // KelBackup wrote them in.
  const QByteArray savedTz = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  ::tzset();
  struct TRestoreTz {
    QByteArray Tz;
    ~TRestoreTz() {
      Tz.isNull() ? qunsetenv("TZ") : qputenv("TZ", Tz);
      ::tzset();
    }
  } restoreTz{savedTz};
  for (const TForm &f : Forms) {
    SCOPED_TRACE(f.Name);
    TKelBackupWorld w;
    const QString source = w.Tree.Path("home/docs");
    const QByteArray big = TestData(300000, 5);
    const QString task = w.WriteTask(
        "tasks/t.buj",
        {{source, {{"hello.txt", "Hello\n"}, {"sub/data.bin", big}, {"sub/deep/z.txt", "z"}}}},
        w.Tree.Path("backup"), f.Extra);
    // Known times, to compare with the restored files.
    const QDateTime when = QDateTime(QDate(2021, 6, 1), QTime(10, 20, 30), Qt::UTC);
    for (const char *rel : {"hello.txt", "sub/data.bin", "sub/deep/z.txt"}) {
      QFile file(source + u'/' + QString::fromLatin1(rel));
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    const TRunResult r = w.Run({task, "/force"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString() << w.Log().toStdString();

    TKlRestoreRequest whole;
    whole.Kind = f.PerFolder ? krZipPerFolder : f.Archive ? krZip : krDirectory;
    whole.Source =
        f.PerFolder ? w.Tree.Path("backup/") + QFileInfo(FirstZip(w.Tree.Path("backup"))).fileName()
        : f.Archive ? FirstZip(w.Tree.Path("backup"))
                    : BackupFolderOf(w.Tree.Path("backup"), "hello.txt");
    ASSERT_FALSE(whole.Source.isEmpty());
    whole.Dest = w.Tree.Path("restored");
    whole.UnpackZip = true;

    // Listing shows every file under its own name.
    const std::vector<TRestoreItem> listed = TKlRestoreRunner(whole).Preview();
    QStringList names;
    for (const TRestoreItem &i : listed)
      names << i.Dest;
    names.sort();
    if (f.Archive) {
      // The archive holds the source folder's path below its root.
      ASSERT_EQ(names.size(), 3) << names.join(u',').toStdString();
    } else {
      EXPECT_EQ(names, QStringList({QStringLiteral("hello.txt"), QStringLiteral("sub/data.bin"),
                                    QStringLiteral("sub/deep/z.txt")}));
    }

    const TKlRestoreResult res = TKlRestoreRunner(whole).Execute();
    ASSERT_EQ(res.ExitCode, 0) << res.Status.toStdString()
                               << res.LogLines.join(u'\n').toStdString();
    EXPECT_EQ(res.Restored, 3);
    QString prefix;
    if (f.Archive) {
      for (const QString &n : names)
        if (n.endsWith(QStringLiteral("hello.txt")))
          prefix = n.chopped(int(qstrlen("hello.txt")));
    }
    const QString out = whole.Dest + u'/' + prefix;
    EXPECT_EQ(w.Tree.ReadFile("restored/" + prefix + "hello.txt"), "Hello\n");
    EXPECT_EQ(w.Tree.ReadFile("restored/" + prefix + "sub/data.bin"), big);
    EXPECT_EQ(QFileInfo(out + QStringLiteral("sub/data.bin")).lastModified().toUTC(), when);

    // One file, by its stored name or its entry.
    TKlRestoreRequest one = whole;
    one.Kind = f.PerFolder ? krZipPerFolder : f.Archive ? krZip : krSelected;
    one.Dest = w.Tree.Path("one");
    if (f.Archive) {
      one.Selection = {prefix + QStringLiteral("sub/data.bin")};
    } else {
      for (const TRestoreItem &i : listed)
        if (i.Dest == QStringLiteral("sub/data.bin"))
          one.Selection = {i.Source};
    }
    const TKlRestoreResult oneRes = TKlRestoreRunner(one).Execute();
    ASSERT_EQ(oneRes.ExitCode, 0) << oneRes.Status.toStdString();
    EXPECT_EQ(oneRes.Restored, 1);
    EXPECT_EQ(w.Tree.ReadFile("one/" + prefix + "sub/data.bin"), big);
    EXPECT_FALSE(w.Tree.Exists("one/" + prefix + "hello.txt"));
  }
}

// A backup of read-only folders comes back through KlRestore's core as
// their user runs it (root passes every permission): the folders it makes
// take the modes of the backup's once their files are in.
TEST(KlRestoreE2E, ReadOnlyFoldersComeBackWithTheirModes) {
  TKelBackupWorld w;
  const TRunResult backup = w.RunAsUser({WriteReadOnlyTask(w, "Compress=0\n"), "/force"});
  ASSERT_EQ(backup.ExitCode, 0) << backup.Err.toStdString() << w.Log().toStdString();
  TKlRestoreRequest request;
  request.Kind = krDirectory;
  request.Source = w.Tree.Path("backup/mod");
  request.Dest = w.Tree.Path("restored");
  const bool nobody = ::geteuid() == 0 && ::seteuid(TKelBackupWorld::Nobody) == 0;
  const TKlRestoreResult res = TKlRestoreRunner(request).Execute();
  if (nobody) {
    [[maybe_unused]] const int back = ::seteuid(0);
  }
  EXPECT_EQ(res.ExitCode, 0) << res.Status.toStdString() << res.LogLines.join(u'\n').toStdString();
  EXPECT_EQ(res.Restored, 3);
  EXPECT_EQ(w.Tree.ReadFile("restored/ro/a.txt"), "alpha\n");
  EXPECT_EQ(ModeOf(w.Tree.Path("restored/ro")), 0555);
  EXPECT_EQ(ModeOf(w.Tree.Path("restored/ro/sub")), 0555);
}

TEST(KlRestoreE2E, AnswersHelpAndVersionWithoutADisplay) {
  TKelBackupWorld w;
  for (const char *arg : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(arg);
    QProcess p;
    p.setProcessEnvironment(w.Env);
    p.start(KlRestoreProgram, {QString::fromLatin1(arg)});
    ASSERT_TRUE(p.waitForFinished(WaitBudgetMs()));
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (QByteArray(arg) == "--version")
      EXPECT_TRUE(out.contains(QStringLiteral("KlRestore"))) << out.toStdString();
    else
      EXPECT_TRUE(out.contains(QStringLiteral("Usage: KlRestore"))) << out.toStdString();
  }
}

TEST(KlRestoreE2E, TheDesktopLauncherIsValid) {
  if (!HaveTool("desktop-file-validate"))
    GTEST_SKIP() << "desktop-file-validate missing";
  const TToolResult r =
      RunTool(QStringLiteral("desktop-file-validate"),
              {QStringLiteral(KELBRIN_SOURCE_DIR "/src/programs/restore/klrestore.desktop")});
  EXPECT_EQ(r.ExitCode, 0) << r.Out.toStdString() << r.Err.toStdString();
}

TEST(KlRestoreE2E, TheWindowRestoresAFolderByKeyboardAndSavesItsSettings) {
  if (!TVirtualDisplay::Available())
    GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup.sh installs them)";
  TVirtualDisplay x;
  QString why;
  ASSERT_TRUE(x.Start(why)) << why.toStdString();
  TKelBackupWorld w;
  w.Tree.Build({{QStringLiteral("bk/a.txt"), "hello"}, {QStringLiteral("bk/sub/b.txt"), "bee"}});
  const QString dest = w.Tree.Path(QStringLiteral("home/Documents"));
  // The first start takes over the previous version's settings.
  w.Tree.WriteFile(QStringLiteral("config/KelBackup5/KlRestore.ini"), "[Config]\nTimespan=7\n");
  QProcess program;
  QProcessEnvironment env = w.Env;
  env.insert(QStringLiteral("DISPLAY"), x.Display);
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(w.Tree.Path());
  // The whole folder into the destination of a first start (the documents
  // folder, made when the restore asks).
  program.start(KlRestoreProgram, {QStringLiteral("/dir"), w.Tree.Path(QStringLiteral("bk"))});
  ASSERT_TRUE(program.waitForStarted(WaitBudgetMs()));
  const qint64 pid = program.processId();
  const QString window = WindowNamed(x.Display, pid, QStringLiteral("Restore files"));
  ASSERT_FALSE(window.isEmpty()) << KeyboardState(x.Display, pid) << DisplayShown(x.Display)
                                 << StacksOf(pid) << EndOf(program) << x.State().toStdString();

  EXPECT_TRUE(SaveWindowShot(x.Display, window, QStringLiteral("klrestore-window")));

  // Alt+R restores the folder. Its destination (the documents folder of a
  // first start) is missing: a box asks to make it, and Return says yes.
  // The restore runs, and its end box (restored without errors) shows.
  const auto otherWindow = [&](const QStringList &known) {
    for (const QString &id : WindowsOf(x.Display, pid))
      if (!known.contains(id))
        return id;
    return QString();
  };
  QString ask, endBox;
  ASSERT_TRUE(PressUntil(x.Display, window, {QStringLiteral("alt+r")}, [&] {
    ask = otherWindow({window});
    return !ask.isEmpty();
  })) << program.readAllStandardError().toStdString();
  // Each window's title is its own, with nothing appended (a program name
  // added to every title cut a box's title to "Res...les").
  const auto title = [&](const QString &id) {
    return XDo(x.Display, {QStringLiteral("getwindowname"), id});
  };
  for (const QString &id : {window, ask})
    EXPECT_FALSE(title(id).contains(QStringLiteral("Restore Kelbrin Backup files")))
        << title(id).toStdString();
  ASSERT_TRUE(PressUntil(x.Display, ask, {QStringLiteral("Return")}, [&] {
    endBox = otherWindow({window, ask});
    return !endBox.isEmpty();
  })) << program.readAllStandardError().toStdString();
  EXPECT_FALSE(title(endBox).contains(QStringLiteral("Restore Kelbrin Backup files")))
      << title(endBox).toStdString();
  EXPECT_EQ(w.Read(dest + QStringLiteral("/a.txt")), QStringLiteral("hello"));
  EXPECT_EQ(w.Read(dest + QStringLiteral("/sub/b.txt")), QStringLiteral("bee"));
  ASSERT_TRUE(PressUntil(x.Display, endBox, {QStringLiteral("Return")},
                         [&] { return WindowsOf(x.Display, pid) == QStringList{window}; }));

  // Alt+C closes the window: the settings and the log are written, the
  // program ends with 0.
  ASSERT_TRUE(PressUntil(x.Display, window, {QStringLiteral("alt+c")}, [&] {
    return program.state() == QProcess::NotRunning || program.waitForFinished(100);
  }));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(QFileInfo::exists(w.Settings(QStringLiteral("KlRestore.ini"))));
  EXPECT_EQ(ReadIniInteger(w.Settings(QStringLiteral("KlRestore.ini")), QStringLiteral("Config"),
                           QStringLiteral("Timespan"), 0),
            7);
  // The log of the run: each file, one end.
  const QString log = w.Read(w.Settings(QStringLiteral("KlRestore.log")));
  EXPECT_TRUE(log.contains(QStringLiteral("  Restore: ") + w.Tree.Path(QStringLiteral("bk/a.txt"))))
      << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("==> End")), 1) << log.toStdString();
  EXPECT_FALSE(QFileInfo::exists(w.Settings(QStringLiteral("KlErrors.log"))));
}
