#pragma once
// The main window's icon in the notification area, its menu, its turning
// icon while a run works, its balloons and tips, and the progress on the
// program's launcher (TrayTools.h draws the icons and sends the launcher's
// entry).
//
// The menu offers the program's schedules, the selected backup task, the
// tool dialogs with their recent jobs, the end actions with the backups of
// the end of the session or without, the logs, help, the icon style, the
// utilities, the update check, the windows' default places, a reset and the
// end of the program; the icon of a job started from the command line offers
// only how it was started. A right click opens the menu, as on every Linux
// desktop; while a run shows its progress, "Show progress window" comes
// first.
// Its commands are the main window's (the tray is one of the window's
// parts and works through the window's commands); the schedules and the
// end of the session go through the links of the program (none: their
// items are off or say so).
//
// Window thread only, but SetTaskBarState and UpdateTaskBar, which any
// thread may call.

#include "foundation/BuConsts.h"
#include "mainwindow/ui/TrayTools.h"
#include "programcontrol/LauncherLink.h"

#include <QObject>
#include <QPoint>
#include <QSystemTrayIcon>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QTimer;
class QWidget;

namespace kelbrin {

class TBuMainForm;
class TInstanceLink;
class TMainProgram;
class TScheduleLink;

// A window of the program a person sees (not a menu, tip or start screen).
bool IsProgramWindow(const QWidget *window);

class TMainTray : public QObject, public TLauncherLink {
  Q_OBJECT
public:
  // form: the main window whose parts the icon and its menu show;
  // program: its settings and how it was started; schedules: the 16
  // schedules ("Start backups"). All outlive the tray. The icon shows where
  // the desktop has a tray.
  TMainTray(TBuMainForm &form, TMainProgram &program, const std::vector<TAutoTask> &schedules);

  void SetScheduleLink(TScheduleLink *link) { FScheduleLink = link; }
  void SetInstanceLink(TInstanceLink *link) { FInstanceLink = link; }

  // The icon (nullptr where the desktop has no tray) and its menu.
  QSystemTrayIcon *Icon() const { return FIcon; }
  QMenu *Menu() const { return FMenu; }
  // Fills the menu anew (the schedules, the recent jobs, the choices of the
  // right click).
  void UpdateMenu();
  // Whether the icon holds its menu for the desktop to show on a right
  // click (always, where there is an icon).
  bool MenuAttached() const;
  // The menu given to the icon again, refilled when what it offers first
  // changed ("Show progress window" while a run shows its progress).
  void UpdateMenuAttachment();
  // The kind of the desktop's tray: a tray of embedded icons (XEmbed), where
  // the toolkit places balloons at the icon, or of status notifier items.
  // Either opens the menu on a right click, as every Linux desktop does;
  // what the right click did on the original desktop (the progress window,
  // the windows back to their default places) are items of the menu.
  enum TTrayKind { tkXEmbed, tkStatusNotifier };
  TTrayKind Kind() const { return FKind; }
  void SetKind(TTrayKind kind);

  // ---- The icon ----
  // The animated icon of a job kind ('B', 'C', 'R', 'V'), and its end.
  void StartIconAnimate(QChar kind);
  void StopIconAnimate(bool isBackup);
  bool Animating() const { return FAnimating; }
  // One step of the animation (what its 200 ms timer does).
  void AnimateTick();
  int IconFrame() const { return FIconFrame; }
  // The icon style (0 white arrow, 1 yellow arrow, 2 old style), stored.
  void SetIconStyle(int style);
  // The still icon: the idle icon, or the error icon while failed runs
  // wait to be looked at; nothing while the icon turns.
  void ShowIdleIcon();
  // The error icon (a run of the window failed).
  void ShowErrorIcon();
  void SetTip(const QString &tip);
  void Hide();
  // A message on the icon: the balloon (title, text) only when the
  // preference "ShowNotifications" is on and title is not empty; the icon
  // keeps or takes tip. False when there is no notification area.
  bool ShowMessage(const QString &title, const QString &text, const QString &tip);
  // The tip of a run: its action, its name and its share done (none for a
  // percent below 0: a total still counted).
  void SetProgressInfo(const QString &action, const QString &name, int percent);
  // The tip of a job that a job window runs (its icon does not turn): as
  // SetProgressInfo, shown at once; percent < 0 when the job ended. A run
  // whose icon turns keeps its own tip.
  void SetJobProgressInfo(const QString &action, const QString &name, int percent);
  void ClearProgressInfo() { FProgressInfo.clear(); }
  // The progress part of the tip (empty when no run reports one).
  const QString &ProgressInfo() const { return FProgressInfo; }

  // ---- Clicks ----
  // The icon's clicks at pos (right: the context click). Left: a run at
  // work shows its progress window (a quiet run's window toggles), else the
  // main window comes to the front or hides in the tray, else the schedule
  // information opens. Right: the menu.
  void TrayClick(bool right, QPoint pos);
  // The schedule information box.
  void ShowScheduleInfo();
  // The menu's schedule start: asks with the start box, then runs.
  void StartSchedulesFromTray(const QString &list, const QString &name);

  // ---- The launcher ----
  const TLauncherProgress &Launcher() const { return FLauncher; }
  // The numeric progress state (0 none, 1 indeterminate, 2 normal, 4 error,
  // 8 paused) and value of the program's launcher entry; from any thread.
  void SetTaskBarState(quint32 state) override;
  void UpdateTaskBar(quint32 position, quint32 maxValue) override;
  // A run at work was paused or goes on again.
  void ShowRunPaused(bool paused);
  // A run of the window failed: the launcher marks it until the main
  // window is looked at (ClearFailureMark).
  void MarkFailure();
  void ClearFailureMark();

private:
  void Build();
  QIcon IdleIcon() const;
  QAction *AddItem(QMenu *menu, const QString &name, const QString &caption,
                   std::function<void()> action);
  QMenu *AddSubMenu(QMenu *menu, const char *name, const QString &caption);
  // The parts of the menu, in its order.
  void AddRightClickItems();
  void AddStartItems();
  void AddToolMenus();
  void AddEndActions();
  void AddShowMenus();
  void EndSessionWithBackup(TDownMode down, TSuspendMode suspend);
  void Activated(QSystemTrayIcon::ActivationReason reason);
  int RightClickState() const;
  bool ShowProgressFromTray();
  // "Reset window positions": the windows go back to their default places
  // and come to the front.
  void ResetWindowPlaces();
  // The balloon, once the icon has its place in the tray (tries of 0.1 s).
  void ShowBalloonAtIcon(const QString &title, const QString &text, int triesLeft);

  TBuMainForm &FForm;
  TMainProgram &P;
  const std::vector<TAutoTask> &FSchedules;
  TScheduleLink *FScheduleLink = nullptr;
  TInstanceLink *FInstanceLink = nullptr;
  QSystemTrayIcon *FIcon = nullptr;
  QMenu *FMenu = nullptr;
  QTimer *FAnimation = nullptr;
  bool FAnimating = false;
  QChar FIconKind = u'B';
  int FIconFrame = 0;
  QString FProgressInfo;
  bool FScheduleInfoOpen = false;
  TTrayKind FKind = tkXEmbed;
  int FMenuState = -1;
  TLauncherProgress FLauncher;
  bool FLauncherPaused = false;
  bool FLauncherError = false;
};

} // namespace kelbrin
