/*
 * Builds the window that edits a clean-up job, converts between the job and its controls, and
 * hands the job over to be run. FJob holds the job last shown: SetJob stores it there and fills
 * the controls, and Job starts from a copy of it and overwrites what the controls express. The
 * source kind and the age mode are also kept in FFtp and FAgeMode, which SetSourceKind and
 * SetAgeMode hold in step with the radio buttons and pages. User input ends in Changed, by way of
 * UpdateStates where a choice shows, hides or locks other controls. The controls exist only after
 * Build, so it has to run before anything that touches them.
 */
#include "jobs/ui/CleanupDlg.h"

#include "controls/FormUtils.h"
#include "controls/HListBox.h"
#include "controls/HelpKey.h"
#include "controls/ImageLoader.h"
#include "controls/KvButtons.h"
#include "controls/ShellDirDlg.h"
#include "foundation/IniFileUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlExceptions.h"
#include "foundation/NumberUtils.h"
#include "foundation/Translation.h"
#include "jobs/CleanupRun.h"
#include "task/FtpParams.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// Puts the widgets side by side, with the spare width after the last one so that they stay
// together on the left. The layout comes back without a parent; the caller has to add it to
// another layout, which then owns it.
QHBoxLayout *Row(std::initializer_list<QWidget *> widgets) {
  auto *row = new QHBoxLayout;
  for (QWidget *w : widgets)
    row->addWidget(w);
  row->addStretch();
  return row;
}

} // namespace

// The order of the calls matters. Build creates the controls, whose pointers hold nothing usable
// until then; the two histories are attached next, because SetJob already adds the job's folders
// to them. The edit status is set last, so that it stands whatever filling the controls did to it.
TCleanupDialog::TCleanupDialog(QWidget *parent)
    : TJobDialog(parent, _("Clean up backup directory"), QStringLiteral("cuj"), _("Clean-up tasks"),
                 _("Load clean-up task"), _("Save clean-up task"), _("Save clean-up task") + u'?',
                 {&LoadCleanupJob, &SaveCleanupJob, &SaveCleanupSettings}) {
  SetHelpTopic(this, QStringLiteral("kl-clean.html"));
  setObjectName(QStringLiteral("CleanupDialog"));
  Build();
  KeepHistory(cbDir, QStringLiteral("CSource"));
  KeepHistory(cbSyncDir, QStringLiteral("CSyncDir"));
  SetJob(LoadCleanupSettings(ToolJobSettingsFile()));
  SetEditStatus(esNew);
}

// The order of the Build calls is the order of the groups from the top down. None of them applies
// the rules between the controls; the first UpdateStates comes with the SetJob call in the
// constructor, when all rows exist.
void TCleanupDialog::Build() {
  auto *window = new QVBoxLayout(this);
  // The settings scroll where the screen is lower than they are; the
  // status and the buttons stay in sight.
  auto *main = new QVBoxLayout(ScrollingBody(this, window));
  main->setContentsMargins(0, 0, 0, 0);
  main->addLayout(BuildSourceRow());
  main->addLayout(BuildSelectionRow());
  main->addWidget(BuildSyncGroup());
  main->addLayout(BuildOptionRow());
  main->addLayout(BuildFilterRow());

  laStatus = Named(new QLabel, "laStatus");
  laStatus->setWordWrap(true);
  window->addWidget(laStatus);

  // The text is looked up with its "\r\n" first and changed afterwards, so the key has to keep
  // both characters. The button then shows "Show and delete", a blank, a line break and "selected
  // files".
  auto *StartBtn =
      MakeButton("StartBtn", _("Show and delete\r\nselected files").replace(u'\r', u' '),
                 "doc-delete", _("Show all selected files or directories to confirm deleting"));
  QHBoxLayout *buttons = MakeJobButtons(StartBtn, _("Save clean-up task as new file"));
  // Index 4 counts the items of the row from zero, stretches and spacings included, so it depends
  // on what MakeJobButtons puts there. A change in that row can move this button.
  buttons->insertWidget(4, MakeScheduleButton(taCleanup, _("Start clean-up as scheduled task")));
  buttons->addWidget(MakeInfoButton());
  window->addLayout(buttons);
  connect(StartBtn, &QPushButton::clicked, this, [this] { StartCleanup(); });
}

// Meant for user clicks: setChecked emits no clicked signal, so filling the controls in SetJob
// does not come through here. Controls whose value affects no other control call Changed directly.
void TCleanupDialog::StateChanged() {
  UpdateStates();
  Changed();
}

