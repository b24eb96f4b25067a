#pragma once
// Listings of source folders, and a helper thread that reads the listings
// of the folders the walk visits next while it works on the one before.
// Internal to the run library.
//
// The walk asks for the listings of a folder's sub-folders as soon as it has
// listed the folder (Request), takes each when it comes to that folder
// (Take), and forgets those it passed without taking one (Forget). The helpers
// go on by themselves into the sub-folders of what they read, in the walk's
// order, and drop what they found below a folder the walk forgets. A listing
// read ahead is the one the walk would read itself a moment later: the run
// changes nothing in a source folder before it has walked it. Take gives a
// listing only for a folder asked for: read by a helper, or, when the walk
// has caught up with the helpers, read in Take's caller as a helper would;
// for any other folder the walk reads it its own way, so nothing is ever
// left out.
//
// Threads: Request, Take and Forget are called by the run thread; the helper
// threads only read folders. Take reads the next folder of the queue itself
// while the one it wants is still being read, and sleeps only when there is
// nothing left to read.

#include "foundation/FindFiles.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/PathIdentity.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kelbrin {

// A text as its UTF-16 units: compared and hashed in QString's order (by
// unit) without a call into Qt for each comparison.
inline std::u16string_view Utf16View(QStringView Text) {
  return std::u16string_view(Text.utf16(), size_t(Text.size()));
}

// A folder's path as a key. The paths of one tree share a long start and
// differ at their end: only the last units are hashed (with the length),
// eight bytes at a time with a multiply and a shift each, cheaper than the
// library's general hash of the bytes.
struct TPathHash {
  size_t operator()(QStringView Path) const noexcept {
    constexpr qsizetype tail = 24;
    const qsizetype units = std::min(Path.size(), tail);
    const char *at = reinterpret_cast<const char *>(Path.constData() + (Path.size() - units));
    size_t left = size_t(units) * sizeof(char16_t);
    std::uint64_t h = std::uint64_t(Path.size()) * 0x9E3779B97F4A7C15ull;
    const auto mix = [&h](std::uint64_t word) {
      h = (h ^ word) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    };
    for (; left >= 8; left -= 8, at += 8) {
      std::uint64_t word;
      std::memcpy(&word, at, 8);
      mix(word);
    }
    if (left > 0) {
      std::uint64_t word = 0;
      std::memcpy(&word, at, left);
      mix(word);
    }
    h *= 0xC4CEB9FE1A85EC53ull;
    return size_t(h ^ (h >> 29));
  }
};

// A folder's path as a key with its hash (TPathHash) made once: the
// read-ahead's maps look a folder up, erase it and grow without hashing its
// path again. TPathLook looks one up by a path the caller holds, hashed once
// for all the maps it asks; TPathViewLook by a part of one (a folder's
// parent cut from its path), without a text of its own.
struct TPathLook {
  explicit TPathLook(const QString &Path) : Path(Path), Hash(TPathHash()(Path)) {}
  const QString &Path;
  size_t Hash;
};
struct TPathViewLook {
  explicit TPathViewLook(QStringView Path) : Path(Path), Hash(TPathHash()(Path)) {}
  QStringView Path;
  size_t Hash;
};
struct TPathKey {
  explicit TPathKey(const TPathLook &Look) : Path(Look.Path), Hash(Look.Hash) {}
  QString Path;
  size_t Hash;
};
struct TPathKeyHash {
  using is_transparent = void;
  size_t operator()(const TPathKey &Key) const noexcept { return Key.Hash; }
  size_t operator()(const TPathLook &Look) const noexcept { return Look.Hash; }
  size_t operator()(const TPathViewLook &Look) const noexcept { return Look.Hash; }
};
// Two texts' units the same: the paths of one tree share a long start, which
// the library's comparison of bytes passes many at a time.
inline bool SameUnits(QStringView A, QStringView B) noexcept {
  return A.size() == B.size() &&
         std::memcmp(A.utf16(), B.utf16(), size_t(A.size()) * sizeof(char16_t)) == 0;
}
struct TPathKeyEqual {
  using is_transparent = void;
  template <class A, class B> bool operator()(const A &a, const B &b) const noexcept {
    return a.Hash == b.Hash && SameUnits(a.Path, b.Path);
  }
};
template <class T> using TPathKeyMap = std::unordered_map<TPathKey, T, TPathKeyHash, TPathKeyEqual>;

