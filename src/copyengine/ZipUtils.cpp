/*
 * Answers questions about a zip archive on disk and copies, renames or deletes it with all its
 * segment files. The queries read just the end records or the first local header, never the entry
 * data. The operations on whole archives get the segment count from the last file, build the list
 * of names with that file at the end, and then work through the list in order. That file is the
 * one that carries the count, so it has to be readable when an operation starts. No state is kept
 * between calls.
 */
#include "copyengine/ZipUtils.h"

#include "copyengine/ZipFormat.h"
#include "copyengine/ZipNames.h"
#include "foundation/ExtFileUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/Clock.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"

#include <QDateTime>
#include <QtEndian>
#include <chrono>
#include <limits>
#include <vector>

namespace kelbrin {

namespace {

constexpr int ZipCopyBufferSize = 0x40000;
constexpr int MaxRenameAttempts = 26;

bool Exists(const QString &name) {
  return XlFileExists(name, true);
}

// Every file of the archive, segments first, the last one (name) at the end.
std::vector<QString> ArchiveFiles(const QString &name, int segments) {
  std::vector<QString> files;
  for (int i = 0; i < segments; ++i)
    files.push_back(GetZipSegmentName(name, i));
  files.push_back(name);
  return files;
}

// The segment count, or 0 when the archive cannot be read.
int SegmentCountOrZero(const QString &name) {
  // An unreadable last file counts as an unsplit archive here, so the callers go on with that one
  // file and report its own error.
  try {
    return GetZipSegmentCount(name);
  } catch (const EKlError &) {
    return 0;
  }
}

} // namespace

qint64 GetZipEntryCount(QIODevice &Stream) {
  try {
    const TZipDirectoryEnd end = ReadZipDirectoryEnd(Stream);
    // A count that does not fit qint64 would turn negative in the cast, so it is treated as
    // damage. A failed rewind also gives -1, because callers read the first header next.
    if (end.TotalEntries > quint64(std::numeric_limits<qint64>::max()) || !Stream.seek(0))
      return -1;
    return qint64(end.TotalEntries);
  } catch (const EZipError &) {
    return -1;
  }
}

int GetZipFileInfo(const QString &FileName, TGzFileInfo &Info) {
  if (!Exists(FileName))
    return 2;
  TExtFileStream stream(MakeXlPath(FileName), fmOpenRead | fmShareDenyNone);
  // The current time stands in until a local header has been read, so Info.UnixTime is set even
  // when the result is 2.
  Info.UnixTime = quint32(QDateTime::currentSecsSinceEpoch());
  // A zip copy starts with the header of its entry: a file that does not
  // (one merely named so) is told at once, without a look at its end.
  char sig[4];
  if (stream.read(sig, 4) != 4 || qFromLittleEndian<quint32>(sig) != ZipLocalHeaderSignature) {
    Info.Count = -1;
    return 2;
  }
  Info.Count = GetZipEntryCount(stream);
  int result = 2;
  TZipFileInfo entry;
  // A count of 0 or an unreadable header leaves the result at 2. Otherwise the first entry
  // decides: a count of 1 with zfSingleFile gives 0, and two entries give 1 even if the first has
  // the flag.
  if (Info.Count > 0 && stream.seek(0) && ReadZipLocalHeader(stream, entry)) {
    Info.Filename = entry.Filename;
    Info.UnixTime = quint32(DosTimeToUnixSeconds(qint32(entry.TimeStamp)));
    Info.Encrypted = (entry.Flag & zfEncrypted) != 0;
    Info.CSize = entry.CSize;
    Info.USize = entry.USize;
    Info.EncMode = entry.KeyMode;
    result = (Info.Count == 1 && (entry.Flag & zfSingleFile) != 0) ? 0 : 1;
  }
  if (result != 2) {
    const int attr = XlFileGetAttr(FileName, false);
    if (attr != -1)
      Info.Attr = quint16(attr);
  }
  return result;
}

bool IsSingleZipFile(const QString &Name) {
  TGzFileInfo info;
  try {
    return GetZipFileInfo(Name + QStringLiteral(".zip"), info) == 0;
  } catch (const EKlError &) {
    return false;
  }
}

bool IsZipNameEncrypted(const QString &ZipName, int &KeyMode) {
  KeyMode = -1;
  const int segments = GetZipSegmentCount(ZipName);
  // The first local header lies in segment 0 of a split archive, and in the archive's own file
  // otherwise.
  TExtFileStream stream(MakeXlPath(segments > 0 ? GetZipSegmentName(ZipName, 0) : ZipName),
                        fmOpenRead | fmShareDenyNone);
  char sig[4];
  // A split archive starts with a four-byte signature ahead of its first header. When it is there
  // the stream stays just after it; any other start is read again from 0 as the header itself.
  if (stream.read(sig, 4) != 4 || qFromLittleEndian<quint32>(sig) != ZipSpanningSignature)
    stream.seek(0);
  TZipFileInfo entry;
  if (!ReadZipLocalHeader(stream, entry))
    return false;
  KeyMode = entry.KeyMode;
  return (entry.Flag & zfEncryptedName) != 0;
}

int GetZipSegmentCount(const QString &ZipName) {
  TExtFileStream stream(MakeXlPath(ZipName), fmOpenRead | fmShareDenyNone);
  const qint64 size = stream.size();
  // The end record is looked for only in the last ZipEndRecordSize bytes of the file, and a
  // shorter file cannot hold one.
  if (size < ZipEndRecordSize || !stream.seek(size - ZipEndRecordSize))
    return 0;
  TZipEndRecord end;
  try {
    end = ParseZipEndRecord(stream.read(ZipEndRecordSize));
  } catch (const EZipError &) {
    return 0;
  }
  // A field filled with its marker value did not fit the classic record; the real numbers are then
  // in the Zip64 records, so DiskNumber must not be used.
  const bool zip64 = end.DirOffset == ZipMarker32 || end.DirSize == ZipMarker32 ||
                     end.TotalEntries == ZipMarker16 || end.DiskNumber == ZipMarker16;
  if (!zip64)
    return end.DiskNumber;
  const qint64 locatorPos = size - ZipEndRecordSize - Zip64LocatorSize;
  if (locatorPos < 0 || !stream.seek(locatorPos))
    return 0;
  try {
    const TZip64EndLocator loc = ParseZip64EndLocator(stream.read(Zip64LocatorSize));
    // The locator counts all files, the result only those before the last: 3 disks give 2
    // segments. The range check keeps 0 disks from becoming -1 and bounds the loops of the
    // callers.
    return loc.TotalDisks >= 1 && loc.TotalDisks <= quint32(ZipMarker16) ? int(loc.TotalDisks) - 1
                                                                         : 0;
  } catch (const EZipError &) {
    return 0;
  }
}

qint64 GetZipArchiveSize(const QString &ZipName) {
  if (!Exists(ZipName))
    return 0;
  qint64 total = 0;
  // A segment whose size cannot be read may report a negative number; it adds 0 instead of
  // reducing the total.
  for (const QString &file : ArchiveFiles(ZipName, SegmentCountOrZero(ZipName)))
    total += qMax<qint64>(0, XlGetFileSize(file));
  return total;
}

int DeleteZipArchive(const QString &ZipName, int Count) {
  if (!Exists(ZipName))
    return 0;
  // The count is read before anything is deleted. ZipName goes last, so after an early stop it is
  // still there to give the count again.
  const int segments = Count >= 0 ? Count : SegmentCountOrZero(ZipName);
  for (int i = 0; i < segments; ++i) {
    if (const int err = XlDeleteFileIfExists(GetZipSegmentName(ZipName, i), false); err != 0)
      return err;
  }
  return XlDeleteFile(ZipName, false);
}

int CopyZipArchive(const QString &SourceName, const QString &DestName) {
  if (!Exists(SourceName))
    return ERROR_FILE_NOT_FOUND;
  const int segments = SegmentCountOrZero(SourceName);
  const std::vector<QString> sources = ArchiveFiles(SourceName, segments);
  const std::vector<QString> dests = ArchiveFiles(DestName, segments);
  // Every copy first goes to a temporary name beside its destination.
  std::vector<QString> staged;
  auto discard = [&] {
    for (const QString &name : staged)
      (void)XlDeleteFileIfExists(name, false);
  };
  for (size_t i = 0; i < sources.size(); ++i) {
    const QString temp = dests[i] + QStringLiteral(".kltmp");
    // The name is noted before the copy starts, so that discard also removes a partly written
    // file.
    staged.push_back(temp);
    try {
      CopyFileWithAttributes(MakeXlPath(sources[i]), MakeXlPath(temp), -1, ZipCopyBufferSize);
    } catch (const EExtFileStreamError &e) {
      discard();
      return e.ErrorCode() != 0 ? e.ErrorCode() : ERROR_GEN_FAILURE;
    }
  }
  for (size_t i = 0; i < dests.size(); ++i) {
    if (::rename(NativePath(MakeXlPath(staged[i])).constData(),
                 NativePath(MakeXlPath(dests[i])).constData()) != 0) {
      const int err = RecordErrno();
      // The first i temporary files have already been renamed to their destinations; only the
      // remaining names still need deleting.
      staged.erase(staged.begin(), staged.begin() + qsizetype(i));
      discard();
      return err;
    }
  }
  return 0;
}

int RenameZipArchive(const QString &OldName, const QString &NewName, int WaitTime) {
  if (!Exists(OldName))
    return ERROR_FILE_NOT_FOUND;
  const int segments = SegmentCountOrZero(OldName);
  const std::vector<QString> from = ArchiveFiles(OldName, segments);
  const std::vector<QString> to = ArchiveFiles(NewName, segments);
  // With WaitTime 5 the pause is 5 * 1000 / 25 = 200 ms, so a file that stays locked from the
  // start costs 26 attempts and about 5.2 seconds.
  const auto pause = std::chrono::milliseconds(qMax(0, WaitTime) * 1000 / 25);
  int attempts = 0;
  // The attempt counter lives outside the lambda and so is shared by all files of the call: once
  // it reaches 26, each later file gets a single attempt and one pause.
  auto rename = [&](const QString &a, const QString &b) {
    for (;;) {
      ++attempts;
      const int err = XlRenameFile(a, b);
      if (err == 0 || WaitTime <= 0)
        return err;
      MonoSleep(pause);
      if (attempts >= MaxRenameAttempts)
        return err;
    }
  };
  for (size_t i = 0; i < from.size(); ++i) {
    const int err = rename(from[i], to[i]);
    if (err == 0)
      continue;
    // Half a renamed archive can be read under neither name: take it back.
    for (size_t j = i; j-- > 0;)
      (void)XlRenameFile(to[j], from[j]);
    SetLastWinError(err);
    return err;
  }
  return 0;
}

} // namespace kelbrin
