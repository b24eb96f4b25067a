#include "editor/ui/WizardDlg.h"

#include "editor/ui/DialogParts.h"

#include "controls/HelpKey.h"
#include "foundation/Translation.h"
#include "task/TaskChecks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

enum TWizardPage { wpStart, wpDest, wpSource, wpMethod, wpFinish };

QLabel *Heading(const QString &text, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.2);
  l->setFont(f);
  return l;
}

} // namespace

TWizardDialog::TWizardDialog(QWidget *parent) : QDialog(parent) {
  SetHelpTopic(this, QStringLiteral("kl-intro.html#wizard"));
  setObjectName(QStringLiteral("WizardDialog"));
  setWindowTitle(_("Backup wizard"));
  auto *top = new QVBoxLayout(this);
  FPages = Named(new QStackedWidget(this), "pcWizard");
  top->addWidget(FPages, 1);

  // Start.
  auto *start = Named(new QWidget(FPages), "tsStart");
  auto *sl = new QVBoxLayout(start);
  sl->addWidget(Heading(_("Welcome to the backup wizard"), start));
  auto *intro = new QLabel(_("In four steps you choose where the backup goes, what is backed "
                             "up, how it is stored and under which name the task is saved. "
                             "Choose \"Configure task\" to set up a task in the task window "
                             "instead."),
                           start);
  intro->setWordWrap(true);
  sl->addWidget(intro);
  sl->addStretch();
  FPages->addWidget(start);

  // Destination.
  auto *dest = Named(new QWidget(FPages), "tsDest");
  auto *dl = new QVBoxLayout(dest);
  dl->addWidget(Heading(_("Backup destination"), dest));
  dl->addWidget(new QLabel(_("Removable drive:"), dest));
  FDrives = Named(new QComboBox(dest), "cbDrives");
  FDrives->addItem(_("(choose a folder below)"));
  for (const TRemovableDrive &d : WizardRemovableDrives())
    FDrives->addItem(d.Label.isEmpty() ? d.Root : d.Label + QStringLiteral(" (") + d.Root + u')',
                     d.Root);
  dl->addWidget(FDrives);
  dl->addWidget(new QLabel(_("Destination directory:"), dest));
  auto *row = new QHBoxLayout;
  FDest = Named(new QLineEdit(dest), "edTarget");
  auto *browse = Named(new QPushButton(_("Browse ..."), dest), "btnTarget");
  row->addWidget(FDest, 1);
  row->addWidget(browse);
  dl->addLayout(row);
  dl->addStretch();
  FPages->addWidget(dest);
  connect(FDrives, &QComboBox::activated, this, [this](int index) {
    if (index > 0)
      FDest->setText(QDir(FDrives->itemData(index).toString()).filePath(QStringLiteral("Backup")));
  });
  connect(browse, &QAbstractButton::clicked, this, [this] {
    const QString dir =
        QFileDialog::getExistingDirectory(this, _("Select destination directory"), FDest->text());
    if (!dir.isEmpty())
      FDest->setText(dir);
  });

  // Sources.
  auto *src = Named(new QWidget(FPages), "tsSource");
  auto *rl = new QVBoxLayout(src);
  rl->addWidget(Heading(_("Directories to be backed up"), src));
  FSources = Named(new QListWidget(src), "lbSources");
  for (const TUserFolder &f : WizardUserFolders()) {
    if (f.Path.isEmpty())
      continue;
    auto *item = new QListWidgetItem(f.Caption + QStringLiteral("  -  ") + f.Path, FSources);
    item->setData(Qt::UserRole, f.Path);
    item->setCheckState(f.Ticked ? Qt::Checked : Qt::Unchecked);
  }
  rl->addWidget(FSources, 1);
  auto *add = Named(new QPushButton(_("Select and add another directory"), src), "btnAddDir");
  auto *al = new QHBoxLayout;
  al->addWidget(add);
  al->addStretch();
  rl->addLayout(al);
  FPages->addWidget(src);
  connect(add, &QAbstractButton::clicked, this, [this] {
    const QString dir =
        QFileDialog::getExistingDirectory(this, _("Select directory"), QDir::homePath());
    if (!dir.isEmpty())
      AddSource(dir);
  });

  // Method.
  auto *method = Named(new QWidget(FPages), "tsMethod");
  auto *ml = new QGridLayout(method);
  ml->addWidget(Heading(_("How the files are stored"), method), 0, 0, 1, 2);
  FSingle = Named(new QRadioButton(_("As separate files"), method), "rbWzSingle");
  FZip = Named(new QRadioButton(_("Into zip archives"), method), "rbWzZip");
  FSingleMode = Named(new QComboBox(method), "cbSingleMode");
  FZipMode = Named(new QComboBox(method), "cbZipMode");
  for (int i = 0; i < 4; ++i)
    FSingleMode->addItem(DestModeCaption(i) + (i == 0 ? _(" (recommended)") : QString()));
  for (int i = 4; i < 8; ++i)
    FZipMode->addItem(DestModeCaption(i));
  FCopy = Named(new QRadioButton(_("Copy without compression"), method), "rbCopy");
  FGz = Named(new QRadioButton(_("Compress as gz"), method), "rbGz");
  FZipComp = Named(new QRadioButton(_("Compress as zip"), method), "rbZipComp");
  auto *processing = new QWidget(method);
  auto *pl = new QVBoxLayout(processing);
  pl->setContentsMargins(24, 0, 0, 0);
  for (QRadioButton *b : {FCopy, FGz, FZipComp}) {
    b->setParent(processing);
    pl->addWidget(b);
  }
  FZipName = Named(new QLineEdit(method), "edZipName");
  FZipName->setPlaceholderText(_("Name of zip file"));
  FVerify = Named(new QCheckBox(_("Verify copied files"), method), "cbWzVerify");
  ml->addWidget(FSingle, 1, 0);
  ml->addWidget(FSingleMode, 1, 1);
  ml->addWidget(processing, 2, 0, 1, 2);
  ml->addWidget(FZip, 3, 0);
  ml->addWidget(FZipMode, 3, 1);
  ml->addWidget(FZipName, 4, 1);
  ml->addWidget(FVerify, 5, 0, 1, 2);
  ml->setRowStretch(6, 1);
  ml->setColumnStretch(1, 1);
  FSingle->setChecked(true);
  FCopy->setChecked(true);
  FPages->addWidget(method);
  auto methodStates = [this] {
    const bool zip = FZip->isChecked();
    FSingleMode->setEnabled(!zip);
    for (QRadioButton *b : {FCopy, FGz, FZipComp})
      b->setEnabled(!zip);
    FZipMode->setEnabled(zip);
    FZipName->setEnabled(zip && FZipMode->currentIndex() != 1);
  };
  connect(FZip, &QRadioButton::toggled, this, methodStates);
  connect(FZipMode, &QComboBox::currentIndexChanged, this, methodStates);
  methodStates();

  // Finish.
  auto *fin = Named(new QWidget(FPages), "tsFinish");
  auto *fl = new QFormLayout(fin);
  fl->addRow(Heading(_("Save the backup task"), fin));
  FTaskName = Named(new QLineEdit(fin), "edTaskFile");
  fl->addRow(_("Task file:"), FTaskName);
  auto *hint = new QLabel(_("After \"Done\" the task is saved and can be started from the main "
                            "window or with its desktop shortcut."),
                          fin);
  hint->setWordWrap(true);
  fl->addRow(hint);
  FPages->addWidget(fin);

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
  resize(620, 440);
  UpdateButtons();
}

