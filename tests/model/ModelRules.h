#pragma once
// The model: what a job promises, from a plain walk of the tree and the
// selection rules as the user documentation and the task's file format
// state them (masks, name and type filters, sizes, dates, left-out
// sub-folders, chosen files, the destination's layout). It shares no code
// with the program; where a rule leaves an entry open (a link, a pipe, a
// name a rule reads two ways), the entry is "unknown" and not judged.

#include "model/ModelJob.h"

#include <set>

namespace kelbrin::model {

enum class TTake { No, Yes, Unknown };

// A wildcard mask against a whole name: '*' any run, '?' one character, a
// set in brackets; letters compare without regard to case.
bool MaskMatches(const QByteArray &text, const QByteArray &mask);
// A list of masks ("+" first: all must match; "!": negated). fileFilter:
// a mask without extension gets ".*", and one ending in "." matches a name
// without extension.
bool ListMatches(const QByteArray &list, bool fileFilter, const QByteArray &text);
// mode 0 passes everything, 1 passes matches, 2 passes the rest.
bool FilterPasses(int mode, const QByteArray &list, bool fileFilter, const QByteArray &text);

// One file the backup takes, at its place in the backup (relative to
// "backup/", with its source's own name).
struct TTaken {
  QByteArray Source; // relative to the case folder
  TTake Take = TTake::Yes;
  int SourceIndex = 0;
};

struct TSelection {
  std::map<QByteArray, TTaken> Files;
  std::set<QByteArray> Folders;                // walked folders, at their place in the backup
  std::set<QByteArray> EmptyFolders;           // walked folders that hold nothing taken
  std::set<QByteArray> Open;                   // places (and everything below) not judged
  std::map<QByteArray, QByteArray> SourceTops; // backup place of each source -> source
};

// Whether a source's name and type rules take a file of that name (what a
// synchronisation can judge of a file that is gone).
TTake NameTaken(const TSourceDraw &source, const QByteArray &name);

// rootPath: the case folder's absolute path without its leading '/'.
TSelection Select(const TBackupDraw &backup, const TTree &tree, const QByteArray &rootPath);
// Whether a place in the backup lies in or below an open one.
bool IsOpen(const TSelection &selection, const QByteArray &place);

// The backup place of a copy: the source name with the suffix of its form.
QList<QByteArray> CopyNames(const TBackupDraw &backup, const QByteArray &place);
// The source name of a copy ("a.txt.gz" -> "a.txt") in the backup's form.
QByteArray SourceName(const TBackupDraw &backup, const QByteArray &copy);

// The name a packed copy stores of its file (gzip header, zip entry): as
// stored and as text (Latin-1 in a gzip header, the zip format's code page
// without its UTF-8 flag); none when the file is not packed.
QList<QByteArray> StoredNames(const QByteArray &path);
// The stored name as UTF-8 (as stored where that is valid UTF-8); empty when
// the file is not packed or cannot be read.
QByteArray StoredName(const QByteArray &path);
// The place a restore gives a copy (relative to the backup folder): a
// packed copy's own name without its suffix where the stored name is that
// name in either reading, else the stored name.
QByteArray RestoredName(const QByteArray &backup, const QByteArray &rel);
// The content of a copy (plain, gzip or a single-file zip), or a null array.
QByteArray Unpacked(const QByteArray &path);
// The SHA of a copy's content, of an encrypted one (".enc", ".gze") too,
// which the independent reader decrypts; "-" for one it cannot read.
QByteArray UnpackedSha(const QByteArray &path);
// Decrypts the encrypted copies among paths in one go (their SHAs are then
// known to UnpackedSha).
void ReadEncrypted(const QList<QByteArray> &paths);
// The same for every encrypted copy of a snapshot of folder.
void ReadEncrypted(const QByteArray &folder, const TSnapshot &snap);

// The entries of a zip archive as a snapshot: folders and files by their
// names, a file's hash that of its content, the mode an entry made on Unix
// stores (no times).
TSnapshot ArchiveEntries(const QByteArray &path);

// The same for an archive split into segments (name.z01, ... beside it) or
// with AES-encrypted entries, read by the independent reader
// (model_archive.py); a file that cannot be read hashes as "-".
TSnapshot ReaderArchiveEntries(const QByteArray &path);
// 7-Zip's test of an archive with the model's password: empty when it
// passes, else what it said.
QByteArray SevenZipTest(const QByteArray &path);

// Where a copy keeps its data (offset and length): all of a plain copy, the
// packed stream of a packed one.
std::pair<qint64, qint64> DataRange(const QByteArray &path);

// A name that the default naming of kept older versions (".bak") could have
// given: the verify passes such files over as kept versions.
bool IsKeptName(const QByteArray &name);
// The name with the suffix inserted before its extension (the text after
// its last dot), or appended where it has none.
QByteArray AddNameSuffix(const QByteArray &name, const QByteArray &suffix);
// The name without its kept-copy suffix (".bak-" up to the next dot).
QByteArray WithoutKeptSuffix(const QByteArray &name);
// Kept copies of a task that keeps them: the place of generation n (1
// newest; 0: the copy in the kept folder "~bak" beside it) of a copy
// (relative to "backup/", with the suffix of its form), and the copy a kept
// copy was (empty for any other file).
// packed: the copy is packed or encrypted (a plain copy of "a.tar.gz" keeps
// its whole name).
QByteArray KeptCopyName(const TBackupDraw &backup, const QByteArray &copy, int generation,
                        bool packed = true);
QByteArray KeptCopyOf(const TBackupDraw &backup, const QByteArray &rel);
// The place of an archive's kept generation (1 newest, two digits:
// "backup.bak-01.zip"; 0: "~bak/backup.zip" in the kept folder beside it).
QByteArray KeptArchiveName(const QByteArray &archive, int generation);
// The earlier segments of a split archive (name.z01, ... beside its last
// segment path, as many as its end record counts; none when not split).
QList<QByteArray> ArchiveSegments(const QByteArray &path);
// The SHA of an archive's bytes, its segments first; empty when it is not there.
QByteArray ArchiveSetSha(const QByteArray &path);
// The entries of one of the backup's archives as the model reads them (split
// and AES archives by the independent reader).
TSnapshot ArchiveRead(const TBackupDraw &backup, const QByteArray &path);
// Whether a log names a file: as it is, or with the bytes that are no UTF-8
// written as "\xHH".
bool LogNames(const QByteArray &log, const QByteArray &name);

// Midnight at the start of date in the program's time zone.
qint64 DayStart(const QDate &date);

// Clean-up: the files (relative to the case folder) and the root folders
// its rules select in a folder of the backup; unknown ones go to open.
struct TCleanupPick {
  std::set<QByteArray> Files, Folders, Open;
};
TCleanupPick CleanupSelect(const TCleanupDraw &cleanup, const TSnapshot &caseSnap,
                           const QByteArray &root);

} // namespace kelbrin::model
