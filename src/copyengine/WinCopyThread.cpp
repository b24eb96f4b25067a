#include "copyengine/WinCopyThread.h"

#include "copyengine/SingleZip.h"
#include "copyengine/ZipEntryCoder.h"

namespace kelbrin {

TWinCopyThread::TWinCopyThread(const QString &ASourceName, const QString &ADestName,
                               TEncryption *AEncryption, TCopyOptions AOptions, int ABufSize,
                               TThreadPriority APriority)
    : TGZipThread(ASourceName, ADestName, AEncryption, ABufSize, APriority), FOptions(AOptions) {
  FCompress = AOptions.Contains(coCompress);
  FZipCompress = AOptions.Contains(coZipCompress);
  FVerify = AOptions.Contains(coVerify);
  FOverwrite = AOptions.Contains(coOverwrite);
  FCopyStorage = AOptions.Contains(coStorage);
  FCopyAltStreams = AOptions.Contains(coAltStreams);
  FCopyAcl = AOptions.Contains(coPermissions);
  FCopyAttr = AOptions.Contains(coAttributes);
  FCopyTimeStamp = AOptions.Contains(coTimeStamp);
  FCopyCrTm = AOptions.Contains(coCreationTime);
  FCheckTime = AOptions.Contains(coCheckTime);
  FResetArchive = AOptions.Contains(coResetArchive);
  SetNoWriteCache(AOptions.Contains(coNoCache) || FVerify);
  if (FZipCompress)
    FErrFlag = feoZip;
  else if (FCompress)
    FErrFlag = feoGzip;
  else if (AEncryption)
    FErrFlag = feoEncrypt;
  else
    FErrFlag = feoCopy;
}

TWinCopyThread::~TWinCopyThread() {
  StopThread();
}

void TWinCopyThread::Execute() {
  if (FVerify)
    SetNoWriteCache(true);
  int R = 0;
  int (TWinCopyThread::*verify)() = nullptr;
  if (FShellCopy.Contains(scmCopy)) {
    R = CopyByShell();
    verify = &TWinCopyThread::VerifyCopy;
  } else if (FZipCompress) {
    R = WriteSingleZip();
    verify = &TWinCopyThread::VerifySingleZip;
  } else if (FCompress) {
    R = CompressFile();
    verify = &TWinCopyThread::VerifyGzFile;
  } else if (FCrypting) {
    R = EncryptFile();
    verify = &TWinCopyThread::VerifyEncFile;
  } else {
    R = CopyByStream();
    verify = &TWinCopyThread::VerifyCopy;
  }
  // A warning (times, attributes) leaves the data complete: verify it too.
  if (FVerify && !IsFileErrorOrStop(R)) {
    if (const int V = (this->*verify)(); V != 0)
      R = V;
  }
  if (IsFileErrorOrStop(R))
    ReleaseStreams();
  FinishThread(R);
}

// WriteSingleZip and VerifySingleZip: SingleZip.cpp.

int TWinCopyThread::WriteSingleZip() {
  int R = OpenFiles();
  if (R == 0)
    R = WriteSingleZipData(*sDest);
  if (R != 0)
    return R;
  return CompleteDestFromSource(false, FCopyAltStreams, FCopyAcl);
}

int TWinCopyThread::VerifySingleZip() {
  int R = OpenVerifyStream(DestWorkName());
  if (R != 0)
    return R;
  TZipEntryCoder coder(FBufSize, ZLibLevel(FCompLevel));
  const TZipDataResult r = VerifySingleZipStream(*sDest, FCrypting, coder, true, ZipHooks());
  sDest.reset();
  if (r.Code != 0)
    FSysErrMsg = r.SysErrMsg;
  return r.Code;
}

} // namespace kelbrin
