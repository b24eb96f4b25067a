/*
 * Answers Windows-style system queries with Linux means: extended attributes act as alternate
 * streams, logind supplies sessions, sleep and shutdown blocks, passwd and group entries describe
 * accounts, and syslog takes events. The version part searches a file, or the block linked into
 * the program, for a magic text and parses the NUL-terminated Key=Value entries behind it. The
 * session part turns logind session ids into numbers, so that sessions and the processes in them
 * can be matched. A stream search keeps its state in the caller's TWin32FindStream and must begin
 * with FindFirstAltStream. Process-wide state is limited to the shutdown blocks, the cached
 * temporary folder and the cached own account.
 */
#include "foundation/WinApiUtils.h"

#include "foundation/VersionBlock.h"
#include "platform/FileMeta.h"
#include "platform/Logind.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"
#include "platform/Syslog.h"
#include "platform/Xattrs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

// The block of the program, where its main file embeds one.
extern "C" __attribute__((weak)) const char kelbrinProgramVersionBlock[];

namespace kelbrin {

// The block of this build, found by ReadFileVersionInfo in every program
// that links the foundation library.
__attribute__((used)) const char KBuildVersionBlock[] =
    "KelbrinVersionInfo/1\0" KELBRIN_VERSION_BLOCK_COMMON "\0";

namespace {

// The errno of a failed call as the thread's last error and its Windows number.
int WinError(int err) {
  return err == 0 ? 0 : RecordErrno(err);
}

// The number only marks a search as open; nothing is looked up by it here, as the whole search
// state lies in TWin32FindStream.
std::atomic<quintptr> GNextFindHandle{1};

} // namespace

// Takes the attribute names in one go but leaves the values to FindNextAltStream, so attributes
// added later are not reported and removed ones have to be skipped there.
int FindFirstAltStream(const QString &fileName, TWin32FindStream &data) {
  // Resetting first means that every early return below leaves an invalid handle, which
  // FindNextAltStream then refuses.
  FindCloseAltStream(data);
  struct stat st {};
  if (stat(NativePath(fileName).constData(), &st) != 0)
    return WinError(errno);
  std::vector<QByteArray> names;
  if (const int err = ListUserXattrs(fileName, true, names))
    return err;
  data.FindHandle = GNextFindHandle.fetch_add(1);
  data.FFileName = fileName;
  for (const QByteArray &name : names)
    data.FPending.append(FromNativePath(name));
  // The first result is the unnamed main stream, which exists even without attributes; anything
  // but a regular file reports it with size 0.
  data.Name = QStringLiteral("::$DATA");
  data.Size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
  return 0;
}

// Each call uses up one pending name, or several when attributes have vanished meanwhile. At the
// end the handle stays valid, so further calls give ERROR_HANDLE_EOF again until
// FindCloseAltStream.
int FindNextAltStream(TWin32FindStream &data) {
  if (data.FindHandle == KInvalidFindHandle)
    return ERROR_INVALID_HANDLE;
  while (!data.FPending.isEmpty()) {
    const QString name = data.FPending.takeFirst();
    QByteArray value;
    if (const int err = GetXattr(data.FFileName, NativePath(name), true, value)) {
      if (GetLastErrno() == ENODATA)
        continue; // removed since the enumeration began
      // The failing name has already left FPending, so a caller that goes on after the error gets
      // the next stream and not the same failure again.
      return err;
    }
    // A pending name "note" is reported as ":note:$DATA".
    data.Name = QLatin1Char(':') + name + QStringLiteral(":$DATA");
    data.Size = value.size();
    return 0;
  }
  data.Name.clear();
  data.Size = 0;
  return ERROR_HANDLE_EOF;
}

void FindCloseAltStream(TWin32FindStream &data) {
  data.FindHandle = KInvalidFindHandle;
  data.FFileName.clear();
  data.FPending.clear();
  data.Size = 0;
  data.Name.clear();
}

// ---------------------------------------------------------------------------

bool SuspendSystem(bool hibernate, bool /*force*/, bool /*disableWakeEvents*/) {
  return CurrentLogind()->Sleep(hibernate ? TSleepKind::skHibernate : TSleepKind::skSuspend);
}

// An empty answer about suspend is taken as logind giving none: the result is False and caps keeps
// its defaults.
bool GetPowerCapabilities(TPowerCapabilities &caps) {
  caps = TPowerCapabilities{};
  const auto logind = CurrentLogind();
  const QString suspend = logind->CanSleep(TSleepKind::skSuspend);
  if (suspend.isEmpty())
    return false;
  const QString hibernate = logind->CanSleep(TSleepKind::skHibernate);
  const auto possible = [](const QString &answer) {
    // logind answers "challenge" when the action is possible after the user has authenticated, so
    // it counts as possible too.
    return answer == QLatin1String("yes") || answer == QLatin1String("challenge");
  };
  caps.SystemS3 = possible(suspend);
  caps.SystemS4 = possible(hibernate);
  caps.HiberFilePresent = caps.SystemS4;
  return true;
}

// Starts nothing and returns 0 in every case; the explanation goes to errorText, which may be
// null.
int StartProcessWithLogon(const QString &, const QString &, const QString &, const QString &,
                          const QStringList &, const QString &, QString *errorText) {
  if (errorText)
    *errorText = QStringLiteral("Starting a program as another user with a password is not "
                                "available on this system");
  return 0;
}

bool SetTokenPrivilege(const QString &, bool) {
  return true;
}

bool IsProcessElevated() {
  return geteuid() == 0;
}

namespace {

// Resolves the name to a group id and compares that with the ids of the running process, not with
// the member list in the group database, so a membership added after login does not show yet.
bool InGroupNamed(const char *name) {
  struct group grp {};
  struct group *found = nullptr;
  std::vector<char> buffer(16384);
  // A lookup error, such as an entry too large for the buffer, counts the same as a group that
  // does not exist.
  if (getgrnam_r(name, &grp, buffer.data(), buffer.size(), &found) != 0 || !found)
    return false;
  const gid_t gid = found->gr_gid;
  // getgroups need not include the effective group, so it is compared separately.
  if (getegid() == gid)
    return true;
  // With size 0 the call only returns the number of supplementary groups, which sizes the array
  // for the second call.
  const int count = getgroups(0, nullptr);
  if (count <= 0)
    return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  // Should the second call fail, got is -1 and the loop does not run, which gives False.
  for (int i = 0; i < got; ++i)
    if (groups[size_t(i)] == gid)
      return true;
  return false;
}

} // namespace

// Maps two Windows group numbers: 545 holds for everyone, 544 for root and for members of sudo,
// wheel or admin. Any other number gives False.
bool IsGroupMember(quint32 rid) {
  constexpr quint32 KAdministrators = 544;
  constexpr quint32 KUsers = 545;
  if (rid == KUsers)
    return true;
  if (rid != KAdministrators)
    return false;
  return geteuid() == 0 || InGroupNamed("sudo") || InGroupNamed("wheel") || InGroupNamed("admin");
}

bool IsAdminMember() {
  return IsGroupMember(544);
}

namespace {

// The shut-down blocks of the windows that set one.
std::mutex &ShutdownBlockMutex() {
  // Allocated once and never deleted, so it can still be used while other static objects are
  // destroyed at exit.
  static auto *mutex = new std::mutex;
  return *mutex;
}

// Use the map only with ShutdownBlockMutex held. It is never deleted either, so destructors of
// locks still in it do not run at exit.
std::map<quintptr, TInhibitLock> &ShutdownBlocks() {
  static auto *blocks = new std::map<quintptr, TInhibitLock>;
  return *blocks;
}

} // namespace

bool SetShutdownBlockReason(quintptr window, const QString &reason) {
  TInhibitRequest request;
  request.What = QStringLiteral("shutdown");
  request.Why = reason;
  request.Mode = TInhibitMode::imBlock;
  // The new lock is taken before the old one goes, so the block never lapses.
  TInhibitLock lock(request);
  // On failure an earlier block of the same window stays in force with its old reason.
  if (!lock.Held())
    return false;
  const std::lock_guard<std::mutex> guard(ShutdownBlockMutex());
  ShutdownBlocks()[window] = std::move(lock);
  return true;
}

bool ClearShutdownBlockReason(quintptr window) {
  const std::lock_guard<std::mutex> guard(ShutdownBlockMutex());
  // Erasing the entry destroys its lock; False means that the window had no block.
  return ShutdownBlocks().erase(window) > 0;
}

// ---------------------------------------------------------------------------

QString GetWindowsDir() {
  return QStringLiteral("/usr");
}

QString GetSystemDir() {
  return QStringLiteral("/usr/bin");
}

namespace {

// A folder only this user can enter: a real directory (no link), ours, 0700.
// An own directory with a wider mode is narrowed.
bool IsPrivateDir(const QByteArray &path) {
  struct stat st {};
  // lstat looks at a link itself and not at its target, so a link put in place of the folder is
  // refused. The owner is checked before chmod is tried below.
  if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return false;
  if ((st.st_mode & 0777) != 0700 && chmod(path.constData(), 0700) != 0)
    return false;
  return true;
}

// Every failure gives an empty string, which makes GetTempDir fall back to MkdtempDir.
QString RuntimeTempDir() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.isEmpty() || !runtime.startsWith('/'))
    return QString();
  struct stat st {};
  if (stat(runtime.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return QString();
  const QByteArray dir = runtime + "/kelbrin";
  // An existing entry is no failure here: IsPrivateDir decides below whether it is a folder that
  // can be used.
  if (mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
    return QString();
  return IsPrivateDir(dir) ? FromNativePath(dir) : QString();
}

// Guards GTempBase and GTempDir, which MkdtempDir must change together.
std::mutex GTempMutex;
QByteArray GTempBase; // $TMPDIR the cached folder was made under
QByteArray GTempDir;

// Removes the folder made by mkdtemp at the end of the process when the
// program left nothing in it.
struct TTempDirCleanup {
  // The object is defined after GTempDir and so destroyed before it, which keeps the path readable
  // here. rmdir fails on a folder with content, so remaining files survive.
  ~TTempDirCleanup() {
    if (!GTempDir.isEmpty())
      rmdir(GTempDir.constData());
  }
} GTempDirCleanup;

QString MkdtempDir() {
  QByteArray base = qgetenv("TMPDIR");
  if (base.isEmpty() || !base.startsWith('/'))
    base = "/tmp";
  // Without the trailing slashes "/var/tmp/" and "/var/tmp" count as the same base and share the
  // cached folder.
  while (base.size() > 1 && base.endsWith('/'))
    base.chop(1);
  const std::lock_guard<std::mutex> lock(GTempMutex);
  // The cached folder is checked on each call, as it may have been deleted or replaced since; a
  // changed TMPDIR also leads to a new folder.
  if (!GTempDir.isEmpty() && GTempBase == base && IsPrivateDir(GTempDir))
    return FromNativePath(GTempDir);
  QByteArray templ = base + "/kelbrin-XXXXXX";
  // mkdtemp replaces the six X in templ itself, so templ holds the real path afterwards.
  if (!mkdtemp(templ.data()))
    return QString();
  // The former folder goes only once the new one exists, and only if it is empty.
  if (!GTempDir.isEmpty())
    rmdir(GTempDir.constData());
  GTempBase = base;
  GTempDir = templ;
  return FromNativePath(templ);
}

} // namespace

// The path ends with "/" so that a file name can be appended directly; it is empty when neither
// folder could be had.
QString GetTempDir() {
  QString dir = RuntimeTempDir();
  if (dir.isEmpty())
    dir = MkdtempDir();
  return dir.isEmpty() ? dir : dir + QLatin1Char('/');
}

// ---------------------------------------------------------------------------

const TOwnAccount &OwnAccount() {
  // Looked up once per process, on first use. A failed lookup is kept as well, with Found left
  // False, and a later change of the effective user is not noticed.
  static const TOwnAccount account = [] {
    TOwnAccount entry;
    std::vector<char> buffer(16384);
    struct passwd pwd {};
    struct passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &pwd, buffer.data(), buffer.size(), &found) != 0 || !found)
      return entry;
    entry.Found = true;
    // The fields are copied because the pointers in pwd lead into buffer, which is gone when the
    // lambda returns.
    entry.Name = pwd.pw_name ? QByteArray(pwd.pw_name) : QByteArray();
    entry.Gecos = pwd.pw_gecos ? QByteArray(pwd.pw_gecos) : QByteArray();
    entry.Home = pwd.pw_dir ? QByteArray(pwd.pw_dir) : QByteArray();
    return entry;
  }();
  return account;
}

