// The verify and clean-up windows offscreen, by object name: views over the
// job models that keep their choices consistent; job files saved and loaded
// from the windows; rendered light and dark.

#include "FakeJobServices.h"
#include "WindowTestSupport.h"
#include "common/EnterUser.h"
#include "common/TestSupport.h"
#include "controls/StyleUtils.h"
#include "foundation/Interaction.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "jobs/CleanupRun.h"
#include "jobs/ui/CleanupDlg.h"
#include "jobs/ui/RestoreDlg.h"
#include "jobs/ui/VerifyDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

TVerifyJob SampleVerify() {
  TVerifyJob job = NewVerifyJob();
  job.Source = "/media/backup/Daily/home/u/Documents";
  job.DestDir = "/home/u/Documents";
  job.Origin = false;
  job.AgeMode = 6;
  job.TimeCount = 2;
  job.FilterMode = fmInclude;
  job.Filter = "*.txt";
  return job;
}

TCleanupJob SampleCleanup() {
  TCleanupJob job = NewCleanupJob();
  job.Directory = "/media/backup/Daily";
  job.AgeMode = caMonths;
  job.TimeCount = 6;
  job.TypesMode = 1;
  job.TypeList = "tmp,bak";
  job.FreeSpace = true;
  job.SpaceSize = 1 << 30;
  return job;
}

// A person who says "No" to every question and keeps them.
class TRefusingUser : public THeadlessInteraction {
public:
  bool CanAsk() const override { return true; }
  bool ConfirmDialog(const QString &text, bool) override {
    Asked << text;
    return false;
  }
  QStringList Asked;

protected:
  void Write(const QString &) override {}
};

} // namespace

TEST(VerifyDialog, ShowsReadsBackAndKeepsModesConsistent) {
  TFakeJobServices services; // the FTP settings answer OK
  TVerifyDialog dialog;
  dialog.SetJob(SampleVerify());
  dialog.show();
  Pump();
  TVerifyJob back = dialog.Job();
  EXPECT_EQ(back.Source, SampleVerify().Source);
  EXPECT_EQ(back.DestDir, SampleVerify().DestDir);
  EXPECT_FALSE(back.Origin);
  EXPECT_EQ(back.AgeMode, 6);
  EXPECT_EQ(back.TimeCount, 2);
  EXPECT_EQ(back.Filter, "*.txt");
  EXPECT_TRUE(Child<QRadioButton>(&dialog, "rbNewer")->isChecked());
  EXPECT_EQ(Child<QComboBox>(&dialog, "cbTimeUnits")->currentIndex(), 1);

  // "Older than" with the unit months is mode 7; clicking it again starts with days.
  Click(&dialog, "rbOlder");
  QComboBox *units = Child<QComboBox>(&dialog, "cbTimeUnits");
  units->setCurrentIndex(2);
  Q_EMIT units->activated(2);
  EXPECT_EQ(dialog.AgeMode(), 7);
  Click(&dialog, "rbOlder");
  EXPECT_EQ(dialog.AgeMode(), 3);

  // One zip archive (named, so no selection opens): the compare choice
  // goes, "Selected directory" holds, FTP is not offered; separate files cut
  // a zip name to its folder.
  TTempTree tree;
  const QString zip = tree.WriteFile("all.zip", "PK");
  Child<QComboBox>(&dialog, "cbSource")->setEditText(zip);
  Click(&dialog, "rbZip");
  EXPECT_FALSE(Child<QWidget>(&dialog, "rbtOrigin")->isVisible());
  EXPECT_TRUE(Child<QRadioButton>(&dialog, "rbtSelect")->isChecked());
  EXPECT_FALSE(Child<QWidget>(&dialog, "rbFtp")->isEnabled());
  EXPECT_FALSE(Child<QWidget>(&dialog, "cbDecrypt")->isVisible());
  EXPECT_EQ(dialog.Job().VerifyMode, vmZipArchive);
  Click(&dialog, "rbSingle");
  EXPECT_EQ(Child<QComboBox>(&dialog, "cbSource")->currentText(), QFileInfo(zip).path() + "/");
  // An FTP location has no zip layouts.
  Click(&dialog, "rbFtp");
  EXPECT_FALSE(Child<QWidget>(&dialog, "rbZip")->isEnabled());
  EXPECT_EQ(dialog.Job().Medium, TDestMedium::Server);
}

