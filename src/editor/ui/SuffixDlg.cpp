/*
 * Edits how older file versions are kept during a backup: where they go, how they are renamed, how
 * many are held and for how long. Execute calls Show to load a TSecSettings into the controls,
 * runs the dialog and takes Result after OK; accept lets OK through only when Problem finds
 * nothing. The handlers for placement, date and counts adjust dependent values and then call
 * UpdateStates, which derives visibility and enabling from the controls. FShown keeps the loaded
 * record, so that Result can pass on what has no editable control.
 */
#include "editor/ui/SuffixDlg.h"

#include "controls/FormUtils.h"
#include "controls/HelpKey.h"
#include "editor/ui/DialogParts.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// Indices into FPlace, the radio buttons for the placement.
enum TPlace { plOrg, plDir, plSepDir, plRoot };

// True when the suffix contains one of these three placeholders in any letter case: "_%BDATE%"
// counts, "_old" does not. UpdateStates uses it to lock the maximum number.
bool HasNamePlaceholder(const QString &text) {
  for (const char *ph : {"%fdate%", "%bdate%", "%btime%"})
    if (text.contains(QLatin1String(ph), Qt::CaseInsensitive))
      return true;
  return false;
}

QString BakSuffixPreference() {
  return ProgramContext().ProgSettings.SecCopySettings.BakSuffix;
}

} // namespace

