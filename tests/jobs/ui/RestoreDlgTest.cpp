// The restore dialog offscreen, by object name: a view over the job model
// that keeps its options consistent with the mode; rendered light and dark.

#include "jobs/ui/RestoreDlg.h"
#include "FakeJobServices.h"
#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/Anzeige.h"
#include "controls/CheckBoxes.h"
#include "controls/HListBox.h"
#include "controls/StyleUtils.h"
#include "controls/WindowInteraction.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/RunProgress.h"
#include "jobs/RestoreRules.h"
#include "jobs/RestoreRun.h"
#include "jobs/ToolRunner.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

TRestoreJob SampleJob() {
  TRestoreJob job = NewRestoreJob();
  job.Source = "/media/backup/Daily/home/u/Documents";
  job.DestDir = "/home/u/Documents";
  job.Overwrite = owOlder;
  job.AgeMode = 5;
  job.TimeCount = 3;
  job.SyncMode = true;
  job.AllowLinks = true;
  job.CopyPermissions = true;
  return job;
}

// A person who answers the run's question only when the test lets go
// (Asked: the run waits in it), so that the windows can be looked at.
// A restore of the tree's folder "backup" into its folder "restored".
TRestoreJob TreeRestoreJob(const TTempTree &tree) {
  TRestoreJob job = NewRestoreJob();
  job.Source = tree.Path("backup");
  job.DestDir = tree.Path("restored");
  return job;
}

struct TConfirmGate : THeadlessInteraction {
  bool CanAsk() const override { return true; }
  bool ConfirmDialog(const QString &, bool) override {
    Asked.set_value();
    Go.get_future().wait();
    return true;
  }
  std::promise<void> Asked, Go;
};

// The program's runner as the tests see it: the run at work, the count of
// runs, and the end of the program (its runs are cancelled, then the end
// begins).
struct TTestRunner : TToolRunner {
  TExitCode RunTool(TJobRun &run, TToolRunView &view) override {
    Running = &run;
    ++Runs;
    const TExitCode code = ExecuteShown(run, view);
    Running = nullptr;
    return code;
  }
  void End() {
    if (TJobRun *run = Running.load())
      run->Cancel();
    BeginEnding();
  }
  std::atomic<TJobRun *> Running{nullptr};
  int Runs = 0;
};

// A test runner handed to the job windows as the program's runner while it
// lives.
struct TInstalledRunner {
  TInstalledRunner() {
    TJobDialogLinks links;
    links.Runner = &Runner;
    SetJobDialogLinks(links);
  }
  ~TInstalledRunner() { SetJobDialogLinks({}); }
  TInstalledRunner(const TInstalledRunner &) = delete;
  TInstalledRunner &operator=(const TInstalledRunner &) = delete;
  TTestRunner Runner;
};

} // namespace

TEST(RestoreDialog, ShowsAndReadsBackTheJob) {
  TRestoreDialog dialog;
  dialog.SetJob(SampleJob());
  const TRestoreJob back = dialog.Job();
  EXPECT_EQ(back.Source, SampleJob().Source);
  EXPECT_EQ(back.DestDir, SampleJob().DestDir);
  EXPECT_EQ(back.Overwrite, owOlder);
  EXPECT_EQ(back.AgeMode, 5);
  EXPECT_EQ(back.TimeCount, 3);
  EXPECT_TRUE(back.SyncMode);
  EXPECT_TRUE(back.AllowLinks);
  EXPECT_TRUE(back.CopyPermissions);
  EXPECT_TRUE(Child<QRadioButton>(&dialog, "rbOlder")->isChecked());
}

