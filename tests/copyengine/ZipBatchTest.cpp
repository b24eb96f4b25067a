// Batches of files coded side by side (TZipWrite::AddFileBatch) give the
// archive that adding the same files one at a time gives: the same bytes
// without encryption, the same entries, results and contents with it (each
// AES entry with a salt of its own), and they stop on a cancel.

#include "ZipWriteTestSupport.h"

#include "copyengine/AesLib.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipStager.h"
#include "copyengine/ZipWrite.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

#include <set>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

struct TOutcome {
  int Code = 0; // 0: added
  int Ratio = -1;
  bool operator==(const TOutcome &) const = default;
};

// The files of the batch, in order: small, empty, incompressible, missing,
// one above the staging limit (streamed by the writer).
std::vector<QString> MakeSources(const TTempTree &tree) {
  std::vector<QString> files;
  for (int i = 0; i < 12; ++i)
    files.push_back(tree.WriteFile(QStringLiteral("src/d%1/f%2.txt").arg(i % 3).arg(i),
                                   TestData(100 + i * 7919, quint32(i + 1))));
  files.insert(files.begin() + 2, tree.WriteFile("src/empty.dat", {}));
  files.insert(files.begin() + 4, tree.WriteFile("src/noise.bin", RandomBytes(50000, 9)));
  files.insert(files.begin() + 6, tree.Path("src/missing.txt"));
  files.insert(files.begin() + 9, tree.WriteFile("src/large.dat", TestData(9 << 20, 77)));
  return files;
}

// One AddFile call and what came of it.
TOutcome AddOne(TZipWrite &zip, const QString &file, bool compress) {
  TOutcome o;
  try {
    zip.AddFile(file, o.Ratio, compress);
  } catch (const EZipError &e) {
    o.Code = e.ZipError();
    o.Ratio = -1;
  }
  return o;
}

std::vector<TOutcome> WriteOneByOne(const QString &zipName, const QString &base,
                                    const std::vector<QString> &files, const QByteArray &pwd,
                                    qint64 maxSize, bool encNames) {
  TZipWrite zip(zipName, base, maxSize, pwd, 3);
  zip.SetEncryptNames(encNames);
  std::vector<TOutcome> out;
  for (const QString &f : files)
    out.push_back(AddOne(zip, f, true));
  zip.WriteDirectory();
  zip.Close();
  return out;
}

std::vector<TOutcome> WriteBatch(const QString &zipName, const QString &base,
                                 const std::vector<QString> &files, const QByteArray &pwd,
                                 qint64 maxSize, bool encNames) {
  TZipWrite zip(zipName, base, maxSize, pwd, 3);
  zip.SetEncryptNames(encNames);
  std::vector<TZipWrite::TBatchFile> batch;
  for (const QString &f : files)
    batch.push_back({f, QString(), true});
  std::vector<TOutcome> out;
  zip.AddFileBatch(
      batch,
      [&](size_t i, const EZipError *e, int ratio) {
        EXPECT_EQ(i, out.size());
        out.push_back({e ? e->ZipError() : 0, ratio});
      },
      3);
  zip.WriteDirectory();
  zip.Close();
  return out;
}

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Every segment of a (split) archive, in order.
QByteArray ArchiveBytes(const QString &zipName) {
  QByteArray all;
  const QString stem = zipName.chopped(4);
  for (int i = 1;; ++i) {
    QFile seg(stem + QStringLiteral(".z%1").arg(i, 2, 10, QChar('0')));
    if (!seg.open(QIODevice::ReadOnly))
      break;
    all += seg.readAll();
  }
  QFile last(zipName);
  EXPECT_TRUE(last.open(QIODevice::ReadOnly));
  return all + last.readAll();
}

} // namespace

