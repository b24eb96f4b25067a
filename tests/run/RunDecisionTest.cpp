// The copy decision and the completion of a copy on real files: the storage
// forms checked with independent tools, the compare modes at their edges,
// the backup modes on the emulated archive bit, replaced copies with and
// without kept versions, and the other forms of a file.

#include "RunWalkTestSupport.h"

#include "copyengine/AesLib.h"
#include "foundation/PathUtils.h"
#include "platform/ArchiveBit.h"
#include "run/RunWalkState.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kelbrin::test {
namespace {

// Many tests here make a copy with a first walk, change the source, the copy or the settings, and
// read from a second walk's counters what was decided.
class RunDecision : public ::testing::Test, public TWalkFixture {
protected:
  // A folder holding one file, walked once; the destination folder.
  QString WalkOne(const QString &folder, const QString &name, const QByteArray &data) {
    Tree.WriteFile("src/" + folder + "/" + name, data);
    // A second call for the same folder reuses its entry, as when a.txt and b.txt both go into
    // tmp; the walk then covers both files.
    if (!HasEntry(folder))
      AddEntry(Tree.Path("src/" + folder));
    Walk(Model.Dirs.back());
    return DestOf(Tree.Path("src/" + folder));
  }
  bool HasEntry(const QString &folder) const {
    // Looks at the last entry alone, the one WalkOne walks. Going back to an earlier folder after
    // another was added would make a second entry for it.
    return !Model.Dirs.empty() && Model.Dirs.back().SPath == Tree.Path("src/" + folder);
  }
};

// Adds only a suite name, by which a test filter can pick or leave out the tests that need outside
// tools.
class RunDecisionInterop : public RunDecision {};

const QByteArray Password = "correct horse battery";

// Each form gets a source folder named after its case, so its copy is the only file there. What
// the outside tool unpacks must equal the source byte for byte.
TEST_F(RunDecisionInterop, EveryStorageFormIsReadByAnIndependentTool) {
  KELBRIN_REQUIRE_TOOL("gzip");
  KELBRIN_REQUIRE_TOOL("7z");
  // Without the Python module the gze and enc cases still check the counter and the file name, but
  // not the content.
  const bool crypto = HavePythonCryptography();
  const QByteArray data = TestData(300001, 7);
  struct TCase {
    const char *Name;
    bool Compress, Zip, Encrypt;
    const char *Suffix;
  } const cases[] = {
      {"plain", false, false, false, ""},    {"gzip", true, false, false, ".gz"},
      {"gze", true, false, true, ".gze"},    {"enc", false, false, true, ".enc"},
      {"zip", true, true, false, ".zip"},    {"stored zip", false, true, false, ".zip"},
      {"aes zip", true, true, true, ".zip"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Model.Settings.Compress = c.Compress;
    Model.Settings.ZipCompress = c.Zip;
    // One run serves all cases, so the encryption of the case before must go: zip comes after enc
    // and is expected to open without a password.
    Parts(R()).Decisions.Encryption.reset();
    Parts(R()).Decisions.Encrypt = false;
    if (c.Encrypt)
      UseEncryption(Password);
    Parts(R()).Results.ResetCounters();
    const QString dir = WalkOne(c.Name, "data.bin", data);
    ASSERT_EQ(R().Results().Counters().CopiedCount, 1);
    ASSERT_EQ(FilesBelow(dir), QStringList({QString("data.bin") + c.Suffix}));
    const QString copy = JoinPath(dir, QString("data.bin") + c.Suffix);
    QByteArray restored;
    if (QString(c.Suffix) == ".gz") {
      EXPECT_EQ(RunTool("gzip", {"-t", copy}).ExitCode, 0);
      restored = RunTool("gzip", {"-dc", copy}).Out;
    } else if (QString(c.Suffix) == ".zip") {
      QStringList args = {"x", "-so"};
      if (c.Encrypt)
        args << "-p" + QString::fromUtf8(Password);
      // mid(2) drops "x" and "-so" and keeps the password switch if there is one, so the archive
      // is tested with the same password it is then unpacked with.
      const TToolResult t = RunTool("7z", QStringList{"t"} + args.mid(2) + QStringList{copy});
      EXPECT_EQ(t.ExitCode, 0) << t.Out;
      restored = RunTool("7z", args + QStringList{copy}).Out;
      if (!c.Encrypt) {
        // A second reader for the archives without a password; Python's zipfile cannot decrypt AES
        // entries. testzip returns None when every entry's checksum is right.
        const TToolResult py =
            RunTool(SystemPython(),
                    {"-c",
                     "import sys,zipfile;z=zipfile.ZipFile(sys.argv[1]);"
                     "assert z.testzip() is None;sys.stdout.buffer.write(z.read('data.bin'))",
                     copy});
        EXPECT_EQ(py.ExitCode, 0) << py.Err;
        EXPECT_EQ(py.Out, data);
      }
    } else if (c.Encrypt) {
      if (!crypto)
        continue;
      const QString verb = QString(c.Suffix) == ".gze" ? "gze-decrypt" : "enc-decrypt";
      // A copy lies below dest under its source's whole absolute path, so the two strings are
      // simply joined: "dest", then the tree's path with /src/gze, then /data.bin.gze.
      const TToolResult py = RunTool(
          SystemPython(), {BackupFilesScript(), verb, "text:" + QString(Password)},
          Tree.ReadFile("dest" + Tree.Path("src/" + QString(c.Name)) + "/data.bin" + c.Suffix));
      EXPECT_EQ(py.ExitCode, 0) << py.Err;
      restored = py.Out;
    } else {
      restored = Tree.ReadFile("dest" + Tree.Path("src/" + QString(c.Name)) + "/data.bin");
    }
    EXPECT_EQ(restored, data);
  }
  EXPECT_TRUE(Leftovers(Dest).isEmpty());
}

TEST(RunDecisionPaths, JoinDirJoinsWithOneSlashAndNoneAtTheEnd) {
  const struct {
    // Slashes at the end of either part go, but the root keeps its own: "/" and "//" give "/", not
    // an empty path. An empty dir leaves rel relative: "" and "b" give "b".
    const char *dir, *rel, *joined;
  } rows[] = {
      {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "b/", "/a/b"}, {"/a", "", "/a"},
      {"/a//", "", "/a"},  {"/", "", "/"},       {"/", "b", "/b"},     {"", "b", "b"},
      {"", "", ""},        {"/a", "/", "/a"},    {"/", "//", "/"},     {"a", "b/c", "a/b/c"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.dir) + " + " + r.rel);
    EXPECT_EQ(JoinDir(QString::fromUtf8(r.dir), QString::fromUtf8(r.rel)),
              QString::fromUtf8(r.joined));
  }
}

TEST_F(RunDecision, CompareModesAtTheirEdges) {
  // Source time minus copy time, in seconds; the copy has the source's size
  // unless said otherwise.
  struct TCase {
    // With a tolerance of 2 seconds, mode 0 copies only a newer source (3 yes, 2 and -100 no),
    // mode 1 also an older one (-3 yes, -2 no). Mode 3 goes by size, so 5000 seconds either way
    // change nothing.
    int Mode;
    int Offset;
    // Ignoring the hour takes 3600 seconds off the difference before the tolerance applies: 3602
    // leaves 2 and is current, 3603 leaves 3 and is copied. It works in both directions, as -3600
    // in mode 1 shows.
    bool IgnoreHour;
    bool Copied;
  } const cases[] = {
      {0, 2, false, false},   {0, 3, false, true},     {0, -100, false, false},
      {0, 3600, true, false}, {0, 3603, true, true},   {0, 3602, true, false},
      {1, -3, false, true},   {1, -2, false, false},   {1, -3600, true, false},
      {2, 0, false, false},   {3, 5000, false, false}, {3, -5000, false, false},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " offset " << c.Offset);
    Model.Settings.CompareMode = c.Mode;
    Model.Settings.DeltaTime = 2;
    Model.Settings.DstIgnore = c.IgnoreHour ? 1 : 0;
    // A new folder for each case, cmp0 to cmp11, so that no case meets a copy or a time left by
    // another.
    const QString folder = QString("cmp%1").arg(n++);
    const QString dir = WalkOne(folder, "f.txt", "same size");
    const QString copy = JoinPath(dir, "f.txt");
    // Both times are set after the first walk and as fixed values, so the difference is exactly
    // Offset however long the walk took.
    SetMTimeSec(Tree.Path("src/" + folder + "/f.txt"), 1600000000 + c.Offset);
    SetMTimeSec(copy, 1600000000);
    Parts(R()).Results.ResetCounters();
    Walk(Model.Dirs.back());
    EXPECT_EQ(R().Results().Counters().CopiedCount, c.Copied ? 1 : 0);
    // The file is counted even when it is not copied, which tells a file judged current from a
    // folder that was not walked.
    EXPECT_EQ(R().Results().Counters().FileCount, 1);
  }
}

