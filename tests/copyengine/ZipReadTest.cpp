/*
 * Tests the ZIP reader on archives that a builder puts together in memory, so that single bytes
 * can be damaged at known offsets. A test writes the archive into a temporary tree, opens a
 * TZipRead, calls ReadDirectory and then extracts, tests or compares entries by index. Failures
 * are expected as EZipError codes, which ZipErrorOf turns into numbers. After a failure, the tests
 * of extraction to a file also check the disk: the old target must be intact and no partial file
 * may remain.
 */
#include "copyengine/ZipRead.h"

#include "ZipArchiveBuilder.h"
#include "common/TestSupport.h"
#include "common/ZipTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace kelbrin;
using test::TTempTree;
using test::TZipArchiveBuilder;

namespace {

// Runs f, which must raise EZipError; returns its code (0 when none came).
using test::ZipErrorOf;

// The names in archive order, which is also the order of the indexes.
QStringList Names(const TZipRead &zip) {
  QStringList out;
  for (const TZipDirEntry &e : zip.Directory())
    out << e.Name;
  return out;
}

// Every entry below root, relative, sorted; folders end with '/'.
QStringList Tree(const QString &root) {
  QStringList out;
  QDir dir(root);
  // Hidden and system entries are included so that a temporary file left behind by an extraction
  // shows up in the comparison.
  for (const QFileInfo &fi :
       dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    const QString rel = fi.fileName() + (fi.isDir() ? QStringLiteral("/") : QString());
    out << rel;
    // The recursive call gives names relative to the subfolder, so its own name is put in front:
    // "dir/" and "b.bin" become "dir/b.bin".
    if (fi.isDir())
      for (const QString &sub : Tree(fi.filePath()))
        out << rel + sub;
  }
  out.sort();
  return out;
}

} // namespace

TEST(ZipRead, ListsExtractsAndTestsEntries) {
  TTempTree t;
  const QByteArray big = test::TestData(300000, 7);
  TZipArchiveBuilder b;
  b.AddFile("a.txt", "plain text", false);
  b.AddDir("dir/");
  b.AddFile("dir/b.bin", big);
  b.AddFile("empty.txt", QByteArray());
  const QString zipName = t.WriteFile("t.zip", b.Finish());

  TZipRead zip(zipName, QByteArray(), 0, 4096); // small buffer: many rounds per entry
  QStringList seen;
  // The callback must run once for each entry, in archive order, since seen is compared with Names
  // below.
  zip.ReadDirectory([&](int, const QString &n) { seen << n; });
  EXPECT_EQ(Names(zip), QStringList({"a.txt", "dir/", "dir/b.bin", "empty.txt"}));
  EXPECT_EQ(seen, Names(zip));
  EXPECT_EQ(zip.NumberOfSegments(), 0);
  EXPECT_TRUE(zip.Directory()[1].Header->IsDir);
  EXPECT_FALSE(zip.Directory()[3].Header->IsDir) << "an empty file is no directory";

  const QString dest = t.Path("out");
  EXPECT_EQ(zip.ExtractAll(dest, false), 0);
  EXPECT_EQ(Tree(dest), QStringList({"a.txt", "dir/", "dir/b.bin", "empty.txt"}));
  EXPECT_EQ(t.ReadFile("out/dir/b.bin"), big);
  EXPECT_EQ(t.ReadFile("out/a.txt"), "plain text");
  EXPECT_TRUE(QFileInfo(dest + "/empty.txt").isFile());
  EXPECT_EQ(QFileInfo(dest + "/dir/b.bin").lastModified(), DosDateTimeToDateTime(b.TimeStamp));
  // Creating b.bin changes the time of its folder, so this holds only if the folder's time is set
  // after its files are written.
  EXPECT_EQ(QFileInfo(dest + "/dir").lastModified(), DosDateTimeToDateTime(b.TimeStamp));

  QBuffer stream;
  stream.open(QIODevice::ReadWrite);
  // Old content at the start has to be overwritten by the entry, because the stream is set back to
  // 0 before the call.
  stream.write("old content that is longer");
  stream.seek(0);
  // The entry is stored as "dir/b.bin": the lookup by name ignores case. The position is expected
  // back at the start, ready for reading.
  ASSERT_TRUE(zip.ExtractToStream("DIR/B.BIN", stream));
  EXPECT_EQ(stream.pos(), 0);
  EXPECT_EQ(stream.data().left(big.size()), big);
  EXPECT_FALSE(zip.ExtractToStream("missing", stream));
  // Index 4 is one past the last entry. ExtractToStream answers an unknown name or index with
  // false, while TestEntry and ExtractToFile below raise an error.
  EXPECT_FALSE(zip.ExtractToStream(4, stream));

  for (int i = 0; i < zip.Count(); ++i)
    EXPECT_NO_THROW(zip.TestEntry(i)) << i;
  EXPECT_EQ(ZipErrorOf([&] { zip.TestEntry(9); }), 0x4104);
  EXPECT_EQ(ZipErrorOf([&] { zip.ExtractToFile(-1, t.Path("x"), false); }), 0x4104);
}

