// The transfers of TExtFtp: data channels (passive and active, with TLS that
// resumes the control connection's session), the retry loop of uploads and
// downloads, and the stream and file forms built on it.

#include "network/ExtFtp.h"

#include "foundation/FileConsts.h"
#include "foundation/Translation.h"

#include <QBuffer>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

namespace kelbrin {

// The data connection of one transfer as a device: reads hand out the
// download, writes send the upload. Random access only so that pos() counts
// the bytes moved; it cannot seek.
class TFtpDataChannel : public QIODevice {
public:
  TFtpDataChannel(TNetConnection &conn, bool upload, const std::function<void(bool, qint64)> &work)
      : FConn(conn), FUpload(upload), FWork(work) {
    open((upload ? QIODevice::WriteOnly : QIODevice::ReadOnly) | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return !FUpload; }
  bool seek(qint64 p) override { return p == pos(); }
  bool Failed() const { return FFailed; }
  qint64 Count() const { return FCount; }

protected:
  qint64 readData(char *data, qint64 maxSize) override {
    if (FUpload)
      return -1;
    const qint64 n = FConn.Read(data, maxSize);
    if (n < 0) {
      FFailed = true;
      setErrorString(FConn.ErrorText());
      return -1;
    }
    FCount += n;
    if (n > 0 && FWork)
      FWork(false, FCount);
    return n;
  }
  qint64 writeData(const char *data, qint64 maxSize) override {
    if (!FUpload || !FConn.Write(data, maxSize)) {
      FFailed = true;
      setErrorString(FConn.ErrorText());
      return -1;
    }
    FCount += maxSize;
    if (FWork)
      FWork(true, FCount);
    return maxSize;
  }

private:
  TNetConnection &FConn;
  bool FUpload;
  std::function<void(bool, qint64)> FWork;
  qint64 FCount = 0;
  bool FFailed = false;
};

// ---- Data channels -----------------------------------------------------------------

std::unique_ptr<TNetConnection> TExtFtp::OpenData(const QString &Line) {
  auto data = std::make_unique<TNetConnection>();
  data->SetTimeout(FReadTimeout > 0 ? FReadTimeout : 60000);
  const int connectTimeout = FConnTimeout > 0 ? FConnTimeout : 60000;
  auto dataFailed = [&] {
    NetFailure(*data);
    FFailure = fkReply;
    FLastReply.Code = 425;
    return nullptr;
  };
  if (FPassive) {
    quint16 port = 0;
    bool have = false;
    // EPSV when the settings ask for it, or where PASV cannot work (IPv6).
    if (fUseExts || FControl->PeerAddress().contains(u':')) {
      if (!Command(QStringLiteral("EPSV")))
        return nullptr;
      have = FLastReply.Code == 229 && ParseEpsvReply(FLastReply.FirstLine(), port);
    }
    if (!have) {
      if (!Command(QStringLiteral("PASV")))
        return nullptr;
      QString ignored;
      if (FLastReply.Code != 227 || !ParsePasvReply(FLastReply.FirstLine(), ignored, port)) {
        ReplyFailure();
        return nullptr;
      }
    }
    // The data connection goes to the server of the control connection,
    // never to an address the reply names.
    if (!data->Connect(FControl->PeerAddress(), port, connectTimeout))
      return dataFailed();
    if (!Command(Line))
      return nullptr;
    if (FLastReply.Code >= 300) {
      ReplyFailure();
      return nullptr;
    }
  } else {
    // Active: the server connects to a port of ours on the address the
    // control connection uses; only the server may connect to it.
    const QString local = FControl->LocalAddress();
    if (!data->Listen(local))
      return dataFailed();
    const quint16 port = data->ListenPort();
    const bool v6 = local.contains(u':');
    const QString cmd = fUseExts || v6
                            ? QStringLiteral("EPRT |%1|%2|%3|").arg(v6 ? 2 : 1).arg(local).arg(port)
                            : QStringLiteral("PORT %1,%2,%3")
                                  .arg(QString(local).replace(u'.', u','))
                                  .arg(port >> 8)
                                  .arg(port & 255);
    if (!SendCmd(cmd, {200}))
      return nullptr;
    if (!Command(Line))
      return nullptr;
    if (FLastReply.Code >= 300) {
      ReplyFailure();
      return nullptr;
    }
    if (!data->AcceptFrom(FControl->PeerAddress(), connectTimeout)) {
      // The server still owes the reply to the transfer: start afresh.
      FControl->Close();
      FLoggedIn = false;
      return dataFailed();
    }
  }
  if (FDataTls) {
    if (!StartTls(*data, false, true))
      return nullptr;
    FDataSessionReused = data->SessionReused();
  }
  data->SetLowSpeedLimit(FLimits.LowSpeedBytes, FReadTimeout > 0 ? FReadTimeout : 60000);
  return data;
}

bool TExtFtp::FinishData(std::unique_ptr<TNetConnection> data) {
  data->CloseGracefully();
  if (!ReadReply())
    return false;
  return FLastReply.Code < 400 || ReplyFailure();
}

int TExtFtp::TransferCode(bool Upload) const {
  switch (FFailure) {
  case fkTimeout:
    return FtpErrTimeout;
  case fkClosed:
    return FtpErrClosed;
  default:
    if (FLastReply.Code == 425 && Upload)
      return FtpErrDataConn;
    return Upload ? FtpErrWrite : FtpErrRead;
  }
}

int TExtFtp::RunChannel(TNetConnection &Data, bool Upload, const TConsume &Work) {
  {
    std::lock_guard lock(FDataLock);
    FData = &Data;
  }
  int worked = 0;
  {
    TFtpDataChannel channel(Data, Upload, OnWork);
    worked = Work(channel);
    if (channel.Failed() && Data.LastError() != neNone) {
      NetFailure(Data);
      if (Data.LastError() == neCancelled)
        FFailure = fkOther;
    }
  }
  std::lock_guard lock(FDataLock);
  FData = nullptr;
  return worked;
}

int TExtFtp::Transfer(const QString &Line, bool Upload, const TConsume &Work,
                      const std::function<bool()> &Restart) {
  // The control connection idles while the data flows: keep-alive probes
  // while a transfer runs, when the settings ask for them.
  struct TKeepAliveOff {
    TExtFtp &Ftp;
    ~TKeepAliveOff() {
      if (Ftp.fUseKeepAlive)
        Ftp.FControl->SetKeepAlive(0, 0);
    }
  } keepAliveOff{*this};
  for (int attempt = 0;; ++attempt) {
    FFailure = fkNone;
    if (attempt > 0 && Restart && !Restart())
      return TransferCode(Upload);
    if (fUseKeepAlive)
      FControl->SetKeepAlive(30, 10);
    int code = 0;
    bool retryable = false;
    std::unique_ptr<TNetConnection> data = OpenData(Line);
    if (!data) {
      code = TransferCode(Upload);
      retryable = FFailure == fkClosed || FFailure == fkTimeout;
    } else {
      const int worked = RunChannel(*data, Upload, Work);
      if (FFailure == fkTimeout || FFailure == fkClosed) {
        code = TransferCode(Upload);
        retryable = true;
        FControl->Close();
        FLoggedIn = false;
      } else {
        const bool finished = FinishData(std::move(data));
        if (!finished && (FFailure == fkClosed || FFailure == fkTimeout)) {
          // The connection went at the end: the data may be incomplete.
          code = TransferCode(Upload);
          retryable = true;
        } else if (worked != 0) {
          // An upload that its producer ended early leaves a part on the server.
          code = worked;
        } else if (!finished) {
          // A negative reply after the data: an upload is tried again.
          code = TransferCode(Upload);
          retryable = Upload && FFailure == fkReply;
        }
      }
    }
    if (code == 0)
      return 0;
    if (!retryable || fAborted || attempt >= MaxReconnects)
      return code;
    if (!Recover(true))
      return FtpErrConnect;
  }
}

int TExtFtp::PrepareUpload(const QString &ADestFile) {
  ForgetModTime(ADestFile);
  if (!ReConnect(fCurrentDir, true, true))
    return FtpErrConnect;
  fAborted = false;
  return SafeName(ADestFile) ? 0 : FtpErrWrite;
}

int TExtFtp::FlushStream(const QString &ADestFile, bool AAppend, const TProduce &Produce) {
  if (const int code = PrepareUpload(ADestFile); code != 0)
    return code;
  const QString line =
      (AAppend ? QStringLiteral("APPE ") : QStringLiteral("STOR ")) + Quoted(ADestFile);
  if (const int code = Transfer(line, true, Produce, nullptr); code != 0)
    return code;
  return ReConnect(fCurrentDir, true, false) ? 0 : FtpErrClosed;
}

int TExtFtp::BeginUpload(const QString &ADestFile, std::unique_ptr<TFtpUpload> &Upload) {
  Upload.reset();
  if (const int code = PrepareUpload(ADestFile); code != 0)
    return code;
  const QString line = QStringLiteral("STOR ") + Quoted(ADestFile);
  for (int attempt = 0;; ++attempt) {
    FFailure = fkNone;
    if (fUseKeepAlive)
      FControl->SetKeepAlive(30, 10);
    if (std::unique_ptr<TNetConnection> data = OpenData(line)) {
      Upload.reset(new TFtpUpload(*this, std::move(data)));
      return 0;
    }
    if (fUseKeepAlive)
      FControl->SetKeepAlive(0, 0);
    // Nothing was sent yet: a lost connection is made again as for a transfer.
    const bool retryable = FFailure == fkClosed || FFailure == fkTimeout;
    const int code = TransferCode(true);
    if (!retryable || fAborted || attempt >= MaxReconnects)
      return code;
    if (!Recover(true))
      return FtpErrConnect;
  }
}

// ---- TFtpUpload ----------------------------------------------------------------------

TFtpUpload::TFtpUpload(TExtFtp &Ftp, std::unique_ptr<TNetConnection> Data)
    : FFtp(Ftp), FData(std::move(Data)),
      FChannel(std::make_unique<TFtpDataChannel>(*FData, true, Ftp.OnWork)) {
  std::lock_guard lock(FFtp.FDataLock);
  FFtp.FData = FData.get();
}

TFtpUpload::~TFtpUpload() {
  if (FData)
    (void)Cancel();
}

QIODevice &TFtpUpload::Channel() {
  return *FChannel;
}

void TFtpUpload::EndChannel() {
  {
    std::lock_guard lock(FFtp.FDataLock);
    FFtp.FData = nullptr;
  }
  FFtp.FFailure = TExtFtp::fkNone;
  if (FChannel->Failed() && FData->LastError() != neNone) {
    FFtp.NetFailure(*FData);
    if (FData->LastError() == neCancelled)
      FFtp.FFailure = TExtFtp::fkOther;
  }
  if (FFtp.fUseKeepAlive)
    FFtp.FControl->SetKeepAlive(0, 0);
}

int TFtpUpload::Finish() {
  if (!FData)
    return FtpErrWrite;
  EndChannel();
  int code = 0;
  if (FFtp.FFailure == TExtFtp::fkTimeout || FFtp.FFailure == TExtFtp::fkClosed) {
    // The server's state is unknown: the control connection starts afresh.
    code = FFtp.TransferCode(true);
    FData.reset();
    FFtp.FControl->Close();
    FFtp.FLoggedIn = false;
    return code;
  }
  const bool failed = FChannel->Failed();
  if (!FFtp.FinishData(std::move(FData)))
    code = FFtp.TransferCode(true);
  else if (failed)
    code = FtpErrWrite;
  if (code == 0 && !FFtp.ReConnect(FFtp.fCurrentDir, true, false))
    code = FtpErrClosed;
  return code;
}

int TFtpUpload::Cancel() {
  if (!FData)
    return FtpErrWrite;
  EndChannel();
  const bool lost = FFtp.FFailure == TExtFtp::fkTimeout || FFtp.FFailure == TExtFtp::fkClosed;
  const int code = lost ? FFtp.TransferCode(true) : FtpErrWrite;
  FData->Close();
  FData.reset();
  if (lost) {
    FFtp.FControl->Close();
    FFtp.FLoggedIn = false;
  } else {
    // The server's answer to the upload (its end or its abort) keeps the
    // control connection in step; a server that gives none is left.
    (void)FFtp.ReadReply();
  }
  return code;
}

int TExtFtp::FillStream(const QString &ASourceFile, const TConsume &Consume,
                        const std::function<bool()> &Restart) {
  if (!ReConnect(fCurrentDir, true, true))
    return FtpErrConnect;
  fAborted = false;
  if (!SafeName(ASourceFile))
    return FtpErrRead;
  return Transfer(QStringLiteral("RETR ") + Quoted(ASourceFile), false, Consume, Restart);
}

int TExtFtp::Flush(QIODevice *ASource, const QString &ADestFile, bool AAppend) {
  return FlushStream(ADestFile, AAppend, [ASource](QIODevice &channel) {
    if (!ASource->seek(0))
      return MakeFileError(fecRead);
    char buf[65536];
    for (;;) {
      const qint64 n = ASource->read(buf, sizeof buf);
      if (n < 0)
        return MakeFileError(fecRead);
      if (n == 0)
        return 0;
      if (channel.write(buf, n) != n)
        return FtpErrWrite;
    }
  });
}

namespace {
bool EmptyDevice(QIODevice *dev) {
  if (auto *buffer = dynamic_cast<QBuffer *>(dev)) {
    buffer->buffer().clear();
    return buffer->seek(0);
  }
  if (auto *file = dynamic_cast<QFileDevice *>(dev))
    return file->resize(0) && file->seek(0);
  return dev->seek(0) && dev->size() == 0;
}
} // namespace

int TExtFtp::Fill(const QString &ASourceFile, QIODevice *ADest) {
  const int r = FillStream(
      ASourceFile,
      [ADest](QIODevice &channel) {
        char buf[65536];
        for (;;) {
          const qint64 n = channel.read(buf, sizeof buf);
          if (n < 0)
            return FtpErrRead;
          if (n == 0)
            return 0;
          if (ADest->write(buf, n) != n)
            return MakeFileError(fecWrite);
        }
      },
      [ADest] { return EmptyDevice(ADest); });
  (void)ADest->seek(0);
  return r;
}

int TExtFtp::CopyFile(const QString &ASourceFile, const QString &ADestFile) {
  if (!QFileInfo(ASourceFile).isFile())
    return MakeFileError(fecOpen);
  if (ADestFile.isEmpty())
    return MakeFileError(fecCreate);
  QFile source(ASourceFile);
  if (!source.open(QIODevice::ReadOnly))
    return MakeFileError(fecOpen);
  return Flush(&source, ADestFile, false);
}

} // namespace kelbrin
