// The end of a run: the time-stamp marker, old dated kept-copy folders, the
// elapsed time, and what the end leaves in the destination.

#include "RunTestSupport.h"

#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>
#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

// Turns the marker's eight bytes back into a number of days. The bytes are read as a little-endian
// 64-bit pattern and then copied bit for bit into a double, so the result is the same on a host of
// either byte order. The array must hold at least eight bytes, as no length is checked here.
double StoredDays(const QByteArray &bytes) {
  const quint64 bits = qFromLittleEndian<quint64>(bytes.constData());
  double days;
  std::memcpy(&days, &bits, sizeof days);
  return days;
}

TEST(RunMarker, HoldsTheStartAsLocalTDateTimeAndAsItsLastWriteTime) {
  TRunFixture f;
  TBackupRun &run = f.StepRun();
  const QString dir = f.Tree.MakeDir("dest");
  Parts(run).SetBaseDir(dir);
  // With no marker in the folder, reading gives 0.0 and not an error.
  EXPECT_EQ(Parts(run).Destination.End().ReadMarker(), 0.0);
  Parts(run).Decisions.StartTime = QDateTime(QDate(2024, 3, 9), QTime(10, 11, 12, 345));
  ASSERT_TRUE(Parts(run).Destination.End().WriteMarker());
  const QByteArray bytes = f.Tree.ReadFile("dest/$TimeStamp.klu");
  ASSERT_EQ(bytes.size(), 8);
  EXPECT_DOUBLE_EQ(StoredDays(bytes), DaysFromDateTime(run.State().StartTime));
  // The literal checks the day count independently of DaysFromDateTime. The fraction is the time
  // of day: 10:11:12.345 is 36672.345 seconds, and divided by 86400 that is 0.42445, within 0.001
  // of .424.
  EXPECT_NEAR(StoredDays(bytes), 45360.424, 0.001); // 2024-03-09 10:11
  EXPECT_EQ(QFileInfo(dir + "/$TimeStamp.klu").lastModified(), run.State().StartTime);
  EXPECT_DOUBLE_EQ(Parts(run).Destination.End().ReadMarker(), StoredDays(bytes));

  // A later run replaces it.
  Parts(run).Decisions.StartTime = run.State().StartTime.addDays(1);
  ASSERT_TRUE(Parts(run).Destination.End().WriteMarker());
  EXPECT_EQ(QFileInfo(dir + "/$TimeStamp.klu").lastModified(), run.State().StartTime);
  // Hidden names are listed too, so a temporary file left over from either write would raise the
  // count above one.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(RunMarker, WrittenByARunThatAsksForIt) {
  TRunFixture f;
  // With its only source deselected the run has nothing to copy, so what appears in the
  // destination comes from the run's own steps.
  f.AddSource("src").Selected = false;
  f.Tree.WriteFile("dest/kept.txt", "x"); // the destination holds more than a marker
  f.Model.Settings.WriteTsFile = true;
  f.Host.Clock = QDateTime(QDate(2024, 3, 9), QTime(22, 30, 0));
  f.Run();
  EXPECT_DOUBLE_EQ(StoredDays(f.Tree.ReadFile("dest/$TimeStamp.klu")),
                   DaysFromDateTime(f.Host.Clock));
  EXPECT_EQ(QFileInfo(f.Dest() + "/$TimeStamp.klu").lastModified(), f.Host.Clock);
}

TEST(RunMarker, ALoneOldMarkerGoesAndSoDoesAnEmptyDatedFolder) {
  TRunFixture f;
  f.AddSource("src").Selected = false;
  // The marker is the only entry in the destination here, unlike in the test above. The end then
  // removes it although WriteTsFile is set, and leaves the folder itself.
  f.Tree.WriteFile("dest/$TimeStamp.klu", QByteArray(8, '\0'));
  f.Model.Settings.WriteTsFile = true;
  f.Run();
  EXPECT_FALSE(f.Tree.Exists("dest/$TimeStamp.klu"));
  EXPECT_TRUE(f.Tree.Exists("dest"));

  f.Model.Settings.Destination = f.Tree.Path("dated-%date%");
  const TJobResult r = f.Run();
  // The log line proves that the dated folder was made. Without it, the empty listing below would
  // also pass for a run that never created one.
  EXPECT_TRUE(r.Log.contains("Creating directory: \"" + f.Tree.Path("dated-"))) << r.Log;
  EXPECT_TRUE(QDir(f.Tree.Path()).entryList({"dated-*"}, QDir::AllEntries).isEmpty());
}

