// The windows of the scheduled tasks and the automatic backups, driven by
// their controls' names: the wizard to a registered task (in memory) and to
// unit files (in a temporary folder), its refusal of what the system's
// scheduler cannot carry out, the import check, the dialogs, the two pages of
// the main window; and every window rendered in the light and the dark style.

#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/CheckBoxes.h"
#include "controls/FormUtils.h"
#include "controls/StyleUtils.h"
#include "foundation/Interaction.h"
#include "foundation/ProcessInteraction.h"
#include "scheduling/AutoTask.h"
#include "scheduling/ui/AdvancedScheduleDlg.h"
#include "scheduling/ui/AutoBackupPage.h"
#include "scheduling/ui/ScheduleDlg.h"
#include "scheduling/ui/SchedulerPage.h"
#include "scheduling/ui/SelSchedTaskDlg.h"
#include "scheduling/ui/TaskSchedDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// The 42 seconds let the tests see that a trigger's start is cut to the whole minute, 10:17:00.
// The date is a Sunday.
const QDateTime KNow(QDate(2026, 12, 13), QTime(10, 17, 42));
const QString KProgram = QStringLiteral("/opt/kelbrin/KelBackup");

// What the systemd backend asks of the user manager, all granted.
class TGrantingManager : public TUserManager {
public:
  // Holds the noted calls in the order they came. Reachable, DisableUnitFiles, StopUnit and
  // UnitProperties leave no entry, so a comparison with this list covers reloading, enabling,
  // starting and lingering.
  QStringList Calls;
  bool Reachable(QString &) override { return true; }
  bool Reload(QString &) override { return Note(QStringLiteral("Reload")); }
  bool EnableUnitFiles(const QStringList &f, QString &) override {
    return Note(QStringLiteral("Enable ") + QFileInfo(f.value(0)).fileName());
  }
  bool DisableUnitFiles(const QStringList &, QString &) override { return true; }
  bool StartUnit(const QString &n, QString &) override {
    return Note(QStringLiteral("Start ") + n);
  }
  bool StopUnit(const QString &, QString &) override { return true; }
  QVariantMap UnitProperties(const QString &, const QString &) override { return {}; }
  bool EnableLinger(QString &) override { return Note(QStringLiteral("Linger")); }

private:
  bool Note(const QString &call) {
    Calls << call;
    return true;
  }
};

// The wizard at a fixed time; its "Error handling" answered by ErrorMask
// when a test sets it.
class TTestWizard : public TTaskScheduleDialog {
public:
  // While it is empty the wizard's own EditErrorMask runs. A function set here gets the mask by
  // reference, so it can write its choice before it returns.
  std::function<bool(QPoint pos, const QString &action, int &mask)> ErrorMask;

protected:
  QDateTime Now() const override { return KNow; }
  bool EditErrorMask(QPoint pos, const QString &action, int &mask) override {
    return ErrorMask ? ErrorMask(pos, action, mask)
                     : TTaskScheduleDialog::EditErrorMask(pos, action, mask);
  }
};

// The page of the schedules at the time a test sets (the system's clock
// while none is set).
class TTestAutoPage : public TAutoBackupPage {
public:
  using TAutoBackupPage::TAutoBackupPage;
  double Time = 0;

protected:
  double Now() const override { return Time != 0 ? Time : TAutoBackupPage::Now(); }
};

// The program as the schedule pages see it: it counts the changes and
// keeps the files it was asked to open.
struct TPageLinks : TAutoBackupLink, TSchedulerPageLink {
  int Changes = 0;
  QStringList Opened;
  void SchedulesChanged() override { ++Changes; }
  void EditTaskFile(const QString &) override {}
  void ShowTaskLog(const QString &) override {}
  void SelectTaskFile(const QString &) override {}
  void RunScheduleNow(int) override {}
  void OpenTaskFile(const QString &file) override { Opened << file; }
};

// The members build on each other in this order: Tasks needs Tree, Scheduler shares Memory, and
// Wizard is handed a pointer to Scheduler. As members are destroyed in reverse, the wizard goes
// before the scheduler it was given.
struct TWizardFixture {
  TTempTree Tree;
  QString Tasks = Tree.MakeDir(QStringLiteral("tasks"));
  // Shared with Scheduler, so a test can read Stored and Units directly and see what the wizard
  // registered.
  std::shared_ptr<TMemoryScheduler> Memory = std::make_shared<TMemoryScheduler>();
  TTaskScheduler Scheduler{Memory};
  TTestWizard Wizard;
  TWizardFixture() {
    Tree.WriteFile(QStringLiteral("tasks/Daily.buj"), "[Global]\n");
    Tree.WriteFile(QStringLiteral("tasks/My Data.buj"), "[Global]\n");
    EXPECT_EQ(Scheduler.Connect(), 0u);
    Init();
  }
  void Init() {
    Wizard.InitTaskScheduler(&Scheduler);
    Wizard.ProgramFile = KProgram;
  }
  // Runs the whole path of a new task. Execute blocks in its modal windows, so the answers are
  // queued before it is called; accepting the name dialog keeps the proposed name, and drive then
  // works the wizard. taskNr and trgNr receive the positions of what was stored.
  int NewTask(const QString &task, const std::function<void(QWidget *)> &drive, int &taskNr,
              int &trgNr) {
    // The name is asked first; the wizard follows.
    OnNextModal([drive](QWidget *name) {
      // Queued before accept, because accepting lets Execute go on to the wizard, which needs a
      // handler waiting for it.
      OnNextModal(drive);
      static_cast<QDialog *>(name)->accept();
    });
    return Wizard.Execute(-1, 0, paBackup, Tasks, task, QString(), taskNr, trgNr, false);
  }
};

