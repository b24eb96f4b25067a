// Staging of destinations in both forms: unnamed files linked under their
// final name, and hidden names renamed onto it (the form of file systems
// without unnamed files, forced here through the process-wide switch).

#include "copyengine/CopyStreams.h"
#include "copyengine/CopyThreadTestSupport.h"
#include "copyengine/ExtFileTools.h"
#include "copyengine/LateRelease.h"
#include "copyengine/WinCopyThread.h"

#include "common/TestSupport.h"
#include "foundation/FileConsts.h"
#include "platform/NativeNames.h"
#include "platform/ProcessOwner.h"
#include "platform/SysErrors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <fcntl.h>

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Restores unnamed staging at the end of a test.
struct TUnnamedStaging {
  explicit TUnnamedStaging(bool enabled) { TStagedDest::SetUnnamedStaging(enabled); }
  ~TUnnamedStaging() { TStagedDest::SetUnnamedStaging(true); }
};

// Every entry of a folder, hidden ones included.
QStringList Entries(const QString &dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name);
}

// How many of the process's open files have lost their last name.
int DeletedFilesOpen() {
  int count = 0;
  for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System))
    count += fd.symLinkTarget().endsWith(QLatin1String(" (deleted)")) ? 1 : 0;
  return count;
}

// Whether the first extent of path is shared with another file.
bool FirstExtentShared(const QString &path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  // The request and room for one extent behind it.
  alignas(fiemap) char buffer[sizeof(fiemap) + sizeof(fiemap_extent)] = {};
  auto *map = reinterpret_cast<fiemap *>(buffer);
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = 1;
  const bool ok = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 1;
  ::close(fd);
  return ok && (map->fm_extents[0].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
}

const char *FormName(bool unnamed) {
  return unnamed ? "unnamed staging" : "hidden-name staging";
}

} // namespace

TEST(StagedDest, CommitsReplacesAndRefusesInBothForms) {
  enum TBefore { bNothing, bOld, bAppears };
  struct TCase {
    const char *Name;
    TBefore Before;
    bool Overwrite;
    int Commit;       // result of Commit
    QByteArray Final; // content under the final name afterwards
  } cases[] = {
      {"new target", bNothing, false, 0, "new"},
      {"new target, overwriting allowed", bNothing, true, 0, "new"},
      {"old target replaced", bOld, true, 0, "new"},
      {"target appeared, no overwrite", bAppears, false, ERROR_FILE_EXISTS, "someone else's"},
      {"target appeared, overwrite", bAppears, true, 0, "new"},
  };
  // Each form by the whole path and by the name in the open folder.
  for (const bool unnamed : {true, false})
    for (const bool inFolder : {false, true}) {
      TUnnamedStaging form(unnamed);
      for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << FormName(unnamed) << (inFolder ? ", open folder" : "") << ": " << c.Name);
        TTempTree tree;
        const QString target = tree.Path("target.bin");
        if (c.Before == bOld)
          tree.WriteFile("target.bin", "old");
        const int deletedBefore = DeletedFilesOpen();
        TFolderCache folders;
        TStagedDest staged;
        std::unique_ptr<TWriteFileStream> stream;
        ASSERT_EQ(staged.Create(target, c.Overwrite, FILE_FLAG_SEQUENTIAL_SCAN, stream, true, true,
                                inFolder ? &folders : nullptr),
                  0);
        // The folder stays open for the commit, whatever the cache does.
        folders.Clear();
        EXPECT_EQ(staged.IsUnnamed(), unnamed);
        stream->Write("new", 3);
        // The work name reads what was written; an unnamed file shows no entry.
        QFile work(staged.TempName());
        ASSERT_TRUE(work.open(QIODevice::ReadOnly));
        EXPECT_EQ(work.readAll(), "new");
        work.close();
        EXPECT_EQ(Entries(tree.Path()).size(), (c.Before == bOld ? 1 : 0) + (unnamed ? 0 : 1));
        ASSERT_EQ(stream->CloseFile(), 0);
        if (c.Before == bAppears)
          tree.WriteFile("target.bin", "someone else's");
        if (c.Overwrite)
          staged.StartWriteBack(); // as a copy made ahead of its commit: the old file held
        EXPECT_EQ(staged.Commit(), c.Commit);
        EXPECT_FALSE(staged.IsPending());
        EXPECT_EQ(tree.ReadFile("target.bin"), c.Final);
        EXPECT_EQ(Entries(tree.Path()), QStringList{"target.bin"});
        // A replaced file is let go of beside the caller, and none stays held.
        WaitForLateReleases();
        EXPECT_EQ(DeletedFilesOpen(), deletedBefore);
      }
    }
}

