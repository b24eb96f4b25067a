// The sub-dialogs of the restore, verify and clean-up windows by object
// name: each button opens its dialog on the window's job and takes the
// answer only on OK (filter, kept copies, log settings with the log file's
// name once the job has a file, time comparison, FTP settings, scheduled
// task of the saved job, the job's log shown).

#include "FakeJobServices.h"
#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "foundation/KlDisplayTexts.h"
#include "jobs/ui/CleanupDlg.h"
#include "jobs/ui/RestoreDlg.h"
#include "jobs/ui/VerifyDlg.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// What the tests read back from each kind of job.
struct TSeen {
  TFilterMode FilterMode = fmOff;
  QString Filter, BakPrefix, LogName, FtpHost;
  int LogMode = 0;
  bool Ftp = false;
};

template <typename TJob> TSeen SeenOf(const TJob &job) {
  return {job.FilterMode,
          job.Filter,
          job.BakSec.DirPrefix,
          job.LogName,
          job.Ftp.Host,
          job.LogMode,
          MediumTraits(job.Medium).ServerAddress};
}

struct TWindow {
  const char *Name;
  TAction Kind;
  int SecAction;
  const char *LocalButton; // the source kind's local choice
  std::function<std::unique_ptr<TToolJobDialog>()> Make;
  std::function<TSeen(TToolJobDialog &)> Read;
};

std::vector<TWindow> Windows() {
  return {
      {"restore", taRestore, 0, "rbLocal",
       [] {
         auto d = std::make_unique<TRestoreDialog>();
         TRestoreJob job = NewRestoreJob();
         job.Source = "/media/backup";
         job.DestDir = "/home/u";
         job.SecurityCopies = true;
         d->SetJob(job);
         return std::unique_ptr<TToolJobDialog>(std::move(d));
       },
       [](TToolJobDialog &d) { return SeenOf(static_cast<TRestoreDialog &>(d).Job()); }},
      {"verify", taVerify, 1, "rbLocal",
       [] {
         auto d = std::make_unique<TVerifyDialog>();
         TVerifyJob job = NewVerifyJob();
         job.Source = "/media/backup";
         d->SetJob(job);
         return std::unique_ptr<TToolJobDialog>(std::move(d));
       },
       [](TToolJobDialog &d) { return SeenOf(static_cast<TVerifyDialog &>(d).Job()); }},
      {"clean-up", taCleanup, 2, "rbDir",
       [] {
         auto d = std::make_unique<TCleanupDialog>();
         TCleanupJob job = NewCleanupJob();
         job.Directory = "/media/backup";
         d->SetJob(job);
         return std::unique_ptr<TToolJobDialog>(std::move(d));
       },
       [](TToolJobDialog &d) {
         TCleanupJob job;
         (void)static_cast<TCleanupDialog &>(d).Job(job);
         return SeenOf(job);
       }},
  };
}

} // namespace

