// The main window offscreen, by object names: real runs started from the
// list and from the tray, a second start refused, the panel, the task file
// and log commands, export and import, the tool lists, closing without a
// tray, and the preferences with the move of the settings folder.

#include "AnsweringUser.h"
#include "LinkFakes.h"
#include "RunTestSupport.h"
#include "WindowTestSupport.h"
#include "common/EnterUser.h"
#include "common/TestSupport.h"
#include "controls/Anzeige.h"
#include "controls/SelectDlg.h"
#include "controls/ShowMemo.h"
#include "controls/StyleUtils.h"
#include "editor/ui/TaskEditor.h"
#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"
#include "foundation/WinShell.h"
#include "mainwindow/ui/BuMainForm.h"
#include "mainwindow/ui/MainTray.h"
#include "mainwindow/ui/PrefsDialog.h"
#include "mainwindow/ui/TaskInfo.h"
#include "mainwindow/ui/TaskListModel.h"
#include "mainwindow/ui/ToolListPage.h"
#include "platform/Logind.h"
#include "platform/Mounts.h"
#include "platform/RegistryFile.h"
#include "programcontrol/MainProgram.h"
#include "programcontrol/ToolJobsFake.h"
#include "scheduling/ui/AutoBackupPage.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace kelbrin::test {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
  MainWindowTest() : FScoped(User) {
    Fixture.AddSource(QStringLiteral("src"), {{QStringLiteral("a.txt"), QByteArray(5000, 'a')},
                                              {QStringLiteral("sub/b.txt"), QByteArray("b")}});
    Task = Fixture.SaveTask(QStringLiteral("Daily.buj"));
    Program.IniName = Fixture.Tree.Path(QStringLiteral("settings/KelBackup.ini"));
    Program.Settings.Lists.Backups = {{QStringLiteral("== work"), QVariant(true)},
                                      {QStringLiteral("Daily.buj"), QVariant()}};
  }
  TBuMainForm &Form() {
    if (!FForm)
      FForm = std::make_unique<TBuMainForm>(Program, Fixture.Host, Schedules);
    return *FForm;
  }
  // Runs until the run's end box waits, then ends it with "Done".
  void FinishRun() {
    ASSERT_TRUE(PumpUntil([&] { return Form().ProgressWindow()->InEndState(); }, 60000));
    Click(Form().ProgressWindow(), "Button");
    ASSERT_TRUE(PumpUntil([&] { return !Form().RunActive(); }, 60000));
  }
  QString Copy(const char *rel) const {
    return Fixture.Dest() + Fixture.Tree.Path(QLatin1String(rel)) + QStringLiteral(".zip");
  }

  TRunFixture Fixture;
  TAnsweringUser User;
  TMainProgram Program;
  std::vector<TAutoTask> Schedules = std::vector<TAutoTask>(16);
  QString Task;
  // The window's links, when a test gives them (they outlive the window).
  TScheduleLinkFake ScheduleLink;
  TSchedulerLinkFake SchedulerLink;
  TInstanceLinkFake InstanceLink;
  TDesktopFake Desktop;
  TEditorLinkFake Editor;
  TToolJobsFake ToolJobs;

private:
  TScopedInteraction FScoped;
  std::unique_ptr<TBuMainForm> FForm;
};

TEST_F(MainWindowTest, ATaskStartedFromTheListRunsInItsThreadAndCannotStartTwice) {
  TBuMainForm &form = Form();
  form.show();
  // The first task of the list (after its comment) is selected and shown.
  EXPECT_EQ(form.BackupPage()->CurrentTask(), Task);
  EXPECT_EQ(Child<QLabel>(&form, "laBackupName")->text(), QStringLiteral("Daily"));
  EXPECT_EQ(Child<QLineEdit>(&form, "edBuDest")->text(), Fixture.Dest());
  EXPECT_TRUE(Child<QAbstractButton>(&form, "bbBuStart")->isEnabled());

  Click(&form, "bbBuStart");
  ASSERT_TRUE(PumpUntil([&] { return form.ProgressWindow()->InEndState(); }, 60000));
  EXPECT_TRUE(form.BackupPage()->Model()->IsRunning(Task));
  EXPECT_FALSE(Child<QAbstractButton>(&form, "bbBuStart")->isEnabled());
  // The status line of a run in its end box says how it ended, never a
  // last percentage.
  const QLabel *state = Child<QLabel>(&form, "laRunState");
  EXPECT_TRUE(PumpUntil([&] {
    return state->text() == QStringLiteral("Backup task \"Daily.buj\" done.");
  })) << state->text().toStdString();
  // A second start of the running task, from the list or the tray.
  EXPECT_FALSE(form.StartTask(Task));
  EXPECT_TRUE(User.Saw(QStringLiteral("is running already")));
  Click(form.ProgressWindow(), "Button");
  ASSERT_TRUE(PumpUntil([&] { return !form.RunActive(); }, 60000));
  EXPECT_FALSE(form.BackupPage()->Model()->IsRunning(Task));
  EXPECT_EQ(Fixture.Host.ExitCode(), 0);
  EXPECT_TRUE(QFileInfo::exists(Copy("src/a.txt")));
  EXPECT_TRUE(QFileInfo::exists(Copy("src/sub/b.txt")));
  EXPECT_TRUE(Child<QLabel>(&form, "laRunState")->text().contains(QStringLiteral("done")));

  // From the tray menu, the same task again (a new file to copy).
  Fixture.Tree.WriteFile(QStringLiteral("src/c.txt"), "c");
  QAction *start = form.Tray().Menu()->findChild<QAction *>(QStringLiteral("itStartCurrent"));
  ASSERT_NE(start, nullptr);
  Q_EMIT form.Tray().Menu()->aboutToShow();
  start = form.Tray().Menu()->findChild<QAction *>(QStringLiteral("itStartCurrent"));
  ASSERT_TRUE(start->isEnabled());
  start->trigger();
  FinishRun();
  EXPECT_TRUE(QFileInfo::exists(Copy("src/c.txt")));
}

// The progress window of the window's runs shows the program's version and
// user, opens where it was left and keeps that place in "StatusWindow".
TEST_F(MainWindowTest, TheProgressWindowShowsTheVersionAndKeepsItsPlace) {
  ProgramContext().ProgramIniFile = Program.IniName;
  const QString section = QStringLiteral("StatusWindow");
  ASSERT_TRUE(WriteIniInteger(Program.IniName, section, QStringLiteral("Left"), 200));
  ASSERT_TRUE(WriteIniInteger(Program.IniName, section, QStringLiteral("Top"), 150));
  TBuMainForm &form = Form();
  TZeigFortschritt *window = form.ProgressWindow();
  EXPECT_TRUE(Child<QLabel>(window, "VersionLabel")->text().startsWith(QStringLiteral("Version ")));
  EXPECT_EQ(Child<QLabel>(window, "UserLabel")->text(), GetUserNameText());
  form.show();
  Click(&form, "bbBuStart");
  ASSERT_TRUE(PumpUntil([&] { return window->InEndState(); }, 60000));
  EXPECT_EQ(window->pos(), QPoint(200, 150));
  window->move(260, 190);
  FinishRun();
  EXPECT_EQ(ReadIniInteger(Program.IniName, section, QStringLiteral("Left"), 0), 260);
  EXPECT_EQ(ReadIniInteger(Program.IniName, section, QStringLiteral("Top"), 0), 190);
}

// A log shown while a run of the window writes it shows the run's end once
// the run is over.
TEST_F(MainWindowTest, AnOpenLogShowsTheEndOfTheRunAfterIt) {
  TBuMainForm &form = Form();
  form.show();
  const QString log =
      Fixture.Tree.WriteFile(QStringLiteral("logs/run.log"), "Kelbrin Backup - an earlier run\n");
  TShowTextRequest request;
  request.Title = QStringLiteral("Log");
  request.FileName = log;
  (void)ShowTextFile(request, QPoint(0, -1), Nobody());
  ASSERT_NE(TextViewer(), nullptr);
  Click(&form, "bbBuStart");
  FinishRun();
  // The run has ended once its window thread took its end.
  EXPECT_TRUE(PumpUntil([&] {
    return TextViewer()->Memo()->toPlainText().contains(QStringLiteral("==> End: "));
  })) << TextViewer()->Memo()->toPlainText().toStdString();
  delete TextViewer();
}

