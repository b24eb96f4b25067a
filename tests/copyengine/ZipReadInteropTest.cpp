// Archives made by Info-ZIP zip, 7-Zip and Python's zipfile are listed,
// extracted, compared and tested with the reader.

#include "copyengine/ZipRead.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <map>

using namespace kelbrin;
using test::RunTool;
using test::TTempTree;

namespace {

using TFiles = std::map<QString, QByteArray>; // relative name -> content; folders end in '/'

// Source files of the archives: compressible and incompressible data, an
// empty file, nested and empty folders.
TFiles SourceFiles() {
  // Folders are listed as entries of their own because the tests compare the size of this map with
  // the entry count of the archive: eight here, four files and four folders.
  TFiles f;
  f["notes.txt"] = QByteArray("backup notes\n").repeated(500);
  f["random.bin"] = test::TestData(300000, 11);
  f["empty.txt"] = QByteArray();
  f["docs/"] = QByteArray();
  f["docs/letter.doc"] = test::TestData(70000, 12);
  f["docs/deep/inner.txt"] = "inner";
  f["docs/deep/"] = QByteArray();
  f["nothing here/"] = QByteArray();
  return f;
}

// Creates the files and folders on disk. The map is sorted, so "docs/" comes before
// "docs/letter.doc" and a folder is made before its content.
void WriteTree(const TTempTree &t, const QString &root, const TFiles &files) {
  for (const auto &[name, data] : files) {
    if (name.endsWith(u'/'))
      t.MakeDir(root + "/" + name);
    else
      t.WriteFile(root + "/" + name, data);
  }
}

// Extracts everything and checks every file and folder against files;
// compares every file entry with its source too.
void ExpectExtractsTo(TZipRead &zip, const TTempTree &t, const QString &srcRoot,
                      const TFiles &files) {
  // The folder is named after the archive, "out-split" for split.zip, so several archives can be
  // extracted in one temporary tree without finding each other's files.
  const QString out = t.Path("out-" + QFileInfo(zip.ZipName()).completeBaseName());
  // The callback turns each failed entry into a test failure with its name and message; the
  // returned count is checked as well.
  const int errors = zip.ExtractAll(out, false, [](int, const QString &n, const EZipError &e) {
    ADD_FAILURE() << n << ": " << e.Message() << " " << e.SysErrorMsg();
  });
  EXPECT_EQ(errors, 0);
  for (const auto &[name, data] : files) {
    SCOPED_TRACE(name);
    const QString path = out + "/" + name;
    if (name.endsWith(u'/')) {
      EXPECT_TRUE(QFileInfo(path).isDir());
      continue;
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), data);
  }
  // Folder entries go through this loop too: they are compared with the source folder and tested
  // like files.
  for (int i = 0; i < zip.Count(); ++i) {
    SCOPED_TRACE(zip.Filename(i));
    EXPECT_NO_THROW(zip.CompareToFile(i, t.Path(srcRoot + "/" + zip.Filename(i))));
    EXPECT_NO_THROW(zip.TestEntry(i));
  }
}

} // namespace

TEST(ZipReadInterop, InfoZipArchivesDeflatedStoredAndSplit) {
  KELBRIN_REQUIRE_TOOL("zip");
  TTempTree t;
  const TFiles files = SourceFiles();
  TFiles many = files;
  // Enough entries for a central directory that spans several 64 KiB segments.
  many["many/"] = QByteArray();
  for (int i = 0; i < 700; ++i)
    many[QStringLiteral("many/entry-with-a-rather-long-name-%1.txt").arg(i, 4, 10, QChar('0'))] =
        QByteArray::number(i);
  WriteTree(t, "src", many);

  const QStringList plain = {"notes.txt", "random.bin", "empty.txt", "docs", "nothing here"};
  // expected is a reference to files or many, so both maps must outlive this table.
  const struct {
    const char *name;
    QStringList options;
    const TFiles &expected;
  } kinds[] = {
      {"deflated.zip", {}, files},
      {"stored.zip", {"-0"}, files},
      {"split.zip", {"-s", "64k"}, many},
  };
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.name);
    const QString zipName = t.Path(k.name);
    const bool split = QString(k.name) == "split.zip";
    // The tool runs inside src so that the stored names are relative. The split archive takes the
    // whole tree with ".", while the others name their top-level items and so leave out many/.
    const auto r = RunTool("zip",
                           QStringList{"-r", "-q"} + k.options + QStringList{zipName} +
                               (split ? QStringList{"."} : plain),
                           {}, 120000, t.Path("src"));
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    TZipRead zip(zipName);
    zip.ReadDirectory();
    EXPECT_EQ(zip.Count(), int(k.expected.size()));
    if (split) {
      // random.bin alone has 300000 bytes of incompressible data, more than four segments of 65536
      // bytes, so a small count would mean that the archive was not split.
      EXPECT_GT(zip.NumberOfSegments(), 2);
      EXPECT_TRUE(QFileInfo::exists(t.Path("split.z01")));
    }
    ExpectExtractsTo(zip, t, "src", k.expected);
  }

  // A missing segment is reported, not read as the end of the data.
  ASSERT_TRUE(QFile::remove(t.Path("split.z01")));
  TZipRead zip(t.Path("split.zip"));
  zip.ReadDirectory(); // the directory lies in later segments
  int first = 0;
  // Looks for an entry that starts in the removed segment 0 and has data. An entry with CSize 0
  // has no data to fetch and would not prove the point.
  while (first < zip.Count() && (zip.Directory()[size_t(first)].Header->Segment != 0 ||
                                 zip.Directory()[size_t(first)].Header->CSize == 0))
    ++first;
  ASSERT_LT(first, zip.Count());
  try {
    zip.TestEntry(first);
    ADD_FAILURE() << "no error for a missing segment";
  } catch (const EZipError &e) {
    EXPECT_EQ(e.ZipError(), 0x4124);
  }
}

