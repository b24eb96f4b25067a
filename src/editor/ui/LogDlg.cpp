/*
 * Edits the log settings of one action: a mode word of bit flags and, if asked for, a log file
 * name. Execute stores the kind, spreads word and name over the controls through SetLogSettings,
 * and after OK packs them together again. UpdateOptions and UpdateFilePart adapt the controls to
 * the chosen level and to the default or own file, both when loading and after a click. The low
 * two bits of the word are the level, which is also the index in the mode box.
 */
#include "editor/ui/LogDlg.h"

#include "editor/ui/DialogParts.h"

#include "controls/HelpKey.h"
#include "controls/PhDlg.h"
#include "controls/WinUtils.h"
#include "editor/SettingsRules.h"
#include "foundation/KlUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelbrin {

// The log folder is read once here; the directory line and the stored name both use this copy.
TLogDialog::TLogDialog(QWidget *parent) : TKlDialog(parent), FLogDir(GetLogDir()) {
  setObjectName(QStringLiteral("LogDialog"));
  SetHelpTopic(this, QStringLiteral("kl-log.html"));
  auto *top = new QVBoxLayout(this);
  auto *modeRow = new QHBoxLayout;
  modeRow->addWidget(new QLabel(_("Mode:"), this));
  FMode = Named(new QComboBox(this), "cbMode");
  FMode->addItems(LogModeTexts());
  modeRow->addWidget(FMode);
  modeRow->addStretch();
  auto *reset = Named(new QPushButton(_("Set values to global preferences"), this), "btnReset");
  modeRow->addWidget(reset);
  top->addLayout(modeRow);
  FOptions = Named(new QGroupBox(_("Options"), this), "gbOptions");
  auto *ol = new QVBoxLayout(FOptions);
  FFirst = Named(new QCheckBox(FOptions), "cbFirstOption");
  FSummary = Named(new QCheckBox(_("Error summary"), FOptions), "cbSummary");
  ol->addWidget(FFirst);
  ol->addWidget(FSummary);
  top->addWidget(FOptions);
  FPrint = Named(new QCheckBox(_("Print automatically after action"), this), "cbPrint");
  top->addWidget(FPrint);

  FFileGroup = Named(new QGroupBox(_("Log file"), this), "gbLogFile");
  auto *fl = new QVBoxLayout(FFileGroup);
  FDefault = Named(new QRadioButton(_("Use default log file"), FFileGroup), "rbDefault");
  FOwn = Named(new QRadioButton(_("Use following log file for current task"), FFileGroup), "rbOwn");
  fl->addWidget(FDefault);
  fl->addWidget(FOwn);
  auto *nameRow = new QHBoxLayout;
  FName = Named(new QLineEdit(FFileGroup), "edLogName");
  FName->setMinimumWidth(fontMetrics().averageCharWidth() * 36);
  FTaskName = Named(new QPushButton(_("Set to name of task"), FFileGroup), "btnTaskName");
  FPh = Named(new QPushButton(QStringLiteral("%..%"), FFileGroup), "btnPh");
  FPh->setToolTip(_("Insert placeholder"));
  nameRow->addWidget(FName, 1);
  nameRow->addWidget(FTaskName);
  nameRow->addWidget(FPh);
  fl->addLayout(nameRow);
  auto *dirRow = new QHBoxLayout;
  FDirCaption = new QLabel(_("Directory:"), FFileGroup);
  FDir = Named(new QLabel(FFileGroup), "laDir");
  dirRow->addWidget(FDirCaption);
  dirRow->addWidget(FDir, 1);
  fl->addLayout(dirRow);
  FDelete = Named(new QCheckBox(_("Delete previous log entries"), FFileGroup), "cbDelete");
  fl->addWidget(FDelete);
  top->addWidget(FFileGroup);
  top->addWidget(MakeOkCancelBox(this));
  // The window follows its layout, growing and shrinking as UpdateOptions and ShowDirLine show or
  // hide controls.
  top->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumWidth(fontMetrics().averageCharWidth() * 60);

  // activated comes from the user's choice alone, so setCurrentIndex in SetLogSettings does not
  // run ModeChosen.
  connect(FMode, &QComboBox::activated, this, &TLogDialog::ModeChosen);
  connect(FDefault, &QRadioButton::clicked, this, [this] {
    FName->clear();
    UpdateFilePart();
  });
  connect(FOwn, &QRadioButton::clicked, this, [this] {
    // A name already typed is kept; just an empty field gets the suggestion.
    if (FName->text().isEmpty())
      FName->setText(TaskLogNameOf(FKind));
    UpdateFilePart();
  });
  connect(FTaskName, &QPushButton::clicked, this, [this] {
    FName->setText(TaskLogNameOf(FKind));
    // setChecked emits no clicked signal, so the handler of FOwn does not run and the file part is
    // updated here.
    FOwn->setChecked(true);
    UpdateFilePart();
    FName->setFocus();
  });
  connect(FName, &QLineEdit::textChanged, this, &TLogDialog::ShowDirLine);
  connect(FPh, &QPushButton::clicked, this, [this] {
    const QString text =
        ShowPlaceHolderDialog(FPh->mapToGlobal(QPoint(FPh->width(), FPh->height())),
                              FKind == lkBackup ? ptBuLog : ptOtherLog);
    if (text.isEmpty())
      return;
    FName->insert(text);
    FName->setFocus();
  });
  connect(reset, &QPushButton::clicked, this, [this] {
    const int mode = ProgramContext().ProgSettings.LogSettings.LogMode;
    // Bit 512 of the global mode selects a log file named after the task; without it the empty
    // name selects the default log file.
    SetLogSettings(mode, (mode & 512) != 0 ? QStringLiteral("%taskname%.log") : QString());
  });
}

