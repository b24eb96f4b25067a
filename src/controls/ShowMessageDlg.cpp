/*
 * Builds a modal message box from a kind, a default button and a message, and hands back the mr
 * code it ended with. The free functions at the top decide buttons, title, delay and timeout
 * answer without touching a widget, so the same rules also serve runs that cannot show windows.
 * ShowMsgDialogEx is the gate for the convenience functions: it either answers from the setup
 * alone or runs a TShowMsgDialog, whose Execute applies the setup, places the box and blocks in
 * exec. Clicks, keys, the timer and closing the window end in done, which supplies that result.
 */
#include "controls/ShowMessageDlg.h"

#include "foundation/ProgramContext.h"

#include "controls/ImageLoader.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// The caption is translated here through DlgText, while the glyph stays an icon name that Setup
// turns into a picture later.
TMsgButtonSetup Button(const char *caption, const char *glyph, int result, bool isDefault) {
  return TMsgButtonSetup{true, DlgText(caption), QString::fromLatin1(glyph), result, isDefault};
}

// The icon name is the key for the title, so kinds sharing an icon share a title: confirm error
// and confirm retry both read "Error". An empty icon gives an empty title.
QString StandardCaption(const QString &icon) {
  if (icon == QLatin1String("warning"))
    return DlgText("Warning");
  if (icon == QLatin1String("error"))
    return DlgText("Error");
  if (icon == QLatin1String("info-blue"))
    return DlgText("Information");
  if (icon == QLatin1String("query-green"))
    return DlgText("Confirm");
  return QString();
}

} // namespace

TMsgBoxSetup MsgBoxSetup(TMsgDialogType type, TMsgDlgBtn def) {
  TMsgBoxSetup s;
  // The lone Close button is the default whatever def says, so callers may pass any value for
  // information, warning and error boxes.
  const auto close = [&] { return Button("&Close", "close", mrCancel, true); };
  const auto cancel = [&] { return Button("Cancel", "cancel", mrCancel, def == mbCancel); };
  switch (type) {
  case mdtInformation:
    s.Icon = QStringLiteral("info-blue");
    s.Close = close();
    break;
  case mdtWarning:
    s.Icon = QStringLiteral("warning");
    s.Close = close();
    break;
  case mdtError:
    s.Icon = QStringLiteral("error");
    s.Close = close();
    break;
  case mdtConfirm:
    s.Icon = QStringLiteral("query-green");
    s.Center = Button("&Yes", "ok", mrYes, def == mbYes);
    s.Close = Button("&No", "error", mrNo, def == mbNo);
    break;
  case mdtConfirmError:
    s.Icon = QStringLiteral("error");
    // "Yes" answers mrOk here, not mrYes, yet it is still mbYes that makes it the default;
    // ConfirmErrorDialogAt compares with mrOk accordingly.
    s.Center = Button("&Yes", "ok", mrOk, def == mbYes);
    s.Close = cancel();
    break;
  case mdtConfirmRetry:
    s.Icon = QStringLiteral("error");
    s.Center = Button("&Retry", "arrow-rev-green", mrRetry, def == mbRetry);
    s.Close = cancel();
    break;
  case mdtConfirmCancel:
    s.Icon = QStringLiteral("query-green");
    s.Center = Button("&Yes", "ok", mrYes, def == mbYes);
    s.Close = cancel();
    break;
  case mdtConfirmYesNo:
    s.Icon = QStringLiteral("query-green");
    s.Left = Button("&Yes", "ok", mrYes, def == mbYes);
    s.Center = Button("&No", "error", mrNo, def == mbNo);
    s.Close = cancel();
    break;
  case mdtCustom:
    break;
  }
  s.StandardCaption = StandardCaption(s.Icon);
  return s;
}

// Only the first bar separates: "A|b|c" gives caption "A" and text "b|c", and "|b" gives an empty
// caption. The outputs are written while message is still being read, so neither may be the same
// string as message.
void SplitMessage(const QString &message, QString &caption, QString &text) {
  const qsizetype bar = message.indexOf(u'|');
  if (bar < 0) {
    caption.clear();
    text = message;
  } else {
    caption = message.left(bar);
    text = message.mid(bar + 1);
  }
}

