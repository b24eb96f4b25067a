#include "mainwindow/ui/BuMainForm.h"

#include "controls/Anzeige.h"
#include "controls/FormUtils.h"
#include "controls/HelpKey.h"
#include "controls/ImageLoader.h"
#include "controls/LogCommands.h"
#include "controls/SelectDlg.h"
#include "controls/ShowMemo.h"
#include "controls/ShowMessageDlg.h"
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
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "foundation/VersionBlock.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinShell.h"
#include "mainwindow/FolderAction.h"
#include "mainwindow/SettingsExport.h"
#include "mainwindow/ui/AppListDlg.h"
#include "mainwindow/ui/MainKeys.h"
#include "mainwindow/ui/MainMenu.h"
#include "mainwindow/ui/MainMenuBar.h"
#include "mainwindow/ui/MainTray.h"
#include "mainwindow/ui/PrefsDialog.h"
#include "mainwindow/ui/TaskListModel.h"
#include "mainwindow/ui/UpdateDlg.h"
#include "platform/MountWatch.h"
#include "programcontrol/CommandLine.h"
#include "programcontrol/MainProgram.h"
#include "programcontrol/RunTasks.h"
#include "run/RunHost.h"

#include "KelbrinVersion.h"
#include "task/TaskFileFacts.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace kelbrin {

