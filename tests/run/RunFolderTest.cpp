// The per-folder step in whole runs of a task file: where each destination
// mode puts a folder, the archives of destination modes 6 and 7, clearing,
// unavailable folders, empty folders, and sources deleted after the backup.

#include "RunTestSupport.h"

#include "copyengine/WinCopyThread.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "jobs/DeepChain.h"
#include "platform/ArchiveBit.h"
#include "platform/FolderTrail.h"
#include "platform/FsTestSupport.h"
#include "run/RunListing.h"
#include "run/RunPrefetchAhead.h"
#include "run/RunWalkListings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Every entry below dir, hidden ones too: its kind and mode, a file's size
// and the modification time (not of the top folders, which the run leaves
// as the run's own writes made them).
QStringList Stamps(const QString &dir) {
  QStringList list;
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString rel = MakeRelativePath(dir, path);
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path;
    const bool file = S_ISREG(st.st_mode);
    list << QString("%1 %2 %3 %4")
                .arg(rel)
                .arg(st.st_mode, 0, 8)
                .arg(file ? qint64(st.st_size) : 0)
                .arg(file || rel.contains(u'/')
                         ? QString("%1.%2").arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec)
                         : QString());
  }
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
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  return QString::fromUtf8(r.Out).split(u'\n', Qt::SkipEmptyParts);
}

// A run's log without what differs from run to run: the destination, times
// and free space.
QString NormalisedLog(QString log, const QString &dest) {
  log.replace(dest, "<dest>");
  log.replace(QRegularExpression("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"), "<time>");
  log.replace(QRegularExpression("\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?"), "<time>");
  log.replace(QRegularExpression("[0-9.,]+ [KMG]iB free of [0-9.,]+ [KMG]iB"), "<free>");
  return log;
}

// The task's settings for plain copies (no packing) into the fixture's
// destination by destination mode.
TTaskSettings &PlainCopies(TRunFixture &f, int mode) {
  TTaskSettings &s = f.Model.Settings;
  s.Destination = f.Dest();
  s.DestMode = TDestMode(mode);
  s.Compress = false;
  s.ZipCompress = false;
  return s;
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
    PlainCopies(f, c.Mode);
    const TJobResult r = f.Run();
    EXPECT_EQ(r.ExitCode, TExitCode::Ok) << r.Log;
    QString where = c.Where;
    where.replace("@", below);
    EXPECT_EQ(f.Tree.ReadFile("dest/" + where), "alpha");
    EXPECT_EQ(FilesBelow(f.Dest()).size(), 2) << FilesBelow(f.Dest()).join(" ");
    EXPECT_TRUE(r.Log.contains("1st Directory: ")) << r.Log;
    EXPECT_TRUE(r.Log.contains("    => Status: 2 files copied"));
  }
}

// A verbose log: the walk's lines begin with the time of day, the folder's
// own lines do not; each destination folder gets its times once, after its
// files. A long log has no times.
TEST(RunFolder, VerboseWalkLinesCarryTheTimeAndFolderTimesAreSetOnce) {
  TRunFixture f;
  f.AddSource("Docs", {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}, {"sub/deep/c.txt", "gamma"}});
  PlainCopies(f, 3);
  f.Host.Clock = QDateTime(QDate(2024, 3, 9), QTime(10, 0, 0));
  TJobResult r = f.Run();
  ASSERT_EQ(r.ExitCode, TExitCode::Ok) << r.Log;
  const QString time = "  10:00:00.000: ";
  EXPECT_TRUE(r.Log.contains(time + "  Copying of \"sub/deep/c.txt\"")) << r.Log;
  EXPECT_TRUE(r.Log.contains(time + " -> Copied: \"a.txt\" (5 B)\r\n")) << r.Log;
  EXPECT_TRUE(r.Log.contains("\r\n  1st Directory: \r\n    Source: ")) << r.Log;
  EXPECT_TRUE(r.Log.contains("\r\n    => Status: 3 files copied\r\n")) << r.Log;
  EXPECT_TRUE(r.Log.contains("\r\n  ==> End: ")) << r.Log;
  for (const char *folder : {"Docs", "Docs/sub", "Docs/sub/deep"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(r.Log.count("Set timestamp: \"" + f.Dest() + "/" + folder + "\" => "), 1) << r.Log;
  }

  f.Model.Settings.TaskProtMode = 2;
  r = f.Run();
  EXPECT_TRUE(r.Log.contains("    => Status: No files copied")) << r.Log;
  EXPECT_FALSE(r.Log.contains("10:00:00.000:")) << r.Log;
}

// A deep source costs a few listings per folder whatever its depth: no step
// of the walk repeats the work of the levels above a folder (the copies run
// ahead placed their cursor from the top for every folder without files of
// its own). A chain with files at its top and bottom, and one with a file
// on every level; first runs into fresh folders, then runs with nothing new.
TEST(RunFolder, DeepSourceListsEachFolderAFewTimes) {
  constexpr int depth = 150;
  for (const bool everyLevel : {false, true}) {
    SCOPED_TRACE(everyLevel ? "a file on every level" : "files at the top and bottom");
    TRunFixture f;
    std::vector<std::pair<QString, QByteArray>> entries{{"top.txt", "top"}};
    QString path;
    for (int i = 0; i < depth; ++i) {
      path += "d/";
      if (everyLevel || i + 1 == depth)
        entries.push_back({path + QString("f%1.txt").arg(i), QByteArray::number(i)});
    }
    f.AddSource("src", entries);
    PlainCopies(f, 3);
    for (const bool fresh : {true, false}) {
      SCOPED_TRACE(fresh ? "fresh" : "again");
      const size_t before = FolderListingsRead();
      const TJobResult r = f.Run();
      ASSERT_EQ(r.ExitCode, TExitCode::Ok) << r.Log;
      const size_t listings = FolderListingsRead() - before;
      // Each source folder and its destination folder, and some read again.
      EXPECT_LE(listings, size_t(6 * depth));
      EXPECT_EQ(f.Tree.ReadFile("dest/src/" + path + QString("f%1.txt").arg(depth - 1)),
                QByteArray::number(depth - 1));
    }
  }
}

// A source that takes the files of its own folder alone (chosen files, or
// none of its sub-folders) has no sub-folder read while the copies and the
// archive's entries are planned ahead of the walk: the run lists as many
// folders as for the same source without sub-folders, and backs up its own
// files alone.
TEST(RunFolder, ASourceOfItsOwnFolderAloneReadsNoSubFolder) {
  struct TCase {
    const char *Name;
    TSubDirMode Mode;
    int DestMode;
  } const cases[] = {
      {"chosen files, copies ahead", sdmFiles, 3},
      {"no sub-folders, archive planned ahead", sdmPortable, 4},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    size_t listed[2] = {};
    for (const bool subFolders : {false, true}) {
      SCOPED_TRACE(subFolders ? "with sub-folders" : "without");
      TRunFixture f;
      std::vector<std::pair<QString, QByteArray>> entries;
      for (int i = 0; i < 12; ++i)
        entries.push_back({QString("f%1.txt").arg(i, 2, 10, QChar('0')), TestData(100 + i, i)});
      if (subFolders)
        for (const char *below : {"a/x.txt", "a/b/y.txt", "c/z.txt", "c/d/e/w.txt"})
          entries.push_back({below, "below"});
      TExtensionList &e = f.AddSource("s/Docs", entries);
      e.SubDirMode = c.Mode;
      if (c.Mode == sdmFiles) {
        e.FFilter = TTextFilter(false, true);
        e.FFilter.SetMode(fmInclude);
        ASSERT_TRUE(e.FFilter.TrySetFilter("*.txt"));
      }
      TTaskSettings &s = PlainCopies(f, c.DestMode);
      s.ZipName = "Run";
      s.Compress = c.DestMode == 4; // the archive's helpers deflate ahead
      const size_t before = FolderListingsRead();
      const TJobResult r = f.Run(iaQuiet, [](TBackupRun &run) {
        Parts(run).Zip.AheadThreads = 2;
        Parts(run).Walk.PrefetchThreads = 2;
      });
      listed[subFolders] = FolderListingsRead() - before;
      ASSERT_EQ(r.ExitCode, TExitCode::Ok) << r.Log;
      const QStringList copies =
          c.DestMode == 4
              ? ZipEntries(f.Tree.Path("dest/Run.zip")).filter(QRegularExpression("[^/]$"))
              : FilesBelow(f.Dest());
      EXPECT_EQ(copies.size(), 12) << copies.join(" ").toStdString();
      EXPECT_TRUE(copies.filter("w.txt").isEmpty());
    }
    EXPECT_EQ(listed[1], listed[0]);
  }
}

