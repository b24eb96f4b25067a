// The zip writer's own rules: what a failure, a cancel or a changed file leave
// behind, the segment layout, entry names, pause and time-out; and the checks
// of single-file zip copies.

#include "CopyThreadTestSupport.h"
#include "ZipWriteTestSupport.h"

#include "copyengine/AesLib.h"
#include "copyengine/SingleZip.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipUtils.h"
#include "copyengine/ZipWrite.h"
#include "foundation/FindFiles.h"

#include "common/FolderSwap.h"
#include "common/TestSupport.h"
#include "common/ZipTestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/resource.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// Gives tests the temporary file the archive is written into.
class TTestZip : public TZipWrite {
public:
  using TZipWrite::TZipWrite;
  QString TempFile() const { return ShownName(ZName); }
};

// Restores a single-file zip copy over dest; the worker's code (-1 when it
// did not end in time).
int RestoreZipCopy(const QString &zip, const QString &dest) {
  TUnZipThread reader(zip, dest, nullptr);
  reader.SetOverwrite(true);
  reader.Start();
  return reader.WaitFor(60000) ? reader.ErrorCode() : -1;
}

// Lets writes of this process fail beyond a file size (EFBIG) while it lives.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t limit) {
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &FOld);
    rlimit lim = FOld;
    lim.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }

private:
  rlimit FOld{};
  void (*FOldHandler)(int) = nullptr;
};

void SetOldTime(const QString &path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 6)),
                            QFileDevice::FileModificationTime));
}

} // namespace

// Archives of every form read back with the program's own reader: plain,
// AES, encrypted names, split; names, folders, empty files and contents.
TEST(ZipWrite, ArchivesRoundTripThroughTheReader) {
  TTempTree tree;
  tree.Build({{"src/empty.txt", {}},
              {"src/one.txt", "x"},
              {"src/nineteen.bin", RandomBytes(19, 1)},
              {"src/docs/report.txt", TestData(300000, 3)},
              {"src/docs/noise.bin", RandomBytes(700000, 4)},
              {QStringLiteral("src/docs/Café.txt"), "code page 437"},
              {QStringLiteral("src/docs/Жук.txt"), "UTF-8"},
              {"src/emptydir/", {}}});
  const QString src = tree.Path("src");
  const struct {
    QByteArray Password;
    bool EncryptNames;
    qint64 MaxSize;
  } cases[] = {
      {{}, false, 0}, {"pw", false, 0}, {"pw", true, 0}, {"pw", true, 100000}, {{}, false, 100000}};
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(n);
    const QString dir = tree.Path(QStringLiteral("z%1").arg(n++));
    QDir().mkpath(dir);
    const QString zipName = dir + "/A.zip";
    {
      TZipWrite zip(zipName, src, c.MaxSize, c.Password, 3);
      zip.SetEncryptNames(c.EncryptNames);
      zip.AddDir(src + "/docs");
      zip.AddDir(src + "/emptydir");
      for (const char *f : {"empty.txt", "one.txt", "nineteen.bin", "docs/report.txt",
                            "docs/noise.bin", "docs/Café.txt", "docs/Жук.txt"})
        zip.AddFile(src + "/" + QString::fromUtf8(f), true);
      zip.WriteDirectory();
      zip.Close();
    }
    EXPECT_EQ(GetZipSegmentCount(zipName), c.MaxSize > 0 ? 7 : 0);
    int keyMode = 0;
    EXPECT_EQ(IsZipNameEncrypted(zipName, keyMode), c.EncryptNames);
    TZipRead reader(zipName, c.Password);
    reader.ReadDirectory();
    QStringList names;
    for (const TZipDirEntry &e : reader.Directory())
      names << e.Name + (e.Header->IsDir ? QStringLiteral("(dir)") : QString());
    EXPECT_EQ(names,
              QStringList({"docs/(dir)", "emptydir/(dir)", "empty.txt", "one.txt", "nineteen.bin",
                           "docs/report.txt", "docs/noise.bin", QStringLiteral("docs/Café.txt"),
                           QStringLiteral("docs/Жук.txt")}));
    const QString out = dir + "/out";
    EXPECT_EQ(reader.ExtractAll(out, false), 0);
    EXPECT_EQ(CompareTrees(src, out), QString());
  }
}

