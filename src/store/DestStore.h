#pragma once
// TDestStore: one interface over the places where backups lie (a local or
// mounted folder, a folder on an FTP server, and for tests a tree in memory),
// so that the jobs that read or tidy backups (restore, verify, clean-up) and
// the backup run see the same operations with the same error codes.
//
// Paths. Every path given to a store is relative to the store's base folder,
// '/'-separated, without a leading '/'; the empty path is the base folder.
// A path with an empty, "." or ".." component or a NUL (on a server also
// what the FTP client refuses: a '\', CR or LF) is refused with 123 (invalid name) before anything
// is touched, so no path handed to a store can leave its base folder. Names that a store lists are
// checked the same way: a listed name that could not be used as a component again (the hostile
// listing of a server) is left out of the result and reported in TStoreListing::Refused.
//
// Links. No operation follows a link in the last component, and the local
// store follows none in the folders above it either: a link planted inside
// the base folder can never send a write, rename or deletion outside it.
// Listings report links as links (IsLink), with the link's own times.
//
// Writing. OpenWrite stages a new file beside the target (unnamed where the
// file system allows it, else under a name that no one else holds); the
// writer (copyengine/StoreWriter.h) takes the data, its Commit puts it in
// place in one step, replacing an existing file, and Discard (or destroying
// the writer) removes it. An existing file is never touched before Commit,
// and a failed write or Commit leaves no part of the data under any name.
// A copy worker gets its writer through the store's WorkerOpener.
//
// Results. Every call returns a TStoreResult: 0 or a Windows error number of
// the program's file layer (2 file not found, 3 path not found, 5 access
// denied, 112 disk full, 123 invalid name, 183 already exists, 282 no
// connection, ...) with a message that says what failed on which path.
//
// Threads: a store is used by one thread at a time.

#include "copyengine/ArchivePlace.h"
#include "copyengine/StoreReader.h"
#include "copyengine/StoreWriter.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace kelbrin {

enum TStoreKind : int { skFile, skFolder, skOther };

struct TStoreEntry {
  QString Name; // the name in its folder (local form)
  TStoreKind Kind = skFile;
  bool IsLink = false;  // a symbolic link (never followed)
  qint64 Size = 0;      // bytes; 0 for folders
  qint64 UtcTime = 0;   // last write, FILETIME (100 ns since 1601, UTC); 0 unknown
  qint64 LocalTime = 0; // the same as local wall-clock FILETIME; 0 unknown
};

// What a store's medium offers: the steps that work on a destination ask
// here instead of asking on which medium they work.
struct TStoreTraits {
  // Its paths are paths of the local file system below Location(), which
  // the file layer reaches too: a packed copy's stored name, a file's
  // attributes and a folder's time can be read there, kept copies go into
  // the folders the task's kept-copy mode names (also outside the folder
  // they come from), and a link planted in a path since it was listed can
  // be found. A server's paths reach nothing of the file system.
  bool LocalFiles = true;
  // MoveToTrash works (a local folder's file system; a server and a tree
  // in memory have no Trash).
  bool Trash = false;
  // The store works over a connection that can be lost: a failure of a
  // folder it listed before is taken for that loss.
  bool Connection = false;
  // Listed times are exact (UtcTime); a server lists its own wall-clock
  // time, which only LocalTime holds as the server gave it.
  bool ExactTimes = true;
  // Its folders can be read and written while the one who walks them is
  // elsewhere: a folder's listing read ahead on another thread, copies run
  // ahead into it, a folder made before the folders below it. A server is
  // one connection, which a walk keeps in the folder whose files it
  // decides, with that folder's listing.
  bool WorksAhead = true;
  // A job looks into a packed copy (gzip, encrypted, single-file zip) for
  // what its header tells (the stored name, time, size and encryption): a
  // local folder's copies are read where they lie; a server's would each
  // be a download, so a job judges them by their own names.
  bool LooksIntoCopies = true;
  // FreeSpace tells the free bytes of the medium, so that a clean-up can
  // delete towards a free-space goal: a file system does; a server tells
  // none.
  bool TellsFreeSpace = true;
  // A backup here whose top holds folders only is taken for one of local
  // folders by their full paths (each folder at the top standing for the
  // same path below "/") when a verify or clean-up compares it with its
  // sources: a local folder's, yes; a server's folder, no (its backups are
  // compared by their drive folders only).
  bool FullPathBackups = true;
};

