// The progress window: what it shows of a run's progress model, the end box
// (count-down, log, repeat, subsequent action) and the requests its buttons
// send, driven by a fake run and by a real backup run in its own thread.

#include "RunTestSupport.h"
#include "WindowTestSupport.h"
#include "controls/Anzeige.h"
#include "controls/Prgrss.h"
#include "controls/ProgressDisplay.h"
#include "controls/WindowInteraction.h"
#include "controls/WindowThread.h"
#include "copyengine/FileActions.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <future>
#include <thread>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// The header each fake run starts with. The title "Daily" matters later: window captions are
// checked for ending in " => Daily".
TProgressStart Start(TProgressOptions options, int preselected = 0) {
  TProgressStart start;
  start.Title = QStringLiteral("Daily");
  start.DestCaption = QStringLiteral("Destination");
  start.Destination = QStringLiteral("/media/backup");
  start.Options = options;
  start.PreselectedAction = preselected;
  return start;
}

// The end box shown from a thread of its own, as a run shows it.
std::future<int> EndBoxFromRunThread(TRunProgress &progress, TResultStatus kind, int wait) {
  // launch::async forces a real thread, because ShowStatus blocks until the box is answered and
  // the test's own thread has to stay free to handle window events. The progress is captured by
  // reference and must outlive the future. The future's destructor also waits for the thread, so a
  // box has to be answered before its future goes out of scope.
  return std::async(std::launch::async, [&progress, kind, wait] {
    TProgressEnd end;
    end.Kind = kind;
    end.Hint = QStringLiteral("Backup completed");
    end.Status1 = QStringLiteral("3 files copied");
    // A positive wait counts down that many seconds, 0 waits for the user, and a negative one can
    // suppress the box. The rows of EndBoxPlans list the cases.
    end.Wait = wait;
    return progress.ShowStatus(end);
  });
}

