/*
 * Checks number formatting and parsing in both directions: integers in several bases, floats with
 * exponents or unit prefixes, and byte sizes. The tests are mostly tables run by a loop. In the
 * formatting tables the calls under test usually sit in the rows themselves and run while the
 * table is built, so the locale guard has to stand before the table. The parsing tables hold
 * inputs, and their loops also check the value left behind by a failed read.
 */
#include "foundation/NumberUtils.h"
#include "common/TestSupport.h"
#include "foundation/StringUtils.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace kelbrin;

namespace {

using test::TLocaleGuard;

const QLocale English(QLocale::English, QLocale::UnitedStates);

} // namespace

TEST(NumberUtilsIntegers, AlignedAndZeroPadded) {
  TLocaleGuard locale(English);
  // A positive width pads with blanks; a negative one also adds separators and pads to its
  // absolute value, so -8 turns 1234 into three blanks and 1,234. Zero padding counts digits and
  // leaves out the sign: -7 with 3 gives -007. Groups are formed from the right, which leaves the
  // short one in front, as in 37 777 777 777. The LLONG_MIN rows matter because its positive
  // counterpart doesn't fit into 64 bits.
  struct Row {
    QString Got;
    const char *Expected;
  } rows[] = {
      {IntToStrAligned(42, 5), "   42"},
      {IntToStrAligned(42, 0), "42"},
      {IntToStrAligned(42, 1), "42"},
      {IntToStrAligned(123456, 2), "123456"},
      {IntToStrAligned(1234567, -1), "1,234,567"},
      // The separators go between digits only, never after a sign or a padding blank.
      {IntToStrAligned(-123456, -1), "-123,456"},
      {IntToStrAligned(1234, -8), "   1,234"},
      {IntToStrAligned(LLONG_MIN, -1), "-9,223,372,036,854,775,808"},
      {IntToStrZero(7, 3), "007"},
      {IntToStrZero(-7, 3), "-007"},
      {IntToStrZero(1234, 2), "1234"},
      {IntToStrZero(LLONG_MIN, 0), "-9223372036854775808"},
      {IntToHexGroups(48879, 8, 4), "0000 BEEF"},
      {IntToHexGroups(0xFFFFFFFFu, 0, 0), "FFFFFFFF"},
      {IntToBinGroups(5, 8, 4), "0000 0101"},
      {IntToOctGroups(8, 4, 0), "0010"},
      {IntToOctGroups(0xFFFFFFFFu, 0, 3), "37 777 777 777"},
      {IntToDecGroups(1234567, 0, 3, false), "1 234 567"},
      {IntToDecGroups(-123, 0, 3, false), "-123"},
      {IntToDecGroups(-123456, 0, 3, false), "-123 456"},
      {IntToDecGroups(-5, 4, 3, true), "-0 005"},
      {IntToDecGroups(42, 6, 2, false), "    42"},
      {InsertDigitGroups(QStringLiteral("abcd"), 2, u'_'), "ab_cd"},
      {InsertDigitGroups(QStringLiteral("abc"), 3, u'_'), "abc"},
      {InsertDigitGroups(QStringLiteral("abc"), 0, u'_'), "abc"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    // The rows keep results and not inputs, so the index is what leads from a failure to its row.
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].Got, QString::fromUtf8(rows[i].Expected));
  }
  // Huge widths are cut, not allocated.
  EXPECT_EQ(IntToStrAligned(1, INT_MIN).size(), MaxPadWidth);
  EXPECT_EQ(IntToStrZero(1, INT_MAX).size(), MaxPadWidth);
  EXPECT_EQ(IntToHexGroups(1, INT_MAX, 0).size(), MaxPadWidth);
}

