/*
 * Leads the user through a start page and four steps and turns the answers into a saved task file
 * and an optional schedule. The widgets hold most answers until Choice and Schedule read them out;
 * the FTP settings, the password and the schedule number are kept in members. Setup fills the
 * pages, Next checks the page being left before it moves on, and Finish saves the task, puts file
 * name and schedule into FRun and closes the dialog. ExecuteWizardDialog runs the dialog modally
 * and copies these two results back to its caller.
 */
#include "editor/ui/WizardDlg.h"

#include "editor/ui/DialogParts.h"

#include "controls/BuFtpDlg.h"
#include "controls/CheckBoxes.h"
#include "controls/DialogBase.h"
#include "controls/FormUtils.h"
#include "controls/HelpKey.h"
#include "controls/NewPwdDlg.h"
#include "controls/PhDlg.h"
#include "controls/SaveName.h"
#include "controls/ShellDirDlg.h"
#include "editor/ui/TaskWindowLinks.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "task/TaskChecks.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// The values are page indexes of FPages, so their order must match the order in which the
// constructor adds the pages. Next and Back step by one and compare with these values, so a new
// page needs its place in both.
enum TWizardPage { wpStart, wpDest, wpSource, wpMethod, wpSchedule };
// Page indexes of FDestKind: MakeDestPage has to add the folder page first and the server page
// second.
enum TDestKindPage { dkFolder, dkFtp };

QLabel *Heading(const QString &text, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.2);
  l->setFont(f);
  return l;
}

QLabel *Note(const QString &text, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}

// The texts of the start kinds, in the order of their values.
QStringList AutoStartTexts() {
  // The position of a text in this list becomes the start kind: Schedule casts the index of the
  // combo box to TAutoStart, and ScheduleChosen selects an entry by its enum value. A text
  // inserted or moved here without the same change in the enum would save a different start kind
  // than the one shown.
  return {_("Never"),
          _("Always on log-in"),
          _("Daily on log-in"),
          _("Daily at selected time"),
          _("Always on log-out"),
          _("On first log-in"),
          _("On first log-out"),
          _("By request")};
}

// Root of the file system that holds the path. QStorageInfo has no root to give for a path that
// does not exist, and a backup folder is often not created yet, so the path goes through
// FindExistingDir first, with the root folder as fallback.
QString RootDirOf(const QString &path) {
  return QStorageInfo(FindExistingDir(path, QDir::rootPath())).rootPath();
}

} // namespace

TWizardDialog::TWizardDialog(QWidget *parent) : QDialog(parent) {
  SetHelpTopic(this, QStringLiteral("kl-intro.html"));
  setObjectName(QStringLiteral("WizardDialog"));
  FitWindowToScreen(this);
  setWindowTitle(_("Backup wizard"));
  auto *top = new QVBoxLayout(this);
  FPages = Named(new QStackedWidget(this), "pcWizard");
  top->addWidget(FPages, 1);

  // Start.
  auto *start = Named(new QWidget(FPages), "tsStart");
  auto *sl = new QVBoxLayout(start);
  sl->addWidget(Heading(_("Welcome to the backup wizard"), start));
  sl->addWidget(Note(_("In four steps you choose where the backup goes, what is backed up, how "
                       "it is stored and whether it starts by itself. At the end the task is "
                       "saved under a name you choose. Choose \"Configure task\" to set up a "
                       "task in the task window instead."),
                     start));
  sl->addStretch();
  FVersion = Named(new QLabel(GetTitleWithVersion(3), start), "lbVersion");
  sl->addWidget(FVersion);
  FPages->addWidget(start);
  FPages->addWidget(MakeDestPage());
  FPages->addWidget(MakeSourcePage());
  FPages->addWidget(MakeMethodPage());
  FPages->addWidget(MakeSchedulePage());

  auto *buttons = new QHBoxLayout;
  FConfigure = Named(new QPushButton(_("Configure task"), this), "btnConfigure");
  FBack = Named(new QPushButton(_("< Back"), this), "btnBack");
  FNext = Named(new QPushButton(_("Next >"), this), "btnNext");
  FDone = Named(new QPushButton(_("Done"), this), "btnDone");
  auto *cancel = Named(new QPushButton(_("Cancel"), this), "CancelBtn");
  buttons->addWidget(FConfigure);
  buttons->addStretch();
  for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{FBack, FNext, FDone, cancel})
    buttons->addWidget(b);
  top->addLayout(buttons);
  connect(FConfigure, &QAbstractButton::clicked, this, [this] { done(woConfigure); });
  connect(FBack, &QAbstractButton::clicked, this, &TWizardDialog::Back);
  connect(FNext, &QAbstractButton::clicked, this, &TWizardDialog::Next);
  connect(FDone, &QAbstractButton::clicked, this, &TWizardDialog::Finish);
  connect(cancel, &QAbstractButton::clicked, this, [this] { done(woCancelled); });

  const QFontMetrics fm(font());
  resize(fm.averageCharWidth() * 95, fm.height() * 30);
  // Has to come last: Setup writes to widgets of every page and, through UpdateButtons, to the
  // buttons, so all of them must exist by now.
  Setup(FRun);
}

