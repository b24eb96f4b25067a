#include "mainwindow/ui/BuMainForm.h"

#include "controls/Anzeige.h"
#include "controls/FormUtils.h"
#include "controls/HelpKey.h"
#include "controls/ImageLoader.h"
#include "controls/Indicators.h"
#include "controls/LanguageList.h"
#include "controls/LogCommands.h"
#include "controls/MemoDlg.h"
#include "controls/SelectDlg.h"
#include "controls/ShellDirDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/ShowStringList.h"
#include "controls/StyleUtils.h"
#include "controls/TextViewUtils.h"
#include "controls/WinUtils.h"
#include "editor/ui/WindowRun.h"
#include "foundation/ExitCodes.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlExceptions.h"
#include "foundation/KlTaskNames.h"
#include "foundation/KlUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/VersionBlock.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinShell.h"
#include "mainwindow/CommandLine.h"
#include "mainwindow/FolderAction.h"
#include "mainwindow/MainProgram.h"
#include "mainwindow/SettingsExport.h"
#include "mainwindow/ui/AppListDlg.h"
#include "mainwindow/ui/MainKeys.h"
#include "mainwindow/ui/MainMenu.h"
#include "mainwindow/ui/PrefsDialog.h"
#include "mainwindow/ui/StartDlg.h"
#include "mainwindow/ui/TaskInfo.h"
#include "mainwindow/ui/TaskListModel.h"
#include "mainwindow/ui/ToolListPage.h"
#include "mainwindow/ui/TrayTools.h"
#include "mainwindow/ui/UpdateDlg.h"
#include "mainwindow/ui/UpdateWindow.h"
#include "platform/MountWatch.h"
#include "run/RunHost.h"

#include "KelbrinVersion.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace kelbrin {

namespace {

QPushButton *MakeButton(QWidget *parent, const char *name, QLayout *layout) {
  auto *button = new QPushButton(parent);
  button->setObjectName(QLatin1String(name));
  layout->addWidget(button);
  return button;
}

QLabel *MakeLabel(QWidget *parent, const char *name) {
  auto *label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

QIcon MainIcon(const char *name) {
  return GroupIcon(QStringLiteral("main"), QLatin1String(name));
}

QString TaskLabel(const QString &file) {
  return MakeRelativePath(ProgramContext().TaskFolder, file);
}

// A window of the program a person sees (not a menu, tip or start screen).
bool IsProgramWindow(const QWidget *window) {
  if (!window->isWindow() || !window->isVisible())
    return false;
  // The toolkit's own icon window in a tray of embedded icons is no window
  // of the program, nor is anything else the window manager never sees.
  if (window->inherits("QSystemTrayIconSys") ||
      window->windowFlags().testFlag(Qt::BypassWindowManagerHint))
    return false;
  const Qt::WindowType type = window->windowType();
  return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
         type != Qt::Desktop;
}

} // namespace

TScheduleLink::~TScheduleLink() = default;
TSchedulerLink::~TSchedulerLink() = default;
TInstanceLink::~TInstanceLink() = default;
TEditorLink::~TEditorLink() = default;

QString EditorNotAvailableText() {
  return _("The task editor is not available in this version of the program yet.");
}

TBuMainForm::TBuMainForm(TMainProgram &program, TRunHost &host,
                         const std::vector<TAutoTask> &schedules, QWidget *parent)
    : QMainWindow(parent), P(program), FHost(host), FSchedules(schedules) {
  SetHelpTopic(this, QStringLiteral("kl-panel.html"));
  setObjectName(QStringLiteral("BuMainForm"));
  FitWindowToScreen(this);
  setWindowIcon(MainIcon("kelbackup"));
  FBackups = new TTaskListModel(QString::fromLatin1(BackupTaskExt), this);
  FPages = new QTabWidget(this);
  FPages->setObjectName(QStringLiteral("pcMain"));
  setCentralWidget(FPages);
  BuildBackupPage();
  // Drives plugged in or taken away change the state of a destination.
  connect(new TMountWatch(this), &TMountWatch::Changed, this, [this] { DevicesChanged(); });
  for (const TAction kind : {taRestore, taVerify, taCleanup}) {
    FToolPages[kind] = new TToolListPage(kind, ToolJobHooks, *this, FPages);
    FPages->addTab(FToolPages[kind], QString());
  }
  FProgress = new TZeigFortschritt(nullptr);
  FProgress->setObjectName(QStringLiteral("ZeigFortschritt"));
  // The runs of the job thread (schedules) show in a window of their own:
  // they may work while the window's own run does.
  FJobProgress = new TZeigFortschritt(nullptr);
  FJobProgress->setObjectName(QStringLiteral("ZeigFortschrittJob"));
  FRun = new TWindowBackupRun(FHost, FProgress, this);
  connect(FRun, &TWindowBackupRun::ErrorCounted, this, &TBuMainForm::CountFailedRun);
  connect(FRun, &TWindowBackupRun::Finished, this, &TBuMainForm::FinishRun);
  FUpdate =
      new TUpdateChecker(ProgramContext().CfgFileName, QStringLiteral(KELBRIN_VERSION_TEXT), this);
  FUpdate->SetNoticeGate(this);
  FAnimation = new QTimer(this);
  FAnimation->setObjectName(QStringLiteral("tmAnimate"));
  FAnimation->setInterval(200);
  connect(FAnimation, &QTimer::timeout, this, [this] { AnimateTick(); });
  for (TZeigFortschritt *window : {FProgress, FJobProgress})
    connect(window, &TZeigFortschritt::progressChanged, this,
            [this](int percent, const QString &) { UpdateTaskBar(quint32(percent), 100); });
  P.OnTaskBarState = [this](quint32 state) { SetTaskBarState(state); };
  P.OnTaskBarValue = [this](quint32 position, quint32 maxValue) {
    UpdateTaskBar(position, maxValue);
  };
  BuildMenus();
  BuildTray();
  auto *state = MakeLabel(this, "laRunState");
  FRunState = state;
  statusBar()->addWidget(state, 1);
  // Failed runs not yet looked at.
  FErrorStatus = new QToolButton(this);
  FErrorStatus->setObjectName(QStringLiteral("sbErrorStatus"));
  FErrorStatus->setAutoRaise(true);
  FErrorStatus->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
  FErrorStatus->setVisible(P.Settings.ErrorCount > 0);
  connect(FErrorStatus, &QToolButton::clicked, this, [this] { (void)AcknowledgeErrors(); });
  statusBar()->addPermanentWidget(FErrorStatus);
  FTitlePanel = MakeLabel(this, "paTitle");
  FUserPanel = MakeLabel(this, "paUser");
  FPrinterPanel = MakeLabel(this, "paPrinter");
  for (QLabel *panel : {FTitlePanel, FUserPanel, FPrinterPanel})
    statusBar()->addPermanentWidget(panel);

  // The lists of the settings file.
  const TTaskListState &lists = P.Settings.Lists;
  FBackups->SetList(lists.Backups);
  FCurrentTask = lists.CurrentTask.isEmpty()
                     ? QString()
                     : ExpandTaskFileName(lists.CurrentTask, QString::fromLatin1(BackupTaskExt));
  FToolPages[taRestore]->Model()->SetList(lists.Restores);
  FToolPages[taVerify]->Model()->SetList(lists.Verifies);
  FToolPages[taCleanup]->Model()->SetList(lists.Cleanups);
  FToolPages[taRestore]->SetCurrentJob(lists.CurrentRest);
  FToolPages[taVerify]->SetCurrentJob(lists.CurrentVerify);
  FToolPages[taCleanup]->SetCurrentJob(lists.CurrentClean);
  const TKlViewSettings &view = ProgramContext().ProgSettings.ViewSettings;
  const auto colour = [](int value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
  };
  FBackups->SetCommentColors(colour(view.ComBgCol), colour(view.ComFgCol));

  // While a run works: its progress in the status bar, the title and the tray tip.
  auto *timer = new QTimer(this);
  timer->setInterval(250);
  connect(timer, &QTimer::timeout, this, [this] {
    // A paused run shows as paused on the launcher.
    const TZeigFortschritt *active = ActiveProgress();
    const bool paused = active && active->Paused();
    if (paused != FLauncherPaused) {
      FLauncherPaused = paused;
      SetTaskBarState(paused ? 8 : 2);
    }
    if (!FRun->Running())
      return;
    // A run in its end box has done its work: the line says how it ended
    // (the exit code follows when the box closes).
    if (FProgress->InEndState()) {
      const QString task = TaskLabel(FRun->RunningTask());
      const TResultStatus kind = FProgress->EndKind();
      FRunState->setText(SafeFormat(kind == psOK       ? _("Backup task \"%s\" done.")
                                    : kind == psCancel ? _("Backup task \"%s\" was cancelled.")
                                    : kind == psWarning
                                        ? _("Backup task \"%s\" ended with warnings.")
                                        : _("Backup task \"%s\" ended with errors."),
                                    {task}));
      return;
    }
    // The progress window refreshes itself; its texts are read here.
    const QString text = FProgress->Texts().TitleProgress;
    FRunState->setText(_("Running") + QStringLiteral(": ") + TaskLabel(FRun->RunningTask()) +
                       (text.isEmpty() ? QString() : QStringLiteral(" - ") + text));
  });
  timer->start();
  RetranslateUi();
  // Never smaller than nine tenths of the designed 821 x 491 (where the
  // screen has room for it).
  const QScreen *primary = QGuiApplication::primaryScreen();
  setMinimumSize(primary ? QSize(739, 442).boundedTo(WindowRoom(primary)) : QSize(739, 442));
  resize(DefaultSize());
  SelectCurrentTask();
  // The window sees its keys before its controls do.
  qApp->installEventFilter(this);
  for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(FBackups, signal, this, [this] { UpdateFindPanel(); });
  connect(FBackups, &QAbstractItemModel::modelReset, this, [this] { UpdateFindPanel(); });
  UpdateFindPanel();
  // The program comes to the front: its modal box, else the progress of a
  // run, and an open update notice.
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
              ApplicationActivated();
          });
  // A monitor that goes takes no window with it.
  connect(qApp, &QGuiApplication::screenRemoved, this,
          [this] { QTimer::singleShot(0, this, [this] { BringWindowsOnScreen(); }); });
}

TBuMainForm::~TBuMainForm() {
  if (FLanguageHandler >= 0)
    RemoveLanguageChangeHandler(FLanguageHandler);
  FRun->Wait();
  delete FProgress;
  delete FJobProgress;
}

// ---- Building ---------------------------------------------------------------------

