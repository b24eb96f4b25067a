/*
 * Keeps a tree of folders, files and links in one sorted map from full path to node, so a folder's
 * content is found by path prefix and not through child lists. Store operations pass through
 * Enter, which counts the call, applies an injected fault and checks the path; most then run
 * CheckParent before they touch the map. Writing takes two steps: OpenWrite puts a staging node
 * beside the target and hands out a TMemoryWriter, whose Commit replaces that node with the
 * finished file. The writer changes the store's map and free bytes directly, so the store must
 * outlive it.
 */
#include "store/MemoryStore.h"

#include "foundation/Translation.h"
#include "platform/FileMeta.h"
#include "platform/SysErrors.h"

#include <QBuffer>

namespace kelbrin {

namespace {

// The added slash keeps siblings apart: for folder "a", "a/b" is below it but "ab/c" is not. A
// folder is never below itself.
bool IsBelow(const QString &path, const QString &folder) {
  return folder.isEmpty() ? !path.isEmpty() : path.startsWith(folder + u'/');
}

} // namespace

// Collects the data; Commit puts it in place as one node.
class TMemoryWriter : public TStoreWriter {
public:
  TMemoryWriter(TMemoryStore &store, QString target, QString staging)
      : FStore(store), FTarget(std::move(target)), FStaging(std::move(staging)) {
    FBuffer.open(QIODevice::WriteOnly);
  }
  // A writer dropped without Commit takes its staging node with it; after a Commit that succeeded,
  // Discard returns at once and the new file stays.
  ~TMemoryWriter() override { Discard(); }
  QIODevice &Device() override { return FBuffer; }
  TStoreResult Commit() override {
    if (FDone)
      return StoreError(ERROR_INVALID_HANDLE, _("Error writing to"), FTarget);
    FBuffer.close();
    // The buffer takes data without a limit, so a full disk shows only here. TakeSpace runs only
    // after Enter succeeded; inside the branch r.Ok() therefore means that the space was lacking.
    if (TStoreResult r = FStore.Enter(soWrite, FTarget);
        !r.Ok() || !FStore.TakeSpace(FBuffer.size())) {
      Discard();
      return r.Ok() ? StoreError(ERROR_DISK_FULL, _("Error writing to"), FStore.Describe(FTarget))
                    : r;
    }
    if (TStoreResult r = FStore.Enter(soCommit, FTarget); !r.Ok()) {
      Discard();
      return r;
    }
    FStore.FNodes.erase(FStaging);
    TMemoryStore::TNode node;
    node.Data = FBuffer.data();
    node.Time = CurrentUtcFileTime();
    // Until this assignment the target keeps its old content. The whole node is replaced, so a
    // link at the target becomes a plain file.
    FStore.FNodes[FTarget] = node;
    FDone = true;
    return {};
  }
  void Discard() override {
    if (FDone)
      return;
    FDone = true;
    FStore.FNodes.erase(FStaging);
  }

private:
  TMemoryStore &FStore;
  QString FTarget, FStaging;
  QBuffer FBuffer;
  bool FDone = false;
};

TMemoryStore::TMemoryStore(const QString &location) : FLocation(location) {
  // A new node is a file by default; without this mark, List of the base folder would fail.
  FNodes[QString()].Kind = skFolder;
}
TMemoryStore::~TMemoryStore() = default;

void TMemoryStore::InjectFault(TStoreOp op, int nth, int code, int times) {
  // The fault is stored as an absolute call number: after 3 calls, nth 2 gives 5. As counting
  // starts at 1, 0 can mean that no fault is set.
  FFaultAt[op] = nth > 0 ? FCalls[op] + nth : 0;
  FFaultCode[op] = code;
  FFaultTimes[op] = qMax(1, times);
}

// Counts first and checks the path last, so a call with a refused path still advances the count,
// and an injected fault wins over the path check.
TStoreResult TMemoryStore::Enter(TStoreOp op, const QString &path) {
  ++FCalls[op];
  if (FFaultAt[op] != 0 && FCalls[op] == FFaultAt[op]) {
    // Moves the fault on to the next call while repeats remain: set at call 5 with times 2, it
    // fails calls 5 and 6 and is then cleared.
    FFaultAt[op] = --FFaultTimes[op] > 0 ? FFaultAt[op] + 1 : 0;
    return StoreError(FFaultCode[op], _("Refused by the store"), Describe(path));
  }
  if (!IsSafeStorePath(path))
    return RefusedPath(path);
  return {};
}

TStoreResult TMemoryStore::CheckParent(const QString &path) const {
  // Every folder above must be a real folder: a link is never entered.
  QString done;
  // Walks the folders from the top down, so the error names the first bad one. The last part of
  // the path is not checked here; that is left to the caller.
  const QStringList parts = StoreParent(path).split(u'/', Qt::SkipEmptyParts);
  for (const QString &part : parts) {
    done = JoinStorePath(done, part);
    const auto it = FNodes.find(done);
    if (it == FNodes.end())
      return StoreError(ERROR_PATH_NOT_FOUND, _("Could not open directory"), Describe(done));
    if (it->second.Kind != skFolder || it->second.IsLink)
      return StoreError(ERROR_ACCESS_DENIED, _("Not a folder (a link is never followed)"),
                        Describe(done));
  }
  return {};
}

bool TMemoryStore::TakeSpace(qint64 bytes) {
  if (bytes > FFree)
    return false;
  FFree -= bytes;
  return true;
}

TStoreResult TMemoryStore::List(const QString &folder, TStoreListing &listing) {
  listing = {};
  if (TStoreResult r = Enter(soList, folder); !r.Ok())
    return r;
  const auto it = FNodes.find(folder);
  if (it == FNodes.end() || it->second.Kind != skFolder || it->second.IsLink)
    return StoreError(ERROR_PATH_NOT_FOUND, _("Could not open directory"), Describe(folder));
  // The made-up child "/x" makes CheckParent look at the folder itself as well as those above it.
  if (!folder.isEmpty())
    if (TStoreResult r = CheckParent(folder + QStringLiteral("/x")); !r.Ok())
      return r;
  for (const auto &[path, node] : FNodes) {
    // Keeps direct children only: for folder "a", "a/b" leaves "b" and is listed, while "a/b/c"
    // leaves "b/c" and is skipped.
    if (!IsBelow(path, folder) || path.mid(folder.isEmpty() ? 0 : folder.size() + 1).contains(u'/'))
      continue;
    TStoreEntry e;
    e.Name = StoreName(path);
    e.Kind = node.Kind;
    e.IsLink = node.IsLink;
    e.Size = node.Kind == skFolder ? 0 : node.Data.size();
    e.UtcTime = node.Time;
    // Time 0 means that none is set and stays 0 instead of being converted.
    e.LocalTime = node.Time ? UtcToLocalFileTime(node.Time) : 0;
    listing.Entries.append(e);
  }
  for (const QString &raw : FRawNames.value(folder))
    listing.Refused.append(raw);
  return {};
}

TStoreResult TMemoryStore::Stat(const QString &path, TStoreEntry &entry) {
  entry = {};
  if (TStoreResult r = Enter(soStat, path); !r.Ok())
    return r;
  if (TStoreResult r = CheckParent(path); !r.Ok())
    return r;
  // A link is reported as itself, with IsLink set; its target is not looked up.
  const auto it = FNodes.find(path);
  if (it == FNodes.end())
    return StoreError(ERROR_FILE_NOT_FOUND, _("File not found"), Describe(path));
  entry.Name = StoreName(path);
  entry.Kind = it->second.Kind;
  entry.IsLink = it->second.IsLink;
  entry.Size = it->second.Kind == skFolder ? 0 : it->second.Data.size();
  entry.UtcTime = it->second.Time;
  entry.LocalTime = it->second.Time ? UtcToLocalFileTime(it->second.Time) : 0;
  return {};
}

TStoreResult TMemoryStore::MakeFolder(const QString &path) {
  if (TStoreResult r = Enter(soMakeFolder, path); !r.Ok())
    return r;
  QString done;
  // Makes each missing level in turn. A folder that exists already is no error, so the call can be
  // repeated.
  for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
    done = JoinStorePath(done, part);
    auto it = FNodes.find(done);
    if (it == FNodes.end()) {
      FNodes[done].Kind = skFolder;
      FNodes[done].Time = CurrentUtcFileTime();
    } else if (it->second.Kind != skFolder || it->second.IsLink) {
      return StoreError(ERROR_ALREADY_EXISTS, _("Could not create directory"), Describe(done));
    }
  }
  return {};
}

