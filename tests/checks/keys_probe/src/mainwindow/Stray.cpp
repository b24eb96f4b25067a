#include "task/TaskFileKeys.h"
// A window that reads a task file by hand: two offences and the table's
// include; the key in this comment, ReadString(g, "LogFile"), does not count.
QString Read(const QString &file) {
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
  (void)ini.ReadInteger(u"Global"_s, u"DirCount"_s, 0);
  return ReadIniString(file, QStringLiteral("Global"), QStringLiteral("Destination"), QString());
}
