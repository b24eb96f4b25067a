// The one guard of every deleting step: the protected folders and what the
// job reads, by identity, however a path spells them; links of another user.

#include "foundation/DeleteGuard.h"

#include "common/TestSupport.h"
#include "foundation/ProgramContext.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace kelbrin::test {
namespace {

class DeleteGuard : public ::testing::Test {
protected:
  void SetUp() override {
    FTree.Build({{"home/docs/a.txt", "a"},
                 {"config/KelBackup6/Kelbackup.cfg", "c"},
                 {"area/backup/copy.txt", "b"},
                 {"area/backup/sub/", ""},
                 {"other/", ""}});
    FSavedSettings = ProgramContext().SettingsFolder;
    ProgramContext().SettingsFolder = FTree.Path("config/KelBackup6/");
    ASSERT_TRUE(QFile::link(FTree.Path("home"), FTree.Path("to-home")));
    ASSERT_TRUE(QFile::link(FTree.Path("config/KelBackup6"), FTree.Path("to-settings")));
    ASSERT_TRUE(QFile::link(FTree.Path("area/backup"), FTree.Path("to-backup")));
  }
  void TearDown() override { ProgramContext().SettingsFolder = FSavedSettings; }

  TTempTree FTree;
  TEnvGuard FHome{"HOME", QFile::encodeName(FTree.Path("home"))};
  QString FSavedSettings;
};

TEST_F(DeleteGuard, ProtectedAndReadFoldersAreRefusedHoweverTheyAreWritten) {
  TDeleteGuard guard;
  guard.AddReadFolder(FTree.Path("area/backup"));
  guard.AddReadFolder(FTree.Path("no such folder")); // nothing there to harm
  const QString t = FTree.Path();
  const struct {
    QString Folder;
    TGuardRefusal Refusal;
  } cases[] = {
      // The root, plainly and spelled otherwise.
      {"/", grProtected},
      {"//", grProtected},
      {"/./", grProtected},
      {"/tmp/..", grProtected},
      // The home folder and the folders above it.
      {t + "/home", grProtected},
      {t + "/home/.", grProtected},
      {t + "//home//", grProtected},
      {t + "/home/docs/..", grProtected},
      {t + "/to-home", grProtected},
      {t + "/to-home/docs/../", grProtected},
      {t, grProtected},
      {t + "/home/..", grProtected},
      // The settings folder and the folders above it.
      {t + "/config/KelBackup6", grProtected},
      {t + "/to-settings/.", grProtected},
      {t + "/config", grProtected},
      {t + "/to-settings/..", grProtected},
      // Folders below them are what jobs work in.
      {t + "/home/docs", grNone},
      {t + "/to-home/new/folder", grNone},
      {t + "/config/KelBackup6/sub", grNone},
      {t + "/other", grNone},
      // What the job reads: equal to, above and inside it.
      {t + "/area/backup", grSameAsRead},
      {t + "/to-backup/", grSameAsRead},
      {t + "/area/./backup/sub/..", grSameAsRead},
      {t + "/area", grHoldsRead},
      {t + "/area/backup/sub", grInsideRead},
      {t + "/to-backup/not/made/yet", grInsideRead},
      // No folder, or one that depends on the working folder.
      {"", grNoFolder},
      {"area/backup", grRelative},
      {"./home", grRelative},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Folder.toStdString());
    const TGuardVerdict v = guard.Check(c.Folder);
    EXPECT_EQ(v.Refusal, c.Refusal) << v.Text().toStdString();
    EXPECT_EQ(v.Ok(), v.Text().isEmpty());
  }
  // Only the protected part, for steps that may write where the job reads.
  EXPECT_TRUE(guard.CheckProtected(t + "/area/backup").Ok());
  EXPECT_EQ(guard.CheckProtected(t + "/to-home").Refusal, grProtected);
  // The account's home folder stays protected when HOME points elsewhere.
  if (const struct passwd *pw = ::getpwuid(::geteuid()); pw && QDir(pw->pw_dir).exists()) {
    EXPECT_EQ(guard.Check(QString::fromLocal8Bit(pw->pw_dir)).Refusal, grProtected);
  }
  EXPECT_TRUE(guard.Check(t + "/area/backup").Text().contains("that the job reads"));
}

TEST_F(DeleteGuard, ALinkOfAnotherUserIsNeverFollowed) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a link of a second user id needs root to make (chown)";
  }
  FTree.Build({{"shared/", ""}, {"victim/theirs.txt", "t"}});
  ASSERT_TRUE(QFile::link(FTree.Path("victim"), FTree.Path("shared/target")));
  ASSERT_TRUE(QFile::link(FTree.Path("victim"), FTree.Path("shared/own")));
  ASSERT_EQ(::lchown(QFile::encodeName(FTree.Path("shared/target")).constData(), 12345, 12345), 0);
  const TDeleteGuard guard;
  for (const char *rel : {"shared/target", "shared/target/deeper", "shared/./target/"}) {
    SCOPED_TRACE(rel);
    const TGuardVerdict v = guard.Check(FTree.Path() + "/" + QString::fromLatin1(rel));
    EXPECT_EQ(v.Refusal, grForeignLink);
    EXPECT_EQ(v.LinkOwner, 12345);
    EXPECT_TRUE(v.Text().contains("link of another user (12345)")) << v.Text().toStdString();
  }
  EXPECT_TRUE(guard.Check(FTree.Path("shared/own")).Ok()) << "the user's own link is followed";
}

} // namespace
} // namespace kelbrin::test
