/*
 * Prints Qt text values in two forms: PrintTo gives a quoted, escaped and cut picture for failed
 * assertions, and the stream operators give the plain text for messages. Text in the quoted form
 * goes through PutEscaped one code point at a time. The list printer calls the string printer per
 * element, so every element is quoted and cut on its own and a long list stays whole.
 */
#include "common/QtPrinters.h"

#include <QStringDecoder>
#include <cstdio>

namespace {

constexpr qsizetype MaxShownChars = 4096;
constexpr qsizetype MaxShownBytes = 1024;

void PutEscaped(std::ostream &os, char32_t c) {
  switch (c) {
  case U'"':
    os << "\\\"";
    return;
  case U'\\':
    os << "\\\\";
    return;
  case U'\n':
    os << "\\n";
    return;
  case U'\r':
    os << "\\r";
    return;
  case U'\t':
    os << "\\t";
    return;
  default:
    break;
  }
  char buf[12];
  if (c < 0x20 || c == 0x7F) {
    std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(c));
    os << buf;
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c)); // a lone surrogate
    os << buf;
  } else {
    os << QString::fromUcs4(&c, 1).toStdString();
  }
}

void PutQuoted(std::ostream &os, QStringView text) {
  os << '"';
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A pair is joined before printing: D83D DE00 becomes U+1F600, and the extra step of i skips
    // its low half.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      PutEscaped(os, QChar::surrogateToUcs4(c, text[i + 1]));
      ++i;
    } else {
      PutEscaped(os, c.unicode());
    }
  }
  os << '"';
}

bool IsUtf8(const QByteArray &bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(bytes); // the decoder works when converted
  return !decoder.hasError();
}

} // namespace

void PrintTo(const QString &text, std::ostream *os) {
  PutQuoted(*os, QStringView(text).left(MaxShownChars));
  if (text.size() > MaxShownChars)
    *os << "... (" << text.size() << " characters)";
}

void PrintTo(const QByteArray &bytes, std::ostream *os) {
  const QByteArray shown = bytes.left(MaxShownBytes);
  // Judged on the cut piece, so a bad byte after the first 1024 does not change the form.
  if (IsUtf8(shown)) {
    PutQuoted(*os, QString::fromUtf8(shown));
  } else {
    *os << '"';
    for (const char ch : shown) {
      const auto b = static_cast<unsigned char>(ch);
      if (b >= 0x80) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(b));
        *os << buf;
      } else {
        PutEscaped(*os, b);
      }
    }
    *os << '"';
  }
  if (bytes.size() > MaxShownBytes)
    *os << "... (" << bytes.size() << " bytes)";
}

void PrintTo(const QStringList &list, std::ostream *os) {
  *os << '{';
  for (qsizetype i = 0; i < list.size(); ++i) {
    *os << (i == 0 ? " " : ", ");
    PrintTo(list[i], os);
  }
  *os << (list.isEmpty() ? "}" : " }");
}

// An A prints as 'A' (U+0041).
void PrintTo(QChar c, std::ostream *os) {
  char buf[16];
  std::snprintf(buf, sizeof buf, " (U+%04X)", unsigned(c.unicode()));
  *os << '\'';
  PutEscaped(*os, c.unicode());
  *os << '\'' << buf;
}

std::ostream &operator<<(std::ostream &os, const QString &text) {
  return os << text.toStdString();
}

std::ostream &operator<<(std::ostream &os, const QByteArray &bytes) {
  // Written by length, so zero bytes inside the array do not end the output.
  return os.write(bytes.constData(), static_cast<std::streamsize>(bytes.size()));
}

std::ostream &operator<<(std::ostream &os, const QStringList &list) {
  return os << list.join(QStringLiteral(", "));
}