TEST(NumberUtilsIntegers, ReadsHexOctalAndBinary) {
  using TryFn = bool (*)(const QString &, qint64 &);
  // A minus comes before the base mark ($ hex, % octal, ! binary), and blanks may stand between
  // digits but not between sign and mark. A lone $ fails, whereas a lone % or ! reads as 0.
  // Sixteen hex digits fill all 64 bits, so FFFFFFFFFFFFFFFF is -1, and a seventeenth fails.
  // Binary input drops the excess high bits instead.
  struct Row {
    TryFn Fn;
    const char *In;
    bool Ok;
    qint64 Value;
  } rows[] = {
      {TryHexStrToInt64, "-$1F", true, -31},
      {TryHexStrToInt64, "1 F", true, 31},
      {TryHexStrToInt64, "$beef", true, 0xBEEF},
      {TryHexStrToInt64, "FFFFFFFFFFFFFFFF", true, -1},
      {TryHexStrToInt64, "-$8000000000000000", true, LLONG_MIN},
      {TryHexStrToInt64, "1FFFFFFFFFFFFFFFF", false, 0},
      {TryHexStrToInt64, "$", false, 0},
      {TryHexStrToInt64, "", false, 0},
      {TryHexStrToInt64, "G", false, 0},
      {TryHexStrToInt64, "- $1", false, 0},
      {TryOctStrToInt64, "8", false, 0},
      {TryOctStrToInt64, "%", true, 0},
      {TryOctStrToInt64, "-%17", true, -15},
      {TryOctStrToInt64, "7 7", true, 63},
      {TryOctStrToInt64, "", false, 0},
      {TryBinStrToInt64, "!101", true, 5},
      {TryBinStrToInt64, "-!1 0", true, -2},
      {TryBinStrToInt64, "!", true, 0},
      {TryBinStrToInt64, "2", false, 0},
      // More than 64 bits wrap around instead of failing.
      {TryBinStrToInt64,
       "1"
       "0000000000000000000000000000000000000000000000000000000000000001",
       true, 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.In);
    // 99 is in none of the rows, so the check shows that a failed read sets the value to 0 and
    // doesn't leave it as it was.
    qint64 v = 99;
    EXPECT_EQ(r.Fn(QString::fromUtf8(r.In), v), r.Ok);
    EXPECT_EQ(v, r.Value);
  }
  EXPECT_EQ(HexStrToInt64(QStringLiteral("$10")), 16);
  EXPECT_EQ(OctStrToInt64(QStringLiteral("10")), 8);
  EXPECT_EQ(BinStrToInt64(QStringLiteral("10")), 2);
  // Caught by hand because the message, which quotes the input, is checked as well as the type.
  try {
    (void)HexStrToInt64(QStringLiteral("xyz"));
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("xyz is not a valid hex value"));
  }
  EXPECT_THROW((void)OctStrToInt64(QStringLiteral("9")), EConvertError);
  EXPECT_THROW((void)BinStrToInt64(QStringLiteral("%1")), EConvertError);
}

TEST(NumberUtilsIntegers, SetToWordGivesTheRawBits) {
  enum TFlag { fA = 0x1, fB = 0x2, fHigh = 0x8000 };
  // 0x8000 is the top bit of a 16-bit word; it must arrive as 0x8001 and not as a negative number.
  EXPECT_EQ(SetToWord(QFlags<TFlag>(fA) | fHigh), 0x8001);
  EXPECT_EQ(SetToWord(std::bitset<16>(0x0102)), 0x0102);
}

