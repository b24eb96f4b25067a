#pragma once
// The source trees of the model test: drawn from a seed by a small grammar,
// made on disk with plain system calls (names are raw bytes, never converted),
// changed between runs, and read back as snapshots of a whole folder.
//
// Paths are byte strings relative to the case folder ("src/data/a.txt"); a
// tree lists its folders before what they hold. Nothing here knows the
// program: the model and the story read these records only.

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <map>
#include <random>
#include <sys/types.h>
#include <vector>

namespace kelbrin::model {

enum class TKind : char { Dir = 'd', File = 'f', Symlink = 'l', Hardlink = 'h', Fifo = 'p' };

struct TNode {
  QByteArray Rel; // relative to the case folder
  TKind Kind = TKind::File;
  mode_t Mode = 0644;
  qint64 Size = 0;      // files: length of the content
  quint32 Seed = 0;     // files: the content is TestData(Size, Seed)
  qint64 Mtime = 0;     // seconds since the epoch
  QByteArray Target;    // symbolic link: its text; hard link: the Rel of its file
  bool Outside = false; // a link whose target lies outside the sources
};

// Nodes as the generator makes them.
TNode DirNode(const QByteArray &rel, mode_t mode, qint64 mtime);
TNode FileNode(const QByteArray &rel, mode_t mode, qint64 size, quint32 seed, qint64 mtime);
TNode LinkNode(const QByteArray &rel, TKind kind, const QByteArray &target, bool outside = false);

// Content of a file node.
QByteArray ContentOf(const TNode &node);

struct TTree {
  std::vector<TNode> Nodes; // ordered by Rel, a folder before its contents

  const TNode *Find(const QByteArray &rel) const;
  TNode *Find(const QByteArray &rel);
  void Sort();
  // Removes rel and, for a folder, everything below it; and hard links to
  // what goes.
  void Remove(const QByteArray &rel);
  // The folders directly below rel (rel empty: the tops).
  QList<QByteArray> Children(const QByteArray &rel, TKind kind) const;
  // The file a hard link names, or the node itself.
  const TNode &Data(const TNode &node) const;
};

// The folder of a relative path ("" for a top) and its last name.
QByteArray ParentOf(const QByteArray &rel);
QByteArray NameOf(const QByteArray &rel);
bool IsBelow(const QByteArray &rel, const QByteArray &folder); // rel inside folder (not equal)
bool InOrBelow(const QByteArray &rel, const QByteArray &folder);
// Up to six paths, printable, and how many more.
QByteArray List(const QList<QByteArray> &items);

using TRandom = std::mt19937;
int Draw(TRandom &random, int count); // 0 .. count-1
bool Chance(TRandom &random, int percent);

// A tree below "src/" (and "outside/" for link targets) drawn from the seed.
TTree GenerateTree(TRandom &random);

// One change between two runs.
struct TChange {
  enum TWhat : char {
    Edit = 'e',     // same size, same second, other content
    Touch = 't',    // new content and a later time
    Delete = 'x',   // a file or a folder with its contents
    Rename = 'r',   // a file or a folder
    NewDir = 'n',   // a new folder with a file
    Chmod = 'm',    // another mode, same time
    FileToDir = 'f' // a file replaced by a folder of the same name holding a file
  } What;
  QByteArray Rel, To;
  mode_t Mode = 0;
  quint32 Seed = 0;
};
std::vector<TChange> DrawChanges(TRandom &random, const TTree &tree);
// Applies the changes that still find their entry to the record.
void ApplyChanges(TTree &tree, const std::vector<TChange> &changes);

// Makes the tree below root (which exists); false with a reason.
bool MakeTree(const QByteArray &root, const TTree &tree, QByteArray &why);
// Makes the changed entries on disk so that root holds "after" where it held
// "before" (entries are made, replaced and deleted as plain system calls).
bool MakeChanges(const QByteArray &root, const TTree &before, const TTree &after, QByteArray &why);

// What a snapshot records of one entry.
struct TSeen {
  char Kind = '?'; // 'd', 'f', 'l', 'p', 'o' (other)
  mode_t Mode = 0;
  qint64 Size = 0;
  qint64 Mtime = 0;
  QByteArray Hash; // files: SHA-256 of the content; links: the target
  ino_t Inode = 0;
  nlink_t Links = 0;
};
using TSnapshot = std::map<QByteArray, TSeen>; // relative path -> entry

// Every entry below root (links not followed; root itself as "").
// skip: relative folders not entered.
TSnapshot Snap(const QByteArray &root, const QList<QByteArray> &skip = {});
QByteArray Sha(const QByteArray &data);
// Reads a whole file by its raw path; a null array when it cannot.
QByteArray ReadAll(const QByteArray &path);
// Deletes a tree as root would (modes of folders opened first).
void RemoveTree(const QByteArray &path);
// Makes every folder below root writable for its owner (and back).
void OpenFolders(const QByteArray &root);

// A C++ initialiser of the tree, one node a line, to paste into a test.
QByteArray Describe(const TTree &tree);
QByteArray Printable(const QByteArray &bytes); // C escapes for non-ASCII

} // namespace kelbrin::model
