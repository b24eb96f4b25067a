#include "jobs/OpenFolderChain.h"

#include "platform/NativeNames.h"
#include "store/LocalStore.h"
#include "task/StoredNames.h"

#include <algorithm>
#include <cerrno>

namespace kelbrin {

int TOpenFolderChain::Open(TLocalStore &store, const QString &rel, bool create, QString &error) {
  // Most files are in the folder of the file before them.
  if (FOpenRel && *FOpenRel == rel)
    return FOther.IsValid() ? FOther.Get() : FTrail.Fd();
  FOpenRel.reset();
  FOther = TFileHandle();
  if (!FTrail.Started()) {
    TFileHandle base;
    if (store.OpenFolder(QString(), create, base).Ok() && FTrail.Start(std::move(base))) {
      FRel.clear();
      FEnds.clear();
    }
  }
  if (FTrail.Started()) {
    // The levels rel shares with the trail stay; the trail climbs back to
    // the deepest of them and goes down from there.
    qsizetype same = 0;
    const qsizetype common = std::min(FRel.size(), rel.size());
    while (same < common && FRel[same] == rel[same])
      ++same;
    size_t keep = size_t(std::upper_bound(FEnds.begin(), FEnds.end(), same) - FEnds.begin());
    if (keep > 0 && FEnds[keep - 1] < rel.size() && rel[FEnds[keep - 1]] != u'/')
      --keep;
    bool ok = true;
    while (ok && size_t(FTrail.Depth()) > keep)
      ok = FTrail.Up();
    if (ok) {
      FEnds.resize(keep);
      FRel.truncate(keep > 0 ? FEnds.back() : 0);
    }
    for (qsizetype start = keep > 0 ? FEnds.back() + 1 : 0; ok && start < rel.size();) {
      qsizetype end = rel.indexOf(u'/', start);
      if (end < 0)
        end = rel.size();
      const QString part = rel.mid(start, end - start);
      const QByteArray name = NativePath(part);
      bool down = IsSafeStoreName(part) && FTrail.Down(name);
      if (!down && errno == ENOENT && create)
        down = FTrail.Down(name, true, store.NewFolderMode(rel.left(end)));
      ok = down;
      if (ok) {
        FEnds.push_back(end);
        start = end + 1;
      }
    }
    if (ok) {
      FRel = rel;
      FOpenRel = rel;
      return FTrail.Fd();
    }
    Clear();
  }
  // Anything unusual: the store opens it and says why it cannot.
  const TStoreResult r = store.OpenFolder(rel, create, FOther);
  if (!r.Ok()) {
    error = r.Message;
    return -1;
  }
  FOpenRel = rel;
  return FOther.Get();
}

void TOpenFolderChain::Clear() {
  FOpenRel.reset();
  FRel.clear();
  FEnds.clear();
  FTrail.Clear();
  FOther = TFileHandle();
}

} // namespace kelbrin
