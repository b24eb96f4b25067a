/*
 * Puts the program into the desktop's tray: an icon with its menu, tooltip, balloons and run
 * animation, and the progress shown at the launcher. The menu is filled anew each time it is about
 * to show, so it follows the schedules, job lists and settings of that moment. Icon clicks pass
 * through Activated to TrayClick, which looks first for a running progress window, then an open
 * box, then the main window, then the schedule info. Without a system tray the menu is still built
 * but no icon, so the icon's methods test FIcon first. Launcher updates from other threads are
 * queued to the thread of this object.
 */
#include "mainwindow/ui/MainTray.h"

#include "controls/Anzeige.h"
#include "controls/HelpKey.h"
#include "controls/ShowMessageDlg.h"
#include "foundation/Interaction.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "mainwindow/ui/BackupPage.h"
#include "mainwindow/ui/BuMainForm.h"
#include "mainwindow/ui/MainMenuBar.h"
#include "mainwindow/ui/MainWindowLinks.h"
#include "mainwindow/ui/StartDlg.h"
#include "mainwindow/ui/TaskListModel.h"
#include "mainwindow/ui/ToolListPage.h"
#include "mainwindow/ui/UpdateDlg.h"
#include "programcontrol/CommandLine.h"
#include "programcontrol/MainProgram.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <climits>

namespace kelbrin {

// True for a visible top-level window that the user sees as a window of its own. Hidden windows
// and child widgets fail the first test.
bool IsProgramWindow(const QWidget *window) {
  if (!window->isWindow() || !window->isVisible())
    return false;
  // The toolkit's own icon window in a tray of embedded icons is no window
  // of the program, nor is anything else the window manager never sees.
  if (window->inherits("QSystemTrayIconSys") ||
      window->windowFlags().testFlag(Qt::BypassWindowManagerHint))
    return false;
  // The type is compared as a whole and not by flag, since Qt's window types share bits:
  // Qt::Popup, for one, contains the bits of Qt::Dialog.
  const Qt::WindowType type = window->windowType();
  return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
         type != Qt::Desktop;
}

TMainTray::TMainTray(TBuMainForm &form, TMainProgram &program,
                     const std::vector<TAutoTask> &schedules)
    : QObject(&form), FForm(form), P(program), FSchedules(schedules) {
  FAnimation = new QTimer(this);
  FAnimation->setObjectName(QStringLiteral("tmAnimate"));
  // Five frames a second: the six frames of AnimateTick come round once in 1.2 seconds. The timer
  // stands still until StartIconAnimate.
  FAnimation->setInterval(200);
  connect(FAnimation, &QTimer::timeout, this, [this] { AnimateTick(); });
  Build();
}

// The menu comes before the icon because the icon is given it, and because UpdateMenuAttachment
// compares with the FMenuState that UpdateMenu sets.
void TMainTray::Build() {
  FMenu = new QMenu(&FForm);
  FMenu->setObjectName(QStringLiteral("pmTaskbar"));
  SetHelpTopic(FMenu, QStringLiteral("kl-panel.html#menu"));
  connect(FMenu, &QMenu::aboutToShow, this, [this] { UpdateMenu(); });
  UpdateMenu();
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    return;
  // The kind matters later for balloons: only tkXEmbed makes ShowBalloonAtIcon wait for the icon's
  // place.
  FKind = StatusNotifierTrayPresent() ? tkStatusNotifier : tkXEmbed;
  FIcon = new QSystemTrayIcon(IdleIcon(), &FForm);
  FIcon->setToolTip(GetTitleWithVersion(3));
  FIcon->setContextMenu(FMenu);
  connect(FIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) { Activated(reason); });
  FIcon->show();
  UpdateMenuAttachment();
}

// ---- The menu ------------------------------------------------------------------------

QAction *TMainTray::AddItem(QMenu *menu, const QString &name, const QString &caption,
                            std::function<void()> action) {
  QAction *a = menu->addAction(caption);
  // The object name is more than a label: SetIconStyle finds its items again by it.
  a->setObjectName(name);
  connect(a, &QAction::triggered, this, [action] { action(); });
  return a;
}

