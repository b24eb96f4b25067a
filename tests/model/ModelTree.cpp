/*
 * Draws a tree of files, folders and links from a random generator, brings it and later changes
 * onto the disk, and reads folders back as snapshots. The tree is a flat list of nodes with paths
 * relative to a root: GenerateTree and ApplyChanges alter only this list, MakeTree and MakeChanges
 * make the disk follow it. The list has to be sorted with folders before their contents, since
 * entries are made walking forwards while removal and folder modes walk backwards. Modes and times
 * are set last, because making or removing an entry needs a writable folder and moves that
 * folder's time.
 */
#include "model/ModelTree.h"

#include "common/ByteNameFiles.h"
#include "common/TestSupport.h"

#include <QCryptographicHash>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin::model {

namespace {

// Names of files and folders: plain ones, and those a walk trips over.
const char *const FileNames[] = {"notes.txt",
                                 "report.doc",
                                 "data.bin",
                                 "photo.jpg",
                                 "list.csv",
                                 "x.tmp",
                                 "old.bak",
                                 "archive.tar.gz",
                                 "README",
                                 "Makefile",
                                 ".hidden",
                                 "my file.txt",
                                 "caf\xc3\xa9.txt",
                                 "\xc3\x9c"
                                 "bung.md",
                                 "back\\slash.txt",
                                 "-dash.txt",
                                 "\xff\xfe.bin",
                                 "keep.log",
                                 "a b c.dat"};
const char *const DirNames[] = {"projA", "projB",  "projC",     "keep1",        "keep2",
                                "old1",  "old2",   "sub",       "My Folder",    "Ordner \xc3\xbc",
                                "-opt",  ".cache", "back\\dir", "\xfe\xfd dir", "media"};
// The names differ from each other and GenerateTree takes each at most once, so the top folders
// need no FreeName.
const char *const TopNames[] = {"data", "work", "media", "keep1", "old2"};
// Drawn by an index below 5 here and in FileModes, so both lists must keep at least five entries.
// One folder in five becomes read-only (0555).
const mode_t DirModes[] = {0755, 0755, 0755, 0700, 0555};
const mode_t FileModes[] = {0644, 0644, 0600, 0444, 0755};
constexpr qint64 FirstTime = 1546300800; // 2019-01-01
constexpr qint64 LastTime = 1717200000;  // 2024-06-01

// An empty folder stands for the root, and the result then has no leading slash, as the paths in a
// tree have none.
QByteArray Join(const QByteArray &folder, const QByteArray &name) {
  return folder.isEmpty() ? name : folder + '/' + name;
}

// name, or name with a number before its extension, free in folder.
QByteArray FreeName(const TTree &tree, const QByteArray &folder, const QByteArray &name) {
  QByteArray candidate = name;
  // The name itself is tried first, then numbers from 2: with notes.txt and notes2.txt taken the
  // result is notes3.txt.
  for (int n = 2; tree.Find(Join(folder, candidate)); ++n) {
    // Only a dot after the first character starts an extension: archive.tar.gz becomes
    // archive.tar2.gz, but .hidden becomes .hidden2 and not 2.hidden.
    const qsizetype dot = name.lastIndexOf('.');
    candidate = dot > 0 ? name.left(dot) + QByteArray::number(n) + name.mid(dot)
                        : name + QByteArray::number(n);
  }
  return Join(folder, candidate);
}

// The result lies from FirstTime up to one second before LastTime, so times based on LastTime in
// ApplyChanges are later than every drawn one.
qint64 DrawTime(TRandom &random) {
  return FirstTime + qint64(random() % quint32(LastTime - FirstTime));
}

// Of 100 draws 15 give an empty file, 45 one of 1 to 60 bytes, 32 one of 1000 to 5999 bytes and 8
// a big one. Where bigLeft is false, those 8 fall into the 1000 to 5999 range too.
TNode DrawFile(TRandom &random, const QByteArray &rel, bool &bigLeft) {
  TNode node = FileNode(rel, FileModes[Draw(random, 5)], 0, quint32(random()), DrawTime(random));
  const int size = Draw(random, 100);
  if (size < 15)
    node.Size = 0;
  else if (size < 60)
    node.Size = 1 + Draw(random, 60);
  else if (size < 92 || !bigLeft)
    node.Size = 1000 + Draw(random, 5000);
  else {
    node.Size = 1000000 + Draw(random, 1500000);
    // The flag is shared by reference through the whole recursion of DrawFolder, so a tree gets
    // one big file at most and a story stays quick to run.
    bigLeft = false;
  }
  return node;
}

// Adds the folder before its contents, then recurses. FreeName looks at the tree as drawn so far,
// so a name drawn twice in one folder gets a number.
void DrawFolder(TRandom &random, TTree &tree, const QByteArray &rel, int depth, bool &bigLeft) {
  tree.Nodes.push_back(DirNode(rel, DirModes[Draw(random, 5)], DrawTime(random)));
  const int files = Draw(random, 5);
  for (int i = 0; i < files; ++i) {
    const QByteArray name = FileNames[Draw(random, int(std::size(FileNames)))];
    tree.Nodes.push_back(DrawFile(random, FreeName(tree, rel, name), bigLeft));
  }
  // The integer division gives 0 to 3 subfolders at depth 1 and 0 to 2 at depths 2 and 3. Depth 4
  // has none, which ends the recursion.
  const int folders = depth < 4 ? Draw(random, 4 - depth / 2) : 0;
  for (int i = 0; i < folders; ++i) {
    const QByteArray name = DirNames[Draw(random, int(std::size(DirNames)))];
    DrawFolder(random, tree, FreeName(tree, rel, name), depth + 1, bigLeft);
  }
}

// The folder given as below is itself left out, so a search below "src" does not return "src".
QList<QByteArray> OfKind(const TTree &tree, TKind kind, const QByteArray &below) {
  QList<QByteArray> out;
  for (const TNode &node : tree.Nodes)
    if (node.Kind == kind && IsBelow(node.Rel, below))
      out << node.Rel;
  return out;
}

// The list must not be empty: Draw gives index 0 for a count of 0. The reference points into the
// list, which has to outlive it.
template <class T> const T &Pick(TRandom &random, const QList<T> &list) {
  return list[Draw(random, int(list.size()))];
}

// Adds the rarer entries to a drawn tree. Both lists are taken beforehand, so an entry added here
// is not chosen as a parent folder or as the target of the hard link. There is at least one
// folder, since GenerateTree draws two or more tops, but there may be no file.
void AddSpecials(TRandom &random, TTree &tree) {
  const QList<QByteArray> folders = OfKind(tree, TKind::Dir, "src");
  const QList<QByteArray> files = OfKind(tree, TKind::File, "src");
  if (Chance(random, 40))
    tree.Nodes.push_back(
        DirNode(FreeName(tree, Pick(random, folders), "empty"), 0755, DrawTime(random)));
  if (Chance(random, 20)) {
    QByteArray rel = FreeName(tree, Pick(random, folders), "chain");
    // 150 to 299 folders inside each other, far deeper than DrawFolder goes, for walks that
    // recurse or build long paths.
    const int depth = 150 + Draw(random, 150);
    for (int i = 0; i < depth; ++i) {
      tree.Nodes.push_back(DirNode(rel, 0755, DrawTime(random)));
      // The last round leaves rel at the deepest folder made, where deep.txt then goes. Another
      // "/c" would name a folder that is not in the tree.
      if (i + 1 < depth)
        rel += "/c";
    }
    bool noBig = false;
    tree.Nodes.push_back(DrawFile(random, rel + "/deep.txt", noBig));
  }
  if (!files.isEmpty() && Chance(random, 30)) {
    // A hard link's target is a path from the root, like Rel, while a symbolic link within the
    // tree holds only the bare name of its neighbour.
    const QByteArray &target = Pick(random, files);
    tree.Nodes.push_back(
        LinkNode(FreeName(tree, Pick(random, folders), "hard.lnk"), TKind::Hardlink, target));
  }
  struct TLink {
    const char *Name;
    bool Folder, Outside;
  };
  for (const TLink link : {TLink{"to-file", false, false}, TLink{"to-dir", true, false},
                           TLink{"out-file", false, true}, TLink{"out-dir", true, true}}) {
    if (!Chance(random, 25))
      continue;
    const QByteArray folder = Pick(random, folders);
    // These paths match the fixed entries GenerateTree makes under "outside". MakeEntry puts the
    // root before them, so the link on disk is absolute.
    QByteArray target = link.Outside
                            ? QByteArray(link.Folder ? "outside/folder" : "outside/file.txt")
                            : QByteArray();
    // A link within the tree points to a file or folder beside it by name alone, so it still
    // resolves when the folder is copied elsewhere. With no such neighbour the link is left out.
    if (!link.Outside) {
      const QList<QByteArray> near =
          link.Folder ? tree.Children(folder, TKind::Dir) : tree.Children(folder, TKind::File);
      if (near.isEmpty())
        continue;
      target = NameOf(Pick(random, near));
    }
    tree.Nodes.push_back(
        LinkNode(FreeName(tree, folder, link.Name), TKind::Symlink, target, link.Outside));
  }
  if (Chance(random, 20))
    tree.Nodes.push_back(LinkNode(FreeName(tree, Pick(random, folders), "pipe"), TKind::Fifo, {}));
}

// Returns false so that callers can return its result directly. It reads errno, so no other system
// call may come between the failure and this call.
bool Fail(QByteArray &why, const QByteArray &what, const QByteArray &path) {
  why = what + " " + Printable(path) + ": " + QByteArray(strerror(errno));
  return false;
}

bool WriteContent(const QByteArray &path, const QByteArray &data, mode_t mode) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0)
    return false;
  // A short write counts as a failure, and so does an error that only close reports. For an empty
  // file, write returns 0, which matches the size.
  const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
  return ::close(fd) == 0 && ok;
}

