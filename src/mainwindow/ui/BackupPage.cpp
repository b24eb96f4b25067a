/*
 * Builds and drives the page that lists the backup tasks and shows the facts of one of them.
 * FModel holds the entries, while FCurrentTask names the file that the panel and its commands work
 * on. ShowTaskInfo ties the two: it reads an entry, sets or clears FCurrentTask and refreshes the
 * lines, icons, schedules and buttons. Commands that change the list select a row again
 * afterwards, often by setting FCurrentTask and calling SelectCurrentTask, which looks it up in
 * the model. Starting, editing and scheduling are handed to link objects. After a note or log
 * setting is written, the panel reads the task file again.
 */
#include "mainwindow/ui/BackupPage.h"

#include "controls/EscapedNames.h"
#include "controls/FormUtils.h"
#include "controls/ImageLoader.h"
#include "controls/Indicators.h"
#include "controls/MemoDlg.h"
#include "controls/SelectDlg.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtils.h"
#include "editor/ui/LogDlg.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlExceptions.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "mainwindow/ui/MainWindowLinks.h"
#include "mainwindow/ui/TaskInfo.h"
#include "mainwindow/ui/TaskListModel.h"
#include "programcontrol/CommandLine.h"
#include "task/TaskFileFacts.h"
#include "task/TaskFileSummary.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace kelbrin {

