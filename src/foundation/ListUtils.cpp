/*
 * Keeps lists of recently used values in memory and moves them to and from a section of a settings
 * file. ReadHistoryList and WriteHistoryList do the work on an open settings object; the file
 * variants open one around them and turn its exceptions into an unchanged list or a false result.
 * The variants without a count use DefaultHistoryCount. AddToHistory and DeleteListString change
 * the list in memory only, so a caller has to write it afterwards to keep the change.
 */
#include "foundation/ListUtils.h"

#include "foundation/IniFileUtils.h"

namespace kelbrin {

namespace {

// Reading and writing both take the prefix from here, so an empty one leads to the same keys in
// both directions.
QString KeyPrefix(const QString &prefix) {
  return prefix.isEmpty() ? QStringLiteral("History") : prefix;
}

} // namespace

// Defines what counts as equal for the whole unit: reading, adding and deleting all compare
// through it.
int IndexOfText(const QStringList &strings, const QString &s) {
  for (qsizetype i = 0; i < strings.size(); ++i)
    if (strings.at(i).compare(s, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

void ReadHistoryList(const TMemIniFile &ini, const QString &section, const QString &prefix,
                     QStringList &strings, int count, bool quotes) {
  if (!ini.SectionExists(section))
    return;
  strings.clear();
  const QString keyPrefix = KeyPrefix(prefix);
  // Asks for all count keys instead of stopping at the first gap: with History0 and History2
  // present, the list gets two entries, and the second moves up to index 1.
  for (int i = 0; i < count; ++i) {
    QString value = ini.ReadString(section, keyPrefix + QString::number(i), QString());
    if (value.isEmpty())
      continue;
    if (quotes)
      value.replace(u'#', u'"');
    // Checked after the quotes are restored, so the comparison sees the final text. Of two equal
    // entries the one with the lower index, the newer, stays.
    if (IndexOfText(strings, value) < 0)
      strings.append(value);
  }
}

void ReadHistory(const TMemIniFile &ini, const QString &section, const QString &prefix,
                 QStringList &strings, bool quotes) {
  ReadHistoryList(ini, section, prefix, strings, DefaultHistoryCount, quotes);
}

void ReadHistoryFile(const QString &fileName, const QString &section, const QString &prefix,
                     QStringList &strings, int count, bool quotes) {
  try {
    // Opening comes before anything touches the list, so a failure here leaves it complete.
    const TMemIniFile ini(fileName);
    ReadHistoryList(ini, section, prefix, strings, count, quotes);
  } catch (const EIniOpenError &) {
    // An unreadable file has no sections: the strings stay as they are.
  }
}

void ReadHistoryFileDefault(const QString &fileName, const QString &section, const QString &prefix,
                            QStringList &strings, bool quotes) {
  ReadHistoryFile(fileName, section, prefix, strings, DefaultHistoryCount, quotes);
}

void WriteHistoryList(TMemIniFile &ini, const QString &section, const QString &prefix, bool erase,
                      const QStringList &strings, int count, bool quotes) {
  // This empties the whole section, including lists kept there under another prefix. Without it,
  // keys with an index of n or more stay as they are.
  if (erase)
    ini.EraseSection(section);
  const QString keyPrefix = KeyPrefix(prefix);
  const qsizetype n = std::min<qsizetype>(count, strings.size());
  for (qsizetype i = 0; i < n; ++i) {
    QString value = strings.at(i);
    if (quotes)
      value.replace(u'"', u'#');
    ini.WriteString(section, keyPrefix + QString::number(i), value);
  }
}

void WriteHistory(TMemIniFile &ini, const QString &section, const QString &prefix, bool erase,
                  const QStringList &strings, bool quotes) {
  WriteHistoryList(ini, section, prefix, erase, strings, DefaultHistoryCount, quotes);
}

bool WriteHistoryFile(const QString &fileName, const QString &section, const QString &prefix,
                      bool erase, const QStringList &strings, int count, bool quotes,
                      QString *errorText) {
  try {
    TMemIniFile ini(fileName);
    WriteHistoryList(ini, section, prefix, erase, strings, count, quotes);
    // The changes above exist in memory only until this call writes the file.
    ini.UpdateFile();
    return true;
  } catch (const EKlError &e) {
    if (errorText != nullptr)
      *errorText = e.Message();
    return false;
  }
}

bool WriteHistoryFileDefault(const QString &fileName, const QString &section, const QString &prefix,
                             bool erase, const QStringList &strings, bool quotes,
                             QString *errorText) {
  return WriteHistoryFile(fileName, section, prefix, erase, strings, DefaultHistoryCount, quotes,
                          errorText);
}

void AddToHistory(QStringList &strings, const QString &s, int maxCount) {
  if (s.isEmpty())
    return;
  const int index = IndexOfText(strings, s);
  if (index >= 0) {
    // Moving keeps the length, so no entry is dropped here. With a, b, c in the list, adding "C"
    // gives C, a, b.
    strings.move(index, 0);
    strings[0] = s;
    return;
  }
  // At least one place is kept, so the new string always fits. The loop also shortens a list that
  // is already too long: with maxCount 3, adding d to a, b, c, e drops e and c and gives d, a, b.
  const int limit = std::max(maxCount, 1);
  while (strings.size() >= limit)
    strings.removeLast();
  strings.prepend(s);
}

void AddToHistoryDefault(QStringList &strings, const QString &s) {
  AddToHistory(strings, s, DefaultHistoryCount);
}

// Removes the first match only; that is enough for lists built by the functions above, which add
// no equal strings.
void DeleteListString(QStringList &strings, const QString &s) {
  if (s.isEmpty())
    return;
  const int index = IndexOfText(strings, s);
  if (index >= 0)
    strings.removeAt(index);
}

} // namespace kelbrin
