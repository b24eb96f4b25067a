/*
 * Describes the running system from uname and an os-release file. GetSystemVersionText has
 * GetSysVersionInfo fill a TSysVersionInfo and FormatSystemVersionText turn it into text;
 * ReadRegistryVersion and ReadDisplayVersion take just the version part. All of them reach the
 * file through ReadOsRelease, which picks, reads and parses it anew on each call, so a new
 * override path counts from the next call on. That path is the one piece of shared state and is
 * guarded by a mutex. Detection leaves the product type at 0, so an edition text appears only when
 * a caller sets a type itself.
 */
#include "foundation/SystemInfo.h"

#include "foundation/SysInfoConsts.h"
#include "foundation/WinApiUtils.h"
#include "platform/Accessibility.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <mutex>
#include <sys/utsname.h>

namespace kelbrin {

namespace {

// Guards GOsReleaseOverride. It is held while the path is copied or replaced, not while the file
// is read.
std::mutex GOsReleaseMutex;
QString GOsReleaseOverride;

// The text of a translatable constant (the catalogue lookup joins here).
QString Tr(const char *text) {
  return QString::fromUtf8(text);
}

// Format with %1..%N; a format that lacks one of them (a broken translation)
// gives "Format error: " and the format.
QString SafeArgs(const QString &format, const QStringList &args) {
  // With four arguments the format must hold %1 to %4. QString::arg would only warn about a
  // missing marker and leave its value out of the text.
  for (qsizetype i = 0; i < args.size(); ++i)
    if (!format.contains(QLatin1Char('%') + QString::number(i + 1)))
      return Tr(rsFormatError) + format;
  QString out = format;
  // The overloads with several arguments replace their markers in one pass, so a system name that
  // itself contains "%2" is shown as it stands.
  switch (args.size()) {
  case 4:
    return out.arg(args[0], args[1], args[2], args[3]);
  case 5:
    return out.arg(args[0], args[1], args[2], args[3], args[4]);
  default:
    for (const QString &a : args)
      out = out.arg(a);
    return out;
  }
}

// On failure values is left untouched. A file that opens but holds no assignments still counts as
// read and gives an empty map.
bool ReadOsRelease(QMap<QString, QString> &values) {
  QFile file(OsReleaseFile());
  if (!file.open(QIODevice::ReadOnly))
    return false;
  values = ParseOsRelease(file.readAll());
  return true;
}

void SetNumbersFromVersionId(const QString &versionId, TSysVersionInfo &info) {
  const QStringList parts = versionId.split(QLatin1Char('.'));
  qint32 *fields[] = {&info.MajorVersion, &info.MinorVersion, &info.Build};
  // Stops at the first part that is no number, and fields not reached keep what the caller had.
  // "22.04" sets 22 and 4 and leaves Build alone; an empty VERSION_ID splits into one empty part,
  // fails at once and sets nothing.
  for (qsizetype i = 0; i < parts.size() && i < 3; ++i) {
    bool ok = false;
    const int n = parts.at(i).toInt(&ok);
    if (!ok)
      break;
    *fields[i] = n;
  }
}

QString VersionText(const QMap<QString, QString> &values) {
  const QString version = values.value(QStringLiteral("VERSION"));
  // A VERSION that is present but empty falls back to VERSION_ID just like a missing one.
  return version.isEmpty() ? values.value(QStringLiteral("VERSION_ID")) : version;
}

bool IsIdentifier(const QString &key) {
  if (key.isEmpty() || key.front().isDigit())
    return false;
  // isLetterOrNumber accepts letters of every script, so the 0x7F limit is what keeps names to
  // ASCII.
  for (const QChar c : key)
    if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || c.unicode() > 0x7F)
      return false;
  return true;
}

} // namespace

