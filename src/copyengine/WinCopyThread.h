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
#include "copyengine/GzipThreads.h"

namespace kelbrin {

class TWinCopyThread : public TGZipThread {
public:
  // AEncryption null: no encryption (not owned). ADestName is complete (the
  // caller has added ".gz", ".gze", ".enc" or ".zip"). ErrorType: 0x4000 with
  // coZipCompress, else 0x2000 with coCompress, else 0x5000 with an
  // encryption object, else 0x1000.
  TWinCopyThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
                 TCopyOptions AOptions, int ABufSize = DefaultCopyBufferSize,
                 TThreadPriority APriority = tpNormal);
  ~TWinCopyThread() override;

  TCopyOptions Options() const { return FOptions; }

protected:
  void Execute() override;
  virtual int WriteSingleZip();
  virtual int VerifySingleZip();

  bool FZipCompress = false;
  TCopyOptions FOptions;
};

} // namespace kelbrin
