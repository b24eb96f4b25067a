/*
 * Builds the shared half of a destination store on the virtual calls each store supplies, such as
 * List, Stat, OpenRead, OpenWrite and RemoveFolder, together with the path rules and error
 * results. Whole-file access, the marker, tree walks, look-ups and the default stream reader end
 * in those calls, so a store that changes one changes what rests on it. The recursive walks carry
 * their depth and give up beyond MaxStoreWalkDepth. Failures travel as TStoreResult values, and
 * the connection calls simply succeed by default, as no connection is involved.
 */
#include "store/DestStore.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/KlDestinations.h"
#include "foundation/PathUtils.h"
#include "foundation/Translation.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace kelbrin {

TDestStore::~TDestStore() = default;

// The '/' is added only where the base lacks one: "/" with "a" gives "/a", and "/b" with "a" gives
// "/b/a".
QString TDestStore::Describe(const QString &path) const {
  const QString base = Location();
  if (path.isEmpty())
    return DisplayPath(base);
  if (base.isEmpty())
    return DisplayPath(path);
  return DisplayPath(base.endsWith(u'/') ? base + path : base + u'/' + path);
}

TStoreTraits TDestStore::Traits() const {
  return {};
}

QString TDestStore::ShowFolder(const QString &folder) const {
  return AddPathDelimiter(folder);
}

// The opener keeps its own copy of path but only a pointer to the store. It ignores the write
// options and passes on just the code of OpenWrite, not its message.
TWriterOpener TDestStore::WorkerOpener(const QString &path) {
  return [this, path](const TStagedWriteOptions &, std::unique_ptr<TStoreWriter> &writer) {
    return OpenWrite(path, writer).Code;
  };
}

TStoreResult
TDestStore::RenameNewWithRetry(const QString &from, const QString &to, int attempts,
                               const std::function<void(int attempt, bool retry)> &pause,
                               int *attemptsUsed) {
  // These codes leave the loop before any pause or Stat, so a missing source is reported as
  // missing even when the target exists.
  const auto final = [](int code) {
    return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ||
           code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
           code == ERROR_INVALID_NAME;
  };
  TStoreResult r;
  int attempt = 0;
  while (true) {
    ++attempt;
    r = RenameNew(from, to);
    if (r.Ok() || final(r.Code))
      break;
    // Let it settle, then look whether it took place after all.
    if (pause)
      pause(attempt, false);
    TStoreEntry entry;
    // Only both facts together show that the rename took place: the source is reported missing and
    // the target can be read. A Stat that fails for another cause proves nothing about the source
    // and leads to the next attempt.
    const TStoreResult source = Stat(from, entry);
    if ((source.Code == ERROR_FILE_NOT_FOUND || source.Code == ERROR_PATH_NOT_FOUND) &&
        Stat(to, entry).Ok()) {
      r = {};
      break;
    }
    // Tested after the look above, so the last attempt is settled and checked too. With attempts 2
    // the pauses are (1, false), (1, true), (2, false). A value of 0 or less still makes one
    // attempt.
    if (attempt >= attempts)
      break;
    if (pause)
      pause(attempt, true);
  }
  if (attemptsUsed)
    *attemptsUsed = attempt;
  return r;
}

bool IsSafeStoreName(const QString &name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return false;
  for (const QChar c : name)
    if (c == u'/' || c.unicode() == 0)
      return false;
  return true;
}

// An empty path is false here, as its single name has length 0; IsSafeStorePath accepts it before
// calling. A trailing '/' fails likewise, because the end of the text closes one more, empty name.
bool StoreNamesSafe(QStringView path) {
  const char16_t *at = reinterpret_cast<const char16_t *>(path.utf16());
  const char16_t *const end = at + path.size();
  const char16_t *name = at; // the first unit of the name at hand
  for (;; ++at) {
    // Every unit above '/' is part of a name and needs no other test; '.',
    // '/' and NUL lie below it.
    if (at != end) {
      if (*at > u'/')
        continue;
      if (*at == 0)
        return false;
      if (*at != u'/')
        continue;
    }
    const ptrdiff_t len = at - name;
    // The length is tested first, so name[0] is not read for an empty name. In "a/../b" the second
    // name has length 2 and two dots and is refused; "..." has length 3 and passes.
    if (len == 0 || (len <= 2 && name[0] == u'.' && (len == 1 || name[1] == u'.')))
      return false;
    if (at == end)
      return true;
    name = at + 1;
  }
}

