// The small windows of KelBackup, offscreen by object names: the start
// window and the tray's start box, the update notice, the information
// window, the date selection, the utility list editor and the start screen;
// and the tray's job tip, icon animation and submenus.

#include "AnsweringUser.h"
#include "LinkFakes.h"
#include "RunTestSupport.h"
#include "WindowTestSupport.h"
#include "common/NetTestServers.h"
#include "common/TestSupport.h"
#include "controls/Anzeige.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtils.h"
#include "controls/WindowThread.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "mainwindow/ui/AppListDlg.h"
#include "mainwindow/ui/BuMainForm.h"
#include "mainwindow/ui/DownloadDlg.h"
#include "mainwindow/ui/MainKeys.h"
#include "mainwindow/ui/MainMenu.h"
#include "mainwindow/ui/MainTray.h"
#include "mainwindow/ui/StartDlg.h"
#include "mainwindow/ui/StartScreen.h"
#include "mainwindow/ui/TaskListModel.h"
#include "mainwindow/ui/ToolListPage.h"
#include "mainwindow/ui/TrayTools.h"
#include "mainwindow/ui/UpdateDlg.h"
#include "mainwindow/ui/UpdateWindow.h"
#include "network/UpdateCheck.h"
#include "programcontrol/MainProgram.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kelbrin::test {
namespace {

// Section of the task file that both Set overloads write to.
const QString Global = QStringLiteral("Global");

// The utility list editor whose file picker answers File.
class TPickingAppList : public TAppListDialog {
public:
  // Picked path for the next Add. It has to be set before Add is called, and PickFile returns it
  // whatever title, folder or filter it is asked with.
  QString File;

protected:
  QString PickFile(const QString &, const QString &, const QString &) override { return File; }
};

// The download window that keeps the folder "Show file" opens.
class TShowingDownload : public TDownloadDialog {
public:
  // Folder of the last ShowFolder call, null until "Show file" is clicked. It lets a test check
  // the folder without a file manager being opened.
  QString Shown;

protected:
  // Returning true reports the folder as shown, so the dialog takes its success path.
  bool ShowFolder(const QString &folder) override {
    Shown = folder;
    return true;
  }
};

// A gate that answers as the test says.
struct TNoticeGate : TUpdateNoticeGate {
  // Has to be filled before the gate is handed to a checker, because calling an empty
  // std::function throws. The function may capture state of the test, so the answer can change
  // between two questions.
  std::function<bool()> May;
  bool MayShowNotice() const override { return May(); }
};

// Gives each test its own run fixture with one source file and a saved task "Daily.buj", and puts
// User in place as the one who answers the program's questions. Tests set User's answers
// beforehand and read afterwards what it was shown.
class SmallWindowsTest : public ::testing::Test {
protected:
  // Members are built in the order of their declaration, so User exists before FScoped receives
  // it. The task is saved after its source has been added.
  SmallWindowsTest() : FScoped(User) {
    Fixture.AddSource(QStringLiteral("src"), {{QStringLiteral("a.txt"), "a"}});
    Task = Fixture.SaveTask(QStringLiteral("Daily.buj"));
  }
  // ASSERT_TRUE leaves this helper and not the calling test, so after a failed write the test goes
  // on and later expectations may fail as well.
  void Set(const char *key, int value) {
    ASSERT_TRUE(WriteIniInteger(Task, Global, QLatin1String(key), value));
  }
  void Set(const char *key, const QString &value) {
    ASSERT_TRUE(WriteIniString(Task, Global, QLatin1String(key), value));
  }
  TRunFixture Fixture;
  TAnsweringUser User;
  QString Task;

private:
  // Declared last, so it is destroyed first: the interaction ends while User still exists.
  TScopedInteraction FScoped;
};

// ---- Start window --------------------------------------------------------------------

TEST_F(SmallWindowsTest, TheStartSummaryShowsTheTasksIconsNoteDestinationAndSchedule) {
  // Compress and Encrypt are both on, and the summary is expected to show them as one mode: icon 2
  // with a hint that names both.
  Set("Compress", 1);
  Set("Encrypt", 2);
  // 0x2001 is bit 13 together with bit 0. The second half of the test writes plain 1, and ExecIcon
  // must then be false, so bit 0 alone is not enough for the icon.
  Set("PreWait", 0x2001);
  Set("DestMode", 4);
  // With an empty archive name the destination is expected to fall back on GetDefaultZipName()
  // plus ".zip", below the fixture's destination folder.
  Set("ZipName", QString());
  // The outer # signs quote the first item, a doubled ## inside stands for one quotation mark, and
  // the comma separates the items. So "#say ##hi##" with its closing # becomes say "hi", followed
  // by "second line".
  Set("Note", QStringLiteral("#say ##hi###,second line"));
  // Seventeen entries, one more than are looked at. Index 16 is the seventeenth, so the matching
  // schedule put there must not be found and AutoIcon stays -1.
  std::vector<TAutoTask> schedules(17);
  schedules[16].TaskName = QStringLiteral("Daily");
  schedules[16].TaskPath = Task;
  schedules[16].BuProcess = asLogon;
  // The empty third argument means that no lookup in the system's scheduler is available, and
  // SchedulerIcon must stay false.
  TStartSummary s = ReadStartSummary(Task, schedules, {});
  EXPECT_EQ(s.Info.ModeIcon, 2);
  EXPECT_EQ(s.Info.ModeHint, QStringLiteral("Encrypt and compress files"));
  EXPECT_TRUE(s.ExecIcon);
  EXPECT_EQ(s.Info.Note,
            (QStringList{QStringLiteral("say \"hi\""), QStringLiteral("second line")}));
  EXPECT_EQ(s.Info.Destination,
            AddPathDelimiter(Fixture.Dest()) + GetDefaultZipName() + QStringLiteral(".zip"));
  EXPECT_EQ(s.AutoIcon, -1) << "only the first 16 schedules count";
  EXPECT_FALSE(s.SchedulerIcon);

  // A schedule among the first 16, inactive; a timer of the system's
  // scheduler; external programs without the wait bit.
  schedules[3] = schedules[16];
  // The copy at index 3 keeps the task's name and path but runs at no event. It is still expected
  // to be reported, so an inactive schedule counts as well.
  schedules[3].BuProcess = asNone;
  Set("PreWait", 1);
  // The lookup says yes to this task file alone, so the scheduler icon also proves that the
  // summary asks with the task's own path.
  s = ReadStartSummary(Task, schedules, [&](const QString &file) { return file == Task; });
  EXPECT_EQ(s.AutoIcon, 3);
  EXPECT_TRUE(s.AutoHint.startsWith(QStringLiteral("Time schedule for backup: ")));
  EXPECT_TRUE(s.SchedulerIcon);
  EXPECT_FALSE(s.ExecIcon);
}

TEST_F(SmallWindowsTest, TheStartWindowAnswersWithItsButtonsAndRefusesAMissingFile) {
  // Sixteen empty schedules, so no schedule belongs to the task and the window shows the task
  // alone.
  const std::vector<TAutoTask> none(16);
  // Result is what ExecuteStartDialog returns for the button. The row without a button presses
  // Escape, which has to give the same 2 as btCancel.
  const struct {
    const char *Button;
    int Result;
  } cases[] = {{"btStart", 1}, {"btEdit", 6}, {"btCancel", 2}, {"btControl", 7}, {nullptr, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Button ? c.Button : "Escape");
    // The handler is registered first because ExecuteStartDialog does not return until its window
    // is closed; the handler runs inside that call and has to close the window itself.
    OnNextModal([&](QWidget *dialog) {
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Title"));
      EXPECT_FALSE(Child(dialog, "meNote")->isVisible()) << "no note, no note area";
      EXPECT_EQ(Child<QLineEdit>(dialog, "edDest")->text(), Fixture.Dest());
      if (c.Button)
        Click(dialog, c.Button);
      else
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(ExecuteStartDialog(nullptr, QStringLiteral("Title"), Task, none), c.Result);
  }
  // An "x" after the path makes a file that does not exist. No handler is registered here: no
  // window may open, the result is that of Cancel, and the reason goes to User.
  EXPECT_EQ(ExecuteStartDialog(nullptr, QStringLiteral("Title"), Task + QStringLiteral("x"), none),
            2);
  EXPECT_TRUE(User.Saw(QStringLiteral("not found!")));
}

TEST_F(SmallWindowsTest, TheTrayStartBoxSitsAboveTheMouseAndInsideTheWorkArea) {
  // The work area begins at y = 30, as below a panel at the top, so a place measured from the
  // screen instead of the area would show up in the second case.
  const QRect area(0, 30, 1280, 770);
  const QSize size(300, 120);
  // The box ends 20 pixels left of and above the mouse: 1000 - 300 - 20 = 680 and 700 - 120 - 20 =
  // 560. At (5, 5) this would give negative values, so the box moves to 10 pixels inside the
  // area's corner: 0 + 10 and 30 + 10.
  EXPECT_EQ(StartImmPosition({1000, 700}, size, area), QPoint(680, 560));
  EXPECT_EQ(StartImmPosition({5, 5}, size, area), QPoint(10, 40));
  OnNextModal([](QWidget *dialog) {
    EXPECT_TRUE(dialog->windowTitle().endsWith(QStringLiteral("all")));
    Click(dialog, "btStandby");
  });
  // The mouse position and the text for the title go in, and the end action chosen with the button
  // comes out: 6 for btStandby.
  EXPECT_EQ(ExecuteStartImmDialog(nullptr, {400, 400}, QStringLiteral("all")), 6);
}

// ---- Update notice, information window, date selection -------------------------------------

TEST_F(SmallWindowsTest, TheUpdateNoticeWritesItsChoicesBackOnlyOnYes) {
  // Three rows answer with a button. The last one also hides btNo and asks for the self-closing
  // notice, which must end like btLater with 2.
  const struct {
    const char *Button; // nullptr: left alone until it closes by itself
    bool ShowNo;
    int Result;
  } cases[] = {{"btYes", true, 6}, {"btLater", true, 2}, {"btNo", true, 7}, {nullptr, false, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Button ? c.Button : "self-close");
    // Both start at values that btYes changes, so an unwanted write by another answer would be
    // seen below.
    bool clean = false;
    int hash = 0;
    OnNextModal([&](QWidget *dialog) {
      EXPECT_TRUE(Child<QPlainTextEdit>(dialog, "meText")
                      ->toPlainText()
                      .contains(QStringLiteral("Kelbrin Backup Version 6.5")));
      EXPECT_EQ(Child(dialog, "btNo")->isVisible(), c.ShowNo);
      QCheckBox *box = Child<QCheckBox>(dialog, "cbClean");
      // Ticked in all four runs, so that the runs without btYes prove the tick is thrown away
      // rather than never made.
      box->setChecked(true);
      auto *timer = Child<QTimer>(dialog, "tmAutoClose");
      // The timer may run only when the caller asked for self-closing, which the call below does
      // exactly for the row without a button.
      EXPECT_EQ(timer->isActive(), !c.Button);
      if (c.Button) {
        Click(dialog, c.Button);
      } else {
        EXPECT_EQ(timer->interval(), 10000);
        // start(0) replaces the interval, so the timer fires as soon as the event loop is reached
        // and the test need not wait.
        timer->start(0); // the ten seconds are over
      }
    });
    EXPECT_EQ(ExecuteUpdateDialog(nullptr, QStringLiteral("6.5"), c.ShowNo, !c.Button, clean, hash),
              c.Result);
    EXPECT_EQ(clean, c.Result == 6);
    // No control for the hash was touched, yet btYes sets it to 2. The other answers leave the
    // caller's 0.
    EXPECT_EQ(hash, c.Result == 6 ? 2 : 0) << "downloads are always checked with SHA-256";
  }
}

TEST_F(SmallWindowsTest, TheInformationWindowFitsItsTextAndKeepsItsLeastWidth) {
  // The position (-1, -1) stands for "no place given" and becomes the marker for centring on the
  // main window.
  EXPECT_EQ(InfoDialogPosition({-1, -1}, {200, 100}, false), MainFormCenterPos);
  // With true the point is the window's lower right corner: 500 - 200 = 300 and 400 - 100 = 300.
  // With false, in the next line, it is the upper left corner and stays as it is.
  EXPECT_EQ(InfoDialogPosition({500, 400}, {200, 100}, true), QPoint(300, 300));
  EXPECT_EQ(InfoDialogPosition({500, 400}, {200, 100}, false), QPoint(500, 400));
  TShowInfoDialog dialog;
  OnNextModal([&](QWidget *w) {
    auto *text = Child<QLabel>(w, "laInfo");
    // Line height with a fifth added, in whole numbers: a font 15 pixels high gives 15 * 12 / 10 =
    // 18, so the three lines of the text need 54 pixels besides the scaled margin of 10.
    const int line = text->fontMetrics().height() * 12 / 10;
    EXPECT_GE(text->height(), ScaleToMonitor(10, w) + 3 * line);
    // Compared with the width the dialog had when it was built, so fitting the window to
    // one-letter lines must not make it narrower.
    EXPECT_EQ(w->width(), dialog.DefaultWidth()) << "a short text keeps the width at creation";
    EXPECT_TRUE(Child(w, "btOpen")->isVisible());
    EXPECT_FALSE(Child(w, "btShowFiles")->isVisible());
    Click(w, "btOpen");
  });
  EXPECT_EQ(dialog.Execute(QStringLiteral("Schedules"), QStringLiteral("a\nb\nc"),
                           QStringLiteral("Control Panel"), {-1, -1}, false, true, false),
            6);
}

TEST(RelativeDate, StepsBackByUnitsAndCutsMonthEnds) {
  // 31 March is used because February has no such day. One month back gives 29 February in the
  // leap year 2024, and 13 months back gives 28 February 2023.
  const QDateTime now(QDate(2024, 3, 31), QTime(10, 30));
  // The rows show the units: 1 steps by days, 2 by weeks, 3 by months and 4 by years. In all rows
  // the time of day, 10:30, stays unchanged.
  const struct {
    int Unit, Count;
    QDateTime Expected;
  } cases[] = {{1, 2, QDateTime(QDate(2024, 3, 29), QTime(10, 30))},
               {2, 1, QDateTime(QDate(2024, 3, 24), QTime(10, 30))},
               {3, 1, QDateTime(QDate(2024, 2, 29), QTime(10, 30))},
               {4, 1, QDateTime(QDate(2023, 3, 31), QTime(10, 30))},
               {3, 13, QDateTime(QDate(2023, 2, 28), QTime(10, 30))}};
  for (const auto &c : cases)
    EXPECT_EQ(RelativeDate(now, c.Unit, c.Count), c.Expected) << c.Unit << " x " << c.Count;
  // Mode 0 takes the stored day number and ignores the count of 5. The result equals now to the
  // minute, so the day number carries the time of day in its fraction.
  EXPECT_EQ(DateSelectionLimit({0, 5, 1, DaysFromDateTime(now)}, now), now) << "a fixed day";
}

TEST_F(SmallWindowsTest, TheDateSelectionOpensOnItsModeAndStoresOnlyOnOk) {
  // Mode 3 with 6 means six months back, and the third value, Auto, is 2. The stored date is 0
  // because a relative mode does not use it.
  TDateSelection sel{3, 6, 2, 0};
  OnNextModal([](QWidget *w) {
    // Page 1 of pcDate holds the relative settings and page 0 the fixed date, so the page follows
    // from the mode given.
    EXPECT_EQ(Child<QStackedWidget>(w, "pcDate")->currentIndex(), 1);
    EXPECT_EQ(Child<QComboBox>(w, "cbxUnit")->currentText(), QStringLiteral("month(s)"));
    EXPECT_EQ(Child<QLabel>(w, "laPreview")->text(),
              QStringLiteral("< ") + DateToStr(QDate::currentDate().addMonths(-6)));
    // A real click on the radio button, so that the mode changes the way it does for a user. The
    // date is then set on the fixed page.
    Child<QRadioButton>(w, "rbFixed")->click();
    Child<QDateEdit>(w, "dtpDate")->setDate(QDate(2024, 5, 17));
    Click(w, "OKBtn");
  });
  ASSERT_TRUE(
      ExecuteSelectDateDialog(nullptr, MainFormCenterPos, QStringLiteral("t"), QString(), sel));
  EXPECT_EQ(sel.Mode, 0);
  // The date field holds no time, so the stored day number has to mean midnight at the start of
  // the chosen day.
  EXPECT_EQ(DateTimeFromDays(sel.Date), QDateTime(QDate(2024, 5, 17), QTime(0, 0)));
  EXPECT_EQ(sel.Auto, 2) << "never changed";

  // The fixed page; switching to the relative page keeps the unit; Cancel
  // changes nothing.
  sel = {0, 2, 1, DaysFromDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)))};
  // A copy of all fields, so that the comparison after Cancel covers the mode, the count and Auto
  // as well as the date.
  const TDateSelection before = sel;
  OnNextModal([](QWidget *w) {
    EXPECT_EQ(Child<QStackedWidget>(w, "pcDate")->currentIndex(), 0);
    // Read before the pages are switched, since the point is that switching does not reset the
    // unit.
    const QString unit = Child<QComboBox>(w, "cbxUnit")->currentText();
    Child<QRadioButton>(w, "rbRelative")->click();
    EXPECT_EQ(Child<QStackedWidget>(w, "pcDate")->currentIndex(), 1);
    EXPECT_EQ(Child<QComboBox>(w, "cbxUnit")->currentText(), unit);
    Click(w, "CancelBtn");
  });
  EXPECT_FALSE(
      ExecuteSelectDateDialog(nullptr, MainFormCenterPos, QStringLiteral("t"), QString(), sel));
  EXPECT_EQ(sel, before);
}

