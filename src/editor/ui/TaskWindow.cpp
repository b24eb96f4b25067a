/*
 * Runs the window in which one backup task is edited, saved, scheduled and started. The
 * constructor builds the panels and pages around one shared task model, FModel, wires them
 * together and only then loads an empty task through InitTask. Menus, buttons, keys and drops lead
 * to small handlers that change the model and then refresh the caption, totals or lists. Whatever
 * would replace the task or close the window by cancelling first passes AskSaveChanges. A backup
 * runs through FRun with its own host and progress window, and RunEnded brings its results back
 * into the model.
 */
#include "editor/ui/TaskWindow.h"
#include "controls/HelpKey.h"
#include "foundation/ExtSysUtils.h"

#include "controls/Anzeige.h"
#include "controls/BuFtpDlg.h"
#include "controls/ConfirmDelDirDlg.h"
#include "controls/DialogBase.h"
#include "controls/EditHistListDlg.h"
#include "controls/FolderTreeModel.h"
#include "controls/FormUtils.h"
#include "controls/HListBox.h"
#include "controls/LogCommands.h"
#include "controls/SaveName.h"
#include "controls/SelectListItems.h"
#include "controls/ShellDirDlg.h"
#include "controls/ShowMemo.h"
#include "controls/ShowMessageDlg.h"
#include "controls/TextDlg.h"
#include "editor/BackupRemoval.h"
#include "editor/WizardTask.h"
#include "editor/ui/DesktopIconDlg.h"
#include "editor/ui/DestPanel.h"
#include "editor/ui/DirectoriesPage.h"
#include "editor/ui/FilterDlg.h"
#include "editor/ui/LogDlg.h"
#include "editor/ui/OptionsPage.h"
#include "editor/ui/PreviewDlg.h"
#include "editor/ui/SettingsPage.h"
#include "editor/ui/SmallTaskDlgs.h"
#include "editor/ui/TaskPages.h"
#include "editor/ui/TaskWindowDialogs.h"
#include "editor/ui/TaskWindowHost.h"
#include "editor/ui/TaskWindowKeys.h"
#include "editor/ui/ToolsPanel.h"
#include "editor/ui/WindowRun.h"
#include "editor/ui/WizardDlg.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/WinShell.h"
#include "foundation/XlFileUtils.h"
#include "jobs/ui/VerifyDlg.h"
#include "platform/AtomicFile.h"
#include "platform/MountWatch.h"
#include "run/BackupRun.h"
#include "run/RunHost.h"
#include "run/SelectionScan.h"
#include "task/MailProfiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// The page carries the bare name and its label the name with a suffix. AddMainPage later compares
// this page name with the name of the real page to find the tab to replace, so both must be
// spelled alike.
QWidget *Placeholder(const QString &name, const QString &text, QWidget *parent) {
  auto *page = new QWidget(parent);
  page->setObjectName(name);
  auto *layout = new QVBoxLayout(page);
  auto *label = new QLabel(text, page);
  label->setObjectName(name + QStringLiteral("Placeholder"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  layout->addWidget(label);
  return page;
}

} // namespace

// The order of the steps matters. MakeMainPages creates FDirs, which MakeScanPanel then needs, and
// ConnectParts reaches into the destination panel, the directories page and the tools, so it
// follows all of them. InitTask comes last because it writes to the caption, the pages and the
// panels and starts a folder scan, whose totals need the label from MakeBottomRow.
TBackupForm::TBackupForm(QWidget *parent) : QDialog(parent), FDialogs(&TTaskWindowDialogs::Own()) {
  SetHelpTopic(this, QStringLiteral("kl-task.html#budialog"));
  setObjectName(QStringLiteral("BackupForm"));
  setWindowTitle(_("Configure backup task"));
  setAcceptDrops(true);
  setSizeGripEnabled(true);
  auto *window = new QVBoxLayout(this);
  window->addWidget(MakeButtonPanel());
  // Below the buttons the task scrolls where the screen is lower than it
  // (a laptop at 150 %); the totals and "Close" stay in sight.
  auto *layout = new QVBoxLayout(ScrollingBody(this, window));
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(MakeTopPanel());
  FDestPanel = new TDestPanel(FModel, this);
  layout->addWidget(FDestPanel);
  // The stretch of 1 gives spare height to the pages, while the panels above and below keep the
  // height they ask for.
  layout->addWidget(MakeMainPages(), 1);
  layout->addWidget(FDirs->MakeScanPanel(this));
  window->addLayout(MakeBottomRow());
  ConnectParts();
  StartStateTimer();
  // The menu button is already connected by now, but its handler reads FMainMenu at the click, so
  // it is enough that the menu exists before the window can be used.
  FMainMenu = MakeMainMenu();
  resize(DesignedSize());
  FitWindowToScreen(this);
  InitTask(QString());
}

// The caption of the task with the window's menu button, the navigation
// menu of the window and the task's own menu on the caption.
QWidget *TBackupForm::MakeTopPanel() {
  auto *top = new QWidget(this);
  top->setObjectName(QStringLiteral("paTop"));
  auto *t = new QHBoxLayout(top);
  t->setContentsMargins(0, 0, 0, 0);
  FCaption = new QLabel(top);
  FCaption->setObjectName(QStringLiteral("laTaskName"));
  QFont bold = FCaption->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  FCaption->setFont(bold);
  t->addWidget(FCaption, 1);
  FMenuBtn = new QToolButton(top);
  FMenuBtn->setObjectName(QStringLiteral("sbMenu"));
  FMenuBtn->setText(_("Menu"));
  FMenuBtn->setToolTip(_("Open menu"));
  t->addWidget(FMenuBtn);
  // The navigation menu is the window's own pop-up menu (right click, F12).
  FKeys = std::make_unique<TTaskWindowKeys>(*this);
  QMenu *navigation = FKeys->MakeNavigationMenu();
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this, navigation](const QPoint &at) { navigation->popup(mapToGlobal(at)); });
  connect(FMenuBtn, &QAbstractButton::clicked, this,
          [this] { FMainMenu->popup(FMenuBtn->mapToGlobal(FMenuBtn->rect().bottomRight())); });
  QMenu *taskMenu = MakeTaskMenu(top);
  // The caption panel has a context menu policy of its own, so a right click there opens the task
  // menu and does not travel on to the window's navigation menu.
  top->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(top, &QWidget::customContextMenuRequested, this,
          [top, taskMenu](const QPoint &at) { taskMenu->popup(top->mapToGlobal(at)); });
  return top;
}

// The task's own menu (pmTask) on its caption.
QMenu *TBackupForm::MakeTaskMenu(QWidget *top) {
  auto *taskMenu = new QMenu(top);
  taskMenu->setObjectName(QStringLiteral("pmTask"));
  taskMenu->addAction(_("Start backup"), this, [this] { (void)StartBackup(false); })
      ->setObjectName(QStringLiteral("pmiStartItem"));
  taskMenu->addSeparator();
  taskMenu->addAction(_("Save task"), this, [this] { SaveTask(false); })
      ->setObjectName(QStringLiteral("pmiSaveTaskItem"));
  taskMenu->addAction(_("Save task as ..."), this, [this] { SaveTask(true); })
      ->setObjectName(QStringLiteral("pmiSaveAsItem"));
  taskMenu->addSeparator();
  taskMenu->addAction(_("Show all files to be backed up ..."), this,
                      [this] { FDirs->ShowBackupInfo(); });
  // Brings the options tab to the front and then lets the options page open one of its own pages
  // by index. The page is searched for at each call; if there is none, just the tab changes.
  const auto showOption = [this](int index) {
    FMain->setCurrentIndex(mpOptions);
    if (auto *p = findChild<TOptionsPage *>())
      p->ShowOptionPage(index);
  };
  taskMenu->addAction(_("Task description"), this, [showOption] { showOption(0); });
  taskMenu->addAction(_("Log settings"), this, [showOption] { showOption(3); });
  taskMenu->addAction(_("Create Desktop shortcut ..."), this, [this] {
    // The shortcut refers to the task by file name, so SavedForSchedule first makes sure that
    // there is such a file and offers to save pending edits.
    if (SavedForSchedule())
      CreateShortcut(FModel.TaskFile());
  });
  return taskMenu;
}

