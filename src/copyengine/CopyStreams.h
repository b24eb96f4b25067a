#pragma once
// Output streams of the copy workers, the staging of a destination under a
// temporary name, private temporary files, and the transfer buffers that the
// workers share.
//
// Every destination a worker writes is staged: the data goes into a new file
// in the destination's folder, unnamed where the file system allows it, else
// under a unique hidden name, which replaces the target only when the data
// is complete (and verified, when the worker verifies). A full disk, a read
// error or a cancel therefore leaves an old target as it was, and no
// half-written file ever carries the final name. A named staging file is
// removed on every path that does not commit it while the program runs; an
// unnamed one vanishes even when the program dies.
//
// Errors are Windows error numbers (platform/SysErrors.h); each failing system
// call records its errno with RecordErrno, so the message text is strerror's.

#include "foundation/KlExceptions.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/ProcessOwner.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <sys/types.h>

namespace kelbrin {

struct TFileMeta;

// Creation flags of a destination (the values the copy settings store).
// Write-through: the data is on the disk when the destination is completed
// (one fsync then, not a synchronous write per buffer), and the page cache of
// the file is dropped so that reading it back reads the disk.
inline constexpr quint32 FILE_FLAG_WRITE_THROUGH = 0x80000000u;
// Sequential scan: the default hint of every transfer.
inline constexpr quint32 FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;

// Failure of a TWriteFileStream. ErrorCode is the Windows error number, the
// message is SystemErrorMsg of it ("System error: No space left on device
// (0x00000070)").
class EWriteFileStreamError : public EKlError {
public:
  explicit EWriteFileStreamError(int errorCode);
  EWriteFileStreamError(const QString &message, int errorCode) : EKlError(message, errorCode) {}
  int ErrorCode() const noexcept { return Code(); }
};

// The output stream of every destination file: a write-only, unbuffered,
// random-access file device (TFileDevice).
//
// Write (the stream's own call) raises EWriteFileStreamError when a write
// fails. The QIODevice calls (write, for code written for Qt's devices) never
// raise: they return -1 and leave the Windows error in LastError. A write
// stores all bytes or fails; a full disk is 112. Share modes do not exist here.
class TWriteFileStream : public TFileDevice {
public:
  // Creates AFileName: emptied when it exists and Overwrite is set, else a
  // file that exists fails with 80. Raises EWriteFileStreamError. This writes
  // the final name at once; destinations of copies go through TStagedDest.
  TWriteFileStream(const QString &AFileName, bool Overwrite, quint32 WriteMode,
                   quint16 ShareMode = 0);
  // Takes over an open descriptor (closed by the stream).
  TWriteFileStream(TFileHandle fd, const QString &AFileName, quint32 WriteMode);
  // Writes through a descriptor that its owner keeps open and closes; closing
  // the stream lets go of it (TFileDevice::AttachBorrowed).
  struct TBorrowedFd {
    int Fd = -1;
  };
  TWriteFileStream(TBorrowedFd fd, const QString &AFileName, quint32 WriteMode);
  ~TWriteFileStream() override;
  // Makes a stream that was closed after its last file the stream of another
  // file as the two constructors above make one (without a name): nothing of
  // the last file stays (its descriptor, position, error or write mode).
  void Reattach(TFileHandle fd, quint32 WriteMode);
  void Reattach(TBorrowedFd fd, quint32 WriteMode);

  // Writes Count bytes; raises EWriteFileStreamError with the Windows error.
  qint64 Write(const void *Buffer, qint64 Count);