TEST(StagedDest, DiscardAndMissingFolderInBothForms) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(FormName(unnamed));
    TUnnamedStaging form(unnamed);
    TTempTree tree;
    tree.WriteFile("target.bin", "old");
    {
      TStagedDest staged;
      std::unique_ptr<TWriteFileStream> stream;
      ASSERT_EQ(
          staged.Create(tree.Path("target.bin"), true, FILE_FLAG_SEQUENTIAL_SCAN, stream, true), 0);
      stream->Write("half", 4);
      staged.Discard();
      EXPECT_FALSE(staged.IsPending());
    }
    {
      // Dropped without a word while pending: nothing stays either.
      TStagedDest staged;
      std::unique_ptr<TWriteFileStream> stream;
      ASSERT_EQ(
          staged.Create(tree.Path("other.bin"), false, FILE_FLAG_SEQUENTIAL_SCAN, stream, true), 0);
      stream->Write("half", 4);
    }
    EXPECT_EQ(Entries(tree.Path()), QStringList{"target.bin"});
    EXPECT_EQ(tree.ReadFile("target.bin"), "old");

    TStagedDest staged;
    std::unique_ptr<TWriteFileStream> stream;
    EXPECT_EQ(staged.Create(tree.Path("nowhere/target.bin"), true, FILE_FLAG_SEQUENTIAL_SCAN,
                            stream, true),
              ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(stream);
    EXPECT_EQ(
        staged.Create(tree.Path("target.bin"), false, FILE_FLAG_SEQUENTIAL_SCAN, stream, true),
        ERROR_FILE_EXISTS);
    // Without the look first, the taken name is refused when the copy is put
    // in place, and the old file stays.
    ASSERT_EQ(staged.Create(tree.Path("target.bin"), false, FILE_FLAG_SEQUENTIAL_SCAN, stream, true,
                            false),
              0);
    stream->Write("new", 3);
    ASSERT_EQ(stream->CloseFile(), 0);
    stream.reset();
    EXPECT_EQ(staged.Commit(), ERROR_FILE_EXISTS);
    EXPECT_EQ(tree.ReadFile("target.bin"), "old");
    EXPECT_EQ(Entries(tree.Path()), QStringList{"target.bin"});
  }
}

// A writer's stream, closed after its file, is the stream of the next
// writer's unnamed file (as a batch's worker keeps it from file to file):
// the next file gets its own bytes from its start and the stream keeps no
// error or name of the last; the named form makes its own and leaves it.
TEST(StagedWriter, AClosedStreamServesTheNextUnnamedFileOnly) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(FormName(unnamed));
    TUnnamedStaging form(unnamed);
    TTempTree tree;
    std::unique_ptr<TWriteFileStream> spare;
    TStagedWriteOptions options;
    options.Spare = &spare;
    std::unique_ptr<TStagedWriter> first;
    ASSERT_EQ(TStagedWriter::Open(tree.Path("a"), options, first), 0);
    first->Device().write("the first file's longer data");
    EXPECT_FALSE(first->TakeStream()) << "open";
    ASSERT_EQ(first->Close(), 0);
    spare = first->TakeStream();
    ASSERT_TRUE(spare);
    EXPECT_FALSE(spare->seek(-1));
    ASSERT_NE(spare->LastError(), 0);
    const TWriteFileStream *kept = spare.get();
    ASSERT_EQ(first->PutInPlace(), 0);
    std::unique_ptr<TStagedWriter> second;
    ASSERT_EQ(TStagedWriter::Open(tree.Path("b"), options, second), 0);
    EXPECT_EQ(second->File() == kept, unnamed);
    EXPECT_EQ(spare == nullptr, unnamed) << "taken only by an unnamed file";
    TWriteFileStream &stream = *second->File();
    EXPECT_EQ(stream.LastError(), 0);
    EXPECT_EQ(stream.errorString(), TFileDevice().errorString()) << "as a new stream's";
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_EQ(stream.FileName().isEmpty(), unnamed);
    EXPECT_EQ(stream.Write("two", 3), 3);
    ASSERT_TRUE(second->Commit().Ok());
    EXPECT_EQ(tree.ReadFile("a"), "the first file's longer data");
    EXPECT_EQ(tree.ReadFile("b"), "two");
    EXPECT_EQ(Entries(tree.Path()), (QStringList{"a", "b"}));
  }
}

