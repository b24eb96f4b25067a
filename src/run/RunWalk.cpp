// The source-folder walk: one source folder of a task and everything below
// it, sub-folders before the files of their parent, each in name order. The
// walk chooses the sub-folders (the entry's list and its mode), deals with
// links (followed, recorded in a link file, or ignored; loops into any
// ancestor are caught), skips what is no regular file, hands every selected
// file to the copy decision, and tidies each destination folder (empty
// folders, attributes, times, permissions) and, when asked, the source
// folder. In destination modes 6 and 7 every folder gets a zip archive of
// its own.

#include "run/RunWalk.h"

#include "copyengine/LateRelease.h"
#include "copyengine/ZipUtils.h"
#include "copyengine/ZipWrite.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/KlDestinations.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/RunProgress.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinShell.h"
#include "foundation/XlFileUtils.h"
#include "platform/ArchiveBit.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"
#include "run/RunCompletion.h"
#include "run/RunDestPlaces.h"
#include "run/RunDestWalk.h"
#include "run/RunDestination.h"
#include "run/RunExitCode.h"
#include "run/RunFileOps.h"
#include "run/RunHost.h"
#include "run/RunListing.h"
#include "run/RunMail.h"
#include "run/RunPrefetch.h"
#include "run/RunPrefetchAhead.h"
#include "run/RunResults.h"
#include "run/RunState.h"
#include "run/RunSupervisor.h"
#include "run/RunSync.h"
#include "run/RunUpload.h"
#include "run/RunUtils.h"
#include "run/RunWalkListings.h"
#include "run/RunWalkState.h"
#include "run/RunWalkValues.h"
#include "run/RunZip.h"
#include "store/DestStore.h"
#include "store/UploadAhead.h"
#include "task/BackupLog.h"

#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>

