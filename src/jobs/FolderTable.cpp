/*
 * Keeps a tree of folders as a growing vector of entries, with a hash from parent and name to the
 * index, so one component is found or added without building a path. A parent exists before its
 * children, so each walk up through Parent ends at entry 0. Text is put together only in Build,
 * which also counts the characters.
 */
#include "jobs/FolderTable.h"

namespace kelbrin {

std::atomic<quint64> TFolderTable::FPathChars{0};

TFolderTable::TFolderTable(const QString &top) {
  FEntries.push_back({-1, 0, top});
}

int TFolderTable::Intern(int parent, const QString &name) {
  const std::pair<int, QString> key(parent, name);
  if (const auto known = FChildren.constFind(key); known != FChildren.cend())
    return *known;
  const int added = int(FEntries.size());
  FChildren.insert(key, added);
  FEntries.push_back({parent, FEntries[size_t(parent)].Depth + 1, name});
  return added;
}

int TFolderTable::Find(int parent, const QString &name) const {
  return FChildren.value({parent, name}, -1);
}

int TFolderTable::InternPath(int from, const QString &rel) {
  int at = from;
  // Empty components are skipped: "a//b/" gives the same entry as "a/b".
  for (qsizetype start = 0; start < rel.size();) {
    qsizetype end = rel.indexOf(u'/', start);
    if (end < 0)
      end = rel.size();
    if (end > start)
      at = Intern(at, rel.mid(start, end - start));
    start = end + 1;
  }
  return at;
}

int TFolderTable::FindPath(int from, const QString &rel) const {
  int at = from;
  // Stops at the first missing level, so -1 is never used as a parent.
  for (qsizetype start = 0; at >= 0 && start < rel.size();) {
    qsizetype end = rel.indexOf(u'/', start);
    if (end < 0)
      end = rel.size();
    if (end > start)
      at = Find(at, rel.mid(start, end - start));
    start = end + 1;
  }
  return at;
}

bool TFolderTable::IsWithin(int i, int inner) const {
  // Climbs from i only to the depth of inner: from depth 5 to an inner at depth 2 takes three
  // steps, then one comparison decides.
  while (i >= 0 && Depth(i) > Depth(inner))
    i = Parent(i);
  return i == inner;
}

QString TFolderTable::Build(int i, bool withTop) const {
  qsizetype size = 0;
  // Counts one '/' per name. For "a/b" that is 4: with the top "/x" the path "/x/a/b" takes 4 + 2
  // = 6, with an empty top one '/' falls away and 3 remain.
  for (int at = i; at > 0; at = Parent(at))
    size += Name(at).size() + 1;
  const QString &top = withTop ? Name(Top) : QString();
  if (top.isEmpty() && size > 0)
    --size; // no '/' before the first name
  else
    size += top.size();
  // Filled from its end, each name once.
  QString path(size, Qt::Uninitialized);
  QChar *end = path.data() + size;
  for (int at = i; at > 0; at = Parent(at)) {
    const QString &name = Name(at);
    end -= name.size();
    std::copy(name.cbegin(), name.cend(), end);
    if (end != path.data())
      *--end = u'/';
  }
  std::copy(top.cbegin(), top.cend(), path.data());
  FPathChars.fetch_add(quint64(size), std::memory_order_relaxed);
  return path;
}

QString TFolderTable::Path(int i) const {
  return Build(i, true);
}

QString TFolderTable::PathBelowTop(int i) const {
  return Build(i, false);
}

QString TFolderTable::Join(int i, const QString &name) const {
  QString path = Path(i);
  if (!path.isEmpty() && !name.isEmpty())
    path += u'/';
  return path + name;
}

} // namespace kelbrin
