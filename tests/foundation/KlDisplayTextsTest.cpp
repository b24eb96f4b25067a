/*
 * Compares the texts built for dates, sizes, counts, filters and mode numbers with literal English
 * strings. The fixture pins locale, time zone and patterns before each test body, because the
 * functions under test take them from shared state and not from arguments. Some tests change that
 * state halfway through, so the expectations below such a line depend on it and can't move above
 * it.
 */
#include "foundation/KlDisplayTexts.h"

#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "foundation/BuConsts.h"
#include "foundation/ProgramContext.h"
#include "foundation/TextFilter.h"

#include <QLocale>
#include <ctime>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

// English texts, an English (US) locale, a fixed time zone and the program's
// default date and time patterns; everything put back afterwards.
class DisplayTexts : public ::testing::Test {
protected:
  // The guards are members, so they exist before this body changes the zone and the context, and
  // they are destroyed after the test body in reverse order of declaration.
  DisplayTexts() {
    FEnv.SetTimeZone("Europe/Berlin");
    TProgramContext &context = ProgramContext();
    context.ProgFormatSettings = QLocale(QLocale::English, QLocale::UnitedStates);
    context.DatePattern = "yyyy-MM-dd";
    context.TimePattern = "HH:mm";
    context.ShortTimeFormat = "hh:nn";
    context.ProgSettings.LogSettings.DecimalSizes = false;
  }

private:
  test::TProgramGuard FProgram;
  test::TLocaleGuard FLocale{QLocale(QLocale::English, QLocale::UnitedStates)};
  test::TEnvGuard FEnv;
};

