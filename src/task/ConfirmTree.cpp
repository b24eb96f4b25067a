/*
 * Arranges a flat transfer list as a tree of folders and keeps check states and the list's
 * selection flags in step. Build comes first in file modes: it places the folder entries, counts
 * their files and derives the states from the files' selection. Nodes are indexes into one vector
 * in which a parent stands before its children, so backward loops work from the leaves up. A tick
 * goes down through the sub-folders first and then up to the root. In directory mode no nodes
 * exist, and rows, ticks and totals work on the list alone.
 */
#include "task/ConfirmTree.h"

#include <QRegularExpression>

#include <algorithm>

namespace kelbrin {

namespace {

// A folder entry ends the run of files of the folder entry before it.
bool EndsFileRun(TFileType type) {
  return type == ftDir || type == ftEmpty || type == ftRoot;
}

// The converted wildcard is anchored, so a mask with wildcards has to cover the whole text, while
// "abc" becomes "*abc*" and is found anywhere.
QRegularExpression MaskExpression(const QString &mask) {
  const QString m = mask.contains(u'*') || mask.contains(u'?') ? mask : u'*' + mask + u'*';
  return QRegularExpression(QRegularExpression::wildcardToRegularExpression(m),
                            QRegularExpression::CaseInsensitiveOption);
}

} // namespace

TConfirmTree::TConfirmTree(TFileTransferList &list, TConfMode mode, bool emptyDirs)
    : FList(list), FMode(mode), FEmptyDirs(emptyDirs) {}

int TConfirmTree::AddNode(int parent, const QString &name) {
  const int node = int(FNodes.size());
  TConfirmNode n;
  n.Name = name;
  n.Parent = parent;
  FNodes.push_back(std::move(n));
  if (parent >= 0) {
    // The parent is looked up again by index, since the push_back above may have moved the nodes.
    FNodes[size_t(parent)].Children.push_back(node);
    FChildByName.insert({parent, name}, node);
  }
  return node;
}

int TConfirmTree::ChildNamed(int parent, const QString &name) {
  const auto it = FChildByName.constFind({parent, name});
  return it != FChildByName.cend() ? it.value() : AddNode(parent, name);
}

void TConfirmTree::Build() {
  FNodes.clear();
  FChildByName.clear();
  FRootDir.clear();
  const int count = FList.Count();
  FNodeOfEntry.assign(size_t(count), -1);
  int dirs = 0;
  for (int i = 0; i < count; ++i)
    if (IsDirItem(FList.GetFileType(i), FEmptyDirs))
      ++dirs;
  // Decided before the directory mode return, so ShowCounts is up to date in that mode too.
  FShowCounts = dirs <= MaxCountedDirs;
  if (DirMode())
    return;

  QString root;
  int current = -1;
  for (int i = 0; i < count; ++i) {
    const TFileType type = FList.GetFileType(i);
    const TFileTransferInfo &info = FList.GetFileTransferInfo(i);
    if (type == ftRoot) {
      // Only a root entry that comes before every folder names the tree; a later one merely ends
      // the current run of files.
      if (FNodes.empty()) {
        FRootDir = info.FSource;
        root = QString(FRootDir).replace(u'\\', u'/');
        while (root.size() > 1 && root.endsWith(u'/'))
          root.chop(1);
        AddNode(-1, FList.Text(i));
      }
      current = -1;
      continue;
    }
    if (IsDirItem(type, FEmptyDirs)) {
      if (FNodes.empty())
        AddNode(-1, QString());
      QString path = QString(info.FSource).replace(u'\\', u'/');
      while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
      // With root "/home/a", the path "/home/a/b/c" is cut at 7 + 1 characters to "b/c". The slash
      // in the comparison keeps "/home/ab" from passing as a folder below "/home/a". A path
      // outside the root stays whole and is placed under node 0 with all its levels.
      if (!root.isEmpty()) {
        if (path == root)
          path.clear();
        else if (path.startsWith(root + u'/') || root == QStringLiteral("/"))
          path = path.mid(root == QStringLiteral("/") ? 1 : root.size() + 1);
      }
      // An empty path has no parts, so an entry for the root folder itself lands on node 0. Levels
      // the list does not name are created on the way and have no entries.
      int node = 0;
      for (const QString &part : path.split(u'/', Qt::SkipEmptyParts))
        node = ChildNamed(node, part);
      FNodes[size_t(node)].Entries.push_back(i);
      FNodeOfEntry[size_t(i)] = node;
      current = node;
      continue;
    }
    // Reached by folder types that IsDirItem does not accept with the present FEmptyDirs. The
    // files after such an entry must not be counted for the folder before it.
    if (EndsFileRun(type)) {
      current = -1;
      continue;
    }
    FNodeOfEntry[size_t(i)] = current;
    if (current >= 0 && IsFileItem(type))
      ++FNodes[size_t(current)].OwnFiles;
  }
  if (FNodes.empty())
    return;
  SumCounts();
  RecomputeAll();
}

void TConfirmTree::SumCounts() {
  // Iterative post-order: children were added after their parents.
  for (int n = NodeCount() - 1; n >= 0; --n) {
    TConfirmNode &x = FNodes[size_t(n)];
    x.BelowFiles = 0;
    // A child with 2 files of its own and 3 below adds 5; its BelowFiles is already final because
    // its index is higher.
    for (const int c : x.Children)
      x.BelowFiles += FNodes[size_t(c)].OwnFiles + FNodes[size_t(c)].BelowFiles;
  }
}

void TConfirmTree::RecomputeAll() {
  for (int n = NodeCount() - 1; n >= 0; --n) {
    // Both flags stay true for a node without children, so its own files alone decide. The
    // selection of the folder entries is not read but overwritten by SetState. With FEmptyDirs a
    // folder with nothing chosen becomes csSome, which leaves its entry selected.
    bool allChecked = true, allNone = true;
    for (const int c : FNodes[size_t(n)].Children) {
      const int s = FNodes[size_t(c)].State;
      allChecked = allChecked && s == csAll;
      allNone = allNone && s == csNone;
    }
    const int own = DirFileState(n);
    int state = csSome;
    if (allChecked && own == csAll)
      state = csAll;
    else if (allNone && own == csNone && !FEmptyDirs)
      state = csNone;
    SetState(n, state);
  }
}

QString TConfirmTree::NodeText(int node) const {
  const TConfirmNode &n = Node(node);
  if (!FShowCounts)
    return n.Name;
  if (n.Children.empty())
    return n.Name + QStringLiteral(" (%1)").arg(n.OwnFiles);
  // The numbers are filled into the literal before the name is joined to it, so a folder called
  // "%1" keeps its name.
  return n.Name + QStringLiteral(" (%1+%2)").arg(n.OwnFiles).arg(n.BelowFiles);
}

int TConfirmTree::NodeOfEntry(int entry) const {
  if (entry < 0 || entry >= int(FNodeOfEntry.size()))
    return -1;
  return IsDirItem(FList.GetFileType(entry), FEmptyDirs) ? FNodeOfEntry[size_t(entry)] : -1;
}

int TConfirmTree::NodeOfFile(int entry) const {
  if (entry < 0 || entry >= int(FNodeOfEntry.size()))
    return -1;
  return FNodeOfEntry[size_t(entry)];
}

std::vector<int> TConfirmTree::NodesInOrder() const {
  std::vector<int> order;
  if (FNodes.empty())
    return order;
  order.reserve(FNodes.size());
  std::vector<int> stack{0};
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    order.push_back(n);
    const std::vector<int> &children = FNodes[size_t(n)].Children;
    // Pushed in reverse so that the first child is popped first and its whole branch comes before
    // the next child.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back(*it);
  }
  return order;
}