QHBoxLayout *TCleanupDialog::BuildSourceRow() {
  auto *gbSource = Named(new QGroupBox(_("Clean up")), "gbSource");
  auto *dl = new QVBoxLayout(gbSource);
  rbDir = Named(new QRadioButton(_("Local or network directory")), "rbDir");
  rbFtp = Named(new QRadioButton(_("FTP remote directory")), "rbFtp");
  auto *kinds = new QButtonGroup(this);
  kinds->addButton(rbDir);
  kinds->addButton(rbFtp);
  connect(rbDir, &QRadioButton::clicked, this, [this] {
    SetSourceKind(false);
    Changed();
  });
  // The button is already checked when its click arrives, so a refusal has to set the local kind
  // again explicitly; just returning would leave the FTP button checked.
  connect(rbFtp, &QRadioButton::clicked, this, [this] {
    // Cancelled FTP settings leave the folder local.
    if (!ConfirmFtpSource(FJob.Ftp)) {
      SetSourceKind(false);
      return;
    }
    edtFtp->setText(GetFtpUrl(FJob.Ftp));
    SetSourceKind(true);
    Changed();
  });
  dl->addLayout(Row({rbDir, rbFtp}));
  SourcePages = Named(new QStackedWidget, "SourcePages");
  cbDir = Named(new THistoryCombo, "cbDir");
  cbDir->setEditable(true);
  cbDir->setToolTip(_("Directories"));
  connect(cbDir, &QComboBox::editTextChanged, this, [this] { Changed(); });
  // The line only displays the address derived from FJob.Ftp. Job takes the FTP settings from FJob
  // and does not read this text, so typing here would have no effect.
  edtFtp = Named(new QLineEdit, "edtFtp");
  edtFtp->setReadOnly(true);
  // The page order is fixed by SetSourceKind: 0 is the local folder, 1 the FTP address.
  SourcePages->addWidget(cbDir);
  SourcePages->addWidget(edtFtp);
  btnCleanDir =
      MakeButton("btnCleanDir", QString(), "dir-sel", _("Select directory to be cleaned up"));
  // One button serves both source kinds, and FFtp decides at the time of the click. An empty
  // result of the folder choice leaves the shown folder alone. Otherwise setEditText triggers
  // editTextChanged and with it Changed, so no separate call is needed.
  connect(btnCleanDir, &QPushButton::clicked, this, [this] {
    if (FFtp) {
      EditFtpSource(FJob.Ftp, edtFtp);
      return;
    }
    const QString dir = PickSourceFolder(_("Select backup directory"), cbDir->currentText());
    if (!dir.isEmpty()) {
      cbDir->setEditText(dir);
      cbDir->AddItem(dir);
    }
  });
  dl->addLayout(
      MakeSourceRow(SourcePages, cbDir, FJob, _("Clean up backup directory"), btnCleanDir));
  rbFiles = Named(new QRadioButton(_("Files")), "rbFiles");
  rbDirs = Named(new QRadioButton(_("Root directories")), "rbDirs");
  rbBakFiles = Named(new QRadioButton(_("Only security backups")), "rbBakFiles");
  auto *gbObject = Named(new QGroupBox(_("Delete")), "gbObject");
  auto *ob = new QVBoxLayout(gbObject);
  auto *subjects = new QButtonGroup(this);
  for (QRadioButton *b : {rbFiles, rbDirs, rbBakFiles}) {
    subjects->addButton(b);
    ob->addWidget(b);
    connect(b, &QRadioButton::clicked, this, &TCleanupDialog::StateChanged);
  }
  auto *top = new QHBoxLayout;
  top->addWidget(gbSource, 3);
  top->addWidget(gbObject, 1);
  return top;
}

