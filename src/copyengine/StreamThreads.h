#pragma once
// A copy as one stream, in every storage form: the bases of the workers that
// send a copy to a server as it is made (TStreamWriteThread) and of those
// that decode a copy as it arrives from one (TStreamReadThread). The form's
// codec (FormCodec.h: WriteStream, DecodeStream) chooses the steps; the
// steps themselves are here, beside the formats they write and read. The
// server's workers (network/FtpThreads.h) derive from these bases and add
// the transfer.
//
// Threads: as every copy worker (ExtFileTools.h).

#include "copyengine/FormCodec.h"
#include "copyengine/GzipThreads.h"

#include <QIODevice>
#include <QString>

namespace kelbrin {

// A copy arriving on a data channel, as the decoders read it: every read
// returns all the bytes asked for unless the data ends (a network delivers
// them in pieces, and the format readers take a short read for the end),
// and counts them. readError is the code of a failed read of the channel.
class TCopyStreamIn : public QIODevice {
public:
  TCopyStreamIn(QIODevice &source, int readError);
  bool isSequential() const override { return true; }
  qint64 Count() const { return FCount; }
  int ReadError() const { return FReadError; }

protected:
  qint64 readData(char *data, qint64 max) override;
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  QIODevice &FSource;
  qint64 FCount = 0;
  int FReadError;
};

// Writes a copy in the form a choice names (the encryption given makes the
// encrypted forms) as one stream from the open source sSource.
class TStreamWriteThread : public TGZipThread {
public:
  TStreamWriteThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
                     const TFormChoice &AForm, int ABufSize, TThreadPriority APriority);

  const TFormCodec &Codec() const { return *FCodec; }

  // The steps of the forms (the codecs run them): the source's bytes as
  // they are, the gzip copy (Dest random access: its sizes are written
  // last), the ".enc" copy, the single-file zip (Dest random access).
  int WritePlainStream(QIODevice &Dest);
  int WriteGzStream(QIODevice &Dest);
  int WriteEncStream(QIODevice &Dest);
  int WriteZipStream(QIODevice &Dest);

protected:
  // The copy of the source into Dest in the worker's form: 0 or a code.
  int WriteCopy(QIODevice &Dest) { return FCodec->WriteStream(*this, Dest); }

private:
  const TFormCodec *FCodec;
};

// Decodes a copy in the form a choice names as it arrives. The encrypted
// forms follow the encryption given, not the choice: an unpacked copy with
// an encryption is an ".enc" one, and a gzip copy's header says whether it
// is encrypted.
class TStreamReadThread : public TGUnZipThread {
public:
  TStreamReadThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
                    const TFormChoice &AForm, int ABufSize, TThreadPriority APriority);

  // Modification time the copy carries (Unix seconds); 0 when none. A zip
  // entry's is its DOS time, to 2 seconds (ModTimeExact false); a gzip or
  // ".enc" header's is to the second.
  quint32 ModTime() const { return FModTime; }
  bool ModTimeExact() const;
  const TFormCodec &Codec() const { return *FCodec; }

  // The steps of the forms (the codecs run them), each reading In up to the
  // end of the copy; all but the zip's refuse bytes after it, the zip's
  // reads past its central directory.
  int CopyPlainStream(TCopyStreamIn &In, QIODevice &Out);
  int DecodeGzStream(TCopyStreamIn &In, QIODevice &Out);
  int DecodeEncStream(TCopyStreamIn &In, QIODevice &Out);
  int DecodeZipStream(TCopyStreamIn &In, QIODevice &Out);

protected:
  // The copy's whole size (a listing's, or asked of the server); the
  // ".enc" decoder needs it (Codec().StreamNeedsSize()). Negative: unknown.
  virtual qint64 CopySize() = 0;
  // Decodes the copy arriving on Channel into Out from its start; a failed
  // read of the channel is readError. 0 or a code.
  int DecodeCopy(QIODevice &Channel, QIODevice *Out, int readError);

  quint32 FModTime = 0;

private:
  // After the copy's data: 0 at the end of In, else the code of the bytes
  // after it or of a failed read.
  int AtStreamEnd(TCopyStreamIn &In);

  const TFormCodec *FCodec;
};

} // namespace kelbrin
