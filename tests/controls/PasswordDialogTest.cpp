// Password, account and logon dialogs: their results, the checks of a new
// password, passwords that their stored form cannot hold, and the clipboard
// after a pasted or shown password.

#include "WindowTestSupport.h"
#include "controls/AccountDlg.h"
#include "controls/LogonDlg.h"
#include "controls/NewPwdDlg.h"
#include "controls/PasswordText.h"
#include "controls/PwdDlg.h"
#include "foundation/PasswordStrength.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Opens the real password dialogs and plays the user from a handler registered with OnNextModal
// before the blocking call. Type and Click find fields and buttons by object name, so those names
// are part of what the tests rely on. Afterwards the result code and the variable passed by
// reference are checked: OK replaces the password, while Skip and Cancel leave it alone.
// ExpectError prepares the answer to an error box that opens inside a click, so it has to come
// before that click.
void Type(QWidget *dialog, const char *field, const QString &text) {
  auto *edit = Child<QLineEdit>(dialog, field);
  edit->setText(text);
}

// Answers the error box that the dialog shows and returns its text.
void ExpectError(const QString &text) {
  // The text is captured by value because the handler runs after this function has returned, when
  // a reference might point to a string that is gone.
  OnNextModal([text](QWidget *box) {
    EXPECT_EQ(Child<QLabel>(box, "stInfo")->text(), text);
    Click(box, "btClose");
  });
}

} // namespace

TEST(PasswordDialog, ResultsOfOkSkipAndCancel) {
  QByteArray pwd("old");
  OnNextModal([](QWidget *d) {
    Type(d, "edtPwd", QStringLiteral("new"));
    Click(d, "btnSkip");
  });
  EXPECT_EQ(
      AskPassword(QStringLiteral("Decrypt"), QStringLiteral("Password of the task"), true, pwd),
      mrYes);
  EXPECT_EQ(pwd, "old") << "Skip leaves the password";

  QString text = QStringLiteral("old");
  // Something is typed before Cancel, so the unchanged "old" below shows that the input was
  // dropped and not merely missing.
  OnNextModal([](QWidget *d) {
    EXPECT_FALSE(Child<QWidget>(d, "btnSkip")->isVisible());
    Type(d, "edtPwd", QStringLiteral("x"));
    Click(d, "CancelBtn");
  });
  EXPECT_FALSE(InputPasswordAt(QPoint(10, 10), QStringLiteral("T"), QString(), text));
  EXPECT_EQ(text, QStringLiteral("old"));

  OnNextModal([](QWidget *d) {
    Type(d, "edtPwd", QStringLiteral("Grüße€"));
    Click(d, "OKBtn");
  });
  EXPECT_EQ(AskPassword(QStringLiteral("T"), QStringLiteral("P"), false, pwd), mrOk);
  // The literal is split because a hex escape takes in each hex digit that follows, and the "e"
  // would otherwise become part of \xDF.
  EXPECT_EQ(pwd, QByteArray("Gr\xFC\xDF"
                            "e\x80"))
      << "Windows-1252 where it holds the text";
  QByteArray bytes;
  // These characters do not exist in Windows-1252, so the text as a whole goes to UTF-8, three
  // bytes for each character.
  ASSERT_TRUE(PasswordToBytes(QStringLiteral("日本"), bytes));
  EXPECT_EQ(bytes, QStringLiteral("日本").toUtf8()) << "else UTF-8, never lossy";
}

TEST(PasswordDialog, RefusesWhatItsStoredFormCannotHold) {
  QString why;
  // 0xD800 is the first half of a surrogate pair and "a" cannot be its second half, so the text
  // has no valid encoding.
  EXPECT_FALSE(PasswordIsStorable(QString(QChar(0xD800)) + u'a', &why)) << "broken UTF-16";
  EXPECT_FALSE(PasswordIsStorable(QStringLiteral("a") + QChar(0) + u'b', &why));
  QByteArray pwd("keep");
  OnNextModal([](QWidget *d) {
    Type(d, "edtPwd", QStringLiteral("a") + QChar(0) + u'b');
    // The error box opens inside the click on OK, while the password dialog's own handler is still
    // running. One handler can thus go on to correct the field and press OK again.
    ExpectError(DlgText("The password contains a character that cannot be stored (NUL)."));
    Click(d, "OKBtn");
    EXPECT_TRUE(d->isVisible()) << "stays open";
    Type(d, "edtPwd", QStringLiteral("ab"));
    Click(d, "OKBtn");
  });
  EXPECT_EQ(AskPassword(QStringLiteral("T"), QString(), false, pwd), mrOk);
  EXPECT_EQ(pwd, "ab");
}

