#pragma once
// The state of one call of the source-folder walk, which the copy decision,
// the completion of a copy and the per-folder archives work on, and the
// single copy of one file of it. Internal to the run library; below the
// walk (RunWalk.h), which works on it.

#include "copyengine/CopyStreams.h"
#include "copyengine/FormCodec.h"
#include "foundation/FileUtils.h"
#include "foundation/FindFiles.h"
#include "foundation/PathUtils.h"
#include "platform/PathIdentity.h"
#include "run/RunListing.h"
#include "run/RunTypes.h"
#include "run/RunZip.h"
#include "task/ExtensionList.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace kelbrin {

struct TWalkCall {
  explicit TWalkCall(TExtensionList &entry) : Entry(entry) {}

  TExtensionList &Entry;
  QString SrcBase;   // the folder SubDir is relative to (a followed link's target)
  QString DestBase;  // the destination folder of SrcBase
  QString ShownBase; // DestBase as the medium names it, where that is not DestBase (see DestShown)
  QString SubDir;    // below SrcBase, no delimiters at either end; empty at the top
  QString Name;      // SubDir's last name as the parent's listing gave it (empty: not known)
  QString SrcDir;    // SrcBase/SubDir/, always with a trailing delimiter
  QString DestDir;   // DestBase/SubDir, without a trailing delimiter
  // The destination folder of the call's files as the destination's medium
  // names it, which log lines show (DestDir, or a server's absolute folder:
  // TRunDestination::JoinFolder), and as its store names it (StorePath).
  QString DestShown;
  QString DestFolder;
  bool IsTop = false;
  bool Prompt = false; // the run may ask questions (a new medium)
  // The folder as the walk takes it: selected by the entry's list (its
  // files are taken), and what its sub-folders inherit of that.
  bool Selected = false;
  bool ChildInherited = false;
  // The folder itself: its attributes and times (a followed link's target's),
  // the real folder its sub-folders lie in, and a link's target and type.
  quint32 DirAttr = 0;
  TFileTimestamps DirTimes;
  mode_t DirMode = 0; // as its parent's listing shows it (not a link); 0: unknown
  QString RealDir;
  bool IsLink = false;
  bool Followed = false; // a link the walk follows
  QString LinkTarget;
  TReparseType LinkType = rtNone;
  // The destination folder (locally or on a server) was missing or empty
  // when the walk came to it, or this run made it: no file in it has an old
  // copy or another form to look for.
  bool DestFresh = false;
  // The destination folder's entries as read ahead (DestListed), folders
  // apart from the rest, each in name order: the look-ups of old copies
  // search them (DestEntry) and the sub-folders' calls find their own
  // destination folder's entry there.
  bool DestListed = false;
  std::vector<TFindData> DestDirs, DestFiles;
  // DestFiles' names as read, where the listing kept them bare (their Name
  // is then empty: an old copy found is known by the name looked up).
  TBareNames DestFileNames;
  // The entry Name of the listing read ahead; null when it has none.
  // The walk looks up its files in name order, so the entry after the last
  // one found is tried first; else both parts are searched. (Compared as
  // UTF-16 units, QString's order, without a call into Qt per step.)
  const TFindData *DestEntry(QStringView Name) const { return DestEntryFrom(Name, DestNext); }
  // The same with a cursor of the caller's (the planner of copies ahead
  // looks up the same names before the walk does).
  const TFindData *DestEntryFrom(QStringView Name, size_t &Next) const {
    return DestEntryOf(Utf16View(Name), Next);
  }
  // The same for a source file's name kept bare (plain ASCII bytes, see
  // TBareNames): each byte the unit of its value.
  const TFindData *DestEntryFrom(std::string_view BareName, size_t &Next) const {
    return DestEntryOf(BareName, Next);
  }
  // The look-up of both: Key a text's units (std::u16string_view) or bare
  // bytes (std::string_view).
  template <class TKey> const TFindData *DestEntryOf(TKey Key, size_t &Next) const {
    if (!DestFileNames.empty()) {
      if (const TFindData *file = BareDestFile(Key, Next))
        return file;
      return SortedEntry(DestDirs, Key);
    }
    if (Next < DestFiles.size() && SameName(DestFiles[Next].Name, Key))
      return &DestFiles[Next++];
    if (const TFindData *file = SortedEntry(DestFiles, Key)) {
      Next = size_t(file - DestFiles.data()) + 1;
      return file;
    }
    return SortedEntry(DestDirs, Key);
  }
  // Equal names compared as bytes (one memcmp, not a loop over the units).
  static bool SameName(const QString &Name, std::u16string_view Key) {
    return size_t(Name.size()) == Key.size() &&
           (Key.empty() ||
            std::memcmp(Name.utf16(), Key.data(), Key.size() * sizeof(char16_t)) == 0);
  }
  static bool SameName(const QString &Name, std::string_view Key) {
    return size_t(Name.size()) == Key.size() && CompareUnits(Utf16View(Name), Key) == 0;
  }
  // The entry named Key of Part (in name order, with texts); null when none.
  template <class TKey>
  static const TFindData *SortedEntry(const std::vector<TFindData> &Part, TKey Key) {
    const auto at =
        std::lower_bound(Part.begin(), Part.end(), Key, [](const TFindData &e, TKey name) {
          return CompareUnits(Utf16View(e.Name), name) < 0;
        });
    return at != Part.end() && SameName(at->Name, Key) ? &*at : nullptr;
  }
  // The file named Key of DestFiles by their bare names (Next as DestEntryFrom's).
  template <class TKey> const TFindData *BareDestFile(TKey Key, size_t &Next) const {
    if (Next < DestFiles.size() && DestFileNames.Compare(Next, Key) == 0)
      return &DestFiles[Next++];
    size_t lo = 0, hi = DestFiles.size();
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (DestFileNames.Compare(mid, Key) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == DestFiles.size() || DestFileNames.Compare(lo, Key) != 0)
      return nullptr;
    Next = lo + 1;
    return &DestFiles[lo];
  }
  mutable size_t DestNext = 0; // of DestFiles: where DestEntry looks first
  mutable size_t PlanNext = 0; // the same for the planner (ListingAsksCopy)
  // The old copies that the planner of changed files found in DestFiles with
  // their file's size and time, by the file's index in the folder's listing
  // (null where it found none so): the decision of that file takes the entry
  // in place of its own look-up of the same name (FindOldCopy).
  std::vector<const TFindData *> Unchanged;