// The age buttons need no button group: they share gbTimeSlot as parent, and Qt makes radio
// buttons of one parent exclusive. The type buttons are grouped explicitly.
QHBoxLayout *TCleanupDialog::BuildSelectionRow() {
  auto *middle = new QHBoxLayout;
  auto *gbTimeSlot = Named(new QGroupBox(_("Age of files")), "gbTimeSlot");
  auto *age = new QGridLayout(gbTimeSlot);
  rbAll = Named(new QRadioButton(_("All")), "rbAll");
  rbOlder = Named(new QRadioButton(_("All older than")), "rbOlder");
  rbBefore = Named(new QRadioButton(_("All before")), "rbBefore");
  rbSince = Named(new QRadioButton(_("All since")), "rbSince");
  int row = 0;
  for (QRadioButton *b : {rbAll, rbOlder, rbBefore, rbSince}) {
    age->addWidget(b, row++, 0);
    // "All older than" stands for four possible units but starts with caDays, so a click on it
    // selects the unit belonging to caDays. Another unit is then chosen in the list beside it.
    connect(b, &QRadioButton::clicked, this, [this, b] {
      SetAgeMode(b == rbAll      ? caAll
                 : b == rbOlder  ? caDays
                 : b == rbBefore ? caBefore
                                 : caSince,
                 false);
    });
  }
  // The call sets the three control pointers, so the connections to them have to follow it.
  // SetAgeMode relies on the page order: 1 holds the count and unit, 2 the date.
  AgePages = MakeAgePages(reCount, cbTimeUnits, dpDate);
  connect(reCount, &QSpinBox::valueChanged, this, [this] { Changed(); });
  connect(dpDate, &QDateEdit::dateChanged, this, [this] { Changed(); });
  age->addWidget(AgePages, 0, 1, 2, 1);
  age->setColumnStretch(1, 1);
  // The age modes from caDays on run in the order of the units list, one above its index: index 0
  // gives mode 1, index 2 gives mode 3. The activated signal comes only from the user, so the
  // setCurrentIndex in SetAgeMode does not call back into this.
  connect(cbTimeUnits, &QComboBox::activated, this,
          [this](int unit) { SetAgeMode(unit + 1, false); });
  middle->addWidget(gbTimeSlot, 1);

  auto *gbTypes = Named(new QGroupBox(_("Types selection")), "gbTypes");
  auto *tl = new QVBoxLayout(gbTypes);
  rbAllTypes = Named(new QRadioButton(_("All")), "rbAllTypes");
  cbIncludeTypes = Named(new QRadioButton(_("Only these")), "cbIncludeTypes");
  cbExcludeTypes = Named(new QRadioButton(_("All except")), "cbExcludeTypes");
  auto *types = new QButtonGroup(this);
  for (QRadioButton *b : {rbAllTypes, cbIncludeTypes, cbExcludeTypes}) {
    types->addButton(b);
    tl->addWidget(b);
  }
  connect(rbAllTypes, &QRadioButton::clicked, this, &TCleanupDialog::StateChanged);
  for (QRadioButton *b : {cbIncludeTypes, cbExcludeTypes})
    connect(b, &QRadioButton::clicked, this, &TCleanupDialog::TypeChoiceClicked);
  TypenEdit = Named(new QLineEdit, "TypenEdit");
  TypenEdit->setToolTip(_("Types to be deleted"));
  // textEdited reports typing only. Texts set by the program pass unnoticed, which is why
  // EditTypes calls Changed itself.
  connect(TypenEdit, &QLineEdit::textEdited, this, [this] { Changed(); });
  TypenBtn = Named(new TKvButton(_("Edit"), QIcon()), "TypenBtn");
  TypenBtn->setToolTip(_("Edit types selection"));
  connect(TypenBtn, &QPushButton::clicked, this, [this] { (void)EditTypes(); });
  auto *typeRow = new QHBoxLayout;
  typeRow->addWidget(TypenEdit, 1);
  typeRow->addWidget(TypenBtn);
  tl->addLayout(typeRow);
  middle->addWidget(gbTypes, 1);
  return middle;
}

// The three choices are exclusive, and the page below them follows the choice. The free-space goal
// has its place on the page for "Off", so it can be set only while no synchronisation is chosen.
QGroupBox *TCleanupDialog::BuildSyncGroup() {
  auto *gbSync = Named(new QGroupBox(_("Synchronize")), "gbSync");
  auto *sl = new QGridLayout(gbSync);
  rbNoSync = Named(new QRadioButton(_("Off")), "rbNoSync");
  rbSyncOrigin = Named(new QRadioButton(_("With source directory")), "rbSyncOrigin");
  rbSyncSelect = Named(new QRadioButton(_("With following directory:")), "rbSyncSelect");
  auto *syncs = new QButtonGroup(this);
  for (QRadioButton *b : {rbNoSync, rbSyncOrigin, rbSyncSelect}) {
    syncs->addButton(b);
    connect(b, &QRadioButton::clicked, this, &TCleanupDialog::StateChanged);
  }
  sl->addLayout(Row({rbSyncOrigin, rbSyncSelect, rbNoSync}), 0, 0);
  cbSyncDir = Named(new THistoryCombo, "cbSyncDir");
  cbSyncDir->setEditable(true);
  connect(cbSyncDir, &QComboBox::editTextChanged, this, [this] { Changed(); });
  btSyncDir =
      MakeButton("btSyncDir", QString(), "dir-sel", _("Select directory for synchronization"));
  connect(btSyncDir, &QPushButton::clicked, this, [this] {
    // The variable goes in with the folder shown and holds the chosen one when the call returns
    // true. On false the line and its history stay as they are.
    QString dir = cbSyncDir->currentText().trimmed();
    if (SelectShellDirectory(_("Select directory for synchronization"), true, false,
                             QDir::homePath(), dir)) {
      cbSyncDir->setEditText(dir);
      cbSyncDir->AddItem(dir);
    }
  });
  // One page per synchronisation choice: its folder, the drive identifier
  // of the source folders, or the free-space goal.
  SyncPages = Named(new QStackedWidget, "SyncPages");
  // UpdateStates selects these pages by number, so the order in which they are added counts: 0 for
  // the chosen folder, 1 for the source directory, 2 for the free-space goal.
  auto *selectPage = new QWidget;
  auto *selectRow = new QHBoxLayout(selectPage);
  selectRow->setContentsMargins(0, 0, 0, 0);
  selectRow->addWidget(cbSyncDir, 1);
  selectRow->addWidget(btSyncDir);
  SyncPages->addWidget(selectPage);
  auto *originPage = new QWidget;
  auto *originRow = new QHBoxLayout(originPage);
  originRow->setContentsMargins(0, 0, 0, 0);
  auto *originText =
      new QLabel(_("Only available if the backup destination kept the full path of each source"));
  originText->setWordWrap(true);
  originRow->addWidget(originText, 1);
  bbtDriveId = MakeDriveIdButton(FJob.DriveId, false);
  originRow->addWidget(bbtDriveId);
  SyncPages->addWidget(originPage);
  auto *spacePage = new QWidget;
  auto *spaceRow = new QHBoxLayout(spacePage);
  spaceRow->setContentsMargins(0, 0, 0, 0);
  cbDelVol =
      Named(new QCheckBox(_("Delete only the oldest files to free at least this disk space:")),
            "cbDelVol");
  edVolSize = Named(new QLineEdit, "edVolSize");
  connect(cbDelVol, &QCheckBox::clicked, this, &TCleanupDialog::StateChanged);
  connect(edVolSize, &QLineEdit::textEdited, this, [this] { Changed(); });
  spaceRow->addWidget(cbDelVol);
  spaceRow->addWidget(edVolSize, 1);
  SyncPages->addWidget(spacePage);
  // The stack asks for the height of its tallest page and with a fixed policy gets no more, so the
  // group keeps its height when the choice changes.
  SyncPages->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  sl->addWidget(SyncPages, 1, 0);
  return gbSync;
}

