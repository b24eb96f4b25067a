#pragma once
// The encrypted single file (".enc"): a 10-byte header, then the AES stream
// (AesLib.h) of the unchanged file data.
//
//   0  "KVEB"   the fourth byte carries flags: bit 0 = long header of 10
//               bytes, bits 3-4 = key mode 1..3 (0x4B, 0x53, 0x5B as written)
//   4  UnixTime last-write time of the source, Unix seconds (long header only)
//   8  Attr     attributes of the source (long header only)
//  10  salt, password verifier, ciphertext, 10-byte authentication code
//
// The reader also takes the short header (the four signature bytes alone) and
// files without a signature (a bare AES stream from offset 0).

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QIODevice;

namespace kelbrin {

struct TGzFileInfo;
class TCrypt;

inline constexpr int EncShortHeaderSize = 4;
inline constexpr int EncLongHeaderSize = 10;
inline constexpr quint8 EncFlagLongHeader = 0x01;
// Bits of the fourth signature byte that carry flags, not the letter.
inline constexpr quint8 EncFlagMask = 0x19;

struct TEncHeader {
  quint8 Signature[4] = {0, 0, 0, 0}; // all 0 when the file has no signature
  quint32 UnixTime = 0;               // 0 when the header is short or missing
  quint16 Attr = 0xFFFF;              // 0xFFFF when the header is short or missing
};

// The long header of a file encrypted in keyMode (1..3).
QByteArray MakeEncHeader(int keyMode, quint32 unixTime, quint16 attr);

// Reads the header at the start of Source and leaves it at the first byte of
// the AES stream. KeyMode = the header's key mode, 0 for a file without a
// signature (read as a bare AES stream from 0). False only when reading
// failed (errorText, when given, says why).
[[nodiscard]] bool ReadEncFileHeader(QIODevice &Source, quint8 &KeyMode, TEncHeader &Header,
                                     QString *ErrorText = nullptr);
// Bytes in front of the AES stream: 10, 4 or 0.
[[nodiscard]] int EncHeaderSize(const TEncHeader &Header);

// ReadEncFileHeader, and a key mode from the header becomes the key mode of
// crypt (when given). 0, or 0x104 when the header could not be read.
[[nodiscard]] int ReadEncHeader(QIODevice &Source, TEncHeader &Header, TCrypt *crypt,
                                QString *ErrorText = nullptr);

// ReadEncHeader into a scratch record.
[[nodiscard]] int CheckEncHeader(QIODevice &Source, TCrypt *crypt, QString *ErrorText = nullptr);

// From an open ".enc" file: UnixTime, Attr and USize (the plain size) of Info;
// the other fields keep what the caller put there. False when the file has no
// signature, a key mode of 0, or is shorter than its header and AES stream.
[[nodiscard]] bool ReadEncFileInfo(QIODevice &Source, TGzFileInfo &Info);
// The same from an ".enc" file. A file that cannot be opened raises
// EExtFileStreamError.
[[nodiscard]] bool GetEncFileInfo(const QString &FileName, TGzFileInfo &Info);

} // namespace kelbrin