// Tries the passwd entry, then USER and LOGNAME, then the numeric user id, so the result is never
// empty.
QString GetLogonUserName() {
  if (const TOwnAccount &account = OwnAccount(); !account.Name.isEmpty())
    return QString::fromLocal8Bit(account.Name);
  // An account without a passwd entry (some containers).
  for (const char *var : {"USER", "LOGNAME"}) {
    const QString value = qEnvironmentVariable(var);
    if (!value.isEmpty())
      return value;
  }
  return QString::number(geteuid());
}

// Format 2 gives computer and user, such as "nas\backup". Format 3 gives the part of the Gecos
// field before the first comma: "Backup Operator,Room 4" becomes "Backup Operator". Other formats,
// or an empty full name, return False with name empty.
bool GetUserNameInFormat(int format, QString &name) {
  name.clear();
  if (format == 2) {
    name = GetLocalComputerName() + QLatin1Char('\\') + GetLogonUserName();
    return true;
  }
  if (format == 3) {
    const TOwnAccount &account = OwnAccount();
    if (!account.Found)
      return false;
    name = QString::fromLocal8Bit(account.Gecos).section(QLatin1Char(','), 0, 0).trimmed();
    return !name.isEmpty();
  }
  return false;
}

QString GetDomainUserName() {
  QString name;
  return GetUserNameInFormat(2, name) ? name : GetLogonUserName();
}

