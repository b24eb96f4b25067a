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

void TFtpFileReader::ReadHead(const TConsume &consume) {
  // The data connection is dropped once consume has what it needs: the
  // server ends the transfer with a reply of its own, which the client reads.
  (void)FFtp.Files().FillStream(
      FName,
      [this, &consume](QIODevice &data) {
        const int r = consume(data);
        FFtp.DropTransfer();
        return r;
      },
      [] { return false; });
}

void TFtpFileReader::Abort() {
  FFtp.AbortTransfer();
}

QString TFtpFileReader::TakeError() {
  return FFtp.IndyError();
}

} // namespace kelbrin
