#pragma once
// The common ground of the zip archive writer and reader: the open archive
// file, its directory of entries, the encryption object with the archive's AES
// field, the bookkeeping of split archives, the handlers, and the helpers that
// encrypt entry names, open segment files and copy a part of one stream into
// another. Every expected failure is an EZipError (ZipFormat.h).
//
// Segments: an archive split into n + 1 files keeps segments 0 .. n - 1 under
// GetZipSegmentName(ZipName(), i) and the last one under ZipName() itself.
// FCurSeg is the index of that last, open segment (FStream); earlier segments
// are opened for one operation and closed again.
//
// Thread-safety: an archive object is used by one thread at a time (the run's
// thread). Its encryption object is handed to one worker at a time.

#include "copyengine/AesLib.h"
#include "copyengine/ArchivePlace.h"
#include "copyengine/FileActions.h"
#include "copyengine/ZipFormat.h"
#include "copyengine/ZipNames.h"
#include "foundation/FileConsts.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QThread>
#include <memory>
#include <vector>

#include <sys/types.h>

namespace kelbrin {

// One entry of an archive's directory.
class TPkHeader {
public:
  TPkHeader() = default;
  // Sets the fields in this order, Tag to 0, and computes IsDir and Zip64.
  TPkHeader(const QByteArray &Fn, const QByteArray &Eb, quint32 Ec, quint16 Al, quint32 Ts,
            quint32 Chk, quint16 AA, quint16 AV, quint16 AF, quint16 AM, quint16 EV, quint16 ED,
            quint16 EM, quint16 SM, qint64 Ofs, qint64 CSz, qint64 USz);

  // The entry of a central record as read from an archive: DirLength is the
  // record's length, the AES values come from its AES field (0 without), FName
  // is the stored name and EBuffer stays empty.
  static TPkHeader FromCentralRecord(const TZipCentralRecord &rec);

  // Every field of other but EBuffer, with ofs as the offset.
  void Assign(const TPkHeader &other, qint64 ofs);
  // Recomputes IsDir and Zip64 after a field they rest on has changed.
  void UpdateDerived();

  // The central record of the entry. Its AES field is archiveAes with Version
  // and Method of the entry and strength EncMode; an entry with an encrypted
  // name (zfEncryptedName and a non-empty EBuffer) carries the AES field and
  // field 0x9909 also when EncMode is 0, with the strength of archiveAes, so
  // that directory entries keep their names. The CRC is 0 for AE-2 entries.
  // Sizes and offsets that reach 0xFFFFFFFF go into the Zip64 field.
  TZipCentralRecord CentralRecord(const TPKExtraEncField &archiveAes) const;

  QByteArray FName;   // stored name bytes; the reader puts a decrypted name here
  QByteArray EBuffer; // writer: the encrypted name block of field 0x9909
  quint32 ErrCode = 0;
  quint32 TimeStamp = 0; // DOS date-time
  quint32 CRC = 0;       // also kept for AE-2 entries, whose headers carry 0
  quint16 PkVersion = ZipVersionDefault;
  quint16 GpFlag = 0;
  quint16 Attr = 0; // low 16 bits of the external attributes
  quint16 CompMethod = zmStored;
  quint16 Tag = 0;
  quint16 DirLength = 0; // reader: 46 + name + extra (+ comment)
  quint16 Segment = 0;   // segment of the local header
  quint16 EncMode = 0;   // AES strength 1-3; 0 = no AES field
  quint16 EncVers = 0;   // AES version 1 or 2
  quint16 EncMeth = 0;   // real compression method of an AES entry
  qint64 Offset = 0;     // of the local header within its segment
  qint64 CSize = 0;
  qint64 USize = 0;
  // The file's mode as a Unix system keeps it (type and permission bits),
  // stored in the high half of the external attributes of a record made by
  // a Unix system (ZipHostUnix); 0 for an entry that has none.
  quint16 UnixMode = 0;
  // Read from an archive whose record was made on a DOS or Windows host: '\'
  // separates the components of its name (ZipHostUsesBackslashes); the
  // program's own entries use '/' alone.
  bool BackslashNames = false;
  // A directory entry: the directory attribute is set or the stored name ends
  // with a separator. An empty file is no directory.
  bool IsDir = false;
  bool IsAE2 = false;
  // Offset or a size reaches 0xFFFFFFFF, so the central record needs Zip64.
  bool Zip64 = false;
};

// One line of an archive's directory: the entry's name ('/' separators) and its
// header.
struct TZipDirEntry {
  QString Name;
  std::unique_ptr<TPkHeader> Header;
};

class TZip {
public:
  static constexpr int DefaultBufferSize = 0x80000;

