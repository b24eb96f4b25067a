/*
 * Pins down the texts that end up in messages and logs: formatted strings, file error codes,
 * system error codes and paths with converted separators. Most tests walk a table of inputs and
 * expected results, and SCOPED_TRACE names the row that failed. System error texts also depend on
 * an errno recorded earlier, so the tests that compare them clear it with SetLastWinError(0)
 * first.
 */
#include "foundation/FileErrors.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileConsts.h"
#include "platform/SysErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <vector>

using namespace kelbrin;

namespace {

struct TFormatCase {
  const char *Fmt;
  std::vector<TFormatArg> Args;
  const char *Expected; // nullptr: the format does not fit its arguments
};

void CheckFormats(const QLocale &locale, const std::vector<TFormatCase> &cases) {
  for (const TFormatCase &c : cases) {
    SCOPED_TRACE(c.Fmt);
    QString out;
    const bool ok = TryFormat(locale, QString::fromUtf8(c.Fmt), c.Args, out);
    if (c.Expected) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(out, QString::fromUtf8(c.Expected));
    } else {
      EXPECT_FALSE(ok) << out;
    }
  }
}

enum TSample { saZero, saOne, saTwo };

// An explicit index also moves the running position, so in "%1:s %0:s %s" the last %s takes
// argument 1 and gives b. A star takes its number from the arguments: {4, 7, 3, 1} means width 4
// for 7 and width 3 for 1, and width -3 aligns left. In "%*:s" the star supplies the index, so the
// leading 1 selects "a".
TEST(SafeFormat, PlaceholdersFormatLikeTheMessageTexts) {
  // The size of the argument decides how a negative number wraps: an int -1 gives 4294967295 under
  // %u, this 64-bit one 18446744073709551615. A qint8 is widened to 32 bits, hence FFFFFFFF under
  // %x.
  const qint64 minus1 = -1;
  // Precision means minimum digits for %d and %x, decimals for %f and %n, significant digits for
  // %e and %g, and maximum length for %s. Surplus arguments are ignored, but a missing or wrongly
  // typed one, an unknown letter, an unfinished placeholder or a width such as 1000000000 makes
  // the whole format fail.
  CheckFormats(
      QLocale::c(),
      {
          {"%s and %s", {"a", QString("b")}, "a and b"},
          {"%d|%d|%d", {-5, quint32(7), saTwo}, "-5|7|2"},
          {"%.3d|%.3d", {-7, 12345}, "-007|12345"},
          {"%5d|%-5d|", {42, 42}, "   42|42   |"},
          {"%u", {-1}, "4294967295"},
          {"%u", {minus1}, "18446744073709551615"},
          {"%u", {std::numeric_limits<quint64>::max()}, "18446744073709551615"},
          {"%d", {std::numeric_limits<qint64>::min()}, "-9223372036854775808"},
          {"%.8x", {-1}, "FFFFFFFF"},
          {"%x", {minus1}, "FFFFFFFFFFFFFFFF"},
          {"($%.8x)", {0x129}, "($00000129)"},
          {"%X|%x", {255, qint8(-1)}, "FF|FFFFFFFF"},
          {"%1:s %0:s %s", {"a", "b"}, "b a b"},
          {"%*d|%-*d|", {4, 7, 3, 1}, "   7|1  |"},
          {"%*d|", {-3, 1}, "1  |"},
          {"%.*f", {3, 1.5}, "1.500"},
          {"%*:s", {1, "a", "b"}, "a"},
          {"%f|%.0f|%.1f", {1.0, 2.0, -0.24f}, "1.00|2|-0.2"},
          {"%f", {3}, "3.00"},
          {"%n|%.0n|%n", {1234567.891, 12345, -1234.5}, "1,234,567.89|12,345|-1,234.50"},
          {"%e", {1234.5}, "1.23450000000000E+003"},
          {"%.3e", {-0.00012345}, "-1.23E-004"},
          {"%g|%g|%g|%g|%g", {0.5, 1e20, 123456.0, 0.000001, 0.0}, "0.5|1E20|123456|1E-6|0"},
          {"%.3g", {1234.5}, "1.23E3"},
          {"%f|%g",
           {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()},
           "INF|NAN"},
          {"%.2s|%-4s|%4s", {"abcdef", "ab", "ab"}, "ab|ab  |  ab"},
          {"%s%s%s", {QChar(u'x'), 'y', u'\u00e9'}, "xy\xc3\xa9"},
          {"%s|%s", {QByteArray("b\xc3\xa4r"), u"zw\u00f6lf"}, "b\xc3\xa4r|zw\xc3\xb6lf"},
          {"%s %d %s", {QVariant(QString("v")), QVariant(3), QVariant(QByteArray("y"))}, "v 3 y"},
          {"%p", {nullptr}, "0000000000000000"},
          {"100%% %%d", {}, "100% %d"},
          {"%d", {1, 2, 3}, "1"},
          {"no placeholders", {}, "no placeholders"},
          // Formats that do not fit their arguments.
          {"%d", {"x"}, nullptr},
          {"%d", {1.5}, nullptr},
          {"%x", {QChar(u'a')}, nullptr},
          {"%s", {5}, nullptr},
          {"%s", {1.5}, nullptr},
          {"%s", {QVariant(true)}, nullptr},
          {"%s", {QVariant()}, nullptr},
          {"%p", {5}, nullptr},
          {"%d %d", {1}, nullptr},
          {"%d", {}, nullptr},
          {"%2:d", {1, 2}, nullptr},
          {"%q", {1}, nullptr},
          {"%c", {'a'}, nullptr},
          {"abc%", {}, nullptr},
          {"%5", {1}, nullptr},
          {"%.", {1}, nullptr},
          {"%*d", {"x", 1}, nullptr},
          {"%99999999999d", {1}, nullptr},
          {"%*d", {1000000000, 1}, nullptr},
      });
}