// "Shortcut" goes through the shortcut dialog: the launcher is named
// "Kl-Bu-" and the task, one of that name is replaced only after the
// question, and a launcher of another program named like the task is
// never touched.
TEST_F(MainWindowTest, TheShortcutButtonAsksBeforeReplacingALauncher) {
  TBuMainForm &form = Form();
  form.SetEditorLink(&Editor);
  Editor.Shortcut = [this](QWidget *parent, const QStringList &files) {
    return CreateTaskShortcut(parent, files.first(), QFileInfo(Task).absolutePath());
  };
  ASSERT_TRUE(form.BackupPage()->SetCurrentTaskFile(Task));
  const QString desktop = GetDesktopFolder();
  ASSERT_TRUE(QDir().mkpath(desktop));
  const QString other = desktop + QStringLiteral("/Daily.desktop");
  const QString link = ShellLinkFileName(desktop + QStringLiteral("/Kl-Bu-Daily.lnk"));
  for (const QString &file : {other, link}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Desktop Entry]\nName=another program\n");
  }
  const auto content = [](const QString &file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    QString name, question;
    OnNextModal([&](QWidget *dialog) {
      EXPECT_EQ(dialog->objectName(), QStringLiteral("DesktopIconDialog"));
      name = Child<QLineEdit>(dialog, "edName")->text();
      OnNextModal([&](QWidget *box) {
        question = Child<QLabel>(box, "stInfo")->text();
        Click(box, replace ? "btCenter" : "btClose");
      });
      Click(dialog, "OKBtn");
    });
    Click(&form, "bbBuShortcut");
    EXPECT_EQ(name, QStringLiteral("Kl-Bu-Daily"));
    EXPECT_EQ(question, QStringLiteral("Replace existing desktop shortcut \"Kl-Bu-Daily\"?"));
    EXPECT_EQ(content(link).contains("another program"), !replace);
    EXPECT_EQ(content(other), QByteArray("[Desktop Entry]\nName=another program\n"));
  }
  QString target, arguments, workDir, description;
  ASSERT_TRUE(ReadShellLink(desktop + QStringLiteral("/Kl-Bu-Daily.lnk"), target, arguments,
                            workDir, description));
  EXPECT_TRUE(SplitShortcutArguments(arguments).contains(Task));
}

// Several tasks of the list started together: "In sequence" is one process
// with every task; "In parallel" one child process of the window per task,
// each with its instance number, started and watched by the window's
// runner (as the command line's "/parallel" does).
TEST_F(MainWindowTest, SeveralTasksRunInSequenceOrEachInAChildOfTheWindow) {
  (void)Fixture.SaveTask(QStringLiteral("Weekly.buj"));
  Program.Settings.Lists.Backups.append({QStringLiteral("Weekly.buj"), QVariant()});
  const QString out = Fixture.Tree.MakeDir(QStringLiteral("started"));
  // The program started writes who started it and with what.
  const QString program =
      Fixture.Tree.WriteFile(QStringLiteral("kelbackup.sh"),
                             "#!/bin/sh\necho \"$PPID $*\" > \"" + out.toUtf8() + "/$$\"\n");
  ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
  Desktop.Program = [&] { return program; };
  TBuMainForm &form = Form();
  form.SetDesktop(&Desktop);
  form.show();
  const auto started = [&](int count) {
    QStringList lines;
    EXPECT_TRUE(PumpUntil([&] {
      lines.clear();
      for (const QString &name : QDir(out).entryList(QDir::Files))
        lines << Fixture.Tree.ReadFile(QStringLiteral("started/") + name).trimmed();
      return lines.size() == count && !lines.contains(QString());
    })) << lines.join(u'|').toStdString();
    lines.sort();
    return lines;
  };
  const QString pid = QString::number(QCoreApplication::applicationPid());
  for (const int answer : {0, 1}) {
    SCOPED_TRACE(answer == 0 ? "in sequence" : "in parallel");
    for (const QString &name : QDir(out).entryList(QDir::Files))
      QFile::remove(out + u'/' + name);
    Child<QListView>(&form, "lbMyBackups")->selectAll();
    // "Close automatically" ticked for the parallel start: its end boxes
    // close by themselves.
    OnNextModal([answer](QWidget *box) {
      Child<QCheckBox>(box, "cbOption")->setChecked(answer == 1);
      static_cast<TSelectDialog *>(box)->Button(answer)->click();
    });
    Click(&form, "bbBuStart");
    const QStringList lines = started(answer == 0 ? 1 : 2);
    for (const QString &line : lines) {
      EXPECT_TRUE(line.contains(answer == 0
                                    ? QStringLiteral(" /force /noaction /prompt:wait /ini:")
                                    : QStringLiteral(" /force /noaction /prompt:delay /ini:")))
          << line.toStdString();
      EXPECT_TRUE(line.contains(QStringLiteral(" /hide"))) << line.toStdString();
    }
    if (answer == 0) {
      ASSERT_EQ(lines.size(), 1);
      const QStringList words = lines[0].split(u' ');
      EXPECT_EQ(QFileInfo(words.value(words.size() - 2)).fileName() + u' ' +
                    QFileInfo(words.last()).fileName(),
                QStringLiteral("Daily.buj Weekly.buj"))
          << lines[0].toStdString();
      continue;
    }
    ASSERT_EQ(lines.size(), 2);
    QStringList instances;
    for (const QString &line : lines) {
      EXPECT_EQ(line.section(u' ', 0, 0), pid) << "a child of the window: " << line.toStdString();
      instances << line.section(QStringLiteral("/xinst:"), 1).section(u' ', 0, 0) + u' ' +
                       QFileInfo(line.section(u' ', -1)).fileName();
    }
    instances.sort();
    EXPECT_EQ(instances,
              (QStringList{QStringLiteral("1 Daily.buj"), QStringLiteral("2 Weekly.buj")}));
  }
}

TEST_F(MainWindowTest, AMissingTaskIsNotStartedAndListCommandsKeepFiles) {
  TBuMainForm &form = Form();
  QFile::remove(Task);
  EXPECT_FALSE(form.StartTask(Task));
  EXPECT_TRUE(User.Saw(QStringLiteral("not found!")));
  EXPECT_FALSE(form.BackupPage()->ShowTaskInfo(QStringLiteral("Daily")));
  EXPECT_TRUE(form.BackupPage()->CurrentTask().isEmpty());
  EXPECT_FALSE(Child<QAbstractButton>(&form, "bbBuStart")->isEnabled());

  // Comments, "Remove all" only when confirmed with the box.
  User.Input = QStringLiteral("==> home");
  Click(&form, "bbComment");
  EXPECT_EQ(form.BackupPage()->Model()->rowCount(), 3);
  // "Yes" without the tick removes nothing; with it, everything.
  for (const bool ticked : {false, true}) {
    OnNextModal([ticked](QWidget *box) {
      Child<QCheckBox>(box, "cbOption")->setChecked(ticked);
      static_cast<TSelectDialog *>(box)->Button(0)->click();
    });
    Click(&form, "bbBuRemAll");
    EXPECT_EQ(form.BackupPage()->Model()->rowCount(), ticked ? 0 : 3);
  }
  EXPECT_FALSE(form.BackupPage()->SelectCurrentTask());
}

TEST_F(MainWindowTest, TaskFilesAreRenamedWithoutOverwritingAndDeletedToTheTrash) {
  TBuMainForm &form = Form();
  const QString other = Fixture.Tree.WriteFile(QStringLiteral("Other.buj"), "[Global]\r\n");
  EXPECT_FALSE(form.RenameTaskFile(Task, other).isEmpty());
  EXPECT_EQ(Fixture.Tree.ReadFile(QStringLiteral("Other.buj")), "[Global]\r\n");
  EXPECT_TRUE(QFileInfo::exists(Task));
  const QString renamed = Fixture.Tree.Path(QStringLiteral("Renamed.buj"));
  EXPECT_EQ(form.RenameTaskFile(Task, renamed), QString());
  EXPECT_EQ(form.BackupPage()->CurrentTask(), renamed);
  EXPECT_GE(form.BackupPage()->Model()->RowOfTask(renamed), 0);

  // A task with a schedule stays; another goes to the Trash, its backups stay.
  Schedules[1].TaskName = QStringLiteral("Renamed");
  Schedules[1].TaskPath = renamed;
  EXPECT_FALSE(form.DeleteTaskFile(renamed).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(renamed));
  Schedules[1] = TAutoTask();
  Fixture.Tree.WriteFile(QStringLiteral("dest/kept.txt"), "backup");
  EXPECT_EQ(form.DeleteTaskFile(renamed), QString());
  EXPECT_FALSE(QFileInfo::exists(renamed));
  EXPECT_EQ(form.BackupPage()->Model()->RowOfTask(renamed), -1);
  EXPECT_TRUE(QFileInfo::exists(Fixture.Dest() + QStringLiteral("/kept.txt")));
  EXPECT_TRUE(QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") +
                                QStringLiteral("/Trash/files/Renamed.buj")));

  // A deleted restore job leaves its list and the tray's recent jobs.
  const QString job = Fixture.Tree.WriteFile(QStringLiteral("Weekly.rsj"),
                                             "[Restore]\r\nSource=/b\r\nOrigin=1\r\n");
  TToolListPage *restores = form.ToolPage(taRestore);
  restores->AddJobFiles({job});
  const auto inTray = [&] {
    Q_EMIT form.Tray().Menu()->aboutToShow();
    for (const QAction *a : form.Tray().Menu()->findChildren<QAction *>())
      if (a->text() == QStringLiteral("Weekly"))
        return true;
    return false;
  };
  ASSERT_GE(restores->Model()->RowOfTask(job), 0);
  ASSERT_TRUE(inTray());
  EXPECT_EQ(form.DeleteTaskFile(job), QString());
  EXPECT_EQ(restores->Model()->RowOfTask(job), -1);
  EXPECT_FALSE(inTray());
}