TEST(TaskScheduleWizard, NewWeeklyBackupIsRegistered) {
  TWizardFixture f;
  // Values that no stored task or trigger can have, so the zeros checked below must come from
  // Execute.
  int taskNr = -5, trgNr = -5;
  const int result = f.NewTask(
      QStringLiteral("\"My Data.buj\""),
      [](QWidget *w) {
        EXPECT_EQ(Child<QLineEdit>(w, "edJobName")->text(), QStringLiteral("Backup-My Data"));
        EXPECT_EQ(Child<QLineEdit>(w, "edOptions")->text(),
                  QStringLiteral("/force /startapp:scheduler /hide /prompt:delay /wait:3"));
        // The program page's words, and the wait from 1 to 99 seconds.
        EXPECT_EQ(Child<QCheckBox>(w, "cbHide")->text(), QStringLiteral("No splash screen"));
        EXPECT_EQ(Child<QGroupBox>(w, "rgEnd")->title(), QStringLiteral("Subsequent action"));
        EXPECT_EQ(Child<QRadioButton>(w, "rbEnd0")->text(), QStringLiteral("None"));
        EXPECT_EQ(Child<QLineEdit>(w, "edUserOptions")->toolTip(),
                  QStringLiteral("User defined parameters"));
        auto *wait = Child<QSpinBox>(w, "reWait");
        EXPECT_EQ(wait->minimum(), 1);
        EXPECT_EQ(wait->maximum(), 99);
        Click(w, "btnNext");
        // Each schedule page has its headline in bold.
        const std::pair<const char *, const char *> heads[] = {
            {"laHeadStartDaily", "Settings for daily schedule:"},
            {"laHeadStartWeekly", "Settings for weekly schedule:"},
            {"laHeadStartMonthly", "Settings for monthly schedule:"},
            {"laHeadOneTime", "Settings for one time trigger:"}};
        for (const auto &[name, text] : heads) {
          auto *head = Child<QLabel>(w, name);
          EXPECT_EQ(head->text(), QLatin1String(text));
          EXPECT_TRUE(head->font().bold()) << name;
        }
        Child<QRadioButton>(w, "rbCycle1")->click();
        EXPECT_EQ(Child<QStackedWidget>(w, "pcSteps")->currentWidget()->objectName(),
                  QStringLiteral("tsWeekly"));
        // Only Friday is ticked here. Monday is already set when the page opens, so the stored
        // mask holds both.
        Child<QCheckBox>(w, "cbFriday")->setChecked(true);
        Click(w, "btnNext");
        EXPECT_EQ(Child<QPushButton>(w, "btnNext")->text(), QStringLiteral("Done"));
        // The last page uses the same button under another caption, so this third click stores the
        // task.
        Click(w, "btnNext");
      },
      taskNr, trgNr);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(taskNr, 0);
  EXPECT_EQ(trgNr, 0);
  ASSERT_TRUE(f.Memory->Stored.contains(QStringLiteral("Backup-My Data")));
  const TTaskDefinition task = f.Memory->Stored.value(QStringLiteral("Backup-My Data"));
  ASSERT_EQ(task.Triggers.size(), 1);
  const TTaskTrigger &t = task.Triggers[0];
  EXPECT_EQ(t.Type, TTriggerType::ttWeekly);
  // In a trigger bit 0 is Sunday, so Monday (2) and Friday (32) make 0x22. The WeekDay mask of a
  // TAutoTask counts from Monday instead, where 0x1F is Monday to Friday. Days cannot be copied
  // from one to the other without a shift.
  EXPECT_EQ(t.DaysOfWeek, 0x22u); // Monday and Friday
  EXPECT_EQ(t.Start, QDateTime(KNow.date(), QTime(10, 17)));
  EXPECT_EQ(task.UserData, QStringLiteral("Backup"));
  EXPECT_EQ(task.LogonType, TLogonType::ltToken);
  EXPECT_FALSE(task.Settings.StopOnBatteries);
  ASSERT_EQ(task.Actions.size(), 1);
  EXPECT_EQ(task.Actions[0].Path, KProgram);
  // The path is quoted because of the space in "My Data". The two spaces after it come from
  // joining the task part with options that begin with a space of their own.
  EXPECT_EQ(task.Actions[0].Arguments,
            u'"' + f.Tasks +
                QStringLiteral("/My Data.buj\"  /force /startapp:scheduler /hide "
                               "/prompt:delay /wait:3"));
  EXPECT_TRUE(f.Memory->Units.value(QStringLiteral("Backup-My Data"))
                  .Timer.contains(QStringLiteral("OnCalendar=Mon,Fri *-*-* 10:17:00")));
}

// "Error handling" is offered once an action follows the backup; its mask
// is written as "erractions" and read back when the task is edited.
TEST(TaskScheduleWizard, ErrorHandlingSetsTheErrorActions) {
  TWizardFixture f;
  QString action;
  // Answers in place of the wizard's own EditErrorMask: it records the name of the following
  // action and chooses mask 5.
  f.Wizard.ErrorMask = [&](QPoint, const QString &subAction, int &mask) {
    action = subAction;
    mask = 5;
    return true;
  };
  int taskNr = -1, trgNr = -1;
  const int result = f.NewTask(
      QStringLiteral("Daily.buj"),
      [](QWidget *w) {
        auto *errors = Child<QPushButton>(w, "bbErrorAction");
        EXPECT_TRUE(errors->isVisible());
        EXPECT_FALSE(errors->isEnabled()) << "no action after the backup";
        // rbEnd4 is the choice named "Power off" and written as /end:shutdown. Choosing it enables
        // the button, and the click below runs the test's ErrorMask before it returns, so
        // edOptions already holds the new mask.
        Child<QRadioButton>(w, "rbEnd4")->click();
        ASSERT_TRUE(errors->isEnabled());
        errors->click();
        EXPECT_TRUE(
            Child<QLineEdit>(w, "edOptions")->text().contains(QStringLiteral("/erractions:5")));
        Click(w, "btnNext");
        Click(w, "btnNext");
        Click(w, "btnNext");
      },
      taskNr, trgNr);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(action, QStringLiteral("Power off"));
  const TTaskDefinition task = f.Memory->Stored.value(QStringLiteral("Backup-Daily"));
  ASSERT_EQ(task.Actions.size(), 1);
  EXPECT_TRUE(task.Actions[0].Arguments.contains(QStringLiteral("/erractions:5")));
  EXPECT_TRUE(task.Actions[0].Arguments.contains(QStringLiteral("/end:shutdown")));
}

