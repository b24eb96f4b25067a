/*
 * Pins down what placeholders expand to in dates and counters, program folders and environment
 * variables, backup destinations and log names. The fixture fixes the time zone and the locale,
 * and the date tests pass their own time, so results depend neither on the clock nor on the
 * machine's settings. Values that do belong to the machine, such as the user name or a shell
 * folder, are compared with the function that supplies them. Volume labels come from a simulated
 * set of mounts. Program settings are shared global state, which is why the fixture holds a guard
 * for them.
 */
#include "foundation/PlaceHolders.h"

#include "common/ProgramGuard.h"
#include "common/TestSupport.h"
#include "foundation/ProgramContext.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinShell.h"
#include "platform/FakeMountWorld.h"

#include <ctime>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

// A fixed time zone and an English program locale for every test here.
class Placeholders : public ::testing::Test {
protected:
  // Members are constructed before this body runs, so both guards are in place by the time the
  // zone and the global locale are changed.
  Placeholders() {
    FEnv.SetTimeZone("Europe/Berlin");
    ProgramContext().ProgFormatSettings = English;
  }

  // The default time 07:08:09 has three different fields that each need a leading zero, so a
  // swapped or unpadded field shows up in the result.
  static QDateTime At(int y, int m, int d, int hh = 7, int mm = 8, int ss = 9) {
    return QDateTime(QDate(y, m, d), QTime(hh, mm, ss));
  }
  // The count feeds the "%v#n%" counter; 0 leaves counters unexpanded.
  QString Date(const QString &text, const QDateTime &now, int count = 1) const {
    return ExpandDatePlaceholdersFmt(text, English, count, now);
  }

  const QLocale English{QLocale::English, QLocale::UnitedStates};

private:
  test::TProgramGuard FProgram;
  test::TEnvGuard FEnv;
};

TEST_F(Placeholders, YearAndIsoWeekAroundNewYear) {
  // The year is the one the ISO week belongs to, not that of the date: January 1, 2027 still lies
  // in week 53 of 2026. Combining the calendar year with the week would give "2027-53".
  const struct {
    QDate date;
    QString yaw;
  } cases[] = {
      {QDate(2026, 12, 31), "2026-53"}, {QDate(2027, 1, 1), "2026-53"},
      {QDate(2020, 12, 31), "2020-53"}, {QDate(2021, 1, 3), "2020-53"},
      {QDate(2021, 1, 4), "2021-01"},   {QDate(2024, 12, 30), "2025-01"}, // December in week 1
      {QDate(2019, 12, 31), "2020-01"}, {QDate(2024, 6, 15), "2024-24"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.date.toString(Qt::ISODate));
    const QDateTime now(c.date, QTime(12, 0));
    EXPECT_EQ(Date("%yaw%", now), c.yaw);
    EXPECT_EQ(ExpandLogPlaceholdersAt("%YAW%", "", now), c.yaw);
  }
}

TEST_F(Placeholders, DateAndTimeValues) {
  const QDateTime now = At(2024, 3, 5); // a Tuesday; March 2024 begins on a Friday
  // In the leap year 2024, March 5 is day 31 + 29 + 5 = 65, padded to three digits. Week rows of a
  // month start on Monday: March 1 to 3 form row 1, so the 5th is in row 2. A known placeholder
  // without a value here, such as "%volume%", vanishes, while an unknown one stays as text.
  const struct {
    QString text, result;
  } cases[] = {
      {"%date%", "2024-03-05"},
      {"%DATE%_%Time%", "2024-03-05_070809"},
      {"%dow%", "Tue"},
      {"%ldow%", "Tuesday"},
      {"%dnw%", "2"},
      {"%day%", "065"},
      {"%week%", "10"},
      {"%dom%", "05"},
      {"%wom%", "2"},
      {"%month%", "03"},
      {"%lmonth%", "March"},
      {"%year%", "2024"},
      {"%hour%h%minute%", "07h08"},
      {"x%volume%%mode%y", "xy"},
      {"%d#?%%w#?%%m#?%%y#?%%v#?%", ""},
      {"%unknown%", "%unknown%"},
      {"%user%", SafeNameValue(GetLogonUserName())},
      {"%computername%", SafeNameValue(GetLocalComputerName())},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Date(c.text, now), c.result) << c.text;
  EXPECT_EQ(Date("%wom%", At(2024, 3, 31)), "5");
  EXPECT_EQ(Date("%wom%", At(2024, 9, 30)), "6"); // September 2024 spans six week rows
  EXPECT_EQ(Date("%wom%", At(2024, 4, 1)), "1");

  // Names come from the locale handed in, without their dots.
  const QLocale german(QLocale::German, QLocale::Germany);
  EXPECT_EQ(ExpandDatePlaceholdersFmt("%dow% %lmonth%", german, 1, now),
            QString::fromUtf8("Di März"));
}