// Each layout offers only the choices that apply to it; archives are
// compared with a chosen folder.
TEST(VerifyDialog, LayoutEnablesItsChoices) {
  TVerifyDialog dialog;
  dialog.SetJob(SampleVerify());
  dialog.show();
  Pump();
  TTempTree tree;
  const QString zip = tree.WriteFile("all.zip", "PK");
  struct TCase {
    const char *button;
    bool compareChoice, singleFiles, selected;
  } cases[] = {{"rbFolderZip", true, false, true},
               {"rbSingle", true, true, false},
               {"rbZip", false, false, true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.button);
    Click(&dialog, "rbSingle");
    Click(&dialog, "rbtOrigin");
    // An archive named: no selection opens.
    Child<QComboBox>(&dialog, "cbSource")->setEditText(zip);
    Click(&dialog, c.button);
    EXPECT_EQ(Child<QWidget>(&dialog, "rbtOrigin")->isVisible(), c.compareChoice);
    EXPECT_EQ(Child<QWidget>(&dialog, "rbtSelect")->isVisible(), c.compareChoice);
    EXPECT_EQ(Child<QRadioButton>(&dialog, "rbtSelect")->isChecked(), c.selected);
    for (const char *name : {"UnpackCB", "cbDecrypt", "gbBakFiles"})
      EXPECT_EQ(Child<QWidget>(&dialog, name)->isVisible(), c.singleFiles) << name;
    EXPECT_EQ(Child<QWidget>(&dialog, "rbFtp")->isEnabled(), c.singleFiles);
  }
  // A job read keeps its own comparison for per-folder archives.
  TVerifyJob job = SampleVerify();
  job.VerifyMode = vmZipPerFolder;
  job.Origin = true;
  dialog.SetJob(job);
  EXPECT_TRUE(dialog.Job().Origin);
  dialog.SetEditStatus(esSaved);
}

TEST(VerifyDialog, ZipLayoutWithoutArchiveOpensTheSelection) {
  TVerifyDialog dialog;
  TVerifyJob job = NewVerifyJob();
  job.Source = "/nonexistent/backup";
  dialog.SetJob(job);
  dialog.show();
  Pump();
  bool asked = false;
  OnNextModal([&asked](QWidget *w) {
    asked = true;
    static_cast<QDialog *>(w)->reject();
  });
  Click(&dialog, "rbZip");
  EXPECT_TRUE(asked);
  EXPECT_EQ(dialog.VerifyMode(), vmZipArchive);
  // A cancelled selection clears the source.
  EXPECT_EQ(Child<QComboBox>(&dialog, "cbSource")->currentText(), "");
  dialog.SetEditStatus(esSaved);
}

TEST(CleanupDialog, ShowsReadsBackAndKeepsOptionsConsistent) {
  TFakeJobServices services; // the FTP settings answer OK
  TCleanupDialog dialog;
  dialog.SetJob(SampleCleanup());
  dialog.show();
  Pump();
  TCleanupJob back;
  ASSERT_TRUE(dialog.Job(back));
  EXPECT_EQ(back.Directory, SampleCleanup().Directory);
  EXPECT_EQ(back.AgeMode, caMonths);
  EXPECT_EQ(back.TimeCount, 6);
  EXPECT_EQ(back.TypesMode, 1);
  EXPECT_EQ(back.TypeList, "tmp,bak");
  EXPECT_TRUE(back.FreeSpace);
  EXPECT_EQ(back.SpaceSize, 1 << 30);

  Click(&dialog, "rbOlder");
  EXPECT_EQ(dialog.AgeMode(), caDays);
  // FTP hides the Trash and the free-space option; a local folder shows them again.
  Click(&dialog, "rbFtp");
  EXPECT_FALSE(Child<QWidget>(&dialog, "RecycleCB")->isVisible());
  EXPECT_FALSE(Child<QWidget>(&dialog, "cbDelVol")->isVisible());
  Click(&dialog, "rbDir");
  EXPECT_TRUE(Child<QWidget>(&dialog, "RecycleCB")->isVisible());
  EXPECT_TRUE(Child<QWidget>(&dialog, "cbDelVol")->isVisible());
  // Root folders hide "Retain empty directories"; retaining empty folders
  // retains the emptied root too.
  Click(&dialog, "rbDirs");
  EXPECT_FALSE(Child<QWidget>(&dialog, "cbEmptyDirs")->isVisible());
  Click(&dialog, "rbFiles");
  Click(&dialog, "cbEmptyDirs");
  EXPECT_TRUE(Child<QCheckBox>(&dialog, "cbEmptyRoot")->isChecked());
  EXPECT_FALSE(Child<QWidget>(&dialog, "cbEmptyRoot")->isEnabled());
  // A free-space size that is no size stops the start.
  Child<QLineEdit>(&dialog, "edVolSize")->setText("lots");
  EXPECT_FALSE(dialog.Job(back));
  EXPECT_EQ(dialog.StartCleanup(), TExitCode::InvalidTask);
}

