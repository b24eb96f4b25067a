/*
 * Finds the backup a job reads, opens it as a store and walks its folders. OpenJobStore yields a
 * local store or a server's, and the code after it mostly asks LocalFolders which of the two it
 * has. Local folders are opened one inside the other through handles kept on a trail; server
 * folders are read by path, with a depth limit and a set of folders already entered. TBackupWalk
 * joins both ways: Walk chooses the next folder, Visit lists it and calls the hooks, and a folder
 * table, shared or its own, holds the names.
 */
#include "jobs/JobSource.h"

#include "copyengine/EncFormat.h"
#include "copyengine/FormCodec.h"
#include "copyengine/GzipFormat.h"
#include "copyengine/StoreReader.h"
#include "copyengine/ZipNames.h"
#include "copyengine/ZipUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlExceptions.h"
#include "foundation/PathUtils.h"
#include "foundation/Translation.h"
#include "jobs/RestoreRules.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/Mounts.h"
#include "platform/NativeNames.h"
#include "platform/PathIdentity.h"
#include "platform/SysErrors.h"
#include "store/LocalStore.h"
#include "store/ServerConnection.h"

#include <QDir>
#include <QStringList>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

namespace kelbrin {

namespace {

// A server's folders are only names: one that lists itself again and again
// would lead a walk down forever. Deeper than this no backup of ours goes.
constexpr int MaxServerDepth = 512;

} // namespace

// findLocal runs only for a medium without a server address. When either way stops, the reason
// goes back to the caller and store is left untouched.
TStepStop OpenJobStore(const TJobTail &job, TUserInteraction &asker,
                       const std::function<TStepStop(TJobFolder &)> &findLocal, TJobStore &store) {
  if (MediumTraits(job.Medium).ServerAddress) {
    std::unique_ptr<TDestStore> server;
    const TStoreResult r = ConnectServerStore(job.Medium, job.Ftp, asker, server);
    if (!r.Ok())
      return TJobStop{_("Connection to FTP server failed") + QStringLiteral(": ") + r.Message,
                      TExitCode::SourceNotFound};
    // Read before the move below, after which server is null.
    store.Location = server->Location();
    store.Store = std::move(server);
    return {};
  }
  TJobFolder folder;
  if (TStepStop stop = findLocal(folder))
    return stop;
  // A folder that findLocal already opened is passed on with its handle; otherwise the store gets
  // the path alone. Only the handle is moved out, so folder.Path can still be read afterwards.
  store.Store = folder.Opened.IsValid()
                    ? std::make_unique<TLocalStore>(folder.Path, std::move(folder.Opened))
                    : std::make_unique<TLocalStore>(folder.Path);
  store.Location = folder.Path;
  return {};
}

// For a share the connection is tried with the job's account first and the path is then mapped to
// a local one. The outcome of the connection is not returned: the caller gets a path either way.
QString ResolveJobPath(const QString &path, const TJobTail &account, bool interactive,
                       TUserInteraction &asker) {
  QString resolved = GetResolvedPath(path, interactive, asker);
  if (IsSharePath(resolved)) {
    QString share = NormalizeSharePath(resolved);
    // A plain-text copy made for this one call and overwritten right after it.
    QString password = QString::fromUtf8(account.UserPassword);
    (void)ConnectDestinationAs(_("Restore files"), account.UserName, password, share, !interactive,
                               asker);
    password.fill(u'\0');
    resolved = ShareToLocalPath(NormalizeSharePath(resolved));
  }
  return resolved;
}

// Each root pairs a folder in the store with the source path it stands for. Three layouts are
// tried in turn: the location lies inside a drive folder, drive folders lie at the top, or the top
// holds full paths. An empty result means that none fitted or the top could not be listed.
std::vector<TOriginRoot> FindOriginRoots(TDestStore &store, const QString &location,
                                         const QString &drivePattern, bool fullPaths) {
  const QStringList parts = location.split(u'/', Qt::SkipEmptyParts);
  // The first matching part from the left wins. If the pattern matches "C", the location
  // "/mnt/bak/C/Data" gives the store's top with the source "/Data", and "/mnt/bak/C" gives "/".
  for (qsizetype i = 0; i < parts.size(); ++i)
    if (MatchesFileMask(drivePattern, parts[i]))
      return {{QString(), u'/' + parts.mid(i + 1).join(u'/')}};
  // A folder of the backup followed down while it holds one folder only:
  // the folder a source was, with the path below its top (or drive folder)
  // as the source.
  TLocalStore *const local = store.LocalFolders();
  // The part in top is left out of the source path, the part in below is kept. With "C" as top and
  // only Users/Docs below it, the result is "C/Users/Docs" for "/Users/Docs"; with "home" as
  // below, the source begins with "/home". A folder that cannot be read ends the way down, and
  // what was followed so far is the result.
  const auto followed = [&store, local](const QString &top, const QString &below) {
    const QString start = below.isEmpty() ? top : JoinStorePath(top, below);
    QStringList names; // the folders followed below start
    // A local folder is opened in the one above it, and one met again (a
    // bind mount inside itself) ends the way down, as a server's too deep.
    TFolderTrail trail;
    for (int depth = 0;; ++depth) {
      TStoreListing listing;
      if (local) {
        auto open = std::make_shared<TFileHandle>();
        if (depth == 0) {
          if (!local->List(start, listing, *open).Ok() || !trail.Start(open))
            break;
        } else {
          // From depth 1 on, names has one entry for each level, so its last one is the folder to
          // open now. O_NOFOLLOW makes the open fail if a link has taken the folder's place since
          // it was listed.
          const QByteArray name = NativePath(names.back());
          *open = TFileHandle(::openat(trail.Fd(), name.constData(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
          if (!open->IsValid() ||
              !local->ListOpen(open->Get(), listing, [] { return QString(); }).Ok() ||
              !trail.Push(open, name))
            break;
        }
      } else if (depth > MaxServerDepth ||
                 !store.List(JoinStorePath(start, names.join(u'/')), listing).Ok()) {
        break;
      }
      // An empty folder, a second entry, a file or a link ends the descent: from here on the
      // content belongs to the source itself.
      if (listing.Entries.size() != 1 || listing.Entries.front().Kind != skFolder ||
          listing.Entries.front().IsLink)
        break;
      names.append(listing.Entries.front().Name);
    }
    const QString rest = names.join(u'/');
    return TOriginRoot{JoinStorePath(start, rest), u'/' + JoinStorePath(below, rest)};
  };
  std::vector<TOriginRoot> roots;
  TStoreListing top;
  if (!store.List(QString(), top).Ok())
    return roots;
  // Gathered in the same pass as the drive folders, because the full-path test below looks at the
  // whole top level.
  std::vector<std::pair<QString, bool>> entries;
  for (const TStoreEntry &e : top.Entries) {
    const bool folder = e.Kind == skFolder && !e.IsLink;
    entries.emplace_back(e.Name, folder);
    if (folder && MatchesFileMask(drivePattern, e.Name))
      roots.push_back(followed(e.Name, QString()));
  }
  // Drive folders take precedence; the full-path layout counts only when the caller allows it and
  // the top looks like one.
  if (!roots.empty() || !fullPaths || !IsFullPathBackupTop(entries))
    return roots;
  for (const auto &[name, folder] : entries)
    if (folder)
      roots.push_back(followed(QString(), name));
  return roots;
}

// A path that begins with a volume label counts as absolute too, though it has no leading slash.
bool IsJobPathAbsolute(const QString &path) {
  const QString p = path.trimmed();
  return p.startsWith(u'/') || IsSharePath(p) || !ExtractVolumeLabel(p).isEmpty();
}

// Checks the name as a whole, then each part. Empty and "." parts are dropped, so an accepted
// "a//./b" becomes "a/b". An empty result means the name was refused or had no part left, and
// callers must not use it as a path.
QString SafeEntryPath(const QString &entryName) {
  if (!IsSafeZipName(entryName))
    return QString();
  QStringList parts;
  for (const QString &p : entryName.split(u'/', Qt::SkipEmptyParts)) {
    if (p == QLatin1String("."))
      continue;
    if (!IsSafeStoreName(p))
      return QString();
    parts.append(p);
  }
  return parts.join(u'/');
}

// The extension is matched without regard to case: for ".gz", "a.txt.GZ" becomes "a.txt". A file
// named just ".gz" keeps its name, since nothing would be left of it.
QString CopyNameOf(const QString &storedName, TStoredForm form) {
  const QString ext = StoredFormExt(form);
  if (ext.isEmpty() || !storedName.endsWith(ext, Qt::CaseInsensitive) ||
      storedName.size() == ext.size())
    return storedName;
  return storedName.left(storedName.size() - ext.size());
}

bool ReadCopyInfo(int folderFd, const QString &name, TStoredForm form, TGzFileInfo &info) {
  return CodecOf(form).ReadInfoAt(folderFd, name, info);
}

namespace {

// Reads the start of the file at path through the store's reader, only as
// far as consume reads (the rest is not fetched); false when no reader
// could be opened.
bool ReadStart(TDestStore &store, const QString &path,
               const std::function<void(QIODevice &)> &consume) {
  std::unique_ptr<TStoreReader> reader;
  if (!store.OpenReader(path, reader).Ok())
    return false;
  reader->ReadHead([&](QIODevice &data) {
    consume(data);
    return 0;
  });
  (void)reader->TakeError();
  // Tells only that a reader was opened. Read errors are dropped above, so the caller must judge
  // by what consume found.
  return true;
}

} // namespace

bool ReadCopyInfo(TDestStore &store, const QString &path, TStoredForm form, TGzFileInfo &info) {
  if (TLocalStore *const local = store.LocalFolders()) {
    // The parent folder is opened first and the copy is then read by its name inside it, through
    // the overload for folder handles.
    TFileHandle folder;
    return local->OpenFolder(StoreParent(path), false, folder).Ok() &&
           ReadCopyInfo(folder.Get(), StoreName(path), form, info);
  }
  // Elsewhere (a server) the header is read from the copy's start, and the
  // rest of the copy is not fetched.
  const TFormCodec &codec = CodecOf(form);
  // Stays false if the codec finds no valid header or never gets data. ReadsStream is tested
  // first, so nothing is fetched for a form that cannot be read from a stream.
  bool read = false;
  return codec.ReadsStream() &&
         ReadStart(store, path, [&](QIODevice &data) { read = codec.ReadInfo(data, info); }) &&
         read;
}

bool StartsAsCopy(TDestStore &store, const QString &path, TStoredForm form) {
  // Stays true when the file cannot be opened, so false means that the codec looked at the start
  // and rejected it.
  bool copy = true;
  (void)ReadStart(store, path, [&](QIODevice &data) { copy = CodecOf(form).StartsAsCopy(data); });
  return copy;
}

// The kind of pattern is set before the text that is to be read as one. A text the filter does not
// accept is not reported from here.
TTextFilter MakeJobNameFilter(bool regular, const QString &filter, TFilterMode mode,
                              bool fileNames) {
  TTextFilter f(fileNames);
  f.SetRegular(regular);
  (void)f.TrySetFilter(filter);
  f.SetMode(mode);
  return f;
}

QString RefusedNameText(const QString &name) {
  return SafeFormat(_("The backup holds a name that is not allowed: \"%s\""), {DisplayPath(name)});
}

QString RefusedEntryText(const QString &entryName) {
  return SafeFormat(_("The zip archive holds a name that is not allowed: \"%s\""),
                    {DisplayPath(entryName)});
}

// Stops as soon as take returns false. Folders and other kinds of entries are passed over, links
// too unless the caller takes them, and the stored form is derived from the name alone.
void ForEachFile(const TBackupFolder &folder, const std::function<bool(const TBackupFile &)> &take,
                 TLinkFiles links) {
  const bool withLinks = links == TLinkFiles::Taken;
  for (const TStoreEntry &e : folder.Listing.Entries)
    if (e.Kind == skFile && (withLinks || !e.IsLink) &&
        !take(TBackupFile{folder, e, StoredFormOf(e.Name)}))
      return;
}

// The top of a table has no name of its own. The static empty string keeps the returned reference
// valid for it and for a folder without a table.
const QString &TBackupFolder::Name() const {
  static const QString none;
  return Table && Index != TFolderTable::Top ? Table->Name(Index) : none;
}

TBackupWalk::TBackupWalk(TDestStore &store, TFolderTable *table)
    : FStore(store), FLocal(store.LocalFolders()), FShared(table) {}

// In a shared table rel becomes a path below its top, so the indexes of several walks can stand
// side by side. The walk's own table is replaced with rel as its top, so indexes from an earlier
// start must not be used with it.
int TBackupWalk::StartAt(const QString &rel) {
  if (FShared)
    return FShared->InternPath(TFolderTable::Top, rel);
  FOwnTable = TFolderTable(rel);
  return TFolderTable::Top;
}

// Lists one folder without calling any hook. Open is set only for a valid handle, so a null
// pointer means that no handle is there, as for a server's folder.
TStoreResult TBackupWalk::Read(const QString &rel, TBackupFolder &folder) {
  folder.Index = StartAt(rel);
  folder.Table = &Tab();
  folder.Open.reset();
  if (!FLocal)
    return FStore.List(rel, folder.Listing);
  auto open = std::make_shared<TFileHandle>();
  const TStoreResult r = FLocal->List(rel, folder.Listing, *open);
  if (open->IsValid())
    folder.Open = std::move(open);
  return r;
}

TStoreResult TBackupWalk::ReadLocal(TBackupFolder &folder, const TFolderTrail &trail) {
  folder.Open.reset();
  auto open = std::make_shared<TFileHandle>();
  TStoreResult r;
  // Opened by name from the parent's handle, so a rename further up does not lead the walk into
  // another tree.
  if (folder.Depth > 0 && trail.Started())
    *open = TFileHandle(::openat(trail.Fd(), NativePath(folder.Name()).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (open->IsValid()) {
    // The path is passed as a function, so it need not be put together from the table for a
    // listing that has no use for it.
    r = FLocal->ListOpen(open->Get(), folder.Listing,
                         [&folder] { return folder.Table->Path(folder.Index); });
  } else {
    // The top, or a folder that cannot be opened where the walk is: the
    // store opens it by its path and says what is wrong.
    r = FLocal->List(folder.Rel(), folder.Listing, *open);
  }
  if (open->IsValid())
    folder.Open = std::move(open);
  return r;
}

// Lists one folder and reports it. False stands for a failure as well as for a stop; only
// state.Stop tells the caller which. For a local folder true also means that it is now the last
// one on the trail, which Walk relies on.
bool TBackupWalk::Visit(TBackupFolder &folder, TWalkState &state) {
  if (OnListing)
    OnListing(folder);
  // Asked after OnListing, so a stop requested inside that hook takes effect before the folder is
  // read.
  if (Stopped && Stopped()) {
    state.Stop = true;
    return false;
  }
  const auto failed = [&](const TStoreResult &r) {
    if (OnFailed)
      OnFailed(folder, r);
    return false;
  };
  // Depth 512 is still read and depth 513 is refused, which ends a server tree that keeps listing
  // itself.
  if (!FLocal) {
    // Each server folder once, and no deeper than any backup goes.
    if (folder.Depth > MaxServerDepth)
      return failed(StoreError(
          ERROR_CANT_RESOLVE_FILENAME, _("Could not open directory"), FStore.Describe(folder.Rel()),
          SafeFormat(_("more than %u levels deep: it is not read"), {MaxServerDepth})));
    // The set holds table indexes, so a folder that a server lists twice under one parent is read
    // once.
    if (!state.Entered.insert(folder.Index).second)
      return failed(StoreError(ERROR_CANT_RESOLVE_FILENAME, _("Could not open directory"),
                               FStore.Describe(folder.Rel()),
                               _("listed once already: it is not read again")));
    if (const TStoreResult r = FStore.List(folder.Rel(), folder.Listing); !r.Ok())
      return failed(r);
  } else {
    if (const TStoreResult r = ReadLocal(folder, state.Trail); !r.Ok())
      return failed(r);
    // The folder joins the trail, from which its sub-folders are opened.
    const bool joined = folder.Depth == 0
                            ? state.Trail.Start(folder.Open)
                            : state.Trail.Push(folder.Open, NativePath(folder.Name()));
    // Start and Push leave their reason in errno, with ELOOP for a folder that is already on the
    // trail. No other call may come between them and this test.
    if (!joined)
      return failed(StoreError(errno == ELOOP ? ERROR_CANT_RESOLVE_FILENAME : RecordErrno(),
                               _("Could not open directory"), FStore.Describe(folder.Rel()),
                               errno == ELOOP ? _("it lies inside itself: it is not read again")
                                              : QString()));
  }
  if (OnRefused)
    for (const QString &name : folder.Listing.Refused)
      OnRefused(folder, name);
  // The last moment at which the folder has its handle: a hook that needs it for longer must keep
  // its own copy of the shared pointer.
  if (OnFolder)
    OnFolder(folder);
  // The trail holds it as long as it is needed.
  folder.Open.reset();
  return true;
}

// A folder is reported before its sub-folders, and a whole branch before the next one: with b and
// c inside a, the order is top, a, b, c. For a local store the frames and the trail grow and
// shrink together, one level each.
void TBackupWalk::Walk(const QString &rel, int mark, int target) {
  // Depth first without recursion: a tree of any depth walks in constant
  // stack, and each folder is opened from its parent on the trail.
  struct TFrame {
    TBackupFolder Folder;
    qsizetype Next = 0; // the entry to look at next
  };
  TWalkState state;
  std::vector<TFrame> frames(1);
  TBackupFolder &top = frames[0].Folder;
  top.Index = StartAt(rel);
  top.Table = &Tab();
  top.Mark = mark;
  top.Target = target;
  if (!Visit(top, state))
    return;
  while (!frames.empty()) {
    // Fetched anew in each round, because push_back below may move the frames. After it, f,
    // entries and e must not be used any more.
    TFrame &f = frames.back();
    const QList<TStoreEntry> &entries = f.Folder.Listing.Entries;
    while (f.Next < entries.size() && (entries[f.Next].Kind != skFolder || entries[f.Next].IsLink))
      ++f.Next;
    if (f.Next == entries.size()) {
      frames.pop_back();
      // The trail goes up only while a parent frame is left; the top has none. If that fails, the
      // whole walk ends, since the remaining names would be opened from the wrong folder.
      if (FLocal && !frames.empty() && !state.Trail.Up()) {
        // The folder above was moved away meanwhile: what it still holds
        // cannot be reached from where it was.
        if (OnFailed)
          OnFailed(frames.back().Folder,
                   StoreError(ERROR_PATH_NOT_FOUND, _("Could not open directory"),
                              FStore.Describe(frames.back().Folder.Rel()),
                              _("the folder is no longer where it was")));
        return;
      }
      continue;
    }
    // Next moves on before the visit, so a folder that is left out or fails is not tried again.
    const TStoreEntry &e = entries[f.Next++];
    TBackupFolder sub;
    sub.Table = &Tab();
    sub.Depth = f.Folder.Depth + 1;
    // Both values come from the parent and Enter may change them, so a change holds for the whole
    // branch below. When Enter returns false, the branch is skipped and its hooks are not called.
    sub.Mark = f.Folder.Mark;
    sub.Target = f.Folder.Target;
    if (Enter && !Enter(f.Folder, e, sub.Mark, sub.Target))
      continue;
    // Entered in the table only after Enter agreed, so a folder left out adds no name.
    sub.Index = Tab().Intern(f.Folder.Index, e.Name);
    // Only a folder that was read gets a frame. One that failed has not joined the trail either,
    // and the walk goes on with its next sibling; a stop leaves at once.
    if (Visit(sub, state))
      frames.push_back({std::move(sub)});
    else if (state.Stop)
      return;
  }
}

} // namespace kelbrin
