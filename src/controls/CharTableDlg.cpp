/*
 * Shows the codes 0 to 255 as a grid and returns the one the user picks. The current cell of the
 * grid is the only record of the choice: clicks and the hex field both move it, and SelectedCode
 * computes the code back from its row and column. The constructor creates all cells, and Execute
 * then sets their font, places the dialog and runs it.
 */
#include "controls/CharTableDlg.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelbrin {

TCharTableDialog::TCharTableDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("CharTableDialog"));
  setWindowTitle(DlgText("Character table"));
  FGrid = new QTableWidget(16, 16, this);
  FGrid->setObjectName(QStringLiteral("CharGrid"));
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QStringList headers;
  // Two upper-case hex digits, so 10 gives "0A". The same labels serve rows and columns: the row
  // label's second digit is the code's high digit, the column label's the low one.
  for (int i = 0; i < 16; ++i)
    headers << QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
  FGrid->setHorizontalHeaderLabels(headers);
  FGrid->setVerticalHeaderLabels(headers);
  // Cells wide enough for a wide glyph, headers wide enough for "FF": the
  // whole table shows, and a scroll bar appears should a font need more.
  const QFontMetrics metrics(font());
  const int cell = qMax(metrics.height() + 6, metrics.horizontalAdvance(QStringLiteral("W")) + 12);
  const int headerWidth = metrics.horizontalAdvance(QStringLiteral("FF")) + 14;
  for (int i = 0; i < 16; ++i) {
    FGrid->setColumnWidth(i, cell);
    FGrid->setRowHeight(i, cell);
  }
  FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  FGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  FGrid->verticalHeader()->setFixedWidth(headerWidth);
  FGrid->horizontalHeader()->setFixedHeight(metrics.height() + 8);
  FGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  FGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The table asks for the room of all its cells; the dialog takes it.
  FGrid->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  for (int code = 0; code < 256; ++code) {
    // Control characters (C0, DEL and C1) have no glyph: their cells stay empty.
    const bool control = code < 32 || (code >= 0x7F && code <= 0x9F);
    auto *item = new QTableWidgetItem(control ? QString() : QString(QChar(code)));
    item->setTextAlignment(Qt::AlignCenter);
    if (control)
      item->setToolTip(QStringLiteral("0x%1").arg(code, 2, 16, QLatin1Char('0')).toUpper());
    // The high hex digit is the row and the low one the column: 0x41 (65) lands in row 4, column
    // 1. SelectedCode relies on this layout.
    FGrid->setItem(code / 16, code % 16, item);
  }
  FValue = new QLineEdit(this);
  FValue->setObjectName(QStringLiteral("leValue"));
  FValue->setMaxLength(2);
  // textEdited reports only typing by the user. Text that is empty or not hexadecimal leaves the
  // selection as it was, and the range check also turns down a typed "-1". "e4" is 228 and selects
  // row 14, column 4.
  connect(FValue, &QLineEdit::textEdited, this, [this](const QString &text) {
    bool ok = false;
    const int value = text.toInt(&ok, 16);
    if (ok && value >= 0 && value <= 255)
      FGrid->setCurrentCell(value / 16, value % 16);
  });
  connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });

  auto *box = new QDialogButtonBox(this);
  TKvButton *select = AddDialogButton(box, QStringLiteral("OKBtn"), DlgText("Select"),
                                      QStringLiteral("ok"), QDialogButtonBox::AcceptRole);
  select->setDefault(true);
  AddDialogButton(box, QStringLiteral("CancelBtn"), DlgText("Cancel"), QStringLiteral("cancel"),
                  QDialogButtonBox::RejectRole);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto *form = new QFormLayout;
  form->addRow(DlgText("Hex value:"), FValue);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(FGrid);
  layout->addLayout(form);
  layout->addWidget(box);
  // Ties the dialog to the size hint of its layout, so it follows the grid's size and the user
  // cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Without a current cell, row and column are -1 and the result is 0, the same value as for the
// first cell.
int TCharTableDialog::SelectedCode() const {
  const int row = FGrid->currentRow();
  const int column = FGrid->currentColumn();
  return row >= 0 && column >= 0 ? row * 16 + column : 0;
}

int TCharTableDialog::Execute(QPoint pos, const QString &fontName) {
  // Only the family changes; the point size stays that of the dialog, for which the cells were
  // measured. An empty name keeps the default font. Every cell needs an item here, which is why
  // the constructor also creates items for control characters.
  if (!fontName.isEmpty()) {
    QFont cellFont(fontName);
    cellFont.setPointSize(font().pointSize());
    for (int code = 0; code < 256; ++code)
      FGrid->item(code / 16, code % 16)->setFont(cellFont);
  }
  PlaceAt(pos);
  // A result of 0 can mean cancelled, no current cell or the cell of code 0; callers cannot tell
  // these apart.
  return exec() == QDialog::Accepted ? SelectedCode() : 0;
}

int ShowCharTableDialog(QPoint pos, const QString &fontName) {
  TCharTableDialog dialog;
  return dialog.Execute(pos, fontName);
}

} // namespace kelbrin
