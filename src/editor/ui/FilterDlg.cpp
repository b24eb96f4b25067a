/*
 * Asks for a text filter in a modal dialog and writes the answer into the caller's TTextFilter.
 * Execute fills the controls from the filter and keeps its address for accept, which hands the
 * choice to AcceptFilterChoice and leaves the dialog open on a refusal. Meanwhile the toggle
 * handlers keep the mode, the regular expression box, the AND/OR buttons and the text in step; a
 * leading "+" in the text stands for AND. The place of the history must be set before Execute,
 * which saves the list there once the dialog closes.
 */
#include "editor/ui/FilterDlg.h"
#include "foundation/ExtSysUtils.h"

#include "controls/HListBox.h"
#include "controls/SelectFromListDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelbrin {

namespace {
// Shared by the dialogs ExecuteFilterDialog opens; while either is empty, history is neither
// loaded nor saved.
QString GFilterIni, GFilterSection;
constexpr int HistoryCount = 15;
} // namespace

void SetFilterDialogIni(const QString &iniName, const QString &section) {
  GFilterIni = iniName;
  GFilterSection = section;
}

TFilterDialog::TFilterDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("FilterDialog"));
  setWindowTitle(_("Text filter dialog"));
  auto *layout = new QVBoxLayout(this);
  FGroup = new QGroupBox(this);
  FGroup->setObjectName(QStringLiteral("gbFilter"));
  auto *g = new QVBoxLayout(FGroup);
  auto *modes = new QHBoxLayout;
  FAll = new QRadioButton(_("All"), FGroup);
  FAll->setObjectName(QStringLiteral("rbAll"));
  FMatching = new QRadioButton(_("All matching"), FGroup);
  FMatching->setObjectName(QStringLiteral("rbMatching"));
  FNotMatching = new QRadioButton(_("All not matching"), FGroup);
  FNotMatching->setObjectName(QStringLiteral("rbNotMatching"));
  modes->addWidget(FAll);
  modes->addWidget(FMatching);
  modes->addWidget(FNotMatching);
  modes->addStretch();
  g->addLayout(modes);
  FTextLabel = new QLabel(_("Filter expressions:"), FGroup);
  g->addWidget(FTextLabel);
  auto *row = new QHBoxLayout;
  FText = new QComboBox(FGroup);
  FText->setObjectName(QStringLiteral("cbFilter"));
  FText->setEditable(true);
  FText->setInsertPolicy(QComboBox::NoInsert);
  FText->setMinimumContentsLength(36);
  FTextLabel->setBuddy(FText);
  row->addWidget(FText, 1);
  FListBtn = MakeIconButton(FGroup, "btnList", _("Edit expressions"), "doc-view",
                            _("Edit the expressions as a list"));
  row->addWidget(FListBtn);
  g->addLayout(row);
  FRegular = new QCheckBox(_("Use regular expressions"), FGroup);
  FRegular->setObjectName(QStringLiteral("cbRegular"));
  g->addWidget(FRegular);
  FAndOr = new QGroupBox(_("Evaluate multiple expressions by"), FGroup);
  FAndOr->setObjectName(QStringLiteral("gbAndOr"));
  auto *ao = new QHBoxLayout(FAndOr);
  FOr = new QRadioButton(_("OR operation"), FAndOr);
  FOr->setObjectName(QStringLiteral("rbOr"));
  FAnd = new QRadioButton(_("AND operation"), FAndOr);
  FAnd->setObjectName(QStringLiteral("rbAnd"));
  ao->addWidget(FOr);
  ao->addWidget(FAnd);
  ao->addStretch();
  g->addWidget(FAndOr);
  layout->addWidget(FGroup);
  layout->addWidget(MakeOkCancelBox(this));

  // A switch toggles two buttons, one off and one on; the test lets ModeChanged run just for the
  // one going on.
  for (QRadioButton *b : {FAll, FMatching, FNotMatching})
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on)
        ModeChanged();
    });
  connect(FRegular, &QCheckBox::toggled, this, &TFilterDialog::RegularToggled);
  // FOr needs no connection: both buttons sit in one group box and exclude each other, so FAnd
  // toggles whenever the choice changes.
  connect(FAnd, &QRadioButton::toggled, this, [this] { AndOrChanged(); });
  // An entry picked from the history brings its own operation: "+a|b" switches to AND, "a|b" to
  // OR.
  connect(FText, &QComboBox::textActivated, this,
          [this](const QString &text) { (text.startsWith(u'+') ? FAnd : FOr)->setChecked(true); });
  connect(FListBtn, &QAbstractButton::clicked, this, &TFilterDialog::EditExpressions);
}

void TFilterDialog::LoadFromIni(const QString &iniName, const QString &section) {
  FIniName = iniName;
  FSection = section;
  if (!iniName.isEmpty() && !section.isEmpty())
    LoadComboHistory(iniName, section, FText, HistoryCount, false);
}

