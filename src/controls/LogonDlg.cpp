/*
 * Asks for a user name and password in a modal dialog. Execute fills the fields and runs the
 * dialog; accept, reject and the "Skip" button each end it through done with their own result
 * code, which Execute returns. The name and password are read from the fields only after mrOk, so
 * the caller's strings stay as they were otherwise.
 */
#include "controls/LogonDlg.h"

#include "controls/HListBox.h"
#include "controls/PasswordText.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtils.h"
#include "platform/Accessibility.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

QLabel *BoldLabel(const QString &text, QWidget *parent, const char *name) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

} // namespace

TLogonDialog::TLogonDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("LogonDialog"));
  setWindowTitle(DlgText("Connect to"));
  SetFitOnShow(false);
  QLabel *nameLabel = BoldLabel(DlgText("&User name:"), this, "Label1");
  FName = new THistoryCombo(this);
  FName->setObjectName(QStringLiteral("cbName"));
  FName->setToolTip(DlgText("User name"));
  // Execute adds the name to the history itself, and only after mrOk.
  FName->SetAutoUpdate(false);
  // The buddy makes the "&" shortcut of the label move the focus to the field.
  nameLabel->setBuddy(FName);
  FNote = new QLabel(this);
  FNote->setObjectName(QStringLiteral("laHinweis"));
  FNote->setWordWrap(true);
  // The note is text from the caller; plain format shows characters such as "<" as they are
  // instead of reading them as markup.
  FNote->setTextFormat(Qt::PlainText);
  QLabel *pwdLabel = BoldLabel(DlgText("&Password:"), this, "PwdLabel");
  FPwd = new QLineEdit(this);
  FPwd->setObjectName(QStringLiteral("PwdEdit"));
  FPwd->setEchoMode(QLineEdit::Password);
  pwdLabel->setBuddy(FPwd);
  new TPasswordClipboardGuard(this, {FPwd});

  auto *box = new QDialogButtonBox(this);
  FBox = box;
  TKvButton *logon = AddDialogButton(box, QStringLiteral("OKBtn"), DlgText("Log in"),
                                     QStringLiteral("ok"), QDialogButtonBox::AcceptRole);
  logon->setDefault(true);
  AddDialogButton(box, QStringLiteral("CancelBtn"), DlgText("Cancel"), QStringLiteral("cancel"),
                  QDialogButtonBox::RejectRole);
  TKvButton *skip =
      AddDialogButton(box, QStringLiteral("btnSkip"), DlgText("&Skip"),
                      QStringLiteral("arrow-rev-green"), QDialogButtonBox::ActionRole);
  FSkip = skip;
  connect(box, &QDialogButtonBox::accepted, this, &TLogonDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &TLogonDialog::reject);
  // A button with ActionRole triggers neither accepted nor rejected, so it needs its own
  // connection. It bypasses accept, and the password is not checked.
  connect(skip, &QPushButton::clicked, this, [this] { done(mrIgnore); });

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(nameLabel);
  layout->addWidget(FName);
  layout->addWidget(FNote);
  layout->addWidget(pwdLabel);
  layout->addWidget(FPwd);
  layout->addWidget(box);
  setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 50);
  if (ScreenReaderEnabled())
    SetInfoTabStops(this, true);
}

void TLogonDialog::accept() {
  QString why;
  // A password that cannot be stored keeps the dialog open: the reason is shown and done is not
  // reached, so the user can correct the entry or cancel.
  if (!PasswordIsStorable(FPwd->text(), &why)) {
    ErrorDialog(why);
    return;
  }
  done(mrOk);
}

void TLogonDialog::reject() {
  // Ends with mrCancel, so callers compare against one family of result codes.
  done(mrCancel);
}

void TLogonDialog::showEvent(QShowEvent *event) {
  TKlDialog::showEvent(event);
  raise();
  activateWindow();
  // Execute sets the name before exec shows the window, so a known name is already there and the
  // focus can go straight to the password.
  if (FName->currentText().isEmpty())
    FName->setFocus();
  else
    FPwd->setFocus();
}

int TLogonDialog::Execute(const QString &title, const QString &note, bool showSkip,
                          QString &userName, QString &password) {
  setWindowTitle(title);
  FNote->setText(note);
  FNote->setVisible(!note.isEmpty());
  FName->setEditText(userName);
  // The password field is cleared before and after exec: it starts empty, and the typed text does
  // not stay in the widget whatever the result.
  FPwd->clear();
  ShowBoxButton(FBox, FSkip, QDialogButtonBox::ActionRole, showSkip);
  PlaceAt(MainFormCenterPos);
  const int result = exec();
  // Must come before the second clear, which would otherwise empty the password first.
  if (result == mrOk) {
    userName = FName->currentText();
    password = FPwd->text();
    FName->AddItem(userName);
  }
  FPwd->clear();
  return result;
}

int ShowLogonDialog(const QString &title, const QString &note, bool showSkip, QString &userName,
                    QString &password) {
  // The dialog lives only for this call; the results leave through the two references.
  TLogonDialog dialog;
  return dialog.Execute(title, note, showSkip, userName, password);
}

} // namespace kelbrin