void TWizardDialog::SetDestination(const QString &dest) {
  FDest->setText(dest);
}

void TWizardDialog::AddSource(const QString &dir) {
  const QString path = QDir::cleanPath(dir);
  for (int i = 0; i < FSources->count(); ++i)
    if (FSources->item(i)->data(Qt::UserRole).toString() == path) {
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

TWizardChoice TWizardDialog::Choice() const {
  TWizardChoice c;
  c.Destination = FDest->text().trimmed();
  for (int i = 0; i < FSources->count(); ++i)
    if (FSources->item(i)->checkState() == Qt::Checked)
      c.Sources << FSources->item(i)->data(Qt::UserRole).toString();
  const bool zip = FZip->isChecked();
  c.DestMode = TDestMode(zip ? dsmOneZip + FZipMode->currentIndex() : FSingleMode->currentIndex());
  c.Processing = FGz->isChecked() ? wpGz : FZipComp->isChecked() ? wpZip : wpCopy;
  c.ZipName = zip ? FZipName->text().trimmed() : QString();
  c.Verify = FVerify->isChecked();
  return c;
}

void TWizardDialog::Say(const QString &text) {
  FMessage = text;
  if (ShowMessages && !text.isEmpty())
    QMessageBox::warning(this, windowTitle(), text);
}

bool TWizardDialog::Next() {
  const TWizardChoice c = Choice();
  QString problem;
  if (Page() == wpDest && c.Destination.isEmpty())
    problem = _("Please select a destination directory for your backup!");
  else if (Page() == wpDest && QDir::cleanPath(c.Destination) == QStringLiteral("/"))
    problem = _("The root folder cannot be the destination of a backup.");
  else if (Page() == wpSource)
    problem = WizardProblem(c);
  if (!problem.isEmpty()) {
    Say(problem);
    return false;
  }
  if (Page() >= wpFinish)
    return false;
  FPages->setCurrentIndex(Page() + 1);
  if (Page() == wpFinish && FTaskName->text().isEmpty())
    ProposeTaskFile();
  UpdateButtons();
  return true;
}

void TWizardDialog::Back() {
  if (Page() > wpStart)
    FPages->setCurrentIndex(Page() - 1);
  UpdateButtons();
}

void TWizardDialog::ProposeTaskFile() {
  const TWizardChoice c = Choice();
  QString base = c.Sources.isEmpty() ? _("Backup") : QFileInfo(c.Sources.first()).fileName();
  if (base.isEmpty())
    base = _("Backup");
  const QString folder = FTaskFolder.isEmpty() ? QDir::homePath() : FTaskFolder;
  FTaskName->setText(QDir(folder).filePath(base + QStringLiteral(".buj")));
}

bool TWizardDialog::Finish() {
  QString file = FTaskName->text().trimmed();
  if (file.isEmpty()) {
    Say(_("Please enter a name for the task file!"));
    return false;
  }
  if (QFileInfo(file).suffix().isEmpty())
    file += QStringLiteral(".buj");
  if (QFileInfo::exists(file) && ShowMessages &&
      QMessageBox::question(this, windowTitle(),
                            _("The task file \"%1\" exists. Replace it?").arg(file)) !=
          QMessageBox::Yes)
    return false;
  QDir().mkpath(QFileInfo(file).absolutePath());
  QString error;
  if (!SaveWizardTask(Choice(), file, error)) {
    Say(error);
    return false;
  }
  FTaskFile = file;
  done(woDone);
  return true;
}

void TWizardDialog::UpdateButtons() {
  const int page = Page();
  FConfigure->setVisible(page == wpStart);
  FBack->setEnabled(page > wpStart);
  FNext->setVisible(page < wpFinish);
  FDone->setVisible(page == wpFinish);
  (page == wpFinish ? FDone : FNext)->setFocus();
  if (auto *b = qobject_cast<QPushButton *>(page == wpFinish ? FDone : FNext))
    b->setDefault(true);
}

int ExecuteWizardDialog(QWidget *parent, const QString &taskFolder, QString &taskFile,
                        const QString &destination) {
  TWizardDialog dlg(parent);
  dlg.SetTaskFolder(taskFolder);
  if (!destination.isEmpty())
    dlg.SetDestination(destination);
  const int outcome = dlg.exec();
  if (outcome == TWizardDialog::woDone)
    taskFile = dlg.TaskFile();
  return outcome == TWizardDialog::woDone || outcome == TWizardDialog::woConfigure
             ? outcome
             : int(TWizardDialog::woCancelled);
}

} // namespace kelbrin
