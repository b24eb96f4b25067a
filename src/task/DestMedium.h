#pragma once
// The medium of a backup's destination: a folder of the file system (local,
// mounted or a share) or a folder on an FTP server. A task holds it
// (TTaskSettings::Medium) and so does a restore, verify or clean-up job
// (TJobTail, TBackupTaskPlace); their files keep it as the switch "FtpBackup",
// read and written by MediumOfFtpBackup and FtpBackupOf alone.
//
// What differs between media is a row of the traits table (MediumTraits):
// code that needs a property of the destination (a path of the file
// system, a server's address and settings) asks the row, so that a new
// medium adds a row and its case in the factories (the run's destination,
// the server connection) instead of a branch at every such place.

#include <QString>

namespace kelbrin {

struct TTaskSettings;

enum class TDestMedium { Folder, Server };

// What a medium is, asked instead of which one it is.
struct TMediumTraits {
  // Its folders are paths of the file system: checked as paths, judged by
  // their file system and share, kept apart from the sources, and offered
  // what only a folder of the file system does (replace modes, kept
  // versions and folders beside the copy, the Trash, links, the file
  // cache).
  bool FilePaths;
  // A server at an address, reached with the server settings (FtpPar:
  // host, folder, log-in and passwords, proxy, TLS, name rules), shown on
  // the server page, with the server's transfer buffer and log kind.
  bool ServerAddress;
};

constexpr TMediumTraits MediumTraits(TDestMedium Medium) {
  switch (Medium) {
  case TDestMedium::Server:
    return {false, true};
  case TDestMedium::Folder:
    break;
  }
  return {true, false};
}

// The medium as the task and job files store it ("FtpBackup": a server).
constexpr TDestMedium MediumOfFtpBackup(bool FtpBackup) {
  return FtpBackup ? TDestMedium::Server : TDestMedium::Folder;
}
constexpr bool FtpBackupOf(TDestMedium Medium) {
  return Medium == TDestMedium::Server;
}

// The task's destination on its medium as its settings name it: the
// server's host, or the folder (blank: the task names none).
QString TaskDestinationName(const TTaskSettings &Task, TDestMedium Medium);
// The destination the run's placeholders are expanded in and its log
// shows: the server's address (GetFtpUrl), or the folder.
QString TaskDestinationAddress(const TTaskSettings &Task, TDestMedium Medium);

} // namespace kelbrin