TEST(ZipBatch, SameArchiveAsOneFileAtATime) {
  TTempTree tree;
  const std::vector<QString> files = MakeSources(tree);
  const QString src = tree.Path("src");
  const struct {
    const char *Name;
    QByteArray Password;
    qint64 MaxSize;
    bool EncNames;
  } cases[] = {{"plain", {}, 0, false},
               {"plain split", {}, 300000, false},
               {"aes", "secret", 0, false},
               {"aes split, encrypted names", "secret", 300000, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dir = tree.Path(c.Name);
    QDir().mkpath(dir + "/one");
    QDir().mkpath(dir + "/batch");
    const auto one =
        WriteOneByOne(dir + "/one/A.zip", src, files, c.Password, c.MaxSize, c.EncNames);
    const auto batch =
        WriteBatch(dir + "/batch/A.zip", src, files, c.Password, c.MaxSize, c.EncNames);
    EXPECT_EQ(one, batch);
    EXPECT_EQ(FileErrorCause(batch[6].Code), fecFileNotFound);
    EXPECT_EQ(TZipEntryStager::StageLimit < 9 << 20, true);
    EXPECT_EQ(FilesIn(dir + "/one"), FilesIn(dir + "/batch"));
    if (c.Password.isEmpty()) {
      EXPECT_TRUE(ArchiveBytes(dir + "/one/A.zip") == ArchiveBytes(dir + "/batch/A.zip"));
      continue;
    }
    // Encrypted: the same records (salts make the data differ), contents
    // that decrypt, and no salt twice.
    const TArchiveRecords a = ReadArchiveRecords(dir + "/one/A.zip");
    const TArchiveRecords b = ReadArchiveRecords(dir + "/batch/A.zip");
    ASSERT_EQ(a.Records.size(), b.Records.size());
    for (size_t i = 0; i < a.Records.size(); ++i) {
      EXPECT_EQ(a.Records[i].Name, b.Records[i].Name);
      EXPECT_EQ(a.Records[i].Crc, b.Records[i].Crc);
      EXPECT_EQ(a.Records[i].CSize, b.Records[i].CSize);
      EXPECT_EQ(a.Records[i].USize, b.Records[i].USize);
    }
    TZipRead reader(dir + "/batch/A.zip", c.Password);
    reader.ReadDirectory();
    std::set<QByteArray> salts;
    const QByteArray bytes = ArchiveBytes(dir + "/batch/A.zip");
    for (const TZipCentralRecord &r : b.Records) {
      if (r.CSize == 0 || c.MaxSize > 0)
        continue;
      const qint64 at = qint64(r.LocalOffset) + ZipLocalHeaderSize +
                        qFromLittleEndian<quint16>(bytes.constData() + r.LocalOffset + 26) +
                        qFromLittleEndian<quint16>(bytes.constData() + r.LocalOffset + 28);
      salts.insert(bytes.mid(at, AesSaltSize(3)));
    }
    if (c.MaxSize == 0) {
      EXPECT_EQ(salts.size(), size_t(std::count_if(b.Records.begin(), b.Records.end(),
                                                   [](const auto &r) { return r.CSize > 0; })));
    }
    const QString out = dir + "/out";
    EXPECT_EQ(reader.ExtractAll(out, false), 0);
    for (size_t i = 0; i < files.size(); ++i) {
      if (batch[i].Code == 0) {
        EXPECT_EQ(ReadAll(out + "/" + QDir(src).relativeFilePath(files[i])), ReadAll(files[i]));
      }
    }
    EXPECT_EQ(SevenZipTest(dir + "/batch/A.zip", c.Password), QString());
  }
}

// A cancel while a batch runs fails every later file with 0x180 and keeps the
// archive from being put in place.
TEST(ZipBatch, CancelStopsTheRestOfTheBatch) {
  TTempTree tree;
  std::vector<TZipWrite::TBatchFile> batch;
  for (int i = 0; i < 40; ++i)
    batch.push_back(
        {tree.WriteFile(QStringLiteral("src/f%1").arg(i), TestData(30000, i)), QString(), true});
  const QString zipName = tree.Path("A.zip");
  TZipWrite zip(zipName, tree.Path("src"), 0, "pw", 3);
  std::vector<int> codes;
  zip.AddFileBatch(
      batch,
      [&](size_t i, const EZipError *e, int) {
        codes.push_back(e ? e->Cause() : 0);
        if (i == 4)
          zip.Cancel();
      },
      4);
  ASSERT_EQ(codes.size(), batch.size());
  for (size_t i = 0; i < codes.size(); ++i)
    EXPECT_EQ(codes[i], i <= 4 ? 0 : fecUserBreak) << i;
  EXPECT_EQ(zip.Count(), 5);
  zip.WriteDirectory();
  EXPECT_THROW(zip.Close(), EZipError);
  EXPECT_FALSE(QFile::exists(zipName));
}

// A plan the caller departs from: planned files it skips, one it adds with
// another compression or another kind of call, one it adds unplanned. For
// any number of helpers the archive holds the bytes of adding one at a time.
TEST(ZipBatch, APlanTheCallerDepartsFromGivesTheSameArchive) {
  TTempTree tree;
  const std::vector<QString> files = MakeSources(tree);
  const QString src = tree.Path("src");
  // (index in files, compress) in the order the caller adds them.
  const std::vector<std::pair<size_t, bool>> added = {{0, true}, {3, true}, {4, false}, {1, true},
                                                      {5, true}, {6, true}, {9, true},  {13, true}};
  const auto write = [&](const QString &zipName, int threads) {
    TZipWrite zip(zipName, src, 0, {}, 3);
    if (threads > 0)
      for (size_t i = 0; i < files.size(); ++i)
        if (i != 1)                                      // added, but never planned
          zip.PlanFile(files[i], true, i == 5, threads); // 5: planned for another call
    std::vector<TOutcome> out;
    for (const auto &[index, compress] : added)
      out.push_back(AddOne(zip, files[index], compress));
    zip.WriteDirectory();
    zip.Close();
    return std::make_pair(out, ArchiveBytes(zipName));
  };
  const auto one = write(tree.Path("one.zip"), 0);
  for (const int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    const auto planned = write(tree.Path(QStringLiteral("planned%1.zip").arg(threads)), threads);
    EXPECT_EQ(planned.first, one.first);
    EXPECT_TRUE(planned.second == one.second) << "the archives differ";
  }
}
