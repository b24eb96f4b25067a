/*
 * Asks for a new password in a modal window, with an optional repeat field and a bar that rates
 * the text while it is typed. Execute stores the rules of the run, shows the window and copies the
 * field to the caller on OK; accept applies those rules and keeps the window open when one fails.
 * The byte form runs the text form and converts its result. TCryptPwdDialog puts a prompt on top
 * and always asks for the repetition.
 */
#include "controls/NewPwdDlg.h"

#include "controls/PasswordText.h"
#include "controls/ShowMessageDlg.h"
#include "foundation/PasswordStrength.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace kelbrin {

// Only rates, never refuses: with a minimum of 8, seven characters score 0 whatever they are. The
// length test that can stop OK is in accept.
int PasswordQualityScore(const QString &text, int minLength) {
  return text.size() < minLength ? 0 : GetPasswordStrength(text);
}

// ---- Quality bar --------------------------------------------------------------------------

TPasswordQualityBar::TPasswordQualityBar(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("imgBar"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TPasswordQualityBar::sizeHint() const {
  // The 6 extra pixels leave room for the frame around the percentage.
  return QSize(QFontMetrics(font()).averageCharWidth() * 24, QFontMetrics(font()).height() + 6);
}

void TPasswordQualityBar::SetScore(int score) {
  // The limit keeps the filled part computed in paintEvent within the width of the bar.
  FScore = std::clamp(score, 0, 100);
  update();
}

// For a width of 200, half is 100: x = 0 gives 255,0,0, x = 50 gives 255,128,0, x = 100 gives
// 255,255,0 and x = 200 gives 0,128,0. Half is at least 1, so a very narrow bar does not divide by
// zero.
QColor TPasswordQualityBar::BarColor(int x, int width) {
  const int half = std::max(width / 2, 1);
  const auto mix = [](int a, int b, int pos, int span) {
    return int(std::lround(a + double(pos) * (b - a) / span));
  };
  if (x <= half)
    return QColor(255, mix(0, 255, x, half), 0);
  // Holds x at the right end in range for odd widths: width 5 and x = 5 would otherwise give 3
  // steps out of 2.
  const int pos = std::min(x - half, half);
  return QColor(mix(255, 0, pos, half), mix(255, 128, pos, half), 0);
}

void TPasswordQualityBar::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const int w = width();
  const int h = height();
  for (int x = 0; x < w; ++x) {
    p.setPen(BarColor(x, w));
    p.drawLine(x, 0, x, h - 1);
  }
  // The whole gradient is already drawn and the part beyond the score is now covered, so the
  // colour at x does not depend on the score. A width of 200 and a score of 30 leave 60 pixels
  // visible. Frame and text follow last, or this fill would hide them.
  const int filled = int(std::lround(double(w) * FScore / 100.0));
  p.fillRect(QRect(filled, 0, w - filled, h), palette().color(QPalette::Window));
  p.setPen(palette().color(QPalette::WindowText));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.drawText(rect(), Qt::AlignCenter, QStringLiteral("%1%").arg(FScore));
}

// ---- Dialog ----------------------------------------------------------------------------------

TNewPwdDialog::TNewPwdDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("NewPwdDialog"));
  setWindowTitle(DlgText("Dialog"));
  auto *top = new QWidget(this);
  top->setObjectName(QStringLiteral("paPwd"));
  FPwd = new QLineEdit(top);
  FPwd->setObjectName(QStringLiteral("edtPwd"));
  FPwd->setEchoMode(QLineEdit::Password);
  FPwd->setPlaceholderText(DlgText("Password"));
  auto *topForm = new QFormLayout(top);
  topForm->setContentsMargins(0, 0, 0, 0);
  topForm->addRow(DlgText("&Enter password:"), FPwd);
  FConfirmPanel = new QWidget(this);
  FConfirmPanel->setObjectName(QStringLiteral("paConfirm"));
  FRepPwd = new QLineEdit(FConfirmPanel);
  FRepPwd->setObjectName(QStringLiteral("edtRepPwd"));
  FRepPwd->setEchoMode(QLineEdit::Password);
  FRepPwd->setPlaceholderText(DlgText("Confirm password"));
  auto *confirmForm = new QFormLayout(FConfirmPanel);
  confirmForm->setContentsMargins(0, 0, 0, 0);
  confirmForm->addRow(DlgText("&Repeat password:"), FRepPwd);
  FBar = new TPasswordQualityBar(this);
  auto *quality = new QLabel(DlgText("Quality:"), this);
  quality->setObjectName(QStringLiteral("Label1"));
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(quality);
  bottom->addWidget(FBar, 1);
  bottom->addWidget(MakeOkCancelBox(this));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(top);
  layout->addWidget(FConfirmPanel);
  layout->addLayout(bottom);
  // Ties the window to the size its layout wants, so it becomes smaller when Execute hides the
  // repeat panel.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  FGuard = new TPasswordClipboardGuard(this, {FPwd, FRepPwd});
  connect(FPwd, &QLineEdit::textChanged, this, &TNewPwdDialog::UpdateBar);
  connect(FPwd, &QLineEdit::editingFinished, this, [this] { UpdateBar(FPwd->text()); });
  setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 60);
}

void TNewPwdDialog::UpdateBar(const QString &text) {
  FBar->SetScore(PasswordQualityScore(text, FMinLen));
}

