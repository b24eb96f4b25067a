#include "mainwindow/FolderAction.h"

#include "common/TestSupport.h"
#include "foundation/WinShell.h"
#include "platform/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::TTempTree;

// The folder entry of the file manager: written for the user with the
// program quoted and the folder as the file manager's parameter, removed
// again, and seen when the system has it for all users.
TEST(FolderAction, IsWrittenForTheUserRemovedAndSeenForAllUsers) {
  TTempTree tree;
  const QByteArray oldHome = qgetenv("XDG_DATA_HOME"), oldDirs = qgetenv("XDG_DATA_DIRS");
  qputenv("XDG_DATA_HOME", tree.Path(QStringLiteral("user")).toUtf8());
  qputenv("XDG_DATA_DIRS", tree.Path(QStringLiteral("system")).toUtf8());
  EXPECT_FALSE(IsUserFolderAction());
  EXPECT_FALSE(IsMachineFolderAction());

  QString error;
  // Quotes, a backslash and a dollar sign: each must reach the command as
  // it is, through the escapes of the entry and those of its Exec key.
  const QString program = QStringLiteral("/opt/Kel \"Backup\"\\1/Kel$Backup");
  ASSERT_TRUE(ToggleFolderAction(false, program, error)) << error.toStdString();
  ASSERT_TRUE(IsUserFolderAction());
  const QByteArray text = tree.ReadFile(QStringLiteral("user/file-manager/actions/") +
                                        QLatin1String(FolderActionFileName));
  const QString profile = QStringLiteral("X-Action-Profile folder");
  EXPECT_EQ(DesktopEntryValue(text, profile, QStringLiteral("MimeTypes")),
            QStringLiteral("inode/directory;"));
  const QString exec = DesktopEntryValue(text, profile, QStringLiteral("Exec"));
  ASSERT_TRUE(exec.endsWith(QStringLiteral(" /dir:%f"))) << exec.toStdString();
  EXPECT_EQ(ParseDesktopExecLine(exec.chopped(8)), (QStringList{program, QStringLiteral("/hide")}));
  EXPECT_FALSE(IsMachineFolderAction()) << "the user's entry is not the system's";

  ASSERT_TRUE(ToggleFolderAction(true, program, error));
  EXPECT_FALSE(IsUserFolderAction());
  tree.WriteFile(QStringLiteral("system/file-manager/actions/") +
                     QLatin1String(FolderActionFileName),
                 "[Desktop Entry]\n");
  EXPECT_TRUE(IsMachineFolderAction());
  for (const auto &[name, value] :
       {std::pair{"XDG_DATA_HOME", oldHome}, std::pair{"XDG_DATA_DIRS", oldDirs}})
    if (value.isEmpty())
      qunsetenv(name);
    else
      qputenv(name, value);
}

} // namespace
} // namespace kelbrin
