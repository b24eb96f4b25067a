#include "platform/Logind.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

namespace kelbrin {
namespace {

TInhibitRequest BackupRequest() {
  TInhibitRequest request;
  request.What = QStringLiteral("sleep:shutdown");
  request.Why = QStringLiteral("Backup of \"Daily\" is running");
  return request;
}

TEST(InhibitLock, HeldForTheScopeAndReleasedAtItsEnd) {
  const auto logind = std::make_shared<TLogindFake>();
  TScopedLogindService scope(logind);
  {
    TInhibitLock lock(BackupRequest());
    ASSERT_TRUE(lock.Held()) << lock.ErrorText();
    ASSERT_EQ(logind->InhibitRequests.size(), 1);
    const TInhibitRequest &asked = logind->InhibitRequests.at(0);
    EXPECT_EQ(asked.What, "sleep:shutdown");
    EXPECT_EQ(asked.Who, "Kelbrin Backup");
    EXPECT_EQ(asked.Why, "Backup of \"Daily\" is running");
    EXPECT_EQ(asked.Mode, TInhibitMode::imBlock);
    EXPECT_TRUE(logind->InhibitHeld(0));

    // Moving the lock keeps it held; the moved-from object holds nothing.
    TInhibitLock moved = std::move(lock);
    EXPECT_TRUE(moved.Held());
    EXPECT_FALSE(lock.Held());
    EXPECT_TRUE(logind->InhibitHeld(0));
  }
  EXPECT_FALSE(logind->InhibitHeld(0));

  TInhibitRequest idle;
  idle.What = QStringLiteral("idle");
  idle.Mode = TInhibitMode::imDelay;
  TInhibitLock early(idle);
  EXPECT_TRUE(logind->InhibitHeld(1));
  early.Release();
  EXPECT_FALSE(early.Held());
  EXPECT_FALSE(logind->InhibitHeld(1));
  EXPECT_EQ(logind->InhibitRequests.at(1).Mode, TInhibitMode::imDelay);
}

TEST(InhibitLock, RefusedOrUnreachableLoginManagerFailsCleanly) {
  const auto logind = std::make_shared<TLogindFake>();
  TScopedLogindService scope(logind);
  logind->InhibitGranted = false;
  TInhibitLock refused(BackupRequest());
  EXPECT_FALSE(refused.Held());
  EXPECT_FALSE(refused.ErrorText().isEmpty());
  EXPECT_FALSE(logind->InhibitHeld(0));

  // The real login manager behind a bus that is not there: no lock, a reason,
  // and no wait.
  test::TTempTree tree;
  TScopedLogindService real(
      std::make_shared<TSystemLogind>("unix:path=" + tree.Path("no-bus-here")));
  TInhibitLock unreachable(BackupRequest());
  EXPECT_FALSE(unreachable.Held());
  EXPECT_FALSE(unreachable.ErrorText().isEmpty());
}

} // namespace
} // namespace kelbrin
