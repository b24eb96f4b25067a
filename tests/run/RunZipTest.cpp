#include "RunDestTestSupport.h"
#include "platform/FsTestSupport.h"

#include "copyengine/ZipWrite.h"
#include "foundation/PathUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/NativeNames.h"
#include "run/RunListing.h"
#include "run/ZipPlanAhead.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace kelbrin::test {
namespace {

// Lists the archive's entries (sorted, one per line) after checking every
// file entry against the file of that name below base.
const char PythonCheck[] = R"(
import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
if bad:
    sys.exit("bad entry " + bad)
for n in z.namelist():
    if not n.endswith('/') and z.read(n) != open(os.path.join(sys.argv[2], n), 'rb').read():
        sys.exit("content differs: " + n)
print("\n".join(sorted(z.namelist())))
)";

class RunZip : public ::testing::Test, public TRunDestFixture {
protected:
  void SetUp() override {
    Tree.Build({{"src/A/a.txt", "alpha"},
                {"src/A/sub/b.txt", "beta"},
                {"src/B/c.bin", TestData(200000, 3)},
                {"src/C/d.txt", "delta"}});
    Parts(*Backup).SetBaseDir(Tree.MakeDir("dest"));
    Parts(*Backup).Decisions.ZipName = "Run.zip";
    Model.Settings.ZipName = "KL-x";
    Model.Settings.Verify = true;
  }
  // Adds the folder's files to the open archive as the walk would.
  void AddFiles(const TExtensionList &entry) {
    QDirIterator it(entry.SPath, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      try {
        Parts(*Backup).Supervisor.ResetWatchdog(); // as the walk does before each file
        Parts(*Backup).Zip.Archive()->AddFile(it.next(), true);
      } catch (const EZipError &) {
        // the walk logs and counts it and goes on
      }
    }
  }
  // The walk of one folder into the archive of its mode.
  void Walk(const QString &folder) {
    TExtensionList &e = AddEntry(Tree.Path("src/" + folder));
    QString dest;
    ASSERT_TRUE(Parts(*Backup).Zip.Open(e, dest));
    AddFiles(e);
  }
  static QStringList PythonEntries(const QString &zip, const QString &base) {
    const TToolResult r = RunTool(SystemPython(), {"-c", PythonCheck, zip, base});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return QString::fromUtf8(r.Out).split('\n', Qt::SkipEmptyParts);
  }
  static bool UnzipOk(const QString &zip) { return RunTool("unzip", {"-t", zip}).ExitCode == 0; }
  static QString SevenZip(const QStringList &args) {
    const TToolResult r = RunTool("7z", args);
    return r.ExitCode == 0 ? QString() : QString::fromUtf8(r.Out + r.Err);
  }
  QStringList DestFiles() const {
    return QDir(Tree.Path("dest")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
};

TEST_F(RunZip, Mode4PutsEveryFolderIntoOneArchive) {
  KELBRIN_REQUIRE_TOOL("unzip");
  Model.Settings.DestMode = dsmOneZip;
  Walk("A");
  Walk("B");
  EXPECT_TRUE(DestFiles().isEmpty() || DestFiles().first().startsWith(".Run.zip."))
      << "only the staging file while the run works";
  Parts(*Backup).Zip.FinishRun();
  EXPECT_EQ(DestFiles(), QStringList{"Run.zip"});
  const QString zip = Tree.Path("dest/Run.zip");
  EXPECT_TRUE(UnzipOk(zip));
  // Mode 4 names entries by their whole path below the root.
  const QString root = RemoveDrive(Tree.Path("src"));
  EXPECT_EQ(PythonEntries(zip, "/"),
            (QStringList{root + "/A/a.txt", root + "/A/sub/b.txt", root + "/B/c.bin"}));
  EXPECT_TRUE(LogText().contains("Zip archive \"" + zip + "\" was verified"));
  EXPECT_EQ(Backup->Results().Counters().ErrorCount, 0);
}

TEST_F(RunZip, Mode5MakesAnArchivePerFolderNamedAfterIt) {
  KELBRIN_REQUIRE_TOOL("unzip");
  Model.Settings.DestMode = dsmZipRoot;
  Model.Settings.ZipName = RootDirZipCaption() + "-x"; // as a task of mode 5 loads it
  for (const char *folder : {"A", "B"}) {
    Walk(folder);
    Parts(*Backup).Zip.FinishFolder();
  }
  EXPECT_EQ(DestFiles(), (QStringList{"A-x.zip", "B-x.zip"}));
  EXPECT_TRUE(UnzipOk(Tree.Path("dest/A-x.zip")));
  EXPECT_EQ(PythonEntries(Tree.Path("dest/A-x.zip"), Tree.Path("src/A")),
            (QStringList{"a.txt", "sub/b.txt"}));
  EXPECT_EQ(PythonEntries(Tree.Path("dest/B-x.zip"), Tree.Path("src/B")), QStringList{"c.bin"});
}

TEST_F(RunZip, EncryptedAndSplitArchivesPass7z) {
  KELBRIN_REQUIRE_TOOL("7z");
  Model.Settings.DestMode = dsmZipRoot;
  Model.Settings.ZipName = RootDirZipCaption() + "-x";
  Model.Settings.Encrypt = 3;
  Model.Settings.MaxZipSize = 32 * 1024;
  Parts(*Backup).Decisions.Encrypt = true;
  Parts(*Backup).Decisions.Password = "run secret";
  Walk("B");
  Parts(*Backup).Zip.FinishFolder();
  const QString zip = Tree.Path("dest/B-x.zip");
  const QStringList files = DestFiles();
  ASSERT_GE(files.size(), 2);
  EXPECT_EQ(files.first(), "B-x.z01");
  EXPECT_EQ(files.last(), "B-x.zip");
  EXPECT_EQ(SevenZip({"t", "-bd", "-prun secret", zip}), QString());
  EXPECT_NE(SevenZip({"t", "-bd", "-pwrong", zip}), QString());
  const QString out = Tree.Path("out");
  ASSERT_EQ(SevenZip({"x", "-y", "-bd", "-prun secret", "-o" + out, zip}), QString());
  EXPECT_EQ(Tree.ReadFile("out/c.bin"), Tree.ReadFile("src/B/c.bin"));

  Parts(*Backup)
      .Decisions.Password.clear(); // an encrypting run without its password writes nothing
  TExtensionList &e = AddEntry(Tree.Path("src/A"));
  QString dest;
  EXPECT_FALSE(Parts(*Backup).Zip.Open(e, dest));
  EXPECT_EQ(Backup->Results().Counters().ErrorCount, 1);
}

TEST_F(RunZip, AWholeRunArchiveThatCouldNotBeMadeIsTriedAgainByTheNextRun) {
  // Within a run, later folders do not try again; a run repeated by the same
  // object (the end box's "repeat") does.
  Model.Settings.DestMode = dsmOneZip;
  Model.Settings.Encrypt = 3;
  Parts(*Backup).Decisions.Encrypt = true; // without its password: no archive
  TExtensionList &e = AddEntry(Tree.Path("src/A"));
  QString dest;
  EXPECT_FALSE(Parts(*Backup).Zip.Open(e, dest));
  Parts(*Backup).Decisions.Password = "given now";
  EXPECT_FALSE(Parts(*Backup).Zip.Open(e, dest));
  EXPECT_EQ(Backup->Results().Counters().ErrorCount, 1);
  Parts(*Backup).Zip.Begin();
  ASSERT_TRUE(Parts(*Backup).Zip.Open(e, dest));
  EXPECT_NE(Parts(*Backup).Zip.Archive(), nullptr);
  Parts(*Backup).Zip.FinishRun();
  EXPECT_TRUE(QFileInfo::exists(Tree.Path("dest/Run.zip")));
}

TEST_F(RunZip, AFailedOrCancelledArchiveLeavesTheOldOneByteForByte) {
  Model.Settings.DestMode = dsmOneZip;
  const QByteArray old = "the previous archive";
  Tree.WriteFile("dest/Run.zip", old);

  Walk("A");
  Parts(*Backup).Results.SetStatus(bsCanceled);
  Parts(*Backup).Zip.FinishRun();
  EXPECT_EQ(Tree.ReadFile("dest/Run.zip"), old);
  EXPECT_EQ(DestFiles(), QStringList{"Run.zip"}) << "no staging file is left";
  EXPECT_TRUE(
      LogText().contains("Zip archive \"" + Tree.Path("dest/Run.zip") + "\" was not created!"));

  // A full destination: the archive fails while it is written.
  TScopedMount small(Tree.Path("full"), "tmpfs", "size=32k");
  if (!small.Ok())
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  Tree.WriteFile("full/Run.zip", old);
  Tree.WriteFile("src/D/big.bin", TestData(400000, 9));
  Parts(*Backup).Results.SetStatus(bsOK);
  Parts(*Backup).SetBaseDir(Tree.Path("full"));
  Walk("D");
  Parts(*Backup).Zip.FinishRun();
  EXPECT_EQ(Tree.ReadFile("full/Run.zip"), old);
  EXPECT_EQ(QDir(Tree.Path("full")).entryList(QDir::Files | QDir::Hidden), QStringList{"Run.zip"});
  EXPECT_EQ(Backup->Results().Counters().ErrorCount, 1);
  EXPECT_EQ(Backup->Results().Failure(), "Error writing to zip archive");
}

TEST_F(RunZip, TheOldArchiveBecomesTheNewestGeneration) {
  Model.Settings.DestMode = dsmOneZip;
  Model.Settings.KeepBak = true;
  Model.Settings.BakSec.FileSuffix = "bak#";
  Model.Settings.BakSec.MaxHist = 3;
  for (const char *name : {"Run.zip", "Run.bak01.zip", "Run.bak02.zip", "Run.bak05.zip"})
    Tree.WriteFile(QString("dest/") + name, name);
  Walk("C");
  Parts(*Backup).Zip.FinishRun();
  EXPECT_EQ(Tree.ReadFile("dest/Run.bak01.zip"), "Run.zip");
  EXPECT_EQ(Tree.ReadFile("dest/Run.bak02.zip"), "Run.bak01.zip");
  EXPECT_EQ(Tree.ReadFile("dest/Run.bak03.zip"), "Run.bak02.zip");
  EXPECT_EQ(DestFiles(),
            (QStringList{"Run.bak01.zip", "Run.bak02.zip", "Run.bak03.zip", "Run.zip"}));
  EXPECT_EQ(PythonEntries(Tree.Path("dest/Run.zip"), "/").size(), 1);

  // One kept copy: the older kept copy gives way.
  Model.Settings.BakSec.FileSuffix = "bak";
  Model.Settings.BakSec.MaxHist = 1;
  Tree.WriteFile("dest/Run.bak.zip", "older kept copy");
  const QByteArray previous = Tree.ReadFile("dest/Run.zip");
  Walk("C");
  Parts(*Backup).Zip.FinishRun();
  EXPECT_EQ(Tree.ReadFile("dest/Run.bak.zip"), previous);
}

TEST_F(RunZip, AnOldArchiveThatCannotBeKeptStaysAndTheNewOneWaitsBesideIt) {
  Model.Settings.DestMode = dsmOneZip;
  Model.Settings.KeepBak = true;
  Model.Settings.BakSec.DirMode = sdSubDir;
  Model.Settings.BakSec.DirPrefix = "~";
  Model.Settings.BakSec.DirSuffix = "bak";
  Model.Settings.BakSec.FileSuffix = "bak";
  Tree.WriteFile("dest/Run.zip", "old");
  Tree.WriteFile("dest/~bak", "a file where the kept-copy folder would go");
  Walk("C");
  Parts(*Backup).Zip.FinishRun();
  EXPECT_EQ(Tree.ReadFile("dest/Run.zip"), "old");
  EXPECT_TRUE(Tree.Exists("dest/Run.tmp.zip"));
  EXPECT_EQ(Backup->Results().Counters().ErrorCount, 1);
}

TEST_F(RunZip, SourcesAreDeletedOnlyOnceTheirArchiveIsInPlace) {
  Model.Settings.DestMode = dsmZipRoot;
  Model.Settings.SourceDelete = true;
  Model.Settings.DelSourceDelDir = 1; // emptied sub-folders, not the source folder
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel);
    Parts(*Backup).Results.SetStatus(cancel ? bsCanceled : bsOK);
    TExtensionList &e = AddEntry(Tree.Path("src/A"));
    QString dest;
    ASSERT_TRUE(Parts(*Backup).Zip.Open(e, dest));
    for (const char *f : {"src/A/a.txt", "src/A/sub/b.txt"}) {
      Parts(*Backup).Supervisor.ResetWatchdog(); // as the walk does before each file
      Parts(*Backup).Zip.Archive()->AddFile(Tree.Path(f), true);
      Parts(*Backup).Zip.DeferSourceDelete(Tree.Path(f), e);
    }
    EXPECT_TRUE(Tree.Exists("src/A/a.txt"));
    Parts(*Backup).Zip.FinishFolder();
    EXPECT_EQ(Tree.Exists("src/A/a.txt"), cancel);
    EXPECT_EQ(Tree.Exists("src/A/sub"), cancel);
    EXPECT_TRUE(Tree.Exists("src/A"));
  }
  const QString trash =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
  EXPECT_TRUE(QFile::exists(trash + "/b.txt"));
}

