#pragma once
// The medium of a backup's destination, decided once when a run or job
// starts from its task: a folder of the file system (local, mounted or a
// share) or a folder on an FTP server. Everything else about the
// destination follows from the store chosen for it (TLocalStore or
// TFtpStore over the run's TFtpConnection).

#include <QString>

namespace kelbrin {

struct TTaskSettings;

enum class TDestMedium { Folder, Server };

// The medium of a task's destination (its "FTP server" setting).
constexpr TDestMedium DestMediumOf(bool OnServer) {
  return OnServer ? TDestMedium::Server : TDestMedium::Folder;
}
// The medium of the task Task's destination, read from its settings here
// only (the run's start chooses its destination with it).
TDestMedium TaskDestMedium(const TTaskSettings &Task);

// The task's destination on its medium as its settings name it: the
// server's host, or the folder (blank: the task names none).
QString TaskDestinationName(const TTaskSettings &Task, TDestMedium Medium);
// The destination the run's placeholders are expanded in and its log
// shows: the server's address (GetFtpUrl), or the folder.
QString TaskDestinationAddress(const TTaskSettings &Task, TDestMedium Medium);

} // namespace kelbrin
