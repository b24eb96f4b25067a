#pragma once
// One line of text with a history list and a character table.
//
// Window thread only.

#include "controls/DialogBase.h"

class QLabel;

namespace kelbrin {

class THistoryCombo;

class TInputTextDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TInputTextDialog(QWidget *parent = nullptr);

  // True on OK (text returned and put at the top of the list); Cancel leaves
  // text as it was.
  bool Execute(QPoint pos, const QString &title, const QString &description, bool showTable,
               const QString &fontName, QString &text);
  THistoryCombo *Field() const { return FField; }

private:
  QLabel *FDescriptor;
  THistoryCombo *FField;
  QWidget *FCharTab;
};

// With history: the list offered in the field (its order kept unless sorted);
// after OK the history receives the field's whole list.
bool ShowInputTextDialog(QPoint pos, const QString &title, const QString &description,
                         bool showTable, const QString &fontName, QStringList *history, bool sorted,
                         QString &text);
bool InputTextAt(QPoint pos, const QString &title, const QString &description, bool showTable,
                 QString &text);

} // namespace kelbrin