// ---- Utility programs ------------------------------------------------------------------

TEST_F(SmallWindowsTest, TheUtilityListIsEditedOnACopyThatOnlyOkHandsBack) {
  // Both programs are real files of the fixture, so the list never names a path that does not
  // exist.
  const QString a = Fixture.WriteScript(QStringLiteral("alpha.sh"), "exit 0\n");
  const QString b = Fixture.WriteScript(QStringLiteral("beta.sh"), "exit 0\n");
  TAppList list;
  list.AddApp(QStringLiteral("Alpha"), a);
  // The state to compare with after Cancel. Execute gets list itself, so an edit made directly on
  // it would be noticed.
  const TAppList original = list;
  TPickingAppList dialog;
  dialog.File = b;
  // The handler calls the dialog's editing methods while its window is open. Questions for a name
  // are answered from User.Input, which therefore has to be set before the call that asks.
  OnNextModal([&](QWidget *w) {
    User.Input = QStringLiteral("Beta tool");
    // Takes the path from PickFile, here beta.sh, and the name from User.Input. The new entry
    // becomes the current one, so the Move and Rename below act on it and not on "Alpha".
    dialog.Add();
    User.Input = QStringLiteral("First");
    dialog.Move(true);
    dialog.Rename();
    EXPECT_EQ(Child<QListWidget>(w, "lbApps")->currentItem()->text(), QStringLiteral("First"));
    // The path belongs to the entry and has to follow it through the move and the new name.
    EXPECT_EQ(Child<QLineEdit>(w, "lePath")->text(), b);
    Click(w, "CancelBtn");
  });
  EXPECT_FALSE(dialog.Execute(MainFormCenterPos, QStringLiteral("Utilities"), QString(), list));
  EXPECT_EQ(list.Items, original.Items);

  // The same dialog object is opened again. After a single Remove the list must be empty, which
  // holds only if nothing of the cancelled round was left in the dialog: otherwise two entries
  // would have been there.
  OnNextModal([&](QWidget *w) {
    dialog.Remove();
    EXPECT_EQ(Child<QListWidget>(w, "lbApps")->count(), 0);
    EXPECT_TRUE(Child<QLineEdit>(w, "lePath")->text().isEmpty());
    User.Input = QStringLiteral("Beta tool");
    dialog.Add();
    Click(w, "OKBtn");
  });
  ASSERT_TRUE(dialog.Execute(MainFormCenterPos, QStringLiteral("Utilities"), QString(), list));
  // An ASSERT, because the next line reads Items[0] and must not do so on an empty list.
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items[0], (TAppDesc{QStringLiteral("Beta tool"), b}));
}

