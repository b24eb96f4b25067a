/*
 * Moves one transfer's bytes between a QIODevice user and its data connection, passing running
 * totals to the work callback and remembering failure.
 */
#include "network/FtpDataChannel.h"

namespace kelbrin {

TFtpDataChannel::TFtpDataChannel(TNetConnection &conn, bool upload,
                                 const std::function<void(bool, qint64)> &work)
    : FConn(conn), FUpload(upload), FWork(work) {
  // Unbuffered, so QIODevice holds no bytes back and FCount stays in step with the caller.
  open((upload ? QIODevice::WriteOnly : QIODevice::ReadOnly) | QIODevice::Unbuffered);
}

qint64 TFtpDataChannel::readData(char *data, qint64 maxSize) {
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
qint64 TFtpDataChannel::writeData(const char *data, qint64 maxSize) {
  // A failed piece adds nothing to FCount, even if part of it was sent.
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

} // namespace kelbrin