QMenu *TMainTray::AddSubMenu(QMenu *menu, const char *name, const QString &caption) {
  QMenu *m = menu->addMenu(caption);
  m->setObjectName(QLatin1String(name));
  return m;
}

// Runs on each aboutToShow and also between openings when the run state or the tray kind changes,
// so nothing may keep a pointer to an item across calls.
void TMainTray::UpdateMenu() {
  // The submenus of the last fill go with their items (later: one of them
  // may be the sender of the call).
  FMenu->clear();
  for (QMenu *old : FMenu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
    // Clearing removes the items but leaves the submenus as children of FMenu. Taking them out at
    // once keeps a search by name from finding an item of the old fill before deleteLater has done
    // its work.
    old->setParent(nullptr);
    old->deleteLater();
  }
  // Must come before the test of FMenuState below, as this call brings it up to date.
  AddRightClickItems();
  // The icon of a job started from the command line answers as its click
  // does (the progress window of the run, else how the program was
  // started); it offers nothing of the user's own instance.
  if (IsJobStart(P.StartCheck)) {
    // With a run in progress the menu already has "Show progress window", so the start options are
    // offered only without one. Either way the menu of a job start ends here.
    if (FMenuState != 2)
      AddItem(FMenu, QStringLiteral("itStartOptions"), StartOptionsText(P.StartCheck), [this] {
        Interaction().MessageDialogAt(QCursor::pos(), StartOptionsText(P.StartCheck),
                                      mtInformation);
      });
    return;
  }
  QAction *head = AddItem(FMenu, QStringLiteral("itKelbrinBackup"), _("Kelbrin Backup"), [this] {
    FForm.ShowFromInstance();
    FForm.Pages()->setCurrentIndex(0);
  });
  FMenu->setDefaultAction(head);
  FMenu->addSeparator();
  AddStartItems();
  FMenu->addSeparator();
  AddToolMenus();
  FMenu->addSeparator();
  AddEndActions();
  FMenu->addSeparator();
  AddShowMenus();
  FMenu->addSeparator();
  AddItem(FMenu, QStringLiteral("pmiCheckUpdate1"), _("Check for update ..."),
          [this] { FForm.CheckForUpdate(); });
  AddItem(FMenu, QStringLiteral("itResetPositions"), _("Reset window positions"),
          [this] { ResetWindowPlaces(); });
  AddItem(FMenu, QStringLiteral("itReset"), _("Reset program"), [this] { FForm.ResetProgram(); });
  AddItem(FMenu, QStringLiteral("itQuit"), _("Quit program"), [this] { FForm.EndProgram(); });
  FMenu->addSeparator();
  AddItem(FMenu, QStringLiteral("itCancel"), _("Cancel"), [] {});
}

// The right click opens the menu on every desktop: while a run shows its
// progress, showing its window comes first.
void TMainTray::AddRightClickItems() {
  // Remembers the state this fill was made for. UpdateMenuAttachment refills the menu when the
  // current state differs from it.
  FMenuState = RightClickState();
  if (FMenuState != 2)
    return;
  AddItem(FMenu, QStringLiteral("itShowProgress"), _("Show progress window"),
          [this] { (void)ShowProgressFromTray(); });
  FMenu->addSeparator();
}