  // The names of the source folder's files (the walk's Files) as read,
  // where its listing kept them bare: a file's Name is made from them as
  // the walk comes to it (or a planner of copies ahead plans it), and let
  // go of once the walk has gone on. Empty where the files have their texts.
  TBareNames SrcFileNames;

  // The copy whose worker may still run; finished before the next copy of
  // this call and at the end of the folder.
  TCopyProps Props;
  bool FolderArchive = false; // a copied file of this folder kept its archive bit
  bool SkipFiles = false;     // the destination folder could not be made
  int ZipAdded = 0;           // files of this folder added to a zip archive
  // The codec of this folder's copies chosen once where the task does not
  // pack by type, so that it is every file's, and its form
  // (TRunWalkDecision::FolderCodec); null until then.
  const TFormCodec *FolderCodec = nullptr;
  TFormChoice FolderFormChoice;

  // Destination modes 6 and 7: the folder's own archive is the run's open
  // archive (Zip) from its opening to its end in this call.
  bool OwnZip = false;

  // Copies run ahead (FPrefetch): the file of the listing being decided, the
  // first one not yet planned, and whether the destination folder is there.
  size_t FileIndex = 0;
  const TFindData *Current = nullptr; // that file as listed
  size_t PlannedTo = 0;
  bool PrefetchDirOk = false;
  // The folder's number in the copies run ahead: the planned index of file
  // i of the listing is PrefetchBase + i (TCopyPlanAhead::BaseShift).
  size_t PrefetchBase = 0;

  // The local destination folder the copies of this call (or of its
  // sub-folders' calls, when it has none of its own) went into, by its
  // identity (Dev 0: not known yet), and the run's count of copies when the
  // call began: at the folder's end that folder must still stand at its
  // place (TRunWalkDest::DestFolderInPlace), else those copies are not in the
  // backup.
  mutable TFileId DestId;
  int StartCopied = 0;
  // The destination folder as the store entered it when the sub-folders'
  // listings were asked for (TRunWalk::WalkSubFolders), kept for the
  // folder's end: while the store's trail still holds it, it is the folder
  // the store would hand over (TLocalStore::OnTrail).
  TOpenFolderRef DestEntered;
  // The destination folder as its listing read ahead opened it (readable,
  // by its name in the folder above), until the store is first asked for
  // the folder (TRunWalkDest::OpenWalkFolder): the store takes it over where
  // it still stands at its place, rather than open the folder once more.
  // Shared with the helpers that read its sub-folders in it while they do.
  TFolderRef DestListedFolder;
  // The copies of the call's own files counted as copied: the open folder
  // each was put in ({0, 0}: by its path) and its destination path.
  std::vector<std::pair<TFileId, QString>> Copied;

  // The walk entered the source folder on its trail (TRunWalk::EnterSourceFolder);
  // while its files are walked, the folder open (SourceFolder), and as the
  // copies of its files open their sources in it (SourceOpenOf).
  bool SourceEntered = false;
  TFolderRef SourceFolder;
  TOpenFolderRef SourceOpen;