QWidget *TWizardDialog::MakeDestPage() {
  auto *dest = Named(new QWidget(FPages), "tsDest");
  auto *dl = new QVBoxLayout(dest);
  dl->addWidget(Heading(_("Backup destination"), dest));
  auto *kinds = new QHBoxLayout;
  FLocal = Named(new QRadioButton(_("Local folder or network share"), dest), "rbLocal");
  FFtp = Named(new QRadioButton(_("FTP server"), dest), "rbWzFtp");
  auto *group = new QButtonGroup(dest);
  group->addButton(FLocal);
  group->addButton(FFtp);
  kinds->addWidget(FLocal);
  kinds->addWidget(FFtp);
  kinds->addStretch();
  dl->addLayout(kinds);
  FDestKind = Named(new QStackedWidget(dest), "pcDestKind");

  auto *folder = new QWidget(FDestKind);
  auto *fl = new QVBoxLayout(folder);
  fl->setContentsMargins(0, 0, 0, 0);
  fl->addWidget(Note(_("Choose a folder on this computer, on a removable medium or on a network "
                       "share where it is mounted. A folder given by the volume label of its "
                       "medium (\":Label:/path\") is found at whatever mount point it gets."),
                     folder));
  fl->addWidget(new QLabel(_("Removable medium:"), folder));
  FDrives = Named(new QComboBox(folder), "cbDrives");
  fl->addWidget(FDrives);
  fl->addWidget(new QLabel(_("Destination directory:"), folder));
  auto *row = new QHBoxLayout;
  FDest = Named(new QLineEdit(folder), "edTarget");
  auto *browse = MakeIconButton(folder, "btnTarget", QString(), "folder-select",
                                _("Select destination directory"));
  auto *volume = MakeIconButton(folder, "btnVolume", QString(), "computer",
                                _("Use volume label instead of mount point"));
  auto *date = MakeIconButton(folder, "btnDatePh", QString(), "clock",
                              _("Insert placeholder for date and/or time into name of the "
                                "destination directory"));
  row->addWidget(FDest, 1);
  for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{browse, volume, date})
    row->addWidget(b);
  fl->addLayout(row);
  fl->addStretch();
  FDestKind->addWidget(folder);

  auto *server = new QWidget(FDestKind);
  auto *sv = new QVBoxLayout(server);
  sv->setContentsMargins(0, 0, 0, 0);
  sv->addWidget(Note(_("The backup goes to a folder on an FTP server. With a secure connection "
                       "the server's certificate is checked before the user name and password "
                       "are sent."),
                     server));
  auto *srow = new QHBoxLayout;
  FFtpField = Named(new QLineEdit(server), "edFtp");
  FFtpField->setReadOnly(true);
  auto *ftpBtn = Named(new QPushButton(_("FTP settings"), server), "btnFtpSettings");
  srow->addWidget(FFtpField, 1);
  srow->addWidget(ftpBtn);
  sv->addLayout(srow);
  sv->addStretch();
  FDestKind->addWidget(server);
  dl->addWidget(FDestKind, 1);

  // Entry 0 is the prompt and carries no drive, so choosing it leaves the destination alone. Any
  // other entry holds the drive's root as item data: "/media/stick" gives "/media/stick/Backup".
  connect(FDrives, &QComboBox::activated, this, [this](int index) {
    if (index > 0)
      FDest->setText(QDir(FDrives->itemData(index).toString()).filePath(QStringLiteral("Backup")));
  });
  connect(browse, &QAbstractButton::clicked, this, &TWizardDialog::PickDestination);
  connect(volume, &QAbstractButton::clicked, this, &TWizardDialog::VolumeName);
  connect(date, &QAbstractButton::clicked, this, [this, date] {
    if (EnsureDestination())
      InsertPlaceholder(FDest, date);
  });
  connect(FLocal, &QRadioButton::clicked, this, &TWizardDialog::ShowDestKind);
  // The signal is clicked and not toggled, because Setup also checks this button from code, and
  // that must not open the server dialog.
  connect(FFtp, &QRadioButton::clicked, this, [this] {
    ShowDestKind();
    // The server's settings at once when none are given yet.
    if (FFtpField->text().isEmpty())
      (void)FtpSettings();
  });
  connect(ftpBtn, &QAbstractButton::clicked, this, [this] { (void)FtpSettings(); });
  return dest;
}