  // Empty for the stream of an unnamed staging file (TStagedDest::TempName).
  const QString &FileName() const { return FFileName; }
  quint32 WriteMode() const { return FWriteMode; }
  // Puts the data on the disk (fsync) and, with write-through, drops the
  // file's cached pages so that a read-back reads the disk. 0 or the error.
  [[nodiscard]] int FlushToDisk();

private:
  QString FFileName;
  quint32 FWriteMode = FILE_FLAG_SEQUENTIAL_SCAN;
};

// A destination under construction, in one of two forms:
//  - unnamed (where the caller allows it and the file system can): a file
//    without a name in the folder of the final name (O_TMPFILE), which Commit
//    links under the final name. Nothing of it is ever visible under another
//    name, and it vanishes by itself should the program die before Commit.
//  - named: a new file with a unique, hidden name in the folder of the final
//    name (".<name>.<random>.kbtmp"), which Commit moves onto the final name.
// Destroying or discarding a pending one removes the file. Not thread-safe:
// one worker owns it.
struct TAnchorTrail;
// A folder held open for the copies made from or into it, so that each copy
// opens its source and stages and links its destination by the entry's name
// in the open folder instead of walking the whole path again. A copy keeps
// the folder of its destination until the copy is put in place or dropped.
// The file-system facts a destination needs (a close that never fails,
// shared extents) are read once, when the folder is opened; that it has no
// unnamed files, by the first copy that tries. Copies in several threads may
// share one.
struct TOpenFolder {
  QString Path; // as the copies name it, without a trailing delimiter
  // Opened as a place (O_PATH), or readable where a folder was taken over
  // from the one that listed it (TFolderCache::Enter's opened: Readable).
  TFileHandle Fd;
  // Fd was opened readable: the calls that refuse a place's descriptor (an
  // attribute's read, fgetxattr) work through it.
  bool Readable = false;
  // Opened by its path (TFolderCache::Get without an anchor): Place is Path.
  bool ByPath = false;
  // A path that reaches this very folder: Path for a folder opened by its
  // path, "/proc/self/fd/<fd>" for one entered from an anchor or held. Made
  // when asked: most folders are entered and left without a copy's step
  // that goes by a path.
  [[nodiscard]] QString Place() const;
  bool QuietClose = false;
  bool MayClone = false;
  std::atomic<bool> UnnamedRefused{false};
  // The folder's mount and device, read on first use (0: not yet).
  std::atomic<quint64> MountId{0};
  std::atomic<quint64> Device{0};
  // An anchor's trail (TFolderCache::KeepTrail); null for other folders.
  std::shared_ptr<TAnchorTrail> Trail;
  // The folder's identity (device and inode), read when it was opened.
  quint64 Dev = 0;
  quint64 Ino = 0;
  // Its metadata, read in the same look when it was entered from another
  // open folder or held (kind fkNone for other folders): as it was then.
  TFileMeta Entered;
  // A folder entered one level below another: that folder and its name in
  // it, so that whether it still stands there can be asked (StandsAtPlace).
  // Not owned: the anchor owns its trail, which holds the levels.
  std::weak_ptr<TOpenFolder> Parent;
  QByteArray Name;
};
using TOpenFolderRef = std::shared_ptr<TOpenFolder>;

// The folders of the last copies, for a series of copies run one after
// another in one thread (a batch of files of one folder): Get opens a folder
// on its first use and keeps the last few (sources and destinations). An
// owner may hand a copy of its cache to a batch, so that the folders it has
// opened serve the batch too. Used by one thread at a time; Clear lets go of
// the folders (copies that still hold one keep it open until they are done).
//
// Anchored: a cache whose owner has opened and checked a folder (a run's
// destination) opens every folder at or below it from that open folder, one
// level at a time and never through a link, so that no folder swapped for a
// link since the check can redirect a copy; for such a path Get's nullptr is
// final (a link or a missing level in the way), and the copies that take
// their folder from the cache fail instead of going by the path.
//
// Trail: an anchor may keep the folders below it that were entered last, one
// level after the other (KeepTrail). Every cache anchored there, in any
// thread, then enters a folder from the deepest folder of the trail on its
// way and leaves the levels it entered on the trail, so that a walk in the
// tree's order enters each folder once instead of every level from the
// anchor for each folder (the run's folders made and the copies into them
// share it). A folder of the trail is used only while it still stands at its
// place: before the deepest folder of the trail on the way serves, its
// identity is compared with the entry of its name in the folder above it, and
// a folder deleted, moved away or replaced since is passed over (the levels
// are entered from the anchor again, so later copies go to the place and not
// after the folder). An owner whose own steps move or delete folders below
// the anchor lets go of the trail first (DropTrail). Only that one level is
// compared when a folder serves; an owner that counts a folder's copies as
// done asks StandsAtPlace of it once the copies are in place.
class TFolderCache {
public:
  // The open folder of the path, or nullptr when it cannot be opened (the
  // caller then works by the whole path, which reports the cause; below
  // the anchor it fails).
  TOpenFolderRef Get(QStringView path);
  // Makes a missing level in the open folder at, named name, which stands for
  // level (the path up to it): 0 or the errno (EEXIST counts as made).
  using TMakeLevel = std::function<int(int at, const char *name, QStringView level)>;
  // Get of a path at or below the anchor, its missing levels made on the way
  // by make (null: none made); nullptr with errno set when a level cannot be
  // entered or made, or the path lies elsewhere (EXDEV). With callerChecks
  // a folder of the trail that is path itself is given without its look
  // (the trail's folders above it and the levels entered are looked at as
  // always): the caller asks StandsAtPlace of it before it uses it, and
  // where it does not stand asks again without callerChecks, which passes
  // it over. Entered, where given, gets path's metadata where this call
  // entered path itself by its name from the folder above (a folder that
  // stood at its place, or the anchor): path stood at its place then, and
  // the caller need not look again; else it is left as it was.
  // Opened, where given, is path's own folder as the caller holds it open
  // (readable: a listing's, opened by its name in the folder above): where
  // this call would enter path itself by its name from the folder above,
  // and that name there is that very folder now (device and inode, no link
  // followed), the descriptor is taken over (Release: the open folder owns
  // it from then on) in place of a new open; else it is left as it was.
  TOpenFolderRef Enter(QStringView path, const TMakeLevel *make, bool callerChecks = false,
                       TFileMeta *entered = nullptr, TFileHandle *opened = nullptr);
  // Folders at or below root->Path come from root (see above); nullptr: none.
  void Anchor(TOpenFolderRef root);
  // Gives root a trail (see above): before it is handed to a cache.
  static void KeepTrail(TOpenFolder &root);
  // Lets go of root's trail: the next folders are entered from root again.
  static void DropTrail(const TOpenFolder &root);
  // Whether root's trail holds folder itself now (that very open folder).
  [[nodiscard]] static bool OnTrail(const TOpenFolder &root, const TOpenFolder &folder);
  const TOpenFolderRef &AnchorFolder() const { return FAnchor; }
  // Whether path lies at or below the anchor.
  [[nodiscard]] bool Anchored(QStringView path) const;
  void Clear();
  // A folder its owner opened itself (fd, any open folder descriptor), named
  // by the copies as "/proc/self/fd/<fd>", which stays that folder while the
  // folder is held; nullptr when fd is not valid.
  static TOpenFolderRef HeldFolder(TFileHandle fd);
  // Serves a folder from this cache until Clear, besides the last few that
  // Get opened (an owner hands the folders of a batch's files over so).
  void Keep(TOpenFolderRef folder);
  // Serves a folder as one of the last few that Get opened.
  void Offer(TOpenFolderRef folder);
  // A folder its owner holds open as fd to read from (a source's: a copy
  // of the descriptor is taken, its file system and identity are not read),
  // named path as the copies name it; nullptr when fd cannot be copied.
  static TOpenFolderRef Opened(int fd, QString path);
  // Whether folder still stands at its place: the entry of its name in the
  // folder it was entered from is that very folder (device and inode, no
  // link followed). A folder opened otherwise (by its path, the anchor, a
  // held one) has no place to lose: true; one whose folder above is gone,
  // false. One look, whatever the depth. Meta, where given, gets the
  // folder's metadata read in that look (for a folder without a place, from
  // its descriptor); its kind is fkNone where it could not be read.
  [[nodiscard]] static bool StandsAtPlace(const TOpenFolder &folder, TFileMeta *meta = nullptr);

private:
  // The folder of path among those kept and the last few opened; nullptr
  // when none is.
  TOpenFolderRef Held(QStringView path) const;
  TOpenFolderRef FromAnchor(QStringView path, const TMakeLevel *make = nullptr,
                            bool callerChecks = false, TFileMeta *enteredMeta = nullptr,
                            TFileHandle *opened = nullptr);

