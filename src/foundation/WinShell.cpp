/*
 * Answers Windows-style shell requests with XDG folders, freedesktop launcher files, POSIX file
 * calls and executable headers. Folder getters funnel through GetKnownFolderPath and
 * GetShellFolderPath. Launchers are built as an argument list, quoted into an Exec line and
 * written in one step; reading undoes those steps in reverse order. The copy and delete wrappers
 * all end in ShellFileOperation, whose helpers return errno values that are turned into HRESULTs
 * at its edge, and the Legacy forms turn those back into plain Windows numbers. No state is kept
 * between calls, apart from the thread's last error that RecordErrno sets.
 */
#include "foundation/WinShell.h"

#include "foundation/WinApiUtils.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/FileIo.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"
#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

namespace {

// ---- results

constexpr qint32 KHrFail = qint32(0x80004005);
// Packs a Windows error number into the low 16 bits under 0x8007: 5 becomes 0x80070005, which is
// negative as a qint32. Zero must stay zero, since 0x80070000 would read as a failure.
qint32 HrFromWin32(int code) {
  return code == 0 ? 0 : qint32(0x80070000u | quint32(code & 0xFFFF));
}

// Records the errno as the thread's last error, so its text is strerror's.
qint32 HrFromErrno(int err) {
  return err == 0 ? 0 : HrFromWin32(RecordErrno(err));
}

// Undoes HrFromWin32 for the Legacy calls.
int Win32FromHr(qint32 hr) {
  if (hr == 0)
    return 0;
  // Only values under 0x8007 carry a number: 0x80070002 gives 2. KHrFail (0x80004005) fails this
  // test and becomes ERROR_GEN_FAILURE, so a failure never turns into 0.
  if ((quint32(hr) & 0xFFFF0000u) == 0x80070000u)
    return int(quint32(hr) & 0xFFFF);
  return ERROR_GEN_FAILURE;
}

// ---- folders

QString Writable(QStandardPaths::StandardLocation location) {
  return QStandardPaths::writableLocation(location);
}

QString Env(const char *name) {
  return qEnvironmentVariable(name);
}

} // namespace

