#pragma once
// What the synchronisation asks of its destination's medium (TDestSync):
// the medium's words for the folders and files it compares, and the
// medium's rules where it removes them or keeps them under kept names. One
// implementation for a local folder, whose files the file layer reaches too,
// and one for a server's folder, reached only through the store and its
// listings; the destination chooses between them (TRunDestination::Sync),
// and the synchronisation never asks which medium it works on.
// Threads: the run's thread.

#include "store/DestStore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kelbrin {

class TRunDestination;
struct TDestInputs;
struct TSecSettings;
struct TTaskSettings;
enum class TLogLevel : int;

class TDestSync {
public:
  virtual ~TDestSync();

  // The synchronisation names its folders as the medium does (a local path,
  // or an absolute server path); DestRoot is the destination folder of the
  // source folder it synchronises.

  // The destination folder Folder as a path of this machine, which a source
  // folder could lie inside and a link could be planted on the way to: the
  // folder itself where the medium's folders are local files, empty on a
  // server (whose folders are no local paths).
  virtual QString LocalFolder(const QString &Folder) const = 0;
  // The failure R of the first listing of the folder Folder (Shown: as the
  // log shows it) in the medium's words: its text (Message), the code and
  // the cause (Detail) of the error entry. A local folder's tells the
  // system's reason; a server's the command that failed and its answer.
  virtual TStoreResult FolderListFailure(const QString &Folder, const QString &Shown,
                                         const TStoreResult &R) const = 0;
  // The log line's text of a folder Shown whose files are compared, and the
  // folder as the progress window shows it meanwhile (a server's by the
  // destination's name DestName with the folder RelDir below it).
  virtual QString FilesScannedText(const QString &Shown) const = 0;
  virtual QString ScannedFolderPrompt(const QString &Shown, const QString &DestName,
                                      const QString &RelDir) const = 0;
  // E, listed in the folder Folder, is a link to a folder: not the
  // synchronisation's to count, compare or remove. Never on a server, which
  // lists a link as what it points to.
  virtual bool IsFolderLink(const QString &Folder, const TStoreEntry &E) const = 0;
  // The detailed log lines of a destination file Path (E: its listing) that
  // the synchronisation examines: on a server a line for every file listed;
  // in a local folder lines for each file that is compared (OwnFile: the
  // destination's own marker or link file is not) with its size, attributes
  // and time.
  virtual void LogFileExamined(const QString &Path, const TStoreEntry &E, bool OwnFile) = 0;
  // Reads the name stored inside the packed copy Path (a ".zip" copy with
  // Zip, else ".gz"/".gze") into Inner; false when it holds none. Empty
  // where the medium's files cannot be read in place (a server's: their
  // names alone decide). The reader holds Path by reference.
  virtual std::function<bool(bool Zip, QString &Inner)>
  StoredNameReader(const QString &Path) const = 0;
  // The destination's files are counted ahead of a synchronisation for its
  // progress: in local files, not on a server, where that would list every
  // folder twice.
  virtual bool CountsFilesAhead() const = 0;

  // -- removing --
  // The backup's kept copies in folders of their own (the kept-copy modes
  // that put them apart) are looked after by the synchronisation: a deleted
  // file's kept copies go with it and their emptied folders are removed.
  // In local files; a server's stay as they are.
  virtual bool TidiesKeptBackupCopies() const = 0;
  // The synchronisation's folder, once its files are compared, is removed
  // (when the task removes empty folders): a local folder whenever it is
  // empty (the store leaves one that is not), a server's only when the pass
  // emptied it (Emptied: it removed every file it examined and met no
  // folder).
  virtual bool RemovesEmptiedFolder(bool Emptied) const = 0;
  // Whether the failure R to remove that folder is an error: a local
  // folder's unless it merely still holds entries; a server's never.
  virtual bool IsFolderRemovalError(const TStoreResult &R) const = 0;
  // Whether the destination sub-folder Name (Shown: its path below DestRoot)
  // holds kept copies, which the synchronisation never removes, by the
  // task's kept-copy settings; Logged: the folder as the log line that says
  // so names it. A local folder's kept folders of the synchronisation carry
  // the sync suffix after their prefix where its kept-copy mode puts kept
  // copies into folders; a server keeps a removed folder beside itself
  // whatever the mode and counts the backup's kept folders in every mode.
  virtual bool IsKeptCopiesFolder(const TTaskSettings &Task, const QString &Name,
                                  const QString &Shown, QString &Logged) const = 0;

