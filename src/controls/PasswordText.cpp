/*
 * Tests whether a password can be stored unchanged, converts it to bytes, and takes passwords off
 * the clipboard when a dialog finishes. The conversion runs only on text that passed the test. The
 * guard collects pasted texts while the dialog is open, then compares them, and what the edits
 * hold, with the clipboard.
 */
#include "controls/PasswordText.h"

#include "controls/DialogBase.h"
#include "foundation/AnsiText.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace kelbrin {

bool PasswordIsStorable(const QString &text, QString *why) {
  if (text.contains(QChar(u'\0'))) {
    if (why)
      *why = DlgText("The password contains a character that cannot be stored (NUL).");
    return false;
  }
  // A lone surrogate, such as D83D without its low half, fails here.
  if (!text.isValidUtf16()) {
    if (why)
      *why = DlgText("The password contains an incomplete character that cannot be stored.");
    return false;
  }
  return true;
}

// On refusal bytes keeps its old content.
bool PasswordToBytes(const QString &text, QByteArray &bytes, QString *why) {
  if (!PasswordIsStorable(text, why))
    return false;
  bytes = AnsiOrUtf8(text);
  return true;
}

TPasswordClipboardGuard::TPasswordClipboardGuard(QDialog *dialog, const QList<QLineEdit *> &edits)
    : QObject(dialog) {
  for (QLineEdit *edit : edits) {
    FEdits << edit;
    edit->installEventFilter(this);
  }
  connect(dialog, &QDialog::finished, this, &TPasswordClipboardGuard::ClearClipboard);
}

void TPasswordClipboardGuard::PasteInto(QLineEdit *edit) {
  const QString text = QGuiApplication::clipboard()->text();
  FPasted.insert(text);
  edit->setText(text);
}

bool TPasswordClipboardGuard::eventFilter(QObject *watched, QEvent *event) {
  // The text is noted before the edit gets the key; the base class returns false, so the paste
  // still happens.
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste))
    FPasted.insert(QGuiApplication::clipboard()->text());
  return QObject::eventFilter(watched, event);
}

void TPasswordClipboardGuard::ClearClipboard() {
  QClipboard *clipboard = QGuiApplication::clipboard();
  const QString held = clipboard->text();
  if (held.isEmpty())
    return;
  bool password = FPasted.contains(held);
  // A destroyed edit reads as null through its QPointer and is skipped.
  for (const QPointer<QLineEdit> &edit : FEdits)
    if (edit && edit->text() == held)
      password = true;
  if (password)
    clipboard->clear();
  FPasted.clear();
}

} // namespace kelbrin
