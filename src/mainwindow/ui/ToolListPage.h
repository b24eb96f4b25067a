#pragma once
// A page of the main window with one list of tool jobs (restore, verify or
// clean-up): the jobs the user keeps (at most 25), the summary of the
// selected job (ToolJobInfo.h), and the commands to open, make, edit, run,
// sort, move and remove them, to link them on the desktop and to give them
// to the system's scheduler. The jobs themselves come through the program's
// tool jobs (ToolJobs.h), which the page asks its link for; while a kind is
// not available the page says so plainly and its run and edit commands are
// off.
//
// Window thread only.

#include "foundation/BuConsts.h"
#include "programcontrol/ToolJobs.h"

#include <QPoint>
#include <QWidget>

#include <optional>

class QLabel;
class QLayout;
class QLineEdit;
class QListView;
class QPushButton;

namespace kelbrin {

class TTaskListModel;

// What a tool list page reaches of the main window it stands on.
class TToolPageLink {
public:
  virtual ~TToolPageLink();
  // The backup task selected in the main window ("" when none): "New" makes
  // the new job from it, so that it starts from the task's destination and
  // layout.
  virtual QString SelectedBackupTask() const = 0;
  // "Task Scheduler": a scheduled task of the system's scheduler for a job
  // file of the page's kind.
  virtual void ScheduleJob(TAction kind, const QString &jobFile) = 0;
  // The program's tool jobs (none: no kind is available).
  virtual TToolJobs *ToolJobs() const = 0;
};

class TToolListPage : public QWidget {
  Q_OBJECT
public:
  // link: the main window (it outlives the page).
  TToolListPage(TAction kind, TToolPageLink &link, QWidget *parent = nullptr);

  TAction Kind() const { return FKind; }
  TTaskListModel *Model() const { return FModel; }
  QString CurrentJob() const;
  void SetCurrentJob(const QString &file);
  // Refreshes the state line and the buttons (after the tool jobs changed).
  void UpdateState();
  // The job the user starts (the selected one); its exit code, or -1 when
  // nothing ran.
  int RunSelected();
  // A new job (from the current backup task when given); true when one was made.
  bool NewJob(const QString &fromBackupTask);
  bool EditSelected();
  void AddJobFiles(const QStringList &files);
  void RemoveSelected();
  // The selected entry's job file is missing: the error box (at the point
  // given, else over the window), and the entry leaves the list. True when
  // it did.
  bool DropMissingJob(std::optional<QPoint> at = std::nullopt);
  // Moves the selected job one up (or down) in the list.
  void MoveSelected(bool up);
  // Empties the list (after asking); the job files stay.
  void RemoveAll();
  // A desktop shortcut that runs the selected job hidden ("Kl-Rest-",
  // "Kl-Ver-", "Kl-Clean-" and its name); the shortcut's file, empty when
  // none was made.
  QString CreateShortcut();
  // Keeps the first 25 jobs and drops later duplicates (names compared
  // ignoring case) and comment lines.
  void TrimList();
  // What the page tells (the empty list, a kind that is not available).
  QString StateText() const;
  // "Task Scheduler": a scheduled task of the system's scheduler for the
  // selected job (through the link). The button is off until the state of
  // the system's scheduler is known, and while the scheduler cannot be
  // reached (unavailable: why; it is the hint then).
  void SetSchedulerState(const QString &unavailable);
  void Retranslate();

private:
  // The page's parts, made in this order by the constructor.
  QLayout *BuildListButtons();
  QWidget *BuildSummary();
  void ConnectControls();
  void OpenJobFiles();
  int SelectedRow() const;
  // The program's tool jobs, when they can run (edit) jobs of the page's kind.
  TToolJobs *Runner() const;
  TToolJobs *Editor() const;
  TAction FKind;
  TToolPageLink &FLink;
  TTaskListModel *FModel;
  QListView *FList;
  void ShowSummary();
  QLabel *FState, *FTitle;
  QLabel *FModeLine, *FDetails, *FToLabel, *FPanelTitle, *FTaskLabel;
  QLineEdit *FFrom, *FTo, *FTask;
  QPushButton *FRun, *FNew, *FEdit, *FOpen, *FRemove, *FSort, *FSchedule;
  QPushButton *FUp, *FDown, *FRemAll, *FShortcut;
  bool FSchedulerKnown = false;
  QString FSchedulerUnavailable;
};

} // namespace kelbrin
