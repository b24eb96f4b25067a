#pragma once
// The FTP copy workers: one file between the local disk and an FTP server
// over an open TExtFtp connection, in every storage form of the backup
// copies. The form's codec writes and decodes the copy as one stream
// (copyengine/StreamThreads.h, whose workers these derive from); these add
// the transfer.
//
//   TWriteFtpThread    uploads a local file in its storage form, optionally
//                      reading the upload back to check it
//   TReadFtpThread     downloads a server file and restores its content
//   TCompareFtpThread  downloads a server file and compares its content with
//                      a local file
//
// The read and compare workers download through a reader of the file
// (copyengine/StoreReader.h) that the FTP store gives out; made over a bare
// client they make their own (TFtpFileReader).
//
// Owner's side: as every copy worker (ExtFileTools.h): create, SetOnProgress,
// Start, WaitFor, read ErrorCode / SysErrorMsg / DestSize / ModTime once Done.
// An upload writes through the writer of the owner's opener when it has one
// (SetWriterOpener; a backup run's is its FTP store's UploadOpener, straight
// under the run's temporary name), else as ADestName in the current folder;
// either way the client tries it again from the start after a lost
// connection. foVerify reads ADestName back: only with no opener, or one
// that writes under that name.
// While a worker exists it is the only user of the connection; the owner
// only calls CancelThread (which also aborts the running transfer).
//
// Streaming. Nothing is staged under fixed names, and the only temporary
// file is the spool of a large gzip or zip copy (below: unnamed, mode 0600,
// in the user's own cache folder, gone when the upload ends):
//  - plain and ".enc" uploads are written straight into the data channel;
//  - gzip and zip copies are built before they are sent (a zip copy's
//    local header carries the sizes and checksum, filled in after the data;
//    a gzip copy is written in order, its sizes in the trailer, and is built
//    first all the same, so that a failed build sends nothing). A copy of up
//    to FtpSpoolLimit bytes is built in memory and sent; a larger one goes
//    on into an unnamed file (mode 0600, gone when closed) in the user's
//    cache folder and is sent from there. Only when that folder has no room
//    for it (or its file fails) is the copy built once without keeping it
//    (to learn its header) and then built again straight into the data
//    channel, with the header of the first pass; a source that changes
//    between the passes fails the upload;
//  - downloads decode the data as it arrives into the staged destination
//    (beside the target, committed only when the whole copy was restored
//    and checked: a broken or failed download leaves an existing file as it
//    was); a further attempt after a lost connection starts a new staging;
//  - compares decode as the data arrives and compare each buffer with the
//    local file.
// A ".gze" download checks its authentication code and its trailer. A gzip
// or zip copy is decoded by what its header says: an unencrypted copy
// compares and restores as such even when a password is set.
//
// Results: the codes of the transfers (TExtFtp: 280 to 285), of the formats
// (GzipThreads.h, SingleZip.h), 257 no destination name or local file not
// openable, 258 source not openable, 270 source missing, 0x115 / 0x11E sizes
// or contents differ (verification and compare), 128 cancelled; merged with
// the operation bits: upload zip 0x4000, gzip 0x2000, ".enc" 0x5000, plain
// 0x1000; download and compare zip 0x4000, gzip 0x3000, else 0x1000.

#include "copyengine/FormCodec.h"
#include "copyengine/StoreReader.h"
#include "copyengine/StreamThreads.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace kelbrin {

class TExtFtp;

// Gzip and zip copies up to this size (16 MiB) are built in memory before
// they are sent. Process-wide; tests lower it to reach the spool file and
// the two-pass path.
qint64 FtpSpoolLimit();
void SetFtpSpoolLimit(qint64 bytes);
// For tests, process-wide: the folder of the spool files instead of the
// user's cache folder (an empty one: none, so a large copy is built twice);
// nullptr: the user's cache folder again.
void SetFtpSpoolFolder(const QString *folder);

class TWriteFtpThread : public TStreamWriteThread {
public:
  // AOptions bits.
  enum : int { foCompress = 1, foZipCompress = 2, foVerify = 4 };
  // ASourceName: local file; ADestDir: server folder to return to when the
  // connection must be re-established before the upload; ADestName: the
  // server name (local form) in the current server folder; AForm: the form
  // of the copy (the encryption given makes the encrypted forms); AVerify:
  // read the upload back. AFtp and AEncryption (null: no encryption) are
  // not owned.
  TWriteFtpThread(TExtFtp *AFtp, const QString &ASourceName, const QString &ADestDir,
                  const QString &ADestName, TEncryption *AEncryption, const TFormChoice &AForm,
                  bool AVerify, int ABufSize = DefaultCopyBufferSize,
                  TThreadPriority APriority = tpNormal);
  // The same with the form and the check as AOptions bits.
  TWriteFtpThread(TExtFtp *AFtp, const QString &ASourceName, const QString &ADestDir,
                  const QString &ADestName, TEncryption *AEncryption, int AOptions,
                  int ABufSize = DefaultCopyBufferSize, TThreadPriority APriority = tpNormal);
  ~TWriteFtpThread() override;

