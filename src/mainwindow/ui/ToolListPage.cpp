/*
 * Shows one list of restore, verify or clean-up jobs with its buttons and a summary of the
 * selected job, and carries out the commands on it. The kind given at construction picks names,
 * texts and file extension from arrays, so one class serves the three lists. Model and selection
 * signals lead to UpdateState, which sets the buttons and refills the summary from the job file.
 * Commands that reset the model remember the job by file name and select it again afterwards.
 * Running and editing go through the TToolJobs object of the page link, which may be absent.
 */
#include "mainwindow/ui/ToolListPage.h"

#include "controls/EscapedNames.h"
#include "controls/FormUtils.h"
#include "controls/HelpKey.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/WinShell.h"
#include "mainwindow/ui/TaskListModel.h"
#include "mainwindow/ui/ToolJobInfo.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <optional>

namespace kelbrin {

namespace {

// These arrays are indexed by the page's TAction, so the entries must stay in the order restore,
// verify, clean-up.
const char *const PageNames[] = {"Restore", "Verify", "Cleanup"};
// The names of the list, its buttons and its summary fields.
const char *const ListNames[] = {"lbMyRestores", "lbMyVerify", "lbMyCleanup"};
const char *const ButtonNames[] = {"Rest", "Verify", "Clean"};
const char *const PanelNames[] = {"pnSelRest", "paSelVerify", "pnSelCleanup"};
const char *const FromNames[] = {"edRestFrom", "edVerifyFrom", "edCleanDir"};
const char *const ModeNames[] = {"laRestore", "laVerify", "laCleanMode"};
const char *const InfoNames[] = {"laRestInfo", "laVerifyInfo", "laCleanInfo"};
// The number of jobs a list may hold; TrimList drops what comes after the 25th.
constexpr int MaxJobs = 25;

// Makes the button without a caption, because Retranslate sets the texts. The parent widget owns
// it.
QPushButton *Button(QWidget *parent, const QString &name, QLayout *layout) {
  auto *b = new QPushButton(parent);
  b->setObjectName(name);
  layout->addWidget(b);
  return b;
}

// The box where the user looks: at the point given (the tray's history is
// used with the mouse), else over the window.
void SayJobFileNotFound(const QString &file, std::optional<QPoint> at = std::nullopt) {
  const QString text = SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file});
  if (at)
    Interaction().MessageDialogAt(*at, text, mtError);
  else
    Interaction().MessageDialog(text, mtError);
}

} // namespace

TToolPageLink::~TToolPageLink() = default;

TToolListPage::TToolListPage(TAction kind, TToolPageLink &link, QWidget *parent)
    : QWidget(parent), FKind(kind), FLink(link),
      FModel(new TTaskListModel(ToolJobExt(kind), this)) {
  SetHelpTopic(this, kind == taRestore  ? QStringLiteral("kl-panel.html#rest")
                     : kind == taVerify ? QStringLiteral("kl-panel.html#verify")
                                        : QStringLiteral("kl-panel.html#cleanup"));
  // Object names are put together from the kind: the verify page is "tsVerify", with the labels
  // "laVerifyList" and "laVerifyState".
  const QString base = QString::fromLatin1(PageNames[kind]);
  setObjectName(QStringLiteral("ts") + base);
  // Scrolls where the screen is lower than the page (a laptop at 150 %).
  auto *outer = new QVBoxLayout(ScrollingBody(this));
  FTitle = new QLabel(this);
  FTitle->setObjectName(QStringLiteral("la") + base + QStringLiteral("List"));
  outer->addWidget(FTitle);
  auto *row = new QHBoxLayout;
  FList = new QListView(this);
  ShowNamesEscaped(FList);
  FList->setObjectName(QLatin1String(ListNames[kind]));
  // Must come before ConnectControls, because setModel gives the view a new selection model and
  // that is the one to connect to.
  FList->setModel(FModel);
  FList->setSelectionMode(QAbstractItemView::SingleSelection);
  row->addWidget(FList, 1);
  row->addLayout(BuildListButtons());
  row->addWidget(BuildSummary(), 1);
  outer->addLayout(row, 1);
  FState = new QLabel(this);
  FState->setObjectName(QStringLiteral("la") + base + QStringLiteral("State"));
  FState->setWordWrap(true);
  outer->addWidget(FState);
  // Connecting and translating come last: Retranslate ends in UpdateState, which touches the
  // widgets made above.
  ConnectControls();
  Retranslate();
}

