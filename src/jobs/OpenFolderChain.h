#pragma once
// TOpenFolderChain: the folders open along one path below a local store's
// base, each named by its entry in a folder table (FolderTable.h) whose top
// is the base. A run goes through the tree folder by folder, so the next
// folder is mostly a neighbour of the last and is reached from the folders
// they share on a trail (TFolderTrail), climbing back and going down one
// level at a time without following a link: the work per folder is the same
// at any depth, and no path is built. What the trail cannot reach, the
// store opens by the folder's path (TLocalStore::OpenFolder, which reports
// failures). One thread at a time; one table for the chain's life.

#include "jobs/FolderTable.h"
#include "platform/FileIo.h"
#include "platform/FolderTrail.h"

#include <QString>

#include <functional>

#include <sys/types.h>

namespace kelbrin {

class TLocalStore;

class TOpenFolderChain {
public:
  // The permission bits a folder the chain makes gets, by its entry.
  using TModeOf = std::function<mode_t(int folder)>;
  // The open folder of entry folder of table (created with its missing
  // levels when create, with the bits modeOf gives, else 0777), valid until
  // the next Open or Clear; -1 with the error.
  int Open(TLocalStore &store, const TFolderTable &table, int folder, bool create, QString &error,
           const TModeOf &modeOf = {});
  // Whether the folder Open gave last still stands at its place (named by
  // its name in the folder above it, which is the folder entered there);
  // a folder the store opened itself is judged by the store's own open.
  [[nodiscard]] bool InPlace() const;
  void Clear();

private:
  TFolderTrail FTrail;      // the base and the folders of FLevels
  std::vector<int> FLevels; // [i]: the entry of trail level i + 1
  TFileHandle FOther;       // a folder opened by the store itself
  int FOpen = -1;           // the entry of the folder Open gave last
};

} // namespace kelbrin
