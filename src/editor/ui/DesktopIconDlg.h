#pragma once
// The dialog before a desktop shortcut of backup tasks is written: its name
// and description, optionally one of the program's backup schedules to
// start instead, and how the started run behaves (status window, end
// action, splash screen, parallel tasks, whether the user may change the
// action, errors after which the end action is skipped). The choices become
// the options of the shortcut's command line (editor/TaskDialogRules.h);
// options the dialog does not show are kept unchanged at the end.
//
// The error-action dialog edits the mask of those errors; the scheduled
// task dialogs use it too.
//
// Window thread only.

#include "controls/DialogBase.h"
#include "editor/TaskDialogRules.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kelbrin {

class TErrorActionDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TErrorActionDialog(QWidget *parent = nullptr);
  // subAction names the end action in the group caption. True on OK with
  // mask rebuilt from the five boxes alone.
  bool Execute(QPoint pos, const QString &subAction, int &mask);

private:
  QWidget *FGroup;
  QCheckBox *FBox[5];
};

bool ExecuteErrorActionDialog(QWidget *parent, QPoint pos, const QString &subAction, int &mask);

class TDesktopIconDialog : public TKlDialog {
  Q_OBJECT
public:
  explicit TDesktopIconDialog(QWidget *parent = nullptr);
  // autoTasks: the schedule entries as comma text ("n: name" items), empty
  // when none are offered; runAsStat below 0 hides "Run as administrator".
  bool Execute(const QString &caption, const QString &tasks, const QString &autoTasks,
               QString &shortcut, QString &description, QString &options, int &runAsStat,
               int &autoTask);
  // Choosing schedule entry index of the list (0 the heading, last "None").
  void ChooseSchedule(int index);

protected:
  // The error-action dialog for the chosen end action (a test's dialog
  // answers in its place): true on OK with mask set.
  virtual bool EditErrorMask(QPoint pos, const QString &action, int &mask);

private:
  void ShowTasks(bool schedules);
  void EndActionChosen(int index);

  QLineEdit *FName, *FDesc, *FTasks;
  QPushButton *FSelectAuto, *FErrBtn;
  QListWidget *FAutoList;
  QComboBox *FStatus, *FEnd;
  QCheckBox *FHide, *FParallel, *FChangeable, *FRunAs;
  QString FTask, FDescText;
  int FAutoTaskNr = -1;
  int FActErr = 0;
  QString FOther;
};

bool EditDesktopShortcut(QWidget *parent, const QString &caption, const QString &tasks,
                         const QString &autoTasks, QString &shortcut, QString &description,
                         QString &options, bool &runAs, int &autoTask);
// The dialog without schedules and without "Run as administrator" (the
// shortcuts of the mail-profile program). True on OK.
bool EditBackupShortcut(QWidget *parent, const QString &caption, const QString &tasks,
                        QString &shortcut, QString &description, QString &options);

} // namespace kelbrin
