// The per-folder step in whole runs of a task file: where each destination
// mode puts a folder, the archives of destination modes 6 and 7, clearing,
// unavailable folders, empty folders, and sources deleted after the backup.

#include "RunTestSupport.h"

#include "copyengine/WinCopyThread.h"
#include "foundation/PathUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kelbrin::test {
namespace {

QStringList FilesBelow(const QString &dir) {
  QStringList list;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    list << MakeRelativePath(dir, it.next());
  list.sort();
  return list;
}

// The entries of a zip archive, checked by Python's zipfile.
QStringList ZipEntries(const QString &zip) {
  const TToolResult r =
      RunTool(SystemPython(),
              {"-c",
               "import sys,zipfile;z=zipfile.ZipFile(sys.argv[1]);assert z.testzip() is None;"
               "print('\\n'.join(sorted(z.namelist())))",
               zip});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.constData();
  return QString::fromUtf8(r.Out).split(u'\n', Qt::SkipEmptyParts);
}

TEST(RunFolder, EveryDestinationModePutsTheFolderWhereItBelongs) {
  struct TCase {
    int Mode;
    QString Where; // below dest, with "@" for the folder below "/"
  } const cases[] = {{0, "@/a.txt"}, {1, "@/a.txt"}, {2, "a.txt"}, {3, "Docs/a.txt"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Mode);
    TRunFixture f;
    const TExtensionList &e = f.AddSource("x/y/Docs", {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}});
    const QString below = RemoveDrive(e.SPath);
    f.Model.Settings.Destination = f.Dest();
    f.Model.Settings.DestMode = c.Mode;
    f.Model.Settings.Compress = false;
    f.Model.Settings.ZipCompress = false;
    const TJobResult r = f.Run();
    EXPECT_EQ(r.ExitCode, ecOK) << qPrintable(r.Log);
    QString where = c.Where;
    where.replace("@", below);
    EXPECT_EQ(f.Tree.ReadFile("dest/" + where), "alpha");
    EXPECT_EQ(FilesBelow(f.Dest()).size(), 2) << qPrintable(FilesBelow(f.Dest()).join(" "));
    EXPECT_TRUE(r.Log.contains("1st Directory: ")) << qPrintable(r.Log);
    EXPECT_TRUE(r.Log.contains("    => Status: 2 files copied"));
  }
}

TEST(RunFolder, ModesSixAndSevenMakeAnArchivePerFolder) {
  for (const int mode : {6, 7}) {
    SCOPED_TRACE(mode);
    TRunFixture f;
    const TExtensionList &e = f.AddSource(
        "s/Docs",
        {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}, {"sub/c.txt", "gamma"}, {"none/", ""}});
    f.Model.Settings.Destination = f.Dest();
    f.Model.Settings.DestMode = mode;
    f.Model.Settings.ZipName = "Folder";
    f.Model.Settings.Verify = true;
    f.Model.Settings.SourceDelete = true;
    f.Model.Settings.DelSourceDelDir = 1;
    qputenv("XDG_DATA_HOME", f.Tree.MakeDir("share").toUtf8());
    const TJobResult r = f.Run();
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(r.ExitCode, ecOK) << qPrintable(r.Log);
    const QString d = JoinPath(f.Dest(), RemoveDrive(e.SPath));
    EXPECT_EQ(FilesBelow(d), QStringList({"Folder.zip", "sub/Folder.zip"}));
    EXPECT_EQ(ZipEntries(d + "/Folder.zip"), QStringList({"a.txt"}));
    EXPECT_EQ(ZipEntries(d + "/sub/Folder.zip"), QStringList({"b.txt", "c.txt"}));
    // The sources went only once their archives were in place, with the
    // folders they emptied.
    EXPECT_FALSE(f.Tree.Exists("s/Docs/a.txt"));
    EXPECT_FALSE(f.Tree.Exists("s/Docs/sub"));
    EXPECT_TRUE(f.Tree.Exists("s/Docs"));
  }
}

