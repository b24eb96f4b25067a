// The run's side of the completion of a file copy (TRunCompletion,
// RunCompletion.h): the walk's state handed over as a TCopyFolder, and what
// only the run does around the completion's steps (waiting for the worker,
// the elapsed time, the archive bit of a source, the options of a copy).

#include "run/BackupRun.h"
#include "run/RunWalkState.h"

namespace kelbrin {

namespace {

TCopyFolder CopyFolderOf(TBackupRun::TWalkCall &W) {
  return {W.SrcBase,   W.DestBase, W.DestDir, W.SubDir,       W.FtpDir,
          W.DestFresh, W.Prompt,   W.OwnZip,  W.FolderArchive};
}

} // namespace

int TBackupRun::FinishFileCopy(TWalkCall &W, TCopyProps &Props) {
  const int code = WaitForCopyThread(Props.ErrMsg, Props.CRatio);
  const int state = Completion.Finish(CopyFolderOf(W), Props, code);
  if (state == flCopied && Log.CurrentLogMode() == 3)
    Completion.LogCopyOptions(Walk.GetCopyOptions(Props.Compress));
  return state;
}

int TBackupRun::PlaceNewCopy(TWalkCall &W, TCopyProps &Props, int State) {
  return Completion.Place(CopyFolderOf(W), Props, State);
}

TCopyVerdict TBackupRun::EvaluateCopyResult(TWalkCall &W, int FileState, TCopyProps &Props) {
  TRunCompletion::TSourceReset reset;
  if (FileState != flVolumeFull) {
    Walk.ShowElapsedTime();
    if (FileState == flCopied && Completion.ResetsSourceArchive()) {
      reset.Tried = true;
      reset.Error = Walk.ResetSourceArchive(Props.SName, Props.SInfo.FileTime, Props.SInfo.Size,
                                            reset.Failed);
    }
  }
  return Completion.Judge(CopyFolderOf(W), FileState, Props, reset);
}

TBackupRun::TKeptPlace TBackupRun::KeptPlaceOf(const TWalkCall &W, const QString &DDir,
                                               const QString &DName, const QString &EName) {
  return Completion.KeptPlaceOf(W.FtpDir, W.DestBase, DDir, DName, EName);
}

} // namespace kelbrin