// Whatever goes wrong, an archive that exists under the final name stays as it
// was and no temporary file is left.
TEST(ZipWrite, FailedCancelledOrUnclosedArchivesLeaveTheOldOne) {
  TTempTree tree;
  const QString big = tree.WriteFile("src/big.bin", RandomBytes(400000, 1));
  tree.WriteFile("src/small.txt", "small");
  const QString out = tree.Path("out");
  tree.WriteFile("out/Backup.zip", "old archive");
  tree.WriteFile("out/Backup.z01", "old segment");
  const QString zipName = tree.Path("out/Backup.zip");
  const QStringList before = FilesIn(out);

  enum TWay { twCancel, twWriteFailure, twNoClose, twVerifyFailure };
  for (TWay way : {twCancel, twWriteFailure, twNoClose, twVerifyFailure}) {
    SCOPED_TRACE(int(way));
    {
      TTestZip zip(zipName, tree.Path("src"), 0, QByteArray(), 0, 64 * 1024);
      EXPECT_TRUE(QFileInfo(zip.TempFile()).fileName().startsWith(".Backup.zip."));
      EXPECT_EQ(QFileInfo(zip.TempFile()).path(), out);
      zip.AddFile(tree.Path("src/small.txt"), true);
      if (way == twCancel) {
        zip.SetOnProgress([&](TFileAction, qint64 count, bool) {
          if (count > 0)
            zip.Cancel();
        });
        EXPECT_EQ(ZipErrorOf([&] { zip.AddFile(big, false); }), 0x4180);
        EXPECT_EQ(ZipErrorOf([&] { zip.AddFile(tree.Path("src/small.txt"), true); }), 0x4180)
            << "a cancelled archive takes no further files";
        zip.WriteDirectory();
        EXPECT_EQ(ZipErrorOf([&] { zip.Close(); }), 0x4180);
      } else if (way == twWriteFailure) {
        int code = 0;
        {
          TFileSizeLimit limit(200000);
          code = ZipErrorOf([&] { zip.AddFile(big, false); });
        }
        EXPECT_TRUE(code == 0x4105 || code == 0x4107) << code;
        EXPECT_TRUE(zip.ErrorFlag());
        const TPkHeader &first = *zip.Directory()[0].Header;
        EXPECT_EQ(QFileInfo(zip.TempFile()).size(), 30 + 9 + first.CSize)
            << "the archive is cut back to before the failed entry";
      } else if (way == twNoClose) {
        zip.AddFile(big, true);
        zip.WriteDirectory();
        zip.Verify();
      } else {
        zip.AddFile(big, false);
        zip.WriteDirectory();
        QFile temp(zip.TempFile());
        ASSERT_TRUE(temp.open(QIODevice::ReadWrite));
        temp.seek(zip.Directory()[1].Header->Offset + 30 + 7 + 1000);
        const char flipped = char(~temp.peek(1).at(0));
        temp.write(&flipped, 1);
        temp.close();
        EXPECT_EQ(ZipErrorOf([&] { zip.Verify(); }), 0x410C);
        EXPECT_EQ(ZipErrorOf([&] { zip.Close(); }), 0x410C);
      }
    }
    EXPECT_EQ(FilesIn(out), before);
    EXPECT_EQ(tree.ReadFile("out/Backup.zip"), "old archive");
    EXPECT_EQ(tree.ReadFile("out/Backup.z01"), "old segment");
  }
}

