/*
 * Text helpers: searching, trimming, reading numbers, lists in comma text, environment references,
 * count texts and command-line options, plus a sort for raw records. The item readers take one
 * item off the front of the caller's string, and the list functions repeat that until the string
 * is empty. Count texts choose a wording, build the argument list and pass through SafeFormatStr
 * to the shared formatter. Positions given to and returned by the search functions are 1-based
 * with 0 for not found, while the code inside works with 0-based indexes. Separators follow the
 * default QLocale at the time of the call.
 */
#include "foundation/StringUtils.h"
#include "foundation/ExtSysUtils.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProcessEnvironment>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kelbrin {

namespace {

// Takes in tabs and line breaks as well as the space; a no-break space (0xA0) does not count.
bool IsBlankOrControl(QChar ch) {
  return ch.unicode() <= 0x20;
}

QString TrimLeftBlanks(const QString &s) {
  qsizetype i = 0;
  while (i < s.size() && IsBlankOrControl(s.at(i)))
    ++i;
  return s.mid(i);
}

QString TrimRightBlanks(const QString &s) {
  qsizetype n = s.size();
  while (n > 0 && IsBlankOrControl(s.at(n - 1)))
    --n;
  return s.left(n);
}

QString TrimBlanks(const QString &s) {
  return TrimRightBlanks(TrimLeftBlanks(s));
}

int HexValue(QChar ch) {
  const char16_t c = ch.unicode();
  if (c >= u'0' && c <= u'9')
    return c - u'0';
  if (c >= u'a' && c <= u'f')
    return c - u'a' + 10;
  if (c >= u'A' && c <= u'F')
    return c - u'A' + 10;
  return -1;
}

// Removes the quotes of a quoted text: the text between the opening quote and
// its matching closing quote with doubled quotes made single; what follows the
// closing quote is dropped. Without a closing quote the text stays as it is.
QString DequoteText(const QString &s, QChar quote) {
  // "a""b"x in double quotes gives a"b: the doubled quote becomes one and the x is dropped.
  if (s.isEmpty() || s.at(0) != quote)
    return s;
  QString out;
  qsizetype i = 1;
  while (i < s.size()) {
    if (s.at(i) == quote) {
      if (i + 1 < s.size() && s.at(i + 1) == quote) {
        out += quote;
        i += 2;
        continue;
      }
      return out;
    }
    out += s.at(i);
    ++i;
  }
  // No closing quote was found, so the partly built text is discarded and the input returned with
  // its opening quote.
  return s;
}

QString Quoted(const QString &s, QChar quote) {
  QString inner = s;
  inner.replace(quote, QString(2, quote));
  return quote + inner + quote;
}

// Comma text as the settings files write lists: items separated by commas or
// blanks, an item in double quotes may hold both.
QStringList SplitCommaText(const QString &s) {
  QStringList items;
  const qsizetype n = s.size();
  qsizetype i = 0;
  auto skipBlanks = [&] {
    while (i < n && IsBlankOrControl(s.at(i)))
      ++i;
  };
  skipBlanks();
  while (i < n) {
    QString item;
    if (s.at(i) == u'"') {
      ++i;
      while (i < n) {
        if (s.at(i) == u'"') {
          if (i + 1 < n && s.at(i + 1) == u'"') {
            item += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += s.at(i++);
      }
    } else {
      const qsizetype start = i;
      // An unquoted item can be empty only when it starts at a comma. That comma is stepped over
      // below, so the outer loop moves on each time: "a,,b" gives "a", "" and "b".
      while (i < n && s.at(i).unicode() > 0x20 && s.at(i) != u',')
        ++i;
      item = s.mid(start, i - start);
    }
    items.append(item);
    skipBlanks();
    if (i < n && s.at(i) == u',') {
      // A comma as the very last character stands for one more, empty item: "a," gives "a" and "".
      if (i + 1 == n)
        items.append(QString());
      ++i;
      skipBlanks();
    }
  }
  return items;
}

QString JoinCommaText(const QStringList &items) {
  QStringList parts;
  for (const QString &item : items) {
    // An empty item is written as two quotes; a list holding just one empty item would otherwise
    // read back as an empty list.
    bool quote = item.isEmpty();
    for (QChar ch : item) {
      if (ch.unicode() <= 0x20 || ch == u',' || ch == u'"') {
        quote = true;
        break;
      }
    }
    parts.append(quote ? Quoted(item, u'"') : item);
  }
  return parts.join(u',');
}

QString ProgramDecimalSeparator() {
  return QLocale().decimalPoint();
}
QString ProgramGroupSeparator() {
  return QLocale().groupSeparator();
}

// Inserts sep before every third character counted from the right end of
// digits, never in front of the first one.
QString GroupFromRight(const QString &digits, const QString &sep) {
  QString out;
  const qsizetype n = digits.size();
  for (qsizetype i = 0; i < n; ++i) {
    // n - i is the number of characters still to come. For "1234567" it is 6 at i = 1 and 3 at i =
    // 4, which gives 1,234,567 with a comma as separator.
    if (i > 0 && (n - i) % 3 == 0)
      out += sep;
    out += digits.at(i);
  }
  return out;
}

// ---- The formatter ----

QString ReplacePluralU(const QString &pluralFmt, qint64 n, bool thousands, QVariantList &args) {
  // The placeholder and the argument's type change together, since "%.0n" takes a floating-point
  // value and "%u" an integer: 9999 stays an integer, 10000 goes as a double. The count is the
  // first argument, so a format with more arguments must name it first.
  if (thousands && n >= 10000) {
    args.append(static_cast<double>(n));
    QString fmt = pluralFmt;
    return fmt.replace(QStringLiteral("%u"), QStringLiteral("%.0n"));
  }
  args.append(n);
  return pluralFmt;
}

void QuickSortRange(char *base, int lo, int hi, int recSize, const TRecordLess &less, char *pivot,
                    char *swapBuf) {
  // Recurse into the smaller part and loop over the larger, so that the stack
  // stays shallow however the records fall.
  while (lo < hi) {
    auto rec = [&](int k) { return base + static_cast<qsizetype>(k) * recSize; };
    // The pivot is a copy because the swaps may move its record. One buffer serves all levels: the
    // recursion overwrites it only after this pass is done with it, and the loop fills it anew.
    std::memcpy(pivot, rec(lo + (hi - lo) / 2), recSize);
    int i = lo;
    int j = hi;
    do {
      // The bounds guard a comparator that is not a strict ordering.
      while (i < hi && less(rec(i), pivot))
        ++i;
      while (j > lo && less(pivot, rec(j)))
        --j;
      if (i <= j) {
        // memcpy must not be given overlapping ranges, so a record is not swapped with itself.
        if (i != j) {
          std::memcpy(swapBuf, rec(i), recSize);
          std::memcpy(rec(i), rec(j), recSize);
          std::memcpy(rec(j), swapBuf, recSize);
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - lo < hi - i) {
      if (lo < j)
        QuickSortRange(base, lo, j, recSize, less, pivot, swapBuf);
      lo = i;
    } else {
      if (i < hi)
        QuickSortRange(base, i, hi, recSize, less, pivot, swapBuf);
      hi = j;
    }
  }
}

} // namespace

// ---- Searching and testing ----

int PosIgnoreCase(const QString &subStr, const QString &s) {
  return PosIgnoreCaseEx(subStr, s, 1);
}

int PosIgnoreCaseEx(const QString &subStr, const QString &s, int from) {
  if (subStr.isEmpty())
    return 0;
  if (from < 1)
    from = 1;
  if (from > s.size())
    return 0;
  // The + 1 makes a hit 1-based and turns the -1 of a failed search into 0.
  return static_cast<int>(s.indexOf(subStr, from - 1, Qt::CaseInsensitive) + 1);
}

bool ContainsAnyCharOf(const QString &s, const QList<QChar> &chars) {
  // Ignores case, unlike the character test in QuoteIfContains.
  for (QChar ch : chars)
    if (s.contains(ch, Qt::CaseInsensitive))
      return true;
  return false;
}

int FindNonDigit(const QString &s, int from) {
  if (from < 1)
    from = 1;
  for (qsizetype i = from - 1; i < s.size(); ++i)
    if (!IsDigitChar(s.at(i)))
      return static_cast<int>(i + 1);
  return 0;
}

int CountSubStr(const QString &subStr, const QString &s) {
  if (subStr.isEmpty())
    return 0;
  int count = 0;
  qsizetype i = 1; // 0-based index of position 2
  while ((i = s.indexOf(subStr, i)) >= 0) {
    ++count;
    // Steps by one character, not by the length of subStr, so overlapping hits count: "aa" in
    // "xaaa" gives 2.
    ++i;
  }
  return count;
}

// The result starts with ch itself. Without ch it is empty, whereas CopyToChar then returns the
// whole text.
QString CopyFromChar(const QString &s, QChar ch) {
  const qsizetype p = s.indexOf(ch);
  return p < 0 ? QString() : s.mid(p);
}

QString CopyToChar(const QString &s, QChar ch) {
  const qsizetype p = s.indexOf(ch);
  return p < 0 ? s : s.left(p);
}

QString CopyToCharTrim(const QString &s, QChar ch) {
  return TrimBlanks(CopyToChar(s, ch));
}

qint64 CopyToCharInt(const QString &s, QChar ch, qint64 defaultValue) {
  qint64 v = 0;
  // The trimming matters because TryTextToInt64 accepts leading spaces but no trailing ones.
  return TryTextToInt64(CopyToCharTrim(s, ch), v) ? v : defaultValue;
}

// Reads leading spaces, one sign and then decimal digits, or hexadecimal ones after "$", "0x" or
// "x". The whole rest must be digits; on failure value is 0, so callers tell a real zero by the
// return value.
bool TryTextToInt64(const QString &s, qint64 &value) {
  value = 0;
  const qsizetype n = s.size();
  qsizetype i = 0;
  while (i < n && s.at(i) == u' ')
    ++i;
  bool neg = false;
  if (i < n && (s.at(i) == u'-' || s.at(i) == u'+')) {
    neg = s.at(i) == u'-';
    ++i;
  }
  bool hex = false;
  if (i < n && s.at(i) == u'$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && s.at(i) == u'0' && (s.at(i + 1) == u'x' || s.at(i + 1) == u'X')) {
    hex = true;
    i += 2;
  } else if (i < n && (s.at(i) == u'x' || s.at(i) == u'X')) {
    hex = true;
    ++i;
  }
  // A sign or prefix with no digit after it is not a number.
  if (i >= n)
    return false;
  quint64 acc = 0;
  for (; i < n; ++i) {
    const int d = hex ? HexValue(s.at(i)) : (IsDigitChar(s.at(i)) ? s.at(i).unicode() - u'0' : -1);
    if (d < 0)
      return false;
    const quint64 base = hex ? 16 : 10;
    // Tests before multiplying, since unsigned arithmetic would wrap silently: acc * base + d fits
    // exactly when acc is not above (max - d) / base.
    if (acc > (std::numeric_limits<quint64>::max() - d) / base)
      return false;
    acc = acc * base + d;
  }
  // Hexadecimal input may use all 64 bits, so $FFFFFFFFFFFFFFFF reads as -1. Decimal input must
  // fit the signed range, which reaches one further below zero than above it.
  if (!hex) {
    const quint64 limit = neg ? quint64(std::numeric_limits<qint64>::max()) + 1
                              : quint64(std::numeric_limits<qint64>::max());
    if (acc > limit)
      return false;
  }
  // Negated as an unsigned number, because the smallest qint64 has no positive counterpart to
  // negate.
  value = static_cast<qint64>(neg ? 0 - acc : acc);
  return true;
}

// ---- Changing characters ----

QString UpperFirstChar(const QString &s) {
  // Changes only a to z; an accented first letter stays as it is.
  if (s.isEmpty() || s.at(0) < u'a' || s.at(0) > u'z')
    return s;
  QString out = s;
  out[0] = QChar(s.at(0).unicode() - (u'a' - u'A'));
  return out;
}

QString ChangedTextCase(const QString &s, TTextChange change) {
  switch (change) {
  case tcLower:
    return s.toLower();
  case tcUpper:
    return s.toUpper();
  default:
    return s;
  }
}

QString BlankStr(int n) {
  return n > 0 ? QString(qMin(n, MaxPadWidth), u' ') : QString();
}

QString RepeatChar(QChar ch, int n) {
  return QString(qBound(0, n, 255), ch);
}

QString PadRightBlanks(const QString &s, int n) {
  n = qMin(n, MaxPadWidth);
  // Pads but does not cut: a text already n characters long or longer comes back whole.
  return s.size() >= n ? s : s + QString(n - s.size(), u' ');
}

QString RemoveBlanks(const QString &s) {
  return DeleteChar(s, u' ');
}

QString RemoveControlChars(const QString &s) {
  QString out;
  out.reserve(s.size());
  for (QChar ch : s)
    if (ch.unicode() >= 0x20)
      out += ch;
  return out;
}

QString ReplaceLineBreaks(const QString &s, QChar ch) {
  // The carriage return is replaced before control characters are removed, so "\r\n" becomes a
  // single ch. A ch below 0x20 would be removed again.
  return RemoveControlChars(ReplaceChar(s, u'\r', ch));
}

QString ReplaceChar(const QString &s, QChar oldCh, QChar newCh) {
  QString out = s;
  return out.replace(oldCh, newCh);
}

QString TrimLeftChar(const QString &s, QChar ch) {
  qsizetype i = 0;
  while (i < s.size() && s.at(i) == ch)
    ++i;
  return s.mid(i);
}

QString TrimRightChar(const QString &s, QChar ch) {
  qsizetype n = s.size();
  while (n > 0 && s.at(n - 1) == ch)
    --n;
  return s.left(n);
}

QString DeleteChar(const QString &s, QChar ch) {
  QString out = s;
  return out.remove(ch);
}

QString DeleteCharsOf(const QString &s, const QList<QChar> &chars) {
  QString out = s;
  for (QChar ch : chars)
    out.remove(ch);
  return out;
}

// Groups the integer part from the right and the fraction from the left. With "." as decimal
// separator and "," as sep, "-1234567.12345" becomes "-1,234,567.123,45"; with fracOnly the
// integer part stays 1234567.
QString InsertGroupSeparators(const QString &s, QChar sep, bool fracOnly) {
  QString t = TrimBlanks(s);
  if (t.isEmpty() || sep.isNull())
    return t;
  QString sign;
  // The sign is set aside because GroupFromRight counts characters, not digits: "-123" would
  // become "-,123".
  if (t.startsWith(u'-')) {
    sign = QStringLiteral("-");
    t.remove(0, 1);
  }
  const QString decSep = ProgramDecimalSeparator();
  const qsizetype d = decSep.isEmpty() ? -1 : t.indexOf(decSep);
  if (d < 0 && fracOnly)
    return sign + t;

  QString intPart;
  QString tail; // decimal separator, fraction and whatever follows
  if (d >= 0) {
    intPart = t.left(d);
    const qsizetype fracStart = d + decSep.size();
    qsizetype fracEnd = fracStart;
    while (fracEnd < t.size() && IsDigitChar(t.at(fracEnd)))
      ++fracEnd;
    QString frac;
    for (qsizetype k = fracStart; k < fracEnd; ++k) {
      frac += t.at(k);
      const qsizetype done = k - fracStart + 1;
      // No separator after the last digit: a fraction of exactly three digits stays ungrouped.
      if (done % 3 == 0 && k + 1 < fracEnd)
        frac += sep;
    }
    tail = decSep + frac + t.mid(fracEnd);
  } else {
    // Only the leading digits are grouped; a unit or other text behind them is kept: "12345 KB"
    // becomes "12,345 KB".
    qsizetype e = 0;
    while (e < t.size() && IsDigitChar(t.at(e)))
      ++e;
    intPart = t.left(e);
    tail = t.mid(e);
  }
  if (!fracOnly)
    intPart = GroupFromRight(intPart, QString(sep));
  return sign + intPart + tail;
}

// Replaces each character of charSet by "%" and four hexadecimal digits, ":" by "%003A". The
// replacements run one after another over the same text, so a "%" in charSet must come first;
// later it would encode the signs already inserted.
QString EncodeCharsHex(const QString &s, const QString &charSet) {
  QString out = s;
  for (QChar ch : charSet) {
    const QString code =
        u'%' + QStringLiteral("%1").arg(ch.unicode(), 4, 16, QChar(u'0')).toUpper();
    out.replace(ch, code);
  }
  return out;
}

QString DecodeCharsHex(const QString &s) {
  QString out;
  out.reserve(s.size());
  const qsizetype n = s.size();
  for (qsizetype i = 0; i < n; ++i) {
    // Four characters must follow the sign. A "%" without four hexadecimal digits behind it is
    // copied unchanged.
    if (s.at(i) == u'%' && i + 4 < n) {
      int code = 0;
      bool ok = true;
      for (int k = 1; k <= 4 && ok; ++k) {
        const int h = HexValue(s.at(i + k));
        ok = h >= 0;
        code = code * 16 + h;
      }
      if (ok) {
        out += QChar(static_cast<char16_t>(code));
        // With the loop's own step this passes all five characters of the code.
        i += 4;
        continue;
      }
    }
    out += s.at(i);
  }
  return out;
}

QString SortCommaText(const QString &s) {
  QStringList sorted;
  for (const QString &item : SplitCommaText(s)) {
    // Inserting each item at its lower bound keeps the list sorted throughout, so an equal item
    // can only be at pos. Items that differ only in case count as equal and the first one stays:
    // "b,A,a" gives "A,b".
    auto pos = std::lower_bound(sorted.begin(), sorted.end(), item,
                                [](const QString &a, const QString &b) {
                                  return QString::compare(a, b, Qt::CaseInsensitive) < 0;
                                });
    if (pos != sorted.end() && QString::compare(*pos, item, Qt::CaseInsensitive) == 0)
      continue;
    sorted.insert(pos, item);
  }
  return JoinCommaText(sorted);
}

QString QuoteIfContains(const QString &s, const QList<QChar> &chars) {
  if (s.isEmpty())
    return s;
  // An empty list of characters means that any non-empty text is quoted.
  bool quote = chars.isEmpty();
  for (QChar ch : chars)
    if (s.contains(ch))
      quote = true;
  return quote ? Quoted(s, u'"') : s;
}

QString QuoteIfBlank(const QString &s) {
  return QuoteIfContains(s, {u' '});
}

// ---- Items ----

QString ReadNextItem(QString &s, QChar delim) {
  if (s.isEmpty())
    return QString();
  // Takes the delimiter away with the item: "a;b" gives "a" and leaves "b". After "a;" nothing is
  // left, so a caller that loops until s is empty sees no empty last item.
  const qsizetype p = s.indexOf(delim);
  if (p < 0) {
    QString item = s;
    s.clear();
    return item;
  }
  QString item = s.left(p);
  s.remove(0, p + 1);
  return item;
}

QString ReadNextQuotedItem(QString &s, QChar delim, QChar quote) {
  s = TrimLeftBlanks(s);
  if (s.isEmpty())
    return QString();
  if (s.at(0) != quote)
    return ReadNextItem(s, delim);
  // p is the 1-based position of the ending delimiter (or length + 1).
  qsizetype p = s.size() + 1;
  bool inside = true;
  for (qsizetype i = 1; i < s.size(); ++i) {
    // A doubled quote flips the state twice and so leaves it unchanged, which keeps delimiters
    // inside the quotes from ending the item. For "a,b",c the comma at index 5 ends it: p is 6,
    // the item is a,b and c remains.
    if (s.at(i) == quote)
      inside = !inside;
    else if (s.at(i) == delim && !inside) {
      p = i + 1;
      break;
    }
  }
  QString item;
  // Two quotes with nothing between them give p = 3 and an empty item.
  if (p > 3)
    item = DequoteText(TrimRightBlanks(s.left(p - 1)), quote);
  s.remove(0, p);
  return item;
}

qint64 ReadNextInt(QString &s, QChar delim, qint64 defaultValue) {
  s = TrimLeftBlanks(s);
  if (s.isEmpty())
    return defaultValue;
  qint64 v = 0;
  // The item is taken off s even when it is not a number and the default is returned.
  return TryTextToInt64(ReadNextItem(s, delim), v) ? v : defaultValue;
}

QString DelimitedToLines(const QString &s, QChar delim, QChar quote, int &count) {
  QString rest = s;
  const QString first = ReadNextQuotedItem(rest, delim, quote);
  QStringList lines{first};
  count = first.isEmpty() ? 0 : 1;
  while (!rest.isEmpty()) {
    lines.append(ReadNextQuotedItem(rest, delim, quote));
    ++count;
  }
  return lines.join(QStringLiteral("\r\n"));
}

QString CommaTextToLines(const QString &s, int &count) {
  return DelimitedToLines(s, u',', u'"', count);
}

// Drops empty items and separates at commas only: a b,c gives "a b" and "c", where SplitCommaText
// would give three items.
QStringList CommaTextToList(const QString &text) {
  QStringList list;
  QString rest = text;
  while (!rest.isEmpty()) {
    const QString item = ReadNextQuotedItem(rest, u',', u'"');
    if (!item.isEmpty())
      list << item;
  }
  return list;
}

QString ListToCommaText(const QStringList &list) {
  QStringList parts;
  for (const QString &item : list)
    parts << QuoteIfContains(item, {u' ', u',', u'"'});
  return parts.join(u',');
}

QString CommaTextToText(const QString &s) {
  int count = 0;
  return CommaTextToLines(s, count);
}

// ---- Environment references ----

QString FindEnclosedItem(const QString &s, QChar ch, int &from) {
  const qsizetype start = s.indexOf(ch, qMax(from, 1) - 1);
  if (start < 0)
    return QString();
  const qsizetype end = s.indexOf(ch, start + 1);
  if (end < 0)
    return QString();
  // The 1-based position just behind the closing character, ready for the next call. When nothing
  // is found, from keeps its value.
  from = static_cast<int>(end + 2);
  return s.mid(start, end - start + 1);
}

QString ExpandEnvVar(const QString &s, const QString &item) {
  if (item.size() < 3 || !item.startsWith(u'%') || !item.endsWith(u'%'))
    return s;
  const QString name = item.mid(1, item.size() - 2);
  QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
  // Environment names are case-sensitive on Unix, so a name that fails as written is looked up
  // again ignoring case.
  if (value.isEmpty()) {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : env.keys()) {
      if (QString::compare(key, name, Qt::CaseInsensitive) == 0) {
        value = env.value(key);
        if (!value.isEmpty())
          break;
      }
    }
  }
  // An unknown or empty variable leaves its reference standing in the text.
  if (value.isEmpty())
    return s;
  QString out = s;
  return out.replace(item, value, Qt::CaseInsensitive);
}

QString ExpandEnvVars(const QString &s) {
  QString result = s;
  int from = 1;
  for (;;) {
    // Searches the original s, not result, so that from stays a valid position while the
    // replacements change the length of result.
    const QString item = FindEnclosedItem(s, u'%', from);
    if (item.isEmpty())
      break;
    result = ExpandEnvVar(result, item);
  }
  return result;
}

// ---- Formatting and count texts ----

bool TryFormatStr(const QString &fmt, const QVariantList &args, QString &result) {
  // One formatter serves the whole program: the one of the error-code unit.
  std::vector<TFormatArg> list;
  list.reserve(size_t(args.size()));
  for (const QVariant &v : args)
    list.emplace_back(v);
  result.clear();
  if (TryFormat(QLocale(), fmt, list, result))
    return true;
  // A failed format may have left part of its output behind.
  result.clear();
  return false;
}

// Gives a text in every case: a format that does not fit its arguments shows up behind the error
// words instead of stopping the caller.
QString SafeFormatStr(const QString &fmt, const QVariantList &args) {
  QString result;
  if (TryFormatStr(fmt, args, result))
    return result;
  return QCoreApplication::translate("StringUtils", "Format error: ") + fmt;
}

QString CountToText(const QString &zeroText, const QString &oneText, const QString &pluralFmt,
                    qint64 n, bool thousands) {
  if (n == 1)
    return oneText;
  // With an empty zeroText, zero goes through the plural format like other counts.
  if (n == 0 && !zeroText.isEmpty())
    return zeroText;
  QVariantList args;
  const QString fmt = ReplacePluralU(pluralFmt, n, thousands, args);
  return SafeFormatStr(fmt, args);
}

QString CountToTextStr(const QString &zeroText, const QString &oneFmt, const QString &pluralFmt,
                       qint64 n, const QVariant &arg, bool thousands) {
  // The format for one gets arg alone, while the plural format gets the count first and arg
  // second.
  if (n == 1)
    return SafeFormatStr(oneFmt, {arg});
  if (n == 0 && !zeroText.isEmpty())
    return zeroText;
  QVariantList args;
  const QString fmt = ReplacePluralU(pluralFmt, n, thousands, args);
  args.append(arg);
  return SafeFormatStr(fmt, args);
}

QString NumberWithNoun(const QString &singular, const QString &plural, qint64 n, bool thousands) {
  if (n == 1)
    return QStringLiteral("1 ") + singular;
  QString number = QString::number(n);
  // Numbers below 10000 stay ungrouped even with thousands set: "9999 files", but "12,000 files"
  // where the locale groups with commas.
  if (thousands && n >= 10000)
    number = GroupFromRight(number, ProgramGroupSeparator());
  return number + u' ' + plural;
}

// ---- Command-line options ----

bool MatchesOption(const QString &arg, const QString &keyword) {
  // An option may be shortened to any beginning of its keyword: "port" matches "portable". Only
  // arg is lowered, so keyword must be in lower case; an empty arg matches every keyword.
  const QString lower = arg.toLower();
  return keyword.left(lower.size()) == lower;
}

bool ReadOptionValue(QString &arg, const QString &keyword) {
  // Splits at the first colon, so the value may hold more of them. When the name does not match,
  // arg stays untouched and the next keyword can be tried.
  const qsizetype p = arg.indexOf(u':');
  if (p < 0 || !MatchesOption(arg.left(p), keyword))
    return false;
  arg.remove(0, p + 1);
  return true;
}

bool IsCmdOption(const QString &arg) {
  if (arg.size() < 2)
    return false;
  if (arg.at(0) == u'-')
    return arg != QStringLiteral("--");
  if (arg.at(0) != u'/')
    return false;
  // No option word holds a "/" or a ".": "/Daily.buj" is a task file.
  const qsizetype colon = arg.indexOf(u':');
  // Only the part before the colon is tested, so that a value may be a path: "/log:/tmp/a.txt" is
  // an option, "/tmp/a.txt" is not.
  const QString name = colon < 0 ? arg : arg.left(colon);
  return name.indexOf(u'/', 1) < 0 && !name.contains(u'.');
}

bool StripCmdOption(QString &arg) {
  if (!IsCmdOption(arg))
    return false;
  arg.remove(0, arg.startsWith(QStringLiteral("--")) ? 2 : 1);
  return true;
}

// ---- Sorting ----

void QuickSortRecords(void *base, int count, int recSize, const TRecordLess &less) {
  if (base == nullptr || count < 2 || recSize < 1)
    return;
  std::vector<char> pivot(static_cast<size_t>(recSize));
  std::vector<char> swapBuf(static_cast<size_t>(recSize));
  QuickSortRange(static_cast<char *>(base), 0, count - 1, recSize, less, pivot.data(),
                 swapBuf.data());
}

} // namespace kelbrin