namespace {

// The button has no caption yet; Retranslate finds it by this object name and sets the text.
QPushButton *PageButton(QWidget *parent, const char *name, QLayout *layout) {
  auto *button = new QPushButton(parent);
  button->setObjectName(QLatin1String(name));
  layout->addWidget(button);
  return button;
}

// Unlike PageButton this adds the label to no layout; the caller has to place it.
QLabel *PageLabel(QWidget *parent, const char *name) {
  auto *label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

} // namespace

TBackupPageLink::~TBackupPageLink() = default;

// The model gets the page as its parent and is deleted with it.
TBackupPage::TBackupPage(TBackupPageLink &link, const std::vector<TAutoTask> &schedules,
                         bool keepInTray, QWidget *parent)
    : QWidget(parent), FLink(link), FSchedules(schedules),
      FModel(new TTaskListModel(QString::fromLatin1(BackupTaskExt), this)) {
  setObjectName(QStringLiteral("tsBackup"));
  auto *split = new QSplitter(Qt::Horizontal, this);
  // Scrolls where the screen is lower than the page; on a laptop at 150 %
  // it fits (narrow margins, the description and the schedules give way).
  auto *pageLayout = new QVBoxLayout(ScrollingBody(this));
  const QMargins margins = pageLayout->contentsMargins();
  pageLayout->setContentsMargins(margins.left(), 2, margins.right(), 2);
  pageLayout->addWidget(split);
  // Both build steps must run before the rest of the constructor, which uses the widgets they
  // create: the lamp in SetElevationState, the list and the buttons in the connect steps.
  BuildListSide(split);
  BuildPanel(split, keepInTray);
  SetElevationState(IsAdminMember(), IsProcessElevated());
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  // Needs the selection model of the list, which exists only since BuildListSide called setModel.
  // Giving the list another model later would leave these connections on the old selection model.
  ConnectList();
  ConnectListButtons();
  ConnectTaskButtons();
}

TBackupPage::~TBackupPage() = default;

// ---- Building ----------------------------------------------------------------------

// The list with the find panel and its buttons.
QWidget *TBackupPage::BuildListSide(QWidget *parent) {
  auto *left = new QWidget(parent);
  auto *leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(PageLabel(left, "laMyBackups"));
  FFindPanel = new QWidget(left);
  FFindPanel->setObjectName(QStringLiteral("pnFind"));
  auto *findLayout = new QHBoxLayout(FFindPanel);
  findLayout->setContentsMargins(0, 0, 0, 0);
  FFind = new QLineEdit(FFindPanel);
  FFind->setObjectName(QStringLiteral("edFind"));
  findLayout->addWidget(FFind, 1);
  FFindButton = PageButton(FFindPanel, "sbFind", findLayout);
  FFindClear = PageButton(FFindPanel, "sbFindClear", findLayout);
  leftLayout->addWidget(FFindPanel);
  auto *listRow = new QHBoxLayout;
  FList = new QListView(left);
  ShowNamesEscaped(FList);
  FList->setObjectName(QStringLiteral("lbMyBackups"));
  FList->setModel(FModel);
  // Several rows can be selected at once, so the list commands work on SelectedRows, while the
  // panel shows a single task.
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  listRow->addWidget(FList, 1);
  auto *listButtons = new QVBoxLayout;
  FOpen = PageButton(left, "bbBuOpen", listButtons);
  FNew = PageButton(left, "bbBuNew", listButtons);
  FComment = PageButton(left, "bbComment", listButtons);
  FSort = PageButton(left, "bbBuSort", listButtons);
  FUp = PageButton(left, "bbBuUp", listButtons);
  FDown = PageButton(left, "bbBuDown", listButtons);
  FRemove = PageButton(left, "bbBuRemove", listButtons);
  FRemoveAll = PageButton(left, "bbBuRemAll", listButtons);
  listButtons->addStretch(1);
  listRow->addLayout(listButtons);
  leftLayout->addLayout(listRow, 1);
  return left;
}

// The information panel of the selected task.
QWidget *TBackupPage::BuildPanel(QWidget *parent, bool keepInTray) {
  auto *panel = new QGroupBox(parent);
  panel->setObjectName(QStringLiteral("pnSelBackup"));
  FPanel = panel;
  auto *info = new QVBoxLayout(panel);
  AddPanelHead(info, panel);
  AddPanelLines(info, panel);
  AddScheduleBox(info, panel);
  // The stretch takes the spare height, so the buttons stay at the bottom of the panel.
  info->addStretch(1);
  AddPanelButtons(info, panel, keepInTray);
  return panel;
}

// The task's name with its icons, and its description.
void TBackupPage::AddPanelHead(QBoxLayout *info, QWidget *panel) {
  auto *nameRow = new QHBoxLayout;
  FName = PageLabel(panel, "laBackupName");
  QFont bold = FName->font();
  bold.setBold(true);
  FName->setFont(bold);
  nameRow->addWidget(FName, 1);
  FModeIcon = PageLabel(panel, "imgMode");
  FSecIcon = PageLabel(panel, "imgSec");
  FMailIcon = PageLabel(panel, "imgMail");
  FExecIcon = PageLabel(panel, "imgExec");
  FUserIcon = PageLabel(panel, "imgUser");
  FSchedIcon = PageLabel(panel, "imgSched");
  FSchedIcon->setCursor(Qt::PointingHandCursor);
  // This order, not the order of creation, is the one on the screen.
  for (QLabel *icon : {FModeIcon, FSecIcon, FMailIcon, FSchedIcon, FExecIcon, FUserIcon})
    nameRow->addWidget(icon);
  info->addLayout(nameRow);
  FNote = new QPlainTextEdit(panel);
  FNote->setObjectName(QStringLiteral("meBackupDesc"));
  FNote->setReadOnly(true);
  // Two to four lines: at 150 % on a laptop the page gives it two.
  FNote->setMaximumHeight(fontMetrics().height() * 4);
  // With a line height of 16 and a frame of 1 pixel the field is between 2 * 16 + 2 + 4 = 38 and 4
  // * 16 = 64 pixels high.
  FNote->setMinimumHeight(fontMetrics().height() * 2 + 2 * FNote->frameWidth() + 4);
  info->addWidget(FNote);
}

// Destination, its state, method, mode, log and last backup.
void TBackupPage::AddPanelLines(QBoxLayout *info, QWidget *panel) {
  auto *form = new QFormLayout;
  FDest = new QLineEdit(panel);
  FDest->setObjectName(QStringLiteral("edBuDest"));
  FDest->setReadOnly(true);
  auto *destLabel = PageLabel(panel, "laBuDest");
  form->addRow(destLabel, FDest);
  info->addLayout(form);
  FState = PageLabel(panel, "pbInfo");
  FState->setWordWrap(true);
  FMethod = PageLabel(panel, "laBuMethod");
  FSync = PageLabel(panel, "laBuSync");
  FLog = PageLabel(panel, "paTaskLog");
  // Holds only until the first ShowInfo, which turns the label to rich text for its link.
  FLog->setTextFormat(Qt::PlainText);
  FLog->setCursor(Qt::PointingHandCursor);
  QFont underlined = FLog->font();
  underlined.setUnderline(true);
  FLog->setFont(underlined);
  FLastTime = PageLabel(panel, "laLastBuTime");
  // The lines of the task read as one block.
  auto *lines = new QVBoxLayout;
  lines->setSpacing(2);
  lines->addWidget(FState);
  for (QLabel *label : {FMethod, FSync, FLog, FLastTime}) {
    label->setWordWrap(true);
    lines->addWidget(label);
  }
  info->addLayout(lines);
}

// "Time schedules:" with "Add" and "Edit" beside it, the list below (two
// to five lines).
void TBackupPage::AddScheduleBox(QBoxLayout *info, QWidget *panel) {
  auto *heading = new QHBoxLayout;
  heading->addWidget(PageLabel(panel, "laTimeSched"), 1);
  FAddSchedule = PageButton(panel, "bbBuAddSchedule", heading);
  FEditSchedule = PageButton(panel, "bbBuEditSchedule", heading);
  info->addLayout(heading);
  FSchedList = new QListWidget(panel);
  FSchedList->setObjectName(QStringLiteral("lbTimeSched"));
  FSchedList->setMaximumHeight(fontMetrics().height() * 5);
  // The same minimum as for the description: 38 pixels at a line height of 16 and a frame of 1,
  // against a maximum of 80.
  FSchedList->setMinimumHeight(fontMetrics().height() * 2 + 2 * FSchedList->frameWidth() + 4);
  info->addWidget(FSchedList);
}

// The task's commands, "Keep running in background" and the lamp.
void TBackupPage::AddPanelButtons(QBoxLayout *info, QWidget *panel, bool keepInTray) {
  auto *taskButtons = new QHBoxLayout;
  FStart = PageButton(panel, "bbBuStart", taskButtons);
  FEdit = PageButton(panel, "bbBuEdit", taskButtons);
  FViewLog = PageButton(panel, "bbBuViewLog", taskButtons);
  FShortcut = PageButton(panel, "bbBuShortcut", taskButtons);
  FScheduler = PageButton(panel, "bbBuScheduler", taskButtons);
  info->addLayout(taskButtons);
  FSysTray = new QCheckBox(panel);
  FSysTray->setObjectName(QStringLiteral("cbSysTray"));
  // Set before ConnectTaskButtons connects the toggled signal, so the starting state is not
  // reported to the link as a change by the user.
  FSysTray->setChecked(keepInTray);
  auto *trayRow = new QHBoxLayout;
  trayRow->addWidget(FSysTray, 1);
  // Shown for a member of the administrators, lit while the program runs
  // with their rights.
  FAdminLamp = new TLamp(panel);
  FAdminLamp->setObjectName(QStringLiteral("lmpAdmin"));
  FAdminLamp->SetColorOn(QColor(230, 40, 20));
  FAdminLamp->SetColorOff(QColor(128, 128, 128));
  trayRow->addWidget(FAdminLamp);
  info->addLayout(trayRow);
}

void TBackupPage::ConnectList() {
  // Fires for clicks and keys as well as for SelectRows, but not for SelectCurrentTask, which
  // blocks the signal and fills the panel itself.
  connect(FList->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) {
            // On a comment line the panel and FCurrentTask stay with the task shown before.
            if (current.isValid() && !FModel->IsComment(current.row()))
              ShowTaskInfo(FModel->EntryText(current.row()));
            // Going to another row makes the next search start at the top. A task found by
            // FindTask keeps its search position, because SelectCurrentTask blocks this signal.
            FFindLast = 0;
          });
  // A schedule of the task: a double click shows it on the schedules page.
  connect(FSchedList, &QListWidget::itemDoubleClicked, this, [this] { EditSelectedSchedule(); });
  connect(FEditSchedule, &QPushButton::clicked, this, [this] { EditSelectedSchedule(); });
  connect(FAddSchedule, &QPushButton::clicked, this, [this] {
    // The link may be null, and the task file may have gone since it was shown; in both cases the
    // click does nothing.
    if (FScheduleLink && QFileInfo(FCurrentTask).isFile())
      (void)FScheduleLink->AddTimeSchedule(FCurrentTask);
  });
  connect(FList, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
    if (FModel->IsComment(index.row())) {
      QString text = FModel->EntryText(index.row());
      if (Interaction().InputText(_("Edit comment"), _("Description:"), text))
        FModel->SetEntryText(index.row(), text);
    } else {
      // Makes the clicked row the current task first, since EditCurrentTask is told only a page
      // and not a file.
      ShowTaskInfo(FModel->EntryText(index.row()));
      FLink.EditCurrentTask(0);
    }
  });
  // The find panel follows the list's length and height.
  for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(FModel, signal, this, [this] { UpdateFindPanel(); });
  // modelReset has other parameters than the two row signals and so cannot go through the loop
  // above.
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] { UpdateFindPanel(); });
  // The panel's icons and description, and the list's height.
  for (QObject *watched :
       std::initializer_list<QObject *>{FModeIcon, FSecIcon, FMailIcon, FExecIcon, FUserIcon,
                                        FSchedIcon, FNote->viewport(), FList->viewport()})
    watched->installEventFilter(this);
}