struct TStoreListing {
  QList<TStoreEntry> Entries; // in the order the store lists them
  QStringList Refused;        // listed names that are not allowed (shown, never used)
};

// One entry a tree deletion handled: a file or link (Folder false), or a
// folder after its content. Result is success when the entry went.
struct TStoreTreeStep {
  QString Path; // store path of the entry
  bool Folder = false;
  TStoreResult Result;
  // A folder that stays because an entry below it failed (told before);
  // Result is that failure.
  bool Below = false;
};
// Told of each step of a tree deletion; false stops it at once.
using TStoreTreeFn = std::function<bool(const TStoreTreeStep &step)>;
// The name of an entry as an error shows it, asked only for the error (a
// walk's path is built only where someone reads it).
using TShownName = std::function<QString()>;

class TLocalStore;

class TDestStore {
public:
  virtual ~TDestStore();

  // The base folder as users see it (for messages and logs).
  virtual QString Location() const = 0;
  // The path as users see it.
  QString Describe(const QString &path) const;
  // What the store's medium offers. This default: local files without a
  // Trash (a store in memory, which stands for a local folder in tests);
  // the local store adds its Trash, the FTP store answers a server's.
  virtual TStoreTraits Traits() const;
  // A folder of the store's medium (a full local path, or an absolute
  // server path) as the logs name it: a local folder with its trailing
  // '/', a server folder as it is.
  virtual QString ShowFolder(const QString &folder) const;

