// The outcome value the end of a run reads (TRunOutcome, RunOutcome.h): the
// program after's status, the copy summary and the elapsed time.

#include "run/RunOutcome.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/Translation.h"

namespace kelbrin {

TExitCode TRunOutcome::EndExitStatus() const {
  if (Status != bsOK)
    return TExitCode::Aborted;
  if (Counters.ErrorCount > 0 || Counters.WarningCount > 0 ||
      (ExitCode == TExitCode::Ok && !Failure.isEmpty()))
    return TExitCode::Errors;
  return ExitCode;
}

QString TRunOutcome::CopySummary() const {
  if (Simulate) {
    // A simulation copies nothing: it tells what a backup would copy.
    QString format = _("%u of %u files would be copied (%s of %s)");
    if (Counters.CopiedCount > 9999 || Counters.FileCount > 9999)
      format.replace(QLatin1String("%u"), QLatin1String("%.0n"));
    return SafeFormat(format, {Counters.CopiedCount, Counters.FileCount,
                               SizeToText(Counters.CopiedBytes), SizeToText(Counters.FileBytes)});
  }
  return GetCopiedFilesText(Counters.CopiedCount, Counters.FileCount, Counters.CopiedBytes,
                            Counters.FileBytes);
}

QString TRunOutcome::ElapsedTimeText() const {
  const qint64 seconds = qMax<qint64>(0, StartTime.secsTo(EndTime));
  return QString::number(seconds / 3600).rightJustified(2, u'0') + u':' +
         QString::number(seconds / 60 % 60).rightJustified(2, u'0') + u':' +
         QString::number(seconds % 60).rightJustified(2, u'0');
}

} // namespace kelbrin
