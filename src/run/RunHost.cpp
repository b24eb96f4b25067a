#include "run/RunHost.h"

namespace kelbrin {

TMailSender::~TMailSender() = default;

TRunHost::~TRunHost() = default;

void TRunHost::SetExitCode(int code, int taskNr) {
  FExitCode = code;
  if (code != 0)
    FFailedTask = taskNr;
}

void TRunHost::SetProgressInfo(const QString &, const QString &, int) {}

void TRunHost::StartIconAnimate(QChar) {}

void TRunHost::StopIconAnimate(bool) {}

} // namespace kelbrin
