#pragma once
// Numbers as the suite shows them and reads them back: aligned, zero-padded and
// grouped integers, integers in hexadecimal, octal and binary (the number edit
// edits values in all four bases), floating values with a number of significant
// digits in engineering notation or with an SI prefix letter, and byte counts
// with "kB" / "KiB" units.
//
// Every function taking decSep uses it as the decimal separator; U+0000 stands
// for the program's one (the default QLocale's), which is never changed here.
// Nothing here raises except the three *StrToInt64 functions, which raise
// EConvertError by contract.

#include "foundation/KlExceptions.h"

#include <QChar>
#include <QFlags>
#include <QString>
#include <bitset>

namespace kelbrin {

// Base of a number text; the number edit picks its formatter and reader by it.
enum TNumMode : int { nmDecimal, nmHex, nmOctal, nmBin, nmZeroDec };

// A text that is not a number of the expected form.
class EConvertError : public EKlError {
public:
  using EKlError::EKlError;
};

// ---- Integers to text ----

// width 0: plain decimal. Else right-aligned in abs(width) characters (a longer
// number is not cut); a negative width also puts the thousands separator of the
// program between the digit groups of three.
QString IntToStrAligned(qint64 n, int width);
// Decimal with leading zeros up to digits digits; a minus sign goes in front.
QString IntToStrZero(qint64 n, int digits);
// ch inserted every group characters counted from the right end, never in front
// of the first character; group <= 0 gives s.
QString InsertDigitGroups(const QString &s, int group, QChar ch);
// Upper-case hexadecimal of n with at least digits digits, a blank every group digits.
QString IntToHexGroups(quint32 n, int digits, int group);
// IntToStrZero (zeroPad) or IntToStrAligned with digits, then a blank every group
// digits; a sign and padding blanks stay outside the groups.
QString IntToDecGroups(qint64 n, int digits, int group, bool zeroPad);
// Octal / binary digits of n with at least digits digits, a blank every group digits.
QString IntToOctGroups(quint32 n, int digits, int group);
QString IntToBinGroups(quint32 n, int digits, int group);

// The raw bits of a set of up to 16 elements as a number.
template <typename E> quint16 SetToWord(QFlags<E> set) {
  return static_cast<quint16>(set.toInt());
}
template <size_t N> quint16 SetToWord(const std::bitset<N> &set) {
  static_assert(N <= 16, "a set of up to 16 elements");
  return static_cast<quint16>(set.to_ulong());
}

// ---- Text to integers ----
// An optional "-" at the very start, then the optional prefix of the base ("$",
// "%", "!"); after them all blanks are removed wherever they stand. v is 0 when
// the result is False.

// Hexadecimal digits of either case, at most 64 bits ("$FFFFFFFFFFFFFFFF" is -1).
[[nodiscard]] bool TryHexStrToInt64(const QString &s, qint64 &v);
// Digits "0" to "7"; more than 64 bits wrap around. Nothing after sign and prefix gives 0.
[[nodiscard]] bool TryOctStrToInt64(const QString &s, qint64 &v);
// Digits "0" and "1"; more than 64 bits wrap around. Nothing after sign and prefix gives 0.
[[nodiscard]] bool TryBinStrToInt64(const QString &s, qint64 &v);
// The Try functions; raise EConvertError ("%s is not a valid hex value", ...) on failure.
qint64 HexStrToInt64(const QString &s);
qint64 OctStrToInt64(const QString &s);
qint64 BinStrToInt64(const QString &s);

// ---- Floating values ----

// x with digits significant digits (2 to 8) and an exponent in steps of three
// ("1.23E3", "4.70E-3"; none for values from 0.1 to below 999). digits 1: x
// rounded to an integer; digits 0: four digits without trailing zeros.
// Magnitudes above 1e15 keep the steps of three beyond the prefix range
// ("1.00E18"); magnitudes below 1e-15 show as zero; NaN and infinities as
// "NAN", "INF", "-INF".
QString FloatToEngStr(double x, int digits, QChar decSep = QChar());
// As FloatToEngStr, but with sep and an SI prefix letter ("f" ... "T") in place
// of the exponent ("1.23 k", "4.70 m"); a sep of U+0000 puts nothing between.
// Magnitudes above 1e15 have no letter and are written as FloatToEngStr does.
QString FloatToPrefixStr(double x, int digits, QChar sep = QChar(u' '), QChar decSep = QChar());
// Reads a number with an optional SI prefix letter at its end ("1.5k", "3 M",
// "10µ"; exact case: "m" milli, "M" mega); an empty text is 0. v is 0 on failure.
[[nodiscard]] bool TryStrToPrefixedFloat(const QString &s, double &v, QChar decSep = QChar());

// Formats of FormatNumFloat: the general, exponent, fixed, number (fixed with
// digit groups) and currency (as number) forms, and the two forms above.
enum TNumFloatFormat : int {
  ffGeneral,
  ffExponent,
  ffFixed,
  ffNumber,
  ffCurrency,
  ffNormalized,
  ffPrefix
};
// x in format with the program's decimal separator. ffGeneral: the shortest
// text of precision significant digits; ffExponent: precision significant
// digits and an exponent of at least digits digits ("1.50E+003"); ffFixed,
// ffNumber, ffCurrency: digits decimals, or the exponent form when the
// integer part needs more than precision digits; ffNormalized and ffPrefix:
// FloatToEngStr and FloatToPrefixStr with digits significant digits.
QString FormatNumFloat(double x, TNumFloatFormat format, int precision, int digits);

// ---- Byte sizes ----

// size below one unit: "999 B"; else the value in kB/MB/GB (decimal, steps of
// 1000) or KiB/MiB/GiB (steps of 1024) with 2, 1 or 0 decimals as it grows (GB
// always 2); with wholeIfNear, a value within 0.01 (or 0.1) of a whole number
// drops its decimals.
QString ByteSizeToStr(qint64 size, bool decimal = false, bool wholeIfNear = false,
                      QChar decSep = QChar());
// Reads a size: a number, an optional prefix K, M, G or T (either case), an
// optional "i" for powers of 1024 (else 1000) and an optional "B" ("1.5 G",
// "100 MiB", "64"); an empty text is 0. False (size 0) for anything else,
// including values beyond 64 bits.
[[nodiscard]] bool TryStrToByteSize(const QString &s, qint64 &size, QChar decSep = QChar());

} // namespace kelbrin