// The size compared is that of the content, not of the .gz file: gzip's header and trailer alone
// make the packed copy of 12 bytes longer than its source, yet it counts as current.
TEST_F(RunDecision, SizeModeCopiesAgainWhatDiffersBecameEmptyOrCannotBeRead) {
  Model.Settings.CompareMode = 3;
  Model.Settings.Compress = true;
  const QString dir = WalkOne("size", "f.txt", "twelve bytes");
  const QString copy = JoinPath(dir, "f.txt.gz");
  const QString source = Tree.Path("src/size/f.txt");
  // The steps build on each other, each starting from the copy the one before left: 12 bytes, then
  // 13, then 0, then 0 again, so their order matters.
  struct TStep {
    const char *Name;
    std::function<void()> Change;
    bool Copied;
  } const steps[] = {
      {"same size, other time", [&] { SetMTimeSec(source, 1400000000); }, false},
      {"other size", [&] { Tree.WriteFile("src/size/f.txt", "thirteen byte"); }, true},
      {"source became empty", [&] { Tree.WriteFile("src/size/f.txt", ""); }, true},
      {"empty and empty", [] {}, false},
      {"copy unreadable",
       [&] {
         // The source changes too, but the copy now has no gzip header from which a content size
         // could be had; it must be replaced, not reported as current.
         Tree.WriteFile("src/size/f.txt", "content");
         QFile f(copy);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write("not gzip");
       },
       true},
  };
  for (const TStep &step : steps) {
    SCOPED_TRACE(step.Name);
    step.Change();
    Parts(R()).Results.ResetCounters();
    Walk(Model.Dirs.back());
    EXPECT_EQ(R().Results().Counters().CopiedCount, step.Copied ? 1 : 0);
    // Checked after the steps without a copy as well, where it shows that the copy left in place
    // still holds the source's content.
    EXPECT_EQ(RunTool("gzip", {"-dc", copy}).Out, Tree.ReadFile("src/size/f.txt"));
  }
}

