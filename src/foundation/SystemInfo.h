#pragma once
// The running system in one line for the head of the backup log, such as
//   Debian GNU/Linux (Version 12 (bookworm), Kernel 6.1.0-13-amd64, 64-bit Edition)
// from os-release(5) and uname(2).

#include <QMap>
#include <QString>

namespace kelbrin {

struct TSysVersionInfo {
  QString SystemName;      // NAME of os-release; the kernel name when there is none
  QString SubVersion;      // VERSION ("12 (bookworm)"), else VERSION_ID; empty for rolling releases
  qint32 MajorVersion = 0; // numbers of VERSION_ID ("22.04" -> 22, 4, 0)
  qint32 MinorVersion = 0;
  qint32 Build = 0;
  qint32 ServicePackMajor = 0;
  qint32 ServicePackMinor = 0;
  quint32 ProductType = 0; // no product types here: 0
  quint16 SuiteMask = 0;
  bool IsX64 = false;    // the machine is x86_64
  bool Is64Bit = false;  // any 64-bit machine architecture
  QString KernelName;    // uname: "Linux"
  QString KernelRelease; // uname: "6.1.0-13-amd64"
  QString Machine;       // uname: "x86_64"
};

// The os-release file read: the override when set, else /etc/os-release,
// else /usr/lib/os-release.
QString OsReleaseFile();
// Process-wide override (tests); an empty path restores the default.
void SetOsReleaseFile(const QString &path);
// The assignments of an os-release file (shell-like quoting).
QMap<QString, QString> ParseOsRelease(const QByteArray &text);

// The one-line description; empty when the system cannot be read.
QString GetSystemVersionText();
QString FormatSystemVersionText(const TSysVersionInfo &info);
// Fills Info from os-release and uname; False when uname fails.
[[nodiscard]] bool GetSysVersionInfo(TSysVersionInfo &info);
// Version numbers and SubVersion from os-release; False when it cannot be read.
[[nodiscard]] bool ReadRegistryVersion(TSysVersionInfo &info);
// VERSION, else VERSION_ID of os-release; empty on any failure.
QString ReadDisplayVersion();
// The edition text of a product type with one blank in front; empty for
// unknown types and 0.
QString GetEditionText(quint32 productType);
// There are no product types here: False.
[[nodiscard]] bool GetProductInfoSafe(quint32 major, quint32 minor, quint32 spMajor,
                                      quint32 spMinor, quint32 &productType);
bool IsWindows64();                   // a 64-bit machine architecture
quint32 AddWow64Flag(quint32 access); // no registry views here: Access unchanged
bool IsWindowsServer();               // False
// The desktop's accessibility bus reports an active screen reader.
bool IsScreenReaderActive();

} // namespace kelbrin
