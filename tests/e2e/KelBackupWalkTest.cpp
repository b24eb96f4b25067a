// The programs as a newcomer meets them on a laptop's screen (1366x768) with
// a window manager, its panel and tray: the task window opened twice keeps
// its size and shows no start screen over it, the status window of its work
// opens in front of it, windows open inside the work
// area (also after a session at 150 %) and keep their place from start to
// start, jobs of the command line show their progress and keep their end
// box, a job that has nothing to do says so, and the tray's right click
// opens its menu, also while a window of the program shows.

#include "E2ESupport.h"
#include "e2e/ReadGate.h"
#include "e2e/ToolJobE2E.h"
#include "e2e/VirtualDisplay.h"

#include <QDeadlineTimer>

#include <csignal>

namespace kelbrin::test {
namespace {

// The type the window manager is told a window is (_NET_WM_WINDOW_TYPE);
// empty where it cannot be read.
QString WindowType(const QString &display, const QString &window) {
  return WindowProperty(display, window, "_NET_WM_WINDOW_TYPE");
}

// The display's root window (the whole screen).
QString RootWindow(const QString &display) {
  QByteArray out;
  (void)RunOnDisplay(display, "xwininfo", {"-root"}, out);
  // "xwininfo: Window id: 0x1d6 (the root window) ..."
  const QString hex = QString::fromUtf8(out).section("Window id:", 1).section(' ', 1, 1);
  return WindowIdsOf("# " + hex).value(0);
}

std::string Text(const QRect &r) {
  return QStringLiteral("%1,%2 %3x%4")
      .arg(r.x())
      .arg(r.y())
      .arg(r.width())
      .arg(r.height())
      .toStdString();
}

// Each test has a private display with a window manager and a private world.
class Walk : public ::testing::Test {
protected:
  void SetUp() override {
    if (const QString why = NoWindowTests(); !why.isEmpty())
      GTEST_SKIP() << why.toStdString();
    QString why;
    if (!HaveTool("icewm"))
      GTEST_SKIP() << "IceWM is needed (scripts/setup.sh installs it)";
    ASSERT_TRUE(X.Start(why)) << why.toStdString();
    ASSERT_TRUE(X.StartWindowManager(why)) << why.toStdString() << X.State().toStdString();
    W.Env.insert("DISPLAY", X.Display);
    // Not the first start on this computer, and the icon style chosen.
    W.Tree.WriteFile("config/KelBackup6/Kelbackup.cfg", "[Config]\nIconStyle=0\n");
    W.Tree.WriteFile("config/KelBackup6/KelBackup.ini", "[Config]\nStartup=0\n");
  }
  // The windows of a process, without its icon in the panel's tray.
  QStringList WindowsShown(qint64 pid) const {
    QStringList shown;
    for (const QString &id : WindowsOf(X.Display, pid))
      if (X.Geometry(id).top() < X.WorkArea.bottom())
        shown << id;
    return shown;
  }
  std::unique_ptr<QProcess> Start(const QString &program, const QStringList &args) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(W.Env);
    process->setWorkingDirectory(W.Tree.Path());
    process->start(program, args);
    EXPECT_TRUE(process->waitForStarted(WaitBudgetMs()));
    return process;
  }
  // The windows of a process with their places, types and captions, for
  // failure messages.
  std::string Described(qint64 pid) const {
    std::string out;
    for (const QString &id : WindowsOf(X.Display, pid))
      out += id.toStdString() + " " + Text(X.Geometry(id)) + " " +
             WindowType(X.Display, id).section(u'=', 1).toStdString() + " \"" +
             XDo(X.Display, {"getwindowname", id}).toStdString() + "\"; ";
    return out;
  }
  // The window's rectangle once the window manager has placed it: it
  // manages the window (its WM_STATE is set), and the rectangle stays the
  // same from one look to the next.
  QRect Settled(const QString &window) {
    (void)Eventually(
        [&] { return WindowProperty(X.Display, window, "WM_STATE").contains("Normal"); });
    QRect last, now;
    (void)Eventually([&] {
      last = now;
      now = X.Geometry(window);
      return !now.isEmpty() && now == last;
    });
    return now;
  }
  // The window lies inside the work area, its title bar (above it) too.
  void ExpectInWorkArea(const QRect &r, const char *what) {
    EXPECT_TRUE(X.WorkArea.contains(r.adjusted(0, -16, 0, 0)))
        << what << ": " << Text(r) << " outside the work area " << Text(X.WorkArea);
  }
  // Ends a program with the termination signal (it saves its settings).
  static void End(QProcess &program) {
    ::kill(pid_t(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(WaitBudgetMs()));
  }
  TVirtualDisplay X;
  TKelBackupWorld W;
};

// "KelBackup <task> /edit" twice: the task window comes back at the size the
// user gave it (not squashed to its minimum), and the start screen has gone
// once the task window shows.
TEST_F(Walk, TheTaskWindowOpenedTwiceKeepsItsSizeAndNoStartScreenStays) {
  const QString task =
      W.WriteTask("tasks/Daily.buj", {{W.Tree.Path("src"), {{"a.txt", "a"}}}}, W.Tree.Path("dest"));
  QRect first;
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    const std::unique_ptr<QProcess> program = Start(KelBackup, {task, "/edit", "/noupdate"});
    const qint64 pid = program->processId();
    const QString window = WindowNamed(X.Display, pid, "Configure backup task");
    ASSERT_FALSE(window.isEmpty()) << program->readAllStandardError().toStdString();
    // The task window alone: no start screen over it.
    EXPECT_TRUE(Eventually([&] { return WindowsShown(pid) == QStringList{window}; }))
        << WindowsShown(pid).join(' ').toStdString();
    if (opening == 1) {
      (void)SaveWindowShot(X.Display, window, "walk-task-window-first");
      XDo(X.Display, {"windowsize", window, "1000", "600"});
      ASSERT_TRUE(Eventually([&] { return X.Geometry(window).size() == QSize(1000, 600); }))
          << Text(X.Geometry(window));
      first = Settled(window);
    } else {
      (void)SaveWindowShot(X.Display, window, "walk-task-window-again");
      EXPECT_EQ(Text(Settled(window)), Text(first)) << "opened again elsewhere or at another size";
    }
    ExpectInWorkArea(X.Geometry(window), "the task window");
    // Escape closes the unchanged task; the program ends with it.
    ASSERT_TRUE(PressUntil(X.Display, window, {"Escape"}, [&] {
      return program->state() == QProcess::NotRunning || program->waitForFinished(100);
    }));
  }
}

// A start from the task window of a task that scans its folders first: the
// status window "Scanning directories" (held at a folder of the scan) opens
// in front of the task window, as that window's own, and is the active
// window, so that its "Cancel" can be pressed; at the next start as well.
TEST_F(Walk, TheStatusWindowOfTheTaskWindowOpensInFrontOfIt) {
  // Counters and a type list are stored: opening the task scans nothing,
  // only the run does.
  const QString src = W.Tree.MakeDir("src");
  W.Tree.WriteFile("src/a.txt", "a");
  W.Tree.WriteFile("src/deep/b.txt", "b");
  const QString task = W.Tree.WriteFile(
      "tasks/Scan.buj", "[Global]\nDestination=" + W.Tree.Path("dest").toUtf8() +
                            "\nCompress=0\nDestMode=3\nScanDirectories=1\nDirCount=1\n"
                            "[Dir000]\nSource=" +
                            src.toUtf8() +
                            "\nBackupMode=1\nExclude=tmp\nFileCount=2\nByteCountH=0\n"
                            "ByteCountL=2\n");
  if (const TReadGate probe(W.Tree.Path("src/deep")); !probe.Ok())
    GTEST_SKIP() << probe.Why().toStdString();
  const std::unique_ptr<QProcess> program = Start(KelBackup, {task, "/edit", "/noupdate"});
  const qint64 pid = program->processId();
  const QString window = WindowNamed(X.Display, pid, "Configure backup task");
  ASSERT_FALSE(window.isEmpty()) << program->readAllStandardError().toStdString();
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    // "Start backup": the run scans the folders first and waits at the gate.
    TReadGate gate(W.Tree.Path("src/deep"));
    ASSERT_TRUE(PressUntil(X.Display, window, {"alt+s"}, [&] {
      return !WindowsNamed(X.Display, pid, "Scanning directories").isEmpty();
    })) << Described(pid);
    ASSERT_TRUE(gate.AwaitRead()) << "the scan never reached the folder: " << Described(pid);
    const QString status = WindowNamed(X.Display, pid, "Scanning directories");
    ASSERT_FALSE(status.isEmpty()) << Described(pid);
    (void)Settled(status);
    EXPECT_EQ(TransientFor(X.Display, status), window) << Described(pid);
    const QStringList stacking = StackingOrder(X.Display);
    EXPECT_GT(stacking.indexOf(status), stacking.indexOf(window))
        << "stacked below the task window: " << stacking.join(' ').toStdString() << "; "
        << Described(pid);
    EXPECT_TRUE(Eventually([&] { return XDo(X.Display, {"getactivewindow"}) == status; }))
        << "active: " << XDo(X.Display, {"getactivewindow"}).toStdString() << "; "
        << Described(pid);
    if (start == 1) {
      // The status window, and the screen with it over the task window.
      (void)SaveWindowShot(X.Display, status, "walk-status-window-scanning");
      (void)SaveWindowShot(X.Display, RootWindow(X.Display), "walk-task-window-scanning");
    }
    // The run goes on to its end box.
    gate.Release();
    QString progress;
    ASSERT_TRUE(Eventually([&] {
      progress = WindowsNamed(X.Display, pid, " => ").value(0);
      return !progress.isEmpty();
    })) << Described(pid);
    ASSERT_TRUE(PressUntil(
        X.Display, progress, {"Return"},
        [&] { return WindowsNamed(X.Display, pid, " => ").isEmpty(); }, TPress::AgainUntilAnswered))
        << Described(pid);
  }
  EXPECT_EQ(W.Read(W.Tree.Path("dest/src/deep/b.txt")), "b");
  // The program ends with the task window.
  ASSERT_TRUE(PressUntil(X.Display, window, {"Escape"}, [&] {
    return program->state() == QProcess::NotRunning || program->waitForFinished(100);
  })) << Described(pid);
}