void TBuMainForm::BuildBackupPage() {
  auto *page = new QWidget(FPages);
  page->setObjectName(QStringLiteral("tsBackup"));
  auto *split = new QSplitter(Qt::Horizontal, page);
  // Scrolls where the screen is lower than the page (a laptop at 150 %).
  auto *pageLayout = new QVBoxLayout(ScrollingBody(page));
  pageLayout->addWidget(split);

  // The list with the find panel and its buttons.
  auto *left = new QWidget(split);
  auto *leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(MakeLabel(left, "laMyBackups"));
  FFindPanel = new QWidget(left);
  FFindPanel->setObjectName(QStringLiteral("pnFind"));
  auto *findLayout = new QHBoxLayout(FFindPanel);
  findLayout->setContentsMargins(0, 0, 0, 0);
  FFind = new QLineEdit(FFindPanel);
  FFind->setObjectName(QStringLiteral("edFind"));
  findLayout->addWidget(FFind, 1);
  auto *findButton = MakeButton(FFindPanel, "sbFind", findLayout);
  auto *clearButton = MakeButton(FFindPanel, "sbFindClear", findLayout);
  leftLayout->addWidget(FFindPanel);
  auto *listRow = new QHBoxLayout;
  FList = new QListView(left);
  FList->setObjectName(QStringLiteral("lbMyBackups"));
  FList->setModel(FBackups);
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  listRow->addWidget(FList, 1);
  auto *listButtons = new QVBoxLayout;
  auto *open = MakeButton(left, "bbBuOpen", listButtons);
  auto *create = MakeButton(left, "bbBuNew", listButtons);
  auto *comment = MakeButton(left, "bbComment", listButtons);
  auto *sort = MakeButton(left, "bbBuSort", listButtons);
  auto *up = MakeButton(left, "bbBuUp", listButtons);
  auto *down = MakeButton(left, "bbBuDown", listButtons);
  auto *remove = MakeButton(left, "bbBuRemove", listButtons);
  auto *removeAll = MakeButton(left, "bbBuRemAll", listButtons);
  listButtons->addStretch(1);
  listRow->addLayout(listButtons);
  leftLayout->addLayout(listRow, 1);

  // The information panel.
  auto *panel = new QGroupBox(split);
  panel->setObjectName(QStringLiteral("pnSelBackup"));
  auto *info = new QVBoxLayout(panel);
  auto *nameRow = new QHBoxLayout;
  FName = MakeLabel(panel, "laBackupName");
  QFont bold = FName->font();
  bold.setBold(true);
  FName->setFont(bold);
  nameRow->addWidget(FName, 1);
  FModeIcon = MakeLabel(panel, "imgMode");
  FSecIcon = MakeLabel(panel, "imgSec");
  FMailIcon = MakeLabel(panel, "imgMail");
  FExecIcon = MakeLabel(panel, "imgExec");
  FUserIcon = MakeLabel(panel, "imgUser");
  FSchedIcon = MakeLabel(panel, "imgSched");
  FSchedIcon->setCursor(Qt::PointingHandCursor);
  for (QLabel *icon : {FModeIcon, FSecIcon, FMailIcon, FSchedIcon, FExecIcon, FUserIcon})
    nameRow->addWidget(icon);
  info->addLayout(nameRow);
  FNote = new QPlainTextEdit(panel);
  FNote->setObjectName(QStringLiteral("meBackupDesc"));
  FNote->setReadOnly(true);
  FNote->setMaximumHeight(fontMetrics().height() * 4);
  info->addWidget(FNote);
  auto *form = new QFormLayout;
  FDest = new QLineEdit(panel);
  FDest->setObjectName(QStringLiteral("edBuDest"));
  FDest->setReadOnly(true);
  auto *destLabel = MakeLabel(panel, "laBuDest");
  form->addRow(destLabel, FDest);
  info->addLayout(form);
  FState = MakeLabel(panel, "pbInfo");
  FState->setWordWrap(true);
  info->addWidget(FState);
  FMethod = MakeLabel(panel, "laBuMethod");
  FSync = MakeLabel(panel, "laBuSync");
  FLog = MakeLabel(panel, "paTaskLog");
  FLog->setTextFormat(Qt::PlainText);
  FLog->setCursor(Qt::PointingHandCursor);
  QFont underlined = FLog->font();
  underlined.setUnderline(true);
  FLog->setFont(underlined);
  FLastTime = MakeLabel(panel, "laLastBuTime");
  for (QLabel *label : {FMethod, FSync, FLog, FLastTime}) {
    label->setWordWrap(true);
    info->addWidget(label);
  }
  info->addWidget(MakeLabel(panel, "laTimeSched"));
  FSchedList = new QListWidget(panel);
  FSchedList->setObjectName(QStringLiteral("lbTimeSched"));
  FSchedList->setMaximumHeight(fontMetrics().height() * 5);
  auto *scheduleRow = new QHBoxLayout;
  scheduleRow->addWidget(FSchedList, 1);
  auto *scheduleButtons = new QVBoxLayout;
  FAddSchedule = MakeButton(panel, "bbBuAddSchedule", scheduleButtons);
  FEditSchedule = MakeButton(panel, "bbBuEditSchedule", scheduleButtons);
  scheduleButtons->addStretch(1);
  scheduleRow->addLayout(scheduleButtons);
  info->addLayout(scheduleRow);
  info->addStretch(1);
  auto *taskButtons = new QHBoxLayout;
  FStart = MakeButton(panel, "bbBuStart", taskButtons);
  FEdit = MakeButton(panel, "bbBuEdit", taskButtons);
  FViewLog = MakeButton(panel, "bbBuViewLog", taskButtons);
  FShortcut = MakeButton(panel, "bbBuShortcut", taskButtons);
  FScheduler = MakeButton(panel, "bbBuScheduler", taskButtons);
  info->addLayout(taskButtons);
  FSysTray = new QCheckBox(panel);
  FSysTray->setObjectName(QStringLiteral("cbSysTray"));
  FSysTray->setChecked(P.Settings.SysTray);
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
  SetElevationState(IsAdminMember(), IsProcessElevated());
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  FPages->addTab(page, QString());

  connect(FList->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) {
            if (current.isValid() && !FBackups->IsComment(current.row()))
              ShowTaskInfo(FBackups->EntryText(current.row()));
            FFindLast = 0;
          });
  // A schedule of the task: a double click shows it on the schedules page.
  connect(FSchedList, &QListWidget::itemDoubleClicked, this, [this] { EditSelectedSchedule(); });
  connect(FEditSchedule, &QPushButton::clicked, this, [this] { EditSelectedSchedule(); });
  connect(FAddSchedule, &QPushButton::clicked, this, [this] {
    if (FScheduleLink && QFileInfo(FCurrentTask).isFile())
      (void)FScheduleLink->AddTimeSchedule(FCurrentTask);
  });
  connect(FList, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
    if (FBackups->IsComment(index.row())) {
      QString text = FBackups->EntryText(index.row());
      if (Interaction().InputText(_("Edit comment"), _("Description:"), text))
        FBackups->SetEntryText(index.row(), text);
    } else {
      ShowTaskInfo(FBackups->EntryText(index.row()));
      EditCurrentTask(0);
    }
  });
  connect(open, &QPushButton::clicked, this, [this] {
    const QString dir = QFileInfo(FCurrentTask).exists() ? QFileInfo(FCurrentTask).path()
                                                         : ProgramContext().TaskFolder;
    OpenTasks(QFileDialog::getOpenFileNames(this, _("Select backup task"), dir,
                                            _("Backup tasks") + QStringLiteral(" (*.buj);;") +
                                                _("all") + QStringLiteral(" (*)")));
  });
  connect(create, &QPushButton::clicked, this, [this] { NewTask(); });
  connect(comment, &QPushButton::clicked, this, [this] {
    QString text = QStringLiteral("==> ");
    if (Interaction().InputText(_("Insert comment line"), _("Description:"), text))
      InsertComment(text);
  });
  connect(sort, &QPushButton::clicked, this, [this] {
    if (FBackups->rowCount() > 0 && Interaction().ConfirmDialog(_("Sort tasks alphabetically?")))
      SortList();
  });
  connect(up, &QPushButton::clicked, this, [this] { MoveSelected(true); });
  connect(down, &QPushButton::clicked, this, [this] { MoveSelected(false); });
  connect(remove, &QPushButton::clicked, this, [this] {
    if (!SelectedRows().isEmpty() &&
        Interaction().ConfirmDialog(_("Remove selected items from list?")))
      RemoveSelected(true);
  });
  connect(removeAll, &QPushButton::clicked, this, [this] {
    if (FBackups->rowCount() == 0)
      return;
    // Only "Yes" with the box ticked clears the list.
    const int answer = ShowSelectDialogCentered(
        _("My backup tasks"),
        _("Remove all items from list?") + QStringLiteral("\r\n") +
            _("Are you sure you wish to do this?"),
        mtConfirmation, false, {_("Yes")}, _("Check to confirm this action"));
    RemoveAll(answer == 256);
  });
  connect(FStart, &QPushButton::clicked, this, [this] { StartSelected(); });
  connect(FEdit, &QPushButton::clicked, this, [this] { EditCurrentTask(0); });
  connect(FViewLog, &QPushButton::clicked, this,
          [this] { (void)ShowLog(GetTaskLogFile(FCurrentTask), false); });
  connect(FScheduler, &QPushButton::clicked, this, [this] {
    if (!FSchedulerLink || !FSchedulerUnavailable.isEmpty() || FCurrentTask.isEmpty())
      return;
    QString taskText;
    const QList<int> rows = SelectedRows();
    for (const int row : rows)
      if (!FBackups->IsComment(row))
        AppendTaskItem(taskText, FBackups->TaskFile(row));
    if (rows.size() <= 1 || taskText.isEmpty()) {
      taskText.clear();
      AppendTaskItem(taskText, FCurrentTask);
    }
    FSchedulerLink->NewScheduledTask(taskText);
  });
  connect(FShortcut, &QPushButton::clicked, this, [this] {
    QStringList files;
    for (const int row : SelectedRows())
      if (!FBackups->IsComment(row))
        files << FBackups->TaskFile(row);
    if (files.isEmpty() && !FCurrentTask.isEmpty())
      files << FCurrentTask;
    (void)CreateShortcut(files);
  });
  connect(FSysTray, &QCheckBox::toggled, this, [this](bool on) { SetKeepInTray(on); });
  connect(findButton, &QPushButton::clicked, this, [this] {
    const QString error = FindTask(FFind->text());
    if (!error.isEmpty())
      Interaction().MessageDialog(error, mtError);
  });
  connect(FFind, &QLineEdit::returnPressed, findButton, &QPushButton::click);
  connect(clearButton, &QPushButton::clicked, this, [this] {
    FFind->clear();
    FFind->setFocus();
    FFindLast = 0;
  });
  // The task editor offers no dialog for a task's log settings alone.
  connect(FLog, &QLabel::linkActivated, this, [this] {
    if (FCurrentLogMode >= 0)
      Interaction().MessageDialog(EditorNotAvailableText(), mtInformation);
  });
}

void TBuMainForm::BuildMenus() {
  QMenuBar *bar = menuBar();
  auto *file = bar->addMenu(QString());
  file->setObjectName(QStringLiteral("pmiTasks"));
  auto add = [this](QMenu *menu, const char *name, std::function<void()> action) {
    QAction *a = menu->addAction(QString());
    a->setObjectName(QLatin1String(name));
    connect(a, &QAction::triggered, this, [action] { action(); });
    return a;
  };
  add(file, "pmiCreateNew", [this] { NewTask(); });
  add(file, "pmiTbNewTask", [this] { NewMailProfileTask(); });
  add(file, "pmiOpenTask", [this] {
    FList->parentWidget()->findChild<QPushButton *>(QStringLiteral("bbBuOpen"))->click();
  });
  add(file, "pmiCopyTask", [this] { CopyTaskCommand(); });
  add(file, "pmiRenameTask", [this] { RenameTaskCommand(); });
  add(file, "pmiDelete", [this] { DeleteTaskFilesCommand(); });
  add(file, "pmiPrintList", [this] { PrintTaskListCommand(); });
  file->addSeparator();
  add(file, "pmiExportSettings", [this] { ExportSettingsCommand(); });
  add(file, "pmiImportSettings", [this] { ImportSettingsCommand(); });
  file->addSeparator();
  add(file, "pmiQuit", [this] { EndProgram(); });

  FActionsMenu = bar->addMenu(QString());
  FActionsMenu->setObjectName(QStringLiteral("pmiActions"));
  add(FActionsMenu, "pmiBackupTasks", [this] {
    FPages->setCurrentIndex(0);
    SelectCurrentTask();
  });
  add(FActionsMenu, "pmiTimeSchedules", [this] {
    if (SchedulesPage >= 0)
      ShowPage(SchedulesPage);
  });
  // The page of the system's scheduler, or why it cannot be reached.
  add(FActionsMenu, "pmiTaskScheduler", [this] {
    if (!FSchedulerUnavailable.isEmpty())
      Interaction().MessageDialog(FSchedulerUnavailable, mtError);
    else if (SchedulerPage >= 0)
      ShowPage(SchedulerPage);
  });
  add(FActionsMenu, "pmiBuRun", [this] { StartSelected(); });
  add(FActionsMenu, "pmiBuEdit", [this] { EditCurrentTask(0); });
  for (const TAction kind : {taRestore, taVerify, taCleanup}) {
    static const char *const names[] = {"pmiRestore", "pmiVerify", "pmiClean"};
    add(FActionsMenu, names[kind], [this, kind] { FPages->setCurrentWidget(FToolPages[kind]); });
  }
  FActionsMenu->addSeparator();

  auto *logs = bar->addMenu(QString());
  logs->setObjectName(QStringLiteral("pmiLogs"));
  add(logs, "pmiShowCurrentLog", [this] { (void)ShowLog(CurrentLogFile(), false); });
  add(logs, "pmiDelCurrentLog", [this] { (void)DeleteCurrentLog(); });
  // The task editor offers no dialog for a task's log settings alone.
  add(logs, "pmiEditCurrentLog",
      [] { Interaction().MessageDialog(EditorNotAvailableText(), mtInformation); });
  add(logs, "pmiSelectLog", [this] {
    const QString file = QFileDialog::getOpenFileName(
        this, _("Load log"), GetLogDir(),
        _("Log files") + QStringLiteral(" (*.log);;") + _("all") + QStringLiteral(" (*)"));
    if (!file.isEmpty())
      (void)ShowLog(file, false);
  });
  add(logs, "pmiErrorLog", [this] {
    if (!ShowLog(AddPathDelimiter(GetLogDir()) + QStringLiteral("KlErrors.log"), false))
      Interaction().MessageDialog(_("No log available!"), mtInformation);
  });
  add(logs, "pmiShowFtpLog", [this] {
    if (!ShowLog(AddPathDelimiter(GetLogDir()) + QStringLiteral("KlFtp.log"), false))
      Interaction().MessageDialog(_("No log available!"), mtInformation);
  });
  add(logs, "pmiShowMailLog", [this] {
    if (!ShowLog(AddPathDelimiter(GetLogDir()) + QStringLiteral("KlSmtp.log"), false))
      Interaction().MessageDialog(_("No log available!"), mtInformation);
  });
  // The FTP and mail protocol logs, deleted after asking.
  static const struct {
    const char *Item, *Log, *Question;
  } protocolLogs[] = {{"pmiDelFtpLog", "KlFtp.log", "Delete FTP communication log file?"},
                      {"pmiDelMailLog", "KlSmtp.log", "Delete mail delivery log file?"}};
  for (const auto &log : protocolLogs)
    add(logs, log.Item, [file = QLatin1String(log.Log), question = log.Question] {
      const QString path = AddPathDelimiter(GetLogDir()) + file;
      if (!QFileInfo(path).isFile()) {
        Interaction().MessageDialog(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {path}), mtError);
        return;
      }
      if (Interaction().ConfirmDialog(_(question)) && !QFile::remove(path))
        Interaction().MessageDialog(SafeFormat(_("Could not delete \"%s\"!"), {path}), mtError);
    });
  add(logs, "pmiDeleteLogs", [this] {
    // A copy of the preference, preset from its unit; the choice is not stored.
    TDateSelection selection = ProgramContext().ProgSettings.LogSettings.LogDelSettings;
    static const int presetUnit[] = {3, 1, 2, 3, 4};
    const int mode = selection.Mode >= 1 && selection.Mode <= 4 ? selection.Mode : 0;
    selection.Date = DaysFromDateTime(RelativeDate(QDateTime::currentDateTime(), presetUnit[mode],
                                                   mode == 1   ? 7
                                                   : mode == 2 ? 4
                                                   : mode == 4 ? 1
                                                               : 6));
    auto *panel = findChild<QWidget *>(QStringLiteral("pnSelBackup"));
    if (!ExecuteSelectDateDialog(this, panel ? GetBottomLeftPos(panel) : MainFormCenterPos,
                                 _("Delete Log files older than"), selection))
      return;
    const int n =
        DeleteOldLogs(GetLogDir(), DateSelectionLimit(selection, QDateTime::currentDateTime()));
    Interaction().MessageDialog(GetLogDir() + QStringLiteral("\r\n") +
                                    (n == 0   ? _("No files deleted")
                                     : n == 1 ? _("1 file deleted")
                                              : SafeFormat(_("%u files deleted"), {n})),
                                mtInformation);
  });

  auto *windows = bar->addMenu(QString());
  windows->setObjectName(QStringLiteral("pmiWindows"));
  add(windows, "pmiDefPos", [this] { ResetWindowLayout(1); });
  add(windows, "pmiDefSize", [this] { ResetWindowLayout(2); });

  auto *prefs = bar->addMenu(QString());
  prefs->setObjectName(QStringLiteral("pmiPrefs"));
  static const char *const pageItems[] = {"pmiView",        "pmiStart",       "pmiShutdown",
                                          "pmiCopyOptions", "pmiSecCopies",   "pmiLog",
                                          "pmiPrinter",     "pmiDirectories", "pmiOther"};
  for (int i = 0; i < 9; ++i)
    add(prefs, pageItems[i], [this, i] { (void)EditSettings(i); });
  prefs->addSeparator();
  FLanguageMenu = prefs->addMenu(QString());
  FLanguageMenu->setObjectName(QStringLiteral("pmiLanguage"));
  FLanguages = std::make_unique<TLanguageList>(ProgramContext().ProgramPath, QString());
  FLanguages->SetSelectedLanguageCode(ProgramContext().CurrentLangCode);
  FLanguageItems = new TLanguageMenu(*FLanguages, this);
  FLanguageItems->SetMenu(FLanguageMenu);
  connect(FLanguageItems, &TLanguageMenu::languageItemClicked, this,
          [this](QMenu *, const QString &code) {
            QString error;
            ChangeLanguage(code, &error);
            FLanguages->SetSelectedLanguageCode(code);
            FLanguageItems->Rebuild();
            if (!error.isEmpty())
              Interaction().MessageDialog(error, mtError);
          });
  // Every open window of the program follows a change of the language.
  FLanguageHandler = AddLanguageChangeHandler([this] { RetranslateUi(); });

  auto *utils = bar->addMenu(QString());
  utils->setObjectName(QStringLiteral("pmUtils"));
  connect(utils, &QMenu::aboutToShow, this, [this, utils] { FillUtilitiesMenu(utils); });
  FillUtilitiesMenu(utils);

  auto *help = bar->addMenu(QString());
  help->setObjectName(QStringLiteral("pmiHelp"));
  add(help, "pmiHelpContext", [] { ShowHelpTopic(QStringLiteral("kl-panel.html")); });
  add(help, "pmiHelpOverview", [] { ShowHelpTopic(QStringLiteral("index.html")); });
  add(help, "pmiLicense", [] { ShowHelpTopic(QStringLiteral("kl-info.html#license")); });
  add(help, "pmiCheckUpdate", [this] { CheckForUpdate(); });
  add(help, "pmiVersion", [this] { ShowVersionInfo(); });
  add(help, "pmiRefs", [] {
    Interaction().MessageDialog(
        _("Kelbrin Backup is built with Qt (windows, network, D-Bus and the regular "
          "expressions of the filters), zlib (compression), OpenSSL (AES encryption, TLS, "
          "hashes) and libcurl (update downloads)."),
        mtInformation);
  });
  add(help, "pmiChangelog", [this] { (void)ShowChangeLog(); });
  // The program's web pages, in the desktop's browser.
  add(help, "pmiHomepage", [] { (void)Interaction().OpenUrl(QUrl(HomepageAddress())); });
  add(help, "pmiDownload", [] { (void)Interaction().OpenUrl(QUrl(DownloadAddress())); });
  add(help, "pmiDonate", [] {
    (void)Interaction().OpenUrl(QUrl(DonateAddress()));
  })->setVisible(false);

  // The main menu as one popup (the button "Open menu" and F10), and the
  // utilities menu of the button "Run utility program", both at the right
  // end of the menu bar.
  FMainMenu = new QMenu(this);
  FMainMenu->setObjectName(QStringLiteral("pmMain"));
  for (QAction *item : bar->actions())
    if (item->menu() != utils)
      FMainMenu->addAction(item);
  FUtilsMenu = utils;
  auto *corner = new QWidget(bar);
  auto *cornerLayout = new QHBoxLayout(corner);
  cornerLayout->setContentsMargins(0, 0, 2, 0);
  cornerLayout->setSpacing(2);
  const auto popupButton = [this, corner, cornerLayout](const char *name, QMenu *menu,
                                                        QStyle::StandardPixmap icon) {
    auto *button = new QToolButton(corner);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIcon(style()->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    cornerLayout->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, button, menu] { PopupAt(button, menu); });
  };
  popupButton("sbUtils", FUtilsMenu, QStyle::SP_ComputerIcon);
  popupButton("sbMenu", FMainMenu, QStyle::SP_FileDialogDetailedView);
  bar->setCornerWidget(corner, Qt::TopRightCorner);
}