// Both numbering schemes meet here: GetKnownFolderPath passes these numbers on, so a path changed
// in this switch changes for its callers too. An unknown number gives an empty path, not an error.
QString GetShellFolderPath(int csidl) {
  switch (csidl) {
  case 0:
  case 16:
    return Writable(QStandardPaths::DesktopLocation);
  case 2:
    return Writable(QStandardPaths::ApplicationsLocation);
  case 5:
    return Writable(QStandardPaths::DocumentsLocation);
  case 7:
    return Writable(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
  case 13:
    return Writable(QStandardPaths::MusicLocation);
  case 14:
    return Writable(QStandardPaths::MoviesLocation);
  case 26:
    return Writable(QStandardPaths::GenericConfigLocation);
  case 28:
    return Writable(QStandardPaths::GenericDataLocation);
  case 35:
    return GetAllUsersProfileDir();
  case 36:
    return GetWindowsDir();
  case 37:
    return GetSystemDir();
  case 38:
  case 42:
    return QStringLiteral("/usr");
  case 39:
    return Writable(QStandardPaths::PicturesLocation);
  case 40:
    return QDir::homePath();
  case 43:
  case 44:
    return QStringLiteral("/usr/share");
  default:
    return QString();
  }
}

// Goes through the folder numbers wherever one exists, so that both lookups agree on a path.
// Downloads, public and templates have no number in GetShellFolderPath and ask QStandardPaths
// directly.
QString GetKnownFolderPath(TKnownFolder folder) {
  switch (folder) {
  case TKnownFolder::kfDesktop:
    return GetShellFolderPath(0);
  case TKnownFolder::kfDocuments:
    return GetShellFolderPath(5);
  case TKnownFolder::kfDownloads:
    return Writable(QStandardPaths::DownloadLocation);
  case TKnownFolder::kfMusic:
    return GetShellFolderPath(13);
  case TKnownFolder::kfPictures:
    return GetShellFolderPath(39);
  case TKnownFolder::kfVideos:
    return GetShellFolderPath(14);
  case TKnownFolder::kfPublic:
    return Writable(QStandardPaths::PublicShareLocation);
  case TKnownFolder::kfTemplates:
    return Writable(QStandardPaths::TemplatesLocation);
  case TKnownFolder::kfRoamingAppData:
    return GetShellFolderPath(26);
  case TKnownFolder::kfLocalAppData:
    return GetShellFolderPath(28);
  case TKnownFolder::kfProgramData:
    return GetShellFolderPath(35);
  case TKnownFolder::kfProfile:
    return GetShellFolderPath(40);
  case TKnownFolder::kfStartup:
    return GetShellFolderPath(7);
  case TKnownFolder::kfPrograms:
    return GetShellFolderPath(2);
  case TKnownFolder::kfProgramFiles:
    return GetShellFolderPath(38);
  case TKnownFolder::kfProgramFilesCommon:
    return GetShellFolderPath(43);
  case TKnownFolder::kfProgramFilesX86:
    return GetShellFolderPath(42);
  case TKnownFolder::kfProgramFilesCommonX86:
    return GetShellFolderPath(44);
  // These are listed instead of caught by a default label, so a compiler can warn when a new
  // enumerator is left unhandled.
  case TKnownFolder::kfFavorites:
  case TKnownFolder::kfSavedGames:
  case TKnownFolder::kfContacts:
  case TKnownFolder::kfLinks:
  case TKnownFolder::kfSavedSearches:
  case TKnownFolder::kfLibraries:
    break;
  }
  return QString();
}

QString GetPersonalFolder() {
  return GetKnownFolderPath(TKnownFolder::kfDocuments);
}

QString GetAppDataFolder() {
  return GetKnownFolderPath(TKnownFolder::kfRoamingAppData);
}

QString GetPicturesFolder() {
  return GetKnownFolderPath(TKnownFolder::kfPictures);
}

QString GetVideosFolder() {
  return GetKnownFolderPath(TKnownFolder::kfVideos);
}

QString GetMusicFolder() {
  return GetKnownFolderPath(TKnownFolder::kfMusic);
}

QString GetDesktopFolder() {
  return GetKnownFolderPath(TKnownFolder::kfDesktop);
}

QString GetStartupFolder() {
  return GetKnownFolderPath(TKnownFolder::kfStartup);
}

QString GetFavoritesFolder() {
  return GetKnownFolderPath(TKnownFolder::kfFavorites);
}

QString GetCommonAppDataFolder() {
  return GetKnownFolderPath(TKnownFolder::kfProgramData);
}

QString GetProgramFilesFolder(int kind) {
  // The environment variable wins when it is set and not empty; otherwise the known folder is
  // used. With "ProgramW6432" unset, kind 4 therefore gives /usr.
  const auto first = [](const char *var, TKnownFolder folder) {
    const QString value = Env(var);
    return value.isEmpty() ? GetKnownFolderPath(folder) : value;
  };
  switch (kind) {
  case 1:
    return GetKnownFolderPath(TKnownFolder::kfProgramFilesCommon);
  case 2:
    return first("ProgramFiles(x86)", TKnownFolder::kfProgramFilesX86);
  case 3:
    return first("CommonProgramFiles(x86)", TKnownFolder::kfProgramFilesCommonX86);
  case 4:
    return first("ProgramW6432", TKnownFolder::kfProgramFiles);
  case 5: {
    const QString path = first("CommonProgramW6432", TKnownFolder::kfProgramFilesCommon);
    return path.isEmpty() ? GetShellFolderPath(43) : path;
  }
  default:
    return GetKnownFolderPath(TKnownFolder::kfProgramFiles);
  }
}

void RefreshDesktop() {}

// ---------------------------------------------------------------------------
// Desktop entries

namespace {

// Compared with a whole trimmed line, so a group such as "[Desktop Action new]" does not match.
const QString KDesktopGroup = QStringLiteral("[Desktop Entry]");
const QString KPkexec = QStringLiteral("pkexec");

// Characters that force quoting of an Exec argument.
bool IsReserved(QChar c) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=");
  return reserved.contains(c);
}

// Decides first whether the argument needs quotes, then writes it. For example, a b$ becomes "a
// b\$", while 50% becomes 50%% without quotes, because a percent sign is doubled but does not
// force quoting. An empty argument becomes "", since it would otherwise vanish from the line.
QString QuoteExecArg(const QString &arg) {
  bool quote = arg.isEmpty();
  for (const QChar c : arg)
    quote = quote || IsReserved(c);
  QString out;
  if (quote)
    out += QLatin1Char('"');
  for (const QChar c : arg) {
    // Inside double quotes these four characters keep a special meaning and need a backslash; the
    // other reserved ones are covered by the quotes alone.
    if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                  c == QLatin1Char('\\')))
      out += QLatin1Char('\\');
    if (c == QLatin1Char('%'))
      out += QLatin1Char('%'); // "%%" is a literal percent sign, not a field code
    out += c;
  }
  if (quote)
    out += QLatin1Char('"');
  return out;
}