// An open folder shared by those that work in it (the listing's reader,
// the walk, the copies of its files).
using TFolderRef = std::shared_ptr<TFileHandle>;

// The unit of a name at one place: a text's UTF-16 unit, or a plain ASCII
// byte of a bare name (the unit of its value).
inline unsigned NameUnit(char16_t Unit) {
  return Unit;
}
inline unsigned NameUnit(char Byte) {
  return static_cast<unsigned char>(Byte);
}

// A text's units against a name Key, a text's units (std::u16string_view)
// or bare bytes (std::string_view), in QString's order (by unit): below 0,
// 0 or above 0.
template <class TKey> int CompareUnits(std::u16string_view A, TKey Key) {
  if constexpr (std::is_same_v<TKey, std::u16string_view>) {
    return A.compare(Key);
  } else {
    const size_t n = std::min(A.size(), Key.size());
    for (size_t i = 0; i < n; ++i)
      if (const unsigned a = A[i], b = NameUnit(Key[i]); a != b)
        return a < b ? -1 : 1;
    return A.size() < Key.size() ? -1 : A.size() > Key.size() ? 1 : 0;
  }
}

// The names of a listing's files kept as they were read, without a text
// each (TFolderListing::FileNames): plain ASCII, each NUL-ended in Bytes,
// the name of file i at At[i]. Empty where the files have their texts.
struct TBareNames {
  std::string Bytes;
  std::vector<std::uint32_t> At;

  bool empty() const { return At.empty(); }
  void clear() {
    Bytes.clear();
    At.clear();
  }
  // File I's name, NUL-ended.
  const char *NameAt(size_t I) const { return Bytes.data() + At[I]; }
  // File I's name as text (as its listing would have made it).
  QString Text(size_t I) const { return QString::fromLatin1(NameAt(I)); }
  // File I's name against Key (a text's units, or bare bytes), in QString's
  // order (by unit): below 0, 0 or above 0. A plain ASCII byte is the unit
  // of its value.
  template <class TKey> int Compare(size_t I, TKey Key) const {
    const char *name = NameAt(I);
    if constexpr (std::is_same_v<TKey, std::string_view>) {
      // Bytes against bytes (neither holds a NUL): the library's comparison,
      // which stops at the name's end.
      if (const int c = std::strncmp(name, Key.data(), Key.size()); c != 0)
        return c;
      return name[Key.size()] != 0 ? 1 : 0;
    }
    for (size_t i = 0; i < Key.size(); ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      if (c == 0)
        return -1; // the name ends first
      if (const unsigned k = NameUnit(Key[i]); c != k)
        return int(c) - int(k);
    }
    return name[Key.size()] != 0 ? 1 : 0;
  }
  // Files[I] given its name's text from here where it has none yet (where
  // the names are bare: not empty).
  void GiveText(std::vector<TFindData> &Files, size_t I) const {
    if (!empty() && Files[I].Name.isEmpty())
      Files[I].Name = Text(I);
  }
  // As a walk in order comes to Files[I]: the file before it lets go of
  // its text (nothing where the names are not bare).
  void LetGoBefore(std::vector<TFindData> &Files, size_t I) const {
    if (!empty() && I > 0)
      Files[I - 1].Name = QString();
  }
  // Files[I]'s name as read where it has no text (empty where it has one).
  std::string_view BareName(const std::vector<TFindData> &Files, size_t I) const {
    return empty() || !Files[I].Name.isEmpty() ? std::string_view() : std::string_view(NameAt(I));
  }
  // Every file of Files given its text, and the bare names let go of: for
  // a reader that takes them all by their texts.
  void GiveTexts(std::vector<TFindData> &Files) {
    if (empty())
      return;
    for (size_t i = 0; i < Files.size(); ++i)
      GiveText(Files, i);
    clear();
  }
};

