// The task window's commands on whole task files and on the task's log,
// offscreen: saving over a file with a task password, "Save as" with a
// fixed encryption password, "Reset count", export of marked folders and
// import of another task's folders; showing and deleting the task's log.

#include "AnsweringUser.h"
#include "TaskWindowFakes.h"
#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "editor/ui/DirectoriesPage.h"
#include "editor/ui/TaskWindow.h"
#include "foundation/ProcessInteraction.h"
#include "foundation/ProgramContext.h"

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// The person at the screen, who also types the task password.
class TTypingUser : public TAnsweringUser {
public:
  int AskPassword(const QString &, const QString &text, bool, QByteArray &password) override {
    Keep(text);
    if (Password.isEmpty())
      return mrCancel;
    password = Password;
    return mrOk;
  }
  bool InputNewPassword(const QString &, QByteArray &password, int) override {
    password = Password;
    return !Password.isEmpty();
  }
  QByteArray Password;
};

TTaskModel Saved(const QString &file) {
  TTaskModel model;
  EXPECT_TRUE(model.LoadTaskFile(file, true, iaNone)) << file.toStdString();
  return model;
}

class TaskFileCommands : public ::testing::Test {
protected:
  TaskFileCommands() : FScoped(User) {
    W.SetDialogs(&Dialogs);
    W.show();
    W.SetDestination(Tree.MakeDir(QStringLiteral("dest")));
    for (const char *dir : {"A", "B"})
      EXPECT_GE(W.DirectoriesPage()->AddSourceDir(Tree.MakeDir(QLatin1String(dir)), false), 0);
    EXPECT_TRUE(PumpUntil([&] { return !W.Busy(); }));
    Dialogs.OnPickSaveName = [this](const QString &, const QString &) { return NextName; };
  }
  ~TaskFileCommands() override { W.Model().Task.EditStatus = esSaved; }
  bool SaveAs(const QString &name) {
    NextName = Tree.Path(name);
    return W.SaveTask(true);
  }
  TTypingUser User;
  TScopedInteraction FScoped;
  TTempTree Tree;
  TTaskDialogsFake Dialogs;
  TBackupForm W;
  QString NextName;
};

} // namespace

TEST_F(TaskFileCommands, SavingGuardsThePasswordsAndCountsRunsAnew) {
  TTaskSettings &s = W.Model().Task.Settings;
  ASSERT_TRUE(SaveAs(QStringLiteral("t.buj")));
  const QString file = Tree.Path(QStringLiteral("t.buj"));
  EXPECT_EQ(Saved(file).Settings.BackupCount, 1);

  // Overwriting a task file that has a task password needs it.
  s.TaskPwd = "secret";
  s.BackupCount = 7;
  W.Model().SetChanged();
  for (const QByteArray &typed : {QByteArray(), QByteArray("Secret")}) {
    User.Password = typed;
    EXPECT_FALSE(W.SaveTask(false));
    EXPECT_EQ(Saved(file).Settings.BackupCount, 1) << "nothing written";
  }
  EXPECT_TRUE(User.Saw(QStringLiteral("Unauthorized attempt to overwrite the taskfile!")));
  User.Password = "secret";
  ASSERT_TRUE(W.SaveTask(false));
  EXPECT_EQ(Saved(file).Settings.BackupCount, 7);

  // An option that deletes files is confirmed before the save.
  s.SourceDelete = true;
  W.Model().SetChanged();
  User.Confirm = false;
  EXPECT_FALSE(W.SaveTask(false));
  EXPECT_TRUE(User.Saw(QStringLiteral("Do you really want to save this task?")));
  EXPECT_FALSE(Saved(file).Settings.SourceDelete);
  User.Confirm = true;
  ASSERT_TRUE(W.SaveTask(false));
  EXPECT_TRUE(Saved(file).Settings.SourceDelete);
  s.SourceDelete = false;

  // "Reset count" after asking; the task does not count as changed.
  W.ResetCountItemClick();
  EXPECT_EQ(s.BackupCount, 1);
  EXPECT_FALSE(W.Model().IsChanged());

  // Under a new name: no task password, the count starts at 1, and the
  // automatic backups of the old file follow when the user wants.
  s.BackupCount = 5;
  TTaskScheduleLinkFake schedules;
  W.SetLinks({&schedules, nullptr, nullptr});
  schedules.OnSchedulesOfTask = [&](const QString &task) {
    return task == file ? QList<int>{2, 5} : QList<int>();
  };
  QList<int> moved;
  QString movedTo;
  schedules.OnMoveSchedules = [&](const QList<int> &numbers, const QString &to) {
    moved = numbers;
    movedTo = to;
  };
  ASSERT_TRUE(SaveAs(QStringLiteral("copy.buj")));
  EXPECT_TRUE(User.Saw(QStringLiteral("is used for automatic backup 2,5.")));
  EXPECT_EQ(moved, (QList<int>{2, 5}));
  EXPECT_EQ(movedTo, Tree.Path(QStringLiteral("copy.buj")));
  EXPECT_EQ(W.Model().TaskFile(), Tree.Path(QStringLiteral("copy.buj")));
  EXPECT_TRUE(Saved(W.Model().TaskFile()).Settings.TaskPwd.isEmpty());
  EXPECT_EQ(Saved(W.Model().TaskFile()).Settings.BackupCount, 1);
  EXPECT_EQ(Saved(file).Settings.BackupCount, 7) << "the old file stays";

  // A fixed encryption password: closing the question cancels "Save as",
  // "Clear" drops it, "Edit" takes the new one.
  s.Encrypt = 1;
  s.FixPwd = true;
  s.CryptPwd = "old";
  User.Select = -1;
  EXPECT_FALSE(SaveAs(QStringLiteral("closed.buj")));
  EXPECT_FALSE(QFileInfo::exists(Tree.Path(QStringLiteral("closed.buj"))));
  User.Select = 1;
  User.Password = "newer";
  ASSERT_TRUE(SaveAs(QStringLiteral("edited.buj")));
  EXPECT_EQ(Saved(Tree.Path(QStringLiteral("edited.buj"))).Settings.CryptPwd, "newer");
  User.Select = 2;
  ASSERT_TRUE(SaveAs(QStringLiteral("cleared.buj")));
  const TTaskModel cleared = Saved(Tree.Path(QStringLiteral("cleared.buj")));
  EXPECT_FALSE(cleared.Settings.FixPwd);
  EXPECT_TRUE(cleared.Settings.CryptPwd.isEmpty());
}