// Removes field codes and turns "%%" into "%".
QString ExpandFieldCodes(const QString &arg) {
  QString out;
  for (qsizetype i = 0; i < arg.size(); ++i) {
    // A percent sign consumes the character after it: 100%% gives 100%, and %f gives nothing. A
    // lone percent sign at the very end has no partner and is kept as it is.
    if (arg.at(i) == QLatin1Char('%') && i + 1 < arg.size()) {
      if (arg.at(++i) == QLatin1Char('%'))
        out += QLatin1Char('%');
      continue;
    }
    out += arg.at(i);
  }
  return out;
}

struct TDesktopEntry {
  QMap<QString, QString> Values; // keys of the [Desktop Entry] group, unescaped
  bool HasGroup = false;
};

// Collects the keys of the main group and skips blank lines, comments and other groups. Nothing is
// reported as malformed here; the caller judges by HasGroup and by the keys it finds.
TDesktopEntry ParseDesktopEntry(const QByteArray &bytes) {
  TDesktopEntry entry;
  bool inGroup = false;
  for (QString line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r')))
      line.chop(1);
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char('#')))
      continue;
    if (t.startsWith(QLatin1Char('['))) {
      inGroup = t == KDesktopGroup;
      // Stays true once the group was seen, although inGroup turns false again at the next group
      // header.
      entry.HasGroup = entry.HasGroup || inGroup;
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // An index of 0 means an empty key and -1 no equals sign; both lines are skipped.
    if (!inGroup || eq <= 0)
      continue;
    const QString key = line.left(eq).trimmed();
    // The first occurrence of a key wins; a later duplicate is ignored.
    if (!entry.Values.contains(key))
      entry.Values.insert(key, UnescapeDesktopValue(line.mid(eq + 1).trimmed()));
  }
  return entry;
}

// A launcher file put in place whole, executable, replacing what has its name
// (also a link); an errno value on failure.
int WriteLauncherFile(const QString &path, const QByteArray &data) {
  // The result must not be 0 here, because the callers take 0 as success; EACCES stands in when
  // errno was not set.
  if (MakeDirectories(QFileInfo(path).absolutePath()) != 0)
    return errno ? errno : EACCES;
  TReplaceOptions options;
  options.ForceMode = 0755;
  options.FollowLink = false;
  options.RefuseReadOnly = false;
  return WriteFileAtomically(path, data, options);
}

} // namespace

// Counterpart of ParseDesktopExecLine: each argument is quoted separately and joined by one blank,
// so blanks inside an argument do not split it when the line is read back.
QString DesktopExecLine(const QStringList &argv) {
  QStringList parts;
  for (const QString &arg : argv)
    parts.append(QuoteExecArg(arg));
  return parts.join(QLatin1Char(' '));
}

