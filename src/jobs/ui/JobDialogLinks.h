#pragma once
// What the job windows (restore, verify, clean-up) reach of the program
// around them: the settings dialogs of the task editor (a library above this
// one), the program's own parts (scheduling, the log viewer, the version box,
// the tray tip, the action after a run), the runner of their runs and whom
// they ask. The program implements the two interfaces and hands them in with
// SetJobDialogLinks. A link it does not give means the feature is not there
// in this start: the buttons that need it are off (the FTP settings fall back
// to the suite's own dialog), a run is run by PlainToolRunner, and the
// windows and their runs ask nobody (every question its default answer).
//
// Window thread only.

#include "foundation/BuConsts.h"

#include <QPoint>
#include <QString>
#include <QStringList>

class QWidget;

namespace kelbrin {

class TTextFilter;
class TToolRunner;
class TUserInteraction;
struct TFtpParams;

// The settings dialogs the job windows open. Each returns true on OK and
// changes its arguments only then.
class TJobSettingsLink {
public:
  virtual ~TJobSettingsLink();
  // The name filter dialog ("Filter for filenames") with its description.
  virtual bool EditFilter(QWidget *parent, const QString &title, const QString &desc,
                          TTextFilter &filter) = 0;
  // The kept-copy naming dialog; action 0 restore, 1 verify, 2 clean-up;
  // buTask: the backup task its import starts at.
  virtual bool EditSecCopies(QWidget *parent, int action, const QString &title,
                             TSecSettings &bakSec, TSecSettings &syncSec,
                             const QString &buTask) = 0;
  // The log settings of a job of kind at pos; logName is null when the job
  // has no file yet (the mode only).
  virtual bool EditLog(QWidget *parent, QPoint pos, TAction kind, int &logMode,
                       QString *logName) = 0;
  // The time-comparison settings (tolerance in seconds, one-hour rule).
  virtual bool EditTimeCompare(QWidget *parent, QPoint pos, int &diff, bool &dstIgnore) = 0;
  // The list of file types ("Types to be deleted") at pos, with the
  // program's list of types as its default; types without dots.
  virtual bool EditTypes(QWidget *parent, QPoint pos, const QString &title, QStringList &types) = 0;
  // The FTP connection settings (not for a backup): the suite's FTP
  // settings dialog unless overridden.
  virtual bool EditFtp(QWidget *parent, TFtpParams &params);
};

// The program around the job windows.
class TJobProgramLink {
public:
  virtual ~TJobProgramLink();
  // Why scheduled tasks cannot be made (the system's scheduler cannot be
  // reached), empty when they can: the windows grey their button with it
  // before anything is asked or saved.
  virtual QString SchedulerUnavailable() = 0;
  // A scheduled task of the system's scheduler that starts the job file.
  virtual void ScheduleJob(QWidget *parent, TAction kind, const QString &jobFile) = 0;
  // Shows a log file in the program's log viewer.
  virtual void ShowLog(QWidget *parent, const QString &logFile) = 0;
  // The program's version box.
  virtual void ShowVersionInfo(QWidget *parent) = 0;
  // The tray tip while a job of a window runs: its action, the job's name
  // and the share done in percent (TJobRun::OnProgressInfo), in the window
  // thread; percent -1 once the job has ended (the tip is the program's
  // again).
  virtual void ShowJobProgress(const QString &action, const QString &name, int percent) = 0;
  // The action after a run of a window (brShutdown, brLogOff, brStandby,
  // brHibernate, chosen in its progress window) with the run's exit code,
  // once the run has ended; the program carries it out as its error rules
  // allow. The progress windows offer these actions only with this link.
  virtual void PerformEndAction(TBuResult result, int exitCode) = 0;
};

struct TJobDialogLinks {
  TJobSettingsLink *Settings = nullptr;
  TJobProgramLink *Program = nullptr;
  // The program's one runner of tool runs, which runs the windows' runs in
  // their worker threads (what ends the program, its quit or the end of the
  // session, cancels them there). None: PlainToolRunner.
  TToolRunner *Runner = nullptr;
  // Whom the windows and their runs ask (the window interaction of a start
  // that shows windows). None: nobody.
  TUserInteraction *Asker = nullptr;
};

// The links of every job window from now on; each must outlive the windows
// (hand in {} before one of them ends).
void SetJobDialogLinks(const TJobDialogLinks &links);
const TJobDialogLinks &JobDialogLinks();
// The asker of the job windows: the links' asker, or nobody.
TUserInteraction &JobAsker();

} // namespace kelbrin