void TBackupPage::ConnectListButtons() {
  connect(FOpen, &QPushButton::clicked, this, &TBackupPage::ChooseTasksToOpen);
  connect(FNew, &QPushButton::clicked, this, [this] { FLink.NewTask(); });
  connect(FComment, &QPushButton::clicked, this, [this] {
    // The user starts from this prefix and may change it.
    QString text = QStringLiteral("==> ");
    if (Interaction().InputText(_("Insert comment line"), _("Description:"), text))
      InsertComment(text);
  });
  connect(FSort, &QPushButton::clicked, this, [this] {
    if (FModel->rowCount() > 0 && Interaction().ConfirmDialog(_("Sort tasks alphabetically?")))
      SortList();
  });
  connect(FUp, &QPushButton::clicked, this, [this] { MoveSelected(true); });
  connect(FDown, &QPushButton::clicked, this, [this] { MoveSelected(false); });
  connect(FRemove, &QPushButton::clicked, this, [this] {
    // An empty selection asks no question. RemoveSelected gets the answer as its argument and
    // checks the selection again for other callers.
    if (!SelectedRows().isEmpty() &&
        Interaction().ConfirmDialog(_("Remove selected items from list?"), false))
      RemoveSelected(true);
  });
  connect(FRemoveAll, &QPushButton::clicked, this, &TBackupPage::RemoveAllAsked);
  connect(FFindButton, &QPushButton::clicked, this, [this] {
    // FindTask returns an empty string on a hit, otherwise the message to show.
    const QString error = FindTask(FFind->text());
    if (!error.isEmpty())
      Interaction().MessageDialog(error, mtError);
  });
  // Enter in the field takes the same path as the button, including its error message.
  connect(FFind, &QLineEdit::returnPressed, FFindButton, &QPushButton::click);
  connect(FFindClear, &QPushButton::clicked, this, [this] {
    FFind->clear();
    FFind->setFocus();
    FFindLast = 0;
  });
}

void TBackupPage::ConnectTaskButtons() {
  connect(FStart, &QPushButton::clicked, this, [this] { FLink.StartSelected(); });
  connect(FEdit, &QPushButton::clicked, this, [this] { FLink.EditCurrentTask(0); });
  // The log file is worked out at the click, from the task that is current then.
  connect(FViewLog, &QPushButton::clicked, this,
          [this] { (void)FLink.ShowLog(GetTaskLogFile(FCurrentTask), false); });
  connect(FScheduler, &QPushButton::clicked, this, &TBackupPage::NewScheduledTask);
  connect(FShortcut, &QPushButton::clicked, this, &TBackupPage::CreateShortcut);
  connect(FSysTray, &QCheckBox::toggled, this, [this](bool on) { FLink.SetKeepInTray(on); });
  // The label sends this signal only for the link that ShowInfo writes around the log line.
  connect(FLog, &QLabel::linkActivated, this, &TBackupPage::EditLogSettings);
}