TEST(RestoreDialog, ModesAndSourceKindsKeepTheOptionsConsistent) {
  TFakeJobServices services; // the FTP settings answer OK
  TRestoreDialog dialog;
  dialog.SetJob(SampleJob());
  dialog.show();
  Pump();
  // Time units keep "older" or "newer".
  QComboBox *units = Child<QComboBox>(&dialog, "cbTimeUnits");
  units->setCurrentIndex(2);
  Q_EMIT units->activated(2);
  EXPECT_EQ(dialog.AgeMode(), 7);
  Click(&dialog, "rbNewer");
  units->setCurrentIndex(2);
  Q_EMIT units->activated(2);
  EXPECT_EQ(dialog.AgeMode(), 8);

  // A single zip archive: the archive is asked for at once (a cancelled
  // choice clears the source), no choice of target, nothing a zip cannot keep.
  TTempTree tree;
  const QString archive = tree.WriteFile("Daily/Daily.zip", "PK");
  QString asked;
  OnNextModal([&](QWidget *w) {
    asked = w->windowTitle();
    w->close();
  });
  Click(&dialog, "rbFolderZip");
  EXPECT_EQ(asked, "Select zip archive in root folder for restore");
  EXPECT_EQ(Child<QComboBox>(&dialog, "cbSource")->currentText(), QString());
  OnNextModal([&](QWidget *w) {
    auto *files = qobject_cast<QFileDialog *>(w);
    ASSERT_NE(files, nullptr);
    asked = files->windowTitle();
    files->selectFile(archive);
    static_cast<QDialog *>(files)->accept();
  });
  Click(&dialog, "rbZip");
  EXPECT_EQ(asked, "Select zip archive for restore");
  EXPECT_EQ(Child<QComboBox>(&dialog, "cbSource")->currentText(), archive);
  EXPECT_EQ(dialog.RestoreMode(), rmZipArchive);
  EXPECT_FALSE(Child<QRadioButton>(&dialog, "rbtOrigin")->isVisible());
  EXPECT_TRUE(Child<QRadioButton>(&dialog, "rbtSelect")->isChecked());
  for (const char *name : {"cbPerms", "cbAltStreams", "cbCreationTime", "cbJunctions"}) {
    EXPECT_FALSE(Child<QCheckBox>(&dialog, name)->isEnabled()) << name;
    EXPECT_FALSE(Child<QCheckBox>(&dialog, name)->isChecked()) << name;
  }
  EXPECT_FALSE(Child<QCheckBox>(&dialog, "cbSync")->isVisible());
  EXPECT_EQ(dialog.EditStatus(), esChanged);

  // Back to separate files: the folder that holds the archive; then an FTP source.
  Click(&dialog, "rbSingle");
  EXPECT_EQ(Child<QComboBox>(&dialog, "cbSource")->currentText(), tree.Path("Daily"));
  Child<TCheckGroupBox>(&dialog, "gbBakFiles")->SetChecked(true);
  Click(&dialog, "rbFtp");
  // Kept copies cannot be taken into account on a server: hidden and cleared.
  EXPECT_FALSE(dialog.Job().SecurityCopies);
  EXPECT_TRUE(Child<QCheckBox>(&dialog, "cbResArchive")->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(&dialog, "rbZip")->isEnabled());
  EXPECT_FALSE(Child<QWidget>(&dialog, "gbBakFiles")->isVisible());
  EXPECT_TRUE(Child<QCheckBox>(&dialog, "cbSync")->isVisible());
  EXPECT_TRUE(Child<QCheckBox>(&dialog, "cbJunctions")->isEnabled());
  EXPECT_FALSE(Child<QCheckBox>(&dialog, "cbPerms")->isEnabled());
  Click(&dialog, "rbLocal");
  EXPECT_FALSE(Child<QCheckBox>(&dialog, "cbResArchive")->isChecked());
  dialog.hide();
}

// Every option ticked in the job; the rules decide which stay.
TRestoreJob AllOptionsJob(int mode, bool ftp, const QString &source) {
  TRestoreJob job = SampleJob();
  job.RestoreMode = mode;
  job.Medium = ftp ? TDestMedium::Server : TDestMedium::Folder;
  job.Source = source;
  job.UnCompress = 3;
  job.NoDecrypt = job.CopyPermissions = job.CopyAltStreams = job.CopySummary = true;
  job.CreationTime = job.AllowLinks = job.SyncMode = job.SecurityCopies = true;
  return job;
}