// Level 0 hides the whole group. Level 1 offers the first box, except for a cleanup log; level 2
// offers the summary, and the first box for a backup log; level 3 offers the summary alone.
void TLogDialog::UpdateOptions(int level) {
  FOptions->setVisible(level != 0);
  const bool firstShown = level != 3 && FKind != lkCleanup && (level == 1 || FKind == lkBackup);
  // Execute reads the box even when it is hidden, so a leftover tick would end up in the mode
  // word.
  if (level == 3 || FKind == lkCleanup)
    FFirst->setChecked(false);
  // One box serves two options, and its meaning depends on the level.
  FFirst->setText(level == 1 ? _("Show warnings and detailed error messages")
                             : _("Show skipped files in log"));
  FFirst->setVisible(firstShown);
  const bool summary = level >= 2;
  if (!summary)
    FSummary->setChecked(false);
  FSummary->setVisible(summary);
}

void TLogDialog::ModeChosen(int level) {
  // The tick is dropped because the box means something else at another level: "warnings" at 1
  // must not turn into "skipped files" at 2.
  FFirst->setChecked(false);
  UpdateOptions(level);
}

void TLogDialog::UpdateFilePart() {
  const bool own = FOwn->isChecked();
  FName->setEnabled(own);
  FPh->setEnabled(own);
  FDelete->setEnabled(own);
  // Deleting earlier entries is offered for an own log file only, so going back to the default
  // file clears the tick.
  if (!own)
    FDelete->setChecked(false);
  ShowDirLine();
}

void TLogDialog::ShowDirLine() {
  const bool visible = !FOwn->isChecked() || LogDirLineVisible(FName->text());
  FDirCaption->setVisible(visible);
  FDir->setVisible(visible);
  // The group is laid out to the name row's width at least.
  const int width =
      qMax(FName->minimumWidth(), FFileGroup->width() - 10) - FDirCaption->sizeHint().width();
  // With a group 400 wide, a name field minimum of 250 and a caption of 60, the path gets 390 - 60
  // = 330 pixels. A longer one is shortened in the middle, and the tooltip then shows it in full.
  const QString shown = FDir->fontMetrics().elidedText(FLogDir, Qt::ElideMiddle, width);
  FDir->setText(shown);
  FDir->setToolTip(shown != FLogDir ? FLogDir : QString());
}

void TLogDialog::SetLogSettings(int logMode, const QString &logName) {
  const int level = logMode & 3;
  FMode->setCurrentIndex(level);
  FPrint->setChecked((logMode & 64) != 0);
  FFirst->setChecked((logMode & 4) != 0);
  FSummary->setChecked((logMode & 128) != 0);
  // Comes after the ticks so that it can clear those the level does not offer: 197 (128 + 64 + 4 +
  // 1) ticks the summary, but its level is 1, so the tick goes again.
  UpdateOptions(level);
  FName->setText(logName);
  FOwn->setChecked(!logName.isEmpty());
  FDefault->setChecked(logName.isEmpty());
  UpdateFilePart();
  // Has to come last: UpdateFilePart clears this box while the default file is selected. Without a
  // name bit 256 is ignored.
  FDelete->setChecked(!logName.isEmpty() && (logMode & 256) != 0);
}

bool TLogDialog::Execute(QPoint pos, TLogKind kind, bool fileSelect, int &logMode,
                         QString &logName) {
  // Set before SetLogSettings, since UpdateOptions decides by the kind which boxes to show.
  FKind = kind;
  setWindowTitle(LogDialogCaption(kind));
  FFileGroup->setVisible(fileSelect);
  SetLogSettings(logMode, fileSelect ? logName : QString());
  // The size is settled first, so that the window is placed with its final dimensions.
  adjustSize();
  SetFormPosition(this, pos);
  // On Cancel the caller's mode and name stay untouched.
  if (exec() != QDialog::Accepted)
    return false;
  // The reset button can select the own file even while the group is hidden, so fileSelect has to
  // be tested too.
  const bool own = fileSelect && FOwn->isChecked();
  logMode = LogWordOfDialog(FMode->currentIndex(), FFirst->isChecked(), FPrint->isChecked(),
                            FSummary->isChecked(), own && FDelete->isChecked());
  // An empty name tells the caller that the default log file is used.
  if (fileSelect)
    logName = own ? StoredLogName(FName->text(), FLogDir) : QString();
  return true;
}

bool ExecuteLogDialog(QWidget *parent, QPoint pos, TLogKind kind, int &logMode, QString &logName) {
  TLogDialog dlg(parent);
  return dlg.Execute(pos, kind, true, logMode, logName);
}

// For callers without a log file of their own: the file group is hidden, and Execute leaves the
// placeholder string alone.
bool ExecuteLogModeDialog(QWidget *parent, QPoint pos, TLogKind kind, int &logMode) {
  TLogDialog dlg(parent);
  QString unused;
  return dlg.Execute(pos, kind, false, logMode, unused);
}

} // namespace kelbrin