// The list's own commands beside it.
QLayout *TToolListPage::BuildListButtons() {
  // Together with the suffixes below this gives names such as "bbRestOpen" or "bbCleanSort".
  const QString b = QStringLiteral("bb") + QLatin1String(ButtonNames[FKind]);
  auto *listButtons = new QVBoxLayout;
  FOpen = Button(this, b + QStringLiteral("Open"), listButtons);
  FNew = Button(this, b + QStringLiteral("New"), listButtons);
  FSort = Button(this, b + QStringLiteral("Sort"), listButtons);
  FUp = Button(this, b + QStringLiteral("Up"), listButtons);
  FDown = Button(this, b + QStringLiteral("Down"), listButtons);
  FRemove = Button(this, b + QStringLiteral("Remove"), listButtons);
  FRemAll = Button(this, b + QStringLiteral("RemAll"), listButtons);
  listButtons->addStretch(1);
  return listButtons;
}

// The summary of the selected job and the job's commands.
QWidget *TToolListPage::BuildSummary() {
  const QString b = QStringLiteral("bb") + QLatin1String(ButtonNames[FKind]);
  auto *panel = new QWidget(this);
  panel->setObjectName(QLatin1String(PanelNames[FKind]));
  auto *summary = new QVBoxLayout(panel);
  summary->setContentsMargins(0, 0, 0, 0);
  FPanelTitle = new QLabel(panel);
  summary->addWidget(FPanelTitle);
  auto *fields = new QFormLayout;
  const auto field = [panel](const QString &name) {
    auto *edit = new QLineEdit(panel);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
  };
  FTask = field(QStringLiteral("ed") + QLatin1String(ButtonNames[FKind]) + QStringLiteral("Task"));
  FFrom = field(QLatin1String(FromNames[FKind]));
  FTo = field(QStringLiteral("ed") + QLatin1String(ButtonNames[FKind]) + QStringLiteral("To"));
  FModeLine = new QLabel(panel);
  FModeLine->setObjectName(QLatin1String(ModeNames[FKind]));
  FToLabel = new QLabel(panel);
  FTaskLabel = new QLabel(panel);
  fields->addRow(FTaskLabel, FTask);
  // The mode line serves as the label of the source field, so its text changes with the selected
  // job.
  fields->addRow(FModeLine, FFrom);
  fields->addRow(FToLabel, FTo);
  // A clean-up writes nowhere, so the target field and its label are hidden; they still exist, and
  // ShowSummary can fill them for every kind.
  FTo->setVisible(FKind != taCleanup);
  FToLabel->setVisible(FKind != taCleanup);
  summary->addLayout(fields);
  FDetails = new QLabel(panel);
  FDetails->setObjectName(QLatin1String(InfoNames[FKind]));
  FDetails->setWordWrap(true);
  FDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  summary->addWidget(FDetails, 1);
  auto *jobButtons = new QHBoxLayout;
  FRun = Button(panel, b + QStringLiteral("Start"), jobButtons);
  FEdit = Button(panel, b + QStringLiteral("Edit"), jobButtons);
  FShortcut = Button(panel, b + QStringLiteral("Shortcut"), jobButtons);
  FSchedule = Button(panel, b + QStringLiteral("Schedule"), jobButtons);
  jobButtons->addStretch(1);
  summary->addLayout(jobButtons);
  return panel;
}

