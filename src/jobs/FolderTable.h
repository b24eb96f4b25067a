#pragma once
// TFolderTable: the folders a job met, each held once by its parent and its
// own name, so that what names a folder (a restore's items, a walk's
// folders, a synchronisation's files) costs the same at any depth: an
// index. A path is built only where someone reads it (a log line, a window,
// an error), in time linear in its length.
//
// Entry 0 is the top the table starts from (its name may be a path of its
// own, or empty); every other entry lies below it. Entries are never
// removed, and an index stays valid for the table's life. One thread at a
// time.

#include <QHash>
#include <QString>

#include <atomic>
#include <utility>
#include <vector>

namespace kelbrin {

class TFolderTable {
public:
  static constexpr int Top = 0;

  explicit TFolderTable(const QString &top = QString());

  // The entry of name (one path component) below parent, added when it is
  // not there yet.
  int Intern(int parent, const QString &name);
  // The entry name below parent; -1 when there is none.
  int Find(int parent, const QString &name) const;
  // The entry of rel ('/'-separated components) below from, each level
  // added as needed; from itself for an empty rel.
  int InternPath(int from, const QString &rel);
  // The same without adding: -1 when a level is missing.
  int FindPath(int from, const QString &rel) const;

  int Parent(int i) const { return FEntries[size_t(i)].Parent; }
  int Depth(int i) const { return FEntries[size_t(i)].Depth; }
  const QString &Name(int i) const { return FEntries[size_t(i)].Name; }
  int Size() const { return int(FEntries.size()); }
  // Whether i is inner or lies below it.
  bool IsWithin(int i, int inner) const;

  // The path of i: the top's name and the names below it joined by '/'.
  QString Path(int i) const;
  // The path of i below the top (without the top's name).
  QString PathBelowTop(int i) const;
  // The path of name in folder i.
  QString Join(int i, const QString &name) const;

  // Characters of paths built by all tables so far (tests count the work).
  static quint64 PathCharsBuilt() { return FPathChars.load(std::memory_order_relaxed); }

private:
  QString Build(int i, bool withTop) const;
  struct TEntry {
    int Parent = -1;
    int Depth = 0;
    QString Name;
  };
  std::vector<TEntry> FEntries;
  QHash<std::pair<int, QString>, int> FChildren;
  static std::atomic<quint64> FPathChars;
};

} // namespace kelbrin