TEST(TaskScheduleWizard, RefusesWhatATimerCannotDoAndWritesUnits) {
  TWizardFixture f;
  TTempTree config;
  auto manager = std::make_shared<TGrantingManager>();
  // Here the tasks go to the systemd backend instead of the one in memory. Its three folders lie
  // in a temporary tree, so no real units are touched, and the manager grants the requests without
  // a running systemd.
  TTaskScheduler systemd(std::make_shared<TSystemdScheduler>(
      manager,
      TSchedulerFolders{config.Path(QStringLiteral("tasks")), config.Path(QStringLiteral("units")),
                        config.Path(QStringLiteral("autostart"))}));
  ASSERT_EQ(systemd.Connect(), 0u);
  f.Wizard.InitTaskScheduler(&systemd);
  int refusals = 0;
  int taskNr = -1, trgNr = -1;
  const int result = f.NewTask(
      QStringLiteral("Daily.buj"),
      [&](QWidget *w) {
        Click(w, "btnNext");
        Child<QRadioButton>(w, "rbSkipDays")->click();
        // An interval of 3 days runs on across the ends of months, which a calendar expression
        // cannot say: a step of 3 in its day field starts again on each 1st.
        Child<QSpinBox>(w, "reDays")->setValue(3);
        Click(w, "btnNext");
        // "Every 3 days" is refused with the reason; the wizard stays open.
        OnNextModal([&](QWidget *box) {
          ++refusals;
          EXPECT_TRUE(box->findChildren<QLabel *>().size() > 0);
          static_cast<QDialog *>(box)->reject();
        });
        // The refusal box runs inside this click and is closed by the handler above, so the next
        // check sees the wizard as it is after the refusal.
        Click(w, "btnNext");
        EXPECT_TRUE(w->isVisible());
        Click(w, "btnBack");
        Child<QRadioButton>(w, "rbEveryDay")->click();
        Click(w, "btnNext");
        Click(w, "btnNext");
      },
      taskNr, trgNr);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(refusals, 1);
  const QString timer =
      QString::fromUtf8(config.ReadFile(QStringLiteral("units/kelbrin-task-Backup-Daily.timer")));
  EXPECT_TRUE(timer.contains(QStringLiteral("OnCalendar=*-*-* 10:17:00"))) << qPrintable(timer);
  const QString service =
      QString::fromUtf8(config.ReadFile(QStringLiteral("units/kelbrin-task-Backup-Daily.service")));
  // In the service each argument is quoted by itself, so that systemd passes it on as one word.
  EXPECT_TRUE(service.contains(QStringLiteral("ExecStart=\"/opt/kelbrin/KelBackup\" \"") + f.Tasks +
                               QStringLiteral("/Daily.buj\" \"/force\"")))
      << qPrintable(service);
  EXPECT_TRUE(config.Exists(QStringLiteral("tasks/Backup-Daily.xml")));
  // The order matters: the manager learns of new unit files by the reload, and enabling a timer
  // does not start it yet. As the whole list is compared, it also shows that lingering was not
  // asked for.
  EXPECT_EQ(manager->Calls, QStringList({QStringLiteral("Reload"),
                                         QStringLiteral("Enable kelbrin-task-Backup-Daily.timer"),
                                         QStringLiteral("Start kelbrin-task-Backup-Daily.timer")}));
}

TEST(TaskScheduleWizard, EditKeepsTheLastDayOfTheMonth) {
  TWizardFixture f;
  TTaskDefinition task = f.Scheduler.NewTask();
  TTaskAction a;
  a.Path = KProgram;
  a.Arguments = f.Tasks + QStringLiteral("/Daily.buj  /force /hide");
  task.Actions << a;
  TTaskTrigger t;
  t.Type = TTriggerType::ttMonthly;
  t.Start = QDateTime(QDate(2026, 12, 1), QTime(22, 30));
  // A day bit and the separate last-day flag are set together; a page that wrote back just one of
  // them would lose part of the schedule.
  t.DaysOfMonth = 0x4000;
  t.RunOnLastDayOfMonth = true;
  t.MonthsOfYear = 0xfff;
  task.Triggers << t;
  ASSERT_EQ(f.Scheduler.RegisterTask(QStringLiteral("Backup-Daily"), task), 0);
  // Three clicks walk the pages without touching a control, so whatever differs afterwards was
  // changed by the wizard's own reading and writing.
  OnNextModal([](QWidget *w) {
    EXPECT_TRUE(Child<QRadioButton>(w, "rbCycle2")->isChecked());
    Click(w, "btnNext");
    Click(w, "btnNext");
    Click(w, "btnNext");
  });
  // The first argument chooses what is edited: 1 takes the one stored task here, 0 opens the
  // selection dialog, -2 imports a file, and -1, in the longer form, makes a new task. The result
  // is 1 when the task was stored and 2 when the wizard was cancelled or the import refused.
  ASSERT_EQ(f.Wizard.Execute(1, paBackup, f.Tasks, QString(), QString(), false), 1);
  const TTaskTrigger back =
      f.Memory->Stored.value(QStringLiteral("Backup-Daily")).Triggers.value(0);
  EXPECT_EQ(back.Type, TTriggerType::ttMonthly);
  EXPECT_EQ(back.DaysOfMonth, 0x4000u);
  EXPECT_TRUE(back.RunOnLastDayOfMonth);
  EXPECT_EQ(back.Start, t.Start);
}

