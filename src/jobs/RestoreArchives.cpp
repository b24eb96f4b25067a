/*
 * Turns zip archives of a backup into the item list of a restore. One scan takes the archives the
 * mask names in the top folder, the other walks the backup's folders and maps each to the same
 * folder below the destination. Both end in ScanArchive, which reads an archive's directory and
 * puts its entries through the name filter, the time selection and the overwrite rule, asking
 * DestEntry what the destination already holds. Items refer to folders by entries of the source
 * and destination tables, so their indexes mean nothing without those tables.
 */
#include "jobs/RestoreArchives.h"

#include "copyengine/GzipThreads.h"
#include "copyengine/ZipNames.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TextFilter.h"
#include "foundation/Translation.h"
#include "jobs/JobSource.h"
#include "jobs/RestoreDestination.h"
#include "jobs/RestoreRules.h"
#include "store/LocalStore.h"

namespace kelbrin {

namespace {

qint64 DosTimeToUtcSeconds(quint32 dosTime) {
  return UnixSecondsOf(DateTimeToFileTime(FileDateToDateTimeDef(qint32(dosTime))));
}

} // namespace

TRestoreArchives::TRestoreArchives(TRestoreLinks &run, TArchiveScanLinks &scan, const TState &state)
    : TRestorePart(run), FScan(scan), FJob(state.Job), FSource(state.Source), FDest(state.Dest),
      FSourceRoot(state.SourceRoot), FArchiveMask(state.ArchiveMask), FSourceDirs(state.SourceDirs),
      FDestDirs(state.DestDirs), FItems(state.Items), FCounts(state.Counts),
      FSourceReadable(state.SourceReadable), FTimeType(state.TimeType), FTimeRef(state.TimeRef),
      FTimeRefEnd(state.TimeRefEnd), FRunPassword(state.RunPassword), FScannedZip(state.ScannedZip),
      FZip(state.Zip), FScannedZipName(state.ScannedZipName), FZipName(state.ZipName),
      FDestination(state.Destination) {}

TRestoreArchives::~TRestoreArchives() = default;

TTextFilter TRestoreArchives::NameFilter() const {
  return MakeJobNameFilter(FJob.FilterRegular, FJob.Filter, FJob.FilterMode);
}

// Reads the directory first, then adds an item for the archive itself ahead of those for its
// entries. A kelbrin error thrown on the way is logged against this archive and ends only its
// scan, so a caller goes on with the next one.
void TRestoreArchives::ScanArchive(int folder, const QString &archive, int destDir) {
  const QString path = JoinPath(FSourceRoot, FSourceDirs.Join(folder, archive));
  const TTextFilter nameFilter = NameFilter();
  try {
    int keyMode = 0;
    QByteArray password;
    std::unique_ptr<TZipRead> zip;
    // Encrypted names: the directory is read with the password, asked again
    // after a wrong one.
    for (bool again = false;; again = true) {
      if (IsZipNameEncrypted(path, keyMode)) {
        if (!EnsureNamesPassword(again, FSourceDirs.Join(folder, archive))) {
          // A cancel at the password question ends the scan without an error line; otherwise the
          // archive counts as an error. In both cases no item has been added yet.
          if (!FCancel)
            NoNamesPassword(path, again);
          return;
        }
        password = FRunPassword;
      }
      zip = std::make_unique<TZipRead>(path, password, keyMode);
      try {
        zip->ReadDirectory();
        break;
      } catch (const EZipError &e) {
        // Only a decryption failure with a password in use leads to another question. A damaged
        // directory, or a failure without a password, goes to the outer handler, since asking
        // again could not help.
        if (password.isEmpty() || FileErrorCause(e.ZipError()) != fecDecrypt)
          throw;
      }
    }
    FSourceReadable = true;
    TItem dir;
    dir.Type = ftZipName;
    dir.SourceDir = folder;
    dir.SourceName = archive;
    dir.DestDir = destDir;
    FItems.push_back(dir);
    const auto &entries = zip->Directory();
    for (int i = 0; i < int(entries.size()); ++i) {
      // Progress is told at entries 0, 256, 512 and so on, while the cancel below is checked at
      // each entry.
      if ((i & 255) == 0)
        ScanProgress([&archive] { return archive; });
      if (FCancel)
        return;
      const TZipDirEntry &entry = entries[size_t(i)];
      const QString rel = SafeEntryPath(entry.Name);
      if (rel.isEmpty()) {
        ++FCounts.Refused;
        LogError(RefusedEntryText(entry.Name), DisplayPath(path));
        continue;
      }
      const TPkHeader &h = *entry.Header;
      TItem item;
      item.SourceDir = folder;
      item.SourceName = archive;
      // The index is the position in the zip directory, not among the items: if entry 0 is
      // refused, entry 1 still gets index 1.
      item.ZipIndex = i;
      item.UTime = DosTimeToUtcSeconds(h.TimeStamp);
      item.Attr = h.Attr;
      item.USize = h.USize;
      // Bit 0 of a zip entry's general purpose flags marks its data as encrypted.
      item.Encrypted = (h.GpFlag & 1) != 0;
      if (h.IsDir) {
        // The folder is entered and its mode narrowed even when empty folders are not restored,
        // because files may still go into it. Folder entries skip the name filter and the time
        // selection.
        item.DestDir = FDestDirs.InternPath(destDir, rel);
        FDestination.NarrowFolderMode(item.DestDir, zip->RestoreMode(h));
        item.Type = ftEmpty;
        if (FJob.EmptyDirs)
          FItems.push_back(item);
        continue;
      }
      // An entry "docs/a.txt" gives the folder "docs" below destDir and the name "a.txt"; the
      // filter then sees only that last name.
      item.DestDir = FDestDirs.InternPath(destDir, StoreParent(rel));
      item.DestName = StoreName(rel);
      if (!nameFilter.MatchesFilter(item.DestName))
        continue;
      const bool timeOk = MatchesTimeSelection(
          TTimeSelection{FTimeType, FTimeRef, FTimeRefEnd, QString()}, item.UTime);
      if (!timeOk)
        continue;
      TStoreEntry existing;
      const bool exists = DestEntry(item.DestDir, item.DestName, existing);
      // Kept with the item, so what the scan found at the destination stays known after it.
      item.DestSeen = exists;
      if (!TakenByOverwriteRule(FJob.Overwrite, exists, item.UTime, UnixSecondsOf(existing.UtcTime),
                                FJob.Timespan, FJob.IgnoreDst)) {
        ++FCounts.Existing;
        continue;
      }
      AddFile(item, true);
    }
    // The directory is not read again for the restore: without a password
    // the copies take this reader, with one the restore in the run thread.
    if (password.isEmpty()) {
      // Each reader is stored together with its path, and a later archive of the same kind
      // replaces both.
      FScannedZip = std::move(zip);
      FScannedZipName = path;
    } else {
      FZip = std::move(zip);
      FZipName = path;
    }
  } catch (const EKlError &e) {
    LogError(e.Message(), DisplayPath(path));
  }
}

void TRestoreArchives::NoNamesPassword(const QString &path, bool wrong) {
  // The archive is there; it is its password that is missing (or wrong),
  // as for an encrypted file.
  FSourceReadable = true;
  ++FCounts.Errors;
  LogError(FileErrorMessage(MakeFileError(fecDecrypt, fesError, feoZip), DisplayPath(path)),
           wrong ? _(rsWrongPassword)
                 : _("The zip archive has encrypted file names and no password was given"));
}

// A folder that cannot be listed is remembered as empty: its names count as absent and it is not
// listed again. The answers are those of the first look, so later changes in the folder do not
// show.
bool TRestoreArchives::DestEntry(int destDir, const QString &name, TStoreEntry &entry) {
  // Entries of an archive come folder by folder: each destination folder is
  // listed once instead of a look at every name.
  auto known = FDestListings.find(destDir);
  if (known == FDestListings.end()) {
    QHash<QString, TStoreEntry> names;
    TStoreListing listing;
    if (FDest->List(FDestDirs.Path(destDir), listing).Ok())
      for (const TStoreEntry &e : listing.Entries)
        names.insert(e.Name, e);
    known = FDestListings.insert(destDir, names);
  }
  const auto found = known->constFind(name);
  if (found == known->cend())
    return false;
  entry = *found;
  return true;
}

void TRestoreArchives::ScanArchives() {
  // Without a wildcard the mask is itself the archive's name, so the folder need not be listed.
  if (!FArchiveMask.contains(u'*') && !FArchiveMask.contains(u'?')) {
    ScanArchive(TFolderTable::Top, FArchiveMask, TFolderTable::Top);
    return;
  }
  // The archives the mask names in the backup folder (a link to one too).
  TBackupWalk walk(*FSource);
  TBackupFolder top;
  if (!walk.Read(QString(), top).Ok())
    return;
  ForEachFile(
      top,
      [this](const TBackupFile &f) {
        if (MatchesFileMask(FArchiveMask, f.Entry.Name))
          ScanArchive(TFolderTable::Top, f.Entry.Name, TFolderTable::Top);
        return true;
      },
      TLinkFiles::Taken);
}

void TRestoreArchives::ScanArchiveFolders() {
  // Each folder's archives restore into the same folder below the
  // destination; a folder that cannot be listed is left out.
  TBackupWalk walk(*FSource, &FSourceDirs);
  walk.Stopped = [this] { return FCancel.load(); };
  walk.Enter = [this](const TBackupFolder &parent, const TStoreEntry &sub, int &, int &target) {
    // The target set here arrives as folder.Target in OnFolder, so an archive in "a/b" restores
    // into "a/b" below the destination.
    target = FDestDirs.Intern(parent.Target, sub.Name);
    return true;
  };
  walk.OnFolder = [this](const TBackupFolder &folder) {
    ForEachFile(folder, [&](const TBackupFile &f) {
      // folder.Index can serve as the source folder because the walk enters its folders in
      // FSourceDirs, the table ScanArchive builds its path from.
      if (MatchesFileMask(FArchiveMask, f.Entry.Name))
        ScanArchive(folder.Index, f.Entry.Name, folder.Target);
      return true;
    });
  };
  walk.Walk(QString(), 0, TFolderTable::Top);
}

} // namespace kelbrin