TEST(SafeFormat, SeparatorsComeFromTheLocale) {
  CheckFormats(QLocale(QLocale::German, QLocale::Germany),
               {
                   {"%.2f|%n|%g", {1234.5, 1234.5, 0.25}, "1234,50|1.234,50|0,25"},
                   {"%e", {1.5}, "1,50000000000000E+000"},
               });
}

TEST(SafeFormat, ANonFittingFormatGivesTheFormatErrorTextInsteadOfThrowing) {
  EXPECT_EQ(SafeFormat("%d files", {"many"}), QString("Format error: %d files"));
  EXPECT_EQ(SafeFormat("%s and %s", {"one"}), QString("Format error: %s and %s"));
  // An inserted argument is not scanned again, so the %d inside the file name stays as it is.
  EXPECT_EQ(SafeFormat("Error opening \"%s\"", {"50%d.txt"}),
            QString("Error opening \"50%d.txt\""));
  const std::vector<TFormatArg> dynamic{1, "two"};
  EXPECT_EQ(SafeFormat("%d %s", dynamic), QString("1 two"));
  EXPECT_EQ(SafeFormat("plain"), QString("plain"));
  EXPECT_EQ(SafeFormatLoc(QLocale::c(), "%.1n", {1000.0}), QString("1,000.0"));
}