// ---- Start screen, tray ------------------------------------------------------------------

TEST_F(SmallWindowsTest, TheStartScreenShowsItsLinesAfterTheLogo) {
  TStartScreen screen;
  // Returns with the window visible but its lines still hidden. They appear later, while events
  // are processed, so the test has to pump before it can read them.
  screen.ShowMsg(QStringLiteral("6.4"), QStringLiteral("notice"), QStringLiteral("Starting"));
  EXPECT_TRUE(screen.isVisible());
  EXPECT_FALSE(screen.LinesShown());
  ASSERT_TRUE(PumpUntil([&] { return screen.LinesShown(); }));
  EXPECT_EQ(Child<QLabel>(&screen, "paHint")->text(), QStringLiteral("Starting"));
}

TEST(TrayTip, NamesTheSchedulesOrTheTasksOfAJob) {
  // With an empty list the job's own name is repeated as the only entry. The schedule entries
  // below also end in ": ", with nothing after it.
  const QString head = GetJobTip(QStringLiteral("Backup task"), QString());
  EXPECT_TRUE(head.endsWith(QStringLiteral("\r\nBackup task: ")));
  EXPECT_TRUE(GetJobTip(QStringLiteral("Job"), QStringLiteral("#3"))
                  .endsWith(QStringLiteral("\r\n- Automatic backup 3: ")));
  // The list names 12 before 3 and the tip still ends with 12, so the order of the entries does
  // not simply follow the list.
  EXPECT_TRUE(GetJobTip(QStringLiteral("Job"), QStringLiteral("#12,#3"))
                  .endsWith(QStringLiteral("- Automatic backup 12: ")));
  // A # without a number stands for all schedules and gives one line instead of a list.
  EXPECT_TRUE(GetJobTip(QStringLiteral("Job"), QStringLiteral("#"))
                  .endsWith(QStringLiteral("\r\n- all Automatic backups")));
  // Quotation marks protect a comma within a name: the text holds two tasks, "a.buj" and "b,
  // c.buj", and not three.
  EXPECT_TRUE(GetJobTip(QStringLiteral("Job"), QStringLiteral("a.buj,\"b, c.buj\""))
                  .endsWith(QStringLiteral("\r\n- a.buj\r\n- b, c.buj")));
  // Forty names come to 390 characters even without separators (10 of 9 and 30 of 10 characters),
  // far more than a tip may hold.
  QStringList many;
  for (int i = 0; i < 40; ++i)
    many << QStringLiteral("task%1.buj").arg(i);
  const QString cut = GetJobTip(QStringLiteral("Job"), many.join(u','));
  // The text is cut below 245 characters, and the mark " ff." then adds its 4.
  EXPECT_LT(cut.size(), 245 + 4);
  EXPECT_TRUE(cut.endsWith(QStringLiteral(" ff.")));
}

TEST(LauncherProgress, CarriesTheStateAsTheLauncherEntryProperties) {
  // Shortens the calls below: the state, the position and the maximum go in, and the map of
  // properties comes out.
  const auto p = [](TLauncherState s, int pos, int max) { return LauncherProperties(s, pos, max); };
  EXPECT_FALSE(p(lsNone, 5, 10).value(QStringLiteral("progress-visible")).toBool());
  EXPECT_DOUBLE_EQ(p(lsNormal, 5, 10).value(QStringLiteral("progress")).toDouble(), 0.5);
  // A position beyond the maximum is held at 1.0 and does not give 1.5.
  EXPECT_DOUBLE_EQ(p(lsNormal, 15, 10).value(QStringLiteral("progress")).toDouble(), 1.0);
  // An indeterminate state has no position, so 5 of 10 is ignored and 0.0 is sent.
  EXPECT_DOUBLE_EQ(p(lsIndeterminate, 5, 10).value(QStringLiteral("progress")).toDouble(), 0.0);
  EXPECT_TRUE(p(lsError, 5, 10).value(QStringLiteral("urgent")).toBool());
  EXPECT_FALSE(p(lsPaused, 5, 10).value(QStringLiteral("urgent")).toBool());
}