  TOpenFolderRef FSlots[4];
  size_t FNext = 0;
  std::vector<TOpenFolderRef> FKept;
  TOpenFolderRef FAnchor;
};

// The folder part of path (up to its last delimiter, without it); empty for
// a path without a folder or without a name behind it.
QStringView FolderPart(const QString &path);
// The same and the entry's name in it as native bytes; false when empty.
bool SplitFolderPath(const QString &path, QStringView &folder, QByteArray &name);

// The name of a named staging file of finalName written by the process
// owner: ".<name>.<8 lower-case letters or digits>.<owner tag>.kbtmp" (see
// ProcessOwner.h), so that a later run knows whether its writer still runs.
[[nodiscard]] QString StagingFileName(const QString &finalName,
                                      const TProcessOwner &owner = ThisProcessOwner());
// Whether name has the form of a named staging file: the one above, or
// that of earlier versions without the owner (".<name>.<8 ...>.kbtmp").
[[nodiscard]] bool IsStagingName(const QString &name);
// Whether the staging file name, last written at lastWrite (Unix seconds),
// is one a killed run left behind: its owner has ended (whenever it wrote
// last), never while it runs, this process included. A name without an
// owner, or of another boot or machine, is judged by its time: written
// before the time before (the start of the run that asks).
[[nodiscard]] bool IsStaleStaging(const QString &name, qint64 lastWrite, qint64 before);
// Removes from the open folder folderFd the staging files that killed runs
// left there (IsStaleStaging), files only, no link followed. removed is
// told the name of each one removed.
void RemoveStaleStagingAt(int folderFd, const QDateTime &before,
                          const std::function<void(const QString &name)> &removed);

class TStagedDest {
public:
  TStagedDest() = default;
  ~TStagedDest();
  TStagedDest(const TStagedDest &) = delete;
  TStagedDest &operator=(const TStagedDest &) = delete;

