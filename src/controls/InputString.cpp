/*
 * Asks for one line of plain text in a modal dialog. Execute fills the field, sizes and places the
 * window, then runs it; ShowInputStringDialog does this with a dialog that lives for one call.
 */
#include "controls/InputString.h"

#include "controls/WinUtils.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kelbrin {

TInputStringDialog::TInputStringDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("InputStringDialog"));
  setWindowTitle(DlgText("Edit text"));
  FDescriptor = new QLabel(this);
  FDescriptor->setObjectName(QStringLiteral("Descriptor"));
  FDescriptor->setTextFormat(Qt::PlainText);
  FField = new QLineEdit(this);
  FField->setObjectName(QStringLiteral("TextFeld"));
  FDescriptor->setBuddy(FField);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(FDescriptor);
  layout->addWidget(FField);
  layout->addWidget(MakeOkCancelBox(this));
  setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 50);
}

bool TInputStringDialog::Execute(QPoint pos, const QString &title, const QString &description,
                                 QString &text) {
  // An empty title keeps the present one, at first "Edit text".
  if (!title.isEmpty())
    setWindowTitle(title);
  FDescriptor->setText(description);
  FField->setToolTip(description);
  FField->setText(text);
  FField->setFocus();
  WidenForText(this, FField, text);
  // Comes after WidenForText, so a change of width is made before the position is set.
  PlaceAt(pos);
  // Leaving here on Cancel keeps the caller's text untouched, as it is written only below.
  if (exec() != QDialog::Accepted)
    return false;
  text = FField->text();
  return true;
}

bool ShowInputStringDialog(QPoint pos, const QString &title, const QString &description,
                           QString &text) {
  TInputStringDialog dialog;
  return dialog.Execute(pos, title, description, text);
}

} // namespace kelbrin
