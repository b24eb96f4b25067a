#include "mainwindow/ui/ToolListPage.h"

#include "controls/HelpKey.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "mainwindow/ui/TaskListModel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

const char *const PageNames[] = {"Restore", "Verify", "Cleanup"};

QPushButton *Button(QWidget *parent, const QString &name, QLayout *layout) {
  auto *b = new QPushButton(parent);
  b->setObjectName(name);
  layout->addWidget(b);
  return b;
}

} // namespace

TToolListPage::TToolListPage(TAction kind, const TToolJobHooks &hooks, QWidget *parent)
    : QWidget(parent), FKind(kind), FHooks(hooks),
      FModel(new TTaskListModel(ToolJobExt(kind), this)) {
  SetHelpTopic(this, kind == taRestore  ? QStringLiteral("kl-panel.html#rest")
                     : kind == taVerify ? QStringLiteral("kl-panel.html#verify")
                                        : QStringLiteral("kl-panel.html#cleanup"));
  const QString base = QString::fromLatin1(PageNames[kind]);
  setObjectName(QStringLiteral("ts") + base);
  auto *outer = new QVBoxLayout(this);
  FTitle = new QLabel(this);
  FTitle->setObjectName(QStringLiteral("la") + base + QStringLiteral("List"));
  outer->addWidget(FTitle);
  auto *row = new QHBoxLayout;
  FList = new QListView(this);
  FList->setObjectName(QStringLiteral("lbMy") + base);
  FList->setModel(FModel);
  FList->setSelectionMode(QAbstractItemView::SingleSelection);
  row->addWidget(FList, 1);
  auto *buttons = new QVBoxLayout;
  FRun = Button(this, QStringLiteral("bb") + base + QStringLiteral("Start"), buttons);
  FNew = Button(this, QStringLiteral("bb") + base + QStringLiteral("New"), buttons);
  FEdit = Button(this, QStringLiteral("bb") + base + QStringLiteral("Edit"), buttons);
  FOpen = Button(this, QStringLiteral("bb") + base + QStringLiteral("Open"), buttons);
  FSort = Button(this, QStringLiteral("bb") + base + QStringLiteral("Sort"), buttons);
  FRemove = Button(this, QStringLiteral("bb") + base + QStringLiteral("Remove"), buttons);
  FSchedule = Button(this, QStringLiteral("bb") + base + QStringLiteral("Schedule"), buttons);
  buttons->addStretch(1);
  row->addLayout(buttons);
  outer->addLayout(row, 1);
  FState = new QLabel(this);
  FState->setObjectName(QStringLiteral("la") + base + QStringLiteral("State"));
  FState->setWordWrap(true);
  outer->addWidget(FState);

  connect(FRun, &QPushButton::clicked, this, [this] { (void)RunSelected(); });
  connect(FNew, &QPushButton::clicked, this, [this] { (void)NewJob(QString()); });
  connect(FEdit, &QPushButton::clicked, this, [this] { (void)EditSelected(); });
  connect(FList, &QListView::doubleClicked, this, [this] { (void)EditSelected(); });
  connect(FOpen, &QPushButton::clicked, this, [this] {
    const QString ext = ToolJobExt(FKind);
    AddJobFiles(QFileDialog::getOpenFileNames(this, _("Select task"), ProgramContext().TaskFolder,
                                              ToolJobKindName(FKind) + QStringLiteral(" (*.") +
                                                  ext + QStringLiteral(");;") + _("all") +
                                                  QStringLiteral(" (*)")));
  });
  connect(FSort, &QPushButton::clicked, this, [this] { FModel->SortGroups(); });
  connect(FRemove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  connect(FSchedule, &QPushButton::clicked, this, [this] {
    const QString file = CurrentJob();
    if (FScheduleJob && FSchedulerUnavailable.isEmpty() && QFileInfo(file).isFile())
      FScheduleJob(file);
  });
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] { UpdateState(); });
  connect(FModel, &QAbstractItemModel::rowsInserted, this, [this] { UpdateState(); });
  connect(FModel, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateState(); });
  connect(FList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateState(); });
  Retranslate();
}

void TToolListPage::Retranslate() {
  static const char *const titles[] = {"My restore tasks", "My verify tasks", "My cleanup tasks"};
  FTitle->setText(_(titles[FKind]));
  FRun->setText(_("Start"));
  FNew->setText(_("New ..."));
  FEdit->setText(_("Edit ..."));
  FOpen->setText(_("Open ..."));
  FSort->setText(_("Sort"));
  FRemove->setText(_("Remove"));
  FSchedule->setText(_("Task Scheduler"));
  UpdateState();
}

