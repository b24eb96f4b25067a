#pragma once
// The keyboard commands of the main window, seen before the focused control
// takes a key (a control that edits text keeps Ctrl+A, C, V and X):
//   Ctrl+1 .. 9, Ctrl+0 (also on the numeric keypad)   schedule 1 .. 10
//   Ctrl+Shift+1 .. 6, Alt+keypad 1 .. 6               schedule 11 .. 16
//   Ctrl+A schedules page, Ctrl+B backup page, Ctrl+R / V / C restore,
//   verify, clean-up list, Ctrl+P the system's scheduled tasks,
//   Ctrl+E edit the selected task or job, Ctrl+X "Keep running in background?"
//   Alt+Up / Alt+Down move the selected entries, Alt+B start the selected
//   backups, Alt+L show the log (backup page), Alt+R / V / C start the job of
//   the restore, verify or clean-up list shown,
//   F2 help overview, F5 read the system's scheduled tasks again (on their
//   page), F10 the menu, F11 the hint of the focused control.
// Escape is no command: it closes menus and boxes, never the window (a
// second press after a menu closed would end the program).
// Keys with Alt and Ctrl follow the Alt rows; Shift without Ctrl or Alt is
// a plain key.
//
// Plain function; the window carries the commands out.

#include <Qt>

namespace kelbrin {

enum TMainKeyCommand {
  mkNone,
  mkSchedule, // Arg: schedule index 0 .. 15
  mkSchedulesPage,
  mkBackupPage,
  mkToolPage, // Arg: 0 restore, 1 verify, 2 clean-up
  mkSchedulerPage,
  mkEdit,
  mkAskKeepRunning,
  mkMoveUp,
  mkMoveDown,
  mkStartBackups,
  mkShowLog,
  mkStartTool, // Arg: the tool list shown
  mkHelpOverview,
  mkMenu,
  mkHint,
  mkRefreshScheduler
};

struct TMainKey {
  TMainKeyCommand Command = mkNone;
  int Arg = 0;
  bool operator==(const TMainKey &) const = default;
};

// page: 0 the backup page, 1 a tool list (toolPage 0 restore, 1 verify,
// 2 clean-up), 2 any other page, 3 the page of the system's scheduled
// tasks. editing: the focus is in a text field.
TMainKey MainKeyCommand(int key, Qt::KeyboardModifiers modifiers, int page, int toolPage,
                        bool editing);

} // namespace kelbrin
