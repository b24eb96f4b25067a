#include "copyengine/CompareThread.h"
#include "copyengine/AesLib.h"
#include "copyengine/CopyThreadTestSupport.h"
#include "copyengine/WinCopyThread.h"

#include "common/TestSupport.h"
#include "foundation/FileConsts.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace kelbrin;
using namespace kelbrin::test;

namespace {

constexpr int SmallBuffer = 64 * 1024;

struct TCompareRun {
  int Code = -1;
  QString Message;
  std::vector<TReport> Reports;
};

// inFolders: both files by their names in their open folders, as a walk
// over a backup hands them (a source the folder does not list as a regular
// file by its path), with the copy's size as its listing gives it
// (listedSize, or the copy's real size when -1).
TCompareRun Compare(const QString &copy, const QString &source, TEncryption *encryption = nullptr,
                    bool gzip = false, bool zip = false, int bufSize = SmallBuffer,
                    bool inFolders = false, qint64 listedSize = -1) {
  TCompareThread worker(copy, source, encryption, gzip, zip, bufSize);
  TFileHandle copyDir, refDir;
  QHash<QByteArray, int> copyKinds, refKinds;
  if (inFolders) {
    EXPECT_EQ(OpenFolderWithKinds(QFileInfo(copy).path(), copyDir, copyKinds), 0);
    (void)OpenFolderWithKinds(QFileInfo(source).path(), refDir, refKinds);
    const QByteArray refName = QFileInfo(source).fileName().toUtf8();
    worker.OpenInFolders(copyDir.Get(), QFileInfo(copy).fileName().toUtf8(),
                         refKinds.value(refName) == fkRegular ? refDir.Get() : -1, refName,
                         listedSize >= 0 ? listedSize : QFileInfo(copy).size());
  }
  TReportLog log;
  worker.SetOnProgress(log.Handler());
  TCompareRun run;
  if (!RunWorker(worker))
    return run;
  run.Code = worker.ErrorCode();
  run.Message = worker.SysErrorMsg();
  run.Reports = log.Reports();
  return run;
}

QByteArray Changed(QByteArray data, qsizetype at) {
  data[at] = char(data[at] ^ 0x5A);
  return data;
}

} // namespace

// --- Plain copies --------------------------------------------------------------

TEST(CompareThread, PlainCopiesEqualOrWhereTheyDiffer) {
  // Three buffers and a bit, so that start, middle and end lie in different reads.
  const qsizetype size = 3 * SmallBuffer + 123;
  const QByteArray data = TestData(size, 7);
  struct TCase {
    const char *Name;
    QByteArray Copy;
    int Code;
  } cases[] = {
      {"equal", data, 0},
      {"first byte", Changed(data, 0), 0x11E},
      {"middle", Changed(data, size / 2), 0x11E},
      {"last byte", Changed(data, size - 1), 0x11E},
      {"one byte more", data + "x", 0x115},
      {"one byte less", data.left(size - 1), 0x115},
      {"empty copy", QByteArray(), 0x115},
      // Sizes that differ are named before contents that differ.
      {"longer, first byte differs", Changed(data, 0) + "x", 0x115},
      {"shorter, first byte differs", Changed(data, 0).left(size - 1), 0x115},
  };
  TTempTree tree;
  const QString source = tree.WriteFile("src.bin", data);
  for (const bool inFolders : {false, true}) {
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (inFolders ? " (in open folders)" : ""));
      const QString copy = tree.WriteFile("copy.bin", c.Copy);
      const TCompareRun run = Compare(copy, source, nullptr, false, false, SmallBuffer, inFolders);
      EXPECT_EQ(run.Code, c.Code) << run.Message;
      EXPECT_EQ(tree.ReadFile("src.bin"), data);
      EXPECT_EQ(tree.ReadFile("copy.bin"), c.Copy);
    }
  }
}

TEST(CompareThread, ACopyChangedSinceItsListingIsComparedAsItIsNow) {
  // The walk hands the size its listing saw; the files tell what they hold now.
  TTempTree tree;
  for (const qsizetype size : {qsizetype(100), qsizetype(3 * SmallBuffer + 5)}) {
    const QByteArray data = TestData(size, 5);
    const QString source = tree.WriteFile("src.bin", data);
    for (const qint64 listed : {qint64(0), qint64(size - 1), qint64(size + 1)}) {
      SCOPED_TRACE(std::to_string(size) + " bytes listed as " + std::to_string(listed));
      QString copy = tree.WriteFile("copy.bin", data);
      EXPECT_EQ(Compare(copy, source, nullptr, false, false, SmallBuffer, true, listed).Code, 0);
      copy = tree.WriteFile("copy.bin", Changed(data, size - 1));
      EXPECT_EQ(Compare(copy, source, nullptr, false, false, SmallBuffer, true, listed).Code,
                0x11E);
    }
  }
}

