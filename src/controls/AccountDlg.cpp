/*
 * Asks for a user name and password in one modal dialog and hands them back through reference
 * parameters. ShowAccountDialog builds a dialog for a single question, and Execute fills the
 * fields, runs the event loop and copies the fields back. While the loop runs, accept() decides
 * whether OK may close the window, using the confirm flag and minimum length that Execute stored
 * beforehand.
 */
#include "controls/AccountDlg.h"

#include "controls/ImageLoader.h"
#include "controls/KvButtons.h"
#include "controls/PasswordText.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtils.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kelbrin {

TAccountDialog::TAccountDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("AccountDialog"));
  setWindowTitle(DlgText("Dialog"));
  SetFitOnShow(false);
  FName = new QLineEdit(this);
  FName->setObjectName(QStringLiteral("edtName"));
  FName->setPlaceholderText(DlgText("User name"));
  FPwd = new QLineEdit(this);
  FPwd->setObjectName(QStringLiteral("edtPwd"));
  FPwd->setEchoMode(QLineEdit::Password);
  FPwd->setPlaceholderText(DlgText("Password"));
  FHint = new QLabel(this);
  FHint->setObjectName(QStringLiteral("laHint"));
  FHint->setWordWrap(true);
  FHint->setTextFormat(Qt::PlainText);
  auto *top = new QFormLayout;
  top->addRow(DlgText("&Name:"), FName);
  top->addRow(DlgText("&Password:"), FPwd);
  top->addRow(FHint);
  // The repeat row sits in a widget of its own, so that Execute can hide the label and the field
  // together with one call.
  FCentre = new QWidget(this);
  FRepPwd = new QLineEdit(FCentre);
  FRepPwd->setObjectName(QStringLiteral("edtRepPwd"));
  FRepPwd->setEchoMode(QLineEdit::Password);
  FRepPwd->setPlaceholderText(DlgText("Confirm password"));
  auto *centre = new QFormLayout(FCentre);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addRow(DlgText("&Repeat password:"), FRepPwd);
  auto *show = new TKvSpeedButton(this);
  show->setObjectName(QStringLiteral("btnShow"));
  show->setIcon(DialogIcon(QStringLiteral("eye")));
  show->setToolTip(DlgText("Show password"));
  show->setToolButtonStyle(Qt::ToolButtonIconOnly);
  show->SetGroupIndex(1);
  show->SetAllowAllUp(true);
  FShow = show;
  connect(show, &QToolButton::clicked, this, [this, show]() {
    const auto mode = show->Down() ? QLineEdit::Normal : QLineEdit::Password;
    FPwd->setEchoMode(mode);
    FRepPwd->setEchoMode(mode);
  });
  new TPasswordClipboardGuard(this, {FPwd, FRepPwd});
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(show);
  bottom->addStretch(1);
  bottom->addWidget(MakeOkCancelBox(this));
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(FCentre);
  layout->addLayout(bottom);
  // The window follows the size its layout asks for, so it shrinks when Execute hides the repeat
  // row or the hint.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 50);
}

// Each failed check reports, puts the focus on the field to correct and returns without calling
// the base class, which keeps the dialog open. The storable check applies with and without
// confirm.
void TAccountDialog::accept() {
  QString why;
  if (!PasswordIsStorable(FPwd->text(), &why)) {
    ErrorDialog(why);
    FPwd->setFocus();
    return;
  }
  if (FConf) {
    // A minimum of 0 turns the length check off. The size counts UTF-16 units, so a character
    // outside the basic plane counts as two.
    if (FMinLen > 0 && FPwd->text().size() < FMinLen) {
      ErrorDialog(DlgText("Minimum length of password is %1 characters").arg(FMinLen));
      FPwd->setFocus();
      return;
    }
    if (FPwd->text() != FRepPwd->text()) {
      ErrorDialog(DlgText("Passwords do not match!"));
      FRepPwd->setFocus();
      return;
    }
  }
  TKlDialog::accept();
}

bool TAccountDialog::Execute(const QString &title, const QString &note, QString &userName,
                             QString &password, bool confirm, bool showButton, int minLength) {
  setWindowTitle(title);
  FHint->setText(note);
  FHint->setVisible(!note.isEmpty());
  FName->setText(userName);
  FPwd->setText(password);
  // The repeat field starts with the same password, so that an unchanged one passes the comparison
  // in accept().
  FRepPwd->setText(password);
  FConf = confirm;
  FMinLen = minLength;
  FShow->setVisible(showButton);
  FCentre->setVisible(confirm);
  FName->setFocus();
  PlaceAt(MainFormCenterPos);
  const bool ok = exec() == QDialog::Accepted;
  // After Cancel the caller's name and password stay as they were.
  if (ok) {
    userName = FName->text();
    password = FPwd->text();
  }
  FPwd->clear();
  FRepPwd->clear();
  return ok;
}

bool ShowAccountDialog(const QString &title, const QString &note, QString &userName,
                       QString &password, bool confirm, bool showButton, int minLength) {
  TAccountDialog dialog;
  return dialog.Execute(title, note, userName, password, confirm, showButton, minLength);
}

} // namespace kelbrin
