// The new-task wizard offscreen: the desktop's user folders offered from the
// XDG settings, a destination and a source checked page by page, the task
// it saves run by the built KelBackup with "/force"; a server destination,
// encryption with a password and an automatic start handed to the program.

#include "E2ESupport.h"
#include "TaskWindowFakes.h"
#include "WindowTestSupport.h"
#include "editor/ui/TaskWindow.h"
#include "editor/ui/WizardDlg.h"
#include "foundation/Interaction.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Points the test process's XDG user folders at the world's home.
class TUserDirs {
public:
  explicit TUserDirs(TKelBackupWorld &world)
      : FOld(qgetenv("XDG_CONFIG_HOME")), FOldHome(qgetenv("HOME")) {
    const QString home = world.Tree.Path(QStringLiteral("home"));
    world.Tree.MakeDir(QStringLiteral("home/Docs"));
    world.Tree.MakeDir(QStringLiteral("home/Pics"));
    QFile f(world.Tree.Path(QStringLiteral("config/user-dirs.dirs")));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_PICTURES_DIR=\"$HOME/Pics\"\n"
            "XDG_MUSIC_DIR=\"$HOME/\"\n");
    f.close();
    qputenv("XDG_CONFIG_HOME", world.Tree.Path(QStringLiteral("config")).toUtf8());
    qputenv("HOME", home.toUtf8());
  }
  ~TUserDirs() {
    qputenv("XDG_CONFIG_HOME", FOld);
    qputenv("HOME", FOldHome);
  }

private:
  QByteArray FOld, FOldHome;
};

} // namespace

TEST(Wizard, UserFoldersComeFromTheDesktopSettings) {
  TKelBackupWorld world;
  TUserDirs dirs(world);
  QStringList offered, ticked;
  for (const TUserFolder &f : WizardUserFolders()) {
    if (!f.Path.isEmpty())
      offered << f.Path;
    if (f.Ticked)
      ticked << f.Caption;
  }
  // Music points at the home folder itself: not offered.
  EXPECT_TRUE(offered.contains(world.Tree.Path(QStringLiteral("home/Docs"))));
  EXPECT_TRUE(offered.contains(world.Tree.Path(QStringLiteral("home/Pics"))));
  EXPECT_FALSE(offered.contains(world.Tree.Path(QStringLiteral("home"))));
  EXPECT_EQ(ticked, (QStringList{QStringLiteral("Documents"), QStringLiteral("Pictures")}));
}

TEST(Wizard, MadeTaskRunsWithForce) {
  TKelBackupWorld world;
  TUserDirs dirs(world);
  world.Tree.Build({{QStringLiteral("home/Docs/letter.txt"), "dear"},
                    {QStringLiteral("home/Docs/Old/notes.txt"), "notes"},
                    {QStringLiteral("home/Pics/a.jpg"), "jpg"}});
  const QString dest = world.Tree.MakeDir(QStringLiteral("usbstick"));

  TWizardFake w;
  w.ShowMessages = false;
  w.SetTaskFolder(world.Tree.Path(QStringLiteral("tasks")));
  QString proposed;
  w.OnPickTaskFile = [&](const QString &proposal) {
    proposed = proposal;
    return proposal;
  };
  w.show();
  ASSERT_TRUE(w.Next()); // to the destination
  // A first task gets a folder of its own proposed; an empty one is refused.
  EXPECT_EQ(Child<QLineEdit>(&w, "edTarget")->text(),
            world.Tree.Path(QStringLiteral("home/Backups")));
  Child<QLineEdit>(&w, "edTarget")->clear();
  EXPECT_FALSE(w.Next());
  EXPECT_EQ(w.LastMessage(),
            QStringLiteral("Please select a destination directory for your backup!"));
  Child<QLineEdit>(&w, "edTarget")->setText(world.Tree.Path(QStringLiteral("home/Docs/in")));
  ASSERT_TRUE(w.Next()); // to the sources
  // A destination inside a source is refused.
  EXPECT_FALSE(w.Next());
  EXPECT_TRUE(w.LastMessage().startsWith(
      QStringLiteral("Overlapping of source and destination directories is not allowed!")));
  Child<QLineEdit>(&w, "edTarget")->setText(dest + QStringLiteral("/Backup"));
  auto *list = Child<QListWidget>(&w, "lbSources");
  ASSERT_GE(list->count(), 2);
  ASSERT_TRUE(w.Next()); // to the method
  Child<QRadioButton>(&w, "rbWzSingle")->setChecked(true);
  Child<QRadioButton>(&w, "rbCopy")->setChecked(true);
  ASSERT_TRUE(w.Next()); // to the schedule
  ASSERT_TRUE(w.Finish()) << qPrintable(w.LastMessage());
  EXPECT_EQ(proposed, world.Tree.Path(QStringLiteral("tasks/Docs.buj")));
  EXPECT_EQ(w.result(), int(TWizardDialog::woDone));
  const QString task = w.TaskFile();
  ASSERT_TRUE(QFile::exists(task));
  EXPECT_EQ(w.Run().Schedule.AutoNr, -1);

  const TRunResult run = world.Run({task, QStringLiteral("/force")});
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.ExitCode, 0) << qPrintable(run.Err) << qPrintable(world.Log());
  // The recommended method: each source's folder by its name right below
  // the destination (a short path, not the whole path of the source).
  QStringList copied;
  for (QDirIterator it(dest + QStringLiteral("/Backup"), QDir::Files, QDirIterator::Subdirectories);
       it.hasNext();)
    copied << QDir(dest + QStringLiteral("/Backup")).relativeFilePath(it.next());
  copied.sort();
  EXPECT_EQ(copied, QStringList({QStringLiteral("Docs/Old/notes.txt"),
                                 QStringLiteral("Docs/letter.txt"), QStringLiteral("Pics/a.jpg")}));
}