QWidget *TWizardDialog::MakeSourcePage() {
  auto *src = Named(new QWidget(FPages), "tsSource");
  auto *rl = new QVBoxLayout(src);
  rl->addWidget(Heading(_("Directories to be backed up"), src));
  FSources = Named(new QListWidget(src), "lbSources");
  FSources->setSelectionMode(QAbstractItemView::ExtendedSelection);
  rl->addWidget(FSources, 1);
  auto *add = Named(new QPushButton(_("Select and add another directory"), src), "btnAddDir");
  auto *remove = Named(new QPushButton(_("Remove"), src), "btnRemoveDir");
  auto *al = new QHBoxLayout;
  al->addWidget(add);
  al->addWidget(remove);
  al->addStretch();
  rl->addLayout(al);
  connect(add, &QAbstractButton::clicked, this, [this] {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (PickFolder(_("Select directory to be backed up"), dir) && !dir.isEmpty())
      AddSource(dir);
  });
  connect(remove, &QAbstractButton::clicked, this, [this] {
    const QList<QListWidgetItem *> selected = FSources->selectedItems();
    if (selected.isEmpty() || !Ask(_("Remove selected directories from list?")))
      return;
    // Runs from the end so that removing a row does not shift the rows still to be looked at.
    // takeItem hands the item over to the caller, hence the delete. What counts here is the
    // selection; the check marks play no part.
    for (int i = FSources->count() - 1; i >= 0; --i)
      if (FSources->item(i)->isSelected())
        delete FSources->takeItem(i);
  });
  return src;
}

QWidget *TWizardDialog::MakeMethodPage() {
  auto *method = Named(new QWidget(FPages), "tsMethod");
  auto *ml = new QGridLayout(method);
  ml->addWidget(Heading(_("Backup method"), method), 0, 0, 1, 3);
  FSingle = Named(new QRadioButton(_("As separate files"), method), "rbWzSingle");
  FZip = Named(new QRadioButton(_("Into zip archive(s)"), method), "rbWzZip");
  FSingleMode = Named(new QComboBox(method), "cbSingleMode");
  FZipMode = Named(new QComboBox(method), "cbZipMode");
  for (int i = 0; i < 4; ++i)
    // Each source's folder by its name below the destination: short paths,
    // and a source's own name to find it by.
    FSingleMode->addItem(DestModeCaption(i) + (i == dsmRoot ? _(" (recommended)") : QString()));
  // The entries stand for the modes 4 to 7, but their indexes run from 0 to 3. Choice adds
  // dsmOneZip to the index to get the mode back, so caption and mode agree only as long as
  // dsmOneZip is 4.
  for (int i = 4; i < 8; ++i)
    FZipMode->addItem(DestModeCaption(i));
  FCopy = Named(new QRadioButton(_("Copy without compression"), method), "rbCopy");
  FGz = Named(new QRadioButton(_("Compress as gz"), method), "rbGz");
  FZipComp = Named(new QRadioButton(_("Compress as zip"), method), "rbZipComp");
  auto *processing = new QWidget(method);
  auto *pl = new QVBoxLayout(processing);
  pl->setContentsMargins(24, 0, 0, 0);
  // Radio buttons with the same parent exclude each other by default. A parent of their own makes
  // these three one choice, apart from the choice between separate files and archives, which
  // kindGroup handles.
  for (QRadioButton *b : {FCopy, FGz, FZipComp}) {
    b->setParent(processing);
    pl->addWidget(b);
  }
  auto *kindGroup = new QButtonGroup(method);
  kindGroup->addButton(FSingle);
  kindGroup->addButton(FZip);
  auto *nameLabel = new QLabel(_("Name of zip archive:"), method);
  FZipName = Named(new QLineEdit(method), "edZipName");
  nameLabel->setBuddy(FZipName);
  FZipPhBtn = MakeIconButton(method, "btnZipPh", QString(), "clock",
                             _("Insert placeholder for date and/or time"));
  FVerify = Named(new QCheckBox(_("Verify files after backup"), method), "cbWzVerify");
  FEncrypt = Named(new QCheckBox(_("Encrypt files"), method), "cbWzEncrypt");
  ml->addWidget(FSingle, 1, 0);
  ml->addWidget(FSingleMode, 1, 1, 1, 2);
  ml->addWidget(processing, 2, 0, 1, 3);
  ml->addWidget(FZip, 3, 0);
  ml->addWidget(FZipMode, 3, 1, 1, 2);
  ml->addWidget(nameLabel, 4, 0, Qt::AlignRight);
  ml->addWidget(FZipName, 4, 1);
  ml->addWidget(FZipPhBtn, 4, 2);
  ml->addWidget(FVerify, 5, 0, 1, 3);
  ml->addWidget(FEncrypt, 6, 0, 1, 3);
  ml->setRowStretch(7, 1);
  ml->setColumnStretch(1, 1);
  // FSingle needs no connection of its own: it shares a group with FZip, so choosing either one
  // toggles FZip whenever the kind changes.
  connect(FZip, &QRadioButton::toggled, this, &TWizardDialog::MethodStates);
  connect(FZipMode, &QComboBox::activated, this, &TWizardDialog::ZipModeChosen);
  connect(FZipPhBtn, &QAbstractButton::clicked, this,
          [this] { InsertPlaceholder(FZipName, FZipPhBtn); });
  return method;
}

