#pragma once
// Directory listing in the program's terms: FindFirst / FindNext / FindClose
// over a folder and a name mask, with the Windows attribute word of each
// entry. Entries are described as they are, links not followed (a link to a
// folder carries directory and reparse bits, like a Windows directory link).
//
// Rules:
//  - A mask with '*' or '?' matches names without regard to case ("*.*" and
//    "*" match every name); "." and ".." are never returned.
//  - A mask without wildcards names one entry exactly (case-sensitive, as the
//    file system is).
//  - Attr selects as the class library's FindFirst does: hidden, system and
//    directory entries are returned only when Attr holds those bits.
//  - Entries come in name order.
//  - Every entry is listed, also one whose name is not valid UTF-8: its Name
//    holds the escaped bytes of NativeNames.h and names the file again when
//    joined to the folder (never pass such a path to QFile or QFileInfo).
// Results: 0, 2 when nothing matches, 3 when the folder is missing, 18 at
// the end of a listing, or another Windows error.

#include "platform/FileMeta.h"

#include <QString>
#include <memory>

namespace kelbrin {

using TDateTime = double; // days since 1899-12-30, local time

// One entry as the system lists it; times are UTC FILETIMEs.
// The members are ordered without padding: a listing of a large folder holds
// one per entry.
struct TFindData {
  QString Name;
  qint64 CreationTime = 0;
  qint64 LastAccessTime = 0;
  qint64 LastWriteTime = 0;
  qint64 Size = 0; // 0 for folders and links
  quint32 Attr = 0;
  quint32 ReparseTag = 0;  // SymlinkReparseTag for links, else 0
  TFileKind Kind = fkNone; // FIFOs, sockets and devices are listed but must not be opened
  quint32 Mode = 0;        // st_mode (type and permission bits); 0 where none is known
};
static_assert(sizeof(TFindData) <= sizeof(QString) + 4 * sizeof(qint64) + 4 * sizeof(quint32));

constexpr quint32 SymlinkReparseTag = 0xA000000C;
constexpr quint32 MountPointReparseTag = 0xA0000003;

struct TFindState;

struct TSearchRec {
  TDateTime TimeStamp = 0; // last write, local
  qint64 Size = 0;
  quint32 Attr = 0;
  QString Name;
  quint32 ExcludeAttr = 0;
  TFindData FindData;
  std::shared_ptr<TFindState> State; // open listing, released by FindClose
};

[[nodiscard]] int FindFirst(const QString &pathAndMask, quint32 attr, TSearchRec &rec);
[[nodiscard]] int FindNext(TSearchRec &rec);
void FindClose(TSearchRec &rec);

// Reads one entry's data by its full path (links not followed). Without
// readArchive the archive state is not looked up (one system call less):
// the archive bit of Attr is then set whatever the state.
[[nodiscard]] int ReadFindData(const QString &path, TFindData &data, bool readArchive = true);

} // namespace kelbrin
