/*
 * Passes the calls of a run on to the program's host when there is one. Without it, exit codes,
 * the time and staying awake fall back to TRunHost, progress and icon calls do nothing,
 * CheckSchedule answers false and MailSender gives nullptr. Exit codes are recorded in both hosts,
 * but ExitCode prefers the program's.
 */
#include "editor/ui/TaskWindowHost.h"

#include "controls/WindowThread.h"
#include "foundation/ProcessInteraction.h"

namespace kelbrin {

TTaskWindowHost::TTaskWindowHost(TRunHost *program, QObject *window,
                                 std::function<bool(TTaskModel &)> saveAs)
    : FProgram(program), FWindow(window), FSaveAs(std::move(saveAs)) {
  // Copied once, so later changes in the program's host do not reach this run.
  if (program) {
    CommandLine.WaitTime = program->CommandLine.WaitTime;
    DelTemp = program->DelTemp;
  }
}

void TTaskWindowHost::SetExitCode(TExitCode code, int taskNr) {
  TRunHost::SetExitCode(code, taskNr);
  if (FProgram)
    FProgram->SetExitCode(code, taskNr);
}

TExitCode TTaskWindowHost::ExitCode() const {
  return FProgram ? FProgram->ExitCode() : TRunHost::ExitCode();
}

TUserInteraction &TTaskWindowHost::Asker() {
  return Interaction();
}

void TTaskWindowHost::SetProgressInfo(const QString &action, const QString &name, int percent) {
  if (FProgram)
    FProgram->SetProgressInfo(action, name, percent);
}

void TTaskWindowHost::StartIconAnimate(QChar kind) {
  if (FProgram)
    FProgram->StartIconAnimate(kind);
}

void TTaskWindowHost::StopIconAnimate(bool isBackup) {
  if (FProgram)
    FProgram->StopIconAnimate(isBackup);
}

TMailSender *TTaskWindowHost::MailSender() {
  return FProgram ? FProgram->MailSender() : nullptr;
}

QDateTime TTaskWindowHost::Now() const {
  return FProgram ? FProgram->Now() : TRunHost::Now();
}

void TTaskWindowHost::KeepAwake(bool on, bool display) {
  if (FProgram)
    FProgram->KeepAwake(on, display);
  else
    TRunHost::KeepAwake(on, display);
}

bool TTaskWindowHost::CheckSchedule(const QString &taskPath) {
  return FProgram && FProgram->CheckSchedule(taskPath);
}

bool TTaskWindowHost::SaveTaskAs(TTaskModel &model) {
  bool saved = false;
  // The lambda uses saved and model by reference, so the call must not return before it has run.
  // FSaveAs must hold a function, as calling an empty one throws.
  RunInWindowThread(FWindow, [&] { saved = FSaveAs(model); });
  return saved;
}

} // namespace kelbrin