// A proposed name that exists already edits that task; the selection dialog
// picks a task to edit.
TEST(TaskScheduleWizard, ExistingNamesAndTheSelectionEditTheTask) {
  TWizardFixture f;
  int taskNr = -1, trgNr = -1;
  // The first run stores Backup-Daily with the pages left unchanged; the rest of the test meets
  // that name again.
  ASSERT_EQ(f.NewTask(
                QStringLiteral("Daily.buj"),
                [](QWidget *w) {
                  Click(w, "btnNext");
                  Click(w, "btnNext");
                  Click(w, "btnNext");
                },
                taskNr, trgNr),
            1);
  // With the name taken, this question comes first and the wizard follows after "Yes". The
  // wizard's handler therefore has to be queued inside this one, before done is called.
  OnNextModal([](QWidget *question) {
    EXPECT_TRUE(question->findChild<QLabel *>(QStringLiteral("stInfo"))
                    ->text()
                    .contains(QLatin1String("already exists - edit?")));
    OnNextModal([](QWidget *w) {
      EXPECT_EQ(Child<QLabel>(w, "laTrigger")->text(), QStringLiteral("1st Schedule"));
      Child<QRadioButton>(w, "rbCycle3")->click(); // one time instead of daily
      Click(w, "btnNext");
      Click(w, "btnNext");
      Click(w, "btnNext");
    });
    static_cast<QDialog *>(question)->done(mrYes);
  });
  ASSERT_EQ(f.Wizard.Execute(-1, 0, paBackup, f.Tasks, QStringLiteral("Daily.buj"), QString(),
                             taskNr, trgNr, false),
            1);
  const TTaskDefinition task = f.Memory->Stored.value(QStringLiteral("Backup-Daily"));
  ASSERT_EQ(task.Triggers.size(), 1); // the kind changed: the old trigger went
  EXPECT_EQ(task.Triggers[0].Type, TTriggerType::ttTime);
  EXPECT_EQ(trgNr, 0);

  OnNextModal([](QWidget *select) {
    EXPECT_EQ(Child<QTreeWidget>(select, "lvTasks")->topLevelItemCount(), 1);
    // The one-time trigger stored above must be what the page shows. Rejecting the wizard makes
    // Execute return 2.
    OnNextModal([](QWidget *w) {
      EXPECT_TRUE(Child<QRadioButton>(w, "rbCycle3")->isChecked());
      static_cast<QDialog *>(w)->reject();
    });
    Click(select, "btbEdit");
  });
  EXPECT_EQ(f.Wizard.Execute(0, paBackup, f.Tasks, QString(), QString(), false), 2);
}

TEST(TaskScheduleWizard, ImportedTasksAreChecked) {
  TWizardFixture f;
  TTaskDefinition foreign;
  TTaskAction rm;
  // The action starts another program than the one in ProgramFile, so the import is refused: one
  // message, result 2, and nothing stored.
  rm.Path = QStringLiteral("/usr/bin/rm");
  rm.Arguments = QStringLiteral("-rf /home");
  foreign.Actions << rm;
  const QString file = f.Tree.WriteFile(QStringLiteral("foreign.xml"), TaskToXml(foreign).toUtf8());
  int errors = 0;
  OnNextModal([&](QWidget *box) {
    ++errors;
    static_cast<QDialog *>(box)->reject();
  });
  EXPECT_EQ(f.Wizard.Execute(-2, paBackup, f.Tasks, file, QString(), false), 2);
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(f.Memory->Stored.isEmpty());
  // Nothing matches the program: the selection reports 7 without a window.
  int task = -1, trigger = -1;
  EXPECT_EQ(ShowSelectSchedTaskDialog(QStringLiteral("Backup"), f.Scheduler,
                                      QStringLiteral("KelBackup"), task, trigger),
            7);
}

TEST(SchedulingDialogs, AdvancedOptionsShowAndRead) {
  TAdvancedScheduleDialog dialog;
  TAdvancedSettings adv = DefaultAdvancedSettings(KNow);
  adv.UseLimit = true;
  adv.MinutesLimit = 10090; // kept, not cut to whole days
  adv.RepeatTask = true;
  adv.MinutesInterval = 90;
  // Shown in hours, 480 / 60 = 8, and read back as minutes, while the interval stays in minutes
  // throughout.
  adv.MinutesDuration = 480;
  adv.UseEndDate = true;
  adv.EndDate = QDateTime(QDate(2027, 3, 1), QTime(18, 45, 30));
  dialog.ShowSettings(adv, KNow.date());
  EXPECT_EQ(Child<QSpinBox>(&dialog, "edInterval")->value(), 90);
  EXPECT_EQ(Child<QSpinBox>(&dialog, "edDuration")->value(), 8);
  EXPECT_FALSE(Child<QCheckBox>(&dialog, "cbOnBatteries")->isChecked());
  Child<QCheckBox>(&dialog, "cbPower")->setChecked(false);
  // The battery option depends on the mains option: clearing cbPower disables it, and both read
  // back as false.
  EXPECT_FALSE(Child<QCheckBox>(&dialog, "cbOnBatteries")->isEnabled());
  // A separate record, so the values compared below come through the dialog and not from adv.
  TAdvancedSettings back;
  dialog.ReadSettings(back);
  // 10090 minutes are 7 days and 10 minutes; whole days would have given 10080.
  EXPECT_EQ(back.MinutesLimit, 10090);
  EXPECT_EQ(back.MinutesInterval, 90);
  EXPECT_EQ(back.MinutesDuration, 480);
  // The dialog keeps whole minutes: 18:45:30 comes back as 18:45.
  EXPECT_EQ(back.EndDate, QDateTime(QDate(2027, 3, 1), QTime(18, 45)));
  EXPECT_FALSE(back.PowerOnly);
  EXPECT_FALSE(back.StopBattery);
}