TEST(FileErrorMessage, BuildsTheLogLine) {
  struct TCase {
    int Code;
    const char *FileName;
    const char *Extra;
    const char *Expected;
  };
  // A code packs the cause in bits 0-7, the severity in bits 8-11 and the operation in bits 12-15:
  // 0x120F is operation 1 (Copy), severity 2 (Warning) and cause 15 (timestamp). Severities 0 and
  // 4 print no prefix, operations 8 and 15 no arrow part, and an unknown cause prints the full
  // code in hex. The extra remark appears only together with a file name.
  const TCase cases[] = {
      {0x120F, "x", "", "Warning - Timestamp could not be set: \"x\" (-> Copy)"},
      {0x225, "x", "", "Warning - Error copying alternate data streams: \"x\""},
      {0x304, "", "", "Error(2) - Could not read from file"},
      {0x8101, "f", "", "Error - Could not create file: \"f\""},
      {0xF101, "", "", "Error - Could not create file"},
      {0x129, "", "", "Error - Unknown error code ($00000129)"},
      {0x1FF, "f", "", "Error - Unknown error code ($000001FF): \"f\""},
      {0x420C, "a.txt", "N", "Warning - Verification failed: \"a.txt\" (N) (-> Zip)"},
      {0x2105, "", "", "Error - Could not write to file (-> gzip)"},
      {0x7128, "", "ignored", "Error - Invalid zip format (-> Unzip)"},
      {0x104, "", "ignored", "Error - Could not read from file"},
      {0x107, "d/e", "no room", "Error - Low disk space: \"d/e\" (no room)"},
      {0x6100 | 11, "k", "D", "Error - Decryption failed: \"k\" (D) (-> Decrypt)"},
      {0x180, "", "", "Error - Terminated by user"},
      {0x405, "f", "", "Could not write to file: \"f\""},
      {0x005, "", "", "Could not write to file"},
      {0x3000 | fesError | fecFtpTimeout, "", "",
       "Error - Timeout error on copying file via FTP (-> gunzip)"},
      {0x5000 | fesError | fecEncrypt, "", "", "Error - Encryption failed (-> Encrypt)"},
      // Names and remarks are arguments, never formats.
      {0x102, "%s%d%%.txt", "%x", "Error - Could not open file: \"%s%d%%.txt\" (%x)"},
      // An error without a cause must not read as success.
      {0x100, "", "", "Error - Unknown error code ($00000100)"},
      {0x1000, "", "", "Unknown error code ($00001000) (-> Copy)"},
      {-1, "", "", "Unknown error code ($FFFFFFFF)"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Code);
    EXPECT_EQ(FileErrorMessage(c.Code, c.FileName, c.Extra), QString::fromUtf8(c.Expected));
  }
  // Only a code that is zero as a whole gets the errno text for 0; 0x1000, with just an operation
  // set, is reported as unknown.
  EXPECT_EQ(FileErrorMessage(0), ErrnoText(0));
}

TEST(FileErrorMessage, EveryCauseOfTheTableHasItsOwnText) {
  QStringList seen;
  for (int cause = 0; cause < 256; ++cause) {
    SCOPED_TRACE(cause);
    const QString text = FileErrorCauseText(cause);
    // Causes 1 to 40 are contiguous and 128, the stop by the user, stands apart. A new cause needs
    // this condition extended, or its text fails the check for emptiness.
    const bool known = (cause >= 1 && cause <= 40) || cause == 128;
    EXPECT_EQ(text.isEmpty(), !known);
    if (known) {
      EXPECT_FALSE(seen.contains(text));
      seen << text;
    }
  }
  EXPECT_EQ(FileErrorCauseText(fecCreateDir), QString("Could not create directory"));
  EXPECT_EQ(FileErrorCauseText(fecOpenVerify),
            QString("Could not open destination file for verification"));
}

TEST(FileErrorMessage, CodeHelpersKeepTheFields) {
  EXPECT_EQ(MakeFileError(fecRead), 0x104);
  EXPECT_EQ(MakeFileError(fecTimeStamp, fesWarning, feoCopy), 0x120F);
  EXPECT_TRUE(IsFileErrorOrStop(0x105));
  EXPECT_TRUE(IsFileErrorOrStop(0x304));
  EXPECT_TRUE(IsFileErrorOrStop(0x1000 | fecUserBreak));
  EXPECT_FALSE(IsFileErrorOrStop(0x20F));
  EXPECT_TRUE(IsFileWarning(0x120F));
  EXPECT_FALSE(IsFileWarning(0x105));
}

TEST(CopyErrorMessage, NamesTheSideWhereTheFailureLies) {
  // These causes name the destination, the remaining ones up to 40 the source: with cause 5
  // (write) the message shows dst, with cause 4 (read) it shows src.
  const QList<int> destinationCauses{1, 5, 6, 13, 15, 20, 23, 25, 35};
  for (int cause = 1; cause <= 40; ++cause) {
    // Severity and operation must not sway the choice of side, so each cause is tried bare and
    // with three flag combinations.
    for (int bits : {0, fesError, fesWarning | feoZip, fesError2 | feoUnzip}) {
      SCOPED_TRACE(cause | bits);
      const QString text = CopyErrorMessage(cause | bits, "src", "dst");
      const bool dest = destinationCauses.contains(cause);
      EXPECT_EQ(text, FileErrorMessage(cause | bits, dest ? "dst" : "src"));
    }
  }
}