void TToolListPage::ConnectControls() {
  connect(FRun, &QPushButton::clicked, this, [this] { (void)RunSelected(); });
  connect(FNew, &QPushButton::clicked, this, [this] { (void)NewJob(FLink.SelectedBackupTask()); });
  connect(FEdit, &QPushButton::clicked, this, [this] { (void)EditSelected(); });
  connect(FList, &QListView::doubleClicked, this, [this] { (void)EditSelected(); });
  // A click on a restore entry whose job file is gone drops it; a verify or
  // clean-up entry stays and shows no job.
  connect(FList, &QListView::clicked, this, [this] {
    if (FKind == taRestore)
      (void)DropMissingJob();
  });
  connect(FOpen, &QPushButton::clicked, this, &TToolListPage::OpenJobFiles);
  connect(FSort, &QPushButton::clicked, this, [this] {
    if (Interaction().ConfirmDialog(_("Sort tasks alphabetically?"))) {
      // The job is remembered by file before sorting, since the model reset clears the selection
      // and the row may change.
      const QString current = CurrentJob();
      FModel->SortGroups();
      SetCurrentJob(current);
    }
  });
  connect(FRemove, &QPushButton::clicked, this, [this] {
    if (SelectedRow() >= 0 &&
        Interaction().ConfirmDialog(_("Remove selected items from list?"), false))
      RemoveSelected();
  });
  connect(FUp, &QPushButton::clicked, this, [this] { MoveSelected(true); });
  connect(FDown, &QPushButton::clicked, this, [this] { MoveSelected(false); });
  connect(FRemAll, &QPushButton::clicked, this, [this] { RemoveAll(); });
  connect(FShortcut, &QPushButton::clicked, this, [this] { (void)CreateShortcut(); });
  connect(FSchedule, &QPushButton::clicked, this, [this] {
    const QString file = CurrentJob();
    // Checked again at the click, because the job file may have gone since UpdateState last
    // enabled the button.
    if (FSchedulerKnown && FSchedulerUnavailable.isEmpty() && QFileInfo(file).isFile())
      FLink.ScheduleJob(FKind, file);
  });
  // A reset clears the selection without a selectionChanged signal, so the buttons must be updated
  // from here. Trimming in this slot cannot loop: RemoveRows reports removed rows and does not
  // reset the model again.
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
    UpdateState();
    TrimList();
  });
  connect(FModel, &QAbstractItemModel::rowsInserted, this, [this] { UpdateState(); });
  connect(FModel, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateState(); });
  connect(FList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateState(); });
}

void TToolListPage::OpenJobFiles() {
  const QString ext = ToolJobExt(FKind);
  // A cancelled dialog returns an empty list, which AddJobFiles ignores.
  AddJobFiles(QFileDialog::getOpenFileNames(this, _("Select task"), ProgramContext().TaskFolder,
                                            ToolJobKindName(FKind) + QStringLiteral(" (*.") + ext +
                                                QStringLiteral(");;") + _("all") +
                                                QStringLiteral(" (*)")));
}

// Sets the fixed texts again after a change of language. The state line, the scheduler hint and
// the summary are translated where they are built, hence the UpdateState at the end.
void TToolListPage::Retranslate() {
  static const char *const titles[] = {"My restore tasks", "My verify tasks", "My clean-up tasks"};
  FTitle->setText(_(titles[FKind]));
  FRun->setText(_("Start"));
  FNew->setText(_("New ..."));
  FEdit->setText(_("Edit ..."));
  FOpen->setText(_("Open ..."));
  FSort->setText(_("Sort"));
  FSort->setToolTip(_("Sort alphabetically"));
  FRemove->setText(_("Remove"));
  FRemove->setToolTip(_("Remove selected entry"));
  FUp->setText(_("Up"));
  FUp->setToolTip(_("Move entry one up"));
  FDown->setText(_("Down"));
  FDown->setToolTip(_("Move entry one down"));
  FRemAll->setText(_("Remove all"));
  FRemAll->setToolTip(_("Remove all backup tasks from list"));
  FShortcut->setText(_("Shortcut"));
  static const char *const kinds[] = {"restore", "verify", "clean-up"};
  FShortcut->setToolTip(
      SafeFormat(_("Create desktop shortcut for selected %s task"), {_(kinds[FKind])}));
  FSchedule->setText(_("Scheduled task"));
  FToLabel->setText(FKind == taVerify ? _("Compare to:") : _("To:"));
  static const char *const panelTitles[] = {
      "Selected restore task:", "Selected verify task:", "Selected clean-up task:"};
  FPanelTitle->setText(_(panelTitles[FKind]));
  FTaskLabel->setText(_("Task:"));
  UpdateState();
}

