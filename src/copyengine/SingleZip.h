#pragma once
// Single-file zip copies: a backup copy of one file stored as a zip archive
// of its own ("name.zip") that holds exactly that file, readable by any zip
// program. The private flag 0x0080 in both headers marks such a copy.
//
// Layout: local header (version 51 encrypted, else 45 for files above
// 0xFF000000 bytes, else 20; flags 0x0080, + 0x0800 UTF-8 name, + 0x0001
// encrypted, + 0x0002 deflated without encryption; method 99 encrypted, else 8
// or 0), the file's name without folder, the Zip64 field (files above
// 0xFF000000 bytes) and the AES field (AE-2 below 20 bytes, else AE-1), the
// entry data, one central record with the same values (disk 0, offset 0, the
// file's attributes), Zip64 end records when the central record ends beyond
// 0xFFFFFFFF, and the end record (disk fields 0, one entry). An encrypted copy
// is always deflated (an empty file: the AES stream of nothing, AES method 0).
// Names are never encrypted.
//
// The functions work on open devices; the copy workers open and stage the
// files. Results are file-operation error codes with their severity, without
// operation bits:
//   writing     0x105 header or record not written (or data write failure),
//               0x107 disk full, 0x104 read error or the source changed while
//               it was read (rsZipSourceChanged), 0x10A encryption failed,
//               0x180 user break
//   verifying   0x108 no local header, 0x10C content, CRC or authentication
//               code wrong, 0x104 read error, 0x180
//   extracting  0x108 no local header, 0x104 damaged data or CRC wrong, 0x10B
//               encrypted without encryption object, wrong password or
//               authentication code wrong, 0x105 / 0x107 write failure, 0x180
// Data that ExtractSingleZipStream writes is valid only when it returns 0
// (an encrypted entry is decrypted in the same pass as it is authenticated):
// callers write into a staged destination that they discard on failure.
//
// Workers: TWinCopyThread writes and verifies copies with WriteSingleZip and
// VerifySingleZip (defined in this unit); TUnZipThread restores them.

#include "copyengine/ExtFileTools.h"
#include "copyengine/WinCopyThread.h"
#include "copyengine/ZipEntryCoder.h"
#include "platform/FileMeta.h"

#include <QString>
#include <QtGlobal>
#include <optional>

class QIODevice;

namespace kelbrin {

class TEncryption;

// The source file as the copy stores it.
struct TSingleZipEntry {
  QString Name;             // file name without folder
  qint64 Size = 0;          // size when it was opened
  qint64 LastWriteTime = 0; // UTC FILETIME
  quint32 Attr = 0;         // attribute word stored (the caller clears the archive bit)
  // Size and modification time when it was opened; when set, a source that
  // differs from them after its data was read fails with 0x104.
  std::optional<TFileMeta> Meta;
};

// The entry of an open source file: its name, size and time as the open file
// has them (a change while it is read then fails the copy), and its
// attributes (without the link bit; without the archive bit with ResetArchive).
TSingleZipEntry SingleZipEntryOf(const TFileData &Data, QIODevice &Source, bool ResetArchive);

// Writes the copy of the rest of Source into the empty, random-access Dest:
// deflated when Compress or encrypted, AES-encrypted with Crypt. Progress:
// (acCompress, acEncrypt or acCopy, -size), then bytes read.
TZipDataResult WriteSingleZipStream(QIODevice &Source, QIODevice &Dest,
                                    const TSingleZipEntry &Entry, bool Compress, TEncryption *Crypt,
                                    TZipEntryCoder &Coder, bool SpeedLimit,
                                    const TZipDataHooks &hooks);

// Reads the copy in Zip from its local header on and checks its data: the
// authentication code of an encrypted copy (and its CRC-32 when the copy
// carries one), else the CRC-32. Crypt takes the key mode of the copy.
TZipDataResult VerifySingleZipStream(QIODevice &Zip, TEncryption *Crypt, TZipEntryCoder &Coder,
                                     bool SpeedLimit, const TZipDataHooks &hooks);

// Extracts the entry at Source's position into Dest. UnixTime, when given,
// receives the entry's time as Unix seconds.
TZipDataResult ExtractSingleZipStream(QIODevice &Source, QIODevice &Dest, TEncryption *Crypt,
                                      TZipEntryCoder &Coder, bool SpeedLimit,
                                      const TZipDataHooks &hooks, quint32 *UnixTime = nullptr);

// Restores a single-file zip copy: the source is the copy, the destination
// the file to write (staged: an existing file is replaced only when the entry
// was extracted and checked). The restored file gets the time stamps and
// attributes of the zip file, which the backup gave the source's. Results
// carry the operation bits 0x3000 (gunzip), e.g. 0x3104 for damaged data or
// a wrong CRC, 0x310B for a wrong password.
class TUnZipThread : public TCopyThread {
public:
  // AEncryption: needed for encrypted copies (not owned).
  TUnZipThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
               int ABufSize = DefaultCopyBufferSize, TThreadPriority APriority = tpNormal);
  ~TUnZipThread() override;
  // CRC-32 of the restored data, once Done.
  quint32 Crc() const { return FCrc; }

protected:
  void Execute() override;
  int UnzipFile();
};

} // namespace kelbrin