TEST_F(MainWindowTest, DescriptionsWithQuotesAndHashesStayIntact) {
  TBuMainForm &form = Form();
  const QStringList note = {QStringLiteral("Photos \"2024\""), QStringLiteral("#1, #2")};
  ASSERT_TRUE(form.BackupPage()->EditNote(note));
  EXPECT_EQ(ReadTaskNote(Task), note.join(u'\n'));
  EXPECT_EQ(Child<QPlainTextEdit>(&form, "meBackupDesc")->toPlainText(), note.join(u'\n'));
}

TEST_F(MainWindowTest, LogsAreShownAndDeleted) {
  TBuMainForm &form = Form();
  const QString log =
      Fixture.Tree.WriteFile(QStringLiteral("logs/run.log"), "Kelbrin Backup - one\n  *** error\n");
  EXPECT_TRUE(form.ShowLog(QString(), false));
  EXPECT_TRUE(User.Saw(u'>' + log));
  // A log that is missing: "Default" shows the default log.
  User.Select = 1;
  EXPECT_TRUE(form.ShowLog(Fixture.Tree.Path(QStringLiteral("logs/none.log")), false));
  EXPECT_TRUE(User.Saw(QStringLiteral("Log file not found: ")));
  // The current task logs into the default log here: deleted after the question.
  EXPECT_TRUE(form.DeleteCurrentLog());
  EXPECT_FALSE(QFileInfo::exists(log));
  EXPECT_FALSE(form.DeleteCurrentLog());
  EXPECT_TRUE(User.Saw(QStringLiteral("No log available!")));
}

// Enter on a question that deletes answers "No": the current log, the FTP
// and mail logs and the backup list's entry stay ("Yes", a click, deletes:
// LogsAreShownAndDeleted).
TEST_F(MainWindowTest, EnterOnADeletingQuestionKeepsWhatItAsksAbout) {
  TBuMainForm &form = Form();
  TEnterUser enter;
  TScopedInteraction scope(enter);
  ASSERT_TRUE(QDir().mkpath(GetLogDir()));
  const QString log =
      Fixture.Tree.WriteFile(QStringLiteral("logs/run.log"), "Kelbrin Backup - one\n");
  const struct {
    const char *Item, *Question;
    QString File;
  } rows[] = {
      {"pmiDelCurrentLog", "Delete log file \"run.log\"?", log},
      {"pmiDelFtpLog", "Delete FTP communication log file?",
       AddPathDelimiter(GetLogDir()) + QStringLiteral("KlFtp.log")},
      {"pmiDelMailLog", "Delete mail delivery log file?",
       AddPathDelimiter(GetLogDir()) + QStringLiteral("KlSmtp.log")},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Item);
    QFile file(row.File);
    if (!file.exists()) {
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    file.close();
    enter.Lines.clear();
    form.findChild<QAction *>(QLatin1String(row.Item))->trigger();
    EXPECT_EQ(enter.Lines, QStringList{QStringLiteral("Question (answered No): ") + row.Question});
    EXPECT_TRUE(QFileInfo::exists(row.File));
  }
  const int rows0 = form.BackupPage()->Model()->rowCount();
  form.BackupPage()->SelectCurrentTask();
  enter.Lines.clear();
  Click(&form, "bbBuRemove");
  EXPECT_EQ(enter.Lines, QStringList{QStringLiteral(
                             "Question (answered No): Remove selected items from list?")});
  EXPECT_EQ(form.BackupPage()->Model()->rowCount(), rows0);
}

// The action chosen after a run of the window: standby at once after a run
// without errors, held back (and said so) after one with errors; a
// shut-down ends the program, the machine goes down after it.
TEST_F(MainWindowTest, TheActionAfterARunFollowsOnlyARunWithoutErrors) {
  TBuMainForm &form = Form();
  auto fake = std::make_shared<TLogindFake>();
  TScopedLogindService scoped(fake);
  form.PerformAction(brStandby, 4);
  EXPECT_TRUE(fake->SleepRequests.isEmpty());
  EXPECT_TRUE(User.Saw(QStringLiteral("the action after it is not carried out")));
  form.PerformAction(brStandby, 0);
  EXPECT_EQ(fake->SleepRequests.size(), 1);
  bool quit = false;
  QObject::connect(&form, &TBuMainForm::QuitRequested, [&quit] { quit = true; });
  form.PerformAction(brShutdown, 0);
  EXPECT_TRUE(quit);
  EXPECT_TRUE(Program.DownTask);
  EXPECT_EQ(Program.LogOffMode, dmShutdown);
  Program.DownTask = false;
}

TEST_F(MainWindowTest, ExportAndImportCarryTheTasks) {
  TBuMainForm &form = Form();
  ASSERT_TRUE(TUnicodeIniFile::CreateForWrite(Program.IniName, true).ReadOnly() == false);
  bool ok = false;
  const QString zip = Fixture.Tree.Path(QStringLiteral("KlSave.zip"));
  form.ExportTo(zip, ok);
  ASSERT_TRUE(ok);
  QFile::remove(Task);
  form.BackupPage()->Model()->Clear();
  const QString report = form.ImportFrom(zip, false, ok);
  EXPECT_TRUE(ok) << report;
  EXPECT_TRUE(QFileInfo::exists(Task));
  EXPECT_GE(form.BackupPage()->Model()->RowOfTask(Task), 0);

  // Through the menu's dialogs: "Continue", the folder (the last one
  // offered), then the archive "KlSave.zip" in it; a second export asks
  // before it replaces the archive.
  const QString folder = Fixture.Tree.MakeDir(QStringLiteral("stick"));
  Program.Settings.LastExpDir = folder;
  const QString onStick = folder + QStringLiteral("/KlSave.zip");
  const auto continueThen = [](std::function<void(QWidget *)> next) {
    OnNextModal([next](QWidget *box) {
      auto *select = qobject_cast<TSelectDialog *>(box);
      ASSERT_NE(select, nullptr);
      if (next)
        OnNextModal(next);
      select->Button(0)->click();
    });
  };
  User.Confirm = false;
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first);
    continueThen([](QWidget *folderBox) { static_cast<QDialog *>(folderBox)->accept(); });
    form.findChild<QAction *>(QStringLiteral("pmiExportSettings"))->trigger();
    EXPECT_TRUE(QFileInfo::exists(onStick));
    EXPECT_EQ(User.Saw(QStringLiteral("already exists")), !first);
  }
  EXPECT_TRUE(User.Saw(QStringLiteral("tasks successfully exported to \"") + onStick));

  // The import: "Continue" (the preferences left out), then the archive.
  QFile::remove(Task);
  continueThen([onStick](QWidget *fileBox) {
    auto *dialog = qobject_cast<QFileDialog *>(fileBox);
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(onStick);
    static_cast<QDialog *>(dialog)->accept();
  });
  form.findChild<QAction *>(QStringLiteral("pmiImportSettings"))->trigger();
  EXPECT_TRUE(QFileInfo::exists(Task));
  EXPECT_TRUE(User.Saw(QStringLiteral("tasks successfully imported from \"") + onStick));
}

