// Background threads that are never detached: joined once they end, asked
// to stop at the end, and one that does not stop in time stays with the set.

#include "platform/ThreadSet.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace kelbrin::test {
namespace {

TEST(ThreadSet, ThreadsAreJoinedOnceEndedAndAskedToStopAtTheEnd) {
  TThreadSet set;
  std::mutex lock;
  std::condition_variable changed;
  bool release = false;
  int done = 0;
  // Ends by itself.
  set.Start([&](const std::atomic<bool> &) {
    const std::lock_guard<std::mutex> hold(lock);
    ++done;
    changed.notify_all();
  });
  // Runs until it is asked to stop.
  set.Start([&](const std::atomic<bool> &stop) {
    std::unique_lock<std::mutex> hold(lock);
    while (!stop.load())
      changed.wait_for(hold, std::chrono::milliseconds(5));
    ++done;
  });
  // Ignores the request until the test lets it go (a call that hangs).
  set.Start([&](const std::atomic<bool> &) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return release; });
    ++done;
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return done >= 1; });
  }
  // The one that ended is joined as soon as its thread has let go.
  while (set.Reap() > 2u)
    std::this_thread::yield();
  EXPECT_EQ(set.StopAll(std::chrono::milliseconds(50)), 1u) << "the stuck one stays";
  {
    const std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(done, 2);
    release = true;
  }
  changed.notify_all();
  EXPECT_EQ(set.StopAll(std::chrono::minutes(1)), 0u);
  EXPECT_EQ(done, 3);
}

} // namespace
} // namespace kelbrin::test
