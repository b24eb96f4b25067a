// Writes the seed inputs of the copy engine's fuzz targets with the
// program's own writers, one folder per target below the folder given:
//   fuzz_seeds <folder>
// Seeds are made afresh by scripts/fuzz.sh, so they follow the formats as the
// writers change.
#include "FuzzSupport.h"
#include "copyengine/AesLib.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZipFormat.h"
#include "copyengine/ZipWrite.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace kelbrin;
using namespace kelbrin::fuzz;

namespace {

void Put(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    std::abort();
}

QByteArray Get(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    std::abort();
  return f.readAll();
}

// A small source tree: an empty file, text that deflates, bytes that do not,
// a non-ASCII name.
QString MakeSources(const QString &root) {
  const QString src = root + QStringLiteral("/src");
  QDir().mkpath(src + QStringLiteral("/docs"));
  Put(src + QStringLiteral("/empty.txt"), {});
  Put(src + QStringLiteral("/text.txt"), QByteArray("Hello, backup. ").repeated(40));
  QByteArray noise(300, '\0');
  for (int i = 0; i < noise.size(); ++i)
    noise[i] = char((i * 131 + 7) ^ (i >> 3));
  Put(src + QStringLiteral("/docs/noise.bin"), noise);
  Put(src + QStringLiteral("/docs/Caf\u00e9.txt"), QByteArray("short"));
  return src;
}

void WriteZip(const QString &zipName, const QString &src, const QByteArray &password,
              bool encryptNames) {
  TZipWrite zip(zipName, src, 0, password, 1);
  zip.SetEncryptNames(encryptNames);
  zip.AddDir(src + QStringLiteral("/docs"));
  for (const char *f : {"empty.txt", "text.txt", "docs/noise.bin", "docs/Café.txt"})
    zip.AddFile(src + u'/' + QString::fromUtf8(f), true);
  zip.WriteDirectory();
  zip.Close();
}

void WriteCopy(const QString &source, const QString &dest, bool compress, int keyMode) {
  std::unique_ptr<TEncryption> enc;
  if (keyMode > 0)
    enc = std::make_unique<TEncryption>(FuzzPassword, keyMode, 4096);
  TCopyOptions options{coTimeStamp, coOverwrite};
  if (compress)
    options.Include(coCompress);
  TWinCopyThread worker(source, dest, enc.get(), options, 4096);
  worker.Start();
  if (!worker.WaitFor(60000) || worker.ErrorCode() != 0)
    std::abort();
}

// One record of the zip-records target: the selector byte, then the bytes.
void PutRecord(const QString &dir, const char *name, quint8 selector, const QByteArray &bytes) {
  Put(dir + u'/' + QString::fromLatin1(name), QByteArray(1, char(selector)) + bytes);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 1;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString src = MakeSources(WorkDir());
  for (const char *target : {"zip_archive_fuzz", "zip_records_fuzz", "gzip_header_fuzz",
                             "enc_header_fuzz", "aes_stream_fuzz"})
    QDir().mkpath(out + u'/' + QString::fromLatin1(target));

  const QString zips = out + QStringLiteral("/zip_archive_fuzz");
  WriteZip(zips + QStringLiteral("/plain.zip"), src, {}, false);
  WriteZip(zips + QStringLiteral("/aes.zip"), src, FuzzPassword, false);
  WriteZip(zips + QStringLiteral("/names.zip"), src, FuzzPassword, true);

  // Records cut from the plain archive: its first local header, its first
  // central record and its end record.
  const QByteArray plain = Get(zips + QStringLiteral("/plain.zip"));
  const QString records = out + QStringLiteral("/zip_records_fuzz");
  const qsizetype central = plain.indexOf("PK\x01\x02");
  const qsizetype end = plain.lastIndexOf("PK\x05\x06");
  PutRecord(records, "local", 0, plain.left(central));
  PutRecord(records, "local-info", 1, plain.left(central));
  PutRecord(records, "central", 2, plain.mid(central, end - central));
  PutRecord(records, "end", 4, plain.mid(end));
  const QByteArray aes = Get(zips + QStringLiteral("/aes.zip"));
  PutRecord(records, "aes-local", 0, aes.left(aes.indexOf("PK\x01\x02")));
  PutRecord(records, "aes-central", 2, aes.mid(aes.indexOf("PK\x01\x02")));

  const QString text = src + QStringLiteral("/text.txt");
  const QString gz = out + QStringLiteral("/gzip_header_fuzz");
  WriteCopy(text, gz + QStringLiteral("/text.gz"), true, 0);
  WriteCopy(src + QStringLiteral("/empty.txt"), gz + QStringLiteral("/empty.gz"), true, 0);
  WriteCopy(text, gz + QStringLiteral("/text.gze"), true, 1);
  WriteCopy(text, gz + QStringLiteral("/text3.gze"), true, 3);

  const QString enc = out + QStringLiteral("/enc_header_fuzz");
  WriteCopy(text, enc + QStringLiteral("/text.enc"), false, 1);
  WriteCopy(src + QStringLiteral("/docs/noise.bin"), enc + QStringLiteral("/noise.enc"), false, 2);

  // AES streams: the selector byte asks for a valid header (0x04) and the
  // exact length, in each key mode; the body is a real stream's ciphertext
  // and code, whose salt the target takes from the body.
  const QString streams = out + QStringLiteral("/aes_stream_fuzz");
  for (int mode = 1; mode <= 3; ++mode) {
    TEncryption encryption(FuzzPassword, mode, 4096);
    QByteArray plainText = Get(text), stream;
    QBuffer in(&plainText), dest(&stream);
    in.open(QIODevice::ReadOnly);
    dest.open(QIODevice::WriteOnly);
    if (encryption.EncryptStreamEx(in, dest, false) != orOk)
      std::abort();
    const int salt = AesSaltSize(mode);
    // selector: mode - 1, valid header bit; the body: salt, then what follows
    // the verifier.
    const QByteArray body = stream.left(salt) + stream.mid(salt + AesVerifierSize);
    Put(streams + QStringLiteral("/mode%1").arg(mode),
        QByteArray(1, char((mode - 1) | 0x04)) + body);
    Put(streams + QStringLiteral("/raw%1").arg(mode), QByteArray(1, char(mode - 1)) + stream);
  }
  return 0;
}
