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
#include "run/RunWalkShared.h"
#include "run/RunWalkState.h"
#include "run/RunWalkValues.h"
#include "task/ExtensionList.h"
#include "task/TaskModel.h"

#include <optional>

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

void TRunWalkAhead::BeginPrefetchFolder(TWalkCall &W, bool HasFiles) {
  if (!W.DestFresh) {
    // A folder that holds copies: only its own files, those its listing
    // shows to be copied, run ahead (numbered after all planned ones).
    W.PrefetchBase = ++FPrefetchFolders << TCopyPlanAhead::BaseShift;
    return;
  }
  if (FPlanAhead && !FPlanAhead->Serves(W.Entry, FFreshSrc))
    FPlanAhead.reset();
  if (FPlanAhead && FPlanAhead->Follow(W.SrcDir, HasFiles, W.PrefetchBase, W.PlannedTo))
    return;
  // A folder the cursor has not planned: numbered after all planned ones, so
  // that taking its files drops them.
  W.PrefetchBase = ++FPrefetchFolders << TCopyPlanAhead::BaseShift;
  if (FPlanAhead || !PrefetchAcross(W))
    return;
  FPlanAhead = std::make_unique<TCopyPlanAhead>(
      W.Entry, FFreshSrc, FPrefetchFolders,
      [this](const QString &Dir, bool Keep, const TFolderRef &Parent, TFolderListing &Listing) {
        if (!Keep) {
          Listing = ReadFolderListingIn(Parent, Dir, WalkValues.WalkFileArchive, true);
          return 1;
        }
        return FShared.Listings->Ahead(Dir, WalkValues.WalkFileArchive, ScannedListings(), Listing,
                                       Parent)
                   ? 1
                   : -1;
      });
  size_t base = 0, next = 0;
  (void)FPlanAhead->Follow(W.SrcDir, HasFiles, base, next); // places the cursor
}

void TRunWalkAhead::PlanNextFolders(TWalkCall &W) {
  if (!FPlanAhead || !FShared.Prefetch || !PrefetchAcross(W))
    return;
  const TTaskSettings &s = Model.Settings;
  const TSelectionContext context = Run.SelectionContext();
  for (size_t k = 0; FShared.Prefetch->HasRoom(); ++k) {
    TCopyPlanAhead::TFolder *folder = FPlanAhead->At(k);
    if (!folder)
      break;
    if (folder->Next >= folder->Files.size())
      continue; // every file of it planned already
    if (folder->DestDir.isEmpty()) {
      QString rel = folder->Dir.mid(FFreshSrc.size());
      while (rel.endsWith(u'/'))
        rel.chop(1);
      folder->DestDir = JoinDir(FFreshDest, ApplyTextChange(rel, s.FnMode));
    }
    // Staged where the walk's folder and theirs meet: there already.
    QString stage = GetCommonPath(folder->DestDir, W.DestDir);
    stage.chop(1); // the delimiter; "/" alone shares nothing to stage in
    if (stage.isEmpty() || !stage.startsWith(FFreshDest))
      break;
    if (stage == folder->DestDir)
      stage.clear();
    for (; folder->Next < folder->Files.size() && FShared.Prefetch->HasRoom(); ++folder->Next) {
      TCopyPrefetch::TFile file;
      if (PrefetchFileOf(W.Entry, context, folder->Dir, folder->DestDir,
                         folder->Files[folder->Next], folder->Base + folder->Next, file)) {
        file.StageDir = stage;
        FShared.Prefetch->Add(std::move(file));
      }
    }
    if (folder->Next < folder->Files.size())
      break;
  }
}

bool TRunWalkAhead::PrefetchCarriesOn() const {
  return FPlanAhead && !Progress.Stopped();
}

void TRunWalkAhead::EndPrefetchAhead() {
  if (FShared.Prefetch)
    FShared.Prefetch->Discard();
  FPlanAhead.reset();
  FFreshSrc.clear();
  FFreshDest.clear();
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
        [temp, delay, bufferSize, priority](const TCopyPrefetch::TFile &f) {
          auto worker = std::make_unique<TWinCopyThread>(f.Source, f.Dest, nullptr, f.Options,
                                                         bufferSize, priority);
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

void TRunWalkAhead::PlanPrefetch(TWalkCall &W, const std::vector<TFindData> &Files, size_t From) {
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
  const TSelectionContext context = Run.SelectionContext();
  size_t j = std::max(W.PlannedTo, From);
  for (; j < Files.size() && FShared.Prefetch->HasRoom(); ++j) {
    TCopyPrefetch::TFile file;
    if (PrefetchFileOf(W.Entry, context, W.SrcDir, W.DestDir, Files[j], W.PrefetchBase + j, file))
      FShared.Prefetch->Add(std::move(file));
  }
  W.PlannedTo = j;
  if (j == Files.size()) {
    PlanNextFolders(W);
    FShared.Prefetch->Flush();
  }
}

void TRunWalkAhead::PlanChangedFiles(TWalkCall &W, const std::vector<TFindData> &Files,
                                     size_t From) {
  // Into a folder that holds copies: the files its listing shows to be new
  // or changed, each started at once (they are few, and far apart), so that
  // the walk goes on while they are copied. Nothing is set up for a folder
  // that has none.
  std::optional<TSelectionContext> context;
  bool added = false;
  size_t j = std::max(W.PlannedTo, From);
  for (; j < Files.size(); ++j) {
    bool overwrite = false;
    if (!FDecision.ListingAsksCopy(W, Files[j], overwrite))
      continue;
    if (!context) {
      ReadyPrefetch(W);
      context = Run.SelectionContext();
    }
    if (!FShared.Prefetch->HasRoom())
      break;
    TCopyPrefetch::TFile file;
    if (PrefetchFileOf(W.Entry, *context, W.SrcDir, W.DestDir, Files[j], W.PrefetchBase + j,
                       file)) {
      if (overwrite)
        file.Options.Include(coOverwrite); // as the walk's own copy over its old one
      FShared.Prefetch->Add(std::move(file));
      added = true;
    }
  }
  W.PlannedTo = j;
  if (added)
    FShared.Prefetch->Flush();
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
