#pragma once
// A page of the main window with one list of tool jobs (restore, verify or
// clean-up): the jobs the user keeps, with comment lines, and the commands
// to open, make, edit, run, sort and remove them. The jobs themselves come
// through the hooks (ToolJobHooks.h); while a kind is not available the
// page says so plainly and its run and edit commands are off.
//
// Window thread only.

#include "foundation/BuConsts.h"
#include "mainwindow/ToolJobHooks.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListView;
class QPushButton;

namespace kelbrin {

class TTaskListModel;

class TToolListPage : public QWidget {
  Q_OBJECT
public:
  TToolListPage(TAction kind, const TToolJobHooks &hooks, QWidget *parent = nullptr);

  TAction Kind() const { return FKind; }
  TTaskListModel *Model() const { return FModel; }
  QString CurrentJob() const;
  void SetCurrentJob(const QString &file);
  // Refreshes the state line and the buttons (after the hooks changed).
  void UpdateState();
  // The job the user starts (the selected one); its exit code, or -1 when
  // nothing ran.
  int RunSelected();
  // A new job (from the current backup task when given); true when one was made.
  bool NewJob(const QString &fromBackupTask);
  bool EditSelected();
  void AddJobFiles(const QStringList &files);
  void RemoveSelected();
  // Moves the selected job one up (or down) in the list.
  void MoveSelected(bool up);
  // What the page tells (the empty list, a kind that is not available).
  QString StateText() const;
  // "Task Scheduler": a scheduled task of the system's scheduler for the
  // selected job (schedule). The button is off without schedule, and while
  // the scheduler cannot be reached (unavailable: why; it is the hint then).
  void SetScheduler(std::function<void(const QString &jobFile)> schedule,
                    const QString &unavailable);
  void Retranslate();

private:
  int SelectedRow() const;
  TAction FKind;
  const TToolJobHooks &FHooks;
  TTaskListModel *FModel;
  QListView *FList;
  QLabel *FState, *FTitle;
  QPushButton *FRun, *FNew, *FEdit, *FOpen, *FRemove, *FSort, *FSchedule;
  std::function<void(const QString &)> FScheduleJob;
  QString FSchedulerUnavailable;
};

} // namespace kelbrin
