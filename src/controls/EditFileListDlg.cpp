/*
 * Lets the user edit an ordered list of file names in a modal dialog. Execute copies the caller's
 * list into FEntries, and the buttons change that copy. After a change Fill rebuilds the list
 * widget from it, so a row number in the widget is also the index into FEntries. The caller's list
 * is written back only when the dialog is accepted.
 */
#include "controls/EditFileListDlg.h"

#include "controls/ImageLoader.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace kelbrin {

TEditFileListDialog::TEditFileListDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("EditFileListDialog"));
  setWindowTitle(DlgText("Edit items from list"));
  SetHintKey(false);
  SetFitOnShow(false);
  FDesc = new QLabel(this);
  FDesc->setObjectName(QStringLiteral("lbDesc"));
  FList = new QListWidget(this);
  FList->setObjectName(QStringLiteral("lbItems"));
  FDesc->setBuddy(FList);
  TKvButton *add = MakeIconButton(this, "btnAdd", DlgText("Add"), "folder-new");
  TKvButton *remove = MakeIconButton(this, "btnRemove", DlgText("Remove"), "doc-delete");
  TKvButton *edit = MakeIconButton(this, "btnEdit", DlgText("Edit"), "doc-open");
  TKvButton *upButton = MakeIconButton(this, "btnUp", QString(), "b-up", DlgText("Move file up"));
  TKvButton *downButton =
      MakeIconButton(this, "btnDown", QString(), "b-down", DlgText("Move file down"));
  FAdd = add;
  FRemove = remove;
  FEdit = edit;
  // Both move buttons sit in one widget, so Execute can show or hide them with a single call.
  FMoveGroup = new QWidget(this);
  auto *moves = new QVBoxLayout(FMoveGroup);
  moves->setContentsMargins(0, 0, 0, 0);
  upButton->setParent(FMoveGroup);
  downButton->setParent(FMoveGroup);
  moves->addWidget(upButton);
  moves->addWidget(downButton);
  // FPrompt, FExt and the start folder are read at the click, not here, because Execute sets them
  // after construction. The text is translated with its %1 still in place, so the lookup does not
  // depend on the prompt.
  connect(add, &QPushButton::clicked, this, [this] {
    AddFiles(
        QFileDialog::getOpenFileNames(this, DlgText("Add %1").arg(FPrompt), StartFolder(), FExt));
  });
  connect(edit, &QPushButton::clicked, this, [this] {
    const QString file =
        QFileDialog::getOpenFileName(this, DlgText("Replace %1").arg(FPrompt), StartFolder(), FExt);
    if (!file.isEmpty())
      ReplaceCurrent(file);
  });
  connect(remove, &QPushButton::clicked, this, &TEditFileListDialog::RemoveCurrent);
  connect(upButton, &QPushButton::clicked, this, [this] { MoveCurrent(true); });
  connect(downButton, &QPushButton::clicked, this, [this] { MoveCurrent(false); });
  auto *side = new QVBoxLayout;
  side->addWidget(add);
  side->addWidget(remove);
  side->addWidget(edit);
  side->addStretch(1);
  side->addWidget(FMoveGroup);
  LayOutListDialog(this, FDesc, FList, side, MakeOkCancelBox(this));
}

// An entry with an absolute path opens the dialog in that file's folder, for example "/data" for
// "/data/a.txt". A relative entry, or no current row, falls back to the base folder. The text is
// read from a copy, so the stored entry stays as it is.
QString TEditFileListDialog::StartFolder() const {
  const int row = FList->currentRow();
  if (row >= 0) {
    QString entry = FEntries[row].Text;
    const QString unquoted = ReadNextQuotedItem(entry, u'\n');
    if (IsAbsolutePath(unquoted))
      return QFileInfo(unquoted).path();
  }
  return FPath;
}

QString TEditFileListDialog::EntryOf(const QString &file) const {
  return QuoteIfContains(MakeRelativePath(FPath, file), {u' ', u','});
}

// Call it after FEntries has changed. Clearing the widget loses the current row, so the caller
// passes the one to select; an index out of range, such as -1 for an empty list, selects none.
void TEditFileListDialog::Fill(int current) {
  FList->clear();
  for (const TListEntry &e : FEntries)
    FList->addItem(e.Text);
  if (current >= 0 && current < FList->count())
    FList->setCurrentRow(current);
}

// New entries go to the end with an empty QVariant, and the last entry becomes current.
void TEditFileListDialog::AddFiles(const QStringList &files) {
  for (const QString &file : files)
    FEntries << TListEntry{EntryOf(file), QVariant()};
  Fill(int(FEntries.size()) - 1);
}

void TEditFileListDialog::ReplaceCurrent(const QString &file) {
  const int row = FList->currentRow();
  if (row < 0)
    return;
  // Only the text changes; the value stored with the entry stays.
  FEntries[row].Text = EntryOf(file);
  Fill(row);
}

void TEditFileListDialog::RemoveCurrent() {
  const int row = FList->currentRow();
  if (row < 0)
    return;
  FEntries.removeAt(row);
  // Keeps the selection at the same place, or on the new last entry. Removing row 2 of three gives
  // min(2, 1) = 1; removing the only entry gives -1, no selection.
  Fill(std::min(row, int(FEntries.size()) - 1));
}

void TEditFileListDialog::MoveCurrent(bool up) {
  const int row = FList->currentRow();
  const int target = up ? row - 1 : row + 1;
  // The test for row is needed besides those for target: with no current row (-1), moving down
  // gives target 0, which would pass as valid.
  if (row < 0 || target < 0 || target >= FEntries.size())
    return;
  FEntries.swapItemsAt(row, target);
  Fill(target);
}

bool TEditFileListDialog::Execute(QPoint pos, const QString &title, const QString &description,
                                  const QString &prompt, const QString &baseDir,
                                  const QString &filter, TListEntries &list, TEditOptions options) {
  if (!title.isEmpty())
    setWindowTitle(title);
  FPrompt = prompt;
  FPath = baseDir;
  // The dialog filter "Name|*.x|..." as Qt's "Name (*.x);;...".
  QStringList filters;
  const QStringList parts = filter.split(u'|');
  // Takes names and patterns in pairs: "Text|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log);;All
  // (*.*)". A last part without a partner is left out.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
  FExt = filters.join(QStringLiteral(";;"));
  FDesc->setText(description);
  // Set before PlaceAt, so that the size is worked out from the buttons that are really shown.
  FAdd->setVisible(options.Contains(eoAdd));
  FRemove->setVisible(options.Contains(eoDelete));
  FEdit->setVisible(options.Contains(eoEdit));
  FMoveGroup->setVisible(options.Contains(eoOrder));
  FEntries = list;
  Fill(0);
  PlaceAt(pos);
  if (exec() != QDialog::Accepted)
    return false;
  list = FEntries;
  return true;
}

bool ShowEditFileListDialog(QPoint pos, const QString &title, const QString &description,
                            const QString &prompt, const QString &baseDir, const QString &filter,
                            TListEntries &list, TEditOptions options) {
  // A new dialog for each call, so no title or entries carry over from an earlier one.
  TEditFileListDialog dialog;
  return dialog.Execute(pos, title, description, prompt, baseDir, filter, list, options);
}

} // namespace kelbrin
