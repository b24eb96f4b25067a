/*
 * Pins down when the weekly update check falls due, which version it compares with, and how its
 * settings live in the configuration file. The date and version helpers are called with fixed
 * values; the settings go through a load, three separate saves and a second load of one temporary
 * file. The saves append to that file in call order, so the expected bytes depend on their
 * sequence.
 */
#include "network/UpdateCheck.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

namespace kelbrin {
namespace {

TEST(UpdateCheck, WeeklyDueDateAndComparedVersion) {
  const QDate wednesday(2024, 5, 15);
  ASSERT_EQ(wednesday.dayOfWeek(), 3);
  const QDate lastCheck = wednesday.addDays(-6);
  EXPECT_FALSE(IsUpdateCheckDue(wednesday, 3, lastCheck));            // 6 days on the day
  // On the chosen weekday 7 days since the last check are enough; on another day it takes 8.
  // Counted from Thursday 9 May 2024, Thursday the 16th is not due but Friday the 17th is.
  EXPECT_FALSE(IsUpdateCheckDue(wednesday.addDays(1), 3, lastCheck)); // 7 days, Thursday
  EXPECT_TRUE(IsUpdateCheckDue(wednesday.addDays(2), 3, lastCheck));  // 8 days
  EXPECT_TRUE(IsUpdateCheckDue(wednesday.addDays(7), 3, wednesday));  // a week on the day
  EXPECT_TRUE(IsUpdateCheckDue(wednesday, 3, QDate()));               // never checked
  EXPECT_EQ(LastUpdateDay(wednesday.addDays(2), 3), wednesday);
  EXPECT_EQ(LastUpdateDay(wednesday, 3), wednesday);
  EXPECT_EQ(LastUpdateDay(wednesday, 4), wednesday.addDays(-6));

  // The later of the running and the last checked version wins; an empty last checked version
  // leaves the running one.
  EXPECT_EQ(VersionToCompare("6.5.0", "6.5.1.0"), QStringLiteral("6.5.1.0"));
  EXPECT_EQ(VersionToCompare("6.6", "6.5.1.0"), QStringLiteral("6.6"));
  EXPECT_EQ(VersionToCompare("6.6", ""), QStringLiteral("6.6"));
  for (int i = 0; i < 50; ++i) {
    const int day = RandomUpdateDay();
    EXPECT_TRUE(day >= 1 && day <= 7);
  }
}

TEST(UpdateCheck, SettingsOfSectionUpdates) {
  test::TTempTree tree;
  const QString cfg = tree.WriteFile(QStringLiteral("Kelbackup.cfg"),
                                     "[Config]\r\nDarkMode=1\r\n[Updates]\r\nUseMd5Checksum=1\r\n");
  TUpdateSettings s = LoadUpdateSettings(cfg);
  EXPECT_EQ(s.CheckHash, 1);
  EXPECT_TRUE(s.CleanUpDl);
  EXPECT_EQ(s.UpdateDay, 0);
  EXPECT_FALSE(s.LastUpdateCheck.isValid());

  s.DownloadDir = QStringLiteral("/home/u/Setup");
  s.CleanUpDl = false;
  s.CheckHash = 2;
  ASSERT_TRUE(SaveUpdateSettings(cfg, s, QStringLiteral("6.5.1.0")));
  ASSERT_TRUE(SaveUpdateDay(cfg, 3));
  ASSERT_TRUE(SetLastUpdateCheck(cfg, s, QDate(2023, 3, 15)));
  // The whole file, byte for byte: the other sections and the old key stay.
  EXPECT_EQ(tree.ReadFile(QStringLiteral("Kelbackup.cfg")),
            QByteArray("[Config]\r\nDarkMode=1\r\n\r\n[Updates]\r\nUseMd5Checksum=1\r\n"
                       "DownloadDir=/home/u/Setup\r\nDeleteOlderVersion=0\r\nUseHashCheck=2\r\n"
                       "LastCheckedVersion=6.5.1.0\r\nWeekDay=3\r\n"
                       "LastCheck=45000 ; 2023-03-15\r\n\r\n"));

  const TUpdateSettings back = LoadUpdateSettings(cfg);
  EXPECT_EQ(back.DownloadDir, s.DownloadDir);
  EXPECT_FALSE(back.CleanUpDl);
  // UseMd5Checksum=1 is still in the file, so UseHashCheck=2 must win over it.
  EXPECT_EQ(back.CheckHash, 2);
  EXPECT_EQ(back.LastCheckedVersion, QStringLiteral("6.5.1.0"));
  EXPECT_EQ(back.UpdateDay, 3);
  EXPECT_EQ(back.LastUpdateCheck, QDate(2023, 3, 15));
  EXPECT_TRUE(SaveUpdateDay(QString(), 4)); // no settings file: nothing to write
}

} // namespace
} // namespace kelbrin
