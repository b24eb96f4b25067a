#pragma once
// Builds zip archives for the reader's tests from the record writers, with
// the layout the program's writer uses: plain, deflated, AES-encrypted
// entries and encrypted names. Entries may carry any name bytes, so that
// archives can hold names no honest writer makes.

#include "copyengine/AesLib.h"
#include "copyengine/ZipBase.h"
#include "copyengine/ZipFormat.h"
#include "copyengine/ZipNames.h"

#include <QBuffer>
#include <QByteArray>
#include <QDate>
#include <QTime>
#include <vector>
#include <zlib.h>

namespace kelbrin::test {

inline quint32 ZipCrc(const QByteArray &data) {
  return quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.constData()),
                       uInt(data.size())));
}

inline QByteArray ZipDeflate(const QByteArray &data) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(qsizetype(z.total_out));
  deflateEnd(&z);
  return out;
}

class TZipArchiveBuilder {
public:
  // With a password every file entry is AES-encrypted (key mode 3); with
  // encryptNames too, every stored name becomes the 8-digit counter.
  explicit TZipArchiveBuilder(const QByteArray &password = QByteArray(), bool encryptNames = false)
      : FPassword(password), FEncNames(encryptNames && !password.isEmpty()) {
    FAes.Mode = 3;
  }

  quint32 TimeStamp = EncodeDosDateTime(QDate(2021, 3, 4), QTime(5, 6, 8));
  // OR-ed into the flags of every entry added afterwards (0x80: single-file copy).
  quint16 ExtraFlags = 0;

  // A file entry under the name bytes as stored (flag 0x800 when utf8).
  void AddRaw(const QByteArray &stored, const QByteArray &data, bool deflated = true,
              bool utf8 = false) {
    Add(stored, data, deflated, utf8 ? zfUtf8 : 0, false);
  }
  void AddFile(const QString &name, const QByteArray &data, bool deflated = true) {
    quint16 flags = 0;
    const QByteArray stored = EncodeZipName(name, flags);
    Add(stored, data, deflated, flags, false);
  }
  void AddDir(const QString &name) {
    quint16 flags = 0;
    const QByteArray stored = EncodeZipName(name, flags);
    Add(stored, QByteArray(), false, flags, true);
  }

  // The whole archive.
  QByteArray Finish() const {
    QByteArray out = FBody;
    const qint64 dirOffset = out.size();
    for (const TPkHeader &h : FEntries)
      out += EncodeZipCentralRecord(h.CentralRecord(FAes));
    TZipDirectoryEnd end;
    end.EntriesOnDisk = end.TotalEntries = FEntries.size();
    end.DirSize = quint64(out.size() - dirOffset);
    end.DirOffset = quint64(dirOffset);
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly | QIODevice::Append);
    WriteZipDirectoryEnd(buf, end);
    return out;
  }

  // Offset of entry i's data in the archive.
  qint64 DataOffset(int i) const { return FDataOffsets[size_t(i)]; }

private:
  QByteArray Encrypt(const QByteArray &plain) const {
    TEncryption enc(FPassword, 3, 0);
    QByteArray in = plain, out;
    QBuffer src(&in), dst(&out);
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    (void)enc.EncryptStream(src, dst, false);
    return out;
  }

  void Add(QByteArray stored, const QByteArray &data, bool deflated, quint16 flags, bool dir) {
    const quint32 crc = ZipCrc(data);
    flags |= ExtraFlags;
    TZipLocalHeader lh;
    lh.TimeStamp = TimeStamp;
    QByteArray payload;
    quint16 aesVers = 0, aesMode = 0, aesMeth = 0;
    if (FPassword.isEmpty() || dir) {
      lh.Method = deflated && !data.isEmpty() ? zmDeflate : zmStored;
      payload = lh.Method == zmDeflate ? ZipDeflate(data) : data;
      lh.Crc = crc;
    } else {
      flags |= zfEncrypted;
      lh.Method = zmAes;
      lh.VersionNeeded = ZipVersionAes;
      aesMeth = data.isEmpty() ? zmStored : zmDeflate;
      aesVers = data.size() < ZipAe2SizeLimit ? 2 : 1;
      aesMode = 3;
      payload = Encrypt(aesMeth == zmDeflate ? ZipDeflate(data) : QByteArray());
      lh.Crc = aesVers == 2 ? 0 : crc;
      TPKExtraEncField f = FAes;
      f.Version = aesVers;
      f.Method = aesMeth;
      lh.Aes = f;
    }
    QByteArray block;
    if (FEncNames) {
      block = Encrypt(BuildZipNameBlock(stored));
      stored = ZipCounterName(quint32(FEntries.size() + 1));
      flags |= zfEncryptedName;
      lh.EncryptedName = block;
      if (!lh.Aes) {
        TPKExtraEncField f = FAes;
        f.Version = 2;
        f.Method = zmStored;
        lh.Aes = f;
      }
    }
    lh.Flags = flags;
    lh.Name = stored;
    lh.CSize = payload.size();
    lh.USize = data.size();
    const qint64 offset = FBody.size();
    FBody += EncodeZipLocalHeader(lh);
    FDataOffsets.push_back(FBody.size());
    FBody += payload;
    FEntries.emplace_back(stored, block, 0, 0, TimeStamp, crc, quint16(dir ? 0x10 : 0x20),
                          lh.VersionNeeded, flags, lh.Method, aesVers, aesMode, aesMeth, 0, offset,
                          payload.size(), data.size());
  }

  QByteArray FPassword;
  bool FEncNames;
  TPKExtraEncField FAes;
  QByteArray FBody;
  std::vector<TPkHeader> FEntries;
  std::vector<qint64> FDataOffsets;
};

} // namespace kelbrin::test
