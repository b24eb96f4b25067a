/*
 * Marks a running backup with a lock file, finds the program's folders and help pages, and builds
 * titles, command-line options and small mode values for the rest of the suite. The lock part
 * rests on one process-wide record: CreateLockFile fills it, the open descriptor keeps the flock
 * alive, and RemoveLockFile deletes the file and clears it. The functions that look at a lock file
 * work from its name instead and learn its state by trying to take the same flock. Much of the
 * remainder derives paths and texts from ProgramContext, so that must be filled before they are
 * called.
 */
#include "foundation/KlUtils.h"

#include "foundation/InitProg.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinShell.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "platform/NativeNames.h"
#include "platform/RegistryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

namespace {

// ---- Lock file ----

// Lock files are short texts; anything larger is not read whole.
constexpr qint64 MaxLockFileSize = 1 << 20;

// Fd is the ownership mark: at 0 or above this process holds the lock file named by Path, at -1 it
// holds none. Both are read and changed only with Lock taken.
struct TLockState {
  std::mutex Lock;
  QString Path; // the lock file this process holds
  int Fd = -1;
};

// A function-local static is built on first use, even when several threads arrive together, so
// there is no dependence on start-up order.
TLockState &LockState() {
  static TLockState state;
  return state;
}

QString LockPath(const QString &folder) {
  return AddPathDelimiter(folder) + QLatin1String(LockFileName);
}

// A signal can interrupt a system call before it has done its work; repeating on EINTR keeps that
// from looking like a real failure.
int RetryOnEintr(const std::function<int()> &call) {
  int rc;
  do {
    rc = call();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Does not wait: false means the lock is held elsewhere or flock failed. flock belongs to the open
// file description, so a second open of the same file conflicts even within one process. That is
// how the test functions also notice a backup of this process.
bool TryLock(int fd) {
  return RetryOnEintr([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0;
}

// Up to size bytes from fd; fewer when the file ends early or a read fails.
QByteArray ReadUpTo(int fd, qint64 size) {
  // The whole buffer is allocated up front, so callers compare the size with MaxLockFileSize
  // first.
  QByteArray bytes(qsizetype(size), '\0');
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    // Zero is the end of the file and a negative value an error; both end the loop, and the caller
    // sees them as a result shorter than requested.
    if (n <= 0)
      break;
    done += n;
  }
  bytes.truncate(done);
  return bytes;
}

// The name still refers to the file open as fd.
bool SameFile(int fd, const QByteArray &name) {
  // Device and inode together identify a file. Without this comparison before unlink, a lock file
  // that another process has meanwhile put under the name could be deleted.
  struct stat opened {
  }, named{};
  return ::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Writes the low byte first on any machine: U+20AC becomes AC 20. Characters outside the 16-bit
// range go out as their two surrogate units.
QByteArray Utf16LeBytes(const QString &text) {
  QByteArray bytes;
  bytes.reserve(text.size() * 2);
  for (const QChar c : text) {
    bytes.append(char(c.unicode() & 0xFF));
    bytes.append(char(c.unicode() >> 8));
  }
  return bytes;
}

QString FromUtf16LeBytes(const QByteArray &bytes) {
  QString text;
  text.reserve(bytes.size() / 2);
  // The bytes are read as quint8 so that values from 0x80 up are not sign-extended. An odd last
  // byte is dropped.
  for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
    text.append(QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8))));
  return text;
}

// Creates the lock file where hard links exist: a locked temporary file with
// the whole content is linked to the lock name, which fails when the name
// exists. So the name never shows an unlocked or half-written file. Returns
// the descriptor, -1 when the name exists or creation failed, -2 when the
// file system has no hard links.
int CreateByLink(const QString &folder, const QByteArray &lockName, const QByteArray &content) {
  // The temporary file must lie in the same folder, because a hard link cannot cross file systems.
  // mkostemp replaces the XXXXXX in this buffer, so pattern afterwards holds the real name.
  QByteArray pattern =
      NativePath(AddPathDelimiter(folder) + QStringLiteral(".Kelbackup.lock.XXXXXX"));
  // Close-on-exec keeps programs started later from inheriting the descriptor, which would hold
  // the lock beyond the end of this process.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0)
    return -1;
  int result = -1;
  if (TryLock(fd) && WriteAll(fd, content)) {
    // The link gives the same inode a second name, so lock and content stay valid after the
    // temporary name is removed. Any error except EEXIST counts as missing hard links and sends
    // the caller to CreateExclusive.
    if (::link(pattern.constData(), lockName.constData()) == 0)
      result = fd;
    else if (errno != EEXIST)
      result = -2;
  }
  ::unlink(pattern.constData());
  if (result < 0)
    ::close(fd);
  return result;
}

// Where hard links do not exist (a settings folder on a FAT stick): the name
// is created exclusively and locked at once.
int CreateExclusive(const QByteArray &lockName, const QByteArray &content) {
  const int fd = RetryOnEintr([&] {
    // O_EXCL makes creation fail if the name exists, so two processes cannot both succeed. Mode
    // 0600 limits access to the owner.
    return ::open(lockName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  });
  if (fd < 0)
    return -1;
  if (TryLock(fd) && WriteAll(fd, content))
    return fd;
  ::unlink(lockName.constData());
  ::close(fd);
  return -1;
}

} // namespace

// ---- Lock file ------------------------------------------------------------------

bool CreateLockFile(const QString &folder, const QString &content) {
  TLockState &state = LockState();
  std::lock_guard guard(state.Lock);
  if (state.Fd >= 0)
    return false; // this process holds one already
  const QString path = LockPath(folder);
  const QByteArray name = NativePath(path);
  struct stat info {};
  // An early exit for the usual case; lstat also finds a dangling symbolic link. Should the name
  // appear after this test, link or O_EXCL still refuses it.
  if (::lstat(name.constData(), &info) == 0)
    return false;
  const QByteArray bytes = Utf16LeBytes(content);
  int fd = CreateByLink(folder, name, bytes);
  if (fd == -2)
    fd = CreateExclusive(name, bytes);
  if (fd < 0)
    return false;
  // The descriptor stays open from here on, since closing it would release the lock.
  state.Fd = fd;
  state.Path = path;
  return true;
}

void RemoveLockFile() {
  TLockState &state = LockState();
  std::lock_guard guard(state.Lock);
  if (state.Fd < 0)
    return;
  // Path is the one stored at creation, so the caller need not remember the folder.
  const QByteArray name = NativePath(state.Path);
  // Deleted while still locked, so nobody reads it as left over.
  if (SameFile(state.Fd, name))
    ::unlink(name.constData());
  ::close(state.Fd);
  state.Fd = -1;
  state.Path.clear();
}

bool ReadLockFile(const QString &folder, QString &content, QDateTime &startTime) {
  content.clear();
  // These are the results for the early failures below.
  startTime = QDateTime::currentDateTime();
  const QByteArray name = NativePath(LockPath(folder));
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from hanging if the name is
  // a FIFO.
  const int fd = RetryOnEintr(
      [&] { return ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); });
  if (fd < 0)
    return false;
  struct stat info {};
  // Getting the lock proves that no running backup holds the file. It is kept until after the
  // deletion, so a second caller cannot report the same leftover meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !TryLock(fd)) {
    ::close(fd); // held by a running backup, or not a lock file at all
    return false;
  }
  // Seconds and nanoseconds are joined to milliseconds: 5 s and 250000000 ns give 5250. The time
  // stays set even if reading the content fails below.
  startTime = QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 +
                                             info.st_mtim.tv_nsec / 1000000);
  // A file that is too large or comes up short makes the result false, yet it still reaches the
  // deletion below and so is not met again at the next start.
  bool ok = info.st_size <= MaxLockFileSize;
  if (ok) {
    const QByteArray bytes = ReadUpTo(fd, info.st_size);
    ok = bytes.size() == info.st_size;
    if (ok)
      content = FromUtf16LeBytes(bytes);
  }
  if (SameFile(fd, name))
    ::unlink(name.constData());
  ::close(fd);
  return ok;
}