TEST_F(RunDecision, BackupModesFollowTheEmulatedArchiveBit) {
  Tree.Build({{"src/ab/one.txt", "1"}, {"src/ab/two.txt", "2"}});
  TExtensionList &e = AddEntry(Tree.Path("src/ab"));
  TTaskSettings &s = Model.Settings;
  const QString d = DestOf(e.SPath);
  // Walks the folder once more under the settings as they are at the call and returns how many
  // files that walk alone copied.
  auto copied = [&] {
    Parts(R()).Results.ResetCounters();
    Walk(e);
    return R().Results().Counters().CopiedCount;
  };
  // Full: everything, the bits are cleared afterwards.
  s.ResArchiv = true;
  EXPECT_EQ(copied(), 2);
  EXPECT_FALSE(IsArchiveBitSet(Tree.Path("src/ab/one.txt"), true));
  if (IsArchiveBitSet(Tree.Path("src/ab/one.txt"), true))
    GTEST_SKIP() << "no user extended attributes here";
  // Differential: what changed since the full backup, bits kept.
  s.UseArchiv = true;
  s.ArchFile = true;
  s.ResArchiv = false;
  // Only two.txt changes, so a count of 1 instead of 2 shows that one.txt, whose bit the full
  // backup cleared, is left out.
  Tree.WriteFile("src/ab/two.txt", "2, changed");
  EXPECT_EQ(copied(), 1);
  // Nothing changed since the walk before; the file is copied again because its bit was kept.
  EXPECT_EQ(copied(), 1);
  // Incremental: what changed since the last backup, bits cleared.
  s.ResArchiv = true;
  EXPECT_EQ(copied(), 1);
  // The walk before cleared the bit with its copy, so now nothing is left to do.
  EXPECT_EQ(copied(), 0);
  EXPECT_EQ(Tree.ReadFile("dest" + e.SPath + "/two.txt"), "2, changed");
  // A missing copy is made again when only changed files are not asked for.
  s.ArchFile = false;
  // one.txt itself is unchanged, so only the missing copy can be the reason for the one file
  // copied.
  QFile::remove(JoinPath(d, "one.txt"));
  EXPECT_EQ(copied(), 1);
}

