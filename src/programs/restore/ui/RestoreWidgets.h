#pragma once
// The small controls KlRestore's pages share: a named button with its hint,
// a button no wider than its caption, a bold label, a date picker and a
// path box.
//
// Window thread only.

#include <QString>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QWidget;

namespace kelbrin {

QPushButton *RestoreButton(const QString &text, const char *name, const QString &hint,
                           QWidget *parent);
// A button no wider than its caption needs (the style's minimum width left
// aside), for the rows where room is short.
QPushButton *Compact(QPushButton *b);
QLabel *BoldLabel(const QString &text, QWidget *parent);
QDateEdit *DatePicker(const char *name, QWidget *parent);
// An editable box for a path: typed text is taken as it is (not added to the
// list), and the box keeps room for 20 characters.
QComboBox *PathBox(const char *name, QWidget *parent);

} // namespace kelbrin