QWidget *TWizardDialog::MakeSchedulePage() {
  auto *page = Named(new QWidget(FPages), "tsSchedule");
  auto *l = new QVBoxLayout(page);
  l->addWidget(Heading(_("Start this task automatically"), page));
  FNoAuto = Named(new QRadioButton(_("No"), page), "rbNoAuto");
  FAuto = Named(new QRadioButton(_("Using following time schedule"), page), "rbAuto");
  auto *group = new QButtonGroup(page);
  group->addButton(FNoAuto);
  group->addButton(FAuto);
  l->addWidget(FNoAuto);
  l->addWidget(FAuto);
  auto *box = Named(new QGroupBox(_("Time schedule"), page), "gbSchedule");
  FAutoGroup = box;
  auto *g = new QGridLayout(box);
  FAutoKind = Named(new QComboBox(box), "cbAutoKind");
  FAutoKind->addItems(AutoStartTexts());
  g->addWidget(FAutoKind, 0, 0, 1, 2);
  FTimeLabel = Named(new QLabel(_("Start backup at"), box), "laAutoTime");
  FTime = Named(new QTimeEdit(box), "dtpAutoTime");
  FTime->setDisplayFormat(QStringLiteral("HH:mm"));
  g->addWidget(FTimeLabel, 1, 0);
  g->addWidget(FTime, 1, 1, Qt::AlignLeft);
  FDaysLabel = Named(new QLabel(_("on these days of the week"), box), "laWeekdays");
  FDays = new TCheckComboBox(box);
  FDays->setObjectName(QStringLiteral("ccWeekdays"));
  // Qt numbers the days from 1 for Monday to 7 for Sunday in every locale, so the first entry is
  // Monday even where the week starts on Sunday. The order matters because the selection is read
  // and set as one value for the whole week.
  for (int d = 1; d <= 7; ++d)
    FDays->AddChecked(QLocale().dayName(d, QLocale::LongFormat) + u'|' +
                          QLocale().dayName(d, QLocale::ShortFormat),
                      true);
  g->addWidget(FDaysLabel, 2, 0);
  g->addWidget(FDays, 2, 1);
  FResume = Named(new QCheckBox(_("Run at the next log-in if a scheduled start was missed"), box),
                  "cbResume");
  g->addWidget(FResume, 3, 0, 1, 2);
  g->setColumnStretch(1, 1);
  l->addWidget(box);
  l->addWidget(Note(_("After \"Done\" you choose the name of the task file; the task can then be "
                      "started from the main window, with a desktop shortcut or by its "
                      "schedule."),
                    page));
  l->addStretch();
  // Both use clicked, so a setChecked from code, in Setup or in ScheduleChosen itself, does not
  // start ScheduleChosen again.
  connect(FNoAuto, &QRadioButton::clicked, this, [this] { ScheduleChosen(false); });
  connect(FAuto, &QRadioButton::clicked, this, [this] { ScheduleChosen(true); });
  connect(FAutoKind, &QComboBox::activated, this, &TWizardDialog::ShowAutoMode);
  return page;
}

// Puts every page into its starting state for the given run. The constructor calls it with the
// dialog's own empty run, ExecuteWizardDialog again with the caller's. Task file, schedule and
// password of an earlier pass are cleared, so a dialog that does not end with Done has no results
// to show.
void TWizardDialog::Setup(const TWizardRun &run) {
  FRun = run;
  FRun.TaskFile.clear();
  FRun.Schedule = TWizardSchedule();
  FMessage.clear();
  FPwd.clear();
  FPages->setCurrentIndex(wpStart);
  // Removable drives as they are mounted now.
  FDrives->clear();
  FDrives->addItem(_("(choose a folder below)"));
  for (const TRemovableDrive &d : WizardRemovableDrives())
    FDrives->addItem(d.Label.isEmpty() ? d.Root : d.Label + QStringLiteral(" (") + d.Root + u')',
                     d.Root);
  // A first task gets a folder of its own proposed: ~/Backups.
  FDest->setText(run.Destination.trimmed().isEmpty() ? WizardDefaultDestination()
                                                     : run.Destination);
  // The server's folder for a new task is "Backup".
  FRun.FtpPar.Directory = QStringLiteral("Backup");
  // An empty field means that no server is set: CheckDestPage and FtpSettings test this text and
  // not the parameters. That is why a missing host must leave it empty instead of showing an
  // incomplete address.
  FFtpField->setText(FRun.FtpPar.Host.isEmpty() ? QString() : GetFtpUrl(FRun.FtpPar));
  (run.Ftp ? FFtp : FLocal)->setChecked(true);
  ShowDestKind();
  FSources->clear();
  for (const TUserFolder &f : WizardUserFolders()) {
    if (f.Path.isEmpty())
      continue;
    // The visible text is caption and path together, so the bare path is kept as item data. Choice
    // and AddSource read it from there and never from the text.
    auto *item = new QListWidgetItem(f.Caption + QStringLiteral("  -  ") + f.Path, FSources);
    item->setData(Qt::UserRole, f.Path);
    item->setCheckState(f.Ticked ? Qt::Checked : Qt::Unchecked);
  }
  FSingle->setChecked(true);
  FSingleMode->setCurrentIndex(dsmRoot);
  FZipMode->setCurrentIndex(0);
  FZipName->clear();
  // The program's default compression preselects the processing: 0 gives a plain copy, 2 gives gz,
  // and any other value gives zip.
  const int comp = ProgramContext().ProgSettings.CopySettings.CompMode;
  (comp == 0 ? FCopy : comp == 2 ? FGz : FZipComp)->setChecked(true);
  FVerify->setChecked(false);
  FEncrypt->setChecked(false);
  MethodStates();
  FNoAuto->setChecked(true);
  FAtNr = -1;
  // Without a schedule list there is nowhere to take a free number from, so the automatic start
  // cannot be chosen at all.
  FAuto->setEnabled(FRun.Schedules != nullptr);
  ShowAutoMode(asNone);
  FAutoGroup->setEnabled(false);
  // Built from hour and minute alone, so seconds the field does not show are not carried along.
  FTime->setTime(QTime(QTime::currentTime().hour(), QTime::currentTime().minute()));
  UpdateButtons();
}