  // Reads an archive's data across its segment files as if they were one
  // file, from a segment and offset on (the writer's read-back and every read
  // of the reader). A read failure sets FailCause fecRead; a segment that is
  // missing or cannot be opened ends the data with FailCause fecNextSegment.
  // The open last segment is read through the archive's own stream. Used by
  // one thread at a time, while nothing else moves the archive's stream.
  class TSegmentReader : public QIODevice {
  public:
    explicit TSegmentReader(TZip &zip);
    // Goes to offset in segment; false with FailCause and FailText (the
    // first failure is kept).
    [[nodiscard]] bool Position(int segment, qint64 offset);
    bool isSequential() const override { return true; }
    int FailCause() const { return FFailCause; }
    const QString &FailText() const { return FFailText; }
    bool Missing() const { return FFailCause == fecNextSegment; }

  protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

  private:
    void Fail(int cause, const QString &text);

    TZip &FZip;
    quint16 FIndex = 0;
    std::unique_ptr<QFile> FFile;
    QIODevice *FDev = nullptr;
    int FFailCause = 0;
    QString FFailText;
  };

  // Opens ZipName in mode (the writer creates it with ReadWrite | Truncate, the
  // reader opens it ReadOnly). A file that cannot be created raises EZipError
  // "Error creating "%s"" (0x101), one that cannot be opened "Error opening
  // "%s"" (0x102), each with the file system's message. ABufSize below 1 gives
  // 512 KiB. An empty Password means no encryption.
  TZip(const QString &ZipName, const QByteArray &Password, int AKeyMode, int ABufSize,
       QIODevice::OpenMode AMode);
  // The archive's last segment already open in Stream, its files named by
  // their names in the open folder Folder (the writer's: every segment is
  // opened there, never by a path); ZipName is its name in Folder and
  // ShownFolder the folder as messages show it.
  TZip(std::unique_ptr<QFile> Stream, TOpenFolderRef Folder, const QString &ShownFolder,
       const QString &ZipName, const QByteArray &Password, int AKeyMode, int ABufSize);
  virtual ~TZip();
  TZip(const TZip &) = delete;
  TZip &operator=(const TZip &) = delete;

  // Replaces the encryption object: none for an empty password, else one for
  // Password and AKeyMode (a mode outside 1-3 is derived from the password);
  // the strength of the AES field template follows the object's key mode.
  void InitEncryption(const QByteArray &Password, int AKeyMode);

  const QString &ZipName() const { return ZName; }
  int BufferSize() const { return FBufferSize; }
  bool IsTemp() const { return FIsTemp; }
  void SetIsTemp(bool value) { FIsTemp = value; }
  bool IsEncrypted() const { return FEncrypt; }
  bool EncryptNames() const { return FEncNames; }
  // Takes effect only when the archive has a password.
  void SetEncryptNames(bool value) { FEncNames = value && FEncrypt; }
  bool ErrorFlag() const { return FErrorFlag; }
  TEncryption *Encryption() const { return FEncryption.get(); }
  const TPKExtraEncField &AesTemplate() const { return PkExtraCrypt; }

  const TFileProgressEvent &OnProgress() const { return FOnProgress; }
  // Also hands the handler to the encryption object.
  void SetOnProgress(TFileProgressEvent handler);
  const TTimeOutEvent &OnTimeout() const { return FOnTimeout; }
  void SetOnTimeout(TTimeOutEvent handler) { FOnTimeout = std::move(handler); }
  QThread::Priority ThreadPriority() const { return FPriority; }
  void SetThreadPriority(QThread::Priority value) { FPriority = value; }
  const QString &TempDir() const { return fZipTmpDir; }
  // An existing directory is taken; anything else gives the system's folder for
  // temporary files.
  void SetTempDir(const QString &dir);

  int NumberOfSegments() const { return FNumSeg; }
  bool IsEmpty() const { return FileList.empty(); }
  bool IsOpen() const { return FStream && FStream->isOpen(); }
  // Position in the open (last) segment; -1 when no segment is open.
  qint64 FilePosition() const;
  [[nodiscard]] bool SetFilePosition(qint64 pos);

