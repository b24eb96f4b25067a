#pragma once
// A 16 x 16 table of the characters 0 to 255 in a font the caller names; the
// chosen character is appended to a text. Typing a hexadecimal value selects
// its cell.
//
// Window thread only.

#include "controls/DialogBase.h"

class QLineEdit;
class QTableWidget;

namespace kelbrin {

class TCharTableDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TCharTableDialog(QWidget *parent = nullptr);

  // The code (0 .. 255) of the chosen cell; 0 when cancelled.
  int Execute(QPoint pos, const QString &fontName);
  // The code of the selected cell.
  int SelectedCode() const;
  QTableWidget *Grid() const { return FGrid; }

private:
  QTableWidget *FGrid;
  QLineEdit *FValue;
};

int ShowCharTableDialog(QPoint pos, const QString &fontName);

} // namespace kelbrin
