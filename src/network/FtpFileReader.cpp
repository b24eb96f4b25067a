#include "network/FtpFileReader.h"

#include "network/ExtFtpFiles.h"

namespace kelbrin {

TFtpFileReader::TFtpFileReader(TExtFtp &ftp, const QString &name) : FFtp(ftp), FName(name) {
  FFtp.OnWork = [this](bool upload, qint64 count) {
    if (!upload && OnRead)
      OnRead(count);
  };
}

TFtpFileReader::~TFtpFileReader() {
  FFtp.OnWork = nullptr;
}

qint64 TFtpFileReader::Size() {
  return FFtp.Files().ServerFileSize(FName);
}

int TFtpFileReader::Read(const TConsume &consume, const std::function<bool()> &restart) {
  return FFtp.Files().FillStream(FName, consume, restart);
}

void TFtpFileReader::Abort() {
  FFtp.AbortTransfer();
}

QString TFtpFileReader::TakeError() {
  return FFtp.IndyError();
}

} // namespace kelbrin