// The main pages beside the tools, the pages "Task settings" and "Other
// options" marked placeholders until they are added.
QWidget *TBackupForm::MakeMainPages() {
  auto *split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName(QStringLiteral("spMain"));
  FMain = new QTabWidget(split);
  FMain->setObjectName(QStringLiteral("pcMain"));
  FDirs = new TDirectoriesPage(FModel, this);
  FMain->addTab(FDirs, _("Directories to be backed up"));
  FPlaceholders.push_back(Placeholder(
      QStringLiteral("tsSettings"),
      _("Destination method, backup mode and copy options are set on this page (not part of this "
        "version of the editor)."),
      FMain));
  FMain->addTab(FPlaceholders.back(), _("Task settings"));
  FPlaceholders.push_back(Placeholder(
      QStringLiteral("tsOptions"),
      _("Synchronisation, kept versions, mail, external programs and the other options are set on "
        "this page (not part of this version of the editor)."),
      FMain));
  FMain->addTab(FPlaceholders.back(), _("Other options"));
  AddMainPage(new TSettingsPage(FModel, FMain), _("Task settings"));
  AddMainPage(new TOptionsPage(FModel, FMain), _("Other options"));
  split->addWidget(FMain);
  FTools = new TToolsPanel(FModel, *FDirs, this);
  split->addWidget(FTools);
  // Extra width is shared 3 to 1 between the pages and the tools: when the window grows by 400
  // pixels, the pages gain about 300 and the tools about 100. SaveToIni finds this splitter by its
  // name to store the ratio.
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  return split;
}

QLayout *TBackupForm::MakeBottomRow() {
  auto *bottom = new QHBoxLayout;
  FTotals = new QLabel(this);
  FTotals->setObjectName(QStringLiteral("lblSum"));
  bottom->addWidget(FTotals, 1);
  auto *close = MakeIconButton(this, "bbBack", _("Close"), "close");
  connect(close, &QAbstractButton::clicked, this, &QDialog::close);
  bottom->addWidget(close);
  return bottom;
}

// Joins the parts, which know the window just through signals. It needs the destination panel, the
// directories page, the tools and the tabs to exist already.
void TBackupForm::ConnectParts() {
  const auto showSources = [this] { FMain->setCurrentIndex(mpDirectories); };
  connect(FDestPanel->StartButton(), &QAbstractButton::clicked, this,
          [this] { (void)StartBackup(false); });
  connect(FDestPanel, &TDestPanel::SourcesPageWanted, this, showSources);
  connect(FDestPanel, &TDestPanel::KindChanged, this, &TBackupForm::ShowCaption);
  connect(FDirs, &TDirectoriesPage::PageWanted, this, showSources);
  connect(FDirs, &TDirectoriesPage::TotalsChanged, this, &TBackupForm::ShowTotals);
  // Keeps the tools in step with the selection pages: the types page brings up the types tab, and
  // any other selection page the folders tab.
  connect(FDirs->Selection(), &QTabWidget::currentChanged, this, [this](int index) {
    FTools->Tabs()->setCurrentIndex(index == TDirectoriesPage::spTypes ? TToolsPanel::tpTypes
                                                                       : TToolsPanel::tpDirs);
  });
  // The folder field lives in the tools panel, yet the directories page works with it. FDirs was
  // built first, so the field can be handed over only now.
  FDirs->SetFolderField(FTools->FolderField());
}

// Polls ten times a second instead of relying on each editing path to report a change. The Save
// button is looked up once by its object name, so MakeButtonPanel must have run before.
void TBackupForm::StartStateTimer() {
  auto *timer = new QTimer(this);
  timer->setInterval(100);
  auto *saveBtn = findChild<QAbstractButton *>(QStringLiteral("sbSaveTask"));
  connect(timer, &QTimer::timeout, this, [this, saveBtn] {
    // "Save" is offered while the task differs from its file.
    if (saveBtn)
      saveBtn->setEnabled(FModel.Task.EditStatus != esSaved);
    FDirs->ShowScanFolder();
  });
  timer->start();
}

// The size follows the font: with an average character width of 7 and a line height of 16 pixels
// it is 150 * 7 = 1050 by 42 * 16 = 672, before the limit of the screen is applied. Without a
// primary screen that limit is left out.
QSize TBackupForm::DesignedSize() const {
  // As large as designed, but never larger than the screen's work area.
  const QFontMetrics fm(font());
  QSize size(fm.averageCharWidth() * 150, fm.height() * 42);
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(WindowRoom(screen));
  return size;
}

void TBackupForm::SetDefaultSize() {
  // A maximized or minimized window is brought back to normal first, so that the resize below acts
  // on the size the user sees.
  if (isMaximized() || isMinimized())
    showNormal();
  resize(DesignedSize());
  FitWindowToScreen(this);
  if (FProgress)
    FProgress->ResetSize();
}

// Passing null returns to the window's own dialogs, so FDialogs can be used everywhere without a
// null test. The two panels get the same object, or they would go on asking through the previous
// one.
void TBackupForm::SetDialogs(TTaskWindowDialogs *dialogs) {
  FDialogs = dialogs ? dialogs : &TTaskWindowDialogs::Own();
  FDestPanel->SetDialogs(FDialogs);
  FDirs->SetDialogs(FDialogs);
}

// A non-empty folder takes the place of the program's task folder, see TaskFolder(). The tools
// panel is told as well, since it keeps its own setting.
void TBackupForm::SetTaskFolder(const QString &folder) {
  FTaskFolder = folder;
  FTools->SetTaskFolder(folder);
}

bool TBackupForm::Busy() const {
  return FDirs->Busy();
}

// FRun is a child object of this window, and Qt would delete it only in the base class destructor.
// The members of this class, FRunHost among them, are gone by then, so the run has to be deleted
// here in the body while its host still exists.
TBackupForm::~TBackupForm() {
  // The run goes before its host and its progress window.
  delete FRun;
  FRun = nullptr;
}

// The object names given here are used elsewhere: StartStateTimer looks for "sbSaveTask",
// showEvent for "sbAuto" and "sbScheduler", and ProtViewClick places its dialog beside "sbAuto".
QWidget *TBackupForm::MakeButtonPanel() {
  auto *panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("ButtonPanel"));
  auto *l = new QHBoxLayout(panel);
  l->setContentsMargins(0, 0, 0, 0);
  auto *newBtn =
      MakeIconButton(panel, "NewTaskBtn", _("New"), "doc-open", _("Create a new backup task"));
  auto *open = MakeIconButton(panel, "LoadTaskBtn", _("Open"), "doc-open", _("Open backup task"));
  auto *save =
      MakeIconButton(panel, "sbSaveTask", _("Save"), "doc-save-zip", _("Save backup task"));
  auto *saveAs = MakeIconButton(panel, "sbSaveTaskAs", _("Save as"), "doc-save-zip",
                                _("Save backup task with a new name"));
  auto *recent = new QToolButton(panel);
  recent->setObjectName(QStringLiteral("LoadListBtn"));
  recent->setArrowType(Qt::DownArrow);
  recent->setToolTip(_("Recently-opened tasks"));
  FFilesMenu = new QMenu(recent);
  FFilesMenu->setObjectName(QStringLiteral("pmFiles"));
  // The list of recent tasks is filled each time it opens, so it needs no update when FTaskList
  // changes.
  connect(FFilesMenu, &QMenu::aboutToShow, this, [this] { FillTaskListMenu(FFilesMenu); });
  // The list opens where the mouse is, as the other pop-up menus of the window.
  connect(recent, &QAbstractButton::clicked, this, [this] { FFilesMenu->popup(QCursor::pos()); });
  for (QAbstractButton *b :
       std::initializer_list<QAbstractButton *>{newBtn, open, recent, save, saveAs})
    l->addWidget(b);
  l->addStretch();
  auto *link =
      MakeIconButton(panel, "sbDesktop", _("Shortcut"), "desktop", _("Create Desktop shortcut"));
  auto *sched = MakeIconButton(panel, "sbAuto", _("Time schedule"), "refresh",
                               _("Configure backup time schedules"));
  auto *timer = MakeIconButton(panel, "sbScheduler", _("Scheduled task"), "computer",
                               _("Add task to the system's scheduler"));
  auto *log = MakeIconButton(panel, "ProtBtn", _("Show log"), "doc-view", _("Show log file"));
  for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{link, sched, timer, log})
    l->addWidget(b);
  connect(log, &QAbstractButton::clicked, this, &TBackupForm::ProtViewClick);
  connect(link, &QAbstractButton::clicked, this, [this] {
    if (SavedForSchedule())
      CreateShortcut(FModel.TaskFile());
  });
  connect(sched, &QAbstractButton::clicked, this, &TBackupForm::TimeScheduleClick);
  connect(timer, &QAbstractButton::clicked, this, &TBackupForm::SystemScheduleClick);
  connect(newBtn, &QAbstractButton::clicked, this, &TBackupForm::NewTaskClick);
  connect(open, &QAbstractButton::clicked, this, &TBackupForm::OpenTaskClick);
  connect(save, &QAbstractButton::clicked, this, [this] { SaveTask(false); });
  connect(saveAs, &QAbstractButton::clicked, this, [this] { SaveTask(true); });
  return panel;
}

// The tests run from left to right: without a schedules link nothing happens, then the task must
// stand in a file, and only then does the schedule dialog open. When that returns true the window
// closes through accept(), which does not pass the questions in reject().
void TBackupForm::TimeScheduleClick() {
  if (FLinks.Schedules && SavedForSchedule() && FLinks.Schedules->TimeSchedule(FModel.TaskFile()))
    accept();
}

