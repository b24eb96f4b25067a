// The empty set of uploads (TNoUploads), of a folder that takes none.

#include "run/RunDestUploads.h"

#include "copyengine/ExtFileTools.h"
#include "network/FtpTexts.h"
#include "run/RunUtils.h"
#include "store/UploadAhead.h"

namespace kelbrin {

// Gives callers a set of uploads that accepts every call but offers nothing: questions get false
// or zero, requests for workers get nullptr, and entering a folder fails at once. The class holds
// no state, so its calls may come in any order, and callers can use it through TDestUploads
// without testing for a missing set.
TDestUploads::~TDestUploads() = default;

namespace {

class TNoUploads final : public TDestUploads {
public:
  bool Offered() const override { return false; }
  // Message is left untouched, so after this failure it holds only what the caller had put there.
  int EnterFolder(const QString &, QString &) override { return FtpErrConnect; }
  std::unique_ptr<TCopyThread> UploadWorker(const QString &, const QString &, const QString &,
                                            TEncryption *, const TFormChoice &, int,
                                            TThreadPriority) override {
    return nullptr;
  }
  std::unique_ptr<TCopyThread> CompareWorker(const QString &, const QString &, qint64,
                                             TEncryption *, const TFormChoice &, int,
                                             TThreadPriority) override {
    return nullptr;
  }
  void NoteUploaded(const QString &, qint64) override {}
  std::unique_ptr<TUploadAhead> UploadAhead(int, size_t) override { return nullptr; }
  qint64 WorkerBytes(const TCopyThread &) const override { return 0; }
  bool ChangesNames() const override { return false; }
  int ReadTimeout() const override { return 0; }
};

} // namespace

std::unique_ptr<TDestUploads> MakeNoUploads() {
  return std::make_unique<TNoUploads>();
}

} // namespace kelbrin