// Collects the box's answer while events keep running. Calling get() straight away would block the
// thread the window lives in, and the box could not close. The zero timeout makes wait_for a mere
// poll. get() empties the future, so this works once per box.
int Wait(std::future<int> &result) {
  EXPECT_TRUE(PumpUntil(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return result.get();
}

// The requests the window sent, oldest first.
std::vector<TProgressRequest> Requests(TRunProgress &progress) {
  std::vector<TProgressRequest> list;
  // prNone marks the empty queue. Taking a request removes it, so each call returns what was sent
  // since the previous call, and a test can compare whole lists without subtracting earlier
  // clicks.
  for (TProgressRequest r = progress.TakeRequest(); r != prNone; r = progress.TakeRequest())
    list.push_back(r);
  return list;
}

} // namespace

TEST(ProgressDisplay, TimesAndPercentages) {
  EXPECT_EQ(ElapsedTimeText(0), QStringLiteral("00:00:00"));
  // 3723 s are 1 h (3600) + 2 min (120) + 3 s.
  EXPECT_EQ(ElapsedTimeText(3723000), QStringLiteral("01:02:03"));
  EXPECT_EQ(ElapsedTimeText(qint64(100) * 3600 * 1000), QStringLiteral("100:00:00"))
      << "hours beyond a day";
  EXPECT_EQ(RemainingTimeText(4000, 50), QStringLiteral("")) << "no estimate in the first seconds";
  // A quarter done in 60 s leaves three quarters, 60 * 75 / 25 = 180 s. With 0 % done there is no
  // rate to project from, so the next case expects an empty text.
  EXPECT_EQ(RemainingTimeText(60000, 25), QStringLiteral("00:03:00"));
  EXPECT_EQ(RemainingTimeText(60000, 0), QStringLiteral(""));

  TProgressState state;
  state.Start.Destination = QStringLiteral("/media/backup");
  state.SourceType = ssFile;
  state.Action = acCopy;
  state.Prompt = QStringLiteral("/home/u/a.txt");
  state.StepProgress = 50;
  state.StepAmount = 3 * 1024 * 1024;
  // The raw total may reach 100 while the run still works; the texts cap it at 99, in the
  // position, the percentage and the caption alike.
  state.TotalProgress = 100;
  state.TotalAmount = QStringLiteral("3 files");
  state.Speed = QStringLiteral("2 MB/s");
  state.ElapsedMs = 61000;
  TProgressTexts t = ProgressTexts(state);
  EXPECT_EQ(t.FileLabel, QStringLiteral("File "));
  EXPECT_EQ(t.ActionLabel, QStringLiteral("is being copied"));
  EXPECT_EQ(t.TotalPosition, 99) << "a running run never shows 100 %";
  EXPECT_EQ(t.TotalPercent, QStringLiteral("99% of 3 files"));
  // Just the beginning is compared, which leaves the wording of the size unit open.
  EXPECT_TRUE(t.FilePercent.startsWith(QStringLiteral("50% of 3"))) << qPrintable(t.FilePercent);
  EXPECT_EQ(t.SpeedLabel, QStringLiteral("2 MB/s - 00:01:01"));
  EXPECT_EQ(t.TitleProgress, QStringLiteral("99% => /media/backup"));

  state.Action = acZipVerify;
  // For this action the step amount is a number of files, not bytes, so 12 reads as "12 files".
  state.StepAmount = 12;
  EXPECT_EQ(ProgressTexts(state).FilePercent, QStringLiteral("50% of 12 files"));
  // A hint given by the run replaces the text derived from the action, which stays acZipVerify
  // here.
  state.ActionHint = QStringLiteral("is being checked");
  EXPECT_EQ(ProgressTexts(state).ActionLabel, QStringLiteral("is being checked"));
  state.TotalProgress = 40;
  // 61 s for 40 % leave 61 * 60 / 40 = 91.5 s, cut to 91 s = 00:01:31. At 99 % above, the speed
  // label carried no "left" part.
  EXPECT_EQ(ProgressTexts(state).Remaining, QStringLiteral("00:01:31"));
  EXPECT_EQ(ProgressTexts(state).SpeedLabel, QStringLiteral("2 MB/s - 00:01:01 - 00:01:31 left"));
}

TEST(ProgressDisplay, EndBoxPlans) {
  // One row is an end box as the run asks for it (kind, wait, action selected in the window) and
  // the plan expected from it.
  struct TRow {
    TResultStatus Kind;
    int Wait;
    int Selected;
    bool ShowWindow;
    int CountDown; // 0: waits for the user
    bool Repeat;
  };
  // Adding 4096 to the wait limits the count-down to a good end: with 4096 + 15 psOK counts 15 s,
  // while psError waits for the user. A wait of -1 hides the box even for an error; -2 hides it
  // for psOK and psWarning but still shows psError.
  const TRow rows[] = {
      {psOK, 15, 0, true, 15, false},
      {psOK, 0, 0, true, 0, false},
      {psError, 0, 0, true, 0, true},
      {psError, 4096 + 15, 0, true, 0, true},
      {psOK, 4096 + 15, 0, true, 15, false},
      {psOK, -1, 0, false, 0, false},
      {psError, -1, 0, false, 0, false},
      {psOK, -2, 0, false, 0, false},
      {psError, -2, 0, true, 0, true},
      {psWarning, -2, 0, false, 0, false},
      // A subsequent action the user chose counts down the program's wait time.
      {psOK, 0, 1, true, 7, false},
      {psCancel, 0, 1, true, 0, true},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(QStringLiteral("kind %1 wait %2 action %3")
                     .arg(r.Kind)
                     .arg(r.Wait)
                     .arg(r.Selected)
                     .toStdString());
    TProgressEnd end;
    end.Kind = r.Kind;
    end.Wait = r.Wait;
    // The fourth argument is the action the run preselected, here 0, and the last is the program's
    // wait time. With action 1 selected and psOK, those 7 s become the count-down; a cancelled run
    // waits for the user all the same.
    const TEndBoxPlan plan = PlanEndBox(end, true, r.Selected, 0, 7);
    EXPECT_EQ(plan.ShowWindow, r.ShowWindow);
    // The remaining fields describe a window, so they are not checked for a plan that shows none.
    if (!r.ShowWindow)
      continue;
    EXPECT_EQ(plan.CountDown, r.CountDown);
    EXPECT_EQ(plan.WaitForUser, r.CountDown == 0);
    EXPECT_TRUE(plan.ShowLogButton) << "every end box shown offers its log";
    EXPECT_EQ(plan.ShowRepeat, r.Repeat);
  }
  // Selected and preselected action are both 1, so the user changed nothing and the wait of 0
  // keeps its meaning: no count-down.
  TProgressEnd preselected;
  preselected.Wait = 0;
  EXPECT_EQ(PlanEndBox(preselected, true, 1, 1, 7).CountDown, 0) << "the run chose the action";

  // The result codes: 1 is a plain end and 7 a cancelled run, a chosen action gives 8 plus its
  // number (action 2 is 10), and "Repeat" gives 13. Repeat goes before the action, and a cancelled
  // run drops the action. 256 is added when the log was asked for.
  EXPECT_EQ(EndBoxResult(psOK, false, 0, false), 1);
  EXPECT_EQ(EndBoxResult(psOK, false, 2, true), 10 + 256);
  EXPECT_EQ(EndBoxResult(psCancel, false, 1, false), 7);
  EXPECT_EQ(EndBoxResult(psError, true, 1, true), 13 + 256);
  EXPECT_EQ(DoneCaption(15), QStringLiteral("Done (15 s)"));
}

// Joins a run's progress model to a window without a run: the tests call the model as the run
// would and then look at the window's widgets. Every test gets a new pair.
class ProgressWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The program context is global, so it is copied before anything is changed and put back in
    // TearDown; otherwise later tests would see these settings.
    FSaved = ProgramContext();
    // A value unlike the other waits used here, so a caption of "7 s" can be traced to this
    // setting.
    ProgramContext().StatusWaitTime = 7;
    ProgramContext().ProgSettings.ViewSettings.PlaySound = false;
    Window.Attach(&Progress);
  }
  void TearDown() override {
    Window.Attach(nullptr);
    ProgramContext() = FSaved;
  }

  // Declared before the window, and therefore destroyed after it, since the window is attached to
  // this model by pointer.
  TRunProgress Progress;
  TZeigFortschritt Window;