  [[nodiscard]] virtual TStoreResult List(const QString &folder, TStoreListing &listing) = 0;
  // The entry of path (its name, kind, size, times); 2 or 3 when missing.
  [[nodiscard]] virtual TStoreResult Stat(const QString &path, TStoreEntry &entry) = 0;
  // Creates the folder and every missing level above it; an existing folder
  // is success, a file in the way 183.
  [[nodiscard]] virtual TStoreResult MakeFolder(const QString &path) = 0;
  [[nodiscard]] virtual TStoreResult OpenWrite(const QString &path,
                                               std::unique_ptr<TStoreWriter> &writer) = 0;
  // The opener a copy worker writes the file path through
  // (TCopyThread::SetWriterOpener). By default OpenWrite of this store, which
  // must then outlive the worker and have no other user while it writes;
  // the local store's opener needs nothing of the store (see there).
  virtual TWriterOpener WorkerOpener(const QString &path);
  // Where a writer that seeks back into its file, splits it and renames it
  // (the zip writer) builds the file path: its folder held open, entered
  // from the base folder without following a link, with the file's name
  // there (copyengine/ArchivePlace.h; Shown is Describe(path)). The writer
  // names every file it makes there by that open folder, and puts the file
  // in place by its own rename, replacing an older one: an existing file is
  // never touched before. The folder must exist (3 when it does not). This
  // default, for a store without local folders (a server, a tree in
  // memory): 50 (not supported); such a file is built in a local folder of
  // its own and written whole.
  [[nodiscard]] virtual TStoreResult ArchivePlace(const QString &path, TArchivePlace &place);
  // Opens a file for reading from its start.
  [[nodiscard]] virtual TStoreResult OpenRead(const QString &path,
                                              std::unique_ptr<QIODevice> &reader) = 0;
  // Renames a file or folder; an existing target file is replaced.
  [[nodiscard]] virtual TStoreResult Rename(const QString &from, const QString &to) = 0;
  // Renames a file or folder only while the target name is free: a taken
  // name gives 183 and both stay as they were, so a kept copy is never
  // overwritten. The local store does it in one step; a server has no such
  // command, and the FTP store checks the name first.
  [[nodiscard]] virtual TStoreResult RenameNew(const QString &from, const QString &to) = 0;
  // Gives the file from a second name, to, while that name is free (183
  // when it is taken): both names then stand for the same file, from stays
  // as it was. A link is not followed, a folder gives 5. This default, and
  // a local file system without such links (FAT, some network mounts): 50
  // (not supported), and nothing has changed.
  [[nodiscard]] virtual TStoreResult LinkNew(const QString &from, const QString &to);
  // Deletes a file or a link (never its target); a folder gives 5.
  [[nodiscard]] virtual TStoreResult DeleteFile(const QString &path) = 0;
  // Deletes a folder with everything below it (links are deleted, not
  // entered). deleted counts the files (and links) removed. With keepRoot
  // the folder itself stays. In each folder the sub-folders go first, then
  // the files. An entry that cannot go is passed by: the others go on, the
  // folders above it stay, and the result is the first failure. onEntry
  // (when given) is told of each file or link as it went or failed, and of
  // each folder below path (and path itself without keepRoot) after its
  // content, also when it stays for a failure below it (Below) or cannot be
  // listed; when onEntry returns false the deletion stops at once with 1223
  // (cancelled). A path that is a file or link is deleted as one entry
  // unless keepRoot (then 5).
  [[nodiscard]] virtual TStoreResult DeleteTree(const QString &path, bool keepRoot, int &deleted,
                                                const TStoreTreeFn &onEntry) = 0;
  [[nodiscard]] TStoreResult DeleteTree(const QString &path, bool keepRoot, int &deleted) {
    return DeleteTree(path, keepRoot, deleted, {});
  }
  // Removes an empty folder (never the base folder, never a link); 145
  // when it holds anything (a server may answer 5).
  [[nodiscard]] virtual TStoreResult RemoveFolder(const QString &path) = 0;
  // Moves a file, link or folder to the Trash of its file system, relative
  // to open folders (the path's folders entered without following a link);
  // the Trash record names the path below Location(). Stores without a
  // Trash (a server) answer 50 (not supported) and touch nothing.
  [[nodiscard]] virtual TStoreResult MoveToTrash(const QString &path);
  // Sets the last write time (UTC FILETIME) of a file.
  [[nodiscard]] virtual TStoreResult SetTime(const QString &path, qint64 utcTime) = 0;
  // Bytes free at the folder; -1 when the store cannot tell.
  [[nodiscard]] virtual TStoreResult FreeSpace(const QString &folder, qint64 &bytes) = 0;

  // The time-stamp marker "$TimeStamp.klu" of a folder: the time of the last
  // backup as days since 1899-12-30 (local time), 8 bytes little-endian.
  // Reading a missing marker gives 2 and 0.
  [[nodiscard]] TStoreResult ReadMarker(const QString &folder, double &days);
  // Writes the marker in one step (an old one stays when this fails).
  [[nodiscard]] TStoreResult WriteMarker(const QString &folder, double days);

  // The whole content of a small file (link files, markers).
  [[nodiscard]] TStoreResult ReadAll(const QString &path, QByteArray &data, qint64 limit);
  // Writes a whole file through a staging name.
  [[nodiscard]] TStoreResult WriteAll(const QString &path, const QByteArray &data);

  // RenameNew, tried again while it fails for a passing cause (a file held
  // open, a server that refuses for a moment), at most attempts times in
  // all. A taken target (183, 80), a missing source or folder (2, 3) and a
  // refused name (123) are final at once. After any other failure of attempt
  // n, pause(n, false) lets it settle (the caller decides how long), then a
  // source that is gone with the target there counts as done (the rename
  // took place although an error came back); pause(n, true) runs before
  // attempt n + 1. attemptsUsed (when given) tells how many attempts were
  // made.
  [[nodiscard]] TStoreResult
  RenameNewWithRetry(const QString &from, const QString &to, int attempts,
                     const std::function<void(int attempt, bool retry)> &pause,
                     int *attemptsUsed = nullptr);

