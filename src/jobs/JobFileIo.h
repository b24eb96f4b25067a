#pragma once
// Small pieces shared by the readers and writers of the tool job files
// (verify ".vfj", clean-up ".cuj"): passwords stored enciphered under the
// settings key, dates in the user's short date format, and the "Unicode"
// section that names the writing program.

#include <QByteArray>
#include <QDate>
#include <QString>

namespace kelbrin {

class TMemIniFile;

// The password of a key, deciphered; empty when the key is missing or empty.
QByteArray ReadJobSecret(const TMemIniFile &ini, const QString &section, const QString &key);
// The stored (enciphered) form of a password; empty for an empty password.
QString JobSecretText(const QByteArray &password);
// A date in the short date format of the user's locale (or ISO); text that
// is no date reads as today.
QDate ReadJobDate(const QString &text);
QString JobDateText(const QDate &date);
// "Program" and "Version" in section "Unicode"; section "Global" removed.
void WriteJobHeader(TMemIniFile &ini);
// Overwrites and clears a password held in memory.
void WipeSecret(QByteArray &bytes);

} // namespace kelbrin