TEST(ZipRead, UnsafeNamesAreRefusedEntryByEntry) {
  TTempTree t;
  TZipArchiveBuilder b;
  // Seven entries, of which only ok.txt may be written. It stands among the bad ones to show that
  // a refusal does not end the run.
  b.AddRaw("../evil", "1");
  b.AddRaw("/abs", "2");
  b.AddRaw("C:x", "3");
  b.AddRaw("a/../../evil2", "4");
  b.AddRaw("..\\evil3", "5");
  b.AddRaw("ok.txt", "fine");
  b.AddRaw("//server/share/f", "6");
  const QString zipName = t.WriteFile("t.zip", b.Finish());
  // The destination lies one level down, so "../evil" would land in dest, inside the temporary
  // tree, where the listing below would show it.
  t.MakeDir("dest/sub");

  TZipRead zip(zipName);
  zip.ReadDirectory();
  EXPECT_EQ(zip.Filename(1), "/abs") << "listed as the archive holds it";
  QStringList refused;
  const int errors =
      zip.ExtractAll(t.Path("dest/sub"), false, [&](int, const QString &name, const EZipError &e) {
        EXPECT_EQ(e.ZipError(), 0x4121) << name;
        refused << name;
      });
  EXPECT_EQ(errors, 6);
  // The fifth name was stored as "..\\evil3" and is reported with '/', so the backslash was
  // converted before the name was judged.
  EXPECT_EQ(refused, QStringList({"../evil", "/abs", "C:x", "a/../../evil2", "../evil3",
                                  "//server/share/f"}));
  EXPECT_EQ(Tree(t.Path()), QStringList({"dest/", "dest/sub/", "dest/sub/ok.txt", "t.zip"}));

  // A caller that builds the destination from the name itself is refused too.
  EXPECT_EQ(ZipErrorOf([&] { zip.ExtractToFile(0, t.Path("dest/sub/../evil"), false); }), 0x4121);
  EXPECT_FALSE(t.Exists("dest/evil"));
}

TEST(ZipRead, FailedExtractionLeavesTheOldFileAndNoPartialFile) {
  TTempTree t;
  const QByteArray data = test::TestData(200000, 3);
  TZipArchiveBuilder b;
  b.AddFile("good.bin", data);
  b.AddFile("bad.bin", data);
  QByteArray bytes = b.Finish();
  // Changes one byte inside the data of bad.bin. XOR with a value other than zero always gives a
  // different byte, whatever was there.
  bytes[b.DataOffset(1) + 5000] = char(bytes[b.DataOffset(1) + 5000] ^ 0x55);
  const QString zipName = t.WriteFile("t.zip", bytes);
  const QString target = t.WriteFile("dest/target.bin", "the old file");

  TZipRead zip(zipName);
  zip.ReadDirectory();
  const int code = ZipErrorOf([&] { zip.ExtractToFile(1, target, false); });
  EXPECT_EQ(code, 0x4104);
  EXPECT_FALSE(zip.ErrorFlag());
  EXPECT_EQ(t.ReadFile("dest/target.bin"), "the old file");

  // A cancel in the middle of the data.
  zip.SetOnProgress([&](TFileAction, qint64 count, bool) {
    if (count > 0)
      zip.Cancel();
  });
  EXPECT_EQ(ZipErrorOf([&] { zip.ExtractToFile(0, target, false); }), 0x4180);
  EXPECT_EQ(t.ReadFile("dest/target.bin"), "the old file");
  // Only the old file is there, so neither the damaged entry nor the cancel left a partial file
  // behind.
  EXPECT_EQ(Tree(t.Path("dest")), QStringList({"target.bin"}));

  // A read-only file is replaced; the entry's attributes are applied.
  zip.SetOnProgress({});
  QFile::setPermissions(target, QFileDevice::ReadOwner);
  ASSERT_NO_THROW(zip.ExtractToFile(0, target, true));
  EXPECT_EQ(t.ReadFile("dest/target.bin"), data);
  // The old file was read-only, so its permissions were not carried over to the new one.
  EXPECT_TRUE(QFileInfo(target).isWritable());
  EXPECT_EQ(Tree(t.Path("dest")), QStringList({"target.bin"}));
}

