// Copy workers run in batches (TCopyBatch): each file's result is its own
// worker's, also where one worker is renewed for file after file, and a
// cancel stops the running file and leaves the rest unrun.

#include "copyengine/CopyBatch.h"
#include "copyengine/AesLib.h"
#include "copyengine/CopyThreadTestSupport.h"
#include "copyengine/GzipThreads.h"
#include "copyengine/WinCopyThread.h"

#include "common/TestSupport.h"
#include "foundation/FileConsts.h"
#include "foundation/FindFiles.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <iterator>
#include <set>
#include <thread>

#include <sys/stat.h>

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
  TCopyBatch batch(sources.size(), [&](size_t i, auto &) -> std::unique_ptr<TCopyThread> {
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
  EXPECT_EQ(batch.Copy(6).Commit(), 0);
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 5) {
      EXPECT_FALSE(batch.Ran(i));
      continue;
    }
    ASSERT_TRUE(batch.Ran(i));
    if (i == 3) {
      EXPECT_EQ(FileErrorCause(batch.Copy(i).ErrorCode()), fecFileNotFound);
      EXPECT_FALSE(QFile::exists(dests[i]));
      continue;
    }
    EXPECT_EQ(batch.Copy(i).ErrorCode(), 0);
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
  TCopyBatch batch(sources.size(), [&](size_t i, auto &) {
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
  EXPECT_EQ(batch.Copy(0).ErrorCode(), 0);
  EXPECT_EQ(batch.Copy(1).ErrorCode(), 0);
  ASSERT_TRUE(batch.Ran(2));
  EXPECT_EQ(FileErrorCause(batch.Copy(2).ErrorCode()), fecUserBreak);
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
  TCopyBatch batch(sources.size(), [&](size_t i, auto &) {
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
  std::unique_ptr<TPendingCopy> first = batch.Take(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ErrorCode(), 0);
  EXPECT_FALSE(batch.Take(3)); // not run yet: still the batch's
  released.set_value();
  ASSERT_TRUE(batch.WaitForFiles(4, 60000));
  for (size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    std::unique_ptr<TPendingCopy> w = batch.Take(i);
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
            [&made](size_t, auto &) -> std::unique_ptr<TCopyThread> {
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
    batches.push_back(std::make_unique<TCopyBatch>(3, [&made](size_t, auto &) {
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

// Batches queued beyond the number that runs side by side take their turns
// as running ones end: each then runs on in the thread of a batch that ended,
// once that one is Done (no other thread woken or made), so that no more
// threads run them than take turns. A queued batch cancelled before its turn
// runs no file and ends; the turns go on past it.
TEST(CopyBatch, BatchesTakingTurnsRunOnInTheThreadsOfThoseThatEnd) {
  constexpr size_t Count = 10;
  constexpr size_t Cancelled = 4;
  for (const size_t running : {size_t(1), size_t(3)}) {
    SCOPED_TRACE(running);
    auto turns = std::make_shared<TBatchTurns>(running);
    std::vector<std::unique_ptr<TCopyBatch>> batches;
    std::vector<std::thread::id> ranIn(Count);
    std::vector<int> made(Count, 0);
    std::vector<int> afterDone(Count, 1); // (not bool: written by several threads)
    for (size_t b = 0; b < Count; ++b)
      batches.push_back(std::make_unique<TCopyBatch>(3, [&, b](size_t i, auto &) {
        ranIn[b] = std::this_thread::get_id();
        ++made[b];
        if (i == 0 && b > 0)
          afterDone[b] = batches[b - 1]->Done() ? 1 : 0;
        return std::unique_ptr<TCopyThread>();
      }));
    turns->SetHeld(true);
    for (auto &batch : batches)
      turns->Queue(*batch);
    batches[Cancelled]->CancelThread();
    turns->SetHeld(false);
    std::set<std::thread::id> threads;
    for (size_t b = 0; b < Count; ++b) {
      SCOPED_TRACE(b);
      ASSERT_TRUE(batches[b]->WaitFor(60000));
      if (b == Cancelled) {
        EXPECT_EQ(made[b], 0);
        EXPECT_FALSE(batches[b]->Ran(0));
        continue;
      }
      EXPECT_EQ(made[b], 3);
      threads.insert(ranIn[b]);
      if (running == 1) {
        EXPECT_EQ(afterDone[b], 1);
      }
    }
    EXPECT_LE(threads.size(), running);
  }
}

// The count of batches side by side (TBatchCount): a wait while others are
// queued adds one, up to Most; FedToFall batches found run in a row take one
// away, down to Least; any wait starts the streak again.
TEST(CopyBatch, TheCountOfBatchesFollowsTheOwnersWaits) {
  constexpr size_t F = TBatchCount::FedToFall;
  struct TStep {
    char What; // 'W': waited, others queued; 'w': waited, none queued; 'f': found run
    size_t Times;
  };
  struct TCase {
    const char *Name;
    size_t Least, Most, Now;
    std::vector<TStep> Steps;
    size_t Expected;
  };
  const TCase cases[] = {
      {"waits with others queued add one each", 2, 8, 2, {{'W', 3}}, 5},
      {"never beyond Most", 2, 8, 2, {{'W', 20}}, 8},
      {"a wait with none queued adds none", 2, 8, 3, {{'w', 5}}, 3},
      {"a streak of found runs takes one away", 2, 8, 6, {{'f', F}}, 5},
      {"one short of the streak takes none", 2, 8, 6, {{'f', F - 1}}, 6},
      {"streak after streak", 2, 8, 6, {{'f', 3 * F}}, 3},
      {"never below Least", 2, 8, 3, {{'f', 10 * F}}, 2},
      {"a wait starts the streak again", 2, 8, 4, {{'f', F - 1}, {'w', 1}, {'f', F - 1}}, 4},
      {"a wait with others queued too", 2, 8, 4, {{'f', F - 1}, {'W', 1}, {'f', F - 1}}, 5},
      {"rise, then fall", 2, 8, 2, {{'W', 6}, {'f', 2 * F}}, 6},
      {"fixed when Least is Most", 8, 8, 8, {{'W', 3}, {'f', 4 * F}}, 8},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TBatchCount count{c.Least, c.Most, c.Now};
    for (const TStep &step : c.Steps)
      for (size_t k = 0; k < step.Times; ++k)
        count.Came(step.What != 'f', step.What == 'W');
    EXPECT_EQ(count.Now, c.Expected);
  }
}

// Batches whose count side by side rises while the owner waits for each and
// falls while it finds each run: every file of every batch is made once,
// as many run side by side as the count says and never more, and it moves as
// the owner's waits say (the first batches are held until the owner came to
// them, so that it waits while others are queued, and enough of them to
// hold all eight that run at the highest count).
TEST(CopyBatch, BatchesWhoseCountRisesAndFallsRunEveryFileOnce) {
  constexpr size_t Held = 14, Free = 2 * TBatchCount::FedToFall + 4, Count = Held + Free;
  constexpr size_t Files = 3;
  auto turns = std::make_shared<TBatchTurns>(8, 2);
  EXPECT_EQ(turns->Running(), 2u);
  std::vector<std::promise<void>> gates(Held);
  std::vector<std::shared_future<void>> opened;
  for (auto &gate : gates)
    opened.push_back(gate.get_future().share());
  std::vector<std::array<std::atomic<int>, Files>> made(Count);
  std::atomic<size_t> active{0}, peak{0};
  std::vector<std::unique_ptr<TCopyBatch>> batches;
  for (size_t b = 0; b < Count; ++b)
    batches.push_back(std::make_unique<TCopyBatch>(Files, [&, b](size_t i, auto &) {
      if (i == 0) {
        const size_t now = active.fetch_add(1) + 1;
        for (size_t p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
        }
        if (b < Held)
          opened[b].wait();
      }
      made[b][i].fetch_add(1);
      if (i + 1 == Files)
        active.fetch_sub(1);
      return std::unique_ptr<TCopyThread>();
    }));
  for (auto &batch : batches)
    turns->Queue(*batch);
  for (size_t b = 0; b < Count; ++b) {
    SCOPED_TRACE(b);
    if (b < Held) {
      EXPECT_FALSE(batches[b]->FilesRan(Files));
      turns->Came(true);
      // As many run side by side as the count says (all of them held).
      const size_t running = turns->Running();
      if (b + running <= Held) {
        Eventually([&] { return active.load() >= running; });
        EXPECT_EQ(active.load(), running);
      }
      gates[b].set_value();
      ASSERT_TRUE(batches[b]->WaitForFiles(Files, 60000));
    } else {
      ASSERT_TRUE(batches[b]->WaitForFiles(Files, 60000));
      turns->Came(false);
    }
    if (b + 1 == Held) {
      EXPECT_EQ(turns->Running(), 8u);
    }
  }
  EXPECT_EQ(turns->Running(), 6u);
  EXPECT_EQ(peak.load(), 8u);
  for (size_t b = 0; b < Count; ++b) {
    SCOPED_TRACE(b);
    ASSERT_TRUE(batches[b]->WaitFor(60000));
    for (size_t i = 0; i < Files; ++i)
      EXPECT_EQ(made[b][i].load(), 1);
  }
}

namespace {

const QByteArray Password = "correct horse";

// Restores a gzip, encrypted gzip or encrypted copy; the restored bytes, or
// a null array when the restore failed.
QByteArray Restored(TTempTree &tree, const QString &copy, bool encrypted) {
  std::unique_ptr<TEncryption> enc;
  if (encrypted)
    enc = std::make_unique<TEncryption>(Password, 1, 64 * 1024);
  const QString out = tree.Path("restored");
  std::unique_ptr<TCopyThread> worker;
  if (copy.endsWith(QLatin1String(".enc")))
    worker = std::make_unique<TDecryptThread>(copy, out, enc.get());
  else
    worker = std::make_unique<TGUnZipThread>(copy, out, enc.get());
  worker->SetOverwrite(true);
  if (!RunWorker(*worker) || worker->ErrorCode() != 0)
    return {};
  QByteArray data = tree.ReadFile("restored");
  QFile::remove(out);
  return data;
}

} // namespace

// One worker serves every file of a batch (renewed for each): no file's
// form, failure, encryption, verification, mode, deferred commit or source
// (the worker keeps its source's stream and opens it on the next source)
// reaches the next one's copy or result.
TEST(CopyBatch, AWorkerRenewedForEachFileCarriesNothingOver) {
  struct TCase {
    const char *Name;
    TCopyOptions Options;
    bool Encrypt;
    bool Missing; // the source is not there
    int Mode;
    bool Defer;
    const char *Suffix; // of the copy
    int Size = 0;       // 0: 3000 + 700 * the row's index
    bool Gone = false;  // listed, then removed before the batch
  };
  const TCopyOptions plain{coOverwrite, coTimeStamp};
  const TCopyOptions packed{coOverwrite, coTimeStamp, coCompress};
  const TCopyOptions verified{coOverwrite, coTimeStamp, coVerify};
  const TCase cases[] = {
      {"plain", plain, false, false, 0644, false, ""},
      {"gzip after plain", packed, false, false, 0644, false, ".gz"},
      {"plain after gzip", plain, false, false, 0640, true, ""},
      {"missing", plain, false, true, 0644, false, ""},
      {"plain after a failure", plain, false, false, 0600, false, ""},
      {"encrypted gzip after plain", packed, true, false, 0644, true, ".gze"},
      {"plain after encrypted gzip", plain, false, false, 0644, false, ""},
      {"encrypted after plain", plain, true, false, 0600, false, ".enc"},
      {"verified plain after encrypted", verified, false, false, 0644, false, ""},
      {"plain after verified", plain, false, false, 0604, true, ""},
      {"long plain", plain, false, false, 0644, true, "", 600000},
      {"short verified after long", verified, false, false, 0644, false, "", 1000},
      {"long gzip", packed, false, false, 0644, true, ".gz", 400000},
      {"short gzip after long", packed, false, false, 0644, true, ".gz", 500},
      {"listed, gone before its copy", plain, false, false, 0644, false, "", 0, true},
      {"verified after a source that went", verified, false, false, 0640, false, ""},
  };
  const auto sizeOf = [&](size_t i) { return cases[i].Size ? cases[i].Size : 3000 + 700 * int(i); };
  constexpr size_t Count = std::size(cases);
  const mode_t umask = ::umask(0);
  ::umask(umask);
  TTempTree tree;
  tree.MakeDir("dst");
  std::vector<QString> sources, dests;
  std::vector<TFindData> listed(Count);
  for (size_t i = 0; i < Count; ++i) {
    const QString name = QStringLiteral("f%1").arg(i);
    if (cases[i].Missing) {
      sources.push_back(tree.Path("src/" + name));
    } else {
      sources.push_back(tree.WriteFile("src/" + name, TestData(sizeOf(i), int(i))));
      SetMode(sources[i], cases[i].Mode);
      SetMTimeNs(sources[i], (1600000000LL + qint64(i)) * 1000000000LL);
      ASSERT_EQ(ReadFindData(sources[i], listed[i]), 0);
      if (cases[i].Gone) {
        ASSERT_TRUE(QFile::remove(sources[i]));
      }
    }
    dests.push_back(tree.Path("dst/" + name + QLatin1String(cases[i].Suffix)));
  }
  TEncryption enc(Password, 1, 64 * 1024);
  int made = 0;
  int renewed = 0;
  TCopyBatch batch(Count, [&](size_t i, std::unique_ptr<TCopyThread> &spare) {
    const TCase &c = cases[i];
    TEncryption *e = c.Encrypt ? &enc : nullptr;
    std::unique_ptr<TWinCopyThread> w;
    if (spare) {
      w.reset(static_cast<TWinCopyThread *>(spare.release()));
      w->Renew(sources[i], dests[i], e, c.Options, 64 * 1024);
      ++renewed;
    } else {
      w = std::make_unique<TWinCopyThread>(sources[i], dests[i], e, c.Options, 64 * 1024);
      ++made;
    }
    if (!c.Missing)
      w->SetSourceData(listed[i]);
    w->SetDeferCommit(c.Defer);
    return w;
  });
  batch.Start();
  ASSERT_TRUE(batch.WaitFor(60000));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(renewed, int(Count) - 1);
  for (size_t i = 0; i < Count; ++i) {
    const TCase &c = cases[i];
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(batch.Ran(i));
    TPendingCopy &copy = batch.Copy(i);
    if (c.Missing || c.Gone) {
      EXPECT_EQ(FileErrorCause(copy.ErrorCode()), fecFileNotFound);
      EXPECT_EQ(copy.Commit(), copy.ErrorCode()); // nothing staged to put in place
      EXPECT_FALSE(QFile::exists(dests[i]));
      continue;
    }
    EXPECT_EQ(copy.ErrorCode(), 0);
    EXPECT_TRUE(copy.SysErrorMsg().isEmpty());
    // A deferred copy is there only once committed.
    EXPECT_EQ(QFile::exists(dests[i]), !c.Defer);
    EXPECT_EQ(copy.Commit(), 0);
    const QByteArray data = TestData(sizeOf(i), int(i));
    if (c.Suffix[0] == 0) {
      EXPECT_EQ(copy.Ratio(), 1000);
      EXPECT_EQ(tree.ReadFile("dst/" + QFileInfo(dests[i]).fileName()), data);
      EXPECT_EQ(MTimeNs(dests[i]) / 100, MTimeNs(sources[i]) / 100);
    } else {
      EXPECT_EQ(Restored(tree, dests[i], c.Encrypt), data);
    }
    EXPECT_EQ(ModeOf(dests[i]), c.Mode & ~int(umask));
  }
  EXPECT_TRUE(StagingLeftovers(tree.Path("dst")).isEmpty());
}

// A worker made anew after a cancelled or a paused file copies the next one
// whole: the cancel and the pause stay with the file they were meant for.
TEST(CopyBatch, AWorkerRenewedAfterACancelCopiesTheNextFile) {
  TTempTree tree;
  const QString first = tree.WriteFile("src/a", TestData(200000, 1));
  const QString second = tree.WriteFile("src/b", TestData(150000, 2));
  tree.MakeDir("dst");
  TWinCopyThread w(first, tree.Path("dst/a"), nullptr, TCopyOptions{coOverwrite}, 64 * 1024);
  w.SetPaused(true);
  w.CancelThread(); // (a cancel releases the pause)
  w.RunHere();
  std::unique_ptr<TPendingCopy> cancelled = w.TakePending();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(FileErrorCause(cancelled->ErrorCode()), fecUserBreak);
  EXPECT_EQ(cancelled->Commit(), cancelled->ErrorCode());
  EXPECT_FALSE(QFile::exists(tree.Path("dst/a")));
  w.Renew(second, tree.Path("dst/b"), nullptr, TCopyOptions{coOverwrite}, 64 * 1024);
  EXPECT_FALSE(w.Done());
  EXPECT_FALSE(w.Paused());
  w.RunHere();
  std::unique_ptr<TPendingCopy> next = w.TakePending();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->ErrorCode(), 0);
  EXPECT_EQ(tree.ReadFile("dst/b"), TestData(150000, 2));
  EXPECT_TRUE(StagingLeftovers(tree.Path("dst")).isEmpty());
}