// "Show log" in the end box shows the run's log as every log command does:
// the program's caption, its runs as sections, its error lines, no erasing.
TEST(RunEnd, ShowLogUsesTheSharedLogViewer) {
  TRunFixture f;
  TBackupRun &run = f.StepRun();
  // The bit is set by hand in place of a click in the end box. Result() acts on it by asking for
  // one text window and clears it again, which the last check confirms.
  Parts(run).EndResult.ActionResult = 0x100;
  (void)Parts(run).End.Result();
  ASSERT_EQ(f.Ui.Texts.size(), 1u);
  const TShowTextRequest &shown = f.Ui.Texts.front();
  EXPECT_EQ(shown.FileName, Parts(run).Log.LastLogFile);
  EXPECT_EQ(shown.Title, GetWindowCaption("Show log file", QString()));
  EXPECT_EQ(shown.SectionMarker, GetProgramTitleText() + " -");
  EXPECT_EQ(shown.ErrorMarker, "  *** ");
  EXPECT_FALSE(shown.FileFilter.isEmpty());
  EXPECT_TRUE(shown.Buttons.Contains(sbSection) && shown.Buttons.Contains(sbError));
  EXPECT_FALSE(shown.Buttons.Contains(sbErase));
  EXPECT_EQ(run.EndResult().ActionResult & 0x100, 0);
}

TEST(RunEnd, ElapsedTimeKeepsHoursBeyondADay) {
  TRunOutcome run;
  // Starting 30 seconds before midnight makes even the 70-second case end on the next day. The
  // longest case is 93605 seconds, and its hours must read 26 and not wrap round to 02.
  const QDateTime start(QDate(2024, 3, 9), QTime(23, 59, 30));
  const struct {
    qint64 seconds;
    const char *text;
  } cases[] = {{0, "00:00:00"}, {3723, "01:02:03"}, {70, "00:01:10"}, {26 * 3600 + 5, "26:00:05"}};
  for (const auto &c : cases) {
    run.StartTime = start;
    run.EndTime = start.addSecs(c.seconds);
    EXPECT_EQ(run.ElapsedTimeText(), c.text);
  }
}

TEST(RunEnd, OldDatedFoldersGoOnlyWhenOldAndOnlyWhereTheRunSays) {
  TRunFixture f;
  TSecSettings &sec = f.Model.Settings.BakSec;
  sec.DirMode = sdRootDate;
  sec.AgeInWeeks = 2;
  sec.DirPrefix = "~";
  sec.DirSuffix = "Bak";
  TBackupRun &run = f.StepRun();
  // With Today set and a limit of two weeks, the first folder is 29 days old and goes, while the
  // second is 10 days old and stays. The age has to come from the folder's name, as the files
  // inside were written just now.
  Parts(run).Decisions.Today = QDate(2024, 3, 30);
  f.Tree.Build({{"d/~Bak-2024-03-01/old.txt", "o"},
                {"d/~Bak-2024-03-20/recent.txt", "r"},
                {"d/~Bak-2024-02-01", "a file, not a folder"},
                {"d/other-2024-01-01/x.txt", "x"},
                {"elsewhere/keep.txt", "k"}});
  // The link's name matches the pattern and carries an old date, so only its being a link protects
  // the folder behind it.
  ASSERT_EQ(QFile::link(f.Tree.Path("elsewhere"), f.Tree.Path("d/~Bak-2024-01-05")), true);

  // No folder to work in: nothing happens (never the current folder).
  const QString previous = QDir::currentPath();
  // Making d the current folder gives an empty path something to hit: if it were taken as the
  // current folder, the old dated folder would vanish and the check below would fail.
  QDir::setCurrent(f.Tree.Path("d"));
  Parts(run).Destination.End().DeleteOldDatedFolders(QString());
  QDir::setCurrent(previous);
  EXPECT_TRUE(f.Tree.Exists("d/~Bak-2024-03-01/old.txt"));

  Parts(run).Destination.End().DeleteOldDatedFolders(f.Tree.Path("d"));
  EXPECT_FALSE(f.Tree.Exists("d/~Bak-2024-03-01"));
  EXPECT_TRUE(f.Tree.Exists("d/~Bak-2024-03-20/recent.txt"));
  EXPECT_TRUE(f.Tree.Exists("d/~Bak-2024-02-01"));
  EXPECT_TRUE(f.Tree.Exists("d/other-2024-01-01/x.txt"));
  EXPECT_TRUE(f.Tree.Exists("elsewhere/keep.txt")); // a link is never followed into
  EXPECT_TRUE(f.StepLog().contains("  ->  Directory was deleted: \"" +
                                   f.Tree.Path("d/~Bak-2024-03-01") + "\""));
}

} // namespace
} // namespace kelbrin::test