// "Start backups" with the schedules, and the selected backup task.
void TMainTray::AddStartItems() {
  QMenu *start = AddSubMenu(FMenu, "itStartBackup", _("Start backups"));
  bool any = false;
  // The list "#0" stands for all schedules here, while a single one is named by its number from 1,
  // such as "#3".
  QAction *all = AddItem(start, QStringLiteral("itmAll"), _("All") + u' ' + _("By request"),
                         [this] { StartSchedulesFromTray(QStringLiteral("#0"), _("all")); });
  // Unused schedules are skipped without closing the gap, so a number stays tied to its place. The
  // caption counts in hexadecimal, the list in decimal: n = 9 gives "A - name" and "#10", n = 15
  // gives "10 - name" and "#16".
  for (size_t n = 0; n < FSchedules.size() && n < 16; ++n) {
    const TAutoTask &task = FSchedules[n];
    if (task.TaskName.isEmpty())
      continue;
    any = true;
    const QString list = u'#' + QString::number(n + 1);
    AddItem(start, QStringLiteral("itmAuto") + QString::number(n + 1),
            QString::number(n + 1, 16).toUpper() + QStringLiteral(" - ") + task.TaskName,
            [this, list, name = task.TaskName] { StartSchedulesFromTray(list, name); });
  }
  // Without a named schedule there is nothing to start. Without the instance link the whole
  // submenu is off, since StartSchedulesFromTray could not pass the request on.
  all->setEnabled(any);
  start->setEnabled(any && FInstanceLink);
  // The selected backup task, started in the window.
  AddItem(FMenu, QStringLiteral("itStartCurrent"), _("Start selected backup task"), [this] {
    FForm.StartSelected();
  })->setEnabled(!FForm.BackupPage()->CurrentTask().isEmpty());
}

// The tool dialogs, and the recent jobs of each list.
void TMainTray::AddToolMenus() {
  // Both arrays are indexed by the value of the action, so their order must follow the values of
  // taRestore, taVerify and taCleanup.
  static const char *const toolItems[] = {"itRestore", "itVerify", "itCleanup"};
  static const char *const toolCaptions[] = {"Restore", "Verify", "Clean-up"};
  for (const TAction kind : {taRestore, taVerify, taCleanup}) {
    TToolListPage *page = FForm.ToolPage(kind);
    QMenu *tool = AddSubMenu(FMenu, toolItems[kind], _(toolCaptions[kind]));
    // The list's "New": the job's window on a new job made from the
    // selected backup task; a saved one joins the list.
    AddItem(tool, QLatin1String(toolItems[kind]) + QStringLiteral("Open"), _("Open dialog ..."),
            [this, page] { (void)page->NewJob(FForm.BackupPage()->CurrentTask()); });
    TTaskListModel *jobs = page->Model();
    int shown = 0;
    // At most ten jobs are listed. Comment rows do not count towards the ten, but the item names
    // use the row: with a comment in row 0, the first job is "itRestoreJob1".
    for (int row = 0; row < jobs->rowCount() && shown < 10; ++row) {
      if (jobs->IsComment(row))
        continue;
      // The separator is added just before the first job, so a list without jobs ends with "Open
      // dialog ..." and no stray line.
      if (shown++ == 0)
        tool->addSeparator();
      // The click works with the entry's text and not with its row, as rows may shift between
      // filling the menu and the click.
      const QString entry = jobs->EntryText(row);
      AddItem(tool, QLatin1String(toolItems[kind]) + QStringLiteral("Job") + QString::number(row),
              QFileInfo(entry).completeBaseName(), [this, page, entry] {
                // A job whose file is gone is said so where the menu was used
                // and leaves the list; the window stays as it is.
                page->SetCurrentJob(entry);
                if (page->DropMissingJob(QCursor::pos()))
                  return;
                FForm.ShowFromInstance();
                FForm.Pages()->setCurrentWidget(page);
                (void)page->EditSelected();
              });
    }
  }
}

// The link is tested at the click, not when the menu is filled, so the items stay enabled and the
// user is told when no backup can be run.
void TMainTray::EndSessionWithBackup(TDownMode down, TSuspendMode suspend) {
  if (!FInstanceLink) {
    Interaction().MessageDialog(_("No backup is due at the end of the session."), mtInformation);
    return;
  }
  FInstanceLink->EndSessionWithBackup(down, suspend);
}

