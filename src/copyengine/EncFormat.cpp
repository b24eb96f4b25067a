/*
 * Writes and reads the small header in front of an encrypted file's AES stream. ReadEncFileHeader
 * does the parsing and leaves the device at the first byte of the stream; the other readers build
 * on it, either to hand the key mode to a TCrypt or to work out the plain size without decrypting.
 * An all-zero signature in TEncHeader stands for a file without a header.
 */
#include "copyengine/EncFormat.h"

#include "copyengine/AesLib.h"
#include "copyengine/GzipFormat.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/XlFileUtils.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace kelbrin {

namespace {

constexpr char EncSignature[4] = {'K', 'V', 'E', 'B'};

// A device may return fewer bytes than asked for, so reading goes on until n have arrived; 0
// counts as a premature end.
bool ReadExact(QIODevice &dev, char *buf, qint64 n, QString *errorText) {
  qint64 done = 0;
  while (done < n) {
    const qint64 got = dev.read(buf + done, n - done);
    if (got <= 0) {
      if (errorText)
        *errorText = got < 0 ? dev.errorString() : QStringLiteral("unexpected end of file");
      return false;
    }
    done += got;
  }
  return true;
}

} // namespace

QByteArray MakeEncHeader(int keyMode, quint32 unixTime, quint16 attr) {
  QByteArray h(EncLongHeaderSize, '\0');
  auto *p = reinterpret_cast<uchar *>(h.data());
  std::memcpy(p, EncSignature, 4);
  // The letter 0x42 has the flag bits clear, so adding sets them without a carry: mode 2 gives
  // 0x42 + 0x01 + 0x10 = 0x53.
  p[3] = uchar(p[3] + EncFlagLongHeader + ((keyMode & 3) << 3));
  qToLittleEndian<quint32>(unixTime, p + 4);
  qToLittleEndian<quint16>(attr, p + 8);
  return h;
}

bool ReadEncFileHeader(QIODevice &Source, quint8 &KeyMode, TEncHeader &Header, QString *ErrorText) {
  Header = TEncHeader();
  KeyMode = 0;
  uchar buf[EncLongHeaderSize];
  if (!ReadExact(Source, reinterpret_cast<char *>(buf), EncShortHeaderSize, ErrorText))
    return false;
  const bool signature =
      std::memcmp(buf, EncSignature, 3) == 0 && (buf[3] & ~EncFlagMask) == uchar(EncSignature[3]);
  if (!signature) {
    // The four bytes just read belong to the AES stream here, so the device goes back to 0; it
    // must be seekable.
    if (!Source.seek(0)) {
      if (ErrorText)
        *ErrorText = Source.errorString();
      return false;
    }
    return true;
  }
  std::memcpy(Header.Signature, buf, 4);
  KeyMode = (buf[3] >> 3) & 3;
  if (buf[3] & EncFlagLongHeader) {
    if (!ReadExact(Source, reinterpret_cast<char *>(buf + 4), EncLongHeaderSize - 4, ErrorText))
      return false;
    Header.UnixTime = qFromLittleEndian<quint32>(buf + 4);
    Header.Attr = qFromLittleEndian<quint16>(buf + 8);
  }
  return true;
}

int EncHeaderSize(const TEncHeader &Header) {
  if (std::memcmp(Header.Signature, "\0\0\0\0", 4) == 0)
    return 0;
  return (Header.Signature[3] & EncFlagLongHeader) ? EncLongHeaderSize : EncShortHeaderSize;
}

int ReadEncHeader(QIODevice &Source, TEncHeader &Header, TCrypt *crypt, QString *ErrorText) {
  quint8 keyMode = 0;
  if (!ReadEncFileHeader(Source, keyMode, Header, ErrorText))
    return MakeFileError(fecRead);
  if (keyMode != 0 && crypt)
    crypt->SetKeyMode(keyMode);
  return 0;
}

int CheckEncHeader(QIODevice &Source, TCrypt *crypt, QString *ErrorText) {
  TEncHeader scratch;
  return ReadEncHeader(Source, scratch, crypt, ErrorText);
}

bool ReadEncFileInfo(QIODevice &Source, TGzFileInfo &Info) {
  quint8 keyMode = 0;
  TEncHeader header;
  if (!ReadEncFileHeader(Source, keyMode, header) || keyMode == 0)
    return false;
  // The stream behind the header: salt, verifier, data, code.
  const qint64 data =
      Source.size() - EncHeaderSize(header) - AesSaltSize(keyMode) - AesVerifierSize - AesMacSize;
  // The rest is taken as the plain size, the ciphertext being as long as the data: 0 is an empty
  // file, a negative rest a truncated one. Info is filled after this check, so a failure leaves it
  // unchanged.
  if (data < 0)
    return false;
  Info.UnixTime = header.UnixTime;
  Info.Attr = header.Attr;
  Info.USize = data;
  return true;
}

bool GetEncFileInfo(const QString &FileName, TGzFileInfo &Info) {
  TExtFileStream file(MakeXlPath(FileName), quint16(fmOpenRead | fmShareDenyNone));
  return ReadEncFileInfo(file, Info);
}

} // namespace kelbrin
