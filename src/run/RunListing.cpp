#include "run/RunListing.h"

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/ArchiveBit.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>

namespace kelbrin {

namespace {

// Dir joined with the name of one of its sub-folders, spelled as Dir is:
// with a trailing delimiter when Delimited. One allocation.
QString SubFolderPath(const QString &Dir, const QString &Name, bool Delimited) {
  QString path(Dir.size() + Name.size() + 1, Qt::Uninitialized);
  QChar *out = std::copy_n(Dir.constData(), Dir.size(), path.data());
  if (!Delimited)
    *out++ = u'/';
  out = std::copy_n(Name.constData(), Name.size(), out);
  if (Delimited)
    *out = u'/';
  return path;
}

// The entry Native (named Name) of the open folder DirFd, at path Dir, as
// a listing holds it; its archive state read where ReadArchive.
TFindData ListedEntry(int DirFd, const char *Native, const QString &Dir, QString Name,
                      const TFileMeta &meta, bool ReadArchive) {
  TFindData data;
  // Read from the open folder: the same cost at any depth.
  TArchiveState state = asSet;
  if (ReadArchive && !ReadArchiveStateAt(DirFd, Native, meta, state))
    state = ReadArchiveState(Dir + Name, meta, false);
  data.Attr = AttributesFromMeta(meta, Name, state != asClear);
  data.Name = std::move(Name);
  data.Kind = meta.Kind;
  data.Mode = meta.Mode;
  data.CreationTime = UnixTimeToFileTime(CreationTimeOf(meta));
  data.LastAccessTime = UnixTimeToFileTime(meta.ATime);
  data.LastWriteTime = UnixTimeToFileTime(meta.MTime);
  data.Size = meta.Kind == fkRegular ? meta.Size : 0;
  data.ReparseTag = meta.Kind == fkSymLink ? SymlinkReparseTag : 0;
  return data;
}

std::atomic<size_t> ListingsRead{0};

} // namespace

size_t FolderListingsRead() {
  return ListingsRead.load(std::memory_order_relaxed);
}

TFolderListing ReadFolderListing(const QString &Dir, bool ReadArchive) {
  return ReadFolderListing(Dir, ReadArchive, ReadArchive);
}

TFolderListing ReadFolderListing(const QString &Dir, bool FileArchive, bool FolderArchive,
                                 bool KeepAccessTime) {
  return ReadFolderListingIn(nullptr, Dir, FileArchive, FolderArchive, KeepAccessTime);
}

QByteArray LastFolderName(const QString &Dir) {
  qsizetype end = Dir.size();
  while (end > 1 && Dir[end - 1] == u'/')
    --end;
  const qsizetype slash = Dir.lastIndexOf(u'/', end - 1);
  return NativePath(Dir.mid(slash + 1, end - slash - 1));
}

TFolderListing ReadFolderListingIn(const TFolderRef &Parent, const QString &Dir, bool FileArchive,
                                   bool FolderArchive, bool KeepAccessTime, bool FollowLink) {
  // XlFindFirst's listing of "*" over every attribute, with each entry looked
  // up by its name in the open folder instead of by its whole path. The
  // names' bytes go into one buffer (no allocation per entry but the name
  // the listing keeps).
  ListingsRead.fetch_add(1, std::memory_order_relaxed);
  TFolderListing listing;
  const QString dir = AddPathDelimiter(MakeXlPath(Dir));
  const bool inParent = Parent && Parent->IsValid();
  const QByteArray native = inParent ? LastFolderName(Dir) : NativePath(dir);
  const int at = inParent ? Parent->Get() : AT_FDCWD;
  const int flags =
      O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (inParent && !FollowLink ? O_NOFOLLOW : 0);
  int fd = ::openat(at, native.constData(), KeepAccessTime ? flags | O_NOATIME : flags);
  if (fd < 0 && KeepAccessTime && errno == EPERM) // a folder of another owner
    fd = ::openat(at, native.constData(), flags);
  if (fd < 0) {
    const int err =
        inParent ? (errno == ENOENT ? ERROR_PATH_NOT_FOUND : RecordErrno()) : PathError(native);
    listing.Err = err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err;
    return listing;
  }
  listing.Folder = std::make_shared<TFileHandle>(fd);
  const TFileHandle &folder = *listing.Folder;
  struct TName {
    QString Name;
    size_t Native = 0; // offset of the NUL-ended bytes in bytes
  };
  // Kept by each thread from one listing to the next (a thread reads many):
  // no allocation for them but when a folder is larger than any before.
  struct TScratch {
    std::string Bytes;
    std::vector<TName> Names;
    void Clear() {
      Names.clear();
      Bytes.clear();
      // What a huge folder needed is not held for the rest of the run.
      if (Names.capacity() > 4096) {
        Names.shrink_to_fit();
        Bytes.shrink_to_fit();
      }
    }
  };
  thread_local TScratch scratch;
  std::string &bytes = scratch.Bytes;
  std::vector<TName> &names = scratch.Names;
  struct TClear {
    TScratch &Scratch;
    ~TClear() { Scratch.Clear(); }
  } clear{scratch};
  size_t dirCount = 0;
  if (const int err = ReadFolderEntries(folder.Get(),
                                        [&](const char *name, unsigned char type) {
                                          names.push_back({FromNativePath(name), bytes.size()});
                                          bytes.append(name, std::strlen(name) + 1);
                                          dirCount += type == DT_DIR;
                                        });
      err != 0) {
    listing.Err = err;
    return listing;
  }
  std::sort(names.begin(), names.end(),
            [](const TName &a, const TName &b) { return Utf16View(a.Name) < Utf16View(b.Name); });
  // The entry types of the listing tell how many of each (a guess where the
  // file system gives none).
  listing.Dirs.reserve(std::min(dirCount, names.size()));
  listing.Files.reserve(names.size() - std::min(dirCount, names.size()));
  listing.DirIds.reserve(std::min(dirCount, names.size()));
  for (TName &name : names) {
    TFileMeta meta;
    if (const int err = ReadFileMetaAt(folder.Get(), bytes.data() + name.Native, false, meta);
        err == ERROR_FILE_NOT_FOUND) {
      continue; // gone since the listing
    } else if (err != 0) {
      // Names that cannot be looked up (a folder its user may read but not
      // enter): a listing that failed, never one that is empty or short.
      listing.Dirs.clear();
      listing.Files.clear();
      listing.DirIds.clear();
      listing.Err = err;
      return listing;
    }
    TFindData data =
        ListedEntry(folder.Get(), bytes.data() + name.Native, dir, std::move(name.Name), meta,
                    meta.Kind == fkDirectory ? FolderArchive : FileArchive);
    if (data.Attr & faDirectory)
      listing.DirIds.push_back(meta.Kind == fkDirectory ? TFileId{meta.Dev, meta.Ino} : TFileId{});
    (data.Attr & faDirectory ? listing.Dirs : listing.Files).push_back(std::move(data));
  }
  if (listing.Dirs.empty() && listing.Files.empty())
    listing.Err = ERROR_FILE_NOT_FOUND;
  return listing;
}

namespace {
std::function<void(const QString &)> &ReadHook() {
  static std::function<void(const QString &)> hook;
  return hook;
}
} // namespace

void TFolderReadAhead::SetReadHook(std::function<void(const QString &Dir)> Hook) {
  ReadHook() = std::move(Hook);
}

TFolderReadAhead::TFolderReadAhead(int threads, bool fileArchive, bool folderArchive,
                                   bool keepAccessTime)
    : FFileArchive(fileArchive), FFolderArchive(folderArchive), FKeepAccessTime(keepAccessTime),
      FThreadCount(std::max(1, threads)) {}

TFolderReadAhead::~TFolderReadAhead() {
  {
    const std::lock_guard lock(FLock);
    FStop = true;
  }
  FWork.notify_all();
  // No folder is asked for any more: FThreads stays as it is.
  for (std::thread &thread : FThreads)
    thread.join();
}

bool TFolderReadAhead::TWalkOrder::operator()(const QString &a, const QString &b) const {
  // Character by character with the delimiter before every other
  // character: the order of the names, one level after the other.
  // The folders of one tree share a long start: it is passed four
  // characters at a time.
  const qsizetype n = std::min(a.size(), b.size());
  const auto *pa = reinterpret_cast<const char16_t *>(a.constData());
  const auto *pb = reinterpret_cast<const char16_t *>(b.constData());
  qsizetype i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint64_t x, y;
    std::memcpy(&x, pa + i, sizeof x);
    std::memcpy(&y, pb + i, sizeof y);
    if (x != y)
      break;
  }
  for (; i < n; ++i) {
    const char16_t x = pa[i];
    const char16_t y = pb[i];
    if (x == y)
      continue;
    if (x == u'/')
      return true;
    if (y == u'/')
      return false;
    return x < y;
  }
  return a.size() < b.size();
}