// The plain copy in both forms: a new target, a replaced one with its
// permissions and read-only state, verification that reads the staged file
// back by its work name, and a cancel in the middle that leaves the old
// target and no new name in the folder at any time.
TEST(CopyThread, PlainCopyStagesInBothForms) {
  const QByteArray data = TestData(3 * 1024 * 1024 + 5, 21);
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(FormName(unnamed));
    TUnnamedStaging form(unnamed);
    TTempTree tree;
    const QString source = tree.WriteFile("src/a.bin", data);
    SetMTimeNs(source, 1614834367123456700LL); // whole 100-ns ticks, as copies keep them
    SetMode(source, 0440);
    const QString out = tree.MakeDir("out");
    for (const bool verify : {false, true}) {
      SCOPED_TRACE(verify ? "verified" : "not verified");
      const QString dest = out + "/a.bin";
      QFile::remove(dest);
      TCopyOptions options{coTimeStamp, coAttributes, coPermissions, coOverwrite};
      if (verify)
        options.Include(coVerify);
      TWinCopyThread worker(source, dest, nullptr, options, 256 * 1024);
      ASSERT_TRUE(RunWorker(worker));
      EXPECT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg();
      EXPECT_EQ(tree.ReadFile("out/a.bin"), data);
      EXPECT_EQ(ModeOf(dest), 0440);
      EXPECT_EQ(MTimeNs(dest), MTimeNs(source));
      EXPECT_EQ(Entries(out), QStringList{"a.bin"});
    }

    // Replacing a read-only old copy.
    SetMode(source, 0644);
    TWinCopyThread replace(source, out + "/a.bin", nullptr,
                           TCopyOptions{coTimeStamp, coAttributes, coOverwrite});
    ASSERT_TRUE(RunWorker(replace));
    EXPECT_EQ(replace.ErrorCode(), 0) << replace.SysErrorMsg();
    EXPECT_EQ(ModeOf(out + "/a.bin") & 0200, 0200);

    // A cancel while the data is half copied.
    tree.WriteFile("out/a.bin", "old copy");
    TWinCopyThread worker(source, out + "/a.bin", nullptr, TCopyOptions{coVerify, coOverwrite},
                          256 * 1024);
    TReportLog log;
    std::promise<void> reached, go;
    std::atomic<bool> fired{false};
    QStringList seen;
    log.Hook = [&](const TReport &r) {
      if (r.Count > 0 && r.Count < data.size() && !fired.exchange(true)) {
        seen = Entries(out);
        reached.set_value();
        go.get_future().wait();
      }
    };
    worker.SetOnProgress(log.Handler());
    worker.Start();
    reached.get_future().wait();
    worker.CancelThread();
    go.set_value();
    ASSERT_TRUE(worker.WaitFor(60000));
    EXPECT_EQ(worker.ErrorCode(), feoCopy | fecUserBreak);
    if (unnamed) {
      EXPECT_EQ(seen, QStringList{"a.bin"});
    }
    EXPECT_EQ(tree.ReadFile("out/a.bin"), "old copy");
    EXPECT_EQ(Entries(out), QStringList{"a.bin"});
  }
}

