#pragma once
// A message box with the desktop's standard buttons that can stay on top and
// close by itself: for messages that must not wait for the user (a program
// that cannot be started). A box that closes by itself answers with its
// default button's result (for a question whose safe answer is "No", "No"),
// never with a made-up "OK". Without a window system nothing is shown and
// that answer is returned at once.
//
// Window thread only.

#include "controls/ShowMessageDlg.h"

#include <QMessageBox>

namespace kelbrin {

class TTimedMessageBox : public QMessageBox {
  Q_OBJECT
public:
  explicit TTimedMessageBox(QWidget *parent = nullptr);
  // Closes the box as its timer does: with the default button's result.
  void TimeOut();
  int DefaultResult() const { return FDefaultResult; }
  void SetDefaultResult(int result) { FDefaultResult = result; }

private:
  int FDefaultResult = mrCancel;
};

// The modal result of a button.
int ModalResultOf(TMsgDlgBtn button);
// The default a box without one takes: OK, else Yes, else Retry.
TMsgDlgBtn DefaultButtonOf(TMsgDlgButtons buttons);

int ShowMessageBox(const QString &caption, const QString &msg, TMsgDlgType type,
                   TMsgDlgButtons buttons, TMsgDlgBtn defaultButton, QPoint pos, int delay,
                   TDefaultMonitor monitor = dmActiveForm);
int ShowMessageBox(const QString &caption, const QString &msg, TMsgDlgType type,
                   TMsgDlgButtons buttons, QPoint pos, int delay,
                   TDefaultMonitor monitor = dmActiveForm);
int ShowErrorMessageAt(QPoint pos, const QString &caption, const QString &msg,
                       TDefaultMonitor monitor = dmActiveForm);
int ShowErrorMessage(const QString &caption, const QString &msg,
                     TDefaultMonitor monitor = dmActiveForm);

} // namespace kelbrin