void TFolderReadAhead::Request(const std::vector<QString> &Dirs, const TFolderRef &Parent) {
  if (Dirs.empty())
    return;
  size_t added = 0;
  bool wake = false;
  {
    const std::lock_guard lock(FLock);
    for (const QString &dir : Dirs) {
      if (FReading.contains(dir)) {
        FForgotten.erase(dir); // forgotten and asked for again: the listing being read serves
        continue;
      }
      if (!FHeld.contains(dir) && FQueue.insert(dir).second) {
        ++added;
        if (Parent)
          FParents.insert_or_assign(dir, Parent);
      }
    }
    // The helpers start with the first folder asked for (they wait for this
    // lock before they look at the queue).
    if (FThreads.empty() && added > 0)
      for (int i = 0; i < FThreadCount; ++i)
        FThreads.emplace_back([this] { Loop(); });
    wake = added > 0 && FIdle > 0 && HasRoom();
  }
  // One folder needs one helper: the others sleep on.
  if (!wake)
    return;
  if (added == 1)
    FWork.notify_one();
  else
    FWork.notify_all();
}

void TFolderReadAhead::WakeForRoomLocked() {
  if (FIdle > 0 && !FQueue.empty() && HalfFree())
    FWork.notify_all();
}

bool TFolderReadAhead::Take(const QString &Dir, TFolderListing &Listing) {
  std::unique_lock lock(FLock);
  // A folder a helper is reading: rather than sleep until it is read (and
  // wake the helper's side to say so), the walk reads the next folder in the
  // queue itself, as a helper would; it sleeps only with nothing to read.
  while (FReading.contains(Dir)) {
    if (!FQueue.empty() && HasRoom()) {
      ReadNextLocked(lock);
      continue;
    }
    ++FTakers;
    FRead.wait(lock);
    --FTakers;
  }
  const auto held = FHeld.find(Dir);
  if (held == FHeld.end()) {
    // Not read yet: the helpers need not. One asked for is read here as a
    // helper would (the walk has caught up with them); one never asked for
    // is the caller's to read its own way.
    const bool asked = FQueue.erase(Dir) != 0;
    const TFolderRef parent = TakeParentLocked(Dir);
    lock.unlock();
    if (!asked)
      return false;
    if (const auto &hook = ReadHook())
      hook(Dir);
    Listing = ReadFolderListingIn(parent, Dir, FFileArchive, FFolderArchive, FKeepAccessTime);
    return true;
  }
  TFolderListing taken = std::move(held->second);
  FHeldEntries -= taken.Dirs.size() + taken.Files.size();
  FHeld.erase(held);
  WakeForRoomLocked();
  lock.unlock();
  // The caller's last listing is freed with the lock let go.
  Listing = std::move(taken);
  return true;
}