// Without privileges an unnamed file is linked through /proc; a new and a
// replaced target both get their copy.
TEST(StagedDest, UnprivilegedProcessLinksUnnamedFiles) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "runs unprivileged anyway: the other tests cover it";
  TTempTree tree;
  ASSERT_EQ(::chmod(QFile::encodeName(tree.Path()).constData(), 0777), 0);
  tree.WriteFile("old.bin", "old");
  ASSERT_EQ(::chmod(QFile::encodeName(tree.Path("old.bin")).constData(), 0666), 0);
  TWithoutFileOverrides asUser;
  for (const char *name : {"new.bin", "old.bin"}) {
    SCOPED_TRACE(name);
    TStagedDest staged;
    std::unique_ptr<TWriteFileStream> stream;
    ASSERT_EQ(staged.Create(tree.Path(name), true, FILE_FLAG_SEQUENTIAL_SCAN, stream, true), 0);
    stream->Write("new", 3);
    ASSERT_EQ(stream->CloseFile(), 0);
    EXPECT_EQ(staged.Commit(), 0);
    EXPECT_EQ(tree.ReadFile(name), "new");
  }
  EXPECT_EQ(Entries(tree.Path()), (QStringList{"new.bin", "old.bin"}));
}

// On a file system that shares extents the copy of a file shares its
// source's; from another file system it is copied as anywhere else. The
// bytes, times and modes are those of any copy.
TEST(CopyThread, CopiesShareExtentsWhereTheFileSystemCanAndCopyElsewhere) {
  TTempTree tree;
  const QString mnt = tree.Path("mnt");
  const TLoopMount btrfs(tree.Path("shared.img"), mnt, qint64(128) << 20,
                         QStringLiteral("mkfs.btrfs"), {QStringLiteral("-q")});
  KELBRIN_REQUIRE_MOUNT(btrfs);

  const QByteArray data = TestData(300 * 1024 + 7, 5);
  const QString onBtrfs = mnt + "/src.bin";
  const QString elsewhere = tree.Path("src.bin");
  for (const QString &source : {onBtrfs, elsewhere}) {
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    file.close();
    SetMTimeNs(source, 1614834367123456700LL);
    SetMode(source, 0440);
  }
  const struct {
    const char *Name;
    QString Source, Dest;
    bool Shared;
  } rows[] = {
      {"same file system", onBtrfs, mnt + "/copy.bin", true},
      {"from another file system", elsewhere, mnt + "/other.bin", false},
      {"same file system again", onBtrfs, mnt + "/copy2.bin", true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Name);
    TWinCopyThread worker(row.Source, row.Dest, nullptr,
                          TCopyOptions{coTimeStamp, coAttributes, coPermissions});
    ASSERT_TRUE(RunWorker(worker));
    EXPECT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg();
    QFile copy(row.Dest);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), data);
    EXPECT_EQ(MTimeNs(row.Dest), MTimeNs(row.Source));
    EXPECT_EQ(ModeOf(row.Dest), 0440);
    EXPECT_EQ(FirstExtentShared(row.Dest), row.Shared);
  }
}

