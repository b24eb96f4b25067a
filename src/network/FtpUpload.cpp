// The pushed upload of an FTP client (TFtpFiles::BeginUpload): the data
// connection handed to the caller and its end, which reads the server's
// answer and keeps the control connection in step.

#include "network/FtpUpload.h"

#include "network/ExtFtp.h"
#include "network/FtpDataChannel.h"

namespace kelbrin {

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

} // namespace kelbrin