void TBuMainForm::PopupAt(QWidget *button, QMenu *menu) {
  // Right-aligned below the button, kept on its screen.
  const QPoint bottomRight = button->mapToGlobal(QPoint(button->width(), button->height()));
  QPoint pos(bottomRight.x() - menu->sizeHint().width(), bottomRight.y());
  if (const QScreen *screen = button->screen())
    pos.setX(qMax(pos.x(), screen->availableGeometry().left()));
  menu->popup(pos);
}

bool TBuMainForm::ShowChangeLog() {
  const QString file = GetProgramDataFile(_("changelog-e.txt"));
  if (!QFileInfo(file).isFile()) {
    Interaction().MessageDialogAt(InfoPanelCorner(),
                                  SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file}), mtError);
    return false;
  }
  TShowTextRequest request;
  request.Title = GetWindowCaption(_("Show log file"), QString());
  request.FileName = file;
  request.FirstLine = 1;
  request.Kind = stShow;
  request.Buttons = {sbOpen, sbPrint};
  Interaction().ShowTextFile(request);
  return true;
}

void TBuMainForm::NewMailProfileTask() {
  if (!FEditorLink) {
    Interaction().MessageDialog(EditorNotAvailableText(), mtInformation);
    return;
  }
  const QString file = FEditorLink->NewMailProfileTask(this, QStringLiteral("KlMail-Backup"));
  if (file.isEmpty())
    return;
  // The new task (the editor has shown it) goes to the top of the list,
  // selected.
  (void)SetCurrentTaskFile(file);
}

void TBuMainForm::BuildTray() {
  FTrayMenu = new QMenu(this);
  FTrayMenu->setObjectName(QStringLiteral("pmTaskbar"));
  SetHelpTopic(FTrayMenu, QStringLiteral("kl-panel.html#menu"));
  connect(FTrayMenu, &QMenu::aboutToShow, this, [this] { UpdateTrayMenu(); });
  UpdateTrayMenu();
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    return;
  FTrayKind = StatusNotifierTrayPresent() ? tkStatusNotifier : tkXEmbed;
  FTray = new QSystemTrayIcon(IdleTrayIcon(), this);
  FTray->setToolTip(GetTitleWithVersion(3));
  FTray->setContextMenu(FTrayMenu);
  connect(FTray, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) { TrayActivated(reason); });
  FTray->show();
  UpdateTrayMenuAttachment();
}

void TBuMainForm::UpdateTrayMenu() {
  // The submenus of the last fill go with their items (later: one of them
  // may be the sender of the call).
  FTrayMenu->clear();
  for (QMenu *old : FTrayMenu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
    old->setParent(nullptr);
    old->deleteLater();
  }
  auto add = [this](QMenu *menu, const QString &name, const QString &caption,
                    std::function<void()> action) {
    QAction *a = menu->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [action] { action(); });
    return a;
  };
  const auto sub = [this](QMenu *menu, const char *name, const QString &caption) {
    QMenu *m = menu->addMenu(caption);
    m->setObjectName(QLatin1String(name));
    return m;
  };
  // A tray that shows the menu itself: what the right click does where the
  // program sees it comes first.
  FTrayMenuState = TrayRightClickState();
  if (FTrayKind == tkStatusNotifier && FTrayMenuState > 0) {
    if (FTrayMenuState == 2)
      add(FTrayMenu, QStringLiteral("itShowProgress"), _("Show progress window"),
          [this] { (void)ShowProgressFromTray(); });
    else
      add(FTrayMenu, QStringLiteral("itResetPositions"),
          _("Reset program windows to default position ..."), [this] { AskResetWindowPlaces(); });
    FTrayMenu->addSeparator();
  }
  // The icon of a job started from the command line answers as its click
  // does (the progress window of the run, else how the program was
  // started); it offers nothing of the user's own instance.
  if (IsJobStart(P.StartCheck)) {
    if (FTrayMenuState != 2)
      add(FTrayMenu, QStringLiteral("itStartOptions"), StartOptionsText(P.StartCheck), [this] {
        Interaction().MessageDialogAt(QCursor::pos(), StartOptionsText(P.StartCheck),
                                      mtInformation);
      });
    return;
  }
  QAction *head = add(FTrayMenu, QStringLiteral("itKelbrinBackup"), _("Kelbrin Backup"), [this] {
    ShowFromInstance();
    FPages->setCurrentIndex(0);
  });
  FTrayMenu->setDefaultAction(head);
  FTrayMenu->addSeparator();
  FTrayStart = sub(FTrayMenu, "itStartBackup", _("Start backups"));
  bool any = false;
  QAction *all = add(FTrayStart, QStringLiteral("itmAll"), _("All") + u' ' + _("By request"),
                     [this] { StartSchedulesFromTray(QStringLiteral("#0"), _("all")); });
  for (size_t n = 0; n < FSchedules.size() && n < 16; ++n) {
    const TAutoTask &task = FSchedules[n];
    if (task.TaskName.isEmpty())
      continue;
    any = true;
    const QString list = u'#' + QString::number(n + 1);
    add(FTrayStart, QStringLiteral("itmAuto") + QString::number(n + 1),
        QString::number(n + 1, 16).toUpper() + QStringLiteral(" - ") + task.TaskName,
        [this, list, name = task.TaskName] { StartSchedulesFromTray(list, name); });
  }
  all->setEnabled(any);
  FTrayStart->setEnabled(any && FInstanceLink);
  // The selected backup task, started in the window.
  add(FTrayMenu, QStringLiteral("itStartCurrent"), _("Start selected backup task"), [this] {
    StartSelected();
  })->setEnabled(!FCurrentTask.isEmpty());
  FTrayMenu->addSeparator();

  // The tool dialogs, and the recent jobs of each list.
  static const char *const toolItems[] = {"itRestore", "itVerify", "itCleanup"};
  static const char *const toolCaptions[] = {"Restore", "Verify", "Cleanup"};
  for (const TAction kind : {taRestore, taVerify, taCleanup}) {
    QMenu *tool = sub(FTrayMenu, toolItems[kind], _(toolCaptions[kind]));
    // The list's "New": the job's window on a new job made from the
    // selected backup task; a saved one joins the list.
    add(tool, QLatin1String(toolItems[kind]) + QStringLiteral("Open"), _("Open dialog ..."),
        [this, kind] { (void)FToolPages[kind]->NewJob(FCurrentTask); });
    TTaskListModel *jobs = FToolPages[kind]->Model();
    int shown = 0;
    for (int row = 0; row < jobs->rowCount() && shown < 10; ++row) {
      if (jobs->IsComment(row))
        continue;
      if (shown++ == 0)
        tool->addSeparator();
      const QString entry = jobs->EntryText(row);
      add(tool, QLatin1String(toolItems[kind]) + QStringLiteral("Job") + QString::number(row),
          QFileInfo(entry).completeBaseName(), [this, kind, entry] {
            // A job whose file is gone is said so where the menu was used
            // and leaves the list; the window stays as it is.
            FToolPages[kind]->SetCurrentJob(entry);
            if (FToolPages[kind]->DropMissingJob(QCursor::pos()))
              return;
            ShowFromInstance();
            FPages->setCurrentWidget(FToolPages[kind]);
            (void)FToolPages[kind]->EditSelected();
          });
    }
  }
  FTrayMenu->addSeparator();

  // End actions, with the backups of the end of the session or without.
  const auto withBackup = [this](TDownMode down, TSuspendMode suspend) {
    if (!FInstanceLink) {
      Interaction().MessageDialog(_("No backup is due at the end of the session."), mtInformation);
      return;
    }
    FInstanceLink->EndSessionWithBackup(down, suspend);
  };
  QMenu *standby = sub(FTrayMenu, "itStandby", _("Standby"));
  add(standby, QStringLiteral("itStandbyBackup"), _("with backup"),
      [withBackup] { withBackup(dmNone, smStandby); });
  add(standby, QStringLiteral("itStandbyNoBackup"), _("without backup"), [this] {
    P.SuspendMode = smStandby;
    P.ExecuteSuspend();
    P.SuspendMode = smNone;
  });
  QMenu *shutdown = sub(FTrayMenu, "itShutdown", _("Shutdown"));
  add(shutdown, QStringLiteral("itShutdownBackup"), _("with backup"),
      [withBackup] { withBackup(dmShutdown, smNone); });
  add(shutdown, QStringLiteral("itShutdownBackupHybrid"), _("with backup then hybrid sleep"),
      [withBackup] { withBackup(dmHybrid, smNone); });
  add(shutdown, QStringLiteral("itShutdownBackupRestart"), _("with backup then restart"),
      [withBackup] { withBackup(dmRestart, smNone); });
  shutdown->addSeparator();
  add(shutdown, QStringLiteral("itShutdownNoBackup"), _("without backup"),
      [this] { EndSessionNow(dmPowerOff); });
  add(shutdown, QStringLiteral("itShutdownHybrid"), _("and allow hybrid sleep"),
      [this] { EndSessionNow(dmHybrid); });
  add(shutdown, QStringLiteral("itRestart"), _("and restart"),
      [this] { EndSessionNow(dmRestart); });
  QMenu *logoff = sub(FTrayMenu, "itLogoff", _("Logoff"));
  add(logoff, QStringLiteral("itLogoffBackup"), _("with backup"),
      [withBackup] { withBackup(dmLogOff, smNone); });
  add(logoff, QStringLiteral("itLogoffNoBackup"), _("without backup"),
      [this] { EndSessionNow(dmLogOff); });
  FTrayMenu->addSeparator();

  QMenu *show = sub(FTrayMenu, "itShow", _("Show"));
  add(show, QStringLiteral("itShowLog"), _("Log file"),
      [this] { (void)ShowLog(CurrentLogFile(), false); });
  add(show, QStringLiteral("itShowErrorLog"), _("Error log"), [this] {
    if (!ShowLog(AddPathDelimiter(GetLogDir()) + QStringLiteral("KlErrors.log"), false))
      Interaction().MessageDialog(_("No log available!"), mtInformation);
  });
  add(show, QStringLiteral("itHelp"), _("Help"),
      [] { ShowHelpTopic(QStringLiteral("kl-panel.html")); });
  add(show, QStringLiteral("itShowLicense"), _("License"),
      [] { ShowHelpTopic(QStringLiteral("kl-info.html#license")); });
  add(show, QStringLiteral("itVersion"), _("Version info"), [this] { ShowVersionInfo(); });
  QMenu *icons = sub(FTrayMenu, "itIcon", _("Taskbar icon"));
  static const char *const iconStyles[] = {"White arrow", "Yellow arrow", "Old-style"};
  for (int style = 0; style < 3; ++style) {
    QAction *a = add(icons, QStringLiteral("itIcon%1").arg(style), _(iconStyles[style]),
                     [this, style] { SetIconStyle(style); });
    a->setCheckable(true);
    a->setChecked(P.Settings.OldIcon == style);
  }
  QMenu *utilities = sub(FTrayMenu, "itUtilities", _("Utilities"));
  FillUtilitiesMenu(utilities);
  FTrayMenu->addSeparator();
  add(FTrayMenu, QStringLiteral("pmiCheckUpdate1"), _("Check for update ..."),
      [this] { CheckForUpdate(); });
  add(FTrayMenu, QStringLiteral("itReset"), _("Reset program"), [this] { ResetProgram(); });
  add(FTrayMenu, QStringLiteral("itQuit"), _("Quit program"), [this] { EndProgram(); });
  FTrayMenu->addSeparator();
  add(FTrayMenu, QStringLiteral("itCancel"), _("Cancel"), [] {});
}