// The main window keeps its place from start to start (no creeping by the
// height of its title bar), and a session at 150 % leaves nothing that puts
// it off the screen or cuts it at 100 %.
TEST_F(Walk, TheMainWindowKeepsItsPlaceAndASessionAt150PercentLeavesItWhole) {
  QRect before;
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE(start);
    // The second start is at 150 %, the others at 100 %.
    QProcessEnvironment env = W.Env;
    if (start == 2)
      env.insert("QT_SCALE_FACTOR", "1.5");
    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(env);
    program->setWorkingDirectory(W.Tree.Path());
    program->start(KelBackup, {"/noupdate"});
    ASSERT_TRUE(program->waitForStarted(WaitBudgetMs()));
    const QString window = WindowNamed(X.Display, program->processId(), "Control Panel");
    ASSERT_FALSE(window.isEmpty()) << program->readAllStandardError().toStdString();
    const QRect now = Settled(window);
    ExpectInWorkArea(now, "the main window");
    if (start == 1) {
      before = now;
    } else if (start == 3) {
      (void)SaveWindowShot(X.Display, window, "walk-main-window-after-150");
      EXPECT_EQ(now.topLeft(), before.topLeft()) << Text(now) << " after " << Text(before);
      EXPECT_GE(now.height(), before.height()) << "smaller than at the first start";
    }
    End(*program);
  }
}

