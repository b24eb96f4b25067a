#pragma once
// The new-task wizard ("Backup wizard"): where to (a folder, with the volume
// label form and date placeholders, or an FTP server with its settings and
// certificate check), what (the desktop's user folders and folders the user
// adds), how (separate files or zip archives, compression, verification,
// encryption with a password) and when ("Start this task automatically":
// one of the program's backup schedules). "Done" asks for the task file and
// saves the task; the schedule is handed back for the program to fill.
// "Configure task" leaves the wizard for the task window with an empty task.
//
// Window thread only.

#include "editor/WizardTask.h"

#include <QDialog>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QStackedWidget;
class QTimeEdit;

namespace kelbrin {

class TCheckComboBox;
class TTaskScheduleLink;

// What the wizard starts from and, after "Done", what it made.
struct TWizardRun {
  QString TaskFolder;  // where the task file is proposed
  QString Destination; // proposed folder destination
  bool Ftp = false;    // the server page is chosen first
  TFtpParams FtpPar;   // proposed server ("Backup" becomes its folder)
  // The program's backup schedules, whose first free one an automatic start
  // takes (TTaskScheduleLink::FreeSchedule); none: automatic starts are not
  // offered.
  TTaskScheduleLink *Schedules = nullptr;
  // Out, after "Done":
  QString TaskFile;
  TWizardSchedule Schedule;
};

class TWizardDialog : public QDialog {
  Q_OBJECT
public:
  // How the wizard ended.
  enum TOutcome { woCancelled = 2, woDone = 6, woConfigure = 7 };
  explicit TWizardDialog(QWidget *parent = nullptr);
  // The pages set up from run (its Out part is written by Finish).
  void Setup(const TWizardRun &run);
  void SetTaskFolder(const QString &folder) { FRun.TaskFolder = folder; }
  void SetDestination(const QString &dest);
  // Adds a source folder to the list (ticked); one listed already (in any
  // letter case) is only ticked.
  void AddSource(const QString &dir);
  // Goes one page on; false (with the reason shown) when the page is not
  // complete or a question was declined.
  bool Next();
  void Back();
  int Page() const;
  // The choices as they stand.
  TWizardChoice Choice() const;
  TWizardSchedule Schedule() const;
  // "Done": asks for the task file and saves the task; on success the
  // wizard closes with woDone and run() holds the file and the schedule.
  bool Finish();
  const TWizardRun &Run() const { return FRun; }
  QString TaskFile() const { return FRun.TaskFile; }
  QString LastMessage() const { return FMessage; }
  // Shows messages and asks questions in boxes (off in tests: messages are
  // kept in LastMessage, questions get Answer).
  bool ShowMessages = true;
  bool Answer = true;

protected:
  void showEvent(QShowEvent *event) override;
  // The dialogs of the wizard (a test's wizard answers in their place): the
  // folder picker (true with dir set when chosen), the FTP settings (true on
  // OK), the new encryption password (true on OK), the save dialog of the
  // task file (empty when cancelled) and the placeholder picker (empty when
  // none).
  virtual bool PickFolder(const QString &title, QString &dir);
  virtual bool EditFtp(TFtpParams &params);
  virtual bool AskPassword(QByteArray &password);
  virtual QString PickTaskFile(const QString &proposal);
  virtual QString PickPlaceholder(QPoint pos);

private:
  QWidget *MakeDestPage();
  QWidget *MakeSourcePage();
  QWidget *MakeMethodPage();
  QWidget *MakeSchedulePage();
  void Say(const QString &text);
  bool Ask(const QString &text);
  void UpdateButtons();
  void ShowDestKind();
  bool EnsureDestination();
  void PickDestination();
  void VolumeName();
  void InsertPlaceholder(QLineEdit *edit, QAbstractButton *anchor);
  bool FtpSettings();
  void MethodStates();
  void ZipModeChosen();
  void ScheduleChosen(bool on);
  void ShowAutoMode(int mode);
  bool CheckDestPage();
  bool CheckMethodPage();
  QString ProposedTaskFile() const;

  TWizardRun FRun;
  QStackedWidget *FPages;
  QAbstractButton *FBack, *FNext, *FDone, *FConfigure;
  QLabel *FVersion;
  QRadioButton *FLocal, *FFtp;
  QStackedWidget *FDestKind;
  QComboBox *FDrives;
  QLineEdit *FDest, *FFtpField, *FZipName;
  QListWidget *FSources;
  QRadioButton *FSingle, *FZip, *FCopy, *FGz, *FZipComp;
  QComboBox *FSingleMode, *FZipMode;
  QAbstractButton *FZipPhBtn;
  QCheckBox *FVerify, *FEncrypt;
  QByteArray FPwd;
  QRadioButton *FNoAuto, *FAuto;
  QWidget *FAutoGroup;
  QComboBox *FAutoKind;
  QLabel *FTimeLabel, *FDaysLabel;
  QTimeEdit *FTime;
  TCheckComboBox *FDays;
  QCheckBox *FResume;
  int FAtNr = -1;
  QString FMessage;
};

// Runs the wizard on run; on woDone run holds the task file and schedule.
int ExecuteWizardDialog(QWidget *parent, TWizardRun &run);

} // namespace kelbrin
