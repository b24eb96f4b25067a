// The uploads of a server's folder (TServerUploads) and the empty set
// (TNoUploads).

#include "run/RunDestUploads.h"

#include "copyengine/ExtFileTools.h"
#include "network/FtpTexts.h"
#include "run/RunUtils.h"
#include "store/FtpStore.h"
#include "store/FtpUploadAhead.h"

namespace kelbrin {

TDestUploads::~TDestUploads() = default;

namespace {

class TServerUploads final : public TDestUploads {
public:
  explicit TServerUploads(std::function<TFtpStore &()> Server) : FServer(std::move(Server)) {}

  bool Offered() const override { return true; }
  int EnterFolder(const QString &Folder, QString &Message) override {
    if (const TStoreResult r = FServer().EnterFolder(Folder); !r.Ok()) {
      Message = StoreFailureDetail(r);
      return FtpErrConnect;
    }
    return 0;
  }
  std::unique_ptr<TCopyThread> UploadWorker(const QString &Folder, const QString &Name,
                                            const QString &Source, TEncryption *Encryption,
                                            bool Compress, bool ZipCompress, int BufSize,
                                            TThreadPriority Priority) override {
    return FServer().UploadWorker(Folder, Name, Source, Encryption, Compress, ZipCompress, BufSize,
                                  Priority);
  }
  std::unique_ptr<TCopyThread> CompareWorker(const QString &Name, const QString &Local, qint64 Size,
                                             TEncryption *Encryption, bool Compress,
                                             bool ZipCompress, int BufSize,
                                             TThreadPriority Priority) override {
    return FServer().CompareWorker(Name, Local, Size, Encryption, Compress, ZipCompress, BufSize,
                                   Priority);
  }
  void NoteUploaded(const QString &Path, qint64 Size) override {
    FServer().NoteWritten(Path, Size);
  }
  std::unique_ptr<TFtpUploadAhead> UploadAhead(int Connections, size_t Window) override {
    return FServer().UploadAhead(Connections, Window);
  }
  bool ChangesNames() const override { return FServer().ChangesNames(); }
  int ReadTimeout() const override { return FServer().ReadTimeout(); }

private:
  std::function<TFtpStore &()> FServer;
};

class TNoUploads final : public TDestUploads {
public:
  bool Offered() const override { return false; }
  int EnterFolder(const QString &, QString &) override { return FtpErrConnect; }
  std::unique_ptr<TCopyThread> UploadWorker(const QString &, const QString &, const QString &,
                                            TEncryption *, bool, bool, int,
                                            TThreadPriority) override {
    return nullptr;
  }
  std::unique_ptr<TCopyThread> CompareWorker(const QString &, const QString &, qint64,
                                             TEncryption *, bool, bool, int,
                                             TThreadPriority) override {
    return nullptr;
  }
  void NoteUploaded(const QString &, qint64) override {}
  std::unique_ptr<TFtpUploadAhead> UploadAhead(int, size_t) override { return nullptr; }
  bool ChangesNames() const override { return false; }
  int ReadTimeout() const override { return 0; }
};

} // namespace

std::unique_ptr<TDestUploads> MakeServerUploads(std::function<TFtpStore &()> Server) {
  return std::make_unique<TServerUploads>(std::move(Server));
}

std::unique_ptr<TDestUploads> MakeNoUploads() {
  return std::make_unique<TNoUploads>();
}

} // namespace kelbrin
