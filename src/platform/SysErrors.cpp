/*
 * Translates between errno values and Windows error numbers and finds a message text for either.
 * Both directions scan one table from the top, so the order of its rows decides which match wins.
 * RecordErrno keeps a number and its errno as a pair per thread; WinErrorText looks at that pair
 * first, then at the table and last at OwnTexts. The text of the true cause is therefore found
 * only on the thread that recorded it, and only until that thread records something else.
 */
#include "platform/SysErrors.h"

#include <cerrno>
#include <cstring>
#include <string.h>

namespace kelbrin {

namespace {

// An errno or a number may stand in several rows: ENOSPC and EDQUOT share ERROR_DISK_FULL, and EIO
// has two numbers. A new row for a value already listed must go below the row that is meant to
// win.
struct TErrnoEntry {
  int Errno;
  int WinError;
};

// The first entry of a Windows number is the errno whose text stands for it.
constexpr TErrnoEntry ErrnoTable[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    // Opening a folder as a file is refused as access denied by the file layer.
    {EISDIR, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EROFS, ERROR_WRITE_PROTECT},
    {ENOMEDIUM, ERROR_NOT_READY},
    {EIO, ERROR_IO_DEVICE},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    // A lock held by another process (fcntl/flock without waiting).
    {EWOULDBLOCK, ERROR_LOCK_VIOLATION},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {ENODEV, ERROR_DEV_NOT_EXIST},
    {ENXIO, ERROR_DEV_NOT_EXIST},
    {ECONNRESET, ERROR_NETNAME_DELETED},
    {ESTALE, ERROR_NETNAME_DELETED},
    {EEXIST, ERROR_FILE_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EILSEQ, ERROR_INVALID_NAME},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {EINTR, ERROR_OPERATION_ABORTED},
    {ENODATA, ERROR_NOT_FOUND},
    {ECANCELED, ERROR_CANCELLED},
    {ECONNREFUSED, ERROR_CONNECTION_REFUSED},
    {ENETUNREACH, ERROR_NETWORK_UNREACHABLE},
    {EHOSTUNREACH, ERROR_HOST_UNREACHABLE},
    {EHOSTDOWN, ERROR_HOST_UNREACHABLE},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {ENOSYS, ERROR_INVALID_FUNCTION},
    // Numbers without an errno of their own take the text of a close errno.
    {EEXIST, ERROR_ALREADY_EXISTS},
    {EIO, ERROR_GEN_FAILURE},
    {ENOTDIR, ERROR_DIRECTORY},
    {EPERM, ERROR_PRIVILEGE_NOT_HELD},
    {EINVAL, ERROR_BAD_PATHNAME},
    {EOVERFLOW, ERROR_INSUFFICIENT_BUFFER},
};

// A null Text makes WinErrorText pass the row over.
struct TOwnText {
  int WinError;
  const char *Text;
};

// Numbers the program produces itself, with no errno behind them.
constexpr TOwnText OwnTexts[] = {
    {ERROR_SUCCESS, nullptr}, // strerror(0)
    {ERROR_INVALID_DATA, "Invalid data"},
    {ERROR_NO_MORE_FILES, "No more files"},
    {ERROR_HANDLE_EOF, "Reached the end of the file"},
    {ERROR_BAD_NETPATH, "Network path not found"},
    {ERROR_BAD_NET_NAME, "Network name not found"},
    {ERROR_INVALID_PASSWORD, "Invalid password"},
    {WAIT_TIMEOUT, "Wait timed out"},
    {ERROR_SERVICE_NOT_ACTIVE, "Service not running"},
    {ERROR_NOT_A_REPARSE_POINT, "Not a symbolic link"},
};

// Both fields are written together; Errno 0 means that the number came without an errno.
struct TLastError {
  int WinError = 0;
  int Errno = 0;
};

thread_local TLastError LastError;

} // namespace

int ErrnoToWinError(int err, int existsCode) noexcept {
  if (err == 0)
    return ERROR_SUCCESS;
  // Settled before the scan because the number depends on the operation and not on the errno
  // alone. An existsCode of 0 is replaced, so that an error never turns into success.
  if (err == EEXIST)
    return existsCode != 0 ? existsCode : ERROR_FILE_EXISTS;
  for (const TErrnoEntry &e : ErrnoTable)
    if (e.Errno == err)
      return e.WinError;
  return ERROR_GEN_FAILURE;
}

int WinErrorToErrno(int winError) noexcept {
  if (winError == 0)
    return 0;
  // ERROR_DISK_FULL gives ENOSPC, whose row comes before that of EDQUOT. ERROR_ALREADY_EXISTS is
  // found only in the rows at the end and gives EEXIST.
  for (const TErrnoEntry &e : ErrnoTable)
    if (e.WinError == winError)
      return e.Errno;
  return 0;
}

QString ErrnoText(int err) {
  char buf[256] = {};
  // GNU strerror_r: returns the text, which may or may not be buf.
  const char *text = strerror_r(err, buf, sizeof buf);
  // The text may lie in buf, so it is copied into the string before buf goes away.
  return text ? QString::fromLocal8Bit(text) : QString();
}

QString WinErrorText(int winError) {
  // After RecordErrno(EDQUOT) the record holds 112 with EDQUOT, so 112 gives the quota text;
  // without that record it gives the text of ENOSPC.
  if (winError != 0 && LastError.WinError == winError && LastError.Errno != 0)
    return ErrnoText(LastError.Errno);
  if (winError == 0)
    return ErrnoText(0);
  if (const int err = WinErrorToErrno(winError); err != 0)
    return ErrnoText(err);
  for (const TOwnText &t : OwnTexts)
    if (t.WinError == winError && t.Text)
      return QString::fromLatin1(t.Text);
  return QString();
}

int RecordErrno(int err, int existsCode) noexcept {
  LastError.Errno = err;
  LastError.WinError = ErrnoToWinError(err, existsCode);
  return LastError.WinError;
}

void SetLastWinError(int winError) noexcept {
  LastError.WinError = winError;
  // An errno left over from an earlier failure would otherwise lend its text to the new number.
  LastError.Errno = 0;
}

int GetLastWinError() noexcept {
  return LastError.WinError;
}

int GetLastErrno() noexcept {
  return LastError.Errno;
}

} // namespace kelbrin
