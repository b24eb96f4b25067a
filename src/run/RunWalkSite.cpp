// What the walk, the decision and the per-folder step see of their run
// beyond the steps of their context (TWalkRun): the walk's side of the
// completion of a file copy (TRunCompletion, RunCompletion.h: the walk's
// state handed over as a TCopyFolder, waiting for the worker, the elapsed
// time, the archive bit of a source, the options of a copy), the volume
// check of a source folder, a new synchronisation and the run's selection
// context.

#include "run/RunWalkSite.h"

#include "run/RunCompletion.h"
#include "run/RunHost.h"
#include "run/RunState.h"
#include "run/RunWalk.h"
#include "run/RunWalkState.h"
#include "task/BackupLog.h"
#include "task/TaskModel.h"

namespace kelbrin {

namespace {

TCopyFolder CopyFolderOf(TWalkCall &W) {
  std::function<bool(QStringView, QStringView)> mayHold;
  if (W.DestListed && !W.DestFresh)
    mayHold = [&W](QStringView Folder, QStringView Name) {
      return Folder != W.DestDir || W.DestEntry(Name) != nullptr;
    };
  return {W.SrcBase,   W.DestBase, W.DestDir, W.SubDir,        W.DestFolder,
          W.DestFresh, W.Prompt,   W.OwnZip,  W.FolderArchive, std::move(mayHold)};
}

} // namespace

int TRunWalkSite::FinishFileCopy(TWalkCall &W, TCopyProps &Props) {
  const int code = F.SuperviseSite.WaitForCopyThread(Props.ErrMsg, Props.CRatio);
  const int state = F.Completion.Finish(CopyFolderOf(W), Props, code);
  if (state == flCopied && F.Log.CurrentLogMode() == lgVerbose)
    F.Completion.LogCopyOptions(F.Walk.Decision().GetCopyOptions(Props.Form));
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
      reset.Error = F.Walk.Decision().ResetSourceArchive(Props.SName, Props.SInfo.FileTime,
                                                         Props.SInfo.Size, reset.Failed);
    }
  }
  return F.Completion.Judge(CopyFolderOf(W), FileState, Props, reset);
}

TRunWalkSite::TKeptPlace TRunWalkSite::KeptPlaceOf(const TWalkCall &W, const QString &DDir,
                                                   const QString &DName, const QString &EName) {
  return F.Completion.KeptPlaceOf(W.DestFolder, W.DestBase, DDir, DName, EName);
}

TVolumeCheck TRunWalkSite::CheckVolume(const QString &APath, const QString &AVolName, bool AskUser,
                                       QString &Path, QString &Drive, QString &RelPath,
                                       int *ConnectError) {
  return F.CheckVolume(APath, AVolName, AskUser, Path, Drive, RelPath, ConnectError);
}

TSelectionContext TRunWalkSite::SelectionContext() const {
  return RunSelectionContext(F.Host, F.State, F.Task);
}

TRunSync TRunWalkSite::NewSync(TExtensionList &Entry, const QString &SrcRoot,
                               const QString &DestRoot, const QString &DestName) {
  const TSyncInputs inputs{F.Task, F.Log, F.Progress, F.State, F.Results, SelectionContext()};
  return TRunSync(F.SyncSite, inputs, Entry, SrcRoot, DestRoot, DestName);
}

TSelectionContext RunSelectionContext(const TRunHost &Host, const TRunState &State,
                                      const TTaskSettings &Task) {
  TSelectionContext context;
  if (Host.CommandLine.HasTmPeriod)
    context.CmdTmPeriod = Host.CommandLine.CmdTmPeriod;
  const QDate today = State.Today.isValid() ? State.Today : Host.Now().date();
  context.Today = double(QDate(1899, 12, 30).daysTo(today));
  context.LastBackupTime = Task.LastBackupTime;
  return context;
}

} // namespace kelbrin
