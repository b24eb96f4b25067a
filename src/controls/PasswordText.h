#pragma once
// What the password dialogs share: a typed password is kept only when its
// stored form can hold it unchanged (no silent loss), and a password that
// went through the clipboard does not stay there once the dialog closes.
// Passwords are never written to a log or an error text.
//
// Window thread only.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QDialog;
class QLineEdit;

namespace kelbrin {

// The 8-bit form of a password (Windows-1252 where every character has a
// byte there, else UTF-8). False, with the reason in why, for a text that
// would not read back as typed: NUL characters or broken UTF-16.
[[nodiscard]] bool PasswordToBytes(const QString &text, QByteArray &bytes, QString *why = nullptr);
// The same test for the text form.
[[nodiscard]] bool PasswordIsStorable(const QString &text, QString *why = nullptr);

// Watches the password edits of a dialog; when the dialog finishes, the
// clipboard is cleared if it holds a text that was pasted into one of them
// or that one of them holds.
class TPasswordClipboardGuard : public QObject {
  Q_OBJECT
public:
  TPasswordClipboardGuard(QDialog *dialog, const QList<QLineEdit *> &edits);
  // Pastes the clipboard's text into edit (the paste button), replacing what
  // it holds.
  void PasteInto(QLineEdit *edit);
  // Clears the clipboard when it holds a password; called when the dialog
  // finishes.
  void ClearClipboard();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QList<QPointer<QLineEdit>> FEdits;
  QSet<QString> FPasted;
};

} // namespace kelbrin