// The first start on a computer: "Default" or "Import", and the box
// "Customize the program preferences"; "Import" brings an exported archive
// back with its preferences. The icon style is asked for once.
TEST_F(MainWindowTest, TheFirstStartOffersTheImportAndAsksForTheIconStyleOnce) {
  TBuMainForm &form = Form();
  bool ok = false;
  const QString zip = Fixture.Tree.Path(QStringLiteral("stick/KlSave.zip"));
  QDir().mkpath(QFileInfo(zip).path());
  ASSERT_TRUE(TUnicodeIniFile::CreateForWrite(Program.IniName, true).ReadOnly() == false);
  form.ExportTo(zip, ok);
  ASSERT_TRUE(ok);
  QFile::remove(Task);
  // The imported preferences name no task folder: the default one takes the tasks.
  Program.Folders.DefTaskDir = QFileInfo(Task).absolutePath() + u'/';
  const QString cfg = Fixture.Tree.WriteFile(QStringLiteral("settings/Kelbackup.cfg"),
                                             "[Language]\r\nLangID=en\r\n");
  const QString cfgBefore = ProgramContext().CfgFileName;
  ProgramContext().CfgFileName = cfg;
  QString offered;
  form.SetDesktop(&Desktop);
  Desktop.ImportArchive = [&](const QString &start) {
    offered = start;
    return zip;
  };
  QString buttons;
  const int viewStyle = ProgramContext().ProgSettings.ViewSettings.ViewStyle;
  OnNextModal([&buttons](QWidget *box) {
    auto *select = qobject_cast<TSelectDialog *>(box);
    ASSERT_NE(select, nullptr);
    buttons = select->Button(0)->text() + u'|' + select->Button(1)->text();
    // The icon style is chosen in the same dialog.
    auto *style = Child<QComboBox>(box, "cbIconStyle");
    ASSERT_NE(style, nullptr);
    style->setCurrentIndex(1);
    select->Button(1)->click(); // "Import"
  });
  EXPECT_EQ(form.FirstStartQuestions(true), 1);
  EXPECT_EQ(buttons.remove(u'&'), QStringLiteral("Default|Import"));
  EXPECT_TRUE(offered.endsWith(QStringLiteral("/KlSave.zip"))) << offered;
  EXPECT_TRUE(QFileInfo::exists(Task)) << "the task came back";
  EXPECT_TRUE(User.Saw(QStringLiteral("tasks successfully imported from \"") + zip))
      << User.Shown().join(u'\n').toStdString();
  // One question only: the style was chosen in it.
  EXPECT_TRUE(User.Shown().filter(QStringLiteral("icon styles")).isEmpty());
  EXPECT_EQ(
      TMemIniFile(cfg).ReadString(QStringLiteral("Config"), QStringLiteral("IconStyle"), QString()),
      QStringLiteral("1"));
  // A later start asks nothing.
  EXPECT_EQ(form.FirstStartQuestions(false), -1);
  EXPECT_TRUE(User.Shown().filter(QStringLiteral("icon styles")).isEmpty());
  ProgramContext().CfgFileName = cfgBefore;
  ProgramContext().ProgSettings.ViewSettings.ViewStyle = viewStyle;
}

// "Yes" to the icon-style question and "OK" in the preferences store the
// style shown there, so that the question does not come again (and names
// no version); "OK" keeps the light style on a light desktop where dark mode
// is allowed, as the start does: one rule, follow the desktop.
TEST_F(MainWindowTest, PreferencesOkStoresTheIconStyleAndFollowsTheDesktopsScheme) {
  TBuMainForm &form = Form();
  const QString cfg = Fixture.Tree.WriteFile(QStringLiteral("settings/Kelbackup.cfg"),
                                             "[Language]\r\nLangID=en\r\n");
  const QString cfgBefore = ProgramContext().CfgFileName;
  ProgramContext().CfgFileName = cfg;
  ASSERT_FALSE(IsDarkModeActive()) << "the test's desktop is light";
  ApplyDarkModeChoice(true);
  ASSERT_FALSE(IsVclStyleActive());
  ProgramContext().ProgSettings.ViewSettings.DarkMode = true;
  User.Confirm = true;
  OnNextModal([](QWidget *prefs) { static_cast<QDialog *>(prefs)->accept(); });
  EXPECT_EQ(form.FirstStartQuestions(false), -1);
  const QStringList asked = User.Shown().filter(QStringLiteral("icon styles"));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_FALSE(asked.first().contains(QStringLiteral("Version"))) << asked.first();
  EXPECT_EQ(
      TMemIniFile(cfg).ReadString(QStringLiteral("Config"), QStringLiteral("IconStyle"), QString()),
      QStringLiteral("0"));
  EXPECT_FALSE(IsVclStyleActive()) << "OK switched a light desktop's program to dark";
  // A later start asks nothing.
  EXPECT_EQ(form.FirstStartQuestions(false), -1);
  EXPECT_EQ(User.Shown().filter(QStringLiteral("icon styles")).size(), 1);
  ProgramContext().CfgFileName = cfgBefore;
}

// A task handed over by a later start opens in its own window by its
// extension, waits while a run works, and is refused on top of an editor.
TEST_F(MainWindowTest, AHandedOverTaskOpensInItsOwnWindowWhenTheWindowIsFree) {
  TBuMainForm &form = Form();
  form.SetToolJobs(&ToolJobs);
  QStringList opened;
  form.SetEditorLink(&Editor);
  Editor.Edit = [&opened](QWidget *, const QString &file, int) {
    opened << QStringLiteral("task ") + QFileInfo(file).fileName();
    return QString();
  };
  ToolJobs.Verify.EditJob = [&opened](QWidget *, const QString &job, const QString &) {
    opened << QStringLiteral("verify ") + QFileInfo(job).fileName();
    return QString();
  };
  const QString job = Fixture.Tree.WriteFile(QStringLiteral("check.vfj"), "[Verify]\r\n");
  form.HandleInstanceTask(job, true);
  EXPECT_EQ(opened, QStringList{QStringLiteral("verify check.vfj")});
  EXPECT_LT(form.BackupPage()->Model()->RowOfTask(job), 0) << "a job is no backup task";

  // While a run of the job thread works the task waits, then opens.
  bool busy = true;
  InstanceLink.Busy = [&busy] { return busy; };
  form.SetInstanceLink(&InstanceLink);
  form.HandleInstanceTask(Task, true);
  form.OpenPendingTask();
  EXPECT_EQ(opened.size(), 1);
  busy = false;
  form.OpenPendingTask();
  EXPECT_EQ(opened.last(), QStringLiteral("task Daily.buj"));
  EXPECT_TRUE(form.PendingTask().isEmpty());

  // No second editor on top of a modal window.
  OnNextModal([&](QWidget *dialog) {
    form.HandleInstanceTask(job, true);
    static_cast<QDialog *>(dialog)->reject();
  });
  QDialog editor(&form);
  editor.exec();
  EXPECT_EQ(opened.size(), 2);
  EXPECT_TRUE(User.Saw(QStringLiteral("The editor window is already opened for another task!")));

  // A task handed over to be selected while the run works is the current
  // one also when the program ends before the run did.
  const QString weekly = Fixture.SaveTask(QStringLiteral("Weekly.buj"));
  busy = true;
  form.HandleInstanceTask(weekly, false);
  EXPECT_EQ(form.PendingTask(), weekly);
  form.EndProgram(false);
  EXPECT_EQ(QFileInfo(Program.Settings.Lists.CurrentTask).fileName(), QStringLiteral("Weekly.buj"));
  EXPECT_EQ(opened.size(), 2) << "a selection opens nothing";
}

TEST_F(MainWindowTest, ToolListsSayWhatIsNotAvailableAndRunThroughTheirHooks) {
  TBuMainForm &form = Form();
  form.SetToolJobs(&ToolJobs);
  for (const TAction kind : {taRestore, taVerify, taCleanup}) {
    TToolListPage *page = form.ToolPage(kind);
    EXPECT_EQ(page->StateText(), ToolJobNotAvailableText(kind));
    EXPECT_FALSE(page->NewJob(QString()));
  }
  QStringList ran;
  ToolJobs.Verify.Run = [&ran](const QString &file, TInteraction, int) {
    ran << file;
    return TToolJobOutcome(TExitCode::Ok);
  };
  TToolListPage *verify = form.ToolPage(taVerify);
  verify->UpdateState();
  EXPECT_TRUE(verify->StateText().contains(QStringLiteral("empty")));
  const QString job = Fixture.Tree.WriteFile(QStringLiteral("check.vfj"), "[Verify]\r\n");
  verify->AddJobFiles({job});
  EXPECT_EQ(verify->CurrentJob(), job);
  User.Confirm = false;
  EXPECT_EQ(verify->RunSelected(), -1) << "a verify asks first";
  EXPECT_TRUE(User.Saw(QStringLiteral("Start verify task \"check.vfj\"?")));
  User.Confirm = true;
  EXPECT_EQ(verify->RunSelected(), 0);
  EXPECT_EQ(ran, QStringList{job});
  // A second start while a job of the lists runs is refused.
  int second = 0;
  ToolJobs.Verify.Run = [&](const QString &, TInteraction, int) {
    second = verify->RunSelected();
    return TToolJobOutcome(TExitCode::Ok);
  };
  EXPECT_EQ(verify->RunSelected(), 0);
  EXPECT_EQ(second, -1);
  EXPECT_TRUE(User.Saw(QStringLiteral("A job of the tool lists is running: wait for its end.")));

  // "New" on each list makes the job from the selected backup task (its
  // destination and layout), as the tray's "Open dialog ..." does.
  static const char *const newButtons[] = {"bbRestNew", "bbVerifyNew", "bbCleanNew"};
  for (const TAction kind : {taRestore, taVerify, taCleanup}) {
    SCOPED_TRACE(newButtons[kind]);
    QString made = QStringLiteral("unset");
    ToolJobs.Of(kind).EditJob = [&made](QWidget *, const QString &job,
                                        const QString &fromBackupTask) {
      made = job.isEmpty() ? fromBackupTask : QStringLiteral("an existing job");
      return QString();
    };
    form.ToolPage(kind)->UpdateState();
    Click(form.ToolPage(kind), newButtons[kind]);
    EXPECT_EQ(made, Task);
  }
}

