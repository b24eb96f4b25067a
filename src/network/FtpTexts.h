#pragma once
// The texts and result codes of the FTP client that the steps of a backup
// run and the jobs write into their logs and judge (a lost connection, a
// failed connect), without the client itself (ExtFtp.h includes this).

namespace kelbrin {

// Messages of the FTP units (translated at run time).
inline constexpr char rsFtpStatusQuery[] = "FTP status query:";
inline constexpr char rsFtpFeatures[] = "Supported features: ";
inline constexpr char rsFtpResponseCode[] = "Response code: ";
inline constexpr char rsFtpLastResponse[] = "Last FTP response: ";
inline constexpr char rsFtpReportedError[] = "Reported error: ";
inline constexpr char rsFtpRootDir[] = "FTP root directory: \"%s\"";
inline constexpr char rsFtpCurrentDir[] = "Current FTP directory: \"%s\"";
inline constexpr char rsFtpCertError[] = "Error verifying server certificate";
inline constexpr char rsFtpConnection[] = "FTP connection";
inline constexpr char rsFtpTryConnect[] = "Trying to connect to FTP server";
inline constexpr char rsFtpConnected[] = "Connection to FTP server established";
inline constexpr char rsFtpConnectFailed[] = "Connection to FTP server failed";
inline constexpr char rsFtpConnectTo[] = "Connection to FTP server: %s:%u";
inline constexpr char rsFtpNeedsPassword[] =
    "Connection to FTP server: %s:%u\r\nfor user: %s\r\nrequires a password!";
inline constexpr char rsFtpProxyNeedsPassword[] =
    "Connection to FTP proxy server: %s:%u\r\nfor user: %s\r\nrequires a password!";
inline constexpr char rsFtpConnectionLost[] = "FTP connection lost!";
inline constexpr char rsFtpTryReconnect[] = "Trying to reconnect";
inline constexpr char rsFtpWelcome[] = "FTP welcome message:";
inline constexpr char rsFtpTlsRefused[] =
    "The server refused TLS (AUTH TLS); the session goes on without encryption";
inline constexpr char rsFtpTlsRequired[] = "The server refused TLS, which the settings require";
inline constexpr char rsFtpUnsafeName[] = "The server sent a name that is not allowed: \"%s\"";

// Transfer results (file-operation codes with severity).
inline constexpr int FtpErrRead = 0x118;     // 280
inline constexpr int FtpErrWrite = 0x119;    // 281
inline constexpr int FtpErrConnect = 0x11A;  // 282
inline constexpr int FtpErrClosed = 0x11B;   // 283
inline constexpr int FtpErrDataConn = 0x11C; // 284
inline constexpr int FtpErrTimeout = 0x11D;  // 285

} // namespace kelbrin
