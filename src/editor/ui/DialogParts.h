#pragma once
// Small parts the task window's pages and dialogs share: naming a widget
// where it is made, the buttons that append a placeholder to a name field,
// and the four placement choices of kept copies.
//
// Window thread only.

#include "controls/FormUtils.h"

#include <QList>
#include <QString>

class QBoxLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace kelbrin {

// Buttons "%fdate%", "%bdate%", "%btime%" (and "-#" with history) added to
// row; each appends its text to edit, focuses it and puts the caret at the
// end. folder: the time-stamp button's hint speaks of a directory. Returns
// the buttons in that order.
QList<QPushButton *> AddPlaceholderButtons(QWidget *parent, QBoxLayout *row, QLineEdit *edit,
                                           bool folder = false, bool history = false);
// The radio buttons "Leave in original directory", "Move to subdirectory",
// "Move to separate directory", "Move to subdirectory in root" (rbOrg,
// rbDir, rbSepDir, rbRoot) added to column.
void AddPlacementButtons(QWidget *parent, QBoxLayout *column, QRadioButton *buttons[4]);

} // namespace kelbrin