void TBuMainForm::FillUtilitiesMenu(QMenu *menu) {
  menu->clear();
  // The submenu of the last fill goes with its items.
  for (QMenu *old : menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
    old->setParent(nullptr);
    old->deleteLater();
  }
  // The utilities button's menu ("pmi" items) names itself; the tray's
  // submenu ("it" items) has its caption.
  const bool button = menu->objectName() == QLatin1String("pmUtils");
  const QString prefix = button ? QStringLiteral("pmi") : QStringLiteral("it");
  const auto item = [this, &prefix](QMenu *in, const char *name, const QString &caption,
                                    std::function<void()> action) {
    QAction *a = in->addAction(caption);
    a->setObjectName(prefix + QLatin1String(name));
    connect(a, &QAction::triggered, this, [action] { action(); });
    return a;
  };
  if (button)
    menu->addSection(_("Utilities"))->setObjectName(QStringLiteral("pmiUtilitiesHeader"));
  // The suite's companion programs; the restore program opens at the
  // selected backup task's destination.
  item(menu, "Sched", _("Configure backup schedules"),
       [this] { StartSuiteProgram(QStringLiteral("KlPlaner"), {}); });
  QMenu *restore = menu->addMenu(_("External Restore program"));
  restore->setObjectName(prefix + QStringLiteral("ExtRestore"));
  item(restore, "RestoreSingleFiles", _("Restore files"), [this] {
    const TTaskInfo info = ReadTaskInfo(FCurrentTask, FSchedules, false);
    StartSuiteProgram(QStringLiteral("KlRestore"),
                      RestoreFilesArgs(FDest->text(), info.Exists && info.FtpBackup));
  });
  item(restore, "RestoreFromZip", _("Restore from zip archive"), [this] {
    StartSuiteProgram(QStringLiteral("KlRestore"), RestoreFromZipArgs(FCurrentTask));
  });
  // Programs of the suite that this system has no counterpart of: their
  // items stay out of sight (a menu offers only what it can do).
  const auto missingHere = [&item](QMenu *in, const char *name, const QString &caption) {
    item(in, name, caption, [] {})->setVisible(false);
  };
  missingHere(menu, "KlPlaner", _("Start Backup under different account"));
  item(menu, "KlMailBackup", _("Thunderbird mail backup"),
       [this] { StartSuiteProgram(QStringLiteral("KlMailBackup"), {}); });
  item(menu, "KlMobi", _("Portable device backup"),
       [this] { StartSuiteProgram(QStringLiteral("KlMobile"), {}); });
  const QString monitor =
      button ? _("Real time backup with KlWatchdog") : _("Real time backup monitoring");
  missingHere(menu, "KlMon", monitor);
  menu->addSeparator();
  QAction *edit = menu->addAction(_("Utility programs ..."));
  edit->setObjectName(QStringLiteral("pmiUtilities"));
  connect(edit, &QAction::triggered, this, [this] { (void)EditUtilities(); });
  if (!P.Settings.Utilities.Items.empty())
    menu->addSeparator();
  for (int i = 0; i < P.Settings.Utilities.Count(); ++i) {
    const QString path = P.Settings.Utilities.Items[i].AppPath;
    QAction *a = menu->addAction(P.Settings.Utilities.Items[i].Caption);
    a->setObjectName(QStringLiteral("miApp") + AppKey(i).mid(3));
    connect(a, &QAction::triggered, this, [path] {
      QString error;
      if (!StartUtility(path, error))
        Interaction().MessageDialog(error, mtError);
    });
  }
}

void TBuMainForm::StartSuiteProgram(const QString &name, const QStringList &args) {
  const QString program = FindCompanionProgram(name);
  if (program.isEmpty()) {
    Interaction().MessageDialog(SafeFormat(_("Program \"%s\" not found!"), {name}), mtError);
    return;
  }
  // The program runs on its own; the window does not wait for it.
  (void)FDesktop->StartDetached(program, args);
}

bool TBuMainForm::EditUtilities() {
  if (!ExecuteAppListDialog(this, MainFormCenterPos, _("Edit list of utility programs"),
                            GetPersonalFolder(), P.Settings.Utilities))
    return false;
  StoreLists();
  (void)P.SaveToIni();
  return true;
}

QString TBuMainForm::FindCompanionProgram(const QString &name) {
  const QString beside = AddPathDelimiter(QFileInfo(GetProgramFileName()).absolutePath()) + name;
  if (QFileInfo(beside).isExecutable())
    return beside;
  return QStandardPaths::findExecutable(name);
}

void TBuMainForm::StartSchedulesFromTray(const QString &list, const QString &name) {
  const int answer = ExecuteStartImmDialog(this, QCursor::pos(), name);
  if (answer == 2 || !FInstanceLink)
    return;
  RunSchedules(list, answer == 6 ? 3 : answer == 7 ? 4 : 0);
}

void TBuMainForm::RunSchedules(const QString &list, int endAction) {
  if (FInstanceLink)
    FInstanceLink->RunSchedules(list, endAction);
}

void TBuMainForm::EndSessionNow(TDownMode mode) {
  P.DownTask = true;
  P.LogOffMode = mode;
  EndProgram(false);
}

void TBuMainForm::SetIconStyle(int style) {
  P.Settings.OldIcon = qBound(0, style, 2);
  if (!FAnimating && FTray)
    FTray->setIcon(IdleTrayIcon());
  (void)P.SaveToIni();
  for (int i = 0; i < 3; ++i)
    if (auto *item = FTrayMenu->findChild<QAction *>(QStringLiteral("itIcon%1").arg(i)))
      item->setChecked(i == P.Settings.OldIcon);
}

QIcon TBuMainForm::IdleTrayIcon() const {
  return P.Settings.ErrorCount > 0 ? TrayErrorIcon() : TrayIdleIcon(P.Settings.OldIcon);
}

void TBuMainForm::StartIconAnimate(QChar kind) {
  FAnimating = true;
  FIconKind = kind;
  FIconFrame = 1;
  if (FTray)
    FTray->setIcon(TrayFrameIcon(kind, FIconFrame));
  FAnimation->start();
  FLauncher.SetState(lsIndeterminate);
}

void TBuMainForm::StopIconAnimate(bool isBackup) {
  FAnimating = false;
  FAnimation->stop();
  if (FTray) {
    FTray->setIcon(isBackup ? IdleTrayIcon() : TrayJobIcon(FIconKind));
    FTray->setToolTip(GetTitleWithVersion(3));
  }
  FLauncher.SetState(lsNone);
}

void TBuMainForm::AnimateTick() {
  FIconFrame = (FIconFrame + 1) % 6;
  if (FTray) {
    FTray->setIcon(TrayFrameIcon(FIconKind, FIconFrame));
    FTray->setToolTip(GetTitleWithVersion(3) + (FProgressInfo.isEmpty()
                                                    ? QStringLiteral("\r\n") + FRunState->text()
                                                    : FProgressInfo));
  }
}

void TBuMainForm::ResetProgram() {
  ResetWindowLayout(3);
  P.Settings.FormPos = TFormPos{};
  P.Settings.FormPos.xprim = P.Settings.FormPos.yprim = 50;
  P.Settings.FormPos.xmult = P.Settings.FormPos.ymult = 50;
  P.UpdateAutostartLink(GetProgramFileName());
  ShowFromInstance();
  FPages->setCurrentIndex(0);
}

void TBuMainForm::ResetWindowLayout(int flags) {
  const QScreen *primary = QGuiApplication::primaryScreen();
  const QPoint origin =
      (primary ? primary->availableGeometry().topLeft() : QPoint(0, 0)) + QPoint(50, 50);
  if (flags & 1) {
    move(origin);
    for (TZeigFortschritt *window : {FProgress, FJobProgress})
      window->ResetPosition();
  }
  if (flags & 2) {
    resize(DefaultSize());
    for (TZeigFortschritt *window : {FProgress, FJobProgress})
      window->ResetSize();
  }
  if (flags & 1) {
    // Other windows of the program shown now come onto the primary monitor.
    int step = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
      if (window != this && IsProgramWindow(window) && !window->isMinimized())
        window->move(origin + QPoint(30, 30) * ++step);
  }
  if (FEditorLink)
    FEditorLink->ResetWindowPlaces(flags);
}

QSize TBuMainForm::DefaultSize() const {
  return sizeHint().expandedTo(
      QSize(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 34));
}

void TBuMainForm::ShowScheduleInfo() {
  if (FScheduleInfoOpen) {
    // A second click closes it.
    for (QWidget *window : QApplication::topLevelWidgets())
      if (window->objectName() == QStringLiteral("ShowInfoDialog") && window->isVisible())
        if (auto *dialog = qobject_cast<QDialog *>(window))
          dialog->reject();
    return;
  }
  FScheduleInfoOpen = true;
  const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const QString text = FScheduleLink ? FScheduleLink->SchedulesText() : QString();
  const int answer = ExecuteShowInfoDialog(
      nullptr, GetTitleWithVersion(4), text.isEmpty() ? _("No active backup schedules") : text,
      _("Control Panel"), ScheduleInfoPos(screen ? screen->geometry() : area, area), true, true);
  FScheduleInfoOpen = false;
  if (answer == 6) {
    ShowFromInstance();
    FPages->setCurrentIndex(0);
  }
}