// "Scheduled task": the selected tasks (or the current one) in a new
// scheduled task of the system's scheduler.
void TBackupPage::NewScheduledTask() {
  // A non-empty FSchedulerUnavailable means the scheduler cannot be used. The check is repeated
  // here, so it does not depend on the state of the button.
  if (!FSchedulerLink || !FSchedulerUnavailable.isEmpty() || FCurrentTask.isEmpty())
    return;
  QString taskText;
  const QList<int> rows = SelectedRows();
  // Comment lines inside the selection are skipped; the task files are joined into one text by
  // AppendTaskItem.
  for (const int row : rows)
    if (!FModel->IsComment(row))
      AppendTaskItem(taskText, FModel->TaskFile(row));
  // With at most one row selected, or with nothing but comments, the task in the panel is used.
  // Three selected rows of which two are comments keep the one task found; a single selected
  // comment gives FCurrentTask.
  if (rows.size() <= 1 || taskText.isEmpty()) {
    taskText.clear();
    AppendTaskItem(taskText, FCurrentTask);
  }
  FSchedulerLink->NewScheduledTask(taskText);
}

void TBackupPage::CreateShortcut() {
  QStringList files;
  // Here a single selected task is taken from its row; the task of the panel serves only when the
  // selection holds no task.
  for (const int row : SelectedRows())
    if (!FModel->IsComment(row))
      files << FModel->TaskFile(row);
  if (files.isEmpty() && !FCurrentTask.isEmpty())
    files << FCurrentTask;
  (void)FLink.CreateShortcut(files);
}

void TBackupPage::RemoveAllAsked() {
  // There is nothing to confirm for an empty list.
  if (FModel->rowCount() == 0)
    return;
  // Only "Yes" with the box ticked clears the list.
  const int answer = ShowSelectDialogCentered(
      _("My backup tasks"),
      _("Remove all items from list?") + QStringLiteral("\r\n") +
          _("Are you sure you wish to do this?"),
      mtConfirmation, false, {_("Yes")}, _("Check to confirm this action"));
  // The comparison is the confirmation itself: with a different answer RemoveAll is still called
  // but returns without touching the list.
  RemoveAll(answer == 256);
}

// Sets the fixed captions and hints in the current language and can be called again after a
// language change. The lines of the shown task are not touched; they are made anew by the next
// ShowTaskInfo.
void TBackupPage::Retranslate() {
  const auto text = [this](const char *name, const QString &caption, const QString &hint = {}) {
    // Widgets are looked up by object name, and a name that is not found is skipped. Push buttons
    // and check boxes both pass as QAbstractButton.
    if (auto *w = findChild<QWidget *>(QLatin1String(name))) {
      if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(caption);
      else if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(caption);
      else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setTitle(caption);
      // A call without a hint clears the tooltip the widget had.
      w->setToolTip(hint);
    }
  };
  text("laMyBackups", _("My backup tasks:"));
  text("sbFind", _("Find"));
  text("sbFindClear", _("Clear"));
  FFind->setPlaceholderText(_("Find task"));
  text("bbBuOpen", _("&Open ..."), _("Select a backup task"));
  text("bbBuNew", _("&New ..."), _("Create new backup task"));
  text("bbComment", _("Comment"), _("Insert comments"));
  text("bbBuSort", _("Sort"), _("Sort alphabetically"));
  text("bbBuUp", _("Up"), _("Move selected entries one up"));
  text("bbBuDown", _("Down"), _("Move selected entries one down"));
  text("bbBuRemove", _("Remove"), _("Remove selected entry"));
  text("bbBuRemAll", _("Remove all"), _("Remove all backup tasks from list"));
  text("pnSelBackup", _("Selected backup task:"));
  text("laBuDest", _("Destination:"));
  text("laTimeSched", _("Time schedules:"));
  text("bbBuAddSchedule", _("Add"), _("Add time schedule"));
  text("bbBuEditSchedule", _("Edit"), _("Edit time schedule"));
  text("bbBuStart", _("&Start backup"), _("Start selected backup tasks"));
  text("bbBuEdit", _("&Edit ..."), _("Edit selected backup task"));
  text("bbBuViewLog", _("Show &log"));
  text("bbBuShortcut", _("Shortcut"), _("Create a desktop shortcut"));
  text("bbBuScheduler", _("Scheduled task"));
  // Passes the button's hint on in the new language; this has to follow the caption line above,
  // which clears the tooltip.
  UpdateSchedulerButtons();
  text("cbSysTray", _("Keep running in background"));
  FAdminLamp->setToolTip(_("Running with elevated administrator privileges"));
  FNote->setToolTip(_("Task description"));
}

// ---- Selection and panel -----------------------------------------------------------

void TBackupPage::SetList(const TTaskList &list, const QString &currentTask) {
  // Only stores the list and the current task. A row is selected and the panel filled when
  // SelectCurrentTask is called afterwards.
  FModel->SetList(list);
  // An empty name stays empty instead of being expanded to a path.
  FCurrentTask = currentTask.isEmpty()
                     ? QString()
                     : ExpandTaskFileName(currentTask, QString::fromLatin1(BackupTaskExt));
}

QList<int> TBackupPage::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex &index : FList->selectionModel()->selectedRows())
    rows << index.row();
  // The selection model gives rows in the order of its ranges, not from top to bottom. Callers
  // rely on first() being the topmost row.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Replaces the selection by these rows. An empty list just clears it and leaves the current row
// where it was.
void TBackupPage::SelectRows(const QList<int> &rows) {
  QItemSelectionModel *selection = FList->selectionModel();
  selection->clearSelection();
  for (const int row : rows)
    selection->select(FModel->index(row), QItemSelectionModel::Select);
  // NoUpdate moves the current row without touching the selection made above; with another flag
  // several selected rows could shrink to one. Unless signals are blocked, this also shows the
  // task of the first row in the panel.
  if (!rows.isEmpty())
    selection->setCurrentIndex(FModel->index(rows.first()), QItemSelectionModel::NoUpdate);
}

