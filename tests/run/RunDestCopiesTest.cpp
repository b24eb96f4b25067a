// What the start and the completion ask of the destination instead of its
// medium: the task's folder before the run reaches it (a local folder is
// looked at, a server is not reached before its connection is made), and a
// new copy put in place in a local folder whose old copy cannot be kept.

#include "RunFtpTestSupport.h"
#include "RunTestSupport.h"

#include <QDir>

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
    Parts(run).ChooseMedium(c.Medium);
    TRunDestination &d = Parts(run).Destination;
    // The log beside the destination: the task's folder with its
    // placeholders; a server's label is never looked up.
    bool labelAsked = false;
    const QString folder = d.Places().LocalTaskFolder([&] {
      labelAsked = true;
      return QStringLiteral("LBL");
    });
    EXPECT_EQ(folder, c.Local ? f.Dest() + QStringLiteral("/LBL-2") : QString());
    EXPECT_EQ(labelAsked, c.Local);
    // A named archive that a run would replace is found only in a local folder.
    f.Model.Settings.Destination = f.Dest();
    EXPECT_EQ(d.Places().TaskFolderHolds(QStringLiteral("old.zip")), c.Local);
    EXPECT_FALSE(d.Places().TaskFolderHolds(QStringLiteral("new.zip")));
  }
}

// In a local folder a new copy whose old copy can be neither kept nor
// deleted goes beside it under a name of its own: nothing is lost and
// nothing is left under the temporary name.
// An old copy that can be neither kept nor deleted stays as it is, and the
// new copy goes beside it; also where the name beside it begins with the
// old copy's whole name (no extension, or a packed copy's suffix after it).
TEST(RunDestCopies, ALocalOldCopyThatCannotBeKeptGetsTheNewOneBesideIt) {
  const struct {
    const char *Name;
    bool Compress;
    const char *Old, *Beside;
  } cases[] = {
      {"a.txt", false, "a.txt", "a-dup.txt"},
      {"Makefile", false, "Makefile", "Makefile-dup"},
      {"a.txt", true, "a.txt.gz", "a-dup.txt.gz"},
      {"Makefile", true, "Makefile.gz", "Makefile-dup.gz"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Name) + (c.Compress ? " packed" : " plain"));
    TRunFixture f;
    f.AddSource("src", {{c.Name, "new data"}});
    const QString old = QStringLiteral("dest/src/") + c.Old;
    f.Tree.WriteFile(old, "old");
    SetFileMTime(f.Tree.Path(old), 1600000000);
    // A file where the kept-copy folder would be made.
    f.Tree.WriteFile("dest/src/~bak", "in the way");
    TTaskSettings &s = f.Model.Settings;
    s.DestMode = dsmRoot;
    s.Compress = c.Compress;
    s.ZipCompress = false;
    s.KeepBak = true;
    s.BakSec.DirMode = sdSubDir;
    s.BakSec.DirPrefix = "~";
    s.BakSec.DirSuffix = "bak";
    const TJobResult r = f.Run();
    EXPECT_TRUE(r.Log.contains("Copying to replacement file")) << r.Log.toStdString();
    EXPECT_EQ(f.Tree.ReadFile(old), "old") << r.Log.toStdString();
    if (!c.Compress) {
      EXPECT_EQ(f.Tree.ReadFile(QStringLiteral("dest/src/") + c.Beside), "new data");
    }
    EXPECT_EQ(f.Tree.ReadFile("dest/src/~bak"), "in the way");
    QStringList expected{c.Beside, c.Old, "~bak"};
    expected.sort();
    EXPECT_EQ(QDir(f.Tree.Path("dest/src")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              expected);
  }
}

} // namespace
} // namespace kelbrin::test