void TBackupForm::SystemScheduleClick() {
  if (FLinks.Scheduler && SavedForSchedule())
    FLinks.Scheduler->SystemSchedule(FModel.TaskFile());
}

void TBackupForm::AddShortcutItems(QMenu *links) {
  links->addAction(_("for current task ..."), this, [this] {
    if (SavedForSchedule())
      CreateShortcut(FModel.TaskFile());
  });
  links->addAction(_("for several tasks ..."), this, &TBackupForm::SeveralTasksClick);
}

void TBackupForm::AddHelpItems(QMenu *help) {
  help->addAction(_("Data backups"), this, [this] { ShowHelpTopic(HelpTopic(), Interaction()); });
  help->addAction(_("Overview"), this,
                  [] { ShowHelpTopic(QStringLiteral("kl-task.html"), Interaction()); });
  help->addAction(_("License"), this,
                  [] { ShowHelpTopic(QStringLiteral("kl-info.html#license"), Interaction()); });
  help->addSeparator();
  help->addAction(_("Version"), this, [this] {
    InfoDialogAt(mapToGlobal(rect().center()),
                 GetProgramTitleText() + u'\n' + ProgramContext().ProgramVersionInfo.Comments);
  });
  help->addAction(_("References"), this, [this] {
    InfoDialogAt(mapToGlobal(rect().center()),
                 _("Kelbrin Backup is built with Qt, zlib, OpenSSL (AES, TLS and hashes) and "
                   "PCRE2 (regular expressions)."));
  });
  help->addAction(_("Changes"), this, &TBackupForm::ShowChangelog)
      ->setObjectName(QStringLiteral("itmChangelog"));
  help->addAction(_("Homepage"), this, [] { ShowHelpTopic(QString(), Interaction()); });
}

// Builds the window's menu once. Entries whose state depends on the task or on the links are
// enabled or disabled in aboutToShow, just before their submenu is seen, so other code need not
// keep them up to date.
QMenu *TBackupForm::MakeMainMenu() {
  auto *menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("pmMain"));
  QMenu *task = menu->addMenu(_("Backup task"));
  task->setObjectName(QStringLiteral("itmTask"));
  // Sets the object name and returns the same action, so that an entry can be added, named and
  // kept in one expression.
  const auto named = [](QAction *action, const char *name) {
    action->setObjectName(QLatin1String(name));
    return action;
  };
  named(task->addAction(_("New ..."), this, &TBackupForm::NewTaskClick), "NewTaskItem");
  named(task->addAction(_("New for Thunderbird ..."), this, [this] { (void)NewTbTaskClick(); }),
        "itmTbTask");
  named(task->addAction(_("Open ..."), this, &TBackupForm::OpenTaskClick), "OpenTaskItem");
  named(
      task->addAction(_("Open from task directory ..."), this, &TBackupForm::OpenDefaultItemClick),
      "OpenDefaultItem");
  // This submenu is a second view of the recent tasks. It shares FillTaskListMenu with the
  // button's pop-up, so both show the same entries in the same order.
  QMenu *recent = task->addMenu(_("Recently-opened tasks"));
  recent->setObjectName(QStringLiteral("itmTasks"));
  connect(recent, &QMenu::aboutToShow, this, [this, recent] { FillTaskListMenu(recent); });
  task->addSeparator();
  QAction *save =
      named(task->addAction(_("Save"), this, [this] { SaveTask(false); }), "SaveTaskItem");
  named(task->addAction(_("Save as ..."), this, [this] { SaveTask(true); }), "SaveTaskAsItem");
  connect(task, &QMenu::aboutToShow, this,
          [this, save] { save->setEnabled(FModel.Task.EditStatus != esSaved); });
  task->addSeparator();
  named(task->addAction(_("Reset count ..."), this, &TBackupForm::ResetCountItemClick),
        "ResetCountItem");
  named(task->addAction(_("Import ..."), this, &TBackupForm::ImportItemClick), "ImportItem");
  named(task->addAction(_("Export ..."), this, &TBackupForm::ExportItemClick), "ExportItem");
  QMenu *logs = menu->addMenu(_("Logs"));
  logs->setObjectName(QStringLiteral("itmLogs"));
  QMenu *current = logs->addMenu(_("Current log"));
  named(current->addAction(_("Show ..."), this, &TBackupForm::ProtViewClick), "ProtViewItem");
  named(current->addAction(_("Delete ..."), this, &TBackupForm::ProtDelClick), "ProtDelItem");
  named(logs->addAction(_("Show other ..."), this, &TBackupForm::ViewLogFileItemClick),
        "ViewLogFileItem");
  QMenu *actions = menu->addMenu(_("&Actions"));
  actions->setObjectName(QStringLiteral("itmActions"));
  named(actions->addAction(_("&Start backup"), this, [this] { (void)StartBackup(false); }),
        "itmStartBackup");
  named(actions->addAction(_("Si&mulate backup ..."), this, [this] { (void)StartBackup(true); }),
        "itmSimBackup");
  actions->addSeparator();
  actions->addAction(_("Verify backup ..."), this, &TBackupForm::VerifyBackupClick);
  QMenu *links = actions->addMenu(_("Create Desktop shortcut"));
  AddShortcutItems(links);
  actions->addSeparator();
  named(actions->addAction(_("Update view"), this,
                           [this] {
                             // The directories page is brought to the front first, so the user
                             // sees the view that is being refreshed.
                             FMain->setCurrentIndex(mpDirectories);
                             FDirs->UpdateView();
                           }),
        "UpdateItem");
  named(actions->addAction(_("Set default window size"), this, &TBackupForm::SetDefaultSize),
        "DefaultsizeItem");
  actions->addSeparator();
  QAction *sched =
      actions->addAction(_("Time schedule ..."), this, &TBackupForm::TimeScheduleClick);
  QAction *add =
      actions->addAction(_("Add current backup task"), this, &TBackupForm::SystemScheduleClick);
  QAction *edit = actions->addAction(_("Edit scheduled task"), this, [this] {
    if (FLinks.Scheduler)
      FLinks.Scheduler->EditScheduledTask(QuoteIfContains(FModel.TaskFile(), {u' ', u','}));
  });
  edit->setObjectName(QStringLiteral("itmEditSched"));
  // All three entries need a task file. Adding a task also needs a scheduler that can be reached,
  // which is the case when SchedulerUnavailable returns an empty text; otherwise that text is the
  // reason.
  connect(actions, &QMenu::aboutToShow, this, [this, sched, add, edit] {
    const bool hasFile = !FModel.TaskFile().isEmpty();
    TTaskSchedulerLink *scheduler = FLinks.Scheduler;
    sched->setEnabled(FLinks.Schedules && hasFile);
    add->setEnabled(scheduler && hasFile && scheduler->SchedulerUnavailable().isEmpty());
    edit->setEnabled(scheduler && hasFile);
  });
  QMenu *help = menu->addMenu(_("Help"));
  help->setObjectName(QStringLiteral("itmMainHelp"));
  AddHelpItems(help);
  return menu;
}

// Rebuilds the menu from FTaskList. Each handler holds its own copy of the name and not the index,
// because opening a task or dropping an entry can change the list after the menu was filled.
void TBackupForm::FillTaskListMenu(QMenu *menu) {
  menu->clear();
  for (int i = 0; i < FTaskList.Count(); ++i) {
    const QString name = FTaskList.Strings(i);
    menu->addAction(HistoryMenuCaption(i, name, false), this,
                    [this, name] { LoadFromListClick(name); });
  }
  // An empty list shows one disabled entry, so that the menu still opens and tells why there is
  // nothing to choose.
  if (FTaskList.IsEmpty())
    menu->addAction(_("(none)"))->setEnabled(false);
}

void TBackupForm::AddToTaskList(const QString &file) {
  if (!file.isEmpty())
    AddTaskHistory(FTaskList, file);
}

// Turns the history entry into a full file name. A file that is no longer there is reported and
// its entry dropped before AskSaveChanges, so the user is not asked to save for a task that cannot
// be opened.
void TBackupForm::LoadFromListClick(const QString &name) {
  const QString file = ExpandTaskFileName(name, QString::fromLatin1(BackupTaskExt));
  if (!QFileInfo(file).isFile()) {
    ErrorDialog(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file}));
    FTaskList.RemString(name);
    return;
  }
  if (AskSaveChanges())
    InitTask(file);
}

void TBackupForm::ShowChangelog() {
  const QString file = GetProgramDataFile(QStringLiteral("changelog-e.txt"));
  if (!QFileInfo(file).isFile()) {
    ErrorDialog(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file}));
    return;
  }
  TShowTextRequest request;
  request.Title = GetWindowCaption(_("Show log file"), file);
  request.FileName = file;
  request.Kind = stShow;
  request.Buttons = {sbPrint, sbSearch, sbFont};
  ShowTextFile(request, mapToGlobal(rect().center()), Interaction());
}

