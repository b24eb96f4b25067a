#include "platform/GioMount.h"

#include "platform/Mounts.h"
#include "platform/NativeNames.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace kelbrin {

namespace {

using TClock = std::chrono::steady_clock;

// Owns a file descriptor.
class TFd {
public:
  TFd() = default;
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd &) = delete;
  TFd &operator=(const TFd &) = delete;
  int Get() const { return FFd; }
  void Reset(int fd) {
    Close();
    FFd = fd;
  }
  void Close() {
    if (FFd >= 0)
      ::close(FFd);
    FFd = -1;
  }

private:
  int FFd = -1;
};

// The environment of gio: this program's, with the messages in English so
// that its error texts can be told apart.
std::vector<QByteArray> GioEnvironment() {
  std::vector<QByteArray> env;
  for (char **item = environ; item && *item; ++item) {
    const QByteArray entry(*item);
    if (entry.startsWith("LC_ALL=") || entry.startsWith("LANGUAGE=") ||
        entry.startsWith("LC_MESSAGES="))
      continue;
    env.push_back(entry);
  }
  env.push_back("LC_ALL=C.UTF-8");
  return env;
}

// One of gio's questions at the end of its output: "User [bob]: ",
// "Domain [WORKGROUP]: " or "Password: ".
QString PendingQuestion(const QByteArray &output) {
  // Never destroyed: connections are dropped at program end.
  static const auto *question = new QRegularExpression(
      QStringLiteral("(?:^|\\n)(User|Domain|Password)(?: \\[[^\\n]*\\])?: $"));
  const QRegularExpressionMatch match = question->match(QString::fromUtf8(output));
  return match.hasMatch() ? match.captured(1) : QString();
}

bool SendLine(int fd, const QString &text) {
  QByteArray bytes = text.toUtf8();
  bytes += '\n';
  qsizetype done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    // A socket, so that a gio that has ended cannot kill this program with SIGPIPE.
    const ssize_t n =
        ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += n;
  }
  bytes.fill('\0');
  return ok;
}

bool ReadAvailable(int fd, QByteArray &into) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, n);
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return 128;
}

// Stops the gio this unit started: TERM, then KILL after two seconds.
int StopChild(pid_t pid) {
  int status = 0;
  ::kill(pid, SIGTERM);
  const auto until = TClock::now() + std::chrono::seconds(2);
  while (TClock::now() < until) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

} // namespace

QString FindGioProgram() {
  const QString configured = GetMountRoots().Gio;
  if (!configured.isEmpty()) {
    const QFileInfo info(configured);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
  }
  return QStandardPaths::findExecutable(QStringLiteral("gio"));
}

TGioMountResult RunGioMount(const TGioMountRequest &request) {
  TGioMountResult result;
  const QString program = FindGioProgram();
  if (program.isEmpty() || request.Uri.isEmpty())
    return result;

  int stdinPair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stdinPair) != 0)
    return result;
  TFd inParent(stdinPair[0]), inChild(stdinPair[1]);
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0)
    return result;
  TFd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0)
    return result;
  TFd errRead(errPipe[0]), errWrite(errPipe[1]);

  std::vector<QByteArray> args = {NativePath(program), QByteArray("mount")};
  if (request.Unmount)
    args.push_back("-u");
  args.push_back(request.Uri.toUtf8());
  std::vector<char *> argv;
  for (QByteArray &arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<QByteArray> env = GioEnvironment();
  std::vector<char *> envp;
  for (QByteArray &entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inChild.Get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return result;
  result.Started = true;
  inChild.Close();
  outWrite.Close();
  errWrite.Close();

  const auto deadline = TClock::now() + std::chrono::milliseconds(qMax(0, request.TimeoutMs));
  QByteArray output, errors;
  bool outOpen = true, errOpen = true, exited = false;
  int status = 0;
  while (true) {
    if (!exited && ::waitpid(pid, &status, WNOHANG) == pid)
      exited = true;
    if (exited && !outOpen && !errOpen)
      break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
    if (!exited && left.count() <= 0) {
      result.TimedOut = true;
      status = StopChild(pid);
      exited = true;
      break;
    }
    pollfd fds[2] = {{outOpen ? outRead.Get() : -1, POLLIN, 0},
                     {errOpen ? errRead.Get() : -1, POLLIN, 0}};
    // Short waits once gio has ended: something it started may hold the
    // pipes open, and the end of gio is what counts.
    // With both pipes at their end only the exit is awaited, in short steps.
    const int wait = exited                   ? 50
                     : (!outOpen && !errOpen) ? 5
                                              : int(std::clamp<qint64>(left.count(), 1, 100));
    const int ready = ::poll(fds, 2, wait);
    if (ready < 0 && errno != EINTR)
      break;
    if (ready == 0 && exited)
      break;
    if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
      outOpen = ReadAvailable(outRead.Get(), output);
    if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
      errOpen = ReadAvailable(errRead.Get(), errors);

    const QString question = PendingQuestion(output);
    if (question.isEmpty())
      continue;
    output.clear();
    if (inParent.Get() < 0) {
      // Asked again after the answers: the credentials were refused.
      result.CredentialsRefused = true;
      if (question == QLatin1String("Password"))
        ++result.PasswordQuestions;
      continue;
    }
    // The password is the last question of one round. Standard input is
    // closed after it, so that a repeated question (the credentials were
    // refused) or any other question ends gio at once instead of waiting.
    if (question == QLatin1String("User")) {
      if (request.User.isEmpty() || !SendLine(inParent.Get(), request.User)) {
        result.CredentialsRefused = true;
        inParent.Close();
      }
    } else if (question == QLatin1String("Domain")) {
      if (!SendLine(inParent.Get(), request.Domain))
        inParent.Close();
    } else {
      ++result.PasswordQuestions;
      if (!request.HavePassword) {
        result.CredentialsRefused = true;
      } else {
        QString password = request.Password;
        SendLine(inParent.Get(), password);
        password.fill(QLatin1Char('\0'));
      }
      inParent.Close();
    }
  }
  if (!exited) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  result.ExitCode = ExitCodeOf(status);
  result.ErrorText = QString::fromUtf8(errors).trimmed();
  return result;
}

} // namespace kelbrin
