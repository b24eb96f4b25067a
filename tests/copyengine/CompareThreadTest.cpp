#include "copyengine/CompareThread.h"
#include "copyengine/CopyThreadTestSupport.h"

#include "common/TestSupport.h"
#include "foundation/FileConsts.h"

#include <QFile>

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

TCompareRun Compare(const QString &copy, const QString &source, TEncryption *encryption = nullptr,
                    bool gzip = false, bool zip = false, int bufSize = SmallBuffer) {
  TCompareThread worker(copy, source, encryption, gzip, zip, bufSize);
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
  };
  TTempTree tree;
  const QString source = tree.WriteFile("src.bin", data);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString copy = tree.WriteFile("copy.bin", c.Copy);
    const TCompareRun run = Compare(copy, source);
    EXPECT_EQ(run.Code, c.Code) << qPrintable(run.Message);
    EXPECT_EQ(tree.ReadFile("src.bin"), data);
    EXPECT_EQ(tree.ReadFile("copy.bin"), c.Copy);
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
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TCompareRun run = Compare(c.Copy, c.Source);
    EXPECT_EQ(run.Code, c.Code);
    if (c.Code == 0x102 || c.Code == 0x302) {
      EXPECT_FALSE(run.Message.isEmpty());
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