QHBoxLayout *TCleanupDialog::BuildOptionRow() {
  auto *lower = new QHBoxLayout;
  gbSecOptions = Named(new QGroupBox(_("Option for deleting security copies")), "gbSecOptions");
  auto *sec = new QGridLayout(gbSecOptions);
  auto *secText = new QLabel(_(
      "Only applicable on backups with security copies using the placeholder for the backup date"));
  secText->setWordWrap(true);
  // Two lines at the group's width: the layout does not ask wrapped texts
  // for their height at the width they get.
  secText->setMinimumHeight(2 * secText->fontMetrics().lineSpacing() + 2);
  cxSecOptions = Named(new QCheckBox(_("Delete security copies older than")), "cxSecOptions");
  reSecCount = Named(new QSpinBox, "reSecCount");
  // The box clamps what SetJob puts in: a job with a count of 0 shows 1, one with 1200 shows 999,
  // and Job then returns the clamped number.
  reSecCount->setRange(1, 999);
  rbSecWeeks = Named(new QRadioButton(_("weeks")), "rbSecWeeks");
  rbSecMonths = Named(new QRadioButton(_("months")), "rbSecMonths");
  rbSecYears = Named(new QRadioButton(_("years")), "rbSecYears");
  auto *units = new QButtonGroup(this);
  sec->addWidget(secText, 0, 0, 1, 4);
  sec->addWidget(cxSecOptions, 1, 0, 1, 4);
  sec->addWidget(reSecCount, 2, 0);
  int col = 1;
  for (QRadioButton *b : {rbSecWeeks, rbSecMonths, rbSecYears}) {
    units->addButton(b);
    sec->addWidget(b, 2, col++);
    connect(b, &QRadioButton::clicked, this, [this] { Changed(); });
  }
  sec->setColumnStretch(3, 1);
  connect(cxSecOptions, &QCheckBox::clicked, this, &TCleanupDialog::StateChanged);
  connect(reSecCount, &QSpinBox::valueChanged, this, [this] { Changed(); });
  gbBakFiles = Named(new QGroupBox(_("Preserve security copies")), "gbBakFiles");
  // The call sets both labels, which ShowSecSettings fills later from FJob. ShowDeleteObject looks
  // for a button named btnBakCopies in this group, so it has to exist once the call has returned.
  FillSecCopyGroup(gbBakFiles, laBakSec, laSyncSec, 2, gbBakFiles->title(), FJob.BakSec,
                   FJob.SyncSec, [this] { ShowSecSettings(); });
  // Both kinds of kept copies side by side with the other options.
  auto *copies = new QVBoxLayout;
  copies->addWidget(gbSecOptions);
  copies->addWidget(gbBakFiles);
  lower->addLayout(copies, 1);

  auto *gbOptions = Named(new QGroupBox(_("Options")), "gbOptions");
  auto *ol = new QVBoxLayout(gbOptions);
  UnPackCB = Named(new QCheckBox(_("Examine compressed single files")), "UnPackCB");
  cbHasCrypt = Named(new QCheckBox(_("Consider enc files")), "cbHasCrypt");
  cbEmptyDirs = Named(new QCheckBox(_("Retain empty directories")), "cbEmptyDirs");
  RecycleCB = Named(new QCheckBox(_("Use Trash")), "RecycleCB");
  cbEmptyRoot = Named(new QCheckBox(_("Retain empty root directories")), "cbEmptyRoot");
  cbEmptyRoot->setToolTip(_("The root directories that a clean-up of root directories empties "
                            "stay. The folder that is cleaned always stays."));
  for (QCheckBox *c : {UnPackCB, cbHasCrypt, cbEmptyDirs, RecycleCB, cbEmptyRoot}) {
    ol->addWidget(c);
    connect(c, &QCheckBox::clicked, this, &TCleanupDialog::StateChanged);
  }
  // This is the second slot on the box; StateChanged from the loop above runs first. Retaining
  // empty directories includes the emptied root, so that box is ticked here and locked by
  // UpdateStates. Unticking only unlocks it; its own tick stays.
  connect(cbEmptyDirs, &QCheckBox::clicked, this, [this](bool on) {
    if (on)
      cbEmptyRoot->setChecked(true);
    UpdateStates();
  });
  lower->addWidget(gbOptions, 1);
  return lower;
}