// Close replaces an old split set by the new archive and removes the old
// segments the new archive does not have.
TEST(ZipWrite, CloseReplacesTheOldSetAndDropsItsSurplusSegments) {
  TTempTree tree;
  tree.WriteFile("src/data.bin", RandomBytes(50000, 2));
  const QString zipName = tree.Path("out/Set.zip");
  QDir().mkpath(tree.Path("out"));
  {
    TZipWrite old(zipName, tree.Path("src"), 16 * 1024);
    old.AddFile(tree.Path("src/data.bin"), false);
    old.WriteDirectory();
    old.Close();
  }
  EXPECT_EQ(FilesIn(tree.Path("out")), QStringList({"Set.z01", "Set.z02", "Set.z03", "Set.zip"}));
  TZipWrite zip(zipName, tree.Path("src"));
  zip.AddFile(tree.Path("src/data.bin"), true);
  zip.WriteDirectory();
  zip.Close();
  EXPECT_EQ(FilesIn(tree.Path("out")), QStringList{"Set.zip"});
  const TArchiveRecords recs = ReadArchiveRecords(zipName);
  EXPECT_EQ(recs.End.DiskNumber, 0u);
  ASSERT_EQ(recs.Records.size(), 1u);
  EXPECT_EQ(recs.Records[0].Method, zmDeflate);
}

// A file that changes while its data is read is reported and not kept; the
// archive goes on with the next file.
TEST(ZipWrite, FileChangedWhileAddedIsReportedAndNotKept) {
  TTempTree tree;
  struct TCase {
    bool SameSize;
    QByteArray Password;
  } cases[] = {{false, {}}, {true, "pw"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.SameSize);
    const QString file = tree.WriteFile("src/log.txt", TestData(300000, 3));
    SetOldTime(file);
    tree.WriteFile("src/other.txt", "other");
    TZipWrite zip(tree.Path("out.zip"), tree.Path("src"), 0, c.Password, 1, 64 * 1024);
    bool changed = false;
    zip.SetOnProgress([&](TFileAction, qint64 count, bool) {
      if (count <= 0 || changed)
        return;
      changed = true;
      QFile f(file);
      if (c.SameSize) {
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write("rewritten");
      } else {
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("appended line\n");
      }
    });
    try {
      zip.AddFile(file, true);
      ADD_FAILURE() << "the changed file was added";
    } catch (const EZipError &e) {
      EXPECT_EQ(e.ZipError(), 0x4104);
      EXPECT_EQ(e.SysErrorMsg(), QString::fromLatin1(rsZipSourceChanged));
      EXPECT_FALSE(zip.ErrorFlag());
    }
    zip.SetOnProgress({});
    zip.AddFile(tree.Path("src/other.txt"), true);
    zip.WriteDirectory();
    zip.Verify();
    ASSERT_EQ(zip.Count(), 1);
    EXPECT_EQ(zip.Directory()[0].Name, "other.txt");
    EXPECT_EQ(zip.Directory()[0].Header->Offset, 0);
  }
}