TEST(JobSubDialogs, EachButtonEditsTheJobOnOkOnly) {
  TTempTree tree;
  for (const TWindow &w : Windows()) {
    SCOPED_TRACE(w.Name);
    TFakeJobServices services;
    std::unique_ptr<TToolJobDialog> dialog = w.Make();
    dialog->SetEditStatus(esSaved);
    dialog->show();
    Pump();

    // Cancelled dialogs change nothing.
    services.Ok = false;
    Click(dialog.get(), "FilterBtn");
    Click(dialog.get(), "btnBakCopies");
    Click(dialog.get(), "btnLog");
    EXPECT_EQ(services.Asked, QStringList({"Filter", "SecCopies", "Log"}));
    EXPECT_EQ(dialog->EditStatus(), esSaved);
    // Cancelled FTP settings leave the source local.
    Click(dialog.get(), "rbFtp");
    EXPECT_TRUE(Child<QRadioButton>(dialog.get(), w.LocalButton)->isChecked());
    EXPECT_FALSE(w.Read(*dialog).Ftp);

    services.Ok = true;
    services.Asked.clear();
    Click(dialog.get(), "FilterBtn");
    Click(dialog.get(), "btnBakCopies");
    Click(dialog.get(), "btnLog");
    TSeen seen = w.Read(*dialog);
    EXPECT_EQ(seen.FilterMode, fmExclude);
    EXPECT_EQ(seen.Filter, "*.tmp");
    EXPECT_EQ(Child<QLineEdit>(dialog.get(), "FilterText")->text(), "*.tmp");
    EXPECT_EQ(services.SecAction, w.SecAction);
    EXPECT_EQ(seen.BakPrefix, "old-");
    EXPECT_EQ(Child<QLabel>(dialog.get(), "laBakSec")->text(), "Directories with prefix \"old-\"");
    // A job without a file: the log mode only.
    EXPECT_EQ(services.LogKind, w.Kind);
    EXPECT_FALSE(services.LogWithName);
    EXPECT_EQ(seen.LogMode, 3);
    EXPECT_EQ(Child<QLabel>(dialog.get(), "lbProt")->text(), GetLogModeText(3));
    EXPECT_EQ(dialog->EditStatus(), esChanged);

    // With a file, the log's name too, and the saved job is scheduled.
    const QString file = tree.Path(QString::fromLatin1(w.Name) + ".job");
    ASSERT_TRUE(dialog->SaveJobFile(file));
    Click(dialog.get(), "btnLog");
    EXPECT_TRUE(services.LogWithName);
    EXPECT_EQ(w.Read(*dialog).LogName, "own.log");
    Click(dialog.get(), "btnSchedTask");
    EXPECT_EQ(services.ScheduledKind, w.Kind);
    EXPECT_EQ(services.ScheduledFile, file);
    Click(dialog.get(), "bbtShowLog");
    EXPECT_TRUE(services.ShownLog.endsWith("/own.log")) << services.ShownLog.toStdString();
    Click(dialog.get(), "bbtInfo");

    // An FTP source takes the settings given.
    Click(dialog.get(), "rbFtp");
    seen = w.Read(*dialog);
    EXPECT_TRUE(seen.Ftp);
    EXPECT_EQ(seen.FtpHost, "ftp.example.org");
    EXPECT_TRUE(Child<QLineEdit>(dialog.get(), "edtFtp")->text().contains("ftp.example.org"));
    EXPECT_EQ(services.Asked, QStringList({"Filter", "SecCopies", "Log", "Log", "Schedule",
                                           "ShowLog", "VersionInfo", "Ftp"}));
    dialog->SetEditStatus(esSaved);
  }
}

TEST(JobSubDialogs, RestoreTimeComparisonOnlyForOlderFiles) {
  TFakeJobServices services;
  TRestoreDialog dialog;
  TRestoreJob job = NewRestoreJob();
  job.Overwrite = owAll;
  dialog.SetJob(job);
  dialog.show();
  Pump();
  auto *settings = Child<QWidget>(&dialog, "btnTimeSettings");
  EXPECT_FALSE(settings->isEnabled());
  Click(&dialog, "Overwrite1");
  ASSERT_TRUE(settings->isEnabled());
  Click(&dialog, "btnTimeSettings");
  EXPECT_EQ(dialog.Job().Timespan, 30);
  EXPECT_TRUE(dialog.Job().IgnoreDst);
  Click(&dialog, "Overwrite2");
  EXPECT_FALSE(settings->isEnabled());
  dialog.SetEditStatus(esSaved);
}

// Where the system's scheduler cannot be reached, "Scheduled tasks" of
// every job window is greyed with the reason before anything is asked or
// saved (no "Use current settings?", no file dialog for a new job).
TEST(JobSubDialogs, WithoutASchedulerScheduledTasksIsGreyedWithTheReason) {
  TFakeJobServices services;
  services.Unscheduled = QStringLiteral("The system's scheduler cannot be reached.");
  TRestoreDialog restore;
  TVerifyDialog verify;
  TCleanupDialog cleanup;
  for (QWidget *dialog : std::initializer_list<QWidget *>{&restore, &verify, &cleanup}) {
    SCOPED_TRACE(dialog->objectName().toStdString());
    auto *button = Child<QPushButton>(dialog, "btnSchedTask");
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), services.Unscheduled);
    QMetaObject::invokeMethod(button, "clicked");
    EXPECT_TRUE(services.Asked.isEmpty()) << services.Asked.join(' ').toStdString();
  }
}

TEST(JobSubDialogs, WithoutTheProgramsDialogsTheirButtonsRest) {
  TVerifyDialog dialog;
  for (const char *name : {"FilterBtn", "btnBakCopies", "btnLog", "bbtShowLog", "btnSchedTask"})
    EXPECT_FALSE(Child<QWidget>(&dialog, name)->isEnabled()) << name;
  // The greyed scheduling button says why.
  EXPECT_TRUE(Child<QWidget>(&dialog, "btnSchedTask")->toolTip().contains(QStringLiteral("main")));
  // Without the list dialog the types are typed in.
  TCleanupDialog cleanup;
  cleanup.show();
  Pump();
  Click(&cleanup, "cbIncludeTypes");
  EXPECT_TRUE(Child<QRadioButton>(&cleanup, "cbIncludeTypes")->isChecked());
  EXPECT_TRUE(Child<QWidget>(&cleanup, "TypenEdit")->isEnabled());
  EXPECT_FALSE(Child<QWidget>(&cleanup, "TypenBtn")->isEnabled());
  cleanup.SetEditStatus(esSaved);
}