// An explicit delay counts in seconds, so 5 gives 5000. A custom box with delay 0 is timed by its
// length: 10 characters give 2000 + 120 * 10 = 3200 ms.
int MsgBoxTimerInterval(TMsgDialogType type, int delaySeconds, const QString &text) {
  if (type != mdtCustom && delaySeconds <= 0)
    return 0;
  if (delaySeconds != 0)
    return delaySeconds * 1000;
  return 2000 + 120 * int(text.size());
}

// A confirm box with default mbNo yields mrNo; with mbRetry, which names neither of its buttons,
// the loop finds nothing and the answer is mrCancel.
int TimedOutResult(const TMsgBoxSetup &setup) {
  for (const TMsgButtonSetup *b : {&setup.Left, &setup.Center, &setup.Close})
    if (b->Visible && b->Default)
      return b->Result;
  return mrCancel;
}

bool CanShowWindows() {
  // The cast gives null both for a plain QCoreApplication and when no application object exists
  // yet.
  return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// ---- TShowMsgDialog ---------------------------------------------------------------------

TShowMsgDialog::TShowMsgDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("ShowMsgDialog"));
  setWindowFlag(Qt::Tool);
  SetHintKey(false);
  FIcon = MakeIconLabel(this, QString(), 36);
  FInfo = new QLabel(this);
  FInfo->setObjectName(QStringLiteral("stInfo"));
  FInfo->setTextFormat(Qt::PlainText);
  // The text can be selected and copied with the mouse; it takes the keyboard
  // (and shows a caret) only for a screen reader, which reads it from there.
  const bool reader = ProgramContext().ScreenReaderActive;
  FInfo->setTextInteractionFlags(reader ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                        : Qt::TextSelectableByMouse);
  FInfo->setFocusPolicy(reader ? Qt::StrongFocus : Qt::NoFocus);
  FInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  FButtons = new QDialogButtonBox(this);
  FLeft = AddDialogButton(FButtons, QStringLiteral("btLeft"), QString(), QString(),
                          QDialogButtonBox::YesRole);
  FCenter = AddDialogButton(FButtons, QStringLiteral("btCenter"), QString(), QString(),
                            QDialogButtonBox::NoRole);
  FClose = AddDialogButton(FButtons, QStringLiteral("btClose"), QString(), QString(),
                           QDialogButtonBox::RejectRole);
  // The result is read from the button at the moment of the click, so these connections are made
  // once and Setup can give the buttons new meanings for each run.
  for (TKvButton *b : {FLeft, FCenter, FClose})
    connect(b, &QPushButton::clicked, this, [this, b] { done(b->property("result").toInt()); });

  FTimer = new QTimer(this);
  FTimer->setObjectName(QStringLiteral("Timer"));
  FTimer->setSingleShot(true);
  // Only a starting value; Execute sets the real interval before it starts the timer.
  FTimer->setInterval(5000);
  connect(FTimer, &QTimer::timeout, this, &TShowMsgDialog::TimerExpired);

  auto *top = new QHBoxLayout;
  top->addWidget(FIcon);
  top->addWidget(FInfo, 1);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(FButtons);
  // Ties the window to the layout's size hint, so it follows the text and buttons and the user
  // cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TShowMsgDialog::Setup(const TMsgBoxSetup &setup) {
  // Kept because Execute still needs the standard caption and TimerExpired the default button
  // after this method has returned.
  FSetup = setup;
  const auto apply = [this](TKvButton *button, const TMsgButtonSetup &s,
                            QDialogButtonBox::ButtonRole role) {
    button->setText(s.Caption);
    button->setIcon(s.Glyph.isEmpty() ? QIcon() : DialogIcon(s.Glyph));
    button->setProperty("result", s.Result);
    button->setDefault(s.Visible && s.Default);
    // QDialog lets Enter press an auto-default button when there is no default one, which would
    // give an answer in a box meant to have none.
    button->setAutoDefault(false);
    ShowBoxButton(FButtons, button, role, s.Visible);
  };
  const auto roleOf = [](int result) {
    switch (result) {
    case mrYes:
    case mrOk:
      return QDialogButtonBox::YesRole;
    case mrNo:
      return QDialogButtonBox::NoRole;
    case mrRetry:
      // Not AcceptRole: a button box makes its first accepting button the
      // default when none is, and a box may have none.
      return QDialogButtonBox::YesRole;
    default:
      return QDialogButtonBox::RejectRole;
    }
  };
  apply(FLeft, setup.Left, roleOf(setup.Left.Result));
  apply(FCenter, setup.Center, roleOf(setup.Center.Result));
  // The role stays RejectRole even where this button is "No". A click then returns mrNo, while
  // Escape goes through reject and returns mrCancel.
  apply(FClose, setup.Close, QDialogButtonBox::RejectRole);
  // Each kind that has buttons at all has Close, so this one flag decides whether the whole row is
  // shown.
  FButtons->setVisible(setup.Close.Visible);
  if (setup.Icon.isEmpty()) {
    FIcon->hide();
  } else {
    const int size = 36;
    FIcon->setPixmap(DialogIcon(setup.Icon).pixmap(size, size));
    FIcon->show();
  }
}

