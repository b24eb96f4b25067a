#pragma once
// Path arithmetic on texts: the trailing delimiter, extensions, joining,
// shortening for display, relative and absolute paths, common leading folders,
// the nearest existing folder and the characters a file name may not hold.
//
// Rules shared by every function here:
// - The delimiter is '/'. A backslash is an ordinary character.
// - A path is absolute when it begins with '/'. A ':' does not make it absolute.
// - The drive of a path (ExtractFileDrive) is empty for local paths; a network
//   path "//server/share/..." has "//server/share" as its drive. Drive letters
//   do not exist: functions that only act on them find nothing to act on.
// - Identity of paths (same path, sub-path, relative path, common folders) is
//   case-sensitive, as the file system is. Extension checks and name masks
//   ignore case: that is how the program matches file types.
// - Only FindExistingDir touches the file system. Nothing here raises except
//   MatchesFileMask on a malformed mask; no input (empty, only delimiters,
//   texts of any length) makes a function fail.

#include "foundation/KlExceptions.h"

#include <QChar>
#include <QString>

#include <functional>
#include <string_view>

namespace kelbrin {

inline constexpr char16_t PathDelimiter = u'/';

// Raised by MatchesFileMask for a mask that cannot be parsed (an unclosed or
// empty character set). Code is the 1-based position in the mask of the fault.
class EMaskError : public EKlError {
public:
  using EKlError::EKlError;
};

// --- Delimiters and comparison ---------------------------------------------

// Path with one trailing '/' added when it has none; an empty path stays empty.
[[nodiscard]] QString AddPathDelimiter(const QString &path);
// "//server/share" for a network path "//server/share/...", else empty.
[[nodiscard]] QString ExtractFileDrive(const QString &path);
// Both with AddPathDelimiter are equal (case-sensitive); two empty paths are the same.
[[nodiscard]] bool IsSamePath(const QString &a, const QString &b);
// As IsSamePath, but False when a is empty.
[[nodiscard]] bool IsSameDir(const QString &a, const QString &b);
// path equals base or lies below it, by whole components; False for an empty base.
[[nodiscard]] bool IsSubPath(const QString &base, const QString &path);
// The path is only a root: "/", "//server/share", also "" and "//".
[[nodiscard]] bool IsDriveRoot(const QString &path);
// Not empty and begins with '/'.
[[nodiscard]] bool IsAbsolutePath(const QString &path);

// --- Extensions and names --------------------------------------------------

// The extension without its dot: the text after the last '.' that follows the
// last '/'; empty when there is none. ".profile" is all extension.
[[nodiscard]] QString ExtractExt(const QString &name);
// The same of a name's bytes (plain ASCII: the extension its text has).
[[nodiscard]] std::string_view ExtractExt(std::string_view name);
// name without its last '.' (after the last '/') and what follows it.
[[nodiscard]] QString DeleteExt(const QString &name);
// DeleteExt(name) + "." + ext (one leading dot of ext dropped; no dot for an
// empty ext); an empty name stays empty.
[[nodiscard]] QString ReplaceExt(const QString &name, const QString &ext);
// mode 0: appends ext unless the name has it already (ignoring case; pass ext
// without dot); mode 1: ReplaceExt; other modes: always appends. A '.' at the
// very end of name is dropped before appending. Empty name or ext: name.
[[nodiscard]] QString SetExt(const QString &name, const QString &ext, int mode = 0);
// DeleteExt(name) + suffix + ext, a dot put in front of a non-empty ext lacking one.
[[nodiscard]] QString AddSuffixAndExt(const QString &name, const QString &suffix,
                                      const QString &ext);
// suffix inserted before the extension of name.
[[nodiscard]] QString AddNameSuffix(const QString &name, const QString &suffix);
// File-mask match ignoring case: '*' any run, '?' one character, "[abc]",
// "[a-z]", "[!a-z]" one character of (not of) a set. False for an empty mask.
// Throws EMaskError for a malformed mask.
[[nodiscard]] bool MatchesFileMask(const QString &mask, const QString &name);

// --- Building and taking apart ---------------------------------------------

// dir + '/' + name; name empty: dir unchanged; dir empty: name.
[[nodiscard]] QString JoinPath(const QString &dir, const QString &name);
// AddPathDelimiter(JoinPath(dir, name)), made at once.
[[nodiscard]] QString JoinPathDelimited(const QString &dir, const QString &name);
// Whether path is the text JoinPath(dir, name) makes (dir and name not
// empty), followed by a delimiter when trailing: compared, not made.
[[nodiscard]] bool IsJoinedPath(QStringView path, QStringView dir, QStringView name, bool trailing);
// Whether name is one component of a path as a listing gives it: not
// empty, "." or "..", and without a delimiter (cleaning leaves it as it is).
[[nodiscard]] bool IsPlainName(QStringView name);
// name with "." + defExt when it holds no '.' at all; then joined to dir unless
// name is absolute or dir is empty.
[[nodiscard]] QString MakeFileName(const QString &dir, const QString &name, const QString &defExt);
// The path without its last component (trailing delimiters ignored): "/a/b" ->
// "/a", "/a" -> "/", "/" -> "/", "//srv/share" stays; a relative path with one
// component comes back without trailing delimiter.
[[nodiscard]] QString GetParentDir(const QString &path);
// The last component, trailing delimiters ignored; empty for "/".
[[nodiscard]] QString ExtractLastDir(const QString &path);
// Replaces a drive letter ("X:" at the start) by the first character of drive.
// POSIX paths hold no drive letter and come back unchanged.
[[nodiscard]] QString SetDriveLetter(const QString &path, const QString &drive);
// The path relative to its root: "/home/a" -> "home/a", "//srv/share/a" -> "a";
// a relative path is unchanged.
[[nodiscard]] QString RemoveDrive(const QString &path);
// Shortens a path for display: the fewest folders in front of the last
// component are replaced by "..." so that the result has at most maxLen
// characters ("/home/u/a/b/f.txt" -> "/home/u/.../f.txt"); when that cannot
// fit, "..." and the last maxLen - 2 characters. A path shorter than maxLen,
// or maxLen <= 3: unchanged (a path of exactly maxLen characters is shortened).
[[nodiscard]] QString ShortenPath(const QString &path, int maxLen);

// --- Relative and absolute paths -------------------------------------------

// Empty when base and path are the same folder; the part of path after base
// and its delimiter when path lies below base; else path unchanged.
[[nodiscard]] QString MakeRelativePath(const QString &base, const QString &path);
// path when absolute, else AddPathDelimiter(base) + path.
[[nodiscard]] QString MakeAbsolutePath(const QString &base, const QString &path);
// path when absolute; else base + '/' + path ("/" + path for an empty base)
// with "." and ".." components and repeated delimiters removed. ".." never
// climbs above "/" or above the share of a network path. Pure text: links are
// not followed.
[[nodiscard]] QString ResolveRelativePath(const QString &base, const QString &path);
// QDir::cleanPath(path); path itself (no copy) when it is clean already: no repeated delimiter,
// no "." or ".." component, no trailing delimiter but that of "/" (a path whose only flaw is
// one trailing delimiter is cut there).
[[nodiscard]] QString CleanPath(const QString &path);
// The leading whole components that a and b share, in a's text, with a trailing
// delimiter; empty when none. Two absolute paths share at least "/".
[[nodiscard]] QString GetCommonPath(const QString &a, const QString &b);
// dir when it exists as a folder; for a local absolute path the nearest
// existing folder above it; defaultDir for an empty, relative or missing
// network path, or when nothing exists.
[[nodiscard]] QString FindExistingDir(const QString &dir, const QString &defaultDir);
// A path into a zip archive ("/backup/data.zip/Documents/a"): walking up from
// its end, the first component named "*.zip" that isArchive accepts goes to
// archive and what follows it, without delimiters at either end, to inner.
// False when no component is such an archive.
[[nodiscard]] bool SplitArchivePath(const QString &path,
                                    const std::function<bool(const QString &)> &isArchive,
                                    QString &archive, QString &inner);

// --- Directory entries and file names --------------------------------------

// Neither "." nor "..".
[[nodiscard]] bool IsRealDirEntry(const QString &name);
// IsRealDirEntry and name does not begin with any character of chars.
[[nodiscard]] bool IsRealDirEntryExcept(const QString &name, const QString &chars);
// No character of name is U+0000..U+001F or one of  " * / : < > ? \ |  (names
// that every destination accepts); an empty name is valid.
[[nodiscard]] bool HasValidNameChars(const QString &name);
// Every character that HasValidNameChars refuses replaced by ch.
[[nodiscard]] QString ReplaceInvalidChars(const QString &name, QChar ch);

} // namespace kelbrin
