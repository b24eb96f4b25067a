// The schedules around a suspend of the machine, as the stand-in login
// manager announces it on a private bus: held from the suspend until the
// start delay after the wake-up has passed, then the update check.

#include "programcontrol/ResumeDelay.h"
#include "e2e/E2ESupport.h"
#include "foundation/ProgramContext.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace kelbrin {
namespace {

class ResumeDelayTest : public ::testing::Test {
protected:
  void SetUp() override {
    FSavedDelay = ProgramContext().ProgSettings.StartSettings.StartupDelay;
    QString why;
    if (!World.UseFakeLogind(why))
      GTEST_SKIP() << why.toStdString();
    Address = World.Env.value("DBUS_SYSTEM_BUS_ADDRESS");
    Bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(Address, "resume-test"));
    ASSERT_TRUE(Resume.Watch(Address));
    Resume.SetListener(&Listener);
    ProgramContext().ProgSettings.StartSettings.StartupDelay = 10;
  }
  void TearDown() override {
    ProgramContext().ProgSettings.StartSettings.StartupDelay = FSavedDelay;
    Bus.reset();
    QDBusConnection::disconnectFromBus("resume-test");
  }
  // The stand-in announces a suspend (true) or the wake-up (false); true once
  // the signal has arrived.
  bool Announce(bool sleeping) {
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.kelbrin.Test", "EmitPrepareForSleep");
    call << sleeping;
    if (Bus->call(call, QDBus::Block, 10000).type() != QDBusMessage::ReplyMessage)
      return false;
    return test::ProcessEventsUntil(
        [&] { return Resume.Held() && Resume.DelayTimer().isActive() == !sleeping; });
  }

  test::TKelBackupWorld World;
  QString Address;
  std::unique_ptr<QDBusConnection> Bus;
  int Checks = 0;
  struct TCounter : TResumeListener {
    explicit TCounter(int &count) : Count(count) {}
    void ResumedAfterDelay() override { ++Count; }
    int &Count;
  } Listener{Checks};
  TResumeDelay Resume;

private:
  int FSavedDelay = 0;
};

TEST_F(ResumeDelayTest, SchedulesHoldFromSuspendUntilTheStartDelayAfterWakeUp) {
  EXPECT_FALSE(Resume.Held());
  ASSERT_TRUE(Announce(true));
  EXPECT_EQ(Checks, 0);

  ASSERT_TRUE(Announce(false));
  EXPECT_EQ(Resume.DelayTimer().interval(), 10000);
  EXPECT_EQ(Checks, 0);

  // A second suspend within the delay holds them until the next wake-up.
  ASSERT_TRUE(Announce(true));
  ASSERT_TRUE(Announce(false));

  Resume.DelayEnded(); // what the delay's timer does
  EXPECT_FALSE(Resume.Held());
  EXPECT_FALSE(Resume.DelayTimer().isActive());
  EXPECT_EQ(Checks, 1);
  // A late timer tick changes nothing more.
  Resume.DelayEnded();
  EXPECT_EQ(Checks, 1);
}

TEST(ResumeDelay, TheDelayIsTheStartDelayOfThePreferencesAtMostAnHour) {
  int &delay = ProgramContext().ProgSettings.StartSettings.StartupDelay;
  const int saved = delay;
  TResumeDelay resume;
  for (const auto &[seconds, expected] : {std::pair{5, 5000}, {0, 0}, {7200, 3600000}}) {
    delay = seconds;
    resume.Resumed();
    EXPECT_TRUE(resume.Held());
    EXPECT_EQ(resume.DelayTimer().interval(), expected) << seconds;
  }
  delay = saved;
}

} // namespace
} // namespace kelbrin