QString GetLocalComputerName() {
  char host[256] = {};
  // One byte less than the buffer is offered, so a name cut off at the limit still ends with a
  // zero byte.
  if (gethostname(host, sizeof host - 1) != 0)
    return QString();
  // Only the part before the first dot is kept: "nas.local" gives "nas".
  return QString::fromLocal8Bit(host).section(QLatin1Char('.'), 0, 0);
}

QString GetUserProfileDir() {
  return QDir::homePath();
}

QString GetAllUsersProfileDir() {
  return QStringLiteral("/etc/xdg");
}

QString GetPublicDir() {
  return QStandardPaths::writableLocation(QStandardPaths::PublicShareLocation);
}

bool IsNt4OrLater() {
  return true;
}

bool IsWin2000OrLater() {
  return true;
}

bool IsVistaOrLater() {
  return true;
}

// Asks the kernel and not the program, so a 32-bit program on an x86_64 kernel gets True. s390x is
// tested by name because it is a 64-bit machine without "64" in its name.
bool Is64BitWindows() {
  struct utsname u {};
  if (uname(&u) != 0)
    return sizeof(void *) == 8;
  const QByteArray machine(u.machine);
  return machine.contains("64") || machine == "s390x";
}

bool IsNative64BitProcess() {
  return sizeof(void *) == 8 && Is64BitWindows();
}