namespace {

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

// A colour of the preferences (0x00BBGGRR).
QColor PrefsColour(int value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

} // namespace

TScheduleLink::~TScheduleLink() = default;
TSchedulerLink::~TSchedulerLink() = default;
TInstanceLink::~TInstanceLink() = default;
TEditorLink::~TEditorLink() = default;

QString EditorNotAvailableText() {
  return _("The task editor is not available in this version of the program yet.");
}

// The window tells of a child that did not start (the runner's thread hears
// of it).
struct TBuMainForm::TStartErrors final : TRunTasksListener {
  explicit TStartErrors(QObject *window) : Window(window) {}
  void StartFailed(const QString &message) override {
    QMetaObject::invokeMethod(
        Window, [message] { Interaction().MessageDialog(message, mtError); }, Qt::QueuedConnection);
  }
  QObject *Window;
};

TBuMainForm::TBuMainForm(TMainProgram &program, TRunHost &host,
                         const std::vector<TAutoTask> &schedules, QWidget *parent)
    : QMainWindow(parent), P(program), FHost(host), FSchedules(schedules),
      FStartErrors(std::make_unique<TStartErrors>(this)) {
  SetHelpTopic(this, QStringLiteral("kl-panel.html"));
  setObjectName(QStringLiteral("BuMainForm"));
  FitWindowToScreen(this);
  setWindowIcon(MainIcon("kelbackup"));
  BuildPages();
  BuildRun();
  FMenuBar = new TMainMenuBar(*this, P, FSchedules);
  // Every open window of the program follows a change of the language.
  FLanguageHandler = AddLanguageChangeHandler([this] { RetranslateUi(); });
  FTray = new TMainTray(*this, P, FSchedules);
  BuildStatusBar();
  LoadLists();
  WatchRuns();
  RetranslateUi();
  // Never smaller than nine tenths of the designed 821 x 491 (where the
  // screen has room for it).
  const QScreen *primary = QGuiApplication::primaryScreen();
  setMinimumSize(primary ? MainWindowMinimumSize.boundedTo(WindowRoom(primary))
                         : MainWindowMinimumSize);
  resize(DefaultSize());
  FBackupPage->SelectCurrentTask();
  // The window sees its keys before its controls do.
  qApp->installEventFilter(this);
  FBackupPage->UpdateFindPanel();
  WatchApplication();
}

TBuMainForm::~TBuMainForm() {
  if (FLanguageHandler >= 0)
    RemoveLanguageChangeHandler(FLanguageHandler);
  FRun->Wait();
  // The tasks started in parallel end first: the runner waits for them.
  FRunTasks.reset();
  P.SetLauncher(nullptr);
  delete FProgress;
  delete FJobProgress;
}

// ---- Building ---------------------------------------------------------------------

// The page "Data backups" and the pages of the restore, verify and clean-up
// lists.
void TBuMainForm::BuildPages() {
  FPages = new QTabWidget(this);
  FPages->setObjectName(QStringLiteral("pcMain"));
  setCentralWidget(FPages);
  FBackupPage = new TBackupPage(*this, FSchedules, P.Settings.SysTray, FPages);
  FPages->addTab(FBackupPage, QString());
  // Drives plugged in or taken away change the state of a destination.
  connect(new TMountWatch(this), &TMountWatch::Changed, this, [this] { DevicesChanged(); });
  for (const TAction kind : {taRestore, taVerify, taCleanup}) {
    FToolPages[kind] = new TToolListPage(kind, *this, FPages);
    FPages->addTab(FToolPages[kind], QString());
  }
}

// The progress windows, the window's run and the update check.
void TBuMainForm::BuildRun() {
  FProgress = new TZeigFortschritt(nullptr);
  FProgress->setObjectName(QStringLiteral("ZeigFortschritt"));
  // The runs of the job thread (schedules) show in a window of their own:
  // they may work while the window's own run does.
  FJobProgress = new TZeigFortschritt(nullptr);
  FJobProgress->setObjectName(QStringLiteral("ZeigFortschrittJob"));
  for (TZeigFortschritt *window : {FProgress, FJobProgress})
    PrepareProgressWindow(*window);
  FRun = new TWindowBackupRun(FHost, FProgress, this);
  connect(FRun, &TWindowBackupRun::ErrorCounted, this, &TBuMainForm::CountFailedRun);
  connect(FRun, &TWindowBackupRun::Finished, this, &TBuMainForm::FinishRun);
  FUpdate =
      new TUpdateChecker(ProgramContext().CfgFileName, QStringLiteral(KELBRIN_VERSION_TEXT), this);
  FUpdate->SetNoticeGate(this);
}

// The run's line, the indicator of failed runs, title, user and printer.
void TBuMainForm::BuildStatusBar() {
  FRunState = MakeLabel(this, "laRunState");
  statusBar()->addWidget(FRunState, 1);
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
}

// The lists of the settings file.
void TBuMainForm::LoadLists() {
  const TTaskListState &lists = P.Settings.Lists;
  FBackupPage->SetList(lists.Backups, lists.CurrentTask);
  FToolPages[taRestore]->Model()->SetList(lists.Restores);
  FToolPages[taVerify]->Model()->SetList(lists.Verifies);
  FToolPages[taCleanup]->Model()->SetList(lists.Cleanups);
  FToolPages[taRestore]->SetCurrentJob(lists.CurrentRest);
  FToolPages[taVerify]->SetCurrentJob(lists.CurrentVerify);
  FToolPages[taCleanup]->SetCurrentJob(lists.CurrentClean);
  const TKlViewSettings &view = ProgramContext().ProgSettings.ViewSettings;
  FBackupPage->Model()->SetCommentColors(PrefsColour(view.ComBgCol), PrefsColour(view.ComFgCol));
}

// The progress of the runs on the launcher, and while a run works its line
// in the status bar.
void TBuMainForm::WatchRuns() {
  for (TZeigFortschritt *window : {FProgress, FJobProgress})
    connect(window, &TZeigFortschritt::progressChanged, this,
            [this](int percent, const QString &) { FTray->UpdateTaskBar(quint32(percent), 100); });
  P.SetLauncher(FTray);
  auto *timer = new QTimer(this);
  timer->setInterval(250);
  connect(timer, &QTimer::timeout, this, [this] { ShowRunState(); });
  timer->start();
}

// The program comes to the front, a monitor goes.
void TBuMainForm::WatchApplication() {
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

void TBuMainForm::ShowRunState() {
  // A paused run shows as paused on the launcher.
  const TZeigFortschritt *active = ActiveProgress();
  FTray->ShowRunPaused(active && active->Paused());
  if (!FRun->Running())
    return;
  // A run in its end box has done its work: the line says how it ended
  // (the exit code follows when the box closes).
  if (FProgress->InEndState()) {
    const QString task = TaskLabel(FRun->RunningTask());
    const TResultStatus kind = FProgress->EndKind();
    FRunState->setText(SafeFormat(kind == psOK        ? _("Backup task \"%s\" done.")
                                  : kind == psCancel  ? _("Backup task \"%s\" was cancelled.")
                                  : kind == psWarning ? _("Backup task \"%s\" ended with warnings.")
                                                      : _("Backup task \"%s\" ended with errors."),
                                  {task}));
    return;
  }
  // The progress window refreshes itself; its texts are read here.
  const QString text = FProgress->Texts().TitleProgress;
  FRunState->setText(_("Running") + QStringLiteral(": ") + TaskLabel(FRun->RunningTask()) +
                     (text.isEmpty() ? QString() : QStringLiteral(" - ") + text));
}

QString TBuMainForm::RunStateText() const {
  return FRunState->text();
}

void TBuMainForm::SetScheduleLink(TScheduleLink *link) {
  FScheduleLink = link;
  FBackupPage->SetScheduleLink(link);
  FTray->SetScheduleLink(link);
}

void TBuMainForm::SetSchedulerLink(TSchedulerLink *link) {
  FSchedulerLink = link;
  FBackupPage->SetSchedulerLink(link);
}

void TBuMainForm::SetInstanceLink(TInstanceLink *link) {
  FInstanceLink = link;
  FTray->SetInstanceLink(link);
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

bool TBuMainForm::EditUtilities() {
  if (!ExecuteAppListDialog(this, MainFormCenterPos, _("Edit list of utility programs"),
                            GetPersonalFolder(), P.Settings.Utilities))
    return false;
  StoreLists();
  (void)P.SaveToIni();
  return true;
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

void TBuMainForm::RetranslateUi() {
  setWindowTitle(GetWindowCaption(_("Control Panel"), QString()));
  FPages->setTabText(0, _("Data backups"));
  static const char *const toolTitles[] = {"Restore files", "Verify files", "Delete files"};
  for (const TAction kind : {taRestore, taVerify, taCleanup}) {
    FPages->setTabText(FPages->indexOf(FToolPages[kind]), _(toolTitles[kind]));
    FToolPages[kind]->Retranslate();
  }
  FBackupPage->Retranslate();
  FMenuBar->Retranslate();
  for (TZeigFortschritt *window : {FProgress, FJobProgress})
    window->WriteProgramVersion();
  FErrorStatus->setToolTip(_("Errors have occurred"));
  FTray->UpdateMenu();
  ShowStatusBar();
  FBackupPage->ShowCurrentTask();
}

// ---- Pages ------------------------------------------------------------------------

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

void TBuMainForm::DevicesChanged() {
  if (!isVisible() || FPages->currentIndex() != 0)
    return;
  FBackupPage->ShowSelectedTaskAgain();
}

// The commands of the current task follow the panel: the menu's start and
// edit too.
void TBuMainForm::CurrentTaskShown(bool exists, bool running) {
  if (auto *a = findChild<QAction *>(QStringLiteral("pmiBuRun")))
    a->setEnabled(exists && !running);
  if (auto *a = findChild<QAction *>(QStringLiteral("pmiBuEdit")))
    a->setEnabled(exists);
}

QString TBuMainForm::SelectedBackupTask() const {
  return FBackupPage->CurrentTask();
}

void TBuMainForm::SetSchedulerState(const QString &unavailable) {
  FSchedulerUnavailable = unavailable;
  // The menu's item is greyed with the reason too, as the pages' buttons.
  if (auto *a = findChild<QAction *>(QStringLiteral("pmiTaskScheduler"))) {
    a->setEnabled(unavailable.isEmpty());
    a->setToolTip(unavailable);
  }
  FBackupPage->SetSchedulerState(unavailable);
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

// ---- The editor ---------------------------------------------------------------------

void TBuMainForm::EditCurrentTask(int page) {
  const QString current = FBackupPage->CurrentTask();
  if (current.isEmpty()) {
    NewTask();
    return;
  }
  if (!FEditorLink) {
    Interaction().MessageDialog(EditorNotAvailableText(), mtInformation);
    return;
  }
  const QString result = FEditorLink->EditBackupTask(this, current, page);
  if (!result.isEmpty())
    FBackupPage->SetCurrentTaskFile(result);
  else
    FBackupPage->ShowCurrentTask();
}

void TBuMainForm::NewTask() {
  if (!FEditorLink) {
    Interaction().MessageDialog(EditorNotAvailableText(), mtInformation);
    return;
  }
  const QString result = FEditorLink->NewBackupTask(this, FBackupPage->CurrentTask());
  if (!result.isEmpty())
    FBackupPage->SetCurrentTaskFile(result);
}

// ---- Starting ---------------------------------------------------------------------

bool TBuMainForm::RunActive() const {
  return FRun->Running();
}

bool TBuMainForm::StartTask(const QString &taskFile) {
  const QString file = QFileInfo(taskFile).absoluteFilePath();
  TTaskListModel *backups = FBackupPage->Model();
  if (FRun->Running() || backups->IsRunning(file)) {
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
  backups->SetRunning(file, true);
  FTray->ClearProgressInfo();
  FTray->StartIconAnimate(u'B');
  FTray->SetTip(GetJobTip(_("Backup task"), file));
  FBackupPage->UpdateTaskButtons(QFileInfo(FBackupPage->CurrentTask()).isFile(), false);
  FRunState->setText(_("Running") + QStringLiteral(": ") + TaskLabel(file));
  return true;
}

void TBuMainForm::StartSelected() {
  const QString current = FBackupPage->CurrentTask();
  if (current.isEmpty()) {
    NewTask();
    return;
  }
  const TTaskListModel *backups = FBackupPage->Model();
  QStringList tasks;
  for (const int row : FBackupPage->SelectedRows())
    if (!backups->IsComment(row) && QFileInfo(backups->TaskFile(row)).isFile())
      tasks << backups->TaskFile(row);
  // A runner whose tasks have all ended is let go; while one works, a
  // single task may join its tasks too.
  if (FRunTasks && FRunTasks->Terminated())
    FRunTasks.reset();
  if (tasks.isEmpty() || (tasks.size() == 1 && !FRunTasks)) {
    (void)StartTask(current);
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
  const QString program = FDesktop->ProgramFile();
  if (answer == 1) {
    StartInParallel(QStringList{program} + args, tasks);
    return;
  }
  if (!FDesktop->StartDetached(program, args + tasks))
    Interaction().MessageDialog(SafeFormat(_("Error on starting Kelbrin Backup: %s"), {program}),
                                mtError);
}

void TBuMainForm::StartInParallel(const QStringList &command, const QStringList &tasks) {
  // The runner of the window, paused while tasks join it; one that has
  // ended meanwhile takes no more and is replaced.
  const auto runner = [&]() -> TRunTasks & {
    if (FRunTasks && FRunTasks->Terminated())
      FRunTasks.reset();
    if (!FRunTasks) {
      FRunTasks = std::make_unique<TRunTasks>(command, P.Folders.CurrentTempDir);
      FRunTasks->SetListener(FStartErrors.get());
    }
    FRunTasks->SetPaused(true);
    return *FRunTasks;
  };
  for (const QString &task : tasks)
    if (!runner().AddTask(task) && FRunTasks->Terminated())
      (void)runner().AddTask(task);
  FRunTasks->SetPaused(false);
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
  FBackupPage->Model()->SetRunning(task, false);
  FTray->StopIconAnimate(true);
  if (exitCode != 0)
    FTray->ShowErrorIcon();
  // The launcher marks the failure (not a cancel) until the main window is
  // looked at.
  if (exitCode != TExitCode::Ok && exitCode != TExitCode::Aborted)
    FTray->MarkFailure();
  FTray->UpdateMenuAttachment();
  FRunState->setText(exitCode == 0 ? SafeFormat(_("Backup task \"%s\" done."), {TaskLabel(task)})
                                   : SafeFormat(_("Backup task \"%s\" ended with exit code %d."),
                                                {TaskLabel(task), exitCode}));
  FBackupPage->ShowCurrentTask();
  // What the user chose in the progress window to follow the run; a
  // shut-down or log-off ends the program itself.
  const bool quitAsked = FQuitting;
  if (!quitAsked && result != brOK && result != brError)
    PerformAction(result, exitCode);
  if (FQuitting && !quitAsked)
    return;
  if (quitAsked)
    EndProgram(false);
  else if (QuitAfterRun)
    // The log its end box showed ("Log") stays until closed.
    WhenTextViewerClosed(this, [this] { EndProgram(false); });
  else
    OpenPendingTask();
}

// ---- Task files ----------------------------------------------------------------------

QString TBuMainForm::CopyTaskFile(const QString &from, const QString &to) {
  if (QFileInfo::exists(to))
    return SafeFormat(_("File \"%s\" exists already!"), {to});
  if (!QFile::copy(from, to))
    return SafeFormat(_("Could not copy \"%s\" to \"%s\"!"), {from, to});
  FBackupPage->Model()->InsertTask(to, -1);
  return QString();
}

QString TBuMainForm::RenameTaskFile(const QString &from, const QString &to) {
  // Never over another task file: rename() refuses an existing target.
  if (QFileInfo::exists(to))
    return SafeFormat(_("File \"%s\" exists already!"), {to});
  if (FBackupPage->Model()->IsRunning(from))
    return _("A backup is currently running.");
  if (!QFile::rename(from, to))
    return SafeFormat(_("Could not rename \"%s\"!"), {from});
  FBackupPage->TaskFileRenamed(from, to);
  return QString();
}

QString TBuMainForm::DeleteTaskFile(const QString &file) {
  if (FBackupPage->Model()->IsRunning(file))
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
  FBackupPage->TaskFileDeleted(file);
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

// ---- Printing -----------------------------------------------------------------------

int TBuMainForm::PrintTaskList(QPagedPaintDevice &device) const {
  const TPrinterSettings &settings = ProgramContext().ProgSettings.PrinterSettings;
  return PrintTextLines(device, FBackupPage->TaskListPrintLines(), settings,
                        GetWindowCaption(_("My backup tasks"), QString()), P.IniName);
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
  return GetTaskLogFile(FBackupPage->CurrentTask());
}

bool TBuMainForm::ShowLog(const QString &logName, bool modal) {
  TTaskLogView view;
  view.AllowEdit = true;
  view.Kind = modal ? stModal : stShow;
  view.Choose = [this] { return ChooseLogFile(this); };
  ShowTaskLog(logName, view, Interaction());
  return true;
}

bool TBuMainForm::DeleteCurrentLog() {
  const QString file = CurrentLogFile();
  const QString target = QFileInfo(file).isFile() ? file : ProgramContext().DefaultLogFile;
  const bool existed = !target.isEmpty() && QFileInfo(target).isFile();
  (void)DeleteTaskLog(file, Interaction());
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
  if (!FBackupPage->SetCurrentTaskFile(path))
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
  if (!FBackupPage->SetCurrentTaskFile(file)) {
    Interaction().MessageDialog(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file}), mtError);
    return false;
  }
  EditCurrentTask(0);
  return true;
}

namespace {

// Whether the icon style was chosen once (stored in the language settings
// file, or fixed by the command line).
bool IconStyleKnown() {
  const QString cfg = ProgramContext().CfgFileName;
  if (cfg.isEmpty() || GetIconStyleOrigin() == 2)
    return true;
  if (!QFileInfo(cfg).isFile())
    return false;
  try {
    return TMemIniFile(cfg).ValueExists(QStringLiteral("Config"), QStringLiteral("IconStyle"));
  } catch (const EKlError &) {
    return false;
  }
}

// Stores the icon style (0 default, 1 plain), so that it is asked once; it
// takes effect at the next start.
void StoreIconStyle(int style) {
  TKlViewSettings &view = ProgramContext().ProgSettings.ViewSettings;
  view.ViewStyle = (view.ViewStyle & ~0xF) | (style & 0xF);
  (void)WriteIniInteger(ProgramContext().CfgFileName, QStringLiteral("Config"),
                        QStringLiteral("IconStyle"), view.ViewStyle & 0xF);
}

// The row of the first-start dialog that chooses the icon style, with a
// sample of each.
QWidget *IconStyleRow(QComboBox *&choice) {
  auto *row = new QWidget;
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  choice = new QComboBox(row);
  choice->setObjectName(QStringLiteral("cbIconStyle"));
  const QString names[] = {_("default"), _("plain")};
  for (int style = 0; style < 2; ++style)
    choice->addItem(StyleSampleIcon(style, QStringLiteral("default"), QStringLiteral("ok")),
                    names[style]);
  choice->setCurrentIndex(ProgramContext().ProgSettings.ViewSettings.ViewStyle & 0xF ? 1 : 0);
  auto *label = new QLabel(_("Icon style:"), row);
  label->setBuddy(choice);
  auto *note = new QLabel(_("(from the next start)"), row);
  layout->addWidget(label);
  layout->addWidget(choice);
  layout->addWidget(note);
  layout->addStretch(1);
  return row;
}

} // namespace

int TBuMainForm::FirstStartQuestions(bool firstStart) {
  const bool styleKnown = IconStyleKnown();
  if (firstStart) {
    // One question before the window shows: preferences or import, and the
    // icon style when none was chosen yet.
    TSelectDialog dialog;
    QComboBox *style = nullptr;
    if (!styleKnown)
      dialog.AddOptionRow(IconStyleRow(style));
    const int answer = dialog.Execute(
        MainFormCenterPos, GetWindowCaption(_("Control Panel"), QString()),
        _("The program was started for the first time on your computer.\r\nDo you want to use "
          "the default program preferences\r\nor import formerly exported program preferences "
          "and task files?"),
        mtConfirmation, false, {_("Default"), _("Import")}, _("Customize the program preferences"),
        0, 0, {}); // "Default" is the default answer
    // Any answer stores the style shown, so that it is asked once.
    if (style)
      StoreIconStyle(answer >= 0 ? style->currentIndex() : 0);
    if (answer >= 0) {
      if ((answer & 0xFF) == 1)
        (void)ImportSettings(true);
      if (answer & 0x100)
        (void)EditSettings(3);
    }
    return answer;
  }
  if (!styleKnown && !FQuitting) {
    // "OK" in the preferences stores the style too; any other answer keeps
    // the default and stores it, so that the question comes once.
    if (!Interaction().ConfirmDialog(_("Kelbrin Backup offers different icon styles.\r\nDo you "
                                       "want to change the default setting?"),
                                     true) ||
        !EditSettings(0))
      StoreIconStyle(ProgramContext().ProgSettings.ViewSettings.ViewStyle & 0xF);
  }
  return -1;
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
  Interaction().MessageDialogAt(FBackupPage->PanelCorner(), report, ok ? mtInformation : mtError);
  return true;
}

bool TBuMainForm::KeepInTray() const {
  return FBackupPage->KeepInTray();
}

void TBuMainForm::SetKeepInTray(bool on) {
  P.Settings.SysTray = on;
  // Setting a box to what it shows changes nothing, so the views' own
  // change signals end here.
  FBackupPage->ShowKeepInTray(on);
  for (const QPointer<QCheckBox> &box : FSysTrayViews)
    if (box)
      box->setChecked(on);
}

bool TBuMainForm::SchedulesWaitForProgram() const {
  return std::any_of(FSchedules.begin(), FSchedules.end(),
                     [](const TAutoTask &task) { return WaitsForRunningProgram(task); });
}

TZeigFortschritt *TBuMainForm::ActiveProgress() const {
  if (FRun->Running())
    return FProgress;
  if (FJobProgress->Progress() && FJobProgress->RunShown())
    return FJobProgress;
  return nullptr;
}

void TBuMainForm::CountFailedRun() {
  ++P.Settings.ErrorCount;
  FErrorStatus->show();
  FTray->ShowIdleIcon();
}

void TBuMainForm::ClearFailedRuns() {
  P.Settings.ErrorCount = 0;
  FErrorStatus->hide();
  FTray->ShowIdleIcon();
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
  FTray->UpdateMenuAttachment();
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
  if (!ActiveProgress())
    FTray->ClearFailureMark();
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
  const QString current = FBackupPage->CurrentTask();
  lists.Backups = FBackupPage->Model()->List();
  lists.CurrentTask = current.isEmpty() ? QString() : TaskLabel(current);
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
  // A task a later start handed over to be selected while a run was at work
  // is the current one, also when the program ends before the run did: the
  // later start has ended, told that it was taken.
  if (!FPendingTask.isEmpty() && !FPendingOpen && QFileInfo(FPendingTask).isFile())
    (void)FBackupPage->SetCurrentTaskFile(FPendingTask);
  FPendingTask.clear();
  // A job started from the command line leaves the settings to the user's
  // own instance (which may have changed them meanwhile).
  if (!IsJobStart(P.StartCheck)) {
    StoreLists();
    (void)P.SaveToIni();
  }
  FProgress->hide();
  FJobProgress->hide();
  FTray->Hide();
  hide();
  Q_EMIT QuitRequested();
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
    if (FTray->Icon() && FTray->Icon()->isVisible()) {
      hide();
      StoreLists();
      (void)FTray->ShowMessage(_("Kelbrin Backup"),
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

bool TBuMainForm::eventFilter(QObject *watched, QEvent *event) {
  // A window of the program comes or goes: the tray's right click follows.
  if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType() &&
      static_cast<QWidget *>(watched)->isWindow()) {
    QMetaObject::invokeMethod(
        this, [this] { FTray->UpdateMenuAttachment(); }, Qt::QueuedConnection);
    return false;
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
    FBackupPage->SelectCurrentTask();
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
      FBackupPage->MoveSelected(command.Command == mkMoveUp);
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
    ShowHelpTopic(QStringLiteral("index.html"), Interaction());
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
  FTray->UpdateMenuAttachment();
  if (FShownOnce)
    return;
  FShownOnce = true;
  if (FPrinterTaken) {
    FPrinterTaken = false;
    QTimer::singleShot(0, this, [this] { (void)EditSettings(6); });
  }
  // The saved place and size, brought onto a monitor that exists now; at
  // least the size that shows the page's controls without a scroll bar (as
  // far as the screen has room: a size saved at another scale or on a
  // smaller screen does not cut the page here).
  const QSize whole = size() + ScrollingBodiesLack(this);
  if (P.Settings.FormPos.w > 0 && P.Settings.FormPos.h > 0)
    RestoreFormPos(P.Settings.FormPos, this);
  resize(size().expandedTo(whole).boundedTo(WindowRoom(screen())).expandedTo(minimumSize()));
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
  FBackupPage->Model()->SetCommentColors(PrefsColour(view.ComBgCol), PrefsColour(view.ComFgCol));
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
  TTaskListModel *backups = FBackupPage->Model();
  if (withPrefs && result.PrefsImported) {
    const TTaskListState &lists = P.Settings.Lists;
    backups->SetList(lists.Backups);
    FToolPages[taRestore]->Model()->SetList(lists.Restores);
    FToolPages[taVerify]->Model()->SetList(lists.Verifies);
    FToolPages[taCleanup]->Model()->SetList(lists.Cleanups);
  }
  for (const QString &task : result.Tasks)
    if (task.endsWith(QStringLiteral(".buj"), Qt::CaseInsensitive))
      backups->InsertTask(AddPathDelimiter(result.TaskFolder) + task, -1);
  FBackupPage->SelectCurrentTask();
  return result.Report(zipName);
}

} // namespace kelbrin