// Sets access and modification time alike, in whole seconds. A symbolic link would get the time
// itself, not its target.
bool SetTime(const QByteArray &path, qint64 seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  return ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Makes one entry (its parent exists and is open).
bool MakeEntry(const QByteArray &root, const TTree &tree, const TNode &node, QByteArray &why) {
  const QByteArray path = root + '/' + node.Rel;
  switch (node.Kind) {
  case TKind::Dir:
    // Folders start as 0700 whatever their node says, since a folder of mode 0555 could not be
    // filled by an ordinary user. SetModesAndTimes gives the drawn mode later. A folder that
    // already exists is accepted.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
      return Fail(why, "mkdir", path);
    return true;
  case TKind::File:
    if (!WriteContent(path, ContentOf(node), 0600))
      return Fail(why, "write", path);
    return true;
  case TKind::Symlink: {
    const QByteArray target = node.Outside ? root + '/' + node.Target : node.Target;
    if (::symlink(target.constData(), path.constData()) != 0)
      return Fail(why, "symlink", path);
    return true;
  }
  case TKind::Hardlink:
    // The file must already be on disk, which is why the callers make hard links in a second pass
    // over the tree.
    if (!tree.Find(node.Target) ||
        ::link((root + '/' + node.Target).constData(), path.constData()) != 0)
      return Fail(why, "link", path);
    return true;
  case TKind::Fifo:
    if (::mkfifo(path.constData(), 0600) != 0)
      return Fail(why, "mkfifo", path);
    return true;
  }
  return true;
}

// Gives files their modes and times, then folders, deepest first.
bool SetModesAndTimes(const QByteArray &root, const TTree &tree, QByteArray &why) {
  for (const TNode &node : tree.Nodes) {
    const QByteArray path = root + '/' + node.Rel;
    // Links are left out: a hard link shares mode and time with its file, and chmod on a symbolic
    // link would change the target.
    if (node.Kind == TKind::File || node.Kind == TKind::Fifo) {
      if (::chmod(path.constData(), node.Mode) != 0 || !SetTime(path, node.Mtime))
        return Fail(why, "chmod/utimensat", path);
    }
  }
  // Folders come after the files, and walking the sorted list backwards reaches contents before
  // their folder. A folder's final mode thus cannot block the way to entries that still have to be
  // set.
  for (auto it = tree.Nodes.rbegin(); it != tree.Nodes.rend(); ++it) {
    const QByteArray path = root + '/' + it->Rel;
    if (it->Kind == TKind::Dir &&
        (::chmod(path.constData(), it->Mode) != 0 || !SetTime(path, it->Mtime)))
      return Fail(why, "chmod/utimensat", path);
  }
  return true;
}

// Records each entry below rel by its path from root. A folder in skip is recorded but not
// entered. One that cannot be opened adds nothing below it and reports no error.
void SnapFolder(const QByteArray &root, const QByteArray &rel, const QList<QByteArray> &skip,
                TSnapshot &out) {
  const QByteArray path = rel.isEmpty() ? root : root + '/' + rel;
  DIR *dir = ::opendir(path.constData());
  if (!dir)
    return;
  // The names are gathered and the folder closed before any recursion. Otherwise a chain of up to
  // 299 folders would hold as many descriptors open at once.
  QList<QByteArray> names;
  while (const dirent *entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name != "." && name != "..")
      names << name;
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const QByteArray &name : names) {
    const QByteArray child = Join(rel, name);
    const QByteArray full = root + '/' + child;
    struct stat st {};
    // The link itself is looked at, not its target. An entry that cannot be examined is missing
    // from the snapshot.
    if (::lstat(full.constData(), &st) != 0)
      continue;
    TSeen seen;
    seen.Mode = st.st_mode & 07777;
    seen.Size = st.st_size;
    seen.Mtime = st.st_mtim.tv_sec;
    seen.Inode = st.st_ino;
    seen.Links = st.st_nlink;
    if (S_ISDIR(st.st_mode)) {
      seen.Kind = 'd';
      // The size a file system reports for a folder depends on how it stores entries, so it is
      // zeroed to keep snapshots comparable.
      seen.Size = 0;
    } else if (S_ISREG(st.st_mode)) {
      seen.Kind = 'f';
      seen.Hash = Sha(ReadAll(full));
    } else if (S_ISLNK(st.st_mode)) {
      seen.Kind = 'l';
      char buffer[4096];
      const ssize_t n = ::readlink(full.constData(), buffer, sizeof buffer);
      // For a symbolic link Hash holds the target's text, not a digest. readlink writes no
      // terminating zero, so the length must come from n, and a failure leaves an empty text.
      seen.Hash = QByteArray(buffer, n > 0 ? int(n) : 0);
    } else {
      seen.Kind = S_ISFIFO(st.st_mode) ? 'p' : 'o';
    }
    out[child] = seen;
    if (seen.Kind == 'd' && !skip.contains(child))
      SnapFolder(root, child, skip, out);
  }
}

