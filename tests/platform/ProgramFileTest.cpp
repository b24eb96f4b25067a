// How a program finds the helpers and the bus module of its installation:
// from its own file by paths relative to it, in an installation and in the
// build tree alike, and nowhere else.

#include "platform/ProgramFile.h"
#include "common/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::TTempTree;

// Runs as another program for one test.
struct TRunAs {
  explicit TRunAs(const QString &file) { RunAsProgram(file); }
  ~TRunAs() { RunAsProgram(QString()); }
};

TEST(ProgramFile, AProgramFindsTheHelperOfItsOwnInstallationOnly) {
  const QFile::Permissions executable =
      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther;
  const struct {
    const char *Name;
    std::vector<const char *> Programs; // executable files of the tree
    std::vector<const char *> Plain;    // files that are not executable
    const char *Expected;               // relative to the tree; nullptr: none
  } rows[] = {
      {"installed: in libexec/kelbrin, out of the PATH",
       {"usr/bin/KelBackup", "usr/libexec/kelbrin/KelBackupWindows"},
       {},
       "usr/libexec/kelbrin/KelBackupWindows"},
      {"the build tree: beside the program",
       {"bin/KelBackup", "bin/KelBackupWindows"},
       {},
       "bin/KelBackupWindows"},
      {"the helper of another prefix is not this installation's",
       {"usr/bin/KelBackup", "usr/local/libexec/kelbrin/KelBackupWindows"},
       {},
       nullptr},
      {"a file that cannot be run is no helper",
       {"usr/bin/KelBackup"},
       {"usr/libexec/kelbrin/KelBackupWindows"},
       nullptr},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Name);
    TTempTree tree;
    for (const char *file : row.Programs)
      QFile::setPermissions(tree.WriteFile(file, "#!/bin/sh\n"), executable);
    for (const char *file : row.Plain)
      tree.WriteFile(file, "#!/bin/sh\n");
    const TRunAs runAs(tree.Path(row.Programs.front()));
    EXPECT_EQ(RunningProgramFile(), tree.Path(row.Programs.front()));
    EXPECT_EQ(HelperProgramFile("KelBackupWindows"),
              row.Expected ? tree.Path(row.Expected) : QString());
  }
  EXPECT_EQ(QFileInfo(RunningProgramFile()).fileName(), "platform_tests") << "as itself again";
}

TEST(ProgramFile, TheProgramsOfTheBuildFindTheModuleTheBuildMade) {
  const TRunAs runAs(QStringLiteral(KELBRIN_BINARY_DIR "/bin/KelBackup"));
  EXPECT_TRUE(QFileInfo::exists(BusModuleFolder() + "/libkelbrin_dbus.so"))
      << BusModuleFolder().toStdString();
  EXPECT_TRUE(BusModuleFolder().startsWith(KELBRIN_BINARY_DIR "/lib/"));
}

} // namespace
} // namespace kelbrin
