// Starting a run: a task file that is missing, zip names, and the volume of a
// source folder.

#include "RunTestSupport.h"

#include "foundation/ProcessInteraction.h"
#include "platform/Mounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

TEST(RunStart, MissingTaskIsReportedByTheInteractionMode) {
  {
    TRunFixture f;
    const QString task = f.Tree.Path("gone.buj");
    const TJobResult r = f.RunJob(task, iaQuiet, 0);
    EXPECT_EQ(r.ExitCode, TExitCode::TaskNotFound);
    EXPECT_TRUE(r.Log.contains("  ==> Start: ") && r.Log.contains("Backup task: gone.buj"));
    EXPECT_TRUE(f.Ui.Lines.isEmpty());
    ASSERT_EQ(f.Syslog->Entries().size(), 1);
    EXPECT_EQ(f.Syslog->Entries()[0].Message, "Event 0xC000000E (error, category 1): " + task);
  }
  {
    TRunFixture f;
    TAutoTask auto3;
    f.Host.AutoTasks = {TAutoTask(), TAutoTask(), auto3};
    f.Host.AutoTasks[2].TaskName = "Weekly";
    const TJobResult r = f.RunJob(f.Tree.Path("gone.buj"), iaDelay, 3);
    EXPECT_EQ(r.ExitCode, TExitCode::TaskNotFound);
    EXPECT_EQ(f.Host.FailedTask(), 3);
    EXPECT_TRUE(r.Log.contains("Automatic backup 3: Weekly"));
    EXPECT_TRUE(f.Syslog->Entries().isEmpty());
    ASSERT_EQ(f.Ui.Lines.size(), 1);
    EXPECT_TRUE(f.Ui.Lines[0].startsWith("Error: Automatic backup 3: File"));
  }
}

// A run whose log cannot be opened goes on without it: someone who watches
// is told at once, and the system log keeps the fault in both cases.
TEST(RunStart, ALogThatCannotBeOpenedIsReported) {
  for (const TInteraction ia : {iaPrompt, iaQuiet}) {
    SCOPED_TRACE(ia);
    TRunFixture f;
    f.AddSource("src", {{"a.txt", "a"}});
    f.Tree.WriteFile("blocker", "x"); // a file where the log's folder should be
    f.Model.Settings.TaskLogName = f.Tree.Path("blocker/task.log");
    const TJobResult r = f.Run(ia);
    EXPECT_EQ(r.ExitCode, 0) << "the run goes on without its log";
    EXPECT_EQ(f.Ui.Lines.filter("Error opening log file!").size(), ia == iaPrompt ? 1 : 0)
        << f.Ui.Lines.join('\n').toStdString();
    int logged = 0;
    for (const auto &entry : f.Syslog->Entries())
      logged += entry.Message.startsWith("Event 0xC000000D") ? 1 : 0;
    EXPECT_EQ(logged, 1);
  }
}