struct TFolderListing {
  int Err = 0; // of the listing: 0, ERROR_FILE_NOT_FOUND (empty) or a failure (also of
               // an entry that could not be looked up: no entries then)
  std::vector<TFindData> Dirs, Files;
  // The identity of each of Dirs, by index ({0, 0} for a link); empty when
  // the listing was made without them.
  std::vector<TFileId> DirIds;
  // The folder as it was read, open (readable); null when it could not be
  // opened or the listing was made elsewhere (the scan's).
  TFolderRef Folder;
  // A listing asked for with bare file names, whose names are all plain
  // ASCII: its files' names as read, and Files without their Name text
  // (Dirs have theirs). Empty otherwise, and Files have their texts.
  TBareNames FileNames;
  // A member added here is set back by EmptyForRoom too (a listing made in
  // another one's memory must carry nothing of it).
};

// Every entry of Dir (with a trailing delimiter) in name order, folders
// apart from the rest, as XlFindFirst lists them. Without ReadArchive the
// entries' archive state is not looked up (one system call less per entry):
// their archive bit is then set whatever the state.
TFolderListing ReadFolderListing(const QString &Dir, bool ReadArchive = true);
// Folders listed by ReadFolderListing since the program started, on any
// thread: for tests that count the work of a walk.
size_t FolderListingsRead();
// The same with the archive states of files and of folders chosen apart.
// KeepAccessTime: the folder is read without changing its access time where
// the file system lets its owner do so (destination folders, whose times the
// walk sets afterwards and then need not set again).
TFolderListing ReadFolderListing(const QString &Dir, bool FileArchive, bool FolderArchive,
                                 bool KeepAccessTime = false);
// The same for a folder opened in its parent's open folder Parent by its
// last name in Dir (without following a link unless FollowLink), so that
// the work per folder is the same at any depth and no path is looked up
// from the top; by Dir's path when Parent is null. BareFileNames: where
// every name is plain ASCII, the files' names are kept as read (FileNames)
// and get no text, for a reader that looks them up or makes the text of
// each only as it needs it (the walk's source and destination folders).
// FoldersByKind: an entry the listing shows as a folder (DT_DIR) is taken
// as it shows it, without a look (one call less a sub-folder): its Dirs
// entry has its name, kind and attributes (a folder, hidden by a leading
// dot, archive state set) but no mode, times or identity (DirIds {0, 0}),
// for a reader that needs no more of a sub-folder before it enters it
// (the walk's destination folders: each is looked at where it is
// entered). Entries of other kinds, and all where the file system shows no
// kinds, are looked at as before. Without BirthTimes the looks do not ask
// for the birth time: every entry's creation time is its last write time,
// for a reader that never uses it (the walk's destination folders: a
// copy's birth time is never set, only a source file's is ever selected by).
// Room: a listing done with, emptied by EmptyForRoom, whose memory the new
// listing is made in (its vectors' and names' room kept: no allocation for
// them where they fit); null for fresh memory.
TFolderListing ReadFolderListingIn(const TFolderRef &Parent, const QString &Dir, bool FileArchive,
                                   bool FolderArchive, bool KeepAccessTime = false,
                                   bool FollowLink = false, bool BareFileNames = false,
                                   bool FoldersByKind = false, bool BirthTimes = true,
                                   TFolderListing *Room = nullptr);
// Empties Listing (its entries, names and open folder let go of) and keeps
// the room of its vectors and names for another listing (Room above): true.
// False, and the listing is left as it was, where that room is more than a
// small folder's, which is not held on to.
bool EmptyForRoom(TFolderListing &Listing);
// The entries of a folder of at least From entries are looked at by Helpers
// threads beside the caller (by default from 2,048 entries, by one thread
// fewer than the cores the program may use, at most three). For tests: 0 and
// -1 bring back the defaults.
void SetParallelListingLooks(size_t From, int Helpers);
// Dir's last name as native bytes (Dir with or without a trailing delimiter).
QByteArray LastFolderName(const QString &Dir);
// Dir joined with the name of one of its sub-folders, spelled as Dir is:
// with a trailing delimiter when Delimited. One allocation.
QString SubFolderPath(const QString &Dir, const QString &Name, bool Delimited);

