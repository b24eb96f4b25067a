/*
 * Checks the rules a task has to meet before it can run: folders chosen, no overlap, a usable
 * destination and a backup method that fits the sources. Each test builds a model with TaskWith,
 * changes single settings and asks again. The answer is a TCheckResult, whose kind separates plain
 * errors from requests for missing input. CheckTaskSettings also changes the model, as it stores
 * the tidied destination.
 */
#include "task/TaskChecks.h"
#include "TaskTestSupport.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

using namespace kelbrin;
using kelbrin::test::FolderEntry;
using kelbrin::test::TaskWith;

namespace {

TEST(TaskChecks, TaskWithoutFolders) {
  TTaskModel m = TaskWith("/backup", dsmOrigin, {});
  const TCheckResult r = CheckTaskSettings(m);
  EXPECT_EQ(r.Kind, ckError);
  EXPECT_EQ(r.Message, "You must select at least one directory for backup!");
  // A missing folder is reported by CheckTaskSettings alone; the check of the method has nothing
  // to object to in an empty list.
  EXPECT_TRUE(CheckSourceForMethod(m, QString(), QString(), -1).Ok());
  EXPECT_TRUE(IsSingleSourceDrive(m));
}

// Paths are compared by whole components, so /backupx does not lie in /backup. A source inside the
// destination is accepted for dsmDrives and dsmOneZip but not for dsmOneDir, and a source limited
// to its own files may have the destination below it.
TEST(TaskChecks, OverlappingSourceAndDestination) {
  struct Row {
    const char *dest;
    const char *source;
    TSubDirMode mode;
    TDestMode destMode;
    bool ok;
  };
  const Row rows[] = {
      {"/backup/data/", "/backup", sdmNormal, dsmOrigin, false}, // the source holds the destination
      {"/backup/data", "/backup", sdmNormal, dsmDrives, false},
      {"/backup", "/backup/docs", sdmNormal, dsmDrives, true}, // these two layouts allow it
      {"/backup", "/backup/docs", sdmNormal, dsmOneZip, true},
      {"/backup", "/backup/docs", sdmNormal, dsmOneDir, false},
      {"/data/copy", "/data", sdmFiles, dsmOrigin, true},  // single files of the folder
      {"/backupx", "/backup", sdmNormal, dsmOrigin, true}, // whole components only
  };
  for (const Row &r : rows) {
    TTaskModel m = TaskWith(r.dest, r.destMode, {FolderEntry(r.source, r.mode)});
    const TCheckResult c = CheckTaskSettings(m);
    EXPECT_EQ(c.Ok(), r.ok) << r.dest << " " << r.source;
    if (!r.ok) {
      EXPECT_EQ(c.Message, "Overlapping of source and destination directories is not allowed!");
    }
  }
}

TEST(TaskChecks, MissingDestinationOrFtpServerAsksForIt) {
  TTaskModel m = TaskWith("", dsmDrives, {FolderEntry("/src")});
  // Not ckError: the result tells the caller which input to ask for.
  EXPECT_EQ(CheckTaskSettings(m).Kind, ckAskDestination);
  m.Settings.Medium = TDestMedium::Server;
  EXPECT_EQ(CheckTaskSettings(m).Kind, ckAskFtpSettings);
  m.Settings.FtpPar.Host = "h";
  m.Settings.FtpPar.Username = "u";
  // The destination is still empty here; with a server as medium, host and user name are enough.
  EXPECT_TRUE(CheckTaskSettings(m).Ok());
}

// Blanks at the end of a part and a closing separator are dropped, blanks at its start are kept.
// An empty part in the middle becomes "NewDir", while the double slash at the start of a server
// path and a lone "/" remain.
TEST(TaskChecks, DestinationTextIsTidied) {
  const std::pair<const char *, const char *> rows[] = {
      {"/ Archive //Old ", "/ Archive/NewDir/Old"}, {"/backup/", "/backup"}, {"/", "/"},
      {"//server/share/x ", "//server/share/x"},    {"rel/dir", "rel/dir"},  {"", ""},
  };
  for (auto [in, out] : rows)
    EXPECT_EQ(TidyDestination(in), out) << in;
  TTaskModel m = TaskWith("/dest/ x /", dsmDrives, {FolderEntry("/src")});
  EXPECT_TRUE(CheckTaskSettings(m).Ok());
  EXPECT_EQ(m.Settings.Destination, "/dest/ x");
}

TEST(TaskChecks, MethodsThatNeedUniqueNamesOrOneDrive) {
  TTaskModel m =
      TaskWith("/b", dsmRoot, {FolderEntry("/work/Documents"), FolderEntry("/home/Documents")});
  EXPECT_TRUE(HasDuplicateLastDirs(m));
  TCheckResult r = CheckSourceForMethod(m, QString(), QString(), -1);
  EXPECT_FALSE(r.Ok());
  EXPECT_TRUE(r.Message.contains("unique names of the last subdirectory"));
  // The second argument is a further folder, checked together with those in the model. The two
  // Documents folders already clash, but /x/Other passes, so the check is about the given folder.
  EXPECT_FALSE(CheckSourceForMethod(m, "/x/Documents", QString(), -1).Ok());
  EXPECT_TRUE(CheckSourceForMethod(m, "/x/Other", QString(), -1).Ok());
  m.Settings.DestMode = dsmDrives;
  EXPECT_TRUE(CheckSourceForMethod(m, QString(), QString(), -1).Ok());
  m.Settings.DestMode = dsmZipRoot;
  EXPECT_TRUE(HasDuplicateLastDirs(m));
  // One folder alone cannot share its name with another.
  m.Dirs.pop_back();
  EXPECT_FALSE(HasDuplicateLastDirs(m));

  // Two folders on different volumes: /proc is a file system of its own.
  TTaskModel d = TaskWith("/b", dsmOneDir, {FolderEntry("/proc/self"), FolderEntry("/etc")});
  // dsmOneDir needs its sources on one drive; dsmZipDir below accepts the same two folders.
  EXPECT_FALSE(CheckSourceForMethod(d, QString(), QString(), -1).Ok());
  EXPECT_FALSE(IsSingleSourceDrive(d));
  d.Settings.DestMode = dsmZipDir;
  EXPECT_TRUE(CheckSourceForMethod(d, QString(), QString(), -1).Ok());
  // The same volume name counts as one drive.
  TTaskModel v = TaskWith(
      "/b", dsmOneDir,
      {FolderEntry("/proc/self", sdmNormal, "Stick"), FolderEntry("/etc", sdmNormal, "STICK")});
  // The volume names differ in case alone and override the real volumes of the two paths.
  EXPECT_TRUE(CheckSourceForMethod(v, QString(), QString(), -1).Ok());
  EXPECT_TRUE(IsSingleSourceDrive(v));
}

TEST(TaskChecks, DestinationOnTheRootOfASourceDrive) {
  TTaskModel m = TaskWith("/", dsmOrigin, {FolderEntry("/etc")});
  // Applies to a local destination with dsmOrigin; dsmDrives or a server as medium lifts the
  // objection.
  EXPECT_TRUE(IsDestOnSourceRoot(m));
  EXPECT_FALSE(CheckDestination(m).Ok());
  m.Settings.DestMode = dsmDrives;
  EXPECT_FALSE(IsDestOnSourceRoot(m));
  m.Settings.DestMode = dsmOrigin;
  m.Settings.Medium = TDestMedium::Server;
  EXPECT_FALSE(IsDestOnSourceRoot(m));
}

TEST(TaskChecks, OverlappingFolderEntries) {
  TTaskModel m = TaskWith("/b", dsmDrives, {FolderEntry("/data")});
  // Gives the index of the entry that covers the path. The opposite case, a new path that holds an
  // entry, counts only if the flag is true.
  EXPECT_EQ(IndexOfOverlappingDir(m, "/data/sub", false, -1), 0);
  EXPECT_EQ(IndexOfOverlappingDir(m, "/", false, -1), -1);
  EXPECT_EQ(IndexOfOverlappingDir(m, "/", true, -1), 0);
  // The same path gave 0 above; with entry 0 passed last, no overlap is found.
  EXPECT_EQ(FindOverlappingDir(m, "/data/sub", 0), -1);
  // The entry now covers just the files directly in /data, so a sub-folder can be added beside it.
  m.Dirs[0].SubDirMode = sdmFiles;
  EXPECT_EQ(IndexOfOverlappingDir(m, "/data/sub", false, -1), -1);
}

TEST(TaskChecks, RiskyOptionsToConfirm) {
  TTaskModel m = TaskWith("/b", dsmDrives, {FolderEntry("/s")});
  EXPECT_TRUE(RiskyOptionWarnings(m, "Q?").isEmpty());
  m.Settings.ClearDest = true;
  m.Settings.ResArchiv = true; // "Full (new)"
  EXPECT_EQ(BackupModeIndex(m.Settings), 1);
  EXPECT_EQ(RiskyOptionWarnings(m, "Q?").size(), 1);
  // Clearing the destination needs no question with dsmOneZip, so the single warning that follows
  // comes from SourceDelete.
  m.Settings.DestMode = dsmOneZip;
  EXPECT_TRUE(RiskyOptionWarnings(m, "Q?").isEmpty());
  m.Settings.SourceDelete = true;
  const QStringList w = RiskyOptionWarnings(m, "Q?");
  ASSERT_EQ(w.size(), 1);
  // The question passed in closes the warning on a line of its own.
  EXPECT_TRUE(w[0].endsWith("\r\nQ?"));
  m.Settings.DestMode = dsmOrigin;
  // Together with ResArchiv, which alone gave index 1, this selects index 3.
  m.Settings.UseArchiv = true;
  EXPECT_EQ(BackupModeIndex(m.Settings), 3);
}

TEST(TaskChecks, ValidDestinationPaths) {
  // Colons around a volume name, placeholders and an empty text are accepted; a missing
  // destination is handled by CheckTaskSettings.
  for (const char *ok : {"/backup/data", "//server/share/x", ":My Disk:/Data", "/b/%date%", ""})
    EXPECT_TRUE(IsValidDestinationPath(ok)) << ok;
  for (const char *bad : {"/a/b*c", "/a/<x>", "/a/b|c", "/a/b?c", "/a/\x01"})
    EXPECT_FALSE(IsValidDestinationPath(bad)) << bad;
  TTaskModel m = TaskWith("/a/b*c", dsmDrives, {FolderEntry("/s")});
  EXPECT_EQ(CheckDestination(m).Message, "Illegal character in destination directory!");
}

} // namespace
