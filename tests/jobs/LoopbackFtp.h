#pragma once
// The jobs' tests reach their backups on a loopback test server: its
// address, the test login and the server's root as the backup folder.

#include "task/FtpParams.h"

namespace kelbrin::test {

// Ftp points at the loopback server on Port, its root folder, one attempt.
inline void UseLoopbackServer(TFtpParams &Ftp, int Port) {
  Ftp.Host = "127.0.0.1";
  Ftp.Port = Port;
  Ftp.Username = "user";
  Ftp.Password = "secret";
  Ftp.CaseMode = tcNone;
  Ftp.Directory = "/";
  Ftp.ConnAttempts = 1;
}

} // namespace kelbrin::test
