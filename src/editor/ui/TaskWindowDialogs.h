#pragma once
// The dialogs through which the task window and its pages ask the person:
// pickers of folders, task files, placeholders and log files, the account,
// shortcut and password questions, the lists to choose from, the file list
// window and the new-task wizard. Each class opens the real dialogs; a test
// hands a window a subclass that answers in their place
// (TBackupForm::SetDialogs, TSettingsPage::SetDialogs,
// TOptionsPage::SetDialogs). A dialog cancelled answers as the comment of
// its function says.
//
// Window thread only.

#include "controls/SelectListItems.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

class QWidget;

namespace kelbrin {

struct TWizardRun;

// The task window, its destination line and its page of source folders.
class TTaskWindowDialogs {
public:
  virtual ~TTaskWindowDialogs();
  // The dialogs of a window that was given no others.
  static TTaskWindowDialogs &Own();

  // The folder picker, starting at dir: true with dir set when one was
  // chosen.
  virtual bool PickFolder(const QString &title, QString &dir);
  // The save dialog of a task file: the name chosen (ChooseSaveName adds the
  // suffix and asks before a file is replaced), empty when cancelled.
  virtual QString PickSaveName(QWidget *window, const QString &title, const QString &proposal);
  // The open dialog of task files in folder: the file chosen, empty when
  // cancelled.
  virtual QString PickOpenName(QWidget *window, const QString &title, const QString &folder);
  // The placeholder picker at pos: the placeholder, empty when cancelled.
  virtual QString PickPlaceholder(QPoint pos);
  // The user account for a folder destination: true on OK with user and
  // password set.
  virtual bool AskAccount(const QString &destination, QString &user, QString &password);
  // The source folders to export, and the missing ones to replace, in a
  // list at pos: true on OK with the ticked entries flagged (bit 0).
  virtual bool SelectExportDirs(QPoint pos, QList<TFlaggedEntry> &entries);
  virtual bool SelectReplacements(QPoint pos, QList<TFlaggedEntry> &entries);
  // The log file chooser: the file, empty when cancelled.
  virtual QString ChooseLog(QWidget *window);
  // The new-task wizard on run: its outcome (TWizardDialog::TOutcome).
  virtual int RunWizard(QWidget *window, TWizardRun &run);
  // The desktop shortcut dialog: true on OK with its fields set.
  virtual bool EditShortcut(QWidget *window, const QString &caption, const QString &tasks,
                            const QString &autoTasks, QString &name, QString &description,
                            QString &options, bool &runAs, int &autoTask);
  // The files of a folder in the file list window ("Show files of
  // subdirectory ...").
  virtual void ShowFiles(const QString &dir);
};

// The pages "Task settings" and "Other options".
class TTaskPageDialogs {
public:
  virtual ~TTaskPageDialogs();
  // The dialogs of a page that was given no others.
  static TTaskPageDialogs &Own();

  // The current fixed encryption password typed to confirm a change (at
  // pos): true on OK.
  virtual bool AskCurrentPassword(QPoint pos, const QString &prompt, QByteArray &typed);
  // A new fixed encryption password entered twice (at pos): true on OK.
  virtual bool AskNewPassword(QPoint pos, QByteArray &password);
  // The list of the file types not to compress (at pos): true on OK with
  // list set.
  virtual bool SelectNoCompress(QPoint pos, QStringList &list);
  // The text of the drive identifier (at pos): true on OK.
  virtual bool AskDriveId(QPoint pos, QString &text);
  // The placeholder picker of the zip name at pos: the placeholder, empty
  // when cancelled.
  virtual QString PickPlaceholder(QPoint pos);
  // When "Delete source files after backup" is ticked: whether emptied
  // folders go too (delDirs bits); false when cancelled.
  virtual bool AskDeleteDirs(const QString &title, int &delDirs);
  // The current task password typed before it is changed: true on OK.
  virtual bool AskTaskPassword(QWidget *page, QString &current);
};

} // namespace kelbrin
