// Archives of the zip writer and single-file zip copies, read back by unzip,
// 7-Zip and Python's zipfile.

#include "ZipWriteTestSupport.h"

#include "copyengine/AesLib.h"
#include "copyengine/SingleZip.h"
#include "copyengine/ZipNames.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipWrite.h"

#include "common/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

// A source tree with the sizes and names that matter: empty, tiny (AE-2 below
// 20 bytes), compressible and incompressible files, an empty folder, a name
// that code page 437 holds and one it does not (optional).
void BuildSourceTree(const TTempTree &tree, bool cp437Name) {
  // The fixed second arguments make the contents repeatable, so a test can compare against a
  // second call with the same values. AddTree and ExpectedNames list the same folders and names by
  // hand and must change together with this tree.
  tree.Build({
      {"src/empty.txt", QByteArray()},
      {"src/one.txt", "x"},
      {"src/nineteen.bin", RandomBytes(19, 1)},
      {"src/twenty.bin", RandomBytes(20, 2)},
      {"src/docs/report.txt", TestData(300000, 3)},
      {"src/docs/noise.bin", RandomBytes(700000, 4)},
      {QStringLiteral("src/docs/Жук.txt"), "UTF-8 name"},
      {"src/docs/deep/a.txt", TestData(5000, 5)},
      {"src/emptydir/", QByteArray()},
  });
  if (cp437Name)
    tree.WriteFile(QStringLiteral("src/docs/Café.txt"), "code page 437 name");
}

// Adds the tree below src the way a backup run does: folders, then files.
void AddTree(TZipWrite &zip, const QString &src) {
  // Parents come before their children. A folder added to the source tree but not here would be
  // missing from the archive as an entry of its own, and emptydir has no file that could bring it
  // back on extraction.
  const QStringList dirs{"docs", "docs/deep", "emptydir"};
  for (const QString &d : dirs)
    zip.AddDir(src + "/" + d);
  QDirIterator it(src, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  QStringList files;
  while (it.hasNext())
    files << it.next();
  // QDirIterator promises no order; sorting gives the entries the same order on every run.
  files.sort();
  for (const QString &f : files)
    zip.AddFile(f, true);
}

// Lists entry names as the archive should hold them: relative to src, with forward slashes, and
// with a trailing slash for folders. The order is not that of the archive, so a caller comparing
// lists has to sort both sides first.
QStringList ExpectedNames(bool cp437Name) {
  QStringList n{"docs/",          "docs/deep/",
                "emptydir/",      "empty.txt",
                "one.txt",        "nineteen.bin",
                "twenty.bin",     "docs/report.txt",
                "docs/noise.bin", QStringLiteral("docs/Жук.txt"),
                "docs/deep/a.txt"};
  if (cp437Name)
    n << QStringLiteral("docs/Café.txt");
  return n;
}

// Compares the raw name bytes of the record, not a decoded name, so callers pass the exact stored
// encoding. The result points into recs and is valid only as long as recs lives unchanged; it is
// null if no record matches.
const TZipCentralRecord *FindRecord(const TArchiveRecords &recs, const QByteArray &name) {
  for (const TZipCentralRecord &r : recs.Records)
    if (r.Name == name)
      return &r;
  return nullptr;
}

} // namespace

