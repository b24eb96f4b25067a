/*
 * Copies one file on a worker thread, either through the system's own copy or through the codec
 * that fits the chosen form, and optionally verifies the result. The constructor and Renew both
 * end in TakeOptions, so a reused object is set up like a new one. Execute writes, verifies and
 * passes one result code to FinishThread.
 */
#include "copyengine/WinCopyThread.h"

#include "copyengine/SingleZip.h"
#include "copyengine/ZipEntryCoder.h"

namespace kelbrin {

TWinCopyThread::TWinCopyThread(const QString &ASourceName, const QString &ADestName,
                               TEncryption *AEncryption, TCopyOptions AOptions, int ABufSize,
                               TThreadPriority APriority)
    : TGZipThread(ASourceName, ADestName, AEncryption, ABufSize, APriority) {
  TakeOptions(AOptions, AEncryption != nullptr);
}

void TWinCopyThread::Renew(const QString &ASourceName, const QString &ADestName,
                           TEncryption *AEncryption, TCopyOptions AOptions, int ABufSize,
                           TThreadPriority APriority) {
  Rearm(ASourceName, ADestName, AEncryption, ABufSize, APriority);
  TakeOptions(AOptions, AEncryption != nullptr);
}

void TWinCopyThread::TakeOptions(TCopyOptions AOptions, bool AEncrypted) {
  FOptions = AOptions;
  // Set before FCompress and FErrFlag, which are both derived from it.
  FForm = FormChoiceOf(AOptions, AEncrypted);
  FCompress = FForm.Packs();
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
  // Verifying turns the write cache off even when coNoCache is not among the options.
  SetNoWriteCache(AOptions.Contains(coNoCache) || FVerify);
  FErrFlag = CodecFor(FForm).WriteOperation();
}

TWinCopyThread::~TWinCopyThread() {
  // Execute uses members of this class, so the thread has to stop before they are destroyed.
  StopThread();
}

void TWinCopyThread::Execute() {
  if (FVerify)
    SetNoWriteCache(true);
  // The system's own copy stands for the plain copy's writer.
  const bool shell = FShellCopy.Contains(scmCopy);
  TFormChoice form = FForm;
  // Encryption follows the FCrypting present at run time, not the choice stored by TakeOptions.
  form.Encrypt = FCrypting != nullptr;
  const TFormCodec &codec = shell ? CodecOf(sfPlain) : CodecFor(form);
  int R = shell ? CopyByShell() : codec.Write(*this);
  // A warning (times, attributes) leaves the data complete: verify it too.
  if (FVerify && !IsFileErrorOrStop(R)) {
    // A failed verification replaces a warning from the write; a successful one leaves the warning
    // in R.
    if (const int V = codec.Verify(*this); V != 0)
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
  // Released on success and failure alike, before the result is examined.
  sDest.reset();
  if (r.Code != 0)
    FSysErrMsg = r.SysErrMsg;
  return r.Code;
}

} // namespace kelbrin
