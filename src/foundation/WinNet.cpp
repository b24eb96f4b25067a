#include "foundation/WinNet.h"

#include "foundation/Interaction.h"
#include "foundation/WinDevUtils.h"
#include "platform/Clock.h"
#include "platform/GioMount.h"
#include "platform/Mounts.h"
#include "platform/NativeNames.h"
#include "platform/PathIdentity.h"
#include "platform/VolumeStat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kelbrin {

namespace {

struct TNetState {
  std::mutex Lock;
  QString LastShare; // "//server/share" of the last connection made
  QString LastUser;  // set only when that connection was mounted with an account
  QString LastUri;   // the gio location it was mounted under
  TUserAccount Remembered;
};

// Never destroyed: the finalizer below still needs it at program end.
TNetState &NetState() {
  static auto *state = new TNetState;
  return *state;
}

// A connection that a run made and did not cancel is not left behind when
// the program ends.
struct TNetFinalizer {
  ~TNetFinalizer() { (void)DropLastNetConnection(); }
} GNetFinalizer;

constexpr int MountTries = 3;
constexpr auto RetryPause = std::chrono::seconds(1);
constexpr int MountTimeoutMs = 60000;
constexpr int UnmountTimeoutMs = 30000;
// gvfs shows a new mount in its folder at once; allow for a slow session.
constexpr auto MountAppearTimeout = std::chrono::seconds(3);

void SplitAccountName(const QString &name, QString &domain, QString &user) {
  const int slash = name.indexOf(QLatin1Char('\\'));
  if (slash > 0) {
    domain = name.left(slash);
    user = name.mid(slash + 1);
  } else {
    domain.clear();
    user = name;
  }
}

// A password gio can be given: it answers one question on one line.
bool PasswordFitsOneLine(const QString &password) {
  return !password.contains(QLatin1Char('\n')) && !password.contains(QLatin1Char('\r')) &&
         !password.contains(QChar(0));
}

// gio's outcome as a Windows error number. gio's error texts (in English, as
// it is started with the C locale) tell a refused logon, a broken connection
// and a missing share apart; everything else counts as a server not found.
int GioResultCode(const TGioMountResult &result) {
  if (!result.Started || result.TimedOut)
    return NetErrorBadNetPath;
  if (result.ExitCode == 0)
    return 0;
  if (result.CredentialsRefused)
    return NetErrorLogonFailure;
  const QString text = result.ErrorText.toLower();
  auto has = [&text](const char *word) { return text.contains(QLatin1String(word)); };
  if (has("already mounted"))
    return 0;
  if (has("cancel"))
    return NetErrorCancelled;
  if (has("password") || has("permission denied") || has("access denied") || has("logon") ||
      has("authenticat") || has("credential"))
    return NetErrorLogonFailure;
  if (has("connection reset") || has("broken pipe"))
    return NetErrorNetNameDeleted;
  if (has("no such file") || has("not found") || has("does not exist") || has("no such share") ||
      has("bad network name"))
    return NetErrorBadNetName;
  return NetErrorBadNetPath;
}

int UnmountUri(const QString &uri) {
  TGioMountRequest request;
  request.Uri = uri;
  request.Unmount = true;
  request.TimeoutMs = UnmountTimeoutMs;
  const TGioMountResult result = RunGioMount(request);
  if (result.Succeeded())
    return 0;
  if (result.ErrorText.contains(QLatin1String("busy"), Qt::CaseInsensitive))
    return NetErrorDeviceInUse;
  return NetErrorNotConnected;
}

// Mounts share (//server/share) as userName; with password null, stored
// credentials must do. 0 only when the share can be reached afterwards.
int MountShare(const QString &share, const QString &userName, const QString *password,
               QString &uri) {
  if (password && !PasswordFitsOneLine(*password))
    return NetErrorLogonFailure;
  uri = ShareUri(share, userName);
  if (uri.isEmpty())
    return NetErrorBadNetName;
  TGioMountRequest request;
  request.Uri = uri;
  SplitAccountName(userName, request.Domain, request.User);
  if (password) {
    request.Password = *password;
    request.HavePassword = true;
  }
  request.TimeoutMs = MountTimeoutMs;
  const int code = GioResultCode(RunGioMount(request));
  request.Password.fill(QLatin1Char('\0'));
  if (code != 0)
    return code;

  const auto until = MonoNow() + MountAppearTimeout;
  while (ShareToLocalPath(share).isEmpty()) {
    if (MonoNow() >= until) {
      // Mounted, but not where this program reads files: of no use to it.
      (void)UnmountUri(uri);
      return NetErrorBadNetPath;
    }
    MonoSleep(std::chrono::milliseconds(100));
  }
  return 0;
}

// Up to three tries, one second apart, while the connection breaks off.
int MountShareWithRetries(const QString &share, const QString &userName, const QString *password,
                          QString &uri) {
  int code = NetErrorBadNetPath;
  for (int attempt = 0; attempt < MountTries; ++attempt) {
    if (attempt > 0)
      MonoSleep(RetryPause);
    code = MountShare(share, userName, password, uri);
    if (code != NetErrorNetNameDeleted)
      break;
  }
  return code;
}

// The local path at which a path is read: a share path where its share is
// mounted (empty when it is not), any other path as it is.
QString LocalPathOf(const QString &path) {
  return IsSharePath(path) ? ShareToLocalPath(path) : path;
}

} // namespace