// Returns true once the new task file is written and handed to InitTask, and false when a step is
// cancelled or fails. The task in the window stays until the end, so cancelling a dialog on the
// way leaves it loaded.
bool TBackupForm::NewTbTaskClick(const QString &proposedName) {
  if (!AskSaveChanges())
    return false;
  // A root set in MailProfilesRoot takes precedence, and the mail program's folder is searched for
  // only when it is empty.
  const QString root = MailProfilesRoot.isEmpty() ? FindMailClientRoot() : MailProfilesRoot;
  TProfileList profiles;
  if (!profiles.ReadUserProfiles(AddPathDelimiter(root)) || profiles.Count() == 0) {
    ErrorDialog(_("No Thunderbird profiles found!"));
    return false;
  }
  QString profile = profiles.DefaultProfile();
  // With one profile there is nothing to choose, so the user is only told its name. With several
  // the dialog starts on the default profile and changes the variable passed to it.
  if (profiles.Count() == 1) {
    InfoDialogAt(mapToGlobal(rect().center()),
                 SafeFormat(_("Single Thunderbird profile \"%s\" found!"),
                            {profiles.GetProfileName(profile)}));
  } else {
    TSelectProfileDialog dialog(this);
    if (!dialog.Execute(QPoint(-1, -1), profiles, profile))
      return false;
  }
  const QString folder = profiles.GetFullPath(profile);
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The picker starts near the current destination. The part from the first placeholder on is cut
  // off, since it names no real folder, and the documents folder serves as fallback.
  QString dest = FindExistingDir(CutAtPlaceholder(FModel.Task.Settings.Destination), documents);
  if (!FDialogs->PickFolder(_("Select destination directory"), dest) || dest.isEmpty())
    return false;
  // The task is named after the suite's mail-profile program.
  QString name = proposedName;
  // The name comes from the caller, else from the loaded task, else from a fixed default. It gets
  // the task extension if it has no suffix.
  if (name.isEmpty())
    name = FModel.TaskFile().isEmpty() ? QStringLiteral("KlMail-Backup") : FModel.TaskFile();
  if (QFileInfo(name).suffix().isEmpty())
    name += u'.' + QString::fromLatin1(BackupTaskExt);
  // filePath joins a plain name to the task folder but returns an absolute name unchanged. A
  // proposal taken from the loaded task file therefore keeps its own folder.
  const QString proposal = QDir(TaskFolder()).filePath(name);
  const QString file = ChooseTaskSaveName(_("Save backup task"), proposal);
  if (file.isEmpty())
    return false;
  QString error;
  if (!SaveMailProfileTask(folder, root, dest, FModel.Task.Settings.DriveId, file, error)) {
    ErrorDialog(SafeFormat(_("Error saving task \"%s\"!"), {file}) + u'\n' + error);
    return false;
  }
  InitTask(file);
  return true;
}

// Chooses the help topic from what the user is working on. The settings and options pages come
// first, then the selection tabs if they have the focus, and last the kind of destination, where a
// medium with a server address leads to the FTP section.
QString TBackupForm::HelpTopic() const {
  const QWidget *page = FMain->currentWidget();
  if (page && page->objectName() == QLatin1String("tsSettings"))
    return QStringLiteral("kl-settings.html");
  if (page && page->objectName() == QLatin1String("tsOptions"))
    return QStringLiteral("kl-options.html");
  if (const QTabWidget *selection = FDirs->Selection(); selection->hasFocus()) {
    static const char *const topics[] = {"kl-selections.html#subdir", "kl-selections.html#filesel",
                                         "kl-selections.html#types"};
    // The topics stand in the order of the selection tabs. The range test covers an index of -1,
    // which Qt returns when there is no current tab, as well as tabs without a topic of their own.
    const int i = selection->currentIndex();
    if (i >= 0 && i < 3)
      return QString::fromLatin1(topics[i]);
  }
  return MediumTraits(FModel.Task.Settings.Medium).ServerAddress
             ? QStringLiteral("kl-task.html#ftp")
             : QStringLiteral("kl-task.html#budialog");
}

// ---- Verification and desktop shortcuts --------------------------------------------

TVerifyTarget TBackupForm::VerifyTarget() const {
  const TTaskSettings &s = FModel.Task.Settings;
  TVerifyInput in;
  in.DestMode = s.DestMode;
  in.Destination = s.Destination;
  in.FirstSource = FModel.Count() > 0 ? FModel.Dir(0).SPath : QString();
  in.ZipPattern = s.ZipName;
  in.DriveId = s.DriveId;
  in.SourceVolume = FModel.CommonSourceVolume();
  in.BackupCount = s.BackupCount;
  in.ZipName = SetExt(ExpandDestPlaceholders(s.ZipName, in.SourceVolume, s.BackupCount),
                      QStringLiteral("zip"), 0);
  in.DocumentsDir = GetPersonalFolder();
  return VerifyTargetOf(in);
}

// Builds a verification job from the settings now in the window, saved or not. For a server medium
// the job gets the connection data, otherwise the source folder. The dialog works on this job and
// is given the status of a new one.
void TBackupForm::VerifyBackupClick() {
  const TTaskSettings &s = FModel.Task.Settings;
  const TVerifyTarget target = VerifyTarget();
  TVerifyJob job = NewVerifyJob();
  job.Medium = s.Medium;
  if (MediumTraits(s.Medium).ServerAddress)
    job.Ftp = s.FtpPar;
  else
    job.Source = target.Source;
  job.ZipBase = target.Base;
  // The two modes with one archive for each folder are tested first, so they get their own verify
  // mode whatever IsZipDestMode says about them. Other archive modes count as one archive, and the
  // rest as plain files.
  job.VerifyMode = s.DestMode == dsmZipDir || s.DestMode == dsmZipOrg ? vmZipPerFolder
                   : IsZipDestMode(s.DestMode)                        ? vmZipArchive
                                                                      : vmFiles;
  // An empty destination folder sets Origin, so the dialog is told this case separately and need
  // not judge it by the empty name.
  job.Origin = target.Dest.isEmpty();
  job.DestDir = target.Dest;
  job.DriveId = s.DriveId;
  job.UnCompress = s.Compress;
  TVerifyDialog dialog(this);
  dialog.SetJob(job);
  dialog.SetEditStatus(esNew);
  dialog.exec();
}

// Asks about replacing an existing link before anything is written, with "No" as the preset
// answer. Both the argument file and the link report success as 0, and any other code ends the
// work with its system text.
bool TBackupForm::WriteShortcut(const TShortcutPlan &plan, const QString &name,
                                const QString &description, bool runAs) {
  if (QFileInfo::exists(ShellLinkFileName(plan.LinkFile)) &&
      !ConfirmDialog(_("Replace existing desktop shortcut \"%1\"?").arg(name), mbNo))
    return false;
  // A plan with an argument file has it written before the link, so a failure here leaves no new
  // link that points to arguments that do not exist. The lines are joined with line feeds and end
  // with one: "a" and "b" become "a\nb\n".
  if (!plan.ArgFile.isEmpty()) {
    const int code =
        WriteFileAtomically(plan.ArgFile, (plan.ArgLines.join(u'\n') + u'\n').toUtf8());
    if (code != 0) {
      ErrorDialog(_("Error creating desktop shortcut!") + u'\n' + GetSystemErrorText(code));
      return false;
    }
  }
  const QString program = GetProgramFileName();
  const qint32 result =
      CreateShellLink(plan.LinkFile, program, plan.Arguments, TaskFolder(), description, runAs);
  if (result != 0) {
    ErrorDialog(_("Error creating desktop shortcut!") + u'\n' + GetSystemErrorText(result));
    return false;
  }
  RefreshDesktop();
  Interaction().MessageDialog(SafeFormat(_("Desktop shortcut \"%s\" created."), {name}),
                              mtInformation, ProgramContext().StatusWaitTime);
  return true;
}

// The folder given by SetTaskFolder wins over the program's own one. Handlers should ask here and
// not read FTaskFolder, which may be empty.
QString TBackupForm::TaskFolder() const {
  return FTaskFolder.isEmpty() ? ProgramContext().TaskFolder : FTaskFolder;
}

// Looks up the schedule entries of the task and hands them to the overload below. Without a
// schedules link the dialog is given an empty text.
bool TBackupForm::CreateShortcut(const QString &taskFile) {
  if (taskFile.isEmpty())
    return false;
  return CreateShortcut(taskFile,
                        FLinks.Schedules ? FLinks.Schedules->ScheduleEntries(taskFile) : QString());
}