private:
  TProgramContext FSaved;
};

TEST_F(ProgressWindowTest, FollowsTheRunAndSendsPauseAndCancel) {
  Progress.ShowProgress(Start({poBackup, poPause, poMinimize, poAction}));
  Progress.SetTotalAmount(QStringLiteral("3 files"));
  // Each round stands for one file. UpdateTotalProgress adds to the total, so three times 33 make
  // the 99 % checked below.
  for (int i = 1; i <= 3; ++i) {
    Progress.UpdatePrompt(ssFile, QString(), QStringLiteral("/home/u/file%1.txt").arg(i), 1000);
    Progress.SetAction(acCopy);
    Progress.SetStepProgress(50);
    Progress.UpdateTotalProgress(33);
    Progress.SetElapsedTime(i * 10000);
    // Called by hand, so the labels can be checked right after the model changed.
    Window.Refresh();
    // A label may show a long path shortened and keep the full one in its tool tip. Without a tool
    // tip the text itself is the full path, so this compares the whole path in both cases.
    EXPECT_EQ(Child<QLabel>(&Window, "HinweisLabel")->toolTip().isEmpty()
                  ? Child<QLabel>(&Window, "HinweisLabel")->text()
                  : Child<QLabel>(&Window, "HinweisLabel")->toolTip(),
              QStringLiteral("/home/u/file%1.txt").arg(i));
  }
  EXPECT_TRUE(Window.isVisible());
  EXPECT_TRUE(Window.windowTitle().endsWith(QStringLiteral(" => Daily")))
      << qPrintable(Window.windowTitle());
  EXPECT_EQ(Child<QLabel>(&Window, "TotalPercentLabel")->text(), QStringLiteral("99% of 3 files"));
  EXPECT_EQ(Child<TNewProgressBar>(&Window, "GesamtBalken")->Position(), 99);
  EXPECT_EQ(Child<QLabel>(&Window, "ActionLabel")->text(), QStringLiteral("is being copied"));
  EXPECT_TRUE(Child<QWidget>(&Window, "rgAction")->isVisible());

  // Pause disables Cancel until the run goes on.
  Click(&Window, "PauseBtn");
  EXPECT_TRUE(Window.Paused());
  EXPECT_FALSE(Child<QWidget>(&Window, "Button")->isEnabled());
  Click(&Window, "PauseBtn");
  EXPECT_EQ(Requests(Progress), (std::vector<TProgressRequest>{prPause, prResume}));

  // Cancel asks; "No" lets the run go on, "Yes" ends it.
  OnNextModal([](QWidget *box) { Click(box, "btClose"); });
  Click(&Window, "Button");
  // The run is held while the question is open: prPause goes out first, and "No" follows it with
  // prResume. With "Yes" further down, prCancel takes the place of the resume.
  EXPECT_EQ(Requests(Progress), (std::vector<TProgressRequest>{prPause, prResume}));
  EXPECT_FALSE(Window.Stopped());
  OnNextModal([](QWidget *box) { Click(box, "btCenter"); });
  Click(&Window, "Button");
  EXPECT_EQ(Requests(Progress), (std::vector<TProgressRequest>{prPause, prCancel}));
  EXPECT_TRUE(Window.Stopped());

  // The cancelled run's end box waits for the user; "Log" ends it.
  Progress.Close();
  std::future<int> result = EndBoxFromRunThread(Progress, psCancel, 0);
  // The box is requested in the run's thread but opens in this one, so events must be pumped
  // before the window can reach its end state.
  ASSERT_TRUE(PumpUntil([&] { return Window.InEndState(); }));
  EXPECT_TRUE(Child<QWidget>(&Window, "ViewLog")->isVisible());
  EXPECT_TRUE(Child<QWidget>(&Window, "cbRepeat")->isVisible());
  EXPECT_FALSE(Child<QWidget>(&Window, "PauseBtn")->isVisible());
  // The property holds the complete text even if the label shows a shortened one.
  EXPECT_EQ(Child<QLabel>(&Window, "StatusLabel1")->property("fullText").toString(),
            QStringLiteral("3 files copied"));
  Click(&Window, "ViewLog");
  // 7 for the cancelled run plus 256 for the log.
  EXPECT_EQ(Wait(result), 7 + 256);
  EXPECT_FALSE(Window.isVisible());
}