// Entry names, folder entries, missing sources and the compression ratio.
TEST(ZipWrite, EntriesNamesAndRatios) {
  TTempTree tree;
  tree.Build({{"src/sub/", {}},
              {"src/sub/empty.txt", {}},
              {"src/text.txt", TestData(100000, 4)},
              {"src/noise.bin", RandomBytes(100000, 5)},
              {"snap/text.txt", TestData(100000, 4)}});
  const QString src = tree.Path("src");
  TZipWrite zip(tree.Path("out.zip"), src);

  zip.AddDir(src);              // the base itself: no entry
  zip.AddDir(src + "/missing"); // no such folder: no entry
  zip.AddDir(src + "/sub");
  EXPECT_EQ(zip.RemLastDir(), "sub/");
  EXPECT_EQ(zip.Count(), 0);
  zip.AddDir(src + "/sub/");

  const int missing = ZipErrorOf([&] { zip.AddFile(src + "/gone.txt", true); });
  EXPECT_EQ(missing, 0x410E);
  EXPECT_FALSE(zip.ErrorFlag());

  int ratio = 0;
  zip.AddFile(src + "/sub/empty.txt", ratio, true);
  EXPECT_EQ(ratio, -1);
  EXPECT_FALSE(zip.Directory().back().Header->IsDir) << "an empty file is no folder";
  EXPECT_EQ(zip.RemLastDir(), QString()) << "only folder entries are taken back";
  zip.AddFile(src + "/text.txt", ratio, true);
  EXPECT_GT(ratio, 0);
  EXPECT_LT(ratio, 1000);
  zip.AddFile(src + "/noise.bin", ratio, true);
  EXPECT_EQ(ratio, -1) << "nothing gained";
  zip.AddFile(src + "/text.txt", "/abs/name.txt", ratio, false);
  EXPECT_EQ(ratio, -1);
  TFindData data;
  ASSERT_EQ(ReadFindData(tree.Path("snap/text.txt"), data), 0);
  zip.AddFileFrom(tree.Path("snap/text.txt"), src + "/from/snapshot.txt", data, ratio, true);

  QStringList names;
  for (const TZipDirEntry &e : zip.Directory())
    names << e.Name;
  EXPECT_EQ(names, QStringList({"sub/", "sub/empty.txt", "text.txt", "noise.bin", "abs/name.txt",
                                "from/snapshot.txt"}));
  EXPECT_TRUE(zip.Directory()[0].Header->IsDir);
  EXPECT_EQ(zip.Directory()[0].Header->Attr & 0x10, 0x10);
  zip.WriteDirectory();
  zip.Verify();
  zip.Close();
  const TArchiveRecords recs = ReadArchiveRecords(tree.Path("out.zip"));
  ASSERT_EQ(recs.Records.size(), 6u);
  EXPECT_EQ(recs.Records[0].Name, "sub/");
  EXPECT_EQ(recs.Records[4].Method, zmStored);
}

// AddFiles takes the files of one folder by masks, up to the first empty mask.
TEST(ZipWrite, AddFilesByMasks) {
  TTempTree tree;
  tree.Build({{"cfg/a.ini", "a"},
              {"cfg/b.INI", "b"},
              {"cfg/c.buj", "c"},
              {"cfg/d.bin", "d"},
              {"cfg/sub/e.ini", "e"}});
  TZipWrite zip(tree.Path("out.zip"), tree.Path());
  int count = 0;
  QStringList errors;
  zip.AddFiles(tree.Path("cfg"), "*.ini;*.buj;;*.bin", "Settings", count, &errors);
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(errors.isEmpty());
  QStringList names;
  for (const TZipDirEntry &e : zip.Directory())
    names << e.Name;
  names.sort();
  EXPECT_EQ(names, QStringList({"Settings/a.ini", "Settings/b.INI", "Settings/c.buj"}));
}

// The layout of split archives: the spanning signature, a local header at
// offset 4, data that goes on at offset 0 of the next segments, and segments
// filled up to MaxSize.
TEST(ZipWrite, SplitLayout) {
  TTempTree tree;
  tree.WriteFile("src/big.bin", RandomBytes(25000, 6));
  tree.WriteFile("src/small.bin", RandomBytes(1024, 7));
  {
    const QString zipName = tree.Path("a/Name.zip");
    QDir().mkpath(tree.Path("a"));
    TZipWrite zip(zipName, tree.Path("src"), 10000000);
    zip.AddFile(tree.Path("src/small.bin"), true);
    zip.WriteDirectory();
    zip.Close();
    EXPECT_EQ(FilesIn(tree.Path("a")), QStringList{"Name.zip"});
    EXPECT_TRUE(tree.ReadFile("a/Name.zip").startsWith(QByteArray("PK\x07\x08PK\x03\x04", 8)));
    EXPECT_EQ(ReadArchiveRecords(zipName).Records.at(0).LocalOffset, 4);
  }
  {
    const QString zipName = tree.Path("b/Name.zip");
    QDir().mkpath(tree.Path("b"));
    TZipWrite zip(zipName, tree.Path("src"), 10000);
    zip.AddFile(tree.Path("src/big.bin"), false);
    zip.WriteDirectory();
    zip.Verify();
    zip.Close();
    EXPECT_EQ(FilesIn(tree.Path("b")), QStringList({"Name.z01", "Name.z02", "Name.zip"}));
    EXPECT_EQ(QFileInfo(tree.Path("b/Name.z01")).size(), 10000);
    EXPECT_EQ(QFileInfo(tree.Path("b/Name.z02")).size(), 10000);
    const TArchiveRecords recs = ReadArchiveRecords(zipName);
    EXPECT_EQ(recs.End.DiskNumber, 2u);
    ASSERT_EQ(recs.Records.size(), 1u);
    EXPECT_EQ(recs.Records[0].DiskStart, 0u);
    EXPECT_EQ(recs.Records[0].LocalOffset, 4);
    // The data runs on from segment to segment without gaps.
    const QByteArray joined =
        tree.ReadFile("b/Name.z01") + tree.ReadFile("b/Name.z02") + tree.ReadFile("b/Name.zip");
    EXPECT_EQ(joined.mid(4 + 30 + 7, 25000), RandomBytes(25000, 6));
  }
}