// Proposes a name and a description from the task file and lets the dialog change them in place.
// Cancelling or clearing the name ends the call before any file is touched. The number of the
// automatic backup starts at -1 and goes into the plan as the dialog leaves it.
bool TBackupForm::CreateShortcut(const QString &taskFile, const QString &scheduleEntries) {
  if (taskFile.isEmpty())
    return false;
  QString name = ShortcutNameOf(taskFile), description = ShortcutDescriptionOf(taskFile);
  QString options;
  bool runAs = false;
  int autoTask = -1;
  if (!FDialogs->EditShortcut(this, _("Create Desktop shortcut to start backups"),
                              u'"' + taskFile + u'"', scheduleEntries, name, description, options,
                              runAs, autoTask) ||
      name.isEmpty())
    return false;
  const TShortcutPlan plan =
      TaskShortcutPlan(GetDesktopFolder(), name, taskFile, autoTask, options);
  return WriteShortcut(plan, name, description, runAs);
}

// Works like CreateShortcut but for a list of tasks. The dialog gets no schedule entries, and the
// plan takes the task list instead of an automatic backup number. Copies of name and description
// are used because the dialog edits them.
bool TBackupForm::CreateMultiShortcut(const QString &name, const QString &description,
                                      const QString &taskNames) {
  QString n = name, d = description, options;
  bool runAs = false;
  int autoTask = -1;
  if (!FDialogs->EditShortcut(this, _("Create Desktop shortcut to start backups"), taskNames,
                              QString(), n, d, options, runAs, autoTask) ||
      n.isEmpty())
    return false;
  const TShortcutPlan plan =
      MultiShortcutPlan(GetDesktopFolder(), TaskFolder(), n, taskNames, options);
  return WriteShortcut(plan, n, d, runAs);
}

void TBackupForm::SeveralTasksClick() {
  const QStringList files =
      QFileDialog::getOpenFileNames(this, _("Select one or more backup tasks for desktop shortcut"),
                                    TaskFolder(), _("Backup tasks (*.buj);;all (*)"));
  if (files.isEmpty())
    return;
  QString tasks, name, description;
  SeveralTasksShortcut(files, tasks, name, description);
  CreateMultiShortcut(name, description, tasks);
}

// ---- The task ----------------------------------------------------------------------

bool TBackupForm::InitTask(const QString &taskFile, int pageIndex) {
  // Scans still working on the folders of the previous task are stopped before the model changes
  // under them.
  FDirs->StopScans();
  // The comma expression creates the new task and then yields false, so both cases fit into one
  // initialisation.
  const bool loaded =
      taskFile.isEmpty() ? (FModel.NewTask(), false) : FModel.Load(taskFile, Interaction());
  // The error box appears only for a file that exists and left an error text. A file that cannot
  // be found gives no message here, and the caller sees the false result.
  if (!taskFile.isEmpty() && !loaded && !FModel.LastError().isEmpty() &&
      QFileInfo(taskFile).exists())
    ErrorDialog(FModel.LastError());
  FSaved = false;
  if (loaded)
    AddToTaskList(taskFile);
  FLastLogFile = FModel.LogFile();
  ShowTask();
  // The page index is forced into the range of the tabs: with three tabs, 7 becomes 2 and -1
  // becomes 0.
  FMain->setCurrentIndex(std::clamp(pageIndex, 0, FMain->count() - 1));
  FDirs->ShowSelectionPage(TDirectoriesPage::spSubDir);
  FDirs->ScanSourceDirs(false);
  return loaded;
}

void TBackupForm::ShowTask() {
  FDestPanel->ShowDestination();
  FDirs->ShowEntries();
  ShowCaption();
}

void TBackupForm::SetDestination(const QString &destination) {
  FDestPanel->SetDestination(destination);
}

// Receives TotalsChanged from the directories page. The caption is refreshed along with the
// totals, because the same edits can change both.
void TBackupForm::ShowTotals() {
  FTotals->setText(_("Total:") + u' ' + FModel.TotalsText());
  ShowCaption();
}

void TBackupForm::ShowCaption() {
  FCaption->setText(FModel.CaptionText());
  FCaption->setToolTip(FModel.CaptionHint());
}

// Puts a page in the place of the placeholder with the same object name, at the same tab index, or
// appends it when there is none.
void TBackupForm::AddMainPage(QWidget *page, const QString &caption) {
  for (auto it = FPlaceholders.begin(); it != FPlaceholders.end(); ++it) {
    if ((*it)->objectName() == page->objectName()) {
      const int index = FMain->indexOf(*it);
      // removeTab takes the page out of the tabs without deleting it, so the placeholder is
      // deleted separately.
      FMain->removeTab(index);
      FMain->insertTab(index, page, caption);
      (*it)->deleteLater();
      // Erasing makes the iterator invalid, so the function returns at once and does not go on
      // with the loop.
      FPlaceholders.erase(it);
      return;
    }
  }
  FMain->addTab(page, caption);
}

// Decides which way a save goes. An explicit "save as", a task without a file and a read-only file
// all need a name from SaveTaskAs; the rest overwrites the current file. A result of false means
// that nothing was saved, and AskSaveChanges passes it on so that closing or loading stops.
bool TBackupForm::SaveTask(bool askName) {
  // Options that delete files are confirmed before any save.
  for (const QString &warning :
       RiskyOptionWarnings(FModel.Task, _("Do you really want to save this task?")))
    if (!Interaction().ConfirmDialog(warning, false))
      return false;
  const QString file = FModel.TaskFile();
  if (askName)
    return SaveTaskAs(true);
  // A task without a file goes to SaveTaskAs without the question about the fixed password, which
  // is asked when an explicit "save as" or a read-only file leads there.
  if (file.isEmpty())
    return SaveTaskAs(false);
  const QFileInfo info(file);
  if (info.exists() && !info.isWritable()) {
    Interaction().MessageDialog(
        _("The loaded task file is read only, save task using another name!"), mtInformation);
    return SaveTaskAs(true);
  }
  return SaveCurrentTask();
}

// Overwrites the current file, after asking for the password if the task has one. A cancelled
// question ends with the same message as a wrong password, and the file stays untouched.
bool TBackupForm::SaveCurrentTask() {
  if (FModel.HasTaskPassword()) {
    QByteArray typed;
    const int answer = Interaction().AskPassword(
        _("Save current task"),
        SafeFormat(_("To overwrite the task file:\r\n%s\r\nrequires a password!"),
                   {FModel.TaskFile()}),
        false, typed);
    if (answer != mrOk || typed != FModel.Task.Settings.TaskPwd) {
      Interaction().MessageDialog(_("Unauthorized attempt to overwrite the taskfile!"), mtError);
      return false;
    }
  }
  return WriteTask(FModel.TaskFile(), false);
}

// ChooseSaveName does the asking and calls back for the picker, so this window's dialogs and its
// Interaction are used. An empty result means cancelled, and callers test for that.
QString TBackupForm::ChooseTaskSaveName(const QString &title, const QString &proposal) {
  return ChooseSaveName(
      [&](const QString &offered) { return FDialogs->PickSaveName(this, title, offered); },
      proposal, QString::fromLatin1(BackupTaskExt), Interaction());
}

// The folder of the loaded task, if it still exists, else the task folder. The test for an empty
// file name is needed because the absolute path of an empty name is the current directory, which
// would pass as an existing folder.
QString TBackupForm::StartFolder() const {
  const QString folder = QFileInfo(FModel.TaskFile()).absolutePath();
  return !FModel.TaskFile().isEmpty() && QFileInfo(folder).isDir() ? folder : TaskFolder();
}

// Asks for everything first and writes afterwards. The answer about the fixed password is
// collected before the file name but applied after it, so cancelling the name leaves the password
// as it was.
bool TBackupForm::SaveTaskAs(bool askFixedPassword) {
  const int use = askFixedPassword ? AskFixedPasswordUse() : 0;
  if (use < 0)
    return false;
  const QString current = FModel.TaskFile();
  const QString proposal =
      current.isEmpty() ? StartFolder() : JoinPath(StartFolder(), QFileInfo(current).fileName());
  const QString file = ChooseTaskSaveName(_("Save current task"), proposal);
  if (file.isEmpty())
    return false;
  if (!ApplyFixedPasswordUse(use))
    return false;
  // The same file (file names are case-sensitive here) is an overwrite.
  if (!current.isEmpty() && QFileInfo(file) == QFileInfo(current))
    return SaveCurrentTask();
  // The automatic backups of the old file may follow to the new one (once
  // it is written).
  QList<int> follow;
  if (!current.isEmpty() && FLinks.Schedules) {
    const QList<int> numbers = FLinks.Schedules->SchedulesOfTask(current);
    QStringList texts;
    // The numbers are only joined for the question: schedules 1 and 3 are shown as "1,3".
    for (const int n : numbers)
      texts << QString::number(n);
    const QDir folder(TaskFolder());
    // The answer is only remembered in follow at this point. The schedules move after WriteTask
    // succeeds, so a failed save leaves them on the old file.
    if (!numbers.isEmpty() &&
        Interaction().ConfirmDialog(
            SafeFormat(
                _("The task \"%s\" is used for automatic backup %s.\r\nDo you want to replace it "
                  "by the new task \"%s\"?"),
                {folder.relativeFilePath(current), texts.join(u','),
                 folder.relativeFilePath(file)}),
            false))
      follow = numbers;
  }
  if (!WriteTask(file, true))
    return false;
  if (!follow.isEmpty())
    FLinks.Schedules->MoveSchedules(follow, file);
  return true;
}

