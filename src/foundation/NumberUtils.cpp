/*
 * Converts integers, floating values and byte sizes to display text and reads such text back. The
 * floating formats share EngineeringText, which picks a power of ten in steps of three and leaves
 * the digits to SignificantText; the callers then add an exponent or a prefix letter. The radix
 * readers share ReadRadix and differ only in its flags, while the floating and byte size readers
 * strip their suffix first and pass the rest to ReadFloat. The prefix letters, the thresholds and
 * the formula 3p - 18 describe one table and have to change together.
 */
#include "foundation/NumberUtils.h"

#include "foundation/StringUtils.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kelbrin {

namespace {

// SI prefix letters of the indexes 1 to 10; index p stands for 10^(3p - 18).
const QString &PrefixLetters() {
  // The blank at index 6 keeps the place of "no prefix", so a letter's position plus one is its
  // prefix index: "k" stands at position 6, giving index 7 and 10^3.
  static const QString letters = QStringLiteral("fpn\u00B5m kMGT");
  return letters;
}
constexpr int NoPrefix = 6;

// Prefix index p of a magnitude: 1 plus one for each threshold it reaches.
constexpr double PrefixThresholds[] = {9.99e-14, 9.99e-11, 9.99e-8, 9.99e-5, 0.0999,
                                       999,      999000,   9.99e8,  9.99e11};

QString DecimalSeparator(QChar decSep) {
  return decSep.isNull() ? QLocale().decimalPoint() : QString(decSep);
}

// 10^k for k >= 0; exact up to 10^22.
double Pow10(int k) {
  double r = 1;
  for (int i = 0; i < k; ++i)
    r *= 10;
  return r;
}

// x * 10^k without the rounding error of an inexact negative power.
double Scale10(double x, int k) {
  // 10^-3 has no exact double but 10^3 has, so dividing by the positive power rounds only once.
  return k >= 0 ? x * Pow10(k) : x / Pow10(-k);
}

QString NonFiniteText(double x) {
  if (std::isnan(x))
    return QStringLiteral("NAN");
  return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString RoundedIntegerText(double x) {
  const double r = std::nearbyint(x);
  // The comparison also catches negative zero, so -0.3 gives "0" and not "-0". Ties go to the even
  // neighbour in the default rounding mode: 2.5 gives "2".
  return r == 0 ? QStringLiteral("0") : QString::number(r, 'f', 0);
}

int PrefixIndex(double a) {
  // Zero and magnitudes too small for the table get no prefix, so they come out as a plain zero
  // without an exponent.
  if (a < 1e-15 || a > 1e15)
    return NoPrefix;
  int p = 1;
  for (double t : PrefixThresholds)
    if (a >= t)
      ++p;
  return p;
}

// m (below 10^4 in magnitude) with `digits` significant digits. The count of
// digits before the separator is taken from the rounded value, so a value that
// rounds up to the next power of ten ("0.99996" -> "1.00") and a value below
// 0.1 ("0.0999" -> "0.09990") keep their magnitude.
QString SignificantText(double m, int digits, const QString &decSep) {
  const double a = std::fabs(m);
  int e = 0; // digits before the decimal separator
  // For 12.3 the loop ends with e = 2. With three digits sig becomes 123, and the separator goes
  // in at position 2: "12.3".
  while (e < 30 && a >= Pow10(e))
    ++e;
  double sig = std::nearbyint(Scale10(a, digits - e));
  // Rounding has produced one digit too many: 0.99996 with three digits gives 1000, which becomes
  // 100 with e = 1, so the text is "1.00".
  if (sig >= Pow10(digits)) {
    sig /= 10;
    ++e;
  }
  // The sign is dropped here too, so a tiny negative value does not show as a negative zero.
  if (sig == 0)
    return QStringLiteral("0") + decSep + QString(digits, u'0');
  QString t = QString::number(sig, 'f', 0);
  // A value below 0.1 has fewer digits in sig than asked for; the leading zeros put them back in
  // their decimal places.
  if (e == 0)
    t = QStringLiteral("0") + decSep + t.rightJustified(digits, u'0');
  else if (e < digits)
    t.insert(e, decSep);
  else
    t += QString(e - digits, u'0');
  // When more digits stand before the separator than are significant, zeros fill the rest: 123
  // with two digits has become "12" and then "120".
  if (m < 0)
    t.prepend(u'-');
  return t;
}

// Text and Exponent belong together: the value is Text times 10^Exponent. InPrefixRange is false
// when no prefix letter exists for the exponent.
struct TEngText {
  QString Text;
  int Exponent = 0; // power of ten of the text, a multiple of three
  bool InPrefixRange = true;
};

// The common worker of the engineering and prefix formats.
TEngText EngineeringText(double x, int digits, const QString &decSep) {
  // Both callers handle a digits of 1 themselves; other values outside the range are moved to its
  // nearest end.
  digits = qBound(2, digits, 8);
  const double a = std::fabs(x);
  TEngText r;
  if (a > 1e15) {
    // Beyond the prefix table the exponent keeps its steps of three. The
    // correctly rounded decimal digits come from the 'e' format, so no power of
    // ten has to be divided out.
    const QString e = QString::number(a, 'e', digits - 1);
    const qsizetype ePos = e.indexOf(u'e');
    const QString mant = e.left(ePos).remove(u'.');
    const int exp10 = e.mid(ePos + 1).toInt();
    r.Exponent = 3 * (exp10 / 3); // exp10 > 15 here, so this is the floor
    const int intDigits = exp10 - r.Exponent + 1;
    QString t = mant;
    if (intDigits < digits)
      t.insert(intDigits, decSep);
    else
      t += QString(intDigits - digits, u'0');
    r.Text = x < 0 ? u'-' + t : t;
    r.InPrefixRange = false;
    return r;
  }
  const int p = PrefixIndex(a);
  // The scaling here and the exponent below must cancel out: 1500 has p = 7, so it is divided by
  // 10^3 and reported with exponent 3.
  r.Text = SignificantText(Scale10(x, 18 - 3 * p), digits, decSep);
  r.Exponent = 3 * p - 18;
  return r;
}

QString StripTrailingZeros(QString t, const QString &decSep) {
  // Without a separator the zeros at the end belong to the integer part, and removing them would
  // turn "120" into "12".
  if (decSep.isEmpty() || !t.contains(decSep))
    return t;
  while (t.endsWith(u'0'))
    t.chop(1);
  if (t.endsWith(decSep))
    t.chop(decSep.size());
  return t;
}

bool IsBlankOrControl(QChar ch) {
  return ch.unicode() <= 0x20;
}

// Control characters such as tabs and line ends go as well as blanks; a no-break space (U+00A0)
// stays and makes the number readers refuse the text.
QString TrimBlanks(const QString &s) {
  qsizetype b = 0;
  qsizetype e = s.size();
  while (b < e && IsBlankOrControl(s.at(b)))
    ++b;
  while (e > b && IsBlankOrControl(s.at(e - 1)))
    --e;
  return s.mid(b, e - b);
}

// The program's float reader: blanks around, an optional sign, digits with the
// decimal separator decSep, an optional exponent. No thousands separators, no
// infinities; a value beyond the range of a double is refused.
bool ReadFloat(const QString &s, const QString &decSep, double &v) {
  v = 0;
  const QString t = TrimBlanks(s);
  QByteArray ascii;
  qsizetype i = 0;
  const qsizetype n = t.size();
  if (i < n && (t.at(i) == u'+' || t.at(i) == u'-'))
    ascii += static_cast<char>(t.at(i++).unicode());
  int mantDigits = 0;
  while (i < n && IsDigitChar(t.at(i))) {
    ascii += static_cast<char>(t.at(i++).unicode());
    ++mantDigits;
  }
  if (!decSep.isEmpty() && t.mid(i, decSep.size()) == decSep) {
    ascii += '.';
    i += decSep.size();
    while (i < n && IsDigitChar(t.at(i))) {
      ascii += static_cast<char>(t.at(i++).unicode());
      ++mantDigits;
    }
  }
  // One digit on either side of the separator is enough, so ".5" and "5." are read while a lone
  // separator is refused.
  if (mantDigits == 0)
    return false;
  if (i < n && (t.at(i) == u'e' || t.at(i) == u'E')) {
    ascii += 'e';
    ++i;
    if (i < n && (t.at(i) == u'+' || t.at(i) == u'-'))
      ascii += static_cast<char>(t.at(i++).unicode());
    int expDigits = 0;
    while (i < n && IsDigitChar(t.at(i))) {
      ascii += static_cast<char>(t.at(i++).unicode());
      ++expDigits;
    }
    if (expDigits == 0)
      return false;
  }
  // Anything left over makes the whole text invalid, so "12x" is not read as 12.
  if (i != n)
    return false;
  bool ok = false;
  const double d = ascii.toDouble(&ok);
  if (!ok || !std::isfinite(d))
    return false;
  v = d;
  return true;
}

QString Translated(const char *text) {
  // The context must stay the same as in the QT_TRANSLATE_NOOP marks below, or the translated
  // messages are not found.
  return QCoreApplication::translate("NumberUtils", text);
}

// Digits of n in base radix (2, 8 or 16), at least `digits` of them.
QString RadixDigits(quint32 n, int radix, int digits) {
  QString t = QString::number(n, radix).toUpper();
  // MaxPadWidth limits the padding only; a number with more digits is written in full.
  digits = qMin(digits, MaxPadWidth);
  if (t.size() < digits)
    t.prepend(QString(digits - t.size(), u'0'));
  return t;
}

// Reads sign, prefix and digits of base radix as the Try functions describe.
// checkOverflow: refuse values beyond 64 bits (else they wrap); emptyIsZero: a
// text with nothing after sign and prefix reads as 0.
bool ReadRadix(const QString &s, QChar prefix, int radix, bool checkOverflow, bool emptyIsZero,
               qint64 &v) {
  v = 0;
  if (s.isEmpty())
    return false;
  qsizetype i = 0;
  // Sign and prefix are looked for before blanks are removed, so a blank in front of the minus
  // sign makes the text invalid.
  const bool neg = s.at(0) == u'-';
  if (neg)
    ++i;
  if (i < s.size() && s.at(i) == prefix)
    ++i;
  const QString digits = RemoveBlanks(s.mid(i));
  // v is already 0 here. A wholly empty text was refused above, whatever emptyIsZero says.
  if (digits.isEmpty()) {
    if (!emptyIsZero)
      return false;
    return true;
  }
  quint64 acc = 0;
  for (QChar ch : digits) {
    int d = -1;
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    if (d < 0 || d >= radix)
      return false;
    // The limit is rearranged so that the test itself cannot overflow: acc * radix + d fits
    // exactly when acc is not above (max - d) / radix.
    if (checkOverflow && acc > (std::numeric_limits<quint64>::max() - d) / quint64(radix))
      return false;
    acc = acc * quint64(radix) + quint64(d);
  }
  // The negation is done in unsigned arithmetic, where it wraps. The bits are then taken as
  // signed, so sixteen "F" digits give -1, and with a minus sign 1.
  v = static_cast<qint64>(neg ? 0 - acc : acc);
  return true;
}

// The message is translated only when it is needed; its "%s" takes the text that could not be
// read.
qint64 ConvertOrRaise(bool ok, qint64 v, const char *message, const QString &s) {
  if (!ok)
    throw EConvertError(SafeFormatStr(Translated(message), {s}));
  return v;
}

} // namespace

// ---- Integers to text ----

QString IntToStrAligned(qint64 n, int width) {
  if (width == 0)
    return QString::number(n);
  // The width is widened before its sign is dropped, because the smallest int has no positive
  // counterpart in int.
  const qint64 w = qMin<qint64>(std::llabs(static_cast<long long>(width)), MaxPadWidth);
  QString t;
  if (width < 0) {
    // Negating as unsigned also gives the right magnitude for the smallest qint64, which has no
    // positive counterpart.
    const quint64 mag = n < 0 ? 0 - static_cast<quint64>(n) : static_cast<quint64>(n);
    const QString group = QLocale().groupSeparator();
    const QString digits = QString::number(mag);
    for (qsizetype i = 0; i < digits.size(); ++i) {
      // Groups are counted from the right end: in "1234567" separators go in where six and three
      // digits remain. They count towards the width, as does the sign.
      if (i > 0 && (digits.size() - i) % 3 == 0)
        t += group;
      t += digits.at(i);
    }
    if (n < 0)
      t.prepend(u'-');
  } else {
    t = QString::number(n);
  }
  return t.size() < w ? t.rightJustified(w, u' ') : t;
}

QString IntToStrZero(qint64 n, int digits) {
  const quint64 mag = n < 0 ? 0 - static_cast<quint64>(n) : static_cast<quint64>(n);
  QString t = QString::number(mag);
  digits = qMin(digits, MaxPadWidth);
  // The sign is not counted, so -5 with three digits gives "-005".
  if (t.size() < digits)
    t.prepend(QString(digits - t.size(), u'0'));
  return n < 0 ? u'-' + t : t;
}

QString InsertDigitGroups(const QString &s, int group, QChar ch) {
  if (group <= 0)
    return s;
  QString out;
  const qsizetype n = s.size();
  for (qsizetype i = 0; i < n; ++i) {
    // With groups of two, "12345" becomes "1 23 45"; only the leftmost group can be short.
    if (i > 0 && (n - i) % group == 0)
      out += ch;
    out += s.at(i);
  }
  return out;
}

QString IntToHexGroups(quint32 n, int digits, int group) {
  return InsertDigitGroups(RadixDigits(n, 16, digits), group, u' ');
}

QString IntToDecGroups(qint64 n, int digits, int group, bool zeroPad) {
  // A negative digits without zeroPad makes IntToStrAligned put in thousands separators, which the
  // loop below detects. The blanks added here come on top of the aligned width.
  const QString t = zeroPad ? IntToStrZero(n, digits) : IntToStrAligned(n, digits);
  // Padding blanks and the sign stay in front of the groups ("-1 234", not "- 1 234").
  qsizetype start = 0;
  while (start < t.size() && (t.at(start) == u' ' || t.at(start) == u'-'))
    ++start;
  const QString body = t.mid(start);
  for (QChar ch : body)
    if (!IsDigitChar(ch))
      return t; // already grouped by the thousands separator
  return t.left(start) + InsertDigitGroups(body, group, u' ');
}

QString IntToOctGroups(quint32 n, int digits, int group) {
  return InsertDigitGroups(RadixDigits(n, 8, digits), group, u' ');
}

QString IntToBinGroups(quint32 n, int digits, int group) {
  return InsertDigitGroups(RadixDigits(n, 2, digits), group, u' ');
}

// ---- Text to integers ----

bool TryHexStrToInt64(const QString &s, qint64 &v) {
  // The flags make the hexadecimal reader strict: overflow and a missing number are both refused.
  // The octal and binary readers wrap on overflow and read a bare sign or prefix as 0.
  return ReadRadix(s, u'$', 16, true, false, v);
}

bool TryOctStrToInt64(const QString &s, qint64 &v) {
  return ReadRadix(s, u'%', 8, false, true, v);
}

bool TryBinStrToInt64(const QString &s, qint64 &v) {
  return ReadRadix(s, u'!', 2, false, true, v);
}

qint64 HexStrToInt64(const QString &s) {
  qint64 v = 0;
  const bool ok = TryHexStrToInt64(s, v);
  return ConvertOrRaise(ok, v, QT_TRANSLATE_NOOP("NumberUtils", "%s is not a valid hex value"), s);
}

qint64 OctStrToInt64(const QString &s) {
  qint64 v = 0;
  const bool ok = TryOctStrToInt64(s, v);
  return ConvertOrRaise(ok, v, QT_TRANSLATE_NOOP("NumberUtils", "%s is not a valid octal value"),
                        s);
}

qint64 BinStrToInt64(const QString &s) {
  qint64 v = 0;
  const bool ok = TryBinStrToInt64(s, v);
  return ConvertOrRaise(ok, v, QT_TRANSLATE_NOOP("NumberUtils", "%s is not a valid binary value"),
                        s);
}

// ---- Floating values ----

QString FloatToEngStr(double x, int digits, QChar decSep) {
  if (!std::isfinite(x))
    return NonFiniteText(x);
  if (digits == 1)
    return RoundedIntegerText(x);
  const QString sep = DecimalSeparator(decSep);
  // With digits 0, 1500 is first written as "1.500" and then stripped to "1.5", giving "1.5E3".
  // Stripping comes before the exponent is added, as it looks for zeros at the end of the text.
  const TEngText eng = EngineeringText(x, digits == 0 ? 4 : digits, sep);
  const QString text = digits == 0 ? StripTrailingZeros(eng.Text, sep) : eng.Text;
  if (eng.Exponent == 0)
    return text;
  return text + u'E' + QString::number(eng.Exponent);
}

QString FloatToPrefixStr(double x, int digits, QChar sep, QChar decSep) {
  if (!std::isfinite(x))
    return NonFiniteText(x);
  if (digits == 1)
    return RoundedIntegerText(x);
  const TEngText eng = EngineeringText(x, digits, DecimalSeparator(decSep));
  // This must come before the letter lookup: an exponent above 12 would index past the end of the
  // letters.
  if (!eng.InPrefixRange)
    return eng.Text + u'E' + QString::number(eng.Exponent);
  if (eng.Exponent == 0)
    return eng.Text;
  // Undoes the formula of EngineeringText: exponent 3 gives p = 7, and the letter at position 6 is
  // "k".
  const int p = (eng.Exponent + 18) / 3;
  return eng.Text + (sep.isNull() ? QString() : QString(sep)) + PrefixLetters().at(p - 1);
}

QString FormatNumFloat(double x, TNumFloatFormat format, int precision, int digits) {
  if (!std::isfinite(x))
    return NonFiniteText(x);
  // One significant digit is the least, since the exponent form asks for precision - 1 decimals.
  precision = std::clamp(precision, 1, 18);
  digits = std::max(digits, 0);
  const QString sep = DecimalSeparator(QChar());
  switch (format) {
  case ffNormalized:
    return FloatToEngStr(x, digits);
  case ffPrefix:
    return FloatToPrefixStr(x, digits);
  case ffGeneral:
    return QString::number(x, 'g', precision).replace(u'.', sep);
  default:
    break;
  }
  const double magnitude = std::fabs(x);
  // floor(log10) + 1 is the number of digits before the point, so 1234567 with precision 3 changes
  // to the exponent form. Testing for magnitude >= 1 first keeps zero away from the logarithm.
  if (format == ffExponent ||
      (magnitude >= 1 && std::floor(std::log10(magnitude)) + 1 > precision)) {
    const QString text = QString::number(x, 'E', precision - 1);
    const qsizetype e = text.indexOf(u'E');
    // Skips the "E" and its sign, which is added again below. Leading zeros are then removed or
    // added to reach minDigits: "03" becomes "003" for ffExponent with digits 3, and "06" becomes
    // "6" in the fallback from a fixed form.
    QString exponent = text.mid(e + 2);
    const int minDigits = format == ffExponent ? std::min(digits, 4) : 1;
    while (exponent.size() > minDigits && exponent.startsWith(u'0'))
      exponent.remove(0, 1);
    while (exponent.size() < minDigits)
      exponent.prepend(u'0');
    return QString(text.left(e)).replace(u'.', sep) + u'E' + text.at(e + 1) + exponent;
  }
  QString text = QString::number(x, 'f', std::min(digits, 18));
  if (format == ffNumber || format == ffCurrency) {
    const qsizetype point = text.indexOf(u'.');
    const qsizetype sign = text.startsWith(u'-') ? 1 : 0;
    QString whole = text.mid(sign, (point < 0 ? text.size() : point) - sign);
    whole = InsertDigitGroups(whole, 3, QLocale().groupSeparator().at(0));
    text = text.left(sign) + whole + (point < 0 ? QString() : text.mid(point));
  }
  return text.replace(u'.', sep);
}

bool TryStrToPrefixedFloat(const QString &s, double &v, QChar decSep) {
  v = 0;
  QString t = TrimBlanks(s);
  if (t.isEmpty())
    return true;
  int p = NoPrefix;
  const QChar last = t.back();
  if (!IsDigitChar(last)) {
    const qsizetype idx = PrefixLetters().indexOf(last);
    if (idx < 0 || last == u' ')
      return false;
    // For "1.5k" the letter is at position 6, so p = 7 and the value is scaled by 10^3 to 1500.
    // Blanks between number and letter are trimmed by ReadFloat.
    p = static_cast<int>(idx) + 1;
    t.chop(1);
  }
  double value = 0;
  if (!ReadFloat(t, DecimalSeparator(decSep), value))
    return false;
  value = Scale10(value, 3 * p - 18);
  // The prefix can push a readable number out of range: "1e300T" would be 1e312.
  if (!std::isfinite(value))
    return false;
  v = value;
  return true;
}

// ---- Byte sizes ----

QString ByteSizeToStr(qint64 size, bool decimal, bool wholeIfNear, QChar decSep) {
  static const char *const units[2][3] = {{"KiB", "MiB", "GiB"}, {"kB", "MB", "GB"}};
  const qint64 base = decimal ? 1000 : 1024;
  // Negative sizes also end here and are written in bytes, however large they are.
  if (size < base)
    return QString::number(size) + QStringLiteral(" B");
  double c = static_cast<double>(size) / base;
  int unit = 0;
  if (c >= base) {
    c /= base;
    unit = 1;
    if (c >= base) {
      c /= base;
      unit = 2;
    }
  }
  int decimals = 2;
  // The decimals shrink as the value grows: 1536 gives "1.50 KiB", and 15360 gives "15.0 KiB". The
  // largest unit keeps two, since its values have no higher unit to move to.
  if (unit < 2)
    decimals = c < 10 ? 2 : (c < 100 ? 1 : 0);
  if (wholeIfNear && decimals > 0) {
    // The limit is one step of the last decimal shown: 2050 bytes are about 2.002 KiB and become
    // "2 KiB".
    const double limit = decimals == 2 ? 0.01 : 0.1;
    if (std::fabs(c - std::nearbyint(c)) < limit)
      decimals = 0;
  }
  QString number = QString::number(c, 'f', decimals);
  number.replace(u'.', DecimalSeparator(decSep));
  return number + u' ' + QLatin1String(units[decimal ? 1 : 0][unit]);
}

bool TryStrToByteSize(const QString &s, qint64 &size, QChar decSep) {
  size = 0;
  QString t = TrimBlanks(s);
  if (t.isEmpty())
    t = QStringLiteral("0");
  // The suffix is taken off from the right, first "B", then "i", then the prefix letter. "100 MiB"
  // leaves "100 M" with base 1024, and so 100 * 1024^2 = 104857600.
  if (t.endsWith(u'B') || t.endsWith(u'b'))
    t.chop(1);
  double base = 1000;
  if (t.endsWith(u'I') || t.endsWith(u'i')) {
    t.chop(1);
    base = 1024;
  }
  t = TrimBlanks(t);
  // Only a wholly empty text reads as 0; a unit without a number, such as "B", is refused.
  if (t.isEmpty())
    return false;
  QChar last = t.back();
  // Either case is accepted because sizes have no milli: "m" means mega here, unlike in
  // TryStrToPrefixedFloat.
  if (last >= u'a' && last <= u'z')
    last = QChar(last.unicode() - (u'a' - u'A'));
  if (last < u'0')
    return false;
  double factor = 1;
  QString number = t;
  if (!IsDigitChar(last)) {
    const qsizetype k = QStringLiteral("KMGT").indexOf(last);
    if (k < 0)
      return false;
    factor = std::pow(base, static_cast<double>(k + 1));
    const qsizetype blank = t.indexOf(u' ');
    number = blank >= 0 ? t.left(blank) : t.chopped(1);
  }
  double value = 0;
  if (!ReadFloat(number, DecimalSeparator(decSep), value))
    return false;
  // Fractions of a byte are rounded before the range test, which must precede the cast: converting
  // a double that does not fit into qint64 is undefined.
  const double bytes = std::nearbyint(value * factor);
  // 2^63 is exact as a double; anything from it on does not fit.
  if (!(bytes >= -9223372036854775808.0 && bytes < 9223372036854775808.0))
    return false;
  size = static_cast<qint64>(bytes);
  return true;
}

} // namespace kelbrin