TIndexArray TConfirmTree::Rows(int node) const {
  TIndexArray rows;
  if (node < 0 || node >= NodeCount())
    return rows;
  const int count = FList.Count();
  for (const int e : Node(node).Entries) {
    // Returns at once, so files already collected from an earlier entry of the same folder are
    // dropped as well.
    if (e + 1 < count && FList.GetFileType(e + 1) == ftError)
      return {e + 1};
    for (int i = e + 1; i < count && !EndsFileRun(FList.GetFileType(i)); ++i)
      if (IsFileItem(FList.GetFileType(i)))
        rows.push_back(i);
  }
  return rows;
}

TIndexArray TConfirmTree::DirRows() const {
  TIndexArray rows;
  for (int i = 0; i < FList.Count(); ++i)
    if (IsDirItem(FList.GetFileType(i), FEmptyDirs))
      rows.push_back(i);
  return rows;
}

qint64 TConfirmTree::ShownSize(int entry) const {
  const TFileTransferInfo &info = FList.GetFileTransferInfo(entry);
  return FMode == cmCleanupFiles || FMode == cmCleanUpDirs ? info.FSize : info.USize;
}

void TConfirmTree::SortRows(TIndexArray &rows, int column, bool reverse) const {
  const auto key = [&](int a, int b) -> int {
    const TFileTransferInfo &x = FList.GetFileTransferInfo(a);
    const TFileTransferInfo &y = FList.GetFileTransferInfo(b);
    switch (column) {
    case 1:
      return x.FTimeStamp < y.FTimeStamp ? -1 : x.FTimeStamp > y.FTimeStamp ? 1 : 0;
    case 2: {
      const qint64 sx = ShownSize(a), sy = ShownSize(b);
      return sx < sy ? -1 : sx > sy ? 1 : 0;
    }
    default:
      return QString::compare(FList.Text(a), FList.Text(b), Qt::CaseInsensitive);
    }
  };
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
    const int c = key(a, b);
    // Descending order turns the comparison round instead of reversing the result, which would
    // also reverse rows with equal keys.
    return reverse ? c > 0 : c < 0;
  });
}

