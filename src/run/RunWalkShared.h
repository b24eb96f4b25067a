#pragma once
// What the walk (RunWalk.h) shares with the parts it hands its work to: the
// decision for one file (RunWalkDecision.h), the copies run ahead of it
// (RunWalkAhead.h), the check of its destination folders (RunWalkDest.h)
// and the walk on a server (RunWalkFtp.h). The walk owns these values, and
// each part is handed them; they start afresh with every run (the walk's
// BeginWalkState). Threads: the run's thread.

#include "copyengine/ExtFileTools.h"
#include "run/RunTypes.h"
#include "run/TaskDirs.h"

#include <QString>

#include <functional>
#include <memory>

namespace kelbrin {

class TCopyPrefetch;
class TCopyThread;
class TEncryption;
class TWalkListings;
struct TWalkCall;

// Makes the worker of one local copy (a TWinCopyThread); tests put their own
// in place (TRunWalk::SetCopyWorkerFactory).
using TCopyWorkerFactory = std::function<std::unique_ptr<TCopyThread>(
    const QString &Source, const QString &Dest, TEncryption *Encryption, TCopyOptions Options,
    int BufferSize, TThreadPriority Priority)>;

struct TWalkShared {
  // The workers of local copies; empty: TWinCopyThread.
  TCopyWorkerFactory CopyWorkerFactory;
  // Copies of the next small files of a fresh destination folder run ahead
  // of the walk (RunPrefetch.h); their results count only when the walk
  // takes them in its turn. Made by the copies ahead (PlanPrefetch).
  std::unique_ptr<TCopyPrefetch> Prefetch;
  // The open source and destination folders of the walk's own copies
  // (StartFileCopy); let go when the walk leaves a folder.
  TFolderCache WalkFolders;
  // The walk's listings of source folders and of the destination folders
  // of the next source folders (RunListing.h); made with the walk.
  std::unique_ptr<TWalkListings> Listings;
  // The type rule of the walked entry (set while an entry is walked).
  std::unique_ptr<TTypeSelector> WalkTypes;
  // The call whose sub-folders are walked.
  const TWalkCall *ParentCall = nullptr;
};

} // namespace kelbrin
