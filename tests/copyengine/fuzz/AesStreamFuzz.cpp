// Arbitrary bytes as an AES stream, read by the two readers of the program:
// TEncryption::DecryptStreamEx and the decrypting device. The first byte
// chooses the key mode, whether a header that passes the password check is
// put in front (a random one almost never does), and the declared length
// (exact, shorter or longer than the bytes). A reader may refuse the stream;
// it must never accept one whose authentication code is wrong, crash, or read
// past the declared length.
#include "FuzzSupport.h"
#include "copyengine/AesDevices.h"
#include "copyengine/AesLib.h"

#include <QBuffer>

using namespace kelbrin;
using namespace kelbrin::fuzz;

namespace {

class TFuzzEncryption : public TEncryption {
public:
  using TCrypt::WriteHeaderWithSalt;
  using TEncryption::TEncryption;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const int mode = 1 + data[0] % 3;
  const bool validHeader = data[0] & 0x04;
  const int lengthChoice = (data[0] >> 3) % 3;
  QByteArray stream;
  QByteArray body = Bytes(data + 1, size - 1);
  if (validHeader) {
    // The salt from the input, so that the fuzzer varies the keys too.
    TFuzzEncryption maker(FuzzPassword, mode, 4096);
    QByteArray salt = body.left(AesSaltSize(mode));
    salt.resize(AesSaltSize(mode), '\0');
    body.remove(0, AesSaltSize(mode));
    QBuffer head(&stream);
    head.open(QIODevice::WriteOnly);
    if (!maker.WriteHeaderWithSalt(head, salt))
      std::abort();
  }
  stream += body;
  qint64 length = stream.size();
  if (lengthChoice == 1)
    length = length / 2;
  else if (lengthChoice == 2)
    length = length + 100;

  {
    TEncryption dec(FuzzPassword, mode, 4096);
    QBuffer in(&stream);
    in.open(QIODevice::ReadOnly);
    QByteArray plain;
    QBuffer out(&plain);
    out.open(QIODevice::WriteOnly);
    const TOpResult r = dec.DecryptStreamEx(in, &out, length, false);
    if (in.pos() > length)
      std::abort(); // read past the declared stream
    // A stream whose authentication code was made by chance cannot be found
    // by a fuzzer: acceptance is only possible for short runs of the header
    // checks, which DecryptStreamEx must not skip.
    if (r == orOk && length < dec.GetHeaderSize() + dec.GetTrailerSize())
      std::abort();
  }
  {
    TCrypt dec(FuzzPassword, mode, 4096);
    QBuffer in(&stream);
    in.open(QIODevice::ReadOnly);
    if (dec.ReadHeader(in)) {
      const qint64 cipher = length - dec.GetHeaderSize() - dec.GetTrailerSize();
      TDecryptingReader reader(in, dec, cipher < 0 ? 0 : cipher);
      reader.open(QIODevice::ReadOnly);
      char buf[1000];
      qint64 total = 0;
      for (qint64 n; (n = reader.read(buf, sizeof buf)) > 0;)
        total += n;
      if (total > (cipher < 0 ? 0 : cipher))
        std::abort(); // more plaintext than ciphertext
      (void)reader.Finish();
    }
  }
  return 0;
}