QString OsReleaseFile() {
  {
    const std::lock_guard<std::mutex> lock(GOsReleaseMutex);
    if (!GOsReleaseOverride.isEmpty())
      return GOsReleaseOverride;
  }
  const QString etc = QStringLiteral("/etc/os-release");
  // The second path is returned without a check; if it does not exist either, the open in
  // ReadOsRelease fails.
  return QFileInfo::exists(etc) ? etc : QStringLiteral("/usr/lib/os-release");
}

void SetOsReleaseFile(const QString &path) {
  const std::lock_guard<std::mutex> lock(GOsReleaseMutex);
  GOsReleaseOverride = path;
}

QMap<QString, QString> ParseOsRelease(const QByteArray &text) {
  QMap<QString, QString> values;
  for (QString line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
    // Trimming also takes the carriage return of a file with CRLF line ends.
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
      continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Covers a line without "=" (-1) and one with nothing before it (0). A blank before the "="
    // stays in the name and makes IsIdentifier refuse the line.
    if (eq <= 0 || !IsIdentifier(line.left(eq)))
      continue;
    const QString raw = line.mid(eq + 1);
    QString value;
    // A null quote means outside quotes. Quotes may open and close within a value, so a"b c"d
    // gives ab cd, and one left open runs to the end of the line.
    QChar quote;
    for (qsizetype i = 0; i < raw.size(); ++i) {
      const QChar c = raw.at(i);
      if (!quote.isNull() && c == quote) {
        quote = QChar();
      } else if (quote.isNull() && (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
        // The quote mark itself is not stored. Inside one kind of quote the other kind is an
        // ordinary character, so "it's" keeps its apostrophe.
        quote = c;
      } else if (c == QLatin1Char('\\') && quote != QLatin1Char('\'') && i + 1 < raw.size()) {
        // Outside single quotes a backslash is dropped and the character after it taken literally,
        // so \" does not close the quote. A backslash at the very end has nothing to escape and is
        // kept.
        value += raw.at(++i);
      } else {
        value += c;
      }
    }
    // When a name is assigned twice, the later line wins.
    values.insert(line.left(eq), value);
  }
  return values;
}

QString FormatSystemVersionText(const TSysVersionInfo &info) {
  const QString bitness = Tr(info.Is64Bit ? rs64BitEdition : rs32BitEdition);
  // Comes with its own leading blank or is empty, so a missing edition adds no stray blank.
  const QString edition = GetEditionText(info.ProductType);
  // The marker numbers depend on the format: the kernel is %4 when there is a version and %3 when
  // there is none.
  QString kernel = info.KernelRelease;
  if (kernel.isEmpty())
    kernel = QStringLiteral("?");
  if (!info.SubVersion.isEmpty())
    return SafeArgs(Tr(rsSysVersionFormat),
                    {info.SystemName, edition, info.SubVersion, kernel, bitness});
  return SafeArgs(Tr(rsSysNoVersionFormat), {info.SystemName, edition, kernel, bitness});
}

QString GetSystemVersionText() {
  TSysVersionInfo info;
  return GetSysVersionInfo(info) ? FormatSystemVersionText(info) : QString();
}

bool GetSysVersionInfo(TSysVersionInfo &info) {
  // Reset first, so nothing from an earlier call survives, even when uname fails.
  info = TSysVersionInfo{};
  struct utsname u {};
  if (uname(&u) != 0)
    return false;
  info.KernelName = QString::fromLocal8Bit(u.sysname);
  info.KernelRelease = QString::fromLocal8Bit(u.release);
  info.Machine = QString::fromLocal8Bit(u.machine);
  info.IsX64 = info.Machine == QLatin1String("x86_64");
  info.Is64Bit = IsWindows64();
  QMap<QString, QString> values;
  // A missing os-release file is no failure: the kernel name then stands in for the system name
  // and the version stays empty.
  if (ReadOsRelease(values)) {
    info.SystemName = values.value(QStringLiteral("NAME"));
    info.SubVersion = VersionText(values);
    SetNumbersFromVersionId(values.value(QStringLiteral("VERSION_ID")), info);
  }
  if (info.SystemName.isEmpty())
    info.SystemName = info.KernelName;
  return true;
}

bool ReadRegistryVersion(TSysVersionInfo &info) {
  QMap<QString, QString> values;
  if (!ReadOsRelease(values))
    return false;
  // Unlike GetSysVersionInfo this does not reset info, so the other fields keep the caller's
  // values.
  SetNumbersFromVersionId(values.value(QStringLiteral("VERSION_ID")), info);
  info.SubVersion = VersionText(values);
  return true;
}

QString ReadDisplayVersion() {
  QMap<QString, QString> values;
  return ReadOsRelease(values) ? VersionText(values) : QString();
}

QString GetEditionText(quint32 productType) {
  const char *text = nullptr;
  // Several codes share one text. Unknown codes, 0 among them, return from the default branch
  // before the blank is added.
  switch (productType) {
  case 1:
  case 28:
    text = rsEdUltimate;
    break;
  case 2:
  case 5:
    text = rsEdHomeBasic;
    break;
  case 3:
  case 26:
    text = rsEdHomePremium;
    break;
  case 4:
  case 27:
    text = rsEdEnterprise;
    break;
  case 6:
  case 16:
    text = rsEdBusiness;
    break;
  case 7:
    text = rsEdStandardServer;
    break;
  case 8:
    text = rsEdDatacenterServer;
    break;
  case 9:
    text = rsEdSmallBusinessServer;
    break;
  case 10:
    text = rsEdEnterpriseServer;
    break;
  case 11:
    text = rsEdStarter;
    break;
  case 12:
    text = rsEdDatacenterServerCore;
    break;
  case 13:
    text = rsEdStandardServerCore;
    break;
  case 14:
    text = rsEdEnterpriseServerCore;
    break;
  case 15:
    text = rsEdEnterpriseServerIa64;
    break;
  case 17:
    text = rsEdWebServer;
    break;
  case 18:
    text = rsEdClusterServer;
    break;
  case 19:
    text = rsEdHomeServer;
    break;
  case 20:
    text = rsEdStorageExpressServer;
    break;
  case 21:
    text = rsEdStorageStandardServer;
    break;
  case 22:
    text = rsEdStorageWorkgroupServer;
    break;
  case 23:
    text = rsEdStorageEnterpriseServer;
    break;
  case 24:
    text = rsEdServerForSmallBusiness;
    break;
  case 25:
    text = rsEdSmallBusinessServerPremium;
    break;
  case 29:
    text = rsEdWebServerCore;
    break;
  case 30:
    text = rsEdMediumBusinessManagement;
    break;
  case 31:
    text = rsEdMediumBusinessSecurity;
    break;
  case 32:
    text = rsEdMediumBusinessMessaging;
    break;
  case 33:
    text = rsEdServerFoundation;
    break;
  case 34:
    text = rsEdHomePremiumServer;
    break;
  case 35:
    text = rsEdServerForSmallBusinessV;
    break;
  case 42:
    text = rsEdHyperV;
    break;
  case 48:
  case 49:
    text = rsEdProfessional;
    break;
  case 103:
    text = rsEdProfessionalWmc;
    break;
  case 0xABCDABCD:
    text = rsEdUnlicensed;
    break;
  default:
    return QString();
  }
  return QLatin1Char(' ') + Tr(text);
}

bool GetProductInfoSafe(quint32, quint32, quint32, quint32, quint32 &productType) {
  // Set even though the call fails, so the caller holds a defined value, for which GetEditionText
  // gives an empty text.
  productType = 0;
  return false;
}

bool IsWindows64() {
  return Is64BitWindows();
}

quint32 AddWow64Flag(quint32 access) {
  return access;
}

bool IsWindowsServer() {
  return false;
}

bool IsScreenReaderActive() {
  return ScreenReaderEnabled();
}

} // namespace kelbrin
