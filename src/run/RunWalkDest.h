#pragma once
// The walk's check that a local destination folder its copies went into
// still stands at its place below the base folder when the folder's copies
// are done (RunWalkDest.cpp). Threads: the run's thread.

#include "copyengine/ExtFileTools.h"
#include "platform/FileMeta.h"
#include "run/RunWalkContext.h"

namespace kelbrin {

struct TWalkCall;
struct TWalkShared;

class TRunWalkDest : private TWalkContext {
public:
  // Shared: the walk's values (the call whose sub-folders are walked).
  TRunWalkDest(const TWalkContext &Context, const TWalkShared &Shared);

  // The destination folder of W's copies and sub-folders: NoteDestFolder
  // records the folder a copy of W goes into (the first one known);
  // DestFolderInPlace, at W's end, finds the folder as the copies' trail
  // holds it (Held; null where the destination has no local base) and
  // whether it is still the folder W's copies went into, standing at its
  // place below the base folder. A folder moved away, deleted or replaced
  // meanwhile is an error for the copies made into it (logged and
  // counted): false. Meta: the held folder's metadata, read in the look
  // that checks its place (kind fkNone where that look was not made).
  void NoteDestFolder(const TWalkCall &W, const TOpenFolderRef &Folder) const;
  // Destination.OpenDestFolder(W.DestDir, ...) by the store path W keeps,
  // the folder its listing opened (W.DestListedFolder) offered to the store
  // on the first call, where no helper holds it any more.
  [[nodiscard]] int OpenWalkFolder(TWalkCall &W, TOpenFolderRef &Folder, bool CallerChecks = false,
                                   TFileMeta *Entered = nullptr);
  bool DestFolderInPlace(TWalkCall &W, TOpenFolderRef &Held, TFileMeta &Meta);
  // Whether W's destination folder stands ready for W's first copy as the
  // walk entered it (W.DestEntered; one the walk has not entered yet is
  // entered now, from the folder above, its listing's open folder offered,
  // and kept there for W's end): held by the store's trail, standing at its
  // place and, where known, the folder W's copies go into. The store would
  // hand over that very folder and make nothing. False: not so (no local
  // base folder, an archive, nothing or another folder at the place), and
  // the caller asks for the folder to be made as before.
  [[nodiscard]] bool EnteredForCopies(TWalkCall &W);

private:
  const TWalkShared &FShared;
};

} // namespace kelbrin
