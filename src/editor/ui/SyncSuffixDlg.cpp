/*
 * Asks where synchronisation puts the files and folders it would otherwise delete, and how it
 * renames them. Execute turns the caller's record into an adjusted copy, fills the controls from
 * it and runs the dialog; after OK it builds the new record from the controls. The position in
 * FPlace carries the meaning: 0 original folder, 1 sub-folder, 2 separate folder, 3 folder in the
 * root. UpdateView derives what is visible from these buttons, so it has to run after each change
 * of them, by click or by code. accept() keeps the dialog open until the prefix and both suffixes
 * pass the name check.
 */
#include "editor/ui/SyncSuffixDlg.h"

#include "controls/HelpKey.h"
#include "editor/ui/DialogParts.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelbrin {

TSyncSuffixDialog::TSyncSuffixDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("SyncSuffixDialog"));
  setWindowTitle(_("Security copies during synchronization"));
  SetHelpTopic(this, QStringLiteral("kl-options.html#savesync"));
  auto *top = new QVBoxLayout(this);
  auto *place = new QGroupBox(_("Location for files and directories to be deleted"), this);
  auto *pl = new QVBoxLayout(place);
  AddPlacementButtons(place, pl, FPlace);
  // clicked comes from the user alone, not from setChecked, which is why Execute calls UpdateView
  // itself after choosing the button.
  for (QRadioButton *b : FPlace)
    connect(b, &QRadioButton::clicked, this, &TSyncSuffixDialog::UpdateView);
  FByDrive = new QCheckBox(_("Separated by volume"), place);
  FByDrive->setObjectName(QStringLiteral("cbSepDrives"));
  auto *sub = new QHBoxLayout;
  sub->setContentsMargins(24, 0, 0, 0);
  sub->addWidget(FByDrive);
  pl->addLayout(sub);
  FPrefixRow = new QWidget(place);
  auto *pr = new QHBoxLayout(FPrefixRow);
  pr->setContentsMargins(0, 0, 0, 0);
  pr->addWidget(new QLabel(_("Directory prefix:"), FPrefixRow));
  FPrefix = new QLineEdit(FPrefixRow);
  FPrefix->setObjectName(QStringLiteral("edPrefix"));
  FDir = new QLineEdit(FPrefixRow);
  FDir->setObjectName(QStringLiteral("edtDir"));
  FDir->setReadOnly(true);
  pr->addWidget(FPrefix, 1);
  pr->addWidget(FDir, 1);
  pl->addWidget(FPrefixRow);
  top->addWidget(place);

  auto *dirs = new QGroupBox(_("Rename directories to be deleted"), this);
  auto *dl = new QFormLayout(dirs);
  FPrefix1Row = new QWidget(dirs);
  auto *p1 = new QHBoxLayout(FPrefix1Row);
  p1->setContentsMargins(0, 0, 0, 0);
  FPrefix1 = new QLineEdit(FPrefix1Row);
  FPrefix1->setObjectName(QStringLiteral("edPrefix1"));
  p1->addWidget(new QLabel(_("Prefix"), FPrefix1Row));
  p1->addWidget(FPrefix1, 1);
  dl->addRow(FPrefix1Row);
  FDirSuffix = new QLineEdit(dirs);
  FDirSuffix->setObjectName(QStringLiteral("edDirSuffix"));
  auto *dirRow = new QHBoxLayout;
  dirRow->addWidget(FDirSuffix, 1);
  // Of the buttons returned, the first is kept in FTimeButtons, since that is the one Execute
  // switches off for an FTP destination.
  FTimeButtons << AddPlaceholderButtons(dirs, dirRow, FDirSuffix, true).first();
  dl->addRow(_("Suffix"), dirRow);
  top->addWidget(dirs);

  auto *files = new QGroupBox(_("Rename files to be deleted"), this);
  auto *fl = new QFormLayout(files);
  FSuffix = new QLineEdit(files);
  FSuffix->setObjectName(QStringLiteral("edtSuffix"));
  auto *fileRow = new QHBoxLayout;
  fileRow->addWidget(FSuffix, 1);
  FTimeButtons << AddPlaceholderButtons(files, fileRow, FSuffix).first();
  fl->addRow(_("Suffix"), fileRow);
  top->addWidget(files);
  top->addWidget(MakeOkCancelBox(this));
  setMinimumWidth(fontMetrics().averageCharWidth() * 70);

  // The two prefix fields are one value.
  connect(FPrefix, &QLineEdit::textEdited, FPrefix1, &QLineEdit::setText);
  // textEdited reports typing but not setText, so the two connections cannot call each other in a
  // circle. For the same reason code that sets one prefix field has to set the other as well.
  connect(FPrefix1, &QLineEdit::textEdited, FPrefix, &QLineEdit::setText);
}