TStoreResult TMemoryStore::OpenWrite(const QString &path, std::unique_ptr<TStoreWriter> &writer) {
  if (path.isEmpty())
    return RefusedPath(path);
  if (TStoreResult r = Enter(soOpenWrite, path); !r.Ok())
    return r;
  if (TStoreResult r = CheckParent(path); !r.Ok())
    return r;
  const auto it = FNodes.find(path);
  // An existing file or link passes: it is replaced at Commit, not here.
  if (it != FNodes.end() && it->second.Kind == skFolder && !it->second.IsLink)
    return StoreError(ERROR_ACCESS_DENIED, _("Error creating"), Describe(path));
  // The serial grows with each writer, so two writers open on the same target get different
  // staging names.
  const QString staging =
      JoinStorePath(StoreParent(path), QStringLiteral(".kl~%1.tmp").arg(++FStagingSerial));
  // The staging node stays empty while data is written, but List and AllPaths show it until Commit
  // or Discard.
  FNodes[staging] = TNode{};
  writer = std::make_unique<TMemoryWriter>(*this, path, staging);
  return {};
}

TStoreResult TMemoryStore::OpenRead(const QString &path, std::unique_ptr<QIODevice> &reader) {
  if (TStoreResult r = Enter(soOpenRead, path); !r.Ok())
    return r;
  if (TStoreResult r = CheckParent(path); !r.Ok())
    return r;
  const auto it = FNodes.find(path);
  if (it == FNodes.end())
    return StoreError(ERROR_FILE_NOT_FOUND, _("Error opening"), Describe(path));
  if (it->second.Kind != skFile || it->second.IsLink)
    return StoreError(ERROR_ACCESS_DENIED, _("Error opening"), Describe(path));
  auto buffer = std::make_unique<QBuffer>();
  // The reader holds its own content, so replacing or deleting the file later does not disturb it.
  buffer->setData(it->second.Data);
  buffer->open(QIODevice::ReadOnly);
  reader = std::move(buffer);
  return {};
}