  // Stages finalName and opens the new file for writing. Fails (without
  // creating anything) with 80 when overwrite is off and finalName exists,
  // and with the error of creating the file (3 for a missing folder, 5 for a
  // denied one, 112 for a full disk). Any earlier staging is discarded first.
  // Without lookFirst the name is not looked at now: a name taken when
  // overwrite is off is refused by Commit alone (one look less per file,
  // for callers that have just seen the name free or whose files are small).
  // allowUnnamed: the writer uses nothing but the stream and TempName (a path
  // under /proc/self/fd that opens the same file; nobody may rename, delete
  // or link it by that path), so the file may be unnamed.
  // folders: where given, the destination's folder is taken from it (held
  // open until the file is committed or discarded) and the file is made and
  // linked relative to it.
  // stageDir (with folders and allowUnnamed): finalName's folder may not
  // exist yet, or is not to be entered yet; the file is made unnamed in
  // stageDir, an existing folder above it, and MoveTo names its own folder
  // once that is there (where it replaces a file, its hidden name is made
  // there at Commit). Never in the named form there: fails with 50 where
  // stageDir takes no unnamed files.
  // mode: the permission bits the file ends with, as a new file gets them
  // (the umask, or the folder's default list, narrows them further). The
  // file is made with them at once, so that nobody else may ever open it
  // more widely; its owner may read and write it while it is staged (a
  // read-back, extended attributes), and Commit takes away an owner bit
  // that mode lacks.
  [[nodiscard]] int Create(const QString &finalName, bool overwrite, quint32 writeMode,
                           std::unique_ptr<TWriteFileStream> &stream, bool allowUnnamed = false,
                           bool lookFirst = true, TFolderCache *folders = nullptr,
                           const QString &stageDir = QString(), mode_t mode = 0666);
  bool IsPending() const { return IsUnnamed() || !FTempName.isEmpty(); }
  // The staged file lies on a file system that may share extents with a
  // file of the same file system (FICLONE): worth a try before copying.
  bool MayClone() const { return FMayClone; }
  bool IsUnnamed() const { return FUnnamed.IsValid(); }
  // Staged in a folder above its own (Create's stageDir) and not yet moved.
  bool IsAway() const { return FAway && IsUnnamed(); }
  // Gives an away file its own folder, now there: true when the file can be
  // linked there (the same mount as the folder it was made in, so that the
  // link cannot fail for that); false leaves it as it was.
  [[nodiscard]] bool MoveTo(const TOpenFolderRef &folder);
  // The file being written while pending, else empty: for an unnamed one
  // its /proc/self/fd path, made when asked for (a copy that only writes
  // through its stream never asks).
  QString TempName() const;
  const QString &FinalName() const { return FFinalName; }
  // Process-wide: whether unnamed staging is used where it is allowed (on by
  // default). Off, every destination gets a hidden name; tests use this to
  // run the path of file systems that have no unnamed files.
  static void SetUnnamedStaging(bool enabled);
  static bool UnnamedStaging();
  // Moves the staged file onto the final name: replacing it when overwriting
  // (a folder of that name fails with 5), else failing with 80 when a file of
  // that name appeared meanwhile. On failure the staged file is removed.
  // 0 or the Windows error. With write-through the folder entry is flushed too.
  [[nodiscard]] int Commit();
  // Starts writing out the data of an unnamed staged file that will replace
  // a file (overwriting), without waiting for it. The file system would
  // start it in the rename over the old file, so that a crash leaves the old
  // or the new file whole; started here by the thread that wrote the data, a
  // commit made later by another thread finds nothing left to start. The old
  // file is held from here on (HoldReplaced), and the hidden name the commit
  // links the file under first is drawn here.
  void StartWriteBack();
  // Removes the staged file (nothing when none is pending).
  void Discard();
  // For the next Create only: a stream closed after an earlier destination
  // (TStagedWriter::TakeStream) that an unnamed file's stream is made of
  // instead of a new one (taken out of *spare then, else left there).
  void OfferStream(std::unique_ptr<TWriteFileStream> *spare) { FSpare = spare; }
  // The open folder (device and inode) the last Commit put the file in;
  // {0, 0} when it went by its path or was not put in place.
  std::pair<quint64, quint64> CommittedIn() const { return FCommittedIn; }

private:
  int CreateUnnamed(const QString &dir, quint32 writeMode,
                    std::unique_ptr<TWriteFileStream> &stream);
  // The same relative to the open folder FFolder.
  int CreateUnnamedIn(quint32 writeMode, std::unique_ptr<TWriteFileStream> &stream);
  // Puts the unnamed file open as fd in place: its stream borrows fd where
  // closing never fails, else writes through a duplicate of its own.
  int AdoptUnnamed(int fd, bool quietClose, quint32 writeMode,
                   std::unique_ptr<TWriteFileStream> &stream);
  int CommitUnnamed();
  // Holds the file under the final name open, without the right to read or
  // write it, so that the commit that replaces it does not free its blocks:
  // the commit hands it to ReleaseLater (LateRelease.h). Nothing when no
  // file is there.
  void HoldReplaced();
  // Takes away the owner bits the final mode lacks (see Create): 0 or the
  // Windows error.
  int SettleMode();
  // The open folder the file is made and named in: FFolder's, or the one a
  // path of the folder itself names (/proc/self/fd/<n>, as restores hand
  // them to their workers); -1 for a folder named by its path alone. A step
  // there that the folder refuses opens it to its owner (FolderModes.h).
  int HeldFolder(const QString &finalName) const;