// dir is used both ways: it is the folder the dialog starts from and it receives the folder
// chosen.
bool TWizardDialog::PickFolder(const QString &title, QString &dir) {
  return SelectShellDirectory(title, true, true, dir, dir);
}

bool TWizardDialog::EditFtp(TFtpParams &params) {
  return ShowFtpDialog(params, true, 0, this);
}

bool TWizardDialog::AskPassword(QByteArray &password) {
  return InputNewPasswordA(_("File encryption"), password, true,
                           ProgramContext().ProgSettings.OtherSettings.MinPwdLength);
}

QString TWizardDialog::PickTaskFile(const QString &proposal) {
  return ShowSaveFileDialog(this, _("Save current task"), proposal,
                            _("Backup tasks") + QStringLiteral(" (*.buj)"),
                            QString::fromLatin1(BackupTaskExt));
}

QString TWizardDialog::PickPlaceholder(QPoint pos) {
  return ShowPlaceHolderDialog(pos, ptTime);
}

void TWizardDialog::showEvent(QShowEvent *event) {
  SetShowHintAll(this, ProgramContext().ProgSettings.ViewSettings.ShowToolTips);
  QDialog::showEvent(event);
}

void TWizardDialog::SetDestination(const QString &dest) {
  FDest->setText(dest);
}

// A folder that is in the list already is ticked again instead of being added twice. The path is
// cleaned first, so "/data/docs/" finds the entry "/data/docs".
void TWizardDialog::AddSource(const QString &dir) {
  const QString path = QDir::cleanPath(dir);
  for (int i = 0; i < FSources->count(); ++i)
    if (FSources->item(i)->data(Qt::UserRole).toString().compare(path, Qt::CaseInsensitive) == 0) {
      FSources->item(i)->setCheckState(Qt::Checked);
      return;
    }
  auto *item = new QListWidgetItem(path, FSources);
  item->setData(Qt::UserRole, path);
  item->setCheckState(Qt::Checked);
}

int TWizardDialog::Page() const {
  return FPages->currentIndex();
}

// Collects the current state of the widgets into one value. The page checks, the proposed file
// name and the saving all read the answers through it, so they work on the same picture. It can be
// called on any page and changes nothing.
TWizardChoice TWizardDialog::Choice() const {
  TWizardChoice c;
  c.Ftp = FFtp->isChecked();
  c.FtpPar = FRun.FtpPar;
  c.Destination = FDest->text().trimmed();
  for (int i = 0; i < FSources->count(); ++i)
    if (FSources->item(i)->checkState() == Qt::Checked)
      c.Sources << FSources->item(i)->data(Qt::UserRole).toString();
  const bool zip = FZip->isChecked();
  // Both boxes count from 0, but the archive modes follow the file modes in the enum. Index 1 in
  // the archive box is dsmOneZip + 1, while index 1 in the other box is mode 1 itself.
  c.DestMode = TDestMode(zip ? dsmOneZip + FZipMode->currentIndex() : FSingleMode->currentIndex());
  c.Processing = FGz->isChecked() ? wpGz : FZipComp->isChecked() ? wpZip : wpCopy;
  // One archive per root folder is named after the folder.
  c.ZipName = zip && c.DestMode != dsmZipRoot ? FZipName->text().trimmed() : QString();
  c.Verify = FVerify->isChecked();
  c.Encrypt = FEncrypt->isChecked();
  // FPwd keeps a password entered before even when the encryption is switched off later. It is
  // handed on only while the box is ticked.
  c.EncPwd = c.Encrypt ? FPwd : QByteArray();
  return c;
}

