#include "run/RunListing.h"

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/ArchiveBit.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"
#include "platform/ProcessLimits.h"
#include "platform/SysErrors.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace kelbrin {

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

namespace {

// The entry Native (named Name) of the open folder DirFd, at path Dir (with
// or without its trailing delimiter), as a listing holds it, written into
// data (every field: no entry made and moved for each name); its archive
// state read where ReadArchive.
void ListedEntry(TFindData &data, int DirFd, const char *Native, const QString &Dir, QString Name,
                 const TFileMeta &meta, bool ReadArchive) {
  // Read from the open folder: the same cost at any depth.
  TArchiveState state = asSet;
  // (By its path: a bare name's text made for it here.)
  if (ReadArchive && !ReadArchiveStateAt(DirFd, Native, meta, state))
    state = ReadArchiveState(AddPathDelimiter(MakeXlPath(Dir)) +
                                 (Name.isEmpty() ? QString::fromLatin1(Native) : Name),
                             meta, false);
  // A bare name: hidden with a leading dot (the listing holds no "." or "..").
  data.Attr = EntryAttributes(meta, Native[0] == '.', state != asClear);
  data.Name = std::move(Name);
  data.Kind = meta.Kind;
  data.Mode = meta.Mode;
  data.CreationTime = UnixTimeToFileTime(CreationTimeOf(meta));
  data.LastAccessTime = UnixTimeToFileTime(meta.ATime);
  data.LastWriteTime = UnixTimeToFileTime(meta.MTime);
  data.Size = meta.Kind == fkRegular ? meta.Size : 0;
  data.ReparseTag = meta.Kind == fkSymLink ? SymlinkReparseTag : 0;
}

std::atomic<size_t> ListingsRead{0};

bool IsAsciiName(const char *Name, size_t Length) {
  // Eight bytes at a time: any with its high bit set is not plain ASCII.
  std::uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= Length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, Name + i, 8);
    any |= word;
  }
  for (; i < Length; ++i)
    any |= static_cast<unsigned char>(Name[i]);
  return (any & 0x8080808080808080ull) == 0;
}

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

namespace {

// Dir's last name, without its trailing delimiters: a view into Dir.
QStringView LastNameOf(const QString &Dir) {
  qsizetype end = Dir.size();
  while (end > 1 && Dir[end - 1] == u'/')
    --end;
  const qsizetype slash = Dir.lastIndexOf(u'/', end - 1);
  return QStringView(Dir).sliced(slash + 1, end - slash - 1);
}

} // namespace

QByteArray LastFolderName(const QString &Dir) {
  return NativePath(LastNameOf(Dir)); // no copy of the name
}

namespace {

// A listed name before its look: its bytes in the listing's buffer, and its
// text where it is not plain ASCII (made as it is read, for the sort). Small:
// a folder of 200,000 entries holds that many.
struct TListedName {
  // Names all ASCII: the first eight bytes, the first the highest (for the
  // sort); else the index of the name's text.
  std::uint64_t Key = 0;
  std::uint32_t Native = 0; // offset of the NUL-ended bytes in the buffer
  std::uint32_t Length = 0;
};
static_assert(sizeof(TListedName) == 16);

// A folder's names as read: their bytes one after the other, each NUL-ended
// (and followed by its kind as the listing shows it, a DT_ value, where the
// listing takes folders by their kind), and their texts where not all are
// plain ASCII.
struct TListedNames {
  std::string Bytes;
  std::vector<TListedName> Names;
  std::vector<QString> Texts;
  bool Ascii = true;     // every name so far is plain ASCII: Texts is empty
  bool TooLarge = false; // the names passed what the offsets can hold (4 GiB)
};

// A plain ASCII name's sort key: its first eight bytes, the first the
// highest, zeros after a shorter name (their order as numbers is the order
// of the bytes). Read in at most three loads, without a call.
std::uint64_t SortKey(const char *Name, size_t Length) {
  std::uint64_t key = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (Length >= 8) {
      std::memcpy(&key, Name, 8);
    } else {
      size_t at = 0;
      if (Length & 4) {
        std::uint32_t part;
        std::memcpy(&part, Name, 4);
        key = part;
        at = 4;
      }
      if (Length & 2) {
        std::uint16_t part;
        std::memcpy(&part, Name + at, 2);
        key |= std::uint64_t(part) << (8 * at);
        at += 2;
      }
      if (Length & 1)
        key |= std::uint64_t(static_cast<unsigned char>(Name[at])) << (8 * at);
    }
    return __builtin_bswap64(key);
  } else {
    std::memcpy(&key, Name, std::min<size_t>(Length, 8));
    return key;
  }
}

// Names of plain ASCII (most) get their text only once they are looked at,
// and their sort key as they are read; where any is not, all get their text
// as they are read, for the sort. Length: the name's bytes without its NUL.
void AddListedName(TListedNames &Listed, const char *Name, size_t Length, bool WithKind,
                   unsigned char Type) {
  if (Listed.TooLarge || Listed.Bytes.size() + Length + 2 > UINT32_MAX) {
    Listed.TooLarge = true;
    return;
  }
  if (Listed.Ascii && !IsAsciiName(Name, Length)) {
    Listed.Ascii = false;
    Listed.Texts.reserve(Listed.Names.capacity());
    for (TListedName &n : Listed.Names) {
      n.Key = Listed.Texts.size();
      Listed.Texts.push_back(QString::fromLatin1(Listed.Bytes.data() + n.Native, n.Length));
    }
  }
  TListedName listed{0, std::uint32_t(Listed.Bytes.size()), std::uint32_t(Length)};
  if (Listed.Ascii) {
    listed.Key = SortKey(Name, Length);
  } else {
    listed.Key = Listed.Texts.size();
    Listed.Texts.push_back(FromNativePath(Name));
  }
  Listed.Names.push_back(listed);
  Listed.Bytes.append(Name, Length + 1);
  if (WithKind)
    Listed.Bytes.push_back(char(Type));
}

