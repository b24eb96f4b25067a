#include "run/RunExitCode.h"
#include "run/RunHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelbrin {
namespace {

// A report of the run: a code, or (-1) the errors of a run that ended.
constexpr TExitCode ErrorsOfTheRun = TExitCode(-1);

TEST(RunExitCode, TheWorseCodeWinsAndErrorsNeverHideANamedFailure) {
  struct TCase {
    std::vector<TExitCode> Reports;
    TExitCode Code; // the host's code after them
    int FailedTask; // the task the host was told with the code
  };
  const TCase cases[] = {
      {{}, TExitCode::Ok, 0},
      {{ErrorsOfTheRun}, TExitCode::Errors, 7},
      {{TExitCode::DestNotFound, TExitCode::SourceNotFound}, TExitCode::SourceNotFound, 7},
      {{TExitCode::Errors, TExitCode::SourceNotFound}, TExitCode::Errors, 7},
      // A missing source names the failure of a run with errors.
      {{TExitCode::SourceNotFound, ErrorsOfTheRun}, TExitCode::SourceNotFound, 7},
      {{TExitCode::TaskNotFound, ErrorsOfTheRun}, TExitCode::TaskNotFound, 7},
      // A full destination (4) after a missing source is the worse.
      {{TExitCode::SourceNotFound, TExitCode::Errors}, TExitCode::Errors, 7},
      {{TExitCode::Errors, TExitCode::Aborted}, TExitCode::Aborted, 7},
      // A cancel is the better code beside an invalid task.
      {{TExitCode::InvalidTask, TExitCode::Aborted}, TExitCode::InvalidTask, 7},
      {{TExitCode::Aborted, ErrorsOfTheRun}, TExitCode::Aborted, 7},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Reports));
    TRunHost host;
    TRunExitCode code(host);
    code.SetTask(7);
    for (TExitCode report : c.Reports)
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
  code.Report(TExitCode::InvalidTask);
  code.Begin();
  EXPECT_EQ(host.ExitCode(), TExitCode::Ok);
  code.Report(TExitCode::DestNotFound);
  host.SetExitCode(TExitCode::Ok, 0); // the program's next run
  code.Report(TExitCode::TaskNotFound);
  EXPECT_EQ(code.Code(), TExitCode::TaskNotFound);
}

} // namespace
} // namespace kelbrin