// The reverse of ReadLockFile's test: content is read only when the lock cannot be taken. The size
// is checked before TryLock, so an oversized file gives an empty text.
QString HeldLockFileContent(const QString &folder) {
  const QByteArray name = NativePath(LockPath(folder));
  const int fd = RetryOnEintr(
      [&] { return ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); });
  if (fd < 0)
    return QString();
  struct stat info {};
  QByteArray bytes;
  // A lock this call could take is held by nobody; closing releases it again.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= MaxLockFileSize &&
      !TryLock(fd)) {
    bytes = ReadUpTo(fd, info.st_size);
  }
  ::close(fd);
  return FromUtf16LeBytes(bytes);
}

bool LockFileExists(const QString &folder) {
  const QByteArray name = NativePath(LockPath(folder));
  const int fd = RetryOnEintr(
      [&] { return ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); });
  if (fd < 0)
    return errno != ENOENT && errno != ENOTDIR; // there, but cannot be checked: count it as held
  // If the lock was free, this call holds it for a moment, until the close on the next line.
  const bool held = !TryLock(fd);
  ::close(fd);
  return held;
}

// ---- Settings location and folders ------------------------------------------------

void GetStandardPaths(QString &dataFolder, QString &documentsFolder, QString &programFilesFolder) {
  const QString appData = GetAppDataPath();
  dataFolder = appData.isEmpty() ? ProgramContext().ProgramPath
                                 : AddPathDelimiter(appData) + QLatin1String(SettingsSubFolder);
  documentsFolder = AddPathDelimiter(GetPersonalFolder());
  programFilesFolder = AddPathDelimiter(GetProgramFilesFolder(0));
}