TEST(RestoreDialog, OptionAvailabilityFollowsModeSourceKindAndFileSystem) {
  TTempTree tree; // a real folder: its file system keeps permissions and attributes
  ASSERT_TRUE(RestoreOptionStates(rmFiles, false, GetFileSystem(tree.Path())).AltStreams);
  // A backup disk named by its label that is not plugged in.
  const QString missing = QStringLiteral(":KelbrinNoSuchDisk:/Daily");
  const QString zip = tree.Path("Daily.zip");
  struct TCase {
    int mode;
    bool ftp;
    QString source;
    // enabled (and so kept ticked): perms, streams, creation time, links
    bool perms, streams, creation, links;
    // shown: unpack boxes and "Synchronize", decryption switch and kept copies
    bool unpack, localOnly;
    bool ftpEnabled, zipModesEnabled, targetChoice;
  };
  const TCase cases[] = {
      {rmFiles, false, tree.Path(), true, true, true, true, true, true, true, true, true},
      // A backup folder not reachable now limits nothing.
      {rmFiles, false, missing, true, true, true, true, true, true, true, true, true},
      {rmFiles, true, QString(), false, false, false, true, true, false, true, false, true},
      {rmZipPerFolder, false, zip, false, false, false, false, false, false, false, true, true},
      {rmZipArchive, false, zip, false, false, false, false, false, false, false, true, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "mode " << c.mode << " ftp " << c.ftp << " " << c.source.toStdString());
    TRestoreDialog dialog;
    dialog.SetJob(AllOptionsJob(c.mode, c.ftp, c.source));
    EXPECT_EQ(dialog.RestoreMode(), c.mode);
    if (c.source == missing) {
      EXPECT_EQ(dialog.SourceType(), fsNotAvail);
    }
    const std::pair<const char *, bool> enabled[] = {
        {"cbPerms", c.perms},           {"cbAltStreams", c.streams},
        {"cbCreationTime", c.creation}, {"cbJunctions", c.links},
        {"rbFtp", c.ftpEnabled},        {"rbFolderZip", c.zipModesEnabled},
        {"rbZip", c.zipModesEnabled},
    };
    for (const auto &[name, on] : enabled) {
      auto *w = Child<QAbstractButton>(&dialog, name);
      EXPECT_EQ(w->isEnabled(), on) << name;
      if (qobject_cast<QCheckBox *>(w)) {
        EXPECT_EQ(w->isChecked(), on) << name; // a disabled option is also cleared
      }
    }
    const std::pair<const char *, bool> shown[] = {
        {"GzUnPackCB", c.unpack},      {"ZipUnpackCB", c.unpack},     {"laUnpack", c.unpack},
        {"cbSync", c.unpack},          {"cbDecrypt", c.localOnly},    {"gbBakFiles", c.localOnly},
        {"rbtOrigin", c.targetChoice}, {"rbtSelect", c.targetChoice},
    };
    for (const auto &[name, on] : shown)
      EXPECT_EQ(Child<QWidget>(&dialog, name)->isVisibleTo(&dialog), on) << name;
    // Hidden or disabled, an option is also cleared: nothing applies unseen.
    EXPECT_EQ(Child<QCheckBox>(&dialog, "cbDecrypt")->isChecked(), c.localOnly);
    EXPECT_EQ(Child<TCheckGroupBox>(&dialog, "gbBakFiles")->Checked(), c.localOnly);
    EXPECT_EQ(Child<QCheckBox>(&dialog, "cbSync")->isChecked(), c.localOnly);
    const TRestoreJob back = dialog.Job();
    EXPECT_EQ(back.SecurityCopies, c.localOnly);
    EXPECT_EQ(back.SyncMode, c.localOnly);
    EXPECT_EQ(back.NoDecrypt, c.localOnly);
    EXPECT_EQ(back.CopyPermissions, c.perms);
    EXPECT_EQ(back.AllowLinks, c.links);
    if (c.mode != rmFiles) {
      EXPECT_FALSE(back.Origin); // zip modes restore into a chosen folder
    }
  }
}