// Walks the line once, with quote holding the open quote character, or a null QChar outside
// quotes. A backslash takes the next character literally, except within single quotes. For
// example, pkexec "/opt/a b" %f gives the two arguments pkexec and /opt/a b.
QStringList ParseDesktopExecLine(const QString &exec) {
  QStringList args;
  QString current;
  bool inArg = false;
  QChar quote;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec.at(i);
    if (quote == QLatin1Char('"')) {
      if (c == QLatin1Char('"'))
        quote = QChar();
      else if (c == QLatin1Char('\\') && i + 1 < exec.size())
        current += exec.at(++i);
      else
        current += c;
    } else if (quote == QLatin1Char('\'')) {
      if (c == QLatin1Char('\''))
        quote = QChar();
      else
        current += c;
    } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
      if (inArg) {
        // Field codes are expanded after unquoting, on the complete argument. An empty quoted
        // argument is kept, since its raw text does not start with a percent sign.
        const QString arg = ExpandFieldCodes(current);
        // An argument that was only a field code (%f, %U) disappears.
        if (!arg.isEmpty() || !current.startsWith(QLatin1Char('%')))
          args.append(arg);
      }
      current.clear();
      inArg = false;
    } else {
      // Set at the opening quote already, so that "" counts as an argument even though it adds no
      // characters.
      inArg = true;
      if (c == QLatin1Char('"') || c == QLatin1Char('\''))
        quote = c;
      else if (c == QLatin1Char('\\') && i + 1 < exec.size())
        current += exec.at(++i);
      else
        current += c;
    }
  }
  // The last argument has no blank behind it to close it. Text after a quote that was never closed
  // ends up here as well and is kept.
  if (inArg) {
    const QString arg = ExpandFieldCodes(current);
    if (!arg.isEmpty() || !current.startsWith(QLatin1Char('%')))
      args.append(arg);
  }
  return args;
}

// Splits at blanks outside double quotes; a "b c" "" gives a, b c and an empty item. A backslash
// is an ordinary character here, unlike in ParseDesktopExecLine, so it passes through unchanged.
QStringList SplitShortcutArguments(const QString &arguments) {
  QStringList items;
  QString current;
  bool inItem = false;
  bool quoted = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QChar c = arguments.at(i);
    if (c == QLatin1Char('"')) {
      inItem = true;
      // Within quotes, a doubled quote stands for one quote character and does not close the item:
      // "x""y" gives x"y. Both characters are consumed, hence the extra step of i.
      if (quoted && i + 1 < arguments.size() && arguments.at(i + 1) == QLatin1Char('"')) {
        current += c;
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
      if (inItem)
        items.append(current);
      current.clear();
      inItem = false;
    } else {
      inItem = true;
      current += c;
    }
  }
  if (inItem)
    items.append(current);
  return items;
}

// Writes the form that SplitShortcutArguments reads. An item gets quotes only when it is empty or
// holds a blank, tab or quote: say "hi" becomes "say ""hi""".
QString JoinShortcutArguments(const QStringList &items) {
  QStringList parts;
  for (QString item : items) {
    if (item.isEmpty() || item.contains(QLatin1Char(' ')) || item.contains(QLatin1Char('\t')) ||
        item.contains(QLatin1Char('"'))) {
      // Must come before the enclosing quotes are added, or those would be doubled too.
      item.replace(QLatin1Char('"'), QStringLiteral("\"\""));
      item = QLatin1Char('"') + item + QLatin1Char('"');
    }
    parts.append(item);
  }
  return parts.join(QLatin1Char(' '));
}

// Applied on writing and on reading, so a caller may keep using its .lnk name: Backup.LNK becomes
// Backup.desktop. Names with another ending pass unchanged.
QString ShellLinkFileName(const QString &linkFile) {
  if (linkFile.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive))
    return linkFile.left(linkFile.size() - 4) + QStringLiteral(".desktop");
  return linkFile;
}

