/*
 * Builds a message box from a set of buttons, runs it modally and answers with a modal result.
 * ShowMessageBox first settles the answer for a timeout, then fills the box and connects the
 * buttons so that a click closes it with ModalResultOf. A timer can end it with the stored default
 * result instead. The shorter functions only supply defaults and end up in the same place.
 */
#include "controls/MsgDialogs.h"

#include "controls/ImageLoader.h"

#include <QAbstractButton>
#include <QTimer>

namespace kelbrin {

namespace {

// Chooses only the look and caption of a button; the answer comes from ModalResultOf. mbAll and
// mbYesToAll share one standard button.
QMessageBox::StandardButton StandardOf(TMsgDlgBtn b) {
  switch (b) {
  case mbYes:
    return QMessageBox::Yes;
  case mbNo:
    return QMessageBox::No;
  case mbOK:
    return QMessageBox::Ok;
  case mbCancel:
    return QMessageBox::Cancel;
  case mbAbort:
    return QMessageBox::Abort;
  case mbRetry:
    return QMessageBox::Retry;
  case mbIgnore:
    return QMessageBox::Ignore;
  case mbAll:
    return QMessageBox::YesToAll;
  case mbNoToAll:
    return QMessageBox::NoToAll;
  case mbYesToAll:
    return QMessageBox::YesToAll;
  case mbHelp:
    return QMessageBox::Help;
  case mbClose:
    return QMessageBox::Close;
  }
  return QMessageBox::NoButton;
}

} // namespace

// The "to all" answers collapse into plain Yes and No, so a caller cannot tell them apart by the
// result. mbCancel, mbClose and mbHelp fall through to mrCancel.
int ModalResultOf(TMsgDlgBtn button) {
  switch (button) {
  case mbYes:
  case mbYesToAll:
  case mbAll:
    return mrYes;
  case mbNo:
  case mbNoToAll:
    return mrNo;
  case mbOK:
    return mrOk;
  case mbAbort:
    return mrAbort;
  case mbRetry:
    return mrRetry;
  case mbIgnore:
    return mrIgnore;
  default:
    return mrCancel;
  }
}

// mbRetry comes back even when the set does not hold it; ShowMessageBox then times out with
// mrCancel and marks no default button.
TMsgDlgBtn DefaultButtonOf(TMsgDlgButtons buttons) {
  if (buttons.Contains(mbOK))
    return mbOK;
  if (buttons.Contains(mbYes))
    return mbYes;
  return mbRetry;
}

TTimedMessageBox::TTimedMessageBox(QWidget *parent) : QMessageBox(parent) {
  setObjectName(QStringLiteral("MessageBox"));
}

void TTimedMessageBox::TimeOut() {
  done(FDefaultResult);
}

int ShowMessageBox(const QString &caption, const QString &msg, TMsgDlgType type,
                   TMsgDlgButtons buttons, TMsgDlgBtn defaultButton, QPoint pos, int delay,
                   TDefaultMonitor) {
  // With Yes and No offered and mbNo as default this is mrNo; with mbOK as default, which is not
  // offered, it is mrCancel.
  const int timedOut = buttons.Contains(defaultButton) ? ModalResultOf(defaultButton) : mrCancel;
  if (!CanShowWindows())
    return timedOut;
  QString title, text;
  SplitMessage(msg, title, text);
  if (!caption.isEmpty())
    title = caption;
  TTimedMessageBox box;
  box.SetDefaultResult(timedOut);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  if (!title.isEmpty())
    box.setWindowTitle(title);
  const QString icon = MsgTypeIcon(type);
  if (!icon.isEmpty())
    box.setIconPixmap(DialogIcon(icon).pixmap(32, 32));
  // Relies on the enum values from mbYes to mbClose having no gaps.
  for (int b = mbYes; b <= mbClose; ++b) {
    const auto button = TMsgDlgBtn(b);
    if (!buttons.Contains(button))
      continue;
    QAbstractButton *added = box.addButton(StandardOf(button));
    added->setObjectName(QStringLiteral("mb%1").arg(b));
    // Replaces the code QMessageBox would return for its standard button. The button is captured
    // by value because it changes with each pass.
    QObject::connect(added, &QAbstractButton::clicked, &box,
                     [&box, button] { box.done(ModalResultOf(button)); });
    if (button == defaultButton)
      box.setDefaultButton(static_cast<QPushButton *>(added));
  }
  box.adjustSize();
  SetFormPosition(&box, pos);
  auto *timer = new QTimer(&box);
  timer->setObjectName(QStringLiteral("tmDelay"));
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, &box, &TTimedMessageBox::TimeOut);
  // The delay is in seconds, so 5 starts a timer of 5000 ms; with 0 or less the box waits for the
  // user.
  if (delay > 0)
    timer->start(delay * 1000);
  const int result = box.exec();
  // Closed without a button of ours (the window's close box).
  return result == 0 ? mrCancel : result;
}

int ShowMessageBox(const QString &caption, const QString &msg, TMsgDlgType type,
                   TMsgDlgButtons buttons, QPoint pos, int delay, TDefaultMonitor monitor) {
  return ShowMessageBox(caption, msg, type, buttons, DefaultButtonOf(buttons), pos, delay, monitor);
}

int ShowErrorMessageAt(QPoint pos, const QString &caption, const QString &msg,
                       TDefaultMonitor monitor) {
  return ShowMessageBox(caption, msg, mtError, TMsgDlgButtons{mbOK}, pos, 0, monitor);
}

int ShowErrorMessage(const QString &caption, const QString &msg, TDefaultMonitor monitor) {
  return ShowErrorMessageAt(MainFormCenterPos, caption, msg, monitor);
}

} // namespace kelbrin