// Makes an entry that is new, or writes a changed file in place.
bool MakeOrRewrite(const QByteArray &root, const TTree &before, const TTree &after,
                   const TNode &node, QByteArray &why) {
  // MakeChanges has already removed entries whose kind or target differs, so a path that still
  // exists has the right kind. Only a file whose Seed or Size differs is written again, as these
  // two decide its content.
  const TNode *was = before.Find(node.Rel);
  const QByteArray path = root + '/' + node.Rel;
  struct stat st {};
  const bool exists = ::lstat(path.constData(), &st) == 0;
  if (!exists) {
    if (!MakeEntry(root, after, node, why))
      return false;
  } else if (node.Kind == TKind::File && was &&
             (was->Seed != node.Seed || was->Size != node.Size)) {
    // In place: a hard link to the file sees the edit.
    const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const QByteArray data = ContentOf(node);
    if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size())
      return Fail(why, "rewrite", path);
    ::close(fd);
  }
  return true;
}

} // namespace

TNode DirNode(const QByteArray &rel, mode_t mode, qint64 mtime) {
  TNode node;
  node.Rel = rel;
  node.Kind = TKind::Dir;
  node.Mode = mode;
  node.Mtime = mtime;
  return node;
}
TNode FileNode(const QByteArray &rel, mode_t mode, qint64 size, quint32 seed, qint64 mtime) {
  TNode node = DirNode(rel, mode, mtime);
  node.Kind = TKind::File;
  node.Size = size;
  node.Seed = seed;
  return node;
}
// A pipe gets 0644 and links 0777. Only the pipe's mode and time are ever applied, since
// SetModesAndTimes passes over links.
TNode LinkNode(const QByteArray &rel, TKind kind, const QByteArray &target, bool outside) {
  TNode node = DirNode(rel, kind == TKind::Fifo ? 0644 : 0777, FirstTime);
  node.Kind = kind;
  node.Target = target;
  node.Outside = outside;
  return node;
}

