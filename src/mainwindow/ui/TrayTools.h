#pragma once
// What the tray icon and the launcher show while KelBackup works:
//  - the tip of a job's icon (GetJobTip);
//  - the tray icons: the idle icon in the three styles ("White arrow",
//    "Yellow arrow", "Old-style"), the icon of pending errors, the still icons
//    of the tool jobs and six animation frames per job kind (B backup, C
//    clean-up, R restore, V verify), drawn over the program's icon;
//  - the progress on the program's launcher: the desktop's launcher entry
//    signal (com.canonical.Unity.LauncherEntry on the session bus), which
//    docks and task bars that know it show as a bar on the program's icon;
//    without a session bus nothing happens.
//
// Window thread only (the icons need the application's painter).

#include <QChar>
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVariantMap>

namespace kelbrin {

// The program title with a three-part version, a line break, the job text
// and ": ", then the tasks: a list beginning with "#" names a schedule (its
// number read from the two characters after "#", up to a ","): "- Automatic
// backup n: " for a positive number, else "- all Automatic backups"; any
// other list is a comma text, one line "- item" per item, an item that would
// bring the tip to 245 characters or more replaced by " ff." (and the rest
// left out).
QString GetJobTip(const QString &jobText, const QString &taskList);

// Where the schedule information opens on a monitor (screen: all of it;
// area: its work area, without the panels): by the panel's edge, told by
// the part of the screen the work area leaves out: a left panel gives the
// work area's bottom-left corner moved by (+50, -50), a top panel its
// top-right corner moved by (+50, +50), any other panel or none its
// bottom-right corner moved by (-50, -50).
QPoint ScheduleInfoPos(const QRect &screen, const QRect &area);

// Icon styles of the tray ("OldIcon" 0, 1, 2).
QIcon TrayIdleIcon(int style);
QIcon TrayErrorIcon();
// The still icon of a tool job ('C', 'R', 'V').
QIcon TrayJobIcon(QChar kind);
// Frame 0 .. 5 of the animation of a job kind.
QIcon TrayFrameIcon(QChar kind, int frame);

// The launcher entry's properties for a progress state: "progress" (0 .. 1)
// and "progress-visible"; an error state also sets "urgent".
enum TLauncherState { lsNone, lsIndeterminate, lsNormal, lsError, lsPaused };
QVariantMap LauncherProperties(TLauncherState state, int position, int maxValue);
// The launcher state of a numeric taskbar progress state as runs pass it
// (the shell's flags: 0 none, 1 indeterminate, 2 normal, 4 error, 8 paused;
// an unknown value counts as normal).
TLauncherState LauncherStateOf(quint32 taskbarState);

// Whether the desktop's tray takes status notifier items (a watcher of them
// is on the session bus; the tray icon is then one of them). Such a tray
// shows an icon's menu itself on a right click and tells the program
// nothing of the click; an XEmbed tray passes every click to the program.
bool StatusNotifierTrayPresent();

// Sends the launcher entry of the program's .desktop file.
class TLauncherProgress {
public:
  explicit TLauncherProgress(const QString &desktopFile = QStringLiteral("kelbackup.desktop"));
  // The state of the bar (lsNone hides it).
  void SetState(TLauncherState state);
  void SetValue(int position, int maxValue);
  // The last properties sent (tests), and whether a bus took them.
  QVariantMap LastSent() const { return FLast; }
  bool Sent() const { return FSent; }

private:
  void Send(const QVariantMap &properties);
  QString FAppUri;
  TLauncherState FState = lsNone;
  int FPosition = 0, FMaxValue = 0;
  QVariantMap FLast;
  bool FSent = false;
};

} // namespace kelbrin