  // Where the task changes names (their case, characters replaced), its
  // copies get a suffix, or a server changes names on its own setting
  // (TRunWalkDecision::NamesMayMeet), two source names of the folder may
  // become one destination name: the first the walk comes to takes it (the
  // sub-folders come before the files), and each later one is refused,
  // never put in its place. TakeDestName: the
  // source name that has the destination name Dest, Source unless another
  // one took it first.
  QString TakeDestName(const QString &Source, const QString &Dest) {
    const auto it = DestNames.constFind(Dest);
    if (it != DestNames.cend())
      return it.value();
    DestNames.insert(Dest, Source);
    return Source;
  }
  QHash<QString, QString> DestNames; // destination name -> source name
};

// W's source folder as the copies of its files open their sources in it,
// made on first use; null when the walk holds no open folder for it.
inline const TOpenFolderRef &SourceOpenOf(TWalkCall &W) {
  if (!W.SourceOpen && W.SourceFolder)
    W.SourceOpen = TFolderCache::Opened(W.SourceFolder->Get(), W.SrcDir.chopped(1));
  return W.SourceOpen;
}

// Joins a folder and a relative path with one delimiter; no trailing
// delimiter unless the result is the root.
QString JoinDir(const QString &dir, const QString &rel);
// AddPathDelimiter(JoinDir(dir, rel)), made at once.
QString JoinDirDelimited(const QString &dir, const QString &rel);

// One file's copy as the decision judges it against its old copy
// (TRunWalkDecision::JudgeLocalCopy): its form, and what the decision found.
// Without names: a file decided by its name's bytes needs none.
struct TCopyJudgement {
  TCopyJudgement() = default;
  // With its codec chosen (no look-up of the plain copy's first).
  explicit TCopyJudgement(const TFormCodec &Chosen) : Codec(&Chosen) {}
  // The copy's form (the task's choice for the file's type) and its codec;
  // the plain copy's until the decision chooses.
  TFormChoice Form;
  const TFormCodec *Codec = &CodecFor(TFormChoice{});
  bool ArchiveFlag = false;
  // The decision.
  bool Exist = false; // an old copy is there
  bool Copy = true;
  int FileState = flUpToDate; // flUpToDate, flTooLarge or flAttributesOnly
  TCompareState CompareState = cnNone;
  qint64 ShownSize = -1;       // the size the verbose log compares with; -1 none
  qint64 OldFileTime = 0;      // last write of a local old copy (FILETIME)
  TDateTime OldServerTime = 0; // time of a server copy; 0 unknown
  // An old copy kept whose permission bits are not those its source gives a
  // new copy: the bits it takes (JudgeCopyMode).
  bool ModeDiffers = false;
  mode_t SourceMode = 0;
};

// One file of the walk as a single copy (CopySingleFile): its names, and
// its form and old copy as the decision found them.
struct TSingleCopy : TCopyJudgement {
  // The walk call's folders and the listed file's name, which outlive the
  // copy, and the names at the destination, all set before a path below is
  // asked for: each path is made the first time it is asked for and kept (a
  // file found up to date needs none of them). DestDir: the folder the
  // copy's names are joined to where they are full paths (the way on local
  // paths); null where they are names in the call's folder (the store's).
  const QString *SrcDir = nullptr, *SubDir = nullptr, *DestDir = nullptr, *Name = nullptr;
  QString DestName; // the name at the destination, before the suffix
  QString Suffix;   // the codec's: "", ".zip", ".gz", ".gze", ".enc"
  // SrcDir + the name.
  const QString &SourcePath() const {
    if (!FSourcePath)
      FSourcePath = JoinPath(*SrcDir, *Name);
    return *FSourcePath;
  }
  // SubDir joined with the name, for the log.
  QString RelName() const { return JoinPath(*SubDir, *Name); }
  // The full path (DestDir set), else the name in the call's folder.
  const QString &DestPath() const {
    if (!FDestPath)
      FDestPath = DestDir ? JoinDir(*DestDir, DestName) : DestName;
    return *FDestPath;
  }
  // DestPath + Suffix (the same text when there is no suffix).
  const QString &EName() const {
    if (!FEName)
      FEName = Suffix.isEmpty() ? DestPath() : DestPath() + Suffix;
    return *FEName;
  }

private:
  mutable std::optional<QString> FSourcePath, FDestPath, FEName;
};

// The archive place of W's folder (destination modes 6 and 7); Uploaded:
// the archive is built apart and uploaded to the folder as the medium
// names it (TRunDestination::BuildsApart).
inline TRunZip::TWalkedFolder WalkedFolderOf(const TWalkCall &W, bool Uploaded) {
  return {W.SrcDir, W.DestDir, W.SubDir, Uploaded ? W.DestShown : QString(), W.IsTop};
}

// File systems that keep what the options copy besides the data.
bool KeepsPermissions(TFileSystem fs);
bool KeepsAltStreams(TFileSystem fs);

} // namespace kelbrin