int TShowMsgDialog::Execute(QPoint pos, const QString &hint, int delay, TMsgDialogType type,
                            TMsgDlgBtn defaultButton, TDefaultMonitor monitor) {
  if (hint.isEmpty())
    return 0;
  // Must come before the title is set below, which falls back on FSetup.StandardCaption.
  Setup(MsgBoxSetup(type, defaultButton));
  QString caption, text;
  SplitMessage(hint, caption, text);
  FDlgType = type;
  FRunTimer = type == mdtCustom || delay > 0;
  // Measured on the text without its caption, so a title does not lengthen a custom box's stay.
  // For a box that waits the interval is 0, but its timer is not started.
  FTimer->setInterval(MsgBoxTimerInterval(type, delay, text));
  setWindowTitle(caption.isEmpty() ? FSetup.StandardCaption : caption);

  // Long lines wrap at two thirds of the screen's width.
  FInfo->setText(text);
  const QScreen *scr = screen();
  const int maxWidth = scr ? scr->availableGeometry().width() * 2 / 3 : 800;
  const bool wrap = GetMaxTextWidth(text, FInfo->font()) > maxWidth;
  FInfo->setWordWrap(wrap);
  // A wrapping label would otherwise settle for a narrower column; on a 1920 pixel wide screen it
  // gets 1280. The 0 removes a width left by an earlier run of the same dialog.
  FInfo->setMinimumWidth(wrap ? maxWidth : 0);
  FInfo->setFocus();

  QPoint place = pos;
  if (pos == MainFormCenterPos && monitor == dmActiveForm && QApplication::activeWindow() &&
      QApplication::activeWindow() != this) {
    // The box has not been laid out for this text yet, so its size must be settled before half of
    // it is subtracted. An active window centred on (500, 400) puts a 300 x 200 box at (350, 300).
    adjustSize();
    place = QApplication::activeWindow()->frameGeometry().center() -
            QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2);
  }
  PlaceAt(place);
  if (FRunTimer)
    FTimer->start();
  const int result = exec();
  // After an answer by hand the timer may still be running, and its timeout would call done on a
  // box already closed.
  FTimer->stop();
  return result;
}

void TShowMsgDialog::TimerExpired() {
  done(TimedOutResult(FSetup));
}

void TShowMsgDialog::keyPressEvent(QKeyEvent *event) {
  const int key = event->key();
  const bool modifierOnly =
      key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta;
  // F11 closes any kind of box. In a self-closing one a modifier pressed alone is ignored, as it
  // is usually the start of a key combination.
  if (key == Qt::Key_F11 || (FRunTimer && !modifierOnly)) {
    done(mrCancel);
    return;
  }
  TKlDialog::keyPressEvent(event);
}