// A tool list keeps its first 25 jobs, shows the selected one, moves and
// empties its entries and links a job on the desktop.
TEST_F(MainWindowTest, AToolListShowsItsJobAndKeepsTwentyFiveEntries) {
  TBuMainForm &form = Form();
  TToolListPage *page = form.ToolPage(taRestore);
  TTaskList jobs;
  for (int i = 0; i < 30; ++i)
    jobs.append({Fixture.Tree.WriteFile(
                     QStringLiteral("jobs/r%1.rsj").arg(i),
                     QStringLiteral("[Restore]\r\nSource=/b/%1\r\nOrigin=1\r\n").arg(i).toUtf8()),
                 QVariant()});
  jobs.insert(1, {jobs[0].Name.toUpper(), QVariant()});
  page->Model()->SetList(jobs);
  ASSERT_EQ(page->Model()->rowCount(), 25);
  EXPECT_EQ(page->Model()->TaskFile(1), jobs[2].Name) << "a later twin is dropped";

  page->SetCurrentJob(jobs[0].Name);
  EXPECT_EQ(Child<QLineEdit>(page, "edRestFrom")->text(), QStringLiteral("/b/0"));
  EXPECT_EQ(Child<QLineEdit>(page, "edRestTo")->text(), QStringLiteral("Original source"));
  EXPECT_EQ(Child<QLineEdit>(page, "edRestTask")->text(), QStringLiteral("r0"));
  EXPECT_EQ(Child<QLabel>(page, "laRestore")->text(),
            QStringLiteral("Restore separated files from:"));
  EXPECT_TRUE(
      Child<QLabel>(page, "laRestInfo")->text().endsWith(QStringLiteral("overwrite no files")));
  EXPECT_FALSE(Child<QAbstractButton>(page, "bbRestUp")->isEnabled());
  Click(page, "bbRestDown");
  EXPECT_EQ(page->Model()->TaskFile(1), jobs[0].Name);
  EXPECT_EQ(page->CurrentJob(), jobs[0].Name);

  // The desktop shortcut runs the job hidden.
  const QString link = page->CreateShortcut();
  ASSERT_FALSE(link.isEmpty());
  EXPECT_EQ(QFileInfo(link).fileName(), QStringLiteral("Kl-Rest-r0.desktop"));
  QString target, arguments, workDir, description;
  ASSERT_TRUE(ReadShellLink(link, target, arguments, workDir, description));
  EXPECT_EQ(SplitShortcutArguments(arguments),
            (QStringList{jobs[0].Name, QStringLiteral("/restore"), QStringLiteral("/h")}));
  EXPECT_EQ(description, QStringLiteral("Restore: r0"));

  // "Remove all" after the question: the list is empty, the files stay.
  User.Confirm = false;
  Click(page, "bbRestRemAll");
  EXPECT_EQ(page->Model()->rowCount(), 25);
  User.Confirm = true;
  Click(page, "bbRestRemAll");
  EXPECT_EQ(page->Model()->rowCount(), 0);
  EXPECT_TRUE(Child<QLineEdit>(page, "edRestFrom")->text().isEmpty());
  EXPECT_FALSE(Child<QAbstractButton>(page, "bbRestShortcut")->isEnabled());
  EXPECT_TRUE(QFileInfo::exists(jobs[0].Name));
}

// A job file that is gone: a click on its restore entry says so and drops it;
// a verify entry stays and shows no job until its tray item is chosen. Neither
// can be started.
TEST_F(MainWindowTest, AToolEntryWhoseFileIsGoneCannotStart) {
  TBuMainForm &form = Form();
  struct TCase {
    TAction Kind;
    const char *List;
    const char *Start;
    const char *Shortcut;
    const char *File;
    bool Dropped;
  };
  for (const TCase &c :
       {TCase{taRestore, "lbMyRestores", "bbRestStart", "bbRestShortcut", "gone.rsj", true},
        TCase{taVerify, "lbMyVerify", "bbVerifyStart", "bbVerifyShortcut", "gone.vfj", false}}) {
    SCOPED_TRACE(c.List);
    TToolListPage *page = form.ToolPage(c.Kind);
    const QString kept = Fixture.Tree.WriteFile(QStringLiteral("jobs/kept.") +
                                                    QString::fromLatin1(c.File).section(u'.', 1),
                                                "[Restore]\r\n");
    const QString gone =
        Fixture.Tree.WriteFile(QStringLiteral("jobs/") + QLatin1String(c.File), "[Restore]\r\n");
    page->Model()->SetList({{kept, QVariant()}, {gone, QVariant()}});
    QFile::remove(gone);
    page->SetCurrentJob(gone);
    EXPECT_FALSE(Child<QAbstractButton>(page, c.Start)->isEnabled());
    EXPECT_FALSE(Child<QAbstractButton>(page, c.Shortcut)->isEnabled());
    auto *list = Child<QListView>(page, c.List);
    const qsizetype shown = User.Shown().size();
    Q_EMIT list->clicked(list->currentIndex());
    EXPECT_EQ(User.Shown().size() > shown &&
                  User.Shown().last().contains(QStringLiteral("not found!")),
              c.Dropped);
    EXPECT_EQ(page->Model()->rowCount(), c.Dropped ? 1 : 2);
    EXPECT_EQ(page->Model()->TaskFile(0), kept);
    if (!c.Dropped) {
      // The tray's recent jobs: a gone one is said so at the mouse and
      // leaves its list.
      Q_EMIT form.Tray().Menu()->aboutToShow();
      auto *item = form.Tray().Menu()->findChild<QAction *>(QStringLiteral("itVerifyJob1"));
      ASSERT_NE(item, nullptr);
      User.LastPos = QPoint(-1, -1);
      item->trigger();
      EXPECT_EQ(page->Model()->rowCount(), 1);
      EXPECT_TRUE(User.Shown().last().contains(QStringLiteral("not found!")));
      EXPECT_EQ(User.LastPos, QCursor::pos());
    }
    page->SetCurrentJob(kept);
    EXPECT_TRUE(Child<QAbstractButton>(page, c.Shortcut)->isEnabled());
  }
}

// The "Task Scheduler" buttons of the backup and tool pages follow whether
// the system's scheduler can be reached, and hand their task to it.
TEST_F(MainWindowTest, TaskSchedulerButtonsFollowTheSchedulersAvailability) {
  TBuMainForm &form = Form();
  QStringList asked;
  SchedulerLink.NewTask = [&asked](const QString &text) { asked << text; };
  SchedulerLink.ToolJob = [&asked](TAction kind, const QString &job) {
    asked << QString::number(kind) + QLatin1Char(' ') + job;
  };
  form.SetSchedulerLink(&SchedulerLink);
  const QString job = Fixture.Tree.WriteFile(QStringLiteral("check.vfj"), "[Verify]\r\n");
  form.ToolPage(taVerify)->AddJobFiles({job});
  const QString reason = QStringLiteral("no user manager");
  form.SetSchedulerState(reason);
  for (const char *name :
       {"bbBuScheduler", "bbRestSchedule", "bbVerifySchedule", "bbCleanSchedule"}) {
    auto *button = Child<QAbstractButton>(&form, name);
    EXPECT_FALSE(button->isEnabled()) << name;
    EXPECT_EQ(button->toolTip(), reason) << name;
  }
  // The menu's "Use the system's scheduler" is greyed with the reason shown
  // as its hint, not an error box after a click.
  auto *item = form.findChild<QAction *>(QStringLiteral("pmiTaskScheduler"));
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->isEnabled());
  EXPECT_EQ(item->toolTip(), reason);
  auto *menu = qobject_cast<QMenu *>(item->parent());
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->toolTipsVisible());

  form.SetSchedulerState(QString());
  EXPECT_TRUE(item->isEnabled());
  auto *backup = Child<QAbstractButton>(&form, "bbBuScheduler");
  auto *verify = Child<QAbstractButton>(&form, "bbVerifySchedule");
  EXPECT_TRUE(backup->isEnabled());
  EXPECT_NE(backup->toolTip(), reason);
  EXPECT_TRUE(verify->isEnabled());
  // No job selected: nothing to schedule.
  EXPECT_FALSE(Child<QAbstractButton>(&form, "bbRestSchedule")->isEnabled());
  backup->click();
  verify->click();
  EXPECT_EQ(asked, (QStringList{Task, QString::number(taVerify) + QLatin1Char(' ') + job}));
}