TEST(StagedDest, CopiesMadeAheadOfTheirFolderAreLinkedThereOnlyOnTheSameMount) {
  // A copy made before its folder exists (or before it is entered) is staged
  // unnamed in a folder above it and linked into its own folder once that is
  // there, replacing the file of its name there when asked to; where that
  // folder lies on another mount (another file system) it cannot be, and
  // nothing of it is left anywhere. Nor when it is never moved, or the form
  // is refused. Its folder as a cache holds it: opened by its path, or
  // entered from an anchor (its mount then told by the look that entered it).
  TTempTree tree;
  QTemporaryDir other(QStringLiteral("/dev/shm/kbstage-XXXXXX"));
  const bool otherMount = other.isValid() && QDir().mkpath(other.path() + "/sub");
  enum TEnd { eMoved, eOtherMount, eNeverMoved, eOverwrite, eNamedOnly, eMovedIn, eOtherMountIn };
  for (const TEnd end :
       {eMoved, eOtherMount, eNeverMoved, eOverwrite, eNamedOnly, eMovedIn, eOtherMountIn}) {
    if ((end == eOtherMount || end == eOtherMountIn) && !otherMount)
      continue; // no second file system to try
    SCOPED_TRACE(int(end));
    const bool anchored = end == eMovedIn || end == eOtherMountIn;
    TUnnamedStaging form(end != eNamedOnly);
    const QString stage = tree.MakeDir(QString("stage%1").arg(int(end)));
    const QString final = stage + "/new/sub/file.txt";
    if (end == eOverwrite)
      tree.WriteFile(QString("stage%1/new/sub/file.txt").arg(int(end)), "the old copy");
    TFolderCache folders;
    TStagedDest staged;
    std::unique_ptr<TWriteFileStream> stream;
    const int created = staged.Create(final, end == eOverwrite, FILE_FLAG_SEQUENTIAL_SCAN, stream,
                                      true, false, &folders, stage);
    if (end == eNamedOnly) {
      EXPECT_EQ(created, ERROR_NOT_SUPPORTED);
      EXPECT_FALSE(staged.IsPending());
      EXPECT_TRUE(Entries(stage).isEmpty()) << Entries(stage).join(" ");
      continue;
    }
    ASSERT_EQ(created, 0);
    EXPECT_TRUE(staged.IsAway());
    stream->Write("ahead", 5);
    ASSERT_EQ(stream->CloseFile(), 0);
    EXPECT_EQ(Entries(stage), end == eOverwrite ? QStringList{"new"} : QStringList())
        << Entries(stage).join(" ");
    if (end == eNeverMoved) {
      // Never linked where it was made.
      EXPECT_EQ(staged.Commit(), ERROR_PATH_NOT_FOUND);
      EXPECT_TRUE(Entries(stage).isEmpty());
      continue;
    }
    const bool elsewhere = end == eOtherMount || end == eOtherMountIn;
    const QString folder = !elsewhere ? stage + "/new/sub" : other.path() + "/sub";
    ASSERT_TRUE(QDir().mkpath(folder));
    TFolderCache entering;
    if (anchored) {
      auto root = std::make_shared<TOpenFolder>();
      root->Path = QFileInfo(folder).path();
      root->ByPath = true;
      root->Fd =
          TFileHandle(::open(QFile::encodeName(root->Path).constData(), O_PATH | O_DIRECTORY));
      entering.Anchor(std::move(root));
    }
    const TOpenFolderRef there = anchored ? entering.Get(folder) : folders.Get(folder);
    ASSERT_TRUE(there);
    if (elsewhere) {
      EXPECT_FALSE(staged.MoveTo(there));
      EXPECT_TRUE(staged.IsAway());
      staged.Discard();
      EXPECT_TRUE(Entries(folder).isEmpty());
      EXPECT_TRUE(Entries(stage).isEmpty());
      continue;
    }
    ASSERT_TRUE(staged.MoveTo(there));
    EXPECT_FALSE(staged.IsAway());
    EXPECT_EQ(staged.Commit(), 0);
    EXPECT_EQ(Entries(folder), QStringList{"file.txt"});
    EXPECT_EQ(tree.ReadFile(QString("stage%1/new/sub/file.txt").arg(int(end))), "ahead");
    EXPECT_EQ(Entries(stage), QStringList{"new"});
  }
}