// Escape and the title bar's close button arrive here. QDialog's own version would end with 0,
// which here stands for an empty message that was not shown.
void TShowMsgDialog::reject() {
  done(mrCancel);
}

// ---- Functions --------------------------------------------------------------------------------

int ShowMsgDialogEx(QPoint pos, const QString &msg, int delay, TMsgDialogType type,
                    TMsgDlgBtn defaultButton, TDefaultMonitor monitor) {
  if (msg.isEmpty())
    return 0;
  // No dialog may be built without a QApplication. The answer follows the caller's default: a
  // confirm box with mbNo returns mrNo, so ConfirmDialog yields False.
  if (!CanShowWindows())
    return TimedOutResult(MsgBoxSetup(type, defaultButton));
  TShowMsgDialog dialog;
  return dialog.Execute(pos, msg, delay, type, defaultButton, monitor);
}

int MessageDialog(const QString &msg, TMsgDialogType type) {
  return ShowMsgDialogEx(MainFormCenterPos, msg, 0, type, mbYes, dmActiveForm);
}

int ErrorDialog(const QString &msg, int delay) {
  return ShowMsgDialogEx(MainFormCenterPos, msg, delay, mdtError, mbYes, dmActiveForm);
}

int ErrorDialogAt(QPoint pos, const QString &msg, TDefaultMonitor monitor) {
  return ShowMsgDialogEx(pos, msg, 0, mdtError, mbCancel, monitor);
}

int InfoDialog(const QString &msg, int delay) {
  return ShowMsgDialogEx(MainFormCenterPos, msg, delay, mdtInformation, mbYes, dmActiveForm);
}

int InfoDialogAt(QPoint pos, const QString &msg, TDefaultMonitor monitor) {
  return ShowMsgDialogEx(pos, msg, 0, mdtInformation, mbCancel, monitor);
}

bool ConfirmDialog(const QString &msg, TMsgDlgBtn defaultButton) {
  return ShowMsgDialogEx(MainFormCenterPos, msg, 0, mdtConfirm, defaultButton, dmActiveForm) ==
         mrYes;
}

bool ConfirmDialogAt(QPoint pos, const QString &msg, TMsgDlgBtn defaultButton,
                     TDefaultMonitor monitor) {
  return ShowMsgDialogEx(pos, msg, 0, mdtConfirm, defaultButton, monitor) == mrYes;
}

// Only mrCancel counts as True. An empty message (0) or an unattended run (default "Yes") gives
// False, meaning go on.
bool ConfirmCancelDialog(const QString &msg) {
  return ShowMsgDialogEx(MainFormCenterPos, msg, 0, mdtConfirmCancel, mbYes, dmActiveForm) ==
         mrCancel;
}

bool ConfirmErrorDialogAt(QPoint pos, const QString &msg, TMsgDlgBtn defaultButton,
                          TDefaultMonitor monitor) {
  return ShowMsgDialogEx(pos, msg, 0, mdtConfirmError, defaultButton, monitor) == mrOk;
}

// mbYes names no button of the retry box, so it has no default: Enter does nothing and an
// unattended run gets False. RetryDialogAt with its own default mbRetry gets True there.
bool RetryDialog(const QString &msg) {
  return ShowMsgDialogEx(MainFormCenterPos, msg, 0, mdtConfirmRetry, mbYes, dmActiveForm) ==
         mrRetry;
}

bool RetryDialogAt(QPoint pos, const QString &msg, TMsgDlgBtn defaultButton,
                   TDefaultMonitor monitor) {
  return ShowMsgDialogEx(pos, msg, 0, mdtConfirmRetry, defaultButton, monitor) == mrRetry;
}

// The code is passed on as it is, so an empty message returns 0, which is none of the three
// answers.
int YesNoCancelDialogAt(QPoint pos, const QString &msg, TMsgDlgBtn defaultButton,
                        TDefaultMonitor monitor) {
  return ShowMsgDialogEx(pos, msg, 0, mdtConfirmYesNo, defaultButton, monitor);
}

} // namespace kelbrin