QHBoxLayout *TCleanupDialog::BuildFilterRow() {
  auto *bottom = new QHBoxLayout;
  // Its title follows what is deleted (ShowDeleteObject).
  auto *gbFilter = Named(new QGroupBox(_("File filter")), "gbFilter");
  auto *fl = new QHBoxLayout(gbFilter);
  gbFilter->setToolTip(_("Filter for filenames without extension"));
  FilterText = Named(new QLineEdit, "FilterText");
  FilterText->setToolTip(_("Filename and extension filter"));
  connect(FilterText, &QLineEdit::textEdited, this, [this] { Changed(); });
  fl->addWidget(FilterText);
  // The titles come from a function instead of fixed texts because the choice between files and
  // root directories can change after the window is built.
  fl->addWidget(MakeFilterButton(
      FilterText, FJob.FilterRegular, FJob.FilterMode, FJob.Filter, QString(),
      _("Edit filename filter"), [this] {
        return rbDirs->isChecked()
                   ? std::pair(_("Filter for directories"), _("Delete root directories"))
                   : std::pair(_("Filter for filenames"), _("Delete files"));
      }));
  bottom->addWidget(gbFilter, 2);
  bottom->addWidget(
      MakeLogGroup(lbProt, FJob.LogMode, FJob.LogName, taCleanup, QStringLiteral("Cleanup.log")),
      1);
  bottom->addWidget(MakeMailGroup(FJob, _("Clean-up task"),
                                  _("Settings for automatic E-Mail delivery after clean-up")),
                    1);
  return bottom;
}

// Brings FAgeMode, the radio button, the unit and the page to the same mode. The modes from caDays
// to caYears share one button and differ in the unit; a value that is none of the known modes
// becomes caAll. With noChange set, as when SetJob shows a job, the call does not count as an
// edit.
void TCleanupDialog::SetAgeMode(int mode, bool noChange) {
  FAgeMode = mode;
  QRadioButton *button = rbAll;
  int page = 0;
  if (mode >= caDays && mode <= caYears) {
    button = rbOlder;
    page = 1;
    // The unit has to be selected before the tool tip is made, since the tip ends with the unit's
    // current text.
    cbTimeUnits->setCurrentIndex(mode - 1);
    reCount->setToolTip(_("Enter number of ") + cbTimeUnits->currentText());
  } else if (mode == caBefore || mode == caSince) {
    button = mode == caBefore ? rbBefore : rbSince;
    page = 2;
  } else {
    FAgeMode = caAll;
  }
  button->setChecked(true);
  AgePages->setCurrentIndex(page);
  if (!noChange)
    Changed();
}

// Sets the kind without calling Changed; the handlers of the two buttons do that themselves when
// the user made the choice. FFtp has to be set before UpdateStates, which reads it to decide what
// applies to a local folder only.
void TCleanupDialog::SetSourceKind(bool ftp) {
  FFtp = ftp;
  (ftp ? rbFtp : rbDir)->setChecked(true);
  SourcePages->setCurrentIndex(ftp ? 1 : 0);
  btnCleanDir->setIcon(DialogIcon(ftp ? QStringLiteral("net") : QStringLiteral("dir-sel")));
  btnCleanDir->setToolTip(ftp ? _("Select FTP server directory to be cleaned up")
                              : _("Select directory to be cleaned up"));
  UpdateStates();
}

