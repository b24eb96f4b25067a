// Copy workers run in batches (TCopyBatch): each file's result is its own
// worker's, and a cancel stops the running file and leaves the rest unrun.

#include "copyengine/CopyBatch.h"
#include "copyengine/CopyThreadTestSupport.h"
#include "copyengine/WinCopyThread.h"

#include "common/TestSupport.h"
#include "foundation/FileConsts.h"
#include "foundation/FindFiles.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace kelbrin;
using namespace kelbrin::test;

// The files lie in two source folders and go to two destination folders, so
// that the batch's open folders change on the way; all but one source are
// listed (opened by their names in the open folder). The last copy is put in
// place by the owner after the batch has ended, as a run does with copies run
// ahead.
TEST(CopyBatch, EachFileGetsTheResultOfItsOwnWorker) {
  TTempTree tree;
  std::vector<QString> sources, dests;
  for (int i = 0; i < 7; ++i) {
    sources.push_back(tree.WriteFile(QStringLiteral("src%1/f%2").arg(i < 4 ? 1 : 2).arg(i),
                                     TestData(1000 * i, i)));
    dests.push_back(tree.Path(QStringLiteral("dst%1/f%2").arg(i == 6 ? 2 : 1).arg(i)));
  }
  sources[3] = tree.Path("src1/missing");
  tree.MakeDir("dst1");
  tree.MakeDir("dst2");
  std::vector<TFindData> listed(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    if (i != 1 && i != 3) {
      ASSERT_EQ(ReadFindData(sources[i], listed[i]), 0);
    }
  }
  TCopyBatch batch(sources.size(), [&](size_t i) -> std::unique_ptr<TCopyThread> {
    if (i == 5)
      return nullptr; // skipped by the owner
    auto w = std::make_unique<TWinCopyThread>(sources[i], dests[i], nullptr,
                                              TCopyOptions{coOverwrite, coTimeStamp});
    if (i != 1 && i != 3)
      w->SetSourceData(listed[i]);
    w->SetDeferCommit(i == 6);
    return w;
  });
  batch.Start();
  ASSERT_TRUE(batch.WaitFor(60000));
  ASSERT_TRUE(batch.Ran(6));
  EXPECT_FALSE(QFile::exists(dests[6]));
  EXPECT_EQ(batch.Worker(6).CommitDeferred(), 0);
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 5) {
      EXPECT_FALSE(batch.Ran(i));
      continue;
    }
    ASSERT_TRUE(batch.Ran(i));
    if (i == 3) {
      EXPECT_EQ(FileErrorCause(batch.Worker(i).ErrorCode()), fecFileNotFound);
      EXPECT_FALSE(QFile::exists(dests[i]));
      continue;
    }
    EXPECT_EQ(batch.Worker(i).ErrorCode(), 0);
    QFile copy(dests[i]);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), TestData(1000 * int(i), int(i)));
    EXPECT_EQ(MTimeNs(dests[i]) / 100, MTimeNs(sources[i]) / 100); // kept in 100 ns units
  }
  EXPECT_TRUE(StagingLeftovers(tree.Path("dst1")).isEmpty());
  EXPECT_TRUE(StagingLeftovers(tree.Path("dst2")).isEmpty());
}

// The cancel comes while the third file is being copied (its progress
// handler holds it until the cancel is in).
TEST(CopyBatch, CancelStopsTheRunningFileAndSkipsTheRest) {
  TTempTree tree;
  std::vector<QString> sources;
  for (int i = 0; i < 5; ++i)
    sources.push_back(
        tree.WriteFile(QStringLiteral("src/f%1").arg(i), TestData(3 * 64 * 1024, i + 1)));
  tree.MakeDir("dst");
  std::promise<void> reached, cancelled;
  std::shared_future<void> gate = cancelled.get_future().share();
  bool signalled = false;
  TCopyBatch batch(sources.size(), [&](size_t i) {
    auto w =
        std::make_unique<TWinCopyThread>(sources[i], tree.Path(QStringLiteral("dst/f%1").arg(i)),
                                         nullptr, TCopyOptions{coOverwrite, coVerify}, 64 * 1024);
    if (i == 2) {
      w->SetOnProgress([&](TFileAction, qint64 count, bool) {
        if (count > 0 && !signalled) {
          signalled = true;
          reached.set_value();
          gate.wait();
        }
      });
    }
    return w;
  });
  std::atomic<int> ends{0};
  batch.SetOnEnd([&] { ends.fetch_add(1); });
  batch.Start();
  reached.get_future().wait();
  batch.CancelThread();
  cancelled.set_value();
  ASSERT_TRUE(batch.WaitFor(60000));
  EXPECT_EQ(ends.load(), 1);
  EXPECT_EQ(batch.Worker(0).ErrorCode(), 0);
  EXPECT_EQ(batch.Worker(1).ErrorCode(), 0);
  ASSERT_TRUE(batch.Ran(2));
  EXPECT_EQ(FileErrorCause(batch.Worker(2).ErrorCode()), fecUserBreak);
  EXPECT_FALSE(QFile::exists(tree.Path("dst/f2")));
  EXPECT_FALSE(batch.Ran(3));
  EXPECT_FALSE(batch.Ran(4));
  EXPECT_FALSE(QFile::exists(tree.Path("dst/f3")));
  EXPECT_TRUE(StagingLeftovers(tree.Path("dst")).isEmpty());
}

