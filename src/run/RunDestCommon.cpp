// What the destinations of both media share (TDestCommon, RunDestCommon.h):
// the guard, a tree's deletion, a lost connection and the run's folder below
// the destination with an alternating schedule's step.

#include "run/RunDestCommon.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/RunProgress.h"
#include "foundation/Translation.h"
#include "network/FtpTexts.h"
#include "run/RunDestEnd.h"
#include "run/RunDestTree.h"
#include "run/RunHost.h"
#include "run/RunMail.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunUtils.h"
#include "task/BackupLog.h"
#include "task/LogPrefixes.h"
#include "task/TaskChecks.h"
#include "task/TaskModel.h"

namespace kelbrin {

// F is declared before FTree, so the tree gets the copy of the inputs held here, not the caller's
// object.
TDestCommon::TDestCommon(const TDestInputs &Inputs)
    : F(Inputs), FTree(std::make_unique<TDestTree>(*this, F)) {}

TDestCommon::~TDestCommon() = default;

void TDestCommon::NewGuard() {
  // The store layer of the old guard goes with it.
  ForgetStore();
  // The assignment destroys the old guard, so a reference taken from Guard() earlier must not be
  // used after this.
  FGuard = std::make_unique<TDeleteGuard>();
  for (const TExtensionList &entry : F.Dirs)
    FGuard->AddReadFolder(entry.SPath);
}

// Makes the guard on first use, so a caller gets one with the source folders registered even when
// no earlier step called NewGuard.
TDeleteGuard &TDestCommon::Guard() {
  if (!FGuard)
    NewGuard();
  return *FGuard;
}

// HasStore is asked first, so Store() is not called for a destination that has none.
bool TDestCommon::Reachable() {
  return HasStore() && Store().Reachable().Ok();
}

void TDestCommon::ConnectionLost(const QString &Group) {
  F.Log.WriteErrorToLog(TLogLevel::Short, Group, _(rsFtpConnectionLost), LostDetail(), QString());
  F.Results.AddErrors();
  F.Results.Stop(bsBroken);
  F.Progress.Stop();
}

// ---- Run folder ----------------------------------------------------------------------

bool TDestCommon::SetRunFolder() {
  TTaskSettings &s = F.Task;
  // Each run starts again from the displayed destination. Without this reset, a step folder
  // entered by an earlier run would become the parent of the next one.
  F.State.BaseDir = F.State.DisplayDest;
  ForgetStore();
  const int nr = F.State.AutoNr;
  // AutoNr counts from 1. With two automatic tasks, 1 and 2 pick a task, while 0 or 3 gives null
  // and the run goes on without a step folder.
  const TAutoTask *task = nr >= 1 && nr <= static_cast<int>(F.Host.AutoTasks.size())
                              ? &F.Host.AutoTasks[static_cast<size_t>(nr - 1)]
                              : nullptr;
  // Stays true when no step folder is asked for, so the failure branch below is reached only
  // through EnterStepFolder.
  bool created = true;
  // A special mode wins over the schedule: no step folder is entered, even for a task that has
  // one. Full sets UseArchiv off and ResArchiv on, Differential the reverse. Outside zip modes, a
  // mode other than Full also sets ClearDest.
  if (F.State.SpecMode) {
    s.UseArchiv = *F.State.SpecMode != TBackupMode::Full;
    s.ResArchiv = *F.State.SpecMode != TBackupMode::Differential;
    if (*F.State.SpecMode != TBackupMode::Full && !IsZipDestMode(s.DestMode))
      F.State.ClearDest = true;
  } else if (task && task->SchedProps.StepMode >= 1) {
    TakeScheduleStep(task->SchedProps, created);
  }
  // Comes after the choice above because the line shows BaseDir and depends on ClearDest and the
  // archive flags, which that choice may change.
  WriteModeLine();
  F.Progress.SetLockStatus(0);
  if (!created) {
    const QString line = SafeFormat(_("Could not create directory: \"%s\""), {F.State.BaseDir});
    F.Mail.LogAndAdd(TLogLevel::Short, ErrorPrefix + line);
    F.Results.Fail(SafeFormat(_("Could not create directory:\r\n\"%s\""), {F.State.BaseDir}));
    return false;
  }
  return true;
}

// Builds the step folder's name, sets the archive flags, enters the folder and words the step for
// display. With StepMode 1, AktZyk 3 and NumZyk 14 the name is BD03, or BD03F for a full backup
// when SchedMode is not smNormal; from NumZyk 100 on the number has three digits, as in BD003.
void TDestCommon::TakeScheduleStep(const TSchedule &sched, bool &created) {
  TTaskSettings &s = F.Task;
  QString folder = (sched.StepMode == 1 ? QStringLiteral("BD") : QStringLiteral("BW")) +
                   QString::number(sched.AktZyk).rightJustified(sched.NumZyk >= 100 ? 3 : 2, u'0');
  if (sched.SchedMode != smNormal) {
    if (F.State.BuMode == TBackupMode::Full) {
      // Tests the task's own UseArchiv, so it has to stand before the assignment that clears the
      // flag.
      if (s.UseArchiv)
        F.State.ClearDest = false;
      s.UseArchiv = false;
      s.ResArchiv = true;
      folder += u'F';
    } else {
      F.State.ClearDest = !IsZipDestMode(s.DestMode);
      s.UseArchiv = true;
      s.ResArchiv = F.State.BuMode == TBackupMode::Incremental;
      folder += F.State.BuMode == TBackupMode::Incremental ? u'I' : u'D';
    }
  }
  created = EnterStepFolder(folder);
  // The store stands at the step's folder from here on.
  ForgetStore();
  if (sched.StepMode != 1) {
    F.State.StepText =
        QStringLiteral(" (") + _("week") + u' ' + QString::number(sched.AktZyk) + u')';
  } else if (sched.NumZyk % 7 != 0) {
    F.State.StepText =
        QStringLiteral(" (") + _("day") + u' ' + QString::number(sched.AktZyk) + u')';
  } else {
    // AktZyk counts from 1. With NumZyk 14 and AktZyk 10, n is 9, which gives day name 3 (9 % 7 +
    // 1) with "2. " (9 / 7 + 1) before it. A cycle of 7 shows the day name alone.
    const int n = sched.AktZyk - 1;
    const QString day = GetLongDayName(n % 7 + 1);
    F.State.StepText =
        QStringLiteral(" (") +
        (sched.NumZyk == 7 ? day : QString::number(n / 7 + 1) + QStringLiteral(". ") + day) + u')';
  }
}

void TDestCommon::WriteModeLine() {
  const TTaskSettings &s = F.Task;
  const QString caption = _("Backup mode");
  QString line = caption + QStringLiteral(": ");
  if (IsZipDestMode(s.DestMode))
    line += _("Create new zip archives");
  else
    line += F.State.ModeText + u' ' + _("to") + QStringLiteral(" \"") + F.State.BaseDir + u'"';
  // The marker is read from the folder the run now stands in, so BaseDir must already be final
  // here.
  if (F.State.ClearDest)
    F.State.MarkerTime = End().ReadMarker();
  F.Mail.LogAndAdd(TLogLevel::Short, QStringLiteral("  ") + line);
  if (F.Log.CurrentLogMode() == lgVerbose && !F.State.ClearDest &&
      (BackupModeIndex(s) == 0 || IsZipDestMode(s.DestMode))) {
    QString detail;
    if (s.UseArchiv) {
      detail = _("Archive mark:") + u' ' + _("Use");
      if (s.ResArchiv)
        detail += QStringLiteral(" + ") + _("Reset");
      if (s.ArchFile)
        detail += QStringLiteral(" (") + _("Only files with archive mark set") + u')';
    } else if (!IsZipDestMode(s.DestMode)) {
      detail = _("Compare timestamps");
      if (s.ResArchiv)
        detail += QStringLiteral(" (") + _("Archive mark:") + u' ' + _("Reset") + u')';
    }
    // The indent puts the detail under the mode's text: two leading spaces, the caption, and the
    // colon with its space make caption size plus 4.
    if (!detail.isEmpty())
      F.Log.WriteToLog(TLogLevel::Verbose, QString(caption.size() + 4, u' ') + detail);
  }
}

} // namespace kelbrin
