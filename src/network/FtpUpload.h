#pragma once
// TFtpUpload: an upload that its caller writes piece by piece, opened by
// TFtpFiles::BeginUpload on the client's data connection. It works on the
// client that opened it, which must outlive it; while it is open nothing else
// uses that client (AbortTransfer reaches it from another thread).

#include "network/NetConnection.h"

#include <memory>

class QIODevice;

namespace kelbrin {

class TExtFtp;
class TFtpFiles;
class TFtpDataChannel;

// An open upload of TFtpFiles::BeginUpload.
class TFtpUpload {
public:
  ~TFtpUpload(); // Cancel, unless it has ended
  TFtpUpload(const TFtpUpload &) = delete;
  TFtpUpload &operator=(const TFtpUpload &) = delete;
  // The data connection as a device (sequential writes).
  QIODevice &Channel();
  // Ends the data and reads the server's answer to the upload: 0 or the
  // transfer code (a write of the channel that failed included).
  [[nodiscard]] int Finish();
  // Ends the data connection at once (a failed write, a cancel) and reads
  // the server's answer, closing the control connection when none comes;
  // what arrived stays under the upload's name. The code of the failure: the
  // channel's (closed, time-out), else 281.
  int Cancel();

private:
  friend class TFtpFiles;
  TFtpUpload(TExtFtp &Ftp, std::unique_ptr<TNetConnection> Data);
  // The data connection closed and no longer reachable by AbortTransfer;
  // the channel's failure taken into the client's.
  void EndChannel();
  TExtFtp &FFtp;
  std::unique_ptr<TNetConnection> FData;
  std::unique_ptr<TFtpDataChannel> FChannel;
};

} // namespace kelbrin