// Passes the types of the line to the list dialog and writes the result back as a comma-separated
// line. False means that the list was cancelled or no dialog is available; the line is then
// unchanged.
bool TCleanupDialog::EditTypes() {
  TJobSettingsLink *dialogs = JobDialogLinks().Settings;
  QStringList types = TypenEdit->text().split(u',', Qt::SkipEmptyParts);
  for (QString &type : types)
    type = type.trimmed();
  // The dialog is given a screen position 100 pixels right of the button's right edge and 100
  // above its top: for a button 80 wide that is the point (180, -100) relative to the button.
  const QPoint corner = TypenBtn->mapToGlobal(QPoint(TypenBtn->width() + 100, -100));
  if (!dialogs || !dialogs->EditTypes(this, corner, _("Types to be deleted"), types))
    return false;
  // The returned entries are normalised: blanks around them and leading dots go, and empty entries
  // and repeats regardless of case are dropped, the first spelling winning. For example ".tmp", "
  // bak " and "TMP" become "tmp,bak".
  QStringList kept;
  for (QString type : types) {
    type = type.trimmed();
    while (type.startsWith(u'.'))
      type.remove(0, 1);
    if (!type.isEmpty() && !kept.contains(type, Qt::CaseInsensitive))
      kept.append(type);
  }
  TypenEdit->setText(kept.join(u','));
  Changed();
  return true;
}

// The order of the conditions matters: EditTypes also returns false when there is no dialog, and
// the test for the link before it keeps that case from falling back to "All".
void TCleanupDialog::TypeChoiceClicked() {
  // Without the list dialog the types are typed into the line.
  if (!Loading() && TypenEdit->text().trimmed().isEmpty() && JobDialogLinks().Settings &&
      !EditTypes())
    rbAllTypes->setChecked(true);
  // The fallback to "All" emits no click, so the type line and its button get their state from
  // this call.
  UpdateStates();
  Changed();
}

// Reads FJob, not the controls. It therefore runs in SetJob after the new job is stored, and again
// as the callback given to FillSecCopyGroup.
void TCleanupDialog::ShowSecSettings() {
  laBakSec->setText(SecCopyText(FJob.BakSec, _("none")));
  laSyncSec->setText(SecCopyText(FJob.SyncSec, _("none")));
}

// The base class goes first because it can refuse to close. The histories are extended only once
// the window really closes.
void TCleanupDialog::closeEvent(QCloseEvent *event) {
  TToolJobDialog::closeEvent(event);
  if (!event->isAccepted())
    return;
  // The folders shown go to the tops of their histories.
  cbDir->AddItem(cbDir->currentText().trimmed());
  cbSyncDir->AddItem(cbSyncDir->currentText().trimmed());
}

// Derives the state of the dependent controls from FFtp and the current choices alone, so it can
// be called repeatedly and at any time after Build. It does not call Changed, which is left to the
// callers.
void TCleanupDialog::UpdateStates() {
  const bool local = !FFtp;
  RecycleCB->setVisible(local);
  // The Trash choice is really cleared for an FTP folder, not just hidden: after switching back to
  // a local folder the box is visible again but unticked.
  if (!local)
    RecycleCB->setChecked(false);
  SyncPages->setCurrentIndex(rbSyncSelect->isChecked() ? 0 : rbSyncOrigin->isChecked() ? 1 : 2);
  // Free space is measured on local file systems only.
  cbDelVol->setVisible(local);
  edVolSize->setVisible(local);
  cbEmptyRoot->setEnabled(!cbEmptyDirs->isChecked());
  TypenEdit->setEnabled(!rbAllTypes->isChecked());
  // The button needs both a type choice other than "All" and the list dialog; the line beside it
  // can be typed into without the dialog.
  TypenBtn->setEnabled(!rbAllTypes->isChecked() && JobDialogLinks().Settings);
  gbSecOptions->setEnabled(rbBakFiles->isChecked());
  ShowDeleteObject();
}

