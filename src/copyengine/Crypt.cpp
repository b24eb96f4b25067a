/*
 * Turns passwords and command lines into printable text and back, and holds the digits the
 * settings key is built from. The encrypting functions pad the value, then EncryptToText puts a
 * length prefix in front, runs the AES stream and writes hexadecimal or base-85; DecryptFromText
 * undoes these steps in reverse and uses the prefix to drop the padding. The digits are shared
 * between threads under a mutex, and the key is rebuilt from them on request. The text functions
 * report failure as an empty result.
 */
#include "copyengine/Crypt.h"

#include "foundation/IniFileUtils.h"

#include "copyengine/AesLib.h"

#include <QBuffer>
#include <QRandomGenerator>

#include <openssl/crypto.h>

#include <mutex>
#include <optional>

namespace kelbrin {

namespace {

// Mixed into the digits of the settings key before the nibbles are taken.
constexpr quint8 SettingsKeyXor = 0xA7;
constexpr int SettingsKeyDigits = 48;
// 48 digits are 24 bytes, which fold into 12: one length byte and at most 11 key bytes.
constexpr int MaxSettingsKeyLength = 11;
constexpr int StreamBufSize = 4096;
// The two-byte prefix keeps five bits of the length in its first byte, so that byte is at most 31
// and cannot be taken for a one-byte prefix, which starts at 34.
constexpr int MaxPrefixedLength = 0x1FFF;
constexpr int CommandLinePadLength = 32;

std::mutex GKeyLock;
QByteArray GKeyHex = DefaultSettingsKeyHex;

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// Pairs of digits to bytes; a pair that is no hexadecimal number gives 0, a
// single digit left at the end is ignored.
QByteArray HexToBytes(const QByteArray &text) {
  QByteArray out;
  out.reserve(text.size() / 2);
  for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
    const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    out.append(char(hi < 0 || lo < 0 ? 0 : hi * 16 + lo));
  }
  return out;
}

QByteArray BytesToBase85(const QByteArray &data) {
  QByteArray out;
  out.reserve(data.size() * 5 / 4 + 5);
  for (qsizetype i = 0; i < data.size(); i += 4) {
    const qsizetype n = std::min<qsizetype>(4, data.size() - i);
    quint32 word = 0;
    for (qsizetype j = 0; j < 4; ++j)
      word = (word << 8) | (j < n ? quint8(data[i + j]) : 0u);
    // The short form needs a full group, since the reader expands it to four bytes; a lone zero
    // byte at the end becomes "!!" instead.
    if (n == 4 && word == 0) {
      out.append('z');
      continue;
    }
    char group[5];
    for (int j = 4; j >= 0; --j) {
      group[j] = char(33 + word % 85);
      word /= 85;
    }
    out.append(group, n + 1);
  }
  return out;
}

// Empty optional for text that is no base-85 (a character out of range, a
// group above 32 bits, a "z" inside a group, a final group of one character).
std::optional<QByteArray> Base85ToBytes(const QByteArray &text) {
  QByteArray out;
  out.reserve(text.size() * 4 / 5 + 4);
  qsizetype i = 0;
  while (i < text.size()) {
    if (text[i] == 'z') {
      out.append(4, '\0');
      ++i;
      continue;
    }
    const qsizetype k = std::min<qsizetype>(5, text.size() - i);
    if (k < 2)
      return std::nullopt;
    // 64 bits, because five characters can exceed 32: "uuuuu" is 4437053124, which the check after
    // the loop refuses.
    quint64 word = 0;
    for (qsizetype j = 0; j < 5; ++j) {
      // The writer dropped the low digits of a short group, and filling in the highest digit keeps
      // the remaining bytes from rounding down: 0x41 is written as "5l" and reads back as 0x41,
      // while zero digits would give 0x40.
      const int c = j < k ? quint8(text[i + j]) : 117; // pad with the highest digit
      if (c < 33 || c > 117)
        return std::nullopt;
      word = word * 85 + quint64(c - 33);
    }
    if (word > 0xFFFFFFFFull)
      return std::nullopt;
    for (qsizetype j = 0; j < k - 1; ++j)
      out.append(char((word >> (24 - 8 * j)) & 0xFF));
    i += k;
  }
  return out;
}

// Overwrites a buffer that held a secret before it is released.
void Wipe(QByteArray &secret) {
  // The compiler may drop a plain memset just before the memory is released; OPENSSL_cleanse is
  // made to stay.
  if (!secret.isEmpty())
    OPENSSL_cleanse(secret.data(), size_t(secret.size()));
}

QByteArray RandomPadding(qsizetype count) {
  QByteArray pad(count, Qt::Uninitialized);
  auto *rng = QRandomGenerator::system();
  for (auto &c : pad)
    c = char(rng->bounded(33, 97));
  return pad;
}

} // namespace