// The bytes come from Size and Seed alone, so the tree stores no content and the expected bytes
// can be made again whenever they are needed.
QByteArray ContentOf(const TNode &node) {
  return test::TestData(node.Size, node.Seed);
}

// The pointer leads into Nodes, so adding, removing or sorting nodes makes it invalid.
const TNode *TTree::Find(const QByteArray &rel) const {
  for (const TNode &node : Nodes)
    if (node.Rel == rel)
      return &node;
  return nullptr;
}
TNode *TTree::Find(const QByteArray &rel) {
  // Casting const away is allowed here because this overload runs only on a tree that is not
  // const.
  return const_cast<TNode *>(std::as_const(*this).Find(rel));
}
void TTree::Sort() {
  // Folder before contents: compare with '/' lowest.
  std::stable_sort(Nodes.begin(), Nodes.end(), [](const TNode &a, const TNode &b) {
    // As plain bytes a space or '-' sorts before '/', so "src/a b" would come between "src/a" and
    // "src/a/x". With '/' replaced by 1, a folder's contents follow it directly.
    QByteArray x = a.Rel, y = b.Rel;
    x.replace('/', '\x01');
    y.replace('/', '\x01');
    return x < y;
  });
}
// Removes the entry, all below it and every hard link to a removed file wherever it lies, since
// MakeEntry fails on a hard link without its file. Symbolic links to removed entries stay and
// dangle.
void TTree::Remove(const QByteArray &rel) {
  QList<QByteArray> gone;
  for (const TNode &node : Nodes)
    if (node.Rel == rel || IsBelow(node.Rel, rel))
      gone << node.Rel;
  std::erase_if(Nodes, [&](const TNode &node) {
    return gone.contains(node.Rel) || (node.Kind == TKind::Hardlink && gone.contains(node.Target));
  });
}
// Returns direct entries only, as full paths. AddSpecials shortens them with NameOf for its link
// targets.
QList<QByteArray> TTree::Children(const QByteArray &rel, TKind kind) const {
  QList<QByteArray> out;
  for (const TNode &node : Nodes)
    if (node.Kind == kind && ParentOf(node.Rel) == rel)
      out << node.Rel;
  return out;
}
// A hard link has no content of its own in the tree, so the node of its file is returned. Any
// other node, or a link whose file is not found, is returned as it is.
const TNode &TTree::Data(const TNode &node) const {
  if (node.Kind == TKind::Hardlink)
    if (const TNode *target = Find(node.Target))
      return *target;
  return node;
}