QString GetSettingsSubFolder(const QString &defaultFolder) {
  const TRegistryFile registry(TRegistryHive::rhCurrentUser);
  const QString value =
      registry.StringValue(QLatin1String(SuiteRegistryKey), QLatin1String(IniPathValueName));
  return value.isEmpty() ? defaultFolder : value;
}

void MigrateOldIniFile(const QString &appData, const QString &iniFile) {
  // An existing settings file is never replaced, which makes repeated calls harmless.
  if (iniFile.isEmpty() || QFileInfo::exists(iniFile) || appData.isEmpty())
    return;
  const QString old = AddPathDelimiter(appData) + QLatin1String(PreviousSettingsSubFolder) +
                      QFileInfo(iniFile).fileName();
  const QFileInfo oldInfo(old);
  if (!oldInfo.isFile())
    return;
  if (!QFile::copy(old, iniFile))
    return;
  QFile copy(iniFile);
  // The copy gets a new time, so the old one is set again. ReadWrite leaves the content in place,
  // where WriteOnly alone would truncate it.
  if (copy.open(QIODevice::ReadWrite))
    copy.setFileTime(oldInfo.lastModified(), QFileDevice::FileModificationTime);
}

QString GetUsableDir(const QString &wanted, const QString &defaultFolder) {
  const QString folder = wanted.isEmpty() ? defaultFolder : wanted;
  // mkpath also succeeds for a folder that exists already. After a failure defaultFolder is
  // returned without a further attempt to create it.
  if (folder.isEmpty() || !QDir().mkpath(folder))
    return defaultFolder;
  return folder;
}

QString GetProgramTempDir() {
  const QString base = GetTempDir();
  if (base.isEmpty())
    return base;
  const QString dir = base + QStringLiteral("Kl/");
  const QByteArray name = NativePath(dir);
  struct stat info {};
  // Something other than a folder under this name leads back to the base folder, as does a failing
  // mkdir.
  if (::lstat(name.constData(), &info) == 0)
    return S_ISDIR(info.st_mode) ? dir : base;
  return ::mkdir(name.constData(), 0700) == 0 ? dir : base;
}

QString GetLogDir() {
  const TProgramContext &context = ProgramContext();
  const QString &logDir = context.ProgSettings.Directories.LogDir;
  if (!logDir.isEmpty())
    return AddPathDelimiter(logDir);
  if (!context.SettingsFolder.isEmpty())
    return AddPathDelimiter(context.SettingsFolder);
  return AddPathDelimiter(GetAppDataPath());
}

// ---- Help -------------------------------------------------------------------------

namespace {
// Where an installation keeps the suite's shared files: <prefix>/share/
// beside <prefix>/bin/ (programPath, with a trailing "/").
QString InstalledDataFolder(const QString &programPath) {
  return AddPathDelimiter(GetParentDir(programPath)) + QStringLiteral("share/kelbrin-backup/");
}
} // namespace

QString GetProgramDataFile(const QString &name) {
  const QString programPath = AddPathDelimiter(ProgramContext().ProgramPath);
  const QString installed = InstalledDataFolder(programPath) + name;
  return !QFileInfo(programPath + name).isFile() && QFileInfo(installed).isFile()
             ? installed
             : programPath + name;
}

QString GetHelpFileName() {
  const QString programPath = AddPathDelimiter(ProgramContext().ProgramPath);
  const QString english = DeleteExt(QLatin1String(DefaultHelpFileName));
  // The name goes through translation, so a language can point to its own folder. An empty result
  // or one with a slash is replaced, which keeps the search inside the two known places.
  QString translated = DeleteExt(_(DefaultHelpFileName));
  if (translated.isEmpty() || translated.contains(u'/'))
    translated = english;
  // Beside the program (a build tree, or a folder with everything in it),
  // then where an installation keeps shared files: <prefix>/share/ beside
  // <prefix>/bin/. The translated page set wins over the English one.
  const QString shared = InstalledDataFolder(programPath);
  for (const QString &folder :
       {programPath + translated, programPath + english, shared + translated, shared + english})
    if (QFileInfo(folder).isDir())
      return folder + u'/';
  return programPath + english + u'/';
}

