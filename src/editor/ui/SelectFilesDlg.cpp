/*
 * Lets the user collect file names of one folder and turns them into a name filter joined with
 * '|'. Execute fills the lists from the folder and the given filter, runs the dialog and builds
 * the result in a copy, which reaches the caller's filter only at the very end. The buttons and
 * the double clicks share AddSelected and RemoveSelected, which change just the list of chosen
 * names. Execute adds to the lists without clearing them, so a dialog object is good for one call.
 */
#include "editor/ui/SelectFilesDlg.h"

#include "controls/EscapedNames.h"
#include "foundation/Translation.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace kelbrin {

TSelectFilesDialog::TSelectFilesDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("SelectFilesDialog"));
  setWindowTitle(_("Files to be backed up"));
  auto *layout = new QGridLayout(this);
  auto *dirLabel = new QLabel(_("Directory:"), this);
  FPath = new QLineEdit(this);
  FPath->setObjectName(QStringLiteral("lePath"));
  FPath->setReadOnly(true);
  dirLabel->setBuddy(FPath);
  layout->addWidget(dirLabel, 0, 0, 1, 3);
  layout->addWidget(FPath, 1, 0, 1, 3);
  auto *chosenLabel = new QLabel(_("Selected files:"), this);
  auto *existingLabel = new QLabel(_("Existing files:"), this);
  FChosen = new QListWidget(this);
  ShowNamesEscaped(FChosen);
  FChosen->setObjectName(QStringLiteral("lbFiles"));
  FChosen->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FExisting = new QListWidget(this);
  ShowNamesEscaped(FExisting);
  FExisting->setObjectName(QStringLiteral("FileListBox"));
  FExisting->setSelectionMode(QAbstractItemView::ExtendedSelection);
  chosenLabel->setBuddy(FChosen);
  existingLabel->setBuddy(FExisting);
  layout->addWidget(chosenLabel, 2, 0);
  layout->addWidget(existingLabel, 2, 2);
  layout->addWidget(FChosen, 3, 0);
  layout->addWidget(FExisting, 3, 2);
  auto *buttons = new QVBoxLayout;
  auto *add = MakeIconButton(this, "btnAdd", QStringLiteral("<<"), "", _("Add selected files"));
  auto *remove =
      MakeIconButton(this, "btnRemove", QStringLiteral(">>"), "", _("Remove selected files"));
  buttons->addStretch();
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  layout->addLayout(buttons, 3, 1);
  FInvert = new QCheckBox(_("Backup all files except the selected"), this);
  FInvert->setObjectName(QStringLiteral("cbInvert"));
  layout->addWidget(FInvert, 4, 0, 1, 3);
  layout->addWidget(MakeOkCancelBox(this), 5, 0, 1, 3);
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(2, 1);
  connect(add, &QAbstractButton::clicked, this, &TSelectFilesDialog::AddSelected);
  connect(FExisting, &QListWidget::itemDoubleClicked, this, &TSelectFilesDialog::AddSelected);
  connect(remove, &QAbstractButton::clicked, this, &TSelectFilesDialog::RemoveSelected);
  connect(FChosen, &QListWidget::itemDoubleClicked, this, &TSelectFilesDialog::RemoveSelected);
  resize(fontMetrics().averageCharWidth() * 80, fontMetrics().height() * 24);
}

// Copies the marked names over and leaves them in the list of existing files. A name already
// chosen is skipped, so adding it twice has no effect.
void TSelectFilesDialog::AddSelected() {
  for (const QListWidgetItem *item : FExisting->selectedItems())
    if (FChosen->findItems(item->text(), Qt::MatchExactly).isEmpty())
      FChosen->addItem(item->text());
}

void TSelectFilesDialog::RemoveSelected() {
  // Runs from the end because takeItem moves the later rows up: with rows 1 and 2 marked, a
  // forward loop would take row 1 and then step over the old row 2. takeItem also hands the item
  // to the caller, hence the delete.
  for (int i = FChosen->count() - 1; i >= 0; --i)
    if (FChosen->item(i)->isSelected())
      delete FChosen->takeItem(i);
}

bool TSelectFilesDialog::Execute(const QString &dir, TTextFilter &filter) {
  FPath->setText(dir);
  // Hidden and system files are listed too, folders are not.
  FExisting->addItems(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name));
  FInvert->setChecked(filter.Mode() == fmExclude);
  // A filter "a.txt|b.txt" gives two rows. The names are not compared with the folder, so one
  // whose file is gone stays chosen until it is removed. A filter that is off starts with an empty
  // choice.
  if (filter.Mode() != fmOff)
    for (const QString &name : filter.Filter().split(u'|', Qt::SkipEmptyParts))
      FChosen->addItem(name);
  if (exec() != QDialog::Accepted)
    return false;
  QStringList names;
  for (int i = 0; i < FChosen->count(); ++i)
    names.append(FChosen->item(i)->text());
  // The copy takes over the other properties of the filter and receives the changes. If its text
  // is refused below, the caller's filter is still as it was.
  TTextFilter result(filter.IsFileFilter(), filter.IgnoreCase());
  result.Assign(filter);
  result.SetRegular(false);
  result.SetMode(FInvert->isChecked() ? fmExclude : fmInclude);
  // A refused text returns false just like Cancel; the caller cannot tell the two apart.
  if (!result.TrySetFilter(names.join(u'|')))
    return false;
  filter.Assign(result);
  return true;
}

// Makes a new dialog for each call, so the lists start empty.
bool ExecuteSelectFilesDialog(const QString &dir, TTextFilter &filter) {
  TSelectFilesDialog dialog(QApplication::activeWindow());
  return dialog.Execute(dir, filter);
}

} // namespace kelbrin