// End actions, with the backups of the end of the session or without.
void TMainTray::AddEndActions() {
  QMenu *standby = AddSubMenu(FMenu, "itStandby", _("Suspend"));
  AddItem(standby, QStringLiteral("itStandbyBackup"), _("with backup"),
          [this] { EndSessionWithBackup(dmNone, smStandby); });
  AddItem(standby, QStringLiteral("itStandbyNoBackup"), _("without backup"), [this] {
    // The mode is set just for this call and put back to smNone, so that no later reader finds a
    // suspend request left over from the click.
    P.SuspendMode = smStandby;
    P.ExecuteSuspend();
    P.SuspendMode = smNone;
  });
  QMenu *shutdown = AddSubMenu(FMenu, "itShutdown", _("Power off"));
  AddItem(shutdown, QStringLiteral("itShutdownBackup"), _("with backup"),
          [this] { EndSessionWithBackup(dmShutdown, smNone); });
  AddItem(shutdown, QStringLiteral("itShutdownBackupHybrid"), _("with backup then hybrid sleep"),
          [this] { EndSessionWithBackup(dmHybrid, smNone); });
  AddItem(shutdown, QStringLiteral("itShutdownBackupRestart"), _("with backup then restart"),
          [this] { EndSessionWithBackup(dmRestart, smNone); });
  shutdown->addSeparator();
  AddItem(shutdown, QStringLiteral("itShutdownNoBackup"), _("without backup"),
          [this] { FForm.EndSessionNow(dmPowerOff); });
  AddItem(shutdown, QStringLiteral("itShutdownHybrid"), _("and allow hybrid sleep"),
          [this] { FForm.EndSessionNow(dmHybrid); });
  AddItem(shutdown, QStringLiteral("itRestart"), _("and restart"),
          [this] { FForm.EndSessionNow(dmRestart); });
  QMenu *logoff = AddSubMenu(FMenu, "itLogoff", _("Log out"));
  AddItem(logoff, QStringLiteral("itLogoffBackup"), _("with backup"),
          [this] { EndSessionWithBackup(dmLogOff, smNone); });
  AddItem(logoff, QStringLiteral("itLogoffNoBackup"), _("without backup"),
          [this] { FForm.EndSessionNow(dmLogOff); });
}

// "Show" (logs, help, version), the icon's style and the utilities.
void TMainTray::AddShowMenus() {
  QMenu *show = AddSubMenu(FMenu, "itShow", _("Show"));
  AddItem(show, QStringLiteral("itShowLog"), _("Log file"),
          [this] { (void)FForm.ShowLog(FForm.CurrentLogFile(), false); });
  AddItem(show, QStringLiteral("itShowErrorLog"), _("Error log"), [this] {
    // ShowLog returns false when it could not show the log, which the user is told here. The item
    // for the current log ignores that result.
    if (!FForm.ShowLog(AddPathDelimiter(GetLogDir()) + QStringLiteral("KlErrors.log"), false))
      Interaction().MessageDialog(_("No log available!"), mtInformation);
  });
  AddItem(show, QStringLiteral("itHelp"), _("Help"),
          [] { ShowHelpTopic(QStringLiteral("kl-panel.html"), Interaction()); });
  AddItem(show, QStringLiteral("itShowLicense"), _("License"),
          [] { ShowHelpTopic(QStringLiteral("kl-info.html#license"), Interaction()); });
  AddItem(show, QStringLiteral("itVersion"), _("Version info"),
          [this] { FForm.ShowVersionInfo(); });
  QMenu *icons = AddSubMenu(FMenu, "itIcon", _("Tray icon"));
  static const char *const iconStyles[] = {"White arrow", "Yellow arrow", "Old-style"};
  // The index is the value stored in OldIcon and also the end of the item's name, "itIcon0" to
  // "itIcon2". The order of the captions is therefore tied to saved settings.
  for (int style = 0; style < 3; ++style) {
    QAction *a = AddItem(icons, QStringLiteral("itIcon%1").arg(style), _(iconStyles[style]),
                         [this, style] { SetIconStyle(style); });
    a->setCheckable(true);
    a->setChecked(P.Settings.OldIcon == style);
  }
  QMenu *utilities = AddSubMenu(FMenu, "itUtilities", _("Utilities"));
  FForm.MenuBar().FillUtilitiesMenu(utilities);
}

bool TMainTray::MenuAttached() const {
  return FIcon && FIcon->contextMenu() == FMenu;
}

// 2 while a run has its progress window, else 0. AddRightClickItems and UpdateMenu test for the 2.
int TMainTray::RightClickState() const {
  return FForm.ActiveProgress() ? 2 : 0;
}

