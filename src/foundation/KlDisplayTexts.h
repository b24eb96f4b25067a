#pragma once
// Texts the main program shows in its windows, logs and mail reports: sizes,
// time stamps, counts, the settings of tasks. Every word is translated at run
// time; the English originals are given here.
//
// Date-time values given as double are the program's stored form: days since
// 1899-12-30, local time, the fraction of a day as the time.
//
// Functions that return "a format" return a text with "%s" placeholders that
// the caller fills through SafeFormat. Nothing here raises.

#include "foundation/ExitCodes.h"

#include <QDateTime>
#include <QString>

namespace kelbrin {

class TTextFilter;

// The byte size text of ByteSizeToStr: units of 1000 (kB, MB, GB) when the log
// preference DecimalSizes is set, else of 1024 (KiB, MiB, GiB); wholeIfNear
// drops the decimals of a nearly whole value.
QString SizeToText(qint64 bytes, bool wholeIfNear = false);

// The program's date and time texts, in the formats InitLocaleFormats set for
// the interface language: DateToStr the short date ("2026-12-14",
// "14.12.2026" or "12/14/2026" by the locale's order of fields), TimeToStr the
// long time ("09:18:46", or "09:18:46 am" with a 12-hour clock), DateTimeToStr
// both with a blank between. Every log, mail report, job file and window
// writes dates and times through them, so a log's start, selection and end
// lines read alike.
QString DateToStr(const QDate &date);
QString TimeToStr(const QTime &time);
QString DateTimeToStr(const QDateTime &dateTime);
// A date as DateToStr writes it in any of its three orders, or in the ISO
// form; invalid when the text is none of them.
QDate StrToDate(const QString &text);
// The display formats of the date and time pickers (Qt notation).
QString DatePickerFormat();
QString TimePickerFormat();

// "yyyy-mm-dd hh:nn:ss"; "Invalid timestamp" below 1 (before 1899-12-31) and
// from 219148 (2500-01-01) on.
QString TimeStampToStr(double dateTime);
// The program's date pattern, a blank and its short time pattern; empty before
// 2000-01-01 (and for an invalid value).
QString DateTimeToDisplayStr(const QDateTime &dateTime);
QString DateTimeToDisplayStr(double dateTime);
// " ; yyyy-mm-dd" for values above 0, else empty (the readable comment after
// date values in settings files).
QString GetDateComment(double dateTime);
// The short day names of the set bits (bit 0 Monday ... bit 6 Sunday), joined
// with ",".
QString WeekdaysToStr(int days);

// "%u of %u files copied (%s of %s)", sizes by SizeToText; counts above 9999
// get thousands separators.
QString GetCopiedFilesText(qint64 copied, qint64 total, qint64 copiedBytes, qint64 totalBytes);
// 0 "no ", 1 "1st ", 2 "2nd ", 3 "3rd ", 21 "21st ", 11 "11th " ... (with the
// trailing blank).
QString GetOrdinalText(int n);
// "No files", "1 file", "12,345 files"; with inParentheses " (" + text + ")".
QString GetFileCountText(qint64 count, bool inParentheses);
// "RE: " for a regular expression, then "only %s" (include) or "all except
// %s" (exclude) with the filter text; "All files" when the filter is off.
QString GetFilterDescription(const TTextFilter &filter);
// "Copying", "Compressing and encrypting", "Decrypting", ... followed by
// " of "%s" (%s) to "%s"" (a format).
QString GetCopyActionText(bool restore, bool compressed, bool encrypted);
// A format: "Directory "%s" not found!" for the codes 2 and 3, else "Error
// accessing directory: "%s"".
QString GetDirErrorText(int errorCode);
// The text of a run's exit code (1 to 6, else "Unexpected error"), with "!".
QString GetExitCodeText(int exitCode);
inline QString GetExitCodeText(TExitCode code) {
  return GetExitCodeText(ExitValue(code));
}
// The text of a restore, verify or clean-up job's exit code in the job's own
// words (as its help names them), with "!"; a code the job never gives has
// the run's text (GetExitCodeText). job: a TAction (taRestore, taVerify,
// taCleanup).
QString GetToolJobExitCodeText(int job, TExitCode code);
// The extension without its leading "."; "<ohne>" for "" and ".".
QString GetExtDisplayName(const QString &ext);
// -1, 0 or 1: both texts read as date and time (as DateTimeToDisplayStr,
// DateTimeToStr and TimeStampToStr write them, or in the locale's short form); a text that
// cannot be read counts as the earliest time. For sorting list columns.
int CompareDateTimeText(const QString &a, const QString &b);
// "     -> " for log mode 3, else six blanks.
QString GetLogIndent(int logMode);
// "Separate files - ..." (modes 0 to 3) or "Zip archive(s) - ..." (modes 4 to
// 7), with " (<= size)" for a zip size limit above 0.
QString GetDestModeText(int destMode, qint64 sizeLimit);
// 1 "Full (new)", 2 "Differential", 3 "Incremental", else "Update".
QString GetBackupModeName(int mode);
// 1 "All files", 2 "Selected files, retain other", 3 "Selected files, delete
// other", else "Off".
QString GetSyncModeName(int mode);
// "Off", or "Short", "Long", "Verbose" with the option letters in parentheses
// (level 1 with the bits 4, 0x40 and 0x80: "Short (WEP)").
QString GetLogModeText(int logMode);

// Days since 1899-12-30 (local time) and back; an invalid QDateTime gives 0.
QDateTime DateTimeFromDays(double days);
double DaysFromDateTime(const QDateTime &dateTime);

} // namespace kelbrin