namespace kelbrin {

namespace {

QString AttrText(quint32 attr) {
  return QStringLiteral(" (") + FileAttrToStr(attr) + u')';
}

// The line of a source folder that cannot be read, with the reason in the
// line itself (the system's text of err, or why), so that every log shows
// it, not only one with details.
QString FolderErrorText(int err, const QString &dir, const QString &why = QString()) {
  return SafeFormat(GetDirErrorText(err), {dir}) + QStringLiteral(" (") +
         (why.isEmpty() ? GetSystemErrorText(err) : why) + u')';
}

// Each sub-folder's path below its base, and the paths its source and (with
// dests) destination listings are read ahead and let go of by: made once
// for the folder's walk, where each step made them anew.
struct TSubFolderPaths {
  std::vector<QString> Sub, Source, Dest;
};

TSubFolderPaths SubFolderPaths(const TWalkCall &W, const std::vector<TFindData> &dirs, bool dests) {
  TSubFolderPaths paths;
  paths.Sub.reserve(dirs.size());
  paths.Source.reserve(dirs.size());
  for (const TFindData &d : dirs) {
    paths.Sub.push_back(JoinPath(W.SubDir, d.Name));
    paths.Source.push_back(JoinDirDelimited(W.SrcBase, paths.Sub.back()));
    if (dests)
      paths.Dest.push_back(JoinDir(W.DestBase, paths.Sub.back()));
  }
  return paths;
}

} // namespace

// Keeps the walk's depth and its per-entry state for the duration of a call.
class TRunWalk::TScope {
public:
  TScope(TRunWalk &walk, const TExtensionList &entry) : FWalk(walk) {
    if (FWalk.FWalkDepth++ == 0) {
      FWalk.BeginWalkState();
      FWalk.FShared.WalkTypes = std::make_unique<TTypeSelector>(entry);
      FWalk.WalkValues.WalkFileArchive = FWalk.WalkReadsFileArchive(entry);
      FWalk.WalkValues.WalkBirthTimes = SelectsByCreationTime(entry, FWalk.Run.SelectionContext());
      FWalk.WalkListings().SetSourceBirthTimes(FWalk.WalkValues.WalkBirthTimes);
      // Shown for every folder: translated once an entry.
      FWalk.FScanningText = _("is being scanned:");
      // The way of the destination's medium.
      FWalk.FDecision.ChooseWay(
          FWalk.Destination.Walk().CopyWay() == TDestWalk::TCopyWay::ThroughStore ? &FWalk.FServer
                                                                                  : nullptr);
    }
  }
  ~TScope() {
    if (--FWalk.FWalkDepth == 0) {
      FWalk.FAhead.EndPrefetchAhead();
      // The old copies replaced by the walk are let go of in helper threads:
      // their space is free when the entry's walk ends.
      WaitForLateReleases();
      FWalk.FServer.EndWalk(); // its connections close with the entry's walk
      FWalk.FShared.WalkTypes.reset();
    }
  }
  TScope(const TScope &) = delete;
  TScope &operator=(const TScope &) = delete;

private:
  TRunWalk &FWalk;
};

TRunWalk::TRunWalk(const TWalkContext &Context)
    : TWalkContext(Context), FWalkProgress(Context), FDest(Context, FShared),
      FDecision(Context, FShared, FWalkProgress, FDest),
      FAhead(Context, FShared, FDecision, PrefetchThreads),
      FServer(Context, FDecision, FWalkProgress) {
  FShared.Listings = std::make_unique<TWalkListings>();
}

TRunWalk::~TRunWalk() = default;

void TRunWalk::BeginWalkState() {
  if (FWalkStateRun.isValid() && FWalkStateRun == State.StartTime)
    return;
  FWalkStateRun = State.StartTime;
  FDecision.BeginRun();
  FWalkProgress.BeginRun();
  Completion.ResetStatusRefresh();
  FAhead.EndPrefetchAhead();
  FShared.Prefetch.reset();
  FShared.WalkFolders.Clear();
  FShared.Listings->Reset();
}

bool TRunWalk::WalkReadsFileArchive(const TExtensionList &Entry) const {
  const TTaskSettings &s = Model.Settings;
  return s.UseArchiv || s.ResArchiv || IsZipDestMode(s.DestMode) ||
         !Destination.Walk().CopiesReadSourceArchive() || Entry.Attributes.Archive != amIgnore ||
         LogWants(Log, TLogLevel::Verbose) || State.Simulate || !State.ReplSourceDrv.isEmpty() ||
         FShared.CopyWorkerFactory;
}

bool TRunWalk::DestListingsAllowed() const {
  // Each destination name must stand for the source file of that name only,
  // and nothing but that file's own copy may change it during the walk: no
  // change of names, no packing suffix (a source "a.gz" and a packed "a"
  // would meet), no kept copies beside the files.
  const TTaskSettings &s = Model.Settings;
  // A followed link under the per-drive layout writes where the folder it
  // points to has its own copy. Test workers turn it off, as the copies
  // run ahead.
  return Destination.Traits().WorksAhead && !IsZipDestMode(s.DestMode) && s.FnMode == tcNone &&
         s.ReplMode == cpNot && !s.KeepBak && !s.Compress && !s.ZipCompress && !State.Encryption &&
         !(s.UseJunctions && s.FollowJunctions && s.DestMode == dsmDrives) &&
         !FShared.CopyWorkerFactory;
}

// ---- The destination folder of a walk call ----------------------------------------

bool TRunWalk::TakeDestReadAhead(TWalkCall &W) {
  TFolderListing listing;
  if (!WalkListings().TakeDest(W.DestDir, listing) && !ReadDestListingHere(W, listing))
    return false;
  if (!(listing.Err == 0 || listing.Err == ERROR_FILE_NOT_FOUND ||
        listing.Err == ERROR_PATH_NOT_FOUND))
    return false;
  W.DestFresh = listing.Err != 0;
  W.DestListed = !W.DestFresh;
  W.DestListedFolder = std::move(listing.Folder);
  if (W.DestListed) {
    // In name order, as every listing (ReadFolderListing): DestEntry searches it.
    W.DestDirs = std::move(listing.Dirs);
    W.DestFiles = std::move(listing.Files);
    W.DestFileNames = std::move(listing.FileNames);
    W.DestNext = 0;
    W.PlanNext = 0;
    W.Unchanged.clear();
  }
  return true;
}

bool TRunWalk::ReadDestListingHere(const TWalkCall &W, TFolderListing &Listing) {
  // The folder no helper read ahead (the walk's first): read here as a helper
  // reads, with a look at each entry, in the folder as the store holds it
  // open. The look-ups of its old copies then need no call of their own,
  // and the staging names are seen in it.
  // The walk's first folder may have been read as the run started: it
  // serves when it is this very folder, unchanged since, and no step before
  // the walk may have changed it. It is let go of here in any case. The
  // read ends before the walk opens the folder, so a folder put in its
  // place after the read is the one opened here, told by its identity.
  if (State.EarlyDest)
    State.EarlyDest->Wait();
  TOpenFolderRef held;
  const bool open =
      DestListingsAllowed() && Destination.OpenDestFolder(W.DestDir, held) == 0 && held;
  const bool earlyServes =
      open && !State.ClearDest && !(State.SyncRun && Model.Settings.SyncBefore);
  if (State.EarlyDest && State.EarlyDest->Take(earlyServes ? held->Fd.Get() : -1, Listing))
    return true;
  if (!open)
    return false; // missing or elsewhere: the store's own listing tells
  Listing = ReadFolderListingIn(TFolderRef(held, &held->Fd), QStringLiteral("."), false, false,
                                true, false, true, true, false);
  return true;
}

bool TRunWalk::PrepareDestFolder(TWalkCall &W, bool Create) {
  const TStoreTraits dest = Destination.Traits();
  const QString &path = W.DestFolder;
  // Only the copies of single files look for old copies (modes 0 to 3).
  const bool singleFiles = !IsZipDestMode(Model.Settings.DestMode);
  bool missing = false;
  if (!dest.WorksAhead || (singleFiles && !TakeDestReadAhead(W))) {
    // Copies of this run may have changed the listing a store keeps.
    if (!dest.WorksAhead)
      Destination.Store().DropListing(path);
    TStoreListing listing;
    const TStoreResult r = Destination.Store().List(path, listing);
    if (r.Ok()) {
      W.DestFresh = listing.Entries.isEmpty() && listing.Refused.isEmpty();
      Destination.LogRefusedNames();
    } else if (r.Code == ERROR_FILE_NOT_FOUND || r.Code == ERROR_PATH_NOT_FOUND) {
      missing = true;
      W.DestFresh = true;
    } else if (Destination.Walk().ListingFailureIsLoss()) {
      return false;
    }
    // A local folder that cannot be read holds what it holds: each copy
    // finds out.
  } else if (!singleFiles) {
    missing = !XlDirectoryExists(W.DestDir, true);
  } else {
    missing = W.DestFresh && !W.DestListed;
  }
  // A folder listed ahead is looked at again only when its listing shows a staging name
  // (which starts with a dot: other names are passed over without the whole test).
  const auto staging = [](const TFindData &e) {
    return e.Name.startsWith(u'.') && TRunFileOps::IsStagingName(e.Name);
  };
  const auto stagingFile = [&W, &staging] {
    if (W.DestFileNames.empty())
      return std::any_of(W.DestFiles.begin(), W.DestFiles.end(), staging);
    for (size_t i = 0; i < W.DestFiles.size(); ++i)
      if (*W.DestFileNames.NameAt(i) == '.' && TRunFileOps::IsStagingName(W.DestFileNames.Text(i)))
        return true;
    return false;
  };
  if (!W.DestFresh && singleFiles && Destination.Walk().HoldsStaleStaging() &&
      (!W.DestListed || stagingFile() ||
       std::any_of(W.DestDirs.begin(), W.DestDirs.end(), staging)))
    FileOps.RemoveStaleStaging(W.DestDir);
  if (missing && Create && !State.Simulate) {
    // On local paths made as the file operations make the folders of sources.
    const TDestWalk::TFolderReady made =
        Destination.Walk().MakeWalkFolder(path, W.DestShown, QStringLiteral("      "), [this, &W] {
          return FileOps.CreateDestDir(W.DestDir, true, W.SrcDir);
        });
    if (made == TDestWalk::TFolderReady::Lost)
      return false;
    if (made != TDestWalk::TFolderReady::There) {
      Results.AddErrors();
      W.SkipFiles = true;
      return false;
    }
    missing = false;
  }
  if (!missing)
    Destination.Walk().LogFolderEntered(QStringLiteral("      "), W.DestShown);
  return true;
}

// ---- Link files ----------------------------------------------------------------------

bool TRunWalk::WriteLinkFile(const QString &DestDir, const QString &Target, TReparseType Type) {
  if (State.Simulate)
    return true;
  QString parent, file;
  Destination.Places().SplitFolder(DestDir, parent, file);
  file = ReplaceExt(file, QString::fromLatin1(LinkInfoExtension));
  const QString shown = Destination.Places().JoinFolder(parent, file);
  const QByteArray text = QByteArray("\xEF\xBB\xBF") + "# Junction\r\n" + Target.toUtf8() + "\r\n" +
                          QByteArray::number(int(Type)) + "\r\n";
  TStoreResult r;
  if (Destination.Walk().ReadyFolderFor(
          parent, file,
          [this](const QString &folder) { return FileOps.CreateDestDir(folder, true); },
          r) == TDestWalk::TFolderReady::Told)
    return false;
  if (r.Ok())
    r = Destination.Store().WriteAll(JoinStorePath(Destination.StorePath(parent), file), text);
  if (r.Ok())
    return true;
  Log.WriteErrorToLog(QStringLiteral("B"), SafeFormat(_("Error writing to file \"%s\""), {shown}),
                      StoreFailureDetail(r), QString());
  Results.AddErrors();
  return false;
}

// ---- The walk --------------------------------------------------------------------

void TRunWalk::CopyDirectoryTree(TExtensionList &Entry, const QString &SrcBase,
                                 const QString &DestBase, const QString &ShownBase,
                                 const QString &SubDir, const QString &RealParent,
                                 const TFileTimestamps &DirTimestamps, quint32 DirAttr,
                                 bool InclInherited, bool Prompt) {
  // What the caller knew of this folder is for this call only.
  const TFileId knownId = std::exchange(FChildId, TFileId{});
  const mode_t knownMode = std::exchange(FChildMode, 0);
  const TChildPaths made = std::exchange(FChildPaths, TChildPaths{});
  TScope scope(*this, Entry);
  TWalkCall w = NewWalkCall(Entry, SrcBase, DestBase, ShownBase, SubDir, Prompt, made);
  w.DirTimes = DirTimestamps;
  w.DirAttr = DirAttr;
  w.DirMode = knownMode;
  SelectWalkFolder(w, InclInherited);
  if (!TakeFolderLink(w, RealParent))
    return;
  // A link into any folder of the current path, however it is spelled, is a loop.
  if (!FWalkChain.Enter(w.SrcDir, w.IsLink ? TFileId{} : knownId)) {
    Log.WriteToLog(TLogLevel::Verbose,
                   QStringLiteral("      ") +
                       SafeFormat(_("Symbolic link: \"%s\" => \"%s\""),
                                  {JoinDir(w.SrcDir, QString()), w.LinkTarget}) +
                       QStringLiteral(" - ") + _("recursive (skipped)"));
    return;
  }
  const TWalkChainLeave leaveChain(FWalkChain);
  if (IsExcludedDestFolder(w))
    return;
  RebaseFollowedLink(w);
  // The top source folder is read by a helper while the walk reads its
  // destination folder (AnnounceWalkFolder), unless the scan's listings hold
  // it; only where the walk goes on into its sub-folders, as the helpers do.
  TSharedListings *const scanned = FAhead.ScannedListings();
  const bool topAhead = w.IsTop && w.Selected && !w.IsLink && w.Entry.SubDirMode == sdmNormal &&
                        DestListingsAllowed() &&
                        !(scanned && scanned->Contains(w.SrcDir, WalkValues.WalkFileArchive, true));
  if (topAhead)
    WalkListings().RequestTop(w.SrcDir, WalkValues.WalkFileArchive);
  const auto forgetTop = qScopeGuard([&] {
    if (topAhead)
      WalkListings().ForgetSource(w.SrcDir);
  });
  if (!AnnounceWalkFolder(w))
    return;
  FAhead.NoteWalkFolder(w);
  std::vector<TFindData> files;
  // The call's listings, once it is done with them (after the folder is
  // left), are freed by the read-ahead's helpers where they can.
  struct TListingsRelease {
    TRunWalk &Walk;
    TWalkCall &Call;
    std::vector<TFindData> &Files;
    ~TListingsRelease() { Walk.ReleaseListings(Call, Files); }
  } listingsRelease{*this, w, files};
  // The folder is left on the trail whichever way the call ends.
  struct TSourceLeave {
    TRunWalk &Walk;
    TWalkCall &Call;
    ~TSourceLeave() { (void)Walk.LeaveSourceFolder(Call); }
  } sourceLeave{*this, w};
  const bool listed = WalkSubFolders(w, files);
  // Whether the files of this folder are taken: not those directly in a
  // source folder when only its listed sub-folders are backed up.
  const bool takeFiles = w.Selected && listed &&
                         !(Entry.IncludeDirs && w.IsTop && Model.Settings.DestMode < dsmZipDir);
  if (!takeFiles || Progress.Stopped()) {
    if (w.IsTop)
      Log.WriteToLog(TLogLevel::Verbose,
                     QStringLiteral("      ") + _("Files in root directory are excluded"));
  } else if (!TakeFolderFiles(w, files)) {
    return;
  }
}

void TRunWalk::ReleaseListings(TWalkCall &W, std::vector<TFindData> &Files) {
  if (Files.empty() && W.DestFiles.empty() && W.DestDirs.empty())
    return;
  std::array<TFolderListing, 2> spent;
  spent[0].Files = std::move(Files);
  spent[0].FileNames = std::move(W.SrcFileNames);
  spent[1].Dirs = std::move(W.DestDirs);
  spent[1].Files = std::move(W.DestFiles);
  spent[1].FileNames = std::move(W.DestFileNames);
  // Called as the call ends, also while it unwinds: where the hand-over
  // cannot take them (no memory for its list), they are freed here.
  try {
    WalkListings().Release(std::span(spent).first(1), std::span(spent).last(1));
  } catch (...) {
  }
}

TWalkCall TRunWalk::NewWalkCall(TExtensionList &Entry, const QString &SrcBase,
                                const QString &DestBase, const QString &ShownBase,
                                const QString &SubDir, bool Prompt, const TChildPaths &Made) {
  const TTaskSettings &s = Model.Settings;
  TWalkCall w(Entry);
  w.SrcBase = SrcBase;
  w.DestBase = DestBase;
  w.ShownBase = ShownBase;
  w.SubDir = SubDir;
  if (Made.Name && IsPlainName(*Made.Name))
    w.Name = *Made.Name;
  // A sub-folder's paths as its parent made them for the read-ahead (the
  // same joins of the same texts) are taken as they are.
  w.SrcDir = Made.Source ? *Made.Source : AddPathDelimiter(JoinDir(SrcBase, SubDir));
  // Folders below the destination get the task's case change of names, as
  // the files do (CreateDestDir makes the folder under this very name).
  const QString sub = ApplyTextChange(SubDir, s.FnMode);
  w.DestDir = Made.Dest && s.FnMode == tcNone ? *Made.Dest : JoinDir(DestBase, sub);
  w.DestShown = ShownBase.isEmpty() ? w.DestDir : Destination.Places().JoinFolder(ShownBase, sub);
  // Its store path from its parent's, where the folder is shown as its
  // parent's shown path and its name.
  const TWalkCall *const parent = Made.Parent;
  w.DestFolder =
      parent && !w.Name.isEmpty() && IsJoinedPath(w.DestShown, parent->DestShown, w.Name, false)
          ? Destination.StorePathBelow(w.DestShown, parent->DestFolder, w.Name)
          : Destination.StorePath(w.DestShown);
  w.IsTop = SubDir.isEmpty();
  w.Prompt = Prompt;
  w.StartCopied = Results.Counters().CopiedCount;
  return w;
}

void TRunWalk::SelectWalkFolder(TWalkCall &W, bool InclInherited) {
  // Which folders are taken: an exclusion list leaves out the whole tree of
  // a listed folder; a list of folders to back up takes them with everything
  // below them, and the walk passes through the others to find them.
  const bool inList = W.Entry.SubDirList.IndexOf(W.SrcDir) >= 0;
  W.ChildInherited = InclInherited;
  if (!W.Entry.IncludeDirs) {
    W.Selected = !inList;
  } else {
    W.Selected = W.IsTop || InclInherited || inList;
    W.ChildInherited = InclInherited || inList;
  }
}

bool TRunWalk::TakeFolderLink(TWalkCall &W, const QString &RealParent) {
  const TTaskSettings &s = Model.Settings;
  // The real folder's path is the source path where that joins the real
  // parent's and the folder's name (its sub-path's last), as most often.
  W.RealDir = RealParent.isEmpty() ||
                      (!W.Name.isEmpty() && IsJoinedPath(W.SrcDir, RealParent, W.Name, true))
                  ? W.SrcDir
                  : AddPathDelimiter(JoinPath(RealParent, ExtractLastDir(W.SubDir)));
  if (W.IsTop || !GetReparseInfo(W.SrcDir, int(W.DirAttr), W.LinkTarget, W.LinkType))
    return true;
  W.IsLink = true;
  if (!W.Selected)
    return true;
  const QString shown = JoinDir(W.SrcDir, QString());
  const QString m = SafeFormat(W.LinkType == rtJunction ? _("Directory junction: \"%s\" => \"%s\"")
                                                        : _("Symbolic link: \"%s\" => \"%s\""),
                               {shown, W.LinkTarget});
  if (s.UseJunctions) {
    if (IsSubPath(RealParent, W.LinkTarget) || IsSubPath(W.LinkTarget, RealParent)) {
      Log.WriteToLog(TLogLevel::Verbose, QStringLiteral("      ") + m + QStringLiteral(" - ") +
                                             _("recursive (skipped)"));
      return false;
    }
    Log.WriteToLog(TLogLevel::Long, QStringLiteral("      ") + m);
    W.RealDir = AddPathDelimiter(W.LinkTarget);
    W.Followed = true;
    return true;
  }
  QString written;
  if (!s.IgnoreJunctions && ReadLinkText(shown, written) == 0 && !written.isEmpty() &&
      !IsZipDestMode(s.DestMode)) {
    WriteLinkFile(W.DestShown, written, W.LinkType);
    Log.WriteToLog(TLogLevel::Verbose,
                   QStringLiteral("      ") + m + QStringLiteral(" - ") + _("write info"));
  } else {
    Log.WriteToLog(TLogLevel::Verbose,
                   QStringLiteral("      ") + m + QStringLiteral(" - ") + _("ignored"));
  }
  return false;
}

bool TRunWalk::IsExcludedDestFolder(const TWalkCall &W) {
  // The destination lies inside the source: the backup never copies itself.
  if (State.ExcludedDirs.empty() || W.IsTop)
    return false;
  const auto [dev, ino] = FWalkChain.Current();
  if (!IsExcludedId(TFileId{dev, ino}))
    return false;
  if (!WalkValues.ExcludedLogged)
    Mail.LogAndAdd(TLogLevel::Short,
                   QStringLiteral("  ->  ") +
                       SafeFormat(_("The destination inside the source folder is left out: "
                                    "\"%s\""),
                                  {JoinDir(W.SrcDir, QString())}));
  WalkValues.ExcludedLogged = true;
  return true;
}

void TRunWalk::RebaseFollowedLink(TWalkCall &W) {
  // A followed link with its own place under the per-drive layout.
  const TTaskSettings &s = Model.Settings;
  if (!(W.Selected && W.Followed && s.FollowJunctions && s.DestMode == dsmDrives &&
        Destination.Walk().PlacesFollowedLinksByDrive() &&
        !W.LinkTarget.startsWith(QStringLiteral("//"))))
    return;
  if (!s.IgnoreJunctions) {
    QString written;
    if (ReadLinkText(JoinDir(W.SrcDir, QString()), written) == 0)
      WriteLinkFile(W.DestDir, written, W.LinkType);
  }
  W.DestBase = JoinDir(State.BaseDir, GetDriveDirName(s.DriveId, ExtractFileDrive(W.LinkTarget)) +
                                          RemoveDrive(W.LinkTarget));
  W.SrcBase = W.LinkTarget;
  W.SubDir.clear();
  W.Name.clear();
  W.SrcDir = AddPathDelimiter(W.LinkTarget);
  W.DestDir = W.DestBase;
  W.ShownBase.clear();
  W.DestShown = W.DestDir;
  W.DestFolder = Destination.StorePath(W.DestDir);
  W.DirAttr = quint32(XlFileGetAttr(W.LinkTarget, true));
  W.DirTimes = XlGetDirTimestamps(W.LinkTarget, true);
}

std::optional<bool> TRunWalk::DestFolderListedAsLink(const TWalkCall &W) const {
  // The folder's entry in its parent's listing read ahead, when that has
  // one: no look-up by the whole path then.
  if (FShared.ParentCall && FShared.ParentCall->DestListed) {
    const qsizetype slash = W.DestDir.lastIndexOf(u'/');
    if (slash > 0 && QStringView(W.DestDir).left(slash) == FShared.ParentCall->DestDir)
      if (const TFindData *entry =
              FShared.ParentCall->DestEntry(QStringView(W.DestDir).mid(slash + 1)))
        return entry->Kind == fkSymLink;
  }
  return std::nullopt;
}

bool TRunWalk::AnnounceWalkFolder(TWalkCall &W) {
  const TTaskSettings &s = Model.Settings;
  // A link in place of a destination folder is never followed.
  const TStoreTraits dest = Destination.Traits();
  if (W.Selected && !W.IsTop && !IsZipDestMode(s.DestMode) &&
      Destination.Walk().LinkStandsForFolder(W.DestDir, DestFolderListedAsLink(W))) {
    Log.WriteErrorToLog(
        QStringLiteral("B"),
        SafeFormat(_("Link at the destination is not followed: \"%s\""), {W.DestDir}));
    Results.AddErrors();
    return false;
  }
  // A folder whose name the destination cannot hold is not walked: an
  // error, and the walk goes on beside it.
  if ((W.Selected || W.Entry.IncludeDirs) && !W.IsTop && !IsZipDestMode(s.DestMode))
    if (const QString refused = Destination.Walk().RefusedNameText(
            W.Name.isEmpty() ? ExtractLastDir(W.SubDir) : W.Name, W.SubDir);
        !refused.isEmpty()) {
      Log.WriteErrorToLog(QStringLiteral("B"), refused);
      Results.AddErrors();
      return false;
    }
  if (!W.Selected) {
    if (LogWants(Log, TLogLevel::Verbose))
      Log.WriteToLog(TLogLevel::Verbose,
                     QStringLiteral("      ") +
                         SafeFormat(W.Entry.IncludeDirs ? _("Not selected: \"%s\"")
                                                        : _("Excluded directory: \"%s\""),
                                    {W.SrcDir}) +
                         AttrText(W.DirAttr));
    return true;
  }
  if (LogWants(Log, TLogLevel::Verbose))
    Log.WriteToLog(TLogLevel::Verbose, QStringLiteral("      ") +
                                           SafeFormat(_("Current directory: \"%s\""), {W.SrcDir}) +
                                           AttrText(W.DirAttr));
  // A folder of a medium that works ahead of the walk is prepared before
  // its sub-folders; one that does not (a server) for its files, after them.
  const bool runZip = s.DestMode == dsmOneZip || s.DestMode == dsmZipRoot;
  if (runZip) {
    if (!(W.IsTop && s.DelDir) && Zip.Archive() && !State.Simulate) {
      try {
        Zip.Archive()->AddDir(W.SrcDir);
      } catch (const EZipError &e) {
        // The folder and all it holds stay out of the archive: an error of
        // the run, never a run reported as done.
        W.Selected = false;
        Log.WriteErrorToLog(QStringLiteral("B"), _("Error writing to zip archive"), e.SysErrorMsg(),
                            QString());
        Results.AddErrors();
      }
    }
  } else if (dest.WorksAhead && !PrepareDestFolder(W, !s.DelDir)) {
    W.Selected = false;
  }
  return true;
}

std::vector<QString> TRunWalk::RequestDestsBelow(TWalkCall &W, const std::vector<TFindData> &Dirs,
                                                 const std::vector<QString> &DestPaths) {
  std::vector<QString> below;
  for (size_t i = 0; i < Dirs.size(); ++i)
    if (Dirs[i].Kind != fkSymLink)
      below.push_back(DestPaths[i]);
  // Read in the destination folder as the store holds it open (its trail),
  // not by their paths from the top; it is kept for its end (W.DestEntered).
  TWalkListings &listings = WalkListings();
  if (!below.empty() && FDest.OpenWalkFolder(W, W.DestEntered) == 0 && W.DestEntered)
    listings.RequestDests(below, TFolderRef(W.DestEntered, &W.DestEntered->Fd));
  else
    listings.RequestDests(below);
  return below;
}

bool TRunWalk::SubFolderNameTaken(TWalkCall &W, const QString &Name, const QString &SrcDir,
                                  const TFileId &Id) {
  // A sub-folder's copy gets the task's case change (NewWalkCall), and on a
  // server the server's: a folder of its own at the destination, or of its
  // own archives, whose name another entry of this folder may have taken.
  const TTaskSettings &s = Model.Settings;
  if (!FDecision.NamesMayMeet() || (IsZipDestMode(s.DestMode) && s.DestMode < dsmZipDir) ||
      SubFolderLeftOut(W, SrcDir, Id))
    return false;
  const QString dest = FDecision.NameHeld(ApplyTextChange(Name, s.FnMode));
  if (const QString holder = W.TakeDestName(Name, dest); holder != Name) {
    FDecision.RefuseNameClash(W, Name, holder, dest);
    return true;
  }
  return false;
}

bool TRunWalk::SubFolderLeftOut(const TWalkCall &W, const QString &SrcDir,
                                const TFileId &Id) const {
  // As the sub-folder's call will select it (SelectWalkFolder): one left out
  // by an exclusion list is walked no further; one a list of folders to
  // back up does not take is passed through only to the listed ones below.
  const TSubDirList &list = W.Entry.SubDirList;
  if (!W.Entry.IncludeDirs) {
    if (list.IndexOf(SrcDir) >= 0)
      return true;
  } else if (!W.ChildInherited) {
    bool leads = false;
    for (int i = 0; i < list.Count() && !leads; ++i)
      leads = list.At(i).Path.startsWith(SrcDir);
    if (!leads)
      return true;
  }
  // (IsExcludedDestFolder, by the identity the listing gave.)
  return Id.Dev != 0 && IsExcludedId(Id);
}

bool TRunWalk::IsExcludedId(const TFileId &Id) const {
  return std::find(State.ExcludedDirs.begin(), State.ExcludedDirs.end(), Id) !=
         State.ExcludedDirs.end();
}

bool TRunWalk::WalkSubFolders(TWalkCall &W, std::vector<TFindData> &Files) {
  // One listing: the sub-folders are walked first, then the files are taken.
  if (!((W.Entry.IncludeDirs && !W.IsLink) || W.Selected) || Progress.Stopped())
    return false;
  // The folder is opened in the open folder above it; a followed link
  // placed by its target's own path (the per-drive layout) by that path.
  const bool byPath = W.IsTop || (W.IsLink && W.SubDir.isEmpty());
  TFolderRef parent;
  if (!byPath) {
    if (FSourceTrails.empty() || !FSourceTrails.back().Started())
      return false; // the folder above was moved away: said when it was found
    parent = FSourceTrails.back().Folder();
  }
  // Folders keep their archive states (their copies get them).
  TSharedListings *scanned = FAhead.ScannedListings();
  TWalkListings &listings = WalkListings();
  TFolderListing listing =
      listings.Source(W.SrcDir, WalkValues.WalkFileArchive, scanned, parent, W.IsLink);
  int err = listing.Err;
  // A folder that cannot be entered is walked no further: nothing below it
  // would be opened where it lies.
  if (err == 0 || err == ERROR_FILE_NOT_FOUND)
    if (const int entered = EnterSourceFolder(W, std::move(listing.Folder), parent); entered != 0)
      err = entered;
  if (err != 0 && err != ERROR_FILE_NOT_FOUND) {
    listing = TFolderListing();
    listing.Err = err;
  }
  // A source of chosen files, or one that takes no sub-folders, takes the
  // files of its own folder alone.
  if (W.Entry.SubDirMode != sdmNormal) {
    listing.Dirs.clear();
    listing.DirIds.clear();
  }
  const std::vector<TFindData> dirs = std::move(listing.Dirs);
  const std::vector<TFileId> dirIds = std::move(listing.DirIds);
  Files = std::move(listing.Files);
  W.SrcFileNames = std::move(listing.FileNames);
  // The sub-folders are read ahead while the walk goes through them (a
  // link's folder is read by its own call), unless the scan's listings
  // hold them; their destination folders too, when the look-ups of old
  // copies can use them.
  const bool dests = W.Selected && DestListingsAllowed();
  const TSubFolderPaths paths = SubFolderPaths(W, dirs, dests);
  std::vector<QString> below;
  for (size_t i = 0; i < dirs.size(); ++i)
    if (dirs[i].Kind != fkSymLink &&
        (!scanned || !scanned->Contains(paths.Source[i], WalkValues.WalkFileArchive, true)))
      below.push_back(paths.Source[i]);
  listings.RequestSources(below, SourceFolder(W));
  const std::vector<QString> destBelow =
      dests ? RequestDestsBelow(W, dirs, paths.Dest) : std::vector<QString>();
  // The folder as its listing opened it is kept past this point only by a
  // folder without sub-folders: a deep walk holds no more open for it.
  if (!dirs.empty())
    W.DestListedFolder.reset();
  const bool listed = err == 0 || err == ERROR_FILE_NOT_FOUND; // (not found: an empty folder)
  if (!listed && (!W.Entry.IncludeDirs || W.Selected)) {
    Log.WriteErrorToLog(QStringLiteral("B"), FolderErrorText(err, W.SrcDir), err);
    Results.AddErrors();
  }
  // The sub-folders' calls find their destination folder's entries in W's.
  struct TParentScope {
    const TWalkCall *&Parent;
    const TWalkCall *Kept;
    ~TParentScope() { Parent = Kept; }
  } parentScope{FShared.ParentCall, FShared.ParentCall};
  FShared.ParentCall = &W;
  for (size_t i = 0; i < dirs.size(); ++i) {
    const TFindData &d = dirs[i];
    if (Progress.Stopped())
      break;
    if (SubFolderNameTaken(W, d.Name, paths.Source[i],
                           dirIds.size() == dirs.size() ? dirIds[i] : TFileId{})) {
      listings.ForgetSource(paths.Source[i]);
      if (!destBelow.empty())
        listings.ForgetDest(paths.Dest[i]);
      continue;
    }
    // The sub-folder's identity from the listing saves its look-up by path.
    FChildId = dirIds.size() == dirs.size() ? dirIds[i] : TFileId{};
    FChildMode = d.Kind == fkDirectory ? mode_t(d.Mode) : 0;
    TFileTimestamps ts{true, d.CreationTime, d.LastAccessTime, d.LastWriteTime};
    FChildPaths = {&W, &d.Name, &paths.Source[i],
                   paths.Dest.size() == dirs.size() ? &paths.Dest[i] : nullptr};
    CopyDirectoryTree(W.Entry, W.SrcBase, W.DestBase, W.ShownBase, paths.Sub[i], W.RealDir, ts,
                      d.Attr, W.ChildInherited, W.Prompt);
    listings.ForgetSource(paths.Source[i]);
    if (!destBelow.empty())
      listings.ForgetDest(paths.Dest[i]);
  }
  if (Progress.Stopped()) { // the folders not reached
    for (const QString &dir : below)
      listings.ForgetSource(dir);
    for (const QString &dir : destBelow)
      listings.ForgetDest(dir);
  }
  return listed;
}

int TRunWalk::EnterSourceFolder(TWalkCall &W, TFolderRef Folder, const TFolderRef &Parent) {
  if (!Folder) {
    // A listing made elsewhere (the scan's): the folder opened now, as the
    // listing would have opened it.
    const QByteArray name = Parent ? LastFolderName(W.SrcDir) : NativePath(W.SrcDir);
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (Parent && !W.IsLink ? O_NOFOLLOW : 0);
    const int fd = ::openat(Parent ? Parent->Get() : AT_FDCWD, name.constData(), flags);
    if (fd < 0)
      return errno == ENOENT ? ERROR_PATH_NOT_FOUND : RecordErrno();
    Folder = std::make_shared<TFileHandle>(fd);
  }
  bool entered;
  if (OwnSourceTrail(W)) {
    FSourceTrails.emplace_back();
    entered = FSourceTrails.back().Start(std::move(Folder));
    if (!entered) {
      const int err = RecordErrno();
      FSourceTrails.pop_back();
      return err;
    }
  } else {
    entered = FSourceTrails.back().Push(std::move(Folder), LastFolderName(W.SrcDir));
    if (!entered)
      return RecordErrno();
  }
  W.SourceEntered = true;
  return 0;
}

bool TRunWalk::LeaveSourceFolder(TWalkCall &W) {
  if (!std::exchange(W.SourceEntered, false))
    return true;
  if (OwnSourceTrail(W)) {
    FSourceTrails.pop_back();
    return true;
  }
  TFolderTrail &trail = FSourceTrails.back();
  if (!trail.Started() || trail.Up())
    return true; // a trail lost below was said there
  // The folder above was moved away meanwhile: what it still holds (its
  // later sub-folders and its files) is not reached from elsewhere.
  const QString above = FShared.ParentCall ? FShared.ParentCall->SrcDir : W.SrcDir;
  Log.WriteErrorToLog(
      QStringLiteral("B"),
      FolderErrorText(ERROR_PATH_NOT_FOUND, above, _("the folder is no longer where it was")));
  Results.AddErrors();
  return false;
}

bool TRunWalk::OwnSourceTrail(const TWalkCall &W) {
  return W.IsTop || W.IsLink;
}

QString TRunWalk::SourcePlace(const TWalkCall &W) {
  return W.SourceFolder ? QStringLiteral("/proc/self/fd/%1/").arg(W.SourceFolder->Get()) : W.SrcDir;
}

TFolderRef TRunWalk::SourceFolder(const TWalkCall &W) const {
  if (!W.SourceEntered || FSourceTrails.empty() || !FSourceTrails.back().Started())
    return nullptr;
  return FSourceTrails.back().Folder();
}

bool TRunWalk::TakeFolderFiles(TWalkCall &W, std::vector<TFindData> &Files) {
  const TTaskSettings &s = Model.Settings;
  if (W.SourceEntered && !SourceFolder(W))
    return true; // moved away during the walk of its sub-folders: said then
  if (!Destination.Traits().WorksAhead && !IsZipDestMode(s.DestMode)) {
    // The folder for the files (a server's): listed once for all of them;
    // an empty source folder gets its folder as a local one would.
    if (!Files.empty() || !s.DelDir)
      (void)PrepareDestFolder(W, !s.DelDir);
    if (Progress.Stopped())
      return false;
  }
  WalkFiles(W, Files);
  if ((W.Props.Valid && !FDecision.CompletePendingCopy(W)) || Progress.Stopped()) {
    Zip.AbandonWalkedFolder(W.OwnZip);
    return false;
  }
  // Zip archives: an empty folder entry goes again; a folder's own archive
  // is finished.
  if ((s.DestMode == dsmOneZip || s.DestMode == dsmZipRoot) && s.DelDir && W.ZipAdded == 0 &&
      Zip.Archive() && !State.Simulate) {
    const QString removed = Zip.Archive()->RemLastDir();
    if (!removed.isEmpty())
      Log.WriteToLog(TLogLevel::Verbose,
                     QStringLiteral("      ") +
                         SafeFormat(_("Empty directory was deleted: \"%s\""), {removed}));
  }
  Zip.FinishWalkedFolder(WalkedFolderOf(W, Destination.Places().BuildsApart()), W.OwnZip,
                         W.ZipAdded);
  ResetFolderArchiveBit(W, W.DirAttr);
  TidyDestFolder(W, W.DirTimes, W.DirAttr);
  DeleteEmptySourceFolder(W, W.DirAttr);
  return true;
}

const TFindData *TRunWalk::FollowedFile(const TWalkCall &W, const TFindData &Entry,
                                        TFindData &Followed) {
  // Devices, FIFOs and sockets are never opened; a link to a file is taken
  // as the file it points to, a link that leads nowhere is left.
  Followed = Entry;
  if (Followed.Kind == fkSymLink && FollowFileLink(SourcePlace(W) + Followed.Name, Followed))
    return &Followed;
  if (LogWants(Log, TLogLevel::Verbose))
    Log.WriteToLog(TLogLevel::Verbose,
                   QStringLiteral("      ") + SafeFormat(_("Skipped - not a regular file: \"%s\""),
                                                         {JoinPath(W.SubDir, Followed.Name)}));
  return nullptr;
}

void TRunWalk::WalkFiles(TWalkCall &W, std::vector<TFindData> &Files) {
  const TTaskSettings &s = Model.Settings;
  if (s.DestMode >= dsmZipDir &&
      !Zip.OpenWalkedFolder(WalkedFolderOf(W, Destination.Places().BuildsApart()), W.OwnZip,
                            W.ZipAdded))
    return;
  if (Progress.Stopped())
    return;
  Progress.UpdatePrompt(ssDir, FScanningText, JoinDir(W.SrcBase, W.SubDir), 0);
  if (LogWants(Log, TLogLevel::Verbose))
    Log.WriteToLog(TLogLevel::Verbose, QStringLiteral("      ") +
                                           SafeFormat(_("Scan for files in \"%s\""), {W.SrcDir}));
  const bool archiveRule =
      s.UseArchiv && (s.ArchFile || State.ClearDest || IsZipDestMode(s.DestMode));
  const TSelectionContext context = Run.SelectionContext();
  const bool everyFile = FShared.WalkTypes && FShared.WalkTypes->SelectsEveryType() &&
                         SelectsEveryFile(W.Entry, context);
  // Local times cost a time-zone look-up each: only made when the time
  // period or the verbose log needs them.
  const bool localTimes = SelectsByDate(W.Entry, context) || LogWants(Log, TLogLevel::Verbose);
  // Copies into a folder that held nothing may run ahead of the walk, and
  // so may those of new and changed files into a folder whose listing shows
  // its old copies; what the walk has not taken when it leaves the folder
  // is dropped (where they run on into the next folders, by the walk's next
  // take).
  const bool prefetch = (W.DestFresh || W.DestListed) && FAhead.PrefetchAllowed();
  if (prefetch)
    FAhead.BeginPrefetchFolder(W, !Files.empty());
  struct TPrefetchEnd {
    TRunWalk &Walk;
    ~TPrefetchEnd() {
      if (Walk.FShared.Prefetch && !Walk.FAhead.PrefetchCarriesOn())
        Walk.FShared.Prefetch->Discard();
      Walk.FShared.WalkFolders.Clear();
    }
  } prefetchEnd{*this};
  struct TAheadEnd {
    TRunWalk &Walk;
    TWalkCall &Call;
    ~TAheadEnd() { Walk.FServer.EndFtpAhead(Call); }
  } ftpAheadEnd{*this, W};
  // Bare source names (W.SrcFileNames): a file's text is made as the walk
  // comes to it where its decision needs it (not for a copy found up to
  // date), and the one before it let go of, unless a reader takes the
  // folder's files all by their texts (the zip archive's planner, a
  // server's uploads ahead).
  if (!W.SrcFileNames.empty() && (!Destination.Traits().WorksAhead || IsZipDestMode(s.DestMode) ||
                                  Destination.Uploads().Offered()))
    W.SrcFileNames.GiveTexts(Files);
  FServer.BeginFtpAhead(W, Files);
  FShared.WalkFolders.Clear();
  // The destination's folders are entered from its base folder as the
  // store holds it open, never through a link planted since it was judged.
  FShared.WalkFolders.Anchor(Destination.LocalBase());
  // The sources are opened in the walk's open folder, never by their path.
  W.SourceFolder = SourceFolder(W);
  if (FShared.Prefetch)
    FShared.Prefetch->Anchor(FShared.WalkFolders.AnchorFolder());
  for (size_t index = 0; index < Files.size(); ++index) {
    // The listed entry itself; a link to a file is decided as what it points to.
    W.SrcFileNames.LetGoBefore(Files, index);
    const TFindData *entry = &Files[index];
    TFindData followed;
    W.FileIndex = index;
    W.Current = &Files[index];
    Supervisor.WaitWhilePaused();
    if (Progress.Stopped())
      return;
    if (prefetch)
      FAhead.PlanPrefetch(W, Files, index);
    else if (IsZipDestMode(s.DestMode) && !W.SkipFiles)
      Zip.PlanAhead(W.Entry, W.SrcBase, W.SubDir, W.SrcDir, Files, index, W.PlannedTo, W.IsTop);
    // A name still bare (a copy planned ahead has its text): told by its
    // bytes where they answer, else given its text.
    const std::string_view bare = W.SrcFileNames.BareName(Files, index);
    if (bare.empty() ? IsLockFileName(entry->Name) : IsLockFileName(bare))
      continue;
    if (!bare.empty() &&
        DecidedByBareName(W, *entry, bare, context, everyFile, archiveRule, localTimes)) {
      if (Progress.Stopped())
        return;
      continue;
    }
    W.SrcFileNames.GiveText(Files, index); // (none where it has its text)
    if (entry->Kind != fkRegular && !(entry = FollowedFile(W, *entry, followed)))
      continue;
    const TFindData &found = *entry;
    Progress.SetStepProgress(0);
    TFileInfo info;
    WalkFileInfo(info, found, localTimes);
    if (!IsWalkedFileTaken(W, found, info, context, everyFile, archiveRule))
      continue;
    if (W.SkipFiles)
      continue;
    if (!FDecision.DecideFile(W, found, info))
      return;
    if (Progress.Stopped())
      return;
  }
}

template <class TName>
bool TRunWalk::SelectsFile(const TWalkCall &W, const TName &Name, const TFileInfo &Info,
                           const TSelectionContext &Context, bool EveryFile) const {
  if (Model.Settings.DestMode >= dsmZipDir && W.Entry.IncludeDirs && W.IsTop)
    return false;
  return EveryFile ||
         (FShared.WalkTypes->Selected(Name) && kelbrin::IsFileSelected(Info, W.Entry, Context));
}

bool TRunWalk::DecidedByBareName(TWalkCall &W, const TFindData &Found, std::string_view Bare,
                                 const TSelectionContext &Context, bool EveryFile, bool ArchiveRule,
                                 bool LocalTimes) {
  // Taken as IsWalkedFileTaken takes it, where its rules read no text: a
  // file it would leave out is left to it (the line it logs).
  if (Found.Kind != fkRegular || W.SkipFiles || !State.ReplSourceDrv.isEmpty() ||
      (!EveryFile && !W.Entry.FFilter.PassesEverything()))
    return false;
  Progress.SetStepProgress(0);
  TFileInfo info;
  WalkFileInfo(info, Found, LocalTimes);
  if (!SelectsFile(W, Bare, info, Context, EveryFile))
    return false;
  if (ArchiveRule && (info.Attr & faArchive) == 0)
    return false;
  return FDecision.DecideUpToDateBare(W, Found, Bare, info);
}

bool TRunWalk::IsWalkedFileTaken(TWalkCall &W, const TFindData &Found, const TFileInfo &Info,
                                 const TSelectionContext &Context, bool EveryFile,
                                 bool ArchiveRule) {
  bool selected = SelectsFile(W, Found.Name, Info, Context, EveryFile);
  if (selected && !State.ReplSourceDrv.isEmpty())
    selected = XlFileExists(ReplaceDriveMapping(W.SrcDir + Found.Name, State.ReplSourceDrv), true);
  if (selected && ArchiveRule && (Info.Attr & faArchive) == 0) {
    Results.AddFile(Info.Size);
    FWalkProgress.ShowElapsedTime();
    if (LogWants(Log, TLogLevel::Verbose))
      Log.WriteToLog(TLogLevel::Verbose,
                     QStringLiteral("      ") +
                         SafeFormat(_("Skipped - archive mark not set at source: \"%s\""),
                                    {JoinPath(W.SubDir, Found.Name)}));
    return false;
  }
  if (!selected) {
    FWalkProgress.ShowElapsedTime();
    if (LogWants(Log, TLogLevel::Verbose))
      Log.WriteToLog(TLogLevel::Verbose,
                     QStringLiteral("      ") +
                         SafeFormat(_("Not selected: \"%s\""), {JoinPath(W.SubDir, Found.Name)}) +
                         QStringLiteral(" (") + SizeToText(Info.Size) + u' ' +
                         FileAttrToStr(Info.Attr) + u')');
    return false;
  }
  return true;
}

void TRunWalk::ResetFolderArchiveBit(TWalkCall &W, quint32 DirAttr) {
  if (!Model.Settings.ResArchiv || W.IsTop || W.FolderArchive || State.Simulate)
    return;
  const QString dir = JoinDir(W.SrcBase, W.SubDir);
  const QString place = SourcePlace(W);
  const int attr = XlFileGetAttr(place, true);
  if (attr == -1 || (attr & faArchive) == 0)
    return;
  if (const int err = XlChangeFileAttr(place, faArchive, true, true); err != 0) {
    if (err == ERROR_NOT_SUPPORTED)
      return; // said once by the file layer; every folder counts as changed
    Log.WriteErrorToLog(
        QStringLiteral("B"),
        SafeFormat(_("Error setting attributes of \"%s\""), {dir}) + AttrText(DirAttr), err);
    Results.AddErrors();
  }
}

void TRunWalk::TidyDestFolder(TWalkCall &W, const TFileTimestamps &DirTimes, quint32 DirAttr) {
  const TTaskSettings &s = Model.Settings;
  if (State.Simulate || (IsZipDestMode(s.DestMode) && s.DestMode <= dsmZipRoot) ||
      !Destination.Walk().TidiesWalkFolders())
    return;
  // The folder as the copies' trail holds it, and its steps through that
  // open folder (Place), never by its path again (a destination without a
  // local base folder, a test's store, goes by the path).
  TOpenFolderRef held;
  TFileMeta meta; // read with the check of its place where that was made
  if (!FDest.DestFolderInPlace(W, held, meta) || W.IsTop)
    return;
  const QString dir = W.DestDir;
  const QString path = held ? held->Place() : dir;
  if ((meta.Kind == fkNone && ReadFileMeta(path, true, meta) != 0) || meta.Kind != fkDirectory)
    return;
  if (s.DelDir && XlIsDirectoryEmpty(path)) {
    if (!s.NoAttributes)
      (void)XlFileSetAttr(path, faArchive, true);
    if (const int err = FileOps.RemoveDestFolder(dir).Code; err != 0) {
      Log.WriteErrorToLog(
          QStringLiteral("B"),
          SafeFormat(_("Error deleting directory: \"%s\""), {dir}) + AttrText(DirAttr), err);
      (void)XlFileSetAttr(path, DirAttr, true);
    } else {
      Log.WriteToLog(TLogLevel::Verbose,
                     QStringLiteral("      ") +
                         SafeFormat(_("Empty directory was deleted: \"%s\""), {dir}));
    }
    return;
  }
  // Looked at again only when its mode was changed. A followed link's
  // target's mode is looked up, not its link's.
  if (held && TRunFileOps::EndDestFolderMode(held->Fd.Get(), W.SrcDir,
                                             W.IsLink ? mode_t(0) : W.DirMode, meta.Mode))
    (void)ReadFileMeta(path, true, meta);
  if (!s.NoAttributes) {
    // The mark of the folder held: through its descriptor where it was
    // opened readable, else where /proc names it.
    TArchiveState mark = asSet;
    if (held && held->Readable)
      mark = ReadArchiveState(held->Fd.Get(), meta);
    else if (!held || !ReadArchiveStateAt(held->Fd.Get(), nullptr, meta, mark))
      mark = ReadArchiveState(path, meta, true);
    const quint32 current = AttributesFromMeta(meta, dir, mark != asClear);
    (void)FileOps.SetDestAttrKnown(dir, DirAttr, int(current), QStringLiteral("B"),
                                   path); // counts its own failure
  }
  if (DirTimes.Valid)
    FDecision.SetFolderTimes(dir, DirTimes, true, &meta, path);
  if (s.CopyPerms && KeepsPermissions(WalkValues.SourceType)) {
    if (const int err = XlCopyFilePermissions(SourcePlace(W), path); err != 0) {
      Log.WriteErrorToLog(TLogLevel::LongWarning, QStringLiteral("B"),
                          FileErrorMessage(MakeFileError(fecPermissions, fesWarning), dir), err);
      Results.AddWarning();
    }
  }
}

void TRunWalk::DeleteEmptySourceFolder(TWalkCall &W, quint32 DirAttr) {
  const TTaskSettings &s = Model.Settings;
  // Modes 4 and 5 delete their sources once the archive is in place, after the walk.
  if (!s.SourceDelete || !(s.DelSourceDelDir & 1) || W.IsTop || State.Simulate ||
      (IsZipDestMode(s.DestMode) && s.DestMode <= dsmZipRoot) || Progress.Stopped() ||
      Results.Status() != bsOK)
    return;
  const QString dir = JoinDir(W.SrcDir, QString());
  if (!XlDirectoryExists(dir, false) || !XlIsDirectoryEmpty(dir))
    return;
  if (const int err = FileOps.RemoveSourceFolder(dir); err != 0)
    Log.WriteErrorToLog(
        QStringLiteral("B"),
        SafeFormat(_("Error deleting directory: \"%s\""), {dir}) + AttrText(DirAttr), err);
  else
    Log.WriteToLog(TLogLevel::Verbose,
                   QStringLiteral("      ") +
                       SafeFormat(_("Empty directory was deleted: \"%s\""), {dir}));
}

} // namespace kelbrin