TEST(SchedulingDialogs, AlternatingScheduleShowsAndStores) {
  const double today = 46369; // 2026-12-13, a Sunday
  TScheduleDialog dialog(today);
  TSchedule s;
  s.StepMode = 1;
  s.NumZyk = 14;
  s.SchedMode = smDiff2;
  s.LastZyk = 3;
  dialog.ShowSchedule(s);
  // With smDiff2 the 14 stored steps are shown as 7, and Result doubles them again.
  EXPECT_EQ(Child<QSpinBox>(&dialog, "reZyklus")->value(), 7);
  EXPECT_EQ(dialog.Result().NumZyk, 14);
  // Changing the recurrence and back still starts the cycle anew.
  EXPECT_EQ(dialog.Result().LastZyk, 0); // "Immediately": the cycle starts at the next run
  Child<QRadioButton>(&dialog, "rbSched2")->click();
  Child<QRadioButton>(&dialog, "rbSched1")->click();
  // This start choice is stored as LastZyk 1000, where "Immediately" stores 0; in neither case
  // does the old value 3 come back.
  Child<QRadioButton>(&dialog, "rbSched")->setChecked(true);
  EXPECT_EQ(dialog.Result().LastZyk, 1000);
  TSchedule none;
  dialog.ShowSchedule(none);
  EXPECT_FALSE(Child<QSpinBox>(&dialog, "reZyklus")->isEnabled());
}

// The automatic start the new-task wizard chose fills its schedule: the
// task, the kind, the next start at the chosen time, the days.
TEST(AutoBackupPage, TheWizardsStartFillsItsSchedule) {
  std::vector<TAutoTask> schedules(AutoTaskCount);
  // An entry in use with an old last run, so the test sees SetAutoTask replace a schedule and not
  // just fill a free one.
  schedules[2] = CreateAutoTask(QStringLiteral("/t/Old.buj"));
  schedules[2].LastTime = 46000;
  TTestAutoPage page(schedules);
  // Day numbers count from 1899-12-30 with the time as a fraction. At 10:00 a start at 9.5 / 24,
  // which is 09:30, has passed, and since 0x7f allows each weekday the next start falls on day
  // 46370.
  const double now = 46369.0 + 10.0 / 24; // 10:00
  page.Time = now;
  TPageLinks links;
  int &changes = links.Changes;
  page.SetLink(&links);
  ASSERT_TRUE(
      page.SetAutoTask(2, QStringLiteral("/t/New Task.buj"), asDailyAt, 9.5 / 24, 0x7f, true));
  const TAutoTask &t = schedules[2];
  EXPECT_EQ(t.TaskPath, QStringLiteral("/t/New Task.buj"));
  EXPECT_EQ(t.TaskName, QStringLiteral("New Task"));
  EXPECT_EQ(t.BuProcess, asDailyAt);
  EXPECT_EQ(t.WeekDay, 0x7fu);
  EXPECT_TRUE(t.RunIfMissed);
  EXPECT_EQ(t.LastTime, 0) << "the schedule starts afresh";
  EXPECT_NEAR(t.NextTime, 46370.0 + 9.5 / 24, 1e-6) << "09:30 has passed today";
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(page.SetAutoTask(16, QStringLiteral("/t/x.buj"), asLogon, 0, 0x7f, false));
}

TEST(AutoBackupPage, KindsListAndLimits) {
  std::vector<TAutoTask> schedules;
  // An entry made from an empty path has no TaskName, which marks it as free. The vector keeps its
  // full length of AutoTaskCount, so a schedule is added by filling an entry.
  for (int i = 0; i < AutoTaskCount; ++i)
    schedules.push_back(CreateAutoTask(QString()));
  schedules[0] = CreateAutoTask(QStringLiteral("/t/Daily.buj"));
  TTestAutoPage page(schedules);
  page.Time = 46369.0 + 10.0 / 24;
  TPageLinks links;
  int &changes = links.Changes;
  page.SetLink(&links);
  page.ShowAutoTask(0);
  page.ChangeAutoStart(asDailyAt, false); // from "Never": no question
  EXPECT_EQ(schedules[0].BuProcess, asDailyAt);
  EXPECT_EQ(schedules[0].WeekDay, 0x7fu);
  EXPECT_EQ(schedules[0].AutoEnd, iaDelay);
  EXPECT_GE(changes, 1);
  auto *list = Child<QTreeWidget>(&page, "lvSchedules");
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(1)->data(0, Qt::UserRole).toInt(), 1 + 128);
  EXPECT_TRUE(page.ScheduleListText().contains(QStringLiteral(" 1:  Daily")));
  // "Copy" puts the list on the clipboard and says so.
  QString said;
  OnNextModal([&](QWidget *box) {
    for (const QLabel *label : box->findChildren<QLabel *>())
      said += label->text();
    static_cast<QDialog *>(box)->reject();
  });
  Click(&page, "bbSchedList");
  EXPECT_EQ(QApplication::clipboard()->text(), page.ScheduleListText());
  EXPECT_TRUE(said.contains(QStringLiteral("copied to the clipboard"))) << said.toStdString();
  page.ChangeAutoStart(asLogoff, true);
  EXPECT_EQ(schedules[0].BuProcess, asLogoff);
  EXPECT_TRUE(Child<QCheckBox>(&page, "cbSysTray")->isChecked());
  // Enter on "disable" (a change to "Never") and on "Delete" keeps the
  // schedule: "No" is the default of both.
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "delete" : "disable");
    QString asked;
    OnNextModal([&](QWidget *box) {
      asked = Child<QLabel>(box, "stInfo")->text();
      // Return goes to the box itself and not to a named button, so the default button answers.
      QTest::keyClick(box, Qt::Key_Return);
    });
    if (remove)
      Click(&page, "bbRemTask");
    else
      page.ChangeAutoStart(asNone, false);
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Do you really want to "))) << asked.toStdString();
    EXPECT_EQ(schedules[0].BuProcess, asLogoff);
    EXPECT_EQ(schedules[0].TaskPath, QStringLiteral("/t/Daily.buj"));
  }

  // Fills each free entry, so AddSchedule finds no room: it shows one message and returns false.
  for (auto &s : schedules)
    if (s.TaskName.isEmpty())
      s = CreateAutoTask(QStringLiteral("/t/x.buj"));
  int errors = 0;
  OnNextModal([&](QWidget *box) {
    ++errors;
    static_cast<QDialog *>(box)->reject();
  });
  EXPECT_FALSE(page.AddSchedule(QStringLiteral("/t/more.buj"), false));
  EXPECT_EQ(errors, 1);
}

