#include "copyengine/GzipFormat.h"

#include "copyengine/ZStreams.h"

#include "foundation/AnsiText.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/FileConsts.h"
#include "foundation/XlFileUtils.h"
#include "platform/FileIo.h"
#include "platform/NativeNames.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace kelbrin {

namespace {

// Longest name kept from a header; longer names cannot name a file anyway and
// are skipped like a comment.
constexpr qint64 MaxGzNameBytes = 4096;

// Reads the header field by field, keeping the CRC of every byte for FHCRC.
// From an open file it reads at its position with pread, and Sync puts the
// device where the header ended: a buffered device would read (and allocate)
// a whole buffer for a header of a few bytes, which a scan of many copies
// pays for each.
class THeaderReader {
public:
  explicit THeaderReader(QIODevice &dev) : FDev(dev) {
    if (auto *file = dynamic_cast<TFileDevice *>(&dev);
        file && file->isOpen() && file->isReadable() && file->Handle() >= 0) {
      FFd = file->Handle();
      FPos = dev.pos();
    }
  }

  bool Read(char *buf, qint64 n) {
    qint64 done = 0;
    while (done < n) {
      const qint64 got = ReadSome(buf + done, n - done);
      if (got <= 0) {
        FError = got < 0 ? FDev.errorString() : QStringLiteral("unexpected end of file");
        return false;
      }
      done += got;
    }
    FCrc = UpdateGzCrc(FCrc, buf, n);
    return true;
  }

  bool Skip(qint64 n) {
    char buf[512];
    while (n > 0) {
      const qint64 piece = std::min<qint64>(n, sizeof buf);
      if (!Read(buf, piece))
        return false;
      n -= piece;
    }
    return true;
  }

  // Reads up to and with the next 0 byte; keeps at most keep bytes before it.
  bool ReadZeroTerminated(QByteArray *kept, qint64 keep) {
    char buf[256];
    for (;;) {
      qint64 got = 0;
      if (FDev.isSequential()) {
        if (!Read(buf, 1))
          return false;
        got = 1;
      } else {
        const qint64 at = FFd >= 0 ? FPos : FDev.pos();
        got = ReadSome(buf, sizeof buf);
        if (got <= 0) {
          FError = got < 0 ? FDev.errorString() : QStringLiteral("unexpected end of file");
          return false;
        }
        const char *zero = static_cast<const char *>(memchr(buf, 0, size_t(got)));
        if (zero) {
          got = zero - buf + 1;
          if (FFd >= 0) {
            FPos = at + got;
          } else if (!FDev.seek(at + got)) {
            FError = FDev.errorString();
            return false;
          }
        }
        FCrc = UpdateGzCrc(FCrc, buf, got);
      }
      const bool end = buf[got - 1] == 0;
      const qint64 text = end ? got - 1 : got;
      if (kept && kept->size() < keep)
        kept->append(buf, std::min(text, keep - kept->size()));
      if (end)
        return true;
    }
  }

  // Puts the device where the reader is (after what it read); false, with
  // the error, when it cannot be put there.
  bool Sync() {
    if (FFd < 0)
      return true;
    FFd = -1;
    if (FDev.seek(FPos))
      return true;
    FError = FDev.errorString();
    return false;
  }

  quint32 Crc() const { return FCrc; }
  const QString &Error() const { return FError; }

private:
  // Up to n bytes: fewer only at the end of the data; -1 with the device's
  // error. A failed pread goes on through the device from the same place.
  qint64 ReadSome(char *buf, qint64 n) {
    if (FFd >= 0) {
      qint64 got;
      do
        got = ::pread(FFd, buf, size_t(n), FPos);
      while (got < 0 && errno == EINTR);
      if (got >= 0) {
        FPos += got;
        return got;
      }
      if (!Sync())
        return -1;
    }
    return FDev.read(buf, n);
  }

