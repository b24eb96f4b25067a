#pragma once
// The page "Other options" of the task window: synchronisation of the
// backup folder, kept older versions, the mail report switch, the programs
// run before and after the backup (their command lines as stored; the run
// splits them into an argument vector and never hands them to a shell), and
// the list of smaller option pages (description, task password, log file,
// log settings, file names, links, copy buffer, time-outs, priority, speed
// and five switches). The top controls write into the editing model at once;
// a sub-page of the list is stored by "Apply changes", which refuses what the
// task file cannot hold (a task password too long for its stored form, two
// passwords that differ) with a message and keeps the edits on the page.
//
// Window thread only.

#include "editor/TaskEditModel.h"

#include <QPoint>
#include <QWidget>
#include <functional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QStackedWidget;

namespace kelbrin {

class TTaskPageDialogs;

class TOptionsPage : public QWidget {
  Q_OBJECT
public:
  TOptionsPage(TTaskEditModel &model, QWidget *parent);
  // Fills the top controls and the shown sub-page from the model.
  void Show();
  // Shows sub-page index of the option list, filled from the model.
  void ShowOptionPage(int index);
  int OptionPage() const;
  // Stores the shown sub-page; empty when stored, else why not.
  QString ApplyChanges();
  // The synchronisation mode as the combo sets it (0 off .. 3).
  void SetSyncMode(int mode);
  // The naming dialog of the older versions a backup keeps; true on OK.
  bool EditBakNames();
  // The mail report settings (mail dialog); true on OK.
  bool EditMail();
  // The naming dialog of what synchronisation keeps; true on OK.
  bool EditSyncNames();
  // "Settings" of the external programs: the programs dialog on both
  // records and the command-line encryption; true on OK.
  bool EditPrograms();
  // The log settings dialog on the task's log word and own log file.
  bool EditLogSettings(QPoint pos);
  // The dialogs the page asks with (TaskWindowDialogs.h: the current task
  // password before it is changed); nullptr: its own.
  void SetDialogs(TTaskPageDialogs *dialogs);

Q_SIGNALS:
  void Changed();

protected:
  void showEvent(QShowEvent *event) override;

private:
  struct TSub {
    std::function<void()> Show;
    std::function<QString()> Store;
  };
  // The page's groups, then their controls tied to the model.
  QGroupBox *MakeSyncGroup();
  QGroupBox *MakeKeepGroup();
  QGroupBox *MakeProgramsGroup();
  QGroupBox *MakeMiscGroup();
  void ConnectSync();
  void ConnectPrograms();
  QWidget *AddSub(const char *name, TSub sub);
  // The sub-pages of the option list, in its order; an edit on one of them
  // offers "Apply changes".
  void MakeSubPages();
  void MakeDescriptionPage();
  void MakeSecurityPage();
  void MakeLogFilePage();
  void MakeLogSettingsPage();
  void MakeFileNamesPage();
  void MakeLinksPage();
  void MakeCopyBufferPage();
  void MakeCopyTimeoutPage();
  void MakePriorityPage();
  void MakeSpeedPage();
  void MakeSwitchesPages();
  void SubPageEdited();
  void ShowTop();
  void Touch();

  TTaskEditModel &FModel;
  TTaskPageDialogs *FDialogs;
  bool FFilling = false;
  QComboBox *FSync;
  QRadioButton *FSyncBefore, *FSyncAfter;
  QCheckBox *FKeepBak, *FKeepSync, *FRecycle, *FMail, *FPre, *FPost;
  QLineEdit *FPreCmd, *FPostCmd;
  QListWidget *FList;
  QStackedWidget *FPages;
  QAbstractButton *FApply, *FBakName, *FSyncName, *FMailBtn;
  std::vector<TSub> FSubs;
};

} // namespace kelbrin