// A run the person minimised ends in an end box that shows itself: the
// run never waits for a box nobody sees.
TEST_F(ProgressWindowTest, AMinimisedRunShowsItsEndBox) {
  Progress.ShowProgress(Start({poBackup, poMinimize}));
  Window.Refresh();
  Click(&Window, "MinimizeBtn");
  EXPECT_TRUE(Window.isMinimized());
  EXPECT_EQ(Requests(Progress), std::vector<TProgressRequest>{prMinimize});
  Progress.Close();
  std::future<int> result = EndBoxFromRunThread(Progress, psError, 0);
  ASSERT_TRUE(PumpUntil([&] { return Window.InEndState(); }));
  EXPECT_FALSE(Window.isMinimized());
  EXPECT_TRUE(Window.isVisible());
  // Answers the box so that the run's thread can return.
  Click(&Window, "Button");
  (void)Wait(result);
}

TEST_F(ProgressWindowTest, EndBoxCountsDownAndTakesTheChosenAction) {
  Progress.ShowProgress(Start({poBackup, poAction}));
  // A first run counts its total as it goes: what it found, and a bar that
  // runs without a share, until its end.
  Progress.SetTotalAmount(QStringLiteral("14,100 files"), true);
  Progress.UpdateTotalProgress(99);
  Window.Refresh();
  EXPECT_EQ(Child<QLabel>(&Window, "TotalPercentLabel")->text(),
            QStringLiteral("14,100 files found"));
  EXPECT_EQ(Child<TNewProgressBar>(&Window, "GesamtBalken")->Style(), npsContinuous);
  Click(&Window, "rbAction1"); // shut down afterwards
  std::future<int> result = EndBoxFromRunThread(Progress, psOK, 0);
  ASSERT_TRUE(PumpUntil([&] { return Window.InEndState(); }));
  auto *done = Child<QAbstractButton>(&Window, "Button");
  EXPECT_EQ(done->text(), QStringLiteral("Done (7 s)"))
      << "the program's wait time for a chosen action";
  EXPECT_TRUE(Child<QWidget>(&Window, "ViewLog")->isVisible()) << "its log, also while it counts";
  EXPECT_EQ(Child<TNewProgressBar>(&Window, "GesamtBalken")->Position(), 100);
  EXPECT_EQ(Child<TNewProgressBar>(&Window, "GesamtBalken")->Style(), npsNormal);
  // The ticks are made by hand instead of waiting for real seconds: 7 - 6 leaves 1, and the
  // seventh tick ends the box as "Done" would.
  for (int i = 0; i < 6; ++i)
    Window.CountDownTick();
  EXPECT_EQ(done->text(), QStringLiteral("Done (1 s)"));
  Window.CountDownTick();
  // 8 + 1 for the chosen action 1, without the log.
  EXPECT_EQ(Wait(result), 9);
}