void TFolderReadAhead::ForgetLocked(const QString &Dir, std::vector<TFolderListing> &Dropped) {
  std::vector<QString> left{Dir};
  while (!left.empty()) {
    const QString dir = std::move(left.back());
    left.pop_back();
    FQueue.erase(dir);
    FParents.erase(dir);
    if (FReading.contains(dir))
      FForgotten.insert(dir);
    if (const auto held = FHeld.find(dir); held != FHeld.end()) {
      FHeldEntries -= held->second.Dirs.size() + held->second.Files.size();
      Dropped.push_back(std::move(held->second));
      FHeld.erase(held);
    }
    // What the helpers found below it by themselves goes too: the walk
    // has passed it, or never goes there.
    if (auto below = FBelow.find(dir); below != FBelow.end()) {
      for (QString &sub : below->second)
        left.push_back(std::move(sub));
      FBelow.erase(below);
    }
  }
}

void TFolderReadAhead::Forget(const QString &Dir) {
  std::vector<TFolderListing> dropped; // freed with the lock let go
  const std::lock_guard lock(FLock);
  ForgetLocked(Dir, dropped);
  WakeForRoomLocked();
}

void TFolderReadAhead::WaitUntilIdle() {
  std::unique_lock lock(FLock);
  ++FTakers;
  while (!(FReading.empty() && (FQueue.empty() || !HasRoom()))) {
    if (FIdle > 0)
      FWork.notify_all(); // helpers left asleep while the room was not half free
    FRead.wait(lock);
  }
  --FTakers;
}

