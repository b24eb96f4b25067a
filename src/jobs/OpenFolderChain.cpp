#include "jobs/OpenFolderChain.h"

#include "platform/NativeNames.h"
#include "store/LocalStore.h"
#include "task/StoredNames.h"

#include <algorithm>
#include <cerrno>

namespace kelbrin {

int TOpenFolderChain::Open(TLocalStore &store, const TFolderTable &table, int folder, bool create,
                           QString &error, const TModeOf &modeOf) {
  // Most files are in the folder of the file before them.
  if (FOpen == folder)
    return FOther.IsValid() ? FOther.Get() : FTrail.Fd();
  FOpen = -1;
  FOther = TFileHandle();
  if (!FTrail.Started()) {
    TFileHandle base;
    if (store.OpenFolder(QString(), create, base).Ok() && FTrail.Start(std::move(base)))
      FLevels.clear();
  }
  if (FTrail.Started()) {
    // The levels the folder shares with the trail stay; the trail climbs
    // back to the deepest of them and goes down from there, each step
    // along the table's parents.
    std::vector<int> down; // the levels to go down to, deepest first
    int at = folder;
    while (table.Depth(at) > FTrail.Depth()) {
      down.push_back(at);
      at = table.Parent(at);
    }
    bool ok = true;
    while (ok && FTrail.Depth() > table.Depth(at))
      ok = FTrail.Up();
    while (ok && at != (FTrail.Depth() == 0 ? TFolderTable::Top : FLevels.back())) {
      down.push_back(at);
      at = table.Parent(at);
      ok = FTrail.Up();
    }
    if (ok)
      FLevels.resize(size_t(FTrail.Depth()));
    for (auto level = down.rbegin(); ok && level != down.rend(); ++level) {
      const QString &part = table.Name(*level);
      const QByteArray name = NativePath(part);
      bool entered = IsSafeStoreName(part) && FTrail.Down(name);
      if (!entered && errno == ENOENT && create)
        entered = FTrail.Down(name, true, modeOf ? modeOf(*level) : mode_t(0777));
      ok = entered;
      if (ok)
        FLevels.push_back(*level);
    }
    if (ok) {
      FOpen = folder;
      return FTrail.Fd();
    }
    Clear();
  }
  // Anything unusual: the store opens it and says why it cannot.
  const TStoreResult r = store.OpenFolder(table.Path(folder), create, FOther);
  if (!r.Ok()) {
    error = r.Message;
    return -1;
  }
  FOpen = folder;
  return FOther.Get();
}

bool TOpenFolderChain::InPlace() const {
  if (FOpen < 0)
    return false;
  return FOther.IsValid() || FTrail.InPlace();
}

void TOpenFolderChain::Clear() {
  FOpen = -1;
  FLevels.clear();
  FTrail.Clear();
  FOther = TFileHandle();
}

} // namespace kelbrin