// The owner waits for the rest of a batch at once: it is woken when the last
// file it waits for has run (not per file), and sees the files before it.
TEST(CopyBatch, OwnerWaitingForTheRestOfTheBatchWakesWhenItHasRun) {
  TTempTree tree;
  std::vector<QString> sources;
  for (int i = 0; i < 4; ++i)
    sources.push_back(tree.WriteFile(QStringLiteral("src/f%1").arg(i), TestData(500 + i, i)));
  tree.MakeDir("dst");
  std::promise<void> reached, released;
  std::shared_future<void> gate = released.get_future().share();
  TCopyBatch batch(sources.size(), [&](size_t i) {
    if (i == 2) { // the files before have run; this one waits for the gate
      reached.set_value();
      gate.wait();
    }
    return std::make_unique<TWinCopyThread>(sources[i], tree.Path(QStringLiteral("dst/f%1").arg(i)),
                                            nullptr, TCopyOptions{});
  });
  batch.Start();
  reached.get_future().wait();
  EXPECT_TRUE(batch.FilesRan(2));
  EXPECT_FALSE(batch.FilesRan(3));
  EXPECT_FALSE(batch.WaitForFiles(4, 0));
  std::unique_ptr<TCopyThread> first = batch.Take(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ErrorCode(), 0);
  EXPECT_FALSE(batch.Take(3)); // not run yet: still the batch's
  released.set_value();
  ASSERT_TRUE(batch.WaitForFiles(4, 60000));
  for (size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    std::unique_ptr<TCopyThread> w = batch.Take(i);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->ErrorCode(), 0);
    EXPECT_EQ(tree.ReadFile(QStringLiteral("dst/f%1").arg(i)), TestData(500 + int(i), int(i)));
  }
  EXPECT_TRUE(batch.WaitFor(60000));
}

// Batches handed to pool threads from many owners at once, more than the
// pool keeps idle, so that threads end and others take their places: every
// batch runs its files exactly once and wakes its owner (a lost hand-over
// would leave an owner waiting).
TEST(CopyBatch, ManyOwnersHandingOverAtOnceEachBatchRunsOnce) {
  constexpr int Owners = 12;
  constexpr int BatchesEach = 150;
  std::atomic<int> made{0};
  std::vector<std::future<int>> owners;
  for (int o = 0; o < Owners; ++o)
    owners.push_back(std::async(std::launch::async, [&made, o] {
      int ended = 0;
      for (int b = 0; b < BatchesEach; ++b) {
        // Priorities alternate: a thread serves one priority only.
        TCopyBatch batch(
            2,
            [&made](size_t) -> std::unique_ptr<TCopyThread> {
              made.fetch_add(1);
              return nullptr;
            },
            (o + b) % 3 == 0 ? tpLower : tpNormal);
        batch.Start();
        if (batch.WaitForFiles(2, 60000) && batch.WaitFor(60000))
          ++ended;
      }
      return ended;
    }));
  for (auto &owner : owners)
    EXPECT_EQ(owner.get(), BatchesEach);
  EXPECT_EQ(made.load(), Owners * BatchesEach * 2);
}

// Batches that take turns: each one's end starts the next from its own
// thread; the owner waits only for the last. Every end comes once, before
// its batch is Done, and every file runs once.
TEST(CopyBatch, TheEndOfABatchMayStartTheNext) {
  constexpr size_t Count = 6;
  std::atomic<int> made{0};
  std::vector<std::unique_ptr<TCopyBatch>> batches;
  std::vector<int> ends(Count, 0);
  std::vector<bool> doneAtEnd(Count, true);
  for (size_t b = 0; b < Count; ++b)
    batches.push_back(std::make_unique<TCopyBatch>(3, [&made](size_t) {
      made.fetch_add(1);
      return std::unique_ptr<TCopyThread>();
    }));
  for (size_t b = 0; b < Count; ++b)
    batches[b]->SetOnEnd([&, b] {
      ++ends[b];
      doneAtEnd[b] = batches[b]->Done();
      if (b + 1 < Count)
        batches[b + 1]->Start();
    });
  batches.front()->Start();
  ASSERT_TRUE(batches.back()->WaitFor(60000));
  for (size_t b = 0; b < Count; ++b) {
    SCOPED_TRACE(b);
    ASSERT_TRUE(batches[b]->WaitFor(60000));
    EXPECT_EQ(ends[b], 1);
    EXPECT_FALSE(doneAtEnd[b]);
  }
  EXPECT_EQ(made.load(), int(Count * 3));
}
