// What the start and the completion ask of the destination instead of its
// medium: the task's folder before the run reaches it (a local folder is
// looked at, a server is not reached before its connection is made).

#include "RunTestSupport.h"

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

TEST(RunDestCopies, BeforeTheRunOnlyALocalTaskFolderIsLookedAt) {
  struct TCase {
    TDestMedium Medium;
    bool Local;
  };
  for (const TCase c : {TCase{TDestMedium::Folder, true}, TCase{TDestMedium::Server, false}}) {
    SCOPED_TRACE(c.Local);
    TRunFixture f;
    f.Tree.WriteFile(QStringLiteral("dest/old.zip"), "archive");
    f.Model.Settings.Destination = f.Dest() + QStringLiteral("/%volume%-%v#3%");
    f.Model.Settings.BackupCount = 5;
    TBackupRun &run = f.StepRun();
    run.Parts().Decisions.Medium = c.Medium;
    TRunDestination &d = run.Parts().Destination;
    // The log beside the destination: the task's folder with its
    // placeholders; a server's label is never looked up.
    bool labelAsked = false;
    const QString folder = d.LocalTaskFolder([&] {
      labelAsked = true;
      return QStringLiteral("LBL");
    });
    EXPECT_EQ(folder, c.Local ? f.Dest() + QStringLiteral("/LBL-2") : QString());
    EXPECT_EQ(labelAsked, c.Local);
    // A named archive that a run would replace is found only in a local folder.
    f.Model.Settings.Destination = f.Dest();
    EXPECT_EQ(d.TaskFolderHolds(QStringLiteral("old.zip")), c.Local);
    EXPECT_FALSE(d.TaskFolderHolds(QStringLiteral("new.zip")));
  }
}

} // namespace
} // namespace kelbrin::test