QByteArray GetSettingsKey(const QByteArray &HexText) {
  QByteArray bytes = HexToBytes(HexText.trimmed());
  for (auto &b : bytes)
    b = char(quint8(b) ^ SettingsKeyXor);
  // Output byte i is made of nibbles of the bytes 2i and 2i + 1.
  QByteArray out;
  for (qsizetype i = 0; 2 * i + 1 < bytes.size(); ++i) {
    const quint8 a = quint8(bytes[2 * i]), b = quint8(bytes[2 * i + 1]);
    // An even i joins the two low nibbles, the second byte's on top; an odd i joins the two high
    // ones, the first byte's on top. Digits "ACA7" become 0x0B and 0x00 after the XOR and give the
    // length byte 0x0B, 11.
    out.append(char(i % 2 ? (a & 0xF0) | (b >> 4) : ((b & 0x0F) << 4) | (a & 0x0F)));
  }
  if (out.isEmpty())
    return QByteArray();
  const qsizetype n = std::min<qsizetype>(quint8(out[0]), out.size() - 1);
  return out.mid(1, n);
}

bool IsValidSettingsKeyHex(const QByteArray &HexText) {
  const QByteArray hex = HexText.trimmed();
  if (hex.size() != SettingsKeyDigits)
    return false;
  for (char c : hex)
    if (HexDigit(c) < 0)
      return false;
  // The length byte must promise no more key bytes than the digits hold.
  QByteArray bytes = HexToBytes(hex);
  // The same nibbles as output byte 0 of GetSettingsKey; both must change together, or digits
  // accepted here could give an empty key there.
  const quint8 lengthByte = quint8((((quint8(bytes[1]) ^ SettingsKeyXor) & 0x0F) << 4) |
                                   ((quint8(bytes[0]) ^ SettingsKeyXor) & 0x0F));
  return lengthByte >= 1 && lengthByte <= MaxSettingsKeyLength;
}

bool LoadSettingsKey(const QString &cfgFileName, QString *error) {
  const QString value = ReadIniString(cfgFileName, QLatin1String(SecuritySection),
                                      QLatin1String(SettingsKeyName), QString())
                            .trimmed();
  // A missing entry arrives as an empty string, which SetSettingsKeyHex takes as a request for the
  // default, so it counts as success.
  if (SetSettingsKeyHex(value.toLatin1()))
    return true;
  if (error)
    *error = QStringLiteral("The value \"%1\" in section [%2] of \"%3\" is not 48 hexadecimal "
                            "digits; the stored passwords stay under the key in force")
                 .arg(QLatin1String(SettingsKeyName), QLatin1String(SecuritySection), cfgFileName);
  return false;
}

bool SetSettingsKeyHex(const QByteArray &HexText) {
  const QByteArray hex = HexText.trimmed();
  if (!hex.isEmpty() && !IsValidSettingsKeyHex(hex))
    return false;
  std::lock_guard lock(GKeyLock);
  GKeyHex = hex.isEmpty() ? QByteArray(DefaultSettingsKeyHex) : hex;
  return true;
}

QByteArray SettingsKeyHex() {
  std::lock_guard lock(GKeyLock);
  return GKeyHex;
}

QByteArray SettingsKey() {
  return GetSettingsKey(SettingsKeyHex());
}