bool IsRunningOnWine() {
  return false;
}

// ---------------------------------------------------------------------------

namespace {

// Built at run time so the search text itself is not a match in the binary.
QByteArray VersionMagic() {
  QByteArray magic("KelbrinVersion");
  magic += "Info/1";
  // The zero byte belongs to the magic: it ends the first entry, so the fields start right behind
  // it.
  magic += '\0';
  return magic;
}

// Limits how far ParseBlock reads past the magic. A chance match in a large file is given up after
// this many bytes, and a real block must have its closing empty entry within them.
constexpr qsizetype KMaxBlockSize = 8192;

// Strips white space and control characters at the end only: "1.2 \r\n" gives "1.2", while leading
// blanks stay.
QString CleanValue(const QByteArray &raw) {
  QString v = QString::fromUtf8(raw);
  while (!v.isEmpty() && (v.back().isSpace() || v.back().unicode() < 0x20))
    v.chop(1);
  return v;
}

// Unknown keys are ignored without failing the block, so one with additional fields can still be
// read. If a key occurs twice, the last value wins.
bool StoreField(TFileVersionInfo &info, const QByteArray &key, const QString &value) {
  QString *field = nullptr;
  if (key == "CompanyName")
    field = &info.Company;
  else if (key == "FileDescription")
    field = &info.Description;
  else if (key == "FileVersion")
    field = &info.Version;
  else if (key == "InternalName")
    field = &info.InternalName;
  else if (key == "LegalCopyright")
    field = &info.Copyright;
  else if (key == "Comments")
    field = &info.Comments;
  else if (key == "ProductName")
    field = &info.ProductName;
  else if (key == "ProductVersion")
    field = &info.ProductVersion;
  if (field)
    *field = value;
  return true;
}

// Parses the entries after the magic at Data[Pos]; False when they are not
// a well-formed block (a chance match of the magic).
bool ParseBlock(const char *data, qsizetype size, qsizetype pos, TFileVersionInfo &info) {
  // After a False result info may hold the fields read so far, so callers must parse into a
  // scratch value or clear it.
  info = TFileVersionInfo{};
  const qsizetype end = std::min(size, pos + KMaxBlockSize);
  int entries = 0;
  while (pos < end) {
    const char *start = data + pos;
    const char *nul = static_cast<const char *>(memchr(start, 0, size_t(end - pos)));
    if (!nul)
      return false;
    const QByteArray entry(start, nul - start);
    pos += entry.size() + 1;
    // An empty entry closes the block: "A=1", "B=2" and then a lone zero byte is complete, whereas
    // a zero byte right after the magic is refused.
    if (entry.isEmpty())
      return entries > 0;
    const qsizetype eq = entry.indexOf('=');
    // Refuses an entry without "=" (-1) as well as one with an empty key (0).
    if (eq <= 0)
      return false;
    StoreField(info, entry.left(eq), CleanValue(entry.mid(eq + 1)));
    ++entries;
  }
  return false;
}

} // namespace

