#pragma once
// TToolJobDialog: what the restore, verify and clean-up windows share as
// editors of a job file: the edit state with the save button, loading,
// saving and "save as" of the job file, the question before a changed job
// is dropped, and running the job in a thread of its own with the progress
// window while the window stays live (questions of the run reach the user
// through the program's interaction; the progress window's cancel, and
// closing this window, cancel the run).
// Window thread only.

#include "controls/DialogBase.h"
#include "foundation/BuConsts.h"

#include "task/MailData.h"

#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QSpinBox;
class QStackedWidget;
class QPushButton;

namespace kelbrin {

class THistoryCombo;
class TJobRun;
struct TJobTail;
class TZeigFortschritt;

// The program settings file that keeps the folder histories of the job
// windows (sections "RSource", "RDestination", "VSource", "VDestination",
// "CSource", "CSyncDir"); empty (the default): no history is kept.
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
  bool SaveJobFile(const QString &fileName);

protected:
  // ext: "vfj" or "cuj"; kindTitle: "Verify task(s)" texts for the dialogs.
  TToolJobDialog(QWidget *parent, const QString &title, const QString &ext,
                 const QString &filterName, const QString &loadTitle, const QString &saveTitle,
                 const QString &newJobQuestion);
  // The model behind the window: read a file into the controls, write them.
  virtual bool ReadModel(const QString &fileName, QString &error) = 0;
  virtual bool WriteModel(const QString &fileName, QString &error) = 0;

  void Changed();
  bool Loading() const { return FLoading; }
  void SetLoading(bool loading) { FLoading = loading; }
  // 0 saved or nothing to save, 1 not saved, 2 cancelled.
  int CheckSaveJob();
  bool SaveJobAs();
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
  // The row of job buttons: Close, Load, Save, Save as, then start on the
  // right; saveAsHint is the hint of "Save as".
  QHBoxLayout *MakeJobButtons(QPushButton *start, const QString &saveAsHint);
  // Runs the job (interactive) in a worker thread with the progress window
  // and waits without blocking the window; the exit code.
  int RunJob(TJobRun &run);
  // The job shown, run as TRun: the status label says busy, then the
  // run's status; the job's passwords are wiped once the run holds them.
  template <typename TRun, typename TJob>
  int StartJob(TJob &job, QLabel *status, const QString &busy) {
    if (EditStatus() == esNew)
      SetEditStatus(esChanged);
    TRun run(job, JobFile());
    job.Wipe();
    SetLabel(status, busy);
    const int code = RunJob(run);
    SetLabel(status, StatusText(run));
    return code;
  }
  // A job file read with load and shown with show (the window's SetJob).
  template <typename TJob, typename TShow>
  static bool ReadJobFile(bool (*load)(const QString &, TJob &, QString &), TShow show,
                          const QString &fileName, QString &error) {
    TJob job;
    if (!load(fileName, job, error))
      return false;
    show(job);
    job.Wipe();
    return true;
  }
  // The job of the window (wiped afterwards) written with save.
  template <typename TJob>
  static bool WriteJobFile(bool (*save)(const QString &, const TJob &, QString &), TJob job,
                           const QString &fileName, QString &error) {
    const bool ok = save(fileName, job, error);
    job.Wipe();
    return ok;
  }
  bool JobRunning() const { return FRunning != nullptr; }
  // The progress window of the run that works now (nullptr when none).
  TZeigFortschritt *ProgressWindow() const { return FProgressWindow; }
  // While a job runs, closing cancels it instead.
  void reject() override;
  void closeEvent(QCloseEvent *event) override;

  QPushButton *SaveBtn = nullptr; // made by the derived window

private:
  static QString StatusText(const TJobRun &run);
  static void SetLabel(QLabel *label, const QString &text);
  QString FTitle, FExt, FFilter, FLoadTitle, FSaveTitle, FNewQuestion;
  QString FJobFile;
  TEditStatus FEditStatus = esNew;
  bool FLoading = false;
  bool EditMail();
  TJobRun *FRunning = nullptr;
  TJobTail *FMailJob = nullptr;
  QString FMailKind;
  QCheckBox *FMailCheck = nullptr;
  TZeigFortschritt *FProgressWindow = nullptr;
};

} // namespace kelbrin
