// "Start backup" and "Simulate backup ..." of the task window: the task as
// it stands in the window runs in a thread of its own (TWindowBackupRun)
// with a progress window of the task window, so that the progress window
// and the run's questions stay usable while the task window is shown
// modally.

#include "editor/ui/TaskWindow.h"

#include "controls/Anzeige.h"
#include "controls/WindowThread.h"
#include "editor/ui/DestPanel.h"
#include "editor/ui/DirectoriesPage.h"
#include "editor/ui/WindowRun.h"
#include "foundation/Interaction.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/Translation.h"
#include "run/BackupRun.h"
#include "run/RunHost.h"

#include <QAbstractButton>
#include <QLabel>

namespace kelbrin {

namespace {

// The host of a run started from the task window: the program's host (when
// there is one) keeps exit codes, schedules, mail and the tray as for every
// run; a new task that the run offers to save is saved by the task window
// (in the window thread). The end action is the window's to carry out once
// the run has ended.
class TTaskWindowHost : public TRunHost {
public:
  TTaskWindowHost(TRunHost *program, QObject *window, std::function<bool(TTaskModel &)> saveAs)
      : FProgram(program), FWindow(window), FSaveAs(std::move(saveAs)) {
    // A start by hand takes nothing of the program's command line but the
    // waiting time of its boxes.
    if (program) {
      CommandLine.WaitTime = program->CommandLine.WaitTime;
      DelTemp = program->DelTemp;
    }
  }
  void SetExitCode(TExitCode code, int taskNr) override {
    TRunHost::SetExitCode(code, taskNr);
    if (FProgram)
      FProgram->SetExitCode(code, taskNr);
  }
  TExitCode ExitCode() const override {
    return FProgram ? FProgram->ExitCode() : TRunHost::ExitCode();
  }
  // The window's interaction answers the run's questions.
  TUserInteraction &Asker() override { return Interaction(); }
  void SetProgressInfo(const QString &action, const QString &name, int percent) override {
    if (FProgram)
      FProgram->SetProgressInfo(action, name, percent);
  }
  void StartIconAnimate(QChar kind) override {
    if (FProgram)
      FProgram->StartIconAnimate(kind);
  }
  void StopIconAnimate(bool isBackup) override {
    if (FProgram)
      FProgram->StopIconAnimate(isBackup);
  }
  TMailSender *MailSender() override { return FProgram ? FProgram->MailSender() : nullptr; }
  QDateTime Now() const override { return FProgram ? FProgram->Now() : TRunHost::Now(); }
  void KeepAwake(bool on, bool display) override {
    if (FProgram)
      FProgram->KeepAwake(on, display);
    else
      TRunHost::KeepAwake(on, display);
  }
  bool CheckSchedule(const QString &taskPath) override {
    return FProgram && FProgram->CheckSchedule(taskPath);
  }
  bool SaveTaskAs(TTaskModel &model) override {
    bool saved = false;
    RunInWindowThread(FWindow, [&] { saved = FSaveAs(model); });
    return saved;
  }
  void PerformAction(TBuResult) override {}

private:
  TRunHost *FProgram;
  QObject *FWindow;
  std::function<bool(TTaskModel &)> FSaveAs;
};

} // namespace

bool TBackupForm::RunActive() const {
  return FRun && FRun->Running();
}

bool TBackupForm::StartBackup(bool simulate) {
  if (RunActive()) {
    Interaction().MessageDialog(_("A backup is running: wait for its end."), mtWarning);
    return false;
  }
  // The run saves a new task through the window, which then stands for the
  // saved file; the run goes on with that name.
  TRunHost *host = FLinks.Runs ? FLinks.Runs->ProgramRunHost() : nullptr;
  FRunHost = std::make_unique<TTaskWindowHost>(host, this, [this](TTaskModel &model) {
    if (!SaveTaskAs(false))
      return false;
    model.ActTaskName = FModel.Task.ActTaskName;
    model.LoadedTaskName = FModel.Task.LoadedTaskName;
    model.EditStatus = FModel.Task.EditStatus;
    model.Settings.BackupCount = FModel.Task.Settings.BackupCount;
    model.Settings.TaskPwd = FModel.Task.Settings.TaskPwd;
    return true;
  });
  if (!FProgress) {
    FProgress = new TZeigFortschritt(this);
    FProgress->setObjectName(QStringLiteral("ZeigFortschrittTask"));
    PrepareProgressWindow(*FProgress);
  }
  delete FRun;
  FRun = new TWindowBackupRun(*FRunHost, FProgress, this);
  connect(FRun, &TWindowBackupRun::Ended, this, [this](const TBackupRun &run) {
    FStartQuestionsReached = run.StartQuestionsReached();
    RunEnded(run);
  });
  connect(FRun, &TWindowBackupRun::ErrorCounted, this, [this] {
    if (FLinks.Runs)
      FLinks.Runs->RunErrorCounted();
  });
  connect(FRun, &TWindowBackupRun::Finished, this,
          [this](const QString &, TBuResult result, int exitCode) {
            FDestPanel->StartButton()->setEnabled(true);
            // The person saw this start end (its end box, or a question of the
            // start that ended it): the tray's count of failed runs begins anew.
            if (FStartQuestionsReached && FLinks.Runs)
              FLinks.Runs->ClearFailedRuns();
            if (result != brOK && result != brError && FLinks.Runs)
              FLinks.Runs->PerformAction(result, exitCode);
          });
  if (!FRun->Start(FModel.Task, simulate))
    return false;
  FDestPanel->StartButton()->setEnabled(false);
  return true;
}

void TBackupForm::RunEnded(const TBackupRun &run) {
  // The statistics the run wrote into the task file (run count, last
  // backup, the folders' counts) stand in the window too, without counting
  // as a change.
  const TEditStatus status = FModel.Task.EditStatus;
  if (run.StoreResults(FModel.Task))
    FModel.Task.EditStatus = status;
  FLastLogFile = FModel.LogFile();
  FDirs->FillDirList();
}

} // namespace kelbrin