// Asks for huge pages for the whole 2 MiB blocks of a large buffer not yet
// touched: one fault and one clear a block instead of 512 (on this kind of
// machine the first touch of a page costs far more than the work there).
void AskHugePages(const void *Data, size_t Bytes) {
  constexpr std::uintptr_t huge = std::uintptr_t(1) << 21;
  const auto start = (std::uintptr_t(Data) + huge - 1) & ~(huge - 1);
  const auto end = (std::uintptr_t(Data) + Bytes) & ~(huge - 1);
  if (end > start)
    (void)::madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

// A large folder's names are reserved for at once, by the folder's size
// (about what its entries take on disk; more names than a sixteenth of it
// are rare): a vector grown step by step touches twice the fresh memory it
// ends with, each step copied into new pages. Memory reserved and not used
// is never touched. Where the size tells nothing, they grow as they come.
void ReserveForLargeFolder(int Fd, TListedNames &Listed) {
  struct stat st {};
  if (::fstat(Fd, &st) != 0 || st.st_size <= 0)
    return;
  const auto size = std::uint64_t(st.st_size);
  constexpr std::uint64_t maxNames = std::uint64_t(1) << 22, maxBytes = std::uint64_t(1) << 26;
  const std::uint64_t names = std::min(size / 16, maxNames);
  if (names > Listed.Names.capacity())
    Listed.Names.reserve(size_t(names));
  if (const std::uint64_t bytes = std::min(size, maxBytes); bytes > Listed.Bytes.capacity())
    Listed.Bytes.reserve(size_t(bytes));
  AskHugePages(Listed.Names.data(), Listed.Names.capacity() * sizeof(TListedName));
  AskHugePages(Listed.Bytes.data(), Listed.Bytes.capacity());
}

// Plain ASCII names in the order of their bytes: by their keys, then (the
// same first eight bytes) by the rest.
struct TNameOrder {
  const char *Bytes;
  bool operator()(const TListedName &a, const TListedName &b) const {
    if (a.Key != b.Key)
      return a.Key < b.Key;
    // A name shorter than eight is the other (no name holds a NUL), a
    // longer one goes on with its ninth.
    if (a.Length <= 8 || b.Length <= 8)
      return a.Length < b.Length;
    return std::strcmp(Bytes + a.Native + 8, Bytes + b.Native + 8) < 0;
  }
};

// Names of plain ASCII sorted by their keys, in place (no memory but the
// counts on the stack): the names counted by a digit of their keys and moved
// to its place, then each group of one digit sorted by the next. A digit is
// made of the bits that differ among the group's names, from the first byte
// where any differ: of each byte the bits up to its highest that differs
// (those above are the same in every name of the group, so the low ones
// order them as the whole bytes do), one byte or two while their bits fit
// in eight and in what a group of its size gains by. Names of digits so take
// two bytes a step; a byte every name of a group shares costs no pass. A
// small group, and names whose first eight bytes are all the same, are
// sorted by Order. Each group's first differing byte lies past its digit's
// first: eight levels at most.
void SortByKeyBits(TListedName *First, TListedName *Last, const TNameOrder &Order) {
  // Below this a sort by comparison costs less than a pass over the counts.
  constexpr std::ptrdiff_t small = 48;
  if (Last - First <= small) {
    std::sort(First, Last, Order);
    return;
  }
  std::uint64_t all = First->Key, any = First->Key;
  for (const TListedName *n = First + 1; n != Last; ++n) {
    all &= n->Key;
    any |= n->Key;
  }
  const std::uint64_t differ = all ^ any;
  if (differ == 0) { // the same first eight bytes: Order looks further
    std::sort(First, Last, Order);
    return;
  }
  // The digit's one or two bytes, from the first that differs, with no
  // more bits than a group of its size gains by (a count a digit is touched
  // for every digit): the window's shift, and of each byte the bits taken
  // (up to its highest that differs); the digit is the first's bits, then
  // the second's.
  const int most = std::clamp(int(std::bit_width(std::uint64_t(Last - First))) - 2, 1, 8);
  const int first = std::countl_zero(differ) / 8;
  const auto widthAt = [differ](int place) {
    return int(std::bit_width(unsigned(differ >> (56 - 8 * place)) & 0xff));
  };
  const int highWidth = widthAt(first);
  const int lowWidth = first < 7 && highWidth + widthAt(first + 1) <= most ? widthAt(first + 1) : 0;
  const int shift = lowWidth ? 48 - 8 * first : 56 - 8 * first;
  const int highShift = lowWidth ? 8 : 0;
  const unsigned highMask = (1u << highWidth) - 1, lowMask = (1u << lowWidth) - 1;
  const auto digit = [=](std::uint64_t key) {
    const auto window = unsigned(key >> shift);
    return ((window >> highShift) & highMask) << lowWidth | (window & lowMask);
  };
  const int bits = highWidth + lowWidth;
  const unsigned digits = 1u << bits;
  std::array<std::uint32_t, 256> count{};
  for (const TListedName *n = First; n != Last; ++n)
    ++count[digit(n->Key)];
  std::array<std::uint32_t, 256> next, end;
  std::uint32_t at = 0;
  for (unsigned d = 0; d < digits; ++d) {
    next[d] = at;
    at += count[d];
    end[d] = at;
  }
  // Each name moved to its digit's place; the name found there goes on to
  // its own, until one of this digit's comes back.
  for (unsigned d = 0; d < digits; ++d) {
    while (next[d] < end[d]) {
      TListedName name = First[next[d]];
      for (unsigned e = digit(name.Key); e != d; e = digit(name.Key))
        std::swap(name, First[next[e]++]);
      First[next[d]++] = name;
    }
  }
  for (unsigned d = 0, from = 0; d < digits; from = end[d], ++d)
    if (end[d] - from > 1)
      SortByKeyBits(First + from, First + end[d], Order);
}

// A folder's names sorted in QString's order. Plain ASCII names are sorted
// by their bytes (the same order: one unit a byte), by the keys made as they
// were read, and get their text afterwards; others by their text.
void SortNames(TListedNames &Listed) {
  std::vector<TListedName> &Names = Listed.Names;
  if (!Listed.Ascii) {
    const std::vector<QString> &Texts = Listed.Texts;
    std::sort(Names.begin(), Names.end(), [&Texts](const TListedName &a, const TListedName &b) {
      return Utf16View(Texts[a.Key]) < Utf16View(Texts[b.Key]);
    });
    return;
  }
  const TNameOrder less{Listed.Bytes.data()};
  if (std::is_sorted(Names.begin(), Names.end(), less)) // as some file systems list them
    return;
  SortByKeyBits(Names.data(), Names.data() + Names.size(), less);
}

// What a listing needs to look at its entries, and the look at one: 0 with
// Data and the folder's identity, ERROR_FILE_NOT_FOUND for an entry gone
// since the listing, or the error.
struct TEntryLook {
  int Fd;
  const std::string &Bytes;
  std::vector<QString> &Texts; // none where every name is plain ASCII
  const QString &Dir;          // as asked for: a delimiter is added only for a path made with it
  bool FileArchive, FolderArchive, Ascii;
  bool Bare;          // names all plain ASCII, asked for bare: files get no text
  bool FoldersByKind; // an entry the listing shows as a folder is not looked at
  bool BirthTimes;    // the looks ask for the birth time

  int Look(const TListedName &Name, TFindData &Data, TFileId &Id) const {
    const char *native = Bytes.data() + Name.Native;
    if (FoldersByKind && static_cast<unsigned char>(native[Name.Length + 1]) == DT_DIR)
      return ByKind(Name, Data, Id);
    TFileMeta meta;
    if (const int err = ReadFileMetaAt(Fd, native, false, meta, BirthTimes); err != 0)
      return err;
    QString text;
    if (!Bare)
      text =
          Ascii ? QString::fromLatin1(native, qsizetype(Name.Length)) : std::move(Texts[Name.Key]);
    ListedEntry(Data, Fd, native, Dir, std::move(text), meta,
                meta.Kind == fkDirectory ? FolderArchive : FileArchive);
    if (Bare && (Data.Attr & faDirectory)) // a folder's (or its link's) name is always made
      Data.Name = QString::fromLatin1(native, qsizetype(Name.Length));
    Id = meta.Kind == fkDirectory ? TFileId{meta.Dev, meta.Ino} : TFileId{};
    return 0;
  }

  // A folder as the listing shows it: its kind and name, no mode, times,
  // size or identity (a reader that needs them looks at the folder where it
  // enters it); its archive state set, as where states are not read.
  [[gnu::noinline]] int ByKind(const TListedName &Name, TFindData &Data, TFileId &Id) const {
    const char *native = Bytes.data() + Name.Native;
    Data = TFindData();
    Data.Name =
        Ascii ? QString::fromLatin1(native, qsizetype(Name.Length)) : std::move(Texts[Name.Key]);
    Data.Kind = fkDirectory;
    Data.Attr = faDirectory | faArchive | (native[0] == '.' ? faHidden : 0);
    Id = TFileId{};
    return 0;
  }
};

// Names that cannot be looked up (a folder its user may read but not enter):
// a listing that failed, never one that is empty or short.
void FailListing(TFolderListing &Listing, int Err) {
  Listing.Dirs.clear();
  Listing.Files.clear();
  Listing.DirIds.clear();
  Listing.FileNames.clear();
  Listing.Err = Err;
}

void LookInOrder(TFolderListing &Listing, const std::vector<TListedName> &Names,
                 const TEntryLook &Look, size_t DirCount) {
  // The entry types of the listing tell how many of each (a guess where the
  // file system gives none).
  DirCount = std::min(DirCount, Names.size());
  Listing.Dirs.reserve(DirCount);
  Listing.Files.reserve(Names.size() - DirCount);
  Listing.DirIds.reserve(DirCount);
  if (Look.Bare)
    Listing.FileNames.At.reserve(Names.size() - DirCount);
  for (const TListedName &name : Names) {
    TFindData data;
    TFileId id;
    if (const int err = Look.Look(name, data, id); err == ERROR_FILE_NOT_FOUND) {
      continue; // gone since the listing
    } else if (err != 0) {
      FailListing(Listing, err);
      return;
    }
    if (data.Attr & faDirectory)
      Listing.DirIds.push_back(id);
    else if (Look.Bare)
      Listing.FileNames.At.push_back(name.Native);
    (data.Attr & faDirectory ? Listing.Dirs : Listing.Files).push_back(std::move(data));
  }
}

std::atomic<size_t> ParallelLookFrom{0};  // set for tests; 0: DefaultParallelLookFrom
std::atomic<int> ParallelLookHelpers{-1}; // set for tests; -1: by the cores the program may use
constexpr size_t DefaultParallelLookFrom = 2048;
constexpr size_t LookBlock = 256;

int LookHelpers() {
  if (const int set = ParallelLookHelpers.load(std::memory_order_relaxed); set >= 0)
    return set;
  return ThreadsFor(TThreadUse::LookHelpers);
}

// The looks at a large folder's entries spread over helper threads and the
// caller, in blocks taken in the listing's order, each entry looked at into
// its place among the files (and, where the names are bare, its name's
// offset into its place among theirs, both made for every name beforehand:
// MakeEntries); the folders and the entries gone are then taken out in that
// order, as one thread would have put them, where there are any (a folder of
// files alone needs no pass more). The first failure in that order is the
// listing's (later blocks are not looked at).
void LookInParallel(TFolderListing &Listing, const std::vector<TListedName> &Names,
                    const TEntryLook &Look, int Helpers) {
  enum : unsigned char { lkGone, lkFile, lkDir };
  const size_t n = Names.size();
  std::vector<TFindData> &files = Listing.Files;
  std::vector<std::uint32_t> &at = Listing.FileNames.At;
  std::vector<unsigned char> kinds(n, lkGone);
  struct TFound {
    std::vector<std::pair<size_t, TFileId>> DirIds;
    size_t Gone = 0;
    size_t Failed = SIZE_MAX;
    int Err = 0, Errno = 0;
  };
  std::vector<TFound> found(size_t(Helpers) + 1);
  std::atomic<size_t> next{0};
  std::atomic<size_t> firstFailed{n};
  const auto work = [&](TFound &mine) {
    for (;;) {
      const size_t from = next.fetch_add(LookBlock, std::memory_order_relaxed);
      if (from >= n || from > firstFailed.load(std::memory_order_relaxed))
        return;
      for (size_t i = from; i < std::min(n, from + LookBlock); ++i) {
        TFileId id;
        if (const int err = Look.Look(Names[i], files[i], id); err == ERROR_FILE_NOT_FOUND) {
          ++mine.Gone;
          continue;
        } else if (err != 0) {
          mine.Failed = i;
          mine.Err = err;
          mine.Errno = GetLastErrno();
          size_t failed = firstFailed.load(std::memory_order_relaxed);
          while (i < failed && !firstFailed.compare_exchange_weak(failed, i))
            ;
          return;
        }
        const bool dir = files[i].Attr & faDirectory;
        kinds[i] = dir ? lkDir : lkFile;
        if (dir)
          mine.DirIds.emplace_back(i, id);
        else if (Look.Bare)
          at[i] = Names[i].Native;
      }
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(size_t(Helpers));
  for (int i = 0; i < Helpers; ++i) {
    try {
      helpers.emplace_back(work, std::ref(found[size_t(i) + 1]));
    } catch (const std::system_error &) {
      break; // no thread to be had: the others (at least the caller) look at all
    }
  }
  work(found[0]);
  for (std::thread &helper : helpers)
    helper.join();
  const auto first = std::min_element(found.begin(), found.end(),
                                      [](auto &a, auto &b) { return a.Failed < b.Failed; });
  if (first->Failed != SIZE_MAX) {
    // The caller's last error, as after a look of its own.
    if (first->Errno != 0)
      RecordErrno(first->Errno);
    else
      SetLastWinError(first->Err);
    FailListing(Listing, first->Err);
    return;
  }
  std::vector<std::pair<size_t, TFileId>> dirIds;
  size_t gone = 0;
  for (TFound &f : found) {
    dirIds.insert(dirIds.end(), f.DirIds.begin(), f.DirIds.end());
    gone += f.Gone;
  }
  if (dirIds.empty() && gone == 0)
    return; // every entry a file, each in its place
  std::sort(dirIds.begin(), dirIds.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  Listing.Dirs.reserve(dirIds.size());
  Listing.DirIds.reserve(dirIds.size());
  size_t kept = 0, dir = 0;
  for (size_t i = 0; i < n; ++i) {
    if (kinds[i] == lkDir) {
      Listing.Dirs.push_back(std::move(files[i]));
      Listing.DirIds.push_back(dirIds[dir++].second);
    } else if (kinds[i] == lkFile) {
      if (kept != i) {
        files[kept] = std::move(files[i]);
        if (Look.Bare)
          at[kept] = at[i];
      }
      ++kept;
    }
  }
  files.resize(kept);
  if (Look.Bare)
    at.resize(kept);
}

// N empty entries in Files, and where Bare room for the N names' offsets in
// At. The entries' fresh memory is made ready in one call first (one fault a
// page costs more than the entries' making on a virtual machine); where the
// system cannot, the pages come as they are touched.
void MakeEntries(std::vector<TFindData> &Files, std::vector<std::uint32_t> &At, size_t N,
                 bool Bare) {
  Files.reserve(N);
  static const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
  const auto start = (std::uintptr_t(Files.data()) + page - 1) & ~(page - 1);
  const auto end = (std::uintptr_t(Files.data() + N)) & ~(page - 1);
  AskHugePages(Files.data(), N * sizeof(TFindData));
  if (end > start)
    (void)::madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
  Files.resize(N);
  if (Bare)
    At.resize(N);
}

// Sorts a large folder's names while a helper makes the listing's entries
// (and the bare names' offsets) for them (the first touch of their memory),
// the caller when no thread can be started. A failure to make them is the
// caller's, as it would be there.
void SortBesideEntriesMade(TListedNames &Listed, TFolderListing &Listing, bool Bare) {
  const size_t n = Listed.Names.size();
  std::exception_ptr failed;
  std::thread maker;
  std::vector<TFindData> &files = Listing.Files;
  std::vector<std::uint32_t> &at = Listing.FileNames.At;
  try {
    maker = std::thread([&files, &at, &failed, n, Bare] {
      try {
        MakeEntries(files, at, n, Bare);
      } catch (...) {
        failed = std::current_exception();
      }
    });
  } catch (const std::system_error &) {
    MakeEntries(files, at, n, Bare);
  }
  SortNames(Listed);
  if (maker.joinable())
    maker.join();
  if (failed)
    std::rethrow_exception(failed);
}

} // namespace

void SetParallelListingLooks(size_t From, int Helpers) {
  ParallelLookFrom.store(From, std::memory_order_relaxed);
  ParallelLookHelpers.store(Helpers, std::memory_order_relaxed);
}

namespace {

// The name a folder is opened by, native and NUL-ended: its last name in its
// parent's open folder (as LastFolderName makes it, on the stack where it is
// plain ASCII and short, as nearly all are), else its whole path.
class TFolderOpenName {
public:
  TFolderOpenName(const QString &Dir, bool InParent) {
    if (!InParent) {
      FMade = NativePath(AddPathDelimiter(MakeXlPath(Dir)));
      FName = FMade.constData();
      return;
    }
    const QStringView name = LastNameOf(Dir);
    const auto *units = reinterpret_cast<const char16_t *>(name.data());
    const qsizetype n = name.size();
    bool ascii = n < qsizetype(sizeof FShort);
    for (qsizetype i = 0; ascii && i < n; ++i) {
      ascii = units[i] < 0x80;
      FShort[i] = char(units[i]);
    }
    if (ascii) {
      FShort[n] = 0;
      FName = FShort;
    } else {
      FMade = NativePath(name);
      FName = FMade.constData();
    }
  }
  TFolderOpenName(const TFolderOpenName &) = delete;
  TFolderOpenName &operator=(const TFolderOpenName &) = delete;
  const char *Get() const { return FName; }
  // The whole path's bytes (made where the folder has no parent).
  const QByteArray &Made() const { return FMade; }

private:
  char FShort[256];
  QByteArray FMade;
  const char *FName = nullptr;
};

// Dir opened for its listing, in Parent's open folder where there is one:
// its descriptor, or -1 with the listing's error in Err.
int OpenListedFolder(const TFolderRef &Parent, const QString &Dir, bool KeepAccessTime,
                     bool FollowLink, int &Err) {
  const bool inParent = Parent && Parent->IsValid();
  const TFolderOpenName native(Dir, inParent);
  const int at = inParent ? Parent->Get() : AT_FDCWD;
  const int flags =
      O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (inParent && !FollowLink ? O_NOFOLLOW : 0);
  int fd = ::openat(at, native.Get(), KeepAccessTime ? flags | O_NOATIME : flags);
  if (fd < 0 && KeepAccessTime && errno == EPERM) // a folder of another owner
    fd = ::openat(at, native.Get(), flags);
  if (fd < 0) {
    const int err = inParent ? (errno == ENOENT ? ERROR_PATH_NOT_FOUND : RecordErrno())
                             : PathError(native.Made());
    Err = err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err;
  }
  return fd;
}

} // namespace

bool EmptyForRoom(TFolderListing &Listing) {
  // About a folder of a few hundred entries: the walk's listings come and go
  // one a folder, and a helper keeps only a few of them.
  constexpr size_t maxEntries = 1024, maxBytes = 32 * 1024;
  if (Listing.Dirs.capacity() > maxEntries || Listing.Files.capacity() > maxEntries ||
      Listing.DirIds.capacity() > maxEntries || Listing.FileNames.At.capacity() > maxEntries ||
      Listing.FileNames.Bytes.capacity() > maxBytes)
    return false;
  Listing.Err = 0;
  Listing.Dirs.clear();
  Listing.Files.clear();
  Listing.DirIds.clear();
  Listing.Folder.reset();
  Listing.FileNames.clear();
  return true;
}

TFolderListing ReadFolderListingIn(const TFolderRef &Parent, const QString &Dir, bool FileArchive,
                                   bool FolderArchive, bool KeepAccessTime, bool FollowLink,
                                   bool BareFileNames, bool FoldersByKind, bool BirthTimes,
                                   TFolderListing *Room) {
  // XlFindFirst's listing of "*" over every attribute, with each entry looked
  // up by its name in the open folder instead of by its whole path. The
  // names' bytes go into one buffer (no allocation per entry but the name
  // the listing keeps).
  ListingsRead.fetch_add(1, std::memory_order_relaxed);
  TFolderListing listing;
  if (Room)
    listing = std::move(*Room); // empty, with room
  const int fd = OpenListedFolder(Parent, Dir, KeepAccessTime, FollowLink, listing.Err);
  if (fd < 0)
    return listing;
  listing.Folder = std::make_shared<TFileHandle>(fd);
  const TFileHandle &folder = *listing.Folder;
  // Kept by each thread from one listing to the next (a thread reads many):
  // no allocation for them but when a folder is larger than any before.
  struct TScratch {
    TListedNames Parts;
    void Clear() {
      Parts.Names.clear();
      Parts.Bytes.clear();
      Parts.Texts.clear();
      Parts.Ascii = true;
      Parts.TooLarge = false;
      // What a huge folder needed is not held for the rest of the run.
      if (Parts.Names.capacity() > 4096) {
        Parts.Names.shrink_to_fit();
        Parts.Bytes.shrink_to_fit();
        Parts.Texts.shrink_to_fit();
      }
    }
  };
  thread_local TScratch scratch;
  std::string &bytes = scratch.Parts.Bytes;
  std::vector<TListedName> &names = scratch.Parts.Names;
  std::vector<QString> &texts = scratch.Parts.Texts;
  struct TClear {
    TScratch &Scratch;
    ~TClear() { Scratch.Clear(); }
  } clear{scratch};
  size_t dirCount = 0;
  const size_t set = ParallelLookFrom.load(std::memory_order_relaxed);
  const size_t large = set != 0 ? set : DefaultParallelLookFrom;
  if (const int err = ForEachFolderEntry(folder.Get(),
                                         [&](const char *name, size_t length, unsigned char type) {
                                           if (names.size() == large) [[unlikely]]
                                             ReserveForLargeFolder(folder.Get(), scratch.Parts);
                                           AddListedName(scratch.Parts, name, length, FoldersByKind,
                                                         type);
                                           dirCount += type == DT_DIR;
                                         });
      err != 0) {
    listing.Err = err;
    return listing;
  }
  if (scratch.Parts.TooLarge) { // never seen: names of more than 4 GiB in one folder
    SetLastWinError(ERROR_NOT_ENOUGH_MEMORY);
    listing.Err = ERROR_NOT_ENOUGH_MEMORY;
    return listing;
  }
  // A large folder's entries are looked at by several threads at once.
  const int helpers = LookHelpers();
  const bool parallel = helpers > 0 && names.size() >= large;
  const bool bare = BareFileNames && scratch.Parts.Ascii;
  if (parallel)
    SortBesideEntriesMade(scratch.Parts, listing, bare);
  else
    SortNames(scratch.Parts);
  const TEntryLook look{
      folder.Get(),        bytes, texts,         Dir,       FileArchive, FolderArchive,
      scratch.Parts.Ascii, bare,  FoldersByKind, BirthTimes};
  if (parallel)
    LookInParallel(listing, names, look, helpers);
  else
    LookInOrder(listing, names, look, dirCount);
  if (bare && !listing.Files.empty()) {
    // The names go with the listing: a large folder's block as it is (its
    // pages were reserved for it), a small one's copied (the thread keeps
    // its block for the next folder).
    if (parallel)
      listing.FileNames.Bytes = std::move(bytes);
    else
      listing.FileNames.Bytes = bytes;
  }
  if (listing.Dirs.empty() && listing.Files.empty() && listing.Err == 0)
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
                                   bool keepAccessTime, bool bareFileNames, bool foldersByKind,
                                   bool birthTimes)
    : FFileArchive(fileArchive), FFolderArchive(folderArchive), FKeepAccessTime(keepAccessTime),
      FBareFileNames(bareFileNames), FFoldersByKind(foldersByKind), FBirthTimes(birthTimes),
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
  // The folders of one tree share a long start: it is passed eight
  // characters at a time, then four.
  const qsizetype n = std::min(a.size(), b.size());
  const auto *pa = reinterpret_cast<const char16_t *>(a.constData());
  const auto *pb = reinterpret_cast<const char16_t *>(b.constData());
  qsizetype i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x[2], y[2];
    std::memcpy(x, pa + i, sizeof x);
    std::memcpy(y, pb + i, sizeof y);
    if (((x[0] ^ y[0]) | (x[1] ^ y[1])) != 0)
      break;
  }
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
    // The walk asks for the sub-folders of the folder it is in, in its own
    // order, at the front of the queue (where the helpers put them when they
    // read that folder): each is looked for just after the one before, where
    // the hint finds it, or its place, with a comparison or two.
    auto hint = FQueue.begin();
    for (const QString &dir : Dirs) {
      if (FReading.contains(dir)) {
        FForgotten.erase(dir); // forgotten and asked for again: the listing being read serves
        continue;
      }
      if (HeldLocked(dir))
        continue;
      const size_t queued = FQueue.size();
      hint = std::next(FQueue.try_emplace(hint, dir, Parent));
      added += FQueue.size() - queued;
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
  const auto held = FHeld.empty() ? FHeld.end() : FHeld.find(TPathLook(Dir));
  if (held == FHeld.end()) {
    // Not read yet: the helpers need not. One asked for is read here as a
    // helper would (the walk has caught up with them); one never asked for
    // is the caller's to read its own way.
    TFolderRef parent;
    const auto queued = FQueue.find(Dir);
    const bool asked = queued != FQueue.end();
    if (asked) {
      parent = std::move(queued->second);
      FQueue.erase(queued);
    }
    lock.unlock();
    if (!asked)
      return false;
    if (const auto &hook = ReadHook())
      hook(Dir);
    Listing = ReadFolderListingIn(parent, Dir, FFileArchive, FFolderArchive, FKeepAccessTime, false,
                                  FBareFileNames, FFoldersByKind, FBirthTimes);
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
  // Most folders the walk passes were taken and have nothing below them
  // that a helper added: each look is one search, and the list of what is
  // left is made only for a folder that has something below it.
  std::vector<QString> left;
  bool first = true; // dir is Dir, the folder the walk passed
  for (QString dir = Dir;;) {
    // The queue is in the walk's order and the walk forgets what it has
    // passed: such a folder comes before the first queued, which one
    // comparison tells without a search. Its open parent goes with it.
    if (!FQueue.empty() && !TWalkOrder()(dir, FQueue.begin()->first))
      if (const auto queued = FQueue.find(dir); queued != FQueue.end())
        FQueue.erase(queued);
    if (FReading.contains(dir))
      FForgotten.insert(dir);
    const TPathLook look(dir); // for both maps
    if (!FHeld.empty())
      if (const auto held = FHeld.find(look); held != FHeld.end()) {
        FHeldEntries -= held->second.Dirs.size() + held->second.Files.size();
        Dropped.push_back(std::move(held->second));
        FHeld.erase(held);
      }
    // What the helpers found below it by themselves goes too: the walk
    // has passed it, or never goes there. What the walk forgot one by one
    // is gone already.
    if (auto below = FBelow.empty() ? FBelow.end() : FBelow.find(look); below != FBelow.end()) {
      std::vector<QString> &subs = below->second.Subs;
      for (size_t i = below->second.Passed; i < subs.size(); ++i)
        left.push_back(std::move(subs[i]));
      FBelow.erase(below);
    }
    if (first) {
      first = false;
      PassedBelowParentLocked(Dir);
    }
    if (left.empty())
      return;
    dir = std::move(left.back());
    left.pop_back();
  }
}

void TFolderReadAhead::PassedBelowParentLocked(const QString &Dir) {
  if (FBelow.empty())
    return;
  // A sub-folder's path is its parent's joined with its name as
  // SubFolderPath joins them: the parent is Dir up to its last delimiter
  // (kept where Dir ends with one, as the parent's path then does).
  const bool delimited = Dir.endsWith(u'/');
  const auto *units = reinterpret_cast<const char16_t *>(Dir.constData());
  qsizetype at = Dir.size() - (delimited ? 2 : 1);
  while (at >= 0 && units[at] != u'/')
    --at;
  if (at < 0)
    return;
  const auto below = FBelow.find(TPathViewLook(QStringView(units, delimited ? at + 1 : at)));
  if (below == FBelow.end())
    return;
  TBelow &b = below->second;
  // The walk forgets the sub-folders in its order, which is theirs there:
  // one forgotten out of it (or twice) is simply left to the parent's end.
  if (b.Passed < b.Subs.size() && SameUnits(b.Subs[b.Passed], Dir))
    b.Subs[b.Passed++] = QString();
}

void TFolderReadAhead::Forget(const QString &Dir) {
  std::vector<TFolderListing> dropped; // freed with the lock let go
  const std::lock_guard lock(FLock);
  ForgetLocked(Dir, dropped);
  WakeForRoomLocked();
}

size_t TFolderReadAhead::Release(std::span<TFolderListing> Spent) {
  const std::lock_guard lock(FLock);
  // No helper to free them (none started, or stopping): the caller does.
  if (FThreads.empty() || FStop)
    return 0;
  size_t taken = 0;
  for (TFolderListing &listing : Spent) {
    const size_t entries = listing.Dirs.size() + listing.Files.size();
    if (FSpent.size() >= MaxSpent || FSpentEntries + entries > MaxSpentEntries)
      break;
    FSpentEntries += entries;
    FSpent.push_back(std::move(listing));
    ++taken;
  }
  return taken;
}

void TFolderReadAhead::TakeSpentLocked(std::vector<TFolderListing> &Spent) {
  Spent.swap(FSpent);
  FSpentEntries = 0;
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
  // The listings the walk released are freed here with the lock let go,
  // between two reads (never while the walk may wait for the folder being
  // read); the vector's capacity goes back and forth with FSpent's. A few
  // are kept emptied (rooms), and this helper's next listings are made in
  // their memory: what the walk is done with serves again without a free
  // and an allocation.
  std::vector<TFolderListing> spent, rooms;
  rooms.reserve(MaxRooms);
  std::unique_lock lock(FLock);
  for (;;) {
    if (FStop)
      return;
    if (!FSpent.empty()) {
      TakeSpentLocked(spent);
      lock.unlock();
      for (TFolderListing &listing : spent)
        if (rooms.size() < MaxRooms && EmptyForRoom(listing))
          rooms.push_back(std::move(listing));
      spent.clear();
      lock.lock();
    } else if (FQueue.empty() || !HasRoom()) {
      ++FIdle;
      FWork.wait(lock);
      --FIdle;
    } else {
      ReadNextLocked(lock, &rooms);
    }
  }
}

void TFolderReadAhead::ReadNextLocked(std::unique_lock<std::mutex> &lock,
                                      std::vector<TFolderListing> *Rooms) {
  // The queue's node is kept for the first sub-folder queued below, if any.
  auto node = FQueue.extract(FQueue.begin());
  QString next = std::move(node.key());
  TFolderRef parent = std::move(node.mapped());
  FReading.insert(next);
  lock.unlock();
  if (const auto &hook = ReadHook())
    hook(next);
  TFolderListing *room = Rooms && !Rooms->empty() ? &Rooms->back() : nullptr;
  TFolderListing listing =
      ReadFolderListingIn(parent, next, FFileArchive, FFolderArchive, FKeepAccessTime, false,
                          FBareFileNames, FFoldersByKind, FBirthTimes, room);
  if (room)
    Rooms->pop_back(); // its memory is the listing's
  parent.reset();      // let go outside the lock
  // Its sub-folders come next in the walk's order: they are read without
  // waiting to be asked, while the queue is short. Their paths are made
  // before the lock is taken again.
  std::vector<QString> subs;
  subs.reserve(listing.Dirs.size());
  const bool delimited = next.endsWith(u'/');
  for (const TFindData &d : listing.Dirs)
    if (d.Kind != fkSymLink) // a link's folder is read by its own call, when it is followed
      subs.push_back(SubFolderPath(next, d.Name, delimited));
  const TPathLook look(next);
  lock.lock();
  size_t added = 0;
  if (FForgotten.erase(next) == 0) {
    if (FQueue.size() < MaxQueued && !subs.empty()) {
      std::vector<QString> below;
      // They come just after the folder read, before the front of the queue,
      // and one after the other: each hint finds their place at once.
      auto hint = FQueue.begin();
      for (QString &dir : subs) {
        if (FReading.contains(dir) || HeldLocked(dir))
          continue;
        // Opened in the folder just read, as the walk's own requests are.
        const size_t queued = FQueue.size();
        if (node) {
          node.key() = dir;
          node.mapped() = listing.Folder;
          hint = std::next(FQueue.insert(hint, std::move(node)));
        } else {
          hint = std::next(FQueue.try_emplace(hint, dir, listing.Folder));
        }
        if (FQueue.size() != queued)
          below.push_back(std::move(dir));
      }
      added = below.size();
      if (added > 0) {
        std::vector<QString> &kept = FBelow.try_emplace(TPathKey(look)).first->second.Subs;
        kept.insert(kept.end(), std::make_move_iterator(below.begin()),
                    std::make_move_iterator(below.end()));
      }
    }
    FHeldEntries += listing.Dirs.size() + listing.Files.size();
    FHeld.insert_or_assign(TPathKey(look), std::move(listing));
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

// ---- A destination folder read early -----------------------------------------------

namespace {

std::atomic<size_t> EarlyListingsServed{0};

std::function<void()> &EarlyReadHook() {
  static std::function<void()> hook;
  return hook;
}

// The coarsest steps in which a file system keeps a folder's time.
constexpr qint64 CoarseTimeNs = 3000000000;

// The folder's identity and the time its entries last changed (Dev, Ino,
// MTime); false for anything but a folder.
bool FolderFacts(int Fd, TFileMeta &Facts) {
  return ReadFileMeta(Fd, Facts) == 0 && Facts.Kind == fkDirectory;
}

} // namespace

void TEarlyListing::SetReadHook(std::function<void()> Hook) {
  EarlyReadHook() = std::move(Hook);
}

size_t TEarlyListing::Served() {
  return EarlyListingsServed.load(std::memory_order_relaxed);
}

TEarlyListing::TEarlyListing(const QString &Dir) : FWhen(std::chrono::steady_clock::now()) {
  try {
    FThread = std::thread([this, Dir] { Read(Dir); });
  } catch (const std::system_error &) {
    // No thread to be had: nothing is read, the walk reads the folder itself.
  }
}

TEarlyListing::~TEarlyListing() {
  if (FThread.joinable())
    FThread.join();
}

void TEarlyListing::Read(const QString &Dir) {
  try {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    TSafeFolder found = OpenFolderSafely(Dir);
    if (!found.Ok() || !found.Exists || !FolderFacts(found.Folder.Get(), FFacts))
      return;
    // A change after the read must show in the folder's time, also where
    // the file system keeps times coarsely (two seconds on FAT): a folder
    // changed in the last seconds is left to the walk.
    const qint64 modified = FFacts.MTime.Sec * 1000000000 + FFacts.MTime.Nsec;
    if (qint64(now.tv_sec) * 1000000000 + now.tv_nsec - modified < CoarseTimeNs)
      return;
    const TFolderRef folder = std::make_shared<TFileHandle>(std::move(found.Folder));
    FListing = ReadFolderListingIn(folder, QStringLiteral("."), false, false, true, false, true,
                                   true, false);
    FListing.Folder.reset();
    if (EarlyReadHook())
      EarlyReadHook()();
    // A failure is the walk's own to meet.
    FRead = FListing.Err == 0 || FListing.Err == ERROR_FILE_NOT_FOUND;
  } catch (...) {
    // Not read: the walk reads the folder itself.
    FListing = TFolderListing();
  }
}

void TEarlyListing::Wait() {
  if (FThread.joinable())
    FThread.join();
}

bool TEarlyListing::Take(int FolderFd, TFolderListing &Listing) {
  Wait();
  const bool read = std::exchange(FRead, false);
  TFileMeta now;
  if (!read || std::chrono::steady_clock::now() - FWhen > TSharedListings::MaxAge ||
      !FolderFacts(FolderFd, now) || now.Dev != FFacts.Dev || now.Ino != FFacts.Ino ||
      now.MTime != FFacts.MTime) {
    FListing = TFolderListing();
    return false;
  }
  Listing = std::move(FListing);
  FListing = TFolderListing();
  EarlyListingsServed.fetch_add(1, std::memory_order_relaxed);
  return true;
}

} // namespace kelbrin