void TBuMainForm::RetranslateUi() {
  setWindowTitle(GetWindowCaption(_("Control Panel"), QString()));
  FPages->setTabText(0, _("Data backups"));
  static const char *const toolTitles[] = {"Restore files", "Verify files", "Delete files"};
  for (const TAction kind : {taRestore, taVerify, taCleanup}) {
    FPages->setTabText(FPages->indexOf(FToolPages[kind]), _(toolTitles[kind]));
    FToolPages[kind]->Retranslate();
  }
  const auto text = [this](const char *name, const QString &caption, const QString &hint = {}) {
    if (auto *w = findChild<QWidget *>(QLatin1String(name))) {
      if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(caption);
      else if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(caption);
      else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setTitle(caption);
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
  UpdateSchedulerButtons();
  text("cbSysTray", _("Keep running in background"));
  text("sbMenu", _("Menu"), _("Open menu"));
  text("sbUtils", _("Utilities"), _("Run utility program"));
  FErrorStatus->setToolTip(_("Errors have occurred"));
  FAdminLamp->setToolTip(_("Running with elevated administrator privileges"));
  FNote->setToolTip(_("Task description"));
  const auto menuTexts = std::initializer_list<std::pair<const char *, const char *>>{
      {"pmiTasks", "&Tasks and preferences"},
      {"pmiCreateNew", "Create new backup task"},
      {"pmiTbNewTask", "Create new Thunderbird backup"},
      {"pmiChangelog", "Changelog"},
      {"pmiHomepage", "Homepage"},
      {"pmiDonate", "Donate"},
      {"pmiOpenTask", "Open backup task ..."},
      {"pmiCopyTask", "Copy task file ..."},
      {"pmiRenameTask", "Rename task file ..."},
      {"pmiDelete", "Delete task files ..."},
      {"pmiPrintList", "Print task list ..."},
      {"pmiExportSettings", "Export preferences and tasks ..."},
      {"pmiImportSettings", "Import preferences and tasks ..."},
      {"pmiQuit", "Close Kelbrin Backup"},
      {"pmiActions", "&Actions"},
      {"pmiBackupTasks", "Manage backup tasks"},
      {"pmiTimeSchedules", "Configure backup time schedules"},
      {"pmiTaskScheduler", "Use the system's scheduler"},
      {"pmiBuRun", "Start selected backup tasks"},
      {"pmiBuEdit", "Edit selected backup task"},
      {"pmiRestore", "Restore files from backup"},
      {"pmiVerify", "Verify backed-up files"},
      {"pmiClean", "Clean up backup directory"},
      {"pmiLogs", "&Logs"},
      {"pmiShowCurrentLog", "Show log ..."},
      {"pmiDelCurrentLog", "Delete log ..."},
      {"pmiSelectLog", "Show other log ..."},
      {"pmiErrorLog", "Show error log ..."},
      {"pmiShowFtpLog", "Show FTP communication log ..."},
      {"pmiShowMailLog", "Show mail delivery log ..."},
      {"pmiDeleteLogs", "Delete old log files ..."},
      {"pmiPrefs", "&Preferences"},
      {"pmiView", "View ..."},
      {"pmiStart", "Program start ..."},
      {"pmiShutdown", "Shutdown ..."},
      {"pmiCopyOptions", "Copy options ..."},
      {"pmiSecCopies", "Security copies ..."},
      {"pmiLog", "Log file ..."},
      {"pmiPrinter", "Printer ..."},
      {"pmiDirectories", "Directories ..."},
      {"pmiOther", "Other ..."},
      {"pmiLanguage", "Language"},
      {"pmUtils", "&Utilities"},
      {"pmiHelp", "&Help"},
      {"pmiHelpContext", "Data backups"},
      {"pmiHelpOverview", "Overview"},
      {"pmiLicense", "License"},
      {"pmiWindows", "&View"},
      {"pmiDefPos", "Set to default position"},
      {"pmiDefSize", "Set to default size"},
      {"pmiCheckUpdate", "Check for update ..."},
      {"pmiVersion", "Version"},
      {"pmiRefs", "References"},
      {"pmiDownload", "Download"},
      {"pmiEditCurrentLog", "Edit log settings ..."},
      {"pmiDelFtpLog", "Delete FTP communication log ..."},
      {"pmiDelMailLog", "Delete mail delivery log ..."}};
  for (const auto &[name, caption] : menuTexts) {
    if (auto *menu = findChild<QMenu *>(QLatin1String(name)))
      menu->setTitle(_(caption));
    else if (auto *action = findChild<QAction *>(QLatin1String(name)))
      action->setText(_(caption));
  }
  UpdateTrayMenu();
  ShowStatusBar();
  ShowTaskInfo(FCurrentTask);
}

// ---- Pages from outside ----------------------------------------------------------

int TBuMainForm::AddPage(QWidget *page, const QString &caption) {
  for (QCheckBox *box : page->findChildren<QCheckBox *>(QStringLiteral("cbSysTray"))) {
    box->setChecked(KeepInTray());
    FSysTrayViews.emplace_back(box);
    // Also a change the page makes itself (a schedule that needs the
    // program running ticks it).
    connect(box, &QCheckBox::toggled, this, [this](bool on) { SetKeepInTray(on); });
  }
  return FPages->addTab(page, caption);
}

QAction *TBuMainForm::AddMenuCommand(const QString &caption, std::function<void()> action) {
  QAction *a = FActionsMenu->addAction(caption);
  connect(a, &QAction::triggered, this, [action] { action(); });
  return a;
}

TToolListPage *TBuMainForm::ToolPage(TAction kind) const {
  return FToolPages[kind];
}

// ---- Selection and panel -----------------------------------------------------------

QList<int> TBuMainForm::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex &index : FList->selectionModel()->selectedRows())
    rows << index.row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TBuMainForm::SelectRows(const QList<int> &rows) {
  QItemSelectionModel *selection = FList->selectionModel();
  selection->clearSelection();
  for (const int row : rows)
    selection->select(FBackups->index(row), QItemSelectionModel::Select);
  if (!rows.isEmpty())
    selection->setCurrentIndex(FBackups->index(rows.first()), QItemSelectionModel::NoUpdate);
}

bool TBuMainForm::SelectCurrentTask() {
  FList->selectionModel()->clearSelection();
  FFindPanel->setVisible(FBackups->rowCount() > 10);
  int row = FBackups->RowOfTask(FCurrentTask);
  if (row < 0)
    row = FBackups->FirstTaskRow();
  if (row < 0) {
    ShowTaskInfo(QString());
    return false;
  }
  QSignalBlocker block(FList->selectionModel());
  SelectRows({row});
  FList->scrollTo(FBackups->index(row));
  ShowTaskInfo(FBackups->EntryText(row));
  return true;
}

bool TBuMainForm::ShowTaskInfo(const QString &entry) {
  // The query of the previous summary never reports (one that still waits on
  // its server ends by itself).
  FNetVolThread.reset();
  const TTaskInfo info = ReadTaskInfo(entry, FSchedules, IsVclStyleActive());
  if (info.Exists || info.ReadError)
    FCurrentTask = info.TaskFile;
  else
    FCurrentTask.clear();
  ShowInfo(info);
  if (info.Exists && !info.FtpBackup && info.State == dsNetwork)
    FNetVolThread = std::make_unique<TNetGetVolThread>(
        info.DestFolder, [this](TNetGetVolThread &query) { NetVolDone(query); }, nullptr,
        NetVolumeQuery);
  return info.Exists;
}

void TBuMainForm::NetVolDone(TNetGetVolThread &thread) {
  if (FNetVolThread.get() != &thread)
    return;
  const QString space = thread.Success()
                            ? SafeFormat(_(" (%s free of %s)"), {SizeToText(thread.FreeSpace()),
                                                                 SizeToText(thread.TotalSpace())})
                            : QStringLiteral(" (") + _("not connected") + u')';
  FState->setText(_("Backup destination on server") + space);
}

void TBuMainForm::DevicesChanged() {
  if (!isVisible() || FPages->currentIndex() != 0)
    return;
  const QModelIndex current = FList->selectionModel()->currentIndex();
  if (!current.isValid() || !FList->selectionModel()->isSelected(current) ||
      FBackups->IsComment(current.row()))
    return;
  ShowTaskInfo(FBackups->EntryText(current.row()));
}

void TBuMainForm::EditSelectedSchedule() {
  const QListWidgetItem *item = FSchedList->currentItem();
  const int number = item ? item->data(Qt::UserRole).toInt() : 0;
  if (number <= 0 || !QFileInfo(FCurrentTask).isFile() || !FScheduleLink)
    return;
  FScheduleLink->EditTimeSchedule(number, FCurrentTask);
}

void TBuMainForm::ShowInfo(const TTaskInfo &info) {
  FName->setText(info.Exists || info.ReadError ? info.Name : QString());
  FName->setToolTip(info.TaskFile);
  FNote->setPlainText(info.Note.join(u'\n'));
  FDest->setText(info.Destination);
  FDest->setCursorPosition(0);
  FDest->setToolTip(info.DestHint);
  FState->setText(info.StateText);
  QPalette palette = FState->palette();
  palette.setColor(QPalette::WindowText, info.StateColor);
  FState->setPalette(palette);
  FMethod->setText(info.Method);
  FMethod->setToolTip(info.DestHint);
  FSync->setText(info.ModeLine);
  FLog->setText(info.LogLine.isEmpty() ? QString()
                                       : QStringLiteral("<a href=\"log\">") +
                                             info.LogLine.toHtmlEscaped() + QStringLiteral("</a>"));
  FLog->setTextFormat(Qt::RichText);
  FLastTime->setText(info.LastBackup);
  FCurrentLogMode = info.Exists ? info.LogMode : -1;
  FViewLog->setToolTip(info.LogHint);
  const auto icon = [](QLabel *label, bool on, const char *name, const QString &hint) {
    label->setVisible(on);
    label->setPixmap(on ? DialogIcon(QLatin1String(name)).pixmap(20, 20) : QPixmap());
    label->setToolTip(hint);
  };
  icon(FModeIcon, info.ModeIcon >= 0, info.ModeIcon == 1 ? "doc-save-zip" : "eye", info.ModeHint);
  icon(FSecIcon, info.SecIcon, "documents", _("Security copies"));
  icon(FMailIcon, info.MailIcon, "net", _("Send mail after backup"));
  icon(FExecIcon, info.ExecIcon, "computer", _("External programs"));
  icon(FUserIcon, info.UserIcon, "folder-home", QString());
  // A scheduled task of the system's scheduler starts this task.
  FSchedIndex = info.Exists && FSchedulerLink ? FSchedulerLink->TaskIndex(info.TaskFile) : -1;
  FSchedIcon->setVisible(FSchedIndex >= 0);
  FSchedIcon->setPixmap(
      FSchedIndex >= 0 ? GroupIcon(QStringLiteral("status"), QStringLiteral("clock")).pixmap(20, 20)
                       : QPixmap());
  FSchedIcon->setToolTip(_("Triggered by the system's scheduler"));
  FSchedList->clear();
  if (info.Exists && !info.Schedules.isEmpty()) {
    for (int i = 0; i < info.Schedules.size(); ++i) {
      auto *item = new QListWidgetItem(info.Schedules[i], FSchedList);
      item->setData(Qt::UserRole, info.ScheduleNumbers.value(i));
    }
    FSchedList->setCurrentRow(0);
    FSchedList->setEnabled(true);
  } else {
    if (info.Exists)
      FSchedList->addItem(_("No schedule configured for this task"));
    FSchedList->setEnabled(false);
  }
  UpdateButtons(info.Exists, info.ReadError);
}

void TBuMainForm::UpdateButtons(bool exists, bool readError) {
  const bool running = exists && FBackups->IsRunning(FCurrentTask);
  FStart->setEnabled(exists && !running);
  FViewLog->setEnabled(exists);
  FShortcut->setEnabled(exists);
  FEdit->setEnabled(!readError);
  UpdateSchedulerButtons();
  FAddSchedule->setEnabled(exists && FScheduleLink);
  FEditSchedule->setEnabled(FSchedList->isEnabled() && FScheduleLink);
  if (auto *a = findChild<QAction *>(QStringLiteral("pmiBuRun")))
    a->setEnabled(exists && !running);
  if (auto *a = findChild<QAction *>(QStringLiteral("pmiBuEdit")))
    a->setEnabled(exists);
}

void TBuMainForm::SetSchedulerState(const QString &unavailable) {
  FSchedulerUnavailable = unavailable;
  UpdateSchedulerButtons();
  for (TToolListPage *page : FToolPages)
    page->SetSchedulerState(unavailable);
}

void TBuMainForm::ScheduleJob(TAction kind, const QString &jobFile) {
  if (FSchedulerLink)
    FSchedulerLink->ScheduleToolJob(kind, jobFile);
}

// The news of a background check waits while a run shows its progress.
bool TBuMainForm::MayShowNotice() const {
  return !FProgress->isVisible() && !FJobProgress->isVisible();
}

void TBuMainForm::UpdateSchedulerButtons() {
  FScheduler->setEnabled(FSchedulerLink && FSchedulerUnavailable.isEmpty() &&
                         QFileInfo(FCurrentTask).isFile());
  FScheduler->setToolTip(FSchedulerUnavailable.isEmpty() ? _("Add task to the system's scheduler")
                                                         : FSchedulerUnavailable);
}

bool TBuMainForm::SetCurrentTaskFile(const QString &path) {
  if (path.isEmpty() || !QFileInfo(path).isFile())
    return false;
  FBackups->InsertTask(path, -1);
  FCurrentTask = QFileInfo(path).absoluteFilePath();
  SelectCurrentTask();
  return true;
}

QString TBuMainForm::FindTask(const QString &text) {
  for (int i = FFindLast; i < FBackups->rowCount(); ++i) {
    if (FBackups->EntryText(i).contains(text, Qt::CaseInsensitive)) {
      FFindLast = i + 1;
      if (FBackups->IsComment(i)) {
        SelectRows({i});
      } else {
        FCurrentTask = FBackups->TaskFile(i);
        SelectCurrentTask();
      }
      return QString();
    }
  }
  // The next search starts at the top again.
  const bool further = FFindLast > 0;
  FFindLast = 0;
  return further ? _("No more matching tasks found!") : _("No matching task found!");
}

// ---- List commands -------------------------------------------------------------------

void TBuMainForm::OpenTasks(const QStringList &files) {
  if (files.isEmpty())
    return;
  const QList<int> rows = SelectedRows();
  if (files.size() == 1)
    FBackups->InsertTask(files.first(), rows.isEmpty() ? 0 : rows.first());
  else
    for (const QString &file : files)
      FBackups->InsertTask(file, -1);
  FCurrentTask = QFileInfo(files.last()).absoluteFilePath();
  SelectCurrentTask();
}

void TBuMainForm::InsertComment(const QString &text) {
  const QList<int> rows = SelectedRows();
  const int row = FBackups->InsertComment(text, rows.isEmpty() ? -1 : rows.first());
  SelectRows({row});
}

void TBuMainForm::RemoveSelected(bool confirmed) {
  const QList<int> rows = SelectedRows();
  if (!confirmed || rows.isEmpty())
    return;
  const int next = FBackups->RemoveRows(rows);
  FCurrentTask = next >= 0 ? FBackups->TaskFile(next) : QString();
  if (next >= 0 && FBackups->IsComment(next)) {
    SelectRows({next});
    ShowTaskInfo(QString());
  } else {
    SelectCurrentTask();
  }
}

void TBuMainForm::RemoveAll(bool confirmed) {
  if (!confirmed)
    return;
  FBackups->Clear();
  FCurrentTask.clear();
  SelectCurrentTask();
}

void TBuMainForm::MoveSelected(bool up) {
  SelectRows(FBackups->MoveRows(SelectedRows(), up));
}

void TBuMainForm::SortList() {
  const QModelIndex current = FList->currentIndex();
  const QString text = current.isValid() ? FBackups->EntryText(current.row()) : QString();
  FBackups->SortGroups();
  for (int i = 0; i < FBackups->rowCount(); ++i)
    if (FBackups->EntryText(i) == text) {
      SelectRows({i});
      break;
    }
}

void TBuMainForm::EditDescription() {
  if (FCurrentTask.isEmpty() || !QFileInfo(FCurrentTask).isFile())
    return;
  QString text = FNote->toPlainText();
  if (!EditMemoText(FNote->mapToGlobal(QPoint(0, FNote->height())),
                    _("Backup task") + QStringLiteral(": ") +
                        QFileInfo(FCurrentTask).completeBaseName(),
                    _("Description for backup task:"), text))
    return;
  QStringList lines = text.split(QStringLiteral("\r\n"));
  if (lines.size() > 1 && lines.last().isEmpty())
    lines.removeLast();
  (void)EditNote(lines);
  FEdit->setFocus();
}

bool TBuMainForm::EditNote(const QStringList &lines) {
  if (FCurrentTask.isEmpty())
    return false;
  QString error;
  if (!WriteTaskNote(FCurrentTask, lines, &error)) {
    Interaction().MessageDialog(error, mtError);
    return false;
  }
  ShowTaskInfo(FCurrentTask);
  return true;
}

void TBuMainForm::EditCurrentTask(int page) {
  if (FCurrentTask.isEmpty()) {
    NewTask();
    return;
  }
  if (!FEditorLink) {
    Interaction().MessageDialog(EditorNotAvailableText(), mtInformation);
    return;
  }
  const QString result = FEditorLink->EditBackupTask(this, FCurrentTask, page);
  if (!result.isEmpty())
    SetCurrentTaskFile(result);
  else
    ShowTaskInfo(FCurrentTask);
}

void TBuMainForm::NewTask() {
  if (!FEditorLink) {
    Interaction().MessageDialog(EditorNotAvailableText(), mtInformation);
    return;
  }
  const QString result = FEditorLink->NewBackupTask(this, FCurrentTask);
  if (!result.isEmpty())
    SetCurrentTaskFile(result);
}

// ---- Starting ---------------------------------------------------------------------

bool TBuMainForm::RunActive() const {
  return FRun->Running();
}

bool TBuMainForm::StartTask(const QString &taskFile) {
  const QString file = QFileInfo(taskFile).absoluteFilePath();
  if (FRun->Running() || FBackups->IsRunning(file)) {
    const bool same = QFileInfo(FRun->RunningTask()).absoluteFilePath() == file;
    Interaction().MessageDialog(
        same ? SafeFormat(_("The backup task \"%s\" is running already!"), {TaskLabel(file)})
             : SafeFormat(_("The backup task \"%s\" is running: wait for its end before you "
                            "start another one."),
                          {TaskLabel(FRun->RunningTask())}),
        mtWarning);
    return false;
  }
  if (!QFileInfo(file).isFile()) {
    Interaction().MessageDialog(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file}), mtError);
    return false;
  }
  if (!FRun->Start(file))
    return false;
  FBackups->SetRunning(file, true);
  FProgressInfo.clear();
  StartIconAnimate(u'B');
  if (FTray)
    FTray->setToolTip(GetJobTip(_("Backup task"), file));
  UpdateButtons(QFileInfo(FCurrentTask).isFile(), false);
  FRunState->setText(_("Running") + QStringLiteral(": ") + TaskLabel(file));
  return true;
}

void TBuMainForm::StartSelected() {
  if (FCurrentTask.isEmpty()) {
    NewTask();
    return;
  }
  QStringList tasks;
  for (const int row : SelectedRows())
    if (!FBackups->IsComment(row) && QFileInfo(FBackups->TaskFile(row)).isFile())
      tasks << FBackups->TaskFile(row);
  if (tasks.size() <= 1) {
    (void)StartTask(FCurrentTask);
    return;
  }
  // Several tasks run as background processes of the program.
  // The tick "Close automatically" lets the end boxes close after their
  // delay; without it they wait.
  const int choice = ShowSelectDialogCentered(
      _("Start backup"),
      SafeFormat(_("%u backup tasks selected\r\nChoose how to run the backups:"),
                 {int(tasks.size())}),
      mtConfirmation, false, {_("In sequence"), _("In parallel")}, _("Close automatically"), 0,
      0x100);
  const int answer = choice < 0 ? -1 : choice & 0xFF;
  if (answer != 0 && answer != 1)
    return;
  const bool closeByItself = choice >= 256;
  QStringList args = {QStringLiteral("/force"), QStringLiteral("/noaction"),
                      closeByItself ? QStringLiteral("/prompt:delay")
                                    : QStringLiteral("/prompt:wait"),
                      QStringLiteral("/ini:") + P.IniName, QStringLiteral("/hide")};
  bool started = true;
  if (answer == 0)
    started = QProcess::startDetached(GetProgramFileName(), args + tasks);
  else
    for (const QString &task : tasks)
      started = QProcess::startDetached(GetProgramFileName(), args + QStringList{task}) && started;
  if (!started)
    Interaction().MessageDialog(
        SafeFormat(_("Error on starting Kelbrin Backup: %s"), {GetProgramFileName()}), mtError);
}

void TBuMainForm::PerformAction(TBuResult result, int exitCode) {
  bool blocked = false;
  const TEndChoice choice = P.WindowRunEndChoice(result, exitCode, &blocked);
  if (blocked) {
    Interaction().MessageDialog(
        _("The run did not end without errors: the action after it is not carried out."), mtWarning,
        ProgramContext().StatusWaitTime);
    return;
  }
  if (choice.Suspend != smNone) {
    P.SuspendMode = choice.Suspend;
    P.ExecuteSuspend();
    P.SuspendMode = smNone;
  } else if (choice.DownMode != dmNone) {
    EndSessionNow(choice.DownMode);
  }
}