// Returns a default schedule when no automatic start is chosen or no free number was found. The
// rest of the page is then ignored.
TWizardSchedule TWizardDialog::Schedule() const {
  TWizardSchedule s;
  if (!FAuto->isChecked() || FAtNr < 0)
    return s;
  s.AutoNr = FAtNr;
  s.AutoMode = TAutoStart(FAutoKind->currentIndex());
  const QTime t = FTime->time();
  // The time is stored as a fraction of the day: 18:30 is 1110 minutes, and 1110 / 1440 is about
  // 0.771.
  s.AutoTime = (t.hour() * 60 + t.minute()) / 1440.0;
  s.AutoDays = FDays->Selected() & 0x7f;
  // isVisible is true only while the page and the dialog are on screen too. This must therefore be
  // read before the dialog closes, and a start kind that hides the box never saves a tick.
  s.Resume = FResume->isVisible() && FResume->isChecked();
  return s;
}

// The text is kept in FMessage in either case. With ShowMessages off no box opens, so the caller
// can run on without a user and read the message afterwards.
void TWizardDialog::Say(const QString &text) {
  FMessage = text;
  if (ShowMessages && !text.isEmpty())
    QMessageBox::warning(this, windowTitle(), text);
}

// With ShowMessages off the preset Answer stands in for the user's reply. Closing the box in any
// way other than Yes counts as no.
bool TWizardDialog::Ask(const QString &text) {
  FMessage = text;
  if (!ShowMessages)
    return Answer;
  return QMessageBox::question(this, windowTitle(), text) == QMessageBox::Yes;
}

// ---- Destination ---------------------------------------------------------------------

void TWizardDialog::ShowDestKind() {
  FDestKind->setCurrentIndex(FFtp->isChecked() ? dkFtp : dkFolder);
}

// The dialog works on a copy, so cancelling leaves the former settings as they were. Returns true
// only when new settings were taken over.
bool TWizardDialog::FtpSettings() {
  TFtpParams par = FRun.FtpPar;
  if (!EditFtp(par)) {
    // Without server settings the destination stays a folder.
    if (FFtpField->text().isEmpty()) {
      // setChecked does not emit clicked, so the page has to be switched by hand.
      FLocal->setChecked(true);
      ShowDestKind();
    }
    return false;
  }
  FRun.FtpPar = par;
  FFtpField->setText(GetFtpUrl(par));
  return true;
}

bool TWizardDialog::EnsureDestination() {
  if (!FDest->text().trimmed().isEmpty())
    return true;
  Say(_("Please select a destination directory for your backup!"));
  PickDestination();
  return !FDest->text().trimmed().isEmpty();
}

void TWizardDialog::PickDestination() {
  // A path with a placeholder names no real folder yet, so the search starts from the part before
  // it. The folder picked later replaces the whole text, and a placeholder has to be inserted
  // again.
  QString start = CutAtPlaceholder(FDest->text().trimmed()), label;
  const int resolved = ResolveVolumePath(start, label, true, Interaction());
  if (resolved == vpNotAvailable)
    start.clear();
  else
    start = FindExistingDir(start, QString());
  // Remembers which file system the label stood for. It stays empty when the old destination had
  // no resolved label, and the new path is then left in its plain form.
  const QString labelRoot = resolved == vpResolved ? RootDirOf(start) : QString();
  QString dir = start;
  if (!PickFolder(_("Select destination directory"), dir) || dir.isEmpty())
    return;
  // Mount points are reported without a slash at the end, so it must go before the comparison
  // below. "/media/stick/" becomes "/media/stick" and then "/media/stick/Backup"; a lone "/" is
  // kept as it is.
  while (dir.size() > 1 && dir.endsWith(u'/'))
    dir.chop(1);
  // A mount point chosen as such gets a folder "Backup" on it.
  if (QStorageInfo(dir).rootPath() == dir)
    dir = QDir(dir).filePath(QStringLiteral("Backup"));
  // The label form is restored only if the new folder lies on the same medium as before. A folder
  // on another drive must not be given the old label.
  if (!labelRoot.isEmpty() && RootDirOf(dir) == labelRoot)
    dir = SetVolumeLabelPath(dir, label);
  FDest->setText(dir);
}

// An empty result leaves the destination as it was typed.
void TWizardDialog::VolumeName() {
  if (!EnsureDestination())
    return;
  const QString text = MakeVolumePath(FDest->text().trimmed(), Interaction());
  if (!text.isEmpty())
    FDest->setText(text);
}

void TWizardDialog::InsertPlaceholder(QLineEdit *edit, QAbstractButton *anchor) {
  const QString ph = PickPlaceholder(anchor->mapToGlobal(anchor->rect().bottomRight()));
  if (ph.isEmpty())
    return;
  // A cursor at the very start is taken as not placed by the user, so the placeholder goes to the
  // end of the name. At any other position it is inserted there, replacing selected text.
  if (edit->cursorPosition() == 0)
    edit->setCursorPosition(edit->text().size());
  edit->insert(ph);
  edit->setFocus();
}