// The one place where this window writes its own task. After a success the recent list, the log
// file name and the caption follow the file, as its name may have changed; after a failure none of
// them is touched.
bool TBackupForm::WriteTask(const QString &file, bool asNew) {
  if (!(asNew ? FModel.SaveAsNew(file) : FModel.Save(file))) {
    ErrorDialog(SafeFormat(_("The task could not be saved to \"%s\":"), {file}) + u'\n' +
                FModel.LastError());
    return false;
  }
  FSaved = true;
  AddToTaskList(file);
  FLastLogFile = FModel.LogFile();
  ShowCaption();
  return true;
}

// Returns the index of the chosen answer: 0 to retain, 1 to edit and 2 to clear the password.
// Without a fixed password there is nothing to ask and the result is 0. SaveTaskAs treats a
// negative result as cancelled.
int TBackupForm::AskFixedPasswordUse() {
  const TTaskSettings &s = FModel.Task.Settings;
  if (!s.FixPwd || s.CryptPwd.isEmpty())
    return 0;
  return Interaction().SelectDialog(
      _("Backup task") + QStringLiteral(": ") + QFileInfo(FModel.TaskFile()).fileName(),
      _("This task is using a fixed password for encryption!\r\nHow should the password be "
        "processed?"),
      mtConfirmation, {_("Retain"), _("Edit"), _("Clear")}, 0);
}

// Carries out the answer from AskFixedPasswordUse on the task in the window. It returns false only
// when the entry of a new password is cancelled, and then nothing has changed. Clearing also
// switches off FixPwd, so the flag does not stand without a password.
bool TBackupForm::ApplyFixedPasswordUse(int use) {
  TTaskSettings &s = FModel.Task.Settings;
  if (use == 1) {
    QByteArray password;
    if (!Interaction().InputNewPassword(_("File encryption"), password,
                                        ProgramContext().ProgSettings.OtherSettings.MinPwdLength))
      return false;
    s.CryptPwd = password;
    FModel.SetChanged();
  } else if (use == 2) {
    s.CryptPwd.clear();
    s.FixPwd = false;
    FModel.SetChanged();
  }
  return true;
}

void TBackupForm::OpenDefaultItemClick() {
  SelectAndOpenTask(TaskFolder());
}

// Unsaved edits are dealt with before the picker opens. Cancelling the picker afterwards leaves
// the current task in place.
void TBackupForm::SelectAndOpenTask(const QString &folder) {
  if (!AskSaveChanges())
    return;
  const QString file = FDialogs->PickOpenName(this, _("Select backup task"), folder);
  if (!file.isEmpty())
    InitTask(file);
}

void TBackupForm::ResetCountItemClick() {
  if (Interaction().ConfirmDialog(_("Reset backup version count?"), false))
    FModel.Task.Settings.BackupCount = 1;
}

// Takes folders from another task into this one. The other file goes to the recent list, but the
// window keeps its own file name. The list is filled again before the scan starts, so the scan
// finds the new lines on show.
void TBackupForm::ImportItemClick() {
  const QString file =
      FDialogs->PickOpenName(this, _("Import directories from other task"), StartFolder());
  if (file.isEmpty())
    return;
  if (!FModel.ImportDirs(file, Interaction())) {
    ErrorDialog(FModel.LastError());
    return;
  }
  AddToTaskList(file);
  FDirs->FillDirList();
  FDirs->ScanSourceDirs(false);
}

// Writes the selected folders into a new task file. The entries are made in the order of the
// model's lines, so an entry's position is also its line number; this relies on the dialog keeping
// that order.
void TBackupForm::ExportItemClick() {
  QList<TFlaggedEntry> entries;
  for (int i = 0; i < FModel.Count(); ++i)
    entries.append({FDirs->LineText(i), 0});
  auto *start = findChild<QWidget *>(QStringLiteral("AddBtn"));
  if (!FDialogs->SelectExportDirs(start ? start->mapToGlobal(start->rect().bottomLeft())
                                        : mapToGlobal(rect().center()),
                                  entries))
    return;
  std::vector<int> lines;
  for (int i = 0; i < entries.size(); ++i)
    if (entries[i].Flags & 1)
      lines.push_back(i);
  if (lines.empty()) {
    Interaction().MessageDialog(_("No directories selected!"), mtError);
    return;
  }
  // A closed question counts as "Retain" here.
  const int use = std::max(AskFixedPasswordUse(), 0);
  const QString target =
      ChooseTaskSaveName(_("Save as new task for selected directories"), StartFolder());
  if (target.isEmpty() || !ApplyFixedPasswordUse(use))
    return;
  if (!FModel.ExportDirs(target, lines)) {
    ErrorDialog(SafeFormat(_("The task could not be saved to \"%s\":"), {target}) + u'\n' +
                FModel.LastError());
    return;
  }
  ShowCaption();
}

// ---- Logs ------------------------------------------------------------------------------

void TBackupForm::ProtViewClick() {
  TTaskSettings &s = FModel.Task.Settings;
  // The two lowest bits of the mode tell whether the task logs, and both at zero mean off. The
  // line below sets them to 1 and keeps the higher bits, so 8 becomes 9.
  if ((s.TaskProtMode & 3) == 0 &&
      Interaction().ConfirmDialog(_("Logging is disabled for opened task!") +
                                  QStringLiteral("\r\n") + _("Change settings?"))) {
    // The dialog starts from a short log (which stays when it is cancelled).
    s.TaskProtMode = (s.TaskProtMode & ~3) | 1;
    auto *options = findChild<TOptionsPage *>();
    auto *anchor = findChild<QWidget *>(QStringLiteral("sbAuto"));
    const QPoint pos = anchor ? anchor->mapToGlobal(anchor->rect().topRight()) : QPoint(-1, -1);
    bool confirmed = false;
    // The options page edits the settings itself, so that its controls stay in step. Without that
    // page the dialog works on copies, which are written back only when it is confirmed.
    if (options) {
      confirmed = options->EditLogSettings(pos);
    } else {
      int mode = s.TaskProtMode;
      QString name = s.TaskLogName;
      confirmed = ExecuteLogDialog(
          this, pos, MediumTraits(s.Medium).ServerAddress ? lkFtpBackup : lkBackup, mode, name);
      if (confirmed) {
        s.TaskProtMode = mode;
        s.TaskLogName = name;
      }
    }
    if (confirmed) {
      FLastLogFile = FModel.LogFile();
      FModel.SetChanged();
    }
  }
  TTaskLogView view;
  view.AllowEdit = true;
  // A log opened while this window is hidden is shown modally.
  view.Kind = isVisible() ? stShow : stModal;
  view.Choose = [this] { return FDialogs->ChooseLog(this); };
  ShowTaskLog(FLastLogFile, view, Interaction());
}

void TBackupForm::ViewLogFileItemClick() {
  const QString file = FDialogs->ChooseLog(this);
  if (!file.isEmpty())
    (void)ShowLogFile(file, true, isVisible() ? stShow : stModal, Interaction());
}

void TBackupForm::ProtDelClick() {
  FLastLogFile = DeleteTaskLog(FLastLogFile, Interaction());
}

// Guards the actions that refer to a task by its file name. A task that is new or has no file is
// refused without a message. With unsaved edits the user is asked; "No" lets the action go on with
// the file as it was last saved.
bool TBackupForm::SavedForSchedule() {
  if (FModel.Task.EditStatus == esNew || FModel.TaskFile().isEmpty())
    return false;
  return !FModel.IsChanged() || AskSaveChanges();
}

// Returns true when the caller may go on and drop the task in the window. That holds without a
// question if nothing changed or the window is hidden, so code that drives a hidden window is not
// stopped by a box.
bool TBackupForm::AskSaveChanges() {
  if (!isVisible() || !FModel.IsChanged())
    return true;
  const QString question = FModel.TaskFile().isEmpty()
                               ? _("Save new backup task?")
                               : SafeFormat(_("Save changed task to \"%s\"?"), {FModel.TaskFile()});
  // "Yes" is the default: Enter keeps the edits.
  const int answer = ShowMsgDialogEx(mapToGlobal(rect().center()), question, 0, mdtConfirmYesNo,
                                     mbYes, dmActiveForm);
  // If the save fails or is cancelled, the false result stops the caller and the edits stay in the
  // window.
  if (answer == mrYes)
    return SaveTask(false);
  // "No" for a task with a file: the changes stay in the window but no
  // longer count as unsaved.
  if (answer == mrNo && !FModel.TaskFile().isEmpty())
    FModel.Task.EditStatus = esSaved;
  // For any answer but yes or no, such as a closed box, the caller is stopped and the status is
  // unchanged.
  return answer == mrNo;
}

