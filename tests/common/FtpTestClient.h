#pragma once
// What the FTP client tests and the store tests do alike with a client: send
// bytes as a file of the current folder, log in to the tests' vsftpd.

#include "network/ExtFtpFiles.h"

#include <QBuffer>

namespace kelbrin::test {

// 0 or the client's transfer code.
inline int Upload(TExtFtp &ftp, const QString &name, const QByteArray &data) {
  QBuffer b;
  b.setData(data);
  b.open(QIODevice::ReadOnly);
  return ftp.Files().Flush(&b, name, false);
}

// The anonymous login of the tests' vsftpd (TVsftpdServer).
inline void LoginToVsftpd(TExtFtp &ftp) {
  ftp.SetUsername("anonymous");
  ftp.SetPassword("kelbrin@");
}

} // namespace kelbrin::test
