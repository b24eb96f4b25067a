#include "platform/ProcessLimits.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace kelbrin {
namespace {

TEST(ThreadsFor, EachUseByTheCoresTheProcessMayUse) {
  using U = TThreadUse;
  struct Row {
    int Cores;
    int Batches, Deflate, ZipStage, AesKeys, Looks, ReadAhead, Lanes;
  };
  // A mask that cannot be counted (0) is one core; the unpinned machines'
  // counts (8, 64) are those the program took from all the machine's cores.
  // The copy batches stay eight from two cores up: fewer slowed a folder of
  // many small files, whose copies wait on the file system side by side.
  const Row rows[] = {
      {-3, 4, 1, 1, 1, 0, 1, 1}, {0, 4, 1, 1, 1, 0, 1, 1}, {1, 4, 1, 1, 1, 0, 1, 1},
      {2, 8, 2, 2, 1, 1, 1, 1},  {3, 8, 3, 3, 2, 2, 2, 2}, {4, 8, 4, 4, 3, 3, 2, 2},
      {5, 8, 5, 5, 4, 3, 2, 2},  {8, 8, 8, 8, 7, 3, 2, 2}, {64, 8, 8, 8, 8, 3, 2, 2},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.Cores);
    EXPECT_EQ(ThreadsFor(U::CopyBatches, r.Cores), r.Batches);
    EXPECT_EQ(ThreadsFor(U::DeflateThreads, r.Cores), r.Deflate);
    EXPECT_EQ(ThreadsFor(U::ZipStageHelpers, r.Cores), r.ZipStage);
    EXPECT_EQ(ThreadsFor(U::AesKeyHelpers, r.Cores), r.AesKeys);
    EXPECT_EQ(ThreadsFor(U::LookHelpers, r.Cores), r.Looks);
    EXPECT_EQ(ThreadsFor(U::ReadAhead, r.Cores), r.ReadAhead);
    EXPECT_EQ(ThreadsFor(U::CompareLanes, r.Cores), r.Lanes);
  }
}

// The count is the affinity mask's (as `taskset` leaves it), not the
// machine's, and the one-argument form uses it.
TEST(ThreadsFor, UsableCoresIsTheAffinityMasksCount) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(UsableCores(), CPU_COUNT(&set));
  EXPECT_EQ(ThreadsFor(TThreadUse::CopyBatches),
            ThreadsFor(TThreadUse::CopyBatches, UsableCores()));
}

} // namespace
} // namespace kelbrin
