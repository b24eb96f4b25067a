/*
 * Builds two groups of buttons for the dialogs and pages: placeholder buttons wired to a line
 * edit, and the four placement radio buttons, which the caller gets back unconnected.
 */
#include "editor/ui/DialogParts.h"

#include "foundation/Translation.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelbrin {

QList<QPushButton *> AddPlaceholderButtons(QWidget *parent, QBoxLayout *row, QLineEdit *edit,
                                           bool folder, bool history) {
  QList<std::pair<QString, QString>> holders = {
      {QStringLiteral("%fdate%"), folder ? _("Insert placeholder for directory timestamp")
                                         : _("Insert placeholder for file timestamp")},
      {QStringLiteral("%bdate%"), _("Insert placeholder for backup date")},
      {QStringLiteral("%btime%"), _("Insert placeholder for backup time")}};
  if (history)
    holders.append({QStringLiteral("-#"), _("Insert placeholder for history")});
  QList<QPushButton *> buttons;
  for (const auto &[text, hint] : holders) {
    auto *b = new QPushButton(text, parent);
    b->setToolTip(hint);
    // The edit is the context object, so Qt drops the connection when it is destroyed. The text is
    // captured by value because the list it comes from ends with this function.
    QObject::connect(b, &QPushButton::clicked, edit, [edit, text] {
      edit->setText(edit->text() + text);
      edit->setFocus();
      edit->end(false);
    });
    row->addWidget(b);
    buttons.append(b);
  }
  return buttons;
}

// Fills the caller's array, which must have room for four pointers. One index joins name, text and
// button: 2 is rbSepDir, "Move to separate directory".
void AddPlacementButtons(QWidget *parent, QBoxLayout *column, QRadioButton *buttons[4]) {
  const char *const names[4] = {"rbOrg", "rbDir", "rbSepDir", "rbRoot"};
  const QString texts[4] = {_("Leave in original directory"), _("Move to subdirectory"),
                            _("Move to separate directory"), _("Move to subdirectory in root")};
  for (int i = 0; i < 4; ++i) {
    buttons[i] = Named(new QRadioButton(texts[i], parent), names[i]);
    column->addWidget(buttons[i]);
  }
}

} // namespace kelbrin