  QString FTempName; // a named staging file's path (an unnamed one has none)
  QString FFinalName;
  bool FOverwrite = false;
  bool FWriteThrough = false;
  bool FMayClone = false;
  // Keeps an unnamed file alive until it is linked. On file systems whose
  // close never fails the stream writes through this descriptor; elsewhere
  // the stream has a duplicate of its own, so that closing it reports a
  // failed write-back before the file is linked.
  TFileHandle FUnnamed;
  // The open destination folder and the final name's entry in it (an
  // unnamed file, or a named one by the folder's Place), else null.
  TOpenFolderRef FFolder;
  QByteArray FFolderName;
  // The final name as the named form reaches it (by the folder's Place).
  QString FFinalPlace;
  bool FAway = false; // FFolder is the folder it was made in, above its own
  // The final permission bits, and for a named file whose owner bits they
  // narrow, a descriptor of it kept for that until Commit.
  mode_t FMode = 0666;
  TFileHandle FModeFd;
  // The file the commit will replace, held (HoldReplaced).
  TFileHandle FReplaced;
  // The hidden name (in FFolder) of a replacing commit's first link, drawn
  // by StartWriteBack; empty where the commit draws it.
  QByteArray FHidden;
  std::pair<quint64, quint64> FCommittedIn{0, 0};
  std::unique_ptr<TWriteFileStream> *FSpare = nullptr; // see OfferStream
};

// A read-write temporary file that has no name: it vanishes when it is closed,
// also when the program ends abnormally. For staging intermediate data (for
// example encrypted or compressed data that does not fit in memory).
class TTempFileStream : public TFileDevice {
public:
  TTempFileStream() = default;
  ~TTempFileStream() override;

  // Creates the file in dir and opens the device for reading and writing.
  // 0 or the Windows error.
  [[nodiscard]] int Create(const QString &dir);
};

// A transfer buffer of at least the asked size, taken from a small process-wide
// pool and given back on destruction, so that a worker per file does not
// allocate (and fault in) megabytes per file. Thread-safe.
class TTransferBuffer {
public:
  explicit TTransferBuffer(qint64 size);
  ~TTransferBuffer();
  TTransferBuffer(const TTransferBuffer &) = delete;
  TTransferBuffer &operator=(const TTransferBuffer &) = delete;

  char *Data() const { return FData.get(); }
  qint64 Size() const { return FSize; }

private:
  std::unique_ptr<char[]> FData;
  qint64 FSize = 0;
};

// Reads up to count bytes from a device, reading again after short reads;
// got < count only at the end of the data. 0 or a Windows error: the file
// devices' own (errorText empty), or 31 with errorText set to the device's
// message for devices that keep none.
[[nodiscard]] int ReadFully(QIODevice &device, char *data, qint64 count, qint64 &got,
                            QString &errorText);

} // namespace kelbrin
