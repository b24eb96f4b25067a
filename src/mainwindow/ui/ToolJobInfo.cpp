/*
 * Turns a job file into the translated texts that describe the job. ReadToolJobInfo expands the
 * list entry to a file name, has ReadToolJobSummary parse the file, and then builds the lines with
 * the helpers above it: CleanupDetails for clean-ups, ToolJobAgeLine, FilterText and ModeLine for
 * restores and verifies. No state is kept between calls; today is passed in, so the fallback for
 * unreadable dates depends on the arguments alone. An entry without a readable job gives a result
 * whose Exists is false.
 */
#include "mainwindow/ui/ToolJobInfo.h"

#include "copyengine/FormCodec.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlExceptions.h"
#include "foundation/KlTaskNames.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "jobs/JobFileIo.h"

#include <QFileInfo>
#include <QLocale>

namespace kelbrin {

namespace {

// Indexed by TAction, so the order must stay restore, verify, clean-up.
const char *const JobExtensions[] = {"rsj", "vfj", "cuj"};

QDate JobDate(const QString &text, const QDate &today) {
  if (const QDate written = StrToDate(text); written.isValid())
    return written;
  // Texts that StrToDate does not accept are tried in the default locale's short format, then in
  // the C locale's, and last as an ISO date.
  for (const QLocale &locale : {QLocale(), QLocale::c()}) {
    const QDate date = locale.toDate(text.trimmed(), QLocale::ShortFormat);
    // A short format with a two-digit year is read into the 1900s, so years before 1950 move up a
    // century: 1924 becomes 2024, while 1950 stays.
    if (date.isValid())
      return date.year() < 1950 ? date.addYears(100) : date;
  }
  const QDate iso = QDate::fromString(text.trimmed(), Qt::ISODate);
  return iso.isValid() ? iso : today.addMonths(-12);
}

QString DateText(const QDate &date) {
  return DateToStr(date);
}

// "1 day", "3 weeks", ... by unit 0 days, 1 weeks, 2 months, 3 years.
QString CountText(int unit, int count) {
  // Both arrays are indexed by unit without a check; callers must pass 0 to 3.
  static const char *const singular[] = {"day", "week", "month", "year"};
  static const char *const plural[] = {"days", "weeks", "months", "years"};
  return NumberWithNoun(_(singular[unit]), _(plural[unit]), count, true);
}

QString FilterText(const TToolJobSummary &job) {
  // Mode 0 means no filter and gives an empty text, which callers use to leave the line out. Mode
  // 1 is a match, and higher modes are the negated match.
  if (job.FilterMode <= 0)
    return QString();
  QString text = SafeFormat(
      job.FilterMode == 1 ? _("matching to \"%s\"") : _("not matching to \"%s\""), {job.Filter});
  if (job.Regular)
    text += QStringLiteral(" (RE)");
  return text;
}

QString ModeLine(TAction kind, const QString &from, int restoreMode) {
  static const char *const restore[] = {
      "Restore separated files from:", "Restore from single zip archive:",
      "Restore from zip archives per directory:"};
  static const char *const verify[] = {"Verify separated files from:", "Verify single zip archive:",
                                       "Verify zip archives per directory:"};
  // The two zip wordings apply only when the source really is a zip file; any other source, and
  // any other mode, falls back to the line for separated files.
  const int line = IsZipFile(from) && (restoreMode == 1 || restoreMode == 2) ? restoreMode : 0;
  return _(kind == taVerify ? verify[line] : restore[line]);
}

QString CleanupDetails(const TToolJobSummary &job, const QDate &today) {
  QString details;
  const int subject = job.Subject;
  if (job.FilterMode != 0) {
    static const char *const only[] = {"Only files ", "Only root directories ",
                                       "Only security backups "};
    // A subject other than 1 or 2 counts as files, here and in the branch without a filter.
    details += _(only[subject == 1 || subject == 2 ? subject : 0]) + FilterText(job);
  } else {
    static const char *const all[] = {"All files", "All root directories", "Security backups"};
    details += _(all[subject == 1 || subject == 2 ? subject : 0]);
  }
  details += u'\n';
  const int mode = job.Mode;
  const int count = job.TimeCount;
  const QString &date = job.Date;
  QString age;
  // Modes 1 to 4 are days, weeks, months and years, so mode 2 with a count of 3 gives "older than
  // 3 weeks". This numbering differs from the one in ToolJobAgeLine. Other modes leave the age
  // empty and add no line.
  if (mode >= 1 && mode <= 4)
    age = SafeFormat(_("older than %s"), {CountText(mode - 1, count)});
  else if (mode == 5)
    age = SafeFormat(_("older than %s"), {DateText(JobDate(date, today))});
  else if (mode == 6)
    age = SafeFormat(_("since %s"), {DateText(JobDate(date, today))});
  if (!age.isEmpty())
    details += age + u'\n';
  if (job.Types != 0)
    details += (job.Types == 1 ? _("only these file types") : _("all except these file types")) +
               SafeFormat(QStringLiteral(": \"%s\""), {job.TypeList}) + u'\n';
  const int sync = job.Sync;
  if (sync == 1)
    details += _("Synchronize with source directory");
  else if (sync == 2)
    details += _("Synchronize with specified directory");
  return details;
}

} // namespace

QString ToolJobAgeLine(TAction kind, int mode, int count, const QString &dateText,
                       const QDate &today) {
  QString text;
  switch (mode) {
  case 1:
    text = SafeFormat(_("older than %s"), {DateText(JobDate(dateText, today))});
    break;
  case 2:
    text = SafeFormat(_("since %s"), {DateText(JobDate(dateText, today))});
    break;
  case 3:
  case 5:
  case 7:
  case 9:
    // The odd modes 3 to 9 step through the units: mode 7 gives (7 - 3) / 2 = 2, which is months.
    text = SafeFormat(_("older than %s"), {CountText((mode - 3) / 2, count)});
    break;
  case 4:
  case 6:
  case 8:
  case 10:
    // The even modes 4 to 10 do the same for the opposite test: mode 8 gives (8 - 4) / 2 = 2,
    // again months.
    text = SafeFormat(_("not older than %s"), {CountText((mode - 4) / 2, count)});
    break;
  case 11:
    if (kind == taRestore)
      text = SafeFormat(_("from %s"), {DateText(JobDate(dateText, today))});
    break;
  default:
    break;
  }
  return _("All files") + u' ' + text;
}

TToolJobInfo ReadToolJobInfo(TAction kind, const QString &entry, const QDate &today) {
  TToolJobInfo info;
  // Set before the early returns, so that the label beside the source field has a text even when
  // no job is selected.
  if (kind != taCleanup)
    info.ModeLine = ModeLine(kind, QString(), 0);
  if (entry.isEmpty())
    return info;
  const QString file = ExpandTaskFileName(entry, QLatin1String(JobExtensions[kind]));
  if (!QFileInfo(file).isFile())
    return info;
  try {
    const TToolJobSummary job = ReadToolJobSummary(kind, file);
    info.JobFile = file;
    info.Name = QFileInfo(file).completeBaseName();
    info.From = job.From;
    if (kind == taCleanup) {
      info.Details = CleanupDetails(job, today);
    } else {
      info.To = job.Origin ? _("Original source") : job.DestDir;
      info.ModeLine = ModeLine(kind, info.From, job.RestoreMode);
      const int mode = job.Mode;
      // A verify has no use for mode 11, so it is passed as 0 and the line reads as no age limit.
      info.Details = ToolJobAgeLine(kind, kind == taVerify && mode == 11 ? 0 : mode, job.TimeCount,
                                    job.Date, today) +
                     u'\n';
      const QString filter = FilterText(job);
      if (kind == taVerify) {
        info.Details += filter;
      } else {
        if (!filter.isEmpty())
          info.Details += filter + u'\n';
        const int overwrite = job.Overwrite;
        info.Details += overwrite == 1   ? _("overwrite older files")
                        : overwrite == 2 ? _("overwrite no files")
                                         : _("overwrite all files");
      }
    }
    // Set last, once the whole file has been read.
    info.Exists = true;
  } catch (const EKlError &) {
    // Drops the fields already filled, so that a file that cannot be read looks the same as no job
    // rather than half a job.
    info = TToolJobInfo();
    if (kind != taCleanup)
      info.ModeLine = ModeLine(kind, QString(), 0);
  }
  return info;
}

} // namespace kelbrin
