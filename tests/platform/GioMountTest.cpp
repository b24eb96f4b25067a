/*
 * Runs RunGioMount against small shell scripts that stand in for the gio tool and checks each run
 * from both sides. A script can write its arguments, its locale and the answers it read into files
 * below the fake world's folder, while the result object tells how the run ended. A test that
 * needs gio therefore installs its script before it calls RunGioMount, and reads the recorded
 * files only afterwards.
 */
#include "platform/GioMount.h"
#include "platform/Clock.h"
#include "platform/FakeMountWorld.h"

#include <gtest/gtest.h>

namespace kelbrin {
namespace {

using test::TFakeMountWorld;

// gio stand-ins print the questions the real tool prints and read the
// answers from standard input.
class GioMount : public ::testing::Test {
protected:
  QByteArray Read(const QString &name) const { return World.Tree.ReadFile(name); }
  QByteArray Dir() const { return World.Path().toUtf8(); }
  // Google Test builds a new fixture for each test, so scripts and recorded files do not carry
  // over.
  TFakeMountWorld World;
};

TEST_F(GioMount, AnswersQuestionsThroughStandardInput) {
  // Arguments are recorded one per line, so a split or joined argument would show. Exit codes 3
  // and 4 tell a missing user or domain from a missing password.
  World.WriteGio("#!/bin/sh\n"
                 "printf '%s\\n' \"$@\" > '" +
                 Dir() +
                 "/args'\n"
                 "printf '%s\\n' \"$LC_ALL\" > '" +
                 Dir() +
                 "/locale'\n"
                 "printf 'Authentication Required\\nEnter user and password for share "
                 "\\342\\200\\234data\\342\\200\\235:\\n'\n"
                 "printf 'User [root]: '; read -r user || exit 3\n"
                 "printf 'Domain [WORKGROUP]: '; read -r domain || exit 3\n"
                 "printf 'Password: '; read -r pw || exit 4\n"
                 "printf '\\n'\n"
                 "printf '%s|%s|%s\\n' \"$user\" \"$domain\" \"$pw\" > '" +
                 Dir() + "/answers'\n");
  TGioMountRequest request;
  request.Uri = "smb://nas/data";
  request.User = "bob";
  request.Domain = "WG";
  // Space, backslash, semicolon and $(x) would come out changed if a shell ever expanded the
  // password.
  request.Password = "p@ss w\\rd;$(x)";
  request.HavePassword = true;
  const TGioMountResult result = RunGioMount(request);
  EXPECT_TRUE(result.Succeeded());
  EXPECT_FALSE(result.CredentialsRefused);
  // Three prompts are printed, but the user and domain prompts do not count.
  EXPECT_EQ(result.PasswordQuestions, 1);
  EXPECT_EQ(Read("answers"), "bob|WG|p@ss w\\rd;$(x)\n");
  EXPECT_EQ(Read("args"), "mount\nsmb://nas/data\n");
  EXPECT_EQ(Read("locale"), "C.UTF-8\n");
}

TEST_F(GioMount, QuestionAskedAgainMeansRefusedCredentials) {
  // The second read has to meet the end of input: any answer line would lead to exit 0, so exit
  // code 2 proves none was sent.
  World.WriteGio(
      "#!/bin/sh\n"
      "printf 'Password: '; read -r pw || exit 4\n"
      "printf 'Authentication Required\\nDomain [WORKGROUP]: '\n"
      "read -r again || { echo 'gio: smb://nas/data/: Password dialog cancelled' >&2; exit 2; }\n"
      "exit 0\n");
  TGioMountRequest request;
  request.Uri = "smb://nas/data";
  request.Password = "wrong";
  request.HavePassword = true;
  const TGioMountResult result = RunGioMount(request);
  EXPECT_FALSE(result.Succeeded());
  EXPECT_TRUE(result.CredentialsRefused);
  EXPECT_EQ(result.ExitCode, 2);
  // The line end that echo adds is not part of ErrorText.
  EXPECT_EQ(result.ErrorText, "gio: smb://nas/data/: Password dialog cancelled");
}

TEST_F(GioMount, PasswordQuestionWithoutPasswordEndsTheMount) {
  World.WriteGio("#!/bin/sh\n"
                 "printf 'Password: '; read -r pw || { echo 'cancelled' >&2; exit 2; }\n"
                 "exit 0\n");
  TGioMountRequest request;
  request.Uri = "smb://nas/data";
  const TGioMountResult result = RunGioMount(request);
  EXPECT_TRUE(result.Started);
  EXPECT_TRUE(result.CredentialsRefused);
  EXPECT_EQ(result.PasswordQuestions, 1);
  EXPECT_EQ(result.ExitCode, 2);
}

TEST_F(GioMount, UnmountAndStopAfterTimeout) {
  World.WriteGio("#!/bin/sh\n"
                 "printf '%s\\n' \"$@\" > '" +
                 Dir() +
                 "/args'\n"
                 "[ \"$2\" = -u ] && exit 0\n"
                 // Asks nothing and waits for an answer that never comes.
                 "read -r never\n");
  TGioMountRequest request;
  request.Uri = "smb://nas/data";
  request.Unmount = true;
  EXPECT_TRUE(RunGioMount(request).Succeeded());
  EXPECT_EQ(Read("args"), "mount\n-u\nsmb://nas/data\n");

  request.Unmount = false;
  // 60000 ms equals one step of the clock below, so the limit passes without a real minute of
  // waiting.
  request.TimeoutMs = 60000;
  // A clock that passes the minute at its first readings; gio is stopped then.
  TScopedMonoClock clock(std::make_shared<TSteppingClock>(std::chrono::minutes(1)));
  const TGioMountResult result = RunGioMount(request);
  EXPECT_TRUE(result.TimedOut);
  EXPECT_FALSE(result.Succeeded());
  // Shells report a death by signal as 128 plus its number, for example 143 for signal 15.
  EXPECT_GE(result.ExitCode, 128) << "ended by a signal";
}

TEST_F(GioMount, NoGioProgram) {
  TGioMountRequest request;
  request.Uri = "smb://nas/data";
  // No script was written, so the search finds nothing and Started stays false, unlike a run that
  // began and failed.
  EXPECT_TRUE(FindGioProgram().isEmpty());
  EXPECT_FALSE(RunGioMount(request).Started);
}

} // namespace
} // namespace kelbrin