void TNewPwdDialog::accept() {
  const QString text = FPwd->text();
  QString why;
  QByteArray unused;
  // The byte form is converted on trial and the bytes are thrown away; only success and the reason
  // count. Doing it here lets the user correct the text while the window is still open.
  if (!(FBytes ? PasswordToBytes(text, unused, &why) : PasswordIsStorable(text, &why))) {
    ErrorDialog(why);
    FPwd->setFocus();
    return;
  }
  if (FConf) {
    const QString repeated = FRepPwd->text();
    // With a minimum of 8, two empty fields pass, "abc" twice fails and eight equal characters
    // pass.
    const bool allowed = text == repeated && (text.isEmpty() || text.size() >= FMinLen);
    if (!allowed) {
      // The length is reported before a mismatch, so a short password that also differs from its
      // repetition gets the length message.
      if (text.size() < FMinLen) {
        ErrorDialog(DlgText("Minimum length of password is %1 characters").arg(FMinLen));
        FPwd->setFocus();
      } else {
        ErrorDialog(DlgText("Passwords do not match!"));
        FRepPwd->setFocus();
      }
      return;
    }
  }
  TKlDialog::accept();
}

bool TNewPwdDialog::Execute(QPoint pos, const QString &title, QString &pwd, bool confirm,
                            int minLength) {
  setWindowTitle(title);
  FPwd->clear();
  FRepPwd->clear();
  FMinLen = minLength;
  // Needs FMinLen, and must follow the clearing of the fields: clearing a filled FPwd emits
  // textChanged, which would set the bar back to the score of an empty text. pwd itself is rated
  // but not put into the field.
  UpdateBar(pwd);
  FConf = confirm;
  FConfirmPanel->setVisible(confirm);
  FRepPwd->setFocusPolicy(confirm ? Qt::StrongFocus : Qt::NoFocus);
  FPwd->setFocus();
  PlaceAt(pos);
  const bool ok = exec() == QDialog::Accepted;
  if (ok)
    pwd = FPwd->text();
  // Done after OK and cancel alike, so pwd has to be copied before this. On cancel the caller's
  // pwd stays as it was.
  FPwd->clear();
  FRepPwd->clear();
  return ok;
}

bool TNewPwdDialog::Execute(QPoint pos, const QString &title, QByteArray &pwd, bool confirm,
                            int minLength) {
  // accept reads this flag to pick its check, so it has to be set before the window runs.
  FBytes = true;
  QString text;
  if (!Execute(pos, title, text, confirm, minLength))
    return false;
  // accept has already tried this conversion on the same text; the result is passed on all the
  // same.
  return PasswordToBytes(text, pwd);
}

bool ShowNewPasswordDialog(QPoint pos, const QString &title, QString &pwd, bool confirm,
                           int minLength) {
  TNewPwdDialog dialog;
  return dialog.Execute(pos, title, pwd, confirm, minLength);
}

bool ShowNewPasswordDialogA(QPoint pos, const QString &title, QByteArray &pwd, bool confirm,
                            int minLength) {
  TNewPwdDialog dialog;
  return dialog.Execute(pos, title, pwd, confirm, minLength);
}

bool InputNewPassword(const QString &title, QString &pwd, bool confirm, int minLength) {
  return ShowNewPasswordDialog(MainFormCenterPos, title, pwd, confirm, minLength);
}

bool InputNewPasswordA(const QString &title, QByteArray &pwd, bool confirm, int minLength) {
  return ShowNewPasswordDialogA(MainFormCenterPos, title, pwd, confirm, minLength);
}

bool InputAccountPassword(QPoint pos, const QString &title, QString &pwd) {
  // Without confirmation accept does not test the length, so the 8 acts on the bar alone: a
  // shorter password scores 0 but is taken.
  return ShowNewPasswordDialog(pos, title, pwd, false, 8);
}

bool InputAccountPasswordA(QPoint pos, const QString &title, QByteArray &pwd) {
  return ShowNewPasswordDialogA(pos, title, pwd, false, 8);
}

// ---- Encryption password of a run ------------------------------------------------

TCryptPwdDialog::TCryptPwdDialog(QWidget *parent) : TNewPwdDialog(parent) {
  setObjectName(QStringLiteral("CryptPwdDialog"));
  FPrompt = new QLabel(this);
  FPrompt->setObjectName(QStringLiteral("lblPrompt"));
  FPrompt->setWordWrap(true);
  QFont f = FPrompt->font();
  f.setBold(true);
  FPrompt->setFont(f);
  QPalette pal = FPrompt->palette();
  pal.setColor(QPalette::WindowText, QColor(0xd0, 0x20, 0x20));
  FPrompt->setPalette(pal);
  // Room for two lines, measured after the bold font is set because the metrics come from that
  // font.
  FPrompt->setMinimumHeight(2 * FPrompt->fontMetrics().lineSpacing());
  // The base constructor has already created the layout, so the prompt can go in at its top.
  if (auto *box = qobject_cast<QBoxLayout *>(layout()))
    box->insertWidget(0, FPrompt);
}

bool TCryptPwdDialog::Execute(const QString &title, const QString &prompt, QString &pwd,
                              int minLength) {
  FPrompt->setText(prompt);
  // The Execute overloads of this class hide those of the base, hence the qualified call.
  return TNewPwdDialog::Execute(MainFormCenterPos, title, pwd, true, minLength);
}

bool TCryptPwdDialog::Execute(const QString &title, const QString &prompt, QByteArray &pwd,
                              int minLength) {
  FPrompt->setText(prompt);
  return TNewPwdDialog::Execute(MainFormCenterPos, title, pwd, true, minLength);
}

bool ExecuteCryptPwdDialog(const QString &title, const QString &prompt, QByteArray &pwd,
                           int minLength) {
  TCryptPwdDialog dlg;
  return dlg.Execute(title, prompt, pwd, minLength);
}

} // namespace kelbrin