QString ShareUri(const QString &sharePath, const QString &userName) {
  QString server, share, rest;
  if (!SplitSharePath(sharePath, server, share, rest))
    return QString();
  QString uri = QStringLiteral("smb://");
  if (!userName.isEmpty()) {
    QString domain, user;
    SplitAccountName(userName, domain, user);
    if (!domain.isEmpty())
      uri += QString::fromLatin1(QUrl::toPercentEncoding(domain)) + QLatin1Char(';');
    uri += QString::fromLatin1(QUrl::toPercentEncoding(user)) + QLatin1Char('@');
  }
  uri += QString::fromLatin1(QUrl::toPercentEncoding(server)) + QLatin1Char('/') +
         QString::fromLatin1(QUrl::toPercentEncoding(share));
  return uri;
}

int GetNetResource(const QString &path, TNetResource &resource) {
  resource = TNetResource();
  if (IsSharePath(path)) {
    resource.RemoteName = ShareRootOf(path);
    return resource.RemoteName.isEmpty() ? NetErrorBadNetName : NetErrorNotConnected;
  }
  TShareMount share;
  if (!path.startsWith(QLatin1Char('/')) || !FindShareOfLocalPath(path, share))
    return NetErrorNotConnected;
  resource.LocalName = share.LocalPath;
  resource.RemoteName = share.Share;
  return 0;
}

void FreeNetResource(TNetResource &resource) {
  resource.LocalName.clear();
  resource.RemoteName.clear();
}

int ConnectNetworkPath(const QString &path, const QString &defaultUser, const TUserAccount &account,
                       bool noWriteTest, bool interactive, TUserInteraction &asker) {
  TNetState &state = NetState();
  {
    std::lock_guard lock(state.Lock);
    state.LastShare.clear();
    state.LastUser.clear();
    state.LastUri.clear();
  }

  TNetResource resource;
  int result = GetNetResource(path, resource);
  const QString share = resource.RemoteName;
  FreeNetResource(resource);
  if (result == 0) {
    // A local path on a mounted share: connected.
    std::lock_guard lock(state.Lock);
    state.LastShare = share;
    return 0;
  }
  if (share.isEmpty())
    return result;

  QString madeUser, uri;
  if (!ShareToLocalPath(share).isEmpty()) {
    // Mounted already (by the system, the user or an earlier run): used as
    // it is and never unmounted by this program.
    result = 0;
  } else if (!account.Username.isEmpty()) {
    result = MountShareWithRetries(share, account.Username, &account.Password, uri);
    if (result == 0)
      madeUser = account.Username;
  } else if (!defaultUser.isEmpty()) {
    result = MountShareWithRetries(share, defaultUser, nullptr, uri);
  } else {
    result = NetErrorLogonFailure;
  }

  if (result == 0) {
    std::lock_guard lock(state.Lock);
    state.LastShare = share;
    state.LastUser = madeUser;
    state.LastUri = madeUser.isEmpty() ? QString() : uri;
    return 0;
  }
  // Credentials cannot help against a server or share that does not exist:
  // no question is asked, and an unattended run does not wait.
  if (result == NetErrorBadNetPath || result == NetErrorBadNetName || !interactive)
    return result;

  bool connected = false;
  while (true) {
    TUserAccount asked;
    asked.Username = account.Username.isEmpty() ? defaultUser : account.Username;
    if (!asker.AskNetLogon(share, asked.Username, asked.Password)) {
      // Nobody to ask (an unattended run): the failure of the mount stands.
      if (asker.CanAsk())
        result = NetErrorCancelled;
      break;
    }
    result = MountShare(share, asked.Username, &asked.Password, uri);
    asked.Password.fill(QLatin1Char('\0'));
    if (result == 0) {
      connected = true;
      std::lock_guard lock(state.Lock);
      state.LastShare = share;
      break;
    }
    if (result != NetErrorLogonFailure)
      break;
  }
  if (connected && !noWriteTest && !TestDirectoryWrite(share))
    result = NetErrorAccessDenied;
  return result;
}