QByteArray EncryptToText(const QByteArray &Key, const QByteArray &Data, int Len, bool Hex) {
  if (Data.isEmpty() || Len > MaxPrefixedLength)
    return QByteArray();
  QByteArray plain;
  plain.reserve(Data.size() + 2);
  // Len counts the value alone, while Data may already carry padding. 222 is the largest length
  // whose prefix, 255, fits one byte; 300 (0x12C) is written as 0x01, 0x2C.
  if (Len > 222) {
    plain.append(char((Len & 0x1F00) >> 8));
    plain.append(char(Len & 0xFF));
  } else if (Len > 0) {
    plain.append(char(Len + 33));
  }
  plain.append(Data);
  QByteArray bytes;
  if (Key.isEmpty()) {
    bytes = plain;
  } else {
    TEncryption enc(Key, 0, StreamBufSize);
    QBuffer in(&plain), out(&bytes);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    const bool ok = enc.EncryptStream(in, out, false);
    // Done before the result is checked, so that the failure path is covered too.
    Wipe(plain);
    if (!ok)
      return QByteArray();
  }
  return Hex ? bytes.toHex().toUpper() : BytesToBase85(bytes);
}

QByteArray DecryptFromText(const QByteArray &Key, const QByteArray &Text, bool Hex) {
  if (Text.isEmpty())
    return QByteArray();
  QByteArray bytes;
  if (Hex) {
    bytes = HexToBytes(Text);
  } else {
    auto decoded = Base85ToBytes(Text);
    if (!decoded)
      return QByteArray();
    bytes = *decoded;
  }
  QByteArray plain;
  if (Key.isEmpty()) {
    plain = bytes;
  } else {
    TEncryption dec(Key, 0, StreamBufSize);
    QBuffer in(&bytes), out(&plain);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    if (!dec.DecryptStream(in, &out, bytes.size(), false)) {
      Wipe(plain); // decrypted but not authentic
      return QByteArray();
    }
  }
  if (plain.isEmpty())
    return QByteArray();
  qsizetype start = 1, length = quint8(plain[0]);
  // A first byte above 32 is a whole prefix: 41 means 8. Otherwise it is the high part of two
  // bytes: 0x01, 0x2C gives 256 + 44 = 300.
  if (length > 32) {
    length -= 33;
  } else {
    if (plain.size() < 2)
      return QByteArray();
    length = length * 256 + quint8(plain[1]);
    start = 2;
  }
  QByteArray value;
  if (start + length <= plain.size()) // else the prefix promises more than there is: damaged
    value = plain.mid(start, length);
  Wipe(plain);
  return value;
}

QByteArray EncryptPassword(const QByteArray &Key, const QByteArray &Pwd, int MaxLen, bool Hex) {
  if (Pwd.isEmpty())
    return QByteArray();
  QByteArray padded = MaxLen > 0 ? Pwd.left(MaxLen) : Pwd;
  const int length = int(padded.size());
  // One byte is left for the prefix: with MaxLen 64 an 8-byte password gets 55 padding characters,
  // and the plaintext is 64 bytes. A password of 63 or 64 bytes gets none.
  if (padded.size() < MaxLen - 1)
    padded.append(RandomPadding(MaxLen - 1 - padded.size()));
  QByteArray text = EncryptToText(Key, padded, length, Hex);
  Wipe(padded);
  return text;
}

QByteArray DecryptPassword(const QByteArray &Key, const QByteArray &Text, bool Hex) {
  if (Text.isEmpty())
    return QByteArray();
  return DecryptFromText(Key, Text, Hex);
}

QByteArray EncryptCommandLine(const QByteArray &Key, const QByteArray &Cmd, bool Hex) {
  if (Cmd.isEmpty())
    return QByteArray();
  QByteArray padded = Cmd;
  if (padded.size() < CommandLinePadLength)
    padded.append(RandomPadding(CommandLinePadLength - padded.size()));
  // The prefix takes the length of Cmd, not of padded; that is how the reader finds where the
  // padding begins.
  QByteArray text = EncryptToText(Key, padded, int(Cmd.size()), Hex);
  Wipe(padded);
  return text;
}

QByteArray DecryptCommandLine(const QByteArray &Key, const QByteArray &Text, bool Hex) {
  return DecryptPassword(Key, Text, Hex);
}

} // namespace kelbrin