TEST_F(RunZip, AnEmptyArchiveReplacesNothingWhenEmptyFoldersAreNotKept) {
  Model.Settings.DestMode = dsmOneZip;
  Model.Settings.DelDir = true;
  Tree.WriteFile("dest/Run.zip", "previous");
  TExtensionList &e = AddEntry(Tree.MakeDir("src/empty"));
  QString dest;
  ASSERT_TRUE(Parts(*Backup).Zip.Open(e, dest));
  Parts(*Backup).Zip.FinishRun();
  EXPECT_EQ(Tree.ReadFile("dest/Run.zip"), "previous");
  EXPECT_EQ(DestFiles(), QStringList{"Run.zip"});
}

// An archive whose only file has a name no archive can hold (its bytes are
// not valid UTF-8): the file is refused, and the archive, left empty,
// replaces nothing where empty folders are not kept: the older one stays.
TEST_F(RunZip, AnArchiveWhoseOnlyFileItCannotHoldReplacesNothing) {
  Model.Settings.DestMode = dsmOneZip;
  Model.Settings.DelDir = true;
  Tree.WriteFile("dest/Run.zip", "previous");
  TExtensionList &e = AddEntry(Tree.MakeDir("src/odd"));
  const QByteArray bad = QFile::encodeName(Tree.Path("src/odd")) + "/x\xff.bin";
  const int fd = ::open(bad.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "data", 4), 4);
  ::close(fd);
  QString dest;
  ASSERT_TRUE(Parts(*Backup).Zip.Open(e, dest));
  EXPECT_THROW(Parts(*Backup).Zip.Archive()->AddFile(FromNativePath(bad), true), EZipError);
  Parts(*Backup).Zip.FinishRun();
  EXPECT_EQ(Tree.ReadFile("dest/Run.zip"), "previous");
  EXPECT_EQ(DestFiles(), QStringList{"Run.zip"});
}