TStoreResult TMemoryStore::Rename(const QString &from, const QString &to) {
  if (from.isEmpty() || to.isEmpty())
    return RefusedPath(from.isEmpty() ? from : to);
  if (TStoreResult r = Enter(soRename, from); !r.Ok())
    return r;
  // Enter checked only the source path, so the new one needs its own check.
  if (!IsSafeStorePath(to))
    return RefusedPath(to);
  if (TStoreResult r = CheckParent(from); !r.Ok())
    return r;
  if (TStoreResult r = CheckParent(to); !r.Ok())
    return r;
  if (!FNodes.count(from))
    return StoreError(ERROR_FILE_NOT_FOUND, _("Error renaming"), Describe(from));
  const auto target = FNodes.find(to);
  if (target != FNodes.end() && target->second.Kind == skFolder && !target->second.IsLink)
    return StoreError(ERROR_ALREADY_EXISTS, _("Error renaming"), Describe(from));
  // Collects the moved nodes apart, so the loop over the map cannot meet a node under its new path
  // and move it again.
  std::map<QString, TNode> moved;
  for (auto it = FNodes.begin(); it != FNodes.end();) {
    if (it->first == from || IsBelow(it->first, from)) {
      // Swaps only the leading path: from "a" to "b", "a" becomes "b" and "a/x" becomes "b/x".
      moved[to + it->first.mid(from.size())] = it->second;
      it = FNodes.erase(it);
    } else {
      ++it;
    }
  }
  for (auto &[p, n] : moved)
    FNodes[p] = n;
  return {};
}

TStoreResult TMemoryStore::RenameNew(const QString &from, const QString &to) {
  // Refuses a target of whatever kind, where Rename would replace a file or link. Each way through
  // counts a single soRename call, as Rename calls Enter itself.
  if (IsSafeStorePath(to) && !to.isEmpty() && FNodes.count(to) && IsSafeStorePath(from) &&
      FNodes.count(from)) {
    if (TStoreResult r = Enter(soRename, from); !r.Ok())
      return r;
    return StoreError(ERROR_ALREADY_EXISTS, _("Error renaming"), Describe(from));
  }
  return Rename(from, to);
}

TStoreResult TMemoryStore::DeleteFile(const QString &path) {
  if (path.isEmpty())
    return RefusedPath(path);
  if (TStoreResult r = Enter(soDeleteFile, path); !r.Ok())
    return r;
  if (TStoreResult r = CheckParent(path); !r.Ok())
    return r;
  const auto it = FNodes.find(path);
  if (it == FNodes.end())
    return StoreError(ERROR_FILE_NOT_FOUND, _("Error deleting"), Describe(path));
  if (it->second.Kind == skFolder && !it->second.IsLink)
    return StoreError(ERROR_ACCESS_DENIED, _("Error deleting"), Describe(path));
  // Must come before the erase, which ends the life of the node that it points to.
  FFree += it->second.Data.size();
  FNodes.erase(it);
  return {};
}