TEST(RestoreRules, FileSystemOfTheBackupDecidesWhatItCanGiveBack) {
  struct TCase {
    TFileSystem fs;
    bool perms, streams, summaries;
  };
  const TCase cases[] = {
      {fsNtfs, true, true, true},      {fsExt4, true, true, false},    {fsBTRFS, true, true, false},
      {fsRemote, true, false, false},  {fsLtfs, true, false, false},   {fsFat, false, false, false},
      {fsExtFat, false, false, false}, {fsNotAvail, true, true, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(GetFileSystemName(c.fs).toStdString());
    const TRestoreOptionStates local = RestoreOptionStates(rmFiles, false, c.fs);
    EXPECT_EQ(local.Permissions, c.perms);
    EXPECT_EQ(local.AltStreams, c.streams);
    EXPECT_EQ(local.Summaries, c.summaries);
    EXPECT_TRUE(local.CreationTime);
    // An FTP source or a zip mode gives none of them back, whatever the file system.
    for (const auto &other : {RestoreOptionStates(rmFiles, true, c.fs),
                              RestoreOptionStates(rmZipPerFolder, false, c.fs)})
      EXPECT_FALSE(other.Permissions || other.AltStreams || other.Summaries || other.CreationTime);
  }
}

TEST(RestoreDialog, SavesAndLoadsJobFiles) {
  TTempTree tree;
  const QString file = tree.Path("daily.rsj");
  {
    TRestoreDialog dialog;
    dialog.SetJob(SampleJob());
    ASSERT_TRUE(dialog.SaveJobFile(file));
    EXPECT_EQ(dialog.EditStatus(), esSaved);
    EXPECT_FALSE(Child<QWidget>(&dialog, "SaveBtn")->isEnabled());
  }
  TRestoreDialog dialog;
  ASSERT_TRUE(dialog.LoadJobFile(file));
  EXPECT_EQ(dialog.Job().Source, SampleJob().Source);
  EXPECT_TRUE(dialog.windowTitle().contains("daily"));
  Click(&dialog, "cbEmptyDirs");
  EXPECT_TRUE(Child<QWidget>(&dialog, "SaveBtn")->isEnabled());
}

TEST(RestoreDialog, RendersInLightAndDarkStyle) {
  for (const bool dark : {false, true}) {
    SetDarkMode(dark);
    // A backup folder, and a server with its own source glyph and options.
    TRestoreJob ftp = SampleJob();
    ftp.Medium = TDestMedium::Server;
    ftp.Ftp.Host = "backup.example.net";
    for (const auto &[job, name] :
         {std::pair{SampleJob(), "restore-dialog"}, std::pair{ftp, "restore-dialog-ftp"}}) {
      TRestoreDialog dialog;
      dialog.SetJob(job);
      dialog.show();
      Pump();
      SaveRender(&dialog, "dialog-renders", dark ? "dark" : "light", name);
      dialog.hide();
    }
  }
  SetDarkMode(false);
}

TEST(RestoreDialog, ButtonsCarryTheirGlyphs) {
  // Every glyph the window asks for is in the icon set; the source button's
  // follows the kind of source: a folder, an archive, a server.
  TRestoreDialog dialog;
  const auto glyph = [&](const char *button) {
    return Child<QAbstractButton>(&dialog, button)->icon().pixmap(24, 24).toImage();
  };
  std::vector<QImage> sources;
  for (const auto &[mode, ftp] :
       {std::pair{rmFiles, false}, std::pair{rmZipArchive, false}, std::pair{rmFiles, true}}) {
    TRestoreJob job = SampleJob();
    job.RestoreMode = mode;
    job.Medium = ftp ? TDestMedium::Server : TDestMedium::Folder;
    job.Source = mode == rmZipArchive ? "/media/backup/Daily.zip" : "/media/backup/Daily";
    dialog.SetJob(job);
    sources.push_back(glyph("btSource"));
    EXPECT_FALSE(sources.back().isNull()) << mode << ftp;
  }
  EXPECT_NE(sources[0], sources[1]);
  EXPECT_NE(sources[0], sources[2]);
  EXPECT_NE(sources[1], sources[2]);
  for (const char *button : {"btDest", "btnTimeSettings", "bbPassword", "bbtStart", "bbtInfo"})
    EXPECT_FALSE(glyph(button).isNull()) << button;
}

TEST(RestoreDialog, ThePasswordButtonOpensThePasswordWindowAndKeepsItsChoice) {
  TWindowInteraction windows;
  const TScopedInteraction asks(windows);
  const TScopedJobAsker jobAsks(windows);
  TRestoreDialog dialog;
  dialog.SetJob(NewRestoreJob());
  dialog.SetEditStatus(esSaved);
  dialog.show();
  Pump();
  const QImage unset = Child<QAbstractButton>(&dialog, "bbPassword")->icon().pixmap(24).toImage();
  // Cancel leaves the job as it was.
  QString shown;
  OnNextModal([&](QWidget *w) {
    shown = w->objectName();
    Click(w, "CancelBtn");
  });
  Click(&dialog, "bbPassword");
  EXPECT_EQ(shown, "NewPwdDialog");
  EXPECT_TRUE(dialog.Job().Password.isEmpty());
  EXPECT_EQ(dialog.EditStatus(), esSaved);
  // The password typed twice becomes the job's, and the button shows it has one.
  OnNextModal([](QWidget *w) {
    Child<QLineEdit>(w, "edtPwd")->setText("fixed secret 1");
    Child<QLineEdit>(w, "edtRepPwd")->setText("fixed secret 1");
    Click(w, "OKBtn");
  });
  Click(&dialog, "bbPassword");
  EXPECT_EQ(dialog.Job().Password, "fixed secret 1");
  EXPECT_EQ(dialog.EditStatus(), esChanged);
  EXPECT_NE(Child<QAbstractButton>(&dialog, "bbPassword")->icon().pixmap(24).toImage(), unset);
  dialog.hide();
}

TEST(RestoreDialog, StartsTheRestoreShownWithoutBlockingTheWindow) {
  TTempTree tree;
  tree.WriteFile("backup/docs/a.txt", "alpha");
  TRestoreDialog dialog;
  dialog.SetJob(TreeRestoreJob(tree));
  EXPECT_EQ(dialog.StartRestore(), 0);
  EXPECT_EQ(tree.ReadFile("restored/docs/a.txt"), "alpha");
  EXPECT_TRUE(Child<QLabel>(&dialog, "laStatus")->text().contains("OK"));
  EXPECT_TRUE(Child<QWidget>(&dialog, "bbtStart")->isEnabled());
}

// The start of a list: the job file runs with its window hidden; the
// progress window offers the actions after the run, and the one chosen goes
// to the program with the run's exit code.
TEST(RestoreDialog, AListStartRunsTheJobHiddenAndHandsOnTheActionAfterIt) {
  TFakeJobServices services;
  TConfirmGate gate;
  SetInteraction(&gate);
  const TScopedJobAsker jobAsks(gate);
  TTempTree tree;
  tree.WriteFile("backup/a.txt", "alpha");
  const TRestoreJob job = TreeRestoreJob(tree);
  QString error;
  const QString file = tree.Path("weekly.rsj");
  ASSERT_TRUE(SaveRestoreJob(file, job, error)) << error.toStdString();
  QWidget owner;
  bool dialogHidden = false;
  QTimer::singleShot(0, &owner, [&] {
    gate.Asked.get_future().wait();
    gate.Go.set_value();
    // The end box waits for the user, who chooses standby and closes it.
    TZeigFortschritt *window = nullptr;
    while (!(window = owner.findChild<TZeigFortschritt *>("ZeigFortschritt")) ||
           !window->InEndState())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    dialogHidden = !window->parentWidget()->isVisible() && window->isVisible();
    EXPECT_TRUE(Child<QWidget>(window, "rgAction")->isVisible());
    Child<QAbstractButton>(window, "rbAction3")->click();
    window->CloseStatus();
  });
  EXPECT_EQ(RunRestoreTask(&owner, file), 0);
  SetInteraction(nullptr);
  EXPECT_EQ(tree.ReadFile("restored/a.txt"), "alpha");
  EXPECT_TRUE(dialogHidden);
  ASSERT_EQ(services.EndActions.size(), 1u);
  EXPECT_EQ(services.EndActions[0], std::make_pair(brStandby, 0));
  // A job file that cannot be read is said so and counts as not found.
  EXPECT_EQ(RunRestoreTask(&owner, tree.Path("missing.rsj")), 1);
}

TEST(RestoreDialog, FolderHistoriesLastInTheSettingsFile) {
  TTempTree tree;
  const QString ini = tree.WriteFile("settings.ini", "");
  SetToolJobSettingsFile(ini);
  {
    TRestoreDialog dialog;
    Child<THistoryCombo>(&dialog, "cbSource")->AddItem("/media/backup/one");
    Child<THistoryCombo>(&dialog, "cbDest")->AddItem("/home/u/back");
  }
  {
    TRestoreDialog dialog;
    EXPECT_EQ(Child<QComboBox>(&dialog, "cbSource")->findText("/media/backup/one"), 0);
    EXPECT_EQ(Child<QComboBox>(&dialog, "cbDest")->findText("/home/u/back"), 0);
  }
  SetToolJobSettingsFile(QString());
}

TEST(RestoreDialog, MailSwitchFollowsTheJobAndTheMailDialog) {
  TRestoreJob withServer = SampleJob();
  withServer.Mail.SMTP = "mail.x.org";
  withServer.Mail.Recipients = "a@x.org";
  struct TCase {
    const char *name;
    TRestoreJob job;
    bool editor;    // the program's mail dialog is there (and sets "after errors")
    int afterClick; // SendMail after "Send mail" is checked
  } cases[] = {{"settings in the job", withServer, false, mmAlways},
               {"no settings, no dialog", SampleJob(), false, mmNone},
               {"no settings, the dialog gives them", SampleJob(), true, mmError}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.editor)
      SetToolJobMailEditor([](QWidget *, const QString &title, TMailData &mail, int &mode) {
        EXPECT_EQ(title, "Restore task");
        mail.SMTP = "smtp.x.org";
        mail.Recipients = "b@x.org";
        mode = mmError;
        return true;
      });
    TRestoreDialog dialog;
    dialog.SetJob(c.job);
    dialog.show();
    Pump();
    auto *mail = Child<QCheckBox>(&dialog, "cbMail");
    EXPECT_FALSE(mail->isChecked());
    EXPECT_EQ(Child<QWidget>(&dialog, "MailBtn")->isEnabled(), c.editor);
    QTest::mouseClick(mail, Qt::LeftButton);
    EXPECT_EQ(dialog.Job().SendMail, c.afterClick);
    EXPECT_EQ(mail->isChecked(), c.afterClick != mmNone);
    if (c.afterClick != mmNone) {
      QTest::mouseClick(mail, Qt::LeftButton);
      EXPECT_EQ(dialog.Job().SendMail, mmNone);
    }
    SetToolJobMailEditor({});
  }
}