TEST(ZipReadInterop, SevenZipAesArchive) {
  KELBRIN_REQUIRE_TOOL("7z");
  TTempTree t;
  const TFiles files = SourceFiles();
  WriteTree(t, "src", files);
  const QString zipName = t.Path("aes.zip");
  // The password is joined to -p without a space, so the tool does not ask for it.
  const auto r = RunTool("7z", {"a", "-tzip", "-mem=AES256", "-pSecret", "-bd", zipName, "."}, {},
                         120000, t.Path("src"));
  ASSERT_EQ(r.ExitCode, 0) << r.Out;

  {
    TZipRead zip(zipName, "Secret");
    zip.ReadDirectory();
    EXPECT_TRUE(zip.IsEncrypted(zip.IndexOf("random.bin")));
    ExpectExtractsTo(zip, t, "src", files);
  }
  // A wrong password and no password must end in the same way: the same error code, and the
  // existing file unchanged.
  for (const QByteArray &password : {QByteArray("Wrong"), QByteArray()}) {
    SCOPED_TRACE(password.constData());
    TZipRead zip(zipName, password);
    zip.ReadDirectory();
    // Written anew in each round, so the second password also meets an intact old file.
    t.WriteFile("keep/random.bin", "old");
    try {
      zip.ExtractToFile(zip.IndexOf("random.bin"), t.Path("keep/random.bin"), false);
      ADD_FAILURE() << "extracted without the password";
    } catch (const EZipError &e) {
      EXPECT_EQ(e.ZipError(), 0x410B);
    }
    EXPECT_EQ(t.ReadFile("keep/random.bin"), "old");
  }
}

TEST(ZipReadInterop, PythonArchiveWithUtf8NamesAndAFileComment) {
  TTempTree t;
  const TFiles files = {{QString::fromUtf8("Ünïcødé/日本語.txt"), "japanese"},
                        {QString::fromUtf8("café.txt"), "latin"},
                        {QString::fromUtf8("Ünïcødé/"), QByteArray()}};
  // The script writes the folder first, so the archive order is folder, Japanese name, café.txt.
  // The order of the map above differs and is not what Filename(i) follows.
  const QByteArray script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    folder = zipfile.ZipInfo("Ünïcødé/")
    folder.comment = b"a file comment before further records"
    z.writestr(folder, b"")
    z.writestr("Ünïcødé/日本語.txt", b"japanese")
    z.writestr("café.txt", b"latin")
)";
  const auto r = RunTool(test::SystemPython(), {"-c", QString::fromUtf8(script), t.Path("py.zip")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  WriteTree(t, "src", files);

  TZipRead zip(t.Path("py.zip"));
  zip.ReadDirectory();
  // The comment of entry 0 sits between its central record and this one. A reader that did not
  // step over it would look for record 1 in the middle of the comment.
  EXPECT_EQ(zip.Filename(1), QString::fromUtf8("Ünïcødé/日本語.txt"));
  EXPECT_EQ(zip.Filename(2), QString::fromUtf8("café.txt"));
  ExpectExtractsTo(zip, t, "src", files);
}

// A '\' separates folders only in entries made on a DOS or Windows host; in
// an entry made on Unix it is a character of the name, as on the disk.
TEST(ZipReadInterop, BackslashIsASeparatorOnlyInEntriesOfWindowsHosts) {
  TTempTree t;
  // create_system sets the host byte that decides how the name is read: 0 and 11 are to be split
  // at the backslash, 3 is not.
  const QByteArray script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name, host, data in (("win\\dir\\f.txt", 0, b"windows"), ("nt\\g.txt", 11, b"ntfs"),
                             ("back\\slash.txt", 3, b"unix")):
        info = zipfile.ZipInfo(name)
        info.create_system = host
        info.external_attr = (0o100644 << 16) if host == 3 else 0x20
        z.writestr(info, data)
)";
  const auto r = RunTool(test::SystemPython(), {"-c", QString::fromUtf8(script), t.Path("py.zip")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // The names as they should appear after decoding. The first two have become paths, the third
  // keeps its backslash and is also created on disk under that name.
  const TFiles files = {
      {"win/dir/f.txt", "windows"}, {"nt/g.txt", "ntfs"}, {"back\\slash.txt", "unix"}};
  WriteTree(t, "src", files);
  TZipRead zip(t.Path("py.zip"));
  zip.ReadDirectory();
  // The archive holds no folder entries, so the extraction has to create win/dir and nt from the
  // file names alone.
  ASSERT_EQ(zip.Count(), 3);
  EXPECT_EQ(zip.Filename(2), "back\\slash.txt");
  ExpectExtractsTo(zip, t, "src", files);
  // This folder would appear if the Unix name had been split.
  EXPECT_FALSE(QFileInfo::exists(t.Path("out-py/back")));
}