bool ReadFileVersionInfo(const QString &fileName, TFileVersionInfo &info) {
  info = TFileVersionInfo{};
  QFile file(fileName);
  // The isFile test comes before opening, so a folder, pipe or device is not opened at all; an
  // empty file could not be mapped.
  if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly) || file.size() == 0)
    return false;
  const qsizetype size = qsizetype(file.size());
  const uchar *mapped = file.map(0, size);
  QByteArray readBuffer;
  if (!mapped) {
    readBuffer = file.readAll();
    mapped = reinterpret_cast<const uchar *>(readBuffer.constData());
  }
  const QByteArrayView view(reinterpret_cast<const char *>(mapped), size);
  const QByteArray magic = VersionMagic();
  bool found = false;
  for (qsizetype at = view.indexOf(magic); at >= 0; at = view.indexOf(magic, at + 1)) {
    TFileVersionInfo candidate;
    if (!ParseBlock(view.data(), size, at + magic.size(), candidate))
      continue;
    // An executable can hold both the library's block, which has no InternalName, and the
    // program's own, in either order. The first valid block is kept until one with an InternalName
    // replaces it and ends the search.
    if (!found || (info.InternalName.isEmpty() && !candidate.InternalName.isEmpty()))
      info = candidate;
    found = true;
    if (!info.InternalName.isEmpty())
      break;
  }
  return found;
}

