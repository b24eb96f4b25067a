#pragma once
// Comparison of a backup copy with the file it was made from, byte by byte,
// whatever the copy's storage form: plain copy, gzip copy (".gz", or ".gze"
// with an encryption object), encrypted single file (".enc") or single-file
// zip copy.
//
// The copy is decoded as it is read and every decoded buffer is compared at
// once with the same bytes of the source file: nothing is unpacked into
// memory or onto the disk, so the plaintext of an encrypted copy never lands
// in a temporary file and a copy of any size needs only the transfer buffers.
//
// Results (ErrorCode; 0 = equal) before the operation bits of ErrorType:
//   0x10E / 0x102  source file missing / cannot be opened
//   0x30E / 0x302  copy missing / cannot be opened
//   0x104 or 0x108 the copy's header is unreadable or not of its format
//   0x10B          no password for an encrypted copy, wrong password, or
//                  damaged encrypted data (a difference found in decrypted
//                  data counts as damage when the authentication code of the
//                  copy does not hold)
//   0x115 / 0x11E  sizes differ / contents differ
//   0x104 / 0x304  read failure of the source file / of the copy; 0x104 also
//                  for compressed data of a gzip copy that does not decode
//   128            cancelled
// Whether a gzip copy is encrypted is read from its header. Its trailer is
// not checked: the comparison of every byte stands for it.
// ErrorType: the ReadOperation of the copy's codec (FormCodec.h), which the
// options and the encryption object choose as they choose a backup's form
// (0x4000 zip, 0x3000 gzip, 0x6000 encrypted file, 0 plain comparison).

#include "copyengine/FormCodec.h"
#include "copyengine/GzipThreads.h"

namespace kelbrin {

class TEncryption;
class TDecryptingReader;

class TCompareThread : public TGUnZipThread {
public:
  // AVerifyName is the backup copy, ARefName the source file; both are only
  // read. AEncryption (not owned; needed for ".gze", ".enc" and encrypted
  // zip copies) waits on this worker's pause and reports through its
  // handler. ACompress: the copy is a gzip file; AZipCompress: a single-file
  // zip copy.
  TCompareThread(const QString &AVerifyName, const QString &ARefName, TEncryption *AEncryption,
                 bool ACompress, bool AZipCompress, int ABufSize = DefaultCopyBufferSize,
                 TThreadPriority APriority = tpNormal);
  // The same for a copy in the form a codec's choice names (FormCodec.h;
  // its Encrypt is AEncryption's).
  TCompareThread(const QString &AVerifyName, const QString &ARefName, TEncryption *AEncryption,
                 const TFormChoice &AForm, int ABufSize = DefaultCopyBufferSize,
                 TThreadPriority APriority = tpNormal);
  ~TCompareThread() override;

  // Opens the files by their names in folders the caller holds open (a walk
  // saves the look-up of every folder above each file, and each size is
  // read once): the copy by ACopyName in ACopyDir, which its folder's
  // listing found to be a regular file and no link; the source file by
  // ARefName in ARefDir when ARefDir is not -1 (its folder's listing found a
  // regular file, no link), else by its full name. Names are native bytes;
  // the full names stay for the messages. ACopySize: the copy's size as its
  // listing gave it (-1: not known). With both folders and that size, a
  // plain comparison opens both files without a look at them and reads each
  // in as few calls as its size allows; a file that does not read as its
  // listing said is opened again the checked way, which tells what it is.
  // Before the work starts.
  void OpenInFolders(int ACopyDir, const QByteArray &ACopyName, int ARefDir,
                     const QByteArray &ARefName, qint64 ACopySize = -1);

protected:
  // The codecs run the comparison of the form they read (FormCodec.h).
  friend class TFormCodec;

  void Execute() override;

  // The decoding comparisons; Reference is the source file, Copy the backup
  // copy, both open for reading. 0 or a code without operation bits.
  int CompareZip(QIODevice *Reference, QIODevice *Copy);
  int CompareGzip(QIODevice *Reference, QIODevice *Copy);
  int CompareEncrypted(QIODevice *Reference, QIODevice *Copy);

  TFormChoice FForm; // the copy's form

private:
  // Opens one side (by nativeName in dirFd when dirFd is not -1); 0, the
  // not-found code or the open code of that side. size: the file's size
  // when the open read it, else -1.
  int OpenSide(const QString &name, int dirFd, const QByteArray &nativeName, int severity,
               std::unique_ptr<QIODevice> &stream, qint64 &size);

  // The plain comparison of the files opened by their listed names: the
  // copy has size bytes; the source file's size shows while it is read.
  // -1 when the reads tell nothing sure (the source file failed its first
  // read, or the copy does not read as listed): the checked comparison then
  // starts again from the opening.
  int CompareListed(int refFd, int copyFd, qint64 size);

  int FCopyDir = -1, FRefDir = -1;
  qint64 FCopySize = -1;
  QByteArray FCopyName, FRefName;
  // AES header of an encrypted stream of length bytes at Copy's position:
  // 0 or 0x10B (too short for one, or the password is wrong).
  int StartDecrypting(QIODevice *Copy, qint64 length);
  // After a difference (found) in decrypted data: reads the rest of the
  // stream and checks its code. 0x10B when the copy is damaged, found when
  // it is authentic, 128 when cancelled meanwhile.
  int ClassifyDifference(TDecryptingReader &reader, int found);
};

} // namespace kelbrin