class TFolderReadAhead {
public:
  // threads: helper threads that read side by side, started with the first
  // folder asked for (a tree of one folder starts none); readArchive as for
  // ReadFolderListing.
  explicit TFolderReadAhead(int threads = 1, bool readArchive = true)
      : TFolderReadAhead(threads, readArchive, readArchive) {}
  // bareFileNames, foldersByKind, birthTimes: as BareFileNames,
  // FoldersByKind and BirthTimes of ReadFolderListingIn.
  TFolderReadAhead(int threads, bool fileArchive, bool folderArchive, bool keepAccessTime = false,
                   bool bareFileNames = false, bool foldersByKind = false, bool birthTimes = true);
  ~TFolderReadAhead();
  TFolderReadAhead(const TFolderReadAhead &) = delete;
  TFolderReadAhead &operator=(const TFolderReadAhead &) = delete;

  // Folders to read. The helpers read in the walk's order (depth first,
  // sub-folders in name order) and go on by themselves into the sub-folders
  // of what they read (spelled as the folder asked for: with a trailing
  // delimiter when it has one), within their bounds, so that the walk finds
  // the next folders read without asking each time. Parent: the open folder
  // that holds Dirs, in which each is opened (and each sub-folder a helper
  // goes on into, in the folder it read); null: by their paths.
  void Request(const std::vector<QString> &Dirs, const TFolderRef &Parent = nullptr);
  // The listing of Dir when it was asked for, or found below one asked for:
  // as read ahead (while a helper is still reading it, the caller reads the
  // next folders of the queue meanwhile, or waits when there are none), or
  // read now when no helper has begun it; false when it was not asked for
  // (or was forgotten), and the caller must read it.
  bool Take(const QString &Dir, TFolderListing &Listing);
  // The walk has passed Dir: what was asked for it goes, and what the
  // helpers found below it themselves (a folder the walk skipped or left).
  void Forget(const QString &Dir);

  // Listings the walk is done with, freed by a helper as it goes on to its
  // next read (or sleeps), off the walk's thread, or kept emptied for the
  // helper's next listings to be made in: each is moved here while
  // the helpers run and fewer than MaxSpent of them, with MaxSpentEntries
  // entries, wait; what does not fit is left to the caller, who frees it.
  // How many were taken (the first of Spent).
  size_t Release(std::span<TFolderListing> Spent);
  static constexpr size_t MaxSpent = 32;
  static constexpr size_t MaxSpentEntries = 20000;
  // Of them, a helper keeps this many emptied (EmptyForRoom) for its next
  // listings to be made in.
  static constexpr size_t MaxRooms = 8;

  // Waits until the helpers have read all they can (nothing left to read,
  // or no room to hold more). For tests.
  void WaitUntilIdle();
  // Listings held, folders left to read and folders whose sub-folders the
  // helpers added: none once the walk has forgotten all it asked for.
  size_t Kept();

  // Called with each folder just before it is read ahead, on the thread
  // that reads it (a helper's, or the walk's in Take); none by default. Set
  // while no reader runs. For tests that hold a helper in its read.
  static void SetReadHook(std::function<void(const QString &Dir)> Hook);

  // The walk's order of two folders of one tree: a folder before what is
  // below it, sibling folders by name.
  struct TWalkOrder {
    bool operator()(const QString &a, const QString &b) const;
  };

private:
  void Loop();
  // Reads the first folder of the queue (which must not be empty) with the
  // lock let go meanwhile, and holds its listing: a helper's step, and the
  // walk's instead of waiting.
  // Rooms: emptied listings (EmptyForRoom) of the reading thread, the last
  // of which the listing read is made in.
  void ReadNextLocked(std::unique_lock<std::mutex> &lock,
                      std::vector<TFolderListing> *Rooms = nullptr);
  // The released listings moved to Spent (whose capacity FSpent takes).
  void TakeSpentLocked(std::vector<TFolderListing> &Spent);
  // Listings dropped go to Dropped, to be freed once the lock is let go.
  void ForgetLocked(const QString &Dir, std::vector<TFolderListing> &Dropped);
  // Dir's listing is read and held (no hash made while none is).
  bool HeldLocked(const QString &Dir) const {
    return !FHeld.empty() && FHeld.contains(TPathLook(Dir));
  }
  // Wakes the helpers waiting for room once half of it is free again, so
  // that they are not woken for each listing taken.
  void WakeForRoomLocked();