void TToolListPage::MoveSelected(bool up) {
  const int row = SelectedRow();
  if (row < 0)
    return;
  const QList<int> moved = FModel->MoveRows({row}, up);
  if (!moved.isEmpty())
    FList->setCurrentIndex(FModel->index(moved.first(), 0));
}

int TToolListPage::SelectedRow() const {
  const QModelIndexList rows = FList->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

QString TToolListPage::CurrentJob() const {
  return FModel->TaskFile(SelectedRow());
}

void TToolListPage::SetCurrentJob(const QString &file) {
  const int row = FModel->RowOfTask(file);
  FList->selectionModel()->clearSelection();
  if (row >= 0)
    FList->selectionModel()->select(FModel->index(row), QItemSelectionModel::Select);
}

QString TToolListPage::StateText() const {
  if (!FHooks.Of(FKind).IsAvailable())
    return ToolJobNotAvailableText(FKind);
  if (FModel->rowCount() == 0)
    return _("The list is empty: make a new task with \"New ...\" or add one with \"Open ...\".");
  return QString();
}

void TToolListPage::UpdateState() {
  const TToolJobKind &job = FHooks.Of(FKind);
  const bool available = job.IsAvailable();
  const bool selected = !CurrentJob().isEmpty();
  FRun->setEnabled(available && selected);
  FEdit->setEnabled(bool(job.EditJob) && selected);
  FNew->setEnabled(bool(job.EditJob));
  FRemove->setEnabled(SelectedRow() >= 0);
  FSort->setEnabled(FModel->rowCount() > 1);
  FSchedule->setEnabled(bool(FScheduleJob) && FSchedulerUnavailable.isEmpty() &&
                        QFileInfo(CurrentJob()).isFile());
  static const char *const scheduleHints[] = {"Add restore task to the system's scheduler",
                                              "Add verify task to the system's scheduler",
                                              "Add cleanup task to the system's scheduler"};
  FSchedule->setToolTip(FSchedulerUnavailable.isEmpty() ? _(scheduleHints[FKind])
                                                        : FSchedulerUnavailable);
  FState->setText(StateText());
  FState->setVisible(!FState->text().isEmpty());
}

void TToolListPage::SetScheduler(std::function<void(const QString &)> schedule,
                                 const QString &unavailable) {
  FScheduleJob = std::move(schedule);
  FSchedulerUnavailable = unavailable;
  UpdateState();
}

int TToolListPage::RunSelected() {
  const QString file = CurrentJob();
  if (file.isEmpty())
    return -1;
  if (!QFileInfo(file).isFile()) {
    Interaction().MessageDialog(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file}), mtError);
    return -1;
  }
  const TToolJobKind &job = FHooks.Of(FKind);
  if (!job.IsAvailable() || !job.Run) {
    Interaction().MessageDialog(ToolJobNotAvailableText(FKind), mtInformation);
    return -1;
  }
  return job.Run(file, iaPrompt);
}

bool TToolListPage::NewJob(const QString &fromBackupTask) {
  const TToolJobKind &job = FHooks.Of(FKind);
  if (!job.EditJob) {
    Interaction().MessageDialog(ToolJobNotAvailableText(FKind), mtInformation);
    return false;
  }
  const QString file = job.EditJob(this, QString(), fromBackupTask);
  if (file.isEmpty())
    return false;
  FModel->InsertTask(file, -1);
  SetCurrentJob(file);
  return true;
}

bool TToolListPage::EditSelected() {
  const TToolJobKind &job = FHooks.Of(FKind);
  const QString current = CurrentJob();
  if (current.isEmpty())
    return false;
  if (!job.EditJob) {
    Interaction().MessageDialog(ToolJobNotAvailableText(FKind), mtInformation);
    return false;
  }
  const QString file = job.EditJob(this, current, QString());
  if (file.isEmpty())
    return false;
  FModel->InsertTask(file, -1);
  SetCurrentJob(file);
  return true;
}

void TToolListPage::AddJobFiles(const QStringList &files) {
  for (const QString &file : files)
    FModel->InsertTask(file, -1);
  if (!files.isEmpty())
    SetCurrentJob(files.last());
}

void TToolListPage::RemoveSelected() {
  const int row = SelectedRow();
  if (row < 0)
    return;
  const int next = FModel->RemoveRows({row});
  if (next >= 0)
    FList->selectionModel()->select(FModel->index(next), QItemSelectionModel::Select);
  UpdateState();
}

} // namespace kelbrin