// Only the default rule has an in-place form. Another rule is called for each part of the split,
// including the empty parts of "a//b" or "a/", so it must refuse an empty name itself.
bool IsSafeStorePath(const QString &path, bool (*isSafeName)(const QString &)) {
  if (path.isEmpty())
    return true;
  // The names judged in place (this is asked for every file).
  if (isSafeName == &IsSafeStoreName)
    return StoreNamesSafe(path);
  for (const QString &part : path.split(u'/'))
    if (!isSafeName(part))
      return false;
  return true;
}

TStoreResult TDestStore::MoveToTrash(const QString &path) {
  return StoreError(ERROR_NOT_SUPPORTED, _("Error deleting"), Describe(path));
}

QString JoinStorePath(const QString &folder, const QString &name) {
  if (folder.isEmpty())
    return name;
  if (name.isEmpty())
    return folder;
  // Made at once: a sub-folder's store path is joined for every folder walked.
  QString joined(folder.size() + 1 + name.size(), Qt::Uninitialized);
  // The string starts uninitialized, so the three writes must fill it exactly: "ab" and "c" take 2
  // + 1 + 1 = 4 units. copy_n returns the place just after the folder, where the '/' goes.
  QChar *out = std::copy_n(folder.constData(), folder.size(), joined.data());
  *out++ = u'/';
  std::copy_n(name.constData(), name.size(), out);
  return joined;
}

QString StoreParent(const QString &path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash < 0 ? QString() : path.left(slash);
}

// Without a '/' lastIndexOf gives -1, so mid starts at 0 and returns the whole path.
QString StoreName(const QString &path) {
  return path.mid(path.lastIndexOf(u'/') + 1);
}

// A given detail takes the place of the system's text for the code; it is not added to it. Code
// keeps the number either way, so callers can decide by it whatever the message says.
TStoreResult StoreError(int code, const QString &what, const QString &path, const QString &detail) {
  TStoreResult r;
  r.Code = code;
  r.Detail = detail;
  r.Path = DisplayPath(path);
  QString text = detail.isEmpty() ? WinErrorText(code) : detail;
  r.Message = SafeFormat(QStringLiteral("%s \"%s\""), {what, r.Path});
  if (!text.isEmpty())
    r.Message += QStringLiteral(": ") + text;
  return r;
}

// Control characters are shown as '?', so a line feed in a refused name cannot split the message
// into two lines.
TStoreResult RefusedPath(const QString &path) {
  QString shown = DisplayPath(path);
  for (QChar &c : shown)
    if (c.unicode() < 0x20)
      c = u'?';
  TStoreResult r;
  r.Code = ERROR_INVALID_NAME;
  r.Path = shown;
  r.Message = SafeFormat(_("The name is not allowed: \"%s\""), {shown});
  return r;
}

QString StoreMarkerName() {
  return QString::fromLatin1(TimeStampFileName);
}

TStoreResult TDestStore::ReadAll(const QString &path, QByteArray &data, qint64 limit) {
  data.clear();
  std::unique_ptr<QIODevice> in;
  TStoreResult r = OpenRead(path, in);
  if (!r.Ok())
    return r;
  // One byte beyond the limit is asked for, to tell a file of exactly limit bytes, which is taken,
  // from a longer one, which is refused: a limit of 64 asks for 65.
  data = in->read(limit + 1);
  if (data.size() > limit) {
    // Bigger than the caller takes: not a file of the kind asked for.
    data.clear();
    return StoreError(ERROR_INVALID_DATA, _("Error reading from"), Describe(path));
  }
  return r;
}