// All checks come before the first write, so a refused call leaves the disk untouched. The
// argument text is split into items and quoted again for Exec, which keeps the two quoting styles
// apart. The icon index is ignored.
qint32 CreateShellLinkEx(const QString &linkFile, const QString &target, const QString &iconFile,
                         const QString &arguments, const QString &workDir,
                         const QString &description, int /*iconIndex*/, bool runAsAdmin) {
  const QString fileName = ShellLinkFileName(linkFile);
  // No field of a launcher may hold a control character: the desktop reads
  // the file line by line.
  for (const QString *field : {&fileName, &target, &iconFile, &arguments, &workDir, &description})
    if (HasControlChars(*field))
      return HrFromWin32(ERROR_INVALID_PARAMETER);
  if (fileName.isEmpty() || target.isEmpty())
    return HrFromWin32(ERROR_INVALID_PARAMETER);
  QStringList argv;
  // pkexec has to be the first word, with the target as its argument; ReadShellLinkEx recognises
  // the administrator flag by this position.
  if (runAsAdmin)
    argv.append(KPkexec);
  argv.append(target);
  argv.append(SplitShortcutArguments(arguments));

  QString name = QFileInfo(fileName).fileName();
  // The displayed name is the file name without its 8-character ending, so /x/Nightly.desktop
  // shows as Nightly.
  if (name.endsWith(QLatin1String(".desktop")))
    name.chop(8);
  TDesktopGroup entry{QStringLiteral("Desktop Entry"),
                      {{QStringLiteral("Type"), QStringLiteral("Application")},
                       {QStringLiteral("Version"), QStringLiteral("1.5")},
                       {QStringLiteral("Name"), name}}};
  // Optional keys are left out when their value is empty, so the launcher holds no blank Comment,
  // Path or Icon.
  if (!description.isEmpty())
    entry.Keys.append({QStringLiteral("Comment"), description});
  entry.Keys.append({QStringLiteral("Exec"), DesktopExecLine(argv)});
  if (!workDir.isEmpty())
    entry.Keys.append({QStringLiteral("Path"), workDir});
  if (!iconFile.isEmpty())
    entry.Keys.append({QStringLiteral("Icon"), iconFile});
  entry.Keys.append({QStringLiteral("Terminal"), QStringLiteral("false")});
  return HrFromErrno(WriteLauncherFile(fileName, DesktopEntryText({entry})));
}

QString SuiteIconName(const QString &program) {
  // KelBackup and the program of its windows beside it.
  return QFileInfo(program).fileName().startsWith(QLatin1String("KelBackup"), Qt::CaseInsensitive)
             ? QStringLiteral("kelbackup")
             : QStringLiteral("kelbrin-backup");
}

qint32 CreateShellLink(const QString &linkFile, const QString &target, const QString &arguments,
                       const QString &workDir, const QString &description, bool runAsAdmin) {
  return CreateShellLinkEx(linkFile, target, SuiteIconName(target), arguments, workDir, description,
                           0, runAsAdmin);
}

// Reverses CreateShellLinkEx. The outputs are filled only after every check has passed, so they
// stay empty on a nonzero result.
qint32 ReadShellLinkEx(const QString &linkFile, QString &target, QString &arguments,
                       QString &workDir, QString &description, bool &runAsAdmin) {
  target.clear();
  arguments.clear();
  workDir.clear();
  description.clear();
  runAsAdmin = false;
  QFile file(ShellLinkFileName(linkFile));
  if (!file.exists())
    return 2;
  if (!file.open(QIODevice::ReadOnly))
    return HrFromWin32(ERROR_ACCESS_DENIED);
  // Reads at most 1 MiB, which bounds the memory used when the name belongs to some huge file.
  const TDesktopEntry entry = ParseDesktopEntry(file.read(1 << 20));
  QStringList argv = ParseDesktopExecLine(entry.Values.value(QStringLiteral("Exec")));
  if (!entry.HasGroup || argv.isEmpty())
    return KHrFail;
  // pkexec counts as the administrator prefix only when a program follows it; a launcher for
  // pkexec alone keeps it as the target. Comparing the bare file name also accepts a full path
  // such as /usr/bin/pkexec.
  if (argv.size() > 1 && QFileInfo(argv.front()).fileName() == KPkexec) {
    runAsAdmin = true;
    argv.removeFirst();
  }
  // Removes the target from the list, so that only its arguments are joined on the next line.
  target = argv.takeFirst();
  arguments = JoinShortcutArguments(argv);
  workDir = entry.Values.value(QStringLiteral("Path"));
  description = entry.Values.value(QStringLiteral("Comment"));
  return 0;
}

// Any nonzero result, including the plain 2 for a missing file, becomes false; the administrator
// flag is dropped.
bool ReadShellLink(const QString &linkFile, QString &target, QString &arguments, QString &workDir,
                   QString &description) {
  bool runAsAdmin = false;
  return ReadShellLinkEx(linkFile, target, arguments, workDir, description, runAsAdmin) == 0;
}

void GetTaskbarPos(int &edge, QRect &rect) {
  edge = -1;
  rect = QRect();
}

// ---------------------------------------------------------------------------
// File operations