bool ReadOwnVersionInfo(TFileVersionInfo &info) {
  info = TFileVersionInfo{};
  const char *block = kelbrinProgramVersionBlock;
  // The symbol is weak: its address is null in a program whose main file embeds no block.
  if (block == nullptr)
    return false;
  const QByteArray magic = VersionMagic();
  if (std::memcmp(block, magic.constData(), size_t(magic.size())) != 0)
    return false;
  // The block ends with an empty entry, where the parse stops.
  if (!ParseBlock(block, magic.size() + KMaxBlockSize, magic.size(), info) ||
      info.InternalName.isEmpty()) {
    // Drops fields that a failed parse or a block without InternalName has left behind.
    info = TFileVersionInfo{};
    return false;
  }
  return true;
}

QString GetShortFileVersion(const QString &fileName, const QString &def) {
  TFileVersionInfo info;
  if (!ReadFileVersionInfo(fileName, info) || info.Version.isEmpty())
    return def;
  const qsizetype dot = info.Version.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? info.Version : info.Version.left(dot);
}

TFileVersionInfo BuildVersionInfo() {
  TFileVersionInfo info;
  const qsizetype magicSize = VersionMagic().size();
  // This block has only the shared fields, so InternalName, Description and Comments stay empty.
  ParseBlock(KBuildVersionBlock, qsizetype(sizeof KBuildVersionBlock), magicSize, info);
  return info;
}

// Writes the layout that ParseBlock reads, leaving out empty fields. With all fields empty the
// result is the magic and one zero byte, which ParseBlock refuses.
QByteArray EncodeVersionBlock(const TFileVersionInfo &info) {
  QByteArray block = VersionMagic();
  const auto add = [&block](const char *key, const QString &value) {
    if (value.isEmpty())
      return;
    QByteArray v = value.toUtf8();
    // A zero byte inside a value would end the entry early and turn the rest into a malformed one.
    v.replace('\0', ' ');
    block += key;
    block += '=';
    block += v;
    block += '\0';
  };
  add("CompanyName", info.Company);
  add("FileDescription", info.Description);
  add("FileVersion", info.Version);
  add("InternalName", info.InternalName);
  add("LegalCopyright", info.Copyright);
  add("Comments", info.Comments);
  add("ProductName", info.ProductName);
  add("ProductVersion", info.ProductVersion);
  block += '\0';
  return block;
}

// ---------------------------------------------------------------------------

namespace {

QString EventTypeText(quint16 type) {
  switch (type) {
  case evtError:
    return QStringLiteral("error");
  case evtWarning:
    return QStringLiteral("warning");
  case evtInformation:
    return QStringLiteral("information");
  case evtAuditSuccess:
    return QStringLiteral("audit success");
  case evtAuditFailure:
    return QStringLiteral("audit failure");
  default:
    return QStringLiteral("type %1").arg(type);
  }
}

// Syslog has no audit levels: a failed audit is logged as a warning, a successful one as a notice,
// and unknown types as information.
TSyslogLevel EventLevel(quint16 type) {
  switch (type) {
  case evtError:
    return TSyslogLevel::slError;
  case evtWarning:
  case evtAuditFailure:
    return TSyslogLevel::slWarning;
  case evtAuditSuccess:
    return TSyslogLevel::slNotice;
  default:
    return TSyslogLevel::slInfo;
  }
}

} // namespace

int WriteEventLog(const QString &source, quint16 eventType, quint16 category, quint32 eventId,
                  const QStringList &strings) {
  // Event 31 of type evtError in category 2 with the strings "a" and "b" gives "Event 0x0000001F
  // (error, category 2): a; b".
  QString message =
      QStringLiteral("Event 0x%1 (%2, category %3)")
          .arg(QString::number(eventId, 16).toUpper().rightJustified(8, QLatin1Char('0')),
               EventTypeText(eventType), QString::number(category));
  if (!strings.isEmpty())
    message += QStringLiteral(": ") + strings.join(QStringLiteral("; "));
  WriteSyslog(source.isEmpty() ? QStringLiteral("Kelbrin Backup") : source, EventLevel(eventType),
              message);
  return 0;
}

