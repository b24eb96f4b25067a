// The suite's message boxes: buttons and defaults by kind, captions, answers
// of Escape and of boxes that close by themselves.

#include "WindowTestSupport.h"
#include "controls/MsgDialogs.h"
#include "controls/ShowMessageDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTest>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Which button of a box is the default: 'L', 'C', 'X' (btClose) or '-'.
char DefaultOf(const TMsgBoxSetup &s) {
  // Visible is tested along with Default, so a hidden button that carries the default mark does
  // not count.
  if (s.Left.Visible && s.Left.Default)
    return 'L';
  if (s.Center.Visible && s.Center.Default)
    return 'C';
  if (s.Close.Visible && s.Close.Default)
    return 'X';
  return '-';
}

} // namespace

// Each row gives a kind and a requested default, and expects the buttons shown, their results, the
// default and the icon.
TEST(MessageBox, ButtonsAndDefaultsByKind) {
  struct TRow {
    TMsgDialogType Type;
    TMsgDlgBtn Default;
    bool Left, Center, Close;
    // These are compared only where the button is visible. In rows without that button the value
    // is a filler.
    int CenterResult, CloseResult;
    char DefaultButton;
    const char *Icon;
  };
  // A box with Close alone makes it the default even when mbYes is requested. The same mbNo lands
  // on different buttons: in mdtConfirm Close answers mrNo, giving 'X', while in mdtConfirmYesNo
  // the center button answers mrNo, giving 'C'.
  const TRow rows[] = {
      {mdtInformation, mbYes, false, false, true, mrCancel, mrCancel, 'X', "info-blue"},
      {mdtError, mbYes, false, false, true, mrCancel, mrCancel, 'X', "error"},
      {mdtConfirm, mbYes, false, true, true, mrYes, mrNo, 'C', "query-green"},
      {mdtConfirm, mbNo, false, true, true, mrYes, mrNo, 'X', "query-green"},
      {mdtConfirmError, mbYes, false, true, true, mrOk, mrCancel, 'C', "error"},
      // The default of RetryDialog matches none of its buttons: none is default.
      {mdtConfirmRetry, mbYes, false, true, true, mrRetry, mrCancel, '-', "error"},
      {mdtConfirmCancel, mbCancel, false, true, true, mrYes, mrCancel, 'X', "query-green"},
      {mdtConfirmYesNo, mbNo, true, true, true, mrNo, mrCancel, 'C', "query-green"},
      {mdtCustom, mbYes, false, false, false, mrCancel, mrCancel, '-', ""},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(int(r.Type));
    const TMsgBoxSetup s = MsgBoxSetup(r.Type, r.Default);
    EXPECT_EQ(s.Left.Visible, r.Left);
    EXPECT_EQ(s.Center.Visible, r.Center);
    EXPECT_EQ(s.Close.Visible, r.Close);
    if (r.Center) {
      EXPECT_EQ(s.Center.Result, r.CenterResult);
    }
    if (r.Close) {
      EXPECT_EQ(s.Close.Result, r.CloseResult);
    }
    EXPECT_EQ(DefaultOf(s), r.DefaultButton);
    EXPECT_EQ(s.Icon, QLatin1String(r.Icon));
  }
}

TEST(MessageBox, CaptionIsSplitAtTheFirstBarOnly) {
  QString caption, text;
  SplitMessage(QStringLiteral("Title|line"), caption, text);
  EXPECT_EQ(caption, QStringLiteral("Title"));
  EXPECT_EQ(text, QStringLiteral("line"));
  SplitMessage(QStringLiteral("Title|a|b"), caption, text);
  EXPECT_EQ(text, QStringLiteral("a|b"));
  // The caption still holds "Title" from the calls before, so this also shows that a message
  // without a bar empties it.
  SplitMessage(QStringLiteral("no caption"), caption, text);
  EXPECT_TRUE(caption.isEmpty());
  EXPECT_EQ(text, QStringLiteral("no caption"));
}

TEST(MessageBox, SelfClosingBoxesAnswerWithTheirDefault) {
  // The delay is given in seconds and returned in milliseconds, so 5 becomes 5000. An error box
  // with 0 has no timer, whereas mdtCustom with 0 still gets a time of its own.
  EXPECT_EQ(MsgBoxTimerInterval(mdtError, 0, QStringLiteral("x")), 0) << "waits for the user";
  EXPECT_EQ(MsgBoxTimerInterval(mdtError, 5, QStringLiteral("x")), 5000);
  EXPECT_EQ(MsgBoxTimerInterval(mdtCustom, 0, QString(50, u'x')), 8000);
  EXPECT_EQ(TimedOutResult(MsgBoxSetup(mdtError, mbYes)), mrCancel);
  // A question whose default is "No" never times out as a yes or an OK.
  EXPECT_EQ(TimedOutResult(MsgBoxSetup(mdtConfirm, mbNo)), mrNo);
  EXPECT_EQ(TimedOutResult(MsgBoxSetup(mdtConfirmYesNo, mbCancel)), mrCancel);
  // The retry box has no default button, so the timeout falls back to the result of Close,
  // mrCancel.
  EXPECT_EQ(TimedOutResult(MsgBoxSetup(mdtConfirmRetry, mbYes)), mrCancel);
}

