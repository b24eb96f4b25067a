#include "platform/Logind.h"
#include "platform/SessionEnd.h"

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

namespace {

// The end of the session: the handler runs while logind waits (the delay
// lock is held), the lock goes afterwards, and a cancelled shut-down takes
// it again for the next one.
TEST(SessionEndWatcher, RunsTheHandlerWhileTheDelayLockHolds) {
  auto logind = std::make_shared<kelbrin::TLogindFake>();
  kelbrin::TScopedLogindService scoped(logind);
  QList<bool> ends;
  bool heldDuringHandler = false;
  kelbrin::TSessionEndWatcher watcher([&](bool shutdown) {
    ends << shutdown;
    heldDuringHandler = logind->InhibitHeld(0);
  });
  watcher.Start(QStringLiteral("KelBackupTest"));
  ASSERT_EQ(logind->InhibitRequests.size(), 1);
  EXPECT_EQ(logind->InhibitRequests[0].What, QStringLiteral("shutdown"));
  EXPECT_EQ(logind->InhibitRequests[0].Mode, kelbrin::TInhibitMode::imDelay);
  watcher.PrepareForShutdown(true);
  EXPECT_EQ(ends, QList<bool>({true}));
  EXPECT_TRUE(heldDuringHandler);
  EXPECT_FALSE(logind->InhibitHeld(0));
  watcher.PrepareForShutdown(false);
  ASSERT_EQ(logind->InhibitRequests.size(), 2);
  EXPECT_TRUE(watcher.DelayHeld());
  watcher.EndSession(0); // the desktop's log-off
  watcher.PrepareForShutdown(true);
  EXPECT_EQ(ends, QList<bool>({true, false})); // one run per end
}

} // namespace
