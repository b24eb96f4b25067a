#pragma once
// Text forms of task-file values that need more than the ini class: dates and
// times, the "#" form of double quotes in notes and command lines, and values
// whose blanks or quotes at either end must survive the ini file.

#include <QDateTime>
#include <QString>

namespace kelbrin {

// Dates are written as "yyyy-MM-dd", times as "HH:mm", date and time as
// "yyyy-MM-dd HH:mm:ss", so that a file reads back the same under any locale.
// The readers also take what earlier versions wrote in the locale of the
// system they ran on: the program's and the system's short and long forms
// (with a two- or four-digit year), then the numeric forms of the common
// locales ("29.2.2024", "2024/2/29", "2/29/2024"; a slash form that fits
// neither locale here reads month first). Anything else gives false.
// Days since 1899-12-30, local time.
QString DateToTaskText(double date);
QString TimeToTaskText(double dayTime);
QString DateTimeToTaskText(double dateTime);
[[nodiscard]] bool TaskTextToDate(const QString &text, double &date);
[[nodiscard]] bool TaskTextToTime(const QString &text, double &dayTime);
[[nodiscard]] bool TaskTextToDateTime(const QString &text, double &dateTime);
double QDateTimeToDays(const QDateTime &dt);

// A note or plain command line as stored: each double quote becomes "#" and
// each "#" becomes "##". Reading turns "##" back into "#" and a single "#"
// into a double quote, so files of earlier versions (which stored only the
// quotes as "#") read as before.
QString EncodeHashQuotes(const QString &text);
QString DecodeHashQuotes(const QString &text);

// The value as written by the ini class so that it reads back unchanged: the
// ini reader trims blanks and removes one pair of enclosing double quotes, so
// a value with a blank at either end or enclosed in quotes gets one more pair.
QString ProtectIniValue(const QString &value);

// A password enciphered under the settings key, as the text of an ini value
// that reads back as written: about one base-85 text in 7,000 starts and ends
// with a double quote, which the reader would take away.
QString StoredPasswordText(const QByteArray &password);

} // namespace kelbrin