// An end box with no place of its own yet opens centred on the window it
// belongs to, or on the screen when it has none; opened again it comes back
// where it was. Its count-down stays the program's.
TEST(ProgressWindowPlace, TheEndBoxOpensCentredOnItsParentOrTheScreen) {
  // This test builds its own windows and does not use the fixture, so it saves the context here
  // and restores it at the end.
  const TProgramContext saved = ProgramContext();
  ProgramContext().StatusWaitTime = 7;
  ProgramContext().ProgSettings.ViewSettings.PlaySound = false;
  QWidget parent;
  parent.setGeometry(260, 140, 720, 480);
  parent.show();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const bool withParent : {true, false}) {
    SCOPED_TRACE(withParent ? "on its parent" : "on the screen");
    TRunProgress progress;
    TZeigFortschritt window(withParent ? &parent : nullptr);
    window.Attach(&progress);
    QPoint first;
    // The same window object is opened twice. The first time it has to be centred, the second time
    // it has to return to the position noted from the first.
    for (int opening = 1; opening <= 2; ++opening) {
      SCOPED_TRACE(opening);
      progress.ShowProgress(Start({poBackup}));
      progress.Close();
      // No action is chosen, so the 5 s given here count and not the program's 7.
      std::future<int> result = EndBoxFromRunThread(progress, psOK, 5);
      ASSERT_TRUE(PumpUntil([&] { return window.InEndState(); }));
      EXPECT_EQ(Child<QAbstractButton>(&window, "Button")->text(), QStringLiteral("Done (5 s)"));
      const QPoint centre = window.frameGeometry().center();
      if (opening == 1) {
        const QPoint expected = withParent ? parent.frameGeometry().center() : screen.center();
        // The length is the sum of both offsets, so one pixel of rounding in each direction still
        // passes.
        EXPECT_LE((centre - expected).manhattanLength(), 2)
            << centre.x() << "," << centre.y() << " instead of " << expected.x() << ","
            << expected.y();
        first = window.pos();
      } else {
        EXPECT_EQ(window.pos(), first) << "not where it was";
      }
      Click(&window, "Button");
      (void)Wait(result);
    }
    // The model goes away with this round of the loop, so the window is detached first.
    window.Attach(nullptr);
  }
  ProgramContext() = saved;
}

// A run that ends before the window looked at it still names itself in the
// caption of its end box.
TEST_F(ProgressWindowTest, AFastRunsEndBoxNamesTheRun) {
  Progress.ShowProgress(Start({poBackup}));
  // There is no Refresh between start and close on purpose: the window has to take the title from
  // the model when the box opens.
  Progress.Close();
  std::future<int> result = EndBoxFromRunThread(Progress, psError, 0);
  ASSERT_TRUE(PumpUntil([&] { return Window.InEndState(); }));
  EXPECT_TRUE(Window.windowTitle().endsWith(QStringLiteral(" => Daily")))
      << qPrintable(Window.windowTitle());
  Click(&Window, "Button");
  (void)Wait(result);
}

