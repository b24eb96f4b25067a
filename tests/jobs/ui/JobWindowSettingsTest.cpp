// The restore, verify and clean-up windows keep their own settings in the
// program settings file between runs: what a window showed when it closed
// without a job file is what the next window of its kind starts with, except
// what belongs to one job (passwords, log, per-run options, folders of a
// clean-up), and a window that showed a job file leaves them as they were.

#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "foundation/IniFileUtils.h"
#include "jobs/ui/CleanupDlg.h"
#include "jobs/ui/RestoreDlg.h"
#include "jobs/ui/VerifyDlg.h"

#include <QComboBox>
#include <gtest/gtest.h>

#include <memory>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// The settings file of the job windows for the lifetime of the object.
struct TSettingsFile {
  TTempTree Tree;
  QString Name = Tree.WriteFile("settings.ini", "");
  TSettingsFile() { SetToolJobSettingsFile(Name); }
  ~TSettingsFile() { SetToolJobSettingsFile(QString()); }
  QString Value(const char *section, const char *key) const {
    return TUnicodeIniFile::CreateForRead(Name).ReadString(
        QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("(none)"));
  }
};

// A window of kind shown with job (or the job file), then closed by the
// user; a new window of the kind.
template <typename TDialog, typename TJob>
std::unique_ptr<TDialog> CloseAndReopen(const TJob &job, const QString &jobFile = QString()) {
  {
    TDialog dialog;
    if (jobFile.isEmpty())
      dialog.SetJob(job);
    else
      EXPECT_TRUE(dialog.LoadJobFile(jobFile));
    dialog.show();
    Pump();
    dialog.SetEditStatus(esSaved);
    dialog.close();
  }
  return std::make_unique<TDialog>();
}

} // namespace

TEST(JobWindowSettings, RestoreKeepsItsChoicesButNoSecretOrRunOption) {
  TSettingsFile settings;
  TRestoreJob job = NewRestoreJob();
  job.Source = "/media/backup/Daily";
  job.DestDir = "/home/u/back";
  job.Overwrite = owAll;
  job.AgeMode = 5;
  job.TimeCount = 3;
  job.UnCompress = 2;
  job.NoDecrypt = true;
  job.SecurityCopies = true;
  job.FilterMode = fmInclude;
  job.Filter = "*.txt";
  job.Timespan = 30;
  job.IgnoreDst = true;
  job.Password = "secret";
  job.LogName = "own.log";
  job.CopyPermissions = true;
  TRestoreJob back = CloseAndReopen<TRestoreDialog>(job)->Job();
  EXPECT_EQ(back.Source, job.Source);
  EXPECT_EQ(back.DestDir, job.DestDir);
  EXPECT_FALSE(back.Origin);
  EXPECT_EQ(back.TimeCount, 3);
  EXPECT_EQ(back.UnCompress, 2);
  EXPECT_TRUE(back.NoDecrypt);
  EXPECT_TRUE(back.SecurityCopies);
  EXPECT_EQ(back.FilterMode, fmInclude);
  EXPECT_EQ(back.Filter, "*.txt");
  EXPECT_EQ(back.Timespan, 30);
  EXPECT_TRUE(back.IgnoreDst);
  // A new restore replaces only older files and takes files of every age.
  EXPECT_EQ(back.Overwrite, owOlder);
  EXPECT_EQ(back.AgeMode, 0);
  // One job's password, log and run options are never kept.
  EXPECT_TRUE(back.Password.isEmpty());
  EXPECT_TRUE(back.LogName.isEmpty());
  EXPECT_FALSE(back.CopyPermissions);
  EXPECT_EQ(settings.Value("Restore", "Password"), "(none)");
  EXPECT_EQ(settings.Value("Restore", "LogName"), "(none)");
  job.Wipe();
}

TEST(JobWindowSettings, VerifyKeepsItsChoicesAndALoadedJobLeavesThem) {
  TSettingsFile settings;
  TVerifyJob job = NewVerifyJob();
  job.Source = "/media/backup/Daily";
  job.DestDir = "/home/u";
  job.Origin = false;
  job.AgeMode = 6;
  job.TimeCount = 2;
  job.UnCompress = false;
  job.NoDecrypt = true;
  job.FilterMode = fmInclude;
  job.Filter = "*.txt";
  job.Password = "secret";
  TVerifyJob back = CloseAndReopen<TVerifyDialog>(job)->Job();
  EXPECT_EQ(back.Source, job.Source);
  EXPECT_EQ(back.DestDir, job.DestDir);
  EXPECT_EQ(back.TimeCount, 2);
  EXPECT_FALSE(back.UnCompress);
  EXPECT_TRUE(back.NoDecrypt);
  // A new verify compares with the source folders, files of every age.
  EXPECT_TRUE(back.Origin);
  EXPECT_EQ(back.AgeMode, 0);
  EXPECT_EQ(back.FilterMode, fmOff);
  EXPECT_TRUE(back.Password.isEmpty());
  EXPECT_EQ(settings.Value("Verify", "Password"), "(none)");

  // A job file shown in the window is the job's: the settings stay.
  TVerifyJob other = NewVerifyJob();
  other.Source = "/media/other";
  other.TimeCount = 9;
  const QString file = settings.Tree.Path("other.vfj");
  QString error;
  ASSERT_TRUE(SaveVerifyJob(file, other, error)) << error.toStdString();
  back = CloseAndReopen<TVerifyDialog>(other, file)->Job();
  EXPECT_EQ(back.Source, job.Source);
  EXPECT_EQ(back.TimeCount, 2);
  job.Wipe();
}

TEST(JobWindowSettings, CleanupKeepsItsChoicesButNotItsFolders) {
  TSettingsFile settings;
  TCleanupJob job = NewCleanupJob();
  job.Directory = "/media/backup/Daily";
  job.Subject = csSecurityCopies;
  job.AgeMode = caMonths;
  job.TimeCount = 6;
  job.TypesMode = 2;
  job.TypeList = "tmp,bak";
  job.UseRecycler = true;
  job.RetainEmptyDirs = true;
  job.SecOptionOn = true;
  job.SecUnit = scYears;
  job.SecCount = 2;
  job.Sync = cySyncFolder;
  job.SyncDir = "/home/u";
  job.FreeSpace = true;
  TCleanupJob back;
  ASSERT_TRUE(CloseAndReopen<TCleanupDialog>(job)->Job(back));
  EXPECT_EQ(back.Subject, csSecurityCopies);
  EXPECT_EQ(back.AgeMode, caMonths);
  EXPECT_EQ(back.TimeCount, 6);
  EXPECT_EQ(back.TypesMode, 2);
  EXPECT_EQ(back.TypeList, "tmp,bak");
  EXPECT_TRUE(back.UseRecycler);
  EXPECT_TRUE(back.RetainEmptyDirs);
  EXPECT_TRUE(back.SecOptionOn);
  EXPECT_EQ(back.SecUnit, scYears);
  EXPECT_EQ(back.SecCount, 2);
  // The synchronisation and the free-space goal belong to one clean-up.
  EXPECT_EQ(back.Sync, cySyncOff);
  EXPECT_FALSE(back.FreeSpace);
  EXPECT_EQ(settings.Value("Cleanup", "Directory"), "(none)");

  // A type choice kept without types is no choice.
  job.TypeList.clear();
  ASSERT_TRUE(CloseAndReopen<TCleanupDialog>(job)->Job(back));
  EXPECT_EQ(back.TypesMode, 0);
}