// "Save as" onto a task file typed without its suffix: the window's dialog
// proposes the suffix, and the question names the file really written;
// "No" keeps that file (the dialog comes again), "Yes" replaces it. An
// export of marked folders asks the same.
TEST_F(TaskFileCommands, SaveAsAndExportAskBeforeReplacingTheFileReallyWritten) {
  const QByteArray other = "[Global]\r\nNote=another task\r\n";
  const QString existing = Tree.WriteFile(QStringLiteral("existing.buj"), other);
  Dialogs.OnPickSaveName = nullptr; // the window's own save dialog
  QString suffix;
  const auto typeExisting = [&](std::function<void()> then) {
    OnNextModal([&, then](QWidget *w) {
      auto *dialog = qobject_cast<QFileDialog *>(w);
      ASSERT_NE(dialog, nullptr);
      suffix = dialog->defaultSuffix();
      if (then)
        then();
      dialog->selectFile(Tree.Path(QStringLiteral("existing")));
      static_cast<QDialog *>(dialog)->accept();
    });
  };
  User.Confirm = false;
  typeExisting([] { OnNextModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); }); });
  EXPECT_FALSE(W.SaveTask(true));
  EXPECT_EQ(suffix, QStringLiteral("buj"));
  EXPECT_TRUE(User.Saw(QStringLiteral("File \"") + existing +
                       QStringLiteral("\" already exists.\r\nDo you want to replace it?")));
  EXPECT_EQ(Tree.ReadFile(QStringLiteral("existing.buj")), other);
  EXPECT_FALSE(QFileInfo::exists(Tree.Path(QStringLiteral("existing"))));

  User.Confirm = true;
  typeExisting({});
  ASSERT_TRUE(W.SaveTask(true));
  EXPECT_EQ(W.Model().TaskFile(), existing);
  EXPECT_EQ(Saved(existing).Dirs.size(), 2u);

  // The export of marked folders, with the window's picker of the tests.
  Tree.WriteFile(QStringLiteral("part.buj"), other);
  Dialogs.OnPickSaveName = [this](const QString &, const QString &offered) {
    // Declined once: the picker is asked again; then it gives up.
    return offered == Tree.Path(QStringLiteral("part.buj")) ? QString() : NextName;
  };
  Dialogs.OnSelectExportDirs = [](QList<TFlaggedEntry> &entries) {
    entries[0].Flags |= 1;
    return true;
  };
  NextName = Tree.Path(QStringLiteral("part"));
  User.Confirm = false;
  W.ExportItemClick();
  EXPECT_TRUE(User.Saw(QStringLiteral("part.buj\" already exists.")));
  EXPECT_EQ(Tree.ReadFile(QStringLiteral("part.buj")), other);
}