// Staging files a killed run left are known by their owner: those of an
// ended run go on the next run at once (also in the second it was killed),
// those of a running run never, whatever their times; names without an
// owner, or of another boot, go by their time as before.
TEST(StagedDest, StagingFilesOfEndedRunsGoAndThoseOfRunningRunsStay) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Another run that is still at work: a child process, held by its input.
  QProcess other;
  other.start(QStringLiteral("cat"), {});
  ASSERT_TRUE(other.waitForStarted());
  TProcessOwner running;
  ASSERT_TRUE(ReadProcessOwner(other.processId(), running));
  // A run that has ended: this process id at another start.
  TProcessOwner ended = ThisProcessOwner();
  ended.StartTicks += 1;
  TProcessOwner otherBoot = ThisProcessOwner();
  otherBoot.Boot = otherBoot.Boot == "00000000" ? "11111111" : "00000000";

  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const qint64 old = now - 86400;
  const struct {
    QString Name;
    qint64 Time;
    bool Stays;
  } files[] = {
      {StagingFileName("a.txt", ended), now, false}, // killed this very second
      {StagingFileName("b.txt", ended), now + 3600, false},
      {StagingFileName("c.txt", running), old, true},
      {StagingFileName("d.txt", ThisProcessOwner()), old, true},
      {StagingFileName("e.txt", otherBoot), old, false},
      {StagingFileName("f.txt", otherBoot), now + 3600, true},
      {".g.txt.ab12cd34.kbtmp", old, false}, // of an earlier version
      {".h.txt.ab12cd34.kbtmp", now + 3600, true},
      {".notes.kbtmp", old, true}, // a name of the user's
  };
  for (const auto &f : files) {
    const QString path = dir.path() + u'/' + f.Name;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    SetMTimeNs(path, f.Time * 1000000000);
    EXPECT_EQ(IsStagingName(f.Name), f.Name != ".notes.kbtmp") << f.Name.toStdString();
  }
  const TFileHandle folder(
      ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  QStringList removed;
  RemoveStaleStagingAt(folder.Get(), QDateTime::fromSecsSinceEpoch(now),
                       [&](const QString &name) { removed.append(name); });
  for (const auto &f : files) {
    EXPECT_EQ(QFile::exists(dir.path() + u'/' + f.Name), f.Stays) << f.Name.toStdString();
    EXPECT_EQ(removed.contains(f.Name), !f.Stays) << f.Name.toStdString();
  }
  other.closeWriteChannel();
  ASSERT_TRUE(other.waitForFinished());
  // Once it has ended, its files go too.
  RemoveStaleStagingAt(folder.Get(), QDateTime::fromSecsSinceEpoch(now), {});
  EXPECT_FALSE(QFile::exists(dir.path() + u'/' + files[2].Name));

  // A staging name is made of the final path's last name, cut only where
  // its bytes would not leave room for the rest within a folder entry's
  // 255 (whatever the bytes of a unit), and a random part of its own.
  const QString pair = QString::fromUcs4(U"\U0001F600");
  const struct {
    QString Final;
    QString Stem; // empty: cut
  } names[] = {
      {"a/b c/report.txt", "report.txt"},
      {QString(250, u'x'), ""},
      {QString(60, u'\u00e9'), QString(60, u'\u00e9')}, // two bytes a unit
      {QString(61, u'\u00e9'), QString(61, u'\u00e9')},
      {QString(120, u'\u00e9'), ""},
      {QString(80, u'\u20ac'), ""}, // three
      {pair.repeated(60), ""},      // four a pair
  };
  for (const auto &n : names) {
    SCOPED_TRACE(n.Final.left(20).toStdString());
    const QString name = StagingFileName(n.Final);
    EXPECT_LE(NativePath(name).size(), 255);
    EXPECT_TRUE(IsStagingName(name));
    EXPECT_NE(name, StagingFileName(n.Final));
    const QString last = n.Final.mid(n.Final.lastIndexOf(u'/') + 1);
    // ".<stem>.<random>.<owner>.kbtmp"
    QString rest = name.chopped(6);
    rest.truncate(rest.lastIndexOf(u'.'));
    const QString stem = rest.mid(1, rest.lastIndexOf(u'.') - 1);
    if (n.Stem.isEmpty()) {
      EXPECT_LE(NativePath(stem).size(), 180);
      EXPECT_GT(NativePath(stem).size(), 176);
      EXPECT_TRUE(last.startsWith(stem));
    } else {
      EXPECT_EQ(stem, n.Stem);
    }
  }
}
