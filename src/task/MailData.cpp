/*
 * Moves mail settings between a TMailData and one section of a task or job file, with reader and
 * writer using the same key names. The two passwords are encrypted with SettingsKey on the way out
 * and decrypted on the way in. Attachments are numbered keys in the file but a single comma text
 * in memory. The reader also replaces unusable mode numbers with defaults.
 */
#include "task/MailData.h"

#include "copyengine/Crypt.h"
#include "foundation/BuConsts.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"

namespace kelbrin {

namespace {
// Relies on enums that run from 0 to last without gaps. With last stImplicit (3), a stored 3 is
// accepted, while 4 or -1 gives the fallback.
template <typename E> E ToEnum(int value, E last, E fallback) {
  return value >= 0 && value <= static_cast<int>(last) ? static_cast<E>(value) : fallback;
}
} // namespace

void InitMailData(TMailData &data) {
  data = TMailData();
}

void ReadMailData(const TMemIniFile &ini, const QString &s, TMailData &d) {
  d.SMTP = ini.ReadString(s, QStringLiteral("SMTP"), QString());
  d.Port = ini.ReadInteger(s, QStringLiteral("Port"), 25);
  d.Username = ini.ReadString(s, QStringLiteral("Username"), QString());
  d.Password = QString::fromUtf8(DecryptPassword(
      SettingsKey(), ini.ReadString(s, QStringLiteral("Password"), QString()).toLatin1(), true));
  d.Sender = ini.ReadString(s, QStringLiteral("Sender"), QString());
  d.ReplyTo = ini.ReadString(s, QStringLiteral("ReplyTo"), QString());
  d.Recipients = ini.ReadString(s, QStringLiteral("Recipients"), QString());
  d.Subject = ini.ReadString(s, QStringLiteral("Subject"), QString());
  d.SecureMode = ToEnum(ini.ReadInteger(s, QStringLiteral("UseTLS"), 0), stImplicit, stNone);
  d.LogMode = ToEnum(ini.ReadInteger(s, QStringLiteral("AttachLog"), 0), mmError, mmNone);
  // Must follow the reading of "AttachLog": the old switch counts only while LogMode is still
  // mmNone, so a stored mmError is not widened to mmAlways.
  if (ini.ReadBool(s, QStringLiteral("SendLog"), false) && d.LogMode == mmNone)
    d.LogMode = mmAlways;
  d.ZipMode = ToEnum(ini.ReadInteger(s, QStringLiteral("AsZip"), 0), zmEncrypt, zmNo);
  d.CryptKey = DecryptPassword(
      SettingsKey(), ini.ReadString(s, QStringLiteral("Encrypt"), QString()).toLatin1(), true);
  // Needs both ZipMode and CryptKey, so it comes after the two reads.
  if (d.CryptKey.isEmpty() && d.ZipMode == zmEncrypt)
    d.ZipMode = zmYes;
  // Each key holds one path as it stands; the comma text quotes a path that
  // holds a comma, blank or quote so that it reads back whole.
  QStringList items;
  // Numbers without a value are passed over: "Attachment0" and "Attachment2" alone give a list of
  // two.
  for (int i = 0; i < MaxMailAttachments; ++i) {
    const QString value =
        ini.ReadString(s, QStringLiteral("Attachment") + QString::number(i), QString());
    if (!value.isEmpty())
      items << QuoteIfContains(value, {u' ', u',', u'"'});
  }
  d.Attachments = items.join(u',');
}

void WriteMailData(TMemIniFile &ini, const QString &s, const TMailData &d) {
  // Clears numbered keys left from a longer list; otherwise, after going from three attachments to
  // one, "Attachment1" and "Attachment2" would be read back.
  ini.EraseSection(s);
  ini.WriteString(s, QStringLiteral("SMTP"), d.SMTP);
  ini.WriteInteger(s, QStringLiteral("Port"), d.Port);
  ini.WriteString(s, QStringLiteral("Username"), d.Username);
  // The password is turned into UTF-8 bytes before encryption, matching fromUtf8 in ReadMailData;
  // CryptKey below is already bytes and needs no such step.
  ini.WriteString(
      s, QStringLiteral("Password"),
      QString::fromLatin1(EncryptPassword(SettingsKey(), d.Password.toUtf8(), 64, true)));
  ini.WriteString(s, QStringLiteral("Sender"), d.Sender);
  ini.WriteString(s, QStringLiteral("ReplyTo"), d.ReplyTo);
  ini.WriteString(s, QStringLiteral("Recipients"), d.Recipients);
  ini.WriteString(s, QStringLiteral("Subject"), d.Subject);
  ini.WriteInteger(s, QStringLiteral("UseTLS"), d.SecureMode);
  ini.WriteInteger(s, QStringLiteral("AttachLog"), d.LogMode);
  ini.DeleteKey(s, QStringLiteral("SendLog"));
  ini.WriteInteger(s, QStringLiteral("AsZip"), d.ZipMode);
  ini.WriteString(s, QStringLiteral("Encrypt"),
                  QString::fromLatin1(EncryptPassword(SettingsKey(), d.CryptKey, 64, true)));
  // Works on a copy because ReadNextQuotedItem takes each item off the front, which is also what
  // ends the loop.
  QString rest = d.Attachments;
  int n = 0;
  while (!rest.isEmpty()) {
    const QString item = ReadNextQuotedItem(rest, u',', u'"');
    // The number advances only for a non-empty item, so the written keys have no gaps.
    if (!item.isEmpty())
      ini.WriteString(s, QStringLiteral("Attachment") + QString::number(n++), item);
  }
}

// The numbers are those of TSecTransfer: stExplicit 1, stExplicitRequire 2, stImplicit 3. Only the
// "No" text is translated.
QString GetSecureModeName(int mode) {
  switch (mode) {
  case 1:
    return QStringLiteral("STARTTLS");
  case 2:
    return QStringLiteral("TLS");
  case 3:
    return QStringLiteral("SSL");
  default:
    return _("No");
  }
}

} // namespace kelbrin