size_t TFolderReadAhead::Kept() {
  const std::lock_guard lock(FLock);
  // A folder forgotten while a helper reads it is dropped when its read
  // ends: nothing of it is kept.
  return FHeld.size() + FQueue.size() + FBelow.size() + FReading.size() - FForgotten.size();
}

void TFolderReadAhead::Loop() {
  std::unique_lock lock(FLock);
  for (;;) {
    while (!FStop && (FQueue.empty() || !HasRoom())) {
      ++FIdle;
      FWork.wait(lock);
      --FIdle;
    }
    if (FStop)
      return;
    ReadNextLocked(lock);
  }
}

TFolderRef TFolderReadAhead::TakeParentLocked(const QString &Dir) {
  if (FParents.empty())
    return nullptr;
  const auto it = FParents.find(Dir);
  if (it == FParents.end())
    return nullptr;
  TFolderRef parent = std::move(it->second);
  FParents.erase(it);
  return parent;
}

void TFolderReadAhead::ReadNextLocked(std::unique_lock<std::mutex> &lock) {
  QString next = std::move(FQueue.extract(FQueue.begin()).value());
  FReading.insert(next);
  TFolderRef parent = TakeParentLocked(next);
  lock.unlock();
  if (const auto &hook = ReadHook())
    hook(next);
  TFolderListing listing =
      ReadFolderListingIn(parent, next, FFileArchive, FFolderArchive, FKeepAccessTime);
  parent.reset(); // let go outside the lock
  // Its sub-folders come next in the walk's order: they are read without
  // waiting to be asked, while the queue is short. Their paths are made
  // before the lock is taken again.
  std::vector<QString> subs;
  subs.reserve(listing.Dirs.size());
  const bool delimited = next.endsWith(u'/');
  for (const TFindData &d : listing.Dirs)
    if (d.Kind != fkSymLink) // a link's folder is read by its own call, when it is followed
      subs.push_back(SubFolderPath(next, d.Name, delimited));
  lock.lock();
  size_t added = 0;
  if (FForgotten.erase(next) == 0) {
    if (FQueue.size() < MaxQueued && !subs.empty()) {
      std::vector<QString> below;
      for (QString &dir : subs)
        if (!FReading.contains(dir) && !FHeld.contains(dir) && FQueue.insert(dir).second) {
          // Opened in the folder just read, as the walk's own requests are.
          if (listing.Folder)
            FParents.insert_or_assign(dir, listing.Folder);
          below.push_back(std::move(dir));
        }
      added = below.size();
      if (added > 0) {
        std::vector<QString> &kept = FBelow[next];
        kept.insert(kept.end(), std::make_move_iterator(below.begin()),
                    std::make_move_iterator(below.end()));
      }
    }
    FHeldEntries += listing.Dirs.size() + listing.Files.size();
    FHeld.insert_or_assign(next, std::move(listing));
  }
  FReading.erase(next);
  // Woken after the lock is let go, so that they need not wait for it.
  const bool taker = FTakers > 0;
  // More than one folder to read: one more helper if one sleeps.
  const bool helper = added > 1 && FIdle > 0 && HasRoom();
  if (taker || helper) {
    lock.unlock();
    if (taker)
      FRead.notify_all();
    if (helper)
      FWork.notify_one();
    lock.lock();
  }
}

bool FilesComeBefore(const QString &A, const QString &B) {
  if (A.startsWith(B))
    return A.size() != B.size(); // B holds A
  if (B.startsWith(A))
    return false; // A holds B
  return TFolderReadAhead::TWalkOrder()(A, B);
}

