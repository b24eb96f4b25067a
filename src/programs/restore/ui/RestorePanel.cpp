/*
 * Builds the panel's rows in the constructor and afterwards works in two directions. Clicks leave
 * as signals, and the setters write states and texts into the widgets. No separate copy of the
 * options is kept: Overwrite() reads the radio buttons each time it is asked, and the check boxes
 * are handed out as they are. SetRunning switches the panel between its idle and running looks.
 * The place text is stored whole beside its shortened form, so that a resize can shorten it anew.
 */
#include "programs/restore/ui/RestorePanel.h"

#include "foundation/Translation.h"
#include "jobs/RestoreJob.h"
#include "programs/restore/ui/RestoreWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelbrin {

// The layout has to exist before the Build calls, since each of them fetches it through layout()
// and casts it to QVBoxLayout without a check. Each call appends at the bottom, so their order
// here is the order of the rows on the screen. The widgets get the panel or a child of it as
// parent and are deleted with it.
TRestorePanel::TRestorePanel(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pnControl"));
  auto *l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  BuildDestinationRow();
  BuildOptions();
  BuildStatusRow();
  BuildButtonRow();
}

void TRestorePanel::BuildDestinationRow() {
  auto *dest = new QHBoxLayout;
  cbTarget = PathBox("cbTarget", this);
  auto *destLabel = new QLabel(_("Restore to:"), this);
  destLabel->setBuddy(cbTarget);
  auto *btDest = RestoreButton(_("Browse..."), "btDest", _("Select where to restore files"), this);
  dest->addWidget(destLabel);
  dest->addWidget(cbTarget, 1);
  dest->addWidget(btDest);
  static_cast<QVBoxLayout *>(layout())->addLayout(dest);
  laPlace = new QLabel(this);
  laPlace->setObjectName(QStringLiteral("laTargetPlace"));
  // Without an explicit minimum a label asks for the full width of its text, and a long path would
  // keep the window from being made narrower.
  laPlace->setMinimumWidth(1);
  // Keeps a folder name that looks like markup from being rendered as rich text.
  laPlace->setTextFormat(Qt::PlainText);
  static_cast<QVBoxLayout *>(layout())->addWidget(laPlace);
  connect(btDest, &QPushButton::clicked, this, &TRestorePanel::destinationClicked);
}

void TRestorePanel::BuildOptions() {
  auto *options = new QHBoxLayout;
  // The three radio buttons have this box as their parent, which makes them exclusive among
  // themselves. A radio button added elsewhere in the panel would not join the group.
  auto *overwrite = new QGroupBox(_("Overwrite existing files"), this);
  overwrite->setObjectName(QStringLiteral("gbOverwrite"));
  auto *ol = new QHBoxLayout(overwrite);
  rbOverwriteOlder = new QRadioButton(_("Only older"), overwrite);
  rbOverwriteOlder->setObjectName(QStringLiteral("rbOverwriteOlder"));
  auto *btnTimeSettings = RestoreButton(_("Time..."), "btnTimeSettings",
                                        _("Settings for file comparison by timestamp"), overwrite);
  rbOverwriteAll = new QRadioButton(_("Always"), overwrite);
  rbOverwriteAll->setObjectName(QStringLiteral("rbOverwriteAll"));
  rbOverwriteNone = new QRadioButton(_("Never"), overwrite);
  rbOverwriteNone->setObjectName(QStringLiteral("rbOverwriteNone"));
  // One rule is set from the start, and it is the one that replaces nothing.
  rbOverwriteNone->setChecked(true);
  ol->addWidget(rbOverwriteOlder);
  ol->addWidget(btnTimeSettings);
  ol->addSpacing(8);
  ol->addWidget(rbOverwriteAll);
  ol->addSpacing(8);
  ol->addWidget(rbOverwriteNone);
  ol->addStretch();
  // The signal carries the button's top right corner in screen coordinates, so the receiver can
  // place something there without knowing the button.
  connect(btnTimeSettings, &QPushButton::clicked, this, [this, btnTimeSettings] {
    Q_EMIT timeSettingsClicked(btnTimeSettings->mapToGlobal(btnTimeSettings->rect().topRight()));
  });
  options->addWidget(overwrite, 1);
  auto *checks = new QVBoxLayout;
  checks->setSpacing(2);
  cbProtected = new QCheckBox(_("Overwrite write-protected files"), this);
  cbProtected->setObjectName(QStringLiteral("cbProtected"));
  cbProtected->setToolTip(_("Unticked, a read-only file at the destination is not replaced and "
                            "counts as an error"));
  cbResArchive = new QCheckBox(_("Reset archive mark"), this);
  cbResArchive->setObjectName(QStringLiteral("cbResArchive"));
  cbResArchive->setToolTip(_("Restored files count as backed up: the next differential or "
                             "incremental backup leaves them out until they change"));
  // Despite the member's and the object's name, this box stands for the time of last access.
  // AccessTime() hands it out under that meaning.
  cbCreationTime = new QCheckBox(_("Restore access time"), this);
  cbCreationTime->setObjectName(QStringLiteral("cbCreationTime"));
  cbCreationTime->setToolTip(_("The time of the last access as the backup kept it (Linux keeps "
                               "no creation time to restore)"));
  checks->addWidget(cbProtected);
  checks->addWidget(cbResArchive);
  checks->addWidget(cbCreationTime);
  options->addLayout(checks);
  static_cast<QVBoxLayout *>(layout())->addLayout(options);
}