void TBuMainForm::FinishRun(const QString &task, TBuResult result, int exitCode) {
  FBackups->SetRunning(task, false);
  StopIconAnimate(true);
  if (FTray && exitCode != 0)
    FTray->setIcon(TrayErrorIcon());
  if (exitCode != TExitCode::Ok && exitCode != TExitCode::Aborted) {
    // The launcher marks the failure (not a cancel) until the main window is
    // looked at.
    FLauncherError = true;
    SetTaskBarState(4);
  }
  UpdateTrayMenuAttachment();
  FRunState->setText(exitCode == 0 ? SafeFormat(_("Backup task \"%s\" done."), {TaskLabel(task)})
                                   : SafeFormat(_("Backup task \"%s\" ended with exit code %d."),
                                                {TaskLabel(task), exitCode}));
  ShowTaskInfo(FCurrentTask);
  // What the user chose in the progress window to follow the run; a
  // shut-down or log-off ends the program itself.
  const bool quitAsked = FQuitting;
  if (!quitAsked && result != brOK && result != brError)
    PerformAction(result, exitCode);
  if (FQuitting && !quitAsked)
    return;
  if (quitAsked || QuitAfterRun)
    EndProgram(false);
  else
    OpenPendingTask();
}

void TBuMainForm::SetProgressInfo(const QString &action, const QString &name, int percent) {
  FProgressInfo = QStringLiteral(" - ") + QString::number(percent) + u'%';
  if (!name.isEmpty())
    FProgressInfo = QStringLiteral("\r\n") + name + FProgressInfo;
  if (!action.isEmpty())
    FProgressInfo = QStringLiteral(" - ") + action + FProgressInfo;
}

void TBuMainForm::SetJobProgressInfo(const QString &action, const QString &name, int percent) {
  if (FAnimating)
    return;
  if (percent < 0)
    FProgressInfo.clear();
  else
    SetProgressInfo(action, name, percent);
  if (FTray)
    FTray->setToolTip(GetTitleWithVersion(3) + FProgressInfo);
}

// ---- Task files ----------------------------------------------------------------------

QString TBuMainForm::CopyTaskFile(const QString &from, const QString &to) {
  if (QFileInfo::exists(to))
    return SafeFormat(_("File \"%s\" exists already!"), {to});
  if (!QFile::copy(from, to))
    return SafeFormat(_("Could not copy \"%s\" to \"%s\"!"), {from, to});
  FBackups->InsertTask(to, -1);
  return QString();
}

QString TBuMainForm::RenameTaskFile(const QString &from, const QString &to) {
  // Never over another task file: rename() refuses an existing target.
  if (QFileInfo::exists(to))
    return SafeFormat(_("File \"%s\" exists already!"), {to});
  if (FBackups->IsRunning(from))
    return _("A backup is currently running.");
  if (!QFile::rename(from, to))
    return SafeFormat(_("Could not rename \"%s\"!"), {from});
  const int row = FBackups->RowOfTask(from);
  if (row >= 0) {
    FBackups->RemoveRows({row});
    FBackups->InsertTask(to, row);
  }
  if (QFileInfo(FCurrentTask) == QFileInfo(from))
    FCurrentTask = QFileInfo(to).absoluteFilePath();
  SelectCurrentTask();
  return QString();
}

QString TBuMainForm::DeleteTaskFile(const QString &file) {
  if (FBackups->IsRunning(file))
    return _("A backup is currently running.\r\nDeleting a task is not possible!");
  for (const TAutoTask &task : FSchedules)
    if (!task.TaskName.isEmpty() &&
        QFileInfo(task.TaskPath).absoluteFilePath() == QFileInfo(file).absoluteFilePath())
      return SafeFormat(_("The backup task \"%s\" has an associated time schedule and cannot be "
                          "deleted."),
                        {TaskLabel(file)});
  // Only the task file goes: its backups are never touched. The Trash keeps
  // it where the desktop has one.
  QFile f(file);
  if (!f.moveToTrash()) {
    if (!Interaction().ConfirmDialog(
            SafeFormat(_("There is no Trash for \"%s\".\r\nDelete the task file for good?"),
                       {file}),
            false))
      return _("Canceled by user");
    if (!QFile::remove(file))
      return SafeFormat(_("Could not delete \"%s\"!"), {file});
  }
  const int row = FBackups->RowOfTask(file);
  if (row >= 0)
    FBackups->RemoveRows({row});
  if (QFileInfo(FCurrentTask) == QFileInfo(file))
    FCurrentTask.clear();
  SelectCurrentTask();
  // A restore, verify or clean-up job leaves its list, and with it the
  // tray's menu of recent jobs, which is made from the list.
  for (const TAction kind : {taRestore, taVerify, taCleanup}) {
    TTaskListModel *jobs = FToolPages[kind]->Model();
    if (const int jobRow = jobs->RowOfTask(file); jobRow >= 0) {
      jobs->RemoveRows({jobRow});
      FToolPages[kind]->UpdateState();
    }
  }
  return QString();
}

bool TBuMainForm::CreateShortcut(const QStringList &taskFiles) {
  if (taskFiles.isEmpty())
    return false;
  if (!FEditorLink) {
    Interaction().MessageDialog(EditorNotAvailableText(), mtInformation);
    return false;
  }
  return FEditorLink->CreateShortcut(this, taskFiles);
}

void TBuMainForm::CopyTaskCommand() {
  if (FCurrentTask.isEmpty())
    return;
  const QString to = QFileDialog::getSaveFileName(
      this, _("Copy task file"), QFileInfo(FCurrentTask).path(),
      _("Backup tasks") + QStringLiteral(" (*.buj)"), nullptr, QFileDialog::DontConfirmOverwrite);
  if (to.isEmpty())
    return;
  const QString error = CopyTaskFile(FCurrentTask, ExpandTaskFileName(to, QStringLiteral("buj")));
  if (!error.isEmpty())
    Interaction().MessageDialog(error, mtError);
}

void TBuMainForm::RenameTaskCommand() {
  if (FCurrentTask.isEmpty())
    return;
  QString name = QFileInfo(FCurrentTask).completeBaseName();
  if (!Interaction().InputText(_("Rename task file"), _("New name:"), name) || name.isEmpty())
    return;
  if (name.contains(u'/')) {
    Interaction().MessageDialog(_("A file name must not contain \"/\"!"), mtError);
    return;
  }
  const QString to = QFileInfo(FCurrentTask).path() + u'/' + name + QStringLiteral(".buj");
  const QString error = RenameTaskFile(FCurrentTask, to);
  if (!error.isEmpty())
    Interaction().MessageDialog(error, mtError);
}

void TBuMainForm::DeleteTaskFilesCommand() {
  if (LockFileExists(ProgramContext().SettingsFolder) || FRun->Running()) {
    Interaction().MessageDialog(
        _("A backup is currently running.\r\nDeleting a task is not possible!"), mtError);
    return;
  }
  const QStringList files = QFileDialog::getOpenFileNames(
      this, _("Delete selected tasks"),
      QFileInfo(FCurrentTask).exists() ? QFileInfo(FCurrentTask).path()
                                       : ProgramContext().TaskFolder,
      _("Backup tasks") + QStringLiteral(" (*.buj);;") + _("Restore tasks") +
          QStringLiteral(" (*.rsj);;") + _("Verify tasks") + QStringLiteral(" (*.vfj);;") +
          _("Cleanup tasks") + QStringLiteral(" (*.cuj)"));
  for (const QString &file : files) {
    if (!Interaction().ConfirmDialog(
            SafeFormat(_("Move task file \"%s\" to the Trash?\r\nIts backups are kept."), {file}),
            false))
      continue;
    const QString error = DeleteTaskFile(file);
    if (!error.isEmpty())
      Interaction().MessageDialog(error, mtError);
  }
}

// ---- Printing -----------------------------------------------------------------------

QStringList TBuMainForm::TaskListPrintLines() const {
  QStringList lines;
  for (int row = 0; row < FBackups->rowCount(); ++row) {
    if (FBackups->IsComment(row)) {
      if (!lines.isEmpty())
        lines << QString();
      lines << FBackups->EntryText(row);
      continue;
    }
    const TTaskInfo info = ReadTaskInfo(FBackups->EntryText(row), FSchedules, false);
    lines << QStringLiteral("  ") + (info.Name.isEmpty() ? FBackups->EntryText(row) : info.Name) +
                 QStringLiteral(" (") + info.TaskFile + u')';
    if (!info.Exists) {
      lines << QStringLiteral("    ") + _("Task file not found");
      continue;
    }
    for (const QString &note : info.Note)
      if (!note.isEmpty())
        lines << QStringLiteral("    ") + note;
    lines << QStringLiteral("    ") + _("Destination:") + u' ' + info.Destination;
    for (const QString &line : {info.Method, info.ModeLine, info.LogLine, info.LastBackup})
      if (!line.isEmpty())
        lines << QStringLiteral("    ") + line;
    for (const QString &schedule : info.Schedules)
      lines << QStringLiteral("    ") + _("Time schedule for backup") + QStringLiteral(": ") +
                   schedule;
  }
  return lines;
}

int TBuMainForm::PrintTaskList(QPagedPaintDevice &device) const {
  const TPrinterSettings &settings = ProgramContext().ProgSettings.PrinterSettings;
  return PrintTextLines(device, TaskListPrintLines(), settings,
                        GetWindowCaption(_("My backup tasks"), QString()), P.IniName);
}

void TBuMainForm::PrintTaskListCommand() {
  QPrinter printer;
  const TPrinterSettings &settings = ProgramContext().ProgSettings.PrinterSettings;
  if (!settings.PrtName.isEmpty())
    printer.setPrinterName(settings.PrtName);
  printer.setDocName(_("My backup tasks"));
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  (void)PrintTaskList(printer);
}

void TBuMainForm::SetElevationState(bool admin, bool elevated) {
  FAdminLamp->setVisible(admin);
  FAdminLamp->SetLightOn(elevated);
}

void TBuMainForm::ShowStatusBar() {
  FTitlePanel->setText(GetTitleWithVersion(4));
  FUserPanel->setText(GetUserNameText());
  TPrinterSettings &settings = ProgramContext().ProgSettings.PrinterSettings;
  if (settings.PrtName.isEmpty()) {
    // No printer chosen yet: the system's default printer, else the first
    // one, is taken, and the preferences show it on their printer page once
    // the window shows.
    const QStringList printers = FDesktop->Printers();
    if (!printers.isEmpty()) {
      const QString preferred = FDesktop->DefaultPrinter();
      settings.PrtName = printers.contains(preferred) ? preferred : printers.first();
      FPrinterTaken = true;
      (void)P.SaveToIni();
    }
  }
  const QString printer = settings.PrtName;
  if (auto *item = findChild<QAction *>(QStringLiteral("pmiPrinter")))
    item->setEnabled(!printer.isEmpty());
  FPrinterPanel->setText(printer.isEmpty() ? _("No printer available")
                                           : _("Printer") + QStringLiteral(": ") + printer);
}

// ---- Logs ------------------------------------------------------------------------------

QString TBuMainForm::CurrentLogFile() const {
  const QWidget *page = FPages->currentWidget();
  for (const TAction kind : {taRestore, taVerify, taCleanup})
    if (page == FToolPages[kind]) {
      static const char *const sections[] = {"Restore", "Verify", "Cleanup"};
      return GetJobLogFile(QLatin1String(sections[kind]), FToolPages[kind]->CurrentJob());
    }
  return GetTaskLogFile(FCurrentTask);
}

bool TBuMainForm::ShowLog(const QString &logName, bool modal) {
  TTaskLogView view;
  view.AllowEdit = true;
  view.Kind = modal ? stModal : stShow;
  view.Choose = [this] { return ChooseLogFile(this); };
  ShowTaskLog(logName, view);
  return true;
}

bool TBuMainForm::DeleteCurrentLog() {
  const QString file = CurrentLogFile();
  const QString target = QFileInfo(file).isFile() ? file : ProgramContext().DefaultLogFile;
  const bool existed = !target.isEmpty() && QFileInfo(target).isFile();
  (void)DeleteTaskLog(file);
  return existed && !QFileInfo::exists(target);
}

int TBuMainForm::DeleteOldLogs(const QString &dir, const QDateTime &limit) {
  int count = 0;
  for (const QFileInfo &info :
       QDir(dir).entryInfoList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden))
    if (info.lastModified() < limit && QFile::remove(info.absoluteFilePath()))
      ++count;
  return count;
}

// ---- Instance, tray, closing ------------------------------------------------------

void TBuMainForm::ShowFromInstance() {
  if (isMinimized())
    showNormal();
  show();
  raise();
  activateWindow();
}

void TBuMainForm::ShowPage(int index) {
  if (index < 0 || index >= FPages->count())
    return;
  ShowFromInstance();
  FPages->setCurrentIndex(index);
}

void TBuMainForm::HandleInstanceTask(const QString &path, bool open) {
  // A run at work: the task opens when it has ended.
  if (RunActive() || JobThreadBusy()) {
    FPendingTask = path;
    FPendingOpen = open;
    return;
  }
  // No second editor on top of an editor (or of any other modal window).
  if (QApplication::activeModalWidget()) {
    Interaction().MessageDialog(_("The editor window is already opened for another task!"),
                                mtError);
    return;
  }
  if (open) {
    (void)OpenTaskFile(path);
    return;
  }
  ShowFromInstance();
  FPages->setCurrentIndex(0);
  if (!SetCurrentTaskFile(path))
    Interaction().MessageDialog(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {path}), mtError);
}

bool TBuMainForm::JobThreadBusy() const {
  return FInstanceLink && FInstanceLink->JobRunning();
}

void TBuMainForm::OpenPendingTask() {
  if (FPendingTask.isEmpty() || RunActive() || JobThreadBusy())
    return;
  const QString path = FPendingTask;
  FPendingTask.clear();
  HandleInstanceTask(path, FPendingOpen);
}

bool TBuMainForm::OpenTaskFile(const QString &path) {
  const QString ext = QFileInfo(path).suffix().toLower();
  for (const TAction kind : {taRestore, taVerify, taCleanup}) {
    if (ext != ToolJobExt(kind))
      continue;
    if (!QFileInfo(path).isFile()) {
      Interaction().MessageDialog(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {path}), mtError);
      return false;
    }
    // The job in its dialog, on its list of the Tools page.
    ShowFromInstance();
    FPages->setCurrentWidget(FToolPages[kind]);
    FToolPages[kind]->AddJobFiles({path});
    FToolPages[kind]->SetCurrentJob(path);
    return FToolPages[kind]->EditSelected();
  }
  const QString file = ext.isEmpty() ? SetExt(path, QString::fromLatin1(BackupTaskExt)) : path;
  ShowFromInstance();
  FPages->setCurrentIndex(0);
  if (!SetCurrentTaskFile(file)) {
    Interaction().MessageDialog(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file}), mtError);
    return false;
  }
  EditCurrentTask(0);
  return true;
}