// The kind can change after Build. The menu is refilled without asking whether its state changed,
// then joined to the icon again if needed.
void TMainTray::SetKind(TTrayKind kind) {
  FKind = kind;
  UpdateMenu();
  UpdateMenuAttachment();
}

void TMainTray::UpdateMenuAttachment() {
  // The menu stays with the icon (the desktop opens it on a right click)
  // and follows what is shown.
  if (RightClickState() != FMenuState)
    UpdateMenu();
  if (FIcon && !MenuAttached())
    FIcon->setContextMenu(FMenu);
}

// ---- The icon ------------------------------------------------------------------------

void TMainTray::SetIconStyle(int style) {
  // Values outside 0 to 2 are pulled to the nearest end, so 5 is stored as 2.
  P.Settings.OldIcon = qBound(0, style, 2);
  // During an animation the frames stay, and the new style shows with the next idle icon.
  if (!FAnimating && FIcon)
    FIcon->setIcon(IdleIcon());
  (void)P.SaveToIni();
  // The items are checkable one by one and not in an exclusive group, so a click toggles only its
  // own mark. The loop sets all three, which also checks the current style again when it was the
  // one clicked.
  for (int i = 0; i < 3; ++i)
    if (auto *item = FMenu->findChild<QAction *>(QStringLiteral("itIcon%1").arg(i)))
      item->setChecked(i == P.Settings.OldIcon);
}

// Counted errors win over the chosen style: the error icon stays until ErrorCount is back at 0.
QIcon TMainTray::IdleIcon() const {
  return P.Settings.ErrorCount > 0 ? TrayErrorIcon() : TrayIdleIcon(P.Settings.OldIcon);
}

void TMainTray::ShowIdleIcon() {
  if (FIcon && !FAnimating)
    FIcon->setIcon(IdleIcon());
}

// Does not ask for a running animation, whose next tick puts a frame in its place within 200 ms.
void TMainTray::ShowErrorIcon() {
  if (FIcon)
    FIcon->setIcon(TrayErrorIcon());
}

void TMainTray::SetTip(const QString &tip) {
  if (FIcon)
    FIcon->setToolTip(tip);
}

void TMainTray::Hide() {
  if (FIcon)
    FIcon->hide();
}

// The first frame is set at once, because the timer fires only after its first interval. The kind
// is kept for the ticks and for StopIconAnimate.
void TMainTray::StartIconAnimate(QChar kind) {
  FAnimating = true;
  FIconKind = kind;
  FIconFrame = 1;
  if (FIcon)
    FIcon->setIcon(TrayFrameIcon(kind, FIconFrame));
  FAnimation->start();
  FLauncher.SetState(lsIndeterminate);
}

void TMainTray::StopIconAnimate(bool isBackup) {
  FAnimating = false;
  FAnimation->stop();
  if (FIcon) {
    // After a backup the idle icon returns, with the error icon if errors were counted. After
    // another job the icon of its kind stays.
    FIcon->setIcon(isBackup ? IdleIcon() : TrayJobIcon(FIconKind));
    FIcon->setToolTip(GetTitleWithVersion(3));
  }
  FLauncher.SetState(lsNone);
}

void TMainTray::AnimateTick() {
  // The frames run 1, 2, 3, 4, 5, 0 and again 1, as StartIconAnimate has already shown frame 1.
  FIconFrame = (FIconFrame + 1) % 6;
  if (FIcon) {
    FIcon->setIcon(TrayFrameIcon(FIconKind, FIconFrame));
    // The tooltip is rebuilt with each tick, so SetProgressInfo only needs to store its text.
    // While that text is empty, the window's run state takes its place.
    FIcon->setToolTip(GetTitleWithVersion(3) + (FProgressInfo.isEmpty()
                                                    ? QStringLiteral("\r\n") + FForm.RunStateText()
                                                    : FProgressInfo));
  }
}

// The tooltip is set in any case, the balloon only with a title and with notifications switched
// on. The result tells whether the icon is visible, not whether a balloon was shown.
bool TMainTray::ShowMessage(const QString &title, const QString &text, const QString &tip) {
  if (!FIcon)
    return false;
  FIcon->setToolTip(tip);
  if (!title.isEmpty() && ProgramContext().ProgSettings.ViewSettings.ShowNotifications)
    ShowBalloonAtIcon(title, text, 30);
  return FIcon->isVisible();
}

