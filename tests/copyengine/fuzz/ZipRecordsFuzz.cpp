// Arbitrary bytes as each record of the zip format, parsed on its own: local
// headers, central records, data descriptors, end records, extra fields. The
// first byte chooses the record. Parsers raise EZipError for what they
// refuse and never read past the bytes given.
#include "FuzzSupport.h"
#include "copyengine/ZipFormat.h"

#include <QBuffer>

using namespace kelbrin;
using namespace kelbrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  QByteArray bytes = Bytes(data + 1, size - 1);
  QBuffer dev(&bytes);
  dev.open(QIODevice::ReadOnly);
  try {
    switch (data[0] % 8) {
    case 0: {
      const TZipLocalHeader hdr = ReadZipLocalHeaderRecord(dev);
      if (hdr.Aes)
        (void)EncodeAesExtraField(*hdr.Aes);
      break;
    }
    case 1: {
      TZipFileInfo info;
      (void)ReadZipLocalHeader(dev, info);
      break;
    }
    case 2: {
      const TZipCentralRecord rec = ReadZipCentralRecord(dev);
      // What was read must encode again (the writers refuse only sizes).
      try {
        (void)EncodeZipCentralRecord(rec);
      } catch (const EZipError &) {
      }
      break;
    }
    case 3:
      (void)ReadZipDataDescriptor(dev, data[0] & 0x80);
      break;
    case 4:
      if (bytes.size() >= ZipEndRecordSize)
        (void)ParseZipEndRecord(QByteArrayView(bytes).first(ZipEndRecordSize));
      if (bytes.size() >= Zip64EndRecordSize)
        (void)ParseZip64EndRecord(QByteArrayView(bytes).first(Zip64EndRecordSize));
      if (bytes.size() >= Zip64LocatorSize)
        (void)ParseZip64EndLocator(QByteArrayView(bytes).first(Zip64LocatorSize));
      break;
    case 5:
      for (const TZipExtraField &field : SplitZipExtraFields(bytes)) {
        try {
          if (field.Tag == ZipTagAes)
            (void)ParseAesExtraField(field.Data);
        } catch (const EZipError &) {
        }
      }
      break;
    case 6: {
      qint64 usize = 0, csize = 0, offset = 0;
      quint32 disk = 0;
      ReadZip64Field(bytes, (data[0] & 0x10) ? &usize : nullptr,
                     (data[0] & 0x20) ? &csize : nullptr, (data[0] & 0x40) ? &offset : nullptr,
                     (data[0] & 0x80) ? &disk : nullptr);
      break;
    }
    default:
      (void)ParseAesExtraField(bytes);
      break;
    }
  } catch (const EZipError &) {
  }
  return 0;
}