// The task window's "Time schedule" and the schedules its shortcuts offer.
TEST(AutoBackupPage, TimeScheduleOfATaskAndTheShortcutEntries) {
  std::vector<TAutoTask> schedules;
  for (int i = 0; i < AutoTaskCount; ++i)
    schedules.push_back(CreateAutoTask(QString()));
  schedules[2] = CreateAutoTask(QStringLiteral("Daily.buj")); // relative to the task folder
  schedules[4] = CreateAutoTask(QStringLiteral("/t/My, Data.buj"));
  // Entries are numbered from 1, so the indexes 2 and 4 become 3 and 5. Each is quoted, because a
  // comma also separates them and a task name may hold one.
  EXPECT_EQ(ShortcutScheduleEntries(schedules), QStringLiteral("\"3: Daily\",\"5: My, Data\""));
  // The stored relative name is resolved against the task folder: Daily.buj in /t matches
  // /t/Daily.buj, while the same file name in /u gives -1.
  EXPECT_EQ(AutoTaskIndexOfFile(schedules, QStringLiteral("/t/Daily.buj"), QStringLiteral("/t")),
            2);
  EXPECT_EQ(AutoTaskIndexOfFile(schedules, QStringLiteral("/u/Daily.buj"), QStringLiteral("/t")),
            -1);
  EXPECT_EQ(ShortcutScheduleEntries(std::vector<TAutoTask>(16)), QString());

  TAutoBackupPage page(schedules);
  TPageLinks links;
  int &changes = links.Changes;
  int asked = 0;
  page.SetLink(&links);
  QString title;
  // The answer choose hands back: 1 is "Edit", 0 is "Add", -1 is closed. The lambda captures it by
  // reference, so setting it between the calls changes the next answer.
  int choice = 1;
  const auto choose = [&](const QString &t, const QString &) {
    ++asked;
    title = t;
    return choice;
  };
  // A task with a schedule: "Edit" shows it and changes nothing.
  EXPECT_TRUE(TimeScheduleForTask(page, schedules, QStringLiteral("/t/Daily.buj"),
                                  QStringLiteral("/t"), choose));
  EXPECT_EQ(title, QStringLiteral("Backup task: Daily.buj"));
  EXPECT_EQ(page.CurrentIndex(), 2);
  EXPECT_EQ(changes, 0);
  // "Add" takes the first free schedule without a further question.
  choice = 0;
  EXPECT_TRUE(TimeScheduleForTask(page, schedules, QStringLiteral("/t/Daily.buj"),
                                  QStringLiteral("/t"), choose));
  // Index 0 is the lowest free entry, so it is taken although the same task already has its
  // schedule at index 2.
  EXPECT_EQ(schedules[0].TaskPath, QStringLiteral("/t/Daily.buj"));
  EXPECT_EQ(page.CurrentIndex(), 0);
  // Closed without a choice: nothing.
  choice = -1;
  EXPECT_FALSE(TimeScheduleForTask(page, schedules, QStringLiteral("/t/Daily.buj"),
                                   QStringLiteral("/t"), choose));
  EXPECT_EQ(schedules[1].TaskName, QString());
  // A task without a schedule is not asked "Add or Edit" but whether to add one.
  asked = 0;
  // Rejecting the question counts as "No": nothing is added, and asked stays 0 because choose was
  // not called.
  OnNextModal([](QWidget *box) { static_cast<QDialog *>(box)->reject(); });
  EXPECT_FALSE(TimeScheduleForTask(page, schedules, QStringLiteral("/t/New.buj"),
                                   QStringLiteral("/t"), choose));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(schedules[1].TaskName, QString());
  EXPECT_FALSE(TimeScheduleForTask(page, schedules, QString(), QStringLiteral("/t"), choose));
}

// Builds a stored task for the page tests. Daily triggers start at 20:00, 21:00, 22:00 and so on,
// so the count may go up to 4 before the hour leaves the range of QTime. The second trigger is
// disabled, and log-on triggers have no start time. The action runs KProgram with two task files,
// one of them with a space in its name.
TTaskDefinition PageTask(int triggers, bool logon) {
  TTaskDefinition task;
  task.UserId = CurrentUserName();
  task.Settings.StopOnBatteries = false;
  TTaskAction a;
  a.Path = KProgram;
  a.Arguments = QStringLiteral("\"/t/Daily.buj\" \"/t/My Data.buj\"  /force /hide");
  task.Actions << a;
  for (int i = 0; i < triggers; ++i) {
    TTaskTrigger t;
    t.Type = logon ? TTriggerType::ttLogon : TTriggerType::ttDaily;
    t.Start = logon ? QDateTime() : QDateTime(QDate(2026, 12, 1), QTime(20 + i, 0));
    t.Enabled = i != 1;
    task.Triggers << t;
  }
  return task;
}

