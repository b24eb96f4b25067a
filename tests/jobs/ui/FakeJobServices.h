#pragma once
// The sub-dialogs and the program's parts that the job windows reach,
// replaced by answers given in advance: each link records that it was asked
// and what it was asked with, and answers OK (with changed values) or Cancel.
// Installed for the lifetime of the object.

#include "foundation/Interaction.h"
#include "jobs/ui/JobDialogLinks.h"
#include "jobs/ui/ToolJobDlg.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace kelbrin::test {

struct TFakeJobServices : TJobSettingsLink, TJobProgramLink {
  bool Ok = true;     // every dialog's answer
  QStringList Asked;  // "Filter", "SecCopies", ... in order
  int SecAction = -1; // the action the kept-copy dialog was opened for
  TAction LogKind = taRestore;
  bool LogWithName = false; // the log dialog was offered the log file's name
  TAction ScheduledKind = taRestore;
  QString ScheduledFile, ShownLog;
  // Why the system's scheduler cannot be reached (empty: it can).
  QString Unscheduled;
  QStringList TypesGiven;          // the types the list dialog was opened with
  QString FilterTitle, FilterDesc; // what the filter dialog was opened with
  QStringList Tips;                // the tray tips of running jobs ("action|name|percent")
  // The actions after runs handed to the program, with the runs' exit codes.
  std::vector<std::pair<TBuResult, int>> EndActions;

  TFakeJobServices() {
    TJobDialogLinks links;
    links.Settings = this;
    links.Program = this;
    SetJobDialogLinks(links);
  }
  ~TFakeJobServices() override { SetJobDialogLinks({}); }
  TFakeJobServices(const TFakeJobServices &) = delete;
  TFakeJobServices &operator=(const TFakeJobServices &) = delete;

  bool EditFilter(QWidget *, const QString &title, const QString &desc,
                  TTextFilter &filter) override {
    Asked << QStringLiteral("Filter");
    FilterTitle = title;
    FilterDesc = desc;
    if (Ok) {
      filter.SetMode(fmExclude);
      filter.SetFilter(QStringLiteral("*.tmp"));
    }
    return Ok;
  }
  bool EditSecCopies(QWidget *, int action, const QString &, TSecSettings &bak, TSecSettings &,
                     const QString &) override {
    Asked << QStringLiteral("SecCopies");
    SecAction = action;
    if (Ok) {
      bak.DirPrefix = QStringLiteral("old-");
      bak.Selection = {ssDirs};
    }
    return Ok;
  }
  bool EditLog(QWidget *, QPoint, TAction kind, int &mode, QString *name) override {
    Asked << QStringLiteral("Log");
    LogKind = kind;
    LogWithName = name != nullptr;
    if (Ok) {
      mode = 3;
      if (name)
        *name = QStringLiteral("own.log");
    }
    return Ok;
  }
  bool EditTimeCompare(QWidget *, QPoint, int &diff, bool &dst) override {
    Asked << QStringLiteral("TimeCompare");
    if (Ok) {
      diff = 30;
      dst = true;
    }
    return Ok;
  }
  bool EditTypes(QWidget *, QPoint, const QString &, QStringList &types) override {
    Asked << QStringLiteral("Types");
    TypesGiven = types;
    if (Ok)
      types = {QStringLiteral("log"), QStringLiteral(".tmp"), QStringLiteral("LOG")};
    return Ok;
  }
  bool EditFtp(QWidget *, TFtpParams &params) override {
    Asked << QStringLiteral("Ftp");
    if (Ok) {
      params.Host = QStringLiteral("ftp.example.org");
      params.Directory = QStringLiteral("/backups");
    }
    return Ok;
  }
  QString SchedulerUnavailable() override { return Unscheduled; }
  void ScheduleJob(QWidget *, TAction kind, const QString &file) override {
    Asked << QStringLiteral("Schedule");
    ScheduledKind = kind;
    ScheduledFile = file;
  }
  void ShowLog(QWidget *, const QString &file) override {
    Asked << QStringLiteral("ShowLog");
    ShownLog = file;
  }
  void ShowVersionInfo(QWidget *) override { Asked << QStringLiteral("VersionInfo"); }
  void ShowJobProgress(const QString &action, const QString &name, int percent) override {
    Tips << action + u'|' + name + u'|' + QString::number(percent);
  }
  void PerformEndAction(TBuResult result, int exitCode) override {
    EndActions.emplace_back(result, exitCode);
  }
};

// Names the asker of the job windows and their runs while it lives, beside
// the links installed before it (which it leaves as they were).
class TScopedJobAsker {
public:
  explicit TScopedJobAsker(TUserInteraction &asker) : FPrevious(JobDialogLinks()) {
    TJobDialogLinks links = FPrevious;
    links.Asker = &asker;
    SetJobDialogLinks(links);
  }
  ~TScopedJobAsker() { SetJobDialogLinks(FPrevious); }
  TScopedJobAsker(const TScopedJobAsker &) = delete;
  TScopedJobAsker &operator=(const TScopedJobAsker &) = delete;

private:
  TJobDialogLinks FPrevious;
};

} // namespace kelbrin::test
