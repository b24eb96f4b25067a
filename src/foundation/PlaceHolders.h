#pragma once
// Placeholders: words between two "%" that users write into destination
// folders, zip names, task and log file names, mail subjects and command lines
// of external programs, replaced when the text is used.
//
// Every replacement finds the placeholder without regard to case and replaces
// every occurrence; a placeholder that the table being processed does not hold
// stays as written.
//
// Values that come from outside the user's text (user and computer names,
// volume labels, day and month names) are put in as one name: a "/" or a
// control character in them becomes "_", and a value "." or ".." becomes "_",
// so they can never add or climb folder levels. Folder placeholders, %dest%,
// %drive% and environment references stand for paths and are put in as they
// are.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <array>

namespace kelbrin {

// Date table, in the order of expansion.
inline const std::array<QString, 14> DatePlaceholders = {
    QStringLiteral("%date%"),  QStringLiteral("%yaw%"),     QStringLiteral("%dow%"),
    QStringLiteral("%ldow%"),  QStringLiteral("%dnw%"),     QStringLiteral("%day%"),
    QStringLiteral("%week%"),  QStringLiteral("%dom%"),     QStringLiteral("%wom%"),
    QStringLiteral("%month%"), QStringLiteral("%lmonth%"),  QStringLiteral("%year%"),
    QStringLiteral("%user%"),  QStringLiteral("%computer%")};
// Time table; "?" in the counters stands for the number of values N.
inline const std::array<QString, 12> TimePlaceholders = {
    QStringLiteral("%time%"),         QStringLiteral("%hour%"),   QStringLiteral("%minute%"),
    QStringLiteral("%d#?%"),          QStringLiteral("%w#?%"),    QStringLiteral("%m#?%"),
    QStringLiteral("%y#?%"),          QStringLiteral("%v#?%"),    QStringLiteral("%username%"),
    QStringLiteral("%computername%"), QStringLiteral("%volume%"), QStringLiteral("%mode%")};
// Folder tables of ExpandPathPlaceholders, processed one after the other.
inline const std::array<QString, 11> FolderPlaceholders = {
    QStringLiteral("%perspath%"), QStringLiteral("%apppath%"),   QStringLiteral("%profile%"),
    QStringLiteral("%desktop%"),  QStringLiteral("%favorites%"), QStringLiteral("%progfiles%"),
    QStringLiteral("%progpath%"), QStringLiteral("%username%"),  QStringLiteral("%computername%"),
    QStringLiteral("%user%"),     QStringLiteral("%computer%")};
inline const std::array<QString, 10> EnvFolderPlaceholders = {
    QStringLiteral("%appdata%"),           QStringLiteral("%localappdata%"),
    QStringLiteral("%allusersprofile%"),   QStringLiteral("%public%"),
    QStringLiteral("%programfiles%"),      QStringLiteral("%commonprogramfiles%"),
    QStringLiteral("%programfiles(x86)%"), QStringLiteral("%commonprogramfiles(x86)%"),
    QStringLiteral("%programdata%"),       QStringLiteral("%userprofile%")};
// Expanded by the mail report.
inline const std::array<QString, 8> MailPlaceholders = {
    QStringLiteral("%taskname%"), QStringLiteral("%username%"), QStringLiteral("%computername%"),
    QStringLiteral("%start%"),    QStringLiteral("%end%"),      QStringLiteral("%duration%"),
    QStringLiteral("%status%"),   QStringLiteral("%computer%")};
// Expanded by the portable-device program.
inline const std::array<QString, 13> DevicePlaceholders = {
    QStringLiteral("%device%"), QStringLiteral("%date%"),  QStringLiteral("%yaw%"),
    QStringLiteral("%dow%"),    QStringLiteral("%ldow%"),  QStringLiteral("%dnw%"),
    QStringLiteral("%day%"),    QStringLiteral("%week%"),  QStringLiteral("%dom%"),
    QStringLiteral("%wom%"),    QStringLiteral("%month%"), QStringLiteral("%lmonth%"),
    QStringLiteral("%year%")};

// Date, time and counter placeholders with the day and month names of locale,
// at the moment now:
// - "%yaw%": the ISO 8601 week-numbering year, "-", the ISO week with 2 digits
//   (2024-12-30 gives 2025-01, 2021-01-03 gives 2020-53);
// - "%wom%": the week of the month counting weeks that begin on Monday (1-6);
// - counters "%d#N%", "%w#N%", "%m#N%", "%y#N%", "%v#N%" (day of the year,
//   ISO week, month, year, count) with count > 0: (x - 1) mod N + 1, with 1,
//   2 or 3 digits for N up to 9, 99 or above; only the first counter of each
//   kind is evaluated; a counter whose N is no number or below 1 becomes
//   empty. With count <= 0 counters stay as written.
// - "%d#?%" ... "%v#?%" as written, "%volume%" and "%mode%" become empty.
QString ExpandDatePlaceholdersFmt(const QString &text, const QLocale &locale, int count,
                                  const QDateTime &now);
QString ExpandDatePlaceholdersFmt(const QString &text, const QLocale &locale, int count);
// With the system's format settings and the current time.
QString ExpandDatePlaceholders(const QString &text, int count);
// The folder placeholders (no trailing delimiter), "%username%" and
// "%computername%"; "%user%" and "%computer%" become empty.
QString ExpandPathPlaceholders(const QString &text);
// "%volume%" = label, then "%evar(NAME)%" items by the environment (items of
// unset or empty variables stay), then the date, time and counter
// placeholders with the program's format settings.
QString ExpandDestPlaceholders(const QString &dest, const QString &label, int count);
QString ExpandDestPlaceholdersAt(const QString &dest, const QString &label, int count,
                                 const QDateTime &now);
// "%NAME%" replaced by the value of the environment variable NAME when it has
// one; anything else (unset names, a single "%") stays as written.
QString ExpandEnvPlaceholders(const QString &text);
// The log-name placeholders: "%date%", "%time%", "%yaw%", "%yam%" (year and
// month), "%year%", "%username%", "%computername%", "%dest%" (dest as given),
// "%drive%" (its share //server/share, or the mount point of a local path;
// empty for others), "%volume%" (the label of a label path that resolves, or
// of the local or removable volume of dest).
QString ExpandLogPlaceholders(const QString &name, const QString &dest);
QString ExpandLogPlaceholdersAt(const QString &name, const QString &dest, const QDateTime &now);
// The text holds a date or time placeholder; counters count by their first
// three characters ("%d#", "%w#", "%m#", "%y#"), the version counter only as
// "%v#?%".
bool ContainsPlaceholders(const QString &text);
// The leading folders of path before the first one holding a "%", each with
// its "/"; a path without "%" unchanged.
QString CutAtPlaceholder(const QString &path);
// A value from outside made safe as one name (see above).
QString SafeNameValue(const QString &value);

} // namespace kelbrin
