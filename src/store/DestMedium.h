#pragma once
// The medium of a backup's destination, decided once when a run or job
// starts from its task: a folder of the file system (local, mounted or a
// share) or a folder on an FTP server. Everything else about the
// destination follows from the store chosen for it (TLocalStore or
// TFtpStore over the run's TFtpConnection).

namespace kelbrin {

enum class TDestMedium { Folder, Server };

// The medium of a task's destination (its "FTP server" setting).
constexpr TDestMedium DestMediumOf(bool OnServer) {
  return OnServer ? TDestMedium::Server : TDestMedium::Folder;
}

} // namespace kelbrin