bool TWizardDialog::CheckDestPage() {
  const TWizardChoice c = Choice();
  if (c.Ftp ? FFtpField->text().isEmpty() : c.Destination.isEmpty()) {
    Say(_("Please select a destination directory for your backup!"));
    return false;
  }
  // The system's root folder is refused outright. The root of another drive or of a server is only
  // questioned further down, and the user may go on with it.
  if (!c.Ftp && QDir::cleanPath(c.Destination) == QStringLiteral("/")) {
    Say(_("The root folder cannot be the destination of a backup."));
    return false;
  }
  // A server's root folder, or the mount point of a drive itself.
  const bool root = c.Ftp ? c.FtpPar.Directory.trimmed().isEmpty() ||
                                c.FtpPar.Directory.trimmed() == QStringLiteral("/")
                          : QDir::cleanPath(GetResolvedPath(c.Destination, false, Nobody())) ==
                                RootDirOf(GetResolvedPath(c.Destination, false, Nobody()));
  // Ask runs only for a root folder. With a drive mounted at "/media/stick", that path brings the
  // question, while "/media/stick/Backup" passes without one.
  return !root ||
         Ask(_("Root folder selected as backup destination!\r\nThis can result in loss of data "
               "in certain circumstances.\r\nA new, empty folder is recommended for the "
               "backup.\r\nContinue anyway?"));
}

// ---- Method --------------------------------------------------------------------------

void TWizardDialog::MethodStates() {
  const bool zip = FZip->isChecked();
  FSingleMode->setEnabled(!zip);
  for (QRadioButton *b : {FCopy, FGz, FZipComp})
    b->setEnabled(!zip);
  FZipMode->setEnabled(zip);
  // The difference is the position of dsmZipRoot in the box, the reverse of the sum in Choice. In
  // that mode the name field is locked, as Choice does not use it.
  const bool named = zip && FZipMode->currentIndex() != dsmZipRoot - dsmOneZip;
  FZipName->setEnabled(named);
  FZipPhBtn->setEnabled(named);
}

void TWizardDialog::ZipModeChosen() {
  // One archive per root folder is named after its folder.
  if (FZipMode->currentIndex() == dsmZipRoot - dsmOneZip)
    FZipName->setText(_("<root directory>"));
  else if (FZipName->text().startsWith(u'<'))
    FZipName->clear();
  // activated comes only from the user's choice in the box, while toggled covers the switch
  // between the two kinds. Both paths end in MethodStates, so the enabled fields always follow
  // from the same rules.
  MethodStates();
}

bool TWizardDialog::CheckMethodPage() {
  const TWizardChoice c = Choice();
  if (IsZipDestMode(c.DestMode) && c.DestMode != dsmZipRoot && c.ZipName.isEmpty()) {
    Say(_("No name specified for zip archive!"));
    return false;
  }
  // On a conflict between sources and method, the page changes the mode itself but still returns
  // false. The user sees the new choice and has to press Next again to accept it.
  const QString problem = WizardMethodProblem(c);
  if (!problem.isEmpty()) {
    Say(problem);
    // The method that suits every set of folders.
    if (IsZipDestMode(c.DestMode))
      FZipMode->setCurrentIndex(dsmZipDir - dsmOneZip);
    else
      FSingleMode->setCurrentIndex(dsmDrives);
    MethodStates();
    return false;
  }
  // A password for the encryption now; without one the run asks for it.
  if (c.Encrypt) {
    // A copy is edited, so cancelling the prompt keeps a password given earlier. Cancelling does
    // not hold the user on this page either.
    QByteArray password = FPwd;
    if (AskPassword(password))
      FPwd = password;
  }
  return true;
}

// ---- Schedule ------------------------------------------------------------------------

void TWizardDialog::ScheduleChosen(bool on) {
  if (on) {
    FAtNr = FRun.Schedules ? FRun.Schedules->FreeSchedule() : -1;
    if (FAtNr < 0) {
      Say(_("The maximum number of 16 backup schedules is exceeded!"));
      // This does not call the method again, so the code goes on below with on set to false and
      // resets the fields as if "No" had been clicked.
      FNoAuto->setChecked(true);
      on = false;
    }
  } else {
    FAtNr = -1;
  }
  FAutoGroup->setEnabled(on);
  // Changing the index from code does not emit activated, so ShowAutoMode has to be called
  // directly afterwards.
  FAutoKind->setCurrentIndex(on ? asDailyAt : asNone);
  ShowAutoMode(FAutoKind->currentIndex());
}