// "Set to default position" and "Set to default size" reach the task
// window's saved place and size in the settings, each its own half.
TEST_F(MainWindowTest, ResettingTheLayoutForgetsTheTaskWindowsPlaceAndSize) {
  QDir().mkpath(QFileInfo(Program.IniName).path());
  const QString section = QStringLiteral("MainWindow");
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Program.IniName, false);
    for (const char *key : {"Left", "Top", "MultLeft", "MultTop", "Width", "Height"})
      ini.WriteInteger(section, QLatin1String(key), 700);
    ini.WriteString(section, QStringLiteral("AutoWidth"), QStringLiteral("400"));
    ini.UpdateFile();
  }
  const auto keys = [&] {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Program.IniName);
    QStringList present;
    for (const char *key : {"Left", "Top", "MultLeft", "MultTop", "Width", "Height", "AutoWidth"})
      if (ini.ValueExists(section, QLatin1String(key)))
        present << QLatin1String(key);
    return present;
  };
  TBuMainForm &form = Form();
  form.SetEditorLink(&Editor);
  Editor.ResetPlaces = [this](int flags) {
    EXPECT_TRUE(ResetTaskWindowPlace(Program.IniName, flags));
  };
  form.ResetWindowLayout(1);
  EXPECT_EQ(keys(), (QStringList{"Width", "Height", "AutoWidth"}));
  form.ResetWindowLayout(2);
  EXPECT_EQ(keys(), QStringList{"AutoWidth"});
}

// The window at its first start (no size saved) shows its pages' controls
// without a scroll bar, also with an empty list; its size fits the screen.
TEST_F(MainWindowTest, TheFirstShowingNeedsNoScrollBar) {
  Program.Settings.Lists.Backups.clear();
  TBuMainForm &form = Form();
  form.show();
  Pump();
  for (QScrollArea *area : form.findChildren<QScrollArea *>()) {
    if (!area->isVisible())
      continue;
    SCOPED_TRACE(area->parentWidget()->objectName().toStdString());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible())
        << area->viewport()->height() << " for " << area->widget()->minimumSizeHint().height()
        << " in " << form.width() << "x" << form.height() << " hint " << form.sizeHint().height();
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
  }
  EXPECT_TRUE(form.screen()->availableGeometry().size().expandedTo(form.size()) ==
              form.screen()->availableGeometry().size())
      << form.width() << "x" << form.height();
}

// A job of a job window shows its share done in the tray tip until it
// ends; a run whose icon turns keeps its own.
TEST_F(MainWindowTest, AJobOfAWindowShowsItsShareInTheTrayTip) {
  TBuMainForm &form = Form();
  form.Tray().SetJobProgressInfo("Verify files", "nightly", 40);
  EXPECT_EQ(form.Tray().ProgressInfo(), " - Verify files\r\nnightly - 40%");
  form.Tray().SetJobProgressInfo(QString(), QString(), -1);
  EXPECT_TRUE(form.Tray().ProgressInfo().isEmpty());
  form.Tray().StartIconAnimate(u'B');
  form.Tray().SetProgressInfo("Backup", "daily", 10);
  form.Tray().SetJobProgressInfo("Cleanup", "old", 50);
  form.Tray().SetJobProgressInfo(QString(), QString(), -1);
  EXPECT_EQ(form.Tray().ProgressInfo(), " - Backup\r\ndaily - 10%");
  form.Tray().StopIconAnimate(true);
}

TEST_F(MainWindowTest, ClosingWithoutATrayKeepsTheWindowAndSaysSoOnce) {
  TBuMainForm &form = Form();
  form.show();
  form.SetKeepInTray(true);
  ASSERT_EQ(form.Tray().Icon(), nullptr) << "this machine has no tray";
  form.close();
  form.close();
  int told = 0;
  for (const QString &line : User.Shown())
    told += line.contains(QStringLiteral("no notification area")) ? 1 : 0;
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(Program.Settings.SysTray);
}

// "Keep running in background" is one setting on both pages: a schedule
// that needs the running program ticks it for the backup page too, and
// closing while such a schedule would not run asks first.
TEST_F(MainWindowTest, KeepRunningInBackgroundIsOneSettingAndClosingSaysWhatSchedulesNeed) {
  TBuMainForm &form = Form();
  auto *page = new TAutoBackupPage(Schedules);
  form.AddPage(page, QStringLiteral("Backup schedules"));
  auto *onPage = Child<QCheckBox>(page, "cbSysTray");
  QCheckBox *onBackups = nullptr;
  for (QCheckBox *box : form.findChildren<QCheckBox *>(QStringLiteral("cbSysTray")))
    if (box != onPage)
      onBackups = box;
  ASSERT_NE(onBackups, nullptr);
  form.show();
  Schedules[0].TaskPath = Task;
  Schedules[0].TaskName = QStringLiteral("Daily");
  page->ShowAutoTask(0);
  page->ChangeAutoStart(asDailyAt, true);
  EXPECT_TRUE(onPage->isChecked());
  EXPECT_TRUE(onBackups->isChecked());
  EXPECT_TRUE(Program.Settings.SysTray);
  onBackups->click();
  EXPECT_FALSE(onPage->isChecked());
  EXPECT_FALSE(Program.Settings.SysTray);
  onPage->click();
  EXPECT_TRUE(onBackups->isChecked());
  onPage->click();

  // Closing with the daily schedule and without keeping running: asked.
  User.YesNoCancel = mrCancel;
  form.close();
  EXPECT_TRUE(User.Saw(QStringLiteral("run only while Kelbrin Backup keeps running")));
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.KeepInTray());
  User.YesNoCancel = mrYes;
  form.close();
  EXPECT_TRUE(onPage->isChecked());
  EXPECT_TRUE(Program.Settings.SysTray);
  EXPECT_TRUE(form.isVisible()) << "the program keeps running (without a tray: its window)";
}

// ---- Information panel ---------------------------------------------------------------

// A query of a server's free space that waits at a gate until the test opens
// it. Its state is shared with the query thread, which may outlive the test.
struct TGatedSpaceQuery {
  struct TState {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Open = false;
    int Asked = 0, Answered = 0;
    TVolumeSpace Answer;
  };
  std::shared_ptr<TState> S = std::make_shared<TState>();
  ~TGatedSpaceQuery() { Release(); }
  TVolumeSpaceQuery Query() const {
    return [state = S](const QString &) {
      std::unique_lock lock(state->Lock);
      ++state->Asked;
      state->Changed.notify_all();
      state->Changed.wait(lock, [&] { return state->Open; });
      ++state->Answered;
      state->Changed.notify_all();
      return state->Answer;
    };
  }
  void Release() {
    std::lock_guard lock(S->Lock);
    S->Open = true;
    S->Changed.notify_all();
  }
  // Waits until n queries asked (or answered).
  bool AwaitAsked(int n) {
    std::unique_lock lock(S->Lock);
    return S->Changed.wait_for(lock, std::chrono::seconds(60), [&] { return S->Asked >= n; });
  }
  bool AwaitAnswered(int n) {
    std::unique_lock lock(S->Lock);
    return S->Changed.wait_for(lock, std::chrono::seconds(60), [&] { return S->Answered >= n; });
  }
};

// The panel never waits for a server: its free space comes when the query
// answers, "not connected" when it fails, and a query of a task no longer
// shown never reaches the panel.
TEST_F(MainWindowTest, AServersFreeSpaceArrivesLaterAndNeverForAnotherTask) {
  ASSERT_TRUE(WriteIniString(Task, QStringLiteral("Global"), QStringLiteral("Destination"),
                             QStringLiteral("//fileserver/backups/daily")));
  const QString local = Fixture.SaveTask(QStringLiteral("Local.buj"));
  TBuMainForm &form = Form();
  auto *state = Child<QLabel>(&form, "pbInfo");
  const QString onServer = QStringLiteral("Backup destination on server");
  struct TCase {
    bool Success;
    QString Shown;
  };
  const TCase cases[] = {{true, onServer + QStringLiteral(" (") + SizeToText(2048) +
                                    QStringLiteral(" free of ") + SizeToText(1 << 20) + u')'},
                         {false, onServer + QStringLiteral(" (not connected)")}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Shown.toStdString());
    TGatedSpaceQuery gate;
    gate.S->Answer = {c.Success, 2048, 1 << 20};
    form.BackupPage()->SetVolumeQuery(gate.Query());
    ASSERT_TRUE(form.BackupPage()->ShowTaskInfo(Task));
    ASSERT_TRUE(gate.AwaitAsked(1));
    EXPECT_EQ(state->text(), onServer) << "the panel is filled while the server is asked";
    EXPECT_TRUE(Child<QAbstractButton>(&form, "bbBuStart")->isEnabled());
    gate.Release();
    EXPECT_TRUE(PumpUntil([&] { return state->text() == c.Shown; }, 60000)) << state->text();
  }

  // Another task is shown while the server has not answered.
  TGatedSpaceQuery late;
  form.BackupPage()->SetVolumeQuery(late.Query());
  ASSERT_TRUE(form.BackupPage()->ShowTaskInfo(Task));
  ASSERT_TRUE(late.AwaitAsked(1));
  ASSERT_TRUE(form.BackupPage()->ShowTaskInfo(local));
  const QString localState = state->text();
  EXPECT_TRUE(localState.startsWith(QStringLiteral("Backup destination on a local disk")))
      << localState;
  late.Release();
  ASSERT_TRUE(late.AwaitAnswered(1));
  QCoreApplication::processEvents();
  EXPECT_EQ(state->text(), localState);
}

