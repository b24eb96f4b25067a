// Arbitrary bytes as an encrypted single file (".enc"): the header parsers on
// their own, then the whole restore through the decrypting worker (header,
// key mode, AES stream, authentication code). Every outcome is an error code
// of the worker or success; no crash, no hang.
#include "FuzzSupport.h"
#include "copyengine/AesLib.h"
#include "copyengine/EncFormat.h"
#include "copyengine/GzipFormat.h"
#include "copyengine/GzipThreads.h"

#include <QBuffer>

using namespace kelbrin;
using namespace kelbrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QByteArray bytes = Bytes(data, size);
  {
    QBuffer dev(&bytes);
    dev.open(QIODevice::ReadOnly);
    quint8 keyMode = 0;
    TEncHeader header;
    QString why;
    if (ReadEncFileHeader(dev, keyMode, header, &why) && dev.pos() != EncHeaderSize(header))
      std::abort(); // the device must stand at the first byte of the AES stream
    dev.seek(0);
    TCrypt crypt(FuzzPassword, 0, 4096);
    (void)ReadEncHeader(dev, header, &crypt, &why);
    dev.seek(0);
    TGzFileInfo info;
    (void)ReadEncFileInfo(dev, info);
  }
  RestoreInput<TDecryptThread>(QStringLiteral("copy.enc"), data, size);
  return 0;
}
