/*
 * Checks the translation between errno values and Windows error numbers, in both directions, and
 * the texts that belong to them. RecordErrno stores a failure as a pair, the errno and its Windows
 * number, and the text functions look at that stored pair first. The pair belongs to the calling
 * thread, so tests that depend on it set it themselves. The last test feeds the table with
 * failures of real system calls.
 */
#include "platform/SysErrors.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kelbrin;

namespace {

// ExistsCode is the number wanted for EEXIST, which callers can choose; for the other errno values
// in the table it makes no difference.
struct TErrnoCase {
  int Errno;
  int ExistsCode;
  int Expected;
};

TEST(SysErrors, ErrnoMapsToWindowsNumbers) {
  const TErrnoCase cases[] = {
      {0, ERROR_FILE_EXISTS, 0},
      {ENOENT, ERROR_FILE_EXISTS, 2},
      {ENOTDIR, ERROR_FILE_EXISTS, 3},
      {EACCES, ERROR_FILE_EXISTS, 5},
      {EPERM, ERROR_FILE_EXISTS, 5},
      {EISDIR, ERROR_FILE_EXISTS, 5},
      {EBUSY, ERROR_FILE_EXISTS, 32},
      {ETXTBSY, ERROR_FILE_EXISTS, 32},
      {EEXIST, ERROR_FILE_EXISTS, 80},
      {EEXIST, ERROR_ALREADY_EXISTS, 183},
      {ENOSPC, ERROR_FILE_EXISTS, 112},
      {EDQUOT, ERROR_FILE_EXISTS, 112},
      {ENAMETOOLONG, ERROR_FILE_EXISTS, 206},
      {EROFS, ERROR_FILE_EXISTS, 19},
      {ENOTEMPTY, ERROR_FILE_EXISTS, 145},
      {EXDEV, ERROR_FILE_EXISTS, 17},
      // An errno outside the table still reads as a failure.
      {EPROTO, ERROR_FILE_EXISTS, ERROR_GEN_FAILURE},
      {99999, ERROR_FILE_EXISTS, ERROR_GEN_FAILURE},
  };
  for (const TErrnoCase &c : cases) {
    SCOPED_TRACE(c.Errno);
    EXPECT_EQ(ErrnoToWinError(c.Errno, c.ExistsCode), c.Expected);
  }
}

TEST(SysErrors, EveryMappedNumberHasTheTextOfAnErrnoThatMapsToIt) {
  for (int err = 1; err < 134; ++err) {
    const int win = ErrnoToWinError(err);
    // The general failure is shared by everything outside the table, so there is no single errno
    // to go back to.
    if (win == ERROR_GEN_FAILURE)
      continue;
    SCOPED_TRACE(err);
    const int back = WinErrorToErrno(win);
    ASSERT_NE(back, 0);
    // Passing the number itself as the code for EEXIST keeps the way back the same whichever of
    // the two "exists" numbers was found.
    EXPECT_EQ(ErrnoToWinError(back, win), win);
  }
  EXPECT_EQ(WinErrorToErrno(0), 0);
  EXPECT_EQ(WinErrorToErrno(4242), 0);
}

TEST(SysErrors, TextOfANumberIsStrerrorOfTheRecordedErrno) {
  // Clears what an earlier test may have recorded, so that the next line gets the text of the
  // standard errno for the number.
  SetLastWinError(0);
  EXPECT_EQ(WinErrorText(ERROR_ACCESS_DENIED), ErrnoText(EACCES));
  EXPECT_EQ(RecordErrno(EPERM), ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetLastErrno(), EPERM);
  // EACCES and EPERM both become 5. The text follows the errno recorded last, which is now EPERM.
  EXPECT_EQ(WinErrorText(ERROR_ACCESS_DENIED), ErrnoText(EPERM));
  // Another number falls back on the errno that stands for it.
  EXPECT_EQ(WinErrorText(ERROR_FILE_NOT_FOUND), ErrnoText(ENOENT));
  // Numbers without an errno have the program's own texts; unknown ones none.
  EXPECT_FALSE(WinErrorText(ERROR_NO_MORE_FILES).isEmpty());
  EXPECT_FALSE(WinErrorText(ERROR_ALREADY_EXISTS).isEmpty());
  EXPECT_TRUE(WinErrorText(4242).isEmpty());
  EXPECT_EQ(WinErrorText(0), ErrnoText(0));
}

TEST(SysErrors, LastErrorIsPerThread) {
  RecordErrno(ENOSPC);
  int other = -1;
  std::thread([&] {
    RecordErrno(ENOENT);
    // Read inside the thread, since its record cannot be seen from outside.
    other = GetLastWinError();
  }).join();
  EXPECT_EQ(other, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetLastWinError(), ERROR_DISK_FULL);
  EXPECT_EQ(GetLastErrno(), ENOSPC);
  // A number set directly has no errno behind it, so the old ENOSPC must not linger.
  SetLastWinError(ERROR_CANCELLED);
  EXPECT_EQ(GetLastErrno(), 0);
}

// Real failures of system calls come out as the numbers callers test for.
TEST(SysErrors, RealFailuresMapToTheirNumbers) {
  test::TTempTree tree;
  const QByteArray missing = tree.Path("no/such/file").toLocal8Bit();
  EXPECT_EQ(::open(missing.constData(), O_RDONLY), -1);
  // RecordErrno without an argument takes the current errno, so it has to come directly after the
  // failed call.
  EXPECT_EQ(RecordErrno(), ERROR_FILE_NOT_FOUND);

  const QByteArray dir = tree.MakeDir("d").toLocal8Bit();
  EXPECT_EQ(::mkdir(dir.constData(), 0700), -1);
  EXPECT_EQ(RecordErrno(errno, ERROR_ALREADY_EXISTS), ERROR_ALREADY_EXISTS);

  tree.WriteFile("f", "x");
  // A path that goes through a plain file fails with ENOTDIR, not ENOENT, and so gives 3 instead
  // of 2.
  const QByteArray underFile = (tree.Path("f") + "/g").toLocal8Bit();
  EXPECT_EQ(::open(underFile.constData(), O_RDONLY), -1);
  EXPECT_EQ(RecordErrno(), ERROR_PATH_NOT_FOUND);

  // Every write to this Linux device fails with ENOSPC; where it cannot be opened, the step is
  // left out.
  const int full = ::open("/dev/full", O_WRONLY);
  if (full >= 0) {
    EXPECT_EQ(::write(full, "abc", 3), -1);
    EXPECT_EQ(RecordErrno(), ERROR_DISK_FULL);
    EXPECT_EQ(WinErrorText(ERROR_DISK_FULL), ErrnoText(ENOSPC));
    ::close(full);
  }

  // Root passes over permission bits, so the open below would succeed for it.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(dir.constData(), 0), 0);
    const QByteArray inside = (tree.Path("d") + "/x").toLocal8Bit();
    EXPECT_EQ(::open(inside.constData(), O_CREAT | O_WRONLY, 0600), -1);
    EXPECT_EQ(RecordErrno(), ERROR_ACCESS_DENIED);
    ::chmod(dir.constData(), 0700);
  }
}

} // namespace
