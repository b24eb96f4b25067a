#pragma once
// Several lines of text: a task description (as a comma list, one item per
// line, items in double quotes may hold commas) or plain lines.
//
// Window thread only.

#include "controls/DialogBase.h"

class QLabel;
class QPlainTextEdit;

namespace kelbrin {

class TMemoDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TMemoDialog(QWidget *parent = nullptr);
  // True on OK: text as a comma list of the lines (commaText), or the lines
  // each followed by CR LF.
  bool Execute(QPoint pos, const QString &title, const QString &description, QString &text,
               bool commaText);
  QPlainTextEdit *Memo() const { return FMemo; }

private:
  QLabel *FDescriptor;
  QPlainTextEdit *FMemo;
};

bool ShowMemoDialog(QPoint pos, const QString &title, const QString &description, QString &text);
bool EditMemoText(QPoint pos, const QString &title, const QString &description, QString &text);

} // namespace kelbrin