void TRestorePanel::BuildStatusRow() {
  // The file being restored, its progress, the counter and the pause.
  auto *status = new QGridLayout;
  laFile = new QLabel(this);
  laFile->setObjectName(QStringLiteral("laFile"));
  laFile->setMinimumWidth(1);
  laCount = new QLabel(this);
  laCount->setObjectName(QStringLiteral("laCount"));
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setTextVisible(false);
  btPause = RestoreButton(_("Pause"), "btPause", _("Pause"), this);
  btPause->setCheckable(true);
  btPause->setEnabled(false);
  // toggled also fires when code changes the state, so releasing the button in SetRunning runs
  // through here too: the caption goes back to "Pause" and pauseToggled(false) is emitted.
  connect(btPause, &QPushButton::toggled, this, [this](bool on) {
    btPause->setText(on ? _("Continue") : _("Pause"));
    btPause->setToolTip(btPause->text());
    Q_EMIT pauseToggled(on);
  });
  ProgressBar->setMinimumWidth(120);
  status->addWidget(laFile, 0, 0);
  status->addWidget(laCount, 0, 1);
  status->addWidget(ProgressBar, 0, 2);
  status->addWidget(btPause, 0, 3);
  // The file name gets three parts of the spare width and the bar two. The counter and the button
  // have no stretch and keep about the size they need.
  status->setColumnStretch(0, 3);
  status->setColumnStretch(2, 2);
  static_cast<QVBoxLayout *>(layout())->addLayout(status);
}

void TRestorePanel::BuildButtonRow() {
  auto *buttons = new QHBoxLayout;
  btRestore = RestoreButton(_("&Restore"), "btRestore", QString(), this);
  btLog = RestoreButton(_("Log"), "btLog", _("View Restore log"), this);
  auto *bbHelp = RestoreButton(_("Help"), "bbHelp", _("Program help"), this);
  auto *bbInfo = RestoreButton(_("Info"), "bbInfo", _("Info about the program"), this);
  auto *bbQuit = RestoreButton(_("&Close"), "bbQuit", _("Quit program and save settings"), this);
  buttons->addWidget(btRestore);
  buttons->addWidget(btLog);
  buttons->addStretch();
  buttons->addWidget(bbHelp);
  buttons->addWidget(bbInfo);
  buttons->addWidget(bbQuit);
  static_cast<QVBoxLayout *>(layout())->addLayout(buttons);
  // The same signal is emitted whether the button reads "Restore" or "Stop", so the receiver has
  // to know itself whether a restore is running.
  connect(btRestore, &QPushButton::clicked, this, &TRestorePanel::restoreClicked);
  connect(btLog, &QPushButton::clicked, this, &TRestorePanel::logClicked);
  connect(bbHelp, &QPushButton::clicked, this, &TRestorePanel::helpClicked);
  // The point is 30 pixels right of the button's left edge, at its top, in screen coordinates.
  connect(bbInfo, &QPushButton::clicked, this,
          [this, bbInfo] { Q_EMIT infoClicked(bbInfo->mapToGlobal(QPoint(30, 0))); });
  connect(bbQuit, &QPushButton::clicked, this, &TRestorePanel::closeClicked);
}

// Anything but a checked "Always" or "Only older" ends as owNone, so even with no button checked
// the answer is the rule that overwrites nothing.
int TRestorePanel::Overwrite() const {
  return rbOverwriteAll->isChecked() ? owAll : rbOverwriteOlder->isChecked() ? owOlder : owNone;
}

void TRestorePanel::SetRunning(bool running) {
  // Pause is released both at the start and at the end of a restore, so a new one does not begin
  // with the button pressed. If it was pressed, this emits pauseToggled(false); if not, nothing is
  // emitted.
  btPause->setChecked(false);
  btPause->setEnabled(running);
  btRestore->setText(running ? _("&Stop") : _("&Restore"));
}

// The width is taken as at least 40 pixels, so a label squeezed to 25 still gets text cut for 40
// rather than next to nothing. The text is fitted at the time of the call; a later resize leaves
// it until the next file is shown.
void TRestorePanel::ShowFile(const QString &name) {
  // Shortened in the middle to the room it has.
  laFile->setText(
      laFile->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(laFile->width(), 40)));
  laFile->setToolTip(name);
}

void TRestorePanel::ShowPlace(const QString &text) {
  // The label itself holds the shortened text, from which the whole cannot be regained.
  // resizeEvent reads this property instead.
  laPlace->setProperty("fullText", text);
  laPlace->setToolTip(text);
  laPlace->setText(
      laPlace->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(laPlace->width(), 40)));
}

// Shortens the place again from the stored whole text, so it grows back when the panel gets wider.
// Before the first ShowPlace the property is unset and reads as an empty string, which leaves the
// label empty.
void TRestorePanel::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  ShowPlace(laPlace->property("fullText").toString());
}

void TRestorePanel::ShowCount(const QString &text) {
  laCount->setText(text);
}

// The bar keeps Qt's default range of 0 to 100. QProgressBar ignores a value outside it, so 101
// would leave the bar where it was.
void TRestorePanel::ShowProgress(int percent) {
  ProgressBar->setValue(percent);
}

} // namespace kelbrin
