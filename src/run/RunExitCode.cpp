/*
 * Keeps no code of its own: a report reads the host's code back and replaces it only when the new
 * one is worse.
 */
#include "run/RunExitCode.h"

#include "run/RunHost.h"

namespace kelbrin {

void TRunExitCode::Begin() {
  FHost.SetExitCode(TExitCode::Ok, 0);
}

void TRunExitCode::Report(TExitCode code) {
  const TExitCode stored = FHost.ExitCode();
  if (WorseExitCode(stored, code) != stored)
    FHost.SetExitCode(code, FTask);
}

void TRunExitCode::ReportErrors() {
  if (Code() == TExitCode::Ok)
    Report(TExitCode::Errors);
}

TExitCode TRunExitCode::Code() const {
  return FHost.ExitCode();
}

} // namespace kelbrin
