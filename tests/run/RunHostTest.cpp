/*
 * Checks, against a fake login service, which inhibitor lock TRunHost requests and when it
 * releases it.
 */
#include "run/RunHost.h"

#include <gtest/gtest.h>

namespace kelbrin {
namespace {

TEST(RunHost, KeepsTheMachineAwakeWithAnInhibitorLockWhileTheRunWorks) {
  auto logind = std::make_shared<TLogindFake>();
  TScopedLogindService scoped(logind);
  TRunHost host;
  host.KeepAwake(true, false);
  EXPECT_TRUE(host.KeptAwake());
  ASSERT_EQ(logind->InhibitRequests.size(), 1);
  EXPECT_EQ(logind->InhibitRequests[0].What, QStringLiteral("sleep:shutdown"));
  EXPECT_TRUE(logind->InhibitHeld(0));
  host.KeepAwake(false, false);
  EXPECT_FALSE(logind->InhibitHeld(0));

  // The second argument adds "idle" to what the lock blocks.
  host.KeepAwake(true, true);
  EXPECT_TRUE(host.KeptAwake());
  ASSERT_EQ(logind->InhibitRequests.size(), 2);
  EXPECT_EQ(logind->InhibitRequests[1].What, QStringLiteral("sleep:shutdown:idle"));
  logind->InhibitGranted = false;
  // The lock from the second request is given up even though no new one replaces it.
  host.KeepAwake(true, false); // refused: the run goes on without a lock
  EXPECT_FALSE(host.KeptAwake());
  EXPECT_FALSE(logind->InhibitHeld(1));
}

} // namespace
} // namespace kelbrin