int TBuMainForm::FirstStartQuestions(bool firstStart) {
  int answer = -1;
  if (firstStart) {
    answer = ShowSelectDialogCentered(
        GetWindowCaption(_("Control Panel"), QString()),
        _("The program was started for the first time on your computer.\r\nDo you want to use "
          "the default program preferences\r\nor import formerly exported program preferences "
          "and task files?"),
        mtConfirmation, false, {_("Default"), _("Import")}, _("Customize the program preferences"),
        0, 0); // "Default" is the default answer
    if (answer >= 0) {
      if ((answer & 0xFF) == 1)
        (void)ImportSettings(true);
      if (answer & 0x100)
        (void)EditSettings(3);
    }
  }
  // The icon style: chosen once, in the preferences or by keeping the default.
  const QString cfg = ProgramContext().CfgFileName;
  bool styleKnown = cfg.isEmpty() || GetIconStyleOrigin() == 2;
  if (!styleKnown && QFileInfo(cfg).isFile()) {
    try {
      styleKnown =
          TMemIniFile(cfg).ValueExists(QStringLiteral("Config"), QStringLiteral("IconStyle"));
    } catch (const EKlError &) {
    }
  }
  if (!styleKnown) {
    // "OK" in the preferences stores the style too; any other answer keeps
    // the default and stores it, so that the question comes once.
    if (!Interaction().ConfirmDialog(_("Kelbrin Backup offers different icon styles.\r\nDo you "
                                       "want to change the default setting?"),
                                     true) ||
        !EditSettings(0))
      (void)WriteIniInteger(cfg, QStringLiteral("Config"), QStringLiteral("IconStyle"),
                            ProgramContext().ProgSettings.ViewSettings.ViewStyle & 0xF);
  }
  return answer;
}

bool TBuMainForm::ImportSettings(bool withPrefs) {
  const QString dir = P.Settings.LastExpDir.isEmpty() ? GetPersonalFolder() : P.Settings.LastExpDir;
  const QString start = AddPathDelimiter(dir) + QString::fromLatin1(DefaultExportName);
  const QString zip = FDesktop->ChooseImportArchive(this, start);
  if (zip.isEmpty())
    return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool ok = false;
  const QString report = ImportFrom(zip, withPrefs, ok);
  QApplication::restoreOverrideCursor();
  Interaction().MessageDialogAt(InfoPanelCorner(), report, ok ? mtInformation : mtError);
  return true;
}

bool TBuMainForm::KeepInTray() const {
  return FSysTray->isChecked();
}

void TBuMainForm::SetKeepInTray(bool on) {
  P.Settings.SysTray = on;
  // Setting a box to what it shows changes nothing, so the views' own
  // change signals end here.
  FSysTray->setChecked(on);
  for (const QPointer<QCheckBox> &box : FSysTrayViews)
    if (box)
      box->setChecked(on);
}

bool TBuMainForm::SchedulesWaitForProgram() const {
  return std::any_of(FSchedules.begin(), FSchedules.end(),
                     [](const TAutoTask &task) { return WaitsForRunningProgram(task); });
}

void TBuMainForm::TrayActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
    TrayClick(false, QCursor::pos());
  else if (reason == QSystemTrayIcon::Context && !(FTray && FTray->contextMenu()))
    TrayClick(true, QCursor::pos());
}

TZeigFortschritt *TBuMainForm::ActiveProgress() const {
  if (FRun->Running())
    return FProgress;
  if (FJobProgress->Progress() && FJobProgress->RunShown())
    return FJobProgress;
  return nullptr;
}

bool TBuMainForm::ShowProgressFromTray() {
  TZeigFortschritt *progress = ActiveProgress();
  if (!progress)
    return false;
  // A quiet run's window comes and goes with each click.
  if (progress->QuietRun() && progress->isVisible() && !progress->isMinimized())
    progress->hide();
  else
    progress->ShowRunWindow();
  return true;
}

bool TBuMainForm::ProgramWindowShown() const {
  for (QWidget *window : QApplication::topLevelWidgets())
    if (window != FProgress && window != FJobProgress && IsProgramWindow(window))
      return true;
  return false;
}

bool TBuMainForm::TrayMenuAttached() const {
  return FTray && FTray->contextMenu() == FTrayMenu;
}

int TBuMainForm::TrayRightClickState() const {
  if (ActiveProgress())
    return 2;
  return ProgramWindowShown() ? 1 : 0;
}

void TBuMainForm::SetTrayKind(TTrayKind kind) {
  FTrayKind = kind;
  UpdateTrayMenu();
  UpdateTrayMenuAttachment();
}

void TBuMainForm::UpdateTrayMenuAttachment() {
  if (FTrayKind == tkStatusNotifier) {
    // Taking the menu away would not reach such a tray: the menu stays and
    // follows what the right click would do.
    if (TrayRightClickState() != FTrayMenuState)
      UpdateTrayMenu();
    if (FTray && !TrayMenuAttached())
      FTray->setContextMenu(FTrayMenu);
    return;
  }
  if (!FTray)
    return;
  // While a window or a run's progress is shown, the right click is the
  // program's (the reset question, the progress window); else the menu's.
  const bool attach = !ProgramWindowShown() && !ActiveProgress() && !IsJobStart(P.StartCheck);
  if (attach != TrayMenuAttached())
    FTray->setContextMenu(attach ? FTrayMenu : nullptr);
}

void TBuMainForm::TrayClick(bool right, QPoint pos) {
  if (ShowProgressFromTray())
    return;
  QWidget *modal = QApplication::activeModalWidget();
  // The icon of a program that runs a job tells how it was started.
  const auto startOptions = [this, pos] {
    Interaction().MessageDialogAt(pos, StartOptionsText(P.StartCheck), mtInformation);
  };
  if (right) {
    if (ProgramWindowShown()) {
      AskResetWindowPlaces();
      return;
    }
    if (IsJobStart(P.StartCheck))
      startOptions();
    else
      FTrayMenu->popup(pos);
    return;
  }
  if (isVisible()) {
    // With "Keep running in background" the click hides the window in the
    // tray, unless a box of the program is open.
    if (KeepInTray() && isActiveWindow() && !isMinimized() && !modal)
      hide();
    else if (modal) {
      modal->raise();
      modal->activateWindow();
    } else
      ShowFromInstance();
    return;
  }
  if (IsJobStart(P.StartCheck))
    startOptions();
  else
    ShowScheduleInfo();
}

void TBuMainForm::AskResetWindowPlaces() {
  if (!QApplication::activeModalWidget() &&
      Interaction().ConfirmDialogAt(QCursor::pos(),
                                    GetProgramTitleText() + QStringLiteral("\r\n") +
                                        _("Reset program windows to default position?"),
                                    false))
    ResetWindowLayout(1);
  // Minimized windows of the program come back; the program comes to the front.
  for (QWidget *window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->isMinimized())
      window->showNormal();
  if (isVisible())
    ShowFromInstance();
  if (QWidget *box = QApplication::activeModalWidget()) {
    box->raise();
    box->activateWindow();
  }
}

void TBuMainForm::CountFailedRun() {
  ++P.Settings.ErrorCount;
  FErrorStatus->show();
  if (FTray && !FAnimating)
    FTray->setIcon(IdleTrayIcon());
}

void TBuMainForm::ClearFailedRuns() {
  P.Settings.ErrorCount = 0;
  FErrorStatus->hide();
  if (FTray && !FAnimating)
    FTray->setIcon(IdleTrayIcon());
}

bool TBuMainForm::AcknowledgeErrors() {
  const int answer = Interaction().SelectDialog(
      GetWindowCaption(QString(), QString()),
      _("Errors have occurred during backups!\r\nDo you want to display the error log?"), mtWarning,
      {_("Yes"), _("Ignore")});
  if (answer < 0)
    return false;
  ClearFailedRuns();
  if (answer == 0 &&
      !ShowLog(AddPathDelimiter(GetLogDir()) + QStringLiteral("KlErrors.log"), false))
    Interaction().MessageDialog(_("No log available!"), mtInformation);
  return true;
}

QWidget *TBuMainForm::ErrorStatus() const {
  return FErrorStatus;
}

void TBuMainForm::ShowJobProgress(TRunProgress *progress) {
  // The command line's "status" places the window of its runs; a parallel
  // child without one is an ordinary window.
  TStatusStyle style = P.Cmd.StatusStyle;
  if (style == ssDefault && P.Cmd.KlInstance >= 2)
    style = ssNormal;
  FJobProgress->SetStatusStyle(style, ProgramContext().ProgSettings.ViewSettings.StatusOnTop);
  FJobProgress->Attach(progress);
  UpdateTrayMenuAttachment();
}

void TBuMainForm::SetTaskBarState(quint32 state) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, state] { SetTaskBarState(state); }, Qt::QueuedConnection);
    return;
  }
  FLauncher.SetState(LauncherStateOf(state));
}

void TBuMainForm::UpdateTaskBar(quint32 position, quint32 maxValue) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, position, maxValue] { UpdateTaskBar(position, maxValue); },
        Qt::QueuedConnection);
    return;
  }
  FLauncher.SetValue(int(qMin<quint32>(position, INT_MAX)), int(qMin<quint32>(maxValue, INT_MAX)));
}

void TBuMainForm::ApplicationActivated() {
  // The program's modal box first; else the progress of a run (unless it
  // waits for the user's answer elsewhere), then an open update notice.
  if (QWidget *modal = QApplication::activeModalWidget())
    modal->raise();
  else if (TZeigFortschritt *progress = ActiveProgress();
           progress && progress->isVisible() && !progress->isMinimized() &&
           (!progress->Progress() || progress->Progress()->LockStatus() == 0))
    progress->raise();
  BringUpdateDialogToFront();
}

void TBuMainForm::MainWindowActivated() {
  // The user has seen the main window: a failed run's mark on the launcher goes.
  if (FLauncherError && !ActiveProgress()) {
    FLauncherError = false;
    SetTaskBarState(0);
  }
  TZeigFortschritt *progress = ActiveProgress();
  if (!progress || !progress->isVisible() || progress->isMinimized())
    return;
  progress->raise();
  // The progress of a run on another monitor than the main window, the mouse
  // on the main window: say where it is.
  const QPoint mouse = QCursor::pos();
  const QScreen *mine = screen(), *its = progress->screen();
  if (!mine || !its || mine == its || !frameGeometry().contains(mouse))
    return;
  const QString task = progress->windowTitle().section(QStringLiteral(" => "), 1);
  ErrorDialogAt(mouse,
                GetProgramTitleText() + QStringLiteral("\r\n") + task + QStringLiteral("\r\n") +
                    (progress->InEndState() ? _("has finished!\r\nPlease close the status window!")
                                            : _("is currently running!")));
}

void TBuMainForm::BringWindowsOnScreen() {
  for (QWidget *window : {static_cast<QWidget *>(this), static_cast<QWidget *>(FProgress),
                          static_cast<QWidget *>(FJobProgress)})
    if (window->isVisible() && !QGuiApplication::screenAt(window->frameGeometry().center()))
      FitFormToWorkArea(window);
}

void TBuMainForm::StoreLists() {
  TTaskListState &lists = P.Settings.Lists;
  lists.Backups = FBackups->List();
  lists.CurrentTask = FCurrentTask.isEmpty() ? QString() : TaskLabel(FCurrentTask);
  lists.Restores = FToolPages[taRestore]->Model()->List();
  lists.Verifies = FToolPages[taVerify]->Model()->List();
  lists.Cleanups = FToolPages[taCleanup]->Model()->List();
  lists.CurrentRest = FToolPages[taRestore]->CurrentJob();
  lists.CurrentVerify = FToolPages[taVerify]->CurrentJob();
  lists.CurrentClean = FToolPages[taCleanup]->CurrentJob();
  P.Settings.SysTray = KeepInTray();
  if (isVisible() && !isMinimized() && !isMaximized())
    SaveFormPos(P.Settings.FormPos, this);
}

void TBuMainForm::EndProgram(bool ask) {
  if (FRun->Running()) {
    if (!FQuitting && ask &&
        !Interaction().ConfirmDialog(_("A backup is running.\r\nCancel it and quit the program?"),
                                     false))
      return;
    // The program ends when the run has ended (FinishRun calls back).
    FQuitting = true;
    FRun->Cancel();
    return;
  }
  FQuitting = true;
  // A job started from the command line leaves the settings to the user's
  // own instance (which may have changed them meanwhile).
  if (!IsJobStart(P.StartCheck)) {
    StoreLists();
    (void)P.SaveToIni();
  }
  FProgress->hide();
  FJobProgress->hide();
  if (FTray)
    FTray->hide();
  hide();
  Q_EMIT QuitRequested();
}

bool TBuMainForm::ShowTrayMessage(const QString &title, const QString &text, const QString &tip) {
  if (!FTray)
    return false;
  FTray->setToolTip(tip);
  if (!title.isEmpty() && ProgramContext().ProgSettings.ViewSettings.ShowNotifications) {
    ShowBalloonAtIcon(title, text, 30);
  }
  return FTray->isVisible();
}

void TBuMainForm::ShowBalloonAtIcon(const QString &title, const QString &text, int triesLeft) {
  if (!FTray)
    return;
  // On a tray of embedded icons the toolkit draws the balloon at the icon;
  // until the tray has taken the icon in, the icon has no place and the
  // balloon would show in the corner of the screen: it waits for the place
  // (a few seconds at most).
  if (FTrayKind == tkXEmbed && FTray->geometry().topLeft().isNull() && triesLeft > 0) {
    QTimer::singleShot(100, this, [this, title, text, triesLeft] {
      ShowBalloonAtIcon(title, text, triesLeft - 1);
    });
    return;
  }
  FTray->showMessage(title, text, windowIcon());
}

void TBuMainForm::closeEvent(QCloseEvent *event) {
  if (FQuitting) {
    event->accept();
    return;
  }
  // Schedules that only a running program starts would silently never run:
  // the user decides with that in view.
  if (!KeepInTray() && !FRun->Running() && !IsJobStart(P.StartCheck) && SchedulesWaitForProgram()) {
    const int answer = Interaction().YesNoCancelDialog(
        _("Automatic backups are scheduled: they run only while Kelbrin Backup keeps running "
          "in the background.\r\nKeep running in background?"),
        0);
    if (answer == mrCancel) {
      event->ignore();
      return;
    }
    if (answer == mrYes)
      SetKeepInTray(true);
  }
  if (KeepInTray() || FRun->Running()) {
    event->ignore();
    if (FTray && FTray->isVisible()) {
      hide();
      StoreLists();
      (void)ShowTrayMessage(_("Kelbrin Backup"),
                            _("will remain active to perform scheduled backups!"),
                            GetTitleWithVersion(3));
      return;
    }
    // No tray on this desktop: say so once and keep the window.
    if (!FNoTrayToldOnce) {
      FNoTrayToldOnce = true;
      Interaction().MessageDialog(
          _("This desktop has no notification area: Kelbrin Backup keeps its window open while "
            "it works in the background."),
          mtInformation);
    }
    showMinimized();
    return;
  }
  event->ignore();
  EndProgram();
}

void TBuMainForm::UpdateFindPanel() {
  // The find panel shows when the list cannot show all its entries.
  const int rows = FBackups->rowCount();
  FFindPanel->setVisible(rows > 0 && FList->viewport()->height() < FList->sizeHintForRow(0) * rows);
}