  // -- kept copies of what the synchronisation removes (KeepSync) --
  // The folder (with a trailing delimiter) that a kept copy of a file of the
  // folder CurDest (with a trailing delimiter) goes into by the kept-copy
  // settings Sec, and whether it keeps the file's name whole there
  // (WholeName) rather than one with the kept suffix and the file's time.
  // Locally the kept-copy mode places it (beside the file, below its folder
  // or apart below DestRoot or the base folder); on a server it stays in
  // its folder, or with a kept-copy folder goes under its own name into
  // that folder's folder of kept copies.
  virtual QString KeptFileFolder(const TSecSettings &Sec, const QString &CurDest,
                                 const QString &DestRoot, bool &WholeName) const = 0;
  // The folder of kept copies Folder (from KeptFileFolder, with a trailing
  // delimiter; not the file's own folder) made before a kept copy goes in.
  // Locally with its missing parents by MakeLocal (the run's file
  // operations, which log a failure; the rename fails then). On a server
  // through Changes (the synchronisation's store: nothing changes when it
  // simulates) where Taken, the names of the folder it lies in, lacks it
  // (which then holds it), else listed: Names gets its names. False (the
  // store's failure in Failure) when a server's folder could not be made.
  [[nodiscard]] virtual bool MakeKeptFolder(const QString &Folder, TDestStore &Changes,
                                            QStringList &Taken, QStringList &Names,
                                            const std::function<bool(const QString &)> &MakeLocal,
                                            TStoreResult &Failure) = 0;
  // Whether the name of Path is taken for a kept copy or kept folder: looked
  // up where the medium's paths are local files (a name made since the
  // listing counts too), on a server in Listed, the names its folder listed
  // (letter case aside).
  virtual bool KeptNameTaken(const QString &Path, const QStringList &Listed) const = 0;
  // The path a removed folder Name of the folder Parent is kept under by the
  // kept-copy settings Sec (its number for a taken name still to be
  // added). Locally where the kept-copy mode puts it, with the folder's time
  // for a dated name, its parent made by MakeLocal where that lies apart (a
  // failure is logged there; the move fails then); on a server beside
  // itself. KeptFolderShown: the kept path Target that is finally taken as
  // the log names it (RelDir: Parent below DestRoot).
  virtual QString KeptFolderPath(const TSecSettings &Sec, const QString &Parent,
                                 const QString &Name, const QString &DestRoot,
                                 const std::function<bool(const QString &)> &MakeLocal) const = 0;
  virtual QString KeptFolderShown(const QString &Target, const QString &DestRoot,
                                  const QString &RelDir) const = 0;
  // A failed rename to a kept name: the level of its error entry (a local
  // folder's with the long entries, a server's with the short), and the
  // attributes of the target Path a local file's failure adds (" (...)";
  // nothing on a server).
  virtual TLogLevel RenameFailureLevel() const = 0;
  virtual QString RenameTargetNote(const QString &Path) const = 0;

  // -- where the connection is lost --
  // A folder listed before could not be listed again: on a server the
  // connection is taken for lost ("FTP connection lost!", the run stops) and
  // true; locally false, and the caller tells the failure.
  [[nodiscard]] virtual bool ListingFailureIsLoss() = 0;
  // Before a file or folder of the folder Folder is removed or kept: a
  // server's store is put into that folder; false when it cannot (the
  // connection is lost, the run stops). A local folder needs nothing.
  [[nodiscard]] virtual bool EnterForChange(const QString &Folder) = 0;
};

// The synchronisation's rules for a local folder and for a server's folder,
// over the destination Dest and its run's values In.
std::unique_ptr<TDestSync> MakeLocalDestSync(TRunDestination &Dest, const TDestInputs &In);
std::unique_ptr<TDestSync> MakeServerDestSync(TRunDestination &Dest, const TDestInputs &In);

} // namespace kelbrin