bool CursorHasPassed(const QString &Top, const std::vector<QString> &TopSubDirs, size_t TopNext,
                     const QString &Dir) {
  if (Top.startsWith(Dir))
    return false;                  // on the cursor's path: not left yet
  if (TopNext < TopSubDirs.size()) // before the next sub-folder it enters
    return TFolderReadAhead::TWalkOrder()(Dir, TopSubDirs[TopNext]);
  // The top folder has nothing left to enter: all below it is passed.
  return Dir.startsWith(Top) || TFolderReadAhead::TWalkOrder()(Dir, Top);
}

// ---- Listings shared by the scan and the walk -------------------------------

QString TSharedListings::Key(const QString &Dir) {
  // The scan and the walk spell a folder alike but for doubled or trailing
  // delimiters.
  QString key = MakeXlPath(Dir);
  while (key.contains(QLatin1String("//")))
    key.replace(QLatin1String("//"), QLatin1String("/"));
  return AddPathDelimiter(key);
}

size_t TSharedListings::ListingBytes(const TFolderListing &Listing) {
  // An entry, its name's text with the string's header and the allocator's
  // share, and the listing's own key and node.
  size_t bytes = 256;
  for (const std::vector<TFindData> *part : {&Listing.Dirs, &Listing.Files})
    for (const TFindData &entry : *part)
      bytes += sizeof(TFindData) + 40 + size_t(entry.Name.size()) * 2;
  return bytes;
}

void TSharedListings::Offer(const QString &Dir, const TFolderListing &Listing, bool FileArchive,
                            bool FolderArchive) {
  const size_t bytes = ListingBytes(Listing);
  const std::lock_guard lock(FLock);
  if (FBytes + bytes > MaxBytes)
    return;
  TKept kept{Listing, FileArchive, FolderArchive, std::chrono::steady_clock::now()};
  kept.Listing.Folder.reset(); // kept for long and in numbers: not held open

  const auto [it, added] = FKept.insert_or_assign(Key(Dir), std::move(kept));
  if (added)
    FBytes += bytes;
}

bool TSharedListings::Take(const QString &Dir, bool FileArchive, bool FolderArchive,
                           TFolderListing &Listing) {
  const std::lock_guard lock(FLock);
  if (FKept.empty())
    return false;
  const auto it = FKept.find(Key(Dir));
  if (it == FKept.end())
    return false;
  TKept kept = std::move(it->second);
  FKept.erase(it);
  FBytes -= std::min(FBytes, ListingBytes(kept.Listing));
  if ((FileArchive && !kept.FileArchive) || (FolderArchive && !kept.FolderArchive) ||
      std::chrono::steady_clock::now() - kept.Read > MaxAge)
    return false;
  Listing = std::move(kept.Listing);
  return true;
}

bool TSharedListings::Contains(const QString &Dir, bool FileArchive, bool FolderArchive) const {
  const std::lock_guard lock(FLock);
  if (FKept.empty())
    return false;
  const auto it = FKept.find(Key(Dir));
  return it != FKept.end() && (!FileArchive || it->second.FileArchive) &&
         (!FolderArchive || it->second.FolderArchive);
}

void TSharedListings::Clear() {
  const std::lock_guard lock(FLock);
  FKept.clear();
  FBytes = 0;
}

// ---- The walk's listings ------------------------------------------------------------

TWalkListings::TWalkListings() = default;
TWalkListings::~TWalkListings() = default;

void TWalkListings::Reset() {
  FSource.reset();
  FDest.reset();
  DropAhead();
}

TFolderListing TWalkListings::Source(const QString &SrcDir, bool FileArchive,
                                     TSharedListings *Scanned, const TFolderRef &Parent,
                                     bool FollowLink) {
  if (!FSource || FSourceFileArchive != FileArchive) {
    FSource = std::make_unique<TFolderReadAhead>(2, FileArchive, true);
    FSourceFileArchive = FileArchive;
  }
  TFolderListing listing;
  if (!FAhead.empty()) {
    FAskedAhead.erase(SrcDir);
    if (const auto kept = FAhead.find(SrcDir); kept != FAhead.end()) {
      listing = std::move(kept->second);
      FAhead.erase(kept);
      return listing;
    }
  }
  if (!(Scanned && Scanned->Take(SrcDir, FileArchive, true, listing)) &&
      !FSource->Take(SrcDir, listing))
    listing = ReadFolderListingIn(Parent, SrcDir, FileArchive, true, false, FollowLink);
  return listing;
}

