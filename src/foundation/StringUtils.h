#pragma once
// Plain text functions of the whole suite: cutting delimited and quoted items,
// replacing, stripping and padding characters, "%XXXX" escapes, environment
// references between two "%", count texts, safe formatting, sorting of record
// arrays, and the matching rule of every command-line parser.
//
// Contracts shared by all functions here:
// - A character is one UTF-16 code unit of a QString.
// - Positions count from 1; 0 means "not found". Later callers rely on this, so
//   the conversion to Qt's 0-based indexes happens inside these functions.
// - "Without regard to case" uses Qt's per-character case folding, which keeps
//   every position where it was (no character turns into two).
// - Blanks and control characters (everything up to U+0020) are what the
//   trimming functions remove.
// - Nothing here raises. Bad input (negative counts, positions outside the
//   text, malformed numbers, huge widths) gives the documented default.
// - The program's format settings (decimal and thousands separators) are those
//   of the default QLocale, which the program sets to the interface language.

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <cstring>
#include <functional>
#include <type_traits>

namespace kelbrin {

// Case change of a text; the FTP parameters keep this mode for file names.
enum TTextChange : int { tcNone = 0, tcLower = 1, tcUpper = 2 };

// The longest padding any function here produces (field widths, blank runs,
// leading zeros). Larger requests are cut to it, or rejected by the formatter.
constexpr int MaxPadWidth = 1 << 20;

// ---- Searching and testing ----

// Position of subStr in s without regard to case; 0 when absent or subStr is empty.
int PosIgnoreCase(const QString &subStr, const QString &s);
// The same, searching from position from (positions below 1 count as 1).
int PosIgnoreCaseEx(const QString &subStr, const QString &s, int from);
// True when any of chars occurs in s without regard to case; False for no chars.
bool ContainsAnyCharOf(const QString &s, const QList<QChar> &chars);
inline bool IsEmptyText(const QString &s) {
  return s.isEmpty();
}
inline bool IsNotEmptyText(const QString &s) {
  return !s.isEmpty();
}
// True only for the ASCII digits "0" to "9".
inline bool IsDigitChar(QChar ch) {
  return ch >= u'0' && ch <= u'9';
}
// First position at or after from (below 1 counts as 1) whose character is not
// a digit; 0 when only digits follow or from lies beyond the end.
int FindNonDigit(const QString &s, int from);
// Occurrences of subStr in s that begin at position 2 or later, overlapping ones
// included ("aa" in "aaaa" counts 2). Used to count path levels after a leading
// delimiter; an empty subStr counts 0.
int CountSubStr(const QString &subStr, const QString &s);
// s from the first ch on (ch included); empty when ch does not occur.
QString CopyFromChar(const QString &s, QChar ch);
// s before the first ch; all of s when ch does not occur.
QString CopyToChar(const QString &s, QChar ch);
// CopyToChar with blanks and control characters trimmed at both ends.
QString CopyToCharTrim(const QString &s, QChar ch);
// CopyToCharTrim read as a 64-bit integer (TryTextToInt64); defaultValue when it is none.
qint64 CopyToCharInt(const QString &s, QChar ch, qint64 defaultValue);

// The program's integer reader: optional leading blanks, an optional sign, an
// optional hexadecimal prefix ("$", "0x", "x", either case), then digits and
// nothing else (no trailing blanks). Decimal values must fit 64 bits; a
// hexadecimal value may use all 64 bits ("$FFFFFFFFFFFFFFFF" is -1). value is 0
// on failure.
[[nodiscard]] bool TryTextToInt64(const QString &s, qint64 &value);

// ---- Changing characters ----

// The first character upper-cased when it is "a" to "z"; any other stays.
QString UpperFirstChar(const QString &s);
// s in lower or upper case as change asks; s itself (shared, not copied)
// for tcNone, which needs no call (asked for every file of a run).
QString ChangedTextCase(const QString &s, TTextChange change);
inline QString ApplyTextChange(const QString &s, TTextChange change) {
  return change == tcNone ? s : ChangedTextCase(s, change);
}
// n blanks (none for n <= 0, at most MaxPadWidth).
QString BlankStr(int n);
// n copies of ch, n limited to 0 .. 255.
QString RepeatChar(QChar ch, int n);
// s with blanks appended up to length n (at most MaxPadWidth); a longer s is not cut.
QString PadRightBlanks(const QString &s, int n);
// s without any blank (U+0020).
QString RemoveBlanks(const QString &s);
// s without any character below U+0020.
QString RemoveControlChars(const QString &s);
// Every CR replaced by ch, then every character below U+0020 removed: a CR LF
// pair becomes one ch, and a ch below U+0020 disappears too.
QString ReplaceLineBreaks(const QString &s, QChar ch);
QString ReplaceChar(const QString &s, QChar oldCh, QChar newCh);
// Leading / trailing runs of ch removed.
QString TrimLeftChar(const QString &s, QChar ch);
QString TrimRightChar(const QString &s, QChar ch);
// Every ch removed.
QString DeleteChar(const QString &s, QChar ch);
// Every occurrence of each of chars removed (exact case).
QString DeleteCharsOf(const QString &s, const QList<QChar> &chars);
// Digit grouping of a number text as the number edit shows it: sep after every
// third digit of the fraction (counted from the decimal separator), and unless
// fracOnly before every third digit of the integer part (counted from its right
// end). A leading "-" stays in front. A sep of U+0000 leaves the text as it is
// (trimmed).
QString InsertGroupSeparators(const QString &s, QChar sep, bool fracOnly);
// For each character of charSet in turn, every occurrence is replaced by "%" and
// four upper-case hexadecimal digits of its code (":" -> "%003A"). The passes run
// in the order of charSet, so a "%" listed after others escapes earlier escapes too.
QString EncodeCharsHex(const QString &s, const QString &charSet);
// Every "%" followed by four hexadecimal digits becomes the character of that
// code; any other "%" stays. The result may hold any character, "/" and NUL
// included: callers that make names of it must check them.
QString DecodeCharsHex(const QString &s);
// The items of the comma text s sorted without regard to case, duplicates (also
// without regard to case) dropped, written back as comma text.
QString SortCommaText(const QString &s);
// Empty s stays empty; s in double quotes (inner double quotes doubled) when it
// contains any of chars (exact case), and always when chars is empty; else s.
QString QuoteIfContains(const QString &s, const QList<QChar> &chars);
// QuoteIfContains with the blank as the only character.
QString QuoteIfBlank(const QString &s);

// ---- Items (the item and its delimiter are cut off s) ----

// The text before the first delim (all of s when there is none), not trimmed.
QString ReadNextItem(QString &s, QChar delim);
// Like ReadNextItem after leading blanks and control characters are removed,
// but an item that begins with quote may hold delim between the quotes; the
// quotes are removed and doubled quotes inside made single. An empty pair of
// quotes, or a quote with one character, gives an empty item; a quoted item
// without its closing quote is returned as it stands.
QString ReadNextQuotedItem(QString &s, QChar delim, QChar quote = u'"');
// The next item (leading blanks and control characters removed first) read by
// TryTextToInt64; defaultValue for an empty s or an item that is no number.
qint64 ReadNextInt(QString &s, QChar delim, qint64 defaultValue);
// All items of s read with ReadNextQuotedItem and joined with CR LF. count = the
// number of items, where the first counts only when it is not empty.
QString DelimitedToLines(const QString &s, QChar delim, QChar quote, int &count);
// DelimitedToLines with "," and the double quote.
QString CommaTextToLines(const QString &s, int &count);
// The items of a comma text read with ReadNextQuotedItem (quoted items may
// hold commas); empty items dropped.
QStringList CommaTextToList(const QString &text);
// The items joined by commas; an item holding a blank, comma or quote is
// quoted (QuoteIfContains).
QString ListToCommaText(const QStringList &list);
QString CommaTextToText(const QString &s);

// ---- Environment references ----

// The next text enclosed by two ch: from the first ch at or after from up to and
// including the next ch; from is then the position after the closing ch. An
// empty result and an unchanged from when there is no opening or closing ch.
QString FindEnclosedItem(const QString &s, QChar ch, int &from);
// item is a name between two "%". When the process environment holds a non-empty
// value for that name, every occurrence of item in s (without regard to case)
// is replaced by it; else s is returned unchanged. The name is looked up exactly
// first; task files written on other systems spell names in any case, so when
// the exact name is unset the first variable whose name differs only in case is
// taken.
QString ExpandEnvVar(const QString &s, const QString &item);
// Every reference "%name%" of s expanded by ExpandEnvVar; references to unset or
// empty variables stay in the text.
QString ExpandEnvVars(const QString &s);

// ---- Formatting and count texts ----

// printf-like formatting of the program ("%" [index ":"] ["-"] [width] ["."
// precision] type, types d u x e f g n m p s in either case, "*" taking a number
// from the arguments, "%%" for a "%"). Integer types take integer arguments, the
// float types e f g n m take floating ones, s takes texts and characters. Decimal
// and thousands separators are the program's. Returns False (result emptied)
// when the format does not fit its arguments or is malformed.
[[nodiscard]] bool TryFormatStr(const QString &fmt, const QVariantList &args, QString &result);
// TryFormatStr; when formatting fails, the translated "Format error: " followed
// by fmt.
QString SafeFormatStr(const QString &fmt, const QVariantList &args);
// n = 1: oneText unchanged. n = 0 with a non-empty zeroText: zeroText. Else
// pluralFmt formatted with n; with thousands set and n >= 10000 every "%u" of
// pluralFmt is formatted with thousands separators.
QString CountToText(const QString &zeroText, const QString &oneText, const QString &pluralFmt,
                    qint64 n, bool thousands);
// n = 1: oneFmt formatted with arg. n = 0 with a non-empty zeroText: zeroText.
// Else pluralFmt formatted with n and arg, with the "%u" rule of CountToText.
QString CountToTextStr(const QString &zeroText, const QString &oneFmt, const QString &pluralFmt,
                       qint64 n, const QVariant &arg, bool thousands);
// n = 1: "1 " + singular; else the number (thousands separators when thousands
// is set and n >= 10000), a blank and plural.
QString NumberWithNoun(const QString &singular, const QString &plural, qint64 n, bool thousands);

// ---- Command-line options ----

// True when arg, lower-cased, equals the first length-of-arg characters of
// keyword. Option words are given in lower case; any prefix matches ("l", "LA"
// for "lang"), a longer word does not, and an empty arg matches every word, so
// the parser's order of asking decides abbreviations.
bool MatchesOption(const QString &arg, const QString &keyword);
// For arg of the form name ":" value: True when name matches keyword, and arg is
// then cut down to the value (which may hold further ":"). Else False and arg
// stays.
bool ReadOptionValue(QString &arg, const QString &keyword);
// True when a command-line argument is an option: it begins with "-", or with
// "/" when the text before its first ":" holds no further "/" and no "."
// ("/force" and "/ini:/home/u/k.ini" are options, the task paths
// "/home/u/Daily.buj" and "/Daily.buj" are not).
// "/", "-" and "--" alone are not options.
bool IsCmdOption(const QString &arg);
// When arg is an option (IsCmdOption), removes its leading "/" or "-" ("--" for
// the long form "--name") and returns True; else leaves arg and returns False.
bool StripCmdOption(QString &arg);

// ---- Sorting ----

// Tells whether the record at a sorts before the record at b.
using TRecordLess = std::function<bool(const void *a, const void *b)>;
// Sorts count records of recSize bytes lying one after the other from base, in
// place, by a quicksort that moves records as raw bytes (not stable). Fewer than
// two records, or a recSize below 1, are left alone without calling less.
// Whatever less throws passes on; the records are then in some order.
void QuickSortRecords(void *base, int count, int recSize, const TRecordLess &less);

// Typed form for arrays of plain records.
template <typename T, typename Less> void QuickSortRecords(T *base, int count, Less less) {
  static_assert(std::is_trivially_copyable_v<T>, "records are moved as raw bytes");
  QuickSortRecords(static_cast<void *>(base), count, static_cast<int>(sizeof(T)),
                   [&less](const void *a, const void *b) {
                     return less(*static_cast<const T *>(a), *static_cast<const T *>(b));
                   });
}

} // namespace kelbrin
