#pragma once
// TToolJobDialog: what the restore, verify and clean-up windows share as
// editors of a job file: the edit state with the save button, loading,
// saving and "save as" of the job file, the question before a changed job
// is dropped, and running the job in a thread of its own, through the
// program's runner, with the progress window while the window stays live
// (the window and its run ask whom the program names, JobDialogLinks.h;
// the progress window's cancel, and closing this window, cancel the run).
// Window thread only.

#include "controls/DialogBase.h"
#include "foundation/BuConsts.h"
#include "foundation/ExitCodes.h"
#include "foundation/Interaction.h"
#include "foundation/TextFilter.h"
#include "jobs/JobRun.h"
#include "jobs/ui/JobDialogLinks.h"
#include "task/FtpParams.h"
#include "task/MailData.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class QStackedWidget;
class QPushButton;
class QRadioButton;

namespace kelbrin {

class THistoryCombo;
class TJobRun;
class TKvButton;
class TToolRunner;
struct TJobTail;
class TZeigFortschritt;

// The program settings file that keeps the folder histories of the job
// windows (sections "RSource", "RDestination", "VSource", "VDestination",
// "CSource", "CSyncDir") and their own settings ("Restore", "Verify",
// "Cleanup"); empty (the default): nothing is kept.
void SetToolJobSettingsFile(const QString &fileName);
const QString &ToolJobSettingsFile();

// The program's mail settings dialog for a job's report: edits mail and
// mode (TMailMode) under title; false when cancelled. Unset (the default):
// the job windows switch a report that the job file already sets up on and
// off, and their "Edit" button is disabled.
using TToolJobMailEditor =
    std::function<bool(QWidget *parent, const QString &title, TMailData &mail, int &mode)>;
void SetToolJobMailEditor(TToolJobMailEditor editor);

class TToolJobDialog : public TKlDialog {
  Q_OBJECT
public:
  const QString &JobFile() const { return FJobFile; }
  TEditStatus EditStatus() const { return FEditStatus; }
  void SetEditStatus(TEditStatus status);
  bool LoadJobFile(const QString &fileName);
  // The backup task the job was made from (where the kept-copy dialog's
  // import starts).
  void SetBackupTask(const QString &taskFile) { FBackupTask = taskFile; }
  bool SaveJobFile(const QString &fileName);
  // "Save as": the suite's save dialog (the job's suffix, the question
  // before a file is replaced); false when cancelled or not written.
  bool SaveJobAs();
  // The file "Save as" proposes: the job's own file, else a name in the task
  // folder, as the wizard proposes one for a task: the name of the backup
  // task the job was made from, else of the folder the job works on, else
  // of its kind ("Verify.vfj").
  QString ProposedJobFile() const;

protected:
  // ext: "vfj" or "cuj"; kindTitle: "Verify task(s)" texts for the dialogs.
  TToolJobDialog(QWidget *parent, const QString &title, const QString &ext,
                 const QString &filterName, const QString &loadTitle, const QString &saveTitle,
                 const QString &newJobQuestion);
  // The model behind the window: read a file into the controls, write them.
  virtual bool ReadModel(const QString &fileName, QString &error) = 0;
  virtual bool WriteModel(const QString &fileName, QString &error) = 0;
  // The folder the job shown works on (the backup, or the folder to clean).
  virtual QString JobFolder() const = 0;

