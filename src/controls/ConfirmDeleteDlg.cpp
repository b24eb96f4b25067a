/*
 * Asks for confirmation before source files are deleted and lets the user edit a two-bit option
 * value. Execute unpacks the bits into the check boxes, runs the dialog and packs the boxes again
 * only after "Yes". ShowConfirmDeleteDialog does this with a dialog that lives for one question.
 */
#include "controls/ConfirmDeleteDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelbrin {

TConfirmDeleteDialog::TConfirmDeleteDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("ConfirmDeleteDialog"));
  setWindowTitle(DlgText("Confirmation"));
  QLabel *icon = MakeIconLabel(this, QStringLiteral("query-green"), 36);
  auto *hint = new QLabel(DlgText("Files will be deleted at source after backup!"), this);
  hint->setObjectName(QStringLiteral("laHint"));
  QFont bold = hint->font();
  bold.setBold(true);
  hint->setFont(bold);
  auto *conf = new QLabel(DlgText("Are you sure you wish to do this?"), this);
  conf->setObjectName(QStringLiteral("laConf"));
  FDirs = new QCheckBox(DlgText("Delete also empty subdirectories at source"), this);
  FDirs->setObjectName(QStringLiteral("cbDeleteDirs"));
  FRoot = new QCheckBox(DlgText("Delete also empty root directories at source"), this);
  FRoot->setObjectName(QStringLiteral("cbDelRootDir"));
  auto *box = new QDialogButtonBox(this);
  TKvButton *yes = AddDialogButton(box, QStringLiteral("OKBtn"), DlgText("Yes"),
                                   QStringLiteral("ok"), QDialogButtonBox::AcceptRole);
  yes->setDefault(true);
  AddDialogButton(box, QStringLiteral("CancelBtn"), DlgText("No"), QStringLiteral("cancel"),
                  QDialogButtonBox::RejectRole);
  // The button roles drive these signals: AcceptRole raises accepted and RejectRole raises
  // rejected, so the buttons need no connections of their own.
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto *text = new QVBoxLayout;
  text->addWidget(hint);
  text->addWidget(conf);
  text->addWidget(FDirs);
  text->addWidget(FRoot);
  auto *top = new QHBoxLayout;
  top->addWidget(icon);
  top->addLayout(text, 1);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(box);
}

bool TConfirmDeleteDialog::Execute(const QString &title, int &delDirs) {
  setWindowTitle(title);
  // A value of 3 ticks both boxes, 2 only the root box and 0 neither.
  FDirs->setChecked(delDirs & 1);
  FRoot->setChecked(delDirs & 2);
  PlaceAt(MainFormCenterPos);
  if (exec() != QDialog::Accepted)
    return false;
  // The value is built from the boxes alone, so higher bits are lost: 6 comes in, ticks only the
  // root box, and goes back as 2 if nothing is changed.
  delDirs = (FDirs->isChecked() ? 1 : 0) | (FRoot->isChecked() ? 2 : 0);
  return true;
}

bool ShowConfirmDeleteDialog(const QString &title, int &delDirs) {
  TConfirmDeleteDialog dialog;
  return dialog.Execute(title, delDirs);
}

} // namespace kelbrin