bool TBackupPage::SelectCurrentTask() {
  FList->selectionModel()->clearSelection();
  // A first decision by the number of entries: 10 keep the panel hidden, 11 show it.
  // UpdateFindPanel decides by height when the list changes or is resized.
  FFindPanel->setVisible(FModel->rowCount() > 10);
  // When the current task is not in the list, the first task takes its place, and ShowTaskInfo
  // below makes it the current one.
  int row = FModel->RowOfTask(FCurrentTask);
  if (row < 0)
    row = FModel->FirstTaskRow();
  // The list holds no task, at most comments: the panel is emptied.
  if (row < 0) {
    ShowTaskInfo(QString());
    return false;
  }
  // Without the block SelectRows would raise currentChanged, which reads the task once more and
  // sets FFindLast back to 0 in the middle of a search.
  QSignalBlocker block(FList->selectionModel());
  SelectRows({row});
  FList->scrollTo(FModel->index(row));
  ShowTaskInfo(FModel->EntryText(row));
  // True says that a task row was selected, not that its file exists.
  return true;
}

bool TBackupPage::ShowTaskInfo(const QString &entry) {
  // The query of the previous summary never reports (one that still waits on
  // its server ends by itself).
  FNetVolThread.reset();
  const TTaskInfo info = ReadTaskInfo(entry, FSchedules, IsVclStyleActive());
  // An unreadable file stays the current task, a missing one does not. entry can be a reference to
  // FCurrentTask itself, as in EditNote, so it must not be read after this assignment.
  if (info.Exists || info.ReadError)
    FCurrentTask = info.TaskFile;
  else
    FCurrentTask.clear();
  // Comes after FCurrentTask is set, because UpdateTaskButtons asks the model about that file.
  ShowInfo(info);
  // Free space is queried only for a file path destination whose state is dsNetwork. ShowInfo must
  // have written the state line before, since the answer replaces it.
  if (info.Exists && MediumTraits(info.Medium).FilePaths && info.State == dsNetwork)
    FNetVolThread = std::make_unique<TNetGetVolThread>(
        info.DestFolder, [this](TNetGetVolThread &query) { NetVolDone(query); }, nullptr,
        FVolumeQuery);
  return info.Exists;
}

void TBackupPage::NetVolDone(TNetGetVolThread &thread) {
  // An answer counts only when it comes from the query held now; one that belongs to a task shown
  // earlier would put the wrong space in the state line.
  if (FNetVolThread.get() != &thread)
    return;
  const QString space = thread.Success()
                            ? SafeFormat(_(" (%s free of %s)"), {SizeToText(thread.FreeSpace()),
                                                                 SizeToText(thread.TotalSpace())})
                            : QStringLiteral(" (") + _("not connected") + u')';
  FState->setText(_("Backup destination on server") + space);
}

void TBackupPage::ShowSelectedTaskAgain() {
  const QModelIndex current = FList->selectionModel()->currentIndex();
  // The current row can outlast its selection, because clearSelection leaves it in place. So both
  // are checked, and a comment line is left alone.
  if (!current.isValid() || !FList->selectionModel()->isSelected(current) ||
      FModel->IsComment(current.row()))
    return;
  ShowTaskInfo(FModel->EntryText(current.row()));
}

void TBackupPage::EditSelectedSchedule() {
  const QListWidgetItem *item = FSchedList->currentItem();
  // The number was stored by ShowSchedules. The line saying that there is no schedule carries
  // none, which reads as 0 and is refused below.
  const int number = item ? item->data(Qt::UserRole).toInt() : 0;
  if (number <= 0 || !QFileInfo(FCurrentTask).isFile() || !FScheduleLink)
    return;
  FScheduleLink->EditTimeSchedule(number, FCurrentTask);
}

void TBackupPage::ShowInfo(const TTaskInfo &info) {
  // For a missing file the name stays empty, but the tooltip still tells which path was looked
  // for.
  FName->setText(info.Exists || info.ReadError ? info.Name : QString());
  FName->setToolTip(info.TaskFile);
  FNote->setPlainText(info.Note.join(u'\n'));
  FDest->setText(info.Destination);
  // A path longer than the field is shown from its start, not from its end.
  FDest->setCursorPosition(0);
  FDest->setToolTip(info.DestHint);
  FState->setText(info.StateText);
  // Changes just the text colour in a copy of the label's palette; the other colours stay.
  QPalette palette = FState->palette();
  palette.setColor(QPalette::WindowText, info.StateColor);
  FState->setPalette(palette);
  FMethod->setText(info.Method);
  FMethod->setToolTip(info.DestHint);
  FSync->setText(info.ModeLine);
  // The log line is escaped because the label reads it as rich text; a file name with an ampersand
  // or angle brackets would otherwise be taken as markup. An empty line gives no link to click.
  FLog->setText(info.LogLine.isEmpty() ? QString()
                                       : QStringLiteral("<a href=\"log\">") +
                                             info.LogLine.toHtmlEscaped() + QStringLiteral("</a>"));
  FLog->setTextFormat(Qt::RichText);
  FLastTime->setText(info.LastBackup);
  // -1 stands for no usable task and makes EditLogSettings refuse to open its dialog.
  FCurrentLogMode = info.Exists ? info.LogMode : -1;
  // Kept for EditLogSettings, which chooses the kind of log dialog by it.
  FCurrentFtp = MediumTraits(info.Medium).ServerAddress;
  FViewLog->setToolTip(info.LogHint);
  ShowIcons(info);
  ShowSchedules(info);
  // Must be last: it reads whether the schedule list is enabled, which ShowSchedules has just set.
  UpdateTaskButtons(info.Exists, info.ReadError);
}

