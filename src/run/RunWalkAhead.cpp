// The copies run ahead of the walk: the next small files of a fresh
// destination folder planned as the walk is expected to decide them, and
// the walk's side of the copies into the folders it comes to next
// (TCopyPlanAhead, RunPrefetchAhead.h): the highest fresh folder of the
// walk's path, the cursor placed and the files of the next folders planned.

#include "run/RunWalkAhead.h"

#include "copyengine/FormCodec.h"
#include "copyengine/WinCopyThread.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/RunProgress.h"
#include "foundation/StringUtils.h"
#include "foundation/XlFileUtils.h"
#include "run/RunDestination.h"
#include "run/RunListing.h"
#include "run/RunPrefetch.h"
#include "run/RunPrefetchAhead.h"
#include "run/RunState.h"
#include "run/RunSupervisor.h"
#include "run/RunUtils.h"
#include "run/RunWalkDecision.h"
#include "run/RunWalkListings.h"
#include "run/RunWalkShared.h"
#include "run/RunWalkState.h"
#include "run/RunWalkValues.h"
#include "task/ExtensionList.h"
#include "task/TaskModel.h"

#include <optional>
#include <typeinfo>

namespace kelbrin {

namespace {

// Whether the walk may take the listings of the scan before the run: not
// when anything between the two may change the sources (a program run
// before the backup, which may write there; moving the files; resetting
// their archive states while another entry's walk still comes).
bool ScanListingsServeWalk(const TTaskSettings &s) {
  return !(s.BuPreCmd.Wait & epEnabled) && !s.SourceDelete && !s.ResArchiv && !s.ResetArcBit;
}

} // namespace

TRunWalkAhead::TRunWalkAhead(const TWalkContext &Context, TWalkShared &Shared,
                             TRunWalkDecision &Decision, const size_t &Threads)
    : TWalkContext(Context), FShared(Shared), FDecision(Decision), PrefetchThreads(Threads) {}

TRunWalkAhead::~TRunWalkAhead() = default;

TSharedListings *TRunWalkAhead::ScannedListings() const {
  return State.ScanListings && ScanListingsServeWalk(Model.Settings) ? State.ScanListings.get()
                                                                     : nullptr;
}

bool TRunWalkAhead::PrefetchAllowed() const {
  const TTaskSettings &s = Model.Settings;
  return !State.Simulate && Destination.Traits().WorksAhead && !IsZipDestMode(s.DestMode) &&
         !s.ZipCompress && !State.Encryption && s.MaxRate <= 0 && !FShared.CopyWorkerFactory &&
         State.ReplSourceDrv.isEmpty();
}

void TRunWalkAhead::NoteWalkFolder(const TWalkCall &W) {
  // The highest folder of the walk's path whose destination was fresh:
  // nothing below it is at the destination yet but what the walk makes.
  if (!W.Selected || !Destination.Traits().WorksAhead || !W.DestFresh)
    return;
  if (!FFreshSrc.isEmpty() && W.SrcDir.startsWith(FFreshSrc))
    return;
  FFreshSrc = W.SrcDir;
  FFreshDest = W.DestDir;
  FPlanAhead.reset();
}

bool TRunWalkAhead::PrefetchAcross(const TWalkCall &W) const {
  const TTaskSettings &s = Model.Settings;
  // Folders are made as the walk comes to them (not only for their first
  // file), and every folder's files are taken.
  return !s.DelDir && !W.Entry.IncludeDirs && W.Entry.SubDirMode == sdmNormal &&
         Destination.Traits().WorksAhead && !FFreshSrc.isEmpty() && W.SrcDir.startsWith(FFreshSrc);
}

bool TRunWalkAhead::ChangedAcross(const TWalkCall &W) const {
  const TTaskSettings &s = Model.Settings;
  // The folders' rules of the copies into fresh folders (PrefetchAcross),
  // in a folder whose listing was read ahead, reached by its own path (not
  // through a followed link, whose folders the cursor does not enter).
  return !s.DelDir && !W.Entry.IncludeDirs && W.Entry.SubDirMode == sdmNormal &&
         Destination.Traits().WorksAhead && W.DestListed && !W.DestFresh && W.RealDir == W.SrcDir;
}

std::unique_ptr<TCopyPlanAhead> TRunWalkAhead::NewPlanAhead(const TWalkCall &W, const QString &Root,
                                                            bool HasFiles) {
  auto cursor = std::make_unique<TCopyPlanAhead>(
      W.Entry, Root, FPrefetchFolders,
      [this](const QString &Dir, bool Keep, const TFolderRef &Parent,
             std::shared_ptr<TFolderListing> &Listing) {
        if (!Keep) {
          Listing = std::make_shared<TFolderListing>(
              ReadFolderListingIn(Parent, Dir, WalkValues.WalkFileArchive, true, false, false,
                                  false, false, WalkValues.WalkBirthTimes));
          return 1;
        }
        // (Its files' names bare where the listing kept them so: the cursor
        // keeps them with the files, and a file gets its text when planned.)
        return FShared.Listings->Ahead(Dir, WalkValues.WalkFileArchive, ScannedListings(), Listing,
                                       Parent)
                   ? 1
                   : -1;
      },
      [this] { return FShared.Listings->AheadLetGo(); });
  size_t base = 0, next = 0;
  (void)cursor->Follow(W.SrcDir, HasFiles, base, next); // places the cursor
  return cursor;
}

void TRunWalkAhead::BeginPrefetchFolder(TWalkCall &W, bool HasFiles) {
  if (!W.DestFresh) {
    // A folder that holds copies: the files its listing shows to be copied
    // run ahead, and so do those of the listed folders after it.
    const bool across = ChangedAcross(W);
    if (FChangedAhead && !(across && FChangedAhead->Serves(W.Entry, FListedSrc) &&
                           W.SrcDir.startsWith(FListedSrc))) {
      FChangedAhead.reset();
      FChangedPlanned = 0;
    }
    // A cursor kept here serves W's folder until the next one begins (its
    // sub-folders were walked before its files).
    FChangedServes = FChangedAhead != nullptr;
    if (FChangedAhead && FChangedAhead->Follow(W.SrcDir, HasFiles, W.PrefetchBase, W.PlannedTo))
      return;
    W.PrefetchBase = ++FPrefetchFolders << TCopyPlanAhead::BaseShift;
    // (Started once the walk has met a changed file: a run that finds none
    // pays nothing for it.)
    if (FChangedAhead || !across || !FChangedMet)
      return;
    FListedSrc = AddPathDelimiter(W.SrcBase);
    FListedDest = W.DestBase;
    if (W.SrcDir.startsWith(FListedSrc)) {
      FChangedAhead = NewPlanAhead(W, FListedSrc, HasFiles);
      FChangedPlanned = 0;
      FChangedServes = true;
    }
    return;
  }
  FChangedServes = false;
  if (FPlanAhead && !FPlanAhead->Serves(W.Entry, FFreshSrc))
    FPlanAhead.reset();
  if (FPlanAhead && FPlanAhead->Follow(W.SrcDir, HasFiles, W.PrefetchBase, W.PlannedTo))
    return;
  // A folder the cursor has not planned: numbered after all planned ones, so
  // that taking its files drops them.
  W.PrefetchBase = ++FPrefetchFolders << TCopyPlanAhead::BaseShift;
  if (FPlanAhead || !PrefetchAcross(W))
    return;
  FPlanAhead = NewPlanAhead(W, FFreshSrc, HasFiles);
}

void TRunWalkAhead::PlanNextFolders(TWalkCall &W) {
  if (!FPlanAhead || !FShared.Prefetch || !PrefetchAcross(W))
    return;
  const TTaskSettings &s = Model.Settings;
  // Made once a file is planned: the walk comes here at each of its files,
  // and mostly finds no room.
  std::optional<TSelectionContext> context;
  for (size_t k = 0; FShared.Prefetch->HasRoom(); ++k) {
    TCopyPlanAhead::TFolder *folder = FPlanAhead->At(k);
    if (!folder)
      break;
    if (folder->Next >= folder->Count)
      continue; // every file of it planned already
    if (folder->DestDir.isEmpty()) {
      QString rel = folder->Dir.mid(FFreshSrc.size());
      while (rel.endsWith(u'/'))
        rel.chop(1);
      folder->DestDir = JoinDir(FFreshDest, ApplyTextChange(rel, s.FnMode));
    }
    // Staged where the walk's folder and theirs meet: there already.
    QString stage;
    if (!StageFor(folder->DestDir, W, FFreshDest, stage))
      break;
    if (!context)
      context = Run.SelectionContext();
    std::vector<TFindData> &files = folder->Files();
    for (; folder->Next < folder->Count && FShared.Prefetch->HasRoom(); ++folder->Next) {
      TCopyPrefetch::TFile file;
      // (A fresh folder's files are all copied: each gets its text.)
      folder->Names().GiveText(files, folder->Next);
      if (PrefetchFileOf(W.Entry, *context, folder->Dir, folder->DestDir, files[folder->Next],
                         folder->Base + folder->Next, file)) {
        file.StageDir = stage;
        FShared.Prefetch->Add(std::move(file));
      }
    }
    folder->LetGoWhenPlanned();
    if (folder->Next < folder->Count)
      break;
  }
}

bool TRunWalkAhead::StageFor(const QString &DestDir, const TWalkCall &W, const QString &Top,
                             QString &Stage) {
  Stage = GetCommonPath(DestDir, W.DestDir);
  Stage.chop(1); // the delimiter; "/" alone shares nothing to stage in
  if (Stage.isEmpty() || !Stage.startsWith(Top))
    return false;
  if (Stage == DestDir)
    Stage.clear();
  return true;
}

bool TRunWalkAhead::PrefetchCarriesOn() const {
  return (FPlanAhead || FChangedAhead) && !Progress.Stopped();
}

void TRunWalkAhead::EndPrefetchAhead() {
  if (FShared.Prefetch)
    FShared.Prefetch->Discard();
  FPlanAhead.reset();
  FFreshSrc.clear();
  FFreshDest.clear();
  FChangedAhead.reset();
  FListedSrc.clear();
  FListedDest.clear();
  FChangedPlanned = 0;
  FChangedMet = false;
  FChangedServes = false;
  FPlanCall.reset();
  if (FShared.Listings)
    FShared.Listings->DropAhead();
}

void TRunWalkAhead::ReadyPrefetch(TWalkCall &W) {
  if (!FShared.Prefetch) {
    const TTaskSettings &s = Model.Settings;
    const QString temp = FDecision.WorkerTempDir();
    const quint32 delay =
        quint32(std::max(0, ProgramContext().ProgSettings.OtherSettings.MaxWaitTime));
    const int bufferSize = s.TaskBufferSize;
    const TThreadPriority priority = TThreadPriority(State.CopyPriority);
    FShared.Prefetch = std::make_unique<TCopyPrefetch>(
        [temp, delay, bufferSize, priority](const TCopyPrefetch::TFile &f,
                                            std::unique_ptr<TCopyThread> &spare) {
          // The batch's worker of the file before serves this one, made
          // anew as the constructor makes a worker.
          std::unique_ptr<TWinCopyThread> worker;
          if (const TCopyThread *old = spare.get(); old && typeid(*old) == typeid(TWinCopyThread)) {
            worker.reset(static_cast<TWinCopyThread *>(spare.release()));
            worker->Renew(f.Source, f.Dest, nullptr, f.Options, bufferSize, priority);
          } else {
            worker = std::make_unique<TWinCopyThread>(f.Source, f.Dest, nullptr, f.Options,
                                                      bufferSize, priority);
          }
          if (!temp.isEmpty())
            worker->SetTempDir(temp);
          worker->SetVerifyDelay(delay);
          worker->SetDeferCommit(true);
          worker->SetSourceData(f.Found, f.ArchiveRead);
          worker->SetCopiesOpener(f.Copies);
          worker->SetWriterOpener(f.Writer);
          return worker;
        },
        priority,
        // A sign of life for the run's watchdog, nothing for the window.
        [&supervisor = Supervisor] { supervisor.ResetWatchdog(); }, PrefetchThreads);
  }
  FShared.Prefetch->Anchor(Destination.LocalBase());
  if (const TOpenFolderRef &source = SourceOpenOf(W))
    FShared.Prefetch->Offer(source);
}

void TRunWalkAhead::PlanPrefetch(TWalkCall &W, std::vector<TFindData> &Files, size_t From) {
  if (!W.DestFresh) {
    PlanChangedFiles(W, Files, From);
    return;
  }
  if (!W.PrefetchDirOk) {
    // Copies are staged in the destination folder: it must be there.
    if (!XlDirectoryExists(W.DestDir, false))
      return;
    W.PrefetchDirOk = true;
  }
  ReadyPrefetch(W);
  // What the walk will copy into a fresh folder (CopySingleFile): a guess
  // that costs only work when it is wrong, since a copy counts only when the
  // decision asks for exactly it.
  std::optional<TSelectionContext> context; // (only where a file is planned)
  size_t j = std::max(W.PlannedTo, From);
  for (; j < Files.size() && FShared.Prefetch->HasRoom(); ++j) {
    if (!context)
      context = Run.SelectionContext();
    TCopyPrefetch::TFile file;
    W.SrcFileNames.GiveText(Files, j); // (a fresh folder's files are all copied)
    if (PrefetchFileOf(W.Entry, *context, W.SrcDir, W.DestDir, Files[j], W.PrefetchBase + j, file))
      FShared.Prefetch->Add(std::move(file));
  }
  W.PlannedTo = j;
  if (j == Files.size()) {
    PlanNextFolders(W);
    FShared.Prefetch->Flush();
  }
}

void TRunWalkAhead::PlanChangedFiles(TWalkCall &W, std::vector<TFindData> &Files, size_t From) {
  // Into a folder that holds copies: the files its listing shows to be new
  // or changed, then those of the listed folders after it, started as soon
  // as planned (they are few, and far apart), so that the walk goes on
  // while they are copied. Nothing is set up while there are none.
  // (Asked before every file: once the folder's files are planned and no
  // folders after it are, there is nothing left to look at.)
  if (W.PlannedTo >= Files.size() && !FChangedAhead)
    return;
  bool added = false;
  W.PlannedTo = PlanChangedOf(W, W, Files, W.SrcFileNames, std::max(W.PlannedTo, From),
                              W.PrefetchBase, QString(), added);
  if (added)
    FChangedMet = true; // the cursor starts with the walk's next folder
  if (W.PlannedTo == Files.size() && PlanNextChanged(W))
    added = true;
  if (added)
    FShared.Prefetch->Flush();
}

size_t TRunWalkAhead::PlanChangedOf(TWalkCall &W, const TWalkCall &Call,
                                    std::vector<TFindData> &Files, const TBareNames &Names,
                                    size_t From, size_t Base, const QString &Stage, bool &Added) {
  std::optional<TSelectionContext> context;
  // The walk's own folder: what the planner finds unchanged serves its decision.
  const bool own = &Call == &W;
  if (own && W.Unchanged.size() < Files.size())
    W.Unchanged.resize(Files.size());
  size_t j = From;
  for (; j < Files.size(); ++j) {
    bool overwrite = false;
    const TFindData *unchanged = nullptr;
    // A bare name is looked up by its bytes: its text is made only for a copy.
    const char *bare = Names.empty() || !Files[j].Name.isEmpty() ? nullptr : Names.NameAt(j);
    if (!FDecision.ListingAsksCopy(Call, Files[j], bare, overwrite, unchanged)) {
      if (own)
        W.Unchanged[j] = unchanged;
      continue;
    }
    if (!context) {
      ReadyPrefetch(W);
      context = Run.SelectionContext();
    }
    if (!FShared.Prefetch->HasRoom())
      break;
    TCopyPrefetch::TFile file;
    Names.GiveText(Files, j);
    if (PrefetchFileOf(Call.Entry, *context, Call.SrcDir, Call.DestDir, Files[j], Base + j, file)) {
      if (overwrite)
        file.Options.Include(coOverwrite); // as the walk's own copy over its old one
      file.StageDir = Stage;
      FShared.Prefetch->Add(std::move(file));
      Added = true;
    }
  }
  return j;
}

bool TRunWalkAhead::PlanNextChanged(TWalkCall &W) {
  // (Whether the cursor serves W's folder is judged once, as it begins.)
  if (!FChangedAhead || !FChangedServes)
    return false;
  bool added = false;
  // From the first folder not all planned: those before it stay so (their
  // count kept across the folders the walk passes, which leave the cursor).
  const size_t passed = FChangedAhead->Passed();
  size_t k = FChangedPlanned > passed ? FChangedPlanned - passed : 0;
  for (; !FShared.Prefetch || FShared.Prefetch->HasRoom(); ++k) {
    TCopyPlanAhead::TFolder *folder = FChangedAhead->At(k);
    if (!folder || !FShared.Listings->DestAheadRoom())
      break;
    if (folder->Next >= folder->Count)
      continue; // every file of it planned already
    QString rel = folder->Dir.mid(FListedSrc.size());
    while (rel.endsWith(u'/'))
      rel.chop(1);
    if (folder->DestDir.isEmpty())
      folder->DestDir = JoinDir(FListedDest, rel); // (no change of names: ChangedAcross)
    // Staged where the walk's folder and theirs meet, which stays on the
    // walk's way until it comes to theirs: the batches' threads never enter
    // a folder ahead of the walk (the open folders of its way are shared
    // with the walk's own steps, which check them at its folders' ends).
    QString stage;
    if (!StageFor(folder->DestDir, W, FListedDest, stage))
      break;
    // Its destination folder as the walk will take it: read ahead by the
    // helpers, kept for the walk (never opened here: the store's trail of
    // open folders follows the walk). Where it was not read ahead, or is
    // missing or empty, the walk plans its files itself. (What an
    // interrupted run left there under staging names is removed when the
    // walk comes to it, before these copies are moved there.)
    TFolderListing *dest = FShared.Listings->DestAhead(folder->DestDir);
    if (!dest || dest->Err != 0) {
      folder->Next = folder->Count;
      folder->LetGoWhenPlanned();
      continue;
    }
    if (!FPlanCall || &FPlanCall->Entry != &W.Entry)
      FPlanCall = std::make_unique<TWalkCall>(W.Entry);
    TWalkCall &call = *FPlanCall;
    call.SrcBase = W.SrcBase;
    call.DestBase = W.DestBase;
    call.SubDir = rel;
    call.SrcDir = folder->Dir;
    call.DestDir = folder->DestDir;
    call.DestListed = true;
    call.PlanNext = 0;
    // Lent to the planner, and given back for the walk.
    call.DestDirs = std::move(dest->Dirs);
    call.DestFiles = std::move(dest->Files);
    call.DestFileNames = std::move(dest->FileNames);
    folder->Next = PlanChangedOf(W, call, folder->Files(), folder->Names(), folder->Next,
                                 folder->Base, stage, added);
    folder->LetGoWhenPlanned();
    dest->Dirs = std::move(call.DestDirs);
    dest->Files = std::move(call.DestFiles);
    dest->FileNames = std::move(call.DestFileNames);
    if (folder->Next < folder->Count)
      break;
  }
  FChangedPlanned = passed + k;
  return added;
}

bool TRunWalkAhead::PrefetchFileOf(const TExtensionList &Entry, const TSelectionContext &Context,
                                   const QString &SrcDir, const QString &DestDir,
                                   const TFindData &Found, size_t Index,
                                   TCopyPrefetch::TFile &File) const {
  const TTaskSettings &s = Model.Settings;
  bool compress = false;
  if (Found.Size > TCopyPrefetch::MaxCompressedSize ||
      !FDecision.WalkWouldSelect(Entry, Found, Context, compress))
    return false;
  if (!compress && Found.Size > TCopyPrefetch::MaxFileSize)
    return false;
  QString destName = ApplyTextChange(Found.Name, s.FnMode);
  if (s.ReplMode == cpSimple)
    destName = ReplaceInvalidChars(destName, s.ReplChar);
  File.Index = Index;
  File.Source = SrcDir + Found.Name;
  // (Copies run ahead neither as a zip nor encrypted: PrefetchAllowed.)
  const TFormChoice form{compress, false, false};
  File.Dest = JoinDir(DestDir, destName) + CodecFor(form).Suffix();
  File.Options = FDecision.GetCopyOptions(form);
  File.Size = Found.Size;
  File.Found = Found;
  File.ArchiveRead = WalkValues.WalkFileArchive;
  File.Copies = Destination.CopiesOpener();
  if (!File.Copies)
    File.Writer = Destination.WorkerOpener(File.Dest);
  return true;
}

} // namespace kelbrin
