#pragma once
// The sub-dialogs of the job windows replaced by answers given in advance:
// each service records that it was asked and what it was asked with, and
// answers OK (with changed values) or Cancel. Installed for the lifetime of
// the object.

#include "jobs/ui/ToolJobDlg.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace kelbrin::test {

struct TFakeJobServices {
  bool Ok = true;     // every dialog's answer
  QStringList Asked;  // "Filter", "SecCopies", ... in order
  int SecAction = -1; // the action the kept-copy dialog was opened for
  TAction LogKind = taRestore;
  bool LogWithName = false; // the log dialog was offered the log file's name
  TAction ScheduledKind = taRestore;
  QString ScheduledFile, ShownLog;
  QStringList TypesGiven;          // the types the list dialog was opened with
  QString FilterTitle, FilterDesc; // what the filter dialog was opened with
  QStringList Tips;                // the tray tips of running jobs ("action|name|percent")
  // The actions after runs handed to the program, with the runs' exit codes.
  std::vector<std::pair<TBuResult, int>> EndActions;

  TFakeJobServices() {
    TJobDialogServices s;
    s.Filter = [this](QWidget *, const QString &title, const QString &desc, TTextFilter &filter) {
      Asked << QStringLiteral("Filter");
      FilterTitle = title;
      FilterDesc = desc;
      if (Ok) {
        filter.SetMode(fmExclude);
        filter.SetFilter(QStringLiteral("*.tmp"));
      }
      return Ok;
    };
    s.SecCopies = [this](QWidget *, int action, const QString &, TSecSettings &bak, TSecSettings &,
                         const QString &) {
      Asked << QStringLiteral("SecCopies");
      SecAction = action;
      if (Ok) {
        bak.DirPrefix = QStringLiteral("old-");
        bak.Selection = {ssDirs};
      }
      return Ok;
    };
    s.Log = [this](QWidget *, QPoint, TAction kind, int &mode, QString *name) {
      Asked << QStringLiteral("Log");
      LogKind = kind;
      LogWithName = name != nullptr;
      if (Ok) {
        mode = 3;
        if (name)
          *name = QStringLiteral("own.log");
      }
      return Ok;
    };
    s.TimeCompare = [this](QWidget *, QPoint, int &diff, bool &dst) {
      Asked << QStringLiteral("TimeCompare");
      if (Ok) {
        diff = 30;
        dst = true;
      }
      return Ok;
    };
    s.Schedule = [this](QWidget *, TAction kind, const QString &file) {
      Asked << QStringLiteral("Schedule");
      ScheduledKind = kind;
      ScheduledFile = file;
    };
    s.ShowLog = [this](QWidget *, const QString &file) {
      Asked << QStringLiteral("ShowLog");
      ShownLog = file;
    };
    s.VersionInfo = [this](QWidget *) { Asked << QStringLiteral("VersionInfo"); };
    s.Ftp = [this](QWidget *, TFtpParams &params) {
      Asked << QStringLiteral("Ftp");
      if (Ok) {
        params.Host = QStringLiteral("ftp.example.org");
        params.Directory = QStringLiteral("/backups");
      }
      return Ok;
    };
    s.Types = [this](QWidget *, QPoint, const QString &, QStringList &types) {
      Asked << QStringLiteral("Types");
      TypesGiven = types;
      if (Ok)
        types = {QStringLiteral("log"), QStringLiteral(".tmp"), QStringLiteral("LOG")};
      return Ok;
    };
    s.ProgressInfo = [this](const QString &action, const QString &name, int percent) {
      Tips << action + u'|' + name + u'|' + QString::number(percent);
    };
    s.EndAction = [this](TBuResult result, int exitCode) {
      EndActions.emplace_back(result, exitCode);
    };
    SetJobDialogServices(std::move(s));
  }
  ~TFakeJobServices() { SetJobDialogServices({}); }
  TFakeJobServices(const TFakeJobServices &) = delete;
  TFakeJobServices &operator=(const TFakeJobServices &) = delete;
};

} // namespace kelbrin::test