void TConfirmTree::SetState(int node, int state) {
  TConfirmNode &n = FNodes[size_t(node)];
  n.State = state;
  // csSome selects the entries too. A folder the list does not name has none, so just its state
  // changes.
  for (const int e : n.Entries)
    FList.SetSelected(e, state != csNone);
}

void TConfirmTree::CountFiles(int node, int &files, int &selected) const {
  files = selected = 0;
  for (const int e : Rows(node)) {
    if (!IsFileItem(FList.GetFileType(e)))
      continue;
    ++files;
    if (FList.GetSelected(e))
      ++selected;
  }
}

int TConfirmTree::DirFileState(int node) const {
  int files = 0, selected = 0;
  CountFiles(node, files, selected);
  // The order of the tests matters: 0 of 0 files gives csAll, 0 of 3 csNone and 2 of 3 csSome.
  return selected == files ? csAll : selected == 0 ? csNone : csSome;
}

void TConfirmTree::SelectOwnFiles(int node, bool value) {
  for (const int e : Rows(node))
    if (IsFileItem(FList.GetFileType(e)))
      FList.SetSelected(e, value);
}

void TConfirmTree::SelectBelow(int node, bool value) {
  // Starts from the children, so the caller has to set the node itself. The order of the visits is
  // free, as no state here is derived from another.
  std::vector<int> stack(Node(node).Children);
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    SelectOwnFiles(n, value);
    SetState(n, value ? csAll : csNone);
    for (const int c : FNodes[size_t(n)].Children)
      stack.push_back(c);
  }
}

bool TConfirmTree::ToggleNode(int node) {
  if (node < 0 || node >= NodeCount())
    return false;
  if (!FShowCounts && !Node(node).Children.empty())
    return false;
  // A partly chosen folder is ticked fully first; the next toggle clears it.
  SetNodeSelected(node, Node(node).State != csAll);
  return true;
}

void TConfirmTree::SetNodeSelected(int node, bool value) {
  SelectOwnFiles(node, value);
  SelectBelow(node, value);
  // Must come before the call below, which reads this node's State to work out the parent's.
  SetState(node, value ? csAll : csNone);
  UpdateParentState(Node(node).Parent);
}