// A drive plugged in or taken away shows in the panel of the selected task,
// while the page of the backup tasks is shown.
TEST_F(MainWindowTest, APluggedInDriveShowsInThePanel) {
  TTempTree roots;
  const QString media = roots.MakeDir(QStringLiteral("media"));
  const QString stick = roots.MakeDir(QStringLiteral("media/stick"));
  roots.MakeDir(QStringLiteral("sys"));
  TMountRoots fake = GetMountRoots();
  fake.MountInfo = roots.Path(QStringLiteral("mountinfo"));
  fake.Sys = roots.Path(QStringLiteral("sys"));
  fake.DiskByLabel = fake.DiskByUuid = roots.Path(QStringLiteral("sys"));
  fake.MediaBases = {media};
  fake.MountBases.clear();
  const QByteArray rootLine = "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
  const QByteArray stickLine = "30 20 8:17 / " +
                               QFile::encodeName(QFileInfo(stick).canonicalFilePath()) +
                               " rw - vfat /dev/sdb1 rw\n";
  const auto mountTable = [&](bool plugged) {
    roots.WriteFile(QStringLiteral("mountinfo"), plugged ? rootLine + stickLine : rootLine);
  };
  mountTable(false);
  TScopedMountRoots scoped(fake);
  ASSERT_TRUE(WriteIniString(Task, QStringLiteral("Global"), QStringLiteral("Destination"),
                             stick + QStringLiteral("/backup")));
  TBuMainForm &form = Form();
  form.show();
  ASSERT_TRUE(form.BackupPage()->SelectCurrentTask());
  auto *state = Child<QLabel>(&form, "pbInfo");
  const QString missing = QStringLiteral("Backup destination not available");
  const QString local = QStringLiteral("Backup destination on a local disk");
  EXPECT_EQ(state->text(), missing);

  mountTable(true);
  form.DevicesChanged();
  EXPECT_TRUE(state->text().startsWith(local)) << state->text();
  // Taken away while another page shows: the panel is left as it is.
  mountTable(false);
  form.ShowPage(1);
  form.DevicesChanged();
  EXPECT_TRUE(state->text().startsWith(local));
  form.ShowPage(0);
  form.DevicesChanged();
  EXPECT_EQ(state->text(), missing);
}

// The box "Time schedules:" lists the task's schedules, and its buttons (and
// a double click) add one or open the chosen one.
TEST_F(MainWindowTest, TheTimeScheduleBoxListsTheTasksSchedulesAndOpensThem) {
  for (const int n : {2, 6}) {
    Schedules[size_t(n)].TaskName = QStringLiteral("Daily");
    Schedules[size_t(n)].TaskPath = Task;
    Schedules[size_t(n)].BuProcess = asByRequest;
  }
  TBuMainForm &form = Form();
  QStringList added;
  QList<int> edited;
  ScheduleLink.Add = [&added](const QString &task) {
    added << task;
    return true;
  };
  ScheduleLink.Edit = [&](int number, const QString &task) {
    EXPECT_EQ(task, Task);
    edited << number;
  };
  form.SetScheduleLink(&ScheduleLink);
  form.show();
  ASSERT_TRUE(form.BackupPage()->SelectCurrentTask());
  auto *box = Child<QListWidget>(&form, "lbTimeSched");
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->item(0)->text(), QStringLiteral("1: By request (3)"));
  EXPECT_EQ(box->item(1)->text(), QStringLiteral("2: By request (7)"));
  EXPECT_EQ(box->currentRow(), 0);
  EXPECT_TRUE(box->isEnabled());
  auto *edit = Child<QAbstractButton>(&form, "bbBuEditSchedule");
  auto *add = Child<QAbstractButton>(&form, "bbBuAddSchedule");
  ASSERT_TRUE(edit->isEnabled());
  ASSERT_TRUE(add->isEnabled());
  box->setCurrentRow(1);
  edit->click();
  const QPoint first = box->visualItemRect(box->item(0)).center();
  QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, first);
  QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, first);
  EXPECT_EQ(edited, (QList<int>{7, 3}));
  add->click();
  EXPECT_EQ(added, QStringList{Task});

  // Without schedules: the box says so and only "Add" works.
  Schedules[2] = Schedules[6] = TAutoTask();
  ASSERT_TRUE(form.BackupPage()->ShowTaskInfo(Task));
  ASSERT_EQ(box->count(), 1);
  EXPECT_EQ(box->item(0)->text(), QStringLiteral("No schedule configured for this task"));
  EXPECT_FALSE(box->isEnabled());
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_TRUE(add->isEnabled());
  // No task: neither.
  EXPECT_FALSE(form.BackupPage()->ShowTaskInfo(QString()));
  EXPECT_FALSE(add->isEnabled());
  EXPECT_FALSE(edit->isEnabled());
}

// ---- Preferences ---------------------------------------------------------------------

TEST(Preferences, EveryValueSurvivesTheDialogAndChangesComeBack) {
  TKlSettings settings;
  settings.OtherSettings.DefaultTask = QStringLiteral("/home/u/Daily.buj");
  settings.LogSettings.LogMode = 57;
  settings.CopySettings.CompMode = 2;
  settings.ShutdownSettings.DownMode = dmRestart;
  settings.Directories.TaskDir = QStringLiteral("/data/tasks");
  settings.ViewSettings.ViewStyle = 1;
  settings.ViewSettings.ComBgCol = 0x123456;
  // Both comment colours are among the colour dialog's custom colours.
  settings.ViewSettings.CustomCols = QStringLiteral("ColorA=123456,ColorB=0000FF");
  settings.StartSettings.ProxySettings = {true, QStringLiteral("proxy.lan"), QStringLiteral("u"),
                                          QStringLiteral("p \"#"), 3128};
  SetFileDateFormat(settings.SecCopySettings, 2);
  settings.LogSettings.LogDelSettings = {3, 6, 2, 45000};
  settings.PrinterSettings.Margins = {250, 100, 120, 180};
  settings.PrinterSettings.Orientation = poLandscape;
  settings.PrinterSettings.PrtName = QStringLiteral("Office");
  TDesktopFake desktop;
  desktop.PrinterNames = [] { return QStringList{"Home", "Office"}; };
  TPrefsDialog dialog(nullptr, &desktop);
  dialog.SetSettings(settings, QStringLiteral("/home/u/.config/KelBackup6/KelBackup.ini"));
  EXPECT_EQ(dialog.Settings(), settings);
  EXPECT_TRUE(dialog.NewSettingsFolder().isEmpty());
  EXPECT_EQ(dialog.PageCount(), 9);

  Child<QCheckBox>(&dialog, "cbSmtpLog")->setChecked(true);
  Child<QLineEdit>(&dialog, "edProxyServer")->setText(QStringLiteral("other.lan"));
  Child<QLineEdit>(&dialog, "edBakPrefix")->clear();
  desktop.Folder = [](const QString &, QString &dir) {
    dir = QStringLiteral("/home/u/settings/");
    return true;
  };
  Child<QRadioButton>(&dialog, "rbIniSelected")->click();
  const TKlSettings changed = dialog.Settings();
  EXPECT_TRUE(changed.OtherSettings.SMTPLog);
  EXPECT_EQ(changed.SecCopySettings.BakPrefix, QStringLiteral("~")) << "empty gives the initial";
  EXPECT_EQ(dialog.NewSettingsFolder(), QStringLiteral("/home/u/settings"));
  EXPECT_TRUE(changed.StartSettings.UpdateChg) << "a proxy change saves the update settings";

  // The log value is made anew: bits without a meaning go, and so does
  // "Delete previous log entries" without a log file of the task's own.
  settings.LogSettings.LogMode = 3 | 128 | 256 | 1024;
  dialog.SetSettings(settings, QStringLiteral("/home/u/.config/KelBackup6/KelBackup.ini"));
  EXPECT_EQ(dialog.Settings().LogSettings.LogMode, 3);
}

