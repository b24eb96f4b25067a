#pragma once
// Windows error numbers of this program's file layer, and the one table that maps
// POSIX errno values onto them.
//
// Results of the file layer, task files and logs keep Windows error numbers
// (2 file not found, 5 access denied, 80 file exists, 112 disk full, ...), so codes
// compare and store the same way everywhere. The errno a number came from is kept in
// a per-thread record (like the thread's last error): the message text of a number
// is strerror's text of that errno when the thread's last recorded error has that
// number, else the text of the errno that stands for the number.
//
// Thread-safety: the table functions are pure; the last-error record is per thread.

#include <QString>
#include <cerrno>

namespace kelbrin {

// Windows error numbers used by the program. Only numbers listed here are produced
// by the errno table; others may be stored by producers that know them.
inline constexpr int ERROR_SUCCESS = 0;
inline constexpr int ERROR_INVALID_FUNCTION = 1;
inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_PATH_NOT_FOUND = 3;
inline constexpr int ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr int ERROR_ACCESS_DENIED = 5;
inline constexpr int ERROR_INVALID_HANDLE = 6;
inline constexpr int ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr int ERROR_INVALID_DATA = 13;
inline constexpr int ERROR_NOT_SAME_DEVICE = 17;
inline constexpr int ERROR_NO_MORE_FILES = 18;
inline constexpr int ERROR_WRITE_PROTECT = 19;
inline constexpr int ERROR_NOT_READY = 21;
inline constexpr int ERROR_GEN_FAILURE = 31;
inline constexpr int ERROR_SHARING_VIOLATION = 32;
inline constexpr int ERROR_LOCK_VIOLATION = 33;
inline constexpr int ERROR_HANDLE_EOF = 38;
inline constexpr int ERROR_NOT_SUPPORTED = 50;
inline constexpr int ERROR_BAD_NETPATH = 53;
inline constexpr int ERROR_DEV_NOT_EXIST = 55;
inline constexpr int ERROR_NETNAME_DELETED = 64;
inline constexpr int ERROR_BAD_NET_NAME = 67;
inline constexpr int ERROR_FILE_EXISTS = 80;
inline constexpr int ERROR_INVALID_PASSWORD = 86;
inline constexpr int ERROR_INVALID_PARAMETER = 87;
inline constexpr int ERROR_BROKEN_PIPE = 109;
inline constexpr int ERROR_DISK_FULL = 112;
inline constexpr int ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr int ERROR_INVALID_NAME = 123;
inline constexpr int ERROR_DIR_NOT_EMPTY = 145;
inline constexpr int ERROR_BAD_PATHNAME = 161;
inline constexpr int ERROR_ALREADY_EXISTS = 183;
inline constexpr int ERROR_BAD_EXE_FORMAT = 193;
inline constexpr int ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr int ERROR_FILE_TOO_LARGE = 223;
inline constexpr int WAIT_TIMEOUT = 258;
inline constexpr int ERROR_DIRECTORY = 267;
inline constexpr int ERROR_OPERATION_ABORTED = 995;
inline constexpr int ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr int ERROR_IO_DEVICE = 1117;
inline constexpr int ERROR_NOT_FOUND = 1168;
inline constexpr int ERROR_CANCELLED = 1223;
inline constexpr int ERROR_CONTINUE = 1246; // an item was skipped, the work goes on
inline constexpr int ERROR_CONNECTION_REFUSED = 1225;
inline constexpr int ERROR_NETWORK_UNREACHABLE = 1231;
inline constexpr int ERROR_HOST_UNREACHABLE = 1232;
inline constexpr int ERROR_PRIVILEGE_NOT_HELD = 1314;
inline constexpr int ERROR_TIMEOUT = 1460;
inline constexpr int ERROR_CANT_RESOLVE_FILENAME = 1921;
inline constexpr int ERROR_NOT_A_REPARSE_POINT = 4390;

// Windows error number for an errno value: 0 for 0, the table's number for a known
// errno, ERROR_GEN_FAILURE for any other (never 0, so no failure reads as success).
// EEXIST gives existsCode: ERROR_FILE_EXISTS (80) where a file is created,
// ERROR_ALREADY_EXISTS (183) where a folder is created or a file renamed.
[[nodiscard]] int ErrnoToWinError(int err, int existsCode = ERROR_FILE_EXISTS) noexcept;

// The errno that stands for a Windows error number (its first errno in the table),
// 0 when no errno maps to it.
[[nodiscard]] int WinErrorToErrno(int winError) noexcept;

// strerror's text for err, in the locale's language (empty for no text).
QString ErrnoText(int err);

// Message text of a Windows error number (without the number): strerror of the
// calling thread's recorded errno when its last recorded number is winError, else
// strerror of WinErrorToErrno(winError), else the program's own text for numbers
// without an errno; empty when none is known.
QString WinErrorText(int winError);

// The calling thread's last error (the counterpart of SetLastError/GetLastError).
// RecordErrno maps err, records number and errno, and returns the number; call it
// right after the failing system call: RecordErrno() reads errno.
int RecordErrno(int err = errno, int existsCode = ERROR_FILE_EXISTS) noexcept;
// Records a number that has no errno behind it (text from WinErrorText's fallbacks).
void SetLastWinError(int winError) noexcept;
[[nodiscard]] int GetLastWinError() noexcept;
// The errno behind the last recorded number (0 when it was set without one).
[[nodiscard]] int GetLastErrno() noexcept;

} // namespace kelbrin
