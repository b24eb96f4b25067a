/*
 * Makes single controls with their names, hints and size rules already set. The new widget belongs
 * to the parent passed in; placing it in a layout and connecting it is left to the caller.
 */
#include "programs/restore/ui/RestoreWidgets.h"

#include "foundation/KlDisplayTexts.h"
#include "foundation/Translation.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace kelbrin {

QPushButton *RestoreButton(const QString &text, const char *name, const QString &hint,
                           QWidget *parent) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setToolTip(hint);
  return b;
}

QPushButton *Compact(QPushButton *b) {
  QString text = b->text();
  text.remove(u'&');
  // The mnemonic's ampersand is not drawn, so it is taken out before measuring. A caption 50
  // pixels wide allows 74; one of 10 would give 34 and is raised to 40.
  b->setMaximumWidth(std::max(b->fontMetrics().horizontalAdvance(text) + 24, 40));
  return b;
}

QLabel *BoldLabel(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  // Changing a copy of the label's own font keeps its family and size.
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  return label;
}

QDateEdit *DatePicker(const char *name, QWidget *parent) {
  auto *date = new QDateEdit(parent);
  date->setObjectName(QLatin1String(name));
  date->setCalendarPopup(true);
  date->setDisplayFormat(DatePickerFormat());
  date->setToolTip(_("Select date"));
  return date;
}

QComboBox *PathBox(const char *name, QWidget *parent) {
  auto *box = new QComboBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setMinimumContentsLength(20);
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return box;
}

} // namespace kelbrin