TEST_F(SmallWindowsTest, TheTrayAnimatesJobsAndOffersSchedulesEndActionsAndIconStyles) {
  TMainProgram program;
  program.IniName = Fixture.Tree.Path(QStringLiteral("settings/KelBackup.ini"));
  std::vector<TAutoTask> schedules(16);
  // Schedule numbers count from 1 and the vector from 0, so numbers 1, 2 and 12 go to indexes 0, 1
  // and 11. The gap between them shows whether the menu leaves out empty places.
  for (const int n : {1, 2, 12}) {
    schedules[size_t(n - 1)].TaskName = QStringLiteral("Task%1").arg(n);
    schedules[size_t(n - 1)].TaskPath = Task;
  }
  QString started;
  int endAction = -1;
  // Records what the tray asks to run instead of running it. It is declared before the form, which
  // keeps a pointer to it, and so outlives the form.
  TInstanceLinkFake instance;
  instance.Run = [&](const QString &list, int action) {
    started = list;
    endAction = action;
  };
  TBuMainForm form(program, Fixture.Host, schedules);
  form.SetInstanceLink(&instance);
  // Emitted by hand so that the menu brings its entries up to date without being opened on the
  // screen.
  Q_EMIT form.Tray().Menu()->aboutToShow();
  QMenu *start = form.Tray().Menu()->findChild<QMenu *>(QStringLiteral("itStartBackup"));
  ASSERT_NE(start, nullptr);
  QStringList captions;
  // Object name and text are joined, so that one comparison checks the order, the names and the
  // captions together.
  for (QAction *a : start->actions())
    captions << a->objectName() + u'=' + a->text();
  // The key before the name is a digit up to 9 and then a letter, 10 being A, so schedule 12 gets
  // C. Empty schedules have no item, and "All" comes first.
  EXPECT_EQ(
      captions,
      (QStringList{QStringLiteral("itmAll=All By request"), QStringLiteral("itmAuto1=1 - Task1"),
                   QStringLiteral("itmAuto2=2 - Task2"), QStringLiteral("itmAuto12=C - Task12")}));
  // Triggering a backup item opens the start box, which has to be answered before trigger()
  // returns. The button chosen there is handed on as the end action, here 4.
  OnNextModal([](QWidget *dialog) { Click(dialog, "btHibernate"); });
  start->findChild<QAction *>(QStringLiteral("itmAuto12"))->trigger();
  EXPECT_EQ(started, QStringLiteral("#12"));
  EXPECT_EQ(endAction, 4);
  // Cleared so that a start despite Cancel could not hide behind the value of the run before.
  started.clear();
  OnNextModal([](QWidget *dialog) { Click(dialog, "btCancel"); });
  start->findChild<QAction *>(QStringLiteral("itmAll"))->trigger();
  EXPECT_TRUE(started.isEmpty());

  // The animation steps through six frames and ends with the idle icon.
  form.Tray().StartIconAnimate(u'R');
  EXPECT_TRUE(form.Tray().Animating());
  // The first tick gives 2 and the count wraps from 5 to 0, so six ticks pass through each of the
  // six frames once and end on 1.
  QList<int> frames;
  for (int i = 0; i < 6; ++i) {
    form.Tray().AnimateTick();
    frames << form.Tray().IconFrame();
  }
  EXPECT_EQ(frames, (QList<int>{2, 3, 4, 5, 0, 1}));
  // Checks merely that the property was sent at all while the icon is animated. Its value is
  // checked after the stop, where it has to be false.
  EXPECT_FALSE(
      form.Tray().Launcher().LastSent().value(QStringLiteral("progress-visible")).isNull());
  form.Tray().StopIconAnimate(false);
  EXPECT_FALSE(form.Tray().Animating());
  EXPECT_FALSE(
      form.Tray().Launcher().LastSent().value(QStringLiteral("progress-visible")).toBool());

  // The menu speaks the Linux desktop's words (Suspend, Power off, Tray
  // icon, Clean-up), its submenus too.
  ExpectLinuxMenu(form.Tray().Menu(), QStringLiteral("tray menu"));
  EXPECT_EQ(form.Tray().Menu()->findChild<QMenu *>(QStringLiteral("itStandby"))->title(),
            QStringLiteral("Suspend"));

  // Icon style: checked in the menu and stored.
  form.Tray().SetIconStyle(1);
  // One call has to change three places: the setting in memory, the check mark in the menu and the
  // key in the settings file.
  EXPECT_EQ(program.Settings.OldIcon, 1);
  EXPECT_TRUE(form.Tray().Menu()->findChild<QAction *>(QStringLiteral("itIcon1"))->isChecked());
  // Read from the file straight away, so the style is stored when it is chosen and not when the
  // program ends.
  EXPECT_EQ(ReadIniInteger(program.IniName, QStringLiteral("Config"), QStringLiteral("OldIcon"), 0),
            1);

  // "Logoff without backup": the session ends when the program has ended.
  bool quit = false;
  // The signal is just noted and nothing is closed, so the form can still be used. DownTask and
  // LogOffMode then hold what is to happen once the program has ended.
  QObject::connect(&form, &TBuMainForm::QuitRequested, [&] { quit = true; });
  form.Tray().Menu()->findChild<QAction *>(QStringLiteral("itLogoffNoBackup"))->trigger();
  EXPECT_TRUE(quit);
  EXPECT_TRUE(program.DownTask);
  EXPECT_EQ(program.LogOffMode, dmLogOff);
}

// Either kind of tray opens the menu on a right click, also while a window
// of the program shows; putting the windows back to their default places is
// an item of it, which asks nothing.
TEST_F(SmallWindowsTest, TheTrayMenuOffersTheWindowsDefaultPlacesOnEveryTray) {
  TMainProgram program;
  program.IniName = Fixture.Tree.Path(QStringLiteral("settings/KelBackup.ini"));
  std::vector<TAutoTask> schedules(16);
  TBuMainForm form(program, Fixture.Host, schedules);
  // The signal comes first because the menu's entries depend on the state at the moment of
  // opening; reading them without it would show the entries of an earlier state.
  const auto firstItem = [&] {
    Q_EMIT form.Tray().Menu()->aboutToShow();
    return form.Tray().Menu()->actions().first()->objectName();
  };
  form.show();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The second pass finds the window back in place from the first one, so the window is moved away
  // again in each pass.
  for (const auto kind : {TMainTray::tkXEmbed, TMainTray::tkStatusNotifier}) {
    SCOPED_TRACE(int(kind));
    form.Tray().SetKind(kind);
    // Far off the screen, so that the place checked below can come only from the menu item.
    form.move(-5000, -5000);
    EXPECT_EQ(firstItem(), QStringLiteral("itKelbrinBackup"));
    auto *reset = form.Tray().Menu()->findChild<QAction *>(QStringLiteral("itResetPositions"));
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), QStringLiteral("Reset window positions"));
    reset->trigger();
    // The default place is 50 pixels in from the upper left corner of the work area, not of the
    // screen, which may hold a panel there.
    EXPECT_EQ(form.pos(), area.topLeft() + QPoint(50, 50));
  }
  EXPECT_FALSE(User.Saw(QStringLiteral("Reset program windows")));
  form.hide();
  EXPECT_EQ(firstItem(), QStringLiteral("itKelbrinBackup")) << "no window: the same menu";
  // The icon of a job started from the command line offers what its click
  // does, nothing of the user's own instance.
  program.StartCheck = TStartCheck{scJob};
  EXPECT_EQ(firstItem(), QStringLiteral("itStartOptions"));
  // The job's menu replaces the ordinary one and is not added to it: a single item remains.
  EXPECT_EQ(form.Tray().Menu()->actions().size(), 1);
  EXPECT_EQ(form.Tray().Menu()->actions().first()->text(), QStringLiteral("Startoptions: 0001"));
}

} // namespace
} // namespace kelbrin::test