// "Show list of errors during backup" opens the list window with the run's
// errors; "Print automatically after backup" prints the log, and a run that
// has no printer says so in its log.
TEST(RunStart, ErrorListWindowAndPrintingFollowTheTasksLogOptions) {
  TRunFixture f;
  f.AddSource("src", {{"a.txt", "a"}, {"b.txt", "b"}});
  // A file where the source's folder in the backup should be.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(f.Dest() + f.Tree.Path("src")).path()));
  QFile blocker(f.Dest() + f.Tree.Path("src"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  f.Model.Settings.ShowErrors = true;
  f.Model.Settings.TaskProtMode = 2 | 0x80 | 0x40;
  const TJobResult r = f.Run();
  EXPECT_NE(r.ExitCode, 0) << r.Log.toStdString();
  const QString title = "task: Summary of errors:";
  ASSERT_EQ(f.Ui.Lines.filter(title).size(), 1) << f.Ui.Lines.join('\n').toStdString();
  const qsizetype at = f.Ui.Lines.indexOf(title);
  ASSERT_LT(at + 1, f.Ui.Lines.size());
  EXPECT_TRUE(f.Ui.Lines[at + 1].startsWith("(1) ")) << f.Ui.Lines[at + 1].toStdString();
  EXPECT_TRUE(r.Log.trimmed().endsWith("  *** The log was not printed: printing needs the desktop "
                                       "session, and this run has no display"))
      << r.Log.toStdString();
}

TEST(RunStart, ZipNames) {
  TRunFixture f;
  f.Host.Clock = QDateTime(QDate(2024, 3, 9), QTime(8, 0));
  TBackupRun &run = f.StepRun();
  qputenv("KL_ZIP_TEST", "fromenv");
  const struct {
    const char *pattern;
    const char *name;
  } cases[] = {{"", "KL-Zip-2024-03-09.zip"},
               {"data", "data.zip"},
               {"Data.ZIP", "Data.ZIP"},
               {"%evar(KL_ZIP_TEST)%-x", "fromenv-x.zip"}};
  for (const auto &c : cases)
    EXPECT_EQ(Parts(run).MakeZipName(c.pattern), c.name) << c.pattern;
  qunsetenv("KL_ZIP_TEST");
}

TEST(RunStart, VolumeOfASourceFolder) {
  TRunFixture f;
  TMountRoots roots = DefaultMountRoots();
  roots.MediaBases = {f.Tree.MakeDir("media")};
  TScopedMountRoots scoped(roots);
  TBackupRun &run = f.StepRun();
  QString path, drive, rel;
  // A local folder: no drive, the whole path below "/".
  const QString docs = f.Tree.MakeDir("x/y/Docs");
  ASSERT_EQ(Parts(run).CheckVolume(docs, QString(), false, path, drive, rel), 0);
  EXPECT_EQ(path, docs + "/");
  EXPECT_EQ(drive, "");
  EXPECT_EQ(rel, docs.mid(1) + "/");
  ASSERT_EQ(Parts(run).CheckVolume("/", QString(), false, path, drive, rel), 0);
  EXPECT_EQ(rel, "");
  // A stick that is not there.
  EXPECT_EQ(
      Parts(run).CheckVolume(f.Tree.Path("media/STICK/Photos"), QString(), true, path, drive, rel),
      15);
  // A volume name that no mounted volume carries: unattended it is not
  // available; a person may skip it.
  const QString label = "NO-SUCH-LABEL-4711";
  EXPECT_EQ(Parts(run).CheckVolume(f.Tree.Path("media/x/Photos"), label, true, path, drive, rel),
            15);
  f.Ui.Attended = true;
  EXPECT_EQ(Parts(run).CheckVolume(f.Tree.Path("media/x/Photos"), label, true, path, drive, rel),
            1246);
  f.Model.Settings.SkipDir = true; // skipped folders are not asked for
  EXPECT_EQ(Parts(run).CheckVolume(f.Tree.Path("media/x/Photos"), label, true, path, drive, rel),
            15);
}

// A person who answers every question No.
class TAnswersNo : public TRunRecordingInteraction {
public:
  TAnswersNo() { Attended = true; }
  bool ConfirmDialog(const QString &text, bool) override {
    Lines << "Question: " + text;
    return false;
  }
};

// One archive for the task: a server destination is asked to be written
// (it is not looked into), a local archive only when it is there to be
// replaced and no older copy is kept. No ends the start before the run
// touches anything.
TEST(RunStart, OneArchiveStartAsksBeforeWritingIt) {
  const QString asked = "Question: Backup to zip archive\r\n";
  const struct {
    const char *what;
    bool ftp, exists, keepBak;
    QString question;
  } cases[] = {
      {"server", true, false, false, asked + "\"Write to zip archive: data.zip\""},
      {"local, there", false, true, false,
       asked + "Archive \"data.zip\" already exists.\r\nDo you want to replace it?"},
      {"local, not there", false, false, false, QString()},
      {"local, there, kept as older copy", false, true, true, QString()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TRunFixture f;
    f.AddSource("src", {{"a.txt", "a"}});
    TTaskSettings &s = f.Model.Settings;
    s.DestMode = dsmOneZip;
    s.ZipName = "data";
    s.KeepBak = c.keepBak;
    s.Medium = c.ftp ? TDestMedium::Server : TDestMedium::Folder;
    s.FtpPar.Host = "127.0.0.1";
    s.FtpPar.Username = "user";
    s.FtpPar.Port = 1; // never reached
    if (c.exists)
      f.Tree.WriteFile("dest/data.zip", "older archive");
    const QString task = f.SaveTask();
    TAnswersNo person;
    TScopedInteraction scoped(person);
    TTaskModel model;
    TBackupLog log;
    TBackupRun run(model, log, f.Host);
    const TBuResult result = run.StartDirectBackup(task);
    const QStringList questions = person.Lines.filter("Question: ");
    if (c.question.isEmpty()) {
      EXPECT_TRUE(questions.isEmpty()) << questions.join('\n').toStdString();
      EXPECT_EQ(result, brOK);
      continue;
    }
    EXPECT_EQ(questions, QStringList{c.question});
    EXPECT_EQ(result, brError);
    EXPECT_EQ(person.Lines, questions) << "nothing after the answer";
    if (c.exists) {
      EXPECT_EQ(f.Tree.ReadFile("dest/data.zip"), "older archive");
    }
  }
}

// The end box of a window start: codes in turn, counting the boxes shown.
class TEndBoxes : public TProgressView {
public:
  std::vector<int> Codes;
  size_t Shown = 0;
  std::function<void()> OnShow; // what is on disk while the box waits
  int ShowEndBox(const TProgressEnd &, int) override {
    if (OnShow)
      OnShow();
    return Codes.at(Shown++);
  }
  bool Confirm(const QString &) override { return true; }
};

// Each run of a window start has its status lines in the log and its
// statistics in the task file before its end box waits; a repeat counts
// with the first run.
TEST(RunStart, WindowStartRepeatsIntoTheSameLogRecordsBeforeEachEndBoxAndCountsOnce) {
  TRunFixture f;
  f.AddSource("src").Selected = false;
  const QString task = f.SaveTask();
  TEndBoxes boxes;
  boxes.Codes = {13, 1}; // "Repeat" ticked in the first end box
  boxes.OnShow = [&] {
    TTaskModel saved;
    ASSERT_TRUE(saved.LoadTaskFile(task, true, iaQuiet));
    EXPECT_EQ(saved.Settings.BackupCount, f.Model.Settings.BackupCount + 1);
    EXPECT_FALSE(saved.Settings.LastBuTime.isEmpty());
    QFile file(ProgramContext().DefaultLogFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).count("  Status: OK - Elapsed time: "),
              int(boxes.Shown) + 1);
  };
  {
    TTaskModel model;
    TBackupLog log;
    TBackupRun run(model, log, f.Host);
    Parts(run).Progress.AttachView(&boxes);
    EXPECT_EQ(run.StartDirectBackup(task), brOK);
  }
  EXPECT_EQ(boxes.Shown, 2u);
  QFile file(ProgramContext().DefaultLogFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()).count("  ==> Start: "), 2);
  TTaskModel saved;
  ASSERT_TRUE(saved.LoadTaskFile(task, true, iaQuiet));
  EXPECT_EQ(saved.Settings.BackupCount, f.Model.Settings.BackupCount + 1);
}

} // namespace
} // namespace kelbrin::test
