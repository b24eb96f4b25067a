#pragma once
// Mail report settings of a task or job (TMailData) and their section "Mail"
// of task and job files. Whether a report is mailed at all (TMailMode) is kept
// by the task itself.

#include "foundation/IniFileUtils.h"

#include <QByteArray>
#include <QString>

namespace kelbrin {

enum TMailMode : int { mmNone, mmAlways, mmError };
enum TZipMode : int { zmNo, zmYes, zmEncrypt };
enum TSecTransfer : int { stNone, stExplicit, stExplicitRequire, stImplicit };

struct TMailData {
  QString SMTP;
  QString Username;
  QString Password; // plain in memory only
  QString Sender;   // a display name (no "@") or an address
  QString ReplyTo;
  QString Recipients; // addresses joined by ","; prefix "#" errors only, "*" none
  QString Subject;
  QString Attachments; // comma text of file paths
  QByteArray CryptKey; // password of the zipped log; plain in memory only
  int Port = 25;
  TSecTransfer SecureMode = stNone;
  TMailMode LogMode = mmNone;
  TZipMode ZipMode = zmNo;
  bool operator==(const TMailData &) const = default;
};

// The most attachment keys ("Attachment0" to "Attachment9").
inline constexpr int MaxMailAttachments = 10;

void InitMailData(TMailData &data);
// Reads the section; the old key "SendLog" gives mmAlways when "AttachLog" is
// off; an encrypted zip mode without a key falls back to a plain zip.
void ReadMailData(const TMemIniFile &ini, const QString &section, TMailData &data);
// Erases the section and writes every key; "SendLog" is not written.
void WriteMailData(TMemIniFile &ini, const QString &section, const TMailData &data);
// 1 "STARTTLS", 2 "TLS", 3 "SSL", else "No".
QString GetSecureModeName(int mode);

} // namespace kelbrin