void TWalkListings::RequestSources(const std::vector<QString> &Dirs, const TFolderRef &Parent) {
  if (!FSource)
    return;
  if (FAhead.empty() && FAskedAhead.empty()) {
    FSource->Request(Dirs, Parent);
    return;
  }
  // Not those the copies planned ahead have read or asked for.
  std::vector<QString> dirs;
  for (const QString &dir : Dirs)
    if (!FAhead.contains(dir) && !FAskedAhead.contains(dir))
      dirs.push_back(dir);
  FSource->Request(dirs, Parent);
}

void TWalkListings::ForgetSource(const QString &Dir) {
  if (!FAhead.empty())
    FAhead.erase(Dir);
  if (!FAskedAhead.empty())
    FAskedAhead.erase(Dir);
  if (FSource)
    FSource->Forget(Dir);
}

bool TWalkListings::Ahead(const QString &SrcDir, bool FileArchive, TSharedListings *Scanned,
                          TFolderListing &Listing, const TFolderRef &Parent) {
  if (const auto kept = FAhead.find(SrcDir); kept != FAhead.end()) {
    Listing = kept->second;
    return true;
  }
  if (FAhead.size() >= MaxAhead)
    return false;
  FAskedAhead.erase(SrcDir);
  Listing = Source(SrcDir, FileArchive, Scanned, Parent);
  // One that could not be read is the walk's to read (from its open folder)
  // and to report.
  if (Listing.Err != 0 && Listing.Err != ERROR_FILE_NOT_FOUND)
    return false;
  std::vector<QString> below;
  for (const TFindData &d : Listing.Dirs)
    if (d.Kind != fkSymLink) {
      QString dir = SubFolderPath(SrcDir, d.Name, true); // SrcDir ends with a delimiter
      if (!(Scanned && Scanned->Contains(dir, FileArchive, true)) && !FAhead.contains(dir) &&
          FAskedAhead.insert(dir).second)
        below.push_back(std::move(dir));
    }
  FSource->Request(below, Listing.Folder);
  FAhead.emplace(SrcDir, Listing);
  return true;
}

void TWalkListings::DropAhead() {
  // Folders asked for and not taken are read by the helpers and held until
  // the walk takes them or passes them by, as the walk's own requests.
  FAhead.clear();
  FAskedAhead.clear();
  FDestAhead.clear();
}

void TWalkListings::RequestDests(const std::vector<QString> &Dirs, const TFolderRef &Parent) {
  if (!FDest)
    FDest = std::make_unique<TFolderReadAhead>(2, false, false, true);
  if (FDestAhead.empty()) {
    FDest->Request(Dirs, Parent);
    return;
  }
  // Not those taken for the copies planned ahead: read again, they would
  // wait for the walk beside the listing it takes.
  std::vector<QString> dirs;
  for (const QString &dir : Dirs)
    if (!FDestAhead.contains(dir))
      dirs.push_back(dir);
  FDest->Request(dirs, Parent);
}

bool TWalkListings::TakeDest(const QString &Dir, TFolderListing &Listing) {
  if (!FDestAhead.empty())
    if (const auto kept = FDestAhead.find(Dir); kept != FDestAhead.end()) {
      Listing = std::move(kept->second);
      FDestAhead.erase(kept);
      return true;
    }
  return FDest && FDest->Take(Dir, Listing);
}

void TWalkListings::ForgetDest(const QString &Dir) {
  if (!FDestAhead.empty())
    FDestAhead.erase(Dir);
  if (FDest)
    FDest->Forget(Dir);
}

TFolderListing *TWalkListings::DestAhead(const QString &Dir) {
  if (const auto kept = FDestAhead.find(Dir); kept != FDestAhead.end())
    return &kept->second;
  TFolderListing listing;
  if (!DestAheadRoom() || !FDest || !FDest->Take(Dir, listing))
    return nullptr;
  return &FDestAhead.emplace(Dir, std::move(listing)).first->second;
}

} // namespace kelbrin
