#pragma once
// The walk on an FTP server (RunWalkFtp.cpp): the way through the store
// with a single copy that the decision named (TRunWalkDecision), the
// decision against the folder's listing, the upload under a temporary name
// that finishes within the file's step, and the uploads ahead of the walk
// into a fresh server folder (store/UploadAhead.h). Threads: the run's thread.

#include "foundation/FileUtils.h"
#include "run/RunTypes.h"
#include "run/RunWalkContext.h"

#include <memory>
#include <vector>

namespace kelbrin {

class TUploadAhead;
class TRunWalkDecision;
class TRunWalkProgress;
struct TFindData;
struct TSingleCopy;
struct TWalkCall;

class TRunWalkFtp : private TWalkContext {
public:
  // Decision: the decision's steps a server copy shares with a local one;
  // WalkProgress: the walk's progress texts.
  TRunWalkFtp(const TWalkContext &Context, TRunWalkDecision &Decision,
              TRunWalkProgress &WalkProgress);
  ~TRunWalkFtp();
  TRunWalkFtp(const TRunWalkFtp &) = delete;
  TRunWalkFtp &operator=(const TRunWalkFtp &) = delete;

  // The way through the store with the single copy C: the decision against
  // the server's listing, then the transfer. A file counts as soon as it is
  // examined, a name that could leave its folder on the server is refused,
  // and the upload finishes within the file's step. False ends the walk.
  bool CopyThroughStore(TWalkCall &W, TSingleCopy &C, const TFindData &Found,
                        const TFileInfo &Info);
  // Uploads ahead of the walk into a fresh server folder: begun for the
  // files of W's folder when they may be made there, ended when the walk
  // leaves it (what the walk did not take is deleted from the server).
  void BeginFtpAhead(TWalkCall &W, const std::vector<TFindData> &Files);
  void EndFtpAhead(TWalkCall &W);
  // The end of an entry's walk: the connections of the uploads ahead close.
  void EndWalk();

private:
  // The decision against the server's listing, with its own rules for
  // packed copies and the server's time offset.
  void CheckFtpCopy(const TWalkCall &W, TSingleCopy &C, const TFileInfo &Info);
  // The upload of the pending file and its placing: finished and judged
  // within the file's step; false ends the walk.
  bool UploadSingleCopy(TWalkCall &W);
  // The upload of W's pending file under its temporary name, with one more
  // attempt after a broken connection, and its verification: the code.
  int FtpUploadFile(TWalkCall &W, TCopyProps &Props);

  TRunWalkDecision &FDecision;
  TRunWalkProgress &FWalkProgress;
  // The further connections of uploads ahead (made with the first fresh
  // server folder, closed with the walk); FFtpAheadOpen: a folder is begun.
  std::unique_ptr<TUploadAhead> FFtpAhead;
  bool FFtpAheadOpen = false;
};

} // namespace kelbrin