void TBackupPage::ShowIcons(const TTaskInfo &info) {
  const auto icon = [](QLabel *label, bool on, const char *name, const QString &hint) {
    // A hidden label also gets no mouse clicks, so PanelClicked cannot open a page for an icon
    // that is off.
    label->setVisible(on);
    label->setPixmap(on ? DialogIcon(QLatin1String(name)).pixmap(20, 20) : QPixmap());
    label->setToolTip(hint);
  };
  // A negative ModeIcon hides the icon, 1 shows "doc-save-zip", and 0 or a value above 1 shows
  // "eye".
  icon(FModeIcon, info.ModeIcon >= 0, info.ModeIcon == 1 ? "doc-save-zip" : "eye", info.ModeHint);
  icon(FSecIcon, info.SecIcon, "documents", _("Security copies"));
  icon(FMailIcon, info.MailIcon, "net", _("Send mail after backup"));
  icon(FExecIcon, info.ExecIcon, "computer", _("External programs"));
  icon(FUserIcon, info.UserIcon, "folder-home", QString());
  // A scheduled task of the system's scheduler starts this task.
  FSchedIndex = info.Exists && FSchedulerLink ? FSchedulerLink->TaskIndex(info.TaskFile) : -1;
  // An index of -1 hides the clock. PanelClicked hands the same index to the scheduler link.
  FSchedIcon->setVisible(FSchedIndex >= 0);
  FSchedIcon->setPixmap(
      FSchedIndex >= 0 ? GroupIcon(QStringLiteral("status"), QStringLiteral("clock")).pixmap(20, 20)
                       : QPixmap());
  FSchedIcon->setToolTip(_("Triggered by the system's scheduler"));
}

void TBackupPage::ShowSchedules(const TTaskInfo &info) {
  FSchedList->clear();
  if (info.Exists && !info.Schedules.isEmpty()) {
    for (int i = 0; i < info.Schedules.size(); ++i) {
      auto *item = new QListWidgetItem(info.Schedules[i], FSchedList);
      // value(i) gives 0 when there is no number for this line, and EditSelectedSchedule ignores
      // 0.
      item->setData(Qt::UserRole, info.ScheduleNumbers.value(i));
    }
    // With the first line current, the edit button works without a click in the list.
    FSchedList->setCurrentRow(0);
    FSchedList->setEnabled(true);
  } else {
    // The explaining line appears only for an existing task; otherwise the list stays empty.
    // Disabling the list also disables the edit button in UpdateTaskButtons.
    if (info.Exists)
      FSchedList->addItem(_("No schedule configured for this task"));
    FSchedList->setEnabled(false);
  }
}

void TBackupPage::UpdateTaskButtons(bool exists, bool readError) {
  // The model is asked only for an existing task, so a missing one never counts as running.
  const bool running = exists && FModel->IsRunning(FCurrentTask);
  FStart->setEnabled(exists && !running);
  FViewLog->setEnabled(exists);
  FShortcut->setEnabled(exists);
  // Only a read error locks this button; it stays enabled when no task is shown.
  FEdit->setEnabled(!readError);
  UpdateSchedulerButtons();
  FAddSchedule->setEnabled(exists && FScheduleLink);
  FEditSchedule->setEnabled(FSchedList->isEnabled() && FScheduleLink);
  // Tells the owner of the page the same two facts, once the page's own buttons are set.
  FLink.CurrentTaskShown(exists, running);
}

void TBackupPage::SetSchedulerState(const QString &unavailable) {
  // An empty text means that the scheduler can be used; otherwise it is kept as the reason.
  FSchedulerUnavailable = unavailable;
  UpdateSchedulerButtons();
}

void TBackupPage::UpdateSchedulerButtons() {
  // The task file is looked up on disk at each call, so the button follows a file that has
  // appeared or gone.
  ShowSchedulerButton(FScheduler, FSchedulerUnavailable, _("Add task to the system's scheduler"),
                      FSchedulerLink && QFileInfo(FCurrentTask).isFile());
}

bool TBackupPage::SetCurrentTaskFile(const QString &path) {
  // Nothing changes when the path is empty or is not a file.
  if (path.isEmpty() || !QFileInfo(path).isFile())
    return false;
  FModel->InsertTask(path, -1);
  // Has to be set before SelectCurrentTask, which searches the list for it; otherwise the task
  // shown before would be selected again.
  FCurrentTask = QFileInfo(path).absoluteFilePath();
  SelectCurrentTask();
  return true;
}

QString TBackupPage::ShownDestination() const {
  return FDest->text();
}

QPoint TBackupPage::PanelCorner() const {
  return GetBottomLeftPos(FPanel);
}

bool TBackupPage::KeepInTray() const {
  return FSysTray->isChecked();
}

void TBackupPage::ShowKeepInTray(bool on) {
  // When this changes the state, the toggled signal fires and the link is told, just as after a
  // click by the user.
  FSysTray->setChecked(on);
}

void TBackupPage::SetElevationState(bool admin, bool elevated) {
  FAdminLamp->setVisible(admin);
  FAdminLamp->SetLightOn(elevated);
}

// ---- The find panel ----------------------------------------------------------------

void TBackupPage::UpdateFindPanel() {
  // The find panel shows when the list cannot show all its entries.
  const int rows = FModel->rowCount();
  // The first row's height stands for all rows: 20 entries of 18 pixels need 360, so a view 300
  // high shows the panel and one 400 high hides it. An empty list hides it too.
  FFindPanel->setVisible(rows > 0 && FList->viewport()->height() < FList->sizeHintForRow(0) * rows);
}