TStoreResult TMemoryStore::DeleteTree(const QString &path, bool keepRoot, int &deleted,
                                      const TStoreTreeFn &onEntry) {
  // The base folder can be emptied but not removed.
  if (path.isEmpty() && !keepRoot)
    return RefusedPath(path);
  if (TStoreResult r = Enter(soDeleteTree, path); !r.Ok())
    return r;
  if (TStoreResult r = CheckParent(path); !r.Ok())
    return r;
  if (FNodes.count(path) == 0)
    return StoreError(ERROR_PATH_NOT_FOUND, _("Error deleting"), Describe(path));
  // Entry by entry, so that a fault injected into a listing or a deletion
  // strikes in the middle of the tree.
  return WalkDeleteTree(path, keepRoot, deleted, onEntry);
}

TStoreResult TMemoryStore::RemoveFolder(const QString &path) {
  if (path.isEmpty())
    return RefusedPath(path);
  if (TStoreResult r = Enter(soDeleteTree, path); !r.Ok())
    return r;
  if (TStoreResult r = CheckParent(path); !r.Ok())
    return r;
  const auto it = FNodes.find(path);
  if (it == FNodes.end())
    return StoreError(ERROR_PATH_NOT_FOUND, _("Error deleting"), Describe(path));
  // In sorted order the first path from "a/" on is a child of "a" if there is one; "a-b" sorts
  // before it and cannot hide it.
  const auto inside = FNodes.lower_bound(path + u'/');
  if (it->second.Kind != skFolder || it->second.IsLink)
    return StoreError(ERROR_ACCESS_DENIED, _("Not a folder (a link is never followed)"),
                      Describe(path));
  if (inside != FNodes.end() && IsBelow(inside->first, path))
    return StoreError(ERROR_DIR_NOT_EMPTY, _("Error deleting"), Describe(path));
  FNodes.erase(it);
  return {};
}

TStoreResult TMemoryStore::SetTime(const QString &path, qint64 utcTime) {
  if (TStoreResult r = Enter(soSetTime, path); !r.Ok())
    return r;
  if (TStoreResult r = CheckParent(path); !r.Ok())
    return r;
  const auto it = FNodes.find(path);
  if (it == FNodes.end())
    return StoreError(ERROR_FILE_NOT_FOUND, _("Error setting timestamps of"), Describe(path));
  it->second.Time = utcTime;
  return {};
}

TStoreResult TMemoryStore::FreeSpace(const QString &folder, qint64 &bytes) {
  // Stays -1 when the call is refused, so a caller can tell that from a full store with 0 bytes.
  bytes = -1;
  if (TStoreResult r = Enter(soFreeSpace, folder); !r.Ok())
    return r;
  bytes = FFree;
  return {};
}

// Goes round Enter and TakeSpace, so preparing a test neither shifts the call counts nor uses up
// free bytes. Folders made on the way keep time 0.
void TMemoryStore::PutFile(const QString &path, const QByteArray &data, qint64 utcTime) {
  QString done;
  const QStringList parts = StoreParent(path).split(u'/', Qt::SkipEmptyParts);
  for (const QString &part : parts) {
    done = JoinStorePath(done, part);
    if (!FNodes.count(done))
      FNodes[done].Kind = skFolder;
  }
  TNode node;
  node.Data = data;
  node.Time = utcTime ? utcTime : CurrentUtcFileTime();
  FNodes[path] = node;
}

void TMemoryStore::PutLink(const QString &path, const QString &target) {
  // The node keeps the kind of a file; IsLink alone marks it as a link, which is why the other
  // methods test both.
  PutFile(path, QByteArray());
  FNodes[path].IsLink = true;
  FNodes[path].Target = target;
}

void TMemoryStore::PutRawName(const QString &folder, const QString &rawName) {
  FRawNames[folder].append(rawName);
}

// A missing path and an empty file give the same result; Exists tells them apart.
QByteArray TMemoryStore::FileData(const QString &path) const {
  const auto it = FNodes.find(path);
  return it == FNodes.end() ? QByteArray() : it->second.Data;
}

QStringList TMemoryStore::AllPaths() const {
  QStringList paths;
  for (const auto &[p, n] : FNodes)
    if (!p.isEmpty())
      paths.append(p);
  return paths;
}

} // namespace kelbrin