TEST(RestoreDialog, TheProgressWindowStaysUsableAndItsCancelStopsTheRun) {
  // The run waits in its confirmation while the window is looked at.
  TConfirmGate gate;
  SetInteraction(&gate);
  const TScopedJobAsker jobAsks(gate);
  TTempTree tree;
  tree.WriteFile("backup/a.txt", "alpha");
  TRestoreDialog dialog;
  dialog.SetJob(TreeRestoreJob(tree));
  QTimer::singleShot(0, &dialog, [&] {
    gate.Asked.get_future().wait();
    auto *window = dialog.findChild<TZeigFortschritt *>("ZeigFortschritt");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isEnabled()) << "the modal dialog's own window is never blocked";
    EXPECT_FALSE(Child<QWidget>(&dialog, "bbtStart")->isEnabled());
    window->Progress()->Request(prCancel);
    while (!window->Progress()->Stopped())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    gate.Go.set_value();
    // A cancelled run's end box waits for the user.
    while (!window->InEndState())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    window->CloseStatus();
  });
  EXPECT_EQ(dialog.StartRestore(), TExitCode::Aborted);
  EXPECT_FALSE(QFileInfo::exists(tree.Path("restored/a.txt")));
  EXPECT_TRUE(Child<QWidget>(&dialog, "bbtStart")->isEnabled());
  SetInteraction(nullptr);
}

