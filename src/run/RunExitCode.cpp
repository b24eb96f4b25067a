#include "run/RunExitCode.h"

#include "run/RunHost.h"

namespace kelbrin {

void TRunExitCode::Begin() {
  FHost.SetExitCode(ecOK, 0);
}

void TRunExitCode::Report(int code) {
  const int stored = FHost.ExitCode();
  if (WorseExitCode(stored, code) != stored)
    FHost.SetExitCode(code, FTask);
}

void TRunExitCode::ReportErrors() {
  if (Code() == ecOK)
    Report(ecErrors);
}

int TRunExitCode::Code() const {
  return FHost.ExitCode();
}

} // namespace kelbrin
