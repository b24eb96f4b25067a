#pragma once
// The suite's message box: messages, questions and errors of every program.
// A message "caption|text" puts the part before the first "|" into the title
// bar; without one the title is the standard caption of the kind of box.
//
// Buttons by kind (btLeft, btCenter, btClose; btClose always answers Escape
// with mrCancel):
//   information, warning, error  "Close"
//   confirm             "Yes" (mrYes)      "No" (mrNo)
//   confirm error       "Yes" (mrOk)       "Cancel"
//   confirm retry       "Retry" (mrRetry)  "Cancel"
//   confirm cancel      "Yes" (mrYes)      "Cancel"
//   yes, no or cancel   "Yes" "No" "Cancel"
//   custom              no button, no icon, no title: a hint that closes itself
// The default button is the one named by the caller's default; a default
// that matches none of the buttons leaves the box without one (Enter then
// does nothing).
//
// A box with a delay closes itself after that many seconds (a custom box
// after 2 s + 120 ms per character); it then answers with its default
// button's result, so a question never gets an answer the user would not
// have got by pressing Enter, and mrCancel without a default button. Any key
// closes a self-closing box at once with mrCancel.
//
// Without a window system (QCoreApplication only: unattended runs) nothing
// is shown and the answer is the one the box gives when it closes by itself.
//
// Window thread only; run threads ask through the interaction object.

#include "controls/DialogBase.h"
#include "controls/WinUtils.h"
#include "foundation/Interaction.h"

#include <QTimer>

class QLabel;

namespace kelbrin {

enum TMsgDialogType : int {
  mdtInformation,
  mdtWarning,
  mdtError,
  mdtConfirm,
  mdtConfirmError,
  mdtConfirmRetry,
  mdtConfirmCancel,
  mdtConfirmYesNo,
  mdtCustom
};

enum TMsgDlgBtn : int {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};
using TMsgDlgButtons = TSmallSet<TMsgDlgBtn>;

// The monitor a box opens on when it is centred.
enum TDefaultMonitor : int { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };

struct TMsgButtonSetup {
  bool Visible = false;
  QString Caption;
  QString Glyph; // icon name of the group "dialogs"
  int Result = mrCancel;
  bool Default = false;
};

// Icon, title and buttons of a kind of box.
struct TMsgBoxSetup {
  QString Icon; // empty: none
  QString StandardCaption;
  TMsgButtonSetup Left, Center, Close;
};
TMsgBoxSetup MsgBoxSetup(TMsgDialogType type, TMsgDlgBtn defaultButton);
// Splits "caption|text" at the first "|"; without one caption is empty.
void SplitMessage(const QString &message, QString &caption, QString &text);
// Milliseconds until the box closes by itself; 0 = it waits for the user.
int MsgBoxTimerInterval(TMsgDialogType type, int delaySeconds, const QString &text);
// The answer of a box that closed by itself.
int TimedOutResult(const TMsgBoxSetup &setup);

class TShowMsgDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TShowMsgDialog(QWidget *parent = nullptr);

  // Shows the box modally; 0 (nothing shown) for an empty hint.
  int Execute(QPoint pos, const QString &hint, int delay, TMsgDialogType type,
              TMsgDlgBtn defaultButton, TDefaultMonitor monitor);
  // What the timer does when it runs out (tests call it directly).
  void TimerExpired();
  bool RunTimer() const { return FRunTimer; }
  int TimerInterval() const { return FTimer->interval(); }

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void reject() override;

private:
  void Setup(const TMsgBoxSetup &setup);

  QLabel *FIcon;
  QLabel *FInfo;
  TKvButton *FLeft;
  TKvButton *FCenter;
  TKvButton *FClose;
  QDialogButtonBox *FButtons;
  QTimer *FTimer;
  TMsgBoxSetup FSetup;
  bool FRunTimer = false;
  TMsgDialogType FDlgType = mdtInformation;
};

int ShowMsgDialogEx(QPoint pos, const QString &msg, int delay, TMsgDialogType type,
                    TMsgDlgBtn defaultButton, TDefaultMonitor monitor);

int MessageDialog(const QString &msg, TMsgDialogType type);
int ErrorDialog(const QString &msg, int delay = 0);
int ErrorDialogAt(QPoint pos, const QString &msg, TDefaultMonitor monitor = dmActiveForm);
int InfoDialog(const QString &msg, int delay = 0);
int InfoDialogAt(QPoint pos, const QString &msg, TDefaultMonitor monitor = dmActiveForm);
// defaultButton is what Enter answers: mbNo for a question whose "Yes"
// deletes, removes, replaces or resets, so that Enter loses nothing.
bool ConfirmDialog(const QString &msg, TMsgDlgBtn defaultButton = mbYes);
bool ConfirmDialogAt(QPoint pos, const QString &msg, TMsgDlgBtn defaultButton = mbYes,
                     TDefaultMonitor monitor = dmActiveForm);
// True when the user chose "Cancel" or closed the box.
bool ConfirmCancelDialog(const QString &msg);
// True for "Yes" (mrOk).
bool ConfirmErrorDialogAt(QPoint pos, const QString &msg, TMsgDlgBtn defaultButton = mbYes,
                          TDefaultMonitor monitor = dmActiveForm);
bool RetryDialog(const QString &msg);
bool RetryDialogAt(QPoint pos, const QString &msg, TMsgDlgBtn defaultButton = mbRetry,
                   TDefaultMonitor monitor = dmActiveForm);
// mrYes, mrNo or mrCancel.
int YesNoCancelDialogAt(QPoint pos, const QString &msg, TMsgDlgBtn defaultButton = mbYes,
                        TDefaultMonitor monitor = dmActiveForm);

// True when boxes can be shown (a QApplication with a window system).
bool CanShowWindows();

} // namespace kelbrin
