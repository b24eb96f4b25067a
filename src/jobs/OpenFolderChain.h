#pragma once
// TOpenFolderChain: the folders open along one path below a local store's
// base. The restore goes through the tree folder by folder, so the next
// folder is mostly a neighbour of the last and is reached from the folders
// they share on a trail (TFolderTrail), climbing back and going down one
// level at a time without following a link: the work per folder is the same
// at any depth. What the trail cannot reach, the store opens
// (TLocalStore::OpenFolder, which reports failures). One thread at a time.

#include "platform/FileIo.h"
#include "platform/FolderTrail.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelbrin {

class TLocalStore;

class TOpenFolderChain {
public:
  // The open folder rel of store (created with its missing levels when
  // create), valid until the next Open or Clear; -1 with the error.
  int Open(TLocalStore &store, const QString &rel, bool create, QString &error);
  void Clear();

private:
  TFolderTrail FTrail;             // the base and the folders of FRel
  QString FRel;                    // the path of the deepest folder on the trail
  std::vector<qsizetype> FEnds;    // [i]: where the name of level i + 1 ends in FRel
  TFileHandle FOther;              // a folder opened by the store itself
  std::optional<QString> FOpenRel; // rel of the folder Open gave last
};

} // namespace kelbrin