QString TBackupPage::FindTask(const QString &text) {
  // Goes on behind the last hit: a hit in row 3 sets FFindLast to 4. The search runs to the end of
  // the list and does not wrap round within one call. An empty text matches the first entry looked
  // at.
  for (int i = FFindLast; i < FModel->rowCount(); ++i) {
    if (FModel->EntryText(i).contains(text, Qt::CaseInsensitive)) {
      FFindLast = i + 1;
      if (FModel->IsComment(i)) {
        SelectRows({i});
      } else {
        // SelectCurrentTask finds the row through FCurrentTask, so that is set first.
        FCurrentTask = FModel->TaskFile(i);
        SelectCurrentTask();
      }
      return QString();
    }
  }
  // The next search starts at the top again.
  const bool further = FFindLast > 0;
  // Reset after its old value was taken, as that value picks the message: a search that began
  // behind an earlier hit reports no more matches, one from the top no match at all.
  FFindLast = 0;
  return further ? _("No more matching tasks found!") : _("No matching task found!");
}

bool TBackupPage::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::Resize && watched == FList->viewport()) {
    // Queued, because showing or hiding the find panel changes the layout and should not happen
    // while the resize is still being delivered.
    QMetaObject::invokeMethod(
        this, [this] { UpdateFindPanel(); }, Qt::QueuedConnection);
    // The list still has to handle its own resize.
    return false;
  }
  return PanelClicked(watched, event);
}

// The panel's icons open the editor at their page (the clock the scheduled
// task on its page); a double click on the description edits it.
bool TBackupPage::PanelClicked(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !FCurrentTask.isEmpty()) {
    // The mode icon gives page 1, the security, mail, program and user icons page 2. Other widgets
    // give -1 and fall through.
    const int page = watched == FModeIcon ? 1
                     : watched == FSecIcon || watched == FMailIcon || watched == FExecIcon ||
                             watched == FUserIcon
                         ? 2
                         : -1;
    if (watched == FSchedIcon && FSchedIndex >= 0 && FSchedulerLink) {
      // The index is copied because FSchedIndex may change before the queued call runs, for
      // instance when another task is shown.
      const int index = FSchedIndex;
      QMetaObject::invokeMethod(
          this, [this, index] { FSchedulerLink->ShowTask(index); }, Qt::QueuedConnection);
      return true;
    }
    if (page > 0) {
      // Queued, so that the mouse event is finished before the editor opens. FCurrentTask was
      // checked above, but the link is called only later.
      QMetaObject::invokeMethod(
          this, [this, page] { FLink.EditCurrentTask(page); }, Qt::QueuedConnection);
      return true;
    }
  }
  // The viewport is compared, not FNote, since a text field gets its mouse events there.
  if (event->type() == QEvent::MouseButtonDblClick && watched == FNote->viewport()) {
    QMetaObject::invokeMethod(
        this, [this] { EditDescription(); }, Qt::QueuedConnection);
    return true;
  }
  return false;
}

// ---- List commands -------------------------------------------------------------------

void TBackupPage::ChooseTasksToOpen() {
  // Starts in the folder of the current task, or in the program's task folder when there is none
  // or its file is gone.
  const QString dir = QFileInfo(FCurrentTask).exists() ? QFileInfo(FCurrentTask).path()
                                                       : ProgramContext().TaskFolder;
  // Cancelling gives an empty list, which OpenTasks ignores.
  OpenTasks(QFileDialog::getOpenFileNames(this, _("Select backup task"), dir,
                                          _("Backup tasks") + QStringLiteral(" (*.buj);;") +
                                              _("all") + QStringLiteral(" (*)")));
}

void TBackupPage::OpenTasks(const QStringList &files) {
  if (files.isEmpty())
    return;
  const QList<int> rows = SelectedRows();
  // A single file is inserted at the topmost selected row, or at row 0 without a selection.
  // Several files are each passed with row -1, whatever is selected.
  if (files.size() == 1)
    FModel->InsertTask(files.first(), rows.isEmpty() ? 0 : rows.first());
  else
    for (const QString &file : files)
      FModel->InsertTask(file, -1);
  // The last file of the choice becomes the current task and is shown.
  FCurrentTask = QFileInfo(files.last()).absoluteFilePath();
  SelectCurrentTask();
}

void TBackupPage::InsertComment(const QString &text) {
  const QList<int> rows = SelectedRows();
  // Uses the topmost selected row, or -1 without a selection. The row returned by the model is the
  // one to select.
  const int row = FModel->InsertComment(text, rows.isEmpty() ? -1 : rows.first());
  SelectRows({row});
}

void TBackupPage::RemoveSelected(bool confirmed) {
  const QList<int> rows = SelectedRows();
  if (!confirmed || rows.isEmpty())
    return;
  // The model returns the row to go on with, or a negative value when there is none.
  const int next = FModel->RemoveRows(rows);
  // Replaces the removed task before anything is selected; SelectCurrentTask would otherwise look
  // for a file that is no longer listed.
  FCurrentTask = next >= 0 ? FModel->TaskFile(next) : QString();
  // SelectCurrentTask selects task rows only and would jump away from a comment. So the comment is
  // selected here, and the panel is emptied since no task belongs to it.
  if (next >= 0 && FModel->IsComment(next)) {
    SelectRows({next});
    ShowTaskInfo(QString());
  } else {
    SelectCurrentTask();
  }
}

void TBackupPage::RemoveAll(bool confirmed) {
  if (!confirmed)
    return;
  FModel->Clear();
  FCurrentTask.clear();
  // With no rows left this hides the find panel and empties the task panel.
  SelectCurrentTask();
}

void TBackupPage::MoveSelected(bool up) {
  // MoveRows returns where the rows are now. Selecting them again lets the user press the button
  // repeatedly to move the same entries on.
  SelectRows(FModel->MoveRows(SelectedRows(), up));
}

void TBackupPage::SortList() {
  const QModelIndex current = FList->currentIndex();
  // The entry is remembered by its text, as its row number means nothing after sorting. Of several
  // equal entries the first one is selected.
  const QString text = current.isValid() ? FModel->EntryText(current.row()) : QString();
  FModel->SortGroups();
  for (int i = 0; i < FModel->rowCount(); ++i)
    if (FModel->EntryText(i) == text) {
      SelectRows({i});
      break;
    }
}