// Syslog needs no registration of its senders, so any name that is not empty will do.
bool IsEventSourceRegistered(const QString &source) {
  return !source.isEmpty();
}

// ---------------------------------------------------------------------------

bool IsAppWindow(quintptr) {
  return false;
}

bool EnumAppWindows(QList<TAppWindow> &list) {
  list.clear();
  return false;
}

quintptr GetFirstAppWindow() {
  return 0;
}

quintptr GetSecondAppWindow() {
  return 0;
}

// ---------------------------------------------------------------------------

quint64 SessionLuid(const QString &sessionId) {
  // A decimal session id is its own number: "42" gives 42. Others, such as "c2", are hashed, so
  // the same id gives the same number in every call, which the matching in CollectActiveSessions
  // relies on.
  bool ok = false;
  const quint64 n = sessionId.toULongLong(&ok, 10);
  if (ok)
    return n;
  quint64 hash = 14695981039346656037ULL; // FNV-1a
  for (const char c : sessionId.toUtf8()) {
    hash ^= quint8(c);
    hash *= 1099511628211ULL;
  }
  // The top bit keeps hashed ids apart from decimal ones below 2^63.
  return hash | (quint64(1) << 63);
}

namespace {

// Leaves out sessions such as the login screen's "greeter"; a session without a class is accepted.
bool IsLoginSession(const TLogindSession &s) {
  return s.Class == QLatin1String("user") || s.Class == QLatin1String("background") ||
         s.Class.isEmpty();
}

bool IsGraphical(const TLogindSession &s) {
  return s.Type == QLatin1String("x11") || s.Type == QLatin1String("wayland") ||
         s.Type == QLatin1String("mir");
}

bool IsActive(const TLogindSession &s) {
  return s.Active || s.State == QLatin1String("active");
}

// The class is tested first, so a background session is Batch even when it is remote.
TSecurityLogonType LogonTypeOf(const TLogindSession &s) {
  if (s.Class == QLatin1String("background"))
    return TSecurityLogonType::Batch;
  return s.Remote ? TSecurityLogonType::RemoteInteractive : TSecurityLogonType::Interactive;
}

bool IsInteractive(TSecurityLogonType type) {
  return type == TSecurityLogonType::Interactive || type == TSecurityLogonType::RemoteInteractive;
}

TSessionData ToSessionData(const TLogindSession &s) {
  TSessionData d;
  d.SessionId = s.Id;
  d.UserLuid = SessionLuid(s.Id);
  d.UserName = s.UserName;
  d.Domain = GetLocalComputerName();
  d.LogonType = LogonTypeOf(s);
  // logind counts in microseconds, QDateTime here in milliseconds. A session without a start time
  // gets the current time.
  d.LogonTime = s.TimestampUsec > 0 ? QDateTime::fromMSecsSinceEpoch(s.TimestampUsec / 1000)
                                    : QDateTime::currentDateTime();
  return d;
}

// The session that stands for this process (see GetCurrentSessionData);
// nullptr when there is none.
const TLogindSession *FindOwnSession(const QList<TLogindSession> &sessions,
                                     TLogindService &logind) {
  // The session of this very process comes first, whether active or not. The result points into
  // sessions, so that list must outlive it and stay unchanged.
  const QString own = logind.SessionOfProcess(qint64(getpid()));
  if (!own.isEmpty()) {
    for (const TLogindSession &s : sessions)
      if (s.Id == own)
        return &s;
  }
  // A process outside any session, such as a user service, is given an active "user" session of
  // the same user: the first graphical one, else the first of any type.
  const quint32 uid = geteuid();
  const TLogindSession *fallback = nullptr;
  for (const TLogindSession &s : sessions) {
    if (s.Uid != uid || s.Class != QLatin1String("user") || !IsActive(s))
      continue;
    if (IsGraphical(s))
      return &s;
    if (!fallback)
      fallback = &s;
  }
  return fallback;
}

} // namespace