void TMainTray::ShowBalloonAtIcon(const QString &title, const QString &text, int triesLeft) {
  if (!FIcon)
    return;
  // On a tray of embedded icons the toolkit draws the balloon at the icon;
  // until the tray has taken the icon in, the icon has no place and the
  // balloon would show in the corner of the screen: it waits for the place
  // (a few seconds at most).
  if (FKind == tkXEmbed && FIcon->geometry().topLeft().isNull() && triesLeft > 0) {
    // Thirty tries at 100 ms make about three seconds, after which the balloon is shown even
    // without a place. With this object as context, a pending try is dropped when the tray is
    // destroyed.
    QTimer::singleShot(100, this, [this, title, text, triesLeft] {
      ShowBalloonAtIcon(title, text, triesLeft - 1);
    });
    return;
  }
  FIcon->showMessage(title, text, FForm.windowIcon());
}

// Builds the text from back to front by putting each part before the rest. Action "Copy", name
// "Docs" and 45 give " - Copy", a line break and "Docs - 45%". A negative percent and empty texts
// leave out their part.
void TMainTray::SetProgressInfo(const QString &action, const QString &name, int percent) {
  FProgressInfo = percent < 0 ? QString() : QStringLiteral(" - ") + QString::number(percent) + u'%';
  if (!name.isEmpty())
    FProgressInfo = QStringLiteral("\r\n") + name + FProgressInfo;
  if (!action.isEmpty())
    FProgressInfo = QStringLiteral(" - ") + action + FProgressInfo;
}

// For jobs without the icon's animation: no tick would refresh the tooltip, so it is set here.
// During an animation the call is ignored, and a negative percent clears the whole text, action
// and name included.
void TMainTray::SetJobProgressInfo(const QString &action, const QString &name, int percent) {
  if (FAnimating)
    return;
  if (percent < 0)
    FProgressInfo.clear();
  else
    SetProgressInfo(action, name, percent);
  if (FIcon)
    FIcon->setToolTip(GetTitleWithVersion(3) + FProgressInfo);
}

// ---- Clicks --------------------------------------------------------------------------

void TMainTray::Activated(QSystemTrayIcon::ActivationReason reason) {
  // A double click counts as a plain click. The context click is handled only when the icon has no
  // menu attached, else the menu would be opened twice.
  if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
    TrayClick(false, QCursor::pos());
  else if (reason == QSystemTrayIcon::Context && !(FIcon && FIcon->contextMenu()))
    TrayClick(true, QCursor::pos());
}

// True means that a run is active and the click is used up, whether its window was shown or
// hidden. TrayClick then does nothing more.
bool TMainTray::ShowProgressFromTray() {
  TZeigFortschritt *progress = FForm.ActiveProgress();
  if (!progress)
    return false;
  // A quiet run's window comes and goes with each click.
  if (progress->QuietRun() && progress->isVisible() && !progress->isMinimized())
    progress->hide();
  else
    progress->ShowRunWindow();
  return true;
}

void TMainTray::TrayClick(bool right, QPoint pos) {
  // The right click is the menu's, as on every desktop's tray.
  if (right) {
    FMenu->popup(pos);
    return;
  }
  if (ShowProgressFromTray())
    return;
  QWidget *modal = QApplication::activeModalWidget();
  // The icon of a program that runs a job tells how it was started.
  const auto startOptions = [this, pos] {
    Interaction().MessageDialogAt(pos, StartOptionsText(P.StartCheck), mtInformation);
  };
  // A box that is open goes before the main window: it is raised instead, since it blocks the
  // window behind it. Hiding needs the window to be active, so a click on a covered window brings
  // it forward first.
  if (FForm.isVisible()) {
    // With "Keep running in background" the click hides the window in the
    // tray, unless a box of the program is open.
    if (FForm.KeepInTray() && FForm.isActiveWindow() && !FForm.isMinimized() && !modal)
      FForm.hide();
    else if (modal) {
      modal->raise();
      modal->activateWindow();
    } else
      FForm.ShowFromInstance();
    return;
  }
  // Reached only with the main window hidden.
  if (IsJobStart(P.StartCheck))
    startOptions();
  else
    ShowScheduleInfo();
}

