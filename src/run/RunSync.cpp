// Synchronisation of a destination folder with its source folder, on a
// local folder or an FTP server through the destination store, and the
// counting pass that gives a local synchronisation's progress a total.

#include "run/RunSync.h"

#include "copyengine/FormCodec.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinShell.h"
#include "foundation/XlFileUtils.h"
#include "platform/Mounts.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"
#include "run/RunDestSync.h"
#include "run/RunDestination.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunTypes.h"
#include "run/RunUtils.h"
#include "store/DestStore.h"
#include "store/LocalStore.h"
#include "task/KeptCopyNames.h"
#include "task/LogPrefixes.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>

namespace kelbrin {

namespace {

bool MaskMatches(const QString &mask, const QString &name) {
  try {
    return MatchesFileMask(mask, name);
  } catch (const EKlError &) {
    return false;
  }
}

bool IsMissingCode(int code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME;
}

QString Slashed(const QString &path) {
  return AddPathDelimiter(path);
}

// A folder itself, not a link to one.
bool IsFolder(const TStoreEntry &e) {
  return e.Kind == skFolder && !e.IsLink;
}

// Where the kept backup copies of the files of CurDest lie: the folders
// (pattern F, possibly with the date wildcards of dated folders) and the
// sub-path S below each.
bool BakCopyPlace(const TSecSettings &bak, const QString &baseDir, const QString &curDest,
                  const QString &destRoot, const QString &relDir, QString &f, QString &s) {
  const QString k = bak.DirPrefix + bak.DirSuffix;
  if (bak.DirMode == sdSubDir) {
    f = JoinPath(curDest, k);
    s.clear();
    return true;
  }
  if (bak.DirMode == sdSepDir) {
    f = JoinPath(destRoot, k);
    s = relDir;
    return true;
  }
  if (baseDir.isEmpty() || !IsSubPath(baseDir, curDest))
    return false;
  const QString rel = MakeRelativePath(baseDir, curDest);
  if (bak.DirMode == sdRootDir) {
    f = JoinPath(baseDir, k);
    s = rel;
    return true;
  }
  if (bak.DirMode != sdRootDate && bak.DirMode != sdRootDrive)
    return false;
  QString rest = rel;
  const QString first = ReadNextItem(rest, u'/');
  f = JoinPath(JoinPath(baseDir, first),
               bak.DirMode == sdRootDate ? k + QStringLiteral("-???\?-?\?-??") : k);
  s = rest;
  return true;
}

} // namespace

TSyncSite::~TSyncSite() = default;

// One destination folder being synchronised, listed through the store.
struct TRunSync::TFolderPass {
  QString RelDir;
  bool IsTop = false;
  QString Folder;   // the folder: a local path or an absolute server path
  QString Shown;    // the folder as the log shows it (locally with a delimiter)
  QString StoreDir; // its store path
  TStoreListing Listing;
  QStringList Taken; // the names of the folder's entries
  // Counts of the file pass: on a server only a folder this pass emptied goes.
  int Examined = 0;
  int Removed = 0;
  bool HasFolders = false;
  bool RemoveAll = false; // this source takes nothing here any more
  bool Aborted = false;   // the synchronisation ends at once
};

TRunSync::TRunSync(TSyncSite &Site, const TSyncInputs &Inputs, TExtensionList &Entry,
                   const QString &SrcRoot, const QString &DestRoot, const QString &DestName)
    : FSite(Site), FDest(Site.Destination()), FIn(Inputs), FTask(Inputs.Task), FEntry(Entry),
      FSrcRoot(SrcRoot), FDestRoot(DestRoot), FDestName(DestName) {}

void TRunSync::SetOtherSources(const QString &OwnSub, std::vector<TOtherSource> Others) {
  FOwnSub = OwnSub;
  FOthers = std::move(Others);
}

const TStoreTraits &TRunSync::Traits() {
  if (!FTraits)
    FTraits = FDest.Store().Traits();
  return *FTraits;
}

bool TRunSync::ListLocal(const QString &Folder, TStoreListing &Listing) {
  return FDest.Store().List(FDest.StorePath(Folder), Listing).Ok();
}

bool TRunSync::CountsAhead() const {
  return FDest.Sync().CountsFilesAhead();
}

QStringList TRunSync::MatchingFolders(const QString &Pattern) {
  const QString last = ExtractLastDir(Pattern);
  const QString parent = GetParentDir(Pattern);
  const bool wild = last.contains(u'*') || last.contains(u'?');
  QStringList found;
  TStoreListing listing;
  if (!ListLocal(parent, listing))
    return found;
  for (const TStoreEntry &e : listing.Entries)
    if (IsFolder(e) && (wild ? MaskMatches(last, e.Name) : e.Name == last))
      found << JoinPath(parent, e.Name);
  return found;
}

TDestStore &TRunSync::Changes() {
  TDestStore &store = FDest.Store();
  if (!FIn.State.Simulate)
    return store;
  if (!FSimulated || &FSimulated->Inner() != &store)
    FSimulated.emplace(store);
  return *FSimulated;
}

QString TRunSync::FolderOf(const QString &RelDir) const {
  return JoinPath(FDestRoot, RelDir);
}

void TRunSync::Error(TLogLevel Level, const QString &Text, int Code, const QString &Detail) {
  if (Detail.isEmpty())
    FIn.Log.WriteErrorToLog(Level, QStringLiteral("S"), Text, Code);
  else
    FIn.Log.WriteErrorToLog(Level, QStringLiteral("S"), Text, Detail, QString());
  FIn.Results.AddErrors();
}

bool TRunSync::Run() {
  if (!CheckSource())
    return false;
  // The top folder is not "selected": with IncludeDirs only listed sub-folders are.
  return SyncFolder(QString(), false);
}

// ---- The source root ------------------------------------------------------------

bool TRunSync::CheckSource() {
  FRoot = TRoot();
  // A server folder is never a local path the source could lie in.
  const QString destRoot = FDest.Sync().LocalFolder(FDestRoot);
  int err = 0;
  QString why;
  TFileMeta meta;
  if (!XlCheckDirectoryAccess(FSrcRoot, err) || ReadFileMeta(FSrcRoot, true, meta) != 0) {
    why = SafeFormat(GetDirErrorText(err != 0 ? err : ERROR_PATH_NOT_FOUND), {FSrcRoot});
  } else {
    // An unplugged medium leaves its mount point behind as an empty folder of
    // another file system: it must not read as a source whose files are gone.
    const TPathVolume volume = LocateVolume(FSrcRoot);
    const bool wrongVolume =
        volume.State == vsMissing || (!FEntry.VName.isEmpty() && volume.State == vsMounted && [&] {
          const QString label = LabelOfMount(volume.Mount);
          return label.isEmpty() ? volume.Mount.MountPoint == QLatin1String("/")
                                 : label.compare(FEntry.VName, Qt::CaseInsensitive) != 0;
        }());
    if (wrongVolume)
      why = SafeFormat(_("The volume of \"%s\" is not available"), {FSrcRoot});
    // A source inside its own destination folder would read as an orphan there.
    const QString realSrc = QFileInfo(FSrcRoot).canonicalFilePath();
    const QString realDest = QFileInfo(destRoot).canonicalFilePath();
    if (why.isEmpty() && !realDest.isEmpty() && IsSubPath(realDest, realSrc))
      why = SafeFormat(_("Overlapping directory was not deleted: \"%s\""), {FSrcRoot});
  }
  if (!why.isEmpty()) {
    FRoot.Lost = true;
    Error(TLogLevel::Short, _("Synchronize") + QStringLiteral(" - ") + why, 0,
          _("Nothing was deleted at the destination"));
    return false;
  }
  FRoot.Dev = meta.Dev;
  FRoot.Ino = meta.Ino;
  FSourceAway = 0;
  if (!FSource.Start(TFileHandle(
          ::open(NativePath(FSrcRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))))
    FSource.Clear();
  return true;
}

bool TRunSync::SourceRootStillThere(const QString &DestDir) {
  if (FRoot.Lost)
    return false;
  // A destination folder replaced by a link since it was listed is not ours
  // to delete in.
  if (!DestDir.isEmpty() && !FIn.State.BaseDir.isEmpty()) {
    if (const QString link = FirstLinkBelow(FIn.State.BaseDir, DestDir); !link.isEmpty()) {
      FRoot.Lost = true;
      Error(TLogLevel::Short,
            SafeFormat(_("Link at the destination is not followed: \"%s\""), {link}), 0,
            _("Synchronization was stopped"));
      return false;
    }
  }
  TFileMeta meta;
  if (ReadFileMeta(FSrcRoot, true, meta) == 0 && meta.Dev == FRoot.Dev && meta.Ino == FRoot.Ino)
    return true;
  FRoot.Lost = true;
  Error(TLogLevel::Short,
        _("Synchronize") + QStringLiteral(" - ") +
            SafeFormat(_("The volume of \"%s\" is not available"), {FSrcRoot}),
        0, _("Synchronization was stopped"));
  return false;
}

void TRunSync::EnterSource(const QString &Name) {
  if (FSourceAway > 0 || !FSource.Started()) {
    ++FSourceAway;
    return;
  }
  const QByteArray name = NativePath(Name);
  if (FSource.Down(name))
    return;
  // A link to a folder the walk follows is followed here too.
  if (FTask.UseJunctions && (errno == ELOOP || errno == ENOTDIR)) {
    TFileHandle target(
        ::openat(FSource.Fd(), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (target.IsValid() && FSource.Push(std::make_shared<TFileHandle>(std::move(target)), name))
      return;
  }
  ++FSourceAway;
}

void TRunSync::LeaveSource() {
  if (FSourceAway > 0) {
    --FSourceAway;
    return;
  }
  // A folder above moved away meanwhile: the trail is gone and all that
  // follows counts as present.
  if (FSource.Started() && FSource.Depth() > 0)
    (void)FSource.Up();
}

bool TRunSync::SourceDirExists(const QString &Name) const {
  if (FSourceAway > 0 || !FSource.Started())
    return true; // a folder that cannot be read counts as present
  struct stat st {};
  if (::fstatat(FSource.Fd(), NativePath(Name).constData(), &st,
                FTask.UseJunctions ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return errno != ENOENT && errno != ENOTDIR;
  return S_ISDIR(st.st_mode);
}

bool TRunSync::SourceMissing(const QString &Name) const {
  if (FSourceAway > 0 || !FSource.Started())
    return false;
  struct stat st {};
  // A folder now where the file was: the copy's source file is gone (the
  // folder is backed up once its place is free).
  if (::fstatat(FSource.Fd(), NativePath(Name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return S_ISDIR(st.st_mode);
  return errno == ENOENT || errno == ENOTDIR;
}

// ---- One destination folder ----------------------------------------------------

bool TRunSync::SyncFolder(const QString &RelDir, bool Selected, bool RemoveAll) {
  if (FRoot.Lost)
    return false;
  if (!FDest.Store().Connect().Ok()) {
    FDest.ConnectionLost(QStringLiteral("S"));
    return false;
  }
  TFolderPass f;
  f.RelDir = RelDir;
  f.IsTop = RelDir.isEmpty();
  f.RemoveAll = RemoveAll;
  f.Folder = FolderOf(RelDir);
  f.Shown = FDest.Store().ShowFolder(f.Folder);
  f.StoreDir = FDest.StorePath(f.Folder);
  if (const TStoreResult r = ListDestFolder(f); !r.Ok())
    return FolderNotListed(f, r);
  bool added = false;
  if (EnteredBefore(f, added))
    return false;
  struct TLeave {
    std::vector<TFileId> &Entered;
    bool Added;
    ~TLeave() {
      if (Added)
        Entered.pop_back();
    }
  } leave{FEntered, added};
  FDest.LogRefusedNames();
  FIn.Log.WriteToLog(TLogLevel::Verbose,
                     Indent6 + SafeFormat(_("Current directory: \"%s\""), {f.Shown}));
  // A source of chosen files, or one that takes no sub-folders, is
  // synchronised at its own level only.
  bool result = (FEntry.SubDirMode != sdmNormal && !RemoveAll) || SubFolderPass(f, Selected);
  if (FIn.Progress.Stopped())
    result = false;
  if (!result || !(f.IsTop || Selected) || FRoot.Lost)
    return result;
  result = FilePass(f);
  if (f.Aborted)
    return false;
  return EndFolder(f, result);
}

bool TRunSync::EnteredBefore(const TFolderPass &F, bool &Added) {
  Added = false;
  TLocalStore *local = FDest.LocalStore();
  TOpenFolderRef held;
  if (!local || !local->EnterFolder(F.StoreDir, false, held).Ok() || held->Ino == 0)
    return false;
  const TFileId id{held->Dev, held->Ino};
  if (std::find(FEntered.begin(), FEntered.end(), id) == FEntered.end()) {
    FEntered.push_back(id);
    Added = true;
    return false;
  }
  Error(TLogLevel::Short,
        SafeFormat(_("The folder \"%s\" lies inside itself (a folder mounted below itself): it "
                     "is not entered again"),
                   {F.Shown}),
        0);
  return true;
}

TStoreResult TRunSync::ListDestFolder(TFolderPass &F) {
  FDest.Store().DropListing(F.StoreDir); // read anew, not taken from what the store holds
  const TStoreResult r = FDest.Store().List(F.StoreDir, F.Listing);
  F.Taken.clear();
  for (const TStoreEntry &e : F.Listing.Entries)
    F.Taken << e.Name;
  return r;
}

bool TRunSync::FolderNotListed(const TFolderPass &F, const TStoreResult &R) {
  if (!FDest.Store().Reachable().Ok()) {
    FDest.ConnectionLost(QStringLiteral("S"));
    return false;
  }
  if (F.IsTop && IsMissingCode(R.Code))
    return true; // nothing backed up there yet
  const TStoreResult failure = FDest.Sync().FolderListFailure(F.Folder, F.Shown, R);
  Error(TLogLevel::Short, failure.Message, failure.Code, failure.Detail);
  return false;
}

bool TRunSync::SubFolderPass(TFolderPass &F, bool Selected) {
  bool result = true;
  // A copy: the listing of F is read anew after this pass.
  const TStoreListing subs = F.Listing;
  for (const TStoreEntry &e : subs.Entries) {
    if (FIn.Progress.Stopped())
      break;
    // A link is not ours to follow or remove.
    if (e.Kind != skFolder || e.IsLink)
      continue;
    const QString name = e.Name;
    const QString srcSub = Slashed(JoinPath(JoinPath(FSrcRoot, F.RelDir), name));
    const QString sub = JoinPath(F.RelDir, name);
    const bool exists = SourceDirExists(name);
    const bool listed = FEntry.SubDirList.IndexOf(srcSub) >= 0;
    auto descend = [&](bool sel) {
      EnterSource(name);
      const bool done = SyncFolder(sub, sel);
      LeaveSource();
      return done;
    };
    auto remove = [&] { return RemoveDir(F.RelDir, name, F.Taken); };
    // No sub-folder in it (any more).
    auto isLeaf = [&] {
      TStoreListing inner;
      if (!FDest.Store().List(JoinStorePath(F.StoreDir, name), inner).Ok())
        return false;
      for (const TStoreEntry &i : inner.Entries)
        if (i.Kind == skFolder && !i.IsLink)
          return false;
      return true;
    };
    result = (F.RemoveAll ? remove()
                          : SyncSubFolder(exists, listed, Selected, descend, remove, isLeaf)) &&
             result;
  }
  return result;
}

bool TRunSync::SyncSubFolder(bool Exists, bool Listed, bool Selected,
                             const std::function<bool(bool)> &Descend,
                             const std::function<bool()> &Remove,
                             const std::function<bool()> &IsLeaf) {
  // In every mode the synchronisation enters only the folders the source
  // takes: a folder it leaves out is never entered (mode 3 removes its
  // copy whole), and below a list of folders to take only those are
  // examined.
  const int mode = FTask.SyncMode;
  if (!FEntry.IncludeDirs) {
    // The list names folders left out of the backup.
    if (Listed)
      return mode == 3 ? Remove() : true;
    return Exists ? Descend(true) : Remove();
  }
  // The list names the folders backed up.
  if (Exists) {
    const bool sel = Selected || Listed;
    bool result = Descend(sel);
    if (!sel && mode == 3 && IsLeaf())
      result = Remove() && result;
    return result;
  }
  if (Selected || Listed || mode == 3)
    return Remove();
  return true;
}

bool TRunSync::FilePass(TFolderPass &F) {
  if (const TStoreResult r = ListDestFolder(F); !r.Ok()) {
    F.Aborted = true;
    if (!FDest.Sync().ListingFailureIsLoss())
      Error(TLogLevel::Short, SafeFormat(GetDirErrorText(r.Code), {F.Shown}), r.Code);
    return false;
  }
  FIn.Log.WriteToLog(TLogLevel::Verbose, Indent6 + FDest.Sync().FilesScannedText(F.Shown));
  FIn.Progress.SetPrompt(FDest.Sync().ScannedFolderPrompt(F.Shown, FDestName, F.RelDir));
  const QString srcDir = Slashed(JoinPath(FSrcRoot, F.RelDir));
  bool result = true;
  // A copy: removals keep F.Taken up to date.
  const TStoreListing files = F.Listing;
  for (const TStoreEntry &e : files.Entries) {
    if (e.Kind == skFolder && !e.IsLink) {
      F.HasFolders = true;
      continue;
    }
    result = SyncOneFile(F, e, srcDir) && result;
    if (FIn.Progress.Stopped() || FRoot.Lost) {
      F.Aborted = true;
      return false;
    }
  }
  return result;
}

bool TRunSync::SyncOneFile(TFolderPass &F, const TStoreEntry &E, const QString &SrcDir) {
  // The file as the medium names it (a local path where its files are local).
  const QString path = F.Shown + E.Name;
  // A link to a folder is not ours, as in the folder pass.
  if (FDest.Sync().IsFolderLink(F.Shown, E))
    return true;
  const bool ownFile = IsDestInfoFile(F.IsTop, E.Name) || IsLinkInfoFile(E.Name);
  FDest.Sync().LogFileExamined(path, E, ownFile);
  if (ownFile)
    return true;
  ++Counts.Examined;
  ++F.Examined;

  // A server's files are judged by their names alone; a local packed copy
  // tells the name stored inside it.
  const TSyncFile file = FileOf(E.Name, SrcDir, FDest.Sync().StoredNameReader(path));

  if (FEntry.SyncCount > 0)
    FIn.Progress.SetStepProgress(int(std::lround(100.0 / FEntry.SyncCount * Counts.Examined)));
  if (FIn.State.StartTime.isValid())
    FIn.Progress.SetElapsedTime(FIn.State.StartTime.msecsTo(FSite.Now()));
  if (!(F.RemoveAll || IsOrphan(file, F.IsTop)) || TakenByOtherSource(F.RelDir, file)) {
    FIn.Log.WriteToLog(TLogLevel::Verbose, Indent8 + SafeFormat(_("Existing source file: \"%s\""),
                                                                {SrcDir + file.SrcName}));
    return true;
  }
  // The time of a kept name: a server's listed wall-clock time.
  if (!RemoveFile(F.RelDir, file, Traits().ExactTimes ? E.UtcTime : E.LocalTime, F.Taken))
    return false;
  ++F.Removed;
  return true;
}

bool TRunSync::EndFolder(const TFolderPass &F, bool Result) {
  const TTaskSettings &s = FTask;
  if (FDest.Sync().TidiesKeptBackupCopies() && !s.KeepSync && s.KeepBak &&
      (s.BakSec.DirMode == sdSubDir || s.BakSec.DirMode == sdSepDir ||
       s.BakSec.DirMode == sdRootDir) &&
      !HasKeptPrefix(s.BakSec.DirPrefix, ExtractLastDir(F.Shown)))
    RemoveEmptyBakDirs(F.Shown, F.RelDir);
  // An emptied folder goes when the task removes empty folders, or when this
  // source removes its copy whole and no other source walks the folder (on
  // a server only one that this pass emptied, and its failure is not
  // reported).
  if (F.IsTop || !(s.DelDir || (F.RemoveAll && !WalkedByOtherSource(F.RelDir))) ||
      FIn.State.Simulate ||
      !FDest.Sync().RemovesEmptiedFolder(Result && !F.HasFolders && F.Removed == F.Examined))
    return Result;
  if (const TStoreResult r = FDest.Store().RemoveFolder(F.StoreDir); r.Ok()) {
    FIn.Log.WriteToLog(TLogLevel::Verbose,
                       Indent6 + SafeFormat(_("Empty directory was deleted: \"%s\""), {F.Shown}));
  } else if (FDest.Sync().IsFolderRemovalError(r)) {
    Error(TLogLevel::Short, SafeFormat(_("Error deleting directory: \"%s\""), {F.Shown}), r.Code);
    return false;
  }
  return Result;
}

// ---- Which files go --------------------------------------------------------------

TRunSync::TSyncFile
TRunSync::FileOf(const QString &Name, const QString &SrcDir,
                 const std::function<bool(bool Zip, QString &Inner)> &ReadInside) const {
  const TTaskSettings &s = FTask;
  // With kept copies a packed copy's own name may carry a kept suffix: the
  // name stored inside it is the source's, where it can be read.
  const bool peek = s.KeepBak && ReadInside;
  TSyncFile file;
  file.Name = Name;
  file.SrcName = Name;
  file.SrcDir = SrcDir;
  const TFormCodec &codec = CodecOfExt(ExtractExt(Name));
  auto packed = [&](bool zip) {
    QString inner;
    if (!peek)
      file.SrcName = DeleteExt(Name);
    else if (ReadInside(zip, inner))
      file.SrcName = inner;
    else
      return false;
    return true;
  };
  if (codec.Family() == ffArchive && s.ZipCompress) {
    file.IsZip = packed(true);
  } else if (codec.Family() == ffPacked && s.Compress) {
    file.IsGz = packed(false);
    file.IsEnc = file.IsGz && codec.Encrypts();
  } else if (codec.Family() == ffSealed) {
    file.IsEnc = true;
    if (FIn.State.Encrypt)
      file.SrcName = DeleteExt(Name);
  }
  if (file.SrcName.isEmpty()) {
    file.SrcName = Name;
    file.IsZip = file.IsGz = false;
  }
  file.OrigName = file.SrcName;
  if (file.SrcName != Name)
    file.Ext = u'.' + ExtractExt(Name);
  const bool readInside = peek && (file.IsZip || file.IsGz);
  if (!readInside && s.KeepBak && HasBakSuffix(file.SrcName, s.BakSec.FileSuffix, true))
    file.SrcName = RemoveBakSuffix(file.SrcName, s.BakSec.FileSuffix);
  return file;
}

bool TRunSync::IsOrphan(const TSyncFile &File, bool IsTop) {
  const TTaskSettings &s = FTask;
  if (s.SyncMode == syDeleteOther && FEntry.IncludeDirs && IsTop)
    return true;
  // The name of the copy's source file: the selection judges that one.
  QString srcName = File.SrcName;
  bool remove;
  if (File.IsZip || File.IsGz) {
    // A source file of a type that is never compressed ("x.tar.gz") is
    // backed up under its own name, which looks like a packed copy.
    remove = SourceMissing(File.SrcName);
    if (remove && NeverCompressed(ExtractExt(File.Name)) && !SourceMissing(File.Name)) {
      remove = false;
      srcName = File.Name;
    }
  } else if (InOtherForm(File)) {
    remove = true;
  } else {
    remove = SourceMissing(File.SrcName);
  }
  if (s.SyncMode == syRetainOther || s.SyncMode == syDeleteOther) {
    // The source file by the open folder it lies in where there is one.
    const QString srcPath = (FSourceAway == 0 && FSource.Started()
                                 ? QStringLiteral("/proc/self/fd/%1/").arg(FSource.Fd())
                                 : File.SrcDir) +
                            srcName;
    QString type;
    bool sel = IsFileTypeSelected(srcName, FEntry, type) && FEntry.FFilter.MatchesFilter(srcName);
    TFileInfo info;
    if (sel && XlGetFileInfo(srcPath, info))
      sel = IsFileSelected(info, FEntry, FIn.Selection);
    if (s.SyncMode == syRetainOther)
      remove = remove && sel && !(FEntry.IncludeDirs && IsTop);
    else
      remove = remove || !sel;
  }
  return remove;
}

bool TRunSync::NeverCompressed(const QString &Type) const {
  return !Type.isEmpty() && FTask.AktNoComp.contains(Type, Qt::CaseInsensitive);
}

bool TRunSync::InOtherForm(const TSyncFile &File) const {
  if (File.IsZip || File.IsGz)
    return false;
  // A plain copy where the task compresses, or where it encrypts.
  return (FTask.Compress && !NeverCompressed(ExtractExt(File.SrcName))) ||
         (FIn.State.Encrypt && !File.IsEnc);
}

// ---- The other sources of the task -------------------------------------------------

namespace {

// Whether the "/"-separated place Inner is Outer or lies below it ("" holds all).
bool InOrAt(const QString &Inner, const QString &Outer) {
  return Outer.isEmpty() || Inner == Outer ||
         (Inner.startsWith(Outer) && Inner.at(Outer.size()) == u'/');
}

} // namespace

bool TRunSync::MeetsOtherSource(const QString &RelDir) const {
  const QString place = JoinPath(FOwnSub, RelDir);
  return std::any_of(FOthers.begin(), FOthers.end(), [&](const TOtherSource &o) {
    return InOrAt(place, o.Sub) || InOrAt(o.Sub, place);
  });
}

bool TRunSync::WalkedByOtherSource(const QString &RelDir) const {
  const QString place = JoinPath(FOwnSub, RelDir);
  QString srcDir;
  return std::any_of(FOthers.begin(), FOthers.end(), [&](const TOtherSource &o) {
    return InOrAt(place, o.Sub) && OtherTakesFolder(o, place.mid(o.Sub.size()), srcDir);
  });
}

bool TRunSync::TakenByOtherSource(const QString &RelDir, const TSyncFile &File) {
  if (FOthers.empty() || InOtherForm(File))
    return false;
  // Which other sources take the files of the folder: asked once for all
  // the files of a folder.
  const QString place = JoinPath(FOwnSub, RelDir);
  if (place != FOtherPlace || FOtherDirs.size() != FOthers.size()) {
    FOtherPlace = place;
    FOtherDirs.assign(FOthers.size(), QString());
    for (size_t i = 0; i < FOthers.size(); ++i)
      if (QString srcDir; InOrAt(place, FOthers[i].Sub) &&
                          OtherTakesFolder(FOthers[i], place.mid(FOthers[i].Sub.size()), srcDir))
        FOtherDirs[i] = srcDir;
  }
  // A packed name of a type never compressed may be the source's own name.
  QStringList names{File.SrcName};
  if ((File.IsZip || File.IsGz) && NeverCompressed(ExtractExt(File.Name)))
    names << File.Name;
  for (size_t i = 0; i < FOthers.size(); ++i)
    for (const QString &name : names)
      if (!FOtherDirs[i].isEmpty() && OtherTakesFile(FOthers[i], FOtherDirs[i], name))
        return true;
  return false;
}

bool TRunSync::OtherTakesFolder(const TOtherSource &Other, const QString &Rel,
                                QString &SrcDir) const {
  // The rules of the walk: a list of folders left out leaves out their
  // trees; a list of folders to take takes them with everything below them,
  // but not the files of the source folder itself.
  const TExtensionList &entry = *Other.Entry;
  const QStringList parts = Rel.split(u'/', Qt::SkipEmptyParts);
  SrcDir = Slashed(Other.SrcRoot);
  if (!parts.isEmpty() && entry.SubDirMode != sdmNormal)
    return false;
  bool listedAbove = false;
  for (const QString &part : parts) {
    SrcDir = Slashed(SrcDir + part);
    struct stat st {};
    if (::fstatat(AT_FDCWD, NativePath(SrcDir.chopped(1)).constData(), &st,
                  FTask.UseJunctions ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
      return errno != ENOENT && errno != ENOTDIR;
    if (!S_ISDIR(st.st_mode))
      return false;
    const bool listed = entry.SubDirList.IndexOf(SrcDir) >= 0;
    if (!entry.IncludeDirs && listed)
      return false;
    listedAbove = listedAbove || listed;
  }
  return !entry.IncludeDirs || listedAbove;
}

bool TRunSync::OtherTakesFile(const TOtherSource &Other, const QString &SrcDir,
                              const QString &Name) const {
  const QString path = SrcDir + Name;
  struct stat st {};
  if (::lstat(NativePath(path).constData(), &st) != 0)
    return errno != ENOENT && errno != ENOTDIR; // a file that cannot be looked at counts
  if (S_ISDIR(st.st_mode))
    return false;
  QString type;
  if (!IsFileTypeSelected(Name, *Other.Entry, type) || !Other.Entry->FFilter.MatchesFilter(Name))
    return false;
  TFileInfo info;
  return !XlGetFileInfo(path, info) || IsFileSelected(info, *Other.Entry, FIn.Selection);
}

// ---- Removing a file -------------------------------------------------------------

bool TRunSync::RemoveFile(const QString &RelDir, const TSyncFile &File, qint64 FileTime,
                          QStringList &Taken) {
  if (!FDest.Sync().EnterForChange(FolderOf(RelDir)))
    return false;
  if (!FTask.KeepSync)
    return DeleteOrphan(RelDir, File);
  if (FTask.SyncSec.DirMode == sdNone &&
      !IsNotSyncCopy(File.Name, FTask.SyncSec.FileSuffix, File.IsZip, File.IsGz, File.IsEnc))
    return true; // already a kept copy
  return KeepOrphan(RelDir, File, FileTime, Taken);
}

bool TRunSync::DeleteOrphan(const QString &RelDir, const TSyncFile &File) {
  const QString curFolder = FolderOf(RelDir);
  const QString curDest = Slashed(curFolder);
  const QString path = curDest + File.Name;
  const QString shown = JoinPath(RelDir, File.Name);
  if (FDest.Sync().TidiesKeptBackupCopies() && FTask.KeepBak && FTask.BakSec.DirMode != sdNone)
    DeleteBakCopies(curDest, RelDir, File.OrigName, File.Ext);
  if (!SourceRootStillThere(FDest.Sync().LocalFolder(curDest)))
    return false;
  if (!FTask.SyncRecycle || !Traits().Trash)
    return DeleteFile(FDest.StorePath(path), shown);
  // Relative to the folders opened from the destination's base: a link
  // planted on the way is never followed into another folder.
  const TStoreResult moved = Changes().MoveToTrash(FDest.StorePath(path));
  if (!moved.Ok() && !IsMissingCode(moved.Code)) {
    Error(TLogLevel::Short, SafeFormat(_("Error deleting file: \"%s\""), {shown}), moved.Code,
          moved.Detail);
    return false;
  }
  ReportRemoval(SafeFormat(_("File was moved to the Trash: \"%s\""), {shown}));
  return true;
}

// Where the kept copy of a removed file goes: its folder (with a trailing
// delimiter), the name it is formed from and the form of a numbered name;
// on a server also the names that folder holds.
struct TRunSync::TKeptPlace {
  QString Folder;
  QString Base;
  std::function<QString(const QString &)> Form;
  QStringList Names;
};

bool TRunSync::KeptFilePlace(const QString &RelDir, const TSyncFile &File, qint64 FileTime,
                             QStringList &Taken, TKeptPlace &Place) {
  const TSecSettings &sec = FTask.SyncSec;
  const QString curFolder = FolderOf(RelDir);
  const QString curDest = Slashed(curFolder);
  // The name the file had (a kept backup copy keeps its own suffix), so that
  // two files never compete for one kept name.
  Place.Base = File.OrigName;
  Place.Form = [&sec, FileTime, ext = File.Ext](const QString &b) {
    return MakeSyncCopyName(b, sec.FileSuffix, FileTime) + ext;
  };
  // The destination's medium says where it goes, and whether it keeps its
  // name whole there.
  bool wholeName = false;
  Place.Folder = FDest.Sync().KeptFileFolder(sec, curDest, FDestRoot, wholeName);
  if (wholeName) {
    Place.Base = File.OrigName + File.Ext;
    Place.Form = [](const QString &b) { return b; };
  }
  if (sec.DirMode == sdNone) {
    Place.Names = Taken;
    return true;
  }
  TStoreResult failure;
  if (!FDest.Sync().MakeKeptFolder(
          Place.Folder, Changes(), Taken, Place.Names,
          [this](const QString &folder) { return FSite.MakeFolder(folder); }, failure)) {
    Error(TLogLevel::Short,
          SafeFormat(_("Could not create directory: \"%s\""),
                     {JoinPath(RelDir, StoreName(Place.Folder.chopped(1)))}),
          0, failure.Detail.isEmpty() ? failure.Message : failure.Detail);
    return false;
  }
  return true;
}

bool TRunSync::KeepOrphan(const QString &RelDir, const TSyncFile &File, qint64 FileTime,
                          QStringList &Taken) {
  const QString curFolder = FolderOf(RelDir);
  const QString curDest = Slashed(curFolder);
  const QString path = curDest + File.Name;
  const QString shown = JoinPath(RelDir, File.Name);
  // The kept name, never one that is taken.
  TKeptPlace place;
  if (!KeptFilePlace(RelDir, File, FileTime, Taken, place))
    return false;
  const auto taken = [&](const QString &name) {
    return FDest.Sync().KeptNameTaken(place.Folder + name, place.Names);
  };
  QString target;
  for (int n = 1; n <= MaxKeptNameNumber && target.isEmpty(); ++n) {
    const QString name =
        place.Form(n == 1 ? place.Base : AddNameSuffix(place.Base, QStringLiteral("-%1").arg(n)));
    if (!taken(name))
      target = place.Folder + name;
  }
  const QString targetShown = MakeRelativePath(FDestRoot, target);
  if (target.isEmpty()) {
    Error(TLogLevel::Short,
          SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), shown, target}), 0,
          _("No free name for the kept copy"));
    return false;
  }
  if (!SourceRootStillThere(FDest.Sync().LocalFolder(curDest)))
    return false;
  // Never onto a name that is taken, and never through a link.
  if (const TStoreResult r = Changes().RenameNew(FDest.StorePath(path), FDest.StorePath(target));
      !r.Ok()) {
    Error(FDest.Sync().RenameFailureLevel(),
          SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), shown, targetShown}) +
              FDest.Sync().RenameTargetNote(target),
          r.Detail.isEmpty() ? r.Code : 0, r.Detail);
    return false;
  }
  if (FTask.SyncSec.DirMode == sdNone)
    Taken << StoreName(target); // a name of the folder now
  ++Counts.Deleted;
  FIn.Progress.WriteStatus(1, CountToText(_("No files deleted"), _("1 file deleted"),
                                          _("%u files deleted"), Counts.Deleted, true));
  FIn.Log.WriteToLog(TLogLevel::Long, GetLogIndent(FIn.Log.CurrentLogMode()) +
                                          SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                     {_("File"), shown, targetShown}));
  return true;
}

bool TRunSync::DeleteFile(const QString &StorePath, const QString &Shown) {
  if (const TStoreResult r = Changes().DeleteFile(StorePath); !r.Ok() && !IsMissingCode(r.Code)) {
    Error(TLogLevel::Short, SafeFormat(_("Error deleting file: \"%s\""), {Shown}), r.Code,
          r.Detail);
    return false;
  }
  ReportRemoval(SafeFormat(_("File was deleted: \"%s\""), {Shown}));
  return true;
}

void TRunSync::ReportRemoval(const QString &Text) {
  ++Counts.Deleted;
  FIn.Progress.WriteStatus(1, CountToText(_("No files deleted"), _("1 file deleted"),
                                          _("%u files deleted"), Counts.Deleted, true));
  if (FIn.Log.CurrentLogMode() == lgVerbose)
    FIn.Log.WriteToLog(TLogLevel::Verbose, QStringLiteral("     -> ") + Text);
  else
    FIn.Log.WriteToLog(TLogLevel::Long, Indent6 + Text);
}

// ---- Removing a folder -----------------------------------------------------------

// A destination sub-folder being removed.
struct TRunSync::TDirPlace {
  QString RelDir;    // its parent below the destination folder
  QString Name;      // its name
  QString Parent;    // the parent folder (a local or server path)
  QString Path;      // the folder itself
  QString StorePath; // its store path
  QString Shown;     // as the log shows it
};

bool TRunSync::RemoveDir(const QString &RelDir, const QString &Name, const QStringList &Taken) {
  const TTaskSettings &s = FTask;
  TDirPlace d;
  d.RelDir = RelDir;
  d.Name = Name;
  d.Parent = FolderOf(RelDir);
  d.Path = JoinPath(d.Parent, Name);
  d.StorePath = JoinStorePath(FDest.StorePath(d.Parent), Name);
  d.Shown = JoinPath(RelDir, Name);
  FIn.Progress.SetPrompt(d.Path);
  if (!FDest.Sync().EnterForChange(d.Parent))
    return false;

  // Folders of kept copies stay.
  if (QString logged; FDest.Sync().IsKeptCopiesFolder(s, Name, d.Shown, logged)) {
    FIn.Log.WriteToLog(
        TLogLevel::Verbose,
        Indent6 + SafeFormat(_("Directory \"%s\" contains security copies and was not deleted"),
                             {logged}));
    return true;
  }
  // Another source's copies in it: this source's go one by one.
  if (MeetsOtherSource(d.Shown)) {
    EnterSource(Name);
    const bool done = SyncFolder(d.Shown, true, true);
    LeaveSource();
    return done;
  }
  if (s.KeepSync)
    return KeepDir(d, Taken);
  if (!SourceRootStillThere(FDest.Sync().LocalFolder(d.Path)))
    return false;
  if (s.SyncRecycle && Traits().Trash)
    return RecycleDir(d);
  return DeleteDir(d);
}

bool TRunSync::KeepDir(const TDirPlace &D, const QStringList &Taken) {
  const TSecSettings &sec = FTask.SyncSec;
  // The kept name: on a server in place, locally where the kept-copy mode
  // puts it; a kept folder of that name stays, this one gets a number.
  const QString wanted =
      FDest.Sync().KeptFolderPath(sec, D.Parent, D.Name, FDestRoot, [this](const QString &folder) {
        return FSite.MakeFolder(folder);
      });
  const auto taken = [&](const QString &path) { return FDest.Sync().KeptNameTaken(path, Taken); };
  QString target = wanted;
  for (int n = 2; n <= MaxKeptNameNumber && taken(target); ++n)
    target = wanted + QStringLiteral("-%1").arg(n);
  const QString targetShown = FDest.Sync().KeptFolderShown(target, FDestRoot, D.RelDir);
  const QString failText =
      SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("Directory"), D.Shown, targetShown});
  if (taken(target)) {
    Error(TLogLevel::Short, failText, 0, _("No free name for the kept copy"));
    return false;
  }
  if (!SourceRootStillThere(FDest.Sync().LocalFolder(D.Path)))
    return false;
  int n = 0;
  (void)FDest.Store().CountFiles(D.StorePath, n); // a folder that cannot be read counts none
  // Never onto a name that is taken, and never through a link.
  if (const TStoreResult r = Changes().RenameNew(D.StorePath, FDest.StorePath(target)); !r.Ok()) {
    Error(FDest.Sync().RenameFailureLevel(), failText, r.Detail.isEmpty() ? r.Code : 0, r.Detail);
    return false;
  }
  Counts.Deleted += n;
  Counts.Examined += n;
  FIn.Log.WriteToLog(TLogLevel::Long, GetLogIndent(FIn.Log.CurrentLogMode()) +
                                          SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                     {_("Directory"), D.Shown, targetShown}) +
                                          GetFileCountText(n, true));
  return true;
}

bool TRunSync::RecycleDir(const TDirPlace &D) {
  // The Trash takes folders on every file system here.
  const int n = CountFiles(D.Path, true, QString());
  if (const TStoreResult r = Changes().MoveToTrash(D.StorePath); !r.Ok()) {
    Error(TLogLevel::Short, SafeFormat(_("Error deleting directory: \"%s\""), {D.Shown}), r.Code,
          r.Detail);
    return false;
  }
  Counts.Deleted += n;
  Counts.Examined += n;
  FIn.Log.WriteToLog(TLogLevel::Long,
                     GetLogIndent(FIn.Log.CurrentLogMode()) +
                         SafeFormat(_("Directory was moved to the Trash: \"%s\""), {D.Shown}) +
                         GetFileCountText(n, true));
  return true;
}

bool TRunSync::DeleteDir(const TDirPlace &D) {
  int deleted = 0;
  int errors = 0;
  QString detail;
  const bool done = FSite.DeleteTree(D.StorePath, Counts.Deleted, deleted, errors, detail);
  Counts.Deleted += deleted;
  Counts.Examined += deleted;
  if (!done) {
    Error(TLogLevel::Short, SafeFormat(_("Error deleting directory: \"%s\""), {D.Shown}), 0,
          detail);
    return false;
  }
  FIn.Log.WriteToLog(TLogLevel::Long,
                     GetLogIndent(FIn.Log.CurrentLogMode()) +
                         SafeFormat(_("Directory was deleted: \"%s\""), {D.Shown}) +
                         GetFileCountText(deleted, true));
  return true;
}

// ---- Kept backup copies of removed files ----------------------------------------

void TRunSync::DeleteBakCopies(const QString &CurDest, const QString &RelDir,
                               const QString &OrigName, const QString &Ext) {
  const TSecSettings &bak = FTask.BakSec;
  QString f, sub;
  if (FIn.State.Simulate ||
      !BakCopyPlace(bak, FIn.State.BaseDir, CurDest, FDestRoot, RelDir, f, sub))
    return;
  QString suffixMask = bak.FileSuffix.isEmpty() ? QString() : MakeSuffixMask(u'.' + bak.FileSuffix);
  suffixMask.replace(u'#', u'*');
  const QString mask = AddNameSuffix(OrigName, suffixMask) + Ext;
  for (const QString &folder : MatchingFolders(f)) {
    const QString dir = JoinPath(folder, sub);
    TStoreListing listing;
    if (!ListLocal(dir, listing))
      continue;
    for (const TStoreEntry &e : listing.Entries)
      if (!IsFolder(e) && !FDest.Sync().IsFolderLink(dir, e) && MaskMatches(mask, e.Name))
        (void)FSite.DeleteLocalFile(JoinPath(dir, e.Name));
  }
}

void TRunSync::RemoveEmptyBakDirs(const QString &CurDest, const QString &RelDir) {
  QString f, sub;
  if (FIn.State.Simulate ||
      !BakCopyPlace(FTask.BakSec, FIn.State.BaseDir, CurDest, FDestRoot, RelDir, f, sub))
    return;
  for (const QString &folder : MatchingFolders(f)) {
    const QString dir = JoinPath(folder, sub);
    if (TStoreListing listing;
        ListLocal(dir, listing) && listing.Entries.isEmpty() && listing.Refused.isEmpty())
      (void)FSite.RemoveEmptyFolder(dir);
  }
}

// ---- The counting pass -----------------------------------------------------------

void TRunSync::CountDestFiles(const QString &RelDir) {
  const TTaskSettings &s = FTask;
  const QString curDest = JoinPath(FDestRoot, RelDir);
  TStoreListing listing;
  const bool listed = ListLocal(curDest, listing);
  for (const TStoreEntry &e : listing.Entries) {
    if (FIn.Progress.Stopped())
      return;
    // A link at the destination is not ours to follow or remove.
    if (!IsFolder(e))
      continue;
    const bool inList =
        FEntry.SubDirList.IndexOf(Slashed(JoinPath(JoinPath(FSrcRoot, RelDir), e.Name))) >= 0;
    if (FEntry.SubDirMode == sdmNormal && inList == FEntry.IncludeDirs)
      CountDestFiles(JoinPath(RelDir, e.Name));
  }
  if (FIn.Progress.Stopped() || !listed)
    return;
  for (const TStoreEntry &e : listing.Entries) {
    if (FIn.Progress.Stopped())
      return;
    if (IsFolder(e) || FDest.Sync().IsFolderLink(curDest, e) ||
        IsDestInfoFile(RelDir.isEmpty(), e.Name))
      continue;
    QString name = e.Name;
    const TFormFamily family = CodecOfExt(ExtractExt(name)).Family();
    if (s.Compress      ? family == ffPacked
        : s.ZipCompress ? family == ffArchive
                        : (FIn.State.Encrypt && family == ffSealed))
      name = DeleteExt(name);
    QString type;
    if (s.SyncMode == syAllFiles ||
        (IsFileTypeSelected(name, FEntry, type) && FEntry.FFilter.MatchesFilter(name)))
      ++FEntry.SyncCount;
  }
  FIn.Progress.UpdatePrompt(ssDir, _("is being synchronized"),
                            FDestRoot + QStringLiteral(" - ") + _("Found: ") +
                                GetFileCountText(FEntry.SyncCount, false),
                            0);
}

} // namespace kelbrin