  void Changed();
  bool Loading() const { return FLoading; }
  void SetLoading(bool loading) { FLoading = loading; }
  // 0 saved or nothing to save, 1 not saved, 2 cancelled.
  int CheckSaveJob();
  bool LoadJob();
  // The pages of an age choice ("AgePages"): nothing, a count ("reCount",
  // 1 .. 999) with its unit ("cbTimeUnits": days, weeks, months, years), a
  // date ("dpDate").
  // The group "Mail settings": "Send mail" (cbMail) and "Edit" (MailBtn)
  // over the mail part of the window's job; kind names the job in the mail
  // dialog's title ("Restore task"). ShowMailState shows the job's switch.
  QGroupBox *MakeMailGroup(TJobTail &job, const QString &kind, const QString &editHint);
  void ShowMailState();
  // The combo box's items come from the settings file's section and go
  // back there (the section emptied first) when the window goes.
  static void KeepHistory(THistoryCombo *combo, const QString &section);
  QStackedWidget *MakeAgePages(QSpinBox *&count, QComboBox *&units, QDateEdit *&date);
  // The age choice of the restore and the verify shown: mode 1 before, 2
  // since, 11 one date (the date page), 3 .. 10 older (odd) or newer (even)
  // than a count of units (the count page), else all; the mode shown (0
  // for any other).
  struct TAgeRadios {
    QRadioButton *All, *Before, *Since, *Date, *Older, *Newer;
  };
  static int ShowAgeMode(int mode, const TAgeRadios &radios, QSpinBox *count, QComboBox *units,
                         QStackedWidget *pages);
  // A button named name with caption, the dialog icon icon ("": none) and
  // the hint hint.
  static TKvButton *MakeButton(const char *name, const QString &caption, const char *icon,
                               const QString &hint);
  // The row of job buttons: Close, Load, Save, Save as, then start on the
  // right; saveAsHint is the hint of "Save as".
  QHBoxLayout *MakeJobButtons(QPushButton *start, const QString &saveAsHint);
  // Runs the job (interactive) in a worker thread through the program's
  // runner, shown in a progress window of this dialog, and waits without
  // blocking the window; the exit code.
  TExitCode RunJob(TJobRun &run);
  // The status label says busy, then the run's status.
  static void SetLabel(QLabel *label, const QString &text);
  static QString StatusText(const TJobRun &run);
  // The buttons of the dialogs behind the services, each bound to fields of
  // the window's job (which outlive the window's controls):
  // "FilterBtn": the filter dialog titled "Filter for filenames" with desc
  // (or the title and description that titles gives when it is set); on OK
  // text shows the filter (empty when off).
  TKvButton *MakeFilterButton(QLineEdit *text, bool &regular, TFilterMode &mode, QString &filter,
                              const QString &desc, const QString &hint,
                              std::function<std::pair<QString, QString>()> titles = {});
  // The group "Log" ("lbProt", "btnLog", "bbtShowLog") over the job's log
  // mode and name; defaultLog: the log's name without a job file.
  QGroupBox *MakeLogGroup(QLabel *&label, int &logMode, QString &logName, TAction kind,
                          const QString &defaultLog);
  // Fills the kept-copy group: the texts "from backup:" (bakLabel,
  // "laBakSec") and "from synchronization:" ("lasyncSec") and
  // "btnBakCopies", the kept-copy dialog for action; shown runs after OK.
  TKvButton *FillSecCopyGroup(QGroupBox *group, QLabel *&bakLabel, QLabel *&syncLabel, int action,
                              const QString &title, TSecSettings &bakSec, TSecSettings &syncSec,
                              std::function<void()> shown);
  // The text of one kept-copy setting; empty: emptyText.
  static QString SecCopyText(const TSecSettings &settings, const QString &emptyText);
  // "btnSchedTask": "Use current settings?", then a scheduled task for the
  // saved (or loaded) job file.
  TKvButton *MakeScheduleButton(TAction kind, const QString &hint);
  // "bbtInfo": the program's version box.
  TKvButton *MakeInfoButton();
  // "bbtDriveId": the drive identifier ("?" stands for the drive); marks
  // the job changed only when markChanged.
  TKvButton *MakeDriveIdButton(QString &driveId, bool markChanged);
  // Its hint names the job's drive identifier (after a job is shown).
  void ShowDriveId();
  // "btnTools" with its menu: another account for the network share
  // ("pmiUser", title), the volume-name form of the folder ("pmiVolName").
  TKvButton *MakeToolsButton(QComboBox *folder, TJobTail &job, const QString &title);
  // The source line: the pages of the folder box and the FTP address (one
  // line high whichever shows), "btnTools" on folder, then select.
  QHBoxLayout *MakeSourceRow(QStackedWidget *pages, QComboBox *folder, TJobTail &job,
                             const QString &title, QPushButton *select);
  // The FTP settings of the job (the services' Ftp, else the suite's
  // dialog); true on OK.
  bool EditFtp(TFtpParams &params);
  // The same from the source button: on OK url shows the address and the
  // job is changed.
  void EditFtpSource(TFtpParams &params, QLineEdit *url);
  // The user's answer to switching the window to an FTP source: false when
  // the FTP settings were cancelled (only asked while the window is shown
  // and not loading).
  bool ConfirmFtpSource(TFtpParams &params);
  // Where a source picker starts for the text of its box: a volume-label
  // path resolved (asking for a missing medium), then the nearest existing
  // folder, else the home folder; Label and Root name the labelled volume.
  struct TPickStart {
    QString Folder, Label, Root;
  };
  static TPickStart PickStart(const QString &text);
  // chosen in the volume-label form when the start was a label path and
  // chosen lies on that volume; else chosen.
  static QString LabelForm(const QString &chosen, const TPickStart &start);
  // The folder picker from the text of a source box; the folder chosen
  // (label form as above), empty when cancelled.
  static QString PickSourceFolder(const QString &title, const QString &text);
  // The folder picker for the folder to restore to, starting at the box's
  // text; the folder chosen goes into the box and its history.
  static void PickDestFolder(THistoryCombo *box);
  // The fixed password of encrypted copies ("Use fixed password"); true
  // when one was given.
  bool EditFixedPassword(QByteArray &password);
  // Where the sub-dialogs of the log open: the top left corner of "Load".
  QPoint LoadButtonCorner() const;
  bool JobRunning() const { return FRunning != nullptr; }
  // The progress window of the run that works now (nullptr when none).
  TZeigFortschritt *ProgressWindow() const { return FProgressWindow; }
  // The window's own settings, written to the program settings file when
  // the window closes without a job file (a loaded or saved job's values
  // belong to the job). Errors are shown.
  virtual void SaveWindowSettings() {}
  // Shows the error of a settings write that failed.
  void SettingsWritten(bool ok, const QString &error);
  // While a job runs, closing cancels it instead.
  void reject() override;
  void done(int result) override;
  void closeEvent(QCloseEvent *event) override;

