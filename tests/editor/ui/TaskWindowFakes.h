/*
 * Puts test code between the task window and its user, scheduler and program runs by overriding
 * virtual methods of the interfaces it calls. An override looks at a std::function member at the
 * moment of the call, so a test can set, replace or clear an answer between two steps. Reference
 * arguments go straight through to the handler, and what it writes there reaches the caller
 * together with its return value. The dialog and wizard fakes fall back to their base class, while
 * the link fakes have fixed neutral answers and some entries without a handler.
 */
#pragma once
// The task window's dialogs and links (TaskWindowDialogs.h,
// TaskWindowLinks.h) with answers a test sets. A dialog whose answer is not
// set opens the window's own; a link entry not set does nothing and
// answers "none".

#include "editor/ui/TaskWindowDialogs.h"
#include "editor/ui/TaskWindowLinks.h"
#include "editor/ui/WizardDlg.h"

#include <functional>

namespace kelbrin {

// A test needs to set just the dialogs its steps open. Handlers usually capture locals of the test
// by reference, so those locals must live as long as the window may still call the fake.
struct TTaskDialogsFake : TTaskWindowDialogs {
  // The handler plays both parts of the dialog: it writes the folder into dir and returns whether
  // the choice was confirmed.
  std::function<bool(const QString &title, QString &dir)> OnPickFolder;
  std::function<QString(const QString &title, const QString &proposal)> OnPickSaveName;
  std::function<QString(const QString &title, const QString &folder)> OnPickOpenName;
  std::function<QString(QPoint pos)> OnPickPlaceholder;
  std::function<bool(QString &user, QString &password)> OnAskAccount;
  std::function<bool(QList<TFlaggedEntry> &entries)> OnSelectExportDirs;
  std::function<bool(QList<TFlaggedEntry> &entries)> OnSelectReplacements;
  std::function<QString()> OnChooseLog;
  std::function<int(TWizardRun &run)> OnRunWizard;
  // The parameters from name on are references the handler may edit; caption, tasks and autoTasks
  // are input it can check.
  std::function<bool(const QString &caption, const QString &tasks, const QString &autoTasks,
                     QString &name, QString &desc, QString &options, bool &runAs, int &autoTask)>
      OnEditShortcut;
  std::function<void(const QString &dir)> OnShowFiles;

  // The base call must keep its class name. An unqualified PickFolder would be dispatched back to
  // this override and recurse without end.
  bool PickFolder(const QString &title, QString &dir) override {
    return OnPickFolder ? OnPickFolder(title, dir) : TTaskWindowDialogs::PickFolder(title, dir);
  }
  QString PickSaveName(QWidget *window, const QString &title, const QString &proposal) override {
    return OnPickSaveName ? OnPickSaveName(title, proposal)
                          : TTaskWindowDialogs::PickSaveName(window, title, proposal);
  }
  QString PickOpenName(QWidget *window, const QString &title, const QString &folder) override {
    return OnPickOpenName ? OnPickOpenName(title, folder)
                          : TTaskWindowDialogs::PickOpenName(window, title, folder);
  }
  QString PickPlaceholder(QPoint pos) override {
    return OnPickPlaceholder ? OnPickPlaceholder(pos) : TTaskWindowDialogs::PickPlaceholder(pos);
  }
  // The destination reaches the real dialog but not the handler, which sees and fills the user and
  // password alone.
  bool AskAccount(const QString &destination, QString &user, QString &password) override {
    return OnAskAccount ? OnAskAccount(user, password)
                        : TTaskWindowDialogs::AskAccount(destination, user, password);
  }
  // A handler edits the entries in place. The position matters to a real popup and is left out of
  // the handler's arguments.
  bool SelectExportDirs(QPoint pos, QList<TFlaggedEntry> &entries) override {
    return OnSelectExportDirs ? OnSelectExportDirs(entries)
                              : TTaskWindowDialogs::SelectExportDirs(pos, entries);
  }
  bool SelectReplacements(QPoint pos, QList<TFlaggedEntry> &entries) override {
    return OnSelectReplacements ? OnSelectReplacements(entries)
                                : TTaskWindowDialogs::SelectReplacements(pos, entries);
  }
  QString ChooseLog(QWidget *window) override {
    return OnChooseLog ? OnChooseLog() : TTaskWindowDialogs::ChooseLog(window);
  }
  int RunWizard(QWidget *window, TWizardRun &run) override {
    return OnRunWizard ? OnRunWizard(run) : TTaskWindowDialogs::RunWizard(window, run);
  }
  bool EditShortcut(QWidget *window, const QString &caption, const QString &tasks,
                    const QString &autoTasks, QString &name, QString &desc, QString &options,
                    bool &runAs, int &autoTask) override {
    return OnEditShortcut
               ? OnEditShortcut(caption, tasks, autoTasks, name, desc, options, runAs, autoTask)
               : TTaskWindowDialogs::EditShortcut(window, caption, tasks, autoTasks, name, desc,
                                                  options, runAs, autoTask);
  }
  void ShowFiles(const QString &dir) override {
    if (OnShowFiles)
      OnShowFiles(dir);
    else
      TTaskWindowDialogs::ShowFiles(dir);
  }
};

// The pages have their own dialog interface, so OnPickPlaceholder here is separate from the one in
// TTaskDialogsFake; setting one leaves the other unset.
struct TPageDialogsFake : TTaskPageDialogs {
  std::function<QString(QPoint pos)> OnPickPlaceholder;
  std::function<bool(QStringList &list)> OnSelectNoCompress;
  std::function<bool(QString &text)> OnAskDriveId;
  std::function<bool(QString &current)> OnAskTaskPassword;

