/*
 * Checks the helpers that inspect zip archives and that treat a split set as one unit when sizing,
 * copying, renaming or deleting it. The first test writes small archives with the builder and
 * reads their properties back. The second has the zip tool create a split set in folder a and
 * works on a copy of it in folder b. Its steps build on each other: the copy must survive a failed
 * copy and a failed rename before it is renamed and finally deleted. Hash snapshots of the folder
 * show whether a failed step changed anything.
 */
#include "copyengine/ZipUtils.h"

#include "ZipArchiveBuilder.h"
#include "common/TestSupport.h"
#include "copyengine/ZipRead.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/FileUtils.h"
#include "platform/SysErrors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kelbrin;
using test::RunTool;
using test::TTempTree;
using test::TZipArchiveBuilder;

namespace {

using TSnapshot = std::map<QString, QString>; // file name -> hash of its content

// The files of a folder with the hashes of their contents.
TSnapshot Snapshot(const QString &dir) {
  TSnapshot out;
  for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden)) {
    QFile f(fi.filePath());
    // A file that cannot be opened gets no entry, so in a comparison it looks like a missing file.
    if (f.open(QIODevice::ReadOnly))
      out[fi.fileName()] = QString::fromLatin1(
          QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex());
  }
  return out;
}

} // namespace

TEST(ZipUtils, InfoOfSingleFileCopiesAndArchives) {
  TTempTree t;
  TZipArchiveBuilder single;
  single.ExtraFlags = zfSingleFile;
  single.AddFile("report.doc", test::TestData(5000, 1));
  t.WriteFile("report.doc.zip", single.Finish());

  TZipArchiveBuilder three;
  for (const char *n : {"a", "b", "c"})
    three.AddFile(n, n);
  t.WriteFile("three.zip", three.Finish());

  TZipArchiveBuilder secret("pw", true);
  secret.ExtraFlags = zfSingleFile;
  secret.AddFile("hidden.txt", test::TestData(100, 2));
  t.WriteFile("hidden.txt.zip", secret.Finish());
  t.WriteFile("text.zip", "just some text that is no archive");

  TGzFileInfo info;
  // The result is 0 for a single-file copy, 1 for the archive with three entries, and 2 for a text
  // file or a missing one.
  EXPECT_EQ(GetZipFileInfo(t.Path("report.doc.zip"), info), 0);
  EXPECT_EQ(info.Count, 1);
  EXPECT_EQ(info.Filename, "report.doc");
  EXPECT_EQ(info.USize, 5000);
  EXPECT_GT(info.CSize, 0);
  EXPECT_FALSE(info.Encrypted);
  EXPECT_EQ(info.EncMode, 0);
  EXPECT_EQ(info.UnixTime, quint32(DosTimeToUnixSeconds(qint32(single.TimeStamp))));
  EXPECT_NE(info.Attr, 0xFFFF);
  // The helper takes the path of the original file, without the .zip suffix.
  EXPECT_TRUE(IsSingleZipFile(t.Path("report.doc")));

  // A fresh record keeps values from the previous call from passing as results of this one.
  info = TGzFileInfo();
  EXPECT_EQ(GetZipFileInfo(t.Path("three.zip"), info), 1);
  EXPECT_EQ(info.Count, 3);
  EXPECT_FALSE(IsSingleZipFile(t.Path("three")));

  info = TGzFileInfo();
  EXPECT_EQ(GetZipFileInfo(t.Path("hidden.txt.zip"), info), 0);
  EXPECT_TRUE(info.Encrypted);
  EXPECT_EQ(info.EncMode, 3);
  int keyMode = 0;
  EXPECT_TRUE(IsZipNameEncrypted(t.Path("hidden.txt.zip"), keyMode));
  EXPECT_EQ(keyMode, 3);
  EXPECT_FALSE(IsZipNameEncrypted(t.Path("three.zip"), keyMode));
  // keyMode still held 3 from the encrypted archive, so this 0 was written by the call itself.
  EXPECT_EQ(keyMode, 0);

  info = TGzFileInfo();
  EXPECT_EQ(GetZipFileInfo(t.Path("text.zip"), info), 2);
  EXPECT_EQ(info.Count, -1);
  EXPECT_EQ(GetZipFileInfo(t.Path("missing.zip"), info), 2);
  EXPECT_FALSE(IsSingleZipFile(t.Path("missing")));
  // 0 means not split, even for a file that is no archive; a missing file throws instead.
  EXPECT_EQ(GetZipSegmentCount(t.Path("three.zip")), 0);
  EXPECT_EQ(GetZipSegmentCount(t.Path("text.zip")), 0);
  EXPECT_THROW(GetZipSegmentCount(t.Path("missing.zip")), EExtFileStreamError);
  EXPECT_THROW((void)IsZipNameEncrypted(t.Path("missing.zip"), keyMode), EExtFileStreamError);
}

