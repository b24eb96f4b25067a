/*
 * Asks for one line of text in a modal dialog with a history field and an optional character
 * table. Execute fills the widgets, runs the dialog and writes the text back only on OK;
 * ShowInputTextDialog wraps it and carries the caller's history in and out.
 */
#include "controls/InpText.h"

#include "controls/CharTableDlg.h"
#include "controls/HListBox.h"
#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kelbrin {

TInputTextDialog::TInputTextDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("InputTextDialog"));
  setWindowTitle(DlgText("Edit text"));
  FDescriptor = new QLabel(this);
  FDescriptor->setObjectName(QStringLiteral("Descriptor"));
  FDescriptor->setTextFormat(Qt::PlainText);
  FField = new THistoryCombo(this);
  FField->setObjectName(QStringLiteral("TextFeld"));
  FField->SetAutoUpdate(false);
  FField->setMaxVisibleItems(15);
  FDescriptor->setBuddy(FField);
  auto *box = MakeOkCancelBox(this);
  auto *charTab =
      new TKvButton(DlgText("Character table"), DialogIcon(QStringLiteral("doc-view")), this);
  charTab->setObjectName(QStringLiteral("CharTabBtn"));
  FCharTab = charTab;
  connect(charTab, &QPushButton::clicked, this, [this, charTab]() {
    // Code 0 adds nothing; any other character goes to the end of the text, wherever the cursor
    // was.
    const int code = ShowCharTableDialog(GetTopRightPos(charTab), FField->font().family());
    if (code != 0)
      FField->setEditText(FField->currentText() + QChar(code));
    FField->setFocus();
    // The cursor goes to the end without selecting, so typing goes on after the new character and
    // does not replace the text.
    FField->lineEdit()->end(false);
  });
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(charTab);
  buttons->addStretch(1);
  buttons->addWidget(box);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(FDescriptor);
  layout->addWidget(FField);
  layout->addLayout(buttons);
  setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 60);
}

bool TInputTextDialog::Execute(QPoint pos, const QString &title, const QString &description,
                               bool showTable, const QString &fontName, QString &text) {
  // An empty title keeps the one set by the constructor or an earlier call.
  if (!title.isEmpty())
    setWindowTitle(title);
  FDescriptor->setText(description);
  FField->setToolTip(description);
  FCharTab->setVisible(showTable);
  // Only the family changes; the point size stays that of the field.
  if (!fontName.isEmpty())
    FField->setFont(QFont(fontName, FField->font().pointSize()));
  FField->UpdateList();
  FField->setEditText(text);
  FField->setFocus();
  WidenForText(this, FField, text);
  // Placed after WidenForText, so a change of width is made before the position is set.
  PlaceAt(pos);
  if (exec() != QDialog::Accepted)
    return false;
  text = FField->currentText();
  FField->AddItem(text);
  return true;
}

bool ShowInputTextDialog(QPoint pos, const QString &title, const QString &description,
                         bool showTable, const QString &fontName, QStringList *history, bool sorted,
                         QString &text) {
  TInputTextDialog dialog;
  if (history) {
    // Sorting works on a copy, so after Cancel the caller's history still has its old order.
    QStringList items = *history;
    if (sorted)
      items.sort(Qt::CaseInsensitive);
    dialog.Field()->AssignList(items);
  }
  const bool ok = dialog.Execute(pos, title, description, showTable, fontName, text);
  if (ok && history) {
    // Execute has already added the accepted text, so the list is sorted once more before it goes
    // back.
    QStringList items = dialog.Field()->HistoryList().ToStringList();
    if (sorted)
      items.sort(Qt::CaseInsensitive);
    *history = items;
  }
  return ok;
}

bool InputTextAt(QPoint pos, const QString &title, const QString &description, bool showTable,
                 QString &text) {
  return ShowInputTextDialog(pos, title, description, showTable, QString(), nullptr, false, text);
}

} // namespace kelbrin