  // Bytes uploaded (zip form: the source's size).
  qint64 DestSize() const { return FFileSize; }
  void CancelThread() override;

protected:
  void Execute() override;

private:
  int Upload();
  // Sends a copy that Write builds into a random-access device.
  int UploadBuilt(const std::function<int(QIODevice *)> &Write);
  // Sends a copy that Write writes once from start to end.
  int UploadDirect(const std::function<int(QIODevice *)> &Write);
  // The upload of what Produce writes (again from the start for a further
  // attempt): through the owner's writer, else as DestName.
  int Send(const TStoreWriter::TProduce &Produce);
  void Restart();
  int VerifyUpload();

  TExtFtp *FFtp;
  bool FVerifyUpload = false;
  QString FDestDir;
  qint64 FFileSize = 0;
  QByteArray FSentHash; // SHA-256 of the bytes of the last complete attempt
  qint64 FSentSize = 0;
};

class TReadFtpThread : public TStreamReadThread {
public:
  // ASourceName: server file (local form) in the current server folder;
  // ADestName: local file; AFileSize: its listed size (0: asked of the
  // server where needed). ACompress: a gzip copy; AZipCompress: a
  // single-file zip copy; with AEncryption and neither: an ".enc" copy.
  TReadFtpThread(TExtFtp *AFtp, const QString &ASourceName, const QString &ADestName,
                 qint64 AFileSize, TEncryption *AEncryption, bool ACompress, bool AZipCompress,
                 int ABufSize = DefaultCopyBufferSize, TThreadPriority APriority = tpNormal);
  // The same for a copy in the form a codec's choice names (FormCodec.h).
  TReadFtpThread(TExtFtp *AFtp, const QString &ASourceName, const QString &ADestName,
                 qint64 AFileSize, TEncryption *AEncryption, const TFormChoice &AForm,
                 int ABufSize = DefaultCopyBufferSize, TThreadPriority APriority = tpNormal);
  // The same over a reader of the file that its store gave
  // (TDestStore::OpenReader); ASourceName is the file's name. The reader is
  // not owned and must outlive the worker.
  TReadFtpThread(TStoreReader &AReader, const QString &ASourceName, const QString &ADestName,
                 qint64 AFileSize, TEncryption *AEncryption, bool ACompress, bool AZipCompress,
                 int ABufSize = DefaultCopyBufferSize, TThreadPriority APriority = tpNormal);
  // The same for a copy in the form a codec's choice names (FormCodec.h).
  TReadFtpThread(TStoreReader &AReader, const QString &ASourceName, const QString &ADestName,
                 qint64 AFileSize, TEncryption *AEncryption, const TFormChoice &AForm,
                 int ABufSize = DefaultCopyBufferSize, TThreadPriority APriority = tpNormal);
  ~TReadFtpThread() override;

  void CancelThread() override;

protected:
  void Execute() override;
  // Decodes the copy arriving on Channel into Out; 0 or a code.
  int Decode(QIODevice &Channel, QIODevice *Out);
  // The listed size, or the server's SIZE when none was given.
  qint64 CopySize() override;

  std::unique_ptr<TStoreReader> FOwnReader; // made over a bare client
  TStoreReader *FReader;
  qint64 FFileSize = 0;

private:
  TReadFtpThread(std::unique_ptr<TStoreReader> AOwnReader, TStoreReader *AReader,
                 const QString &ASourceName, const QString &ADestName, qint64 AFileSize,
                 TEncryption *AEncryption, const TFormChoice &AForm, int ABufSize,
                 TThreadPriority APriority);
  int Download();
};

class TCompareFtpThread : public TReadFtpThread {
public:
  // ASourceName: the server file; ADestName: the local file to compare with.
  using TReadFtpThread::TReadFtpThread;
  ~TCompareFtpThread() override;
  qint64 DestSize() const { return FFileSize; }

protected:
  void Execute() override;

private:
  int Compare();
};

} // namespace kelbrin