// Four replacements with room for three versions. After v4 the versions 1 to 3 hold v3, v2 and v1;
// v5 moves each up by one, so they hold v4, v3 and v2, and v1 is dropped.
TEST_F(RunDecision, AReplacedCopyKeepsNumberedVersions) {
  TTaskSettings &s = Model.Settings;
  s.KeepBak = true;
  s.BakSec.DirMode = sdNone;
  s.BakSec.FileSuffix = "bak-#";
  s.BakSec.MaxHist = 3;
  const QString dir = WalkOne("keep", "plan.txt", "v1");
  for (const char *v : {"v2", "v3", "v4", "v5"}) {
    Tree.WriteFile("src/keep/plan.txt", v);
    SetMTimeSec(Tree.Path("src/keep/plan.txt"), QDateTime::currentSecsSinceEpoch() + 10);
    // Number 9 lies beyond MaxHist, so replacing the copy must also remove versions that no longer
    // fit; the list of files at the end would show it.
    Tree.WriteFile("dest" + Tree.Path("src/keep/plan.bak-9.txt"), "left from a larger MaxHist");
    Parts(R()).Results.ResetCounters();
    Walk(Model.Dirs.back());
    ASSERT_EQ(R().Results().Counters().CopiedCount, 1) << v;
    // Sets the copy far back, so that the next round's source is clearly newer. The rounds follow
    // each other within moments and would otherwise give nearly equal times.
    SetMTimeSec(JoinPath(dir, "plan.txt"), 1500000000);
  }
  EXPECT_EQ(FilesBelow(dir),
            QStringList({"plan.bak-1.txt", "plan.bak-2.txt", "plan.bak-3.txt", "plan.txt"}));
  EXPECT_EQ(Tree.ReadFile("dest" + Tree.Path("src/keep/plan.txt")), "v5");
  EXPECT_EQ(Tree.ReadFile("dest" + Tree.Path("src/keep/plan.bak-1.txt")), "v4");
  EXPECT_EQ(Tree.ReadFile("dest" + Tree.Path("src/keep/plan.bak-3.txt")), "v2");
  EXPECT_EQ(R().Results().Counters().ErrorCount, 0);
}

// Both files replace a copy while a .tmp name is already in use: a.txt.tmp exists only at the
// destination and must go, b.txt.tmp is also a source and must end up there with its own content.
TEST_F(RunDecision, TemporaryNamesLeftByAnInterruptedRunGoAndThoseOfSourcesStay) {
  Model.Settings.KeepBak = true;
  Model.Settings.BakSec.DirMode = sdNone;
  Model.Settings.BakSec.FileSuffix = "bak";
  Model.Settings.BakSec.MaxHist = 1;
  const QString dir = WalkOne("tmp", "a.txt", "a1");
  WalkOne("tmp", "b.txt", "b1");
  // The name a temporary copy of b.txt could take; replacing b.txt must not overwrite or delete
  // the copy of this file.
  Tree.WriteFile("src/tmp/b.txt.tmp", "a source of that name");
  Tree.WriteFile("dest" + Tree.Path("src/tmp/a.txt.tmp"), "left by a killed run");
  for (const char *name : {"a.txt", "b.txt"}) {
    Tree.WriteFile("src/tmp/" + QString(name), "v2");
    SetMTimeSec(Tree.Path("src/tmp/" + QString(name)), QDateTime::currentSecsSinceEpoch() + 10);
  }
  Parts(R()).Results.ResetCounters();
  Walk(Model.Dirs.back());
  EXPECT_EQ(R().Results().Counters().ErrorCount, 0);
  EXPECT_EQ(FilesBelow(dir),
            QStringList({"a.bak.txt", "a.txt", "b.bak.txt", "b.txt", "b.txt.tmp"}));
  EXPECT_EQ(Tree.ReadFile("dest" + Tree.Path("src/tmp/b.txt.tmp")), "a source of that name");
  // Now the copy of b.txt.tmp is there when b.txt changes again.
  Tree.WriteFile("src/tmp/b.txt", "v3");
  // Later than the 10 seconds ahead given before, so the source is newer than its copy once more.
  SetMTimeSec(Tree.Path("src/tmp/b.txt"), QDateTime::currentSecsSinceEpoch() + 20);
  Walk(Model.Dirs.back());
  // The counters were not reset before this walk, so the zero covers both walks.
  EXPECT_EQ(R().Results().Counters().ErrorCount, 0);
  EXPECT_EQ(Tree.ReadFile("dest" + Tree.Path("src/tmp/b.txt")), "v3");
  EXPECT_EQ(Tree.ReadFile("dest" + Tree.Path("src/tmp/b.txt.tmp")), "a source of that name");
  EXPECT_TRUE(Leftovers(dir).filter(".~tmp").isEmpty());
}