TEST(PasswordDialog, ClipboardIsClearedAfterAPastedPassword) {
  QClipboard *clipboard = QApplication::clipboard();
  // The clipboard is shared by the whole application, so each part of the test sets its own text
  // before it opens a dialog.
  clipboard->setText(QStringLiteral("s3cret!"));
  QString pwd;
  OnNextModal([](QWidget *d) {
    Click(d, "bbPaste");
    EXPECT_EQ(Child<QLineEdit>(d, "edtPwd")->text(), QStringLiteral("s3cret!"));
    Click(d, "OKBtn");
  });
  EXPECT_EQ(ShowPasswordDialog(QPoint(5, 5), QStringLiteral("T"), QString(), false, pwd), mrOk);
  EXPECT_EQ(pwd, QStringLiteral("s3cret!"));
  EXPECT_TRUE(clipboard->text().isEmpty());

  clipboard->setText(QStringLiteral("not a password"));
  // Nothing is pasted or shown here, so closing the dialog has no reason to touch the clipboard.
  OnNextModal([](QWidget *d) { Click(d, "CancelBtn"); });
  ShowPasswordDialog(QPoint(5, 5), QStringLiteral("T"), QString(), false, pwd);
  EXPECT_EQ(clipboard->text(), QStringLiteral("not a password")) << "other clipboard texts stay";
}

