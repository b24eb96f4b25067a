#pragma once
// Names and text forms shared by the reader and the writer of task files.
// Internal to the task library.

#include "foundation/BuConsts.h"
#include "foundation/ProgramContext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kelbrin::taskfile {

inline const QString Global = QStringLiteral("Global");
inline const QString FtpSection = QStringLiteral("Ftp");
inline const QString MailSection = QStringLiteral("Mail");
inline const QString UserSection = QStringLiteral("User");
inline const QString DirFilterSection = QStringLiteral("DirFilter");
inline const QString ProductName = QStringLiteral("Kelbrin Backup");

// "Dir" + the number with at least three digits.
QString DirSection(int n);
// word + the number with at least three digits ("Mask000", "SubDir012").
QString Numbered(const char *word, int n);
const TKlSettings &Prefs();
// Items of a comma text (quoted items may hold commas); empty items dropped.
QStringList CommaTextToList(const QString &text);
// Items joined by commas; an item holding a blank, comma or quote is quoted.
QString ListToCommaText(const QStringList &list);
// A password as the task file stores it (empty for an empty password).
QByteArray Encipher(const QByteArray &plain);

} // namespace kelbrin::taskfile