TStoreResult TDestStore::WriteAll(const QString &path, const QByteArray &data) {
  std::unique_ptr<TStoreWriter> out;
  TStoreResult r = OpenWrite(path, out);
  if (!r.Ok())
    return r;
  // A short write counts as a failure as well. The staged data is then discarded instead of
  // committed, which leaves an existing file at path as it was.
  if (out->Device().write(data) != data.size()) {
    out->Discard();
    return StoreError(ERROR_DISK_FULL, _("Error writing to"), Describe(path),
                      out->Device().errorString());
  }
  return out->Commit();
}

TStoreResult TDestStore::ReadMarker(const QString &folder, double &days) {
  days = 0;
  QByteArray bytes;
  // Only 8 bytes are used but up to 64 are accepted: extra bytes within that limit are ignored. A
  // shorter or longer marker gives ERROR_INVALID_DATA, with days left at 0.
  TStoreResult r = ReadAll(JoinStorePath(folder, StoreMarkerName()), bytes, 64);
  if (!r.Ok())
    return r;
  if (bytes.size() < 8)
    return StoreError(ERROR_INVALID_DATA, _("Error reading from"),
                      Describe(JoinStorePath(folder, StoreMarkerName())));
  const quint64 bits = qFromLittleEndian<quint64>(bytes.constData());
  std::memcpy(&days, &bits, sizeof days);
  return r;
}

TStoreResult TDestStore::WriteMarker(const QString &folder, double days) {
  quint64 bits;
  // The bit pattern is copied, since a cast would convert the number instead. 1.0 has the bits
  // 0x3FF0000000000000 and is stored as six zero bytes, then F0 and 3F; ReadMarker reverses both
  // steps.
  std::memcpy(&bits, &days, sizeof bits);
  char bytes[8];
  qToLittleEndian(bits, bytes);
  return WriteAll(JoinStorePath(folder, StoreMarkerName()), QByteArray(bytes, 8));
}

} // namespace kelbrin

// ---- Trees ------------------------------------------------------------------

