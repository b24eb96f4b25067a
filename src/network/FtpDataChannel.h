#pragma once
// TFtpDataChannel: the data connection of one FTP transfer as a device, made
// and used by the one thread that runs the transfer.

#include "network/NetConnection.h"

#include <QIODevice>

#include <functional>

namespace kelbrin {

// The data connection of one transfer as a device: reads hand out the
// download, writes send the upload. Random access only so that pos() counts
// the bytes moved; it cannot seek.
class TFtpDataChannel : public QIODevice {
public:
  TFtpDataChannel(TNetConnection &conn, bool upload, const std::function<void(bool, qint64)> &work);
  bool isSequential() const override { return !FUpload; }
  bool seek(qint64 p) override { return p == pos(); }
  bool Failed() const { return FFailed; }
  qint64 Count() const { return FCount; }

protected:
  qint64 readData(char *data, qint64 maxSize) override;
  qint64 writeData(const char *data, qint64 maxSize) override;

private:
  TNetConnection &FConn;
  bool FUpload;
  std::function<void(bool, qint64)> FWork;
  qint64 FCount = 0;
  bool FFailed = false;
};

} // namespace kelbrin