// Plain archives, stored and deflated, unsplit and split into one segment
// only (which still begins with the spanning signature).
TEST(ZipWriteInterop, PlainArchivesReadBackWithUnzipAndPython) {
  KELBRIN_REQUIRE_TOOL("unzip");
  TTempTree tree;
  BuildSourceTree(tree, true);
  const QString src = tree.Path("src");
  // MaxSize 0 means no splitting. The source tree holds about 1 MB, so the limit of 100000000
  // bytes is never reached and the third case ends up as a split set with a single segment.
  struct TCase {
    bool Compress;
    qint64 MaxSize;
  } cases[] = {{true, 0}, {false, 0}, {true, 100000000}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(QStringLiteral("compress %1, max size %2").arg(c.Compress).arg(c.MaxSize));
    const QString zipName = tree.Path("out.zip");
    TZipWrite zip(zipName, src, c.MaxSize);
    zip.AddDir(src + "/docs");
    zip.AddDir(src + "/docs/deep");
    zip.AddDir(src + "/emptydir");
    // The archive lies beside src rather than in it, so this walk cannot pick up the file being
    // written.
    QDirIterator it(src, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      zip.AddFile(it.next(), c.Compress);
    // The directory has to be written before Verify can check the finished archive, and Close
    // comes last, before other programs open the file.
    zip.WriteDirectory();
    zip.Verify();
    zip.Close();

    EXPECT_EQ(UnzipTest(zipName), QString());
    EXPECT_EQ(PythonZipCheck(zipName, src, ExpectedNames(true)), QString());
    const TArchiveRecords recs = ReadArchiveRecords(zipName);
    // The hex escape ends at the dot, which is no hex digit, so the name holds the single byte
    // 0x82 after Caf.
    const TZipCentralRecord *cafe = FindRecord(recs, QByteArray("docs/Caf\x82.txt"));
    ASSERT_NE(cafe, nullptr) << "é is stored as code page 437 byte 0x82";
    // A name that code page 437 can hold must not be flagged as UTF-8, or readers would decode the
    // byte 0x82 wrongly.
    EXPECT_EQ(cafe->Flags & zfUtf8, 0);
    const TZipCentralRecord *dir = FindRecord(recs, "emptydir/");
    ASSERT_NE(dir, nullptr);
    // 0x10 is the DOS directory attribute, kept in the low byte of the external attributes.
    EXPECT_EQ(dir->ExternalAttr & 0x10, 0x10u);
    const TZipCentralRecord *empty = FindRecord(recs, "empty.txt");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->ExternalAttr & 0x10, 0u) << "an empty file is no directory";
    QFile f(zipName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A split set begins with the spanning signature PK 7 8, an unsplit archive directly with the
    // local header signature PK 3 4.
    EXPECT_EQ(f.read(4), c.MaxSize > 0 ? QByteArray("PK\x07\x08") : QByteArray("PK\x03\x04"));
    // Every case uses the same file name, so each one starts without the archive of the case
    // before.
    QFile::remove(zipName);
  }
}

// AES archives in the three key strengths pass 7-Zip's test and extract to
// the original files; a wrong password does not.
TEST(ZipWriteInterop, AesArchivesPass7zAndExtractToTheOriginals) {
  KELBRIN_REQUIRE_TOOL("7z");
  TTempTree tree;
  BuildSourceTree(tree, false);
  const QString src = tree.Path("src");
  const QByteArray password = "correct horse";
  for (int keyMode : {1, 2, 3}) {
    SCOPED_TRACE(keyMode);
    const QString zipName = tree.Path(QStringLiteral("aes%1.zip").arg(keyMode));
    {
      TZipWrite zip(zipName, src, 0, password, keyMode);
      AddTree(zip, src);
      zip.WriteDirectory();
      zip.Verify();
      zip.Close();
    }
    EXPECT_EQ(SevenZipTest(zipName, password), QString());
    EXPECT_NE(SevenZipTest(zipName, "wrong password"), QString());
    // Each key strength gets its own target folder, so files extracted in an earlier round cannot
    // hide one that is missing in this round.
    const QString out = tree.Path(QStringLiteral("x%1").arg(keyMode));
    ASSERT_EQ(SevenZipExtract(zipName, password, out), QString());
    EXPECT_EQ(CompareTrees(src, out), QString());

    const TArchiveRecords recs = ReadArchiveRecords(zipName);
    const TZipCentralRecord *small = FindRecord(recs, "nineteen.bin");
    const TZipCentralRecord *twenty = FindRecord(recs, "twenty.bin");
    // The records and their AES fields are checked before they are dereferenced below; a missing
    // one ends the test here instead of crashing it.
    ASSERT_TRUE(small && twenty && small->Aes && twenty->Aes);
    // The limit is 20 bytes: 19 bytes give AE-2, 20 bytes give AE-1. The CRC of a very short file
    // would reveal too much about its content, which is why AE-2 leaves it out.
    EXPECT_EQ(small->Aes->Version, 2);
    EXPECT_EQ(small->Crc, 0u) << "AE-2 entries carry no CRC";
    EXPECT_EQ(twenty->Aes->Version, 1);
    EXPECT_NE(twenty->Crc, 0u);
    EXPECT_EQ(twenty->Aes->Mode, keyMode);
    // The method field of an encrypted entry only says AES; the real compression method is kept in
    // the AES extra field.
    EXPECT_EQ(twenty->Method, zmAes);
  }
}

// Split sets, plain and encrypted, with files larger than a segment: every
// segment but the last within MaxSize, and 7-Zip reads the set.
TEST(ZipWriteInterop, SplitSetsPass7z) {
  KELBRIN_REQUIRE_TOOL("7z");
  TTempTree tree;
  BuildSourceTree(tree, false);
  const QString src = tree.Path("src");
  // 128 * 1024 is 131072 bytes. The 700000 random bytes of noise.bin do not shrink, so that file
  // alone fills more than five segments (700000 / 131072 = 5.34) and has to cross segment borders.
  const qint64 maxSize = 128 * 1024;
  for (const QByteArray &password : {QByteArray(), QByteArray("split secret")}) {
    SCOPED_TRACE(password);
    // Each set gets a folder of its own, because the listing below expects to find nothing but the
    // segments of this set.
    const QString zipName = tree.Path(password.isEmpty() ? "plain/Set.zip" : "aes/Set.zip");
    QDir().mkpath(QFileInfo(zipName).path());
    {
      TZipWrite zip(zipName, src, maxSize, password, 3);
      AddTree(zip, src);
      zip.WriteDirectory();
      zip.Verify();
      zip.Close();
    }
    const QStringList files = FilesIn(QFileInfo(zipName).path());
    ASSERT_GE(files.size(), 7) << files.join(", ");
    // The loop leaves out the last file, which carries the .zip suffix. Segment indexes start at 0
    // but suffixes at 1: i = 0 is Set.z01, i = 9 is Set.z10.
    for (int i = 0; i < files.size() - 1; ++i) {
      EXPECT_EQ(files[i], QStringLiteral("Set.z%1").arg(i + 1, 2, 10, QLatin1Char('0')));
      EXPECT_LE(QFileInfo(GetZipSegmentName(zipName, i)).size(), maxSize);
    }
    EXPECT_EQ(files.last(), "Set.zip");
    EXPECT_EQ(SevenZipTest(zipName, password), QString());
    const QString out = tree.Path(password.isEmpty() ? "xplain" : "xaes");
    ASSERT_EQ(SevenZipExtract(zipName, password, out), QString());
    EXPECT_EQ(CompareTrees(src, out), QString());
  }
}

// An entry that fails after its data crossed into later segments is taken
// back whole; the set stays readable and the next entry follows it.
TEST(ZipWriteInterop, EntryFailingAcrossSegmentsIsTakenBack) {
  KELBRIN_REQUIRE_TOOL("7z");
  TTempTree tree;
  const QString big = tree.WriteFile("src/big.bin", RandomBytes(300000, 7));
  tree.WriteFile("src/next.bin", RandomBytes(50000, 8));
  tree.WriteFile("src/first.txt", "first");
  const QString zipName = tree.Path("out/Set.zip");
  QDir().mkpath(tree.Path("out"));
  // Segments of 64 * 1024 = 65536 bytes make the 300000 bytes of big.bin, added uncompressed, run
  // through several of them.
  TZipWrite zip(zipName, tree.Path("src"), 64 * 1024, QByteArray(), 0, 32 * 1024);
  zip.AddFile(tree.Path("src/first.txt"), true);
  // The file grows once most of it has been written into later segments.
  int reports = 0;
  zip.SetOnProgress([&](TFileAction, qint64 count, bool) {
    // The counter is touched only once the count has passed 200000, so the file grows exactly
    // once. By then 200000 / 65536 = 3.05 segments' worth of data has been handled, which puts the
    // failure well behind the first segment. Leaving the block closes the file, so the appended
    // bytes are on disk before the writer goes on.
    if (count > 200000 && reports++ == 0) {
      QFile f(big);
      ASSERT_TRUE(f.open(QIODevice::Append));
      f.write("more");
    }
  });
  try {
    zip.AddFile(big, false);
    // FAIL returns from the test rather than throwing, so the handler below cannot swallow it.
    FAIL() << "a file that changed must not be added";
  } catch (const EZipError &e) {
    EXPECT_EQ(e.ZipError(), 0x4104);
    EXPECT_EQ(e.SysErrorMsg(), QString::fromLatin1(rsZipSourceChanged));
    // The failed entry must not mark the whole archive as broken, since the test goes on adding to
    // it.
    EXPECT_FALSE(zip.ErrorFlag());
  }
  zip.SetOnProgress({});
  zip.AddFile(tree.Path("src/next.bin"), false);
  zip.WriteDirectory();
  zip.Verify();
  zip.Close();
  EXPECT_EQ(zip.Count(), 2);
  // first.txt and next.bin together take 50005 bytes plus headers, which fits into one segment of
  // 65536. A further file here could only be a leftover of big.bin.
  EXPECT_EQ(FilesIn(tree.Path("out")), QStringList{"Set.zip"})
      << "the segments the failed entry had filled are gone";
  EXPECT_EQ(SevenZipTest(zipName), QString());
  const QString out = tree.Path("x");
  ASSERT_EQ(SevenZipExtract(zipName, QByteArray(), out), QString());
  EXPECT_EQ(FilesIn(out), QStringList({"first.txt", "next.bin"}));
  EXPECT_EQ(tree.ReadFile("x/next.bin"), RandomBytes(50000, 8));
}

// Encrypted names: the archive shows counters, the names travel encrypted in
// field 0x9909 of every entry (folders included) and decrypt to the originals.
TEST(ZipWriteInterop, EncryptedNamesRoundTrip) {
  KELBRIN_REQUIRE_TOOL("7z");
  TTempTree tree;
  BuildSourceTree(tree, false);
  const QString src = tree.Path("src");
  const QByteArray password = "names too";
  const QString zipName = tree.Path("names.zip");
  QStringList listed;
  {
    TZipWrite zip(zipName, src, 0, password, 2);
    zip.SetEncryptNames(true);
    AddTree(zip, src);
    // The listing is taken while the writer is open, because the finished archive shows only the
    // counters.
    for (const TZipDirEntry &e : zip.Directory())
      listed << e.Name;
    zip.WriteDirectory();
    zip.Verify();
    zip.Close();
  }
  QStringList expected = ExpectedNames(false);
  expected.sort();
  listed.sort();
  EXPECT_EQ(listed, expected) << "Directory lists the entries' own names";
  EXPECT_EQ(SevenZipTest(zipName, password), QString());

  const TArchiveRecords recs = ReadArchiveRecords(zipName);
  // The sizes are compared first, so a missing or extra entry is reported as such and not as a
  // series of wrong names.
  ASSERT_EQ(recs.Records.size(), size_t(expected.size()));
  // Password and key mode have to match those given to the writer, or the name fields cannot be
  // decrypted.
  TEncryption crypt(password, 2, 0);
  QStringList decrypted;
  for (size_t i = 0; i < recs.Records.size(); ++i) {
    const TZipCentralRecord &r = recs.Records[i];
    // Counters start at 1, so the record at index 0 carries the name for 1.
    EXPECT_EQ(r.Name, ZipCounterName(quint32(i + 1)));
    EXPECT_TRUE(r.Flags & zfEncryptedName);
    ASSERT_FALSE(r.EncryptedName.isEmpty()) << "entry " << i;
    // QBuffer wants a pointer to an array it may change, and the record is const, so it works on a
    // copy.
    QByteArray data = r.EncryptedName;
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    QByteArray plain;
    QBuffer out(&plain);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(crypt.DecryptStream(in, &out, data.size(), false));
    QByteArray name;
    // The decrypted bytes are a block around the name, not the bare name; parsing takes the name
    // bytes out of it.
    ASSERT_TRUE(ParseZipNameBlock(plain, name));
    // The flags tell how the name bytes are encoded, and the host that made the entry decides
    // whether backslashes count as separators.
    decrypted << DecodeZipName(name, r.Flags, ZipHostUsesBackslashes(r.VersionMadeBy));
    if (decrypted.last().endsWith('/')) {
      // The counter name does not show that an entry is a folder, so the attribute has to.
      EXPECT_EQ(r.ExternalAttr & 0x10, 0x10u);
    }
  }
  // The records come in the order of adding, while expected was sorted above.
  decrypted.sort();
  EXPECT_EQ(decrypted, expected);
}

// Single-file zip copies made by the backup copy worker: unzip and Python
// accept the plain ones, 7-Zip the encrypted ones; the worker's own
// verification passes and the restore worker gives back the original bytes.
TEST(ZipWriteInterop, SingleZipCopiesAreReadByUnzipPythonAnd7z) {
  KELBRIN_REQUIRE_TOOL("unzip");
  KELBRIN_REQUIRE_TOOL("7z");
  TTempTree tree;
  // The cases cover stored and deflated data, empty files, the 19 and 20 byte sizes around the
  // AE-2 limit, and a file much larger than the 64 * 1024 passed to the workers.
  struct TCase {
    const char *Name;
    QByteArray Data;
    bool Compress;
    QByteArray Password;
  } cases[] = {
      {"plain.txt", TestData(200000, 11), false, {}},
      {"deflated.txt", TestData(200000, 12), true, {}},
      {"empty.txt", QByteArray(), true, {}},
      {"Café.txt", "name in code page 437", true, {}},
      {"nineteen.bin", RandomBytes(19, 13), false, "pw"},
      {"twenty.bin", RandomBytes(20, 14), false, "pw"},
      {"empty.bin", QByteArray(), true, "pw"},
      {"large.bin", RandomBytes(900000, 15), true, "pw"},
  };
  for (const TCase &c : cases) {
    // The names in the table are UTF-8 literals, which matters for the é.
    const QString name = QString::fromUtf8(c.Name);
    SCOPED_TRACE(c.Name);
    const QString source = tree.WriteFile("src/" + name, c.Data);
    const QString copy = tree.Path("copies/" + name + ".zip");
    QDir().mkpath(tree.Path("copies"));
    // Stays null for plain copies. Both workers get only a raw pointer to it, so it is declared
    // before them and therefore destroyed after them.
    std::unique_ptr<TEncryption> crypt;
    if (!c.Password.isEmpty())
      crypt = std::make_unique<TEncryption>(c.Password, 1, 0);
    TCopyOptions options{coZipCompress, coVerify, coTimeStamp, coAttributes};
    if (c.Compress)
      options.Include(coCompress);
    TWinCopyThread writer(source, copy, crypt.get(), options, 64 * 1024);
    writer.Start();
    // The wait is limited to 60000 ms, and the error code is read only after the worker has
    // finished.
    ASSERT_TRUE(writer.WaitFor(60000));
    ASSERT_EQ(writer.ErrorCode(), 0) << writer.SysErrorMsg();
    EXPECT_EQ(writer.ErrorType(), 0x4000);

    const TArchiveRecords recs = ReadArchiveRecords(copy);
    ASSERT_EQ(recs.Records.size(), 1u);
    EXPECT_TRUE(recs.Records[0].Flags & zfSingleFile);
    if (c.Password.isEmpty()) {
      EXPECT_EQ(UnzipTest(copy), QString());
      EXPECT_EQ(PythonZipCheck(copy, tree.Path("src"), {name}), QString());
    } else {
      EXPECT_EQ(SevenZipTest(copy, c.Password), QString());
      const QString out = tree.Path("x/" + name);
      ASSERT_EQ(SevenZipExtract(copy, c.Password, out), QString());
      // The name appears twice: first as the folder created for this case, then as the entry
      // inside the archive.
      EXPECT_EQ(tree.ReadFile("x/" + name + "/" + name), c.Data);
    }

    const QString restored = tree.Path("restored/" + name);
    QDir().mkpath(tree.Path("restored"));
    // The restore uses the same encryption object as the backup, after the writer has finished
    // with it.
    TUnZipThread reader(copy, restored, crypt.get(), 64 * 1024);
    reader.Start();
    ASSERT_TRUE(reader.WaitFor(60000));
    ASSERT_EQ(reader.ErrorCode(), 0) << reader.SysErrorMsg();
    EXPECT_EQ(tree.ReadFile("restored/" + name), c.Data);
    EXPECT_EQ(QFileInfo(restored).lastModified(), QFileInfo(copy).lastModified())
        << "the restored file takes the zip file's time";
  }
}

// Names that only UTF-8 can hold extract under their own bytes with unzip
// (which converts names by the host byte unless the Unicode path field says
// otherwise), and stay the same for Python and 7-Zip, in archives and in
// single-file copies.
TEST(ZipWriteInterop, Utf8NamesExtractRightWithUnzip) {
  KELBRIN_REQUIRE_TOOL("unzip");
  KELBRIN_REQUIRE_TOOL("7z");
  TTempTree tree;
  // The first literal is split before the e, because e is a hex digit and would otherwise be read
  // as part of the escape \x9f.
  const QStringList names{QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                            "e \xe2\x82\xac.txt"),
                          QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac/\xe3\x83\x86.txt")};
  // Each file contains its own name, so the content shows which file was extracted under a given
  // name.
  for (const QString &name : names)
    tree.WriteFile("src/" + name, name.toUtf8());
  const QString zipName = tree.Path("names.zip");
  {
    TZipWrite zip(zipName, tree.Path("src"));
    // The second name lies in a folder for which no entry is added; the tools have to create it
    // from the path alone.
    for (const QString &name : names)
      zip.AddFile(tree.Path("src/" + name), true);
    zip.WriteDirectory();
    zip.Close();
  }
  const QString copy = tree.Path("single/" + names[0] + ".zip");
  QDir().mkpath(tree.Path("single"));
  TWinCopyThread writer(tree.Path("src/" + names[0]), copy, nullptr,
                        TCopyOptions{coZipCompress, coCompress});
  writer.Start();
  ASSERT_TRUE(writer.WaitFor(60000));
  ASSERT_EQ(writer.ErrorCode(), 0);

  // unzip writes names as the locale wants them: a UTF-8 one.
  const QByteArray oldLcAll = qgetenv("LC_ALL");
  qputenv("LC_ALL", "C.UTF-8");
  // The -o option overwrites without asking, so unzip cannot stop to wait for an answer.
  const TToolResult archive = RunTool("unzip", {"-o", zipName, "-d", tree.Path("x")});
  const TToolResult single = RunTool("unzip", {"-o", copy, "-d", tree.Path("y")});
  // qgetenv returns a null array for an unset variable and an empty one for a variable set to
  // nothing, so both states are restored exactly. This happens before the assertions, which could
  // leave the test early and let the changed locale leak into later tests.
  if (oldLcAll.isNull())
    qunsetenv("LC_ALL");
  else
    qputenv("LC_ALL", oldLcAll);
  ASSERT_EQ(archive.ExitCode, 0) << archive.Out.constData() << archive.Err;
  ASSERT_EQ(single.ExitCode, 0) << single.Out.constData() << single.Err;
  for (const QString &name : names) {
    SCOPED_TRACE(name.toUtf8().constData());
    EXPECT_EQ(tree.ReadFile("x/" + name), name.toUtf8());
  }
  EXPECT_EQ(tree.ReadFile("y/" + names[0]), names[0].toUtf8());
  QStringList top = FilesIn(tree.Path("x"));
  // A third item would mean that a name was also extracted in a garbled form.
  EXPECT_EQ(top.size(), 2) << top.join(u'|');

  EXPECT_EQ(PythonZipCheck(zipName, tree.Path("src"), names), QString());
  ASSERT_EQ(SevenZipExtract(zipName, QByteArray(), tree.Path("z")), QString());
  EXPECT_EQ(CompareTrees(tree.Path("src"), tree.Path("z")), QString());
  TZipRead reader(zipName);
  reader.ReadDirectory();
  ASSERT_EQ(reader.Count(), 2);
  // The entries come back in the order in which they were added, so the indexes match those of
  // names.
  EXPECT_EQ(reader.Filename(0), names[0]);
  EXPECT_EQ(reader.Filename(1), names[1]);
}
