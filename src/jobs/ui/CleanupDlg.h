#pragma once
// The clean-up window: a view over a clean-up job (CleanupJob.h) in which
// the user edits it, loads and saves it as a job file and starts it. SetJob
// shows a job, Job reads the controls back; the rules keep the choices
// consistent (the Trash and the free-space option only for local folders,
// "Retain empty directories" not for root folders, retaining empty folders
// retains the emptied root too, the free-space option only without
// synchronisation). A size that is no size stops the start with "Invalid
// size value!". The main window reaches it through NewCleanupTask and
// EditCleanupTask. Window thread only.

#include "jobs/CleanupJob.h"
#include "jobs/ui/ToolJobDlg.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace kelbrin {

class THistoryCombo;
class TKvButton;

class TCleanupDialog : public TJobDialog<TCleanupJob> {
  Q_OBJECT
public:
  explicit TCleanupDialog(QWidget *parent = nullptr);

  void SetJob(const TCleanupJob &job) override;
  // The job of the controls; false when the free-space size is no size.
  bool Job(TCleanupJob &job) const;
  bool ShownJob(TCleanupJob &job) const override { return Job(job); }

  void SetAgeMode(int mode, bool noChange);
  void SetSourceKind(bool ftp);
  void UpdateStates();
  // Titles and groups for what is deleted (files, root folders, kept copies).
  void ShowDeleteObject();
  int AgeMode() const { return FAgeMode; }
  TExitCode StartCleanup();

protected:
  TStepStop StartRefusal(const TCleanupJob &job, bool valid) override;
  void Starting(const TCleanupJob &job) override;
  QString JobFolder() const override;
  void closeEvent(QCloseEvent *event) override;

private:
  // The window's rows of groups, built in Build from the top down.
  void Build();
  QHBoxLayout *BuildSourceRow();
  QHBoxLayout *BuildSelectionRow();
  QGroupBox *BuildSyncGroup();
  QHBoxLayout *BuildOptionRow();
  QHBoxLayout *BuildFilterRow();
  // A change that the other controls' states follow.
  void StateChanged();
  void ShowSecSettings();
  // The type list in the program's list dialog; true on OK.
  bool EditTypes();
  // "Only these" or "All except" chosen: without types the list opens
  // first, and a cancelled list falls back to "All".
  void TypeChoiceClicked();

  int FAgeMode = caWeeks;
  bool FFtp = false;

  QRadioButton *rbDir, *rbFtp;
  QStackedWidget *SourcePages;
  THistoryCombo *cbDir;
  QLineEdit *edtFtp;
  QRadioButton *rbFiles, *rbDirs, *rbBakFiles;
  QRadioButton *rbAll, *rbOlder, *rbBefore, *rbSince;
  QStackedWidget *AgePages;
  QSpinBox *reCount;
  QComboBox *cbTimeUnits;
  QDateEdit *dpDate;
  QRadioButton *rbAllTypes, *cbIncludeTypes, *cbExcludeTypes;
  QLineEdit *TypenEdit;
  TKvButton *TypenBtn;
  QRadioButton *rbNoSync, *rbSyncOrigin, *rbSyncSelect;
  QStackedWidget *SyncPages;
  THistoryCombo *cbSyncDir;
  QCheckBox *cbDelVol;
  QLineEdit *edVolSize;
  QGroupBox *gbSecOptions;
  QCheckBox *cxSecOptions;
  QSpinBox *reSecCount;
  QRadioButton *rbSecWeeks, *rbSecMonths, *rbSecYears;
  QCheckBox *UnPackCB, *cbHasCrypt, *cbEmptyDirs, *RecycleCB, *cbEmptyRoot;
  QLineEdit *FilterText;
  QLabel *lbProt, *laStatus;
  QGroupBox *gbBakFiles;
  QLabel *laBakSec, *laSyncSec;
  TKvButton *btnCleanDir, *btSyncDir, *bbtDriveId;
};

// Shows the window for a new clean-up job on the destination of a backup
// task (when given); the job file saved in it, empty when none.
QString NewCleanupTask(QWidget *parent, const QString &backupTask);
// Shows the window with a clean-up job file; the job file at closing.
QString EditCleanupTask(QWidget *parent, const QString &jobFile);
// Runs a clean-up job file with the window hidden (the start of a list): its
// progress window, questions and end box as from the window's own start;
// the exit code (1 when the job file cannot be read).
TExitCode RunCleanupTask(QWidget *parent, const QString &jobFile);

} // namespace kelbrin