QUrl GetHelpUrl(const QString &topic) {
  QString page = topic.trimmed(), anchor;
  const qsizetype hash = page.indexOf(u'#');
  if (hash >= 0) {
    anchor = page.mid(hash + 1);
    page.truncate(hash);
  }
  // "kl-options.html#mail" passes with the anchor "mail". "#mail" alone leaves an empty page, so
  // the start page opens and the anchor is dropped.
  if (page.isEmpty() || page.contains(u'/') || page.contains(u'\\') || page.startsWith(u'.')) {
    page = QLatin1String(HelpStartPage);
    anchor.clear();
  }
  QUrl url = QUrl::fromLocalFile(GetHelpFileName() + page);
  // Set separately because a "#" within a local file path would be encoded as part of the file
  // name.
  if (!anchor.isEmpty())
    url.setFragment(anchor);
  return url;
}

void ShowHelpTopic(const QString &topic) {
  bool opened = false;
  try {
    // An exception while opening is treated like a false result, so the user gets the same message
    // for both.
    opened = Interaction().OpenUrl(GetHelpUrl(topic));
  } catch (...) {
    opened = false;
  }
  if (!opened)
    Interaction().MessageDialog(_("Help is not available on this system!"), mtError);
}

// ---- Titles and captions ----------------------------------------------------------

QString GetProgramTitleText() {
  const TProgramContext &context = ProgramContext();
  return context.ProgramVersionInfo.InternalName.isEmpty()
             ? context.ProgramName
             : context.ProgramVersionInfo.InternalName;
}

// With the title "Kelbrin Backup", the text "Log" and the file "/data/a.buj" this gives "Kelbrin
// Backup - Log [a.buj]".
QString GetWindowCaption(const QString &text, const QString &file) {
  QString caption = GetProgramTitleText();
  if (!text.isEmpty())
    caption += QStringLiteral(" - ") + text;
  if (!file.isEmpty())
    caption += QStringLiteral(" [") + QFileInfo(file).fileName() + u']';
  return caption;
}

QString GetBitnessText() {
  return ProgramContext().NativeProcess64 ? QStringLiteral(" - 64-bit")
                                          : QStringLiteral(" - 32-bit");
}

QString GetTitleWithVersion(int components) {
  QString title = GetProgramTitleText() + GetBitnessText();
  if (components > 0)
    title += QStringLiteral(" (") + GetVersionText(components, QString()) + u')';
  return title;
}

QString GetVersionNumber(int components) {
  QStringList parts = ProgramContext().ProgramVersionInfo.Version.split(u'.', Qt::SkipEmptyParts);
  while (parts.size() < components)
    parts << QStringLiteral("0");
  return parts.mid(0, components).join(u'.');
}

QString GetTitleWithVersionNumber(int components) {
  return GetProgramTitleText() + GetBitnessText() + QStringLiteral(" (") +
         GetVersionNumber(components) + u')';
}

QString GetUserNameText() {
  return _("User name: ") + ProgramContext().CurrentUserName;
}

// ---- Command-line options ---------------------------------------------------------

QString MakeCmdSwitch(const QString &name) {
  return QStringLiteral(" /") + name;
}

QString MakeCmdOption(const QString &name, const QString &value) {
  // Quotes go around the whole option, with the separating blank outside: name "log" and value "a
  // b" give "/log:a b" in quotes after one blank.
  const QString option = u'/' + name + u':' + value;
  return u' ' + QuoteIfContains(option, {u' ', u'\t', u'\'', u'\\'});
}

QString MakeCmdOptionInt(const QString &name, int value) {
  return MakeCmdOption(name, QString::number(value));
}

// ---- Modes ------------------------------------------------------------------------

bool IsQuietMode(TInteraction mode) {
  return mode == iaQuiet || mode == iaQuietError;
}

// iaQuietError passes both this test and IsQuietMode, so the two are not opposites.
bool IsErrorPromptMode(TInteraction mode) {
  return mode == iaPrompt || mode == iaErrorPrompt || mode == iaQuietError;
}

int GetJobLogMode(int jobBits) {
  const int logMode = ProgramContext().ProgSettings.LogSettings.LogMode;
  // jobBits only decide whether anything is returned; the mask then picks the bits. With LogMode
  // 0x09 and jobBits 0x08 the result is 0x01, while LogMode 0x08 gives 0 although the job bit
  // matches.
  return (logMode & jobBits) != 0 ? (logMode & 0x47) : 0;
}

int GetPasswordKeyMode(const QByteArray &password) {
  if (password.isEmpty())
    return 0;
  // The size counts bytes, not characters: 15 bytes give 1 and 16 give 3.
  return password.size() > 15 ? 3 : 1;
}

void DelaySeconds(int seconds, const std::atomic<bool> *cancel) {
  // Ten rounds make a second, so 3 gives 30 rounds, and zero or a negative value gives 10. The
  // flag is read before each sleep, so a cancel is noticed after about 100 ms at most.
  const int rounds = qMax(seconds, 1) * 10;
  for (int i = 0; i < rounds; ++i) {
    if (cancel && cancel->load())
      return;
    MonoSleep(std::chrono::milliseconds(100));
  }
}

} // namespace kelbrin