TEST(CompareThread, EmptyFilesAreEqualAndStepIsReported) {
  TTempTree tree;
  const QString source = tree.WriteFile("src.bin", QByteArray());
  const QString copy = tree.WriteFile("copy.bin", QByteArray());
  TCompareRun run = Compare(copy, source);
  EXPECT_EQ(run.Code, 0);

  const QByteArray data = TestData(5 * SmallBuffer, 3);
  tree.WriteFile("src.bin", data);
  tree.WriteFile("copy.bin", data);
  run = Compare(copy, source);
  EXPECT_EQ(run.Code, 0);
  ASSERT_GE(run.Reports.size(), 2u);
  EXPECT_EQ(run.Reports.front().Action, acVerify);
  EXPECT_EQ(run.Reports.front().Count, -qint64(data.size()));
  EXPECT_EQ(run.Reports.back().Count, qint64(data.size()));
  EXPECT_TRUE(run.Reports.back().SpeedLimit);
}

TEST(CompareThread, MissingOrUnreadableSidesHaveTheirOwnCodes) {
  TTempTree tree;
  const QString source = tree.WriteFile("src.bin", "data");
  const QString copy = tree.WriteFile("copy.bin", "data");
  const QString folder = tree.MakeDir("folder");
  struct TCase {
    const char *Name;
    QString Copy, Source;
    int Code;
  } cases[] = {
      {"source missing", copy, tree.Path("gone.bin"), 0x10E},
      {"source folder missing", copy, tree.Path("nowhere/src.bin"), 0x10E},
      {"copy missing", tree.Path("gone.bin"), source, 0x30E},
      {"source is a folder", copy, folder, 0x102},
      {"copy is a folder", folder, source, 0x302},
      {"source is a link to the file", copy, tree.Path("link.bin"), 0},
  };
  ASSERT_TRUE(QFile::link(source, tree.Path("link.bin")));
  for (const bool inFolders : {false, true}) {
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (inFolders ? " (in open folders)" : ""));
      const TCompareRun run =
          Compare(c.Copy, c.Source, nullptr, false, false, SmallBuffer, inFolders);
      EXPECT_EQ(run.Code, c.Code);
      if (c.Code == 0x102 || c.Code == 0x302) {
        EXPECT_FALSE(run.Message.isEmpty());
      }
    }
  }
  // Operation bits follow the form of the copy.
  const TCompareRun gz = Compare(tree.Path("gone.bin"), source, nullptr, true);
  EXPECT_EQ(gz.Code, 0x330E);
  const TCompareRun zip = Compare(copy, tree.Path("gone.bin"), nullptr, true, true);
  EXPECT_EQ(zip.Code, 0x410E);
}

TEST(CompareThread, UnreadableSourceWithoutPermission) {
  TTempTree tree;
  const QString source = tree.WriteFile("src.bin", "data");
  const QString copy = tree.WriteFile("copy.bin", "data");
  SetMode(source, 0);
  TWithoutFileOverrides asUser;
  const TCompareRun run = Compare(copy, source);
  EXPECT_EQ(run.Code, 0x102);
  EXPECT_FALSE(run.Message.isEmpty());
}

TEST(CompareThread, CancelAndPauseInTheMiddle) {
  TTempTree tree;
  const QByteArray data = TestData(40 * SmallBuffer, 11);
  const QString source = tree.WriteFile("src.bin", data);
  const QString copy = tree.WriteFile("copy.bin", data);

  for (const bool pauseFirst : {false, true}) {
    SCOPED_TRACE(pauseFirst ? "paused, then cancelled" : "cancelled");
    TCompareThread worker(copy, source, nullptr, false, false, SmallBuffer);
    std::promise<void> reached;
    std::promise<void> go;
    std::atomic<bool> fired{false};
    TReportLog log;
    log.Hook = [&](const TReport &r) {
      if (r.Count > 0 && r.Count < data.size() && !fired.exchange(true)) {
        reached.set_value();
        go.get_future().wait();
      }
    };
    worker.SetOnProgress(log.Handler());
    worker.Start();
    reached.get_future().wait();
    if (pauseFirst) {
      worker.SetPaused(true);
      go.set_value();
      EXPECT_FALSE(worker.WaitFor(200));
      worker.CancelThread();
    } else {
      worker.CancelThread();
      go.set_value();
    }
    ASSERT_TRUE(worker.WaitFor(10000));
    EXPECT_EQ(worker.ErrorCode(), 0x80);
  }
}

