// Metadata, archive bit, extended attributes, permissions and file I/O on
// real files in temporary folders.

#include "platform/FileMeta.h"
#include "common/TestSupport.h"
#include "platform/ArchiveBit.h"
#include "platform/FileIo.h"
#include "platform/FsTestSupport.h"
#include "platform/Permissions.h"
#include "platform/SysErrors.h"
#include "platform/Xattrs.h"

#include <QFile>
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace kelbrin {
namespace {

using test::TTempTree;

// The result is a temporary: a pointer from N(p).constData() is good to the end of the call it is
// passed to and must not be stored.
QByteArray N(const QString &p) {
  return QFile::encodeName(p);
}

// Keeps the set-id and sticky bits besides the permissions, and looks at a link itself, not its
// target.
mode_t ModeOf(const QString &p) {
  struct stat st {};
  ::lstat(N(p).constData(), &st);
  return st.st_mode & 07777;
}

// A failed look is recorded without ending the test, and the word the call left behind is still
// returned.
quint32 Attr(const QString &p, bool follow) {
  quint32 a = 0;
  EXPECT_EQ(GetPathAttributes(p, follow, a), 0) << p;
  return a;
}

// Follows links. The assertion leaves just this helper when it fails; the calling test goes on.
void SetMTime(const QString &p, qint64 sec, qint64 nsec) {
  const TUnixTime t{sec, nsec};
  ASSERT_EQ(SetPathTimes(p, nullptr, &t, true), 0);
}

// ---- archive bit ----

TEST(ArchiveBit, ClearedUntilContentTimeOrSizeChanges) {
  // A cleared bit is kept as a stamp in an extended attribute that has to match the file's time
  // and size. The bit counts as set when the stamp is missing or no longer matches, so a program
  // that knows nothing of the stamp sets the bit merely by changing the file.
  TTempTree tree;
  const QString f = tree.WriteFile("f.txt", "hello");
  const struct {
    const char *change;
    std::function<void()> apply;
  } rows[] = {
      {"append",
       [&] {
         QFile q(f);
         ASSERT_TRUE(q.open(QIODevice::Append));
         q.write("!");
       }},
      {"same size, new time", [&] { SetMTime(f, 1600000000, 1); }},
      {"time only 1 ns apart",
       [&] {
         TFileMeta m;
         ASSERT_EQ(ReadFileMeta(f, true, m), 0);
         // The remainder keeps the nanoseconds in range: 999999999 becomes 0, which still differs
         // from the stamped time.
         SetMTime(f, m.MTime.Sec, (m.MTime.Nsec + 1) % 1000000000);
       }},
      {"truncate", [&] { ASSERT_EQ(::truncate(N(f).constData(), 2), 0); }},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.change);
    // Stamps the file anew in each row, so that the change of this row alone can set the bit
    // again.
    ASSERT_EQ(ClearArchiveBit(f, true), 0);
    EXPECT_FALSE(IsArchiveBitSet(f, true));
    EXPECT_EQ(Attr(f, true), faNormal);
    row.apply();
    EXPECT_TRUE(IsArchiveBitSet(f, true));
    EXPECT_EQ(Attr(f, true), faArchive);
  }
  ASSERT_EQ(ClearArchiveBit(f, true), 0);
  ASSERT_EQ(SetArchiveBit(f, true), 0);
  EXPECT_TRUE(IsArchiveBitSet(f, true));
  // A size of 0 asks for the length only; a negative result here means that the attribute does not
  // exist.
  EXPECT_LT(::getxattr(N(f).constData(), ArchiveXattrName, nullptr, 0), 0)
      << "setting removes the stamp";
  EXPECT_EQ(SetArchiveBit(f, true), 0) << "setting a set bit succeeds";
}

TEST(ArchiveBit, AFolderHeldOpenTellsItsOwnMarkAfterAnotherTookItsPlace) {
  TTempTree tree;
  const QString d = tree.MakeDir("d");
  ASSERT_EQ(ClearArchiveBit(d, true), 0);
  // Held as the store holds its folders: opened only to name it.
  const TFileHandle held(::open(N(d).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const TFileHandle top(::open(N(tree.Path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(held.IsValid() && top.IsValid());
  TFileMeta meta;
  ASSERT_EQ(ReadFileMeta(held.Get(), meta), 0);
  TArchiveState state = asUnsupported;
  // A null name means the descriptor's own object; with a name, the entry of that name in the
  // folder is read.
  ASSERT_TRUE(ReadArchiveStateAt(held.Get(), nullptr, meta, state));
  EXPECT_EQ(state, asClear);
  // Moved away, a new folder of its name (its mark set) at its place.
  ASSERT_EQ(::rename(N(d).constData(), N(tree.Path("moved")).constData()), 0);
  tree.MakeDir("d");
  ASSERT_TRUE(ReadArchiveStateAt(held.Get(), nullptr, meta, state));
  EXPECT_EQ(state, asClear) << "the folder held, not the one at its place";
  TFileMeta placed;
  ASSERT_EQ(ReadFileMeta(d, false, placed), 0);
  ASSERT_TRUE(ReadArchiveStateAt(top.Get(), "d", placed, state));
  EXPECT_EQ(state, asSet);
  // Changes the held folder under its new path. The descriptor must show this at once, so the
  // state cannot come from an earlier reading.
  ASSERT_EQ(SetArchiveBit(tree.Path("moved"), true), 0);
  ASSERT_TRUE(ReadArchiveStateAt(held.Get(), nullptr, meta, state));
  EXPECT_EQ(state, asSet);
}

TEST(ArchiveBit, AnEntryReadFromItsFolderTellsWhatItsPathTells) {
  TTempTree tree;
  const QString clearFile = tree.WriteFile("clear.txt", "a");
  const QString setFile = tree.WriteFile("set.txt", "b");
  const QString clearDir = tree.MakeDir("clear dir");
  const QString setDir = tree.MakeDir("set dir");
  const QString stale = tree.WriteFile("stale.txt", "c");
  ASSERT_EQ(ClearArchiveBit(clearFile, false), 0);
  ASSERT_EQ(ClearArchiveBit(clearDir, false), 0);
  ASSERT_EQ(ClearArchiveBit(stale, false), 0);
  SetMTime(stale, 1600000000, 0); // its stamp no longer matches
  // The link points at a cleared file but has no stamp of its own: Linux does not allow user
  // attributes on symbolic links. Its state is therefore set, whatever its target says.
  ASSERT_EQ(::symlink("clear.txt", N(tree.Path("link")).constData()), 0);
  const struct {
    const char *name;
    TArchiveState state;
  } rows[] = {{"clear.txt", asClear}, {"set.txt", asSet},   {"clear dir", asClear},
              {"set dir", asSet},     {"stale.txt", asSet}, {"link", asSet}};
  // The folder opened to read it (a listing's) and only to name it (the store's).
  for (const int flags : {O_RDONLY, O_PATH}) {
    const TFileHandle top(::open(N(tree.Path()).constData(), flags | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(top.IsValid());
    for (const auto &row : rows) {
      SCOPED_TRACE(row.name);
      TFileMeta meta;
      ASSERT_EQ(ReadFileMeta(tree.Path(row.name), false, meta), 0);
      // Starts with a value no row expects, so a call that leaves the state unwritten is noticed.
      TArchiveState state = asUnsupported;
      ASSERT_TRUE(ReadArchiveStateAt(top.Get(), row.name, meta, state));
      EXPECT_EQ(state, row.state);
      // The path form gets the same meta, so a difference can come only from the way the stamp is
      // found.
      EXPECT_EQ(state, ReadArchiveState(tree.Path(row.name), meta, false));
    }
  }
}

TEST(ArchiveBit, ClearIfUnchangedLeavesAFileChangedSinceItWasRead) {
  TTempTree tree;
  const QString f = tree.WriteFile("f.txt", "v1");
  TFileMeta read;
  ASSERT_EQ(ReadFileMeta(f, true, read), 0);
  // The time is compared as a FILETIME, in steps of 100 ns, not in the nanoseconds of the file
  // system.
  const qint64 readTime = UnixTimeToFileTime(read.MTime);

  SetMTime(f, read.MTime.Sec + 5, 0); // changed after the backup read it
  // Starts as true so that the call has to set it to false itself. A file that has changed is no
  // error: the result is 0 and the flag alone tells that the bit was left set.
  bool cleared = true;
  EXPECT_EQ(ClearArchiveBitIfUnchanged(f, readTime, read.Size, cleared), 0);
  EXPECT_FALSE(cleared);
  EXPECT_TRUE(IsArchiveBitSet(f, true));

  TFileMeta now;
  ASSERT_EQ(ReadFileMeta(f, true, now), 0);
  // With time and size as they are now the same call clears the bit, so the refusal above was due
  // to the changed time.
  EXPECT_EQ(ClearArchiveBitIfUnchanged(f, UnixTimeToFileTime(now.MTime), now.Size, cleared), 0);
  EXPECT_TRUE(cleared);
  EXPECT_FALSE(IsArchiveBitSet(f, true));
}

TEST(ArchiveBit, ReadOnlyFileTakesTheStampAndKeepsItsMode) {
  TTempTree tree;
  // Writing a user attribute needs write permission on the file, which mode 0444 denies to an
  // owner who is not root. The stamp must be written all the same, and the mode must read 0444
  // afterwards.
  const QString f = tree.WriteFile("ro.txt", "x");
  ASSERT_EQ(::chmod(N(f).constData(), 0444), 0);
  EXPECT_EQ(ClearArchiveBit(f, true), 0);
  EXPECT_FALSE(IsArchiveBitSet(f, true));
  EXPECT_EQ(ModeOf(f), mode_t(0444));
}

TEST(ArchiveBit, FileSystemWithoutUserXattrsKeepsTheBitSetAndSaysSoOnce) {
  TTempTree tree;
  test::TScopedMount ramfs(tree.Path("ramfs"), "ramfs", "");
  QString first, second;
  // Without the right to mount, two files of /proc serve instead. Both files must lie on the same
  // file system, because the refusal is reported once for each.
  if (ramfs.Ok()) {
    first = tree.WriteFile("ramfs/a", "a");
    second = tree.WriteFile("ramfs/b", "b");
  } else if (QFile::exists("/proc/self/status")) {
    first = "/proc/self/status";
    second = "/proc/self/limits";
  } else {
    GTEST_SKIP() << "no file system without user extended attributes available";
  }
  // The record of refusals is shared by the process; an earlier test may already have used up the
  // first report.
  ResetXattrRefusals();
  EXPECT_TRUE(IsArchiveBitSet(first, true));
  // The direct call reports the refusal in any case and does not use up the single report that
  // SetPathAttributes gives below.
  EXPECT_EQ(ClearArchiveBit(first, true), ERROR_NOT_SUPPORTED);
  EXPECT_TRUE(IsArchiveBitSet(first, true));
  EXPECT_NE(Attr(first, true) & faArchive, 0u);

  // Leaving out faArchive asks for the bit to be cleared. The read-only flag is passed as found,
  // so the call has no mode to change and the result concerns the archive bit alone.
  const quint32 keepReadOnly = Attr(first, true) & faReadOnly;
  EXPECT_EQ(SetPathAttributes(first, keepReadOnly, true), ERROR_NOT_SUPPORTED)
      << "first file reports";
  EXPECT_EQ(SetPathAttributes(second, Attr(second, true) & faReadOnly, true), 0)
      << "later files do not";
  ResetXattrRefusals();
  EXPECT_EQ(SetPathAttributes(second, Attr(second, true) & faReadOnly, true), ERROR_NOT_SUPPORTED)
      << "a new run reports again";
}

// ---- attribute word ----

TEST(FileAttributes, MapLinuxObjectsToTheAttributeWord) {
  TTempTree tree;
  const QString plain = tree.WriteFile("plain", "x");
  const QString cleared = tree.WriteFile("cleared", "x");
  ASSERT_EQ(ClearArchiveBit(cleared, true), 0);
  const QString hidden = tree.WriteFile(".hidden", "x");
  const QString ro = tree.WriteFile("ro", "x");
  ::chmod(N(ro).constData(), 0444);
  const QString dir = tree.MakeDir("dir");
  const QString linkDir = tree.Path("linkDir"), linkFile = tree.Path("linkFile"),
                dangling = tree.Path("dangling");
  ASSERT_EQ(::symlink("dir", N(linkDir).constData()), 0);
  ASSERT_EQ(::symlink("plain", N(linkFile).constData()), 0);
  ASSERT_EQ(::symlink("nowhere", N(dangling).constData()), 0);
  const QString fifo = tree.Path("fifo");
  ASSERT_EQ(::mkfifo(N(fifo).constData(), 0644), 0);

  // A link looked at itself still tells whether its target is a folder, so linkDir carries
  // faSymLink and faDirectory together. A dangling link has no target to ask and shows faSymLink
  // with the archive bit. The archive bit appears wherever no valid stamp exists, on folders and
  // the fifo too; faNormal stands alone when nothing else applies.
  const struct {
    QString path;
    bool follow;
    quint32 expected;
  } rows[] = {
      {plain, true, faArchive},
      {cleared, true, faNormal},
      {hidden, true, faHidden | faArchive},
      {ro, true, faReadOnly | faArchive},
      {dir, true, faDirectory | faArchive},
      {linkDir, false, faSymLink | faDirectory | faArchive},
      {linkDir, true, faDirectory | faArchive},
      {linkFile, false, faSymLink | faArchive},
      {dangling, false, faSymLink | faArchive},
      {fifo, false, faArchive},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path + (row.follow ? " (followed)" : ""));
    EXPECT_EQ(Attr(row.path, row.follow), row.expected);
  }
  quint32 a = 0;
  // Following a link to nowhere fails, and the word must be overwritten with faInvalid instead of
  // keeping the 0 it started with.
  EXPECT_EQ(GetPathAttributes(dangling, true, a), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(a, faInvalid);
}

// Hidden is a name starting with a dot, bare or as a path's last part,
// with or without trailing delimiters; "." and ".." are not.
TEST(FileAttributes, HiddenNamesInEverySpelling) {
  // The last part alone decides: u/.x/f lies in a hidden folder but is not hidden itself. An empty
  // path or one of delimiters alone has no last part and so is not hidden.
  const struct {
    const char *path;
    bool hidden;
  } rows[] = {
      {".profile", true},
      {"/home/u/.cache", true},
      {"/home/u/.cache//", true},
      {"u/.x/f", false},
      {"plain", false},
      {"/home/u/a.b", false},
      {".", false},
      {"..", false},
      {"/home/u/..", false},
      {"/home/u/./", false},
      {"..x", true},
      {"", false},
      {"/", false},
      {"//", false},
      {".a/", true},
  };
  for (const auto &row : rows)
    EXPECT_EQ(IsHiddenName(QString::fromLatin1(row.path)), row.hidden) << row.path;
}

TEST(FileAttributes, ReadOnlyMapsToWriteBitsHiddenCannotBeSet) {
  TTempTree tree;
  const QString f = tree.WriteFile("f", "x");
  ASSERT_EQ(::chmod(N(f).constData(), 0664), 0);
  // The way back is not symmetric: 0664 loses its write bits and becomes 0444, and taking
  // read-only away gives 0644. The group's write permission is not restored.
  EXPECT_EQ(SetPathAttributes(f, faReadOnly | faArchive, true), 0);
  EXPECT_EQ(ModeOf(f), mode_t(0444)) << "every write bit cleared";
  EXPECT_EQ(SetPathAttributes(f, faArchive, true), 0);
  EXPECT_EQ(ModeOf(f), mode_t(0644)) << "only the owner gets write back";

  // Success is returned although hidden and system are ignored, so a caller cannot tell from the
  // result that they had no effect.
  EXPECT_EQ(SetPathAttributes(f, faHidden | faSysFile | faArchive, true), 0);
  EXPECT_EQ(Attr(f, true), faArchive) << "hidden and system cannot be set";

  const QString link = tree.Path("link");
  ASSERT_EQ(::symlink("f", N(link).constData()), 0);
  // The word asks for read-only and, by leaving out faArchive, for a cleared archive bit. Had the
  // call followed the link, f would have lost its write bits and its archive bit; the next two
  // checks rule out both.
  EXPECT_EQ(SetPathAttributes(link, faReadOnly, false), 0)
      << "a link itself has no attributes to set";
  EXPECT_EQ(ModeOf(f), mode_t(0644));
  EXPECT_TRUE(IsArchiveBitSet(f, true));
}

// ---- times ----

// Each look tells the mount it reached (one plus the system's number), as a
// look of the descriptor asked for it tells it: a folder by its path, by its
// descriptor and by its name in its parent alike; another mount another.
TEST(FileMeta, EveryLookTellsTheMountTheDescriptorIsOn) {
  TTempTree tree;
  const QString dir = tree.MakeDir("d");
  const auto mountOf = [](const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct statx st {};
    // The mask is tested as well as the result, because statx can succeed without filling in the
    // mount number. An empty name with AT_EMPTY_PATH asks about the descriptor itself.
    const bool told = fd >= 0 && ::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) == 0 &&
                      (st.stx_mask & STATX_MNT_ID) != 0;
    if (fd >= 0)
      ::close(fd);
    // Adding one keeps 0 free for "not told", so that a mount numbered 0 would still count as an
    // answer.
    return told ? quint64(st.stx_mnt_id) + 1 : quint64(0);
  };
  const quint64 mount = mountOf(dir);
  if (mount == 0)
    GTEST_SKIP() << "the system tells no mount";
  TFileMeta byPath, byFd, byName, proc;
  ASSERT_EQ(ReadFileMeta(dir, false, byPath), 0);
  const int fd = ::open(QFile::encodeName(dir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int parent = ::open(QFile::encodeName(tree.Path()).constData(), O_PATH | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_GE(parent, 0);
  EXPECT_EQ(ReadFileMeta(fd, byFd), 0);
  EXPECT_EQ(ReadFileMetaAt(parent, "d", false, byName), 0);
  ::close(fd);
  ::close(parent);
  EXPECT_EQ(byPath.MountId, mount);
  EXPECT_EQ(byFd.MountId, mount);
  EXPECT_EQ(byName.MountId, mount);
  // Here the look follows links, as the open in mountOf does, since /proc/self is a link. /proc is
  // a mount of its own and so must give another number than the temporary folder.
  ASSERT_EQ(ReadFileMeta(QStringLiteral("/proc/self"), true, proc), 0);
  EXPECT_EQ(proc.MountId, mountOf(QStringLiteral("/proc/self")));
  EXPECT_NE(proc.MountId, mount);
}

TEST(FileTimes, KeepNanosecondsAndConvertTo100nsTicks) {
  TTempTree tree;
  const QString f = tree.WriteFile("f", "x");
  SetMTime(f, 1700000000, 123456789);
  TFileMeta meta;
  ASSERT_EQ(ReadFileMeta(f, true, meta), 0);
  EXPECT_EQ(meta.MTime, (TUnixTime{1700000000, 123456789}));

  const qint64 ft = UnixTimeToFileTime(meta.MTime);
  // FILETIME counts 100 ns ticks from 1601, which lies 11644473600 seconds before 1970. So
  // (1700000000 + 11644473600) * 10000000 + 1234567 = 133444736001234567; the last 89 ns do not
  // fit into a tick and are dropped.
  EXPECT_EQ(ft, 133444736001234567LL);
  EXPECT_EQ(FileTimeToUnixTime(ft), (TUnixTime{1700000000, 123456700}));
  // Five ticks are 500 ns. The nanoseconds must not become negative, so the result is second -1
  // plus 999999500 ns.
  EXPECT_EQ(FileTimeToUnixTime(FileTimeUnixEpoch - 5), (TUnixTime{-1, 999999500})) << "before 1970";
  EXPECT_EQ(FileTimeToUnixTime(0), (TUnixTime{-11644473600LL, 0}));
  // The time now has whole ticks only, so writing and reading it loses nothing more and gives the
  // same FILETIME.
  const TUnixTime back = FileTimeToUnixTime(ft);
  ASSERT_EQ(SetPathTimes(f, nullptr, &back, true), 0);
  ASSERT_EQ(ReadFileMeta(f, true, meta), 0);
  EXPECT_EQ(UnixTimeToFileTime(meta.MTime), ft) << "a FILETIME written and read again is unchanged";
}

TEST(FileTimes, CreationTimeIsBirthTimeAndSurvivesSettingOtherTimes) {
  TTempTree tree;
  const QString f = tree.WriteFile("f", "x");
  SetMTime(f, 946684800, 0); // 2000-01-01
  TFileMeta meta;
  ASSERT_EQ(ReadFileMeta(f, true, meta), 0);
  // Without a birth time the creation time falls back to the modification time. The rest of the
  // test needs a real one.
  if (!meta.HasBirthTime) {
    EXPECT_EQ(CreationTimeOf(meta), meta.MTime);
    GTEST_SKIP() << "the file system reports no birth time";
  }
  EXPECT_GT(CreationTimeOf(meta).Sec, 946684800) << "birth time, not the back-dated write time";
  // A look by name that does not ask for it reports none, on any file system.
  const int dir = ::open(N(tree.Path("")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  TFileMeta bare, full;
  // The last argument turns off the request for the birth time. CreationTimeOf must then fall back
  // to the write time, while the other fields, such as the inode number, are filled in as usual.
  EXPECT_EQ(ReadFileMetaAt(dir, "f", false, bare, false), 0);
  EXPECT_EQ(ReadFileMetaAt(dir, "f", false, full), 0);
  ::close(dir);
  EXPECT_FALSE(bare.HasBirthTime);
  EXPECT_EQ(CreationTimeOf(bare), bare.MTime);
  EXPECT_EQ(CreationTimeOf(full), CreationTimeOf(meta)) << "asked by default";
  EXPECT_EQ(bare.Ino, meta.Ino);
}

TEST(FileTimes, LinkItselfOrItsTarget) {
  TTempTree tree;
  const QString f = tree.WriteFile("f", "x");
  const QString link = tree.Path("link");
  ASSERT_EQ(::symlink("f", N(link).constData()), 0);
  SetMTime(f, 1000000000, 0);
  const TUnixTime t{1200000000, 7};
  // Without following, the link's own time is set. Both times are read afterwards, because a call
  // that went through the link would have changed f and left the link alone.
  ASSERT_EQ(SetPathTimes(link, nullptr, &t, false), 0);
  TFileMeta lm, fm;
  ASSERT_EQ(ReadFileMeta(link, false, lm), 0);
  ASSERT_EQ(ReadFileMeta(f, true, fm), 0);
  EXPECT_EQ(lm.MTime, t);
  EXPECT_EQ(fm.MTime, (TUnixTime{1000000000, 0}));
}

// ---- opening, reading and writing ----

TEST(FileIo, SpecialFilesAndFoldersAreRefusedWithoutBeingOpened) {
  TTempTree tree;
  const QString fifo = tree.Path("fifo");
  ASSERT_EQ(::mkfifo(N(fifo).constData(), 0666), 0);
  const QString sock = tree.Path("sock");
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address was zeroed and one byte less than the field is copied, so the path stays
  // terminated.
  std::strncpy(addr.sun_path, N(sock).constData(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);

  // Opening a device can have side effects and opening a fifo can block, so the kind has to be
  // known beforehand. Devices, sockets and fifos give ERROR_NOT_SUPPORTED, a folder
  // ERROR_ACCESS_DENIED, and the flags make no difference to that.
  const struct {
    QString path;
    int flags;
    int expected;
  } rows[] = {
      {fifo, O_RDONLY, ERROR_NOT_SUPPORTED}, // would block for a writer
      {fifo, O_WRONLY, ERROR_NOT_SUPPORTED}, // would block for a reader
      {sock, O_RDONLY, ERROR_NOT_SUPPORTED},
      {"/dev/null", O_RDONLY, ERROR_NOT_SUPPORTED},
      {"/dev/zero", O_RDWR | O_CREAT | O_TRUNC, ERROR_NOT_SUPPORTED},
      {tree.Path(), O_RDONLY, ERROR_ACCESS_DENIED},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path);
    TFileHandle h;
    EXPECT_EQ(OpenRegularFile(row.path, row.flags, 0666, h), row.expected);
    EXPECT_FALSE(h.IsValid());
  }
  ::close(s);
}

// A file the caller has just seen as regular is opened without a second look;
// whatever was put in its place meanwhile is refused after an open that
// cannot block, and the flags the caller asked for stay on the descriptor
// (O_NONBLOCK too: it changes nothing for a regular file, and clearing it
// would cost a call per file).
TEST(FileIo, KnownRegularFileIsOpenedOrItsReplacementRefused) {
  TTempTree tree;
  const QString file = tree.WriteFile("file", "12345");
  const QString fifo = tree.Path("fifo");
  ASSERT_EQ(::mkfifo(N(fifo).constData(), 0666), 0);
  const QString link = tree.Path("link");
  ASSERT_EQ(::symlink("file", N(link).constData()), 0);
  // These are the things that can stand at the path once the caller's look is out of date. The
  // handle must stay invalid in each case, since a caller would otherwise use a descriptor of the
  // wrong object.
  const struct {
    QString path;
    int expected;
  } rows[] = {
      {fifo, ERROR_NOT_SUPPORTED},         // would block for a writer without O_NONBLOCK
      {link, ERROR_CANT_RESOLVE_FILENAME}, // a link is not what the caller saw
      {tree.Path(), ERROR_ACCESS_DENIED},
      {tree.Path("missing"), ERROR_FILE_NOT_FOUND},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path);
    TFileHandle h;
    TFileMeta meta;
    EXPECT_EQ(OpenKnownRegularFile(row.path, O_RDONLY, h, meta), row.expected);
    EXPECT_FALSE(h.IsValid());
  }
  TFileHandle h;
  TFileMeta meta;
  ASSERT_EQ(OpenKnownRegularFile(file, O_WRONLY | O_APPEND, h, meta), 0);
  EXPECT_EQ(meta.Kind, fkRegular);
  // The size comes back from the open itself, so the caller needs no further look at the file.
  EXPECT_EQ(meta.Size, 5);
  EXPECT_EQ(::fcntl(h.Get(), F_GETFL) & O_APPEND, O_APPEND);
  qint64 written = 0;
  // Shows that O_APPEND is in force and not merely reported: written at the start instead, the two
  // bytes would give "67345".
  ASSERT_EQ(WriteFull(h.Get(), "67", 2, written), 0);
  EXPECT_EQ(tree.ReadFile("file"), "1234567");
}

TEST(FileIo, MissingFileMissingFolderAndDeniedAccess) {
  TTempTree tree;
  const QString file = tree.WriteFile("f", "x");
  // Makes a file that even a privileged test process may not write, where a mode without write
  // bits would not stop root.
  test::TDeniedPath denied(file);
  ASSERT_TRUE(denied.Ok()) << "cannot make a file this process may not write";
  // The system reports ENOENT for a missing file and for a missing folder on the way to it; the
  // expected codes tell the two apart. A file used as a folder, as in f/below, counts as a missing
  // path too.
  const struct {
    QString path;
    int flags;
    int expected;
  } rows[] = {
      {tree.Path("missing"), O_RDONLY, ERROR_FILE_NOT_FOUND},
      {tree.Path("nodir/f"), O_RDONLY, ERROR_PATH_NOT_FOUND},
      {tree.Path("nodir/f"), O_WRONLY | O_CREAT, ERROR_PATH_NOT_FOUND},
      {tree.Path("f/below"), O_RDONLY, ERROR_PATH_NOT_FOUND},
      {file, O_WRONLY, ERROR_ACCESS_DENIED},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path);
    TFileHandle h;
    EXPECT_EQ(OpenRegularFile(row.path, row.flags, 0666, h), row.expected);
    // The code must also be stored as the last error, for callers that ask for it afterwards.
    EXPECT_EQ(GetLastWinError(), row.expected);
  }
  TFileMeta meta;
  EXPECT_EQ(ReadFileMeta(tree.Path("nodir/f"), true, meta), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ReadFileMeta(tree.Path("missing"), true, meta), ERROR_FILE_NOT_FOUND);
}

TEST(FileIo, ShortReadsAreReadAgainUntilTheEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The writer needs its own thread, because it waits for the reader between chunks. It closes its
  // end when done; without that the second ReadFull would wait for more data forever.
  std::thread writer([w = fds[1]] {
    for (int i = 0; i < 3; ++i) {
      const QByteArray chunk(100, char('a' + i));
      (void)!::write(w, chunk.constData(), chunk.size());
      // The next chunk only once the reader has taken this one, so that each
      // read returns short.
      int pending = 1;
      // FIONREAD gives the number of bytes still in the pipe. The loop ends when that reaches 0 or
      // the call fails.
      while (pending > 0 && ::ioctl(w, FIONREAD, &pending) == 0)
        std::this_thread::yield();
    }
    ::close(w);
  });
  QByteArray buffer(300, '\0');
  qint64 got = 0;
  // Three reads of 100 bytes have to be joined into the 300 asked for. At the end of the data the
  // result is still 0, so a caller recognizes the end by the count.
  EXPECT_EQ(ReadFull(fds[0], buffer.data(), 300, got), 0);
  EXPECT_EQ(got, 300);
  EXPECT_EQ(buffer, QByteArray(100, 'a') + QByteArray(100, 'b') + QByteArray(100, 'c'));
  EXPECT_EQ(ReadFull(fds[0], buffer.data(), 300, got), 0);
  EXPECT_EQ(got, 0) << "the end of the data";
  writer.join();
  ::close(fds[0]);
}

TEST(FileIo, FullDiskIsDiskFull) {
  TTempTree tree;
  test::TScopedMount small(tree.Path("small"), "tmpfs", "size=64k");
  const QString dir = small.Ok() ? tree.Path("small") : tree.Path();
  // Where mounting is not allowed, an injected ENOSPC takes the place of the full file system.
  if (!small.Ok())
    InjectWriteFault(ENOSPC, 4096);
  TFileHandle h;
  ASSERT_EQ(OpenRegularFile(dir + "/big", O_WRONLY | O_CREAT | O_TRUNC, 0666, h), 0);
  const QByteArray data(1 << 20, 'x');
  qint64 written = 0;
  EXPECT_EQ(WriteFull(h.Get(), data.constData(), data.size(), written), ERROR_DISK_FULL);
  // The 1 MiB cannot fit into 64 KiB, so the count must stay below the size asked for even though
  // the call failed.
  EXPECT_LT(written, data.size());
  // Taken away here so that the injected fault does not reach the tests that run later in the same
  // process.
  ClearWriteFault();
}

TEST(FileIo, UniqueFilesNeverReuseAName) {
  TTempTree tree;
  TFileHandle a, b;
  QString pa, pb;
  ASSERT_EQ(CreateUniqueFile(tree.Path(), "test-", ".tmp", 0600, a, pa), 0);
  ASSERT_EQ(CreateUniqueFile(tree.Path(), "test-", ".tmp", 0600, b, pb), 0);
  EXPECT_NE(pa, pb);
  EXPECT_TRUE(pa.startsWith(tree.Path("test-")) && pa.endsWith(".tmp"));
  TFileHandle c;
  QString pc;
  EXPECT_EQ(CreateUniqueFile(tree.Path("nodir"), "t", "", 0600, c, pc), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(MakeDirectories(tree.Path("x/y/z")), 0);
  // A folder that already exists is a success, so callers need not check first.
  EXPECT_EQ(MakeDirectories(tree.Path("x/y/z")), 0);
  // A file in the middle of the path and a file at its end are told apart: below pa no folder can
  // exist, while pa itself is a name already taken.
  EXPECT_EQ(MakeDirectories(pa + "/sub"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(MakeDirectories(pa), ERROR_ALREADY_EXISTS);
}

// ---- extended attributes ----

TEST(Xattrs, CopyMakesTheUserAttributesOfDestThoseOfSource) {
  TTempTree tree;
  const QString src = tree.WriteFile("src", "s");
  const QString dst = tree.WriteFile("dst", "d");
  // The length is given explicitly, because the value contains a zero byte that would otherwise
  // end it after the first character.
  const QByteArray binary("a\0b\xff", 4);
  ASSERT_EQ(SetXattr(src, "user.a", "1", true), 0);
  ASSERT_EQ(SetXattr(src, "user.b", binary, true), 0);
  ASSERT_EQ(SetXattr(src, "user.kelbrin.archive", "src-stamp", true), 0);
  ASSERT_EQ(SetXattr(dst, "user.stale", "old", true), 0);
  ASSERT_EQ(SetXattr(dst, "user.kelbrin.archive", "dst-stamp", true), 0);

  std::vector<QByteArray> names;
  ASSERT_EQ(ListUserXattrs(src, true, names), 0);
  EXPECT_EQ(names.size(), 2u) << "our own attributes are no user data";

  ASSERT_EQ(CopyUserXattrs(src, dst), 0);
  ASSERT_EQ(ListUserXattrs(dst, true, names), 0);
  // The system promises no order for attribute names, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<QByteArray>{"user.a", "user.b"}));
  QByteArray v;
  ASSERT_EQ(GetXattr(dst, "user.b", true, v), 0);
  EXPECT_EQ(v, binary);
  // The stamp speaks of the file it sits on. Copying the source's stamp, or removing this one
  // along with user.stale, would change what the destination says about its own archive bit.
  ASSERT_EQ(GetXattr(dst, "user.kelbrin.archive", true, v), 0);
  EXPECT_EQ(v, "dst-stamp");
}

TEST(Xattrs, RefusalIsFirstOncePerFileSystemAndUse) {
  ResetXattrRefusals();
  // File system number and use form the key together: 7 with another use and 8 with the same use
  // each count as first again. The resets at both ends keep this process-wide record from mixing
  // with other tests.
  EXPECT_TRUE(FirstXattrRefusal(7, xuStreams));
  EXPECT_FALSE(FirstXattrRefusal(7, xuStreams));
  EXPECT_TRUE(FirstXattrRefusal(7, xuArchiveBit));
  EXPECT_TRUE(FirstXattrRefusal(8, xuStreams));
  ResetXattrRefusals();
  EXPECT_TRUE(FirstXattrRefusal(7, xuStreams));
  ResetXattrRefusals();
}

// ---- permissions ----

QString AclText(const QString &p, acl_type_t type) {
  acl_t acl = acl_get_file(N(p).constData(), type);
  if (!acl)
    return "error";
  char *text = acl_to_any_text(acl, nullptr, ',', 0);
  const QString s = QString::fromUtf8(text);
  acl_free(text);
  acl_free(acl);
  return s;
}

// False can mean text that cannot be parsed or a file system without access lists; the callers use
// it to skip the test or to fail it.
bool SetAcl(const QString &p, acl_type_t type, const char *text) {
  acl_t acl = acl_from_text(text);
  const bool ok = acl && acl_set_file(N(p).constData(), type, acl) == 0;
  acl_free(acl);
  return ok;
}

TEST(Permissions, CopyModeOwnerAndAccessLists) {
  TTempTree tree;
  const QString src = tree.WriteFile("src", "s");
  const QString dst = tree.WriteFile("dst", "d");
  ::chmod(N(src).constData(), 0640);
  // With an extended list the group bits of the mode show the mask: m::rw- turns the 0640 set
  // before into 0660. A copy that handled the mode alone would miss the entry for user 1234.
  if (!SetAcl(src, ACL_TYPE_ACCESS, "u::rw-,u:1234:rw-,g::r--,m::rw-,o::---"))
    GTEST_SKIP() << "no ACL support in the temporary folder";
  // Giving a file to another owner needs root, so the owner is checked only there.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(N(src).constData(), 1234, 4321), 0);
  }

  ASSERT_EQ(CopyPathPermissions(src, dst), 0);
  EXPECT_EQ(AclText(dst, ACL_TYPE_ACCESS), AclText(src, ACL_TYPE_ACCESS));
  EXPECT_EQ(ModeOf(dst), ModeOf(src));
  if (::geteuid() == 0) {
    TFileMeta m;
    ASSERT_EQ(ReadFileMeta(dst, true, m), 0);
    EXPECT_EQ(m.Uid, 1234u);
    EXPECT_EQ(m.Gid, 4321u);
  }

  // A source with plain mode bits takes an extended list away from the destination.
  const QString plain = tree.WriteFile("plain", "p");
  ::chmod(N(plain).constData(), 0600);
  // A mode change alone would not do here: on a file with an extended list it alters the mask and
  // leaves the entry for user 1234 in place. The list itself has to be removed.
  ASSERT_EQ(CopyPathPermissions(plain, dst), 0);
  EXPECT_EQ(acl_extended_file(N(dst).constData()), 0);
  EXPECT_EQ(ModeOf(dst), mode_t(0600));

  const QString srcDir = tree.MakeDir("srcDir"), dstDir = tree.MakeDir("dstDir");
  // A default list exists on folders only and is handed on to what is created in them, so it has
  // to be copied besides the access list.
  ASSERT_TRUE(SetAcl(srcDir, ACL_TYPE_DEFAULT, "u::rwx,u:1234:r-x,g::r-x,m::r-x,o::---"));
  ASSERT_EQ(CopyPathPermissions(srcDir, dstDir), 0);
  EXPECT_EQ(AclText(dstDir, ACL_TYPE_DEFAULT), AclText(srcDir, ACL_TYPE_DEFAULT));
}

// The per-file form between open descriptors gives what the path form gives.
TEST(Permissions, CopyBetweenOpenFiles) {
  TTempTree tree;
  // The source is open for reading and the destination for writing only, so the copy must manage
  // with these rights. Both handles are closed when the lambda returns, before the results are
  // examined by path.
  auto copyByFd = [](const QString &src, const QString &dst) {
    TFileHandle in, out;
    EXPECT_EQ(OpenRegularFile(src, O_RDONLY, 0, in), 0);
    EXPECT_EQ(OpenRegularFile(dst, O_WRONLY, 0, out), 0);
    TFileMeta meta;
    EXPECT_EQ(ReadFileMeta(in.Get(), meta), 0);
    return CopyFdPermissions(in.Get(), meta, out.Get());
  };
  const QString src = tree.WriteFile("src", "s");
  const QString dst = tree.WriteFile("dst", "d");
  ::chmod(N(src).constData(), 0640);
  if (!SetAcl(src, ACL_TYPE_ACCESS, "u::rw-,u:1234:rw-,g::r--,m::rw-,o::---"))
    GTEST_SKIP() << "no ACL support in the temporary folder";
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(N(src).constData(), 1234, 4321), 0);
  }
  ASSERT_EQ(copyByFd(src, dst), 0);
  EXPECT_EQ(AclText(dst, ACL_TYPE_ACCESS), AclText(src, ACL_TYPE_ACCESS));
  EXPECT_EQ(ModeOf(dst), ModeOf(src));
  if (::geteuid() == 0) {
    TFileMeta m;
    ASSERT_EQ(ReadFileMeta(dst, true, m), 0);
    EXPECT_EQ(m.Uid, 1234u);
    EXPECT_EQ(m.Gid, 4321u);
  }

  // Plain mode bits take away the extended list the destination carries
  // (as a new file in a folder with a default list does), and set-id bits
  // come along.
  const QString plain = tree.WriteFile("plain", "p");
  // 02750 adds the set-group-id bit. Changing the owner of an executable file clears such bits on
  // Linux, so the mode has to be applied after the owner to survive.
  for (const mode_t mode : {mode_t(0600), mode_t(02750)}) {
    SCOPED_TRACE(mode);
    // The round before has removed the extended list; it is put back so that there is one to take
    // away again.
    ASSERT_TRUE(SetAcl(dst, ACL_TYPE_ACCESS, "u::rw-,u:1234:rw-,g::r--,m::rw-,o::---"));
    ASSERT_EQ(::chmod(N(plain).constData(), mode), 0);
    ASSERT_EQ(copyByFd(plain, dst), 0);
    EXPECT_EQ(acl_extended_file(N(dst).constData()), 0);
    EXPECT_EQ(ModeOf(dst), mode);
  }
}

} // namespace
} // namespace kelbrin