// The person asked whether a task file is replaced.
class TReplaceAnswer : public THeadlessInteraction {
public:
  bool CanAsk() const override { return true; }
  bool ConfirmDialog(const QString &text, bool) override {
    Question = text;
    return Replace;
  }
  bool Replace = false;
  QString Question;

protected:
  void Write(const QString &) override {}
};

// A server as destination (its folder "Backup"), encryption with the
// password typed on the method page, and an automatic start: the saved
// task holds them, and the schedule goes back to the program.
TEST(Wizard, FtpDestinationEncryptionAndAutomaticStart) {
  TTempTree tree;
  tree.MakeDir(QStringLiteral("src"));
  TTaskScheduleLinkFake schedules;
  TWizardFake w;
  w.ShowMessages = false;
  TWizardRun run;
  run.TaskFolder = tree.Path(QStringLiteral("tasks"));
  int free = -1;
  schedules.OnFreeSchedule = [&] { return free; };
  run.Schedules = &schedules;
  w.Setup(run);
  w.OnEditFtp = [](TFtpParams &p) {
    p.Host = QStringLiteral("127.0.0.1");
    p.Username = QStringLiteral("anna");
    p.Password = "ftp-secret";
    return true;
  };
  w.OnAskPassword = [](QByteArray &password) {
    password = "crypt-secret";
    return true;
  };
  // "Server" stands for Server.buj, which exists: the first answer keeps
  // it (the wizard stays open), the second replaces it.
  tree.WriteFile(QStringLiteral("tasks/Server.buj"), "[Global]\r\nNote=other\r\n");
  int picks = 0;
  w.OnPickTaskFile = [&](const QString &offer) {
    ++picks;
    return offer.endsWith(QStringLiteral("Server.buj")) ? QString()
                                                        : tree.Path(QStringLiteral("tasks/Server"));
  };
  w.show();
  ASSERT_TRUE(w.Next());
  Click(&w, "rbWzFtp");
  EXPECT_EQ(Child<QLineEdit>(&w, "edFtp")->text(), QStringLiteral("ftp://127.0.0.1:21/Backup"));
  ASSERT_TRUE(w.Next());
  auto *list = Child<QListWidget>(&w, "lbSources");
  for (int i = 0; i < list->count(); ++i)
    list->item(i)->setCheckState(Qt::Unchecked);
  w.AddSource(tree.Path(QStringLiteral("src")));
  w.AddSource(tree.Path(QStringLiteral("src")).toUpper()); // listed already
  ASSERT_TRUE(w.Next());
  Child<QCheckBox>(&w, "cbWzEncrypt")->setChecked(true);
  ASSERT_TRUE(w.Next());

  // All 16 schedules in use: the wizard says so and stays at "No".
  Click(&w, "rbAuto");
  EXPECT_EQ(w.LastMessage(),
            QStringLiteral("The maximum number of 16 backup schedules is exceeded!"));
  EXPECT_TRUE(Child<QRadioButton>(&w, "rbNoAuto")->isChecked());
  free = 4;
  Click(&w, "rbAuto");
  EXPECT_EQ(Child<QComboBox>(&w, "cbAutoKind")->currentIndex(), int(asDailyAt));
  TReplaceAnswer user;
  TScopedInteraction scoped(user);
  user.Replace = false;
  EXPECT_FALSE(w.Finish());
  EXPECT_EQ(picks, 2) << "the dialog again after \"No\"";
  EXPECT_TRUE(user.Question.contains(tree.Path(QStringLiteral("tasks/Server.buj"))));
  EXPECT_EQ(tree.ReadFile(QStringLiteral("tasks/Server.buj")), "[Global]\r\nNote=other\r\n");
  user.Replace = true;
  ASSERT_TRUE(w.Finish()) << qPrintable(w.LastMessage());

  const TWizardSchedule &schedule = w.Run().Schedule;
  EXPECT_EQ(schedule.AutoNr, 4);
  EXPECT_EQ(schedule.AutoMode, asDailyAt);
  EXPECT_EQ(schedule.AutoDays, 0x7fu);
  EXPECT_TRUE(schedule.Resume);
  TTaskModel saved;
  ASSERT_TRUE(saved.LoadTaskFile(tree.Path(QStringLiteral("tasks/Server.buj")), true, iaNone));
  EXPECT_EQ(saved.Settings.Medium, TDestMedium::Server);
  EXPECT_EQ(saved.Settings.FtpPar.Host, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(saved.Settings.FtpPar.Directory, QStringLiteral("Backup"));
  EXPECT_EQ(saved.Settings.FtpPar.Password, QByteArray("ftp-secret"));
  EXPECT_EQ(saved.Settings.TaskBufferSize,
            ProgramContext().ProgSettings.CopySettings.FTPBufferSize);
  EXPECT_EQ(saved.Settings.Encrypt, 1);
  EXPECT_TRUE(saved.Settings.FixPwd);
  EXPECT_EQ(saved.Settings.CryptPwd, QByteArray("crypt-secret"));
  ASSERT_EQ(saved.Dirs.size(), 1u);
}

// The task window hands the wizard's automatic start to the program and
// shows the new task.
TEST(Wizard, TaskWindowShowsTheTaskAndHandsTheScheduleOver) {
  TTempTree tree;
  const QString file = tree.Path(QStringLiteral("made.buj"));
  {
    TTaskModel m;
    m.SetTaskDefaults();
    m.Settings.Destination = tree.MakeDir(QStringLiteral("dest"));
    ASSERT_TRUE(m.SaveTaskFile(file));
  }
  TTaskDialogsFake dialogs;
  TTaskScheduleLinkFake schedules;
  TBackupForm w;
  w.SetDialogs(&dialogs);
  w.SetLinks({&schedules, nullptr, nullptr});
  TWizardRun seen;
  dialogs.OnRunWizard = [&](TWizardRun &run) {
    seen = run;
    run.TaskFile = file;
    run.Schedule.AutoNr = 2;
    run.Schedule.AutoMode = asWeekly;
    return int(TWizardDialog::woDone);
  };
  schedules.OnFreeSchedule = [] { return 2; };
  TWizardSchedule handed;
  QString handedFile;
  schedules.OnSetSchedule = [&](const TWizardSchedule &schedule, const QString &taskFile) {
    handed = schedule;
    handedFile = taskFile;
  };
  w.SetDestination(tree.Path(QStringLiteral("proposed")));
  ASSERT_EQ(w.NewTaskFromWizard(w.Model().Task.Settings.Destination, false, TFtpParams()),
            int(TWizardDialog::woDone));
  EXPECT_EQ(seen.Destination, tree.Path(QStringLiteral("proposed")));
  ASSERT_EQ(seen.Schedules, &schedules);
  EXPECT_EQ(handed.AutoNr, 2);
  EXPECT_EQ(handed.AutoMode, asWeekly);
  EXPECT_EQ(handedFile, file);
  EXPECT_EQ(w.Model().TaskFile(), file);
}
