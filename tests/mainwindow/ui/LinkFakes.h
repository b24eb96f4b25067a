#pragma once
// Links of the main window (MainWindowLinks.h) whose answers a test sets:
// each entry a test leaves unset does nothing (and answers "none").

#include "mainwindow/ui/MainWindowLinks.h"

#include <functional>

namespace kelbrin {

struct TScheduleLinkFake : TScheduleLink {
  std::function<void(int index)> Show;
  std::function<bool(const QString &taskFile)> Add;
  std::function<void(int number, const QString &taskFile)> Edit;

  QString SchedulesText() override { return QString(); }
  void ShowSchedule(int index) override {
    if (Show)
      Show(index);
  }
  bool AddTimeSchedule(const QString &taskFile) override { return Add && Add(taskFile); }
  void EditTimeSchedule(int number, const QString &taskFile) override {
    if (Edit)
      Edit(number, taskFile);
  }
};

struct TSchedulerLinkFake : TSchedulerLink {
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
  std::function<bool()> Busy;

  void RunSchedules(const QString &list, int endAction) override {
    if (Run)
      Run(list, endAction);
  }
  void EndSessionWithBackup(TDownMode, TSuspendMode) override {}
  bool JobRunning() override { return Busy && Busy(); }
};

} // namespace kelbrin
