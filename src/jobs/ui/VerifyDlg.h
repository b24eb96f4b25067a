#pragma once
// The verify window: a view over a verify job (VerifyJob.h) in which the
// user edits it, loads and saves it as a job file and starts it. SetJob
// shows a job, Job reads the controls back; the mode rules keep the choices
// consistent (zip layouts only for local backups, the compare choice only
// where a zip layout allows it, the decrypt switch only for separate files).
// The main window reaches it through NewVerifyTask and EditVerifyTask.
// Window thread only.

#include "jobs/VerifyJob.h"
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

class TVerifyDialog : public TJobDialog<TVerifyJob> {
  Q_OBJECT
public:
  explicit TVerifyDialog(QWidget *parent = nullptr);

  void SetJob(const TVerifyJob &job) override;
  TVerifyJob Job() const;
  bool ShownJob(TVerifyJob &job) const override {
    job = Job();
    return true;
  }

  void SetVerifyMode(int mode);
  void SetAgeMode(int mode, bool noChange);
  void SetSourceKind(bool ftp);
  int VerifyMode() const { return FVerifyMode; }
  int AgeMode() const { return FAgeMode; }
  // Runs the job shown; the exit code of the run.
  TExitCode StartVerify();

protected:
  TStepStop StartRefusal(const TVerifyJob &job, bool valid) override;
  void Starting(const TVerifyJob &job) override;
  QString JobFolder() const override;

private:
  // The window's groups, built in Build from the top down.
  void Build();
  QGroupBox *BuildSourceGroup();
  // "Compare to" beside the kept copies left out.
  QHBoxLayout *BuildCompareRow();
  QGroupBox *BuildAgeGroup();
  // The filter, the log and the mail report.
  QHBoxLayout *BuildFilterRow();
  void AgeButtonClicked();
  void SelectSource();
  void ShowSourceButton();
  void ShowSecSettings();
  void ShowPasswordState();

  int FVerifyMode = vmFiles;
  int FAgeMode = 0;
  bool FFtp = false;

  QRadioButton *rbSingle, *rbFolderZip, *rbZip, *rbLocal, *rbFtp;
  QStackedWidget *SourcePages;
  THistoryCombo *cbSource;
  QLineEdit *edtFtp;
  QRadioButton *rbtOrigin, *rbtSelect;
  QStackedWidget *DestPages;
  THistoryCombo *cbDest;
  QCheckBox *UnpackCB, *cbDecrypt;
  QRadioButton *rbAll, *rbNewer, *rbSince, *rbOlder, *rbBefore, *rbDate;
  QStackedWidget *AgePages;
  QSpinBox *reCount;
  QComboBox *cbTimeUnits;
  QDateEdit *dpDate;
  QLineEdit *FilterText;
  QLabel *lbProt, *laStatus;
  QGroupBox *gbBakFiles;
  QLabel *laBakSec, *laSyncSec;
  TKvButton *btSource, *bbPassword;
};

// Shows the window for a new verify job (preset from the backup task file
// when given); the job file saved in it, empty when none.
QString NewVerifyTask(QWidget *parent, const QString &backupTask);
// Shows the window with a verify job file; the job file at closing.
QString EditVerifyTask(QWidget *parent, const QString &jobFile);
// Runs a verify job file with the window hidden (the start of a list): its
// progress window, questions and end box as from the window's own start;
// the exit code (1 when the job file cannot be read).
TExitCode RunVerifyTask(QWidget *parent, const QString &jobFile);

} // namespace kelbrin
