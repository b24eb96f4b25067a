#pragma once
// The workers of gzip copies (".gz", ".gze") and encrypted single files
// (".enc"): TGZipThread writes them, TGUnZipThread restores gzip copies and
// TDecryptThread restores ".enc" files. Formats: GzipFormat.h, EncFormat.h.
//
// Every destination is staged by the copy framework (ExtFileTools.h): the
// data goes into a new file beside the target, which replaces the target only
// when the work ended without an error or a stop. A wrong password, damaged
// data, a full disk or a cancel therefore leave an existing target as it was
// and no half-written file under the final name.
//
// Encrypted data is written and read in one pass (deflate straight into the
// AES stream and inflate straight out of it, AesDevices.h), so no compressed
// plaintext is ever staged on disk. A restore decrypts into the staged
// destination and keeps it only when the authentication code of the whole
// stream holds.
//
// Results are file-operation error codes with severity, or-ed with the
// worker's operation bits (gzip 0x2000, gunzip 0x3000, decrypt 0x6000, copy
// 0x1000, encrypt 0x5000):
//   0x107 disk full or short write      0x105 other write failure
//   0x104 read failure, source shorter than announced, deflate data that does
//         not decode (a damaged ".gz")
//   0x108 not a gzip file, or a header that contradicts itself
//   0x109 CRC-32 or sizes of the trailer wrong, bytes after the data
//   0x10A encryption failed
//   0x10B no password for a ".gze", wrong password, damaged encrypted data
//   0x10C verification failed       128 cancelled
// Failures after the data was written (times, attributes, permissions) are
// warnings and keep the copy.

#include "copyengine/ExtFileTools.h"
#include "copyengine/GzipFormat.h"

#include <QString>

namespace kelbrin {

class TEncryption;
struct TEncHeader;

// Texts of failures that the cause alone does not explain.
inline constexpr char rsWrongPassword[] = "The password is wrong";
inline constexpr char rsDataNotAuthentic[] =
    "The encrypted data was changed or damaged (its authentication code differs)";
inline constexpr char rsNoPassword[] = "The file is encrypted and no password was given";
inline constexpr char rsDataAfterEnd[] = "There are bytes after the end of the compressed data";
inline constexpr char rsTrailerDiffers[] = "The checksum or the size of the restored data differs";

// Writes gzip copies: ".gz", or ".gze" when an encryption object is given.
// Also holds the work of the encrypted single file (EncryptFile) and the
// checks of written copies, for the backup copy of one file.
class TGZipThread : public TCopyThread {
public:
  // AEncryption (not owned) must stay alive until the worker has ended.
  TGZipThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
              int ABufSize = DefaultCopyBufferSize, TThreadPriority APriority = tpNormal);
  ~TGZipThread() override;

  // The name stored in the header: the source's name without folder unless
  // one was set (made when asked: a plain copy never needs it).
  QString Filename() const;
  void SetFilename(const QString &value) { FName = value; }
  TCompressionLevel CompressionLevel() const { return FCompLevel; }
  void SetCompressionLevel(TCompressionLevel value) { FCompLevel = value; }
  // CRC-32 of the source data.
  quint32 Crc() const { return FCrc; }
  // Helper threads that deflate a large source (DeflateParallelMinSize and
  // more) in blocks side by side: < 1 one per core (at most 8, the default),
  // 1 none. The copy's bytes are the same for every number.
  void SetDeflateThreads(int threads) { FDeflateThreads = threads; }

protected:
  void Execute() override;
  // As TCopyThread::Rearm, with this class's part as the constructor makes it.
  void Rearm(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
             int ABufSize, TThreadPriority APriority);

  // The header of a backup copy at the current position of Dest, sizes 0.
  // KeyMode -1 = not encrypted. 0, 0x105 or 0x107.
  int WriteGzHeader(QIODevice *Dest, const QString &Name, quint32 UnixTime, int KeyMode);
  // CRC32 and ISIZE at the current position, then CTotal and UTotal into the
  // sizes subfield at offset 16 (the header must start at offset 0 of Dest);
  // Dest is left behind the sizes. 0, 0x105 or 0x107.
  int WriteGzTrailer(QIODevice *Dest, quint32 Crc);
  // The whole gzip copy of the source into the (staged) destination.
  virtual int CompressFile();
  // The gzip copy of Source (from its position) into Dest, whose header must
  // start at offset 0: Dest is random access for writing (the sizes are
  // written last, at offset 16). SourceFileData describes the source.
  int WriteGzData(QIODevice *Source, QIODevice *Dest);
  // Deflates the rest of Source into Dest in blocks (ZStreams.h), with FCrc
  // and UTotal, reporting and stopping as the copy loops do.
  int DeflateBlocks(QIODevice *Source, QIODevice *Dest);
  // Reads the written copy back: inflates it (decrypting a ".gze") and
  // compares CRC-32 and size with what was written; for a ".gze" the
  // password verifier and the authentication code are checked as well.
  virtual int VerifyGzFile();
  // The ".enc" copy of the source with the worker's encryption object.
  virtual int EncryptFile();
  // The ".enc" copy of Source (from its position) written once from start to
  // end into Dest, which need not seek.
  int WriteEncData(QIODevice *Source, QIODevice *Dest);
  // Reads the written ".enc" back: verifier, authentication code, CRC-32.
  virtual int VerifyEncFile();
  // The data loop of EncryptFile: in this thread, or for large files with
  // the code and the writing in a helper thread (CopyPipe.h).
  int EncryptInLoop(QIODevice *Source, QIODevice *Dest);
  int EncryptPiped(QIODevice *Source, QIODevice *Dest);

  QString FName;
  int FDeflateThreads = 0;
};

// Restores a gzip copy (".gz", or ".gze" with an encryption object) into the
// destination. Gzip files of other programs are restored as well, also when
// they hold several members one after the other.
// With CopyAltStreams the restored file takes the user extended attributes
// of the copy, where the backup keeps those of the source (as for every
// single-file copy).
class TGUnZipThread : public TCopyThread {
public:
  TGUnZipThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
                int ABufSize = DefaultCopyBufferSize, TThreadPriority APriority = tpNormal);
  ~TGUnZipThread() override;

  // CRC-32 of the restored data (of the last member).
  quint32 Crc() const { return FCrc; }

protected:
  void Execute() override;

  int GUnzipFile();
  // ReadGzHeader on Source: 0, 0x104 or 0x108 (the reason in SysErrorMsg).
  int GetGzHeader(QIODevice *Source, TGzHeader &Header);
  // The same, keeping only key mode and sizes.
  int GetGzSizes(QIODevice *Source, int &EncMode, qint64 &CSize, qint64 &USize);
  // Reads the trailer after the data of a member and compares it with FCrc
  // and USize, the bytes restored from that member. 0, 0x104 or 0x109.
  int CheckGzTrailer(QIODevice *Source, qint64 USize);

private:
  int InflatePlainMembers(const TGzHeader &first);
  int InflateEncryptedData(const TGzHeader &header);
};

// Restores an ".enc" file; without an encryption object it copies the file
// unchanged (operation bits 0x1000).
class TDecryptThread : public TCopyThread {
public:
  TDecryptThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
                 int ABufSize = DefaultCopyBufferSize, TThreadPriority APriority = tpNormal);
  ~TDecryptThread() override;

protected:
  void Execute() override;
  int DecryptFile();
  // A restored file takes the copy's archive state only when attributes are
  // copied and the archive bit is not reset anyway.
  bool SourceArchiveMatters() const override { return CopyAttr() && !ResetArchiveBit(); }
};

} // namespace kelbrin