TEST(NumberUtilsFloat, EngineeringAndPrefixTexts) {
  TLocaleGuard locale(English);
  // The second argument counts significant digits, and exponents move in steps of three: 0.0047
  // with 3 digits is 4.70E-3. With 0 digits just the needed ones appear, so 1500 gives 1.5E3, and
  // large requests are cut, as 99 yields eight digits. Rounding can carry into the next power of
  // ten: 0.99996 becomes 1.00. Prefix texts replace the exponent by a letter and fall back to it
  // when no letter fits, as 2e18 does.
  struct Row {
    QString Got;
    const char *Expected;
  } rows[] = {
      {FloatToEngStr(0, 0), "0"},
      {FloatToEngStr(0, 3), "0.000"},
      {FloatToEngStr(-2500000, 3), "-2.50E6"},
      {FloatToEngStr(0.5, 3), "0.500"},
      {FloatToEngStr(1234.5, 3), "1.23E3"},
      {FloatToEngStr(0.0047, 3), "4.70E-3"},
      {FloatToEngStr(1500, 0), "1.5E3"},
      {FloatToEngStr(2, 0), "2"},
      {FloatToEngStr(1234.5, 1), "1234"}, // halves to even
      {FloatToEngStr(-0.4, 1), "0"},
      {FloatToEngStr(123.4, 2), "120"},
      {FloatToEngStr(4.7e-15, 3), "4.70E-15"},
      {FloatToEngStr(1e-20, 3), "0.000"},
      {FloatToEngStr(1234.5, 3, u','), "1,23E3"},
      {FloatToEngStr(1234.5, 99), "1.2345000E3"},
      // Values that round up to the next power of ten, and values below 0.1, keep
      // their magnitude.
      {FloatToEngStr(0.99996, 3), "1.00"},
      {FloatToEngStr(99.9996, 3), "100"},
      {FloatToEngStr(0.0999, 8), "0.09990000"},
      {FloatToEngStr(0.9999995, 8), "0.99999950"},
      {FloatToEngStr(0.999999996, 8), "1.0000000"},
      // Beyond the prefix range the exponent keeps its steps of three.
      {FloatToEngStr(1e18, 3), "1.00E18"},
      {FloatToEngStr(-2.5e20, 3), "-250E18"},
      {FloatToEngStr(1e300, 3), "1.00E300"},
      {FloatToEngStr(qQNaN(), 3), "NAN"},
      {FloatToEngStr(-qInf(), 3), "-INF"},
      {FloatToPrefixStr(1234.5, 3), "1.23 k"},
      {FloatToPrefixStr(0.0047, 3), "4.70 m"},
      {FloatToPrefixStr(0.5, 3), "0.500"},
      {FloatToPrefixStr(4.7e-12, 3), "4.70 p"},
      {FloatToPrefixStr(2e12, 3), "2.00 T"},
      {FloatToPrefixStr(1e-5, 3), "10.0 µ"},
      {FloatToPrefixStr(1234.5, 0), "1.2 k"},
      {FloatToPrefixStr(1234.5, 3, QChar()), "1.23k"},
      {FloatToPrefixStr(1234.5, 1), "1234"},
      {FloatToPrefixStr(2e18, 3), "2.00E18"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    // Decoded as UTF-8 because the micro sign isn't ASCII.
    EXPECT_EQ(rows[i].Got, QString::fromUtf8(rows[i].Expected));
  }
}

TEST(NumberUtilsFloat, FormatNumFloatForms) {
  TLocaleGuard locale(English);
  // The third argument is the precision and the fourth the digits. 1234567 has seven digits before
  // the point, too many for a precision of 6, so fixed form switches to an exponent. The
  // normalized and prefix forms use the fourth argument as significant digits.
  struct Row {
    QString Got;
    const char *Expected;
  } rows[] = {
      {FormatNumFloat(45.26, ffFixed, 6, 1), "45.3"},
      {FormatNumFloat(1000.0 / 3, ffFixed, 6, 2), "333.33"},
      {FormatNumFloat(1234567, ffFixed, 6, 1), "1.23457E+6"}, // too many digits for precision 6
      {FormatNumFloat(1234567.891, ffNumber, 10, 2), "1,234,567.89"},
      {FormatNumFloat(1500, ffExponent, 3, 3), "1.50E+003"},
      {FormatNumFloat(0.25, ffGeneral, 15, 0), "0.25"},
      {FormatNumFloat(1234.5, ffNormalized, 0, 3), "1.23E3"},
      {FormatNumFloat(1234.5, ffPrefix, 0, 3), "1.23 k"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].Got, QString::fromUtf8(rows[i].Expected));
  }
}