bool TFilterDialog::Execute(QPoint pos, const QString &title, const QString &desc, bool showRegular,
                            bool showListBtn, TTextFilter &filter) {
  setWindowTitle(title);
  FGroup->setTitle(desc);
  FRegular->setVisible(showRegular);
  FListBtn->setVisible(showListBtn);
  // Borrowed from the caller until exec returns; accept writes through it.
  FFilter = &filter;
  // The operation is chosen before the text is filled in, because toggling FAnd rewrites the field
  // through AndOrChanged.
  const TFilterChoice choice = FilterChoiceOf(filter);
  (choice.Text.startsWith(u'+') ? FAnd : FOr)->setChecked(true);
  AddComboHistory(FText, choice.Text);
  FText->setCurrentText(choice.Text);
  FRegular->setChecked(choice.Regular);
  (choice.Mode == fmInclude   ? FMatching
   : choice.Mode == fmExclude ? FNotMatching
                              : FAll)
      ->setChecked(true);
  // Needed besides the signals: toggled stays silent when the wanted button is already checked, as
  // in a second Execute with the same mode.
  ModeChanged();
  PlaceAt(pos);
  const bool ok = exec() == QDialog::Accepted;
  // Cancel does not skip this, so the entry added above for the filter's own text is saved as
  // well.
  if (!FIniName.isEmpty() && !FSection.isEmpty())
    (void)SaveComboHistory(FIniName, FSection, true, FText, HistoryCount, false);
  FFilter = nullptr;
  return ok;
}

void TFilterDialog::ModeChanged() {
  const bool all = FAll->isChecked();
  FRegular->setEnabled(!all);
  // Unchecking runs RegularToggled at once, so the enabling of the list button and the AND/OR
  // group below already sees the box cleared.
  if (all)
    FRegular->setChecked(false);
  FText->setEnabled(!all);
  FTextLabel->setEnabled(!all);
  FListBtn->setEnabled(!all && !FRegular->isChecked());
  FAndOr->setEnabled(!all && !FRegular->isChecked());
  // While Execute sets up the controls the dialog is still hidden, and the focus is left alone.
  if (!all && isVisible())
    FText->setFocus();
}

void TFilterDialog::RegularToggled(bool on) {
  FListBtn->setEnabled(!on && !FAll->isChecked());
  FAndOr->setEnabled(!on && !FAll->isChecked());
  // Also reached when Execute or ModeChanged sets the box, so the text is converted then too, not
  // just on a click.
  FText->setCurrentText(WithRegularChoice(FText->currentText(), on));
}

void TFilterDialog::AndOrChanged() {
  FText->setCurrentText(WithAndOperation(FText->currentText(), FAnd->isChecked()));
}

// Edits the masks as a list: "+*.txt|*.doc" loses its "+" and becomes the two lines "*.txt" and
// "*.doc". After OK they are joined with "|" again and WithAndOperation applies the state of FAnd.
// Empty parts, as in "a||b", are dropped.
void TFilterDialog::EditExpressions() {
  QString text = FText->currentText();
  if (text.startsWith(u'+'))
    text.remove(0, 1);
  QStringList list = text.split(u'|', Qt::SkipEmptyParts);
  QString current;
  if (ShowSelectFromListDialog(mapToGlobal(rect().topRight()), FTextLabel->text(),
                               windowTitle() + u':', QString(), {soEdit, soOrder, soDelAll}, 1,
                               tcNone, QString(), list, current))
    FText->setCurrentText(WithAndOperation(list.join(u'|'), FAnd->isChecked()));
}

void TFilterDialog::accept() {
  // Without a running Execute there is no filter to write to, so the dialog just closes.
  if (!FFilter) {
    TKlDialog::accept();
    return;
  }
  TFilterChoice choice;
  choice.Mode = FMatching->isChecked() ? fmInclude : FNotMatching->isChecked() ? fmExclude : fmOff;
  // A hidden box may still carry a tick taken from the filter; it counts as off.
  choice.Regular = FRegular->isVisible() ? FRegular->isChecked() : false;
  choice.Text = FText->currentText().trimmed();
  // With "All" chosen the field is disabled, so the filter keeps its previous text rather than
  // what was left in the field.
  if (choice.Mode == fmOff)
    choice.Text = FFilter->Filter();
  // Returning before the base accept keeps the dialog open for a correction; FError stays readable
  // through LastError.
  if (!AcceptFilterChoice(choice, *FFilter, FError)) {
    ErrorDialogAt(mapToGlobal(rect().center()), FError);
    FText->setFocus();
    return;
  }
  // The history takes the text as the filter now holds it, not as it was typed.
  if (choice.Mode != fmOff)
    AddComboHistory(FText, FFilter->Filter());
  TKlDialog::accept();
}

bool ExecuteFilterDialog(const QString &title, const QString &desc, bool showRegular,
                         bool showListBtn, TTextFilter &filter) {
  TFilterDialog dialog(QApplication::activeWindow());
  dialog.LoadFromIni(GFilterIni, GFilterSection);
  return dialog.Execute(MainFormCenterPos, title, desc, showRegular, showListBtn, filter);
}

} // namespace kelbrin