// The archive's folder is opened once, when the archive is made: the folder
// swapped for a link to another one afterwards (another user's move) sends
// none of its files there, neither the segments begun later nor the read-back
// nor the renames that put them in place.
TEST(ZipWrite, AFolderSwappedForALinkRedirectsNoneOfItsFiles) {
  TTempTree tree;
  tree.WriteFile("src/big.bin", RandomBytes(25000, 6));
  QDir().mkpath(tree.Path("out"));
  QDir().mkpath(tree.Path("victim"));
  TFolderSwap swap(tree.Path("out"), tree.Path("victim"));
  ASSERT_TRUE(swap.Ready());
  TZipWrite zip(tree.Path("out/Name.zip"), tree.Path("src"), 10000);
  swap.Now();
  ASSERT_TRUE(swap.Swapped());
  zip.AddFile(tree.Path("src/big.bin"), false);
  zip.WriteDirectory();
  zip.Verify();
  zip.Close();
  EXPECT_EQ(FilesIn(tree.Path("out.lnk")), QStringList({"Name.z01", "Name.z02", "Name.zip"}));
  EXPECT_TRUE(QDir(tree.Path("victim"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .isEmpty());
  EXPECT_EQ(ReadArchiveRecords(tree.Path("out.lnk/Name.zip")).End.DiskNumber, 2u);
}

// Suspend holds the running worker until Resume; a time-out gives up on it.
TEST(ZipWrite, SuspendResumeAndTimeOut) {
  TTempTree tree;
  const QString file = tree.WriteFile("src/data.bin", RandomBytes(300000, 8));
  {
    TZipWrite zip(tree.Path("a.zip"), tree.Path("src"), 0, QByteArray(), 0, 64 * 1024);
    enum TStage { stRunning, stSuspended, stResumed };
    std::atomic<TStage> stage{stRunning};
    int roundsWhileSuspended = 0;
    zip.SetOnProgress([&](TFileAction, qint64 count, bool) {
      if (stage == stRunning && count > 0) {
        zip.Suspend();
        stage = stSuspended;
      }
    });
    // The waiting thread asks about a time-out at every round of its wait. A
    // suspended worker cannot end, so the entry is not done before the third
    // round resumes it.
    zip.SetOnTimeout([&] {
      if (stage == stSuspended && ++roundsWhileSuspended == 3) {
        stage = stResumed;
        zip.Resume();
      }
      return false;
    });
    zip.AddFile(file, false);
    EXPECT_EQ(roundsWhileSuspended, 3) << "the entry was written while suspended";
    EXPECT_EQ(zip.Count(), 1);
  }
  {
    TZipWrite zip(tree.Path("b.zip"), tree.Path("src"), 0, QByteArray(), 0, 64 * 1024);
    zip.SetOnProgress([&](TFileAction, qint64 count, bool) {
      if (count > 0)
        zip.Suspend();
    });
    zip.SetOnTimeout([] { return true; });
    EXPECT_EQ(ZipErrorOf([&] { zip.AddFile(file, false); }), 0x4111);
    EXPECT_EQ(zip.Count(), 0);
  }
}

// Single-file zip copies: damaged data is found by verification and by
// extraction, and a source that changes while it is copied is refused.
TEST(ZipWrite, SingleZipCopiesFindDamageAndChangedSources) {
  TTempTree tree;
  const QByteArray data = TestData(200000, 9);
  const QString source = tree.WriteFile("data.txt", data);
  TZipEntryCoder coder(32 * 1024);
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    std::unique_ptr<TEncryption> crypt;
    if (encrypted)
      crypt = std::make_unique<TEncryption>("pw", 3, 0);
    QByteArray copy;
    {
      QFile in(source);
      ASSERT_TRUE(in.open(QIODevice::ReadOnly));
      QBuffer out(&copy);
      out.open(QIODevice::ReadWrite);
      TSingleZipEntry entry;
      entry.Name = "data.txt";
      entry.Size = in.size();
      ASSERT_EQ(WriteSingleZipStream(in, out, entry, true, crypt.get(), coder, false, {}).Code, 0);
    }
    copy[copy.size() / 2] = char(~copy[copy.size() / 2]);
    QBuffer damaged(&copy);
    damaged.open(QIODevice::ReadOnly);
    EXPECT_EQ(VerifySingleZipStream(damaged, crypt.get(), coder, false, {}).Code, 0x10C);
    damaged.seek(0);
    QByteArray restored;
    QBuffer dest(&restored);
    dest.open(QIODevice::WriteOnly);
    EXPECT_EQ(ExtractSingleZipStream(damaged, dest, crypt.get(), coder, false, {}).Code,
              encrypted ? 0x10B : 0x104);
  }
  // The source grows while it is read.
  QFile in(source);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  QByteArray copy;
  QBuffer out(&copy);
  out.open(QIODevice::ReadWrite);
  TSingleZipEntry entry;
  entry.Name = "data.txt";
  entry.Size = in.size() - 10;
  const TZipDataResult r = WriteSingleZipStream(in, out, entry, true, nullptr, coder, false, {});
  EXPECT_EQ(r.Code, 0x104);
  EXPECT_EQ(r.SysErrMsg, QString::fromLatin1(rsZipSourceChanged));

  // A damaged copy restores to nothing: an existing file stays as it was.
  const QString zip = tree.Path("data.txt.zip");
  TWinCopyThread writer(source, zip, nullptr, TCopyOptions{coZipCompress, coCompress});
  writer.Start();
  ASSERT_TRUE(writer.WaitFor(60000));
  ASSERT_EQ(writer.ErrorCode(), 0);
  QFile damaged(zip);
  ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
  damaged.seek(damaged.size() / 2);
  damaged.write("\xFF\x00\xFF", 3);
  damaged.close();
  tree.WriteFile("restored.txt", "the old file");
  EXPECT_EQ(RestoreZipCopy(zip, tree.Path("restored.txt")), 0x3104);
  EXPECT_EQ(tree.ReadFile("restored.txt"), "the old file");
}

// A copy whose headers declare another size than its data holds is damaged:
// restoring it fails and leaves the target as it was, as the archive reader
// refuses the same file.
TEST(ZipWrite, SingleZipRestoreChecksTheDeclaredSize) {
  TTempTree tree;
  struct Row {
    qsizetype actual;
    quint32 declared;
  } rows[] = {{1 << 20, 10}, {1024, 2u << 20}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.declared);
    const QString source = tree.WriteFile("data.txt", TestData(row.actual, 3));
    const QString zip = tree.Path("data.txt.zip");
    QFile::remove(zip);
    TWinCopyThread writer(source, zip, nullptr, TCopyOptions{coZipCompress, coCompress});
    writer.Start();
    ASSERT_TRUE(writer.WaitFor(60000));
    ASSERT_EQ(writer.ErrorCode(), 0);
    QByteArray bytes = tree.ReadFile("data.txt.zip");
    // The uncompressed size: at 22 in the local header, at 24 in the central record.
    qToLittleEndian(row.declared, bytes.data() + 22);
    const qsizetype central = bytes.lastIndexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(central, 0);
    qToLittleEndian(row.declared, bytes.data() + central + 24);
    tree.WriteFile("data.txt.zip", bytes);

    tree.WriteFile("restored.txt", "the old file");
    EXPECT_EQ(RestoreZipCopy(zip, tree.Path("restored.txt")), 0x3104);
    EXPECT_EQ(tree.ReadFile("restored.txt"), "the old file");
    EXPECT_TRUE(StagingLeftovers(tree.Path(".")).isEmpty());

    TZipRead archive(zip);
    archive.ReadDirectory();
    EXPECT_EQ(ZipErrorOf([&] { archive.ExtractToFile(0, tree.Path("restored.txt"), false); }),
              0x4104);
    EXPECT_EQ(tree.ReadFile("restored.txt"), "the old file");
  }
}

