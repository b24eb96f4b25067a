#pragma once
// One line of plain text.
//
// Window thread only.

#include "controls/DialogBase.h"

class QLabel;
class QLineEdit;

namespace kelbrin {

class TInputStringDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TInputStringDialog(QWidget *parent = nullptr);
  // True on OK with text returned; Cancel leaves it.
  bool Execute(QPoint pos, const QString &title, const QString &description, QString &text);
  QLineEdit *Field() const { return FField; }

private:
  QLabel *FDescriptor;
  QLineEdit *FField;
};

bool ShowInputStringDialog(QPoint pos, const QString &title, const QString &description,
                           QString &text);

} // namespace kelbrin