TEST_F(RunZip, ASimulatedRunWritesNoArchive) {
  Model.Settings.DestMode = dsmOneZip;
  Backup->SetStartOptions({.Simulate = true});
  Parts(*Backup).SetBaseDir(Tree.Path("dest/not-yet"));
  TExtensionList &e = AddEntry(Tree.Path("src/A"));
  QString dest;
  EXPECT_TRUE(Parts(*Backup).Zip.Open(e, dest));
  EXPECT_EQ(dest, Tree.Path("dest/not-yet/Run.zip"));
  EXPECT_EQ(Parts(*Backup).Zip.Archive(), nullptr);
  Parts(*Backup).Zip.FinishRun();
  EXPECT_TRUE(DestFiles().isEmpty());
  EXPECT_FALSE(Tree.Exists("dest/not-yet"));
  EXPECT_EQ(Backup->Results().Counters().ErrorCount, 0);
}

TEST_F(RunZip, StagingFilesOfAKilledRunGoAndServerArchivesAreBuiltPrivately) {
  Model.Settings.DestMode = dsmOneZip;
  Parts(*Backup).Decisions.StartTime = QDateTime::currentDateTime().addSecs(-3600);
  const QString stale = Tree.WriteFile("dest/.Run.zip.Ab12Cd.kbtmp", "half");
  const QString staleSegment = Tree.WriteFile("dest/.Run.zip.Ab12Cd.z01", "half");
  SetAge(stale, 1);
  SetAge(staleSegment, 1);
  const QString other = Tree.WriteFile("dest/.Other.zip.Ab12Cd.kbtmp", "not ours");
  SetAge(other, 1);
  Walk("C");
  EXPECT_FALSE(QFile::exists(stale));
  EXPECT_FALSE(QFile::exists(staleSegment));
  EXPECT_TRUE(QFile::exists(other));
  Parts(*Backup).Zip.FinishRun();

  // An archive for a server is built in the run's own folder, which nobody
  // else can enter, and goes with the run.
  Model.Settings.Medium = TDestMedium::Server;
  Parts(*Backup).ChooseMedium(TDestMedium::Server); // as the start chooses it
  Model.Settings.DestMode = dsmZipRoot;
  Parts(*Backup).SetBaseDir("ftp://127.0.0.1:2121/backup");
  TExtensionList &e = AddEntry(Tree.Path("src/A"));
  QString dest;
  ASSERT_TRUE(Parts(*Backup).Zip.Open(e, dest));
  EXPECT_TRUE(dest.startsWith("ftp://127.0.0.1:2121/backup/A")) << dest;
  const QString folder = QFileInfo(Parts(*Backup).Zip.Archive()->FinalName()).path();
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther;
  EXPECT_EQ(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
  EXPECT_FALSE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty()); // its staging file
  Parts(*Backup).Zip.Reset();
  Parts(*Backup).ReleaseRun();
  EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(RunZip, FilesArePlannedAcrossFoldersInTheWalksOrderByItsFolderRules) {
  // The walk of src: A/sub, A, B, C, each folder's files after its
  // sub-folders. Planned from A/sub, the plan goes on into the folders after
  // it as far as the entry's rules take the walk, and a walk that turns up
  // elsewhere has the cursor follow it.
  Tree.Build({{"src/C/e.txt", "e"}, {"src/C/f.txt", "f"}, {"src/C/g.txt", "g"}});
  struct TCase {
    const char *Name;
    QString Listed; // below src
    bool IncludeDirs;
    size_t AfterSub; // files planned once the walk is in A/sub
    size_t AfterC;   // and once it came to C (none planned twice)
  };
  const TCase cases[] = {
      {"every folder", "", false, 7, 7},
      {"a folder left out", "C", false, 3, 7},
      {"only a listed tree", "B", true, 2, 6},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TExtensionList entry(Model.NewPeriod, sdmNormal);
    entry.SPath = Tree.Path("src");
    if (!c.Listed.isEmpty())
      entry.SubDirList.Add(Tree.Path("src/" + c.Listed));
    entry.IncludeDirs = c.IncludeDirs;
    TZipWrite zip(Tree.Path("dest/Plan.zip"), entry.SPath);
    TZipPlanAhead plan(zip, entry, !c.IncludeDirs, true, false, 2,
                       [](const TFindData &, bool &compress) { return compress = true; });
    const QString sub = Tree.Path("src/A/sub/");
    const std::vector<TFindData> files = ReadFolderListing(sub).Files;
    size_t plannedTo = 0;
    plan.Plan(zip, entry.SPath, "A/sub", sub, files, 0, plannedTo);
    EXPECT_EQ(plannedTo, files.size());
    EXPECT_EQ(zip.PlannedAhead(), c.AfterSub);
    // The walk comes to C (the cursor had it, or it is placed behind it).
    const QString folderC = Tree.Path("src/C/");
    plannedTo = 0;
    plan.Plan(zip, entry.SPath, "C", folderC, ReadFolderListing(folderC).Files, 0, plannedTo);
    EXPECT_EQ(plannedTo, 4u);
    EXPECT_EQ(zip.PlannedAhead(), c.AfterC);
  }
}

} // namespace
} // namespace kelbrin::test
