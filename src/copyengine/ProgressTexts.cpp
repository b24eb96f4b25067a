/*
 * Turns one snapshot of a run's progress state into label strings and bar positions. ProgressTexts
 * reads the state and builds the whole result, asking the smaller functions for the source, action
 * and time texts. Nothing is kept between calls.
 */
#include "copyengine/ProgressTexts.h"

#include "copyengine/FileActions.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/Translation.h"

#include <algorithm>

namespace kelbrin {

QString SourceTypeText(TSourceSelection source) {
  switch (source) {
  case ssFile:
    return _("File") + u' ';
  case ssDir:
    return _("Directory") + u' ';
  case ssZip:
    return _("Zip archive") + u' ';
  case ssTempZip:
    return _("Temporary zip archive") + u' ';
  default:
    return QString();
  }
}

QString FileActionText(int action) {
  switch (action) {
  case acCopy:
    return _("is being copied");
  case acCompress:
    return _("is being compressed");
  case acUnCompress:
    return _("is being decompressed");
  case acEncrypt:
    return _("is being encrypted");
  case acDecrypt:
    return _("is being decrypted");
  case acVerify:
  case acZipVerify:
    return _("is being verified");
  case acAddVerify:
    return _("is being added to zip archive") + _(" and verified");
  case acFtpWrite:
    return _("is being written via FTP");
  case acFtpRead:
    return _("is being read via FTP");
  case acScan:
    return _("is being scanned");
  case acZipCopy:
  case acSegmentCopy:
    return _("is being added to zip archive");
  case acPrepare:
    return _("is being prepared");
  default:
    return QString();
  }
}

// Cuts to whole seconds and counts a negative time as 0. 3725000 ms give 3725 s, which is 1 hour,
// 2 minutes and 5 seconds: 01:02:05.
QString ElapsedTimeText(qint64 ms) {
  const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
      .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString RemainingTimeText(qint64 elapsedMs, int percent) {
  if (percent < 1 || percent >= 99 || elapsedMs < 5000)
    return QString();
  // Assumes that the rest runs at the average pace so far: 60000 ms at 25 % give 60000 * 75 / 25 =
  // 180000 ms, shown as 00:03:00. The check above also keeps the divisor from being 0.
  const qint64 remaining = elapsedMs * (100 - percent) / percent;
  return ElapsedTimeText(remaining);
}

TProgressTexts ProgressTexts(const TProgressState &state) {
  TProgressTexts t;
  t.FileLabel = SourceTypeText(state.SourceType);
  t.ActionLabel = state.ActionHint.isEmpty() ? FileActionText(state.Action) : state.ActionHint;
  t.Prompt = state.Prompt;
  t.Status1 = state.Status[0];
  t.Status2 = state.Status[1];
  t.StepPosition = std::clamp(state.StepProgress, 0, 100);
  t.ContinuousStep = state.ContinuousStep;
  t.ContinuousTotal = state.TotalCounting;
  // A share of 100 is cut to 99, where RemainingTimeText gives nothing, so the time left vanishes
  // at the end.
  t.TotalPosition = state.TotalCounting ? 0 : std::clamp(state.TotalProgress, 0, 99);

  const QString elapsed = state.ElapsedMs > 0 ? ElapsedTimeText(state.ElapsedMs) : QString();
  if (!state.TotalCounting)
    t.Remaining = RemainingTimeText(state.ElapsedMs, t.TotalPosition);
  QStringList speed;
  if (!state.Speed.isEmpty())
    speed << state.Speed;
  if (!elapsed.isEmpty())
    speed << elapsed;
  // Joined before the time left is appended, since SpeedLabel goes on with the same list.
  t.SpeedAndElapsed = speed.join(QStringLiteral(" - "));
  if (!t.Remaining.isEmpty())
    speed << _("%1 left").arg(t.Remaining);
  t.SpeedLabel = speed.join(QStringLiteral(" - "));

  // The step's own amount goes before the file's size; with neither above 0, FilePercent stays
  // empty.
  const qint64 size = state.StepAmount > 0 ? state.StepAmount : state.FileSize;
  if (size > 0 && state.Action != acNone && state.Action != acScan) {
    const QString of = QString::number(t.StepPosition) + QStringLiteral("% ") + _("of") + u' ';
    // For acZipVerify the amount is a number of files, otherwise bytes.
    t.FilePercent = state.Action == acZipVerify
                        ? of + GetFileCountText(qint64(quint32(size)), false)
                        : of + SizeToText(size);
  }
  if (state.TotalCounting && !state.TotalAmount.isEmpty())
    t.TotalPercent = _("%1 found").arg(state.TotalAmount);
  else if (!state.TotalAmount.isEmpty())
    t.TotalPercent = QString::number(t.TotalPosition) + QStringLiteral("% ") + _("of") + u' ' +
                     state.TotalAmount;
  // While the total is counted, the title takes the found amount, which may be empty; the title
  // then begins with the arrow.
  const QString share =
      state.TotalCounting ? t.TotalPercent : QString::number(t.TotalPosition) + u'%';
  t.TitleProgress = (share.isEmpty() ? QString() : share + u' ') + QStringLiteral("=> ") +
                    state.Start.Destination;
  return t;
}

} // namespace kelbrin