// The companions open inside the work area: with no place saved, and with a
// place saved on a larger screen or at another scale.
TEST_F(Walk, TheCompanionsOpenInsideTheWorkArea) {
  struct TCompanion {
    const char *Name;
    QString Program;
    QString Caption;
  };
  const std::vector<TCompanion> companions = {
#ifdef KLRESTORE_PROGRAM
      {"KlRestore", KLRESTORE_PROGRAM, "Restore"},
#endif
#ifdef KLPLANER_PROGRAM
      {"KlPlaner", KLPLANER_PROGRAM, "Configure backup schedules"},
#endif
  };
  for (const TCompanion &c : companions) {
    for (const bool saved : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (saved ? " with a place of a larger screen" : ""));
      if (saved)
        W.Tree.WriteFile(QStringLiteral("config/KelBackup6/%1.ini").arg(QLatin1String(c.Name)),
                         "[Config]\nTop=700\nLeft=1200\nWidth=1500\nHeight=900\n");
      const std::unique_ptr<QProcess> program = Start(c.Program, {});
      const qint64 pid = program->processId();
      const QString window = WindowNamed(X.Display, pid, c.Caption);
      ASSERT_FALSE(window.isEmpty()) << program->readAllStandardError().toStdString();
      const QRect placed = Settled(window);
      (void)SaveWindowShot(
          X.Display, window,
          QStringLiteral("walk-%1%2").arg(QLatin1String(c.Name), saved ? "-saved" : ""));
      ExpectInWorkArea(placed, c.Name);
      End(*program);
    }
  }
}