namespace {

// Uses lstat, so a symbolic link is seen as the link itself. Copying and deleting rely on this to
// avoid following links.
bool LStat(const QString &path, struct stat &st) {
  return lstat(NativePath(path).constData(), &st) == 0;
}

// Copies one regular file to Dest through a temporary name beside Dest,
// keeping mode and times; an errno value on failure.
int CopyRegularFile(const QString &source, const QString &dest, const struct stat &st) {
  const int in = open(NativePath(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return errno;
  TAtomicFile out;
  TReplaceOptions options;
  options.ForceMode = st.st_mode & 07777;
  options.FollowLink = false;
  options.RefuseReadOnly = false;
  int err = out.Open(dest, options);
  std::vector<char> buffer(256 * 1024);
  while (err == 0) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    // A read interrupted by a signal is tried again; err is still 0, so the loop goes on.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      err = n < 0 ? errno : 0;
      break;
    }
    err = out.Write(buffer.data(), n);
  }
  close(in);
  // Times are set after the last write, which would change the modification time again, and before
  // Commit, so the file appears under its final name with them in place.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (err == 0 && futimens(out.Handle(), times) != 0)
    err = errno;
  // After an error Commit is not called, and the first error is what the caller gets.
  return err == 0 ? out.Commit() : err;
}

// Copies by kind, without following links, and calls itself for the contents of a folder. The
// first error ends the whole copy; what was copied until then stays in place.
int CopyItem(const QString &source, const QString &dest) {
  struct stat st {};
  if (!LStat(source, st))
    return errno;
  if (S_ISLNK(st.st_mode)) {
    QByteArray target(4096, '\0');
    const ssize_t n =
        readlink(NativePath(source).constData(), target.data(), size_t(target.size()));
    if (n < 0)
      return errno;
    // readlink adds no terminating zero and the buffer was made 4096 bytes long; cutting it to n
    // gives symlink a properly ended string.
    target.truncate(n);
    // symlink refuses an existing name, so an old file or link is removed first. The result of
    // unlink is not needed: if something still holds the name, such as a folder, symlink fails and
    // reports it.
    unlink(NativePath(dest).constData());
    return symlink(target.constData(), NativePath(dest).constData()) == 0 ? 0 : errno;
  }
  if (S_ISREG(st.st_mode))
    return CopyRegularFile(source, dest, st);
  if (!S_ISDIR(st.st_mode))
    return EINVAL; // devices, pipes and sockets are not copied
  // An existing folder is accepted, so copying onto it merges: files with the same name are
  // replaced and others stay.
  if (mkdir(NativePath(dest).constData(), st.st_mode & 07777) != 0 && errno != EEXIST)
    return errno;
  QStringList names;
  if (ReadFolderNames(source, names) != 0)
    return errno;
  names.sort();
  for (const QString &name : names)
    if (const int err = CopyItem(source + QLatin1Char('/') + name, dest + QLatin1Char('/') + name))
      return err;
  return 0;
}

// Removes the contents before the folder, because rmdir takes only empty ones. A link to a folder
// is not a folder for LStat and is unlinked, leaving its target alone. The first failure stops the
// work, with the items deleted before it already gone.
int DeleteItem(const QString &path) {
  struct stat st {};
  if (!LStat(path, st))
    return errno;
  if (!S_ISDIR(st.st_mode))
    return unlink(NativePath(path).constData()) == 0 ? 0 : errno;
  QStringList names;
  if (ReadFolderNames(path, names) != 0)
    return errno;
  for (const QString &name : names)
    if (const int err = DeleteItem(path + QLatin1Char('/') + name))
      return err;
  return rmdir(NativePath(path).constData()) == 0 ? 0 : errno;
}

// A trailing slash would make lstat follow a link to a folder, and would make QFileInfo take the
// folder itself as the parent. A single "/" is kept, so the root does not turn into an empty path.
QString WithoutTrailingDelimiter(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
    path.chop(1);
  return path;
}

} // namespace