namespace kelbrin::test {
namespace {

TEST(MainKeys, MapTheKeyTableByPageAndModifiers) {
  const auto ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier,
             keypad = Qt::KeypadModifier;
  // Each row is one key press together with the state of the window, and the command expected for
  // it. An empty command means that the key is not taken.
  const struct {
    int Key;
    // Schedule keys count from 0: Ctrl+1 gives 0 and Ctrl+0, as the tenth, gives 9. Shift adds
    // ten, so Ctrl+Shift+6 gives 15, also when the layout reports it as "^". Alt does the same on
    // the keypad, while Alt+6 on the main keys gives nothing.
    Qt::KeyboardModifiers Mods;
    // Alt with a tool's letter starts it only on page 1 and only for the tool shown there: R for
    // tool 0 and C for tool 2, while V on tool 0 gives nothing. F5 counts on page 3 only, with or
    // without Shift but not with Ctrl.
    int Page, Tool;
    // True while a text is being edited. Ctrl+C then has to stay with the text field as Copy, and
    // no tool page is opened.
    bool Editing;
    TMainKey Expected;
  } cases[] = {
      {Qt::Key_0, ctrl, 0, 0, false, {mkSchedule, 9}},
      {Qt::Key_1, ctrl | keypad, 2, 0, false, {mkSchedule, 0}},
      {Qt::Key_AsciiCircum, ctrl | shift, 0, 0, false, {mkSchedule, 15}},
      {Qt::Key_6, ctrl | shift, 0, 0, false, {mkSchedule, 15}},
      {Qt::Key_6, alt | keypad, 0, 0, false, {mkSchedule, 15}},
      {Qt::Key_6, alt, 0, 0, false, {}},
      {Qt::Key_R, alt, 0, 0, false, {}},
      {Qt::Key_R, alt, 1, 0, false, {mkStartTool, 0}},
      {Qt::Key_V, alt, 1, 0, false, {}},
      {Qt::Key_C, alt | ctrl, 1, 2, false, {mkStartTool, 2}},
      {Qt::Key_B, alt, 0, 0, false, {mkStartBackups}},
      {Qt::Key_B, alt, 1, 0, false, {}},
      {Qt::Key_C, ctrl, 0, 0, false, {mkToolPage, 2}},
      {Qt::Key_C, ctrl, 0, 0, true, {}},
      {Qt::Key_E, ctrl, 1, 1, false, {mkEdit}},
      {Qt::Key_X, ctrl, 0, 0, false, {mkAskKeepRunning}},
      {Qt::Key_Down, alt, 0, 0, false, {mkMoveDown}},
      {Qt::Key_Down, alt, 2, 0, false, {}},
      {Qt::Key_F10, shift, 0, 0, false, {mkMenu}},
      {Qt::Key_Escape, {}, 0, 0, false, {}},
      {Qt::Key_A, {}, 0, 0, false, {}},
      {Qt::Key_F5, {}, 3, 0, false, {mkRefreshScheduler}},
      {Qt::Key_F5, shift, 3, 0, false, {mkRefreshScheduler}},
      {Qt::Key_F5, {}, 2, 0, false, {}},
      {Qt::Key_F5, ctrl, 3, 0, false, {}},
  };
  // The message names the key, the modifiers and the page, since a failing row could not be told
  // from the others otherwise.
  for (const auto &c : cases)
    EXPECT_EQ(MainKeyCommand(c.Key, c.Mods, c.Page, c.Tool, c.Editing), c.Expected)
        << "key " << c.Key << " modifiers " << int(c.Mods) << " page " << c.Page;
}

TEST_F(SmallWindowsTest, TheMainWindowCarriesOutItsKeys) {
  TMainProgram program;
  program.IniName = Fixture.Tree.Path(QStringLiteral("settings/KelBackup.ini"));
  std::vector<TAutoTask> schedules(16);
  // -1 is no schedule index, so a link that was never called cannot pass for schedule 0.
  int shown = -1;
  TScheduleLinkFake scheduleLink;
  scheduleLink.Show = [&](int index) { shown = index; };
  TBuMainForm form(program, Fixture.Host, schedules);
  auto *schedulesPage = new QWidget;
  // The index of the new page is stored in the form, and Ctrl+0 below has to find the page through
  // it.
  form.SchedulesPage = form.AddPage(schedulesPage, QStringLiteral("Schedules"));
  form.SetScheduleLink(&scheduleLink);
  form.show();
  auto *pages = Child<QTabWidget>(&form, "pcMain");
  // The key goes to the list inside the window and not to the window itself, so this also checks
  // that the list does not keep Ctrl+V for itself.
  QTest::keyClick(Child(&form, "lbMyBackups"), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(pages->currentWidget(), static_cast<QWidget *>(form.ToolPage(taVerify)));
  // Alt+Down moves the selected job of the tool list shown.
  TTaskListModel *jobs = form.ToolPage(taVerify)->Model();
  // Two jobs, with the first one selected below. Moving it down has to put it in row 1 and "b.vfj"
  // above it.
  jobs->SetList({{QStringLiteral("a.vfj"), QVariant()}, {QStringLiteral("b.vfj"), QVariant()}});
  form.ToolPage(taVerify)->findChild<QListView *>()->setCurrentIndex(jobs->index(0, 0));
  EXPECT_TRUE(form.HandleKey(Qt::Key_Down, Qt::AltModifier));
  EXPECT_EQ(jobs->EntryText(1), QStringLiteral("a.vfj"));
  QTest::keyClick(Child(&form, "lbMyBackups"), Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(pages->currentWidget(), schedulesPage);
  // The link gets the index 9 for Ctrl+0, in addition to the change of page.
  EXPECT_EQ(shown, 9);
  // Escape (as after closing a menu) never ends the program.
  QTest::keyClick(Child(&form, "lbMyBackups"), Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible());
  // Set before the key, because Ctrl+X asks its question before HandleKey returns. The answer Yes
  // is what turns KeepInTray on.
  User.YesNoCancel = mrYes;
  EXPECT_TRUE(form.HandleKey(Qt::Key_X, Qt::ControlModifier));
  EXPECT_TRUE(form.KeepInTray());
}

} // namespace
} // namespace kelbrin::test

namespace kelbrin::test {
namespace {

TEST_F(SmallWindowsTest, TheTaskListPrintsItsCommentsAndTaskSummaries) {
  TMainProgram program;
  program.IniName = Fixture.Tree.Path(QStringLiteral("settings/KelBackup.ini"));
  // One entry of each kind: a comment line, a task that exists and a task whose file is missing.
  program.Settings.Lists.Backups = {{QStringLiteral("==> Daily"), QVariant(true)},
                                    {QStringLiteral("Daily.buj"), QVariant()},
                                    {QStringLiteral("Gone.buj"), QVariant()}};
  std::vector<TAutoTask> schedules(16);
  TBuMainForm form(program, Fixture.Host, schedules);
  const QStringList lines = form.BackupPage()->TaskListPrintLines();
  // An ASSERT, because the fixed indexes and last() below need the lines to be there. On failure
  // it prints what was produced.
  ASSERT_GE(lines.size(), 5) << lines.join(u'\n').toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("==> Daily"));
  // A task is indented by two spaces and followed by its full path in brackets; its details are
  // indented by four.
  EXPECT_EQ(lines[1], QStringLiteral("  Daily (") + Task + u')');
  EXPECT_TRUE(lines.contains(QStringLiteral("    Destination: ") + Fixture.Dest()));
  EXPECT_EQ(lines.last(), QStringLiteral("    Task file not found"));
  const QString pdf = Fixture.Tree.Path(QStringLiteral("list.pdf"));
  {
    // The writer lives in its own block, so that it is finished and the file complete before the
    // size is read.
    QPdfWriter writer(pdf);
    // Returns the number of pages printed, and this short list fits on one.
    EXPECT_EQ(form.PrintTaskList(writer), 1);
  }
  EXPECT_GT(QFileInfo(pdf).size(), 0);
}

} // namespace
} // namespace kelbrin::test

namespace kelbrin::test {
namespace {

TEST_F(SmallWindowsTest, TheFindPanelShowsOnlyWhenTheListOverflows) {
  TMainProgram program;
  program.IniName = Fixture.Tree.Path(QStringLiteral("settings/KelBackup.ini"));
  program.Settings.Lists.Backups = {{QStringLiteral("Daily.buj"), QVariant()}};
  std::vector<TAutoTask> schedules(16);
  TBuMainForm form(program, Fixture.Host, schedules);
  // A fixed size makes the outcome certain: one entry fits into the list, a hundred more do not.
  form.resize(900, 600);
  form.show();
  Pump();
  EXPECT_FALSE(form.BackupPage()->FindPanel()->isVisible());
  for (int i = 0; i < 100; ++i)
    form.BackupPage()->InsertComment(QStringLiteral("==> group %1").arg(i));
  // Whether the list overflows is known only after its layout has been renewed, so the test pumps
  // until the panel changes instead of checking at once.
  EXPECT_TRUE(PumpUntil([&] { return form.BackupPage()->FindPanel()->isVisible(); }));
  form.BackupPage()->RemoveAll(true);
  EXPECT_TRUE(PumpUntil([&] { return !form.BackupPage()->FindPanel()->isVisible(); }));
}

} // namespace
} // namespace kelbrin::test

namespace kelbrin::test {
namespace {

// The tray icon's clicks: a quiet run's progress window comes and goes with
// the left click, and "Show progress window" leads the menu; the right click
// opens the menu, with a window shown or not.
TEST_F(SmallWindowsTest, TheTrayClicksShowTheProgressOfARunAndResetTheWindows) {
  TMainProgram program;
  program.IniName = Fixture.Tree.Path(QStringLiteral("settings/KelBackup.ini"));
  std::vector<TAutoTask> schedules(16);
  TBuMainForm form(program, Fixture.Host, schedules);
  // The form has one progress window and uses it again: the same pointer serves the quiet run here
  // and the run in the other thread below.
  TZeigFortschritt *window = form.JobProgressWindow();
  {
    // The model lives in this block only. The window refers to it, so the end of the block also
    // checks that nothing is left pointing at it.
    TRunProgress progress;
    TProgressStart start;
    start.Title = QStringLiteral("Daily");
    // Quiet keeps the window from opening by itself. It still is the form's active progress, which
    // is how the tray click knows what to show.
    start.Quiet = true;
    progress.ShowProgress(start);
    form.ShowJobProgress(&progress);
    // Called directly, so that the window takes over the model's state now and the checks below do
    // not depend on time passing.
    window->Refresh();
    ASSERT_EQ(form.ActiveProgress(), window);
    EXPECT_FALSE(window->isVisible());
    form.Tray().TrayClick(false, QPoint(10, 10));
    EXPECT_TRUE(window->isVisible());
    // The right click: the menu, led by the progress window's item.
    form.Tray().TrayClick(true, QPoint(10, 10));
    ASSERT_TRUE(form.Tray().Menu()->isVisible());
    // The item is taken while the menu is open and triggered after it has been closed, in the
    // order in which a real choice happens. As the window is visible, the item hides it.
    QAction *first = form.Tray().Menu()->actions().first();
    EXPECT_EQ(first->objectName(), QStringLiteral("itShowProgress"));
    form.Tray().Menu()->close();
    first->trigger();
    EXPECT_FALSE(window->isVisible());
    form.Tray().TrayClick(false, QPoint(10, 10));
    EXPECT_TRUE(window->isVisible());
    // Closing the model does not yet change the window; the Refresh that follows lets it see the
    // end while the model still exists.
    progress.Close();
    window->Refresh();
  } // the run's model goes: the window lets go of it
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(form.ActiveProgress(), nullptr);

  // A run in another thread (as the job thread's runs): shown from there,
  // let go of when its model goes.
  std::atomic<bool> release{false}, done{false};
  std::thread run([&] {
    {
      TRunProgress progress;
      // Widgets may be used in the window thread alone, so the worker has the form take over its
      // model there.
      RunInWindowThread(&form, [&] { form.ShowJobProgress(&progress); });
      TProgressStart start;
      start.Title = QStringLiteral("Weekly");
      progress.ShowProgress(start);
      // Keeps the run open until the test has seen the window, which would otherwise be a race.
      while (!release)
        std::this_thread::yield();
      progress.Close();
    }
    // Set after the inner block, so done means that the model has been destroyed too and not
    // merely closed.
    done = true;
  });
  // This run is not quiet, so its window has to appear without a click.
  EXPECT_TRUE(PumpUntil([&] { return window->RunShown() && window->isVisible(); }));
  EXPECT_EQ(form.ActiveProgress(), window);
  release = true;
  // The window thread keeps answering while the run ends in its thread.
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 60000));
  // Reached after the pumping, when the worker has nothing left to do. Waiting here earlier would
  // stop the event loop that the worker's calls into the window thread rely on.
  run.join();
  EXPECT_EQ(form.ActiveProgress(), nullptr);
  EXPECT_FALSE(window->isVisible());