  QIODevice &FDev;
  int FFd = -1; // reading by pread at FPos, the device not moved yet
  qint64 FPos = 0;
  quint32 FCrc = 0;
  QString FError;
};

// Reads the extra field: the sizes subfield and the key-mode subfield; other
// subfields are skipped. A subfield that runs past the field ends the parse
// (the field itself was read whole, so the data offset stays right).
void ParseExtraField(const QByteArray &extra, TGzHeader &h, int &keyMode) {
  const auto *p = reinterpret_cast<const uchar *>(extra.constData());
  qsizetype at = 0;
  while (extra.size() - at >= 4) {
    const quint16 id = qFromLittleEndian<quint16>(p + at);
    const quint16 len = qFromLittleEndian<quint16>(p + at + 2);
    at += 4;
    if (len > extra.size() - at)
      return;
    if (id == GzSizesSubfieldId && len >= 16) {
      h.CSize = qFromLittleEndian<qint64>(p + at);
      h.USize = qFromLittleEndian<qint64>(p + at + 8);
      h.HasSizes = true;
    } else if (id == GzKeyModeSubfieldId && len >= 2) {
      keyMode = qFromLittleEndian<quint16>(p + at);
    }
    at += len;
  }
}

// Fills the sizes of a file without the sizes subfield from the file size and
// ISIZE, and leaves the device where it was.
bool DeriveSizes(QIODevice &dev, TGzHeader &h, QString &error) {
  if (dev.isSequential())
    return true;
  const qint64 size = dev.size();
  if (h.CSize == 0)
    h.CSize = std::max<qint64>(size - h.DataOffset - GzTrailerSize, 0);
  if (h.USize == 0 && size - h.DataOffset >= GzTrailerSize) {
    uchar isize[4];
    if (!dev.seek(size - 4) || dev.read(reinterpret_cast<char *>(isize), 4) != 4 ||
        !dev.seek(h.DataOffset)) {
      error = dev.errorString();
      return false;
    }
    h.USize = qFromLittleEndian<quint32>(isize);
  }
  return true;
}

} // namespace

bool IsSingleByteText(const QString &S) {
  return std::all_of(S.begin(), S.end(), [](QChar c) { return c.unicode() < 0x100; });
}

bool IsStorableGzName(const QString &name) {
  return !HasEscapedBytes(name);
}

QByteArray EncodeGzName(const QString &name, quint8 &os) {
  if (!IsStorableGzName(name)) {
    os = GzOsAnsi;
    return QByteArray();
  }
  QByteArray out;
  if (IsSingleByteText(name) && EncodeAnsi(name, out)) {
    os = GzOsAnsi;
    return out;
  }
  os = GzOsUtf8;
  return name.toUtf8();
}

QString DecodeGzName(const QByteArray &bytes, quint8 os) {
  return os == GzOsAnsi ? DecodeAnsi(bytes) : Utf8OrAnsi(bytes);
}

QString SafeGzName(const QString &name) {
  const QString base = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
  if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..") ||
      base.contains(QChar(0)))
    return QString();
  return base;
}

quint32 GzUnixTime(qint64 unixSeconds) {
  return quint32(std::clamp<qint64>(unixSeconds, 0, 0xFFFFFFFFLL));
}

QByteArray MakeGzHeader(const QString &Name, quint32 UnixTime, int KeyMode) {
  quint8 os = GzOsAnsi;
  const QByteArray name = EncodeGzName(Name, os);
  const bool encrypted = KeyMode >= 0;
  quint8 flags = GzFlagExtra;
  if (!name.isEmpty())
    flags |= GzFlagName;
  if (encrypted)
    flags |= GzFlagEncrypted;
  const quint16 xlen = encrypted ? 26 : 20;

  QByteArray h(GzFixedHeaderSize + 2 + xlen, '\0');
  auto *p = reinterpret_cast<uchar *>(h.data());
  p[0] = GzId1;
  p[1] = GzId2;
  p[2] = GzMethodDeflate;
  p[3] = flags;
  qToLittleEndian<quint32>(UnixTime, p + 4);
  p[8] = 0;
  p[9] = os;
  qToLittleEndian<quint16>(xlen, p + 10);
  qToLittleEndian<quint16>(GzSizesSubfieldId, p + 12);
  qToLittleEndian<quint16>(16, p + 14);
  // p[16..31]: both sizes, 0 until the trailer fills them in.
  if (encrypted) {
    qToLittleEndian<quint16>(GzKeyModeSubfieldId, p + 32);
    qToLittleEndian<quint16>(2, p + 34);
    qToLittleEndian<quint16>(quint16(KeyMode), p + 36);
  }
  if (!name.isEmpty()) {
    h.append(name);
    h.append('\0');
  }
  return h;
}

QByteArray MakeGzSizes(qint64 CSize, qint64 USize) {
  QByteArray s(16, '\0');
  auto *p = reinterpret_cast<uchar *>(s.data());
  qToLittleEndian<qint64>(CSize, p);
  qToLittleEndian<qint64>(USize, p + 8);
  return s;
}

QByteArray MakeGzTrailer(quint32 Crc, qint64 USize) {
  QByteArray t(GzTrailerSize, '\0');
  auto *p = reinterpret_cast<uchar *>(t.data());
  qToLittleEndian<quint32>(Crc, p);
  qToLittleEndian<quint32>(quint32(quint64(USize) & 0xFFFFFFFFu), p + 4);
  return t;
}