// --- Gzip, encrypted and single-file zip copies ------------------------------------

namespace {

const QByteArray Password = "correct horse";

enum TForm { fmGz, fmGze, fmEnc, fmZip };

struct TFormCase {
  const char *Name;
  TForm Form;
  int KeyMode;   // 0: not encrypted
  bool Deflated; // zip copies
  const char *Ext;
  int Operation; // ErrorType of the comparison
};

const TFormCase Forms[] = {
    {"gz", fmGz, 0, true, ".gz", feoGunzip},
    {"gze, key mode 1", fmGze, 1, true, ".gze", feoGunzip},
    {"gze, key mode 3", fmGze, 3, true, ".gze", feoGunzip},
    {"enc", fmEnc, 3, false, ".enc", feoDecrypt},
    {"zip, stored", fmZip, 0, false, ".zip", feoZip},
    {"zip, deflated", fmZip, 0, true, ".zip", feoZip},
    {"zip, AES", fmZip, 3, true, ".zip", feoZip},
};

// Writes the backup copy of source in the form, by the copy worker.
QString WriteCopy(const TFormCase &c, const QString &source) {
  const QString dest = source + c.Ext;
  std::unique_ptr<TEncryption> enc;
  if (c.KeyMode != 0)
    enc = std::make_unique<TEncryption>(Password, c.KeyMode, SmallBuffer);
  TCopyOptions options{coOverwrite, coTimeStamp};
  if (c.Form == fmGz || c.Form == fmGze || (c.Form == fmZip && c.Deflated))
    options.Include(coCompress);
  if (c.Form == fmZip)
    options.Include(coZipCompress);
  TWinCopyThread worker(source, dest, enc.get(), options, SmallBuffer);
  EXPECT_TRUE(RunWorker(worker));
  EXPECT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg();
  return dest;
}

TCompareRun CompareForm(const TFormCase &c, const QString &copy, const QString &source,
                        const QByteArray &password = Password) {
  std::unique_ptr<TEncryption> enc;
  if (c.KeyMode != 0 && !password.isNull())
    enc = std::make_unique<TEncryption>(password, 1, SmallBuffer);
  return Compare(copy, source, enc.get(), c.Form == fmGz || c.Form == fmGze, c.Form == fmZip);
}

quint32 Le(const QByteArray &b, qsizetype at, int bytes) {
  quint32 v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | quint8(b[at + i]);
  return v;
}

// Where the stored data of a copy begins (behind its headers and, when
// encrypted, the salt and verifier) and where what follows it begins (the
// authentication code when encrypted, else the trailer or central directory).
struct TDataRange {
  qsizetype First = 0;
  qsizetype End = 0;
};

TDataRange DataRange(const TFormCase &c, const QByteArray &copy) {
  const qsizetype aesHead = c.KeyMode == 3 ? 18 : c.KeyMode == 1 ? 10 : 0;
  const qsizetype mac = c.KeyMode != 0 ? 10 : 0;
  switch (c.Form) {
  case fmEnc:
    return {10 + aesHead, copy.size() - mac};
  case fmZip: {
    const qsizetype data = 30 + Le(copy, 26, 2) + Le(copy, 28, 2);
    return {data + aesHead, data + qsizetype(Le(copy, 18, 4)) - mac};
  }
  default: {
    qsizetype at = 10 + 2 + Le(copy, 10, 2);
    at = copy.indexOf('\0', at) + 1; // behind the name
    return {at + aesHead, copy.size() - 8 - mac};
  }
  }
}

} // namespace

TEST(CompareThread, DecodedFormsEqualOrWhereTheyDiffer) {
  const qsizetype size = 3 * SmallBuffer + 321;
  const QByteArray data = TestData(size, 17);
  struct TChange {
    const char *Name;
    QByteArray Source; // the source file as it is at the comparison
    int Code;
  } changes[] = {
      {"equal", data, 0},
      {"first byte", Changed(data, 0), 0x11E},
      {"middle", Changed(data, size / 2), 0x11E},
      {"last byte", Changed(data, size - 1), 0x11E},
      {"source one byte longer", data + "x", 0x115},
      {"source one byte shorter", data.left(size - 1), 0x115},
  };
  for (const TFormCase &f : Forms) {
    TTempTree tree;
    const QString source = tree.WriteFile("src.bin", data);
    const QString copy = WriteCopy(f, source);
    const QByteArray written = tree.ReadFile("src.bin" + QString(f.Ext));
    for (const TChange &c : changes) {
      SCOPED_TRACE(testing::Message() << f.Name << ": " << c.Name);
      tree.WriteFile("src.bin", c.Source);
      const TCompareRun run = CompareForm(f, copy, source);
      EXPECT_EQ(run.Code, c.Code ? (f.Operation | c.Code) : 0) << run.Message;
      EXPECT_EQ(tree.ReadFile("src.bin" + QString(f.Ext)), written);
    }
  }
}