TEST_F(RunDecision, OtherFormsGoOnlyOnceTheNewFormIsInPlace) {
  const QString dir = WalkOne("forms", "f.txt", "content");
  // A copy in the new form that fails leaves the old form alone.
  Model.Settings.Compress = true;
  Parts(R()).Walk.SetCopyWorkerFactory([](const QString &src, const QString &dest, TEncryption *,
                                          TCopyOptions, int,
                                          TThreadPriority) -> std::unique_ptr<TCopyThread> {
    auto w = std::make_unique<THookedWorker>(src, dest, nullptr, TCopyOptions{coCompress});
    // Cuts the source from 7 bytes to 2 under the worker, which makes the copy fail. The path is
    // captured by value because the hook runs after the factory has returned.
    w->Hook = [src] { QFile::resize(src, 2); };
    return w;
  });
  Parts(R()).Results.ResetCounters();
  Walk(Model.Dirs.back());
  EXPECT_EQ(R().Results().Counters().ErrorCount, 1);
  // The failed copy leaves neither f.txt.gz nor a gap: the plain copy is still the only one.
  EXPECT_EQ(FilesBelow(dir), QStringList({"f.txt"}));
  // Then it works: only the new form remains.
  Parts(R()).Walk.SetCopyWorkerFactory(nullptr);
  Parts(R()).Results.ResetCounters();
  Walk(Model.Dirs.back());
  EXPECT_EQ(R().Results().Counters().ErrorCount, 0);
  // The plain f.txt is removed only now that the packed copy has succeeded.
  EXPECT_EQ(FilesBelow(dir), QStringList({"f.txt.gz"}));
  EXPECT_TRUE(Leftovers(Dest).isEmpty());
}

TEST_F(RunDecision, AFileThatChangesWhileCopiedIsAnErrorOrACompleteCopyWithAWarning) {
  // The first copy has the same length as the later source but other data, so a copy that was kept
  // can be told from one that was replaced.
  const QString dir = WalkOne("chg", "f.bin", TestData(200000, 1));
  const QString source = Tree.Path("src/chg/f.bin");
  struct TCase {
    const char *Name;
    std::function<void()> Change;
    // A source that shrinks cannot be completed: an error, and the earlier copy stays. One that
    // grows is copied to its new end, 205000 bytes here, with a warning.
    int Errors, Warnings;
    QByteArray Expected; // the copy afterwards
  } const cases[] = {
      {"shrinks", [&] { QFile::resize(source, 1000); }, 1, 0, TestData(200000, 1)},
      {"grows",
       [&] {
         QFile f(source);
         ASSERT_TRUE(f.open(QIODevice::Append));
         f.write(TestData(5000, 9));
       },
       0, 1, TestData(200000, 2) + TestData(5000, 9)},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Written anew for each case, since the case before left the source cut to 1000 bytes.
    Tree.WriteFile("src/chg/f.bin", TestData(200000, 2));
    SetMTimeSec(source, QDateTime::currentSecsSinceEpoch() + 100);
    // Set anew in each round because it refers to that round's case; only the walk below uses it.
    Parts(R()).Walk.SetCopyWorkerFactory([&](const QString &src, const QString &dest, TEncryption *,
                                             TCopyOptions options, int,
                                             TThreadPriority) -> std::unique_ptr<TCopyThread> {
      options.Include(coVerify); // the buffer loop, which reads as the file changes
      auto w = std::make_unique<THookedWorker>(src, dest, nullptr, options, 4096);
      w->Hook = c.Change;
      return w;
    });
    Parts(R()).Results.ResetCounters();
    Walk(Model.Dirs.back());
    EXPECT_EQ(R().Results().Counters().ErrorCount, c.Errors);
    EXPECT_EQ(R().Results().Counters().WarningCount, c.Warnings);
    EXPECT_EQ(Tree.ReadFile("dest" + source), c.Expected);
    EXPECT_TRUE(Leftovers(Dest).isEmpty());
  }
  Q_UNUSED(dir);
}

} // namespace
} // namespace kelbrin::test