// Shows the prefix in one of two places: beside the folder name when the items move elsewhere, or
// in the group for renaming folders when they stay where they are.
void TSyncSuffixDialog::UpdateView() {
  const bool org = FPlace[0]->isChecked();
  FPrefixRow->setVisible(!org);
  FPrefix1Row->setVisible(org);
  // Files that stay in their folder are told apart by their suffix, so an empty one is filled from
  // the preferences. Text that is already there is kept.
  if (org && FSuffix->text().isEmpty())
    FSuffix->setText(ProgramContext().ProgSettings.SecCopySettings.SyncSuffix);
  FByDrive->setVisible(FPlace[3]->isChecked() && FSepDrives);
  if (!FByDrive->isVisible())
    FByDrive->setChecked(false);
}

bool TSyncSuffixDialog::Execute(bool isFtp, bool sepDrives, TSecSettings &sec) {
  const TSecSettings shown = AdjustedSyncSettings(sec, isFtp, sepDrives);
  const TKlSecCopySettings &prefs = ProgramContext().ProgSettings.SecCopySettings;
  // Has to be set before UpdateView runs, which reads it to decide whether the volume box is
  // offered.
  FSepDrives = sepDrives;
  FDir->setText(prefs.SyncSuffix);
  FPlace[2]->setVisible(!isFtp);
  FPlace[3]->setVisible(!isFtp);
  for (QPushButton *b : FTimeButtons)
    b->setEnabled(!isFtp);
  const TSecDirMode mode = shown.DirMode;
  // The three root modes share button 3. A record with sdRootDate therefore comes back as
  // sdRootDir when the volume box is clear, and as sdRootDrive when it is ticked.
  const bool root = mode == sdRootDir || mode == sdRootDrive || mode == sdRootDate;
  FPlace[root ? 3 : mode == sdSubDir ? 1 : mode == sdSepDir ? 2 : 0]->setChecked(true);
  FPrefix->setText(shown.DirPrefix);
  FPrefix1->setText(shown.DirPrefix);
  FDirSuffix->setText(shown.DirSuffix);
  FSuffix->setText(shown.FileSuffix);
  UpdateView();
  FByDrive->setChecked(mode == sdRootDrive && FByDrive->isVisible());
  adjustSize();
  if (exec() != QDialog::Accepted)
    return false;
  // sdNone stands for button 0, the original folder, and remains when none of the other three is
  // checked.
  TSecDirMode result = sdNone;
  if (FPlace[1]->isChecked())
    result = sdSubDir;
  else if (FPlace[2]->isChecked())
    result = sdSepDir;
  else if (FPlace[3]->isChecked())
    result = FByDrive->isChecked() ? sdRootDrive : sdRootDir;
  // The result is built on the adjusted copy, not on the caller's record. FPrefix alone is read
  // because FPrefix1 mirrors it.
  sec = StoredSyncSettings(shown, result, FPrefix->text(), FDirSuffix->text(), FSuffix->text(),
                           prefs);
  return true;
}

void TSyncSuffixDialog::accept() {
  // The first field with a forbidden character ends the check, so one message appears for each
  // press of OK. FPrefix stands for both prefix fields; the focus goes to whichever of the two is
  // visible.
  for (QLineEdit *field : {FPrefix, FDirSuffix, FSuffix}) {
    if (HasValidNameChars(field->text()))
      continue;
    QMessageBox::warning(this, windowTitle(),
                         field == FPrefix ? _("Invalid prefix for backup copies!")
                                          : _("Invalid suffix for backup copies!"));
    (field == FPrefix && !FPrefixRow->isVisible() ? FPrefix1 : field)->setFocus();
    // Returning without the base call leaves the dialog open with everything the user typed.
    return;
  }
  TKlDialog::accept();
}

bool ExecuteSyncSuffixDialog(QWidget *parent, bool isFtp, bool sepDrives, TSecSettings &sec) {
  TSyncSuffixDialog dlg(parent);
  return dlg.Execute(isFtp, sepDrives, sec);
}

} // namespace kelbrin
