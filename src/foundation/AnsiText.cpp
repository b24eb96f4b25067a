/*
 * Converts between UTF-16 text and Windows-1252 bytes, with one table serving both directions so
 * that whatever encodes also decodes back unchanged; the two mixed functions try one encoding
 * strictly and fall back to the other.
 */
#include "foundation/AnsiText.h"

#include <QStringDecoder>

namespace kelbrin {

namespace {

// Windows-1252 bytes 0x80..0x9F.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QString DecodeAnsi(QByteArrayView bytes) {
  QString out(bytes.size(), Qt::Uninitialized);
  QChar *dest = out.data();
  for (const char c : bytes) {
    const auto b = static_cast<uchar>(c);
    *dest++ = (b >= 0x80 && b < 0xA0) ? QChar(Cp1252High[b - 0x80]) : QChar(char16_t(b));
  }
  return out;
}

bool EncodeAnsi(QStringView text, QByteArray &out) {
  out.resize(text.size());
  char *dest = out.data();
  for (const QChar ch : text) {
    const char16_t u = ch.unicode();
    // U+0080 to U+009F must go through the table instead: U+0081 has a byte there, U+0085 has
    // none.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      *dest++ = static_cast<char>(u);
      continue;
    }
    int found = -1;
    for (int i = 0; i < 32 && found < 0; ++i)
      if (Cp1252High[i] == u)
        found = i;
    if (found < 0)
      return false;
    *dest++ = static_cast<char>(0x80 + found);
  }
  return true;
}

QByteArray AnsiOrUtf8(QStringView text) {
  QByteArray out;
  if (EncodeAnsi(text, out))
    return out;
  return text.toUtf8();
}

QString Utf8OrAnsi(QByteArrayView bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Storing the result as a QString runs the lazy decoder, so hasError below covers the whole
  // input; Stateless makes a sequence cut off at the end count as an error.
  const QString text = utf8.decode(bytes);
  if (!utf8.hasError())
    return text;
  return DecodeAnsi(bytes);
}

} // namespace kelbrin