TEST(SchedulerPage, ListsDetailsAndTriggers) {
  auto memory = std::make_shared<TMemoryScheduler>();
  memory->Stored.insert(QStringLiteral("Backup-Daily"), PageTask(3, false));
  memory->Stored.insert(QStringLiteral("Backup-Logon"), PageTask(1, true));
  TTaskScheduler s(memory);
  ASSERT_EQ(s.Connect(), 0u);
  TSchedulerPage page(s, QStringLiteral("/t"));
  page.Wizard().ProgramFile = KProgram;
  page.ShowSchedTask(-1, 0);
  auto *list = Child<QTreeWidget>(&page, "lvTasks");
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Not yet run"));
  EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("on log-in"));
  // The page's own controls (its wizard has some of the same names).
  const auto own = [&page](auto *type, const char *name) {
    decltype(type) found = nullptr;
    for (auto *w : page.findChildren<decltype(type)>(QLatin1String(name)))
      if (w->window() == &page)
        found = w;
    return found;
  };
  QLabel *count = own(static_cast<QLabel *>(nullptr), "laTrigger");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->text(), QStringLiteral("Backup-Daily: 3 schedules"));
  QLineEdit *files = own(static_cast<QLineEdit *>(nullptr), "edBuTask");
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->text(), QStringLiteral("Daily.buj,My Data.buj"));
  // "Edit" opens the file at the caret, not the first one.
  TPageLinks links;
  const QStringList &edited = links.Opened;
  page.SetLink(&links);
  page.ShowSchedTask(-1, 0);
  // In "Daily.buj,My Data.buj" the comma is at position 9. A caret at 0 or 9 still belongs to the
  // first name; 10 and the end, 21, belong to the second. The opened paths have the folder /t in
  // front again.
  for (const int caret : {0, 9, 10, 21}) {
    files->setCursorPosition(caret);
    Click(&page, "bbEditSchedTask");
  }
  EXPECT_EQ(edited,
            QStringList({"/t/Daily.buj", "/t/Daily.buj", "/t/My Data.buj", "/t/My Data.buj"}));
  EXPECT_EQ(Child<QLabel>(&page, "paTrgNr")->text(), QStringLiteral("Schedule 1:"));
  EXPECT_FALSE(Child<QPushButton>(&page, "bbPrevTrigger")->isEnabled());
  Click(&page, "bbNextTrigger");
  EXPECT_EQ(Child<QLabel>(&page, "paTrgNr")->text(), QStringLiteral("Schedule 2: (Disabled)"));
  // A file other than the first also finds its task: this is the second one of Backup-Daily, which
  // stands at index 0.
  EXPECT_EQ(page.GetSchedIndex(QStringLiteral("My Data.buj")), 0);
  // F5 reads the tasks again and keeps the one selected (and its trigger).
  page.ShowSchedTask(0, 0); // Backup-Daily
  Click(&page, "bbNextTrigger");
  // The new task moves Backup-Daily from index 0 to 1. A reload that kept the index would now
  // select another task, so the selection has to follow the name, and the trigger shown has to
  // stay the second.
  memory->Stored.insert(QStringLiteral("Backup-Again"), PageTask(1, true)); // listed before it
  page.Reload();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("Backup-Daily"));
  EXPECT_EQ(page.CurrentTrigger(), 1);

  // "Next run time" sorts descending first, then ascending.
  page.resize(700, 500);
  page.show();
  QHeaderView *header = list->header();
  // The header needs its real layout, hence the resize and show before: the position is the left
  // edge of section 2 as laid out, and the click lands 5 pixels inside it.
  const QPoint nextRun(header->sectionViewportPosition(2) + 5, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nextRun);
  EXPECT_EQ(header->sortIndicatorSection(), 2);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nextRun);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  page.hide();

  TTempTree tree;
  const QString file = tree.Path(QStringLiteral("export.xml"));
  {
    // "Export" asks before it replaces the file the typed name becomes;
    // "No" offers the dialog again.
    class TSaysNo : public THeadlessInteraction {
    public:
      bool CanAsk() const override { return true; }
      bool ConfirmDialog(const QString &, bool) override {
        ++Asked;
        return false;
      }
      int Asked = 0;

    protected:
      void Write(const QString &) override {}
    } user;
    // In force until the block ends, so the question about replacing goes to user, while the
    // export further down runs without it. user is declared first and therefore outlives it.
    TScopedInteraction scoped(user);
    tree.WriteFile(QStringLiteral("export.xml"), "mine");
    // The typed name has no extension and becomes export.xml, which exists. After "No" a second
    // save dialog opens; the inner handler is queued for it and gives an empty name, which ends
    // the export with the content "mine" untouched.
    TypeIntoNextSaveDialog(tree.Path(QStringLiteral("export")),
                           [] { TypeIntoNextSaveDialog(QString()); });
    Click(&page, "btnExpSched");
    EXPECT_EQ(tree.ReadFile(QStringLiteral("export.xml")), "mine");
    EXPECT_EQ(user.Asked, 1);
  }
  // Called directly, ExportTask writes over the existing file without going through the save
  // dialog. The three triggers read back are those of the selected Backup-Daily.
  page.ExportTask(file);
  TTaskDefinition back;
  QString error;
  ASSERT_TRUE(LoadTaskFile(file, back, error)) << qPrintable(error);
  EXPECT_EQ(back.Triggers.size(), 3);

  TTaskScheduler down(std::make_shared<TMemoryScheduler>());
  // Set before Connect, which then reports SchedServiceNotRunning. A page can still be built on
  // this scheduler: filling its list returns -1, and the state label mentions systemd.
  static_cast<TMemoryScheduler &>(down.Backend()).Available = false;
  EXPECT_EQ(down.Connect(), SchedServiceNotRunning);
  TSchedulerPage empty(down, QStringLiteral("/t"));
  EXPECT_EQ(empty.FillSchedTaskList(), -1);
  EXPECT_TRUE(Child<QLabel>(&empty, "laSchedulerState")->text().contains(QLatin1String("systemd")));
}

