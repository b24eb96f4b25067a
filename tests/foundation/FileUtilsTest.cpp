// Time conversions, file times, attributes and listings on real files.

#include "foundation/FileUtils.h"
#include "common/ByteNameFiles.h"
#include "common/TestSupport.h"
#include "foundation/FindFiles.h"
#include "platform/ArchiveBit.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {
namespace {

using test::TTempTree;

// File times count steps of 100 ns, so a day is 86400 s times 10000000.
constexpr qint64 TicksPerDay = 864000000000LL;
constexpr qint64 TicksPerHour = 36000000000LL;

// The returned bytes live only until the end of the full expression, so constData() must go
// straight into the system call.
QByteArray N(const QString &p) {
  return QFile::encodeName(p);
}

// Runs a test in a fixed time zone (central Europe: +1 h, +2 h in summer), so
// that a mix-up of local and UTC time shows.
class TFixedZone : public test::TEnvGuard {
public:
  // In this notation the sign is reversed: CET-1 lies one hour east of UTC. Summer time runs from
  // the last Sunday of March to the last Sunday of October, where it ends at 03:00.
  TFixedZone() { SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3"); }
};

// Computes the expected value through Qt rather than through the conversions under test:
// milliseconds since 1970 times 10000, shifted by the file time of 1970-01-01.
qint64 UtcFileTime(int y, int mo, int d, int h, int mi, int s) {
  const QDateTime t(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
  return t.toMSecsSinceEpoch() * 10000 + FileTimeUnixEpoch;
}

TEST(TimeConversions, RawFormatsAndTheirLimits) {
  TDateTime dt = 0;
  EXPECT_TRUE(TryFileTimeToDateTime(0, dt));
  EXPECT_DOUBLE_EQ(dt, -109205.0) << "1601-01-01";
  EXPECT_FALSE(TryFileTimeToDateTime(-1, dt));
  EXPECT_FALSE(TryFileTimeToDateTime(UtcFileTime(9999, 12, 31, 0, 0, 0) + 2 * TicksPerDay, dt))
      << "past year 9999";
  // A TDateTime counts days from 1899-12-30, which puts 1970-01-01 at day 25569.
  EXPECT_EQ(DateTimeToFileTimeRaw(25569.0), FileTimeUnixEpoch);
  // Before 1899-12-30 the fraction counts forwards: -1.25 is 1899-12-29 06:00.
  const qint64 ft = DateTimeToFileTimeRaw(-1.25);
  EXPECT_EQ(ft, UtcFileTime(1899, 12, 29, 6, 0, 0));
  EXPECT_TRUE(TryFileTimeToDateTime(ft, dt));
  EXPECT_DOUBLE_EQ(dt, -1.25);
  EXPECT_EQ(DateTimeToFileTimeRaw(40000.5), UtcFileTime(2009, 7, 6, 12, 0, 0))
      << "to the millisecond";

  EXPECT_EQ(DateTimeToUnixSeconds(25569.0), 0);
  EXPECT_DOUBLE_EQ(UnixSecondsToDateTime(86400), 25570.0);
  EXPECT_EQ(FileTimeToUnixSeconds(UtcFileTime(2021, 7, 1, 12, 0, 0)), 1625140800);
  EXPECT_EQ(UnixSecondsToFileTime(1625140800), UtcFileTime(2021, 7, 1, 12, 0, 0));
  EXPECT_EQ(FileTimeToStr(-1), "???");

  // A DOS time keeps the year since 1980, month and day in the high word, and hours, minutes and
  // two-second steps in the low word. For 2020-06-15 the date is 40 * 512 + 6 * 32 + 15 = 0x50CF,
  // and 31 s is stored as 15. The year has seven bits, so times before 1980 or after 2107 give 0.
  const struct {
    qint64 localFt;
    qint32 dos;
  } dosRows[] = {
      {UtcFileTime(1980, 1, 1, 0, 0, 0), 0x00210000},
      {UtcFileTime(2020, 6, 15, 13, 45, 31), qint32(0x50CF6DAF)}, // seconds halve downwards
      {UtcFileTime(1979, 12, 31, 23, 59, 59), 0},
      {UtcFileTime(2108, 1, 1, 0, 0, 0), 0},
  };
  for (const auto &row : dosRows) {
    SCOPED_TRACE(row.dos);
    EXPECT_EQ(LocalFileTimeToDosTime(row.localFt), row.dos);
  }
  EXPECT_EQ(FileTimeToDosTime(-5), -1);
  EXPECT_DOUBLE_EQ(FileDateToDateTimeDef(0x50CF6DAF),
                   43997.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0);
  // Fields that fit their bits but form no real date fall back to the DOS epoch instead of rolling
  // over into the next month or year.
  EXPECT_DOUBLE_EQ(FileDateToDateTimeDef(0x50DF0000), DosEpochDateTime) << "month 6, day 31";
  EXPECT_DOUBLE_EQ(FileDateToDateTimeDef(0x01A10000), DosEpochDateTime) << "month 13";
}

TEST(TimeConversions, LocalTimeFollowsTheZoneRulesOfThatDate) {
  TFixedZone zone;
  const qint64 summer = UtcFileTime(2021, 7, 1, 12, 0, 0);
  const qint64 winter = UtcFileTime(2021, 1, 1, 12, 0, 0);
  // The offset belongs to the converted date, not to the day the test runs: +2 h in July, +1 h in
  // January.
  EXPECT_EQ(UtcToLocalFileTime(summer), summer + 2 * TicksPerHour);
  EXPECT_EQ(UtcToLocalFileTime(winter), winter + 1 * TicksPerHour);
  EXPECT_EQ(LocalToUtcFileTime(summer + 2 * TicksPerHour), summer);
  EXPECT_EQ(DateTimeToFileTime(FileTimeToLocalDateTime(winter)), winter);

  const qint32 dos = FileTimeToDosTime(summer);
  EXPECT_EQ(dos, LocalFileTimeToDosTime(summer + 2 * TicksPerHour)) << "14:00 local";
  EXPECT_EQ(DosTimeToUnixSeconds(dos), 1625140800);
  EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(-1), DosEpochDateTime);
}

TEST(FileTimestamps, SetWithChecksAndTheRealCurrentTime) {
  TFixedZone zone; // a local clock written as UTC would be an hour off here
  TTempTree tree;
  const QString f = tree.WriteFile("f", "x");
  const qint64 now = CurrentUtcFileTime();
  // The extra 1234567 ticks are 0.1234567 s; a path through milliseconds or microseconds would
  // lose the last digits.
  const qint64 old = UtcFileTime(2010, 5, 5, 5, 5, 5) + 1234567;

  // The timestamps are listed as validity, creation, access and write time. With checkTime a write
  // time too far ahead is replaced by the current time; the rows place the limit between half a
  // day and two days. A wantAccess of 0 or less is not compared.
  const struct {
    const char *name;
    TFileTimestamps ts;
    bool checkTime, allTimes;
    qint64 wantWrite; // -1: about now
    qint64 wantAccess;
  } rows[] = {
      {"not valid: now, UTC", {false, 0, 0, 0}, false, true, -1, -1},
      {"kept to 100 ns", {true, 5, old - TicksPerDay, old}, true, true, old, old - TicksPerDay},
      {"two days ahead: now", {true, 0, old, now + 2 * TicksPerDay}, true, false, -1, 0},
      {"half a day ahead: kept",
       {true, 0, old, now + TicksPerDay / 2},
       true,
       false,
       now + TicksPerDay / 2,
       0},
      {"not checked: kept",
       {true, 0, old, now + 2 * TicksPerDay},
       false,
       false,
       now + 2 * TicksPerDay,
       0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    TFileAttrData before;
    // The rows share one file, so the state before each call is read anew; otherwise an untouched
    // access time could not be told from a changed one.
    ASSERT_EQ(GetFileAttrData(f, before, true), 0);
    ASSERT_EQ(SetFileTimestamps(f, row.ts, row.checkTime, row.allTimes, true), 0)
        << "creation time is skipped silently";
    TFileAttrData after;
    ASSERT_EQ(GetFileAttrData(f, after, true), 0);
    if (row.wantWrite < 0) {
      EXPECT_NEAR(double(after.LastWriteTime - CurrentUtcFileTime()), 0.0, 5.0e7);
    } else {
      EXPECT_EQ(after.LastWriteTime, row.wantWrite);
    }
    if (!row.allTimes) {
      EXPECT_EQ(after.LastAccessTime, before.LastAccessTime) << "access time untouched";
    } else if (row.wantAccess > 0) {
      EXPECT_EQ(after.LastAccessTime, row.wantAccess);
    }
  }
}

TEST(FileTimestamps, LocalAndDosWriteTimesAndFolderRoots) {
  TFixedZone zone;
  TTempTree tree;
  const QString f = tree.WriteFile("f", "x");
  const qint64 utc = UtcFileTime(2021, 7, 1, 12, 0, 0);
  ASSERT_EQ(SetLastWriteTimeLocal(f, utc + 2 * TicksPerHour, true), 0);
  EXPECT_EQ(GetFileWriteTime(f), utc);
  // DOS times step by two seconds; 12:00:00 is even and so comes back exactly.
  ASSERT_EQ(SetLastWriteTimeDos(f, FileTimeToDosTime(utc), true), 0);
  EXPECT_EQ(GetFileWriteTime(f), utc);
  // The date word 0x01A0 means month 13, day 0, which is refused rather than replaced by a default
  // date.
  EXPECT_EQ(SetLastWriteTimeDos(f, 0x01A00000, true), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetDirLastWriteTime("/", utc, true), 0) << "the root is left alone";
  EXPECT_EQ(SetFileWriteTime(tree.Path("missing"), utc, true), ERROR_FILE_NOT_FOUND);

  TFileTimestamps ts;
  GetDirTimestamps(ts, tree.Path(), true);
  EXPECT_TRUE(ts.Valid);
  GetDirTimestamps(ts, f, true);
  EXPECT_FALSE(ts.Valid) << "a file is no folder";
  EXPECT_EQ(GetDirFileDate(f), -1);
}

TEST(FileAttributes, TextAndChanges) {
  // The letters have fixed places, r, a, h, s, with a dash for an unset one; L is added only for
  // the reparse bit 0x400. 0x427 is 0x400 + 0x20 + 4 + 2 + 1 and shows them all.
  const struct {
    quint32 attr;
    const char *text;
  } rows[] = {{0x21, "ra--"}, {0x427, "rahsL"}, {0x420, "-a--L"}, {0x80, "----"}};
  for (const auto &row : rows)
    EXPECT_EQ(FileAttrToStr(row.attr), row.text);
  // -1 is what FileGetAttr returns for a missing file. It has every bit set, so a plain test for
  // 0x400 would take it for a link.
  EXPECT_FALSE(IsReparseAttr(-1));
  EXPECT_TRUE(IsReparseAttr(0x400));

  TTempTree tree;
  const QString f = tree.WriteFile("f", "x");
  EXPECT_EQ(ChangeFileAttr(tree.Path("missing"), faReadOnly, false, true), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ChangeFileAttr(f, faReadOnly, false, true), 0);
  EXPECT_EQ(FileGetAttr(f, true), int(faReadOnly | faArchive));
  // With true as the third argument the given bits are cleared, with false they are set. When
  // nothing is left the result is faNormal, not 0.
  EXPECT_EQ(ChangeFileAttr(f, faArchive | faReadOnly, true, true), 0);
  EXPECT_EQ(FileGetAttr(f, true), int(faNormal));
  EXPECT_FALSE(IsArchiveBitSet(f, true));
  EXPECT_EQ(FileGetAttr(tree.Path("missing"), true), -1);

  const QString link = tree.Path("link");
  ASSERT_EQ(::symlink(N(tree.Path()).constData(), N(link).constData()), 0);
  // A link to a folder is both: the reparse test looks at the link itself, the directory test at
  // its target.
  EXPECT_TRUE(IsReparsePoint(link));
  EXPECT_TRUE(IsDirectoryPath(link));
  EXPECT_FALSE(IsReparsePoint(f));
  EXPECT_FALSE(IsDirectoryPath(tree.Path("missing")));
}

TEST(FileInfo, FromTheEntryItself) {
  TTempTree tree;
  const QString f = tree.WriteFile("f.txt", "12345");
  tree.MakeDir("d");
  TFileInfo info;
  ASSERT_TRUE(GetFileInfo(f, info, false));
  EXPECT_EQ(info.Name, "f.txt");
  EXPECT_EQ(info.Size, 5);
  EXPECT_EQ(info.FileTime, GetFileWriteTime(f));
  EXPECT_DOUBLE_EQ(info.DateTime, FileTimeToLocalDateTime(info.FileTime));
  EXPECT_FALSE(GetFileInfo(tree.Path("d"), info, false));
  EXPECT_TRUE(GetFileInfo(tree.Path("d"), info, true));
  EXPECT_FALSE(GetFileInfo(tree.Path("missing"), info, true));
  // info still held the folder from the call before, so a failure has to mark it through Attr.
  EXPECT_EQ(info.Attr, faInvalid);

  TFileData data;
  data.FullPath = "x";
  ASSERT_TRUE(FillFileData(f, data));
  EXPECT_EQ(data.FileName, "f.txt");
  EXPECT_TRUE(data.FullPath.isEmpty());
  EXPECT_EQ(data.FileSize, 5);
  EXPECT_TRUE(data.TimeStamps.Valid);
  EXPECT_EQ(data.FileAttr, faArchive);
  EXPECT_FALSE(FillFileData(tree.Path("missing"), data));
  EXPECT_EQ(data.FileAttr, faArchive);
  EXPECT_FALSE(data.TimeStamps.Valid);
  EXPECT_EQ(GetFileSizeByName(tree.Path("missing")), 0);
  EXPECT_DOUBLE_EQ(FileAgeOrZero(tree.Path("d"), true), 0.0);
}

TEST(FindFiles, MasksAttributesAndOrder) {
  TTempTree tree;
  tree.Build({{"a.txt", "aa"}, {"B.TXT", "b"}, {"c.doc", ""}, {".hid.txt", ""}, {"sub/", ""}});
  ASSERT_EQ(::symlink("sub", N(tree.Path("link")).constData()), 0);
  ASSERT_EQ(::mkfifo(N(tree.Path("fifo")).constData(), 0644), 0);

  // 0xA7 lacks the folder bit 0x10, so sub and link drop out; 0x21 also lacks the hidden bit 2,
  // which drops .hid.txt. Masks with wildcards ignore case, while a plain name must match exactly,
  // so A.TXT finds nothing. Names come in byte order: the dot, capitals, small letters. A missing
  // folder gives a different error from a mask without a match.
  const struct {
    QString mask;
    quint32 attr;
    QStringList names;
    int error;
  } rows[] = {
      {"*.txt", 0xA7, {".hid.txt", "B.TXT", "a.txt"}, 0},
      {"*.TxT", 0x21, {"B.TXT", "a.txt"}, 0},
      {"*", 0xA7, {".hid.txt", "B.TXT", "a.txt", "c.doc", "fifo"}, 0},
      {"*.*", faAnyFile, {".hid.txt", "B.TXT", "a.txt", "c.doc", "fifo", "link", "sub"}, 0},
      {"?.doc", 0xA7, {"c.doc"}, 0},
      {"a.txt", 0xA7, {"a.txt"}, 0},
      {"A.TXT", 0xA7, {}, ERROR_FILE_NOT_FOUND},
      {"sub", 0xA7, {}, ERROR_FILE_NOT_FOUND},
      {"*.none", faAnyFile, {}, ERROR_FILE_NOT_FOUND},
      {"nodir/*", faAnyFile, {}, ERROR_PATH_NOT_FOUND},
      {"nodir/x", faAnyFile, {}, ERROR_PATH_NOT_FOUND},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.mask);
    TSearchRec rec;
    QStringList names;
    int rc = FindFirst(tree.Path(row.mask), row.attr, rec);
    EXPECT_EQ(rc, row.error);
    for (; rc == 0; rc = FindNext(rec))
      names << rec.Name;
    if (row.error == 0) {
      EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
    }
    FindClose(rec);
    EXPECT_EQ(names, row.names);
  }
  TSearchRec rec;
  ASSERT_EQ(FindFirst(tree.Path("link"), faAnyFile, rec), 0);
  EXPECT_EQ(rec.Attr, faSymLink | faDirectory | faArchive);
  EXPECT_EQ(rec.FindData.ReparseTag, SymlinkReparseTag);
  ASSERT_EQ(FindFirst(tree.Path("fifo"), faAnyFile, rec), 0);
  EXPECT_EQ(rec.FindData.Kind, fkFifo) << "listed, so that a walk can skip it";
  ASSERT_EQ(FindFirst(tree.Path("a.txt"), faAnyFile, rec), 0);
  EXPECT_EQ(rec.Size, 2);
  TFileInfo info;
  SearchRecToFileInfo(info, rec);
  EXPECT_EQ(info.Name, "a.txt");
  EXPECT_EQ(info.FileTime, GetFileWriteTime(tree.Path("a.txt")));
}

TEST(FindFiles, ListsNamesThatAreNotUtf8UnderTheirOwnBytes) {
  TTempTree tree;
  const QByteArray root = N(tree.Path());
  const test::TRawTreeCleanup cleanup(root);
  QList<QByteArray> names = test::ByteNames();
  // Each file holds its own name as content, so the listed size must equal the number of bytes in
  // the name. A name altered on the way would show up below.
  for (const QByteArray &name : names)
    ASSERT_TRUE(test::WriteRawFile(root + '/' + name, name));
  ASSERT_TRUE(test::MakeRawDir(root + "/sub\xe9"));
  names.append("sub\xe9");

  TSearchRec rec;
  QList<QByteArray> listed;
  for (int rc = FindFirst(tree.Path("*"), faAnyFile, rec); rc == 0; rc = FindNext(rec)) {
    listed.append(NativePath(rec.Name));
    if ((rec.Attr & faDirectory) == 0) {
      EXPECT_EQ(rec.Size, NativePath(rec.Name).size()) << DisplayPath(rec.Name);
    }
  }
  FindClose(rec);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, test::RawNames(root)) << "no name is left out";

  QStringList cafe;
  for (int rc = FindFirst(tree.Path("CAF*"), faAnyFile, rec); rc == 0; rc = FindNext(rec))
    cafe << DisplayPath(rec.Name);
  FindClose(rec);
  // One name ends in valid UTF-8, the other in the single byte E9, which DisplayPath writes out as
  // \xE9. The mask in capitals matches both.
  EXPECT_EQ(cafe, QStringList({QString::fromUtf8("caf\u00e9"), QStringLiteral("caf\\xE9")}));

  // The QString form has to turn back into the same byte, or the lookup would miss the file. Its
  // size of 4 comes from the bytes c, a, f and E9.
  const QString latin1 = tree.Path() + u'/' + FromNativePath(QByteArray("caf\xe9"));
  ASSERT_EQ(FindFirst(latin1, faAnyFile, rec), 0) << "a name without wildcards";
  EXPECT_EQ(NativePath(rec.Name), QByteArray("caf\xe9"));
  EXPECT_EQ(rec.Size, 4);
}

} // namespace
} // namespace kelbrin