  // No window shown: the left click opens the schedule information, a
  // second click closes it.
  bool closedBySecondClick = false;
  // The second click is made from inside the open box, because the first TrayClick does not return
  // before the box is closed.
  OnNextModal([&](QWidget *box) {
    EXPECT_EQ(box->objectName(), QStringLiteral("ShowInfoDialog"));
    form.Tray().TrayClick(false, QPoint(10, 10));
    closedBySecondClick = !box->isVisible();
  });
  form.Tray().TrayClick(false, QPoint(10, 10));
  EXPECT_TRUE(closedBySecondClick);
  // No window shown: the right click is the menu's, also while the icon of
  // a tray of embedded icons shows (the toolkit's own window, which the
  // window manager never sees).
  QWidget embeddedIcon(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
  // The size of a tray icon. The window is visible and at the top level, but it must not be
  // counted as a window of the program.
  embeddedIcon.resize(22, 22);
  embeddedIcon.show();
  form.Tray().TrayClick(true, QPoint(10, 10));
  EXPECT_TRUE(form.Tray().Menu()->isVisible());
  EXPECT_FALSE(User.Saw(QStringLiteral("Reset program windows")));
  form.Tray().Menu()->close();
  embeddedIcon.hide();
  // The icon of a job start ("force") tells its start options at the
  // mouse on a left click, in its menu on a right one.
  program.StartCheck = TStartCheck{scJob};
  // A point different from the earlier clicks, so that LastPos shows the text was placed at this
  // very click.
  form.Tray().TrayClick(false, QPoint(12, 14));
  EXPECT_EQ(User.Shown().last(), QStringLiteral("Startoptions: 0001"));
  EXPECT_EQ(User.LastPos, QPoint(12, 14));
  EXPECT_FALSE(form.Tray().Menu()->isVisible());
  form.Tray().TrayClick(true, QPoint(12, 14));
  ASSERT_TRUE(form.Tray().Menu()->isVisible());
  EXPECT_EQ(form.Tray().Menu()->actions().first()->objectName(), QStringLiteral("itStartOptions"));
  form.Tray().Menu()->close();
  // One option more than before: the right click still has to open a menu.
  program.StartCheck = TStartCheck{scJob, scEnd};
  form.Tray().TrayClick(true, QPoint(10, 10));
  EXPECT_TRUE(form.Tray().Menu()->isVisible());
  form.Tray().Menu()->close();
  // Back to an ordinary instance, because the clicks below would otherwise still be answered as
  // those of a job's icon.
  program.StartCheck = TStartCheck{};

  // With the main window shown: the menu too, no question.
  form.show();
  form.Tray().TrayClick(true, QPoint(10, 10));
  EXPECT_TRUE(form.Tray().Menu()->isVisible());
  EXPECT_FALSE(User.Saw(QStringLiteral("Reset program windows")));
  form.Tray().Menu()->close();

  // A left click on the shown window with "Keep running in background"
  // hides it; without, it stays.
  form.SetKeepInTray(false);
  form.activateWindow();
  form.Tray().TrayClick(false, QPoint(10, 10));
  EXPECT_TRUE(form.isVisible());
  form.SetKeepInTray(true);
  // Whether a window can become active depends on the platform the test runs on, so the hiding is
  // checked only if that happens within two seconds.
  if (PumpUntil([&] { return form.isActiveWindow(); }, 2000)) {
    form.Tray().TrayClick(false, QPoint(10, 10));
    EXPECT_FALSE(form.isVisible());
  }
}

// The numeric progress states of the launcher entry, and a saved place off
// every monitor brought back onto one.
TEST_F(SmallWindowsTest, TheLauncherTheErrorIndicatorAndTheWindowsPlace) {
  // The numbers are bits. In 3 both 1 and 2 are set, and the normal state then wins over the
  // indeterminate one.
  const struct {
    quint32 State;
    TLauncherState Expected;
  } states[] = {{0, lsNone},  {1, lsIndeterminate}, {2, lsNormal},
                {4, lsError}, {8, lsPaused},        {3, lsNormal}};
  for (const auto &c : states)
    EXPECT_EQ(LauncherStateOf(c.State), c.Expected) << c.State;

  // The schedule information opens by the panel's edge of a 1000 x 800
  // screen.
  const QRect screen(0, 0, 1000, 800);
  // The place lies 50 pixels inside the work area, counted from its last pixel on the right and at
  // the bottom. With the panel at the bottom these are 999 and 759, giving (949, 709). With the
  // panel on the left, x counts from the area's left edge: 40 + 50 = 90.
  const struct {
    QRect Area;
    QPoint Expected;
  } panels[] = {{QRect(40, 0, 960, 800), QPoint(90, 749)},   // left
                {QRect(0, 30, 1000, 770), QPoint(1049, 80)}, // top
                {QRect(0, 0, 1000, 760), QPoint(949, 709)},  // bottom
                {QRect(0, 0, 1000, 800), QPoint(949, 749)}}; // none
  for (const auto &c : panels)
    EXPECT_EQ(ScheduleInfoPos(screen, c.Area), c.Expected) << c.Area.left() << c.Area.top();

  TMainProgram program;
  program.IniName = Fixture.Tree.Path(QStringLiteral("settings/KelBackup.ini"));
  // The coordinates lie far beyond an ordinary monitor, while the saved width of 745 is usable.
  // The place has to be corrected and the width kept as far as it fits.
  program.Settings.FormPos = {9000, 9000, 7000, 7000, 745, 450, 0, 96};
  std::vector<TAutoTask> schedules(16);
  TBuMainForm form(program, Fixture.Host, schedules);
  // Reads from the last properties sent, so it shows what the desktop was told and not what the
  // program holds.
  const auto sent = [&](const char *key) {
    return form.Tray().Launcher().LastSent().value(QLatin1String(key)).toBool();
  };
  const auto progress = [&] {
    return form.Tray().Launcher().LastSent().value(QStringLiteral("progress")).toDouble();
  };
  // 30 of 60 gives 0.5, and this value has to survive the change to the paused state below.
  program.UpdateTaskBar(30, 60);
  EXPECT_DOUBLE_EQ(progress(), 0.5);
  program.SetTaskBarState(8); // paused: the bar stays where it stood
  EXPECT_TRUE(sent("progress-visible"));
  EXPECT_FALSE(sent("urgent"));
  EXPECT_DOUBLE_EQ(progress(), 0.5);
  program.SetTaskBarState(4);
  EXPECT_TRUE(sent("urgent"));
  program.SetTaskBarState(0);
  EXPECT_FALSE(sent("progress-visible"));

  form.show();
  Pump();
  // Used for the place and for the width. In an area 1280 wide the saved 745 stays; in one 800
  // wide 745 is more than 700, so 750 is expected.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(area.contains(form.pos())) << form.pos().x() << ',' << form.pos().y();
  // The saved width, fitted to the work area (the height may not go below the layout's).
  EXPECT_EQ(form.width(), 745 > area.width() - 100 ? area.width() - 50 : 745);
  // Failed runs show the indicator until they are looked at.
  EXPECT_FALSE(form.ErrorStatus()->isVisible());
  // Counted twice, so that the number in the settings is seen to add up and not just to be
  // switched on.
  form.CountFailedRun();
  form.CountFailedRun();
  EXPECT_EQ(program.Settings.ErrorCount, 2);
  EXPECT_TRUE(form.ErrorStatus()->isVisible());
  // The answer has to be in place before AcknowledgeErrors asks. A closed question must leave both
  // the number and the indicator as they are.
  User.Select = -1; // closed: nothing changes
  EXPECT_FALSE(form.AcknowledgeErrors());
  EXPECT_EQ(program.Settings.ErrorCount, 2);
  User.Select = 1; // "Ignore"
  EXPECT_TRUE(form.AcknowledgeErrors());
  EXPECT_TRUE(User.Saw(QStringLiteral("Errors have occurred during backups!")));
  EXPECT_EQ(program.Settings.ErrorCount, 0);
  EXPECT_FALSE(form.ErrorStatus()->isVisible());
  // The protocol logs are deleted after asking; a missing one is named.
  const QString ftpLog = AddPathDelimiter(GetLogDir()) + QStringLiteral("KlFtp.log");
  ASSERT_TRUE(QDir().mkpath(GetLogDir()));
  // An empty file is enough, since only its existence matters for the deletion.
  QFile(ftpLog).open(QIODevice::WriteOnly);
  form.findChild<QAction *>(QStringLiteral("pmiDelFtpLog"))->trigger();
  EXPECT_FALSE(QFileInfo::exists(ftpLog));
  EXPECT_TRUE(User.Saw(QStringLiteral("Delete FTP communication log file?")));
  // The same action once more, now that the file is gone: it has to name the file instead of
  // asking.
  form.findChild<QAction *>(QStringLiteral("pmiDelFtpLog"))->trigger();
  EXPECT_TRUE(User.Saw(QStringLiteral("KlFtp.log\"\r\nnot found!")));
  const QString mailLog = AddPathDelimiter(GetLogDir()) + QStringLiteral("KlSmtp.log");
  QFile(mailLog).open(QIODevice::WriteOnly);
  form.findChild<QAction *>(QStringLiteral("pmiDelMailLog"))->trigger();
  EXPECT_FALSE(QFileInfo::exists(mailLog));
  EXPECT_TRUE(User.Saw(QStringLiteral("Delete mail delivery log file?")));
  // Its place is kept for the next start: its own rectangle, without a
  // frame (which a start cannot know before it shows).
  form.setGeometry(QRect(area.topLeft() + QPoint(120, 80), form.size()));
  // StoreLists takes over the window's place into the settings as well as the lists.
  form.StoreLists();
  EXPECT_EQ(program.Settings.FormPos.xprim, area.left() + 120);
  EXPECT_EQ(program.Settings.FormPos.yprim, area.top() + 80);
}

// An update server on loopback serving Site, and a program folder whose root
// certificate file ("kelbackroot.pem", the program's own setting) vouches
// for it.
struct TUpdateSite {
  // Site is what the server hands out, and ProgramDir stands in for the program's folder. Both are
  // declared before Server, so the server is gone before its files are removed.
  TTempTree Site, ProgramDir;
  TScriptServer Server;
  // False if the server does not start or the certificate cannot be copied. QFile::copy does not
  // replace a file, so a second Start on the same object would fail.
  bool Start() {
    const TTestPki &pki = SharedTestPki();
    return Server.Start(QStringLiteral("https_server.py"),
                        {QStringLiteral("--dir"), Site.Path(), QStringLiteral("--cert"),
                         pki.ServerCert, QStringLiteral("--key"), pki.ServerKey}) &&
           QFile::copy(pki.CaFile, ProgramDir.Path(QStringLiteral("kelbackroot.pem")));
  }
  // Usable only after Start, since the port is not known before.
  QString FolderUrl() const {
    return QStringLiteral("https://localhost:%1/kelback/download/").arg(Server.Port());
  }
};

// A portable installation is not replaced by a download: the new version
// only offers the download page in the browser.
TEST_F(SmallWindowsTest, APortableInstallationOnlyOffersTheDownloadPage) {
  TUpdateSite update;
  update.Site.WriteFile(QStringLiteral("kelback/download/kl-setup-x64-64.ver"), "99.1.0.0\r\n");
  ASSERT_TRUE(update.Start()) << update.Server.Error();
  // The program path is shared by the whole test program, so it is kept here and put back at the
  // end.
  const QString savedPath = ProgramContext().ProgramPath;
  // Has to be set before a checker is built, because the checker then finds the root certificate
  // in this folder. Without it the local server would not be accepted.
  ProgramContext().ProgramPath = update.ProgramDir.Path() + u'/';
  const QString base = update.FolderUrl();
  // The offer is declined first and accepted second; only the second round may open the download
  // page.
  for (const bool open : {false, true}) {
    TUpdateChecker checker(Fixture.Tree.Path(QStringLiteral("Kelbackup.cfg")),
                           QStringLiteral("6.0.0.0"));
    checker.FolderUrl = base;
    checker.Portable = true;
    User.Confirm = open;
    ASSERT_TRUE(checker.Check(true));
    EXPECT_TRUE(PumpUntil([&] { return !checker.Busy(); }));
  }
  // A background check says nothing while a run shows its progress.
  {
    TUpdateChecker checker(Fixture.Tree.Path(QStringLiteral("Kelbackup.cfg")),
                           QStringLiteral("6.0.0.0"));
    checker.FolderUrl = base;
    checker.Portable = true;
    User.Confirm = false;
    int asked = 0;
    bool progressShown = true;
    TNoticeGate gate;
    // Counts how often it is asked and refuses as long as progressShown is true. The count tells
    // the test when the check has found something and wants to report it.
    gate.May = [&] {
      ++asked;
      return !progressShown;
    };
    checker.SetNoticeGate(&gate);
    const qsizetype before = User.Shown().size();
    ASSERT_TRUE(checker.Check(false));
    EXPECT_TRUE(PumpUntil([&] { return asked >= 1; }));
    // The check is held back and not dropped: it stays busy and has shown nothing so far.
    EXPECT_TRUE(checker.Busy());
    EXPECT_EQ(User.Shown().size(), before);
    // The gate is not told about the change. The checker has to ask again by itself, and then
    // shows exactly one message.
    progressShown = false;
    EXPECT_TRUE(PumpUntil([&] { return !checker.Busy(); }));
    EXPECT_EQ(User.Shown().size(), before + 1);
  }
  ProgramContext().ProgramPath = savedPath;
  EXPECT_TRUE(User.Saw(
      QStringLiteral("There is an update available to\r\nKelbrin Backup Version 99.1.0.0\r\n"
                     "Download updated portable version as zip file?")));
  // Entries beginning with @ are the addresses opened. The offer was made three times, twice
  // declined and once accepted, so exactly one address is expected.
  EXPECT_EQ(User.Shown().filter(QStringLiteral("@")), QStringList{u'@' + DownloadAddress()});
}

// A check the user asked for shows that it works ("Software update",
// "Searching for program update") until it ends; its Cancel ends a check
// whose server never answers, and nothing more is said. It counts as the
// week's check: the weekly one is not due after it, whatever its day.
TEST_F(SmallWindowsTest, ACheckOnRequestShowsItsStatusWindowWithCancel) {
  // A server that takes the connection and never answers.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the address is still 0, so the system picks a free one; getsockname below reads it
  // back for the URL.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
  // Connections are completed by the system and wait in the queue. As accept is never called, the
  // checker is connected but gets no answer to its TLS greeting.
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
  TUpdateChecker checker(Fixture.Tree.Path(QStringLiteral("Kelbackup.cfg")),
                         QStringLiteral("6.0.0.0"));
  checker.FolderUrl =
      QStringLiteral("https://127.0.0.1:%1/kelback/download/").arg(ntohs(address.sin_port));
  // Counted before the check, so that the end of the test can prove that Cancel adds no message.
  const qsizetype shown = User.Shown().size();
  ASSERT_TRUE(checker.Check(true));
  ASSERT_TRUE(checker.Searching());
  // Read from the file while the check still runs, so the day is stored when the check begins. A
  // check that is cancelled has been counted already.
  const TUpdateSettings stored =
      LoadUpdateSettings(Fixture.Tree.Path(QStringLiteral("Kelbackup.cfg")));
  EXPECT_EQ(stored.LastUpdateCheck, QDate::currentDate());
  // Tries all seven weekdays as the chosen day, so the result does not depend on the day on which
  // the test runs.
  for (int day = 1; day <= 7; ++day)
    EXPECT_FALSE(IsUpdateCheckDue(QDate::currentDate(), day, stored.LastUpdateCheck)) << day;
  QWidget *status = nullptr;
  // The status window belongs to the checker and is not handed out, so it is searched by name
  // among the visible windows.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("UpdateStatus") && w->isVisible())
      status = w;
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->windowTitle(), QStringLiteral("Software update"));
  EXPECT_EQ(Child<QLabel>(status, "StatusLabel")->text(),
            QStringLiteral("Searching for program update"));
  InitStyle();
  for (const bool dark : {false, true}) {
    SetDarkMode(dark);
    Pump();
    SaveRender(status, QStringLiteral("window-renders"),
               dark ? QStringLiteral("dark") : QStringLiteral("light"),
               QStringLiteral("update-searching"));
  }
  // The colours apply to the whole program, so the light ones are restored for what follows.
  SetDarkMode(false);
  Click(status, "btnCancel");
  // The checker becomes idle although the server is still silent, so it is Cancel that ends the
  // transfer.
  EXPECT_TRUE(PumpUntil([&] { return !checker.Busy(); }, 30000));
  EXPECT_FALSE(checker.Searching());
  EXPECT_EQ(User.Shown().size(), shown) << User.Shown().join(u'\n').toStdString();
  ::close(listener);
}

// The download window of an update, against a local HTTPS server that the
// program's own root certificate file ("kelbackroot.pem") vouches for: the
// address and the file it saves, the checked file with the release notes
// (never started), a damaged download that is not kept, and Cancel.
TEST_F(SmallWindowsTest, TheDownloadWindowShowsTheCheckedFileOrWhyNothingWasKept) {
  TUpdateSite update;
  TTempTree &site = update.Site;
  TTempTree down;
  // The three letters at the end differ from the rest, so a file cut short or put together wrongly
  // would not compare equal.
  const QByteArray setup = QByteArray(300000, 'k') + "end";
  const QString dl = QStringLiteral("kelback/download/");
  // The version file says that 99.1 is available, and the .loc file next to it names the archive
  // to fetch.
  site.WriteFile(dl + QStringLiteral("kl-setup-x64-64.ver"), "99.1.0.0\r\n");
  site.WriteFile(dl + QStringLiteral("kl-setup-x64-64.loc"), "kl-setup-x64-64 99.1.tar.gz\r\n");
  site.WriteFile(dl + QStringLiteral("kl-setup-x64-64 99.1.tar.gz"), setup);
  // The sum's file is named like the archive, with ".sha256" in place of the last ending ".gz".
  site.WriteFile(dl + QStringLiteral("kl-setup-x64-64 99.1.tar.sha256"),
                 QCryptographicHash::hash(setup, QCryptographicHash::Sha256).toHex() + "\r\n");
  site.WriteFile(dl + QStringLiteral("changelog-e.txt"), "Version 99.1\n- Faster restores\n");
  ASSERT_TRUE(update.Start()) << update.Server.Error();
  const QString savedPath = ProgramContext().ProgramPath;
  ProgramContext().ProgramPath = update.ProgramDir.Path() + u'/';
  // The checker's certificates are the program's own.
  TUpdateChecker checker(Fixture.Tree.Path(QStringLiteral("Kelbackup.cfg")),
                         QStringLiteral("6.0.0.0"));
  // Can be put back at once, because the checker took its certificates when it was built.
  ProgramContext().ProgramPath = savedPath;
  TDownloadRequest request;
  request.FolderUrl = update.FolderUrl();
  request.VersionFile = QStringLiteral("kl-setup-x64-64.ver");
  request.Version = QStringLiteral("6.0.0.0");
  request.Folder = down.Path(QStringLiteral("setup"));
  // The window uses the checker's TLS settings, and with them the program's own root certificate.
  request.Ssl = checker.Ssl;
  const QString target = down.Path(QStringLiteral("setup/kl-setup-x64-64 99.1.tar.gz"));
  // Saves the window in both colour schemes and goes back to the light one, so the checks after it
  // run in the usual colours.
  const auto render = [](QWidget *w, const QString &name) {
    InitStyle();
    for (const bool dark : {false, true}) {
      SetDarkMode(dark);
      Pump();
      SaveRender(w, QStringLiteral("window-renders"),
                 dark ? QStringLiteral("dark") : QStringLiteral("light"), name);
    }
    SetDarkMode(false);
  };
  {
    TShowingDownload dialog;
    const QString &shown = dialog.Shown;
    dialog.show();
    dialog.Start(request);
    // Running turns false on success as on failure, so Result().Ok has to be checked separately.
    ASSERT_TRUE(PumpUntil([&] { return !dialog.Running(); }, 60000));
    ASSERT_TRUE(dialog.Result().Ok) << dialog.Result().ErrorMsg.toStdString();
    // The space in the archive's name is written as %20 in the address, while the name of the
    // saved file keeps it.
    EXPECT_EQ(Child<QLineEdit>(&dialog, "edURL")->text(),
              request.FolderUrl + QStringLiteral("kl-setup-x64-64%2099.1.tar.gz"));
    EXPECT_EQ(Child<QLineEdit>(&dialog, "edFilename")->text(), target);
    EXPECT_TRUE(Child<QLabel>(&dialog, "laStatus")->text().contains(target));
    EXPECT_TRUE(Child<QPlainTextEdit>(&dialog, "meNotes")->isVisible());
    EXPECT_TRUE(
        Child<QPlainTextEdit>(&dialog, "meNotes")->toPlainText().contains("- Faster restores"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), setup);
    EXPECT_FALSE(QFileInfo(target).permissions() & QFileDevice::ExeUser) << "never made runnable";
    Click(&dialog, "btShowFile");
    // The folder is handed over, not the file itself.
    EXPECT_EQ(shown, down.Path(QStringLiteral("setup")));
    // The window with its release notes has to fit on a screen 768 pixels high, frame included.
    EXPECT_LE(dialog.frameGeometry().height(), 768);
    render(&dialog, QStringLiteral("download-window"));
    Click(&dialog, "btCancel");
    EXPECT_FALSE(dialog.isVisible());
  }
  // A download whose sum does not match is not kept, and the file saved
  // before stays as it was.
  site.WriteFile(dl + QStringLiteral("kl-setup-x64-64 99.1.tar.gz"), setup + "tampered");
  {
    // The archive on the server has changed and the file with its sum has not, so the transfer
    // succeeds and the comparison fails.
    TDownloadDialog dialog;
    dialog.show();
    dialog.Start(request);
    ASSERT_TRUE(PumpUntil([&] { return !dialog.Running(); }, 60000));
    EXPECT_FALSE(dialog.Result().Ok);
    EXPECT_TRUE(Child<QLabel>(&dialog, "laStatus")->text().contains("SHA256 verification failed!"))
        << Child<QLabel>(&dialog, "laStatus")->text().toStdString();
    EXPECT_FALSE(Child<QPushButton>(&dialog, "btShowFile")->isVisible());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Still the bytes of the first download: the new ones must not replace the target before their
    // sum has been checked.
    EXPECT_EQ(file.readAll(), setup);
    render(&dialog, QStringLiteral("download-window-failed"));
  }
  // Cancel stops a server that never answers at once and closes the window.
  TSilentServer silent;
  ASSERT_NE(silent.Port(), 0);
  // Same folder, but on a server that does not answer; the window is therefore still waiting when
  // Cancel is clicked.
  request.FolderUrl = QStringLiteral("https://localhost:%1/").arg(silent.Port()) + dl;
  {
    TDownloadDialog dialog;
    dialog.show();
    dialog.Start(request);
    // While a transfer runs, Cancel only asks it to stop. The window stays until that has happened
    // and then closes by itself, unlike the click after a finished download, which closes it
    // directly.
    Click(&dialog, "btCancel");
    EXPECT_TRUE(dialog.isVisible()) << "open until the transfer has stopped";
    ASSERT_TRUE(PumpUntil([&] { return !dialog.Running(); }, 8000));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.Result().Ok);
  }
}

} // namespace
} // namespace kelbrin::test
