// The new-task wizard offscreen: the desktop's user folders offered from the
// XDG settings, a destination and a source checked page by page, and the
// task it saves run by the built KelBackup with "/force".

#include "E2ESupport.h"
#include "WindowTestSupport.h"
#include "editor/ui/WizardDlg.h"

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

  TWizardDialog w;
  w.ShowMessages = false;
  w.SetTaskFolder(world.Tree.Path(QStringLiteral("tasks")));
  w.show();
  ASSERT_TRUE(w.Next()); // to the destination
  EXPECT_FALSE(w.Next());
  EXPECT_EQ(w.LastMessage(),
            QStringLiteral("Please select a destination directory for your backup!"));
  Child<QLineEdit>(&w, "edTarget")->setText(world.Tree.Path(QStringLiteral("home/Docs/in")));
  ASSERT_TRUE(w.Next()); // to the sources
  // A destination inside a source is refused.
  EXPECT_FALSE(w.Next());
  Child<QLineEdit>(&w, "edTarget")->setText(dest + QStringLiteral("/Backup"));
  auto *list = Child<QListWidget>(&w, "lbSources");
  ASSERT_GE(list->count(), 2);
  ASSERT_TRUE(w.Next()); // to the method
  Child<QRadioButton>(&w, "rbWzSingle")->setChecked(true);
  ASSERT_TRUE(w.Next()); // to the name
  EXPECT_EQ(Child<QLineEdit>(&w, "edTaskFile")->text(),
            world.Tree.Path(QStringLiteral("tasks/Docs.buj")));
  ASSERT_TRUE(w.Finish()) << qPrintable(w.LastMessage());
  EXPECT_EQ(w.result(), int(TWizardDialog::woDone));
  const QString task = w.TaskFile();
  ASSERT_TRUE(QFile::exists(task));

  const TRunResult run = world.Run({task, QStringLiteral("/force")});
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.ExitCode, 0) << qPrintable(run.Err) << qPrintable(world.Log());
  // Separate directories for drives: the full path below the drive's folder.
  bool letter = false, notes = false, pic = false;
  for (QDirIterator it(dest + QStringLiteral("/Backup"), QDir::Files, QDirIterator::Subdirectories);
       it.hasNext();) {
    const QString p = it.next();
    letter |= p.endsWith(QStringLiteral("/home/Docs/letter.txt"));
    notes |= p.endsWith(QStringLiteral("/home/Docs/Old/notes.txt"));
    pic |= p.endsWith(QStringLiteral("/home/Pics/a.jpg"));
  }
  EXPECT_TRUE(letter && notes && pic);
}