// Every shell and Legacy wrapper ends here. The source is examined before anything else, so a
// missing one fails without creating the destination's folder.
qint32 ShellFileOperation(quintptr, const QString &sourcePath, const QString &destPath, int op,
                          quint32 flags) {
  constexpr quint32 KAllowUndo = 0x40;
  const QString source = WithoutTrailingDelimiter(sourcePath);
  const QString dest = WithoutTrailingDelimiter(destPath);
  if (source.isEmpty())
    return HrFromWin32(ERROR_INVALID_PARAMETER);
  struct stat st {};
  if (!LStat(source, st))
    return HrFromErrno(errno);
  if (op == 3) {
    QString canonical;
    // The resolved path is compared, so /tmp/.. is refused as well as "/". A dangling link cannot
    // be resolved, so it passes this check and can still be deleted.
    if (CanonicalPath(source, canonical) == 0 && canonical == QLatin1String("/"))
      return HrFromWin32(ERROR_ACCESS_DENIED); // never the whole file system
    if (flags & KAllowUndo) {
      // Never fall back to deleting for good: the user asked for an undo.
      const int err = MoveToTrash(source);
      // Only a missing source keeps its error number; any other Trash failure becomes KHrFail.
      return err == 0 ? 0 : err == ENOENT ? HrFromErrno(err) : KHrFail;
    }
    return HrFromErrno(DeleteItem(source));
  }
  if (dest.isEmpty())
    return HrFromWin32(ERROR_INVALID_PARAMETER);
  // Made absolute so that a relative and a full spelling of the same name compare as equal.
  const QString absSource = QFileInfo(source).absoluteFilePath();
  const QString absDest = QFileInfo(dest).absoluteFilePath();
  if (absSource == absDest)
    return HrFromWin32(ERROR_FILE_EXISTS);
  // The added slashes make the comparison stop at whole names: /a/bc is not inside /a/b, but
  // /a/b/c is. Without this check a folder copy would keep descending into its own output.
  if (S_ISDIR(st.st_mode) && (absDest + QLatin1Char('/')).startsWith(absSource + QLatin1Char('/')))
    return HrFromWin32(ERROR_INVALID_PARAMETER); // a folder into itself
  if (MakeDirectories(QFileInfo(dest).absolutePath()) != 0)
    return HrFromWin32(ERROR_PATH_NOT_FOUND);
  if (op == 2)
    return HrFromErrno(CopyItem(source, dest));
  // Reached for every operation other than 2 and 3. Within one file system rename moves a whole
  // folder in a single step and replaces an existing file.
  if (rename(NativePath(source).constData(), NativePath(dest).constData()) == 0)
    return 0;
  // EXDEV means source and destination lie on different file systems, where rename cannot work;
  // other errors are final.
  if (errno != EXDEV)
    return HrFromErrno(errno);
  // Another file system: copy, and remove the source only after the copy is whole.
  if (const int err = CopyItem(source, dest))
    return HrFromErrno(err);
  return HrFromErrno(DeleteItem(source));
}

// Only 0x40 is tested in the flags, and only for deleting, so silent makes no difference to a
// copy.
qint32 ShellCopyFile(quintptr window, const QString &source, const QString &dest, bool silent) {
  return ShellFileOperation(window, source, dest, 2, silent ? 0x102694 : 0x2080);
}

// Only recycle sets 0x40; neither the base value nor the silent bits contain it. The choice
// between Trash and final deletion therefore depends on recycle alone.
qint32 ShellDeleteFile(quintptr window, const QString &fileName, bool recycle, bool silent) {
  quint32 flags = 0x2080;
  if (recycle)
    flags |= 0x40;
  if (silent)
    flags |= 0x100614;
  return ShellFileOperation(window, fileName, QString(), 3, flags);
}

// Gives the same result as ShellDeleteFile for the same path, since files and folders are told
// apart later by DeleteItem or the Trash.
qint32 ShellDeleteDir(quintptr window, const QString &dir, bool recycle, bool silent) {
  quint32 flags = 0x2000;
  if (recycle)
    flags |= 0x40;
  if (silent)
    flags |= 0x100614;
  return ShellFileOperation(window, dir, QString(), 3, flags);
}

// Turns the HRESULT into a plain number: 0x80070002 gives 2, and a Trash failure without a number
// gives ERROR_GEN_FAILURE. The progress title is ignored.
int ShellFileOperationLegacy(quintptr window, const QString &from, const QString &to,
                             const QString &, int op, quint32 flags) {
  return Win32FromHr(ShellFileOperation(window, from, to, op, flags));
}