// A path without a slash, such as "src", has the root as its parent, given as an empty name.
QByteArray ParentOf(const QByteArray &rel) {
  const qsizetype slash = rel.lastIndexOf('/');
  return slash < 0 ? QByteArray() : rel.left(slash);
}
QByteArray NameOf(const QByteArray &rel) {
  return rel.mid(rel.lastIndexOf('/') + 1);
}
// The byte after the prefix must be a slash, or "src/data2" would count as below "src/data". The
// folder is not below itself, and everything but the empty path is below the root.
bool IsBelow(const QByteArray &rel, const QByteArray &folder) {
  return folder.isEmpty()
             ? !rel.isEmpty()
             : rel.size() > folder.size() && rel.startsWith(folder) && rel[folder.size()] == '/';
}

bool InOrBelow(const QByteArray &rel, const QByteArray &folder) {
  return rel == folder || IsBelow(rel, folder);
}

// Shows six items at most: a list of eight ends with "and 2 more".
QByteArray List(const QList<QByteArray> &items) {
  QByteArray out;
  for (int i = 0; i < items.size() && i < 6; ++i)
    out += (i ? ", " : "") + Printable(items[i]);
  if (items.size() > 6)
    out += " and " + QByteArray::number(items.size() - 6) + " more";
  return out;
}