TEST_F(Placeholders, CyclicCounters) {
  // A counter runs from 1 to n and starts over, as (value - 1) mod n + 1: January 4 with n = 3
  // gives 1, January 3 gives 3, and a count of 7 with n = 5 gives 2. The result is padded to the
  // width of n, so n = 150 yields "013".
  const struct {
    QString text;
    QDateTime now;
    int count;
    QString result;
  } cases[] = {
      {"%d#3%", At(2024, 1, 4), 1, "1"},
      {"%d#3%", At(2024, 1, 3), 1, "3"},
      {"%D#12%", At(2024, 1, 13), 1, "01"},
      {"%d#150%", At(2024, 1, 13), 1, "013"},
      {"%v#5%", At(2024, 1, 1), 7, "2"},
      {"%v#5%", At(2024, 1, 1), 0, "%v#5%"}, // count 0: counters stay
      {"%w#4%", At(2024, 12, 30), 1, "1"},   // ISO week 1
      {"%m#6%", At(2024, 8, 1), 1, "2"},
      {"%y#3%", At(2024, 8, 1), 1, "2"},
      {"a%d#2%b%d#2%c", At(2024, 1, 2), 1, "a2b2c"},
      {"%d#2%-%d#5%", At(2024, 1, 2), 1, "2-%d#5%"}, // only the first counter of a kind
      {"%d#0%", At(2024, 1, 2), 1, ""},              // no values: empty, no division by zero
      {"%d#-3%", At(2024, 1, 2), 1, ""},
      {"%d#x%", At(2024, 1, 2), 1, ""},
      {"%d#%", At(2024, 1, 2), 1, ""},
      {"%d#5", At(2024, 1, 2), 1, "%d#5"}, // no closing "%"
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text + " " + c.now.toString(Qt::ISODate));
    EXPECT_EQ(Date(c.text, c.now, c.count), c.result);
  }
}

TEST_F(Placeholders, FolderAndEnvironmentPlaceholders) {
  TProgramContext &context = ProgramContext();
  context.ProgramPath = "/opt/kelbrin/";
  EXPECT_EQ(ExpandPathPlaceholders(""), "");
  EXPECT_EQ(ExpandPathPlaceholders("%user%%computer%"), "");
  EXPECT_EQ(ExpandPathPlaceholders("%UserName%"), SafeNameValue(GetLogonUserName()));
  // ProgramPath ends in a delimiter, which is dropped on insertion so that the text's own "/" is
  // not doubled.
  EXPECT_EQ(ExpandPathPlaceholders("%progpath%/tasks"), "/opt/kelbrin/tasks");
  EXPECT_EQ(ExpandPathPlaceholders("%appdata%/KelBackup6"), GetShellFolderPath(26) + "/KelBackup6");
  EXPECT_EQ(ExpandPathPlaceholders("%apppath%/x"), GetShellFolderPath(26) + "/x");
  EXPECT_EQ(ExpandPathPlaceholders("%userprofile%"), GetShellFolderPath(40));
  // Date placeholders are not expanded here and pass through untouched.
  EXPECT_EQ(ExpandPathPlaceholders("%date%"), "%date%");

  test::TEnvGuard a("KL_TEST_A", QByteArray("/srv/a"));
  test::TEnvGuard b("KL_TEST_B", QByteArray("b"));
  test::TEnvGuard unset("KL_TEST_UNSET", std::nullopt);
  // Names match in either case, and whatever names no variable stays as written. The "%" that
  // closes an unset name does not open the next one; otherwise "%KL_TEST_UNSET%KL_TEST_B%" would
  // end in the value of KL_TEST_B.
  const struct {
    QString text, result;
  } env[] = {
      {"100% sure", "100% sure"},
      {"%KL_TEST_A%/x", "/srv/a/x"},
      {"%kl_test_a%/x", "/srv/a/x"},
      {"%KL_TEST_A%%KL_TEST_B%", "/srv/ab"},
      {"%KL_TEST_UNSET%/x", "%KL_TEST_UNSET%/x"},
      {"a%%b", "a%%b"},
      {"%KL_TEST_UNSET%KL_TEST_B%", "%KL_TEST_UNSET%KL_TEST_B%"},
      {"x%KL_TEST_B", "x%KL_TEST_B"},
  };
  for (const auto &e : env)
    EXPECT_EQ(ExpandEnvPlaceholders(e.text), e.result) << e.text;
}