  const std::vector<TZipDirEntry> &Directory() const { return FileList; }
  int Count() const { return int(FileList.size()); }
  // Index of the entry of that name, -1 when there is none.
  int IndexOf(const QString &name, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;

  // Copies SLength bytes from this archive's stream at its position into
  // AZip's stream at its position. Result as CopyStreamPart; a failure is
  // never silent.
  [[nodiscard]] int CopyToZip(TZip &AZip, qint64 SLength);

protected:
  // Asks for the keys of the AES entries among entries [from, to) of
  // FileList early (their salts are read through reader), so that they are
  // derived on spare cores while earlier entries are read. Entries without
  // encryption and unreadable headers are passed over: the entry's own read
  // finds and names such faults.
  void PrefetchEntryKeys(TSegmentReader &reader, size_t from, size_t to);
  // How many entries ahead readers prefetch keys.
  static constexpr size_t KeyPrefetchWindow = 32;

  // Calls OnProgress when set.
  void DoZipProgress(TFileAction AAction, qint64 ACount, bool ASpeedLimit);

  // The encrypted name block of Name (field 0x9909) in Buffer; false for an
  // empty name, an archive without password or a failed encryption (Buffer is
  // then unchanged).
  [[nodiscard]] bool EncryptName(const QByteArray &Name, QByteArray &Buffer);
  // The name bytes of an encrypted block; false for an empty buffer, an archive
  // without password, a wrong password, damaged bytes or a bad block (Name is
  // then unchanged). AKeyMode 1-3 first sets the encryption object's key mode
  // (the strength of the entry's AES field).
  [[nodiscard]] bool DecryptName(const QByteArray &Buffer, QByteArray &Name, int AKeyMode = 0);

  // The file of segment Index for reading into Stream. For the open last
  // segment Stream stays empty and the caller reads FStream (SegmentDevice).
  // Result 0 or fecNextSegment when the file is missing or cannot be opened.
  [[nodiscard]] int OpenSegment(quint16 Index, std::unique_ptr<QFile> &Stream);
  // Closes Stream, moves Index to the next segment and opens it as
  // OpenSegment does; the last segment is FStream, positioned at 0.
  [[nodiscard]] int OpenNextSegment(quint16 &Index, std::unique_ptr<QFile> &Stream);
  // The device of a segment opened by OpenSegment or OpenNextSegment.
  QIODevice &SegmentDevice(const std::unique_ptr<QFile> &Stream) const;
  QString SegmentName(int Index) const { return GetZipSegmentName(ZName, Index); }
  // Opens the existing file name of the archive (a segment): in FFolder by
  // its name without following a link when the archive has a folder, else
  // by its path. 0 or the Windows error.
  [[nodiscard]] int OpenArchiveFile(const QString &name, QIODevice::OpenMode mode,
                                    QFile &file) const;
  // A file name of the archive as messages show it (in FShownFolder).
  QString ShownName(const QString &name) const;

  // Copies ALength bytes from ASource to ADest, reporting (acCopy, bytes so
  // far, ASpeedLimit) after each buffer. Result (a cause without severity): 0,
  // fecRead for a source that ends early or fails, fecWrite for a failed
  // write, fecLowDiskSpace for a short write or a full disk, fecUserBreak when
  // CopyCanceled() turns true; SysErrMsg receives the device's message.
  [[nodiscard]] int CopyStreamPart(QIODevice &ASource, QIODevice &ADest, qint64 ALength,
                                   bool ASpeedLimit, QString &SysErrMsg);
  // Asked after each buffer of CopyStreamPart; the writer answers its cancel flag.
  virtual bool CopyCanceled() const { return false; }

  void SetErrorFlag(bool value) { FErrorFlag = value; }
  void AddEntry(const QString &name, std::unique_ptr<TPkHeader> header);
  void ClearDirectory() { FileList.clear(); }

  int FBufferSize = DefaultBufferSize;
  bool FIsTemp = false;
  bool FEncrypt = false;
  bool FEncNames = false;
  bool FErrorFlag = false;
  std::unique_ptr<TEncryption> FEncryption;
  TPKExtraEncField PkExtraCrypt;
  TFileProgressEvent FOnProgress;
  TTimeOutEvent FOnTimeout;
  std::unique_ptr<QFile> FStream; // the open last segment; empty after a failed switch
  QThread::Priority FPriority = QThread::NormalPriority;
  QString fZipTmpDir;
  QString FBaseDir;
  QString ZName;
  // The open folder the archive's files are named in (nullptr: ZName and
  // the segments are paths), and that folder as messages show it.
  TOpenFolderRef FFolder;
  QString FShownFolder;
  int FNumSeg = 1;
  int FCurSeg = 0;
  std::vector<TZipDirEntry> FileList;
};

} // namespace kelbrin