bool GetCurrentSessionData(TSessionData &data) {
  data = TSessionData{};
  const auto logind = CurrentLogind();
  QList<TLogindSession> sessions;
  if (!logind->ListSessions(sessions))
    return false;
  const TLogindSession *own = FindOwnSession(sessions, *logind);
  // Needed because the session found through the process id may be inactive or a background one.
  if (!own || !IsActive(*own) || !IsInteractive(LogonTypeOf(*own)))
    return false;
  data = ToSessionData(*own);
  return true;
}

QDateTime GetLogonTime() {
  TSessionData data;
  return GetCurrentSessionData(data) ? data.LogonTime : QDateTime::currentDateTime();
}

// For the own user a missing session means Batch, as this process evidently runs without one. For
// others it means seltError, which is also the answer when logind cannot list the sessions.
TSecurityLogonType GetUserLogonType(const QString &userName) {
  const auto logind = CurrentLogind();
  QList<TLogindSession> sessions;
  if (!logind->ListSessions(sessions))
    return TSecurityLogonType::seltError;
  // Names are compared without regard to case, as Windows does.
  if (userName.compare(GetLogonUserName(), Qt::CaseInsensitive) == 0) {
    if (const TLogindSession *own = FindOwnSession(sessions, *logind))
      return LogonTypeOf(*own);
    for (const TLogindSession &s : sessions)
      if (s.Uid == geteuid() && IsLoginSession(s))
        return LogonTypeOf(s);
    return TSecurityLogonType::Batch;
  }
  for (const TLogindSession &s : sessions)
    if (s.UserName.compare(userName, Qt::CaseInsensitive) == 0)
      return LogonTypeOf(s);
  return TSecurityLogonType::seltError;
}

bool IsBatchLogon(const QString &userName) {
  return GetUserLogonType(userName) == TSecurityLogonType::Batch;
}

QString GetUserSidText() {
  // Samba's form for Unix users without a mapped Windows account: user id 1000 gives
  // "S-1-22-1-1000".
  return QStringLiteral("S-1-22-1-%1").arg(geteuid());
}

// Collects the number of each session that has at least one process other than excludePid, without
// duplicates. Processes outside any session, such as system services, are passed over.
int GetProcessLogonIds(qint64 excludePid, TLuidArray &ids) {
  ids.clear();
  const auto logind = CurrentLogind();
  QList<qint64> pids;
  if (!logind->ListProcesses(pids))
    return ERROR_FILE_NOT_FOUND;
  for (const qint64 pid : pids) {
    if (pid == excludePid)
      continue;
    const QString session = logind->SessionOfProcess(pid);
    if (session.isEmpty())
      continue;
    const quint64 luid = SessionLuid(session);
    if (!ids.contains(luid))
      ids.append(luid);
  }
  return 0;
}

namespace {

// -1 when the sessions cannot be determined, else the number appended.
int CollectActiveSessions(TSessionList &list) {
  QList<TLogindSession> sessions;
  if (!CurrentLogind()->ListSessions(sessions))
    return -1;
  TLuidArray ids;
  // This process is excluded, so a session in which nothing else runs does not count as active.
  if (GetProcessLogonIds(qint64(getpid()), ids) != 0)
    return -1;
  int count = 0;
  for (const TLogindSession &s : sessions) {
    // logind may still list a session whose processes have ended; requiring its number among ids
    // leaves it out.
    if (IsLoginSession(s) && IsInteractive(LogonTypeOf(s)) && ids.contains(SessionLuid(s.Id))) {
      list.append(ToSessionData(s));
      ++count;
    }
  }
  return count;
}

} // namespace

// Appends to list without clearing it. False covers both no active session and a failed query;
// CountActiveSessions tells them apart by 0 and -1.
bool GetActiveSessions(TSessionList &list) {
  return CollectActiveSessions(list) > 0;
}

int CountActiveSessions() {
  TSessionList list;
  return CollectActiveSessions(list);
}

} // namespace kelbrin