bool TBuMainForm::eventFilter(QObject *watched, QEvent *event) {
  // A window of the program comes or goes: the tray's right click follows.
  if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType() &&
      static_cast<QWidget *>(watched)->isWindow()) {
    QMetaObject::invokeMethod(
        this, [this] { UpdateTrayMenuAttachment(); }, Qt::QueuedConnection);
    return false;
  }
  if (event->type() == QEvent::Resize && watched == FList->viewport()) {
    QMetaObject::invokeMethod(
        this, [this] { UpdateFindPanel(); }, Qt::QueuedConnection);
    return false;
  }
  // The panel's icons open the editor at their page; a double click on the
  // description edits it.
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !FCurrentTask.isEmpty()) {
    const int page = watched == FModeIcon ? 1
                     : watched == FSecIcon || watched == FMailIcon || watched == FExecIcon ||
                             watched == FUserIcon
                         ? 2
                         : -1;
    if (watched == FSchedIcon && FSchedIndex >= 0 && FSchedulerLink) {
      const int index = FSchedIndex;
      QMetaObject::invokeMethod(
          this, [this, index] { FSchedulerLink->ShowTask(index); }, Qt::QueuedConnection);
      return true;
    }
    if (page > 0) {
      QMetaObject::invokeMethod(
          this, [this, page] { EditCurrentTask(page); }, Qt::QueuedConnection);
      return true;
    }
  }
  if (event->type() == QEvent::MouseButtonDblClick && watched == FNote->viewport()) {
    QMetaObject::invokeMethod(
        this, [this] { EditDescription(); }, Qt::QueuedConnection);
    return true;
  }
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
      static_cast<QWidget *>(watched)->window() != this || QApplication::activeModalWidget() ||
      QApplication::activePopupWidget())
    return false;
  const auto *key = static_cast<QKeyEvent *>(event);
  return HandleKey(key->key(), key->modifiers());
}

bool TBuMainForm::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  QWidget *current = FPages->currentWidget();
  int page = current == FPages->widget(0)                                     ? 0
             : SchedulerPage >= 0 && current == FPages->widget(SchedulerPage) ? 3
                                                                              : 2;
  int tool = 0;
  for (const TAction kind : {taRestore, taVerify, taCleanup})
    if (current == FToolPages[kind]) {
      page = 1;
      tool = kind;
    }
  const QWidget *focus = QApplication::focusWidget();
  const bool editing = qobject_cast<const QLineEdit *>(focus) ||
                       qobject_cast<const QPlainTextEdit *>(focus) ||
                       qobject_cast<const QAbstractSpinBox *>(focus);
  const TMainKey command = MainKeyCommand(key, modifiers, page, tool, editing);
  static const TAction toolKinds[] = {taRestore, taVerify, taCleanup};
  switch (command.Command) {
  case mkNone:
    return false;
  case mkSchedule:
    if (SchedulesPage >= 0)
      FPages->setCurrentIndex(SchedulesPage);
    if (FScheduleLink)
      FScheduleLink->ShowSchedule(command.Arg);
    break;
  case mkSchedulesPage:
    if (SchedulesPage >= 0)
      FPages->setCurrentIndex(SchedulesPage);
    break;
  case mkBackupPage:
    FPages->setCurrentIndex(0);
    SelectCurrentTask();
    break;
  case mkToolPage:
    FPages->setCurrentWidget(FToolPages[toolKinds[command.Arg]]);
    break;
  case mkSchedulerPage:
    if (SchedulerPage >= 0)
      FPages->setCurrentIndex(SchedulerPage);
    break;
  case mkEdit:
    if (page == 0)
      EditCurrentTask(0);
    else
      (void)FToolPages[toolKinds[tool]]->EditSelected();
    break;
  case mkAskKeepRunning: {
    const int answer = Interaction().YesNoCancelDialog(_("Keep running in background"), 0);
    if (answer == mrYes || answer == mrNo)
      SetKeepInTray(answer == mrYes);
    break;
  }
  case mkMoveUp:
  case mkMoveDown:
    if (page == 0)
      MoveSelected(command.Command == mkMoveUp);
    else
      FToolPages[toolKinds[tool]]->MoveSelected(command.Command == mkMoveUp);
    break;
  case mkStartBackups:
    StartSelected();
    break;
  case mkShowLog:
    (void)ShowLog(CurrentLogFile(), false);
    break;
  case mkStartTool:
    (void)FToolPages[toolKinds[command.Arg]]->RunSelected();
    break;
  case mkHelpOverview:
    ShowHelpTopic(QStringLiteral("index.html"));
    break;
  case mkMenu:
    if (auto *button = findChild<QToolButton *>(QStringLiteral("sbMenu")))
      button->click();
    break;
  case mkHint: {
    const QString hint = focus ? focus->toolTip() : QString();
    if (hint.isEmpty())
      return false;
    Interaction().MessageDialog(hint, mtInformation);
    break;
  }
  case mkRefreshScheduler:
    if (!FSchedulerLink)
      return false;
    FSchedulerLink->Refresh();
    break;
  }
  return true;
}

void TBuMainForm::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  UpdateTrayMenuAttachment();
  if (FShownOnce)
    return;
  FShownOnce = true;
  if (FPrinterTaken) {
    FPrinterTaken = false;
    QTimer::singleShot(0, this, [this] { (void)EditSettings(6); });
  }
  // The saved place and size, brought onto a monitor that exists now.
  if (P.Settings.FormPos.w > 0 && P.Settings.FormPos.h > 0)
    RestoreFormPos(P.Settings.FormPos, this);
  // Old logs go when the preference says so (a rule of days to years only).
  const TDateSelection &rule = ProgramContext().ProgSettings.LogSettings.LogDelSettings;
  if (rule.Auto == 2 && rule.Mode >= 1 && rule.Mode <= 4 && rule.Count > 0)
    (void)DeleteOldLogs(GetLogDir(), DateSelectionLimit(rule, QDateTime::currentDateTime()));
}

void TBuMainForm::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange)
    RetranslateUi();
  if (event->type() == QEvent::WindowStateChange) {
    const bool minimized = isMinimized();
    if (minimized != FAppMinimized) {
      FAppMinimized = minimized;
      // A minimized program keeps the progress window from pushing itself to
      // the front; restored, that window comes back with it.
      const bool onTop = ProgramContext().ProgSettings.ViewSettings.StatusOnTop;
      for (TZeigFortschritt *window : {FProgress, FJobProgress})
        window->SetShowOnTop(onTop && !minimized);
      if (!minimized)
        if (TZeigFortschritt *progress = ActiveProgress();
            progress && progress->isVisible() && !progress->QuietRun())
          progress->raise();
    }
  }
  if (event->type() == QEvent::ActivationChange && isActiveWindow())
    MainWindowActivated();
  QMainWindow::changeEvent(event);
}

// ---- Preferences, language, export, version, update -----------------------------------

bool TBuMainForm::EditSettings(int page) {
  TKlSettings settings = ProgramContext().ProgSettings;
  TPrefsDialog dialog(this, FDesktop);
  dialog.SetFolderDefaults({P.Folders.DefTaskDir, P.Folders.ProgTempDir, P.Folders.AppPfad,
                            P.Folders.CurrentTaskDir, P.Folders.Documents});
  dialog.SetSettings(settings, P.IniName);
  dialog.ShowPage(page);
  const bool menuBefore =
      IsUserFolderAction() && QFileInfo(settings.OtherSettings.DefaultTask).isFile();
  if (dialog.exec() != QDialog::Accepted)
    return false;
  // The folder context-menu entry follows its box at once.
  if (!IsMachineFolderAction() && dialog.Settings().OtherSettings.ContextMenu != menuBefore) {
    QString error;
    if (!ToggleFolderAction(menuBefore, GetProgramFileName(), error))
      Interaction().MessageDialog(error, mtError);
  }
  const int oldIconStyle = ProgramContext().ProgSettings.ViewSettings.ViewStyle;
  ProgramContext().ProgSettings = dialog.Settings();
  const TKlViewSettings &view = ProgramContext().ProgSettings.ViewSettings;
  // The icon style is read from the options file at the start (before any
  // window): the preferences' choice goes there.
  if (const QString cfg = ProgramContext().CfgFileName; !cfg.isEmpty() && !(view.ViewStyle & 16))
    (void)WriteIniInteger(cfg, QStringLiteral("Config"), QStringLiteral("IconStyle"),
                          view.ViewStyle & 0xF);
  // One value: what the options file keeps is what the page shows.
  P.Settings.DarkMode = view.DarkMode;
  if (!P.Cmd.UseDarkMode)
    ApplyDarkModeChoice(view.DarkMode);
  // What follows the preferences: tool tips, the progress window on top, the
  // wait time of unattended runs (unless "wait" gave one).
  if (view.WindowActions.Contains(waToolTips))
    SetShowHintAll(this, view.ShowToolTips);
  FProgress->SetShowOnTop(view.StatusOnTop);
  if (!P.WaitCmd)
    ProgramContext().StatusWaitTime = view.AutoWaitTime;
  const bool restart =
      (view.ViewStyle & 0xF) != (oldIconStyle & 0xF) &&
      Interaction().ConfirmDialog(_("The program must be restarted for the change to the view "
                                    "style to take effect!\r\n\r\nRestart immediately?"));
  const auto colour = [](int value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
  };
  FBackups->SetCommentColors(colour(view.ComBgCol), colour(view.ComFgCol));
  if (dialog.SettingsFolderChanged()) {
    // An empty folder returns to the default place.
    const QString folder = dialog.NewSettingsFolder();
    QString error;
    if (!SwitchSettingsFolder(folder, P.IniName, error)) {
      Interaction().MessageDialog(error, mtError);
      ProgramContext().ProgSettings.Directories.IniLoc = settings.Directories.IniLoc;
    } else {
      P.IniName = AddPathDelimiter(folder.isEmpty() ? P.Folders.AppPfad : folder) +
                  QFileInfo(P.IniName).fileName();
      ProgramContext().ProgramIniFile = P.IniName;
    }
  }
  StoreLists();
  (void)P.SaveToIni();
  ShowStatusBar();
  if (restart)
    Restart();
  return true;
}

void TBuMainForm::Restart() {
  // The new start waits until this one has ended (it would hand over to
  // it otherwise), with the settings file of the command line.
  QStringList args;
  if (!P.Cmd.IniName.isEmpty())
    args << QStringLiteral("/ini:") + P.IniName;
  const QStringList shell =
      RestartShellArgs(QCoreApplication::applicationPid(), GetProgramFileName(), args);
  const bool started = FDesktop->StartDetached(QStringLiteral("/bin/sh"), shell);
  if (!started) {
    Interaction().MessageDialog(_("The program could not be started again."), mtError);
    return;
  }
  EndProgram(false);
}

void TBuMainForm::ShowVersionInfo() {
  // The version's date is the program file's (the build that is installed).
  const QDate built = QFileInfo(GetProgramFileName()).lastModified().date();
  Interaction().MessageDialog(GetProgramTitleText() + GetBitnessText() + QStringLiteral(" (") +
                                  GetVersionText(3, QString()) + QStringLiteral(") - ") +
                                  DateToStr(built) + QStringLiteral("\r\n") +
                                  QStringLiteral(KELBRIN_COPYRIGHT_TEXT) + QStringLiteral("\r\n") +
                                  _("A backup program for Linux desktops."),
                              mtInformation);
}

void TBuMainForm::CheckForUpdate() {
  if (!FUpdate->Check(true))
    Interaction().MessageDialog(_("The update check is at work already."), mtInformation);
}

QString TBuMainForm::ExportTo(const QString &zipName, bool &ok) {
  StoreLists();
  (void)P.SaveToIni();
  const TExportResult result = ExportSettings(zipName, P.IniName, ProgramContext().TaskFolder);
  ok = result.Written;
  return result.Report(zipName, ProgramContext().TaskFolder);
}

QString TBuMainForm::ImportFrom(const QString &zipName, bool withPrefs, bool &ok) {
  const TImportResult result = ImportArchive(
      zipName, withPrefs, P.IniName,
      [this] {
        (void)P.LoadFromIni(P.IniName);
        return ProgramContext().TaskFolder;
      },
      [] { return ProgramContext().TaskFolder; });
  ok = result.ErrorText.isEmpty();
  if (withPrefs && result.PrefsImported) {
    const TTaskListState &lists = P.Settings.Lists;
    FBackups->SetList(lists.Backups);
    FToolPages[taRestore]->Model()->SetList(lists.Restores);
    FToolPages[taVerify]->Model()->SetList(lists.Verifies);
    FToolPages[taCleanup]->Model()->SetList(lists.Cleanups);
  }
  for (const QString &task : result.Tasks)
    if (task.endsWith(QStringLiteral(".buj"), Qt::CaseInsensitive))
      FBackups->InsertTask(AddPathDelimiter(result.TaskFolder) + task, -1);
  SelectCurrentTask();
  return result.Report(zipName);
}

QPoint TBuMainForm::InfoPanelCorner() const {
  auto *panel = findChild<QWidget *>(QStringLiteral("pnSelBackup"));
  return panel ? GetBottomLeftPos(panel) : MainFormCenterPos;
}

void TBuMainForm::ExportSettingsCommand() {
  const QString title = _("Export program preferences and task files");
  if (ShowSelectDialog(InfoPanelCorner(), title,
                       _("Export the program preferences and all configured tasks (backups, "
                         "restores, etc.),\r\npreferably to a USB stick, so that you can import "
                         "them later if necessary,\r\ne.g. in the event of problems or for use on "
                         "another computer?"),
                       mtConfirmation, false, {_("Continue")}) != 0)
    return;
  QString dir = P.Settings.LastExpDir.isEmpty() ? GetPersonalFolder() : P.Settings.LastExpDir;
  if (!SelectShellDirectory(
          _("Select folder to which the program preferences and task files are to be exported"),
          true, true, GetPersonalFolder(), dir))
    return;
  P.Settings.LastExpDir = dir;
  const QString zip = AddPathDelimiter(dir) + QString::fromLatin1(DefaultExportName);
  if (QFileInfo::exists(zip) &&
      !Interaction().ConfirmDialog(
          SafeFormat(_("Archive \"%s\" already exists.\r\nDo you want to replace it?"), {zip})))
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  StoreLists();
  (void)P.SaveToIni();
  const TExportResult result = ExportSettings(zip, P.IniName, ProgramContext().TaskFolder);
  QApplication::restoreOverrideCursor();
  // Task files that could not be added are listed; the archive holds the rest.
  if (result.ErrorText.isEmpty() && !result.Errors.isEmpty())
    ExecuteStringListDialog(
        InfoPanelCorner(), title, _("These tasks could not be exported:"),
        SafeFormat(_("%u tasks successfully exported to \"%s\""), {result.Count, zip}),
        result.Errors);
  else
    Interaction().MessageDialogAt(InfoPanelCorner(),
                                  result.Report(zip, ProgramContext().TaskFolder),
                                  result.Written && result.Count > 0 ? mtInformation : mtError);
}

void TBuMainForm::ImportSettingsCommand() {
  const int answer = ShowSelectDialog(
      InfoPanelCorner(), _("Import program preferences and task files"),
      _("Do you want to import the formerly exported program preferences and task "
        "files?\r\nThe current preferences (if selected) and all existing tasks of same name will "
        "be overwritten!"),
      mtConfirmation, false, {_("Continue")}, _("Import program preferences"));
  if (answer < 0 || (answer & 0xFF) != 0)
    return;
  (void)ImportSettings((answer & 256) != 0);
}

} // namespace kelbrin