// A full disk is named as one with the system's text, by the writer and by
// the reader; an archive whose writing failed never replaces the old one,
// also when the caller goes on and closes it.
TEST(ZipWrite, FullDiskIsNamedAndKeepsTheOldArchive) {
  TTempTree tree;
  const QString small = tree.MakeDir("small");
  const TSmallTmpfs fs(small, "256k");
  KELBRIN_REQUIRE_MOUNT(fs);
  const QString big = tree.WriteFile("src/big.bin", RandomBytes(1024 * 1024, 5));
  tree.WriteFile("src/small.txt", "small");
  const QString zipName = small + QStringLiteral("/Backup.zip");
  {
    QFile old(zipName);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old archive");
  }
  const QString noSpace = QString::fromLocal8Bit(strerror(ENOSPC));
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    {
      TZipWrite zip(zipName, tree.Path("src"), 0, encrypted ? QByteArray("pw") : QByteArray());
      zip.AddFile(tree.Path("src/small.txt"), true);
      try {
        zip.AddFile(big, false);
        ADD_FAILURE() << "a full disk was not reported";
      } catch (const EZipError &e) {
        EXPECT_EQ(e.ZipError(), 0x4107);
        EXPECT_TRUE(e.SysErrorMsg().contains(noSpace)) << e.SysErrorMsg();
      }
      EXPECT_TRUE(zip.ErrorFlag());
      zip.AddFile(tree.Path("src/small.txt"), QStringLiteral("again.txt"), true);
      zip.WriteDirectory();
      EXPECT_EQ(ZipErrorOf([&] { zip.Close(); }), 0x4105);
    }
    QFile check(zipName);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("old archive"));
    EXPECT_EQ(FilesIn(small), QStringList{QStringLiteral("Backup.zip")});
  }

  // Extracting onto the full disk: 0x107, the old file stays.
  const QString archive = tree.Path("a.zip");
  {
    TZipWrite zip(archive, tree.Path("src"));
    zip.AddFile(big, false);
    zip.WriteDirectory();
    zip.Close();
  }
  const QString dest = small + QStringLiteral("/big.bin");
  {
    QFile old(dest);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the old file");
  }
  TZipRead reader(archive);
  reader.ReadDirectory();
  EXPECT_EQ(ZipErrorOf([&] { reader.ExtractToFile(0, dest, false); }), 0x4107);
  EXPECT_TRUE(reader.ErrorFlag());
  QFile check(dest);
  ASSERT_TRUE(check.open(QIODevice::ReadOnly));
  EXPECT_EQ(check.readAll(), QByteArray("the old file"));
  EXPECT_TRUE(StagingLeftovers(small).isEmpty());
}
