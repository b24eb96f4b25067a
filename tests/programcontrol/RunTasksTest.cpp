/*
 * Runs a queue of tasks through child processes, with /bin/sh and a small script in place of the
 * program. The task file holds the exit code the child is to give, and the child writes what it
 * was handed into a second file, so both directions can be checked. A runner is filled while
 * paused, released, waited for, and then asked for its outcomes and worst code. Children that are
 * killed or cannot be started must show up as nonzero codes too.
 */
#include "programcontrol/RunTasks.h"

#include "common/TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::TTempTree;

// A stand-in for the program: notes its instance number and temporary
// folder next to the task file and ends with the code the task file holds.
const QByteArray ChildScript = "inst=${1#/xinst:}; temp=${2#/tempdir:}; task=$3\n"
                               "[ -d \"$temp\" ] && state=dir || state=none\n"
                               "echo \"$inst $temp $state\" > \"$task.out\"\n"
                               "code=$(cat \"$task\")\n"
                               "[ \"$code\" = kill ] && kill -9 $$\n"
                               "exit $code\n";

// Tree stays the first member: the initialisers of Script and TempBase create their files in it,
// and members are initialised in the order of declaration.
struct TChildTree {
  TTempTree Tree;
  QString Script = Tree.WriteFile("child.sh", ChildScript);
  QString TempBase = Tree.MakeDir("temp");
  QString Task(const QString &name, const QByteArray &code) const {
    return Tree.WriteFile(name, code);
  }
  // Gives the three words the child wrote: instance number, temporary folder, and "dir" or "none".
  // The split is at spaces, so a temporary path with a space in it would give more than three
  // parts.
  QStringList Note(const QString &task) const {
    return QString::fromUtf8(Tree.ReadFile(QFileInfo(task).fileName() + ".out"))
        .trimmed()
        .split(u' ');
  }
};

TEST(RunTasks, EveryChildRunsOnceWithItsNumberAndTemporaryFolderAndItsCodeIsKept) {
  TChildTree t;
  const QString a = t.Task("a.buj", "0"), b = t.Task("b.buj", "4"), c = t.Task("c.buj", "6");
  TRunTasks runner({"/bin/sh", t.Script}, t.TempBase);
  EXPECT_TRUE(runner.Paused());
  EXPECT_TRUE(runner.AddTask(a));
  EXPECT_TRUE(runner.AddTask(b));
  EXPECT_FALSE(runner.AddTask(b));                              // already there
  EXPECT_FALSE(runner.AddTask(QFileInfo(a).path() + "/A.BUJ")); // case does not count
  EXPECT_TRUE(runner.AddTask(c));
  // The tasks were queued while paused, so the duplicate checks above ran before a child could
  // end.
  runner.SetPaused(false);
  ASSERT_TRUE(runner.Wait());
  EXPECT_TRUE(runner.Terminated());

  const QList<TTaskOutcome> outcomes = runner.Outcomes();
  ASSERT_EQ(outcomes.size(), 3);
  // Keyed by task file, so the checks do not rely on the order in which the children ended.
  QMap<QString, TTaskOutcome> byTask;
  for (const TTaskOutcome &o : outcomes)
    byTask[o.TaskFile] = o;
  EXPECT_EQ(byTask[a].ExitCode, 0);
  EXPECT_EQ(byTask[b].ExitCode, 4);
  EXPECT_EQ(byTask[c].ExitCode, 6);
  EXPECT_EQ(runner.WorstExitCode(), 6);
  QStringList temps;
  for (const QString &task : {a, b, c}) {
    const QStringList note = t.Note(task);
    ASSERT_EQ(note.size(), 3);
    EXPECT_EQ(note[0].toInt(), byTask[task].Instance);
    EXPECT_EQ(note[2], "dir") << "the child's own temporary folder existed while it ran";
    EXPECT_FALSE(QFileInfo::exists(note[1])) << "and is gone after it ended";
    temps << note[1];
  }
  EXPECT_EQ(QSet<QString>(temps.begin(), temps.end()).size(), 3);
  QList<int> instances;
  for (const TTaskOutcome &o : outcomes)
    instances << o.Instance;
  std::sort(instances.begin(), instances.end());
  EXPECT_EQ(instances, QList<int>({1, 2, 3}));
  // A terminated runner takes no more tasks.
  EXPECT_FALSE(runner.AddTask(t.Task("d.buj", "0")));
}

TEST(RunTasks, FailuresAreCodesNeverSuccess) {
  TChildTree t;
  {
    TRunTasks runner({"/bin/sh", t.Script}, t.TempBase);
    runner.AddTask(t.Task("killed.buj", "kill"));
    runner.SetPaused(false);
    ASSERT_TRUE(runner.Wait());
    // The script kills its own shell with signal 9, which counts as 128 + 9 = 137, as shells
    // report it.
    EXPECT_EQ(runner.WorstExitCode(), 128 + 9);
  }
  struct TMessages : TRunTasksListener {
    void StartFailed(const QString &m) override { List << m; }
    QStringList List;
  } listener;
  const QStringList &messages = listener.List;
  // The program path lies in the test's tree but was never created, so the start itself fails: one
  // outcome with Started false, code 5 and one message.
  TRunTasks runner({t.Tree.Path("no-such-program")}, QString());
  runner.SetListener(&listener);
  runner.AddTask(t.Task("x.buj", "0"));
  runner.SetPaused(false);
  ASSERT_TRUE(runner.Wait());
  ASSERT_EQ(runner.Outcomes().size(), 1);
  EXPECT_FALSE(runner.Outcomes()[0].Started);
  EXPECT_EQ(runner.WorstExitCode(), 5);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("Error on starting Kelbrin Backup: "));
}

} // namespace
} // namespace kelbrin