// Every window in both styles, written to <build>/dialog-renders/<style>/sched-*.png.
TEST(RenderSchedulingWindows, LightAndDark) {
  for (const bool dark : {false, true}) {
    // Set before the windows of this round are built, so they are created with the style already
    // in force.
    SetDarkMode(dark);
    // Shows, renders and hides the window. Callers that go on using it, as the wizard's handler
    // does between its pages, have to show it again.
    auto save = [&](QWidget *w, const char *name) {
      w->show();
      Pump();
      SaveRender(w, QStringLiteral("dialog-renders"),
                 dark ? QStringLiteral("dark") : QStringLiteral("light"),
                 QStringLiteral("sched-") + QLatin1String(name));
      w->hide();
    };
    TWizardFixture f;
    // The name dialog is accepted, then the wizard is walked for its pictures and rejected at the
    // end, so no task is stored.
    OnNextModal([&](QWidget *name) {
      OnNextModal([&](QWidget *w) {
        Pump();
        save(w, "wizard-program");
        w->show();
        Click(w, "btnNext");
        // Each choice switches the schedule page and gives a picture named after its button, such
        // as sched-wizard-rbCycle0.
        for (const char *cycle : {"rbCycle0", "rbCycle1", "rbCycle2", "rbCycle3", "rbCycle4"}) {
          Child<QRadioButton>(w, cycle)->click();
          Pump();
          save(w, (QByteArray("wizard-") + cycle).constData());
          w->show();
        }
        Click(w, "btnNext");
        save(w, "wizard-user");
        static_cast<QDialog *>(w)->reject();
      });
      static_cast<QDialog *>(name)->accept();
    });
    int taskNr = 0, trgNr = 0;
    f.Wizard.Execute(-1, 0, paBackup, f.Tasks, QStringLiteral("Daily.buj"), QString(), taskNr,
                     trgNr, false);

    TAdvancedScheduleDialog advanced;
    advanced.ShowSettings(DefaultAdvancedSettings(KNow), KNow.date());
    save(&advanced, "advanced");
    TScheduleDialog alternating(46369);
    TSchedule s;
    s.StepMode = 1;
    s.NumZyk = 14;
    s.SchedMode = smDiff;
    alternating.ShowSchedule(s);
    save(&alternating, "alternating");

    std::vector<TAutoTask> schedules;
    for (int i = 0; i < AutoTaskCount; ++i)
      schedules.push_back(CreateAutoTask(QString()));
    schedules[0] = CreateAutoTask(QStringLiteral("/t/Daily.buj"));
    schedules[0].BuProcess = asDailyAt;
    schedules[0].WeekDay = 0x1f;
    // Day 46370 at 20:00 is the evening of the day after the page's fixed time, which is 10:00 on
    // day 46369.
    schedules[0].NextTime = 46370 + 20.0 / 24;
    schedules[1] = CreateAutoTask(QStringLiteral("/t/Documents.buj"));
    schedules[1].BuProcess = asLogoff;
    schedules[1].ErrStatus = 4;
    schedules[1].SchedProps.StepMode = 1;
    schedules[1].SchedProps.NumZyk = 5;
    schedules[1].SchedProps.SchedMode = smIncr;
    TTestAutoPage autoPage(schedules);
    autoPage.Time = 46369.0 + 10.0 / 24;
    autoPage.resize(QSize(760, 560).boundedTo(RoomOnScreen(&autoPage)));
    autoPage.ShowAutoTask(1);
    autoPage.UpdateSchedules(1);
    save(&autoPage, "schedules-page");

    auto memory = std::make_shared<TMemoryScheduler>();
    memory->Stored.insert(QStringLiteral("Backup-Daily"), PageTask(3, false));
    memory->Stored.insert(QStringLiteral("Backup-Logon"), PageTask(1, true));
    TTaskRunState ran;
    ran.Status = TTaskStatus::tsReady;
    ran.LastRun = QDateTime(QDate(2026, 12, 12), QTime(20, 0));
    ran.NextRun = QDateTime(QDate(2026, 12, 13), QTime(20, 0));
    ran.LastResult = 4;
    // Only Backup-Daily gets a run state. Backup-Logon has none, and a task without one is listed
    // as "Not yet run".
    memory->States.insert(QStringLiteral("Backup-Daily"), ran);
    TTaskScheduler scheduler(memory);
    ASSERT_EQ(scheduler.Connect(), 0u);
    TSchedulerPage schedPage(scheduler, QStringLiteral("/t"));
    schedPage.Wizard().ProgramFile = KProgram;
    schedPage.resize(QSize(760, 560).boundedTo(RoomOnScreen(&schedPage)));
    schedPage.ShowSchedTask(-1, 0);
    save(&schedPage, "scheduler-page");
    // The page fits the smallest main window (its tab frame aside): its
    // buttons are never squeezed below their captions there.
    EXPECT_LE(schedPage.minimumSizeHint().width(), MainWindowMinimumSize.width() - 24)
        << "the page is wider than the main window may be";

    TSelectSchedTaskDialog select;
    OnNextModal([&](QWidget *w) {
      Pump();
      save(w, "select-task");
      static_cast<QDialog *>(w)->reject();
    });
    int task = -1, trigger = -1;
    select.Execute(QStringLiteral("Backup"), scheduler, QStringLiteral("KelBackup"), task, trigger);
  }
  // The loop ends with the dark style, which would otherwise stay in force for tests that follow
  // in the same process.
  SetDarkMode(false);
}

} // namespace
