/*
 * Lets tests steer and observe what the main window asks of its surroundings, without real
 * schedules, editors or programs. Each struct overrides the virtual calls of one interface and
 * forwards them to public std::function members, which are looked up at every call, so a test may
 * set or replace an entry after the window already holds the fake. The link fakes fall back to
 * neutral answers, the desktop fake to its base class. Tests hand over a plain pointer and declare
 * the fake before the window, so that it is destroyed after it.
 */
#pragma once
// Links of the main window (MainWindowLinks.h) whose answers a test sets:
// each entry a test leaves unset does nothing (and answers "none"). The
// desktop of the main window and its preferences (MainDesktop.h), whose
// entries a test leaves unset are the system's.

#include "mainwindow/ui/MainDesktop.h"
#include "mainwindow/ui/MainWindowLinks.h"

#include <QFont>

#include <functional>

namespace kelbrin {

struct TScheduleLinkFake : TScheduleLink {
  std::function<void(int index)> Show;
  std::function<bool(const QString &taskFile)> Add;
  std::function<void(int number, const QString &taskFile)> Edit;

  QString SchedulesText() override { return QString(); }
  void ShowSchedule(int index) override {
    // Calling an empty std::function throws std::bad_function_call, hence the check before each
    // forwarded call.
    if (Show)
      Show(index);
  }
  // Unset, the && stops at the empty entry and the answer is false, as if no schedule had been
  // added.
  bool AddTimeSchedule(const QString &taskFile) override { return Add && Add(taskFile); }
  void EditTimeSchedule(int number, const QString &taskFile) override {
    if (Edit)
      Edit(number, taskFile);
  }
};

struct TSchedulerLinkFake : TSchedulerLink {
  // Named apart from Refresh() because a data member and a method of one class cannot share a
  // name.
  std::function<void()> OnRefresh;
  std::function<void(const QString &taskText)> NewTask;
  std::function<void(TAction kind, const QString &jobFile)> ToolJob;

  int TaskIndex(const QString &) override { return -1; }
  void ShowTask(int) override {}
  void Refresh() override {
    if (OnRefresh)
      OnRefresh();
  }
  void NewScheduledTask(const QString &taskText) override {
    if (NewTask)
      NewTask(taskText);
  }
  void ScheduleToolJob(TAction kind, const QString &jobFile) override {
    if (ToolJob)
      ToolJob(kind, jobFile);
  }
};

struct TInstanceLinkFake : TInstanceLink {
  std::function<void(const QString &list, int endAction)> Run;
  // Asked anew on each call, so a test can capture a flag by reference and flip it from true to
  // false to play the end of a run.
  std::function<bool()> Busy;

  void RunSchedules(const QString &list, int endAction) override {
    if (Run)
      Run(list, endAction);
  }
  // Has no entry to set: a test can neither end the session nor notice the request.
  void EndSessionWithBackup(TDownMode, TSuspendMode) override {}
  bool JobRunning() override { return Busy && Busy(); }
};

struct TEditorLinkFake : TEditorLink {
  std::function<QString(QWidget *parent, const QString &taskFile, int page)> Edit;
  std::function<bool(QWidget *parent, const QStringList &taskFiles)> Shortcut;
  std::function<void(int flags)> ResetPlaces;

  QString EditBackupTask(QWidget *parent, const QString &taskFile, int page) override {
    return Edit ? Edit(parent, taskFile, page) : QString();
  }
  QString NewBackupTask(QWidget *, const QString &) override { return QString(); }
  QString NewMailProfileTask(QWidget *, const QString &) override { return QString(); }
  bool CreateShortcut(QWidget *parent, const QStringList &taskFiles) override {
    return Shortcut && Shortcut(parent, taskFiles);
  }
  void ResetWindowPlaces(int flags) override {
    if (ResetPlaces)
      ResetPlaces(flags);
  }
};

struct TDesktopFake : TMainDesktop {
  // Set: these are the printers, and none is the default one.
  std::function<QStringList()> PrinterNames;
  // The entry writes its choice into dir and returns true; returning false plays a cancelled
  // dialog.
  std::function<bool(const QString &title, QString &dir)> Folder;
  // The password starts empty.
  std::function<bool(QString &password)> Password;
  std::function<bool(QFont &font)> Font;
  std::function<bool(const QString &title, int &colour, QList<int> &custom)> Colour;
  std::function<bool()> HybridSleep;
  std::function<bool(const QString &program, const QStringList &args)> Start;
  std::function<QString(const QString &startFile)> ImportArchive;
  // Set: the program started for tasks that run as processes of their own.
  std::function<QString()> Program;

  QStringList Printers() override {
    // The qualified name calls the base version; an unqualified Printers() would call this
    // override again without end.
    return PrinterNames ? PrinterNames() : TMainDesktop::Printers();
  }
  QString DefaultPrinter() override {
    // Only whether the entry is set counts, not what it returns: with "Office" and "Photo", or
    // with an empty list, the default is an empty name and the system's printer never leaks into
    // the test.
    return PrinterNames ? QString() : TMainDesktop::DefaultPrinter();
  }
  bool PickFolder(const QString &title, QString &dir) override {
    return Folder ? Folder(title, dir) : TMainDesktop::PickFolder(title, dir);
  }
  bool AskPassword(QPoint pos, const QString &title, QString &password) override {
    return Password ? Password(password) : TMainDesktop::AskPassword(pos, title, password);
  }
  bool PickFont(QWidget *parent, QFont &font) override {
    return Font ? Font(font) : TMainDesktop::PickFont(parent, font);
  }
  bool PickColour(QWidget *parent, const QString &title, int &colour, QList<int> &custom) override {
    return Colour ? Colour(title, colour, custom)
                  : TMainDesktop::PickColour(parent, title, colour, custom);
  }
  bool CanHybridSleep() override {
    return HybridSleep ? HybridSleep() : TMainDesktop::CanHybridSleep();
  }
  bool StartDetached(const QString &program, const QStringList &args) override {
    // Unset, the base class gets the call, so tests that trigger program starts set this entry and
    // record the arguments.
    return Start ? Start(program, args) : TMainDesktop::StartDetached(program, args);
  }
  QString ProgramFile() override { return Program ? Program() : TMainDesktop::ProgramFile(); }
  QString ChooseImportArchive(QWidget *parent, const QString &startFile) override {
    return ImportArchive ? ImportArchive(startFile)
                         : TMainDesktop::ChooseImportArchive(parent, startFile);
  }
};

} // namespace kelbrin