int ShellCopyFileLegacy(quintptr window, const QString &source, const QString &dest,
                        const QString &progressTitle, bool silent) {
  return ShellFileOperationLegacy(window, source, dest, progressTitle, 2, silent ? 0x2695 : 0x2081);
}

// As in ShellDeleteFile, only recycle brings in 0x40, so silent cannot send a file to the Trash or
// keep it out.
int ShellDeleteFileLegacy(quintptr window, const QString &fileName, const QString &progressTitle,
                          bool recycle, bool silent) {
  quint32 flags = 0x2081;
  if (recycle)
    flags |= 0x40;
  if (silent)
    flags |= 0x614;
  return ShellFileOperationLegacy(window, fileName, QString(), progressTitle, 3, flags);
}

int ShellDeleteDirLegacy(quintptr window, const QString &dir, const QString &progressTitle,
                         bool recycle, bool silent) {
  quint32 flags = 0x2011;
  if (recycle)
    flags |= 0x40;
  if (silent)
    flags |= 0x614;
  return ShellFileOperationLegacy(window, dir, QString(), progressTitle, 3, flags);
}

// ---------------------------------------------------------------------------

namespace {

// Builds the value byte by byte, so neither alignment nor the machine's byte order matters. A read
// past the end gives 0, which lets callers parse short files without checking each length.
quint32 ReadLe32(const QByteArray &data, qsizetype at) {
  if (at < 0 || at + 4 > data.size())
    return 0;
  const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
  return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 ReadLe16(const QByteArray &data, qsizetype at) {
  if (at < 0 || at + 2 > data.size())
    return 0;
  const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
  return quint16(p[0] | p[1] << 8);
}

// The kind of a file that begins with "MZ" by its new-style header.
int WindowsExeType(QFile &file) {
  const QByteArray dos = file.read(64);
  // The 64-byte MS-DOS header holds the position of the newer header at 0x3C.
  const quint32 offset = ReadLe32(dos, 0x3C);
  // A position inside the first 64 bytes cannot point to a separate header, so the file counts as
  // a plain MS-DOS program. A short file gives 0 and ends here too.
  if (dos.size() < 64 || offset < 64 || !file.seek(offset))
    return 2;
  // Reads 24 bytes of PE signature and file header, then 70 bytes of the optional header, just
  // enough to include the 2-byte subsystem at offset 68. That offset is the same for 32-bit and
  // 64-bit programs.
  const QByteArray header = file.read(24 + 70);
  if (header.startsWith("NE"))
    return 3;
  if (!header.startsWith(QByteArray("PE\0\0", 4)))
    return 2;
  // Subsystem of the optional header: 2 graphical, 3 console.
  const quint16 subsystem = ReadLe16(header, 24 + 68);
  // Anything but 3 counts as a Windows program, including the 0 that a cut-off header gives.
  return subsystem == 3 ? 5 : 4;
}

} // namespace

// The order of the tests matters: launchers are known by name before the file is opened, and
// Windows programs by content before the execute permission is asked for, since they need none to
// be recognised. ELF files and scripts do need it.
int GetExeType(const QString &fileName) {
  QString path = fileName;
  // findExecutable gives an empty path for an unknown name, which the next check turns into 0.
  if (!path.isEmpty() && !path.contains(QLatin1Char('/')))
    path = QStandardPaths::findExecutable(path);
  const QFileInfo info(path);
  if (path.isEmpty() || !info.isFile())
    return 0;
  if (path.endsWith(QLatin1String(".desktop")))
    return 1;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return 0;
  // peek leaves the read position alone, so WindowsExeType still gets the header from its first
  // byte.
  const QByteArray magic = file.peek(4);
  if (magic.startsWith("MZ")) {
    file.seek(0);
    return WindowsExeType(file);
  }
  if (!info.isExecutable())
    return 0;
  // The literal is split because E is a hexadecimal digit: written in one piece, the \x7f escape
  // would swallow it.
  if (magic == QByteArray("\x7f"
                          "ELF") ||
      magic.startsWith("#!"))
    return 5;
  return 0;
}

bool IsConsoleApp(const QString &fileName) {
  return GetExeType(fileName) == 5;
}

bool GetLibraryFolders(const QString &, QStringList &) {
  return false;
}

} // namespace kelbrin