// Gives 0 to count - 1. A count of 1 or less takes nothing from the generator, so a list growing
// from one entry to two shifts every later draw of that seed.
int Draw(TRandom &random, int count) {
  return count <= 1 ? 0 : int(random() % quint32(count));
}
// True for draws below percent, so 0 is never true and 100 always is.
bool Chance(TRandom &random, int percent) {
  return Draw(random, 100) < percent;
}

// Each draw depends on those before it, so adding, dropping or moving one here or in the functions
// called gives existing seeds other trees. "outside" is the same in every tree and serves as the
// target of links that leave "src".
TTree GenerateTree(TRandom &random) {
  TTree tree;
  tree.Nodes.push_back(DirNode("src", 0755, FirstTime));
  tree.Nodes.push_back(DirNode("outside", 0755, FirstTime));
  tree.Nodes.push_back(FileNode("outside/file.txt", 0644, 9, 1, FirstTime));
  tree.Nodes.push_back(DirNode("outside/folder", 0755, FirstTime));
  tree.Nodes.push_back(FileNode("outside/folder/inner.txt", 0644, 12, 2, FirstTime));
  bool bigLeft = Chance(random, 30);
  QList<QByteArray> tops(std::begin(TopNames), std::end(TopNames));
  std::shuffle(tops.begin(), tops.end(), random);
  // Two or three of the five shuffled top names.
  const int count = 2 + Draw(random, 2);
  for (int i = 0; i < count; ++i)
    DrawFolder(random, tree, "src/" + tops[i], 1, bigLeft);
  AddSpecials(random, tree);
  // AddSpecials appends its entries at the end, so without this a folder's contents could lie far
  // from it in the list.
  tree.Sort();
  return tree;
}

// Every change is drawn against the unchanged tree. A later one may therefore name an entry that
// an earlier one deletes or moves, which ApplyChanges skips.
std::vector<TChange> DrawChanges(TRandom &random, const TTree &tree) {
  std::vector<TChange> changes;
  const QList<QByteArray> files = OfKind(tree, TKind::File, "src");
  QList<QByteArray> folders;
  for (const QByteArray &folder : OfKind(tree, TKind::Dir, "src"))
    if (folder.count('/') > 1)
      folders << folder; // the tops stay (sources of the task)
  const int count = 3 + Draw(random, 5);
  for (int i = 0; i < count; ++i) {
    const int what = Draw(random, 9);
    // The numbers 3, 4 and 6 are Delete, Rename and the first Chmod in kinds below, so the two
    // have to be changed together. The 40 percent chance is drawn only for these.
    const bool onFolder =
        (what == 3 || what == 4 || what == 6) && !folders.isEmpty() && Chance(random, 40);
    const QList<QByteArray> &pool = onFolder ? folders : files;
    // In a tree without files, a change meant for a file is dropped, so fewer changes than count
    // may come back.
    if (pool.isEmpty())
      continue;
    const QByteArray rel = Pick(random, pool);
    const TChange::TWhat kinds[] = {TChange::Edit,   TChange::Edit,   TChange::Touch,
                                    TChange::Delete, TChange::Rename, TChange::NewDir,
                                    TChange::Chmod,  TChange::Chmod,  TChange::FileToDir};
    TChange change{kinds[what], rel, {}};
    change.Seed = random();
    // The change's number in the name keeps two renames of one story from drawing the same new
    // name.
    if (change.What == TChange::Rename)
      change.To = FreeName(tree, ParentOf(rel),
                           "renamed" + QByteArray::number(i) + (onFolder ? "" : ".txt"));
    if (change.What == TChange::NewDir)
      change.To = FreeName(tree, onFolder ? rel : ParentOf(rel), "new" + QByteArray::number(i));
    if (change.What == TChange::Chmod)
      change.Mode = onFolder ? DirModes[Draw(random, 5)] : FileModes[Draw(random, 5)];
    changes.push_back(change);
  }
  return changes;
}

