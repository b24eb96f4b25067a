#pragma once
// Encodings and file access of the settings files (IniFileUtils); internal to
// that unit, kept apart so that each part stays readable.

#include "foundation/IniFileUtils.h"
// Files are replaced with WriteFileAtomically, whose default options are the
// settings files' rules (a read-only file is refused, mode, owner and links kept).
#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QString>

namespace kelbrin::inifile {

// Windows-style numbers for the codes of EIniOpenError/EWriteError when an
// errno has no closer match.
inline constexpr int ErrorWriteFault = 29;
inline constexpr int ErrorReadFault = 30;

// The byte-order mark decides (UTF-16LE, UTF-16BE, UTF-8); without one the text
// is UTF-8 when it is valid UTF-8 and Windows-1252 otherwise. A cut-off trailing
// byte of a UTF-16 file is dropped.
QString DecodeText(const QByteArray &bytes, TIniEncoding &encoding);
// Encodes with the byte-order mark of the encoding. A Windows-1252 text that
// holds a character the code page lacks is written as UTF-8 instead (encoding
// is updated), so no character turns into "?". A text holding a path whose
// bytes are not valid UTF-8 (escaped bytes of NativeNames.h) is written as
// UTF-16LE instead of any 8-bit form, the one form that keeps those escapes
// for DecodeText to give back.
QByteArray EncodeText(const QString &text, TIniEncoding &encoding);

// The Windows-style number the suite's callers test and show for an errno
// (2, 3, 5, 19, 32, 87, 112, 206, 223), else fallback.
int WindowsError(int err, int fallback);
// The system's text for an errno.
QString SystemText(int err);

// Reads a regular file whole; 0 or an errno. ENOENT/ENOTDIR: the file is
// missing; EISDIR: a folder; EINVAL: no regular file (never waits on a FIFO);
// EFBIG: larger than MaxIniFileSize.
// Writers: who may change the file, as the opened file tells.
int ReadFileBytes(const QString &fileName, QByteArray &data, TFileWriters *writers = nullptr);

} // namespace kelbrin::inifile
