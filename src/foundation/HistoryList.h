#pragma once
// THistoryList: a list of recently used strings, newest first, at most MaxLen
// entries, stored as the keys History0, History1, ... of one section of a
// settings file. Entries are compared without regard to case. Each entry may
// carry a value of the caller's (AddStringObject).
//
// Menus and combo boxes that show the list are bound to it by the window code:
// it sets OnChange, which is called after every change made through AddString,
// AddStringObject, RemString and ClearAll, and builds its items with
// HistoryMenuCaption. Loading, AssignList and MaxLen do not call OnChange, as
// the bindings refresh themselves after those.
//
// Not thread-safe; one list belongs to one thread (the window thread).

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

namespace kelbrin {

class TMemIniFile;

class THistoryList {
public:
  static constexpr int DefaultMaxLen = 15;
  static constexpr int MaxMaxLen = 100;

  THistoryList() = default;

  int Count() const { return int(FEntries.size()); }
  bool IsEmpty() const { return FEntries.empty(); }
  // Entry i (0 = newest); empty for an index out of range.
  QString Strings(int i) const;
  QVariant Objects(int i) const;
  QStringList ToStringList() const;
  // Index of the entry equal to s without regard to case, -1 when none.
  int IndexOf(const QString &s) const;

  // An empty s is ignored. Otherwise s becomes entry 0; an equal entry is
  // removed first (so the new spelling is kept), and the oldest entry is dropped
  // when the list would grow beyond MaxLen.
  void AddString(const QString &s);
  void AddStringObject(const QString &s, const QVariant &object);
  // Removes the entry equal to s, if any.
  void RemString(const QString &s);
  void ClearAll();
  // Empties the list and takes the first MaxLen strings of list in order,
  // duplicates included.
  void AssignList(const QStringList &list);

  int MaxLen() const { return FMaxLen; }
  // Accepted for 1 to 100 only; entries beyond n are dropped from the end.
  void SetMaxLen(int n);

  // With erase the section is erased first; entry i is written as "History" + i,
  // an entry that is exactly one blank as "?" (a value of one blank would not
  // survive the file), an entry made only of "?" with one "?" more.
  void SaveToIni(TMemIniFile &ini, const QString &section, bool erase) const;
  // The same on the file fileName, written back at once. False (file unchanged)
  // when it cannot be read or written; errorText gets the reason.
  [[nodiscard]] bool SaveToIni(const QString &fileName, const QString &section, bool erase,
                               QString *errorText = nullptr) const;
  // Empties the list and reads "History" + 0 .. "History" + (MaxLen - 1) in
  // order: "?" becomes one blank, a value of two or more "?" loses one,
  // empty or missing values are skipped, duplicates are kept.
  void LoadFromIni(const TMemIniFile &ini, const QString &section);
  // The same on the file fileName; a missing or unreadable file gives an empty list.
  void LoadFromIni(const QString &fileName, const QString &section);

  void SetOnChange(std::function<void()> handler) { FOnChange = std::move(handler); }

private:
  struct TEntry {
    QString Text;
    QVariant Object;
  };
  void Changed() const;

  std::vector<TEntry> FEntries;
  int FMaxLen = DefaultMaxLen;
  std::function<void()> FOnChange;
};

// The menu caption of history entry index (from 0): the number index + 1 in
// upper-case hexadecimal (one digit for the first 15 entries, two from the 16th
// on), a blank and the entry; unless showHotKeys, every "&" of the entry is
// doubled so that it shows as itself.
QString HistoryMenuCaption(int index, const QString &entry, bool showHotKeys);
// The entry index of a caption made by HistoryMenuCaption (the text before the
// first blank, its first "&" removed, read as hexadecimal, minus 1); -1 when it
// holds no positive number.
int HistoryMenuIndex(const QString &caption);

} // namespace kelbrin