bool TConfirmTree::ToggleRow(int node, int entry) {
  if (entry < 0 || entry >= FList.Count() || FList.GetFileType(entry) == ftError)
    return false;
  // Flipped before CountFiles runs, so the counts include the new value.
  FList.SetSelected(entry, !FList.GetSelected(entry));
  if (DirMode() || node < 0 || node >= NodeCount())
    return true;
  int files = 0, selected = 0;
  CountFiles(node, files, selected);
  int state = selected == files && selected > 0 ? csAll
              : selected > 0                    ? csSome
              : FEmptyDirs                      ? csSome
                                                : csNone;
  if (state == csNone && !Node(node).Children.empty())
    state = csSome;
  SetState(node, state);
  UpdateParentState(Node(node).Parent);
  return true;
}

void TConfirmTree::UpdateParentState(int node) {
  while (node >= 0) {
    bool allChecked = true, allNone = true;
    for (const int c : Node(node).Children) {
      const int s = Node(c).State;
      if (s != csAll)
        allChecked = false;
      if (s != csNone)
        allNone = false;
    }
    int state = csSome;
    // Children that differ already make the parent csSome, which saves walking its rows. The loop
    // goes on to the root even where a state stays the same.
    if (allChecked || allNone) {
      const int own = DirFileState(node);
      if (allChecked && own == csAll)
        state = csAll;
      else if (allNone && own == csNone && !FEmptyDirs)
        state = csNone;
    }
    SetState(node, state);
    node = Node(node).Parent;
  }
}

void TConfirmTree::SelectAll(bool value) {
  for (int i = 0; i < FList.Count(); ++i) {
    const TFileType type = FList.GetFileType(i);
    if (IsDirItem(type, FEmptyDirs) || (!DirMode() && IsFileItem(type)))
      FList.SetSelected(i, value);
  }
  // States are written directly because the loop above has already set the entries. Unticking
  // gives csNone here even with FEmptyDirs.
  for (int n = 0; n < NodeCount(); ++n)
    FNodes[size_t(n)].State = value ? csAll : csNone;
}

int TConfirmTree::SelectedCount() const {
  int count = 0;
  for (int i = 0; i < FList.Count(); ++i) {
    const TFileType type = FList.GetFileType(i);
    // Each mode counts one kind of entry, so in file modes selected folder entries do not add to
    // the number.
    if ((DirMode() ? IsDirItem(type, FEmptyDirs) : IsFileItem(type)) && FList.GetSelected(i))
      ++count;
  }
  return count;
}

qint64 TConfirmTree::SelectedSize() const {
  if (DirMode())
    return 0;
  qint64 sum = 0;
  for (int i = 0; i < FList.Count(); ++i)
    if (IsFileItem(FList.GetFileType(i)) && FList.GetSelected(i))
      sum += ShownSize(i);
  return sum;
}

bool TConfirmTree::MatchesMask(const QString &text, const QString &mask) {
  return MaskExpression(mask).match(text).hasMatch();
}

int TConfirmTree::FindFile(const QString &mask, int start) const {
  const QRegularExpression re = MaskExpression(mask);
  // The search includes start itself; to go on after a hit, pass the returned index plus one.
  for (int i = std::max(0, start); i < FList.Count(); ++i)
    if (IsFileItem(FList.GetFileType(i)) && re.match(FList.Text(i)).hasMatch())
      return i;
  return -1;
}

int TConfirmTree::FindDir(const QString &mask, int start) const {
  const QRegularExpression re = MaskExpression(mask);
  const std::vector<int> order = NodesInOrder();
  // Here start is a position in the displayed order, not a node index. The text compared includes
  // the counts: "Docs" finds "Docs (2)", but "Do?s" does not, because it would have to cover the "
  // (2)" as well.
  for (int p = std::max(0, start); p < int(order.size()); ++p)
    if (re.match(NodeText(order[size_t(p)])).hasMatch())
      return p;
  return -1;
}

} // namespace kelbrin