namespace kelbrin {

namespace {

// Deeper trees than this are not walked (a loop of a broken server).
constexpr int MaxStoreWalkDepth = 512;

} // namespace

TStoreResult StoreCancelled(const QString &shown) {
  return StoreError(ERROR_CANCELLED, _("Error deleting"), shown);
}

TStoreResult TDestStore::ListTree(
    const QString &folder,
    const std::function<bool(const QString &path, const TStoreEntry &entry)> &visit) {
  std::function<TStoreResult(const QString &, int)> walk = [&](const QString &dir,
                                                               int depth) -> TStoreResult {
    // The starting folder has depth 0, so folders down to 512 levels below it are listed and the
    // next level ends the walk with an error.
    if (depth > MaxStoreWalkDepth)
      return StoreError(ERROR_FILENAME_EXCED_RANGE, _("Could not read"), Describe(dir));
    TStoreListing listing;
    if (TStoreResult r = List(dir, listing); !r.Ok())
      return r;
    for (const TStoreEntry &e : listing.Entries) {
      const QString path = JoinStorePath(dir, e.Name);
      // The visitor is asked before the folder is listed, so a refusal here also keeps its content
      // from being read.
      if (!visit(path, e))
        return StoreCancelled(Describe(path));
      if (e.Kind == skFolder && !e.IsLink)
        if (TStoreResult r = walk(path, depth + 1); !r.Ok())
          return r;
    }
    return {};
  };
  return walk(folder, 0);
}

TStoreResult TDestStore::CountFiles(const QString &folder, int &files) {
  files = 0;
  const TStoreResult r = ListTree(folder, [&](const QString &, const TStoreEntry &e) {
    // A link to a folder counts as one entry, in step with ListTree, which does not enter it.
    if (e.Kind != skFolder || e.IsLink)
      ++files;
    return true;
  });
  if (r.Code == ERROR_FILE_NOT_FOUND || r.Code == ERROR_PATH_NOT_FOUND)
    return {};
  return r;
}

// deleted is only added to, so the caller sets its starting value. The root is examined first; the
// recursion then removes what lies below it and keeps going past single failures until onEntry
// asks it to stop.
TStoreResult TDestStore::WalkDeleteTree(const QString &path, bool keepRoot, int &deleted,
                                        const TStoreTreeFn &onEntry) {
  if (!IsSafeStorePath(path) || (path.isEmpty() && !keepRoot))
    return RefusedPath(path); // the base folder itself is never deleted here
  const auto tell = [&](const QString &p, bool folder, const TStoreResult &r, bool below) {
    return !onEntry || onEntry(TStoreTreeStep{p, folder, r, below});
  };
  // The base folder needs no Stat: an empty path gets this far only with keepRoot, so it is listed
  // but not removed.
  if (!path.isEmpty()) {
    TStoreEntry entry;
    if (TStoreResult r = Stat(path, entry); !r.Ok())
      return r;
    if (entry.IsLink || entry.Kind != skFolder) {
      // A link (or file) where the tree was: the link goes, its target stays.
      if (keepRoot)
        return StoreError(ERROR_ACCESS_DENIED, _("Not a folder (a link is never followed)"),
                          Describe(path));
      const TStoreResult r = DeleteFile(path);
      deleted += r.Ok() ? 1 : 0;
      return tell(path, false, r, false) ? r : StoreCancelled(Describe(path));
    }
  }
  // Shared by all levels of the recursion: once a step sets it, every caller above returns as soon
  // as the nested call is back.
  bool cancelled = false;
  std::function<TStoreResult(const QString &, bool, int)> remove =
      [&](const QString &dir, bool removeSelf, int depth) -> TStoreResult {
    TStoreListing listing;
    // A folder too deep gets an error in place of a listing, so it is reported and passed by in
    // the same way as one that cannot be listed.
    TStoreResult first = depth > MaxStoreWalkDepth ? StoreError(ERROR_FILENAME_EXCED_RANGE,
                                                                _("Error deleting"), Describe(dir))
                                                   : List(dir, listing);
    if (!first.Ok()) {
      cancelled = !tell(dir, true, first, false);
      return first;
    }
    // Two passes over one listing put sub-folders before files: the entries a.txt, sub, z.txt are
    // handled as sub, a.txt, z.txt.
    for (const bool folders : {true, false}) {
      for (const TStoreEntry &e : listing.Entries) {
        const bool isFolder = e.Kind == skFolder && !e.IsLink;
        if (isFolder != folders)
          continue;
        const QString sub = JoinStorePath(dir, e.Name);
        TStoreResult r;
        if (isFolder) {
          r = remove(sub, true, depth + 1);
        } else {
          r = DeleteFile(sub);
          deleted += r.Ok() ? 1 : 0;
          cancelled = !tell(sub, false, r, false);
        }
        if (cancelled)
          return StoreCancelled(Describe(sub));
        // Later failures do not replace the first one, which becomes the result of this folder
        // and, in turn, of the folders above it.
        if (!r.Ok() && first.Ok())
          first = r;
      }
    }
    if (removeSelf) {
      // After a failure below, the folder still holds something, so RemoveFolder is not tried. If
      // a/b/c.txt fails with 5, b and then a are told with Below set and that same 5.
      const bool below = !first.Ok();
      if (!below)
        first = RemoveFolder(dir);
      cancelled = !tell(dir, true, first, below);
    }
    return first;
  };
  const TStoreResult r = remove(path, !keepRoot, 0);
  // A stop asked for at the root's own step has no calling level to turn it into ERROR_CANCELLED,
  // so that is done here, even when the root itself was removed.
  return cancelled && r.Code != ERROR_CANCELLED ? StoreCancelled(Describe(path)) : r;
}

// ---- The walk's tidying of its server folders -------------------------------------

TStoreResult TDestStore::RemoveEmptyFolders(const QString &folder, int &removed,
                                            const std::function<bool()> &cancelled) {
  if (!IsSafeStorePath(folder))
    return RefusedPath(folder);
  // The empty folders below dir removed; empty: nothing is left in dir.
  std::function<TStoreResult(const QString &, int, bool &)> clear =
      [&](const QString &dir, int depth, bool &empty) -> TStoreResult {
    empty = false;
    if (depth > MaxStoreWalkDepth)
      return StoreError(ERROR_FILENAME_EXCED_RANGE, _("Error deleting"), Describe(dir));
    TStoreListing listing;
    if (TStoreResult r = List(dir, listing); !r.Ok())
      return r;
    // Refused names count as content, so a folder holding one is not taken for empty. With two
    // sub-folders and a file left starts at 3; when both sub-folders go it ends at 1 and the
    // folder stays.
    qsizetype left = listing.Entries.size() + listing.Refused.size();
    for (const TStoreEntry &e : listing.Entries) {
      if (e.Kind != skFolder || e.IsLink)
        continue;
      const QString sub = JoinStorePath(dir, e.Name);
      bool subEmpty = false;
      if (TStoreResult r = clear(sub, depth + 1, subEmpty); !r.Ok())
        return r;
      if (!subEmpty)
        continue;
      if (TStoreResult r = RemoveFolder(sub); !r.Ok())
        return r;
      ++removed;
      --left;
    }
    // Asked only after the sub-folders were dealt with, so folders already removed stay counted in
    // removed when the pass ends here.
    if (cancelled && cancelled())
      return StoreCancelled(Describe(dir));
    empty = left == 0;
    return {};
  };
  bool empty = false;
  // A folder is removed by the level above it, which the starting folder does not have, so its
  // empty flag goes unused and it stays.
  return clear(folder, 0, empty);
}

// ---- The walk's look-ups in its destination folders ---------------------------------

TStoreResult TDestStore::UseFolder(const QString &folder, bool create, bool &created) {
  created = false;
  TStoreEntry entry;
  TStoreResult r = Stat(folder, entry);
  if (r.Ok() && entry.Kind == skFolder && !entry.IsLink)
    return {};
  // Something other than a real folder has the name, such as a file or a link. This fails even
  // with create, without trying MakeFolder.
  if (r.Ok())
    return StoreError(ERROR_PATH_NOT_FOUND, _("Could not open directory"), Describe(folder));
  // Only a missing folder may lead to creating one; any other failure says nothing about whether
  // it exists and goes back unchanged.
  if (r.Code != ERROR_FILE_NOT_FOUND && r.Code != ERROR_PATH_NOT_FOUND)
    return r;
  if (!create)
    return StoreError(ERROR_PATH_NOT_FOUND, _("Could not open directory"), Describe(folder));
  if (r = MakeFolder(folder); !r.Ok())
    return r;
  created = true;
  return {};
}

TStoreResult TDestStore::Lookup(const QString &path, TStoreEntry &entry) {
  if (TStoreResult r = Stat(path, entry); !r.Ok())
    return r;
  if (entry.Kind == skFile)
    return {};
  // Cleared so that the caller is not left with the data of a folder found under the name.
  entry = {};
  return StoreError(ERROR_FILE_NOT_FOUND, _("File not found"), Describe(path));
}

TStoreResult TDestStore::FileDays(const QString &path, double &days) {
  days = 0;
  TStoreEntry entry;
  if (TStoreResult r = Lookup(path, entry); !r.Ok())
    return r;
  // An unknown time is success with days 0; converting the 0 would yield a date around 1601
  // instead.
  if (entry.UtcTime != 0)
    days = FileTimeToLocalDateTime(entry.UtcTime);
  return {};
}

// Nothing to drop: Lookup and FileDays above ask Stat anew at each call.
void TDestStore::DropListing(const QString &) {}

TStoreResult TDestStore::Reachable() {
  return {};
}

TStoreResult TDestStore::Connect() {
  return {};
}

TStoreResult TDestStore::Reconnect(const QString &) {
  return {};
}

QString TDestStore::TakeFailureDetail() {
  return QString();
}

// ---- Reading a file as a stream (the jobs' read and compare workers) ---------------

namespace {

// The data of OpenRead handed on; counts what was read and ends at an Abort.
class TCountedDevice : public QIODevice {
public:
  TCountedDevice(QIODevice &source, TStoreReader &reader, const std::atomic<bool> &aborted)
      : FSource(source), FReader(reader), FAborted(aborted) {
    // Unbuffered keeps QIODevice from reading ahead, so the count follows what the consumer asks
    // for.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return true; }

protected:
  qint64 readData(char *data, qint64 max) override {
    // The flag is looked at before each read; a read already under way in the source finishes
    // first. Returning -1 makes the stop an error for the consumer, not a normal end of data.
    if (FAborted)
      return -1;
    const qint64 n = FSource.read(data, max);
    if (n < 0) {
      setErrorString(FSource.errorString());
      return -1;
    }
    FCount += n;
    // OnRead gets the running total, not the size of the piece: reads of 100 and 50 bytes report
    // 100 and 150. The end of the data is not reported.
    if (n > 0 && FReader.OnRead)
      FReader.OnRead(FCount);
    return n;
  }
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  QIODevice &FSource;
  TStoreReader &FReader;
  const std::atomic<bool> &FAborted;
  qint64 FCount = 0;
};

// The default reader: OpenRead when the worker reads, in one attempt.
class TOpenReadReader : public TStoreReader {
public:
  TOpenReadReader(TDestStore &store, const QString &path) : FStore(store), FPath(path) {}
  qint64 Size() override {
    TStoreEntry entry;
    return FStore.Stat(FPath, entry).Ok() && entry.Kind == skFile ? entry.Size : -1;
  }
  int Read(const TConsume &consume, const std::function<bool()> &) override {
    // FAborted is never set back, so an Abort before Read counts too and the reader cannot be used
    // again.
    if (FAborted)
      return ERROR_CANCELLED;
    std::unique_ptr<QIODevice> device;
    if (const TStoreResult r = FStore.OpenRead(FPath, device); !r.Ok()) {
      if (FError.isEmpty())
        FError = r.Message;
      return r.Code;
    }
    // Declared after device and so destroyed before it, which keeps its reference to the source
    // valid.
    TCountedDevice data(*device, *this, FAborted);
    const int code = consume(data);
    // An abort outranks the consumer's own code, which might otherwise show the forced -1 as a
    // read error.
    return FAborted ? ERROR_CANCELLED : code;
  }
  // The flag is atomic so that another thread can set it while Read is running.
  void Abort() override { FAborted = true; }
  QString TakeError() override { return std::exchange(FError, QString()); }

private:
  TDestStore &FStore;
  QString FPath;
  std::atomic<bool> FAborted{false};
  QString FError;
};

} // namespace

TStoreResult TDestStore::OpenReader(const QString &path, std::unique_ptr<TStoreReader> &reader) {
  reader.reset();
  // The empty path is a valid store path but names the base folder, not a file, so it is refused
  // separately.
  if (path.isEmpty() || !IsSafeStorePath(path))
    return RefusedPath(path);
  reader = std::make_unique<TOpenReadReader>(*this, path);
  return {};
}

TStoreResult TDestStore::ArchivePlace(const QString &path, TArchivePlace &place) {
  place = TArchivePlace();
  // The error is set in place as well as returned, so the place itself also tells that it cannot
  // be used.
  place.Error = ERROR_NOT_SUPPORTED;
  return StoreError(ERROR_NOT_SUPPORTED, _("Error writing to"), Describe(path));
}

TStoreResult TDestStore::LinkNew(const QString &from, const QString &) {
  return StoreError(ERROR_NOT_SUPPORTED, _("Error renaming"), Describe(from));
}

// ---- What the jobs ask of the medium they work on ----------------------------------

bool TDestStore::ConnectionStands(const QString &) {
  return true;
}

TStoreResult TDestStore::RemoveEmptiedFolder(const QString &path) {
  // Over a connection, whatever a new listing finds in the folder goes too, and the count is not
  // passed on. Otherwise RemoveFolder fails on remaining content, and the base folder is left
  // alone with success.
  if (Traits().Connection) {
    int deleted = 0;
    return DeleteTree(path, false, deleted);
  }
  if (path.isEmpty())
    return {};
  return RemoveFolder(path);
}

QString TDestStore::LocalFilePath(const QString &) const {
  return QString();
}

} // namespace kelbrin