// The window's run goes through the program's runner, which can end it
// (as the program's quit does) while the progress window shows it.
TEST(RestoreDialog, RunsThroughTheProgramsRunnerWhichCanCancelTheRun) {
  TInstalledRunner installed;
  TTestRunner &runner = installed.Runner;
  TTempTree tree;
  tree.WriteFile("backup/a.txt", "alpha");
  TRestoreDialog dialog;
  dialog.SetJob(TreeRestoreJob(tree));
  EXPECT_EQ(dialog.StartRestore(), 0);
  EXPECT_EQ(runner.Runs, 1);
  EXPECT_EQ(tree.ReadFile("restored/a.txt"), "alpha");

  // The run asks whom the program names for the job windows (the process's
  // interaction stays the headless one).
  TConfirmGate gate;
  const TScopedJobAsker jobAsks(gate);
  QFile::remove(tree.Path("restored/a.txt"));
  QTimer::singleShot(0, &dialog, [&] {
    gate.Asked.get_future().wait();
    ASSERT_NE(runner.Running.load(), nullptr);
    runner.Running.load()->Cancel();
    gate.Go.set_value();
    // The cancelled run's end box is in the dialog's own progress window.
    TZeigFortschritt *window = nullptr;
    while (!(window = dialog.findChild<TZeigFortschritt *>("ZeigFortschritt")) ||
           !window->InEndState())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    window->CloseStatus();
  });
  EXPECT_EQ(dialog.StartRestore(), TExitCode::Aborted);
  EXPECT_EQ(runner.Runs, 2);
  EXPECT_FALSE(QFileInfo::exists(tree.Path("restored/a.txt")));
  EXPECT_TRUE(Child<QWidget>(&dialog, "bbtStart")->isEnabled());
}