TEST_F(DisplayTexts, TimeStamps) {
  EXPECT_EQ(TimeStampToStr(0), "Invalid timestamp");
  EXPECT_EQ(TimeStampToStr(-5.5), "Invalid timestamp");
  EXPECT_EQ(TimeStampToStr(219148), "Invalid timestamp"); // 2500-01-01
  // The upper limit is exclusive: 219148 fails, while 219147.75 still counts and its fraction
  // gives 0.75 * 24 = 18 hours.
  EXPECT_EQ(TimeStampToStr(219147.75), "2499-12-31 18:00:00");
  EXPECT_EQ(TimeStampToStr(1), "1899-12-31 00:00:00");
  EXPECT_EQ(TimeStampToStr(45000.25), "2023-03-15 06:00:00");

  EXPECT_EQ(DateTimeToDisplayStr(QDateTime(QDate(1999, 12, 31), QTime(23, 59))), "");
  EXPECT_EQ(DateTimeToDisplayStr(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))), "2024-05-06 07:08");
  EXPECT_EQ(DateTimeToDisplayStr(45000.5), "2023-03-15 12:00");
  ProgramContext().DatePattern = "MM/dd/yyyy";
  ProgramContext().ShortTimeFormat = "hh:nn am/pm";
  EXPECT_EQ(DateTimeToDisplayStr(QDateTime(QDate(2024, 5, 6), QTime(19, 8))), "05/06/2024 7:08 PM");

  EXPECT_EQ(GetDateComment(0), "");
  // The date comes out year first although DatePattern was just switched to month first, so this
  // text doesn't follow that setting. The fraction .9 is cut off and doesn't round to the next
  // day.
  EXPECT_EQ(GetDateComment(45000.9), " ; 2023-03-15");

  // Day numbers and date-times agree both ways, also before day 0.
  for (double days : {0.0, 1.0, 45000.25, -1.25, 219147.5}) {
    SCOPED_TRACE(days);
    EXPECT_DOUBLE_EQ(DaysFromDateTime(DateTimeFromDays(days)), days);
  }
  // Below day 0 the whole part and the fraction count separately: -1 steps back from 1899-12-30 to
  // 1899-12-29, and .25 then runs forward to 06:00. Plainly subtracting 1.25 days would give
  // 1899-12-28 18:00.
  EXPECT_EQ(DateTimeFromDays(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
}

// Logs, mails, job files and windows write dates in the one format the
// interface language's locale gives, and read them back.
TEST_F(DisplayTexts, OneDateAndTimeFormatFollowsTheLocale) {
  // Day 14 can't be a month, so a mix-up of day and month can't go unnoticed when the text is read
  // back.
  const QDateTime t(QDate(2026, 12, 14), QTime(9, 18, 46));
  const struct {
    QLocale Locale;
    const char *Date, *DateTime;
  } cases[] = {
      {QLocale::c(), "2026-12-14", "2026-12-14 09:18:46"},
      {QLocale(QLocale::German, QLocale::Germany), "14.12.2026", "14.12.2026 09:18:46"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "14.12.2026", "14.12.2026 09:18:46"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "12/14/2026", "12/14/2026 09:18:46 am"},
      {QLocale(QLocale::Japanese, QLocale::Japan), "2026-12-14", "2026-12-14 09:18:46"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Locale.name());
    // Sets the formats that the calls below write with, so it must come first in each round.
    InitLocaleFormats(c.Locale);
    EXPECT_EQ(DateToStr(t.date()), c.Date);
    EXPECT_EQ(DateTimeToStr(t), c.DateTime);
    EXPECT_EQ(StrToDate(DateToStr(t.date())), t.date());
    EXPECT_EQ(CompareDateTimeText(DateTimeToStr(t), DateTimeToStr(t.addSecs(-60))), 1);
  }
  // Whatever the locale of the program writing them, the three orders read.
  for (const char *text : {"2026-12-14", "14.12.2026", "12/14/2026", " 14.12.2026 "})
    EXPECT_EQ(StrToDate(QLatin1String(text)), t.date()) << text;
  EXPECT_FALSE(StrToDate("14 Dec 2026").isValid());
  EXPECT_TRUE(DateToStr(QDate()).isEmpty());
}

TEST_F(DisplayTexts, CompareDateTimeTextSortsUnreadableFirst) {
  EXPECT_EQ(CompareDateTimeText("2024-01-02 10:00", "2023-12-31 23:00"), 1);
  EXPECT_EQ(CompareDateTimeText("2023-12-31 23:00:00", "2024-01-02 10:00"), -1);
  EXPECT_EQ(CompareDateTimeText("2024-01-02 10:00", "2024-01-02 10:00:00"), 0);
  // An unreadable text ranks below a readable one and two unreadable texts are equal, so a sorted
  // column keeps a consistent order.
  EXPECT_EQ(CompareDateTimeText("never", "2000-01-01 00:00"), -1);
  EXPECT_EQ(CompareDateTimeText("never", ""), 0);
}

TEST_F(DisplayTexts, CountsAndSizes) {
  // 0x41 is bit 0 plus bit 6: Monday is the lowest bit and Sunday the seventh.
  EXPECT_EQ(WeekdaysToStr(0x41), "Mon,Sun");
  EXPECT_EQ(WeekdaysToStr(0), "");

  EXPECT_EQ(GetCopiedFilesText(12345, 20000, 1536, 2048),
            "12,345 of 20,000 files copied (1.50 KiB of 2.00 KiB)");
  EXPECT_EQ(GetCopiedFilesText(5, 7, 500, 700), "5 of 7 files copied (500 B of 700 B)");
  ProgramContext().ProgSettings.LogSettings.DecimalSizes = true;
  EXPECT_EQ(SizeToText(1500), "1.50 kB");
  // Back to binary units; otherwise 1536 would be divided by 1000 and read 1.54 kB.
  ProgramContext().ProgSettings.LogSettings.DecimalSizes = false;
  EXPECT_EQ(SizeToText(1536), "1.50 KiB");

  // 11, 12, 13 and 111 take "th" although they end in 1, 2 or 3, while 103 follows its last digit.
  // The texts end with a blank, so a noun can be appended directly.
  const struct {
    int n;
    QString text;
  } ordinals[] = {{0, "no "},    {1, "1st "},   {2, "2nd "},     {3, "3rd "},
                  {4, "4th "},   {11, "11th "}, {12, "12th "},   {13, "13th "},
                  {21, "21st "}, {22, "22nd "}, {111, "111th "}, {103, "103rd "}};
  for (const auto &o : ordinals)
    EXPECT_EQ(GetOrdinalText(o.n), o.text) << o.n;

  EXPECT_EQ(GetFileCountText(0, false), "No files");
  EXPECT_EQ(GetFileCountText(1, true), " (1 file)");
  EXPECT_EQ(GetFileCountText(12, false), "12 files");
  EXPECT_EQ(GetFileCountText(12345, true), " (12,345 files)");
}

TEST_F(DisplayTexts, TaskSettingTexts) {
  TTextFilter filter(true, true);
  EXPECT_EQ(GetFilterDescription(filter), "All files");
  filter.SetFilter("*.tmp");
  filter.SetMode(fmExclude);
  EXPECT_EQ(GetFilterDescription(filter), "all except *.tmp");
  filter.SetRegular(true);
  filter.SetFilter("^a");
  filter.SetMode(fmInclude);
  EXPECT_EQ(GetFilterDescription(filter), "RE: only ^a");

  // The first argument turns the direction round, from compressing to uncompressing and from
  // encrypting to decrypting. The %s marks stay in the result as places for later values.
  EXPECT_EQ(GetCopyActionText(false, true, true),
            "Compressing and encrypting of \"%s\" (%s) to \"%s\"");
  EXPECT_EQ(GetCopyActionText(true, true, false), "Uncompressing of \"%s\" (%s) to \"%s\"");
  EXPECT_EQ(GetCopyActionText(true, false, true), "Decrypting of \"%s\" (%s) to \"%s\"");
  EXPECT_EQ(GetCopyActionText(false, false, false), "Copying of \"%s\" (%s) to \"%s\"");

  EXPECT_EQ(GetDirErrorText(3), "Directory \"%s\" not found!");
  EXPECT_EQ(GetDirErrorText(5), "Error accessing directory: \"%s\"");
  EXPECT_EQ(GetExitCodeText(2), "Destination path not found!");
  EXPECT_EQ(GetExitCodeText(0), "Unexpected error!");
  EXPECT_EQ(GetExtDisplayName(".txt"), "txt");
  EXPECT_EQ(GetExtDisplayName("."), "<ohne>");
  EXPECT_EQ(GetExtDisplayName(""), "<ohne>");
  EXPECT_EQ(GetLogIndent(3), "     -> ");
  EXPECT_EQ(GetLogIndent(2), "      ");

  EXPECT_EQ(GetDestModeText(0, 0), "Separate files - Full path of each source");
  EXPECT_EQ(GetDestModeText(-1, 0), "Separate files");
  EXPECT_EQ(GetDestModeText(4, 0), "Zip archive(s) - All files into one zip archive");
  // A limit above 0 is appended as a size, here 1048576 / 1024 / 1024 = 1.00 MiB; the calls with 0
  // add nothing.
  EXPECT_EQ(GetDestModeText(7, 1048576),
            "Zip archive(s) - Separated by subdirectory (<= 1.00 MiB)");
  EXPECT_EQ(GetBackupModeName(3), "Incremental");
  EXPECT_EQ(GetBackupModeName(9), "Update");
  EXPECT_EQ(GetSyncModeName(2), "Selected files, retain other");
  EXPECT_EQ(GetSyncModeName(0), "Off");

  // The two lowest bits select the level (0 Off, 1 Short, 2 Long, 3 Verbose) and higher bits add
  // letters: 0x40 gives P and 0x80 gives E. Bit 4 depends on the level: W with Short, S with Long,
  // nothing with Verbose. At level 0 the flags are ignored, so 0x44 is plain Off.
  const struct {
    int bits;
    QString text;
  } logModes[] = {{0, "Off"},
                  {0x44, "Off"},
                  {2 | 4, "Long (S)"},
                  {3 | 4, "Verbose"},
                  {1 | 4 | 0x40 | 0x80, "Short (WEP)"},
                  {2 | 0x40, "Long (P)"},
                  {3 | 0x80, "Verbose (E)"},
                  {1, "Short"}};
  for (const auto &m : logModes)
    EXPECT_EQ(GetLogModeText(m.bits), m.text) << m.bits;
}

} // namespace
} // namespace kelbrin
