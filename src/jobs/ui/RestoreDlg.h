#pragma once
// The restore dialog: the window in which the user edits a restore job
// (RestoreJob.h), loads and saves it as a job file and starts it. It is a view
// over the job model: SetJob shows a job in the controls, Job reads it back;
// the mode rules keep the options consistent with the restore mode and the
// kind of source (options a mode cannot serve are cleared and disabled).
// A restore started here runs in a thread of its own (TRestoreRun); the
// dialog waits for it without blocking the window, and questions of the run
// reach the user through the program's interaction.
//
// The main window reaches it through NewRestoreTask and EditRestoreTask.
// Window thread only.

#include "foundation/BuConsts.h"
#include "jobs/RestoreJob.h"
#include "jobs/ui/ToolJobDlg.h"

#include <QString>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QVBoxLayout;

namespace kelbrin {

class THistoryCombo;
class TRestoreRun;
class TCheckGroupBox;
class TKvButton;

class TRestoreDialog : public TJobDialog<TRestoreJob> {
  Q_OBJECT
public:
  explicit TRestoreDialog(QWidget *parent = nullptr);

  // The job shown; Job() reads the controls into a copy of it.
  void SetJob(const TRestoreJob &job) override;
  TRestoreJob Job() const;
  bool ShownJob(TRestoreJob &job) const override {
    job = Job();
    return true;
  }

  // The mode rules.
  void SetRestoreMode(int mode, bool loading);
  void SetAgeMode(int mode, bool noChange);
  void SetSourceKind(bool ftp);
  void UpdateOptionStates();
  int AgeMode() const { return FAgeMode; }
  int RestoreMode() const { return FRestMode; }
  // File system of the backup folder named in the source box (fsNotAvail
  // for an FTP source or a folder not reachable now).
  TFileSystem SourceType() const { return FSourceType; }

  // Runs the job shown; the exit code of the run.
  TExitCode StartRestore();

protected:
  TStepStop StartRefusal(const TRestoreJob &job, bool valid) override;
  void Starting(const TRestoreJob &job) override;
  QString JobFolder() const override;
  void closeEvent(QCloseEvent *event) override;

private:
  // The window's groups, built in Build; ConnectControls ties the
  // controls to the mode rules and the job.
  void Build();
  QGroupBox *BuildSourceGroup();
  QGroupBox *BuildDestGroup();
  QGroupBox *BuildAgeGroup();
  // "Restore of" and "Overwrite", into the right column.
  void BuildOptionGroups(QVBoxLayout *right);
  void ConnectControls();
  void ShowSecCopySettings();
  void ShowPasswordState();
  void ShowSourceGlyph();
  // The source button: the FTP settings, a zip archive (a cancelled choice
  // clears the source) or a backup folder.
  void SelectSource();

  int FRestMode = 0;
  int FAgeMode = 0;
  bool FFtp = false;
  TFileSystem FSourceType = fsNotAvail;

  QRadioButton *rbSingle, *rbFolderZip, *rbZip, *rbLocal, *rbFtp;
  THistoryCombo *cbSource;
  QLineEdit *edtFtp;
  QStackedWidget *SourcePages;
  TKvButton *btSource;
  QRadioButton *rbtOrigin, *rbtSelect;
  QStackedWidget *DestPages;
  THistoryCombo *cbDest;
  TKvButton *btDest;
  QLabel *laDriveId;
  QLabel *laUnpack;
  QCheckBox *GzUnPackCB, *ZipUnpackCB, *cbDecrypt, *cbEmptyDirs, *cbResArchive, *cbSync;
  QLineEdit *FilterText;
  TCheckGroupBox *gbBakFiles;
  QLabel *laBakSec, *laSyncSec;
  QRadioButton *rbAll, *rbNewer, *rbSince, *rbOlder, *rbBefore, *rbDate;
  QStackedWidget *AgePages;
  QSpinBox *reCount;
  QComboBox *cbTimeUnits;
  QDateEdit *dpDate;
  QCheckBox *cbCreationTime, *cbAltStreams, *cbPerms, *cbSummary, *cbJunctions;
  QButtonGroup *OverwriteRG;
  TKvButton *bbPassword, *btnTimeSettings, *btnBakCopies;
  QLabel *lbProt;
  TKvButton *bbtStart;
  QLabel *laStatus;
};

// Shows the dialog with a new job made from a backup task file (its
// destination becomes the source, its source folder the target); the job
// file the user saved, or empty.
QString NewRestoreTask(QWidget *parent, const QString &backupTask);
// Shows the dialog with a job file; the job file at closing (empty when the
// user loaded none and saved none).
QString EditRestoreTask(QWidget *parent, const QString &jobFile);
// Runs a restore job file with the window hidden (the start of a list): its
// progress window, questions and end box as from the window's own start;
// the exit code (1 when the job file cannot be read).
TExitCode RunRestoreTask(QWidget *parent, const QString &jobFile);

} // namespace kelbrin