TEST(JobSubDialogs, CleanupTypesComeFromTheListDialog) {
  TFakeJobServices services;
  TCleanupDialog dialog;
  dialog.show();
  Pump();
  auto *edit = Child<QLineEdit>(&dialog, "TypenEdit");
  auto *button = Child<QWidget>(&dialog, "TypenBtn");
  EXPECT_FALSE(button->isEnabled());
  TCleanupJob job;
  // "Only these" without types asks for them; a cancelled list means all.
  services.Ok = false;
  Click(&dialog, "cbIncludeTypes");
  EXPECT_TRUE(Child<QRadioButton>(&dialog, "rbAllTypes")->isChecked());
  EXPECT_FALSE(button->isEnabled());
  ASSERT_TRUE(dialog.Job(job));
  EXPECT_EQ(job.TypesMode, 0);

  // Given types are taken without dots and repeats.
  services.Ok = true;
  Click(&dialog, "cbIncludeTypes");
  EXPECT_EQ(edit->text(), "log,tmp");
  EXPECT_TRUE(button->isEnabled());
  ASSERT_TRUE(dialog.Job(job));
  EXPECT_EQ(job.TypesMode, 1);
  EXPECT_EQ(job.TypeList, "log,tmp");
  // With types, the choice asks nothing; the button edits the list shown.
  Click(&dialog, "cbExcludeTypes");
  EXPECT_EQ(services.Asked, QStringList({"Types", "Types"}));
  edit->setText("bak, old");
  Click(&dialog, "TypenBtn");
  EXPECT_EQ(services.TypesGiven, QStringList({"bak", "old"}));
  ASSERT_TRUE(dialog.Job(job));
  EXPECT_EQ(job.TypesMode, 2);
  EXPECT_EQ(job.TypeList, "log,tmp");
  EXPECT_EQ(dialog.EditStatus(), esChanged);
  dialog.SetEditStatus(esSaved);
}

TEST(JobSubDialogs, CleanupFoldersGoToTheTopsOfTheirHistories) {
  TTempTree tree;
  const QString ini = tree.WriteFile("settings.ini", "");
  SetToolJobSettingsFile(ini);
  TCleanupJob job = NewCleanupJob();
  job.Directory = "/media/backup/Daily";
  job.Sync = cySyncFolder;
  job.SyncDir = "/home/u/Documents";
  const QString file = tree.Path("tidy.cuj");
  {
    TCleanupDialog dialog;
    dialog.SetJob(job);
    ASSERT_TRUE(dialog.SaveJobFile(file));
  }
  {
    // Loading a job puts its folders on top; closing keeps what is shown.
    TCleanupDialog dialog;
    ASSERT_TRUE(dialog.LoadJobFile(file));
    Child<QComboBox>(&dialog, "cbSyncDir")->setEditText("/home/u/Other");
    dialog.SetEditStatus(esSaved);
    dialog.close();
  }
  {
    TCleanupDialog dialog;
    auto *sync = Child<QComboBox>(&dialog, "cbSyncDir");
    EXPECT_EQ(sync->findText("/home/u/Other"), 0);
    EXPECT_EQ(sync->findText("/home/u/Documents"), 1);
    EXPECT_EQ(Child<QComboBox>(&dialog, "cbDir")->findText("/media/backup/Daily"), 0);
  }
  SetToolJobSettingsFile(QString());
}

TEST(JobSubDialogs, DriveIdentifierGetsItsPlaceholder) {
  TRestoreDialog dialog;
  TRestoreJob job = NewRestoreJob();
  job.DriveId = "Drv?";
  job.Origin = true;
  dialog.SetJob(job);
  dialog.SetEditStatus(esSaved);
  dialog.show();
  Pump();
  auto *button = Child<QWidget>(&dialog, "bbtDriveId");
  EXPECT_EQ(button->toolTip(), "Volume folder = Drv?");
  OnNextModal([](QWidget *w) {
    Child<QLineEdit>(w, "TextFeld1")->setText("Disk");
    static_cast<QDialog *>(w)->accept();
  });
  Click(&dialog, "bbtDriveId");
  EXPECT_EQ(dialog.Job().DriveId, "Disk?");
  EXPECT_EQ(button->toolTip(), "Volume folder = Disk?");
  // The restore window keeps its edit state for the drive identifier.
  EXPECT_EQ(dialog.EditStatus(), esSaved);
}