void TMainTray::ResetWindowPlaces() {
  FForm.ResetWindowLayout(1);
  // Minimized windows of the program come back; the program comes to the front.
  for (QWidget *window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->isMinimized())
      window->showNormal();
  if (FForm.isVisible())
    FForm.ShowFromInstance();
  // The open box is raised last, as bringing the main window forward before it could cover the
  // box.
  if (QWidget *box = QApplication::activeModalWidget()) {
    box->raise();
    box->activateWindow();
  }
}

void TMainTray::ShowScheduleInfo() {
  // The flag is set as long as the call below waits for its answer. The second click arrives
  // during that wait and rejects the dialog, found by its object name; the first call then returns
  // and clears the flag.
  if (FScheduleInfoOpen) {
    // A second click closes it.
    for (QWidget *window : QApplication::topLevelWidgets())
      if (window->objectName() == QStringLiteral("ShowInfoDialog") && window->isVisible())
        if (auto *dialog = qobject_cast<QDialog *>(window))
          dialog->reject();
    return;
  }
  FScheduleInfoOpen = true;
  // The box belongs on the screen where the click was made. If the pointer is on none, the primary
  // screen serves, and without any screen an area of 1024 by 768 is assumed.
  const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const QString text = FScheduleLink ? FScheduleLink->SchedulesText() : QString();
  const int answer = ExecuteShowInfoDialog(
      nullptr, GetTitleWithVersion(4), text.isEmpty() ? _("No active backup schedules") : text,
      _("Control Panel"), ScheduleInfoPos(screen ? screen->geometry() : area, area), true, true);
  FScheduleInfoOpen = false;
  // Only answer 6 leads on to the main window, at its first page. Other answers just close the
  // box.
  if (answer == 6) {
    FForm.ShowFromInstance();
    FForm.Pages()->setCurrentIndex(0);
  }
}

// Answer 2 starts nothing. Answer 6 is passed on as 3, answer 7 as 4 and any other as 0. The link
// is tested after the dialog, so it counts as it is when the user has answered.
void TMainTray::StartSchedulesFromTray(const QString &list, const QString &name) {
  const int answer = ExecuteStartImmDialog(&FForm, QCursor::pos(), name);
  if (answer == 2 || !FInstanceLink)
    return;
  FInstanceLink->RunSchedules(list, answer == 6 ? 3 : answer == 7 ? 4 : 0);
}

// ---- The launcher --------------------------------------------------------------------

void TMainTray::SetTaskBarState(quint32 state) {
  // A call from another thread is queued to the thread of this object and returns at once. Run
  // there, the same method passes the test and sets the state.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, state] { SetTaskBarState(state); }, Qt::QueuedConnection);
    return;
  }
  FLauncher.SetState(LauncherStateOf(state));
}

void TMainTray::UpdateTaskBar(quint32 position, quint32 maxValue) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, position, maxValue] { UpdateTaskBar(position, maxValue); },
        Qt::QueuedConnection);
    return;
  }
  // Both values are limited to INT_MAX before the cast, so a large unsigned number cannot turn
  // negative.
  FLauncher.SetValue(int(qMin<quint32>(position, INT_MAX)), int(qMin<quint32>(maxValue, INT_MAX)));
}

// Acts only on a change, so repeated calls with the same value do not set the state again.
void TMainTray::ShowRunPaused(bool paused) {
  if (paused == FLauncherPaused)
    return;
  FLauncherPaused = paused;
  SetTaskBarState(paused ? 8 : 2);
}

void TMainTray::MarkFailure() {
  FLauncherError = true;
  SetTaskBarState(4);
}

// Takes the mark away only if MarkFailure has set it. Without that test, a call with no failure
// would also reset the state shown for a run.
void TMainTray::ClearFailureMark() {
  if (!FLauncherError)
    return;
  FLauncherError = false;
  SetTaskBarState(0);
}

} // namespace kelbrin