// The command line's "status" behind: the end box waits without taking the
// focus from the window the person works in, which stays active.
TEST_F(ProgressWindowTest, StatusStyleBehindLeavesTheActiveWindowInFront) {
  for (const TStatusStyle style : {ssDefault, ssNormal, ssOnTop, ssBehind}) {
    Window.SetStatusStyle(style, true);
    EXPECT_EQ(Window.Behind(), style == ssBehind) << style;
  }
  Window.SetStatusStyle(ssBehind, true);
  Progress.ShowProgress(Start({poBackup}));
  // Brings the window up before the other one, so that the end box later appears in a window
  // already on screen.
  Window.Refresh();
  EXPECT_TRUE(Window.isVisible());
  // The person works in another window meanwhile.
  QWidget work;
  work.setWindowTitle(QStringLiteral("the person's window"));
  work.show();
  work.activateWindow();
  // Activation arrives as an event, so it is awaited before the box is requested. Without this the
  // final check could compare against a window that was not active yet.
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &work; }));
  std::future<int> result = EndBoxFromRunThread(Progress, psError, 0);
  ASSERT_TRUE(PumpUntil([&] { return Window.InEndState(); }));
  // Gives an activation caused by the end box time to arrive before the active window is compared.
  Pump();
  EXPECT_EQ(QApplication::activeWindow(), &work);
  Click(&Window, "Button");
  (void)Wait(result);
  Window.SetStatusStyle(ssDefault, false);
}

TEST_F(ProgressWindowTest, RepeatAndKeyboard) {
  Progress.ShowProgress(Start({poBackup}));
  Window.Refresh();
  std::future<int> result = EndBoxFromRunThread(Progress, psError, 0);
  ASSERT_TRUE(PumpUntil([&] { return Window.InEndState(); }));
  Child<QCheckBox>(&Window, "cbRepeat")->setChecked(true);
  // Return answers the box like "Done" and keeps the ticked "Repeat", hence 13.
  QTest::keyClick(&Window, Qt::Key_Return);
  EXPECT_EQ(Wait(result), 13);

  // A quiet run shows nothing; its end box with a negative wait returns at once.
  TProgressStart quiet = Start({poBackup});
  quiet.Quiet = true;
  Progress.ShowProgress(quiet);
  Window.Refresh();
  EXPECT_FALSE(Window.isVisible());
  // With -1 no window is planned, so the answer is the plain 1 of psOK with nobody clicking.
  std::future<int> none = EndBoxFromRunThread(Progress, psOK, -1);
  EXPECT_EQ(Wait(none), 1);
}

// A termination request ends the waiting end box without what was chosen
// in it (a shut-down, "Repeat", the log), and a later end box does not wait.
TEST_F(ProgressWindowTest, DismissedEndBoxesAnswerWithoutTheirChoices) {
  Progress.ShowProgress(Start({poBackup, poAction}));
  Window.Refresh();
  Click(&Window, "rbAction1"); // shut down afterwards
  std::future<int> result = EndBoxFromRunThread(Progress, psError, 0);
  ASSERT_TRUE(PumpUntil([&] { return Window.InEndState(); }));
  Child<QCheckBox>(&Window, "cbRepeat")->setChecked(true);
  Window.DismissEndBoxes();
  // The ticked "Repeat" would have given 13. A dismissed box falls back to the code of its kind
  // without choices, which is 1 for psError.
  EXPECT_EQ(Wait(result), 1);
  EXPECT_FALSE(Window.InEndState());

  Progress.ShowProgress(Start({poBackup}));
  Window.Refresh();
  // Nothing clicks here: the earlier dismissal still holds, so the box has to answer by itself.
  std::future<int> later = EndBoxFromRunThread(Progress, psCancel, 0);
  EXPECT_EQ(Wait(later), 7) << "a cancelled run's box, answered at once";
  EXPECT_FALSE(Window.InEndState());
}