// Several groups and buttons have no member pointer and are found by their object names, so the
// names given in the Build methods must not change without this method. Hidden controls keep their
// values, and Job goes on reading them.
void TCleanupDialog::ShowDeleteObject() {
  // What is deleted decides which groups apply and what they are called.
  const bool dirs = rbDirs->isChecked();
  const bool copies = rbBakFiles->isChecked();
  auto *gbTimeSlot = findChild<QGroupBox *>(QStringLiteral("gbTimeSlot"));
  auto *gbFilter = findChild<QGroupBox *>(QStringLiteral("gbFilter"));
  auto *StartBtn = findChild<QPushButton *>(QStringLiteral("StartBtn"));
  auto *secButton = gbBakFiles->findChild<QPushButton *>(QStringLiteral("btnBakCopies"));
  gbTimeSlot->setTitle(dirs ? _("Age of root directories") : _("Age of files"));
  // Security copies with their own age limit in weeks, months or years do not need the general age
  // choice, so that group disappears while both boxes are selected.
  gbTimeSlot->setVisible(!(copies && cxSecOptions->isChecked()));
  gbFilter->setTitle(dirs ? _("Filter for directories") : _("Filter for filenames"));
  StartBtn->setText(
      (dirs ? _("Show and delete\r\nselected directories") : _("Show and delete\r\nselected files"))
          .replace(u'\r', u' '));
  findChild<QGroupBox *>(QStringLiteral("gbTypes"))->setVisible(!dirs);
  findChild<QGroupBox *>(QStringLiteral("gbSync"))->setVisible(!dirs);
  gbSecOptions->setVisible(!dirs);
  cbEmptyDirs->setVisible(!dirs);
  // Kept copies are protected on servers as on local folders: their
  // settings stay for an FTP folder too.
  gbBakFiles->setVisible(!dirs);
  gbBakFiles->setTitle(copies ? _("Delete security copies") : _("Preserve security copies"));
  secButton->setToolTip(
      copies ? _("Settings to select security copies created at backup and/or synchronization")
             : _("Settings to exclude security copies created at backup and/or synchronization"));
}

// Fills the controls from the job. Setting texts, numbers and dates emits signals that lead to
// Changed, so the loading flag is up for the whole time. It is put back to its former value
// instead of false, so that a caller that is itself loading stays in that state.
void TCleanupDialog::SetJob(const TCleanupJob &job) {
  const bool wasLoading = Loading();
  SetLoading(true);
  FJob = job;
  ShowMailState();
  ShowDriveId();
  // A job on a server leaves the folder line blank; its address appears in edtFtp instead.
  cbDir->setEditText(MediumTraits(job.Medium).ServerAddress ? QString() : job.Directory);
  edtFtp->setText(GetFtpUrl(job.Ftp));
  (job.Subject == csRootDirs         ? rbDirs
   : job.Subject == csSecurityCopies ? rbBakFiles
                                     : rbFiles)
      ->setChecked(true);
  reCount->setValue(job.TimeCount);
  // A job without a valid date shows today, and Job then returns that date.
  dpDate->setDate(job.Date.isValid() ? job.Date : QDate::currentDate());
  (job.TypesMode == 1   ? cbIncludeTypes
   : job.TypesMode == 2 ? cbExcludeTypes
                        : rbAllTypes)
      ->setChecked(true);
  TypenEdit->setText(job.TypeList);
  (job.Sync == cySyncOrigin   ? rbSyncOrigin
   : job.Sync == cySyncFolder ? rbSyncSelect
                              : rbNoSync)
      ->setChecked(true);
  // A job without a synchronisation folder leaves the one shown.
  if (!job.SyncDir.isEmpty())
    cbSyncDir->setEditText(job.SyncDir);
  cbDelVol->setChecked(job.FreeSpace);
  edVolSize->setText(SizeToText(job.SpaceSize));
  cxSecOptions->setChecked(job.SecOptionOn);
  reSecCount->setValue(job.SecCount);
  (job.SecUnit == scMonths  ? rbSecMonths
   : job.SecUnit == scYears ? rbSecYears
                            : rbSecWeeks)
      ->setChecked(true);
  UnPackCB->setChecked(job.UnpackNames);
  cbHasCrypt->setChecked(job.ConsiderEnc);
  cbEmptyDirs->setChecked(job.RetainEmptyDirs);
  RecycleCB->setChecked(job.UseRecycler);
  // Keeps the rule of the click handler for loaded jobs: one with RetainEmptyDirs but without
  // RetainEmptyRoot comes up with both boxes ticked, and Job returns both as true.
  cbEmptyRoot->setChecked(job.RetainEmptyRoot || job.RetainEmptyDirs);
  // An inactive filter is shown as an empty line, even if the job holds a pattern. Job turns the
  // empty line back into fmOff with the pattern "*".
  FilterText->setText(job.FilterMode == fmOff ? QString() : job.Filter);
  lbProt->setText(GetLogModeText(job.LogMode));
  ShowSecSettings();
  // The job's folders go to the tops of their histories.
  if (MediumTraits(job.Medium).FilePaths)
    cbDir->AddItem(job.Directory);
  cbSyncDir->AddItem(job.SyncDir);
  // Comes after the radio buttons and boxes are set because it ends in UpdateStates, the only call
  // here that adapts the window to them.
  SetSourceKind(MediumTraits(job.Medium).ServerAddress);
  SetAgeMode(job.AgeMode, true);
  SetLoading(wasLoading);
}