TEST(ZipRead, DestinationFailuresAreReported) {
  TTempTree t;
  TZipArchiveBuilder b;
  b.AddFile("f.txt", "data");
  const QString zipName = t.WriteFile("t.zip", b.Finish());
  TZipRead zip(zipName);
  zip.ReadDirectory();
  // No folder to write into.
  EXPECT_EQ(ZipErrorOf([&] { zip.ExtractToFile(0, t.Path("missing/f.txt"), false); }), 0x4101);
  QBuffer readOnly; // refuses every write
  readOnly.open(QIODevice::ReadOnly);
  EXPECT_EQ(ZipErrorOf([&] { zip.ExtractToStream(0, readOnly); }), 0x4105);
}

TEST(ZipRead, EncryptedDataAndNames) {
  TTempTree t;
  const QByteArray data = test::TestData(50000, 5);
  // With true the names are encrypted too, which is why the reader without a password below sees
  // only counters.
  TZipArchiveBuilder b("Secret", true);
  b.AddDir("folder/");
  b.AddFile("folder/data.bin", data);
  b.AddFile("folder/small.txt", "tiny"); // AE-2: no CRC
  b.AddFile("empty.txt", QByteArray());
  const QByteArray bytes = b.Finish();
  const QString zipName = t.WriteFile("t.zip", bytes);

  {
    TZipRead zip(zipName, "Secret");
    zip.ReadDirectory();
    EXPECT_EQ(Names(zip),
              QStringList({"folder/", "folder/data.bin", "folder/small.txt", "empty.txt"}));
    EXPECT_TRUE(zip.Directory()[0].Header->IsDir) << "a folder keeps its encrypted name";
    EXPECT_FALSE(zip.Directory()[3].Header->IsDir);
    EXPECT_TRUE(zip.IsEncrypted(1));
    EXPECT_EQ(zip.ExtractAll(t.Path("out"), false), 0);
    EXPECT_EQ(t.ReadFile("out/folder/data.bin"), data);
    EXPECT_EQ(t.ReadFile("out/folder/small.txt"), "tiny");
    EXPECT_TRUE(QFileInfo(t.Path("out/empty.txt")).isFile());
    EXPECT_NO_THROW(zip.CompareToFile(1, t.Path("out/folder/data.bin")));
  }
  {
    // Without password: counter names, no error; nothing is extracted.
    TZipRead zip(zipName);
    zip.ReadDirectory();
    // Without the password the position stands in for the name: entry 0 is "00000001", in the form
    // that ZipCounterName produces.
    EXPECT_EQ(Names(zip), QStringList({"00000001", "00000002", "00000003", "00000004"}));
    EXPECT_EQ(ZipErrorOf([&] { zip.ExtractToFile(1, t.Path("x"), false); }), 0x410B);
    // All four entries count as errors, the folder and the empty file included.
    EXPECT_EQ(zip.ExtractAll(t.Path("none"), false), 4);
    EXPECT_FALSE(t.Exists("none/00000002"));
    EXPECT_FALSE(t.Exists("x"));
  }
  {
    // Wrong password: the directory is listed, then the failure raised.
    TZipRead zip(zipName, "Wrong");
    // The error comes at the end of the reading and not at the first record, so the directory
    // still has its four entries.
    EXPECT_EQ(ZipErrorOf([&] { zip.ReadDirectory(); }), 0x410B);
    EXPECT_EQ(zip.Count(), 4);
    // The right password set afterwards.
    zip.InitEncryption("Secret", 0);
    zip.ReadDirectory();
    EXPECT_EQ(zip.Filename(1), "folder/data.bin");
    // The names are known by now, so this failure comes from the data of the entry and not from
    // the directory.
    zip.InitEncryption("Wrong", 0);
    t.WriteFile("out2/keep.bin", "old");
    EXPECT_EQ(ZipErrorOf([&] { zip.ExtractToFile(1, t.Path("out2/keep.bin"), false); }), 0x410B);
    EXPECT_EQ(t.ReadFile("out2/keep.bin"), "old");
  }
  {
    // Damaged ciphertext fails the authentication code; the old file stays.
    QByteArray damaged = bytes;
    // Flips one bit of the ciphertext. The password is right, so only the check of the data can
    // notice it.
    damaged[b.DataOffset(1) + 100] = char(damaged[b.DataOffset(1) + 100] ^ 1);
    const QString name = t.WriteFile("damaged.zip", damaged);
    TZipRead zip(name, "Secret");
    zip.ReadDirectory();
    t.WriteFile("out3/data.bin", "old");
    // The mask leaves the low byte of the code, so the upper part is not tested. Without an error
    // ZipErrorOf gives 0, which does not match either.
    EXPECT_EQ(ZipErrorOf([&] { zip.ExtractToFile(1, t.Path("out3/data.bin"), false); }) & 0xFF,
              0x0B);
    EXPECT_EQ(t.ReadFile("out3/data.bin"), "old");
    EXPECT_EQ(Tree(t.Path("out3")), QStringList({"data.bin"}));
  }
}

