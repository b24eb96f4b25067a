#pragma once
// TFtpFileReader: a file of the server folder a client is in, read as a
// stream (TStoreReader) over the client's downloads: RETR with the client's
// reconnect-and-retry, SIZE for the size, the client's first error text.
// The FTP store hands them out; the FTP read and compare workers made over a
// bare client make their own.
//
// While a reader exists the client's progress (OnWork) goes to its OnRead.
// Threads: as TExtFtp (one user at a time; Abort from any thread).

#include "copyengine/StoreReader.h"

namespace kelbrin {

class TExtFtp;

class TFtpFileReader : public TStoreReader {
public:
  // name: the file (local form) in the client's current folder.
  TFtpFileReader(TExtFtp &ftp, const QString &name);
  ~TFtpFileReader() override;
  TFtpFileReader(const TFtpFileReader &) = delete;
  TFtpFileReader &operator=(const TFtpFileReader &) = delete;

  qint64 Size() override;
  int Read(const TConsume &consume, const std::function<bool()> &restart) override;
  void ReadHead(const TConsume &consume) override;
  void Abort() override;
  QString TakeError() override;

private:
  TExtFtp &FFtp;
  QString FName;
};

} // namespace kelbrin