TEST_F(ProgressWindowTest, AutomaticTasksCancelAllAndProgramsStopWaiting) {
  Progress.ShowProgress(Start({poBackup, poAutoTask}));
  Window.Refresh();
  // With poAutoTask the cancel question also offers to end the remaining tasks, and that answer is
  // sent as prCancelAll instead of prCancel.
  OnNextModal([](QWidget *box) { Click(box, "btn1"); }); // "Cancel all"
  Click(&Window, "Button");
  EXPECT_EQ(Requests(Progress), (std::vector<TProgressRequest>{prPause, prCancelAll}));

  // In lock status 2 the cancel button sends prEndProgramWait at once. No question opens, so no
  // answer is prepared for one. In status 1 neither button sends anything.
  Progress.SetLockStatus(2);
  Click(&Window, "Button");
  EXPECT_EQ(Requests(Progress), (std::vector<TProgressRequest>{prEndProgramWait}));
  Progress.SetLockStatus(1);
  Click(&Window, "Button");
  Click(&Window, "PauseBtn");
  EXPECT_TRUE(Requests(Progress).empty()) << "a prompt of the run is open";
  Progress.SetLockStatus(0);

  // A run closed without an end box closes the window.
  Progress.Close();
  Window.Refresh();
  EXPECT_FALSE(Window.isVisible());
}

TEST(ProgressWindowRun, ABackupRunShowsItsProgressInTheWindow) {
  TRunFixture fixture;
  fixture.AddSource(QStringLiteral("src"), {{QStringLiteral("a.txt"), QByteArray(5000, 'a')},
                                            {QStringLiteral("sub/b.txt"), QByteArray("b")}});
  TWindowInteraction windows;
  TScopedInteraction scoped(windows);
  TZeigFortschritt window;
  // When the run starts its source folder, the window shows the running run.
  bool shownWhileRunning = false;
  QString runningTitle;
  // The callback comes from the run's thread, and widgets may be touched in the window's thread
  // alone, so the look at the window is passed over there.
  fixture.Host.OnProgressInfo = [&](const QString &) {
    RunInWindowThread(&window, [&] {
      window.Refresh();
      shownWhileRunning = window.isVisible() && !window.InEndState();
      runningTitle = window.windowTitle();
    });
  };
  std::future<TJobResult> job = std::async(std::launch::async, [&] {
    // The model belongs to the run and exists no longer than the run does, so the window is
    // attached from inside, once the run hands itself over.
    return fixture.Run(iaPrompt, [&](TBackupRun &run) {
      RunInWindowThread(&window, [&] { window.Attach(&run.RunProgress()); });
    });
  });
  // The end box waits for "Done".
  ASSERT_TRUE(PumpUntil([&] { return window.InEndState(); }, 60000));
  EXPECT_TRUE(shownWhileRunning);
  EXPECT_TRUE(runningTitle.contains(QStringLiteral(" => "))) << qPrintable(runningTitle);
  EXPECT_EQ(Child<QAbstractButton>(&window, "Button")->text(), QStringLiteral("Done"));
  EXPECT_FALSE(Child<QLabel>(&window, "StatusLabel1")->text().isEmpty());
  Click(&window, "Button");
  ASSERT_TRUE(PumpUntil(
      [&] { return job.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
  const TJobResult result = job.get();
  // Nothing here calls Attach(nullptr): the model has to detach itself when the run is destroyed,
  // or the window would keep a dangling pointer.
  EXPECT_EQ(window.Progress(), nullptr) << "the run's model let go of the window when it went";
  EXPECT_EQ(result.ExitCode, 0) << qPrintable(result.Log);
  // The file is stored under the destination at its full source path, as an archive of its own
  // with ".zip" appended.
  EXPECT_TRUE(QFileInfo::exists(fixture.Dest() + fixture.Tree.Path(QStringLiteral("src/a.txt")) +
                                QStringLiteral(".zip")));
  EXPECT_FALSE(window.isVisible());
}