TEST(NewPasswordDialog, ConfirmationAndMinimumLength) {
  QString pwd = QStringLiteral("old");
  // Both fields are empty. The minimum of 8 does not apply to an empty password, and OK replaces
  // "old" with it.
  OnNextModal([](QWidget *d) { Click(d, "OKBtn"); });
  EXPECT_TRUE(ShowNewPasswordDialog(QPoint(5, 5), QStringLiteral("T"), pwd, true, 8));
  EXPECT_EQ(pwd, QStringLiteral("")) << "an empty password is accepted";

  OnNextModal([](QWidget *d) {
    // These two texts break both rules, being five characters long and different. The message
    // about the length shows that it is checked before the match.
    Type(d, "edtPwd", QStringLiteral("short"));
    Type(d, "edtRepPwd", QStringLiteral("other"));
    ExpectError(QStringLiteral("Minimum length of password is 8 characters"));
    Click(d, "OKBtn");
    // After an error the cursor goes to the field to correct: the password when it is too short,
    // the repetition when the two differ.
    EXPECT_EQ(d->focusWidget(), Child<QWidget>(d, "edtPwd"));
    Type(d, "edtPwd", QStringLiteral("long enough 1"));
    Type(d, "edtRepPwd", QStringLiteral("long enough 2"));
    ExpectError(QStringLiteral("Passwords do not match!"));
    Click(d, "OKBtn");
    EXPECT_EQ(d->focusWidget(), Child<QWidget>(d, "edtRepPwd"));
    Type(d, "edtRepPwd", QStringLiteral("long enough 1"));
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(ShowNewPasswordDialog(QPoint(5, 5), QStringLiteral("T"), pwd, true, 8));
  EXPECT_EQ(pwd, QStringLiteral("long enough 1"));

  OnNextModal([](QWidget *d) {
    EXPECT_FALSE(Child<QWidget>(d, "paConfirm")->isVisible());
    Type(d, "edtPwd", QStringLiteral("abc"));
    // The bar only informs: the score is 0 for three characters, and OK still accepts them.
    EXPECT_EQ(Child<TPasswordQualityBar>(d, "imgBar")->Score(), 0) << "below eight characters";
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(InputAccountPassword(QPoint(5, 5), QStringLiteral("T"), pwd));
  EXPECT_EQ(pwd, QStringLiteral("abc")) << "an account password of any length";

  QByteArray bytes("held");
  OnNextModal([](QWidget *d) {
    EXPECT_EQ(Child<TPasswordQualityBar>(d, "imgBar")->Score(), 0)
        << "the 8-bit form starts with an empty bar";
    Click(d, "CancelBtn");
  });
  EXPECT_FALSE(ShowNewPasswordDialogA(QPoint(5, 5), QStringLiteral("T"), bytes, true, 0));
  EXPECT_EQ(bytes, "held");

  // With 14 characters the text is above the limit of 8, so the score is the plain password
  // strength.
  EXPECT_EQ(PasswordQualityScore(QStringLiteral("Tr0ub4dor&3xyz"), 8),
            GetPasswordStrength(QStringLiteral("Tr0ub4dor&3xyz")));
  // The colour runs from red at 0 through yellow at the half to dark green at the full length.
  EXPECT_EQ(TPasswordQualityBar::BarColor(0, 100), QColor(255, 0, 0));
  EXPECT_EQ(TPasswordQualityBar::BarColor(50, 100), QColor(255, 255, 0));
  EXPECT_EQ(TPasswordQualityBar::BarColor(100, 100), QColor(0, 128, 0));
}

TEST(AccountDialogs, AccountChecksAndLogonResults) {
  QString user = QStringLiteral("u"), pwd;
  OnNextModal([](QWidget *d) {
    // The two entries match here, so the length alone is at fault. The next step makes only the
    // first one long enough, and the mismatch with the old repetition is reported.
    Type(d, "edtPwd", QStringLiteral("12345"));
    Type(d, "edtRepPwd", QStringLiteral("12345"));
    ExpectError(QStringLiteral("Minimum length of password is 8 characters"));
    Click(d, "OKBtn");
    Type(d, "edtPwd", QStringLiteral("12345678"));
    ExpectError(QStringLiteral("Passwords do not match!"));
    Click(d, "OKBtn");
    Type(d, "edtRepPwd", QStringLiteral("12345678"));
    // btnShow changes how the field displays its text and not the text itself, so OK still returns
    // 12345678.
    Click(d, "btnShow");
    EXPECT_EQ(Child<QLineEdit>(d, "edtPwd")->echoMode(), QLineEdit::Normal);
    Click(d, "OKBtn");
  });
  EXPECT_TRUE(ShowAccountDialog(QStringLiteral("Share"), QString(), user, pwd, true, true, 8));
  EXPECT_EQ(pwd, QStringLiteral("12345678"));

  OnNextModal([](QWidget *d) {
    EXPECT_FALSE(Child<QWidget>(d, "edtRepPwd")->isVisible());
    Click(d, "OKBtn");
  });
  // The password from the first dialog is removed so that the second one starts empty. The minimum
  // of 8 is passed again but has no effect without confirmation.
  pwd.clear();
  EXPECT_TRUE(ShowAccountDialog(QStringLiteral("Share"), QString(), user, pwd, false, false, 8))
      << "without confirmation any password, also an empty one";

  QString name = QStringLiteral("backup"), password = QStringLiteral("p");
  OnNextModal([](QWidget *d) {
    EXPECT_EQ(d->focusWidget(), Child<QWidget>(d, "PwdEdit"))
        << "a given user name puts the cursor into the password";
    Type(d, "PwdEdit", QStringLiteral("typed"));
    Click(d, "btnSkip");
  });
  // Skip answers mrIgnore here, while AskPassword answers mrYes for it. In both cases the typed
  // text is dropped.
  EXPECT_EQ(ShowLogonDialog(QStringLiteral("//nas/data"), QString(), true, name, password),
            mrIgnore);
  EXPECT_EQ(password, QStringLiteral("p"));
  OnNextModal([](QWidget *d) {
    Type(d, "PwdEdit", QStringLiteral("typed"));
    Click(d, "OKBtn");
  });
  EXPECT_EQ(ShowLogonDialog(QStringLiteral("//nas/data"), QString(), false, name, password), mrOk);
  EXPECT_EQ(password, QStringLiteral("typed"));
}