TEST(ZipUtilsInterop, SplitArchivesAreSizedCopiedRenamedAndDeletedAsAWhole) {
  KELBRIN_REQUIRE_TOOL("zip");
  TTempTree t;
  t.WriteFile("src/data.bin", test::TestData(400000, 21));
  t.WriteFile("src/more.bin", test::TestData(100000, 22));
  const QString set = t.Path("a/Set.zip");
  t.MakeDir("a");
  t.MakeDir("b");
  // Running inside src makes the entry names relative to that folder.
  const auto r = RunTool("zip", {"-r", "-q", "-s", "64k", set, "."}, {}, 120000, t.Path("src"));
  ASSERT_EQ(r.ExitCode, 0) << r.Err;

  const int segments = GetZipSegmentCount(set);
  ASSERT_GE(segments, 2);
  EXPECT_TRUE(QFileInfo::exists(t.Path("a/Set.z01")));
  // Folder a holds nothing but the set, so the sum of its file sizes is the expected archive size.
  qint64 size = 0;
  for (const QFileInfo &fi : QDir(t.Path("a")).entryInfoList(QDir::Files))
    size += fi.size();
  EXPECT_EQ(GetZipArchiveSize(set), size);
  // The end of the central directory lies in the last segment, so the entry count is read from
  // there.
  QFile last(set);
  ASSERT_TRUE(last.open(QIODevice::ReadOnly));
  EXPECT_EQ(GetZipEntryCount(last), 2);
  TGzFileInfo info;
  EXPECT_EQ(GetZipFileInfo(set, info), 2) << "the last segment starts with no local header";
  // Starting at -2 proves that the 0 expected below comes from the call.
  int keyMode = -2;
  EXPECT_FALSE(IsZipNameEncrypted(set, keyMode));
  EXPECT_EQ(keyMode, 0) << "the first local header follows the spanning signature";

  // Copy: every segment, readable at the new place.
  const QString copy = t.Path("b/Copy.zip");
  ASSERT_EQ(CopyZipArchive(set, copy), 0);
  EXPECT_EQ(GetZipSegmentCount(copy), segments);
  EXPECT_EQ(GetZipArchiveSize(copy), size);
  {
    // The block ends the reader's life before the same files are copied over and renamed.
    TZipRead zip(copy);
    zip.ReadDirectory();
    for (int i = 0; i < zip.Count(); ++i)
      EXPECT_NO_THROW(zip.TestEntry(i));
  }
  // A copy that fails leaves the earlier copy as it was.
  const auto before = Snapshot(t.Path("b"));
  // Taking one segment out of the source makes the copy fail although the set's other files are
  // present.
  ASSERT_TRUE(QFile::rename(t.Path("a/Set.z02"), t.Path("a/moved")));
  EXPECT_EQ(CopyZipArchive(set, copy), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Snapshot(t.Path("b")), before);
  ASSERT_TRUE(QFile::rename(t.Path("a/moved"), t.Path("a/Set.z02")));

  // Rename: never over an existing file; a failure takes the renamed files back.
  t.WriteFile("b/Taken.zip", "someone else's file");
  TSnapshot withTaken = before;
  withTaken["Taken.zip"] = Snapshot(t.Path("b"))["Taken.zip"];
  {
    test::TFakeMonoClock clock;
    EXPECT_EQ(RenameZipArchive(copy, t.Path("b/Taken.zip"), 1), ERROR_ALREADY_EXISTS);
    // 26 attempts in all, the segments' successful ones included; 40 ms after each failure.
    EXPECT_EQ(clock.Pauses(), std::vector<qint64>(size_t(26 - segments), 40));
  }
  EXPECT_EQ(Snapshot(t.Path("b")), withTaken);
  ASSERT_EQ(RenameZipArchive(copy, t.Path("b/Renamed.zip"), 0), 0);
  EXPECT_FALSE(QFileInfo::exists(copy));
  EXPECT_FALSE(QFileInfo::exists(t.Path("b/Copy.z01")));
  EXPECT_EQ(GetZipArchiveSize(t.Path("b/Renamed.zip")), size);

  // Delete: every segment.
  EXPECT_EQ(DeleteZipArchive(t.Path("b/Renamed.zip")), 0);
  EXPECT_EQ(Snapshot(t.Path("b")), TSnapshot({{"Taken.zip", withTaken["Taken.zip"]}}));

  // Missing archives.
  EXPECT_EQ(RenameZipArchive(t.Path("b/none.zip"), t.Path("b/x.zip"), 0), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CopyZipArchive(t.Path("b/none.zip"), t.Path("b/x.zip")), ERROR_FILE_NOT_FOUND);
  // Deleting a missing archive counts as success, whereas renaming or copying one reports an
  // error.
  EXPECT_EQ(DeleteZipArchive(t.Path("b/none.zip")), 0);
  EXPECT_EQ(GetZipArchiveSize(t.Path("b/none.zip")), 0);
}
