#include "foundation/ExitCodes.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelbrin {
namespace {

TEST(ExitCodes, TheWorseCodeWins) {
  struct TCase {
    std::vector<int> Codes; // reported in this order within one run
    int Run;                // the run's code after them
    int FailedTask;         // the task that set it
  };
  const TCase cases[] = {
      {{}, 0, 0},     {{0}, 0, 0},    {{4}, 4, 1},    {{1, 4}, 4, 2}, {{4, 1}, 4, 1},
      {{5, 0}, 5, 1}, {{6, 5}, 6, 1}, {{2, 2}, 2, 1}, {{-1}, 0, 0},   {{3, -1, 0}, 3, 1},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Codes));
    TExitCodes codes;
    codes.BeginRun();
    for (size_t i = 0; i < c.Codes.size(); ++i)
      codes.Report(c.Codes[i], int(i) + 1);
    EXPECT_EQ(codes.Run(), c.Run);
    EXPECT_EQ(codes.FailedTask(), c.FailedTask);
    EXPECT_EQ(codes.Process(), c.Run);
  }
}

TEST(ExitCodes, ARunBeginsAtZeroButTheProcessKeepsTheWorst) {
  TExitCodes codes;
  codes.BeginRun();
  codes.Report(4, 2);
  codes.BeginRun();
  EXPECT_EQ(codes.Run(), 0);
  EXPECT_EQ(codes.FailedTask(), 0);
  codes.Report(1, 3);
  EXPECT_EQ(codes.Run(), 1);
  EXPECT_EQ(codes.Process(), 4);
  // Every reported code is remembered, a better one too.
  EXPECT_TRUE(codes.Reported(4));
  EXPECT_TRUE(codes.Reported(1));
  EXPECT_FALSE(codes.Reported(5));
}

} // namespace
} // namespace kelbrin