// Handles Close, Escape and the window frame alike. A running backup is tested before the question
// about saving, since the window could not close anyway. The scan is cancelled only once the user
// has agreed to leave, so a cancelled close does not interrupt it.
void TBackupForm::reject() {
  // While a run of the window works, the window stays: the run shows its
  // questions and its end box over it.
  if (RunActive()) {
    Interaction().MessageDialog(_("A backup is running: wait for its end."), mtWarning);
    return;
  }
  if (!AskSaveChanges())
    return;
  FDirs->CancelScan();
  QDialog::reject();
}

// Accepting and rejecting both end here, while the window is still visible and its place can be
// read. A maximized window leaves FPos alone, so the last normal place is kept for the next time.
void TBackupForm::done(int result) {
  if (isVisible()) {
    FMaximized = isMaximized();
    if (!FMaximized)
      SaveFormPos(FPos, this);
  }
  QDialog::done(result);
}

void TBackupForm::closeEvent(QCloseEvent *event) {
  // QDialog's close goes through reject(), which asks.
  QDialog::closeEvent(event);
}

// The settings are copied, not referenced, because NewTaskFromWizard takes the destination and the
// FTP data by reference and InitTask replaces the model's settings in between.
void TBackupForm::NewTaskClick() {
  if (!AskSaveChanges())
    return;
  // The wizard starts from the destination shown.
  const TTaskSettings s = FModel.Task.Settings;
  (void)NewTaskFromWizard(s.Destination, MediumTraits(s.Medium).ServerAddress, s.FtpPar);
}

// Starts a new task and returns the wizard's outcome. woDone with a file loads that file,
// woConfigure gives an empty task to be filled in by hand, and any other outcome leaves the
// window's task as it is. With the wizard switched off the result is woConfigure too, so callers
// need not tell the cases apart.
int TBackupForm::NewTaskFromWizard(const QString &destination, bool ftp, const TFtpParams &ftpPar) {
  // Without the preference (or the wizard) an empty new task.
  if (!ProgramContext().ProgSettings.OtherSettings.UseWizard) {
    InitTask(QString());
    if (!destination.isEmpty())
      SetDestination(destination);
    return TWizardDialog::woConfigure;
  }
  TWizardRun run;
  run.TaskFolder = TaskFolder();
  run.Destination = destination;
  run.Ftp = ftp;
  run.FtpPar = ftpPar;
  run.Schedules = FLinks.Schedules;
  const int outcome = FDialogs->RunWizard(this, run);
  if (outcome == TWizardDialog::woDone && !run.TaskFile.isEmpty()) {
    InitTask(run.TaskFile);
    FSaved = true;
    // The automatic start goes to the program's schedules.
    if (run.Schedule.AutoNr >= 0 && FLinks.Schedules)
      FLinks.Schedules->SetSchedule(run.Schedule, run.TaskFile);
    FModel.Task.EditStatus = esNew;
  } else if (outcome == TWizardDialog::woConfigure) {
    InitTask(QString());
    if (!destination.isEmpty())
      SetDestination(destination);
  }
  return outcome;
}

void TBackupForm::OpenTaskClick() {
  SelectAndOpenTask(StartFolder());
}

// Restores lists, fields and the window's place from the settings file. The place is only stored
// here and applied by showEvent, when the layout exists. If reading fails the type lists are
// emptied, while values read up to then remain.
void TBackupForm::LoadFromIni(const QString &iniName) {
  std::vector<TTypeListPreset> typeLists;
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(iniName);
    typeLists = ReadTypeListPresets(ini);
    QLineEdit *folder = FTools->FolderField();
    folder->setText(
        ini.ReadString(QStringLiteral("Backup"), QStringLiteral("LastDir"), folder->text()));
    FDestPanel->LoadHistory(ini);
    FTaskList.LoadFromIni(ini, QStringLiteral("RecentBuTasks"));
    const QString mw = QStringLiteral("MainWindow");
    // Without this section FPosLoaded stays false, and the window keeps its designed size when it
    // is first shown.
    if (ini.SectionExists(mw)) {
      const auto key = [](const char *k) { return QString::fromLatin1(k); };
      // Positions are kept twice, plain and with the prefix "Mult". The horizontal one falls back
      // from MultLeft to DualMonPos and then to Left; the vertical one falls back from MultTop to
      // Top.
      FPos.xprim = ini.ReadInteger(mw, key("Left"), 50);
      FPos.xmult =
          ini.ReadInteger(mw, key("MultLeft"), ini.ReadInteger(mw, key("DualMonPos"), FPos.xprim));
      FPos.yprim = ini.ReadInteger(mw, key("Top"), 50);
      FPos.ymult = ini.ReadInteger(mw, key("MultTop"), FPos.yprim);
      FPos.w = ini.ReadInteger(mw, key("Width"), width());
      FPos.h = ini.ReadInteger(mw, key("Height"), height());
      FPos.dpi = ini.ReadInteger(mw, key("PixelsPerInch"), 96);
      FMaximized = ini.ReadInteger(mw, key("WindowState"), 0) == 2;
      FRightPerMille = PerMilleOf(ini.ReadString(mw, key("AutoWidth"), QString()));
      FSelectionPerMille = PerMilleOf(ini.ReadString(mw, key("SelectionsHeight"), QString()));
      FPosLoaded = true;
    }
  } catch (const EKlError &) {
    typeLists.clear();
  }
  // Called after a failed read as well, so the tools get a defined list, empty in that case. The
  // list is moved and must not be used afterwards.
  FTools->SetTypeLists(std::move(typeLists));
  SetFilterDialogIni(iniName, QStringLiteral("FileFilter"));
  // The folder dialog keeps its history and place in the same file.
  SetShellDirSettings(iniName, QStringLiteral("Directories"));
}

// Writes what LoadFromIni reads, and the two must agree on section and key names. The changes are
// collected in ini and written by UpdateFile at the end; a failure is reported in a box and not
// thrown further.
void TBackupForm::SaveToIni(const QString &iniName) const {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(iniName, false);
    WriteTypeListPresets(ini, FTools->TypeLists());
    const QString folder = FTools->FolderField()->text();
    // A folder that does not exist is not stored, so the last usable one stays in the file.
    if (QFileInfo(folder).isDir())
      ini.WriteString(QStringLiteral("Backup"), QStringLiteral("LastDir"), folder);
    FDestPanel->SaveHistory(ini);
    FTaskList.SaveToIni(ini, QStringLiteral("RecentBuTasks"), true);
    // A window that was never shown has no place of its own, and writing one would overwrite the
    // place saved earlier.
    if (FShownOnce) {
      const QString mw = QStringLiteral("MainWindow");
      const auto key = [](const char *k) { return QString::fromLatin1(k); };
      // The place kept when the window closed (or as it shows now).
      TFormPos pos = FPos;
      // A hidden window relies on what done() recorded when it closed. A visible one is asked
      // directly, and its place is read only if it is not maximized, as the normal size would be
      // lost otherwise.
      const bool maximized = isVisible() ? isMaximized() : FMaximized;
      if (isVisible() && !maximized)
        SaveFormPos(pos, this);
      ini.WriteInteger(mw, key("WindowState"), maximized ? 2 : 0);
      ini.WriteInteger(mw, key("PixelsPerInch"), pos.dpi > 0 ? pos.dpi : WindowPpi(this));
      ini.WriteInteger(mw, key("Left"), pos.xprim);
      // LoadFromIni accepts this key as a fallback for MultLeft, which is written next, so it is
      // not needed any longer.
      ini.DeleteKey(mw, key("DualMonPos"));
      ini.WriteInteger(mw, key("MultLeft"), pos.xmult);
      ini.WriteInteger(mw, key("Top"), pos.yprim);
      ini.WriteInteger(mw, key("MultTop"), pos.ymult);
      // A size that was never recorded is not written, so the width and height in the file are
      // kept.
      if (pos.w > 0 && pos.h > 0) {
        ini.WriteInteger(mw, key("Width"), pos.w - pos.wdiff);
        ini.WriteInteger(mw, key("Height"), pos.h);
      }
      const auto *split = findChild<QSplitter *>(QStringLiteral("spMain"));
      const auto *selections = findChild<QSplitter *>(QStringLiteral("spDirectories"));
      // Splitter positions are stored as a share in thousandths, which holds for other window
      // sizes too. Parts of 600 and 200 pixels give 200 * 1000 / 800 = 250 for the second one,
      // written with the per mille sign. A whole of 0 gives 0 and avoids the division.
      const auto perMille = [](int part, int whole) {
        return QString::number(whole > 0 ? part * 1000 / whole : 0) + QChar(0x2030);
      };
      if (split && split->sizes().size() == 2)
        ini.WriteString(
            mw, key("AutoWidth"),
            perMille(split->sizes().at(1), split->sizes().at(0) + split->sizes().at(1)));
      if (selections && selections->sizes().size() == 2)
        ini.WriteString(mw, key("SelectionsHeight"),
                        perMille(selections->sizes().at(0),
                                 selections->sizes().at(0) + selections->sizes().at(1)));
    }
    ini.UpdateFile();
  } catch (const EKlError &e) {
    ErrorDialog(e.Message());
  }
}

