// Deleting a tree of the destination through its store (TDestTree,
// RunDestTree.h).

#include "run/RunDestTree.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/RunProgress.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "platform/SysErrors.h"
#include "run/RunDestination.h"
#include "run/RunState.h"
#include "store/DestStore.h"
#include "task/BackupLog.h"

#include <cmath>

namespace kelbrin {

namespace {

// Deletes a tree through a store, or in a simulated run only walks it, and reports both alike.
// DeleteTree passes the destination's own store to DeleteStoreTree, which checks the root entry,
// then lets the store walk and handles each entry in a callback; files that go pass through
// FileDeleted for count, progress and log. The callbacks' return value steers the walk: false ends
// it. An entry found missing counts as done, not as an error.
bool IsGoneCode(int code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

const QString TreeLineLead = QStringLiteral("     -> ");

} // namespace

void TDestTree::FileDeleted(const QString &Rel, bool DoLog, int Total, int Offset, int &Deleted) {
  ++Deleted;
  F.Progress.WriteStatus(1, CountToText(_("No files deleted"), _("1 file deleted"),
                                        _("%u files deleted"), qint64(Offset) + Deleted, true));
  // The percentage covers this tree only, while the status text adds Offset. With Total 8, Offset
  // 10 and a third file gone, the text counts 13 and the bar gets 37.5 rounded to 38. A Total of 0
  // means unknown and must not be divided by.
  if (Total > 0)
    F.Progress.SetStepProgress(int(std::lround(100.0 / Total * Deleted)));
  if (DoLog)
    F.Log.WriteToLog(TLogLevel::Verbose,
                     TreeLineLead + SafeFormat(_("File was deleted: \"%s\""), {Rel}));
}

bool TDestTree::DeleteTree(const QString &Path, const QString &Prefix, bool KeepRoot, bool DoLog,
                           int Total, int Offset, int &Deleted, int &Errors, QString *Detail) {
  // One more than the path's length also skips the slash: for "a/b" RelFrom is 4, and "a/b/c.txt"
  // is logged as "c.txt". An empty Path has no slash to skip.
  return DeleteStoreTree(D.Store(), Path, Path.isEmpty() ? 0 : int(Path.size()) + 1, Prefix,
                         KeepRoot, DoLog, Total, Offset, Deleted, Errors, Detail);
}

bool TDestTree::DeleteStoreTree(TDestStore &store, const QString &Path, int RelFrom,
                                const QString &Prefix, bool KeepRoot, bool DoLog, int Total,
                                int Offset, int &Deleted, int &Errors, QString *Detail) {
  if (F.Progress.Stopped())
    return false;
  // An error entry with the server's answer, or the text of the code.
  const auto logFailure = [&](const QString &text, const QString &path, const TStoreResult &r) {
    if (!DoLog)
      return;
    const QString line = SafeFormat(text, {store.Describe(path)});
    // A server's answer says more than a code, so it is preferred where there is one.
    if (r.Detail.isEmpty())
      F.Log.WriteErrorToLog(TLogLevel::Short, Prefix, line, r.Code);
    else
      F.Log.WriteErrorToLog(TLogLevel::Short, Prefix, line, r.Detail, QString());
  };
  if (!Path.isEmpty()) {
    // A link where the folder was is an entry of its parent, never followed.
    TStoreEntry root;
    const TStoreResult r = store.Stat(Path, root);
    // A root that is gone, or is now a link or a file, leaves no tree to delete: that is success,
    // and the entry itself is not touched.
    if (IsGoneCode(r.Code) || (r.Ok() && (root.IsLink || root.Kind != skFolder)))
      return true;
    if (!r.Ok()) {
      logFailure(_("Error deleting directory: \"%s\""), Path, r);
      if (Detail)
        *Detail = r.Detail;
      return false;
    }
  }
  const auto fileGone = [&](const QString &path) {
    FileDeleted(path.mid(RelFrom), DoLog, Total, Offset, Deleted);
  };
  bool result = true;
  TStoreResult r;
  if (F.State.Simulate) {
    // Nothing changes: the files that would go are counted and logged.
    r = store.ListTree(Path, [&](const QString &path, const TStoreEntry &e) {
      // A link to a folder counts as one entry, like a file; real folders are neither counted nor
      // logged here.
      if (e.Kind != skFolder || e.IsLink)
        fileGone(path);
      return !F.Progress.Stopped();
    });
  } else {
    int gone = 0;
    // Sub-folders go before the files of their folder; after a folder that
    // stays for a failure the rest stays as well.
    r = store.DeleteTree(Path, KeepRoot, gone, [&](const TStoreTreeStep &step) {
      // A file that vanished before its turn is counted as deleted, since the wanted state is
      // reached.
      if (!step.Folder && (step.Result.Ok() || IsGoneCode(step.Result.Code))) {
        fileGone(step.Path);
        return !F.Progress.Stopped();
      }
      if (!step.Folder) {
        ++Errors;
        result = false;
        logFailure(_("Error deleting file: \"%s\""), step.Path, step.Result);
        // A failed file does not end the walk; result remembers it while the remaining entries are
        // tried.
        return !F.Progress.Stopped();
      }
      // Such a folder gets no error entry of its own, unlike the folder failure further down.
      if (step.Below)
        return false;
      if (step.Result.Ok()) {
        if (DoLog)
          F.Log.WriteToLog(TLogLevel::Verbose,
                           TreeLineLead + SafeFormat(_("Empty directory was deleted: \"%s\""),
                                                     {store.Describe(step.Path)}));
        return !F.Progress.Stopped();
      }
      result = false;
      logFailure(_("Error deleting directory: \"%s\""), step.Path, step.Result);
      return false;
    });
  }
  // A cancelled walk is no failure in itself: a user's stop is caught by the test in the return,
  // and logged failures have already cleared result.
  if (!r.Ok() && r.Code != ERROR_CANCELLED) {
    result = false;
    if (Detail)
      *Detail = r.Detail;
  }
  return result && !F.Progress.Stopped();
}

} // namespace kelbrin