TEST_F(TaskFileCommands, ExportWritesTheMarkedFoldersAndImportAppendsThem) {
  ASSERT_TRUE(SaveAs(QStringLiteral("all.buj")));
  W.Model().Task.Settings.TaskNote = QStringLiteral("kept along");
  W.Model().SetChanged();
  // Nothing marked: said so, nothing written.
  Dialogs.OnSelectExportDirs = [](QList<TFlaggedEntry> &) { return true; };
  NextName = Tree.Path(QStringLiteral("part.buj"));
  W.ExportItemClick();
  EXPECT_TRUE(User.Saw(QStringLiteral("No directories selected!")));
  EXPECT_FALSE(QFileInfo::exists(NextName));

  Dialogs.OnSelectExportDirs = [](QList<TFlaggedEntry> &entries) {
    entries[1].Flags |= 1;
    return true;
  };
  W.ExportItemClick();
  const TTaskModel part = Saved(NextName);
  ASSERT_EQ(part.Dirs.size(), 1u);
  EXPECT_EQ(part.Dirs[0].SPath, Tree.Path(QStringLiteral("B")));
  EXPECT_EQ(part.Settings.TaskNote, QStringLiteral("kept along"));
  // The exported file is the current one; the window keeps all its folders.
  EXPECT_EQ(W.Model().TaskFile(), NextName);
  EXPECT_EQ(W.Model().Count(), 2);
  EXPECT_TRUE(W.Model().IsChanged());

  // Import appends the other task's folders and keeps every other setting.
  W.Model().Task.Settings.TaskNote = QStringLiteral("mine");
  Dialogs.OnPickOpenName = [&](const QString &, const QString &) { return NextName; };
  W.ImportItemClick();
  ASSERT_TRUE(PumpUntil([&] { return !W.Busy(); }));
  ASSERT_EQ(W.Model().Count(), 3);
  EXPECT_EQ(W.Model().Dir(2).SPath, Tree.Path(QStringLiteral("B")));
  EXPECT_EQ(W.Model().Task.Settings.TaskNote, QStringLiteral("mine"));
  EXPECT_EQ(W.Model().TaskFile(), NextName);
  EXPECT_EQ(W.TaskList().Strings(0), NextName);
}

TEST_F(TaskFileCommands, TheTasksLogIsShownAskedForAndDeleted) {
  TProgramContext &context = ProgramContext();
  const QString oldDefault = context.DefaultLogFile;
  context.DefaultLogFile = Tree.Path(QStringLiteral("logs/default.log"));
  Dialogs.OnChooseLog = [] { return QString(); };
  // Logging off: the question comes first; "No" goes on to the log, which
  // is missing, and so is the default log that "Default" offers.
  W.Model().Task.Settings.TaskProtMode = 0;
  User.Confirm = false;
  User.Select = 1;
  W.ProtViewClick();
  EXPECT_TRUE(User.Saw(QStringLiteral("Logging is disabled for opened task!")));
  EXPECT_TRUE(User.Saw(QStringLiteral("Log file not found: ")));
  EXPECT_TRUE(User.Saw(QStringLiteral("No log available!")));

  // The task's own log, once saved under a name.
  const QString own = Tree.Path(QStringLiteral("logs/own.log"));
  W.Model().Task.Settings.TaskLogName = own;
  ASSERT_TRUE(SaveAs(QStringLiteral("t.buj")));
  EXPECT_EQ(W.LastLogFile(), own);
  Tree.WriteFile(QStringLiteral("logs/own.log"), "Kelbrin Backup - run\n");
  Tree.WriteFile(QStringLiteral("logs/default.log"), "Kelbrin Backup - run\n");
  W.ProtViewClick();
  EXPECT_TRUE(User.Saw(u'>' + own));
  // Deleting it makes the default log the current one.
  User.Confirm = true;
  W.ProtDelClick();
  EXPECT_FALSE(QFileInfo::exists(own));
  EXPECT_EQ(W.LastLogFile(), context.DefaultLogFile);
  context.DefaultLogFile = oldDefault;
}