TGzTrailer ParseGzTrailer(const char *data) {
  const auto *p = reinterpret_cast<const uchar *>(data);
  return TGzTrailer{qFromLittleEndian<quint32>(p), qFromLittleEndian<quint32>(p + 4)};
}

quint32 UpdateGzCrc(quint32 Crc, const void *Buffer, qint64 Len) {
  return UpdateCrc32(Crc, Buffer, Len);
}

int ReadGzHeader(QIODevice &Source, TGzHeader &Header, QString *ErrorText) {
  Header = TGzHeader();
  QString error;
  THeaderReader r(Source);
  auto fail = [&](int code, const QString &why) {
    (void)r.Sync();
    if (ErrorText)
      *ErrorText = why;
    return code;
  };
  uchar fixed[GzFixedHeaderSize];
  if (!r.Read(reinterpret_cast<char *>(fixed), GzFixedHeaderSize))
    return fail(MakeFileError(fecRead), r.Error());
  if (fixed[0] != GzId1 || fixed[1] != GzId2)
    return fail(MakeFileError(fecIllegalHeader), QStringLiteral("not a gzip file"));
  if (fixed[2] != GzMethodDeflate)
    return fail(MakeFileError(fecIllegalHeader), QStringLiteral("unknown compression method"));
  Header.Flags = fixed[3];
  Header.UnixTime = qFromLittleEndian<quint32>(fixed + 4);
  Header.Os = fixed[9];

  int keyMode = 0;
  if (Header.Flags & GzFlagExtra) {
    uchar xlen[2];
    if (!r.Read(reinterpret_cast<char *>(xlen), 2))
      return fail(MakeFileError(fecRead), r.Error());
    QByteArray extra(qFromLittleEndian<quint16>(xlen), Qt::Uninitialized);
    if (!r.Read(extra.data(), extra.size()))
      return fail(MakeFileError(fecRead), r.Error());
    ParseExtraField(extra, Header, keyMode);
  }
  QByteArray name;
  if ((Header.Flags & GzFlagName) && !r.ReadZeroTerminated(&name, MaxGzNameBytes))
    return fail(MakeFileError(fecRead), r.Error());
  if ((Header.Flags & GzFlagComment) && !r.ReadZeroTerminated(nullptr, 0))
    return fail(MakeFileError(fecRead), r.Error());
  if (Header.Flags & GzFlagHeaderCrc) {
    const quint16 expected = quint16(r.Crc() & 0xFFFF);
    uchar crc[2];
    if (!r.Read(reinterpret_cast<char *>(crc), 2))
      return fail(MakeFileError(fecRead), r.Error());
    if (qFromLittleEndian<quint16>(crc) != expected)
      return fail(MakeFileError(fecIllegalHeader), QStringLiteral("header checksum differs"));
  }
  if (Header.CSize < 0 || Header.USize < 0)
    return fail(MakeFileError(fecIllegalHeader), QStringLiteral("negative size in the header"));
  if (!r.Sync())
    return fail(MakeFileError(fecRead), r.Error());
  Header.EncMode = (Header.Flags & GzFlagEncrypted) ? keyMode : -1;
  Header.Filename = SafeGzName(DecodeGzName(name, Header.Os));
  Header.DataOffset = Source.isSequential() ? 0 : Source.pos();
  if (!DeriveSizes(Source, Header, error))
    return fail(MakeFileError(fecRead), error);
  return 0;
}

int ReadGzHeader(QIODevice &Source, QString &Filename, quint32 &UnixTime, int &EncMode,
                 qint64 &CSize, qint64 &USize) {
  TGzHeader h;
  const int r = ReadGzHeader(Source, h);
  Filename = h.Filename;
  UnixTime = h.UnixTime;
  EncMode = h.EncMode;
  CSize = h.CSize;
  USize = h.USize;
  return r;
}

bool ReadGzFileInfo(QIODevice &Source, TGzFileInfo &Info) {
  Info.Count = 1;
  Info.Attr = 0xFFFF;
  TGzHeader h;
  if (ReadGzHeader(Source, h) != 0)
    return false;
  Info.Filename = h.Filename;
  Info.UnixTime = h.UnixTime;
  Info.EncMode = h.EncMode;
  Info.CSize = h.CSize;
  Info.USize = h.USize;
  Info.Encrypted = h.EncMode >= 0;
  return true;
}

bool GetGzFileInfo(const QString &FileName, TGzFileInfo &Info) {
  TExtFileStream file(MakeXlPath(FileName), quint16(fmOpenRead | fmShareDenyNone));
  if (!ReadGzFileInfo(file, Info))
    return false;
  const int attr = XlFileGetAttr(FileName, true);
  Info.Attr = attr < 0 ? 0xFFFF : quint16(attr & 0xFFFF);
  return true;
}

} // namespace kelbrin