void TWizardDialog::ShowAutoMode(int mode) {
  const bool time = mode == asDailyAt || mode == asLogoff;
  FTimeLabel->setText(mode == asLogoff ? _("Start backup not before") : _("Start backup at"));
  if (mode == asDailyAt)
    FTime->setTime(QTime(QTime::currentTime().hour(), QTime::currentTime().minute()));
  else if (mode == asLogoff)
    FTime->setTime(QTime(8, 0));
  FTime->setVisible(time);
  FTimeLabel->setVisible(time);
  // Each change of the start kind replaces the ticked days and, for the two kinds with a time, the
  // time as well. Values the user entered for another kind are not kept.
  FDays->SetSelected(WizardScheduleDays(TAutoStart(mode)));
  const bool days =
      mode == asDailyAt || mode == asWeekly || mode == asWeekDay || mode == asByRequest;
  FDays->setVisible(days);
  FDaysLabel->setVisible(days);
  FResume->setVisible(days && mode != asByRequest);
  // Must follow setVisible, as it reads the result. On the visible page the box starts ticked
  // wherever it is offered; during Setup the page is hidden, so it starts unticked.
  FResume->setChecked(FResume->isVisible());
}

// ---- Pages ---------------------------------------------------------------------------

bool TWizardDialog::Next() {
  // Dropped first, so that a message found after the call belongs to this step.
  FMessage.clear();
  const int page = Page();
  if (page == wpDest && !CheckDestPage())
    return false;
  if (page == wpSource) {
    // The sources are checked against the answers given so far, so the destination chosen on the
    // page before is part of what is tested.
    const QString problem = WizardProblem(Choice());
    if (!problem.isEmpty()) {
      Say(problem);
      return false;
    }
  }
  if (page == wpMethod && !CheckMethodPage())
    return false;
  // The last page is left through Finish and not from here.
  if (page >= wpSchedule)
    return false;
  FPages->setCurrentIndex(page + 1);
  UpdateButtons();
  return true;
}

void TWizardDialog::Back() {
  // The destination page has no way back to the start.
  if (Page() > wpDest)
    FPages->setCurrentIndex(Page() - 1);
  UpdateButtons();
}

// The name comes from the first ticked source: "/home/user/Documents" proposes "Documents.buj".
// The root folder has no name of its own, so it falls back to "Backup", as does an empty list.
// Without a task folder the file goes to the home directory.
QString TWizardDialog::ProposedTaskFile() const {
  const TWizardChoice c = Choice();
  QString base = c.Sources.isEmpty() ? _("Backup") : QFileInfo(c.Sources.first()).fileName();
  if (base.isEmpty())
    base = _("Backup");
  const QString folder = FRun.TaskFolder.isEmpty() ? QDir::homePath() : FRun.TaskFolder;
  return QDir(folder).filePath(base + QStringLiteral(".buj"));
}

bool TWizardDialog::Finish() {
  FMessage.clear();
  // Cancelling the file dialog keeps the wizard open.
  const QString file =
      ChooseSaveName([this](const QString &proposal) { return PickTaskFile(proposal).trimmed(); },
                     ProposedTaskFile(), QString::fromLatin1(BackupTaskExt), Interaction());
  if (file.isEmpty())
    return false;
  // The folder may not exist yet, and the task file could not be written into it then.
  QDir().mkpath(QFileInfo(file).absolutePath());
  QString error;
  if (!SaveWizardTask(Choice(), file, error)) {
    Say(error);
    return false;
  }
  // Reached only after the task was saved, so a failed attempt leaves no file name behind and the
  // user can try again from the same page.
  FRun.TaskFile = file;
  // Has to stay before done: closing hides the dialog, and Schedule would then read the box for
  // missed starts as invisible and lose its tick.
  FRun.Schedule = Schedule();
  done(woDone);
  return true;
}

// Must follow each change of the page, as the buttons do not track FPages themselves.
void TWizardDialog::UpdateButtons() {
  const int page = Page();
  FConfigure->setVisible(page == wpStart);
  FBack->setVisible(page > wpDest);
  FNext->setText(page == wpStart ? _("Start wizard") : _("Next >"));
  FNext->setVisible(page < wpSchedule);
  FDone->setVisible(page == wpSchedule);
  (page == wpSchedule ? FDone : FNext)->setFocus();
  // Enter then triggers the button that leads on from the current page.
  if (auto *b = qobject_cast<QPushButton *>(page == wpSchedule ? FDone : FNext))
    b->setDefault(true);
}

// Changes run only when the wizard ended with Done; after Cancel or "Configure task" the caller's
// values stay as they were.
int ExecuteWizardDialog(QWidget *parent, TWizardRun &run) {
  TWizardDialog dlg(parent);
  dlg.Setup(run);
  const int outcome = dlg.exec();
  if (outcome == TWizardDialog::woDone) {
    run.TaskFile = dlg.Run().TaskFile;
    run.Schedule = dlg.Run().Schedule;
  }
  // Escape or the window's close button ends the dialog with Qt's own result code. Anything but
  // the two named outcomes is therefore reported as cancelled.
  return outcome == TWizardDialog::woDone || outcome == TWizardDialog::woConfigure
             ? outcome
             : int(TWizardDialog::woCancelled);
}

} // namespace kelbrin