TEST(Preferences, TheLogPageOffersWhatTheLevelAllows) {
  TKlSettings settings;
  settings.LogSettings.LogMode = 57; // short; verify, restore and clean-up logged
  TPrefsDialog dialog;
  dialog.SetSettings(settings, QStringLiteral("/home/u/.config/KelBackup6/KelBackup.ini"));
  dialog.ShowPage(5);
  dialog.show();
  auto *level = Child<QComboBox>(&dialog, "cbLogLevel");
  auto *extended = Child<QCheckBox>(&dialog, "cbLogExtended");
  auto *remove = Child<QCheckBox>(&dialog, "cbLogDelete");
  EXPECT_EQ(level->currentText(), QStringLiteral("Short"));
  EXPECT_TRUE(extended->isVisible());
  EXPECT_FALSE(extended->isChecked());
  EXPECT_EQ(extended->text(), QStringLiteral("Show warnings and detailed error messages"));
  for (const char *name : {"cbLogVerify", "cbLogRestore", "cbLogCleanup"})
    EXPECT_TRUE(Child<QCheckBox>(&dialog, name)->isChecked()) << name;
  EXPECT_TRUE(Child<QRadioButton>(&dialog, "rbLogFileDefault")->isChecked());
  EXPECT_FALSE(remove->isEnabled());
  EXPECT_EQ(dialog.Settings().LogSettings.LogMode, 57);

  // "Long" names the skipped files; the task's own log offers deleting.
  extended->setChecked(true);
  level->setCurrentIndex(2);
  EXPECT_FALSE(extended->isChecked()) << "a new level starts without the extended choice";
  EXPECT_EQ(extended->text(), QStringLiteral("Show skipped files in log"));
  Child<QRadioButton>(&dialog, "rbLogFileTask")->setChecked(true);
  EXPECT_TRUE(remove->isEnabled());
  remove->setChecked(true);
  Child<QCheckBox>(&dialog, "cbLogPrint")->setChecked(true);
  EXPECT_EQ(dialog.Settings().LogSettings.LogMode, 2 | 8 | 16 | 32 | 64 | 256 | 512);

  // "Off" hides printing and the log file; only the logged run kinds stay.
  level->setCurrentIndex(0);
  for (const char *name : {"cbLogPrint", "cbLogDelete", "rbLogFileTask", "cbLogExtended"})
    EXPECT_FALSE(Child<QWidget>(&dialog, name)->isVisible()) << name;
  Child<QCheckBox>(&dialog, "cbLogRestore")->setChecked(false);
  EXPECT_EQ(dialog.Settings().LogSettings.LogMode, 8 | 32);
}

TEST(Preferences, WithoutPrintersThePrinterPageStaysShut) {
  TAnsweringUser user;
  const TScopedInteraction scoped(user);
  TKlSettings settings;
  settings.PrinterSettings.PrtName = QStringLiteral("Gone");
  settings.PrinterSettings.FontSize = 12;
  TDesktopFake desktop;
  desktop.PrinterNames = [] { return QStringList(); };
  TPrefsDialog dialog(nullptr, &desktop);
  dialog.SetSettings(settings, QStringLiteral("/home/u/.config/KelBackup6/KelBackup.ini"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    dialog.ShowPage(3);
    Child<QListWidget>(&dialog, "lbPages")->setCurrentRow(6);
    EXPECT_EQ(Child<QListWidget>(&dialog, "lbPages")->currentRow(), 3);
  }
  EXPECT_EQ(user.Shown().count(QStringLiteral("No printers available on this system!")), 2);
  const TKlSettings back = dialog.Settings();
  EXPECT_TRUE(back.PrinterSettings.PrtName.isEmpty());
  EXPECT_EQ(back.PrinterSettings.FontSize, 12);
}

TEST(Preferences, ALockedScreenRulesOutHybridSleep) {
  TKlSettings settings;
  settings.ShutdownSettings.DownMode = dmHybrid;
  TDesktopFake desktop;
  desktop.HybridSleep = [] { return true; };
  TPrefsDialog dialog(nullptr, &desktop);
  dialog.SetSettings(settings, QStringLiteral("/home/u/.config/KelBackup6/KelBackup.ini"));
  auto *mode = Child<QComboBox>(&dialog, "cbDownMode");
  EXPECT_EQ(mode->currentIndex(), 2);
  Child<QCheckBox>(&dialog, "cbLock")->setChecked(true);
  EXPECT_EQ(dialog.Settings().ShutdownSettings.DownMode, dmShutdown);
  EXPECT_FALSE(qobject_cast<QStandardItemModel *>(mode->model())->item(2)->isEnabled());
}

TEST(Preferences, EachFolderIsTheDefaultOrAChosenOne) {
  TTempTree tree;
  const QString chosen = tree.MakeDir(QStringLiteral("chosen"));
  TKlSettings settings;
  settings.Directories.LogDir = QStringLiteral("/data/logs");
  TDesktopFake desktop;
  TPrefsDialog dialog(nullptr, &desktop);
  dialog.SetFolderDefaults({QStringLiteral("/home/u/Documents/KelBackup"),
                            QStringLiteral("/tmp/kl"), QStringLiteral("/home/u/.config/KelBackup6"),
                            QString(), QString()});
  dialog.SetSettings(settings, QStringLiteral("/home/u/.config/KelBackup6/KelBackup.ini"));
  int picks = 0;
  desktop.Folder = [&](const QString &, QString &dir) {
    ++picks;
    dir = chosen;
    return true;
  };
  auto *tasks = Child<QLineEdit>(&dialog, "edTaskDir");
  auto *logs = Child<QLineEdit>(&dialog, "edLogDir");
  EXPECT_TRUE(tasks->isReadOnly());
  EXPECT_EQ(tasks->text(), QStringLiteral("/home/u/Documents/KelBackup"));
  EXPECT_FALSE(logs->isReadOnly());
  // "Default" keeps the folder typed, "Selected" brings it back unasked.
  Child<QRadioButton>(&dialog, "rbLogDefault")->click();
  EXPECT_EQ(logs->text(), QStringLiteral("/home/u/.config/KelBackup6"));
  EXPECT_TRUE(dialog.Settings().Directories.LogDir.isEmpty());
  Child<QRadioButton>(&dialog, "rbLogSelected")->click();
  EXPECT_EQ(logs->text(), QStringLiteral("/data/logs"));
  EXPECT_EQ(picks, 0);
  // A row without a folder asks for one; cancelling leaves it at "Default".
  desktop.Folder = [&](const QString &, QString &) { return false; };
  Child<QRadioButton>(&dialog, "rbTaskSelected")->click();
  EXPECT_TRUE(Child<QRadioButton>(&dialog, "rbTaskDefault")->isChecked());
  EXPECT_TRUE(dialog.Settings().Directories.TaskDir.isEmpty());

  // A settings folder chosen before: "Default" moves the settings back.
  settings.Directories.IniLoc = ilRegistry;
  dialog.SetSettings(settings, chosen + QStringLiteral("/KelBackup.ini"));
  EXPECT_FALSE(dialog.SettingsFolderChanged());
  Child<QRadioButton>(&dialog, "rbIniDefault")->click();
  EXPECT_TRUE(dialog.SettingsFolderChanged());
  EXPECT_TRUE(dialog.NewSettingsFolder().isEmpty());
  EXPECT_EQ(dialog.Settings().Directories.IniLoc, ilNormal);
  // One given on the command line cannot be changed here.
  settings.Directories.IniLoc = ilCommand;
  dialog.SetSettings(settings, chosen + QStringLiteral("/KelBackup.ini"));
  EXPECT_TRUE(Child<QLineEdit>(&dialog, "edIniDir")->isReadOnly());
  EXPECT_TRUE(Child<QRadioButton>(&dialog, "rbIniDefault")->isHidden());
  EXPECT_FALSE(dialog.SettingsFolderChanged());
  EXPECT_EQ(dialog.Settings().Directories.IniLoc, ilCommand);
}

TEST(Preferences, TheSettingsFolderMovesOnlyWhenItCanBeWritten) {
  TTempTree tree;
  const QString ini = tree.WriteFile(QStringLiteral("old/KelBackup.ini"), "[Config]\r\nX=1\r\n");
  const QString saved = RegistryFilePath(TRegistryHive::rhCurrentUser);
  SetRegistryFilePath(TRegistryHive::rhCurrentUser, tree.Path(QStringLiteral("registry.ini")));
  const auto iniPath = [] {
    return TRegistryFile(TRegistryHive::rhCurrentUser)
        .StringValue(QString::fromLatin1(SuiteRegistryKey), QStringLiteral("IniPath"));
  };
  QString error;
  // A folder below a file cannot be made: nothing changes.
  tree.WriteFile(QStringLiteral("blocker"), "x");
  EXPECT_FALSE(SwitchSettingsFolder(tree.Path(QStringLiteral("blocker/sub")), ini, error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(iniPath().isEmpty());
  // Without a trailing separator: the file is there and the later name is right.
  EXPECT_TRUE(SwitchSettingsFolder(tree.Path(QStringLiteral("new")), ini, error)) << error;
  EXPECT_EQ(tree.ReadFile(QStringLiteral("new/KelBackup.ini")), "[Config]\r\nX=1\r\n");
  EXPECT_EQ(iniPath(), tree.Path(QStringLiteral("new")));
  EXPECT_TRUE(SwitchSettingsFolder(tree.Path(QStringLiteral("new2")) + u'/', ini, error));
  EXPECT_EQ(iniPath(), tree.Path(QStringLiteral("new2")));
  EXPECT_TRUE(SwitchSettingsFolder(QString(), ini, error));
  EXPECT_TRUE(iniPath().isEmpty());
  SetRegistryFilePath(TRegistryHive::rhCurrentUser, saved);
}

} // namespace
} // namespace kelbrin::test
