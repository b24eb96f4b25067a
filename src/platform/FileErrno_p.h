/*
 * Maps errno values to Windows error numbers through one switch. Several causes share a number, so
 * the errno cannot be told from the result.
 */
#pragma once
// Private to the file layer until the program-wide errno table is in place:
// the Windows error numbers the file functions return, made from errno.

#include <cerrno>

namespace kelbrin::fileerr {

constexpr int Success = 0;
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int AccessDenied = 5;
constexpr int NotSameDevice = 17;
constexpr int NoMoreFiles = 18;
constexpr int WriteProtect = 19;
constexpr int SharingViolation = 32;
constexpr int HandleEof = 38;
constexpr int NotSupported = 50;
constexpr int FileExists = 80;
constexpr int InvalidParameter = 87;
constexpr int DiskFull = 112;
constexpr int InvalidName = 123;
constexpr int DirNotEmpty = 145;
// FromErrno does not give this one: EEXIST becomes FileExists, 80.
constexpr int AlreadyExists = 183;
constexpr int FilenameTooLong = 206;
constexpr int FileInvalid = 1006;
constexpr int CantResolveFilename = 1921;

inline int FromErrno(int e) {
  switch (e) {
  case 0: return Success;
  case ENOENT: return FileNotFound;
  case ENOTDIR: return PathNotFound;
  // A folder opened for writing fails with EISDIR and so counts as access denied, 5.
  case EACCES: case EPERM: case EISDIR: return AccessDenied;
  case EBUSY: case ETXTBSY: return SharingViolation;
  case EEXIST: return FileExists;
  case ENOTEMPTY: return DirNotEmpty;
  // A used-up quota reads as a full disk, 112, like ENOSPC.
  case ENOSPC: case EDQUOT: case E2BIG: return DiskFull;
  case ENAMETOOLONG: return FilenameTooLong;
  case EROFS: return WriteProtect;
  case EXDEV: return NotSameDevice;
  case ENOTSUP: return NotSupported;
  case ELOOP: return CantResolveFilename;
  case EINVAL: return InvalidParameter;
  // Any errno without a case above ends here, EIO for example.
  default: return 31; // ERROR_GEN_FAILURE
  }
}

// Call it directly after the failing call, before another one can overwrite errno.
inline int LastError() { return FromErrno(errno); }

} // namespace kelbrin::fileerr
