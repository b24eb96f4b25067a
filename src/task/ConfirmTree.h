#pragma once
// What the file confirmation window shows of a file transfer list
// (KlFileList.h), without any window: the folder tree with its file counts
// and check states, the rows of a folder (or, for whole-folder clean-ups,
// the flat list of folders), ticking and unticking with the rules that keep
// folders, files and the entries' selection in step, sorting, searching and
// the selection totals. The window draws what this holds; tests check the
// rules here.
//
// Tree. Folders are placed by their path relative to the root entry's
// folder ("/" or "\" separate levels); a folder the list does not name gets
// a node without entry. Folder names compare with case, as the file system
// tells them apart. Building is linear in the list (hash look-ups, no
// search from the root per folder), so lists of 100,000 files build at once.
//
// Check states: 0 nothing chosen, 1 all chosen, 2 some chosen. A folder's
// state follows its own files and its sub-folders; a folder without files
// of its own counts its own part as fully chosen. Every change of a state
// sets the selection of the folder's entries (chosen for 1 and 2). Built
// trees start from the entries' selection as the caller left it.
//
// Counts: with at most 5000 folder entries each node text carries "(own)"
// or "(own+below)" file counts; above that there are no counts and only
// folders without sub-folders can be ticked.
//
// The list must be neither reordered nor shortened while a tree over it
// lives (it keeps entry indexes).

#include "foundation/Interaction.h"
#include "task/KlFileList.h"

#include <QHash>
#include <QString>
#include <vector>

namespace kelbrin {

// Folder entries up to which node texts carry file counts.
inline constexpr int MaxCountedDirs = 5000;

enum TCheckState : int { csNone = 0, csAll = 1, csSome = 2 };

struct TConfirmNode {
  QString Name;             // folder name; the root node: the root entry's text
  std::vector<int> Entries; // its folder entries (usually one; none for a folder not listed)
  int Parent = -1;
  std::vector<int> Children;
  int OwnFiles = 0;   // files directly in it
  int BelowFiles = 0; // files in all its sub-folders
  int State = csAll;
};

class TConfirmTree {
public:
  TConfirmTree(TFileTransferList &list, TConfMode mode, bool emptyDirs);

  // ---- Folder tree (file modes) --------------------------------------------------
  void Build();
  bool ShowCounts() const { return FShowCounts; }
  int NodeCount() const { return int(FNodes.size()); }
  const TConfirmNode &Node(int node) const { return FNodes[size_t(node)]; }
  // The top node (-1 before Build or for an empty list).
  int Root() const { return FNodes.empty() ? -1 : 0; }
  QString RootDir() const { return FRootDir; }
  // Name plus " (own)" or " (own+below)" when counts are shown.
  QString NodeText(int node) const;
  // The node of a folder entry; -1 when none.
  int NodeOfEntry(int entry) const;
  // The node of the folder entry an entry belongs to (the nearest folder
  // entry before it); -1 when none.
  int NodeOfFile(int entry) const;
  // Nodes in the order the tree shows them (parents before children).
  std::vector<int> NodesInOrder() const;

  // ---- Rows ------------------------------------------------------------------------
  // The rows of a node: its error entry alone when one follows its folder
  // entry, else its files in list order. Directory mode: every folder.
  TIndexArray Rows(int node) const;
  TIndexArray DirRows() const;
  // Sorted rows: column 0 name (without regard to case), 1 time, 2 the size
  // shown in the mode; reverse for descending. Equal keys keep list order.
  void SortRows(TIndexArray &rows, int column, bool reverse) const;
  // The size a row shows: stored size in clean-ups, original size in restores.
  qint64 ShownSize(int entry) const;

  // ---- Ticking ---------------------------------------------------------------------
  // Ticks the node when it is not fully chosen, else unticks it, with all
  // below; false (nothing changed) when counts are off and it has
  // sub-folders.
  bool ToggleNode(int node);
  void SetNodeSelected(int node, bool value);
  // Flips one row's entry (never an error entry) and brings the node of the
  // rows (file mode) and its parents in step; false when nothing flipped.
  bool ToggleRow(int node, int entry);
  // Every file and folder entry and every node.
  void SelectAll(bool value);
  // 1 all files after the folder entry chosen (also none), 0 none, 2 some.
  int DirFileState(int node) const;
  void UpdateParentState(int node);

  // ---- Totals and search -------------------------------------------------------------
  // Chosen files (folders in directory mode) and the total of their shown sizes.
  int SelectedCount() const;
  qint64 SelectedSize() const;
  // A search text without "*" and "?" matches anywhere ("*text*").
  static bool MatchesMask(const QString &text, const QString &mask);
  // The next file entry from start on whose text matches; -1 when none.
  int FindFile(const QString &mask, int start) const;
  // The next node (in tree order, from position start) whose text matches;
  // the position in NodesInOrder, -1 when none.
  int FindDir(const QString &mask, int start) const;

  TFileTransferList &List() { return FList; }
  const TFileTransferList &List() const { return FList; }
  TConfMode Mode() const { return FMode; }
  bool DirMode() const { return FMode == cmCleanUpDirs; }
  bool EmptyDirs() const { return FEmptyDirs; }

private:
  int AddNode(int parent, const QString &name);
  int ChildNamed(int parent, const QString &name);
  void SetState(int node, int state);
  void SelectOwnFiles(int node, bool value);
  void SelectBelow(int node, bool value);
  // The files of a node's rows and how many of them are chosen.
  void CountFiles(int node, int &files, int &selected) const;
  void RecomputeAll();
  void SumCounts();

  TFileTransferList &FList;
  TConfMode FMode;
  bool FEmptyDirs;
  bool FShowCounts = true;
  QString FRootDir;
  std::vector<TConfirmNode> FNodes;
  QHash<QPair<int, QString>, int> FChildByName;
  std::vector<int> FNodeOfEntry; // per entry: the node of its folder entry, -1
};

} // namespace kelbrin
