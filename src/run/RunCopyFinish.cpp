// The walk's side of the completion of a file copy (TRunCompletion,
// RunCompletion.h): the walk's state handed over as a TCopyFolder, and what
// the walk site does around the completion's steps (waiting for the worker,
// the elapsed time, the archive bit of a source, the options of a copy).

#include "run/RunSites.h"

#include "run/RunCompletion.h"
#include "run/RunWalk.h"
#include "run/RunWalkState.h"
#include "task/BackupLog.h"

namespace kelbrin {

namespace {

TCopyFolder CopyFolderOf(TWalkCall &W) {
  return {W.SrcBase,   W.DestBase, W.DestDir, W.SubDir,       W.DestFolder,
          W.DestFresh, W.Prompt,   W.OwnZip,  W.FolderArchive};
}

} // namespace

int TRunWalkSite::FinishFileCopy(TWalkCall &W, TCopyProps &Props) {
  const int code = F.SuperviseSite.WaitForCopyThread(Props.ErrMsg, Props.CRatio);
  const int state = F.Completion.Finish(CopyFolderOf(W), Props, code);
  if (state == flCopied && F.Log.CurrentLogMode() == 3)
    F.Completion.LogCopyOptions(F.Walk.GetCopyOptions(Props.Compress));
  return state;
}

int TRunWalkSite::PlaceNewCopy(TWalkCall &W, TCopyProps &Props, int State) {
  return F.Completion.Place(CopyFolderOf(W), Props, State);
}

TCopyVerdict TRunWalkSite::EvaluateCopyResult(TWalkCall &W, int FileState, TCopyProps &Props) {
  TRunCompletion::TSourceReset reset;
  if (FileState != flVolumeFull) {
    F.Walk.ShowElapsedTime();
    if (FileState == flCopied && F.Completion.ResetsSourceArchive()) {
      reset.Tried = true;
      reset.Error = F.Walk.ResetSourceArchive(Props.SName, Props.SInfo.FileTime, Props.SInfo.Size,
                                              reset.Failed);
    }
  }
  return F.Completion.Judge(CopyFolderOf(W), FileState, Props, reset);
}

TRunWalkSite::TKeptPlace TRunWalkSite::KeptPlaceOf(const TWalkCall &W, const QString &DDir,
                                                   const QString &DName, const QString &EName) {
  return F.Completion.KeptPlaceOf(W.DestFolder, W.DestBase, DDir, DName, EName);
}

} // namespace kelbrin