// What is deleted names the groups and shows only those that apply.
TEST(CleanupDialog, WhatIsDeletedChoosesGroupsAndTitles) {
  TFakeJobServices services;
  TCleanupDialog dialog;
  dialog.SetJob(SampleCleanup());
  dialog.show();
  Pump();
  struct TCase {
    const char *button;
    QString age, filter, filterDesc, start, kept;
    bool types, keptShown;
  } cases[] = {{"rbDirs", "Age of root directories", "Filter for directories",
                "Delete root directories", "Show and delete selected directories",
                "Preserve security copies", false, false},
               {"rbFiles", "Age of files", "Filter for filenames", "Delete files",
                "Show and delete selected files", "Preserve security copies", true, true},
               {"rbBakFiles", "Age of files", "Filter for filenames", "Delete files",
                "Show and delete selected files", "Delete security copies", true, true}};
  services.Ok = false; // the filter dialog is only looked at
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.button);
    Click(&dialog, c.button);
    EXPECT_EQ(Child<QGroupBox>(&dialog, "gbTimeSlot")->title(), c.age);
    // The filter group and its dialog are named after what is deleted.
    EXPECT_EQ(Child<QGroupBox>(&dialog, "gbFilter")->title(), c.filter);
    Click(&dialog, "FilterBtn");
    EXPECT_EQ(services.FilterTitle, c.filter);
    EXPECT_EQ(services.FilterDesc, c.filterDesc);
    EXPECT_EQ(Child<QPushButton>(&dialog, "StartBtn")->text().simplified(), c.start);
    EXPECT_EQ(Child<QGroupBox>(&dialog, "gbTypes")->isVisible(), c.types);
    EXPECT_EQ(Child<QGroupBox>(&dialog, "gbSync")->isVisible(), c.types);
    EXPECT_EQ(Child<QGroupBox>(&dialog, "gbBakFiles")->isVisible(), c.keptShown);
    EXPECT_EQ(Child<QGroupBox>(&dialog, "gbBakFiles")->title(), c.kept);
  }
  services.Ok = true;
  // Kept copies by their own age: the age of files does not apply.
  Click(&dialog, "cxSecOptions");
  EXPECT_FALSE(Child<QGroupBox>(&dialog, "gbTimeSlot")->isVisible());
  // Kept copies on a server are protected as locally: their settings stay.
  Click(&dialog, "rbFiles");
  Click(&dialog, "rbFtp");
  EXPECT_TRUE(Child<QGroupBox>(&dialog, "gbBakFiles")->isVisible());
}

// Each synchronisation choice shows its own page: the folder to compare
// with, the drive identifier of the source folders, or (local folders only)
// the free-space goal.
TEST(CleanupDialog, SynchronisationChoiceShowsItsPage) {
  TFakeJobServices services; // the FTP settings answer OK
  TCleanupDialog dialog;
  dialog.SetJob(SampleCleanup());
  dialog.show();
  Pump();
  struct TCase {
    const char *location, *button;
    bool folder, driveId, freeSpace;
  } cases[] = {{"rbDir", "rbSyncSelect", true, false, false},
               {"rbDir", "rbSyncOrigin", false, true, false},
               {"rbDir", "rbNoSync", false, false, true},
               {"rbFtp", "rbNoSync", false, false, false},
               {"rbFtp", "rbSyncSelect", true, false, false}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.location) + " " + c.button);
    Click(&dialog, c.location);
    Click(&dialog, c.button);
    EXPECT_EQ(Child<QWidget>(&dialog, "cbSyncDir")->isVisible(), c.folder);
    EXPECT_EQ(Child<QWidget>(&dialog, "btSyncDir")->isVisible(), c.folder);
    EXPECT_EQ(Child<QWidget>(&dialog, "bbtDriveId")->isVisible(), c.driveId);
    EXPECT_EQ(Child<QWidget>(&dialog, "cbDelVol")->isVisible(), c.freeSpace);
    EXPECT_EQ(Child<QWidget>(&dialog, "edVolSize")->isVisible(), c.freeSpace);
  }
  // The free-space goal applies to a local folder without synchronisation only.
  TCleanupJob back;
  ASSERT_TRUE(dialog.Job(back));
  EXPECT_FALSE(back.FreeSpace);
  Click(&dialog, "rbDir");
  Click(&dialog, "rbNoSync");
  ASSERT_TRUE(dialog.Job(back));
  EXPECT_TRUE(back.FreeSpace);
  EXPECT_EQ(Child<QRadioButton>(&dialog, "rbFtp")->text(), "FTP remote directory");
  dialog.SetEditStatus(esSaved);
}