  // Walks the tree below folder, folders before their content, links
  // listed but never entered: visit(path, entry) for each entry; false from
  // visit stops the walk with 1223. A folder that cannot be listed ends the
  // walk with its error.
  [[nodiscard]] TStoreResult
  ListTree(const QString &folder,
           const std::function<bool(const QString &path, const TStoreEntry &entry)> &visit);
  // The files and links below folder (0 for a missing folder).
  [[nodiscard]] TStoreResult CountFiles(const QString &folder, int &files);

  // Fault injection and tests of callers: the stores below override nothing here.
protected:
  TDestStore() = default;
  // DeleteTree for the stores without a tree command of their own, over
  // List, DeleteFile and RemoveFolder (so each step meets the same checks
  // and faults as a single call).
  [[nodiscard]] TStoreResult WalkDeleteTree(const QString &path, bool keepRoot, int &deleted,
                                            const TStoreTreeFn &onEntry);

  // ---- The walk's tidying of its server folders ----
public:
  // Removes the empty folders below folder, deepest first: a folder whose
  // only content was empty folders goes too; folder itself stays. Links are
  // content, never entered. removed counts the folders that went. The first
  // failure ends the pass and is the result; cancelled (when given) is asked
  // after each folder's content, and true ends the pass with 1223. This
  // default works over List and RemoveFolder; a server does it in one pass
  // of its own.
  [[nodiscard]] virtual TStoreResult RemoveEmptyFolders(const QString &folder, int &removed,
                                                        const std::function<bool()> &cancelled);

  // ---- The walk's look-ups in its destination folders ----
  // A backup walk decides file by file whether its old copy is there and
  // current. A server answers these from the listing it holds of the folder
  // it is in (read once, kept right by the store's own changes), so a folder
  // of many files costs one listing, not a command per file; a store without
  // a connection answers them from Stat. A lost connection is 282 (no
  // connection); the server's own text of a failure stays with the
  // connection until TakeFailureDetail reads it, so that the one report of
  // a failure names its first cause.
public:
  // Puts the store into folder for the look-ups and writes that follow (a
  // server's connection changes into it, made again first when it was lost;
  // nothing is sent when it is there). With create a missing folder is made
  // with its missing levels, and created tells that it was made now. 3 when
  // it is missing (or cannot be entered) and not made.
  [[nodiscard]] virtual TStoreResult UseFolder(const QString &folder, bool create, bool &created);
  // The file path as the listing of its folder holds it: its name, kind and
  // size, without its time (FileDays). 2 when the folder holds no file of
  // that name (a folder of that name is no file). A server compares names
  // in its own form (its replacement characters and case rule).
  [[nodiscard]] virtual TStoreResult Lookup(const QString &path, TStoreEntry &entry);
  // The last write time of the file path as days since 1899-12-30, local
  // time (0 unknown): a server's from its listing where that is exact, else
  // its answer to a time query, asked once for all the files of the listing.
  [[nodiscard]] virtual TStoreResult FileDays(const QString &path, double &days);
  // Someone else changed folder (the copy workers, the uploads ahead): what
  // the store holds of its listing is read again when next asked.
  virtual void DropListing(const QString &folder);
  // 0 while the store can be used without connecting again; 282 once a
  // server's connection is lost (nothing is sent: it is made again by the
  // next operation that needs it, or by Reconnect).
  [[nodiscard]] virtual TStoreResult Reachable();
  // 0 while the store can be used, or once its lost connection is made
  // again (into the base folder, no listing read); 282 when it cannot be
  // made. A store without a connection: 0.
  [[nodiscard]] virtual TStoreResult Connect();
  // A lost connection made again and put into folder, whose listing is read
  // again; 0 at once while it stands, 282 when it cannot be made.
  [[nodiscard]] virtual TStoreResult Reconnect(const QString &folder);
  // The server's text of the first failure since the last call (then
  // forgotten): what it answered or why the connection broke. Empty for a
  // store without a connection, whose results say all.
  virtual QString TakeFailureDetail();

