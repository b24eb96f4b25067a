#pragma once
// File names between the program's QStrings and the bytes the kernel keeps.
//
// A Linux name is a byte string. Most are UTF-8, but a name made on an old
// Latin-1 system (b"caf\xe9") is not, and a walk must still name that file
// again, byte for byte, or it would list a name that opens nothing. So the
// conversion is UTF-8 with a lossless escape for what UTF-8 cannot decode:
//  - FromNativePath: valid UTF-8 (strict: no overlong forms, no encoded
//    surrogates, nothing above U+10FFFF) decodes as usual; every byte that is
//    not part of a valid sequence becomes the lone surrogate U+DC00 + byte
//    (bytes 0x80..0xFF, so U+DC80..U+DCFF).
//  - NativePath: the reverse; such a lone surrogate becomes its byte again.
//    Any other lone surrogate (never made by FromNativePath) becomes the bytes
//    of U+FFFD.
// Valid UTF-8 never encodes a surrogate, so no real name decodes into an escape
// by accident: NativePath(FromNativePath(b)) == b for every byte string b
// without NUL, and FromNativePath(NativePath(s)) == s for every s made by
// FromNativePath (or holding no lone surrogate).
//
// Contract for callers: a QString that may hold escapes must not be passed to
// QFile, QDir, QFileInfo, QDirIterator, QStorageInfo or QSaveFile for anything
// that touches the file system; Qt encodes lone surrogates lossily and would
// name another file. Paths reach the system through NativePath and the
// platform layer's calls. Lexical QFileInfo/QDir helpers (fileName, path,
// cleanPath) only move characters and are safe.
//
// Formats that store names as 8-bit text (zip: code page 437 or UTF-8; gzip
// headers: Windows-1252 or UTF-8) cannot hold an escaped byte: they ask
// HasEscapedBytes and report the name instead of storing another one. UTF-16
// text keeps an escape as the code unit it is: settings and task files that
// hold such a path are written as UTF-16LE (IniFileStorage.h).
//
// The conversions are pure. The functions below them are system calls (stat,
// readdir, realpath): ReadFolderNames and CanonicalPath return 0 or a Windows
// error number, errno keeping the failing call's value. All are thread-safe.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kelbrin {

// The kernel's bytes of a path (of a part of a path: no copy of the part first).
QByteArray NativePath(const QString &path);
QByteArray NativePath(QStringView path);
// The program's text of a path or name the kernel gave.
QString FromNativePath(const char *bytes);
QString FromNativePath(const QByteArray &bytes);

// True when text holds at least one escaped byte (U+DC80..U+DCFF not paired
// with a high surrogate): a name that is not valid UTF-8 on disk.
[[nodiscard]] bool HasEscapedBytes(const QString &text);

// The text for the terminal, messages, logs and the windows' lists, of a path
// or of any text that holds names from outside: every escaped byte and every
// C0 control character (below U+0020) and DEL written as "\xHH", every C1
// control (U+0080..U+009F) and bidirectional embedding, override or isolate
// (U+202A..U+202E, U+2066..U+2069) as "\uHHHH" (upper case), the rest
// unchanged. So a name can never break or forge a line of a log, steer the
// terminal (its title, the screen, colours: ESC and the one-byte CSI U+009B)
// or turn the text around it (U+202E). Only for showing; it names no file.
// Text it made comes out as it went in.
QString DisplayPath(const QString &path);
// Whether DisplayPath would change text.
[[nodiscard]] bool NeedsDisplayEscape(QStringView text);
// Whether text holds a control character (below U+0020, or U+007F): such a
// text is never written into a line-based file that something else reads as
// settings (a unit file, a desktop entry).
[[nodiscard]] bool HasControlChars(QStringView text);

// The lossless counterparts of QFileInfo::exists, isDir and isFile: links are
// followed; false also when the path cannot be examined.
bool PathExists(const QString &path);
bool PathIsDirectory(const QString &path);
bool PathIsFile(const QString &path); // a regular file

// The names in folder dir ("." and ".." left out), in the order the system
// lists them. 0, or the Windows error of opening or reading the folder (2 or 3
// when it is missing).
[[nodiscard]] int ReadFolderNames(const QString &dir, QStringList &names);

// The absolute path of an existing path with every link, "." and ".."
// resolved (realpath). 0, or the Windows error when a component is missing
// or cannot be searched.
[[nodiscard]] int CanonicalPath(const QString &path, QString &canonical);

} // namespace kelbrin
