#include "run/RunExitCode.h"
#include "run/RunHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelbrin {
namespace {

// A report of the run: a code, or (-1) the errors of a run that ended.
constexpr int ErrorsOfTheRun = -1;

TEST(RunExitCode, TheWorseCodeWinsAndErrorsNeverHideANamedFailure) {
  struct TCase {
    std::vector<int> Reports;
    int Code;       // the host's code after them
    int FailedTask; // the task the host was told with the code
  };
  const TCase cases[] = {
      {{}, ecOK, 0},
      {{ErrorsOfTheRun}, ecErrors, 7},
      {{ecDestNotFound, ecSourceNotFound}, ecSourceNotFound, 7},
      {{ecErrors, ecSourceNotFound}, ecErrors, 7},
      // A missing source names the failure of a run with errors.
      {{ecSourceNotFound, ErrorsOfTheRun}, ecSourceNotFound, 7},
      {{ecTaskNotFound, ErrorsOfTheRun}, ecTaskNotFound, 7},
      // A full destination (4) after a missing source is the worse.
      {{ecSourceNotFound, ecErrors}, ecErrors, 7},
      {{ecErrors, ecAborted}, ecAborted, 7},
      // A cancel is the better code beside an invalid task.
      {{ecInvalidTask, ecAborted}, ecInvalidTask, 7},
      {{ecAborted, ErrorsOfTheRun}, ecAborted, 7},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Reports));
    TRunHost host;
    TRunExitCode code(host);
    code.SetTask(7);
    for (int report : c.Reports)
      if (report == ErrorsOfTheRun)
        code.ReportErrors();
      else
        code.Report(report);
    EXPECT_EQ(code.Code(), c.Code);
    EXPECT_EQ(host.ExitCode(), c.Code);
    EXPECT_EQ(host.FailedTask(), c.FailedTask);
  }
}

TEST(RunExitCode, ABeginOrAResetOfTheHostStartsFromZero) {
  TRunHost host;
  TRunExitCode code(host);
  code.Report(ecInvalidTask);
  code.Begin();
  EXPECT_EQ(host.ExitCode(), ecOK);
  code.Report(ecDestNotFound);
  host.SetExitCode(ecOK, 0); // the program's next run
  code.Report(ecTaskNotFound);
  EXPECT_EQ(code.Code(), ecTaskNotFound);
}

} // namespace
} // namespace kelbrin