// A verify job of the command line at the desktop shows its progress window,
// and its end box stays for an error until the person closes it; the exit
// code is the job's.
TEST_F(Walk, AVerifyOfTheCommandLineShowsItsProgressAndKeepsItsEndBox) {
  const QProcessEnvironment atDisplay = W.Env;
  W.Env.remove("DISPLAY");
  const TBackedUp b = BackUpDocs(W, "Compress=0\n");
  W.Env = atDisplay;
  ASSERT_FALSE(b.Folder.isEmpty());
  // The source changed since: the verify finds a difference.
  W.Tree.WriteFile("home/docs/hello.txt", "Changed\n");
  const QString job = W.Tree.WriteFile("tasks/check.vfj", "[Verify]\nSource=" + b.Folder.toUtf8() +
                                                              "\nDestDir=" + b.Source.toUtf8() +
                                                              "\nOrigin=0\nLogFile=3\n");
  const std::unique_ptr<QProcess> program = Start(KelBackup, {job, "/verify", "/noupdate"});
  const qint64 pid = program->processId();
  const QString progress = WindowNamed(X.Display, pid, " => ");
  ASSERT_FALSE(progress.isEmpty()) << program->readAllStandardError().toStdString();
  // The end box waits: the program is still there with its progress window
  // once the run has logged its end.
  ASSERT_TRUE(Eventually([&] {
    QDirIterator it(W.Tree.Path("config"), {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      if (W.Read(it.next()).contains("Status:"))
        return true;
    return false;
  }));
  EXPECT_EQ(program->state(), QProcess::Running) << "the end box did not wait";
  EXPECT_FALSE(WindowsNamed(X.Display, pid, " => ").isEmpty());
  // With no window of its own shown, it stands in the middle of the screen
  // (its title bar aside), not in a corner.
  const QRect box = Settled(progress);
  EXPECT_LE((box.center() - X.WorkArea.center()).manhattanLength(), 60)
      << Text(box) << " in " << Text(X.WorkArea);
  (void)SaveWindowShot(X.Display, progress, "walk-verify-end-box");
  ASSERT_TRUE(PressUntil(
      X.Display, progress, {"Return"},
      [&] { return program->state() == QProcess::NotRunning || program->waitForFinished(100); },
      TPress::AgainUntilAnswered));
  EXPECT_EQ(program->exitCode(), 4) << program->readAllStandardError().toStdString();
}

// A restore started in its window with nothing to restore ends in its end
// box, which says so.
TEST_F(Walk, ARestoreWithNothingToRestoreSaysSoInItsEndBox) {
  W.Tree.MakeDir("empty-backup");
  const QString job = W.Tree.WriteFile(
      "tasks/back.rsj", "[Restore]\nSource=" + W.Tree.Path("empty-backup").toUtf8() +
                            "\nDestDir=" + W.Tree.Path("restored").toUtf8() + "\nLogFile=3\n");
  const std::unique_ptr<QProcess> program = Start(KelBackup, {job, "/noupdate"});
  const qint64 pid = program->processId();
  const QString restore = WindowNamed(X.Display, pid, "Restore files from backup");
  ASSERT_FALSE(restore.isEmpty()) << program->readAllStandardError().toStdString();
  // The start button: the last but one of the bottom row.
  const QRect r = X.Geometry(restore);
  XDo(X.Display, {"mousemove", "--window", restore, QString::number(r.width() - 86),
                  QString::number(r.height() - 28), "click", "1"});
  QString endBox;
  ASSERT_TRUE(Eventually([&] {
    endBox = WindowsNamed(X.Display, pid, " => ").value(0);
    return !endBox.isEmpty();
  })) << WindowsOf(X.Display, pid).join(' ').toStdString();
  (void)SaveWindowShot(X.Display, endBox, "walk-restore-nothing-to-restore");
  ASSERT_TRUE(PressUntil(X.Display, endBox, {"Return"},
                         [&] { return WindowsNamed(X.Display, pid, " => ").isEmpty(); }));
  End(*program);
}

// The log-on start's icon sits in the panel's tray of embedded icons: its
// balloon shows at the tray (not in the corner of the screen), and a right
// click opens its menu, not a question about the windows' places (the
// toolkit's own icon window is no window of the program).
TEST_F(Walk, TheTrayIconsBalloonShowsAtTheTrayAndItsRightClickOpensTheMenu) {
  const std::unique_ptr<QProcess> logon = Start(KelBackup, {"/auto", "/stay", "/noupdate"});
  const qint64 pid = logon->processId();
  QString icon, balloon;
  // (The balloon's place as it showed: it goes again after a while.)
  QRect placed;
  ASSERT_TRUE(Eventually([&] {
    for (const QString &id : WindowsOf(X.Display, pid)) {
      const QRect r = X.Geometry(id);
      if (r.width() <= 64 && r.top() >= X.WorkArea.bottom()) {
        icon = id;
      } else if (r.width() > 100 && balloon.isEmpty()) {
        balloon = id;
        placed = r;
      }
    }
    return !icon.isEmpty() && !balloon.isEmpty();
  })) << "icon "
      << icon.toStdString() << ", balloon " << balloon.toStdString();
  (void)SaveWindowShot(X.Display, balloon, "walk-tray-balloon");
  EXPECT_GT(placed.bottom(), 768 / 2) << "the balloon shows far from the tray: " << Text(placed);
  EXPECT_GT(placed.right(), 1366 / 2) << "the balloon shows far from the tray: " << Text(placed);

  // The right click opens the menu without a window of the program, and
  // with the main window shown (a second start shows it) as well.
  for (const bool windowShown : {false, true}) {
    SCOPED_TRACE(windowShown ? "with the main window" : "without a window");
    QString main;
    if (windowShown) {
      const std::unique_ptr<QProcess> second = Start(KelBackup, {"/noupdate"});
      ASSERT_TRUE(second->waitForFinished(WaitBudgetMs()));
      main = WindowNamed(X.Display, pid, "Control Panel");
      ASSERT_FALSE(main.isEmpty());
      // Shown and active (a window taking the focus later would close the
      // menu again).
      ASSERT_TRUE(Eventually([&] { return XDo(X.Display, {"getactivewindow"}) == main; }));
    }
    // What the right click opened, as it shows now: the menu (a window of a
    // menu's type, or a tall column of items) or a box asking something;
    // the main window, the icon and passing hints and balloons are neither.
    // Looked at afresh each time, never against an earlier list: a menu that
    // came late is found wherever it came.
    const auto openedNow = [&] {
      for (const QString &id : WindowsOf(X.Display, pid)) {
        if (id == main || id == icon)
          continue;
        const QString type = WindowType(X.Display, id);
        if (type.contains("MENU") || type.contains("DIALOG") ||
            (!type.contains("TOOLTIP") && X.Geometry(id).height() > 200))
          return id;
      }
      return QString();
    };
    // A click that shows nothing within a while is made again: it went to
    // another window (the window manager's, while it was busy with the main
    // window), or a balloon over the icon took it and went. The while grows
    // with each click, so that a menu that comes late is not closed by the
    // next click beside it. Five clicks without a menu fail in seconds with
    // what the display showed and whether the program took the clicks.
    QString opened;
    int clicks = 0, taken = 0;
    for (; clicks < 5 && opened.isEmpty(); ++clicks) {
      const quint64 before = InputTimeOf(X.Display, pid);
      XDo(X.Display, {"mousemove", "--window", icon, "4", "4", "click", "3"});
      const QDeadlineTimer pace(500 << clicks);
      (void)Eventually([&] {
        opened = openedNow();
        return !opened.isEmpty() || pace.hasExpired();
      });
      if (InputTimeOf(X.Display, pid) > before)
        ++taken;
    }
    ASSERT_FALSE(opened.isEmpty()) << clicks << " right clicks (" << taken
                                   << " taken by the program) showed no menu: " << Described(pid);
    EXPECT_FALSE(WindowType(X.Display, opened).contains("DIALOG"))
        << "a box: \"" << XDo(X.Display, {"getwindowname", opened}).toStdString() << "\" "
        << WindowType(X.Display, opened).toStdString();
    (void)SaveWindowShot(X.Display, opened,
                         windowShown ? "walk-tray-menu-with-window" : "walk-tray-menu");
    // Escape closes the menu. A key that comes before the menu holds the
    // keyboard goes to the window that has it: it is pressed again once the
    // program took it and the menu still shows.
    bool closed = false;
    for (int presses = 0; !closed && presses < 5; ++presses) {
      const quint64 taken = InputTimeOf(X.Display, pid);
      XDo(X.Display, {"key", "Escape"});
      ASSERT_TRUE(Eventually([&] {
        closed = !WindowsOf(X.Display, pid).contains(opened);
        return closed || InputTimeOf(X.Display, pid) > taken;
      })) << "Escape went nowhere: "
          << Described(pid);
    }
    ASSERT_TRUE(closed) << Described(pid);
  }
  End(*logon);
}

} // namespace
} // namespace kelbrin::test
