#pragma once
// A window that shows a title and a text: for a number of seconds without
// buttons while the program goes on (the start of an external program), or
// modally with "OK".
//
// Window thread only.

#include "controls/DialogBase.h"

class QPlainTextEdit;
class QTimer;

namespace kelbrin {

class TfrmShow : public TKlDialog {
  Q_OBJECT
public:
  explicit TfrmShow(QWidget *parent = nullptr);

  // Nothing for an empty text. delay 0: modal with "OK" (or Escape). delay
  // > 0: shown without buttons for delay seconds (the window thread keeps
  // processing events meanwhile), then closed; < 0: closed at once.
  void Execute(const QString &title, const QString &text, int delay);
  // Ends a timed showing now (what its timer does).
  void CloseNow();

private:
  QPlainTextEdit *FMemo;
  QWidget *FButtons;
  QTimer *FDelay;
};

void ShowTextForDelay(const QString &title, const QString &text, int delay);

} // namespace kelbrin