// The date field of both windows offers 1980 up to a year ahead.
// While a window's job runs, the tray tip shows its share done; at its end
// the tip is the program's again.
TEST(ToolJobDialogs, ARunningJobShowsItsShareInTheTrayTip) {
  TFakeJobServices services;
  TTempTree tree;
  for (const char *name : {"a.txt", "b.txt", "c/d.txt", "c/e.txt"}) {
    tree.WriteFile(QString("source/") + name, name);
    tree.WriteFile(QString("backup/") + name, name);
  }
  TVerifyDialog dialog;
  TVerifyJob job = NewVerifyJob();
  job.Source = tree.Path("backup");
  job.DestDir = tree.Path("source");
  job.Origin = false;
  dialog.SetJob(job);
  ASSERT_TRUE(dialog.SaveJobFile(tree.Path("nightly.vfj")));
  EXPECT_EQ(dialog.StartVerify(), 0);
  ASSERT_GE(services.Tips.size(), 2);
  EXPECT_EQ(services.Tips.first(), "Verify files|nightly|25") << "one of four copies";
  EXPECT_EQ(services.Tips[services.Tips.size() - 2], "Verify files|nightly|100");
  EXPECT_EQ(services.Tips.last(), "||-1");
}

TEST(ToolJobDialogs, DateFieldRange) {
  TVerifyDialog verify;
  TCleanupDialog cleanup;
  for (QWidget *dialog : {static_cast<QWidget *>(&verify), static_cast<QWidget *>(&cleanup)}) {
    auto *date = Child<QDateEdit>(dialog, "dpDate");
    EXPECT_EQ(date->minimumDate(), QDate(1980, 1, 1));
    EXPECT_EQ(date->maximumDate(), QDate::currentDate().addDays(365));
    EXPECT_EQ(date->toolTip(), "Select date");
  }
}

TEST(ToolJobDialogs, JobFilesFromTheWindows) {
  TTempTree tree;
  const QString vfile = tree.Path("daily.vfj");
  {
    TVerifyDialog dialog;
    dialog.SetJob(SampleVerify());
    ASSERT_TRUE(dialog.SaveJobFile(vfile));
    EXPECT_EQ(dialog.EditStatus(), esSaved);
    EXPECT_FALSE(Child<QWidget>(&dialog, "SaveBtn")->isEnabled());
  }
  TVerifyDialog verify;
  ASSERT_TRUE(verify.LoadJobFile(vfile));
  EXPECT_EQ(verify.Job().Source, SampleVerify().Source);
  EXPECT_TRUE(verify.windowTitle().contains("daily"));
  Click(&verify, "UnpackCB");
  EXPECT_TRUE(Child<QWidget>(&verify, "SaveBtn")->isEnabled());

  // "Save as" with the name typed without its suffix: the question names
  // daily.vfj, and "No" keeps it (the dialog comes again, cancelled).
  const QByteArray before = tree.ReadFile("daily.vfj");
  TRefusingUser user;
  TScopedInteraction scoped(user);
  QString suffix;
  OnNextModal([&](QWidget *w) {
    OnNextModal([](QWidget *again) { static_cast<QDialog *>(again)->reject(); });
    auto *files = qobject_cast<QFileDialog *>(w);
    ASSERT_NE(files, nullptr);
    suffix = files->defaultSuffix();
    files->selectFile(tree.Path("daily"));
    static_cast<QDialog *>(files)->accept();
  });
  EXPECT_FALSE(verify.SaveJobAs());
  EXPECT_EQ(suffix, "vfj");
  ASSERT_EQ(user.Asked.size(), 1);
  EXPECT_TRUE(user.Asked.first().contains(vfile)) << user.Asked.first().toStdString();
  EXPECT_EQ(tree.ReadFile("daily.vfj"), before);
  EXPECT_FALSE(QFileInfo::exists(tree.Path("daily")));

  const QString cfile = tree.Path("tidy.cuj");
  {
    TCleanupDialog dialog;
    dialog.SetJob(SampleCleanup());
    ASSERT_TRUE(dialog.SaveJobFile(cfile));
  }
  TCleanupDialog cleanup;
  ASSERT_TRUE(cleanup.LoadJobFile(cfile));
  TCleanupJob back;
  ASSERT_TRUE(cleanup.Job(back));
  EXPECT_EQ(back.TypeList, "tmp,bak");
  EXPECT_EQ(back.SpaceSize, 1 << 30);
}

