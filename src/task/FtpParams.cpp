/*
 * Moves FTP connection settings between the record and ini sections, and builds the address text
 * from them. Loading starts from InitFtpParams, then ReadFtpParams overwrites the fields, and the
 * address functions work on the finished record. The proxy values sit in one fixed section of the
 * file, whatever section name is used for the server. Reader and writer must agree on key names
 * and on the packed time offset.
 */
#include "task/FtpParams.h"

#include "copyengine/Crypt.h"
#include "platform/NativeNames.h"
#include "task/TaskFileValues.h"

#include <QDateTime>

namespace kelbrin {

namespace {
const QString ProxySection = QStringLiteral("Proxy");

// The stored text is turned into Latin-1 bytes before deciphering. The key must be the one the
// password was stored under.
QByteArray ReadPassword(const TMemIniFile &ini, const QString &section, const QString &key) {
  return DecryptPassword(SettingsKey(), ini.ReadString(section, key, QString()).toLatin1(), false);
}

void WritePassword(TMemIniFile &ini, const QString &section, const QString &key,
                   const QByteArray &password) {
  ini.WriteString(section, key, StoredPasswordText(password));
}
} // namespace

// Qt gives the offset in seconds: 7200 becomes 120 minutes, and a zone west of UTC gives a
// negative number, such as -18000 to -300.
int CurrentUtcOffsetMinutes() {
  return QDateTime::currentDateTime().offsetFromUtc() / 60;
}

// The record is replaced as a whole, so the caption has to be saved first. TimeOffset then gets
// the current local offset instead of the 0 from the struct.
void InitFtpParams(TFtpParams &p) {
  const QString caption = p.Caption;
  p = TFtpParams();
  p.Caption = caption;
  p.TimeOffset = CurrentUtcOffsetMinutes();
}

// Call InitFtpParams first: the fallbacks for the time offset and the connection time-out are
// taken from the values already in p.
void ReadFtpParams(const TMemIniFile &ini, const QString &s, TFtpParams &p) {
  p.Host = ini.ReadString(s, QStringLiteral("Host"), QString());
  p.Port = ini.ReadInteger(s, QStringLiteral("Port"), 21);
  p.Username = ini.ReadString(s, QStringLiteral("Username"), QString());
  p.Password = ReadPassword(ini, s, QStringLiteral("Password"));
  p.Directory = ini.ReadString(s, QStringLiteral("SubDir"), QString());
  p.SecureMode = ini.ReadInteger(s, QStringLiteral("UseFTPS"), 0);
  p.Passive = ini.ReadBool(s, QStringLiteral("Passive"), true);
  p.ForceUtf8 = ini.ReadBool(s, QStringLiteral("ForceUtf8"), false);
  p.UseIPv6 = ini.ReadBool(s, QStringLiteral("UseIPv6"), false);
  p.UseOpts = ini.ReadBool(s, QStringLiteral("UseOpts"), false);
  p.UseExts = ini.ReadBool(s, QStringLiteral("UseExtensions"), false);
  p.UseHost = ini.ReadBool(s, QStringLiteral("UseHost"), false);
  // Bits 0-11: offset + 720 minutes; bit 12: the offset is applied.
  const int packed = ini.ReadInteger(s, QStringLiteral("TimeOffset"), p.TimeOffset + 720);
  // A stored 4876 is 4096 + 780, so the offset is applied and is 780 - 720 = 60 minutes. Without
  // the key, the fallback has bit 12 clear, which keeps the offset from p but leaves it switched
  // off.
  p.UseTimeOffset = (packed & 0x1000) != 0;
  p.TimeOffset = (packed & 0xFFF) - 720;
  p.ConnAttempts = ini.ReadInteger(s, QStringLiteral("Retry"), 1);
  p.ConnTimeout = ini.ReadInteger(s, QStringLiteral("ConnTimeout"), p.ResponseTimeOut);
  p.ResponseTimeOut = ini.ReadInteger(s, QStringLiteral("Timeout"), 60000);
  p.CertVerify = ini.ReadInteger(s, QStringLiteral("PeerVerify"), 0);
  p.Fingerprint = ini.ReadString(s, QStringLiteral("PeerFingerprint"), QString());
  p.KeepAlive = ini.ReadInteger(s, QStringLiteral("KeepAlive"), 0);
  p.WriteLog = ini.ReadBool(s, QStringLiteral("LogFile"), false);
  const int caseMode = ini.ReadInteger(s, QStringLiteral("ChangeNames"), tcLower);
  // The range is checked before the cast, so the enum cannot receive an undefined number. An
  // unknown number gives tcNone, whereas a missing key gives tcLower.
  p.CaseMode =
      caseMode >= tcNone && caseMode <= tcUpper ? static_cast<TTextChange>(caseMode) : tcNone;
  p.InvalidChars = ini.ReadString(s, QStringLiteral("ReplChar"), QString());
  p.Quotes = ini.ReadBool(s, QStringLiteral("Quotes"), false);
  p.Proxy.Server = ini.ReadString(ProxySection, QStringLiteral("Server"), QString());
  p.Proxy.Port = ini.ReadInteger(ProxySection, QStringLiteral("Port"), 2121);
  p.Proxy.Username = ini.ReadString(ProxySection, QStringLiteral("Username"), QString());
  p.Proxy.Password = ReadPassword(ini, ProxySection, QStringLiteral("Password"));
  p.Proxy.Mode = static_cast<quint8>(ini.ReadInteger(ProxySection, QStringLiteral("ProxyType"), 0));
}

// Erasing first removes keys of the section that are not written below. "Proxy" is not erased, so
// other keys there stay, and a second call with another section name replaces the proxy values of
// the first.
void WriteFtpParams(TMemIniFile &ini, const QString &s, const TFtpParams &p) {
  ini.EraseSection(s);
  ini.WriteString(s, QStringLiteral("Host"), p.Host);
  ini.WriteInteger(s, QStringLiteral("Port"), p.Port);
  ini.WriteString(s, QStringLiteral("Username"), p.Username);
  WritePassword(ini, s, QStringLiteral("Password"), p.Password);
  ini.WriteString(s, QStringLiteral("SubDir"), p.Directory);
  ini.WriteInteger(s, QStringLiteral("UseFTPS"), p.SecureMode);
  ini.WriteBool(s, QStringLiteral("Passive"), p.Passive);
  ini.WriteBool(s, QStringLiteral("ForceUtf8"), p.ForceUtf8);
  ini.WriteBool(s, QStringLiteral("UseIPv6"), p.UseIPv6);
  ini.WriteBool(s, QStringLiteral("UseOpts"), p.UseOpts);
  ini.WriteBool(s, QStringLiteral("UseExtensions"), p.UseExts);
  ini.WriteBool(s, QStringLiteral("UseHost"), p.UseHost);
  // Adding 720 keeps offsets from -720 upwards non-negative. The 12 bits hold -720 to 3375
  // minutes; -300 without the flag is stored as 420.
  ini.WriteInteger(s, QStringLiteral("TimeOffset"),
                   ((p.TimeOffset + 720) & 0xFFF) | (p.UseTimeOffset ? 0x1000 : 0));
  ini.WriteInteger(s, QStringLiteral("Retry"), p.ConnAttempts);
  ini.WriteInteger(s, QStringLiteral("ConnTimeout"), p.ConnTimeout);
  ini.WriteInteger(s, QStringLiteral("Timeout"), p.ResponseTimeOut);
  ini.WriteInteger(s, QStringLiteral("PeerVerify"), p.CertVerify);
  ini.WriteString(s, QStringLiteral("PeerFingerprint"), p.Fingerprint);
  ini.WriteInteger(s, QStringLiteral("KeepAlive"), p.KeepAlive);
  ini.WriteBool(s, QStringLiteral("LogFile"), p.WriteLog);
  ini.WriteInteger(s, QStringLiteral("ChangeNames"), p.CaseMode);
  // The quotes keep a blank at either end of the set; the reader removes them.
  ini.WriteString(s, QStringLiteral("ReplChar"),
                  p.InvalidChars.contains(u' ') ? u'"' + p.InvalidChars + u'"' : p.InvalidChars);
  ini.WriteBool(s, QStringLiteral("Quotes"), p.Quotes);
  ini.WriteString(ProxySection, QStringLiteral("Server"), p.Proxy.Server);
  ini.WriteInteger(ProxySection, QStringLiteral("Port"), p.Proxy.Port);
  ini.WriteString(ProxySection, QStringLiteral("Username"), p.Proxy.Username);
  WritePassword(ini, ProxySection, QStringLiteral("Password"), p.Proxy.Password);
  ini.WriteInteger(ProxySection, QStringLiteral("ProxyType"), p.Proxy.Mode);
}

QString BuildFtpUrl(const TFtpParams &p, const QString &folder) {
  if (p.Host.isEmpty())
    return QString();
  // The brackets separate the colons inside an IPv6 address from the one before the port.
  const QString host = p.UseIPv6 ? u'[' + p.Host + u']' : p.Host;
  // An empty folder becomes "/", and "data" becomes "/data". The folder is inserted as it stands,
  // without URL escaping.
  const QString dir = folder.startsWith(u'/') ? folder : u'/' + folder;
  return (p.SecureMode > 0 ? QStringLiteral("ftps://") : QStringLiteral("ftp://")) + host + u':' +
         QString::number(p.Port) + dir;
}

QString GetFtpUrl(const TFtpParams &p) {
  return BuildFtpUrl(p, p.Directory);
}

// The record must be initialised before reading, see ReadFtpParams.
QString ReadTaskFtpUrl(const TMemIniFile &ini) {
  TFtpParams p;
  InitFtpParams(p);
  ReadFtpParams(ini, QStringLiteral("Ftp"), p);
  return GetFtpUrl(p);
}

void LoadFtpParams(TFtpParams &p, const QString &taskFile) {
  InitFtpParams(p);
  if (taskFile.isEmpty() || !PathIsFile(taskFile))
    return;
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(taskFile);
    ReadFtpParams(ini, QStringLiteral("Ftp"), p);
  } catch (const EKlError &) {
    // Reading may have failed half way, so the record is set back to the defaults and no mixture
    // of file values and defaults remains. Other exception types pass on to the caller.
    InitFtpParams(p);
  }
}

// A file that is missing or cannot be read leaves the host empty, and the result is then an empty
// string.
QString GetTaskFtpUrl(const QString &taskFile) {
  TFtpParams p;
  LoadFtpParams(p, taskFile);
  return GetFtpUrl(p);
}

bool StoreTrustedFingerprint(const QString &taskFile, const QString &fingerprint,
                             QString *errorText) {
  const QString section = QStringLiteral("Ftp");
  // The fingerprint is written first, and the second write happens only if the first succeeded.
  // Mode 2 is therefore not switched on without the fingerprint it compares with. If the second
  // write fails, the new fingerprint stays in the file with the old mode.
  return WriteIniString(taskFile, section, QStringLiteral("PeerFingerprint"), fingerprint,
                        errorText) &&
         WriteIniInteger(taskFile, section, QStringLiteral("PeerVerify"), 2, errorText);
}

} // namespace kelbrin