TEST(IsFileExistsError, ReadsTheFirstHexNumber) {
  struct TCase {
    const char *Msg;
    bool Expected;
  };
  // Seven digits, or a G among the eight, do not count as a number. The whole value must be 0x50,
  // so 0x80070050 fails even though its low word matches, and in a text with two numbers the
  // second is not looked at.
  const TCase cases[] = {
      {"The file exists (0x00000050)", true},
      {"System error: x (0x00000050)", true},
      {"0x00000050", true},
      {"x (0x80070050)", false},
      {"x (0x000000B7)", false},
      {"x (0x00000005) (0x00000050)", false},
      {"x (0x0000005)", false},
      {"x (0x0000050G)", false},
      {"no number here", false},
      {"", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Msg);
    EXPECT_EQ(IsFileExistsError(c.Msg), c.Expected);
  }
  SetLastWinError(0);
  EXPECT_TRUE(IsFileExistsError(GetSystemErrorText(ERROR_FILE_EXISTS)));
  EXPECT_TRUE(IsFileExistsError(SystemErrorMsg(ERROR_FILE_EXISTS)));
  EXPECT_FALSE(IsFileExistsError(GetSystemErrorText(ERROR_ALREADY_EXISTS)));
}

TEST(SystemErrorText, NamesCodeAndFacility) {
  SetLastWinError(0);
  struct TCase {
    quint32 Code;
    QString Expected;
  };
  // The high word selects the wording: 0 and 0x8007 lead to the errno text for the low word, 3 to
  // a storage error, 0x8001 to a remote procedure call error, and 5 is unknown. A plain code
  // without a matching errno, such as 0x1234, prints just the number.
  const TCase cases[] = {
      {5, ErrnoText(EACCES) + " (0x00000005)"},
      {0x80070002, ErrnoText(ENOENT) + " (0x80070002)"},
      {112, ErrnoText(ENOSPC) + " (0x00000070)"},
      {0x00031234, "Storage error (0x00031234)"},
      {0x80010001, "Remote procedure call error (0x80010001)"},
      {0x00800001, "Error in SHFileOperation (0x00800001)"},
      {0x00810002, "ShellExecute error (0x00810002)"},
      {0x00050001, "Unknown system error code (0x00050001)"},
      {0x1234, "Error code = 0x00001234"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Code);
    EXPECT_EQ(GetSystemErrorText(int(c.Code)), c.Expected);
  }
  EXPECT_EQ(SystemErrorMsg(2), "System error: " + ErrnoText(ENOENT) + " (0x00000002)");
  EXPECT_EQ(SystemErrorMsg(0x1234), QString("System error: Error code (0x00001234)"));

  // The recorded errno gives the exact text of the thread's own failure.
  RecordErrno(EPERM);
  // EACCES and EPERM share code 5. The table above got the EACCES text with nothing recorded; now
  // the recorded EPERM wins.
  EXPECT_EQ(GetSystemErrorText(5), ErrnoText(EPERM) + " (0x00000005)");
  RecordErrno(EDQUOT);
  EXPECT_EQ(LastSystemErrorMsg(), "System error: " + ErrnoText(EDQUOT) + " (0x00000070)");
  // Clears the recorded errno so that it does not change the texts in tests that run later on this
  // thread.
  SetLastWinError(0);
}

// A set high word alone is no error: 0x80070000 has low word 0, whereas 0x10000 | 1 has low word 1
// and counts as one.
TEST(ErrorCodeTests, OnlyTheLowWordCounts) {
  EXPECT_TRUE(IsNoError(0));
  EXPECT_TRUE(IsNoError(int(0x80070000)));
  EXPECT_TRUE(IsNoError(0x80070000u));
  EXPECT_FALSE(IsNoError(0x80070005u));
  EXPECT_TRUE(IsAnyError(int(0x80070005)));
  EXPECT_TRUE(IsAnyError(0x10000 | 1));
  EXPECT_FALSE(IsAnyError(0x7FFF0000));
  EXPECT_TRUE(IsErrorCode(int(0x80070002), ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(IsErrorCode(3, ERROR_FILE_NOT_FOUND));
}

TEST(SeparatorConverters, ReplaceEverySeparator) {
  EXPECT_EQ(SlashesToBackslashes("a/b//c/"), QString("a\\b\\\\c\\"));
  EXPECT_EQ(BackslashesToSlashes("\\\\srv\\share\\x"), QString("//srv/share/x"));
  EXPECT_EQ(BackslashesToSlashes(""), QString());
}

} // namespace