TSuffixDialog::TSuffixDialog(QWidget *parent) : QDialog(parent) {
  SetHelpTopic(this, QStringLiteral("kl-options.html#save"));
  setObjectName(QStringLiteral("SuffixDialog"));
  FitWindowToScreen(this);
  setWindowTitle(_("Security copies during backups"));
  auto *top = new QVBoxLayout(this);
  auto *place = new QGroupBox(_("Location for older file versions"), this);
  auto *pl = new QVBoxLayout(place);
  AddPlacementButtons(place, pl, FPlace);
  // The clicked signal comes from the user only, so the setChecked calls in Show do not run
  // PlacementChosen and lose the loaded sub-choices. The same holds for FByDate below.
  for (QRadioButton *b : FPlace)
    connect(b, &QRadioButton::clicked, this, &TSuffixDialog::PlacementChosen);
  FByDate = new QCheckBox(_("Separated by backup date"), place);
  FByDate->setObjectName(QStringLiteral("cbUseBuDate"));
  connect(FByDate, &QCheckBox::clicked, this, &TSuffixDialog::ByDateClicked);
  FByDrive = new QCheckBox(_("Separated by volume"), place);
  FByDrive->setObjectName(QStringLiteral("cbSepDrives"));
  auto *sub = new QHBoxLayout;
  sub->setContentsMargins(24, 0, 0, 0);
  sub->addWidget(FByDate);
  sub->addWidget(FByDrive);
  sub->addStretch();
  pl->addLayout(sub);
  auto *prefixRow = new QHBoxLayout;
  FPrefixLabel = new QLabel(_("Directory prefix:"), place);
  FPrefix = new QLineEdit(place);
  FPrefix->setObjectName(QStringLiteral("edPrefix"));
  FDir = new QLineEdit(place);
  FDir->setObjectName(QStringLiteral("edtDir"));
  // Shows the folder part from the loaded record for information; Result does not read it back.
  FDir->setReadOnly(true);
  FDir->setFocusPolicy(Qt::TabFocus);
  prefixRow->addWidget(FPrefixLabel);
  prefixRow->addWidget(FPrefix, 1);
  prefixRow->addWidget(FDir, 1);
  pl->addLayout(prefixRow);
  top->addWidget(place);

  FFilesGroup = new QGroupBox(_("Rename older file versions"), this);
  FFilesGroup->setObjectName(QStringLiteral("gbFiles"));
  auto *fl = new QHBoxLayout(FFilesGroup);
  fl->addWidget(new QLabel(_("Filename suffix:"), FFilesGroup));
  FSuffix = new QLineEdit(FFilesGroup);
  FSuffix->setObjectName(QStringLiteral("edtSuffix"));
  fl->addWidget(FSuffix, 1);
  FPhButtons = AddPlaceholderButtons(FFilesGroup, fl, FSuffix);
  // Unlike clicked, textChanged also fires when the program sets the text, so UpdateStates runs
  // during Show as well and must cope with partly filled controls.
  connect(FSuffix, &QLineEdit::textChanged, this, &TSuffixDialog::UpdateStates);
  top->addWidget(FFilesGroup);

  auto *groups = new QHBoxLayout;
  FAgeGroup = new QGroupBox(_("Maximum age of older versions"), this);
  FAgeGroup->setObjectName(QStringLiteral("gbAge"));
  auto *al = new QVBoxLayout(FAgeGroup);
  FAge = new QSpinBox(FAgeGroup);
  FAge->setObjectName(QStringLiteral("edAge"));
  FAge->setRange(0, 999);
  FAge->setSuffix(_(" weeks"));
  al->addWidget(FAge);
  auto *ageNote = new QLabel(_("Set to 0 to retain all older versions"), FAgeGroup);
  ageNote->setWordWrap(true);
  al->addWidget(ageNote);
  al->addStretch();
  groups->addWidget(FAgeGroup, 1);
  FHistoryGroup = new QGroupBox(_("History copies"), this);
  FHistoryGroup->setObjectName(QStringLiteral("gbHistory"));
  auto *hl = new QFormLayout(FHistoryGroup);
  FMax = new QSpinBox(FHistoryGroup);
  FMax->setObjectName(QStringLiteral("udMax"));
  FMin = new QSpinBox(FHistoryGroup);
  FMin->setObjectName(QStringLiteral("udMin"));
  for (QSpinBox *s : {FMax, FMin}) {
    s->setRange(1, 99);
    s->setToolTip(_("Number of legacy copies to be kept"));
  }
  FMaxLabel = new QLabel(_("Maximum number:"), FHistoryGroup);
  FMinLabel = new QLabel(_("Minimum number:"), FHistoryGroup);
  hl->addRow(FMaxLabel, FMax);
  hl->addRow(FMinLabel, FMin);
  auto *histNote =
      new QLabel(_("For automatic history copies no placeholders are allowed, use a fixed suffix."),
                 FHistoryGroup);
  histNote->setWordWrap(true);
  hl->addRow(histNote);
  groups->addWidget(FHistoryGroup, 1);
  top->addLayout(groups);
  // Connected only after all three boxes exist and have their ranges: setRange(1, 99) moves a new
  // box from 0 to 1, which would otherwise call CountsChanged during construction.
  connect(FAge, &QSpinBox::valueChanged, this, &TSuffixDialog::CountsChanged);
  connect(FMax, &QSpinBox::valueChanged, this, &TSuffixDialog::CountsChanged);
  connect(FMin, &QSpinBox::valueChanged, this, &TSuffixDialog::CountsChanged);

  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkBtn"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
  connect(buttons, &QDialogButtonBox::accepted, this, &TSuffixDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  top->addWidget(buttons);
  setMinimumWidth(fontMetrics().averageCharWidth() * 70);
}

// Loads the adjusted settings and fits the dialog to the kind of backup. With boFTP the age group
// and the placements plSepDir and plRoot are hidden; with boZip the two placements and the
// placeholder buttons are hidden, but the age group stays.
void TSuffixDialog::Show(TBakOptions options, bool sepDrives, const TSecSettings &sec) {
  FShown = AdjustedSecSettings(sec, options, sepDrives);
  FSepDrives = sepDrives;
  const bool age = options != boFTP;
  FAgeGroup->setVisible(age);
  FPlace[plSepDir]->setVisible(age && options != boZip);
  FPlace[plRoot]->setVisible(age && options != boZip);
  FPlaceholdersShown = options != boZip;
  for (QPushButton *b : FPhButtons)
    b->setVisible(FPlaceholdersShown);
  FDir->setText(FShown.DirSuffix);
  FPrefix->setText(FShown.DirPrefix);
  const TSecDirMode mode = FShown.DirMode;
  // Three modes share the one root button, and the two boxes tell them apart: sdRootDrive checks
  // plRoot and FByDrive, sdRootDate checks plRoot and FByDate, and sdRootDir leaves both boxes
  // off.
  const bool root = mode == sdRootDir || mode == sdRootDate || mode == sdRootDrive;
  const int index = root ? plRoot : mode == sdSubDir ? plDir : mode == sdSepDir ? plSepDir : plOrg;
  FPlace[index]->setChecked(true);
  FByDate->setChecked(mode == sdRootDate);
  FByDrive->setChecked(mode == sdRootDrive);
  FSuffix->setText(SuffixFieldText(FShown));
  // The maximum goes in before the minimum, because UpdateStates limits FMin to the value of FMax.
  // Going from 1 to 5 here first raises that limit, so that a minimum of 3 is not cut down to 1.
  // FByDate is already set, which keeps CountsChanged from filling the empty suffix of a by-date
  // setting.
  FMax->setValue(qMax(1, FShown.MaxHist));
  FMin->setValue(qMax(1, FShown.MinHist));
  FAge->setValue(FShown.AgeInWeeks);
  UpdateStates();
}

// Clicking the button that is already checked also comes here and resets the two boxes.
void TSuffixDialog::PlacementChosen() {
  // A new placement starts without the sub-choices of the root folder.
  FByDate->setChecked(false);
  FByDrive->setChecked(false);
  // Separation by date clears the suffix, so leaving it needs a usable one again; text already
  // typed is kept.
  if (FSuffix->text().isEmpty())
    FSuffix->setText(BakSuffixPreference());
  UpdateStates();
}

void TSuffixDialog::ByDateClicked() {
  if (FByDate->isChecked()) {
    // Versions kept by the date of their backup need no suffix; that date's
    // folder holds the drives apart.
    FSuffix->clear();
    // The tick is for display only: UpdateStates disables the box while the date is chosen, and
    // Result does not read it then.
    FByDrive->setChecked(true);
  } else {
    FByDrive->setChecked(false);
    if (FSuffix->text().isEmpty())
      FSuffix->setText(BakSuffixPreference());
  }
  UpdateStates();
}

// Serves all three number boxes. Raising the maximum from 1 to 3 with an empty suffix fills in the
// preferred one, unless the versions are separated by date.
void TSuffixDialog::CountsChanged() {
  // Several versions are numbered: their suffix is fixed text.
  if (FMax->value() > 1 && FSuffix->text().isEmpty() && !FByDate->isChecked())
    FSuffix->setText(BakSuffixPreference());
  UpdateStates();
}

// Sets the state of the controls from their present values, so it can be called at any time and
// repeatedly. FByDate counts only together with the root placement, since its tick means nothing
// elsewhere.
void TSuffixDialog::UpdateStates() {
  const bool org = FPlace[plOrg]->isChecked();
  const bool root = FPlace[plRoot]->isChecked();
  const bool byDate = root && FByDate->isChecked();
  FPrefix->setVisible(!org);
  FDir->setVisible(!org);
  FPrefixLabel->setVisible(!org);
  FByDate->setVisible(root);
  FByDrive->setVisible(root && FSepDrives);
  FByDrive->setEnabled(root && !byDate);
  FFilesGroup->setVisible(!byDate);
  FHistoryGroup->setVisible(!byDate);
  qobject_cast<QGroupBox *>(FAgeGroup)->setTitle(byDate ? _("Maximum age of backup")
                                                        : _("Maximum age of older versions"));
  const bool single = FMax->value() <= 1;
  // Placeholder buttons work only while a single version is kept. The first one also needs the
  // plSepDir placement to be on offer. isHidden is asked rather than isVisible because Show runs
  // before the dialog is on screen, when isVisible would still be false.
  for (int i = 0; i < FPhButtons.size(); ++i)
    FPhButtons[i]->setEnabled(single && (i != 0 || !FPlace[plSepDir]->isHidden()));
  // A suffix with placeholders gives every version a name of its own.
  const bool placeholders = HasNamePlaceholder(FSuffix->text());
  FMax->setEnabled(!placeholders);
  FMaxLabel->setEnabled(!placeholders);
  // The minimum applies only with an age limit and more than one copy: age 4 with maximum 5
  // enables it, age 0 does not. A disabled box keeps its value, and Result still stores it.
  const bool minOn = FAge->value() > 0 && !single;
  FMin->setEnabled(minOn);
  FMinLabel->setEnabled(minOn);
  // Lowering the maximum from 5 to 3 pulls a minimum of 4 down to 3. That change calls
  // CountsChanged and so this method again, but the second pass finds the limit already set and
  // ends.
  FMin->setMaximum(FMax->value());
}

// Starts from the loaded record, so that fields without an input here keep their values, and
// overwrites the rest from the controls.
TSecSettings TSuffixDialog::Result() const {
  TSecSettings sec = FShown;
  sec.MaxHist = FMax->value();
  sec.MinHist = FMin->value();
  sec.AgeInWeeks = FAge->value();
  // Needs MaxHist from above, as the stored form of the suffix depends on the number of copies.
  sec.FileSuffix = StoredFileSuffix(FSuffix->text(), sec.MaxHist);
  if (FPlace[plDir]->isChecked())
    sec.DirMode = sdSubDir;
  else if (FPlace[plSepDir]->isChecked())
    sec.DirMode = sdSepDir;
  else if (FPlace[plRoot]->isChecked()) {
    // The date wins over the drive, and its versions carry no suffix. Without the date, FByDrive
    // counts only if FSepDrives is set, because otherwise the box is hidden from the user.
    if (FByDate->isChecked()) {
      sec.DirMode = sdRootDate;
      sec.FileSuffix.clear();
    } else
      sec.DirMode = FSepDrives && FByDrive->isChecked() ? sdRootDrive : sdRootDir;
  } else
    sec.DirMode = sdNone;
  // The prefix of a folder placement; kept (or the preference's) otherwise.
  if (sec.DirMode != sdNone)
    sec.DirPrefix = FPrefix->text();
  else if (sec.DirPrefix.isEmpty())
    sec.DirPrefix = ProgramContext().ProgSettings.SecCopySettings.BakPrefix;
  return sec;
}

// Returns the message for the first invalid entry, or an empty text. An empty suffix is refused
// outright only for plOrg, where no separate folder tells the older version from the original.
// With separation by date the suffix characters are not checked, as Result drops the suffix
// anyway.
QString TSuffixDialog::Problem() const {
  const QString suffix = FSuffix->text();
  const bool byDate = FPlace[plRoot]->isChecked() && FByDate->isChecked();
  if ((suffix.isEmpty() && FPlace[plOrg]->isChecked()) || (!byDate && !HasValidNameChars(suffix)))
    return _("Invalid suffix for backup copies!");
  if (!FPlace[plOrg]->isChecked() && !HasValidNameChars(FPrefix->text()))
    return _("Invalid prefix for backup copies!");
  return QString();
}

// Overrides the slot behind OK: returning without QDialog::accept keeps the dialog open with its
// input, so Execute sees Accepted only for entries that passed Problem.
void TSuffixDialog::accept() {
  const QString problem = Problem();
  if (!problem.isEmpty()) {
    QMessageBox::warning(this, windowTitle(), problem);
    const bool prefix = !FPlace[plOrg]->isChecked() && !HasValidNameChars(FPrefix->text());
    (prefix ? FPrefix : FSuffix)->setFocus();
    return;
  }
  QDialog::accept();
}

// On Cancel sec is left untouched, including the adjustments that Show made to its own copy.
bool TSuffixDialog::Execute(TBakOptions options, bool sepDrives, TSecSettings &sec) {
  Show(options, sepDrives, sec);
  if (exec() != QDialog::Accepted)
    return false;
  sec = Result();
  return true;
}

} // namespace kelbrin
