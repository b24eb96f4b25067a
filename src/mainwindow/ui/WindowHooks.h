#pragma once
// The seams through which the main window reaches code that other parts of
// the program supply: the task editor, the restore, verify and clean-up
// jobs, and further pages of the main window (the schedules). Each hook is
// a std::function that the program (main.cpp) sets; an unset hook means the
// feature is not available in this build, and the window says so plainly.
//
// Window thread only. The hooks of the tool jobs (ToolJobHooks.h) belong to
// the program control, since command-line jobs use them too.

#include "foundation/BuConsts.h"
#include "mainwindow/ToolJobHooks.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace kelbrin {

// The task editor. Each entry point returns the task file the editor ended
// with (empty when the user cancelled or nothing was saved).
struct TEditorHooks {
  // Opens a task at a page (0 first page, 1 settings, 2 options).
  std::function<QString(QWidget *parent, const QString &taskFile, int page)> EditBackupTask;
  // A new task; destination and FTP settings of the task the user came from
  // (taskFile may be empty).
  std::function<QString(QWidget *parent, const QString &fromTaskFile)> NewBackupTask;
  // "Create new Thunderbird backup": a task for a mail-client profile with
  // the proposed name, written and then shown in the editor; the file it
  // ended with (empty when none was written).
  std::function<QString(QWidget *parent, const QString &proposedName)> NewMailProfileTask;
  // The log settings of a task (mode and name); true when changed and saved.
  std::function<bool(QWidget *parent, const QString &taskFile)> EditLogSettings;
  // The default task of the one-click backup; empty when cancelled.
  std::function<QString(QWidget *parent, const QString &current)> SelectDefaultTask;
  // A desktop shortcut that starts the task files (one, or several at
  // once) through the shortcut dialog; true when written.
  std::function<bool(QWidget *parent, const QStringList &taskFiles)> CreateShortcut;
  // "Set to default position" and "Reset program": the places (flags bit
  // 0) and sizes (bit 1) of the editor's windows back to their defaults.
  std::function<void(int flags)> ResetWindowPlaces;

  bool CanEdit() const { return bool(EditBackupTask); }
  bool CanCreate() const { return bool(NewBackupTask); }
};

// The text shown when an entry point of the editor is missing.
QString EditorNotAvailableText();

} // namespace kelbrin
