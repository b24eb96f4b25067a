#include "editor/ui/SuffixDlg.h"

#include "controls/HelpKey.h"
#include "editor/ui/DialogParts.h"
#include "foundation/Translation.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kelbrin {

TSuffixDialog::TSuffixDialog(QWidget *parent) : QDialog(parent) {
  SetHelpTopic(this, QStringLiteral("kl-restore.html#bak"));
  setObjectName(QStringLiteral("SuffixDialog"));
  setWindowTitle(_("Older file versions"));
  auto *top = new QVBoxLayout(this);
  auto *place = new QGroupBox(_("Location for older file versions"), this);
  auto *pl = new QVBoxLayout(place);
  AddPlacementButtons(place, pl, FPlace);
  for (QRadioButton *b : FPlace)
    connect(b, &QRadioButton::toggled, this, &TSuffixDialog::UpdateStates);
  FByDate = new QCheckBox(_("Separated by backup date"), place);
  FByDate->setObjectName(QStringLiteral("cbUseBuDate"));
  FByDrive = new QCheckBox(_("Separated by drive"), place);
  FByDrive->setObjectName(QStringLiteral("cbSepDrives"));
  auto *sub = new QHBoxLayout;
  sub->setContentsMargins(24, 0, 0, 0);
  sub->addWidget(FByDate);
  sub->addWidget(FByDrive);
  sub->addStretch();
  pl->addLayout(sub);
  auto *pf = new QFormLayout;
  FPrefix = new QLineEdit(place);
  FPrefix->setObjectName(QStringLiteral("edPrefix"));
  pf->addRow(_("Directory prefix:"), FPrefix);
  pl->addLayout(pf);
  top->addWidget(place);

  auto *files = new QGroupBox(_("Rename older file versions"), this);
  files->setObjectName(QStringLiteral("gbFiles"));
  auto *fl = new QHBoxLayout(files);
  fl->addWidget(new QLabel(_("Filename suffix:"), files));
  FSuffix = new QLineEdit(files);
  FSuffix->setObjectName(QStringLiteral("edtSuffix"));
  fl->addWidget(FSuffix, 1);
  AddPlaceholderButtons(files, fl, FSuffix);
  top->addWidget(files);

  FAgeGroup = new QGroupBox(_("Number and age of older versions"), this);
  FAgeGroup->setObjectName(QStringLiteral("gbAge"));
  auto *al = new QFormLayout(FAgeGroup);
  FMax = new QSpinBox(FAgeGroup);
  FMax->setObjectName(QStringLiteral("udMax"));
  FMin = new QSpinBox(FAgeGroup);
  FMin->setObjectName(QStringLiteral("udMin"));
  for (QSpinBox *s : {FMax, FMin})
    s->setRange(1, 99);
  FAge = new QSpinBox(FAgeGroup);
  FAge->setObjectName(QStringLiteral("edAge"));
  FAge->setRange(0, 999);
  FAge->setSuffix(_(" weeks"));
  al->addRow(_("Maximum number of versions:"), FMax);
  al->addRow(_("Minimum number of versions:"), FMin);
  al->addRow(_("Maximum age:"), FAge);
  al->addRow(new QLabel(_("Set to 0 to retain all versions regardless of age."), FAgeGroup));
  top->addWidget(FAgeGroup);

  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkBtn"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  top->addWidget(buttons);
}

void TSuffixDialog::Show(TBakOptions options, bool sepDrives, const TSecSettings &sec) {
  FShown = AdjustedSecSettings(sec, options, sepDrives);
  const bool age = options != boFTP;
  FAgeGroup->setVisible(age);
  FPlace[2]->setVisible(age && options != boZip);
  FPlace[3]->setVisible(age && options != boZip);
  FPrefix->setText(FShown.DirPrefix);
  const TSecDirMode mode = FShown.DirMode;
  const bool root = mode == sdRootDir || mode == sdRootDate || mode == sdRootDrive;
  const int index = root ? 3 : mode == sdSubDir ? 1 : mode == sdSepDir ? 2 : 0;
  FPlace[index]->setChecked(true);
  FByDate->setChecked(mode == sdRootDate);
  FByDrive->setChecked(mode == sdRootDrive);
  FByDrive->setProperty("offered", sepDrives);
  FSuffix->setText(SuffixFieldText(FShown));
  FMax->setValue(qMax(1, FShown.MaxHist));
  FMin->setValue(qMax(1, FShown.MinHist));
  FAge->setValue(FShown.AgeInWeeks);
  UpdateStates();
}

void TSuffixDialog::UpdateStates() {
  const bool root = FPlace[3]->isChecked();
  FByDate->setVisible(root);
  FByDrive->setVisible(root && FByDrive->property("offered").toBool());
  FPrefix->setEnabled(!FPlace[0]->isChecked());
}

TSecSettings TSuffixDialog::Result() const {
  TSecSettings sec = FShown;
  sec.DirPrefix = FPrefix->text();
  sec.MaxHist = FMax->value();
  sec.MinHist = FMin->value();
  sec.AgeInWeeks = FAge->value();
  sec.FileSuffix = StoredFileSuffix(FSuffix->text(), sec.MaxHist);
  if (FPlace[1]->isChecked())
    sec.DirMode = sdSubDir;
  else if (FPlace[2]->isChecked())
    sec.DirMode = sdSepDir;
  else if (FPlace[3]->isChecked()) {
    if (FByDate->isChecked()) {
      sec.DirMode = sdRootDate;
      sec.FileSuffix.clear();
    } else
      sec.DirMode =
          FByDrive->property("offered").toBool() && FByDrive->isChecked() ? sdRootDrive : sdRootDir;
  } else
    sec.DirMode = sdNone;
  return sec;
}

bool TSuffixDialog::Execute(TBakOptions options, bool sepDrives, TSecSettings &sec) {
  Show(options, sepDrives, sec);
  if (exec() != QDialog::Accepted)
    return false;
  sec = Result();
  return true;
}

} // namespace kelbrin
