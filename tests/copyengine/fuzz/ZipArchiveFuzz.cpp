// Arbitrary bytes as a zip archive: reading the central directory (end
// records, Zip64 records, central records, encrypted names) and testing every
// entry (local header, inflating, decrypting, CRC and authentication code)
// must fail with EZipError or succeed, never crash, hang or read outside the
// file.
#include "FuzzSupport.h"
#include "copyengine/ZipRead.h"

using namespace kelbrin;
using namespace kelbrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString name = WriteInput(QStringLiteral("fuzz.zip"), data, size);
  try {
    TZipRead zip(name, FuzzPassword, 0, 4096);
    try {
      zip.ReadDirectory();
    } catch (const EZipError &) {
      // The entries read before the damage stay listed; test those.
    }
    for (int i = 0; i < zip.Count() && i < 64; ++i) {
      try {
        zip.TestEntry(i);
      } catch (const EZipError &) {
      }
    }
  } catch (const EZipError &) {
  }
  return 0;
}