// A source deeper than any path reaches (PATH_MAX, 4,000 levels of "d"):
// each folder is opened in the one above it, so the backup holds every
// file, and a synchronising run removes at the deepest level only what the
// source lacks. Made and read one level at a time, as the run works.
TEST(RunFolderSlow, ASourceDeeperThanAPathReachesIsBackedUpAndSynchronisedWhole) {
  constexpr int Levels = 4000;
  TRunFixture f;
  f.AddSource("src", {{"top.txt", "top"}});
  TTaskSettings &s = PlainCopies(f, 3);
  s.TaskProtMode = 1; // a short log: a verbose one names each folder with its whole path
  // The chain below top taken apart from its bottom up, one level at a
  // time through open folders (rm, and a move of a folder up the chain, cost
  // the depth for each level).
  const auto removeChain = [](const QString &top) {
    TFolderTrail trail;
    if (!trail.Start(
            TFileHandle(::open(NativePath(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))))
      return;
    while (trail.Down("d")) {
    }
    for (;;) {
      for (const char *file : {"f.txt", "stale.txt"})
        (void)::unlinkat(trail.Fd(), file, 0);
      if (trail.Depth() == 0 || !trail.Up())
        return;
      (void)::unlinkat(trail.Fd(), "d", AT_REMOVEDIR);
    }
  };
  const auto removed = qScopeGuard([&] {
    removeChain(f.Tree.Path("src"));
    removeChain(f.Dest() + "/src");
  });
  // Calls each folder of the chain below top, open, with its level.
  const auto eachLevel = [](const QString &top, const std::function<bool(int, int)> &level) {
    TFileHandle at(::open(NativePath(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 1; i <= Levels && at.IsValid(); ++i) {
      at = TFileHandle(::openat(at.Get(), "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!at.IsValid() || !level(at.Get(), i))
        return i;
    }
    return at.IsValid() ? Levels + 1 : 0;
  };
  const auto fileAt = [](int folder, const char *name) {
    const TFileHandle file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    QByteArray data(32, '\0');
    const ssize_t n = file.IsValid() ? ::read(file.Get(), data.data(), 32) : -1;
    return n < 0 ? QByteArray() : data.left(n);
  };
  ASSERT_TRUE(WriteDeep(f.Tree.Path("src"), "d", Levels, "f.txt", "bottom"));
  ASSERT_EQ(eachLevel(f.Tree.Path("src"),
                      [](int folder, int i) {
                        const TFileHandle file(
                            ::openat(folder, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                        const QByteArray data = QByteArray::number(i);
                        return i == Levels || (file.IsValid() && ::write(file.Get(), data.data(),
                                                                         size_t(data.size())) > 0);
                      }),
            Levels + 1);
  TJobResult r = f.Run();
  ASSERT_EQ(r.ExitCode, TExitCode::Ok) << r.Log.left(3000);
  const QString dest = f.Dest() + "/src";
  EXPECT_EQ(f.Tree.ReadFile("dest/src/top.txt"), "top");
  EXPECT_EQ(eachLevel(dest,
                      [&](int folder, int i) {
                        return fileAt(folder, "f.txt") ==
                               (i == Levels ? QByteArray("bottom") : QByteArray::number(i));
                      }),
            Levels + 1)
      << "the first level without its copy";

  // A file the source lacks, at the deepest level: the synchronisation
  // removes it and nothing else.
  ASSERT_TRUE(WriteDeep(dest, "d", Levels, "stale.txt", "stale"));
  s.SyncMode = syAllFiles;
  r = f.Run();
  ASSERT_EQ(r.ExitCode, TExitCode::Ok) << r.Log.left(3000);
  EXPECT_TRUE(r.Log.contains("1 file deleted")) << r.Log.right(2000);
  EXPECT_TRUE(ReadDeep(dest, "d", Levels, "stale.txt").isNull());
  EXPECT_EQ(ReadDeep(dest, "d", Levels, "f.txt"), "bottom");
  EXPECT_EQ(ReadDeep(dest, "d", Levels - 1, "f.txt"), QByteArray::number(Levels - 1));
}

// A source folder swapped for a link between the listing of its parent and
// its own: it is opened in its parent without following a link, so the walk
// does not go where the link points, and its error line says why.
TEST(RunFolder, ASourceFolderSwappedForALinkIsNotFollowedAndItsErrorSaysWhy) {
  TRunFixture f;
  f.AddSource("src", {{"sub/a.txt", "a"}, {"top.txt", "top"}});
  f.Tree.WriteFile("elsewhere/secret.txt", "secret");
  PlainCopies(f, 3);
  const QString sub = f.Tree.Path("src/sub");
  TFolderReadAhead::SetReadHook([&](const QString &dir) {
    if (dir == sub + "/" && QFileInfo(sub).isDir() && !QFileInfo(sub).isSymLink()) {
      EXPECT_TRUE(QDir().rename(sub, f.Tree.Path("sub-before")));
      EXPECT_TRUE(QFile::link(f.Tree.Path("elsewhere"), sub));
    }
  });
  const TJobResult r = f.Run();
  TFolderReadAhead::SetReadHook({});
  EXPECT_EQ(r.ExitCode, TExitCode::Errors) << r.Log;
  // "*** Directory ... not found! (Not a directory ...)": the line says why.
  EXPECT_TRUE(r.Log.contains(QRegularExpression(
      "\\*\\*\\* [^\\n]*\"" + QRegularExpression::escape(sub) + "/\"[^\\n]* \\(.+\\)")))
      << r.Log;
  EXPECT_EQ(f.Tree.ReadFile("dest/src/top.txt"), "top");
  EXPECT_FALSE(f.Tree.Exists("dest/src/sub/secret.txt"));
}

// A destination folder swapped for a link after its parent's listing (which
// takes it by the kind it shows, without a look) and before the walk enters
// it: the re-run never writes where the link points, and says it did not
// copy what it could not.
TEST(RunFolder, ADestinationFolderSwappedForALinkAfterItsParentsListingIsNotFollowed) {
  TRunFixture f;
  f.AddSource("src", {{"sub/a.txt", "a"}, {"top.txt", "top"}});
  f.Tree.WriteFile("elsewhere/keep.txt", "keep");
  PlainCopies(f, 3);
  ASSERT_EQ(f.Run().ExitCode, TExitCode::Ok);
  f.Tree.WriteFile("src/sub/a.txt", "changed");
  f.Tree.WriteFile("src/sub/new.txt", "new");
  const QString sub = f.Tree.Path("dest/src/sub");
  TFolderReadAhead::SetReadHook([&](const QString &dir) {
    // (The destination's folders are asked for without a trailing delimiter.)
    if (dir == sub && QFileInfo(sub).isDir() && !QFileInfo(sub).isSymLink()) {
      EXPECT_TRUE(QDir().rename(sub, f.Tree.Path("sub-before")));
      EXPECT_TRUE(QFile::link(f.Tree.Path("elsewhere"), sub));
    }
  });
  const TJobResult r = f.Run();
  TFolderReadAhead::SetReadHook({});
  EXPECT_EQ(r.ExitCode, TExitCode::Errors) << r.Log;
  EXPECT_EQ(QDir(f.Tree.Path("elsewhere")).entryList(QDir::Files | QDir::Hidden),
            QStringList({"keep.txt"}));
  EXPECT_EQ(f.Tree.ReadFile("elsewhere/keep.txt"), "keep");
  EXPECT_TRUE(QFileInfo(sub).isSymLink());
  EXPECT_EQ(f.Tree.ReadFile("dest/src/top.txt"), "top");
}

// Runs the fixture's task into dest2 with workers made one at a time by the
// test's factory, which turns copies ahead off; before: as the setup of Run.
TJobResult RunOneWorkerAtATime(TRunFixture &f,
                               const std::function<void(TBackupRun &)> &before = {}) {
  f.Model.Settings.Destination = f.Tree.Path("dest2");
  return f.Run(iaQuiet, [&](TBackupRun &run) {
    if (before)
      before(run);
    Parts(run).Walk.SetCopyWorkerFactory([](const QString &source, const QString &dest,
                                            TEncryption *enc, TCopyOptions options, int bufferSize,
                                            TThreadPriority) {
      return std::make_unique<TWinCopyThread>(source, dest, enc, options, bufferSize);
    });
  });
}

// What a run into dest gave against the one into dest2: log, entries with
// their modes and times, contents.
void ExpectSameOutputs(TRunFixture &f, const TJobResult &ahead, const TJobResult &single) {
  EXPECT_EQ(NormalisedLog(ahead.Log, f.Dest()), NormalisedLog(single.Log, f.Tree.Path("dest2")));
  const QStringList stamps = Stamps(f.Dest());
  EXPECT_EQ(stamps, Stamps(f.Tree.Path("dest2")));
  for (const QString &file : FilesBelow(f.Dest()))
    ASSERT_EQ(f.Tree.ReadFile("dest/" + file), f.Tree.ReadFile("dest2/" + file)) << file;
}

TEST(RunFolder, CopiesRunAheadGiveTheFilesLogAndCountsOfOneWorkerAtATime) {
  // Many small files in fresh folders: their copies run ahead of the walk,
  // within a folder and on into the next ones (most of them in a deep tree
  // of small folders, staged above folders the walk has not made yet). A
  // run whose workers are made one at a time by the test's factory (which
  // turns that off) must give the same copies, times, modes, log lines and
  // counts. In the deep tree one batch runs at a time, so that the planned
  // ones wait for their turns.
  for (const bool deep : {false, true})
    for (const bool compress : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << (deep ? "deep tree, one batch at a time, " : "three folders, ")
                   << (compress ? "gzip copies" : "plain copies"));
      TRunFixture f;
      std::vector<std::pair<QString, QByteArray>> entries;
      for (int i = 0; i < 150; ++i) {
        const QString folder = deep ? QString("%1/%2/%3")
                                          .arg(QString("abcd").at(i % 4))
                                          .arg(QString("xyz").at(i / 4 % 3))
                                          .arg(i / 12 % 3)
                                          .left(i % 5 == 0 ? 1 : (i % 7 == 0 ? 3 : 5))
                                    : QString(QString("abc").at(i % 3));
        entries.push_back({QString("%1/f%2.txt").arg(folder).arg(i, 3, 10, QChar('0')),
                           TestData(i * 97 % 5000, quint32(i))});
      }
      entries.push_back({"b/large.bin", TestData(3 << 20, 7)}); // plain: copied in its turn
      entries.push_back({"b/empty.txt", ""});
      entries.push_back({"d/empty/", ""});
      f.AddSource("s/Docs", entries);
      PlainCopies(f, 3);
      f.Model.Settings.Compress = compress;
      const TJobResult ahead = f.Run(
          iaQuiet, [deep](TBackupRun &run) { Parts(run).Walk.PrefetchThreads = deep ? 1 : 0; });
      ASSERT_EQ(ahead.ExitCode, TExitCode::Ok) << ahead.Log;
      const TJobResult single = RunOneWorkerAtATime(f);
      ASSERT_EQ(single.ExitCode, TExitCode::Ok) << single.Log;
      EXPECT_TRUE(ahead.Log.contains("152 files copied")) << ahead.Log;
      ExpectSameOutputs(f, ahead, single);
    }
}

TEST(RunFolder, CopiesStagedAheadOfAFolderThatCannotBeMadeOrOfAStoppedRunLeaveNothing) {
  // The copies of the next folders are staged while the walk copies its
  // first files; then a file takes the place of a later folder's
  // destination, or the user stops the run. With the folder taken, files,
  // log and counts must be those of one worker at a time (gzip copies: such
  // a run reads no destination folders ahead, whose listings would not see
  // the file that appears). A stopped run ends where the stop finds it, so
  // it is held against a whole run: every file it leaves is whole and
  // logged as copied, and nothing staged is left.
  enum TWhat { wBlocked, wStopped };
  for (const TWhat what : {wBlocked, wStopped}) {
    SCOPED_TRACE(what == wBlocked ? "a file in place of a later folder" : "a stopped run");
    TRunFixture f;
    std::vector<std::pair<QString, QByteArray>> entries;
    for (int i = 0; i < 16; ++i)
      entries.push_back({QString("%1/f%2.txt").arg(QString("abcd").at(i / 4)).arg(i),
                         TestData(100 + i, quint32(i))});
    f.AddSource("s/Docs", entries);
    PlainCopies(f, 3).Compress = true;
    TBackupRun *running = nullptr;
    QString dest;
    bool done = false;
    // After the first copy the walk shows progress for (once a folder has
    // set the total); the entry's start names its folder.
    f.Host.OnProgressInfo = [&](const QString &name) {
      if (name.contains(u'/') || !running || std::exchange(done, true))
        return;
      if (what == wBlocked)
        f.Tree.WriteFile(MakeRelativePath(f.Tree.Path(), dest) + "/Docs/c", "in the way");
      else
        Parts(*running).Progress.Request(prCancel);
    };
    const auto setup = [&](TBackupRun &run) {
      running = &run;
      dest = f.Model.Settings.Destination;
      done = false;
    };
    const TJobResult ahead = f.Run(iaQuiet, setup);
    EXPECT_TRUE(done);
    EXPECT_TRUE(f.Tree.Exists("dest/Docs/a/f0.txt.gz"));
    EXPECT_FALSE(f.Tree.Exists("dest/Docs/c/f8.txt.gz"));
    if (what == wBlocked) {
      const TJobResult single = RunOneWorkerAtATime(f, setup);
      EXPECT_EQ(ahead.ExitCode, TExitCode::Errors) << ahead.Log;
      EXPECT_EQ(single.ExitCode, TExitCode::Errors) << single.Log;
      EXPECT_TRUE(f.Tree.Exists("dest/Docs/d/f12.txt.gz"));
      // The test's own files (written at different times) aside.
      EXPECT_TRUE(QFile::remove(f.Dest() + "/Docs/c"));
      EXPECT_TRUE(QFile::remove(f.Tree.Path("dest2/Docs/c")));
      ExpectSameOutputs(f, ahead, single);
      continue;
    }
    EXPECT_EQ(ahead.ExitCode, TExitCode::Aborted) << ahead.Log;
    running = nullptr;
    const TJobResult whole = RunOneWorkerAtATime(f);
    ASSERT_EQ(whole.ExitCode, TExitCode::Ok) << whole.Log;
    const QStringList left = FilesBelow(f.Dest());
    EXPECT_LT(left.size(), 16) << left.join(" ");
    for (const QString &file : left) {
      SCOPED_TRACE(file.toStdString());
      EXPECT_TRUE(ahead.Log.contains("Copied: \"" + file.mid(5).chopped(3) + "\"")) << ahead.Log;
      EXPECT_EQ(f.Tree.ReadFile("dest/" + file), f.Tree.ReadFile("dest2/" + file));
      EXPECT_EQ(Stamps(f.Dest()).filter(file), Stamps(f.Tree.Path("dest2")).filter(file));
    }
  }
}

// Runs f's task, changes every file of entries, runs it again and stops
// that run at its first copy: it must have replaced exactly the old copies
// its log names as copied.
void StopReRunEarly(TRunFixture &f, const std::vector<std::pair<QString, QByteArray>> &entries) {
  PlainCopies(f, 3);
  const QString src = f.Tree.Path("s/Docs");
  const TUnixTime old{1600000000, 0}, later{1700000000, 0};
  for (const auto &[name, data] : entries)
    ASSERT_EQ(SetPathTimes(src + '/' + name, nullptr, &old, true), 0);
  ASSERT_EQ(f.Run().ExitCode, TExitCode::Ok);
  for (const auto &[name, data] : entries) {
    f.Tree.WriteFile("s/Docs/" + name, "changed " + data);
    ASSERT_EQ(SetPathTimes(src + '/' + name, nullptr, &later, true), 0);
  }
  TBackupRun *running = nullptr;
  bool done = false;
  f.Host.OnProgressInfo = [&](const QString &name) {
    if (name.contains(u'/') || !running || std::exchange(done, true))
      return;
    Parts(*running).Progress.Request(prCancel);
  };
  const TJobResult stopped = f.Run(iaQuiet, [&](TBackupRun &run) { running = &run; });
  EXPECT_TRUE(done);
  EXPECT_EQ(stopped.ExitCode, TExitCode::Aborted) << stopped.Log;
  EXPECT_EQ(FilesBelow(f.Dest()).size(), entries.size()) << FilesBelow(f.Dest()).join(' ');
  int replaced = 0;
  for (const auto &[name, data] : entries) {
    SCOPED_TRACE(name.toStdString());
    const bool logged = stopped.Log.contains("Copied: \"" + name + "\"");
    EXPECT_EQ(f.Tree.ReadFile("dest/Docs/" + name), logged ? "changed " + data : data);
    replaced += logged;
  }
  EXPECT_LT(replaced, int(entries.size())) << stopped.Log;
}

TEST(RunFolder, AStoppedReRunReplacesOnlyTheOldCopiesItLogsAsCopied) {
  // Changed files of folders that hold their old copies are copied ahead
  // of the walk, those of its own folder and of the folders it comes to
  // next; a run stopped early must have replaced exactly the old copies its
  // log names as copied, each whole, and left nothing staged.
  for (const bool spread : {false, true}) {
    SCOPED_TRACE(spread ? "one file in each of 40 folders" : "40 files in one folder");
    TRunFixture f;
    std::vector<std::pair<QString, QByteArray>> entries;
    for (int i = 0; i < 40; ++i)
      entries.push_back({QString(spread ? "d%1/f.txt" : "f%1.txt").arg(i, 2, 10, QChar('0')),
                         TestData(200 + i, quint32(i))});
    f.AddSource("s/Docs", entries);
    StopReRunEarly(f, entries);
  }
}

TEST(RunFolder, ZipEntriesCodedAheadGiveTheArchiveAndLogOfOneFileAtATime) {
  // Helpers deflate the walk's next files side by side, on across the
  // folders of the tree; the writer takes them in the walk's order. Whatever
  // their number, and wherever the folder rules make the plan guess wrong,
  // the archive must hold the bytes of a run that codes each file in its
  // turn, and the log and counts must be the same.
  QByteArray noise(300000, Qt::Uninitialized);
  quint32 x = 12345;
  for (char &c : noise) {
    x = x * 1664525u + 1013904223u;
    c = char(x >> 24);
  }
  struct TCase {
    const char *Name;
    int Mode;
    bool Deep;        // folders below folders, a few files each
    QString Listed;   // a folder of the entry's list ("" none)
    bool IncludeDirs; // the list holds the folders to back up
    int MinEntries;
  };
  const TCase cases[] = {
      {"one archive, flat", 4, false, "", false, 65},
      {"one archive, deep, a folder left out", 4, true, "a/x", false, 60},
      {"archive per folder, deep, only a listed tree", 5, true, "b", true, 10},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TRunFixture f;
    std::vector<std::pair<QString, QByteArray>> entries;
    for (int i = 0; i < 60; ++i) {
      const QString folder = QString("abc").at(i % 3);
      const QString deep =
          c.Deep ? QString("/%1/%2").arg(QString("xyz").at(i / 3 % 3)).arg(i / 9 % 2) : QString();
      entries.push_back({QString("%1%2/f%3.txt").arg(folder, deep).arg(i, 3, 10, QChar('0')),
                         TestData(i * 997 % 40000, quint32(i))});
    }
    entries.push_back({"b/empty.txt", ""});
    entries.push_back({"b/tiny.txt", "x"});
    entries.push_back({"b/noise.jpg", noise});                // incompressible
    entries.push_back({"c/large.dat", TestData(9 << 20, 5)}); // above the staging limit
    entries.push_back({"c/stored.zip", TestData(70000, 8)});  // not compressed
    TExtensionList &e = f.AddSource("s/Docs", entries);
    if (!c.Listed.isEmpty()) {
      e.SubDirList.Add(f.Tree.Path("s/Docs/" + c.Listed));
      e.IncludeDirs = c.IncludeDirs;
    }
    TTaskSettings &s = PlainCopies(f, c.Mode);
    s.Compress = true;
    s.AktNoComp = QStringList{"ZIP"};
    s.ZipName = c.Mode == 4 ? "Run" : RootDirZipCaption() + "-x";
    const QString name = c.Mode == 4 ? "/Run.zip" : "/Docs-x.zip";
    const auto normalised = NormalisedLog;
    const auto run = [&](int threads) {
      s.Destination = f.Tree.MakeDir(QString("dest%1").arg(threads + 1));
      const TJobResult r =
          f.Run(iaQuiet, [threads](TBackupRun &run) { Parts(run).Zip.AheadThreads = threads; });
      EXPECT_EQ(r.ExitCode, TExitCode::Ok) << r.Log;
      QFile zip(s.Destination + name);
      EXPECT_TRUE(zip.open(QIODevice::ReadOnly)) << r.Log;
      return std::make_pair(zip.readAll(), normalised(r.Log, s.Destination));
    };
    const auto [single, singleLog] = run(-1);
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      const auto [ahead, aheadLog] = run(threads);
      EXPECT_EQ(aheadLog, singleLog);
      ASSERT_EQ(ahead.size(), single.size());
      EXPECT_TRUE(ahead == single) << "the archives differ";
    }
    const QString zip = s.Destination + name;
    const QStringList listed = ZipEntries(zip);
    EXPECT_GE(listed.size(), c.MinEntries) << listed.join(" ");
    if (!c.Listed.isEmpty()) {
      EXPECT_EQ(listed.filter(c.Listed + "/").isEmpty(), !c.IncludeDirs) << listed.join(" ");
    }
    EXPECT_EQ(RunTool("unzip", {"-tq", zip}).ExitCode, 0);
    EXPECT_EQ(RunTool("7z", {"t", zip}).ExitCode, 0);
  }
}

TEST(RunFolder, ReRunsWithListingsReadAheadGiveWhatOneWorkerAtATimeGives) {
  // A run reads the destination folders ahead and leaves the sources'
  // archive states to the copies unless its log shows them; a run with the
  // test's workers does neither. Here the first also looks at the entries
  // of every folder of more than eight with three threads, the other with
  // one. Both must give the same files, archive states, modes, log lines
  // and counts, first and after changes (among them one file in each of
  // many folders, whose copies run ahead of the walk from the folders
  // before).
  const auto looks = qScopeGuard([] { SetParallelListingLooks(0, -1); });
  for (const int logMode : {2, 3}) {
    SCOPED_TRACE(logMode);
    TRunFixture f;
    std::vector<std::pair<QString, QByteArray>> entries;
    for (int i = 0; i < 40; ++i)
      entries.push_back({QString("%1/f%2.txt").arg(QString("ab").at(i % 2)).arg(i),
                         TestData(i * 131 % 3000, quint32(i))});
    entries.push_back({"a/deep/er/last.txt", "x"});
    QStringList folders{"", "/a", "/b", "/a/deep", "/a/deep/er", "/m"};
    for (int k = 0; k < 12; ++k) {
      folders << QString("/m/%1").arg(k, 2, 10, QChar('0'));
      for (int i = 0; i < 3; ++i)
        entries.push_back({QString("m/%1/g%2.txt").arg(k, 2, 10, QChar('0')).arg(i),
                           TestData(300 + k * 7 + i, quint32(k * 3 + i))});
    }
    TExtensionList &entry = f.AddSource("s/Docs", entries);
    PlainCopies(f, 3);
    f.Model.Settings.TaskProtMode = logMode;
    const QString src = f.Tree.Path("s/Docs");
    // Times in the past (a time to come is set as now).
    const TUnixTime old{1600000000, 0}, later{1700000000, 0};
    for (const auto &[name, data] : entries)
      ASSERT_EQ(SetPathTimes(src + '/' + name, nullptr, &old, true), 0);
    // Source folders read by the first run must not get a new access time
    // then (the second run would copy another one): an access time after
    // their last change is left as it is by reading.
    const TUnixTime unread{::time(nullptr) + 3600, 0};
    for (const QString &dir : folders)
      ASSERT_EQ(SetPathTimes(src + dir, &unread, &old, true), 0);
    // Sources whose archive bit was reset: their copies keep that state.
    for (const QString name : {"a/f0.txt", "b/f1.txt", "a/f10.txt"})
      ASSERT_EQ(ClearArchiveBit(src + '/' + name, true), 0);
    const QString dest2 = f.Tree.Path("dest2");
    const auto both = [&](const char *what) {
      SCOPED_TRACE(what);
      f.Model.Settings.Destination = f.Dest();
      SetParallelListingLooks(8, 2);
      // The copy's folder last changed seconds ago, as a re-run finds it.
      const bool rerun = std::string_view(what) != "first run";
      if (rerun) {
        ASSERT_EQ(SetPathTimes(f.Dest() + "/Docs", nullptr, &old, true), 0);
      }
      const size_t served = TEarlyListing::Served();
      const TJobResult fast = f.Run();
      ASSERT_EQ(fast.ExitCode, TExitCode::Ok) << fast.Log;
      // A re-run's first destination folder was read beside the scan.
      if (rerun) {
        EXPECT_EQ(TEarlyListing::Served(), served + 1);
      }
      SetParallelListingLooks(size_t(-1), 0);
      f.Model.Settings.Destination = dest2;
      const TJobResult single = f.Run(iaQuiet, [](TBackupRun &run) {
        Parts(run).Walk.SetCopyWorkerFactory([](const QString &source, const QString &dest,
                                                TEncryption *enc, TCopyOptions options,
                                                int bufferSize, TThreadPriority) {
          return std::make_unique<TWinCopyThread>(source, dest, enc, options, bufferSize);
        });
      });
      ASSERT_EQ(single.ExitCode, TExitCode::Ok) << single.Log;
      QString a = fast.Log, b = single.Log;
      a.replace(f.Dest(), "<dest>");
      b.replace(dest2, "<dest>");
      for (QString *log : {&a, &b}) {
        log->replace(QRegularExpression("\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?"), "<time>");
        log->replace(QRegularExpression("[0-9.,]+ [KMG]iB free of [0-9.,]+ [KMG]iB"), "<free>");
      }
      EXPECT_EQ(a, b);
      const QStringList files = FilesBelow(f.Dest());
      ASSERT_EQ(files, FilesBelow(dest2));
      // The folders too: a run that takes a folder's entry from its parent's
      // listing must give it the attributes, mode and times of the other.
      const auto dirsBelow = [](const QString &root) {
        QStringList dirs;
        for (QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();)
          dirs << MakeRelativePath(root, it.next());
        dirs.sort();
        return dirs;
      };
      const QStringList dirs = dirsBelow(f.Dest());
      ASSERT_EQ(dirs, dirsBelow(dest2));
      EXPECT_EQ(dirs.size(), folders.size()) << dirs.join(' ').toStdString();
      for (const QString &entry : files + dirs) {
        SCOPED_TRACE(entry.toStdString());
        const bool folder = dirs.contains(entry);
        const QString one = f.Dest() + '/' + entry, two = dest2 + '/' + entry;
        if (!folder) {
          EXPECT_EQ(f.Tree.ReadFile("dest/" + entry), f.Tree.ReadFile("dest2/" + entry));
        }
        EXPECT_EQ(IsArchiveBitSet(one, false), IsArchiveBitSet(two, false));
        struct stat x {
        }, y{};
        ASSERT_EQ(::stat(one.toUtf8().constData(), &x), 0);
        ASSERT_EQ(::stat(two.toUtf8().constData(), &y), 0);
        EXPECT_EQ(x.st_mode, y.st_mode);
        EXPECT_EQ(x.st_mtim.tv_sec, y.st_mtim.tv_sec);
        if (folder) {
          EXPECT_EQ(x.st_atim.tv_sec, y.st_atim.tv_sec);
        }
      }
    };
    both("first run");
    EXPECT_FALSE(IsArchiveBitSet(f.Dest() + "/Docs/a/f0.txt", false));
    // Changed, new and reset sources; copies made read-only at the
    // destination (their attributes are brought in line, or a changed one
    // replaced: the changed files' copies run ahead, and replace their old
    // copies only in the walk's turn).
    for (const QString &root : {f.Dest(), dest2})
      ASSERT_EQ(::chmod((root + "/Docs/b/f7.txt").toUtf8().constData(), 0444), 0);
    for (const QString name :
         {"a/f2.txt", "b/f3.txt", "b/f7.txt", "a/f8.txt", "a/deep/er/last.txt"}) {
      f.Tree.WriteFile("s/Docs/" + name, "changed " + name.toUtf8());
      ASSERT_EQ(SetPathTimes(src + '/' + name, nullptr, &later, true), 0);
    }
    for (int k = 0; k < 12; ++k) {
      const QString name = QString("m/%1/g%2.txt").arg(k, 2, 10, QChar('0')).arg(k % 3);
      f.Tree.WriteFile("s/Docs/" + name, "changed " + name.toUtf8());
      ASSERT_EQ(SetPathTimes(src + '/' + name, nullptr, &later, true), 0);
    }
    f.Tree.WriteFile("s/Docs/b/new.txt", "new");
    ASSERT_EQ(SetPathTimes(src + "/b/new.txt", nullptr, &later, true), 0);
    ASSERT_EQ(ClearArchiveBit(src + "/b/f5.txt", true), 0);
    // A source folder made read-only: its copy's folder is made so.
    ASSERT_EQ(::chmod((src + "/b").toUtf8().constData(), 0555), 0);
    for (const QString &root : {f.Dest(), dest2})
      for (const QString name : {"a/f4.txt", "a/f0.txt"})
        ASSERT_EQ(::chmod((root + "/Docs/" + name).toUtf8().constData(), 0444), 0);
    both("re-run");
    struct stat folder {};
    ASSERT_EQ(::stat((f.Dest() + "/Docs/b").toUtf8().constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & S_IWUSR, 0u);
    ASSERT_EQ(::chmod((src + "/b").toUtf8().constData(), 0755), 0);
    EXPECT_TRUE(IsArchiveBitSet(f.Dest() + "/Docs/a/f4.txt", false));
    EXPECT_FALSE(IsArchiveBitSet(f.Dest() + "/Docs/a/f0.txt", false));
    // A folder left out, with a folder below it that the helpers read
    // ahead by themselves and the walk never takes.
    entry.SubDirList.Add(src + "/a/deep");
    f.Tree.WriteFile("s/Docs/a/deep/er/last.txt", "changed again");
    both("a folder left out");
    EXPECT_EQ(f.Tree.ReadFile("dest/Docs/a/deep/er/last.txt"), "changed a/deep/er/last.txt");
  }
}

// A walk that keeps its source folders' file names bare (plain ASCII
// folders) and makes each name's text only as it needs it gives what a walk
// with every name's text gives: the same old copies found, the same files
// copied (the planner of changed files ahead of the walk looks them up by
// their bytes), the same log lines; in folders of plain ASCII names (some
// equal but for case), of one UTF-8 name and of one name with a byte that is
// not valid UTF-8 (those keep their texts), first, after changes and in a
// re-run that changes nothing but a source's mode. The same with the options
// whose rules the walk answers from a bare name's bytes (the type lists,
// packing by type or of every type, the comparison by size) and with a name
// filter (answered by the text); the lock file is left out.
TEST(RunFolder, BareSourceNamesFindAndCopyWhatTheirTextsDo) {
  const auto restore = qScopeGuard([] { TWalkListings::SetBareSourceNames(true); });
  struct TOptions {
    const char *Name;
    std::function<void(TTaskSettings &, TExtensionList &)> Set;
  };
  const TOptions options[] = {
      {"plain", [](TTaskSettings &, TExtensionList &) {}},
      {"only these types",
       [](TTaskSettings &, TExtensionList &e) {
         e.InclMode = buInclude;
         e.Include.Add("txt");
         e.Include.Add("<ohne>");
       }},
      {"all types except",
       [](TTaskSettings &, TExtensionList &e) {
         e.InclMode = buExclude;
         e.Exclude.Add("TXT");
       }},
      {"packed but for a type",
       [](TTaskSettings &s, TExtensionList &) {
         s.Compress = true;
         s.AktNoComp = {"Txt"};
       }},
      {"packed, every type", [](TTaskSettings &s, TExtensionList &) { s.Compress = true; }},
      {"compared by size", [](TTaskSettings &s, TExtensionList &) { s.CompareMode = 3; }},
      {"a name filter",
       [](TTaskSettings &, TExtensionList &e) {
         e.FFilter.SetMode(fmExclude);
         e.FFilter.SetFilter("f1*");
       }},
  };
  for (const auto &[optionName, setOptions] : options)
    for (const int logMode : {2, 3}) {
      SCOPED_TRACE(optionName);
      SCOPED_TRACE(logMode);
      const bool plain = std::string_view(optionName) == "plain";
      TRunFixture f;
      std::vector<std::pair<QString, QByteArray>> entries{
          {"ascii/a.txt", "a"},     {"ascii/A.txt", "AA"},       {"ascii/B", "bbb"},
          {"ascii/b", "b"},         {"ascii/.hidden", "h"},      {"ascii/x.kbtmp", "t"},
          {"utf8/\u00e9.txt", "e"}, {"utf8/plain.txt", "plain"}, {"bad/plain.txt", "plain"},
          {"top.txt", "top"},       {"many/sub/s.txt", "s"}};
      for (int i = 0; i < 30; ++i)
        entries.push_back({QString("many/f%1.txt").arg(i, 2, 10, QChar('0')),
                           TestData(100 + i * 37, quint32(i))});
      setOptions(PlainCopies(f, 3), f.AddSource("s/Docs", entries));
      f.Model.Settings.TaskProtMode = logMode;
      const QString src = f.Tree.Path("s/Docs");
      const QByteArray bad = QFile::encodeName(src) + "/bad/x\xff.txt";
      const QByteArray lock = QFile::encodeName(src) + "/ascii/KelBackup.LOCK";
      const auto write = [](const QByteArray &path, const QByteArray &data) {
        const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path.constData();
        ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
        ::close(fd);
      };
      write(bad, "invalid");
      write(lock, "lock");
      const TUnixTime old{1600000000, 0}, later{1700000000, 0};
      const auto setTime = [&](const QByteArray &path, const TUnixTime &t) {
        const timespec times[2] = {{t.Sec, 0}, {t.Sec, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
      };
      for (const auto &[name, data] : entries)
        setTime(QFile::encodeName(src + '/' + name), old);
      setTime(bad, old);
      // (Folders' access times after their changes: reading them sets none.)
      const TUnixTime unread{::time(nullptr) + 3600, 0};
      const QStringList dirs{"", "/ascii", "/utf8", "/bad", "/many", "/many/sub"};
      for (const QString &dir : dirs)
        ASSERT_EQ(SetPathTimes(src + dir, &unread, &old, true), 0);
      // Every entry below Root by its bytes: kind, size, contents and time.
      const auto below = [](const QString &root) {
        std::vector<std::string> list;
        for (const auto &e : std::filesystem::recursive_directory_iterator(
                 std::filesystem::path(QFile::encodeName(root).toStdString()))) {
          struct stat st {};
          EXPECT_EQ(::lstat(e.path().c_str(), &st), 0);
          std::string line = e.path().lexically_relative(QFile::encodeName(root).toStdString());
          line += ' ' + std::to_string(st.st_mode) + ' ' + std::to_string(st.st_mtim.tv_sec);
          if (S_ISREG(st.st_mode)) {
            std::ifstream in(e.path(), std::ios::binary);
            line += ' ' + std::string(std::istreambuf_iterator<char>(in), {});
          }
          list.push_back(std::move(line));
        }
        std::sort(list.begin(), list.end());
        return list;
      };
      const QString destText = f.Tree.Path("text");
      const auto both = [&](const char *what, int copied) {
        SCOPED_TRACE(what);
        f.Model.Settings.Destination = f.Dest();
        TWalkListings::SetBareSourceNames(true);
        const TJobResult bare = f.Run();
        f.Model.Settings.Destination = destText;
        TWalkListings::SetBareSourceNames(false);
        const TJobResult text = f.Run();
        ASSERT_EQ(text.ExitCode, TExitCode::Ok) << text.Log;
        ASSERT_EQ(bare.ExitCode, TExitCode::Ok) << bare.Log;
        EXPECT_EQ(NormalisedLog(bare.Log, f.Dest()), NormalisedLog(text.Log, destText));
        const auto files = below(f.Dest());
        EXPECT_EQ(files, below(destText));
        for (const std::string &file : files)
          EXPECT_EQ(file.find("LOCK"), std::string::npos) << file;
        // (Each copy's line in the verbose log.)
        if (logMode == 3 && plain) {
          EXPECT_EQ(text.Log.count("Copying of \""), copied) << text.Log;
        }
        if (plain) {
          EXPECT_EQ(files.size(), entries.size() + 1 + size_t(dirs.size())) << "files and folders";
        } else {
          EXPECT_GT(files.size(), 6u) << "files and folders";
        }
      };
      both("first run", int(entries.size()) + 1);
      // Changed and new files in every kind of folder, one of a pair equal but
      // for case, and many of a large folder planned ahead of the walk (by
      // their bare names, while the walk goes through the folder below it).
      for (const QString name :
           {"ascii/A.txt", "ascii/b", "utf8/\u00e9.txt", "bad/plain.txt", "many/f03.txt",
            "many/f17.txt", "many/f29.txt", "many/sub/s.txt"}) {
        f.Tree.WriteFile("s/Docs/" + name, "changed " + name.toUtf8());
        setTime(QFile::encodeName(src + '/' + name), later);
      }
      write(bad, "changed invalid");
      setTime(bad, later);
      for (const QString name : {"ascii/C.txt", "utf8/new.txt", "many/f99.txt"}) {
        f.Tree.WriteFile("s/Docs/" + name, "new");
        setTime(QFile::encodeName(src + '/' + name), later);
        entries.push_back({name, "new"});
      }
      for (const QString &dir : dirs)
        ASSERT_EQ(SetPathTimes(src + dir, &unread, &old, true), 0);
      both("changed", 12);
      // A source's mode alone changed: its copies take it.
      ASSERT_EQ(::chmod((src + "/many/f05.txt").toUtf8().constData(), 0600), 0);
      ASSERT_EQ(SetPathTimes(src + "/many", &unread, &old, true), 0);
      both("no change", 0);
    }
}

TEST(RunFolder, APlannersCursorRefusedRoomAsksAgainOnlyOnceAListingWasLetGo) {
  // The cursor of the copies planned ahead goes through the folders after
  // the walk's; the walk's listings keep at most so many for it and refuse
  // the next one. The walk asks the cursor at each of its files: it must not
  // ask for that listing again until one was let go of, and then go on.
  TRunFixture f;
  TExtensionList &entry = f.AddSource("s", {{"x.txt", "x"}});
  const auto named = [](const QString &name, TFileKind kind) {
    TFindData d;
    d.Name = name;
    d.Kind = kind;
    return d;
  };
  size_t ordinals = 0, asked = 0, kept = 0, letGo = 0;
  const size_t room = 2;
  TCopyPlanAhead cursor(
      entry, "/r/", ordinals,
      [&](const QString &dir, bool keep, const TFolderRef &,
          std::shared_ptr<TFolderListing> &listing) {
        if (keep) {
          ++asked;
          if (kept == room)
            return -1;
          ++kept;
        }
        listing = std::make_shared<TFolderListing>();
        if (dir == "/r/")
          for (const char *sub : {"a", "b", "c", "d"})
            listing->Dirs.push_back(named(sub, fkDirectory));
        else
          listing->Files.push_back(named("f.txt", fkRegular));
        return 1;
      },
      [&] { return letGo; });
  size_t base = 0, next = 0;
  EXPECT_FALSE(cursor.Follow("/r/a/", true, base, next)); // the walk at a's files
  ASSERT_NE(cursor.At(0), nullptr);
  EXPECT_EQ(cursor.At(0)->Dir, "/r/b/");
  ASSERT_NE(cursor.At(1), nullptr);
  EXPECT_EQ(cursor.At(1)->Dir, "/r/c/");
  for (int file = 0; file < 10; ++file)
    EXPECT_EQ(cursor.At(2), nullptr);
  EXPECT_EQ(asked, 3u);
  // The walk takes b's listing: room for d.
  --kept;
  ++letGo;
  ASSERT_NE(cursor.At(2), nullptr);
  EXPECT_EQ(cursor.At(2)->Dir, "/r/d/");
  EXPECT_EQ(asked, 4u);
  EXPECT_EQ(cursor.At(3), nullptr); // the tree's end
  // The folders the walk comes to leave the cursor, counted: a planner that
  // numbers them from their first counts where it left off.
  EXPECT_EQ(cursor.Passed(), 0u);
  ASSERT_TRUE(cursor.Follow("/r/c/", true, base, next)); // b passed by, c the walk's
  EXPECT_EQ(cursor.Passed(), 2u);
  ASSERT_NE(cursor.At(0), nullptr);
  EXPECT_EQ(cursor.At(0)->Dir, "/r/d/");
  EXPECT_FALSE(cursor.Follow("/r/", true, base, next)); // the root's files: d passed by
  EXPECT_EQ(cursor.Passed(), 3u);
  EXPECT_EQ(cursor.At(0), nullptr);
}

TEST(RunFolder, AFirstDestinationFolderChangedAfterItWasReadEarlyIsListedAgain) {
  // The walk's first destination folder is read beside the scan. Replaced
  // at its place by another folder, or with an entry taken from it after
  // that read, it is judged by what it holds when the walk comes to it: the
  // missing copies are made again. A folder changed a moment before the
  // read (where a coarse clock would not show a change after it) is not
  // read early at all.
  const auto hook = qScopeGuard([] { TEarlyListing::SetReadHook({}); });
  enum { Replace, Delete, Fresh };
  for (const int change : {Replace, Delete, Fresh}) {
    SCOPED_TRACE(change == Replace  ? "replaced"
                 : change == Delete ? "a copy deleted"
                                    : "changed a moment before");
    const bool replace = change == Replace;
    TRunFixture f;
    std::vector<std::pair<QString, QByteArray>> entries;
    for (int i = 0; i < 6; ++i)
      entries.push_back({QString("f%1.txt").arg(i), TestData(100 + i, quint32(i))});
    f.AddSource("s/Docs", entries);
    PlainCopies(f, 3);
    ASSERT_EQ(f.Run().ExitCode, TExitCode::Ok);
    const QString copy = f.Dest() + "/Docs";
    // An old time on the folder: what is changed in it now shows.
    const TUnixTime old{1600000000, 0};
    if (change == Fresh) {
      ASSERT_TRUE(QFile::remove(copy + "/f3.txt"));
    } else {
      ASSERT_EQ(SetPathTimes(copy, nullptr, &old, true), 0);
    }
    // The other folder takes the copy's place at once: the run's own look
    // at its destination never finds the place empty.
    ASSERT_TRUE(QDir().mkdir(copy + ".other"));
    TEarlyListing::SetReadHook([&] {
      if (change == Fresh) {
        ADD_FAILURE() << "a folder changed a moment ago was read early";
      } else if (replace) {
        ASSERT_EQ(::renameat2(AT_FDCWD, (copy + ".other").toUtf8().constData(), AT_FDCWD,
                              copy.toUtf8().constData(), RENAME_EXCHANGE),
                  0);
      } else {
        ASSERT_TRUE(QFile::remove(copy + "/f3.txt"));
      }
    });
    const size_t served = TEarlyListing::Served();
    const TJobResult r = f.Run();
    TEarlyListing::SetReadHook({});
    ASSERT_EQ(r.ExitCode, TExitCode::Ok) << r.Log;
    EXPECT_EQ(TEarlyListing::Served(), served);
    ASSERT_EQ(size_t(FilesBelow(copy).size()), entries.size()) << r.Log;
    for (const auto &[name, data] : entries)
      EXPECT_EQ(f.Tree.ReadFile("dest/Docs/" + name), data) << name.toStdString();
  }
}

TEST(RunFolder, ReRunsSetOnlyTheFolderTimesThatDiffer) {
  // A destination folder whose times are its source folder's is left as it
  // is (its status change time shows it); one whose times differ gets them
  // again, the access time only where the task sets all times. Reading the
  // destination ahead must not change its access time meanwhile.
  struct TCase {
    const char *Name;
    bool AllTimes, TouchAccess, TouchWrite, ExpectSet;
  };
  for (const TCase c : {TCase{"unchanged", true, false, false, false},
                        TCase{"access time changed", true, true, false, true},
                        TCase{"write time changed", true, false, true, true},
                        TCase{"write times only, access time changed", false, true, false, false},
                        TCase{"write times only, write time changed", false, false, true, true}}) {
    SCOPED_TRACE(c.Name);
    TRunFixture f;
    f.AddSource("s/Docs", {{"a/f.txt", "x"}, {"a/b/g.txt", "y"}});
    TTaskSettings &s = PlainCopies(f, 3);
    s.CreationTime = c.AllTimes;
    // An access time after the folder's status change, as reading leaves it
    // (an earlier one is moved on by the first read).
    const TUnixTime access{::time(nullptr) + 3600, 123400}, write{1600000000, 567800};
    for (const QString dir : {"s/Docs/a/b", "s/Docs/a"})
      ASSERT_EQ(SetPathTimes(f.Tree.Path(dir), &access, &write, true), 0);
    const TJobResult first = f.Run();
    ASSERT_EQ(first.ExitCode, TExitCode::Ok) << first.Log;
    const QByteArray dest = (f.Dest() + "/Docs/a").toUtf8();
    const TUnixTime other{1500000000, 0};
    if (c.TouchAccess || c.TouchWrite) {
      ASSERT_EQ(SetPathTimes(f.Dest() + "/Docs/a", c.TouchAccess ? &other : nullptr,
                             c.TouchWrite ? &other : nullptr, true),
                0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(dest.constData(), &before), 0);
    const TJobResult again = f.Run();
    ASSERT_EQ(again.ExitCode, TExitCode::Ok) << again.Log;
    struct stat after {};
    ASSERT_EQ(::stat(dest.constData(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, write.Sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, write.Nsec);
    // Without all times the access time is the run's to leave as it found it.
    const TUnixTime wantAccess =
        c.AllTimes ? access : TUnixTime{before.st_atim.tv_sec, before.st_atim.tv_nsec};
    EXPECT_EQ(after.st_atim.tv_sec, wantAccess.Sec);
    EXPECT_EQ(after.st_atim.tv_nsec, wantAccess.Nsec);
    const bool set = after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
                     after.st_ctim.tv_nsec != before.st_ctim.tv_nsec;
    EXPECT_EQ(set, c.ExpectSet);
  }
}

TEST(RunFolder, NamesAtTheDestinationFollowTheCaseChangeAndReplacement) {
  TRunFixture f;
  f.AddSource("x/Docs", {{"Sub/Read Me.TXT", "r"}, {"Sub/a:b*c.txt", "s"}});
  TTaskSettings &s = PlainCopies(f, 3);
  s.FnMode = tcLower;
  s.ReplMode = cpSimple;
  const TJobResult r = f.Run();
  EXPECT_EQ(r.ExitCode, TExitCode::Ok) << r.Log;
  EXPECT_EQ(FilesBelow(f.Dest()), QStringList({"docs/sub/a~b~c.txt", "docs/sub/read me.txt"}));
  // The next run finds them up to date under their changed names.
  const TJobResult again = f.Run();
  EXPECT_TRUE(again.Log.contains("0 of 2 files copied") || again.Log.contains("No files copied"))
      << again.Log;
}

TEST(RunFolder, ModesSixAndSevenMakeAnArchivePerFolder) {
  for (const int mode : {6, 7}) {
    SCOPED_TRACE(mode);
    TRunFixture f;
    const TExtensionList &e = f.AddSource(
        "s/Docs",
        {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}, {"sub/c.txt", "gamma"}, {"none/", ""}});
    f.Model.Settings.Destination = f.Dest();
    f.Model.Settings.DestMode = TDestMode(mode);
    f.Model.Settings.ZipName = "Folder";
    f.Model.Settings.Verify = true;
    f.Model.Settings.SourceDelete = true;
    f.Model.Settings.DelSourceDelDir = 1;
    qputenv("XDG_DATA_HOME", f.Tree.MakeDir("share").toUtf8());
    const TJobResult r = f.Run();
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(r.ExitCode, TExitCode::Ok) << r.Log;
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

TEST(RunFolder, ArchiveBitsOfZippedFilesAreResetOnlyOnceTheArchiveIsInPlace) {
  TRunFixture f;
  const TExtensionList &e =
      f.AddSource("s/Z", {{"a.txt", "alpha"}, {"b.bin", TestData(300000, 4)}});
  f.Model.Settings.Destination = f.Dest();
  f.Model.Settings.DestMode = dsmZipOrg;
  f.Model.Settings.ZipName = "Folder";
  f.Model.Settings.ResArchiv = true;
  f.Model.Settings.Compress = false;
  const QString source = f.Tree.Path("s/Z/a.txt");
  if (ClearArchiveBit(source, true) != 0)
    GTEST_SKIP() << "no user extended attributes here";
  (void)SetArchiveBit(source, true);
  // The destination fills up while b.bin is added: a.txt is in the archive,
  // but the archive never reaches its place.
  TJobResult r;
  {
    TScopedMount small(f.Dest(), "tmpfs", "size=128k");
    if (!small.Ok())
      GTEST_SKIP() << "mounting a small file system needs root";
    r = f.Run();
  }
  EXPECT_EQ(r.ExitCode, TExitCode::Errors) << r.Log;
  EXPECT_TRUE(r.Log.contains("Canceled because of full destination volume")) << r.Log;
  EXPECT_TRUE(IsArchiveBitSet(source, true));
  const QString archive = JoinPath(f.Dest(), RemoveDrive(e.SPath)) + "/Folder.zip";
  EXPECT_FALSE(QFile::exists(archive));
  r = f.Run();
  EXPECT_EQ(r.ExitCode, TExitCode::Ok) << r.Log;
  EXPECT_EQ(ZipEntries(archive), QStringList({"a.txt", "b.bin"}));
  EXPECT_FALSE(IsArchiveBitSet(source, true));
}

TEST(RunFolder, AnArchiveThatCannotBeMadeIsAnError) {
  TRunFixture f;
  const TExtensionList &e = f.AddSource("s/Z", {{"a.txt", "alpha"}});
  f.Model.Settings.Destination = f.Dest();
  f.Model.Settings.DestMode = dsmZipOrg;
  f.Model.Settings.ZipName = "Folder";
  // A folder in the way of the archive's name.
  ASSERT_TRUE(QDir().mkpath(JoinPath(f.Dest(), RemoveDrive(e.SPath)) + "/Folder.zip"));
  const TJobResult r = f.Run();
  EXPECT_EQ(r.ExitCode, TExitCode::Errors) << r.Log;
}

TEST(RunFolder, ModesFourAndFiveAddTheWalkedFilesToTheRunsArchives) {
  for (const int mode : {4, 5}) {
    SCOPED_TRACE(mode);
    TRunFixture f;
    // A copy: the next AddSource may move the folder list's entries.
    const QString aPath = f.AddSource("s/A", {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}}).SPath;
    f.AddSource("s/B", {{"c.txt", "gamma"}});
    f.Model.Settings.Destination = f.Dest();
    f.Model.Settings.DestMode = TDestMode(mode);
    f.Model.Settings.ZipName = "Run-x";
    f.Model.Settings.SourceDelete = true;
    qputenv("XDG_DATA_HOME", f.Tree.MakeDir("share").toUtf8());
    const TJobResult r = f.Run();
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(r.ExitCode, TExitCode::Ok) << r.Log;
    const QString below = RemoveDrive(aPath);
    if (mode == 4) {
      const QStringList entries = ZipEntries(f.Tree.Path("dest/Run-x.zip"));
      EXPECT_TRUE(entries.contains(below + "/a.txt")) << entries.join(" ");
      EXPECT_TRUE(entries.contains(below + "/sub/b.txt"));
      EXPECT_TRUE(entries.contains(RemoveDrive(f.Tree.Path("s/B")) + "/c.txt"));
    } else {
      EXPECT_EQ(ZipEntries(f.Tree.Path("dest/A-x.zip")),
                QStringList({"a.txt", "sub/", "sub/b.txt"}));
      EXPECT_EQ(ZipEntries(f.Tree.Path("dest/B-x.zip")), QStringList({"c.txt"}));
    }
    // Deleted only once their archive was in place.
    EXPECT_FALSE(f.Tree.Exists("s/A/a.txt"));
    EXPECT_FALSE(f.Tree.Exists("s/B/c.txt"));
  }
}

TEST(RunFolder, ClearingSparesOverlappingFoldersAndAnUnavailableOneIsAnError) {
  TRunFixture f;
  f.AddSource("data", {{"a.txt", "a"}});
  f.AddSource("data/inner", {{"b.txt", "b"}});
  f.AddSource("gone");
  QDir(f.Tree.Path("gone")).removeRecursively();
  TTaskSettings &s = PlainCopies(f, 3);
  s.ClearDest = true;
  s.SkipDir = true;
  f.Tree.WriteFile("dest/data/old.txt", "from an earlier run");
  f.Tree.WriteFile("dest/inner/kept.txt", "not cleared");
  const TJobResult r = f.Run(iaErrorPrompt);
  EXPECT_EQ(r.ExitCode, TExitCode::SourceNotFound) << r.Log;
  EXPECT_FALSE(f.Tree.Exists("dest/data/old.txt"));
  EXPECT_TRUE(f.Tree.Exists("dest/inner/kept.txt"));
  EXPECT_TRUE(f.Tree.Exists("dest/inner/b.txt"));
  EXPECT_TRUE(r.Log.contains("Overlapping directory was not deleted"));
  EXPECT_TRUE(r.Log.contains("Contents of directory was deleted"));
  EXPECT_TRUE(r.Log.contains("not found!"));
  // SkipUnavailDir: counted and logged, but no box.
  EXPECT_TRUE(f.Ui.Lines.filter("not found").isEmpty()) << f.Ui.Lines.join("\n");

  // The other order: a later source that holds an earlier one (leaving it
  // out) is not emptied either, so the earlier one's copies stay.
  TRunFixture g;
  g.AddSource("data/inner", {{"b.txt", "b"}});
  TExtensionList &outer = g.AddSource("data", {{"a.txt", "a"}});
  outer.SubDirList.Add(g.Tree.Path("data/inner"));
  PlainCopies(g, 0).ClearDest = true;
  const TJobResult r2 = g.Run(iaQuiet);
  EXPECT_EQ(FilesBelow(g.Dest()).filter(QRegularExpression("/b\\.txt$")).size(), 1)
      << FilesBelow(g.Dest()).join(" ").toStdString() << r2.Log;
  EXPECT_TRUE(r2.Log.contains("Overlapping directory was not deleted")) << r2.Log;
}

TEST(RunFolder, ADifferentialStepClearsOnlyAfterTheDayOfTheLastFullBackup) {
  TRunFixture f;
  f.AddSource("src");
  TBackupRun &run = f.StepRun();
  f.Model.Settings.UseArchiv = true;
  Parts(run).SetBaseDir(f.Dest());
  Parts(run).Decisions.StartTime = QDateTime(QDate(2024, 5, 10), QTime(9, 0));
  const double day = DaysFromDateTime(QDateTime(QDate(2024, 5, 10), QTime(0, 0)));
  struct {
    double Marker;
    bool Cleared;
  } const cases[] = {{day + 0.3, false}, {day - 0.5, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Cleared);
    f.Tree.WriteFile("dest/x/old.txt", "old");
    Parts(run).Decisions.MarkerTime = c.Marker;
    Parts(run).Folders.ClearDestFolder(0, f.Tree.Path("dest/x"), 1);
    EXPECT_EQ(f.Tree.Exists("dest/x/old.txt"), !c.Cleared);
  }
}

TEST(RunFolder, SynchronisationAfterTheCopyRemovesWhatTheSourceNoLongerHas) {
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before);
    TRunFixture f;
    f.AddSource("s/Sync", {{"keep.txt", "k"}});
    TTaskSettings &s = PlainCopies(f, 3);
    s.SyncMode = syAllFiles;
    s.SyncBefore = before;
    f.Tree.WriteFile("dest/Sync/gone.txt", "no longer in the source");
    const TJobResult r = f.Run();
    EXPECT_EQ(r.ExitCode, TExitCode::Ok) << r.Log;
    EXPECT_EQ(FilesBelow(f.Dest() + "/Sync"), QStringList({"keep.txt"}));
    EXPECT_TRUE(r.Log.contains("  ->  Synchronize: ")) << r.Log;
    EXPECT_TRUE(r.Log.contains("1 file deleted"));
  }
}

TEST(RunFolder, EmptyFoldersLeaveNothingBehindButTheDestination) {
  TRunFixture f;
  f.AddSource("src/a/b/Empty", {{"inner/", ""}});
  f.Model.Settings.Destination = f.Dest();
  f.Model.Settings.DestMode = dsmOrigin;
  f.Model.Settings.DelDir = true;
  const TJobResult r = f.Run();
  EXPECT_EQ(r.ExitCode, TExitCode::Ok) << r.Log;
  EXPECT_TRUE(QDir(f.Dest()).exists());
  EXPECT_TRUE(QDir(f.Dest())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                  .filter(QRegularExpression("^[^$]"))
                  .isEmpty())
      << QDir(f.Dest()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(" ");
}

TEST(RunFolder, SourcesGoOnlyAfterTheirVerifiedCopyAndNeverAfterACancel) {
  TRunFixture f;
  f.AddSource("src/one", {{"good.txt", "good"}, {"bad.txt", "bad"}});
  f.AddSource("src/two", {{"later.txt", "later"}});
  TTaskSettings &s = PlainCopies(f, f.Model.Settings.DestMode);
  s.Verify = true;
  s.SourceDelete = true;
  qputenv("XDG_DATA_HOME", f.Tree.MakeDir("share").toUtf8());
  TBackupRun *running = nullptr;
  // The user cancels when the second folder starts.
  f.Host.OnProgressInfo = [&](const QString &name) {
    if (name.endsWith("src/two") && running)
      Parts(*running).Progress.Request(prCancel);
  };
  const TJobResult r = f.Run(iaQuiet, [&](TBackupRun &run) {
    running = &run;
    Parts(run).Walk.SetCopyWorkerFactory([](const QString &src, const QString &dest,
                                            TEncryption *enc, TCopyOptions options, int size,
                                            TThreadPriority) -> std::unique_ptr<TCopyThread> {
      // bad.txt cannot be copied: a folder has taken its name.
      if (src.endsWith("bad.txt")) {
        QFile::remove(src);
        QDir().mkdir(src);
      }
      return std::make_unique<TWinCopyThread>(src, dest, enc, options, size);
    });
  });
  qunsetenv("XDG_DATA_HOME");
  EXPECT_EQ(r.ExitCode, TExitCode::Aborted) << r.Log;
  EXPECT_FALSE(f.Tree.Exists("src/one/good.txt"));
  EXPECT_TRUE(f.Tree.Exists("dest" + f.Tree.Path("src/one/good.txt")));
  EXPECT_TRUE(QFileInfo(f.Tree.Path("src/one/bad.txt")).isDir());
  EXPECT_TRUE(f.Tree.Exists("src/two/later.txt"));
  EXPECT_FALSE(f.Tree.Exists("dest" + f.Tree.Path("src/two/later.txt")));
  EXPECT_TRUE(r.Log.contains("Source deleted")) << r.Log;
}

// A destination folder moved away while the run copies into it: the copies
// that follow do not go after the moved folder, and the copies made into the
// moved one are an error that counts and names them, never an "OK"; copies
// that reached the place (a folder made there again) are neither counted nor
// named. The move comes between two copies of the folder (the test's worker
// factory runs one copy at a time).
TEST(RunFolder, AFolderMovedAwayDuringItsCopiesIsAnErrorNamingTheCopiesItTook) {
  for (const bool remade : {false, true}) {
    SCOPED_TRACE(remade ? "a folder made again at the place" : "nothing at the place");
    TRunFixture f;
    std::vector<std::pair<QString, QByteArray>> files;
    for (int i = 0; i < 8; ++i)
      files.push_back({QStringLiteral("Docs/f%1.txt").arg(i), "data"});
    f.AddSource("src", files);
    f.Model.Settings.Compress = false;
    const QString docs = f.Dest() + f.Tree.Path("src/Docs");
    const QString moved = f.Tree.Path("moved");
    int made = 0;
    const TJobResult r = f.Run(iaQuiet, [&](TBackupRun &run) {
      Parts(run).Walk.SetCopyWorkerFactory([&](const QString &source, const QString &dest,
                                               TEncryption *enc, TCopyOptions options,
                                               int bufferSize, TThreadPriority) {
        if (dest.startsWith(docs + u'/') && made++ == 3) {
          EXPECT_TRUE(QDir().rename(docs, moved));
          if (remade) {
            EXPECT_TRUE(QDir().mkdir(docs));
          }
        }
        return std::make_unique<TWinCopyThread>(source, dest, enc, options, bufferSize);
      });
    });
    EXPECT_EQ(r.ExitCode, TExitCode::Errors) << r.Log;
    EXPECT_TRUE(r.Log.contains("The destination folder \"" + docs + "\" was moved away")) << r.Log;
    EXPECT_FALSE(r.Log.contains("Status: OK")) << r.Log;
    EXPECT_EQ(QDir(moved).entryList(QDir::Files), (QStringList{"f0.txt", "f1.txt", "f2.txt"}));
    EXPECT_TRUE(r.Log.contains("the backup lacks the copies made into it (3 files)")) << r.Log;
    for (int i = 0; i < 8; ++i) {
      const QString name = QStringLiteral("%1/f%2.txt").arg(docs).arg(i);
      EXPECT_EQ(r.Log.contains("Not in the backup: \"" + name + "\""), i < 3) << name;
      EXPECT_EQ(QFileInfo::exists(name), remade && i >= 3) << name;
    }
  }
}

// The same with the listings read ahead: the destination folder's listing,
// read by a helper in the folder it opened, and that folder handed over to
// the store. The folder is replaced after that, as the helpers read its
// sub-folder, before its files are judged and its end: nothing is done in
// the folder moved away (no copy, no staging name), and the run says the
// folder went and does not end OK.
TEST(RunFolder, AListedFolderReplacedBeforeItsFilesAreJudgedIsAnErrorAndNotWrittenTo) {
  for (const bool remade : {false, true}) {
    SCOPED_TRACE(remade ? "a folder made again at the place" : "nothing at the place");
    TRunFixture f;
    f.AddSource("s/Docs", {{"f0.txt", "zero"}, {"f1.txt", "one"}, {"sub/in.txt", "in"}});
    PlainCopies(f, 3);
    const TJobResult first = f.Run();
    ASSERT_EQ(first.ExitCode, TExitCode::Ok) << first.Log;
    f.Tree.WriteFile("s/Docs/f1.txt", "one, changed");
    const TUnixTime later{1700000000, 0};
    ASSERT_EQ(SetPathTimes(f.Tree.Path("s/Docs/f1.txt"), nullptr, &later, true), 0);
    const QString docs = f.Dest() + "/Docs";
    const QString moved = f.Tree.Path("moved");
    const QStringList before = Stamps(docs);
    bool replaced = false;
    TFolderReadAhead::SetReadHook([&](const QString &dir) {
      if (!replaced && dir.startsWith(docs + "/sub")) {
        replaced = true;
        EXPECT_TRUE(QDir().rename(docs, moved));
        if (remade) {
          EXPECT_TRUE(QDir().mkdir(docs));
        }
      }
    });
    const TJobResult r = f.Run();
    TFolderReadAhead::SetReadHook({});
    ASSERT_TRUE(replaced) << "the destination's sub-folder was not read ahead";
    EXPECT_NE(r.ExitCode, TExitCode::Ok) << r.Log;
    EXPECT_FALSE(r.Log.contains("Status: OK")) << r.Log;
    EXPECT_TRUE(r.Log.contains("The destination folder \"" + docs + "\" was moved away")) << r.Log;
    EXPECT_EQ(Stamps(moved), before) << "acted on in the folder moved away";
    EXPECT_EQ(f.Tree.ReadFile("moved/f1.txt"), "one");
  }
}

// A destination folder listed for the walk and then deleted, or replaced by
// an empty one, before its first copy (during the copies of the folder
// before it): it is made anew and its files copied there, or the run says
// it went and does not end OK; never an OK with a copy missing or in the
// folder that went.
TEST(RunFolder, AListedFolderGoneBeforeItsFirstCopyIsMadeAnewOrAnError) {
  for (const bool remade : {false, true}) {
    SCOPED_TRACE(remade ? "an empty folder made at the place" : "deleted");
    TRunFixture f;
    f.AddSource("s/Docs", {{"a/one.txt", "one"},
                           {"a/two.txt", "two"},
                           {"b/kept.txt", "kept"},
                           {"b/new.txt", "new"},
                           {"top.txt", "top"}});
    PlainCopies(f, 3);
    const TJobResult first = f.Run();
    ASSERT_EQ(first.ExitCode, TExitCode::Ok) << first.Log;
    const TUnixTime later{QDateTime::currentSecsSinceEpoch() + 3600, 0};
    for (const char *name : {"s/Docs/a/one.txt", "s/Docs/a/two.txt", "s/Docs/b/new.txt"}) {
      f.Tree.WriteFile(name, QByteArray(name) + ", changed");
      ASSERT_EQ(SetPathTimes(f.Tree.Path(name), nullptr, &later, true), 0);
    }
    const QString b = f.Dest() + "/Docs/b";
    bool gone = false;
    const TJobResult r = f.Run(iaQuiet, [&](TBackupRun &run) {
      Parts(run).Walk.SetCopyWorkerFactory([&](const QString &source, const QString &dest,
                                               TEncryption *enc, TCopyOptions options,
                                               int bufferSize, TThreadPriority) {
        if (!gone && dest.startsWith(f.Dest() + "/Docs/a/")) {
          gone = true;
          EXPECT_TRUE(QDir(b).removeRecursively());
          if (remade) {
            EXPECT_TRUE(QDir().mkdir(b));
          }
        }
        return std::make_unique<TWinCopyThread>(source, dest, enc, options, bufferSize);
      });
    });
    ASSERT_TRUE(gone) << r.Log;
    EXPECT_EQ(f.Tree.ReadFile("dest/Docs/a/one.txt"), "s/Docs/a/one.txt, changed");
    if (r.ExitCode == TExitCode::Ok) {
      // Listed after it went: its files all copied into the folder there.
      EXPECT_TRUE(r.Log.contains("Status: OK")) << r.Log;
      EXPECT_EQ(FilesBelow(b), (QStringList{"kept.txt", "new.txt"})) << r.Log;
      EXPECT_EQ(f.Tree.ReadFile("dest/Docs/b/kept.txt"), "kept");
    } else {
      EXPECT_FALSE(r.Log.contains("Status: OK")) << r.Log;
      EXPECT_TRUE(r.Log.contains("The destination folder \"" + b + "\" was moved away")) << r.Log;
    }
    // A copy the run made is where it says, with the source's data.
    if (QFileInfo::exists(b + "/new.txt")) {
      EXPECT_EQ(f.Tree.ReadFile("dest/Docs/b/new.txt"), "s/Docs/b/new.txt, changed");
    }
  }
}

TEST(RunFolder, NamesThatTwoCopiesWouldShareAreCopiedOnceAndTheOthersReported) {
  // The destination the task names, made by the run, keeps its name; the
  // folders and files below it get the change. Of two source names whose
  // copies' names (a packed copy's suffix added) become one, the first the
  // walk comes to (a folder before the files) is copied, the other is an
  // error naming both, on every run; nothing is put in another's place and
  // the folder's other files are copied. A folder the walk leaves out takes
  // no name.
  using TFiles = std::vector<std::pair<QString, QByteArray>>;
  struct TRefused {
    QString Name, Holder, As; // as: the name both copies would have
  };
  struct TCase {
    const char *What;
    TTextChange Change;
    int Packs; // 0 none, 1 every file, 2 by type (".gz" files as they are)
    TFiles Files;
    QStringList Excluded; // folders below the source left out by its list
    std::vector<TRefused> Refused;
    QStringList Want; // below dest: folders with '/', files with their contents unless packed
  };
  const TFiles clashes{{"A.txt", "A.txt"}, {"a.txt", "a.txt"}, {"B/in.txt", "B/in.txt"},
                       {"b", "b"},         {"C/x", "C/x"},     {"c/y", "c/y"},
                       {"ok", "ok"}};
  const std::vector<TRefused> upper{{"a.txt", "A.txt", "A.TXT"}, {"b", "B", "B"}, {"c", "C", "C"}};
  const std::vector<TRefused> lower{{"a.txt", "A.txt", "a.txt"}, {"b", "B", "b"}, {"c", "C", "c"}};
  const std::vector<TCase> cases{
      {"upper",
       tcUpper,
       0,
       clashes,
       {},
       upper,
       {"DOCS/", "DOCS/A.TXT A.txt", "DOCS/B/", "DOCS/B/IN.TXT B/in.txt", "DOCS/C/", "DOCS/C/X C/x",
        "DOCS/OK ok"}},
      {"lower",
       tcLower,
       0,
       clashes,
       {},
       lower,
       {"docs/", "docs/a.txt A.txt", "docs/b/", "docs/b/in.txt B/in.txt", "docs/c/", "docs/c/x C/x",
        "docs/ok ok"}},
      // A packed copy's name is its name with the suffix: not a folder's.
      {"packed beside a folder",
       tcUpper,
       1,
       {{"X/in", "X/in"}, {"x", "x"}, {"a", "a"}, {"A", "A"}},
       {},
       {{"a", "A", "A.gz"}},
       {"DOCS/", "DOCS/A.gz", "DOCS/X.gz", "DOCS/X/", "DOCS/X/IN.gz"}},
      // Packed by type, no change of names: a packed copy's name may be one
      // a file left as it is has, or a folder's.
      {"packed by type",
       tcNone,
       2,
       {{"x", "x"}, {"x.gz", "x.gz"}, {"y.gz/in", "y.gz/in"}, {"y", "y"}, {"z", "z"}},
       {},
       {{"x.gz", "x", "x.gz"}, {"y", "y.gz", "y.gz"}},
       {"Docs/", "Docs/x.gz", "Docs/y.gz/", "Docs/y.gz/in.gz", "Docs/z.gz"}},
      // A folder left out takes no name; one left out below a folder that is
      // copied does not keep that one's name from it.
      {"excluded folder",
       tcUpper,
       0,
       {{"D/in", "D/in"}, {"d", "d"}, {"E/F/in", "E/F/in"}, {"e", "e"}},
       {"D", "E/F"},
       {{"e", "E", "E"}},
       {"DOCS/", "DOCS/D d", "DOCS/E/"}}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TRunFixture f;
    // Folders before files, and by their bytes (A before a, X before x).
    const QString docs = f.Tree.Path("s/Docs");
    TExtensionList &e = f.AddSource("s/Docs", c.Files);
    for (const QString &excluded : c.Excluded)
      e.SubDirList.Add(docs + '/' + excluded);
    if (c.Change == tcLower && c.Files == clashes) {
      ASSERT_TRUE(QFile::rename(docs + "/ok", docs + "/OK")) << "a name the change alters";
    }
    TTaskSettings &s = PlainCopies(f, 3);
    s.FnMode = c.Change;
    s.Compress = c.Packs != 0;
    if (c.Packs == 2)
      s.AktNoComp = {"gz"};
    const QString docsCopy = ApplyTextChange("Docs", c.Change);
    for (const char *run : {"first run", "re-run"}) {
      SCOPED_TRACE(run);
      const TJobResult r = f.Run();
      EXPECT_EQ(r.ExitCode == TExitCode::Ok, c.Refused.empty()) << r.Log;
      const QString dest = f.Dest() + '/' + docsCopy;
      for (const TRefused &x : c.Refused)
        EXPECT_TRUE(r.Log.contains(QString("Not copied: \"%1/%2\" would take the name at the "
                                           "destination that \"%1/%3\" has: \"%4/%5\"")
                                       .arg(docs, x.Name, x.Holder, dest, x.As)))
            << r.Log;
      if (c.Refused.size() > 1) {
        EXPECT_TRUE(r.Log.contains(QString("%1 errors").arg(c.Refused.size()))) << r.Log;
      }
      QStringList found;
      QDirIterator it(f.Dest(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = MakeRelativePath(f.Dest(), path);
        found << (QFileInfo(path).isDir() ? rel + '/'
                  : c.Packs != 0          ? rel
                                          : rel + ' ' + QString(f.Tree.ReadFile("dest/" + rel)));
      }
      found.sort();
      EXPECT_EQ(found, c.Want);
    }
  }
}

} // namespace
} // namespace kelbrin::test