  // At most this many listings, and entries in them, wait for the walk.
  static constexpr size_t MaxHeld = 64;
  static constexpr size_t MaxHeldEntries = 200000;
  // The helpers add the sub-folders of what they read while fewer than this
  // many folders wait to be read.
  static constexpr size_t MaxQueued = 4 * MaxHeld;

  // There is room for another listing.
  bool HasRoom() const { return FHeld.size() < MaxHeld && FHeldEntries < MaxHeldEntries; }
  bool HalfFree() const {
    return FHeld.size() <= MaxHeld / 2 && FHeldEntries <= MaxHeldEntries / 2;
  }

  std::mutex FLock;
  // The helpers wait on FWork for a folder to read and room for its listing;
  // the walk on FRead for a folder being read. Each is woken only when that
  // may have changed and someone waits, not at every step of the other side.
  std::condition_variable FWork, FRead;
  int FTakers = 0; // callers waiting on FRead; under FLock
  int FIdle = 0;   // helpers waiting on FWork; under FLock
  // To read, not yet read, taken or forgotten, each with the open folder it
  // lies in where it was given (null: by its path). One node a folder holds
  // both, so that each step finds it with one search of the queue.
  std::map<QString, TFolderRef, TWalkOrder> FQueue;
  // A few names (one per helper at most): looked through, not hashed.
  struct TFewNames {
    std::vector<QString> Names;
    std::vector<QString>::const_iterator find(const QString &Name) const {
      return std::find_if(Names.begin(), Names.end(),
                          [&Name](const QString &Held) { return SameUnits(Held, Name); });
    }
    bool contains(const QString &Name) const { return find(Name) != Names.end(); }
    void insert(const QString &Name) {
      if (!contains(Name))
        Names.push_back(Name);
    }
    size_t erase(const QString &Name) {
      const auto it = find(Name);
      if (it == Names.end())
        return 0;
      Names.erase(it);
      return 1;
    }
    bool empty() const { return Names.empty(); }
    size_t size() const { return Names.size(); }
  };
  TFewNames FReading;   // being read by a helper
  TFewNames FForgotten; // of those, passed by the walk meanwhile
  TPathKeyMap<TFolderListing> FHeld;
  // The sub-folders a helper added by itself below a folder it read, in the
  // walk's order; the first Passed of them the walk has forgotten one by one
  // (their texts let go of), in that order: forgetting the folder leaves them
  // alone.
  struct TBelow {
    std::vector<QString> Subs;
    size_t Passed = 0;
  };
  TPathKeyMap<TBelow> FBelow;
  // Dir, just forgotten by the walk, counted as passed in what a helper added
  // below its parent, when it is the next there.
  void PassedBelowParentLocked(const QString &Dir);
  size_t FHeldEntries = 0;
  // Released by the walk (Release), to be freed by a helper.
  std::vector<TFolderListing> FSpent;
  size_t FSpentEntries = 0;
  bool FStop = false;
  bool FFileArchive = true, FFolderArchive = true;
  bool FKeepAccessTime = false;
  bool FBareFileNames = false;
  bool FFoldersByKind = false;
  bool FBirthTimes = true;
  int FThreadCount = 1;
  std::vector<std::thread> FThreads; // under FLock; started when everything above is ready
};

// The walk's order of the files of two folders (with trailing delimiters):
// a folder's files come after everything below it, sibling folders in name
// order (as TFolderReadAhead::TWalkOrder has them).
bool FilesComeBefore(const QString &A, const QString &B);
// Whether a cursor that goes through a tree in the walk's order has passed
// the folder Dir (with a trailing delimiter): Dir is not on the cursor's path
// and comes before the place where the cursor goes on. Stack: the cursor's
// path from the top down (frames with Dir, SubDirs and Next, the sub-folder
// it enters next), not empty. Constant work whatever the depth.
bool CursorHasPassed(const QString &Top, const std::vector<QString> &TopSubDirs, size_t TopNext,
                     const QString &Dir);
template <class TFrame> bool CursorHasPassed(const std::vector<TFrame> &Stack, const QString &Dir) {
  const TFrame &top = Stack.back();
  return CursorHasPassed(top.Dir, top.SubDirs, top.Next, Dir);
}
// Drops the frames of a cursor's path that are not above Dir: the walk is at
// Dir's files, so Dir and everything below it are done.
template <class TFrame> void PopToAncestorOf(std::vector<TFrame> &Stack, const QString &Dir) {
  while (!Stack.empty() &&
         !(Dir.startsWith(Stack.back().Dir) && Dir.size() > Stack.back().Dir.size()))
    Stack.pop_back();
}