TEST(ZipRead, DamagedArchivesAreErrors) {
  TTempTree t;
  TZipArchiveBuilder b;
  b.AddFile("one.txt", "first entry");
  b.AddFile("two.txt", "second entry");
  const QByteArray good = b.Finish();
  // Finds the first central record by its signature. The search for the second starts four bytes
  // later, or it would find the same one again.
  const qint64 dirPos = good.indexOf(QByteArray("PK\x01\x02", 4));
  ASSERT_GT(dirPos, 0);
  const qint64 secondRecord = good.indexOf(QByteArray("PK\x01\x02", 4), dirPos + 4);

  QByteArray badSig = good;
  // Replaces the third byte of the signature, 0x01, so the first record still reads well and the
  // second does not.
  badSig[secondRecord + 2] = 9;
  QByteArray shifted = good;
  // Four extra bytes push the directory back while the end record keeps the old offset, so the two
  // no longer fit together.
  shifted.insert(dirPos, "junk");
  QByteArray method = good;
  // The method field starts 10 bytes into a central record, after signature, two versions and
  // flags.
  method[secondRecord + 10] = 12; // bzip2

  const struct {
    const char *what;
    QByteArray bytes;
    int code;
  } cases[] = {
      {"truncated", good.left(good.size() - 10), 0x4120},
      {"empty file", QByteArray(), 0x4120},
      {"not a zip", QByteArray(4000, 'x'), 0x4120},
      {"archive comment", good + "comment", 0x4120},
      {"bad record signature", badSig, 0x4120},
      {"directory not before the end record", shifted, 0x4128},
      {"unsupported method", method, 0x4122},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The same file name is used in each round, so the archive is overwritten and a new reader
    // opened for each case.
    TZipRead zip(t.WriteFile("c.zip", c.bytes));
    EXPECT_EQ(ZipErrorOf([&] { zip.ReadDirectory(); }), c.code);
  }

  // The constructor itself must fail here; ReadDirectory is not called.
  EXPECT_EQ(ZipErrorOf([&] { TZipRead zip(t.Path("missing.zip")); }), 0x4102);
}

TEST(ZipRead, CompareToFileTellsDifferences) {
  TTempTree t;
  const QByteArray data = test::TestData(100000, 9);
  TZipArchiveBuilder b;
  b.AddFile("f.bin", data);
  b.AddDir("d/");
  const QString zipName = t.WriteFile("t.zip", b.Finish());
  TZipRead zip(zipName);
  zip.ReadDirectory();

  QByteArray changed = data;
  // The change lies near the end and keeps the size, so it can only be found by comparing the
  // content that far.
  changed[99000] = char(changed[99000] ^ 1);
  t.WriteFile("same.bin", data);
  t.WriteFile("changed.bin", changed);
  t.WriteFile("longer.bin", data + "x");
  EXPECT_NO_THROW(zip.CompareToFile(0, t.Path("same.bin")));
  EXPECT_FALSE(zip.ErrorFlag());
  EXPECT_EQ(ZipErrorOf([&] { zip.CompareToFile(0, t.Path("changed.bin")); }), 0x411E);
  // ErrorFlag is set by the differing content, and the later comparison with a missing file leaves
  // it false: it tells about the latest call and does not add up.
  EXPECT_TRUE(zip.ErrorFlag());
  // One byte more gives another code than differing content of equal size.
  EXPECT_EQ(ZipErrorOf([&] { zip.CompareToFile(0, t.Path("longer.bin")); }), 0x4115);
  EXPECT_EQ(ZipErrorOf([&] { zip.CompareToFile(0, t.Path("missing.bin")); }), 0x410E);
  EXPECT_FALSE(zip.ErrorFlag());
  EXPECT_NO_THROW(zip.CompareToFile(1, t.Path()));
  EXPECT_NO_THROW(zip.CompareToFile(5, t.Path("same.bin"))) << "out of range does nothing";
}

TEST(ZipRead, TimeoutStopsTheWorker) {
  TTempTree t;
  TZipArchiveBuilder b;
  b.AddFile("f.bin", test::TestData(2000000, 4));
  const QString zipName = t.WriteFile("t.zip", b.Finish());
  // With a buffer of 1024 bytes and 2000000 bytes of data, the progress callback is sure to be
  // reached while work remains.
  TZipRead zip(zipName, QByteArray(), 0, 1024);
  zip.ReadDirectory();
  // Atomic because one callback waits on it while the other changes it from another thread.
  std::atomic<bool> hold{true};
  zip.SetOnProgress([&](TFileAction, qint64, bool) {
    while (hold)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  zip.SetOnTimeout([&] {
    // Releases the blocked callback before asking for the stop with true. A worker still caught in
    // the loop could not react, and the test would hang.
    hold = false;
    return true;
  });
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  EXPECT_EQ(ZipErrorOf([&] { zip.ExtractToStream(0, sink); }), 0x4111);
}
