#pragma once
// The store tests' client of the loopback FTP server: its settings and a
// client logged in with them.

#include "common/NetTestServers.h"
#include "network/ExtFtp.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelbrin::test {

// OffsetMinutes: the server's time offset of the connection's settings (0: none).
inline TFtpParams LoopbackParams(quint16 Port, int OffsetMinutes = 0) {
  TFtpParams p;
  InitFtpParams(p);
  p.Host = "127.0.0.1";
  p.Port = Port;
  p.Username = "user";
  p.Password = "secret";
  p.ConnTimeout = p.ResponseTimeOut = 10000;
  p.CaseMode = tcNone;
  p.UseTimeOffset = OffsetMinutes != 0;
  p.TimeOffset = OffsetMinutes;
  return p;
}

inline TFtpParams LoopbackParams(const TScriptServer &server, int OffsetMinutes = 0) {
  return LoopbackParams(server.Port(), OffsetMinutes);
}

inline std::unique_ptr<TExtFtp> LoopbackClient(const TScriptServer &server, int OffsetMinutes = 0) {
  auto ftp = std::make_unique<TExtFtp>();
  const TFtpParams p = LoopbackParams(server, OffsetMinutes);
  ftp->SetParams(p);
  ftp->SetPassword(p.Password);
  EXPECT_TRUE(ftp->DoConnect(1, true)) << ftp->IndyError();
  return ftp;
}

} // namespace kelbrin::test