// Closing a new job's window (or Escape) asks "Save verify task?" (the
// restore's and clean-up's alike), and Enter says Yes: the save dialog
// comes, proposing a name in the task folder as the wizard does (the backup
// task the job was made from, else the job's folder); cancelling it keeps
// the window and its job.
TEST(ToolJobDialogs, EnterOnTheSaveQuestionSavesUnderAProposedName) {
  TTempTree tree;
  TEnterUser user;
  const TScopedJobAsker asks(user);
  TScopedInteraction scoped(user);
  QString &taskFolder = ProgramContext().TaskFolder;
  const QString savedFolder = taskFolder;
  taskFolder = tree.MakeDir("tasks");
  struct TCase {
    const char *Question, *BackupTask, *Proposed;
    std::function<std::unique_ptr<TToolJobDialog>()> Make;
  } cases[] = {
      {"Save verify task?", "", "Documents.vfj",
       [] {
         auto d = std::make_unique<TVerifyDialog>();
         d->SetJob(SampleVerify());
         return d;
       }},
      {"Save verify task?", "/t/Daily backup.buj", "Daily backup.vfj",
       [] {
         auto d = std::make_unique<TVerifyDialog>();
         d->SetJob(SampleVerify());
         return d;
       }},
      {"Save restore task?", "", "Photos.rsj",
       [] {
         auto d = std::make_unique<TRestoreDialog>();
         TRestoreJob job = NewRestoreJob();
         job.Source = "/media/backup/Photos/";
         d->SetJob(job);
         return d;
       }},
      {"Save clean-up task?", "", "Daily.cuj",
       [] {
         auto d = std::make_unique<TCleanupDialog>();
         d->SetJob(SampleCleanup());
         return d;
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Proposed);
    const std::unique_ptr<TToolJobDialog> dialog = c.Make();
    dialog->SetBackupTask(QString::fromUtf8(c.BackupTask));
    dialog->SetEditStatus(esChanged);
    dialog->show();
    for (const bool escape : {false, true}) {
      user.Lines.clear();
      QString proposed;
      OnNextModal([&](QWidget *w) {
        auto *files = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(files, nullptr);
        proposed = files->selectedFiles().value(0);
        static_cast<QDialog *>(files)->reject();
      });
      if (escape)
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
      else
        dialog->close();
      ASSERT_EQ(user.Lines.size(), 1);
      EXPECT_EQ(user.Lines[0], QStringLiteral("Question (answered Yes): ") + c.Question);
      EXPECT_EQ(proposed, tree.Path("tasks/") + c.Proposed);
      EXPECT_TRUE(dialog->isVisible()) << "a cancelled save keeps the window";
    }
    dialog->SetEditStatus(esSaved);
    dialog->close();
  }
  taskFolder = savedFolder;
}

TEST(ToolJobDialogs, RenderInLightAndDarkStyle) {
  for (const bool dark : {false, true}) {
    SetDarkMode(dark);
    const QString style = dark ? "dark" : "light";
    {
      TVerifyDialog dialog;
      dialog.SetJob(SampleVerify());
      dialog.show();
      Pump();
      SaveRender(&dialog, "dialog-renders", style, "verify-dialog");
    }
    {
      TCleanupDialog dialog;
      dialog.SetJob(SampleCleanup());
      dialog.show();
      Pump();
      SaveRender(&dialog, "dialog-renders", style, "cleanup-dialog");
    }
  }
  SetDarkMode(false);
}