TEST(NumberUtilsFloat, ReadsPrefixedFloats) {
  TLocaleGuard locale(English);
  // Letter case matters: m divides by 1000 and M multiplies by a million, while K isn't known.
  // Empty or blank input counts as 0, but a prefix without a number fails. 1e300 T fails because
  // 1e312 is beyond the range of a double.
  struct Row {
    const char *In;
    bool Ok;
    double Value;
  } rows[] = {
      {"2.5 m", true, 0.0025},
      {"1.5k", true, 1500},
      {"3 M", true, 3e6},
      {"10µ", true, 1e-5},
      {"", true, 0},
      {"  ", true, 0},
      {"-4.7 p", true, -4.7e-12},
      {"1e3", true, 1000},
      {"5x", false, 0},
      {"k", false, 0},
      {"1,5k", false, 0},
      {"1e400", false, 0},
      {"1e300 T", false, 0},
      {"1.2.3", false, 0},
      {"K", false, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.In);
    double v = 99;
    EXPECT_EQ(TryStrToPrefixedFloat(QString::fromUtf8(r.In), v), r.Ok);
    // The tolerance is relative, so rows expecting 0 have none and must match exactly.
    EXPECT_NEAR(v, r.Value, std::fabs(r.Value) * 1e-12);
  }
  double v = 0;
  EXPECT_TRUE(TryStrToPrefixedFloat(QStringLiteral("1,5k"), v, u','));
  EXPECT_DOUBLE_EQ(v, 1500);
  // What the prefix format writes reads back.
  for (double x : {1234.5, 0.0047, 4.7e-12, 2.5e6, 0.5, -7.25e9}) {
    SCOPED_TRACE(x);
    ASSERT_TRUE(TryStrToPrefixedFloat(FloatToPrefixStr(x, 8), v));
    // Eight significant digits were written, so the rounding error stays below one part in ten
    // million.
    EXPECT_NEAR(v, x, std::fabs(x) * 1e-7);
  }
}

TEST(NumberUtilsBytes, SizeTexts) {
  // Texts aim at three significant digits: 10137 / 1024 = 9.899 gives 9.90 and 10240 gives 10.0,
  // unless whole numbers are asked for. GiB is the largest binary unit, so 2^40 reads 1024.00 GiB.
  // Negative sizes stay in plain bytes.
  struct Row {
    qint64 Size;
    bool Decimal, Whole;
    const char *Expected;
  } rows[] = {
      {999, true, false, "999 B"},          {1000, true, false, "1.00 kB"},
      {1023, false, false, "1023 B"},       {1536, false, false, "1.50 KiB"},
      {10137, false, false, "9.90 KiB"},    {10240, false, true, "10 KiB"},
      {10240, false, false, "10.0 KiB"},    {150 * 1024, false, false, "150 KiB"},
      {1536000, true, false, "1.54 MB"},    {2147483648LL, false, false, "2.00 GiB"},
      {2147483648LL, false, true, "2 GiB"}, {1099511627776LL, false, false, "1024.00 GiB"},
      {-5000, true, false, "-5000 B"},      {LLONG_MAX, false, false, "8589934592.00 GiB"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.Size);
    EXPECT_EQ(ByteSizeToStr(r.Size, r.Decimal, r.Whole, u'.'), QString::fromUtf8(r.Expected));
  }
  EXPECT_EQ(ByteSizeToStr(1536, false, false, u','), QStringLiteral("1,50 KiB"));
  TLocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
  // With one argument the call uses binary units, decimals and the separator of the current
  // locale, hence the German guard.
  EXPECT_EQ(ByteSizeToStr(1536), QStringLiteral("1,50 KiB"));
}

TEST(NumberUtilsBytes, ReadsSizeTexts) {
  TLocaleGuard locale(English);
  // Case is ignored, and the i decides the base: 1.5 G is 1.5 * 1000^3, while 1 KIB is 1024. A
  // unit needs a number before it, and a point needs a digit after it. 8 EiB is 2^63, one more
  // than a qint64 can hold, so it fails instead of wrapping.
  struct Row {
    const char *In;
    bool Ok;
    qint64 Size;
  } rows[] = {
      {"", true, 0},
      {"64", true, 64},
      {"1 KIB", true, 1024},
      {"1.5 G", true, 1500000000},
      {"1.5g", true, 1500000000},
      {"100 MiB", true, 104857600},
      {"20 kB", true, 20000},
      {"2T", true, 2000000000000LL},
      {"512b", true, 512},
      {"1 X", false, 0},
      {"B", false, 0},
      {"KB", false, 0},
      {"iB", false, 0},
      {"abc", false, 0},
      {"5.", false, 0},
      {"1 5", false, 0},
      {"99999999 T", false, 0},
      {"8 EiB", false, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.In);
    qint64 size = 99;
    EXPECT_EQ(TryStrToByteSize(QString::fromUtf8(r.In), size), r.Ok);
    EXPECT_EQ(size, r.Size);
  }
  qint64 size = 0;
  // The separator passed in replaces the one of the English locale set above.
  EXPECT_TRUE(TryStrToByteSize(QStringLiteral("1,5 G"), size, u','));
  EXPECT_EQ(size, 1500000000);
}