TEST(CompareThread, WrongPasswordDamagedOrForeignCopies) {
  const QByteArray data = TestData(4 * SmallBuffer + 5, 23);
  for (const TFormCase &f : Forms) {
    SCOPED_TRACE(f.Name);
    TTempTree tree;
    const QString source = tree.WriteFile("src.bin", data);
    const QString copy = WriteCopy(f, source);
    const QString name = "src.bin" + QString(f.Ext);
    const QByteArray good = tree.ReadFile(name);
    const TDataRange range = DataRange(f, good);
    ASSERT_LT(range.First, range.End);

    if (f.KeyMode != 0) {
      EXPECT_EQ(CompareForm(f, copy, source, "wrong horse").Code, f.Operation | 0x10B);
      // Without a password the header of a gzip or zip copy says that it is
      // encrypted; an ".enc" copy is then compared as a plain file (the
      // caller's choice).
      if (f.Form != fmEnc) {
        EXPECT_EQ(CompareForm(f, copy, source, QByteArray()).Code, f.Operation | 0x10B);
      }
      // Damaged ciphertext decrypts into other bytes; the copy's code tells
      // damage from a source file that changed. So does a damaged code alone.
      for (const qsizetype at :
           {range.First, (range.First + range.End) / 2, range.End - 1, range.End}) {
        SCOPED_TRACE(at);
        tree.WriteFile(name, Changed(good, at));
        EXPECT_EQ(CompareForm(f, copy, source).Code, f.Operation | 0x10B);
      }
    } else {
      // Damaged stored data does not decode, or its checksum tells (zip).
      tree.WriteFile(name, Changed(good, (range.First + range.End) / 2));
      const int code = CompareForm(f, copy, source).Code;
      if (f.Form == fmZip) {
        EXPECT_EQ(code, f.Operation | 0x104);
      } else {
        EXPECT_TRUE(code == (f.Operation | 0x104) || code == (f.Operation | 0x11E)) << code;
      }
      tree.WriteFile(name, good.left(range.End - 100));
      EXPECT_EQ(CompareForm(f, copy, source).Code, f.Operation | 0x104);
    }
    // Not a file of the form at all.
    tree.WriteFile(name, data);
    const int foreign = CompareForm(f, copy, source).Code;
    if (f.Form == fmEnc) {
      EXPECT_EQ(foreign, f.Operation | 0x10B); // read as a bare AES stream
    } else {
      EXPECT_EQ(foreign, f.Operation | 0x108);
    }
  }
}

// Files this process holds open that have no name (unnamed or deleted files).
int OpenUnnamedFiles() {
  int n = 0;
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString &fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
    const QString target = QFile::symLinkTarget(fds.filePath(fd));
    if (target.endsWith(QLatin1String(" (deleted)")))
      ++n;
  }
  return n;
}

// Nothing of a decoded copy is put on a disk: in the middle of the work the
// worker holds no unnamed file, and the cancel ends it.
TEST(CompareThread, CancelWhileDecoding) {
  const QByteArray data = TestData(40 * SmallBuffer, 29);
  for (const TFormCase &f : Forms) {
    SCOPED_TRACE(f.Name);
    TTempTree tree;
    const QString source = tree.WriteFile("src.bin", data);
    const QString copy = WriteCopy(f, source);
    std::unique_ptr<TEncryption> enc;
    if (f.KeyMode != 0)
      enc = std::make_unique<TEncryption>(Password, 1, SmallBuffer);
    TCompareThread worker(copy, source, enc.get(), f.Form == fmGz || f.Form == fmGze,
                          f.Form == fmZip, SmallBuffer);
    std::promise<void> reached, go;
    std::atomic<bool> fired{false};
    TReportLog log;
    log.Hook = [&](const TReport &r) {
      if (r.Count > 0 && r.Count < data.size() && !fired.exchange(true)) {
        reached.set_value();
        go.get_future().wait();
      }
    };
    worker.SetOnProgress(log.Handler());
    const int unnamedBefore = OpenUnnamedFiles();
    worker.Start();
    reached.get_future().wait();
    EXPECT_EQ(OpenUnnamedFiles(), unnamedBefore);
    worker.CancelThread();
    go.set_value();
    ASSERT_TRUE(worker.WaitFor(10000));
    EXPECT_EQ(worker.ErrorCode(), f.Operation | 0x80);
  }
}