void TBackupPage::EditDescription() {
  // The file may have been removed since the panel was filled.
  if (FCurrentTask.isEmpty() || !QFileInfo(FCurrentTask).isFile())
    return;
  QString text = FNote->toPlainText();
  if (!EditMemoText(FNote->mapToGlobal(QPoint(0, FNote->height())),
                    _("Backup task") + QStringLiteral(": ") +
                        QFileInfo(FCurrentTask).completeBaseName(),
                    _("Description for backup task:"), text))
    return;
  // The editor's text is split at CR LF, and one empty part at the end is dropped: "a", CR LF,
  // "b", CR LF gives the lines a and b. A wholly empty text stays one empty line.
  QStringList lines = text.split(QStringLiteral("\r\n"));
  if (lines.size() > 1 && lines.last().isEmpty())
    lines.removeLast();
  (void)EditNote(lines);
  // Gives the focus to the edit button whether or not the note could be saved.
  FEdit->setFocus();
}

void TBackupPage::EditLogSettings() {
  // FCurrentLogMode is -1 unless an existing task is shown; the file is checked as well, as it may
  // have gone since.
  if (FCurrentLogMode < 0 || !QFileInfo(FCurrentTask).isFile()) {
    Interaction().MessageDialogAt(PanelCorner(), _("Please select a backup task first!"),
                                  mtInformation);
    return;
  }
  // The dialog changes local copies, so cancelling leaves FCurrentLogMode as it is.
  int mode = FCurrentLogMode;
  QString name;
  try {
    // The name is read from the file now, since the panel keeps just the mode and the finished log
    // line.
    name = ReadTaskFileSummary(FCurrentTask).LogName;
  } catch (const EKlError &) {
    // Unreadable now: the dialog starts without a name, and saving tells why.
  }
  if (!ExecuteLogDialog(this, FLog->mapToGlobal(QPoint(0, FLog->height())),
                        FCurrentFtp ? lkFtpBackup : lkBackup, mode, name))
    return;
  QString error;
  if (!WriteTaskLog(FCurrentTask, mode, name, &error)) {
    Interaction().MessageDialog(error, mtError);
    return;
  }
  // Reads the file back, which also renews FCurrentLogMode for the next call.
  ShowTaskInfo(FCurrentTask);
}

bool TBackupPage::EditNote(const QStringList &lines) {
  if (FCurrentTask.isEmpty())
    return false;
  QString error;
  // When writing fails, the error is shown and the panel keeps the old note; it is read again only
  // after success.
  if (!WriteTaskNote(FCurrentTask, lines, &error)) {
    Interaction().MessageDialog(error, mtError);
    return false;
  }
  ShowTaskInfo(FCurrentTask);
  return true;
}

void TBackupPage::TaskFileRenamed(const QString &from, const QString &to) {
  const int row = FModel->RowOfTask(from);
  if (row >= 0) {
    // Removed first and then inserted at the same number, so the task keeps its place in the list.
    // The other order would shift the old entry down by one and remove the new one.
    FModel->RemoveRows({row});
    FModel->InsertTask(to, row);
  }
  // The current task follows its file to the new name. Otherwise SelectCurrentTask would not find
  // it and would move to the first task.
  if (QFileInfo(FCurrentTask) == QFileInfo(from))
    FCurrentTask = QFileInfo(to).absoluteFilePath();
  SelectCurrentTask();
}

void TBackupPage::TaskFileDeleted(const QString &file) {
  const int row = FModel->RowOfTask(file);
  if (row >= 0)
    FModel->RemoveRows({row});
  // Deleting another task leaves the current one selected; deleting the current one lets
  // SelectCurrentTask choose again.
  if (QFileInfo(FCurrentTask) == QFileInfo(file))
    FCurrentTask.clear();
  SelectCurrentTask();
}

// Reads the task files anew for each call and leaves the panel and FCurrentTask alone. Tasks are
// indented by two blanks, their facts by four.
QStringList TBackupPage::TaskListPrintLines() const {
  QStringList lines;
  for (int row = 0; row < FModel->rowCount(); ++row) {
    if (FModel->IsComment(row)) {
      // An empty line sets each comment off from the tasks above it, except at the very top.
      if (!lines.isEmpty())
        lines << QString();
      lines << FModel->EntryText(row);
      continue;
    }
    const TTaskInfo info = ReadTaskInfo(FModel->EntryText(row), FSchedules, false);
    // The entry's own text stands in when no name could be read.
    lines << QStringLiteral("  ") + (info.Name.isEmpty() ? FModel->EntryText(row) : info.Name) +
                 QStringLiteral(" (") + info.TaskFile + u')';
    // Nothing more is printed for such a task, and the loop goes on with the next row.
    if (!info.Exists) {
      lines << QStringLiteral("    ") + _("Task file not found");
      continue;
    }
    for (const QString &note : info.Note)
      if (!note.isEmpty())
        lines << QStringLiteral("    ") + note;
    lines << QStringLiteral("    ") + _("Destination:") + u' ' + info.Destination;
    // Facts that are empty take up no line, unlike the destination, which is printed in any case.
    for (const QString &line : {info.Method, info.ModeLine, info.LogLine, info.LastBackup})
      if (!line.isEmpty())
        lines << QStringLiteral("    ") + line;
    for (const QString &schedule : info.Schedules)
      lines << QStringLiteral("    ") + _("Time schedule for backup") + QStringLiteral(": ") +
                   schedule;
  }
  return lines;
}

} // namespace kelbrin