void ApplyChanges(TTree &tree, const std::vector<TChange> &changes) {
  for (const TChange &change : changes) {
    // Looked up afresh for each change, since the changes before it and the sort have moved the
    // nodes.
    TNode *node = tree.Find(change.Rel);
    if (!node || (node->Kind != TKind::File && node->Kind != TKind::Dir))
      continue;
    const QByteArray rel = change.Rel;
    switch (change.What) {
    case TChange::Edit:
    case TChange::Touch:
      if (node->Kind == TKind::File) {
        // An Edit changes the seed alone, so size and time stay as they were and only the content
        // can tell the files apart. An empty file stays empty.
        node->Seed = change.Seed;
        if (change.What == TChange::Touch) {
          // A Touch also makes the file 7 bytes longer and dates it one to two days after
          // LastTime, later than any drawn time.
          node->Size += 7;
          node->Mtime = LastTime + 86400 + change.Seed % 86400;
        }
      }
      break;
    case TChange::Delete:
      tree.Remove(rel);
      break;
    case TChange::Rename:
      if (!tree.Find(change.To)) {
        // Everything below a renamed folder moves with it: with To as "src/data/renamed2",
        // "src/data/old1/a.txt" becomes "src/data/renamed2/a.txt". Hard links anywhere in the tree
        // follow their file's new path.
        for (TNode &each : tree.Nodes) {
          if (each.Rel == rel || IsBelow(each.Rel, rel))
            each.Rel = change.To + each.Rel.mid(rel.size());
          if (each.Kind == TKind::Hardlink && (each.Target == rel || IsBelow(each.Target, rel)))
            each.Target = change.To + each.Target.mid(rel.size());
        }
      }
      break;
    case TChange::NewDir:
      if (!tree.Find(change.To) && tree.Find(ParentOf(change.To))) {
        tree.Nodes.push_back(DirNode(change.To, 0755, LastTime + 3600));
        tree.Nodes.push_back(FileNode(change.To + "/fresh.txt", 0644, qint64(1 + change.Seed % 40),
                                      change.Seed, LastTime + 7200));
      }
      break;
    case TChange::Chmod:
      // A file made a folder by an earlier change takes the folder's form
      // of the mode drawn for the file (0644 as 0755): a folder its user
      // cannot enter is the read-only folders' e2e test's, not the model's.
      node->Mode =
          node->Kind == TKind::Dir ? change.Mode | ((change.Mode & 0444) >> 2) : change.Mode;
      break;
    case TChange::FileToDir:
      if (node->Kind == TKind::File) {
        // Copied before the removal, since Remove and push_back make node invalid. The new folder
        // and its file carry the old file's time.
        const qint64 mtime = node->Mtime;
        tree.Remove(rel);
        tree.Nodes.push_back(DirNode(rel, 0755, mtime));
        tree.Nodes.push_back(FileNode(rel + "/inner.txt", 0644, 33, change.Seed, mtime));
      }
      break;
    }
    // Renamed and appended nodes are out of place until now, and making the tree relies on folders
    // coming before their contents.
    tree.Sort();
  }
}

// Expects root to exist and the tree to be sorted. It stops at the first failure with the reason
// in why and leaves what was made so far.
bool MakeTree(const QByteArray &root, const TTree &tree, QByteArray &why) {
  for (const bool links : {false, true}) // a hard link after the file it names
    for (const TNode &node : tree.Nodes)
      if ((node.Kind == TKind::Hardlink) == links && !MakeEntry(root, tree, node, why))
        return false;
  return SetModesAndTimes(root, tree, why);
}