// What ends the program (its quit, a termination signal, the end of the
// session) closes the end box of a window's run by itself, whether it comes
// while the run works or while the end box waits; a user's own cancel
// leaves the end box waiting for "Done".
TEST(RestoreDialog, TheEndOfTheProgramClosesTheEndBoxOfItsRun) {
  for (const bool whileEndBoxWaits : {false, true}) {
    SCOPED_TRACE(whileEndBoxWaits ? "the end while the end box waits" : "the end while it works");
    TInstalledRunner installed;
    TTestRunner &runner = installed.Runner;
    TConfirmGate gate;
    SetInteraction(&gate);
    const TScopedJobAsker jobAsks(gate);
    TTempTree tree;
    tree.WriteFile("backup/a.txt", "alpha");
    TRestoreDialog dialog;
    dialog.SetJob(TreeRestoreJob(tree));
    const auto window = [&dialog] {
      return dialog.findChild<TZeigFortschritt *>("ZeigFortschritt");
    };
    QTimer::singleShot(0, &dialog, [&] {
      gate.Asked.get_future().wait();
      ASSERT_NE(runner.Running.load(), nullptr);
      if (!whileEndBoxWaits) {
        runner.End();
        gate.Go.set_value();
        return;
      }
      // The user's cancel: the end box waits for "Done", however long the
      // window thread goes on.
      runner.Running.load()->Cancel();
      gate.Go.set_value();
      while (!window() || !window()->InEndState())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
      for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      EXPECT_TRUE(window()->InEndState());
      runner.End();
    });
    // A broken end leaves the end box waiting: it is closed for the test,
    // which fails.
    QTimer broken;
    broken.setSingleShot(true);
    QObject::connect(&broken, &QTimer::timeout, &dialog, [&] {
      ADD_FAILURE() << "the end box still waits after the end of the program";
      if (window())
        window()->CloseStatus();
    });
    broken.start(60000);
    EXPECT_EQ(dialog.StartRestore(), TExitCode::Aborted);
    SetInteraction(nullptr);
    EXPECT_FALSE(QFileInfo::exists(tree.Path("restored/a.txt")));
  }
}