int ConnectNetResource(const QString &path) {
  if (!IsSharePath(path)) {
    TShareMount share;
    return path.startsWith(QLatin1Char('/')) && FindShareOfLocalPath(path, share)
               ? 0
               : NetErrorNotConnected;
  }
  const QString share = ShareRootOf(path);
  if (share.isEmpty())
    return NetErrorBadNetName;
  if (!ShareToLocalPath(share).isEmpty())
    return 0;
  TUserAccount remembered;
  {
    TNetState &state = NetState();
    std::lock_guard lock(state.Lock);
    remembered = state.Remembered;
  }
  QString uri;
  const int result = remembered.Username.isEmpty()
                         ? MountShare(share, QString(), nullptr, uri)
                         : MountShare(share, remembered.Username, &remembered.Password, uri);
  remembered.Password.fill(QLatin1Char('\0'));
  return result;
}

bool ReconnectNetPath(const QString &path) {
  return ConnectNetResource(path) == 0;
}

bool CheckDiskAccess(const QString &path) {
  const QString local = LocalPathOf(path);
  if (local.isEmpty())
    return false;
  struct statvfs info {};
  return StatFileSystem(local, info) == 0;
}

namespace {

std::function<void()> WriteTestHook;

// Whether a file can be made in the open folder fd: an unnamed one, which no
// name of anybody's can ever meet, else a new name made exclusively in that
// very folder and deleted there again (a taken name is never opened).
bool WritesIn(int fd) {
  const int unnamed = ::openat(fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    ::close(unnamed);
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS)
    return false;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const QByteArray name =
        QString::asprintf("test-%03u.tmp", QRandomGenerator::global()->bounded(1000u)).toLatin1();
    const int file =
        ::openat(fd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file >= 0) {
      ::close(file);
      ::unlinkat(fd, name.constData(), 0);
      return true;
    }
    if (errno != EEXIST && errno != EINTR)
      return false;
  }
  return false;
}

} // namespace

void SetWriteTestHook(std::function<void()> hook) {
  WriteTestHook = std::move(hook);
}

bool TestDirectoryWrite(const QString &dir) {
  QString local = LocalPathOf(dir);
  if (local.isEmpty())
    return false;
  local = QDir::cleanPath(QDir::current().absoluteFilePath(local));
  // The folder opened once, from "/" one level at a time (no link of
  // another user followed), and every step made in it by its handle: a
  // folder swapped for a link meanwhile leads nowhere else.
  TSafeFolder found = OpenFolderSafely(local);
  if (!found.Ok())
    return false;
  // The missing levels, outermost first, each made and entered in the one
  // above it; only these are removed again, by name in that same folder.
  struct TMade {
    TFileHandle Parent;
    QByteArray Name;
  };
  std::vector<TMade> made;
  TFileHandle folder = std::move(found.Folder);
  bool ok = true;
  for (const QString &part : found.Missing) {
    const QByteArray name = NativePath(part);
    if (::mkdirat(folder.Get(), name.constData(), 0777) != 0) {
      ok = false;
      break;
    }
    TFileHandle sub(
        ::openat(folder.Get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    made.push_back({std::move(folder), name});
    if (!sub.IsValid()) {
      ok = false;
      break;
    }
    folder = std::move(sub);
  }
  if (ok && WriteTestHook)
    WriteTestHook();
  const bool written = ok && WritesIn(folder.Get());
  for (auto it = made.rbegin(); it != made.rend(); ++it)
    ::unlinkat(it->Parent.Get(), it->Name.constData(), AT_REMOVEDIR);
  return written;
}

bool CheckDriveAvailable(const QString &path) {
  if (GetDriveCategory(path) != dcNotAvailable)
    return true;
  return ReconnectNetPath(path) && GetDriveCategory(path) != dcNotAvailable;
}

QString GetLastNetShare() {
  TNetState &state = NetState();
  std::lock_guard lock(state.Lock);
  return state.LastShare;
}

bool GetLastNetUser(QString &userName) {
  TNetState &state = NetState();
  std::lock_guard lock(state.Lock);
  userName = state.LastUser;
  return !userName.isEmpty();
}

TUserAccount MakeUserAccount(const QString &userName, const QString &password) {
  return TUserAccount{userName, password};
}

void RememberNetAccount(const QString &userName, const QString &password) {
  TNetState &state = NetState();
  std::lock_guard lock(state.Lock);
  state.Remembered = TUserAccount{userName, password};
}

int CancelLastNetConnection(QString &share, QString &userName) {
  TNetState &state = NetState();
  QString uri;
  {
    std::lock_guard lock(state.Lock);
    share = state.LastShare;
    userName = state.LastUser;
    uri = state.LastUri;
    state.LastShare.clear();
    state.LastUser.clear();
    state.LastUri.clear();
  }
  if (share.isEmpty() || userName.isEmpty() || uri.isEmpty())
    return -1;
  const int result = UnmountUri(uri);
  std::lock_guard lock(state.Lock);
  state.Remembered.Password.fill(QLatin1Char('\0'));
  state.Remembered = TUserAccount();
  return result;
}

int DropLastNetConnection() {
  QString share, userName;
  return CancelLastNetConnection(share, userName);
}

} // namespace kelbrin
