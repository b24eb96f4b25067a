#pragma once
// Connection parameters of an FTP destination or source (TFtpParams): server,
// account, remote base folder, TLS and certificate settings, name conversion,
// time offset, time-outs and proxy; their defaults, their stored form in the
// "Ftp" and "Proxy" sections of task and job files, and the address text shown
// for an FTP destination.
//
// Passwords are plain only in memory; the files hold them enciphered under the
// program's settings key.

#include "foundation/IniFileUtils.h"
#include "foundation/StringUtils.h"

#include <QByteArray>
#include <QString>

namespace kelbrin {

struct TFtpProxyParams {
  QString Server;
  QString Username;
  QByteArray Password;
  int Port = 2121;
  quint8 Mode = 0; // 0 no proxy, 1 to 6 the login methods of the proxy dialog
  bool operator==(const TFtpProxyParams &) const = default;
};

struct TFtpParams {
  QString Caption; // display name; never stored
  QString Host;
  QString Username;
  QString Directory; // "/"-separated; may hold placeholders
  QString InvalidChars;
  QString Fingerprint;
  QByteArray Password;
  int Port = 21;
  int SecureMode = 0; // 0 none, 1 explicit when offered, 2 explicit required, 3 implicit
  int TimeOffset = 0; // minutes
  int ConnTimeout = 60000;
  int ConnAttempts = 1;
  int ResponseTimeOut = 60000;
  int CertVerify = 0; // 0 none, 1 confirmed by the user, 2 against Fingerprint
  int KeepAlive = 0;
  int KeepAliveCmd = 0; // never stored
  bool UseTimeOffset = false;
  bool Quotes = false;
  bool Passive = true;
  bool UseHost = false;
  bool WriteLog = false;
  bool ForceUtf8 = false;
  bool UseIPv6 = false;
  bool UseExts = false;
  bool UseOpts = false;
  TTextChange CaseMode = tcNone;
  TFtpProxyParams Proxy;
  bool operator==(const TFtpParams &) const = default;
};

// Minutes of local time ahead of UTC now, daylight saving included.
int CurrentUtcOffsetMinutes();

// Every field to its default; Caption stays.
void InitFtpParams(TFtpParams &params);
// Reads the keys of section (and of "Proxy") into the record; fields without
// a key take the key's default.
void ReadFtpParams(const TMemIniFile &ini, const QString &section, TFtpParams &params);
// Erases section, writes every key of it, then the five "Proxy" keys.
void WriteFtpParams(TMemIniFile &ini, const QString &section, const TFtpParams &params);
// "ftp" or "ftps" (SecureMode above 0), "://", host ("[host]" with IPv6), ":",
// port, and the folder with a leading "/"; empty without a host. Never holds
// the user name or password.
QString BuildFtpUrl(const TFtpParams &params, const QString &folder);
QString GetFtpUrl(const TFtpParams &params);
QString ReadTaskFtpUrl(const TMemIniFile &ini);
// The defaults when the file is missing or cannot be read, else section "Ftp".
void LoadFtpParams(TFtpParams &params, const QString &taskFile);
QString GetTaskFtpUrl(const QString &taskFile);
// Keeps a server certificate trusted for good in section "Ftp" of the task
// file: its fingerprint, which later runs compare the server with; the rest
// of the file stays. False with errorText when the file cannot be written.
[[nodiscard]] bool StoreTrustedFingerprint(const QString &taskFile, const QString &fingerprint,
                                           QString *errorText);

} // namespace kelbrin