// A dialog call blocks until its box closes, so the handler that answers it has to be registered
// first. It runs while the box is open and must close it, or the call does not return.
TEST(MessageBox, ButtonsAndEscapeGiveTheirResults) {
  OnNextModal([](QWidget *box) {
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Question"));
    EXPECT_FALSE(Child<QWidget>(box, "btLeft")->isVisible()) << "only the buttons of the kind";
    EXPECT_EQ(Child<QLabel>(box, "stInfo")->text(), QStringLiteral("Go on?"));
    Click(box, "btCenter");
  });
  EXPECT_TRUE(ConfirmDialog(QStringLiteral("Question|Go on?")));

  // ConfirmCancelDialog returns true when the user cancels, the reverse of ConfirmDialog, where
  // true means yes.
  OnNextModal([](QWidget *box) { QTest::keyClick(box, Qt::Key_Escape); });
  EXPECT_TRUE(ConfirmCancelDialog(QStringLiteral("Stop?"))) << "Escape is Cancel";

  // The center button of this box is No. Its click gives mrNo although the default passed is
  // mbYes.
  OnNextModal([](QWidget *box) { Click(box, "btCenter"); });
  EXPECT_EQ(YesNoCancelDialogAt(QPoint(10, 10), QStringLiteral("Save?"), mbYes), mrNo);

  // Enter with no default button does nothing; Escape then cancels.
  OnNextModal([](QWidget *box) {
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(box->isVisible());
    QTest::keyClick(box, Qt::Key_Escape);
  });
  EXPECT_FALSE(RetryDialog(QStringLiteral("Retry?")));

  // Return presses the default button, here Close with the result mrNo, so the call yields false.
  OnNextModal([](QWidget *box) { QTest::keyClick(box, Qt::Key_Return); });
  EXPECT_FALSE(ConfirmDialogAt(QPoint(5, 5), QStringLiteral("Delete?"), mbNo))
      << "Enter takes the default No";
}

TEST(MessageBox, TimedErrorBoxClosesByTimerOrAnyKey) {
  // The interval is checked as a number and the expiry is called by hand, which spares the test a
  // wait of five seconds.
  OnNextModal([](QWidget *w) {
    auto *box = qobject_cast<TShowMsgDialog *>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->RunTimer());
    EXPECT_EQ(box->TimerInterval(), 5000);
    box->TimerExpired();
  });
  EXPECT_EQ(ErrorDialog(QStringLiteral("failed"), 5), mrCancel);

  // The key A belongs to no button, yet it closes this box, with the same answer as Close.
  OnNextModal([](QWidget *box) { QTest::keyClick(box, Qt::Key_A); });
  EXPECT_EQ(MessageDialog(QString(50, u'x'), mdtCustom), mrCancel);

  // No handler is registered here because no box opens. The result 0 tells this case from a box
  // that was answered.
  EXPECT_EQ(MessageDialog(QString(), mdtError), 0) << "an empty message shows nothing";
}

TEST(MessageBox, TimedStandardBoxAnswersWithItsDefaultButton) {
  OnNextModal([](QWidget *w) {
    auto *box = qobject_cast<TTimedMessageBox *>(w);
    ASSERT_NE(box, nullptr);
    // The last argument, 3, is in seconds and the child timer runs in milliseconds. TimeOut() is
    // then called directly instead of waiting.
    EXPECT_EQ(box->findChild<QTimer *>(QStringLiteral("tmDelay"))->interval(), 3000);
    box->TimeOut();
  });
  EXPECT_EQ(ShowMessageBox(QString(), QStringLiteral("Overwrite?"), mtConfirmation,
                           TMsgDlgButtons{mbYes, mbNo}, mbNo, ScreenCenterPos, 3),
            mrNo)
      << "never OK for a question whose safe answer is No";

  // Buttons are named by position from 0, so "mb0" is Yes, the first of the list. The click wins
  // over the default No that the timeout would give.
  OnNextModal([](QWidget *w) { Click(w, "mb0"); });
  EXPECT_EQ(ShowMessageBox(QString(), QStringLiteral("Overwrite?"), mtConfirmation,
                           TMsgDlgButtons{mbYes, mbNo}, mbNo, ScreenCenterPos, 3),
            mrYes)
      << "a click ends the wait with its button";

  // Without a stated default, Yes comes before No, OK before Yes and Retry before Cancel.
  EXPECT_EQ(DefaultButtonOf(TMsgDlgButtons{mbYes, mbNo}), mbYes);
  EXPECT_EQ(DefaultButtonOf(TMsgDlgButtons{mbOK, mbYes}), mbOK);
  EXPECT_EQ(DefaultButtonOf(TMsgDlgButtons{mbRetry, mbCancel}), mbRetry);
}
