#pragma once
// The backup copy of one file: one worker per file of a backup run, which
// picks the storage form of the copy from its options (plain copy, gzip copy,
// encrypted gzip copy, encrypted single file, single-file zip) and verifies
// the written copy when asked. The forms are the work of TCopyThread
// (ExtFileTools.h) and TGZipThread (GzipThreads.h); the owner's side is that
// of every copy worker.
//
//   auto w = std::make_unique<TWinCopyThread>(src, dest, nullptr, options, bufSize);
//   w->SetOnProgress(handler);            // configure before Start
//   w->Start();
//   while (!w->WaitFor(100)) { ...SetPaused / CancelThread as the user asks... }
//   int code = w->ErrorCode();            // results only once Done()

#include "copyengine/ExtFileTools.h"
#include "copyengine/FormCodec.h"
#include "copyengine/GzipThreads.h"

namespace kelbrin {

class TWinCopyThread : public TGZipThread {
public:
  // AEncryption null: no encryption (not owned). ADestName is complete (the
  // caller has added the form's suffix). The options and the encryption
  // choose the form (CodecFor); ErrorType is its codec's WriteOperation.
  TWinCopyThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
                 TCopyOptions AOptions, int ABufSize = DefaultCopyBufferSize,
                 TThreadPriority APriority = tpNormal);
  ~TWinCopyThread() override;

  // Makes a worker that ran in its owner's thread (RunHere, as a batch of
  // files runs them) and whose result was taken (TakePending) the worker of
  // another file, exactly as the constructor makes a new one with these
  // arguments: a batch runs its files through one worker instead of making
  // and freeing one per file.
  void Renew(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
             TCopyOptions AOptions, int ABufSize = DefaultCopyBufferSize,
             TThreadPriority APriority = tpNormal);

  TCopyOptions Options() const { return FOptions; }

protected:
  // The codecs run the steps of the form they write (FormCodec.h).
  friend class TFormCodec;

  void Execute() override;
  virtual int WriteSingleZip();
  virtual int VerifySingleZip();

  TFormChoice FForm; // the options of its form (FormCodec.h)
  TCopyOptions FOptions;

private:
  // The settings the options choose (the constructor's and Renew's).
  void TakeOptions(TCopyOptions AOptions, bool AEncrypted);
};

} // namespace kelbrin