// The cases go from the special to the general: the folder list tells the state of its selected
// line, the tree of subfolders that of its selected node, and other trees have no text. Any other
// control shows its hint. An empty result means that there is nothing to say.
QString TBackupForm::F11Text(const QWidget *focused) const {
  if (!focused)
    return QString();
  if (focused == FDirs->FolderList()) {
    const int line = FDirs->SelectedLine();
    if (line < 0)
      return QString();
    return FModel.Dir(line).Selected ? _("Backup of directory enabled")
                                     : _("Backup of directory disabled");
  }
  if (focused == FDirs->SubDirPage()->Tree())
    return FDirs->SubDirPage()->SelectedStateText();
  if (qobject_cast<const QTreeView *>(focused) || qobject_cast<const QTreeWidget *>(focused))
    return QString();
  return ControlHint(focused);
}

// Reads the number before the per mille sign: "250‰" gives 250. Text that is no number, and values
// outside 1 to 999, give 0, which showEvent takes as not set; so neither side of a splitter can be
// restored to no width.
int TBackupForm::PerMilleOf(const QString &text) {
  bool ok = false;
  const int v = text.section(QChar(0x2030), 0, 0).trimmed().toInt(&ok);
  return ok && v > 0 && v < 1000 ? v : 0;
}

// The buttons that depend on the links are updated at every showing, as the links can be set after
// the window was built. The part after the FShownOnce test runs once, so a window shown again
// keeps the place the user gave it.
void TBackupForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (QWidget *b = findChild<QWidget *>(QStringLiteral("sbAuto")))
    b->setEnabled(FLinks.Schedules != nullptr);
  if (QWidget *b = findChild<QWidget *>(QStringLiteral("sbScheduler"))) {
    // As the main window's: off while the system's scheduler cannot be
    // reached, with the reason as its hint.
    TTaskSchedulerLink *scheduler = FLinks.Scheduler;
    ShowSchedulerButton(b, scheduler ? scheduler->SchedulerUnavailable() : QString(),
                        _("Add task to the system's scheduler"), scheduler != nullptr);
  }
  if (FShownOnce)
    return;
  FShownOnce = true;
  SetShowHintAll(this, ProgramContext().ProgSettings.ViewSettings.ShowToolTips);
  if (!FPosLoaded)
    return;
  // Saved proportions out of range fall back to the designed ones.
  RestoreFormPos(FPos, this);
  if (FMaximized)
    setWindowState(windowState() | Qt::WindowMaximized);
  // Makes the layout take effect now, so that the splitters report sizes that fit the restored
  // window. The shares below are worked out from these sizes.
  layout()->activate();
  if (auto *split = findChild<QSplitter *>(QStringLiteral("spMain")); split && FRightPerMille > 0) {
    const QList<int> sizes = split->sizes();
    const int total = sizes.size() == 2 ? sizes.at(0) + sizes.at(1) : split->width();
    // The stored share belongs to the tools on the right. With a total of 1000 pixels and a share
    // of 250 the tools get 250 and the pages 750.
    const int right = total * FRightPerMille / 1000;
    split->setSizes({total - right, right});
  }
  if (auto *sel = findChild<QSplitter *>(QStringLiteral("spDirectories"));
      sel && FSelectionPerMille > 0) {
    const QList<int> sizes = sel->sizes();
    int total = 0;
    for (int v : sizes)
      total += v;
    // Here the share belongs to the upper part, the opposite of the splitter above, matching what
    // SaveToIni writes from the first size.
    const int top = total * FSelectionPerMille / 1000;
    sel->setSizes({top, total - top});
  }
}

// ---- Drops ----------------------------------------------------------------------------------

void TBackupForm::dragEnterEvent(QDragEnterEvent *event) {
  // Only drags that carry file addresses are accepted; others are left to be refused, so dropEvent
  // is not called for them.
  if (event->mimeData()->hasUrls())
    event->acceptProposedAction();
}

// Takes local files and folders and skips other addresses. The paths are copied into a timer call
// that runs after this event has returned, so the program that started the drag need not wait
// while the folders are added.
void TBackupForm::dropEvent(QDropEvent *event) {
  QStringList paths;
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile())
      paths.append(url.toLocalFile());
  event->acceptProposedAction();
  raise();
  activateWindow();
  QTimer::singleShot(0, this, [this, paths] { FDirs->AddPaths(paths); });
}

void TBackupForm::keyPressEvent(QKeyEvent *event) {
  // The window's own keys come first. What they do not use goes to QDialog, which closes on Escape
  // by way of reject().
  if (FKeys->KeyPressed(event))
    event->accept();
  else
    QDialog::keyPressEvent(event);
}

// ---- "Start backup" and "Simulate backup ..." ---------------------------------
//
// The task as it stands in the window runs in a thread of its own
// (TWindowBackupRun) with a progress window of the task window, so that the
// progress window and the run's questions stay usable while the task window
// is shown modally.

bool TBackupForm::RunActive() const {
  return FRun && FRun->Running();
}

// Starts the backup, or a simulation of it, and returns true as soon as it is under way; the
// result arrives later through the signals. One run at a time is allowed, because host, progress
// window and run object are single members.
bool TBackupForm::StartBackup(bool simulate) {
  if (RunActive()) {
    Interaction().MessageDialog(_("A backup is running: wait for its end."), mtWarning);
    return false;
  }
  // The run saves a new task through the window, which then stands for the
  // saved file; the run goes on with that name.
  TRunHost *host = FLinks.Runs ? FLinks.Runs->ProgramRunHost() : nullptr;
  FRunHost = std::make_unique<TTaskWindowHost>(host, this, [this](TTaskModel &model) {
    if (!SaveTaskAs(false))
      return false;
    // The run works with its own model, so the values that saving has set in the window's task are
    // carried over. Without them the run would go on under the old name and status.
    model.ActTaskName = FModel.Task.ActTaskName;
    model.LoadedTaskName = FModel.Task.LoadedTaskName;
    model.EditStatus = FModel.Task.EditStatus;
    model.Settings.BackupCount = FModel.Task.Settings.BackupCount;
    model.Settings.TaskPwd = FModel.Task.Settings.TaskPwd;
    return true;
  });
  // The progress window is made at the first start and used again for later ones. SetDefaultSize
  // also resets its size once it exists.
  if (!FProgress) {
    FProgress = new TZeigFortschritt(this);
    FProgress->setObjectName(QStringLiteral("ZeigFortschrittTask"));
    PrepareProgressWindow(*FProgress);
  }
  // Each start gets a new run object. Deleting the old one also ends its signal connections, so
  // the handlers below are not called twice.
  delete FRun;
  FRun = new TWindowBackupRun(*FRunHost, FProgress, this);
  // The flag is kept in the window because the Finished handler needs it and is not given the run
  // itself.
  connect(FRun, &TWindowBackupRun::Ended, this, [this](const TBackupRun &run) {
    FStartQuestionsReached = run.StartQuestionsReached();
    RunEnded(run);
  });
  connect(FRun, &TWindowBackupRun::ErrorCounted, this, [this] {
    if (FLinks.Runs)
      FLinks.Runs->RunErrorCounted();
  });
  connect(FRun, &TWindowBackupRun::Finished, this,
          [this](const QString &, TBuResult result, int exitCode) {
            FDestPanel->StartButton()->setEnabled(true);
            // The person saw this start end (its end box, or a question of the
            // start that ended it): the tray's count of failed runs begins anew.
            if (FStartQuestionsReached && FLinks.Runs)
              FLinks.Runs->ClearFailedRuns();
            // The follow-up action is left out for a plain success or error and performed for
            // other results, with the exit code passed along.
            if (result != brOK && result != brError && FLinks.Runs)
              FLinks.Runs->PerformAction(result, exitCode);
          });
  // If the run cannot start, the Start button has not been disabled yet and stays usable. After a
  // successful start it is off until Finished enables it.
  if (!FRun->Start(FModel.Task, simulate))
    return false;
  FDestPanel->StartButton()->setEnabled(false);
  return true;
}

void TBackupForm::RunEnded(const TBackupRun &run) {
  // The statistics the run wrote into the task file (run count, last
  // backup, the folders' counts) stand in the window too, without counting
  // as a change.
  const TEditStatus status = FModel.Task.EditStatus;
  // Storing the results may alter the edit status, so the one noted before is put back: edits not
  // yet saved still count as such, and a saved task still counts as saved.
  if (run.StoreResults(FModel.Task))
    FModel.Task.EditStatus = status;
  // The log name is read again, so that the log entries in the menu lead to the run that has just
  // ended. The folder list is then refilled to show the new counts.
  FLastLogFile = FModel.LogFile();
  FDirs->FillDirList();
}

} // namespace kelbrin
