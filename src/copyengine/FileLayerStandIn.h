/*
 * Declares the file data, the read stream and the path-based calls that copy workers share.
 * FillFileData fills a TFileData, whose TimeStamps can later be handed to SetFileTimestamps for
 * the copy. A failed open throws EExtFileStreamError, whereas a failed read returns -1 and leaves
 * its code in LastError.
 */
#pragma once
// Temporary: the few file-layer calls the copy workers use, until the file
// layer is in this branch. Removed when it is merged.

#include "foundation/KlExceptions.h"

#include <QIODevice>
#include <QString>

namespace kelbrin {

constexpr quint32 faReadOnly = 0x01;
constexpr quint32 faHidden = 0x02;
constexpr quint32 faArchive = 0x20;
constexpr quint32 faNormal = 0x80;
// Has the same bits as the -1 that FileGetAttr returns on failure.
constexpr quint32 faInvalid = 0xFFFFFFFF;

constexpr quint16 fmOpenRead = 0x0000;
constexpr quint16 fmShareDenyNone = 0x0040;

struct TFileTimestamps {
  // Set by FillFileData; SetFileTimestamps does not look at it, so callers have to.
  bool Valid = false;
  qint64 CreationTime = 0;
  qint64 LastAccessTime = 0;
  qint64 LastWriteTime = 0;
};

struct TFileData {
  QString FileName;
  // FillFileData resets this to empty and fills only FileName.
  QString FullPath;
  qint64 FileSize = 0;
  quint32 FileAttr = faArchive;
  TFileTimestamps TimeStamps;
};

class EExtFileStreamError : public EKlError {
public:
  EExtFileStreamError(const QString &message, int errorCode) : EKlError(message, errorCode) {}
  int ErrorCode() const noexcept { return Code(); }
};

class TExtFileStream : public QIODevice {
public:
  TExtFileStream(const QString &fileName, quint16 mode, quint32 rights = 0666);
  ~TExtFileStream() override;
  // The stream keeps ownership of the descriptor; after close this is -1.
  int Handle() const { return FFd; }
  // Set by a failed read and not reset by a later good one.
  int LastError() const { return FLastError; }
  bool isSequential() const override { return false; }
  qint64 size() const override;
  bool seek(qint64 pos) override;
  void close() override;

protected:
  qint64 readData(char *data, qint64 maxSize) override;
  qint64 writeData(const char *data, qint64 maxSize) override;

private:
  int FFd = -1;
  int FLastError = 0;
};

QString MakeXlPath(const QString &path);
bool FillFileData(const QString &path, TFileData &data);
[[nodiscard]] int SetFileTimestamps(const QString &path, const TFileTimestamps &ts, bool checkTime, bool allTimes,
                                    bool followLink);
int FileGetAttr(const QString &path, bool followLink);
[[nodiscard]] int FileSetAttr(const QString &path, quint32 attr, bool followLink);
[[nodiscard]] int CopyFilePermissions(const QString &source, const QString &dest);
[[nodiscard]] int CopyAltStreams(const QString &source, const QString &dest);
QString GetTempDir();
[[nodiscard]] qint32 ShellCopyFile(quintptr window, const QString &source, const QString &dest, bool silent);

} // namespace kelbrin