void TToolListPage::MoveSelected(bool up) {
  const int row = SelectedRow();
  if (row < 0)
    return;
  const QList<int> moved = FModel->MoveRows({row}, up);
  // The move has reset the model and with it the selection. MoveRows returns the row even when it
  // could not move, so an entry at the edge is selected again too.
  if (!moved.isEmpty())
    FList->setCurrentIndex(FModel->index(moved.first(), 0));
}

// Reads the selection and not the view's current index, which can exist without being selected.
// Gives -1 when nothing is selected.
int TToolListPage::SelectedRow() const {
  const QModelIndexList rows = FList->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// Gives the job object only if it can run this kind, so callers need a single null test. Editor
// does the same for editing; a kind may have one without the other.
TToolJobs *TToolListPage::Runner() const {
  TToolJobs *jobs = FLink.ToolJobs();
  return jobs && jobs->CanRun(FKind) ? jobs : nullptr;
}

TToolJobs *TToolListPage::Editor() const {
  TToolJobs *jobs = FLink.ToolJobs();
  return jobs && jobs->CanEdit(FKind) ? jobs : nullptr;
}

// Empty without a selection and for a comment line, since TaskFile rejects both; callers rely on
// this as their test for a selected job.
QString TToolListPage::CurrentJob() const {
  return FModel->TaskFile(SelectedRow());
}

// Selects the job by file name, so it works after rows have moved. A file that is not listed
// leaves nothing selected.
void TToolListPage::SetCurrentJob(const QString &file) {
  const int row = FModel->RowOfTask(file);
  FList->selectionModel()->clearSelection();
  if (row >= 0)
    FList->selectionModel()->select(FModel->index(row), QItemSelectionModel::Select);
}

// That jobs cannot be run is reported ahead of the hint about an empty list. An empty text hides
// the label.
QString TToolListPage::StateText() const {
  if (!Runner())
    return ToolJobNotAvailableText(FKind);
  if (FModel->rowCount() == 0)
    return _("The list is empty: make a new task with \"New ...\" or add one with \"Open ...\".");
  return QString();
}

// Brings every button, the state line and the summary in line with the model and the selection. It
// changes only widgets, never the model or the selection, so the signal handlers can call it
// without starting a loop. The job file is looked up and read anew on each call.
void TToolListPage::UpdateState() {
  const bool available = Runner();
  const QString current = CurrentJob();
  const bool selected = !current.isEmpty();
  // A job whose file is gone can be edited (the editor says so), not started,
  // scheduled or given a shortcut.
  const bool exists = selected && QFileInfo(current).isFile();
  FRun->setEnabled(available && exists);
  FEdit->setEnabled(Editor() && selected);
  FNew->setEnabled(Editor());
  FRemove->setEnabled(SelectedRow() >= 0);
  FSort->setEnabled(FModel->rowCount() > 1);
  static const char *const scheduleHints[] = {"Add restore task to the system's scheduler",
                                              "Add verify task to the system's scheduler",
                                              "Add clean-up task to the system's scheduler"};
  // Stays disabled until SetSchedulerState has reported once, because before that it is not known
  // whether a scheduler can be used.
  ShowSchedulerButton(FSchedule, FSchedulerUnavailable, _(scheduleHints[FKind]),
                      FSchedulerKnown && exists);
  FShortcut->setEnabled(exists);
  // With three rows, Up works for rows 1 and 2 and Down for rows 0 and 1; without a selection the
  // row is -1 and both are off.
  FUp->setEnabled(SelectedRow() > 0);
  FDown->setEnabled(SelectedRow() >= 0 && SelectedRow() < FModel->rowCount() - 1);
  FRemAll->setEnabled(FModel->rowCount() > 0);
  FState->setText(StateText());
  FState->setVisible(!FState->text().isEmpty());
  ShowSummary();
}

void TToolListPage::ShowSummary() {
  const int row = SelectedRow();
  // Passes the entry as the list stores it, because ReadToolJobInfo expands it itself. An empty
  // entry gives empty fields, which clears what the last job left.
  const TToolJobInfo info = ReadToolJobInfo(
      FKind, row >= 0 && !FModel->IsComment(row) ? FModel->EntryText(row) : QString());
  FTask->setText(info.Name);
  FTask->setToolTip(info.JobFile);
  FFrom->setText(info.From);
  // Shows the start of a path that is longer than the field.
  FFrom->setCursorPosition(0);
  FTo->setText(info.To);
  FTo->setCursorPosition(0);
  FModeLine->setText(FKind == taCleanup ? _("Clean-up directory:") : info.ModeLine);
  FDetails->setText(info.Details.trimmed());
}

void TToolListPage::RemoveAll() {
  if (FModel->rowCount() == 0 ||
      !Interaction().ConfirmDialog(_("Remove all items from list?"), false))
    return;
  FModel->Clear();
  UpdateState();
}

// Brings the list to its allowed form: no comment lines, no entry twice, at most MaxJobs jobs. The
// first of equal entries stays, so "A, b, a" loses row 2. Entries are compared as stored, ignoring
// case, and not as full file names.
void TToolListPage::TrimList() {
  const QString current = CurrentJob();
  QStringList seen;
  QList<int> drop;
  for (int row = 0; row < FModel->rowCount(); ++row) {
    const QString entry = FModel->EntryText(row);
    // Only kept entries go into seen, so comments and duplicates do not use up places.
    if (FModel->IsComment(row) || seen.contains(entry, Qt::CaseInsensitive) ||
        seen.size() >= MaxJobs)
      drop << row;
    else
      seen << entry;
  }
  if (drop.isEmpty())
    return;
  (void)FModel->RemoveRows(drop);
  // If the selected row was a dropped duplicate, this selects the remaining entry of the same
  // file.
  SetCurrentJob(current);
  UpdateState();
}

// Returns the path of the link, or an empty string when there is no job file, the user declines or
// the link cannot be written.
QString TToolListPage::CreateShortcut() {
  const QString job = CurrentJob();
  if (!QFileInfo(job).isFile())
    return QString();
  static const char *const prefixes[] = {"Kl-Rest-", "Kl-Ver-", "Kl-Clean-"};
  static const char *const options[] = {"/restore", "/v", "/c"};
  static const char *const captions[] = {"Restore task", "Verify task", "Clean-up task"};
  static const char *const descriptions[] = {"Restore: ", "Verify: ", "Clean-up: "};
  // Only the last extension is cut: a restore job "docs.old.rsj" gives the link
  // "Kl-Rest-docs.old". Jobs of one kind with the same name in different folders share a link
  // name, and the second one leads to the question about replacing.
  const QString name = QFileInfo(job).completeBaseName();
  const QString linkName = QLatin1String(prefixes[FKind]) + name;
  const QString link = AddPathDelimiter(GetDesktopFolder()) + linkName + QStringLiteral(".desktop");
  const QString question =
      QFileInfo::exists(link)
          ? SafeFormat(_("Replace existing desktop shortcut \"%s\"?"), {linkName})
          : SafeFormat(_("Create desktop shortcut for \"%s\"?"), {name});
  if (!Interaction().ConfirmDialog(_(captions[FKind]) + QStringLiteral(":\r\n") + question))
    return QString();
  // CreateShellLink reports success as 0.
  if (CreateShellLink(
          link, GetProgramFileName(),
          JoinShortcutArguments({job, QLatin1String(options[FKind]), QStringLiteral("/h")}),
          ProgramContext().TaskFolder, _(descriptions[FKind]) + name, false) != 0) {
    Interaction().MessageDialog(_("Error creating desktop shortcut!"), mtError);
    return QString();
  }
  RefreshDesktop();
  Interaction().MessageDialog(SafeFormat(_("Desktop shortcut \"%s\" created."), {linkName}),
                              mtInformation);
  return link;
}

// An empty text means that the scheduler can be used; any other text is the reason why not and
// keeps ScheduleJob from being called.
void TToolListPage::SetSchedulerState(const QString &unavailable) {
  FSchedulerKnown = true;
  FSchedulerUnavailable = unavailable;
  UpdateState();
}

// Returns the job's exit value, or -1 when no job was started: nothing selected, file gone, no
// runner, another job running, or the verify declined.
int TToolListPage::RunSelected() {
  const QString file = CurrentJob();
  if (file.isEmpty())
    return -1;
  if (!QFileInfo(file).isFile()) {
    SayJobFileNotFound(file);
    return -1;
  }
  TToolJobs *jobs = Runner();
  if (!jobs) {
    Interaction().MessageDialog(ToolJobNotAvailableText(FKind), mtInformation);
    return -1;
  }
  // One job of the lists at a time: the window stays live while it runs,
  // and a second start would work on the same files.
  static bool running = false;
  // The flag is static, so the pages of all three kinds share it and a running restore also holds
  // back a verify or clean-up.
  if (running) {
    Interaction().MessageDialog(_("A job of the tool lists is running: wait for its end."),
                                mtWarning);
    return -1;
  }
  // A verify asks first; restores and clean-ups start at once.
  if (FKind == taVerify && !Interaction().ConfirmDialog(SafeFormat(_("Start verify task \"%s\"?"),
                                                                   {QFileInfo(file).fileName()})))
    return -1;
  running = true;
  // Clears the flag on every way out, also when Run throws; otherwise no further job could start
  // until the program ends.
  const auto done = qScopeGuard([] { running = false; });
  return ExitValue(jobs->Run(FKind, file, iaPrompt, 0).ExitCode);
}

bool TToolListPage::NewJob(const QString &fromBackupTask) {
  TToolJobs *jobs = Editor();
  if (!jobs) {
    Interaction().MessageDialog(ToolJobNotAvailableText(FKind), mtInformation);
    return false;
  }
  // The empty job name asks for a new job, and fromBackupTask is handed on for the editor to start
  // from. An empty result means there is no file to list, and the list stays as it is.
  const QString file = jobs->EditJob(FKind, this, QString(), fromBackupTask);
  if (file.isEmpty())
    return false;
  // At the top, so that in a full list the trimming takes the last entry and not the new one.
  FModel->InsertTask(file, 0);
  SetCurrentJob(file);
  TrimList();
  return true;
}

bool TToolListPage::EditSelected() {
  const QString current = CurrentJob();
  if (current.isEmpty())
    return false;
  TToolJobs *jobs = Editor();
  if (!jobs) {
    Interaction().MessageDialog(ToolJobNotAvailableText(FKind), mtInformation);
    return false;
  }
  const QString file = jobs->EditJob(FKind, this, current, QString());
  if (file.isEmpty())
    return false;
  // A job saved under its own name is already listed and keeps its place; one saved under a new
  // name gets its own entry at the top, and the old entry stays.
  FModel->InsertTask(file, 0);
  SetCurrentJob(file);
  TrimList();
  return true;
}

void TToolListPage::AddJobFiles(const QStringList &files) {
  if (files.isEmpty())
    return;
  // One file goes where the selection is; several go to the top in the
  // order they were chosen.
  if (files.size() == 1)
    FModel->InsertTask(files.first(), SelectedRow());
  else
    for (auto file = files.crbegin(); file != files.crend(); ++file)
      FModel->InsertTask(*file, -1);
  SetCurrentJob(files.first());
  TrimList();
}

// Returns true only if an entry was removed. A selected job whose file exists, a comment and an
// empty selection are left alone, so this can be called on any click.
bool TToolListPage::DropMissingJob(std::optional<QPoint> at) {
  const int row = SelectedRow();
  if (row < 0 || FModel->IsComment(row))
    return false;
  const QString file = CurrentJob();
  if (file.isEmpty() || QFileInfo(file).isFile())
    return false;
  // The message comes first, so the user still sees the entry it speaks of.
  SayJobFileNotFound(file, at);
  RemoveSelected();
  return true;
}

void TToolListPage::RemoveSelected() {
  const int row = SelectedRow();
  if (row < 0)
    return;
  // The row that moves up into the gap is selected next, or the new last row if the end was
  // removed: taking row 2 of three selects row 1. An emptied list gives -1 and selects nothing.
  const int next = FModel->RemoveRows({row});
  if (next >= 0)
    FList->selectionModel()->select(FModel->index(next), QItemSelectionModel::Select);
  UpdateState();
}

} // namespace kelbrin
