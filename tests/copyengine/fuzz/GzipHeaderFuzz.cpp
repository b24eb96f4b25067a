// Arbitrary bytes as a gzip copy: the header parser (extra subfields, names,
// comment, header CRC) on its own, then the whole restore of the file as a
// ".gz" or, with bit 0 of the last byte set, a ".gze" (the header's key mode,
// the AES stream, the trailer, further members). Every outcome is an error
// code of the worker or success; no crash, no hang, nothing written outside
// the destination.
#include "FuzzSupport.h"
#include "copyengine/AesLib.h"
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
    TGzHeader header;
    QString why;
    if (ReadGzHeader(dev, header, &why) == 0 &&
        (header.DataOffset != dev.pos() || header.DataOffset > bytes.size()))
      std::abort(); // the device must stand at the first data byte
    dev.seek(0);
    TGzFileInfo info;
    (void)ReadGzFileInfo(dev, info);
  }
  RestoreInput<TGUnZipThread>(QStringLiteral("copy.gz"), data, size);
  return 0;
}