  QPushButton *SaveBtn = nullptr; // made by the derived window

private:
  QString FTitle, FExt, FFilter, FLoadTitle, FSaveTitle, FNewQuestion;
  QString FJobFile;
  QString FBackupTask;
  TEditStatus FEditStatus = esNew;
  bool FLoading = false;
  bool EditMail();
  TJobRun *FRunning = nullptr;
  TJobTail *FMailJob = nullptr;
  QString FMailKind;
  QCheckBox *FMailCheck = nullptr;
  TZeigFortschritt *FProgressWindow = nullptr;
  QPushButton *FLoadBtn = nullptr;
  QPushButton *FDriveIdBtn = nullptr;
  const QString *FDriveId = nullptr;
};

// The window of one kind of job (TRestoreJob, TVerifyJob, TCleanupJob):
// its model is the job the controls show (SetJob, ShownJob), read from and
// written to job files and to the window's own settings through the job's
// file functions; its start checks the job shown and runs it.
template <typename TJob> class TJobDialog : public TToolJobDialog {
public:
  // How a kind of job is read and written.
  struct TJobFiles {
    bool (*Load)(const QString &fileName, TJob &job, QString &error);
    bool (*Save)(const QString &fileName, const TJob &job, QString &error);
    bool (*SaveSettings)(const QString &settingsFile, const TJob &job, QString &error);
  };
  ~TJobDialog() override { FJob.Wipe(); }
  // Shows job in the controls.
  virtual void SetJob(const TJob &job) = 0;
  // The job of the controls; false when one of them holds no valid value
  // (written as its default).
  virtual bool ShownJob(TJob &job) const = 0;

protected:
  TJobDialog(QWidget *parent, const QString &title, const QString &ext, const QString &filterName,
             const QString &loadTitle, const QString &saveTitle, const QString &newJobQuestion,
             const TJobFiles &files)
      : TToolJobDialog(parent, title, ext, filterName, loadTitle, saveTitle, newJobQuestion),
        FFiles(files) {}

  bool ReadModel(const QString &fileName, QString &error) override {
    TJob job;
    if (!FFiles.Load(fileName, job, error))
      return false;
    SetJob(job);
    job.Wipe();
    return true;
  }
  bool WriteModel(const QString &fileName, QString &error) override {
    return WriteShown(FFiles.Save, fileName, error);
  }
  void SaveWindowSettings() override {
    QString error;
    SettingsWritten(WriteShown(FFiles.SaveSettings, ToolJobSettingsFile(), error), error);
  }

  // Why the job shown cannot start (nothing: it can): the text the user is
  // shown and the exit code; valid: what ShownJob said.
  virtual TStepStop StartRefusal(const TJob &job, bool valid) = 0;
  // The job is about to start: its folders go into the boxes' histories.
  virtual void Starting(const TJob &job) = 0;
  // Runs the job shown as TRun (after StartRefusal and Starting): the
  // status label says busy, then the run's status; the job's passwords are
  // wiped once the run holds them.
  template <typename TRun> TExitCode StartShown(QLabel *status, const QString &busy) {
    TJob job;
    const bool valid = ShownJob(job);
    if (const TStepStop refusal = StartRefusal(job, valid)) {
      job.Wipe();
      JobAsker().ShowErrorMessage(windowTitle(), refusal->Reason);
      return refusal->Code;
    }
    Starting(job);
    if (EditStatus() == esNew)
      SetEditStatus(esChanged);
    TRun run(job, JobFile());
    job.Wipe();
    SetLabel(status, busy);
    const TExitCode code = RunJob(run);
    SetLabel(status, StatusText(run));
    return code;
  }

  TJob FJob; // what the controls do not show

private:
  bool WriteShown(bool (*save)(const QString &, const TJob &, QString &), const QString &fileName,
                  QString &error) {
    TJob job;
    (void)ShownJob(job);
    const bool ok = save(fileName, job, error);
    job.Wipe();
    return ok;
  }
  TJobFiles FFiles;
};

// A new job made from the backup task file backupTask (by ofTask, on top of
// the window's own settings) in a window of kind TDialog; the job file the
// user saved, or empty.
template <typename TDialog, typename TJob>
QString NewJobInWindow(QWidget *parent, const QString &backupTask,
                       TJob (*ofTask)(TJob job, const QString &backupTask)) {
  TDialog dialog(parent);
  dialog.SetBackupTask(backupTask);
  TJob job;
  (void)dialog.ShownJob(job);
  job = ofTask(std::move(job), backupTask);
  dialog.SetJob(job);
  job.Wipe();
  dialog.SetEditStatus(esNew);
  dialog.exec();
  return dialog.JobFile();
}
// A job file (none: the window's own settings) in a window of kind TDialog;
// the job file at closing (empty when the user loaded none and saved none).
template <typename TDialog> QString EditJobInWindow(QWidget *parent, const QString &jobFile) {
  TDialog dialog(parent);
  if (!jobFile.isEmpty())
    (void)dialog.LoadJobFile(jobFile);
  dialog.exec();
  return dialog.JobFile();
}

// Whether the job file is there; when not, the box "File ... not found!".
bool JobFileFound(const QString &jobFile);
// A job file run in a hidden window of kind TDialog with its start: the
// exit code, 1 when the file is missing or cannot be read (said so).
template <typename TDialog>
TExitCode RunJobFileHidden(QWidget *parent, const QString &jobFile, TExitCode (TDialog::*start)()) {
  if (!JobFileFound(jobFile))
    return TExitCode::TaskNotFound;
  TDialog dialog(parent);
  if (!dialog.LoadJobFile(jobFile))
    return TExitCode::TaskNotFound;
  return (dialog.*start)();
}

} // namespace kelbrin