// Listings that the scan before a run has read, kept for the walk that
// follows, so that one listing of a folder serves both (the walk then reads
// only the folders it does not find here). Bounded by memory (MaxBytes, as
// estimated by ListingBytes: a tree of 100,000 files fits, one of 1,000,000
// keeps its first quarter) and by age: a listing older than MaxAge is read again, so that the walk
// never works from a picture of the folder much older than its own read-ahead would give (a run
// that waited for an answer after its scan, say).
//
// Threads: Offer is called by the scan's thread, Take and Contains by the
// walk's; each call takes the lock.
class TSharedListings {
public:
  static constexpr size_t MaxBytes = size_t(32) << 20;
  static constexpr std::chrono::seconds MaxAge{60};

  // About what a listing takes in memory: its entries and their names.
  static size_t ListingBytes(const TFolderListing &Listing);

  // Keeps a copy of the listing of Dir, read with the archive states of
  // files and folders as said, while the budget allows.
  void Offer(const QString &Dir, const TFolderListing &Listing, bool FileArchive,
             bool FolderArchive);
  // Hands over the kept listing of Dir when it holds at least the archive
  // states asked for and is young enough; false otherwise (Dir is dropped).
  bool Take(const QString &Dir, bool FileArchive, bool FolderArchive, TFolderListing &Listing);
  // Whether Take would hand over Dir with these archive states (for the
  // walk's read-ahead, which then need not read it).
  bool Contains(const QString &Dir, bool FileArchive, bool FolderArchive) const;
  void Clear();

private:
  struct TKept {
    TFolderListing Listing;
    bool FileArchive = false, FolderArchive = false;
    std::chrono::steady_clock::time_point Read;
  };
  static QString Key(const QString &Dir);

  mutable std::mutex FLock;
  std::unordered_map<QString, TKept, TPathHash> FKept;
  size_t FBytes = 0;
};

// The listing of one destination folder read early, while the run starts
// (and the scan of the sources runs, where it does), before the run has
// opened its destination: the folder the walk is expected to list first.
// The folder is opened as the deleting steps open theirs (OpenFolderSafely)
// and read as the walk reads it (the entries of a destination, no archive
// states, access times kept). The walk takes it for the folder it opened
// itself only when that is the folder that was read (device and inode) and
// its entries have not changed since (its modification time, read before
// the listing, and then a few seconds old at least: a change within the
// same step of a coarse clock would not show), and only within
// TSharedListings::MaxAge; in every other
// case it reads the folder as before. What the run does between the two
// must leave the folder alone: the caller starts it only then.
// Threads: the constructor, Wait, Take and the destructor on the run thread; the
// folder is read on a thread of its own.
class TEarlyListing {
public:
  // Starts reading Dir (an absolute path of a local folder); nothing is
  // read when it does not exist or cannot be opened.
  explicit TEarlyListing(const QString &Dir);
  ~TEarlyListing(); // waits for the read
  TEarlyListing(const TEarlyListing &) = delete;
  TEarlyListing &operator=(const TEarlyListing &) = delete;

  // Waits for the read. The walk waits before it opens the folder itself:
  // a folder replaced at its place after the read is then never the one
  // it opened, and its identity tells.
  void Wait();
  // The listing when FolderFd (any descriptor of the folder the walk
  // opened, O_PATH as well) is the folder read and unchanged since; waits
  // for the read. Gives it once: false afterwards.
  bool Take(int FolderFd, TFolderListing &Listing);

  // For tests: called on the reading thread once the folder's entries are
  // listed, before the walk can take them. Set while no read runs.
  static void SetReadHook(std::function<void()> Hook);
  // Listings handed to a walk since the program started.
  static size_t Served();

private:
  void Read(const QString &Dir);

  std::thread FThread;
  TFolderListing FListing;
  bool FRead = false; // FListing holds the folder's listing
  TFileMeta FFacts;   // the folder read: its identity and modification time
  std::chrono::steady_clock::time_point FWhen;
};

} // namespace kelbrin
