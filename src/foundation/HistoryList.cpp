/*
 * Keeps a bounded list of strings with the newest in front and moves it to and from a settings
 * section. Additions and removals end in Changed, which runs the handler; loading, assigning and
 * changing the length bypass it. Text passes through StoredForm on the way out and EntryOfStored
 * on the way in, so a change to one needs the matching change to the other. The last two functions
 * build a numbered menu caption and recover the entry index from it.
 */
#include "foundation/HistoryList.h"

#include "foundation/IniFileUtils.h"

namespace kelbrin {

namespace {

const QString KeyPrefix = QStringLiteral("History");

// One blank would not survive the settings file, so it is stored as "?"; a
// value made only of "?" gets one "?" more, so that "?" itself reads back as
// "?" (and an older file's "?" still reads as the blank it stood for).
bool OnlyQuestionMarks(const QString &s) {
  return !s.isEmpty() && s.count(u'?') == s.size();
}

QString StoredForm(const QString &entry) {
  if (entry == QStringLiteral(" "))
    return QStringLiteral("?");
  return OnlyQuestionMarks(entry) ? entry + u'?' : entry;
}

QString EntryOfStored(const QString &value) {
  if (!OnlyQuestionMarks(value))
    return value;
  return value.size() == 1 ? QStringLiteral(" ") : value.chopped(1);
}

} // namespace

QString THistoryList::Strings(int i) const {
  return i >= 0 && i < Count() ? FEntries[size_t(i)].Text : QString();
}

QVariant THistoryList::Objects(int i) const {
  return i >= 0 && i < Count() ? FEntries[size_t(i)].Object : QVariant();
}

QStringList THistoryList::ToStringList() const {
  QStringList list;
  list.reserve(Count());
  for (const TEntry &entry : FEntries)
    list.append(entry.Text);
  return list;
}

int THistoryList::IndexOf(const QString &s) const {
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Text.compare(s, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

void THistoryList::AddString(const QString &s) {
  AddStringObject(s, QVariant());
}

void THistoryList::AddStringObject(const QString &s, const QVariant &object) {
  if (s.isEmpty())
    return;
  const int index = IndexOf(s);
  if (index >= 0)
    FEntries.erase(FEntries.begin() + index);
  // FMaxLen is at least 1, so the trim below cannot drop this new entry.
  FEntries.insert(FEntries.begin(), TEntry{s, object});
  if (Count() > FMaxLen)
    FEntries.resize(size_t(FMaxLen));
  Changed();
}

void THistoryList::RemString(const QString &s) {
  const int index = IndexOf(s);
  if (index >= 0)
    FEntries.erase(FEntries.begin() + index);
  // The handler runs even when no entry was equal to s.
  Changed();
}

void THistoryList::ClearAll() {
  FEntries.clear();
  Changed();
}

void THistoryList::AssignList(const QStringList &list) {
  FEntries.clear();
  for (const QString &s : list) {
    if (Count() >= FMaxLen)
      break;
    // Appending keeps the order of list; AddString would reverse it and merge equal entries.
    FEntries.push_back(TEntry{s, QVariant()});
  }
}

void THistoryList::SetMaxLen(int n) {
  if (n < 1 || n > MaxMaxLen)
    return;
  FMaxLen = n;
  if (Count() > n)
    FEntries.resize(size_t(n));
}

void THistoryList::SaveToIni(TMemIniFile &ini, const QString &section, bool erase) const {
  // Without erase, old keys with higher numbers stay: saving 3 entries over 5 leaves History3 and
  // History4, which a later load can read back.
  if (erase)
    ini.EraseSection(section);
  for (int i = 0; i < Count(); ++i) {
    const QString &text = FEntries[size_t(i)].Text;
    ini.WriteString(section, KeyPrefix + QString::number(i), StoredForm(text));
  }
}

bool THistoryList::SaveToIni(const QString &fileName, const QString &section, bool erase,
                             QString *errorText) const {
  try {
    TMemIniFile ini(fileName);
    SaveToIni(ini, section, erase);
    ini.UpdateFile();
    return true;
  } catch (const EKlError &e) {
    if (errorText != nullptr)
      *errorText = e.Message();
    return false;
  }
}

void THistoryList::LoadFromIni(const TMemIniFile &ini, const QString &section) {
  FEntries.clear();
  // The limit applies to key numbers, so a larger MaxLen must be set before loading. Gaps close
  // up: History0 and History2 alone become entries 0 and 1.
  for (int i = 0; i < FMaxLen; ++i) {
    const QString value = ini.ReadString(section, KeyPrefix + QString::number(i), QString());
    if (value.isEmpty())
      continue;
    FEntries.push_back(TEntry{EntryOfStored(value), QVariant()});
  }
}

void THistoryList::LoadFromIni(const QString &fileName, const QString &section) {
  try {
    const TMemIniFile ini(fileName);
    LoadFromIni(ini, section);
  } catch (const EIniOpenError &) {
    // The constructor can throw before the other overload has emptied the list.
    FEntries.clear();
  }
}

void THistoryList::Changed() const {
  if (FOnChange)
    FOnChange();
}

QString HistoryMenuCaption(int index, const QString &entry, bool showHotKeys) {
  QString text = entry;
  if (!showHotKeys)
    text.replace(QStringLiteral("&"), QStringLiteral("&&"));
  // Index 9 gives "A" and index 15 gives "10".
  return QString::number(index + 1, 16).toUpper() + u' ' + text;
}

int HistoryMenuIndex(const QString &caption) {
  QString number = caption.section(u' ', 0, 0);
  // An "&" that marks the number as a hot key is ignored, so "&A name" gives 9.
  const qsizetype amp = number.indexOf(u'&');
  if (amp >= 0)
    number.remove(amp, 1);
  bool ok = false;
  const int n = number.toInt(&ok, 16);
  return ok && n > 0 ? n - 1 : -1;
}

} // namespace kelbrin