// Starts from FJob so that settings no control holds in full, such as the FTP access, mail, log,
// drive identifier and security-copy settings, are carried along. FJob itself is not changed.
bool TCleanupDialog::Job(TCleanupJob &job) const {
  job = FJob;
  job.Medium = FFtp ? TDestMedium::Server : TDestMedium::Folder;
  // For an FTP source the directory of FJob is kept, since the folder line is not the source then.
  if (!FFtp)
    job.Directory = cbDir->currentText().trimmed();
  job.Subject = rbDirs->isChecked()       ? csRootDirs
                : rbBakFiles->isChecked() ? csSecurityCopies
                                          : csFiles;
  job.AgeMode = FAgeMode;
  job.TimeCount = reCount->value();
  job.Date = dpDate->date();
  // The coding matches SetJob: 1 for "Only these", 2 for "All except", 0 for "All".
  job.TypesMode = cbIncludeTypes->isChecked() ? 1 : cbExcludeTypes->isChecked() ? 2 : 0;
  job.TypeList = TypenEdit->text().trimmed();
  job.Sync = rbSyncOrigin->isChecked()   ? cySyncOrigin
             : rbSyncSelect->isChecked() ? cySyncFolder
                                         : cySyncOff;
  job.SyncDir = cbSyncDir->currentText().trimmed();
  // The tick can survive on a hidden control when the user switches to FTP or to a
  // synchronisation. The option therefore counts only for a local folder without synchronisation.
  job.FreeSpace = !FFtp && job.Sync == cySyncOff && cbDelVol->isChecked();
  job.SecOptionOn = cxSecOptions->isChecked();
  job.SecCount = reSecCount->value();
  job.SecUnit = rbSecMonths->isChecked() ? scMonths : rbSecYears->isChecked() ? scYears : scWeeks;
  job.UnpackNames = UnPackCB->isChecked();
  job.ConsiderEnc = cbHasCrypt->isChecked();
  job.RetainEmptyDirs = cbEmptyDirs->isChecked();
  job.UseRecycler = !FFtp && RecycleCB->isChecked();
  job.RetainEmptyRoot = cbEmptyRoot->isChecked();
  const QString filter = FilterText->text().trimmed();
  // A filter typed while FJob has none becomes an including one: "abc*" with fmOff gives
  // fmInclude, while a mode already set in FJob is kept.
  job.FilterMode =
      filter.isEmpty() ? fmOff : (FJob.FilterMode == fmOff ? fmInclude : FJob.FilterMode);
  job.Filter = filter.isEmpty() ? QStringLiteral("*") : filter;
  // The size is examined last, when the rest of the job is filled in. Text that is no size, or a
  // negative one, is replaced by the default goal and makes the result false only if the goal is
  // used: "abc" with the free-space option off still gives a valid job.
  qint64 size = 0;
  if (!TryStrToByteSize(edVolSize->text().trimmed(), size) || size < 0) {
    job.SpaceSize = DefaultFreeSpaceGoal;
    return !job.FreeSpace;
  }
  job.SpaceSize = size;
  return true;
}

// An unusable size is the only reason for Job to return false, which is why the focus goes to the
// size line. A missing directory matters only for a medium with file paths. An empty result means
// no objection.
TStepStop TCleanupDialog::StartRefusal(const TCleanupJob &job, bool valid) {
  if (!valid) {
    edVolSize->setFocus();
    return TJobStop{_("Invalid size value!"), TExitCode::InvalidTask};
  }
  if (MediumTraits(job.Medium).FilePaths && job.Directory.isEmpty())
    return TJobStop{_("No directory specified!"), TExitCode::SourceNotFound};
  return {};
}

// The synchronisation folder enters the history only if this job uses it; the line may still hold
// one from an earlier choice.
void TCleanupDialog::Starting(const TCleanupJob &job) {
  cbDir->AddItem(job.Directory);
  if (job.Sync == cySyncFolder)
    cbSyncDir->AddItem(job.SyncDir);
}

// Both the start button and RunCleanupTask come through here, so a job started from a file with
// the window hidden takes the same path as one started by hand.
TExitCode TCleanupDialog::StartCleanup() {
  return StartShown<TCleanupRun>(laStatus, _("Clean up backup directory"));
}

// The conversion function is passed along so that the job for the new window can be derived from
// the backup task.
QString NewCleanupTask(QWidget *parent, const QString &backupTask) {
  return NewJobInWindow<TCleanupDialog>(parent, backupTask, &CleanupJobOfBackupTask);
}

QString EditCleanupTask(QWidget *parent, const QString &jobFile) {
  return EditJobInWindow<TCleanupDialog>(parent, jobFile);
}

TExitCode RunCleanupTask(QWidget *parent, const QString &jobFile) {
  return RunJobFileHidden<TCleanupDialog>(parent, jobFile, &TCleanupDialog::StartCleanup);
}

// Gives the text of the local folder line as it stands, untrimmed, unlike the directory that Job
// returns.
QString TCleanupDialog::JobFolder() const {
  return cbDir->currentText();
}

} // namespace kelbrin