TEST_F(Placeholders, DestinationsWithVolumeAndEnvironment) {
  test::TEnvGuard temp("KL_TEST_TEMP", QByteArray("/var/tmp/kl"));
  test::TEnvGuard unset("KL_TEST_UNSET", std::nullopt);
  const QDateTime now = At(2024, 1, 13);
  EXPECT_EQ(ExpandDestPlaceholdersAt("%evar(KL_TEST_TEMP)%/%volume%/%date%", "Stick", 1, now),
            "/var/tmp/kl/Stick/2024-01-13");
  EXPECT_EQ(ExpandDestPlaceholdersAt("%EVAR(KL_TEST_UNSET)%/x", "", 1, now),
            "%EVAR(KL_TEST_UNSET)%/x");
  EXPECT_EQ(ExpandDestPlaceholdersAt("/b/%d#12%", "", 0, now), "/b/%d#12%");
  // The count of 3 only switches counters on; the value comes from the date, and day 13 with n =
  // 12 wraps to 1.
  EXPECT_EQ(ExpandDestPlaceholdersAt("/b/%d#12%", "", 3, now), "/b/01");

  // A label from a volume cannot climb out of where it is put.
  EXPECT_EQ(ExpandDestPlaceholdersAt("/b/%volume%/x", "../..", 1, now), "/b/.._../x");
  // A value that is exactly "." or ".." becomes "_" because it would otherwise act as a path step.
  // Inside longer values the dots stay and the delimiter is replaced, so the label remains one
  // component.
  EXPECT_EQ(ExpandDestPlaceholdersAt("/b/%volume%/x", "..", 1, now), "/b/_/x");
  EXPECT_EQ(ExpandDestPlaceholdersAt("/b/%volume%/x", "a/b\nc", 1, now), "/b/a_b_c/x");
  EXPECT_EQ(SafeNameValue("."), "_");
  EXPECT_EQ(SafeNameValue("..."), "...");
  EXPECT_EQ(SafeNameValue("Bob Smith"), "Bob Smith");
}

TEST_F(Placeholders, LogNamesDescribeTheDestination) {
  test::TFakeMountWorld world;
  world.AddDisk("8:17", "devices/pci0000:00/0000:00:14.0/usb2/2-1/block/sdb/sdb1", true, true);
  const QString usb = world.Mount("media/u/STICK", "8:17", "vfat", "/dev/sdb1");
  world.AddLabel("My\\x2fStick", "sdb1"); // udev's name of the label "My/Stick"
  const QDateTime now = At(2024, 3, 5);

  EXPECT_EQ(ExpandLogPlaceholdersAt("%date%_%time%_%yam%_%year%.log", "", now),
            "2024-03-05_070809_2024-03_2024.log");
  EXPECT_EQ(ExpandLogPlaceholdersAt("%dest%/logs/x.log", usb + "/Backup", now),
            usb + "/Backup/logs/x.log");
  EXPECT_EQ(ExpandLogPlaceholdersAt("%drive%|%volume%", usb + "/Backup", now), usb + "|My_Stick");
  // In the form ":label:/path" the label is matched regardless of case and written as the
  // destination spells it, with "/" replaced. No mounted volume is called "Gone", so that label
  // gives an empty text.
  EXPECT_EQ(ExpandLogPlaceholdersAt("%drive%|%volume%", ":my/stick:/Backup", now), "|my_stick");
  EXPECT_EQ(ExpandLogPlaceholdersAt("%drive%|%volume%", "\\\\srv\\share\\x", now), "//srv/share|");
  EXPECT_EQ(ExpandLogPlaceholdersAt("%drive%|%volume%|%dest%", "", now), "||");
  EXPECT_EQ(ExpandLogPlaceholdersAt("%drive%|%volume%", ":Gone:/x", now), "|");
}

TEST_F(Placeholders, ContainsAndCut) {
  // An unfinished counter such as "%y#" already counts as a placeholder. "%v#5%" does not, though
  // "%v#?%" does.
  const struct {
    QString text;
    bool contains;
  } cases[] = {{"/b/%DATE%", true},      {"/b/%d#5%", true},  {"/b/%y#", true},
               {"/b/%v#5%", false},      {"/b/%v#?%", true},  {"/b/%volume%", true},
               {"/b/%taskname%", false}, {"/b/plain", false}, {"/b/%username%", true}};
  for (const auto &c : cases)
    EXPECT_EQ(ContainsPlaceholders(c.text), c.contains) << c.text;

  EXPECT_EQ(CutAtPlaceholder("/media/u/Backup"), "/media/u/Backup");
  // The cut falls after the last delimiter before the first placeholder, so a half-fixed name like
  // "Day-" goes as well. A text that begins with a placeholder leaves nothing.
  EXPECT_EQ(CutAtPlaceholder("/media/u/%date%/sub"), "/media/u/");
  EXPECT_EQ(CutAtPlaceholder("/media/u/Day-%dow%"), "/media/u/");
  EXPECT_EQ(CutAtPlaceholder("%evar(X)%/a"), "");
  EXPECT_EQ(CutAtPlaceholder("/%date%"), "/");
}

} // namespace
} // namespace kelbrin