  // ---- Reading a file as a stream (the jobs' read and compare workers) ----
public:
  // A reader of the file path for a copy worker (copyengine/StoreReader.h).
  // This default reads through OpenRead when the worker reads (a missing
  // file fails there, with OpenRead's code); the FTP store downloads. The
  // reader uses the store: it must not outlive it, and the store has no
  // other user while the reader reads.
  [[nodiscard]] virtual TStoreResult OpenReader(const QString &path,
                                                std::unique_ptr<TStoreReader> &reader);
  // (Whether the connection was lost: Reachable above.)

  // ---- What the jobs ask of the medium they work on ----
public:
  // The security of the store's connection, as a job's log tells it.
  enum class TSecurity { NoConnection, Plain, Tls };
  // This default: no connection (a local folder, a tree in memory).
  virtual TSecurity Security() const { return TSecurity::NoConnection; }
  // Whether the store can still be used after an operation in folder
  // failed: true while its connection stands, or once it was made again
  // and put into folder; false when it cannot be made. A store without a
  // connection: true.
  [[nodiscard]] virtual bool ConnectionStands(const QString &folder);
  // Removes the folder path, whose listed entries a job deleted, through
  // this store's own calls (so that a layer's guard or simulation has its
  // say): a store over a connection (a server) deletes it as a tree over a
  // listing read anew (DeleteTree); any other removes it only while it is
  // empty (RemoveFolder) and leaves the base folder ("").
  [[nodiscard]] TStoreResult RemoveEmptiedFolder(const QString &path);
  // The full path of path in the local file system, which the file layer
  // and other programs reach (a file shown before a clean-up deletes it);
  // empty where the store's paths reach no local file (a server, and this
  // default: a tree in memory).
  virtual QString LocalFilePath(const QString &path) const;
  // The store as a local folder, for what only a folder of this machine
  // offers (its folders held open, a packed copy read where it lies): the
  // local store itself; nullptr for any other (a server, a tree in memory, a
  // layer over a store).
  virtual TLocalStore *LocalFolders() { return nullptr; }
};

// ---- Path rules shared by the stores ----------------------------------------

// A name that may stand for one entry of a folder: not empty, not "." or
// "..", without '/' or NUL. Every name a local folder can hold and a backup
// can have written is one ("back\slash.txt" and a name with a line feed
// included): the one name rule of the stores and the jobs.
[[nodiscard]] bool IsSafeStoreName(const QString &name);
// A relative store path: empty, or safe names joined by single '/' (each
// name judged by isSafeName: a server's store asks more of its names).
[[nodiscard]] bool IsSafeStorePath(const QString &path,
                                   bool (*isSafeName)(const QString &) = &IsSafeStoreName);
// Every name of a non-empty relative path judged in place: none empty, "."
// or "..", none with a NUL (IsSafeStorePath's own rule, without a copy).
[[nodiscard]] bool StoreNamesSafe(QStringView path);

// folder + '/' + name (name alone for an empty folder).
QString JoinStorePath(const QString &folder, const QString &name);
// The folder part and the name of a path ("a/b" -> "a", "b"; "b" -> "", "b").
QString StoreParent(const QString &path);
QString StoreName(const QString &path);
// 123 with a message naming the refused path.
TStoreResult RefusedPath(const QString &path);
// A result with the code and "<what> \"<path>\": <text of the code>".
TStoreResult StoreError(int code, const QString &what, const QString &path,
                        const QString &detail = QString());

// 1223: a walk or tree deletion stopped at its caller's wish at shown.
TStoreResult StoreCancelled(const QString &shown);

// The name of the time-stamp marker.
QString StoreMarkerName();

} // namespace kelbrin