  QString PickPlaceholder(QPoint pos) override {
    return OnPickPlaceholder ? OnPickPlaceholder(pos) : TTaskPageDialogs::PickPlaceholder(pos);
  }
  bool SelectNoCompress(QPoint pos, QStringList &list) override {
    return OnSelectNoCompress ? OnSelectNoCompress(list)
                              : TTaskPageDialogs::SelectNoCompress(pos, list);
  }
  bool AskDriveId(QPoint pos, QString &text) override {
    return OnAskDriveId ? OnAskDriveId(text) : TTaskPageDialogs::AskDriveId(pos, text);
  }
  bool AskTaskPassword(QWidget *page, QString &current) override {
    return OnAskTaskPassword ? OnAskTaskPassword(current)
                             : TTaskPageDialogs::AskTaskPassword(page, current);
  }
};

// Without handlers no base method is called here, so a test that forgets one gets an empty answer
// and not a real schedule.
struct TTaskScheduleLinkFake : TTaskScheduleLink {
  std::function<QList<int>(const QString &taskFile)> OnSchedulesOfTask;
  std::function<void(const QList<int> &numbers, const QString &newFile)> OnMoveSchedules;
  std::function<int()> OnFreeSchedule;
  std::function<void(const TWizardSchedule &schedule, const QString &taskFile)> OnSetSchedule;

  // This and TimeSchedule have no handler: for these tests a task has no schedule entries and no
  // time schedule, whatever file is asked for.
  QString ScheduleEntries(const QString &) override { return QString(); }
  bool TimeSchedule(const QString &) override { return false; }
  QList<int> SchedulesOfTask(const QString &taskFile) override {
    return OnSchedulesOfTask ? OnSchedulesOfTask(taskFile) : QList<int>();
  }
  void MoveSchedules(const QList<int> &numbers, const QString &newFile) override {
    if (OnMoveSchedules)
      OnMoveSchedules(numbers, newFile);
  }
  // Without a handler the answer is -1, which is no valid list index. A test that needs a number
  // for a new schedule must set OnFreeSchedule.
  int FreeSchedule() override { return OnFreeSchedule ? OnFreeSchedule() : -1; }
  void SetSchedule(const TWizardSchedule &schedule, const QString &taskFile) override {
    if (OnSetSchedule)
      OnSetSchedule(schedule, taskFile);
  }
};

struct TTaskSchedulerLinkFake : TTaskSchedulerLink {
  std::function<QString()> OnSchedulerUnavailable;
  std::function<void(const QString &taskText)> OnEditScheduledTask;

  // The empty string stands for "no reason", so the scheduler counts as available until a test
  // returns a text.
  QString SchedulerUnavailable() override {
    return OnSchedulerUnavailable ? OnSchedulerUnavailable() : QString();
  }
  // The request is swallowed; a test can observe EditScheduledTask, but not this call.
  void SystemSchedule(const QString &) override {}
  void EditScheduledTask(const QString &taskText) override {
    if (OnEditScheduledTask)
      OnEditScheduledTask(taskText);
  }
};

// Runs with a plain host.
struct TTaskRunLinkFake : TTaskRunLink {
  // The one call of this link a test can observe; actions and counted errors are dropped.
  std::function<void()> OnClearFailedRuns;

  // There is no host object, hence nothing a test would have to create or keep alive.
  TRunHost *ProgramRunHost() override { return nullptr; }
  void PerformAction(TBuResult, int) override {}
  void RunErrorCounted() override {}
  void ClearFailedRuns() override {
    if (OnClearFailedRuns)
      OnClearFailedRuns();
  }
};

// The new-task wizard with the answers of its dialogs.
class TWizardFake : public TWizardDialog {
public:
  // The handlers are public so that a test can set them from outside, while the overrides stay
  // protected and are reached through the wizard's own virtual calls.
  std::function<bool(TFtpParams &params)> OnEditFtp;
  std::function<bool(QByteArray &password)> OnAskPassword;
  std::function<QString(const QString &proposal)> OnPickTaskFile;

protected:
  bool EditFtp(TFtpParams &params) override {
    return OnEditFtp ? OnEditFtp(params) : TWizardDialog::EditFtp(params);
  }
  bool AskPassword(QByteArray &password) override {
    return OnAskPassword ? OnAskPassword(password) : TWizardDialog::AskPassword(password);
  }
  QString PickTaskFile(const QString &proposal) override {
    return OnPickTaskFile ? OnPickTaskFile(proposal) : TWizardDialog::PickTaskFile(proposal);
  }
};

} // namespace kelbrin