TEST(RunFolder, ClearingSparesOverlappingFoldersAndAnUnavailableOneIsAnError) {
  TRunFixture f;
  f.AddSource("data", {{"a.txt", "a"}});
  f.AddSource("data/inner", {{"b.txt", "b"}});
  f.AddSource("gone");
  QDir(f.Tree.Path("gone")).removeRecursively();
  TTaskSettings &s = f.Model.Settings;
  s.Destination = f.Dest();
  s.DestMode = 3;
  s.Compress = false;
  s.ZipCompress = false;
  s.ClearDest = true;
  s.SkipDir = true;
  f.Tree.WriteFile("dest/data/old.txt", "from an earlier run");
  f.Tree.WriteFile("dest/inner/kept.txt", "not cleared");
  const TJobResult r = f.Run(iaErrorPrompt);
  EXPECT_EQ(r.ExitCode, ecSourceNotFound) << qPrintable(r.Log);
  EXPECT_FALSE(f.Tree.Exists("dest/data/old.txt"));
  EXPECT_TRUE(f.Tree.Exists("dest/inner/kept.txt"));
  EXPECT_TRUE(f.Tree.Exists("dest/inner/b.txt"));
  EXPECT_TRUE(r.Log.contains("Overlapping directory was not deleted"));
  EXPECT_TRUE(r.Log.contains("Contents of directory was deleted"));
  EXPECT_TRUE(r.Log.contains("not found!"));
  // SkipUnavailDir: counted and logged, but no box.
  EXPECT_TRUE(f.Ui.Lines.filter("not found").isEmpty()) << qPrintable(f.Ui.Lines.join("\n"));
}

TEST(RunFolder, EmptyFoldersLeaveNothingBehindButTheDestination) {
  TRunFixture f;
  f.AddSource("src/a/b/Empty", {{"inner/", ""}});
  f.Model.Settings.Destination = f.Dest();
  f.Model.Settings.DestMode = 1;
  f.Model.Settings.DelDir = true;
  const TJobResult r = f.Run();
  EXPECT_EQ(r.ExitCode, ecOK) << qPrintable(r.Log);
  EXPECT_TRUE(QDir(f.Dest()).exists());
  EXPECT_TRUE(QDir(f.Dest())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                  .filter(QRegularExpression("^[^$]"))
                  .isEmpty())
      << qPrintable(QDir(f.Dest()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(" "));
}

TEST(RunFolder, SourcesGoOnlyAfterTheirVerifiedCopyAndNeverAfterACancel) {
  TRunFixture f;
  f.AddSource("src/one", {{"good.txt", "good"}, {"bad.txt", "bad"}});
  f.AddSource("src/two", {{"later.txt", "later"}});
  TTaskSettings &s = f.Model.Settings;
  s.Destination = f.Dest();
  s.Compress = false;
  s.ZipCompress = false;
  s.Verify = true;
  s.SourceDelete = true;
  qputenv("XDG_DATA_HOME", f.Tree.MakeDir("share").toUtf8());
  TBackupRun *running = nullptr;
  // The user cancels when the second folder starts.
  f.Host.OnProgressInfo = [&](const QString &name) {
    if (name.endsWith("src/two") && running)
      running->Progress.Request(prCancel);
  };
  const TJobResult r = f.Run(iaQuiet, [&](TBackupRun &run) {
    running = &run;
    run.CopyWorkerFactory = [](const QString &src, const QString &dest, TEncryption *enc,
                               TCopyOptions options, int size) -> std::unique_ptr<TCopyThread> {
      // bad.txt cannot be copied: a folder has taken its name.
      if (src.endsWith("bad.txt")) {
        QFile::remove(src);
        QDir().mkdir(src);
      }
      return std::make_unique<TWinCopyThread>(src, dest, enc, options, size);
    };
  });
  qunsetenv("XDG_DATA_HOME");
  EXPECT_EQ(r.ExitCode, ecAborted) << qPrintable(r.Log);
  EXPECT_FALSE(f.Tree.Exists("src/one/good.txt"));
  EXPECT_TRUE(f.Tree.Exists("dest" + f.Tree.Path("src/one/good.txt")));
  EXPECT_TRUE(QFileInfo(f.Tree.Path("src/one/bad.txt")).isDir());
  EXPECT_TRUE(f.Tree.Exists("src/two/later.txt"));
  EXPECT_FALSE(f.Tree.Exists("dest" + f.Tree.Path("src/two/later.txt")));
  EXPECT_TRUE(r.Log.contains("Source deleted")) << qPrintable(r.Log);
}

} // namespace
} // namespace kelbrin::test