bool MakeChanges(const QByteArray &root, const TTree &before, const TTree &after, QByteArray &why) {
  // Read-only folders from the first state would refuse new and removed entries. The drawn changes
  // touch only "src", and the modes widened here are put back by the last line.
  OpenFolders(root + "/src");
  // Entries gone or of another kind go first, deepest first.
  for (auto it = before.Nodes.rbegin(); it != before.Nodes.rend(); ++it) {
    const TNode *now = after.Find(it->Rel);
    // A hard link whose file was renamed has another Target, so it is removed here and linked
    // again in the second pass below.
    if (!now || now->Kind != it->Kind || now->Target != it->Target) {
      const QByteArray path = root + '/' + it->Rel;
      if (it->Kind == TKind::Dir)
        RemoveTree(path);
      else
        ::unlink(path.constData());
    }
  }
  for (const bool links : {false, true})
    for (const TNode &node : after.Nodes) {
      if ((node.Kind == TKind::Hardlink) == links && !MakeOrRewrite(root, before, after, node, why))
        return false;
    }
  // Restores folder modes and all times, including the old time of a file rewritten with its time
  // unchanged in the model.
  return SetModesAndTimes(root, after, why);
}

// The root itself is not in the result, and a root that cannot be opened gives an empty snapshot.
TSnapshot Snap(const QByteArray &root, const QList<QByteArray> &skip) {
  TSnapshot out;
  SnapFolder(root, QByteArray(), skip, out);
  return out;
}

QByteArray Sha(const QByteArray &data) {
  // The first 16 hex digits, 64 bits, are plenty to tell test files apart and keep reports short.
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().left(16);
}

QByteArray ReadAll(const QByteArray &path) {
  return test::ReadRawFile(path);
}

// Adds read, write and search for the owner on every folder from root down, keeping the other
// bits. The folder is changed before it is opened, as one without these rights could not be
// listed. Links to folders are not followed, so their targets keep their modes.
void OpenFolders(const QByteArray &root) {
  struct stat st {};
  if (::lstat(root.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return;
  ::chmod(root.constData(), (st.st_mode & 07777) | S_IRWXU);
  DIR *dir = ::opendir(root.constData());
  if (!dir)
    return;
  QList<QByteArray> names;
  while (const dirent *entry = ::readdir(dir))
    if (entry->d_type == DT_DIR && strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
      names << QByteArray(entry->d_name);
  ::closedir(dir);
  for (const QByteArray &name : names)
    OpenFolders(root + '/' + name);
}

void RemoveTree(const QByteArray &path) {
  // Deleting an entry needs write permission on its folder, so read-only folders are opened up
  // first.
  OpenFolders(path);
  // A std::function, since a lambda kept in an auto variable could not call itself by name.
  std::function<void(const QByteArray &)> remove = [&](const QByteArray &p) {
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0)
      return;
    // A symbolic link to a folder is not a folder for lstat, so the link is deleted and its target
    // left alone.
    if (!S_ISDIR(st.st_mode)) {
      ::unlink(p.constData());
      return;
    }
    if (DIR *dir = ::opendir(p.constData())) {
      QList<QByteArray> names;
      while (const dirent *entry = ::readdir(dir))
        if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
          names << QByteArray(entry->d_name);
      ::closedir(dir);
      for (const QByteArray &name : names)
        remove(p + '/' + name);
    }
    ::rmdir(p.constData());
  };
  remove(path);
}

// Writes the bytes as the inside of a C++ string literal. The pair of quotes after each hex escape
// ends the literal and starts another, because a hex escape takes in all hex digits that follow:
// without it, byte c3 before the letter b would read as one escape, c3b.
QByteArray Printable(const QByteArray &bytes) {
  QByteArray out;
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up are negative and would print as long negative-based
    // hex numbers without this.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\')
      out += '\\' + QByteArray(1, c);
    else if (u < 0x20 || u >= 0x7f)
      out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0') + "\"\"";
    else
      out += c;
  }
  return out;
}

// Prints one node a line in the form of a C++ initialiser, with the mode in octal, so a shrunk
// tree can be copied into a test. Times and seeds are not shown.
QByteArray Describe(const TTree &tree) {
  QByteArray out;
  for (const TNode &node : tree.Nodes) {
    out += "  {\"" + Printable(node.Rel) + "\", '" + char(node.Kind) + "', 0" +
           QByteArray::number(uint(node.Mode), 8);
    if (node.Kind == TKind::File)
      out += ", " + QByteArray::number(node.Size) + " /*bytes*/";
    if (!node.Target.isEmpty())
      out += ", \"" + Printable(node.Target) + "\"";
    out += "},\n";
  }
  return out;
}

} // namespace kelbrin::model
