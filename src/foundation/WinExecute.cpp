#include "foundation/WinExecute.h"
#include "foundation/AnsiText.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace kelbrin {

namespace {

std::atomic<bool> GCancelWait{false};
std::mutex GHookLock;
TShowTextHandler GShowText;
TShowTextHandler GErrorBox;

// The few errno values a start can fail with, as the Windows numbers the
// callers test (file not found, path not found, access denied, ...).
quint32 StartErrorCode(int err) {
  switch (err) {
  case ENOENT:
    return 2;
  case ENOTDIR:
    return 3;
  case EACCES:
  case EPERM:
    return 5;
  case ENOEXEC:
    return 193; // not a valid program
  case E2BIG:
    return 1639; // invalid command line
  case ENOMEM:
  case EAGAIN:
    return 8;
  case ENAMETOOLONG:
    return 206;
  default:
    return 31; // a device attached to the system is not functioning
  }
}

void ShowError(const QString &text) {
  std::lock_guard lock(GHookLock);
  if (GErrorBox)
    GErrorBox(QStringLiteral("Error executing process"), text);
}

int OpenPidFd(int pid) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  return fd >= 0 ? int(fd) : -1;
#else
  (void)pid;
  return -1;
#endif
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return 128;
}

// Owns a pipe's descriptors; closes what is still open.
struct TPipe {
  int Read = -1, Write = -1;
  ~TPipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (Read >= 0)
      ::close(Read);
    Read = -1;
  }
  bool CloseWrite() {
    const bool ok = Write < 0 || ::close(Write) == 0;
    Write = -1;
    return ok;
  }
};

// Reads what is available; false at end of file or on an error.
bool DrainOnce(int fd, QByteArray *into) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (into)
        into->append(buf, n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EAGAIN)
      return true;
    return false;
  }
}

// A program left running after a time-out: its output is read and dropped
// (so it never blocks on a full pipe) and its end is collected in the background.
void ReapInBackground(std::unique_ptr<TProcessHandle> process, int pipeFd) {
  std::thread([p = std::move(process), pipeFd]() mutable {
    if (pipeFd >= 0) {
      const int flags = fcntl(pipeFd, F_GETFL);
      fcntl(pipeFd, F_SETFL, flags & ~O_NONBLOCK);
      while (DrainOnce(pipeFd, nullptr)) {
      }
      ::close(pipeFd);
    }
    p->WaitFinished(-1);
  }).detach();
}

struct TSpawnResult {
  quint32 Error = 0;
  std::unique_ptr<TProcessHandle> Process;
};

// The environment of a child: this process's, with the "NAME=value" entries
// of extra added (an entry replaces the variable of its name).
std::vector<QByteArray> ChildEnvironment(const QStringList &extra) {
  std::vector<QByteArray> env;
  std::vector<QByteArray> added;
  for (const QString &entry : extra)
    added.push_back(QFile::encodeName(entry));
  auto nameOf = [](const QByteArray &entry) {
    const qsizetype eq = entry.indexOf('=');
    return eq < 0 ? entry : entry.left(eq);
  };
  for (char **e = environ; e && *e; ++e) {
    const QByteArray entry(*e);
    const QByteArray name = nameOf(entry);
    if (std::none_of(added.begin(), added.end(),
                     [&](const QByteArray &a) { return nameOf(a) == name; }))
      env.push_back(entry);
  }
  env.insert(env.end(), added.begin(), added.end());
  return env;
}

// Starts argv[0] (searched on PATH when it holds no '/') with the given
// standard input, output and error descriptors (-1: /dev/null for input,
// inherited for the others) and the variables of extraEnv added.
TSpawnResult Spawn(const QStringList &argv, const QString &workDir, int outFd, int errFd,
                   int inFd = -1, const QStringList &extraEnv = QStringList()) {
  TSpawnResult r;
  if (argv.isEmpty() || argv.first().isEmpty()) {
    r.Error = 2;
    return r;
  }
  std::vector<QByteArray> args;
  for (const QString &a : argv)
    args.push_back(QFile::encodeName(a));
  std::vector<char *> cargs;
  for (QByteArray &a : args)
    cargs.push_back(a.data());
  cargs.push_back(nullptr);

  if (!workDir.isEmpty() && !QFileInfo(workDir).isDir()) {
    r.Error = 267; // the directory name is invalid
    return r;
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int devNull = -1;
  if (outFd >= 0)
    posix_spawn_file_actions_adddup2(&fa, outFd, STDOUT_FILENO);
  if (errFd >= 0)
    posix_spawn_file_actions_adddup2(&fa, errFd, STDERR_FILENO);
  if (inFd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, inFd, STDIN_FILENO);
  } else {
    devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull >= 0)
      posix_spawn_file_actions_adddup2(&fa, devNull, STDIN_FILENO);
  }
  const QByteArray dir = QFile::encodeName(workDir);
  if (!workDir.isEmpty())
    posix_spawn_file_actions_addchdir_np(&fa, dir.constData());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling whatever this program ignores.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<QByteArray> envEntries;
  std::vector<char *> envp;
  if (!extraEnv.isEmpty()) {
    envEntries = ChildEnvironment(extraEnv);
    for (QByteArray &e : envEntries)
      envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  pid_t pid = 0;
  const int rc =
      posix_spawnp(&pid, cargs[0], &fa, &attr, cargs.data(), envp.empty() ? environ : envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (devNull >= 0)
    ::close(devNull);
  if (rc != 0) {
    r.Error = StartErrorCode(rc);
    return r;
  }
  r.Process = std::make_unique<TProcessHandle>(pid);
  return r;
}

int AbsTimeout(int timeout) {
  return timeout < 0 ? -timeout : timeout;
}

// Result of an ended program in the encoding the callers rely on.
quint32 EndedResult(const TProcessHandle &p) {
  const int code = p.ExitCode();
  return code == 0 ? 0 : (ExitCodeFlag | quint32(code & 0xFFFF));
}

} // namespace

TProcessHandle::TProcessHandle(int pid) : FPid(pid), FPidFd(OpenPidFd(pid)) {}

TProcessHandle::~TProcessHandle() {
  if (!FFinished) {
    // Never stop the program; collect its end so that no zombie stays behind.
    const int pid = FPid;
    const int pidFd = FPidFd;
    std::thread([pid, pidFd] {
      int st = 0;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      if (pidFd >= 0)
        ::close(pidFd);
    }).detach();
    return;
  }
  if (FPidFd >= 0)
    ::close(FPidFd);
}

bool TProcessHandle::WaitFinished(int timeoutMs) {
  if (FFinished)
    return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int st = 0;
    const pid_t r = ::waitpid(FPid, &st, WNOHANG);
    if (r == FPid) {
      FFinished = true;
      FStatus = st;
      return true;
    }
    if (r < 0 && errno != EINTR) {
      // Not our child any more (collected elsewhere): treat as ended.
      FFinished = true;
      FStatus = 0xFF00;
      return true;
    }
    int waitMs = 50;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0)
        return false;
      waitMs = int(std::min<long long>(left, 50));
    }
    if (FPidFd >= 0) {
      pollfd pfd{FPidFd, POLLIN, 0};
      ::poll(&pfd, 1, timeoutMs < 0 ? -1 : waitMs);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 10)));
    }
  }
}

int TProcessHandle::ExitCode() const {
  return FFinished ? ExitCodeOf(FStatus) : int(StillActive);
}

int TProcessHandle::TermSignal() const {
  return FFinished && WIFSIGNALED(FStatus) ? WTERMSIG(FStatus) : 0;
}

void SetShowTextHandler(TShowTextHandler handler) {
  std::lock_guard lock(GHookLock);
  GShowText = std::move(handler);
}

void SetProcessErrorHandler(TShowTextHandler handler) {
  std::lock_guard lock(GHookLock);
  GErrorBox = std::move(handler);
}

QStringList SplitCommandLine(const QString &cmdLine) {
  // POSIX shell word splitting without any expansion: blanks separate words,
  // '...' is literal, "..." keeps blanks and takes \ before " \ $ `, and a
  // backslash outside quotes takes the next character literally.
  QStringList words;
  QString word;
  bool inWord = false;
  enum { Plain, Single, Double } state = Plain;
  const qsizetype n = cmdLine.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = cmdLine.at(i);
    switch (state) {
    case Single:
      if (c == QLatin1Char('\''))
        state = Plain;
      else
        word += c;
      break;
    case Double:
      if (c == QLatin1Char('"')) {
        state = Plain;
      } else if (c == QLatin1Char('\\') && i + 1 < n &&
                 QStringLiteral("\"\\$`").contains(cmdLine.at(i + 1))) {
        word += cmdLine.at(++i);
      } else {
        word += c;
      }
      break;
    case Plain:
      if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
        if (inWord)
          words.append(word);
        word.clear();
        inWord = false;
        continue;
      }
      inWord = true;
      if (c == QLatin1Char('\''))
        state = Single;
      else if (c == QLatin1Char('"'))
        state = Double;
      else if (c == QLatin1Char('\\') && i + 1 < n)
        word += cmdLine.at(++i);
      else
        word += c;
      break;
    }
  }
  if (inWord)
    words.append(word);
  return words;
}

void CancelProgramWait() {
  GCancelWait = true;
}

QString DecodeConsoleOutput(const QByteArray &bytes, int codePage) {
  if (bytes.isEmpty())
    return QString();
  if (codePage == 1252)
    return DecodeAnsi(bytes);
  if (codePage == 28591)
    return QString::fromLatin1(bytes);
  return Utf8OrAnsi(bytes);
}

TProgramResult RunProgram(const TProgramRun &run) {
  TProgramResult res;
  const bool capture = run.Flags & rcCapture;
  const bool ownConsole = capture && (run.Flags & rcOwnConsole);
  const bool redirect = capture && !ownConsole;

  TPipe pipe;
  if (redirect) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      if (run.Flags & rcErrorBox)
        ShowError(QStringLiteral("Stdout pipe creation failed"));
      res.Code = PipeCreationFailed;
      return res;
    }
    pipe.Read = fds[0];
    pipe.Write = fds[1];
  }
  TPipe input;
  if (!run.Input.isEmpty()) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      res.Code = PipeCreationFailed;
      return res;
    }
    input.Read = fds[0];
    input.Write = fds[1];
  }

  TSpawnResult started =
      Spawn(run.Args, run.WorkDir, redirect ? pipe.Write : -1,
            redirect && (run.Flags & rcStdErr) ? pipe.Write : -1, input.Read, run.Environment);
  input.CloseRead();
  if (!pipe.CloseWrite() && started.Process) {
    if (run.Flags & rcErrorBox)
      ShowError(QStringLiteral("Closing handle failed"));
    res.Code = PipeHandleFailed;
    return res;
  }
  if (!started.Process) {
    res.Code = started.Error;
    return res;
  }
  TProcessHandle &proc = *started.Process;
  if (input.Write >= 0) {
    // What fits into the pipe goes in at once, so a program that never reads
    // cannot block this call; the end of the input follows.
    fcntl(input.Write, F_SETFL, fcntl(input.Write, F_GETFL) | O_NONBLOCK);
    qsizetype done = 0;
    while (done < run.Input.size()) {
      const ssize_t n =
          ::write(input.Write, run.Input.constData() + done, size_t(run.Input.size() - done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      done += n;
    }
    input.CloseWrite();
  }

  if (pipe.Read >= 0)
    fcntl(pipe.Read, F_SETFL, fcntl(pipe.Read, F_GETFL) | O_NONBLOCK);

  // Wait for the end, reading the output as it comes.
  const int limit = AbsTimeout(run.Timeout);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  bool ended = false;
  bool pipeOpen = pipe.Read >= 0;
  for (;;) {
    if (proc.WaitFinished(0)) {
      ended = true;
      break;
    }
    if (run.Cancelled && run.Cancelled())
      break;
    int waitMs = 100;
    if (limit != 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0)
        break;
      waitMs = int(std::min<long long>(left, 100));
    }
    pollfd pfd[2];
    int n = 0;
    if (pipeOpen)
      pfd[n++] = pollfd{pipe.Read, POLLIN, 0};
    if (proc.EventFd() >= 0)
      pfd[n++] = pollfd{proc.EventFd(), POLLIN, 0};
    if (n > 0)
      ::poll(pfd, nfds_t(n), waitMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 10)));
    if (pipeOpen)
      pipeOpen = DrainOnce(pipe.Read, &res.Output);
  }
  if (!ended)
    res.Code = WaitTimeout;

  if (ended || run.ExitCodeOnTimeout) {
    const int code = proc.ExitCode();
    // Exit codes of 0x10000 and more are exception codes on Windows; signals
    // here stay below that, so a killed program always reads as failed.
    if (code >= 1 && code <= 0xFFFF)
      res.Code = ExitCodeFlag | quint32(code);
    if (ended)
      res.Signal = proc.TermSignal();
  }

  if (ownConsole && !ended) {
    ::kill(proc.Pid(), SIGTERM);
    proc.WaitFinished(2000);
  }

  if (pipeOpen && (res.Code == 0 || (res.Code & ExitCodeFlag)))
    DrainOnce(pipe.Read, &res.Output); // the rest, without waiting for grandchildren

  if (!ended) {
    const int fd = pipe.Read;
    pipe.Read = -1;
    ReapInBackground(std::move(started.Process), fd);
  }
  return res;
}

quint32 RunConsoleProgram(const QString &appName, const QString &cmdLine, const QString &workDir,
                          quint8 flags, int timeout, bool exitCodeOnTimeout, QStringList *output,
                          int codePage) {
  GCancelWait = false;
  TProgramRun run;
  run.Args = SplitCommandLine(cmdLine);
  if (!appName.isEmpty()) {
    // As with the Windows call, the command line then starts with the program's
    // own name, which is not passed again as an argument.
    if (!run.Args.isEmpty())
      run.Args.removeFirst();
    run.Args.prepend(appName);
  }
  run.WorkDir = workDir;
  run.Flags = flags;
  run.Timeout = timeout;
  run.ExitCodeOnTimeout = exitCodeOnTimeout;
  if (timeout == 0)
    run.Cancelled = [] { return GCancelWait.load(); };
  const TProgramResult res = RunProgram(run);
  const quint32 result = res.Code;

  if ((result == 0 || (result & ExitCodeFlag)) && (flags & rcCapture)) {
    const QString text = DecodeConsoleOutput(res.Output, codePage);
    if (output) {
      *output = text.split(QLatin1Char('\n'));
      for (QString &line : *output)
        if (line.endsWith(QLatin1Char('\r')))
          line.chop(1);
      if (!output->isEmpty() && output->last().isEmpty())
        output->removeLast();
    } else if ((flags & rcShowOutput) && !text.isEmpty()) {
      std::lock_guard lock(GHookLock);
      if (GShowText)
        GShowText(QFileInfo(run.Args.value(0)).fileName(), text);
    }
  }
  GCancelWait = false;
  return result;
}

quint32 RunConsoleCommand(const QString &cmdLine, const QString &workDir, quint8 flags, int timeout,
                          bool exitCodeOnTimeout, QStringList *output) {
  return RunConsoleProgram(QString(), cmdLine, workDir, flags, timeout, exitCodeOnTimeout, output,
                           850);
}

PProcessHandle StartProcess(const QString &cmdLine, const QString &workDir) {
  TSpawnResult r = Spawn(SplitCommandLine(cmdLine), workDir, -1, -1);
  if (!r.Process) {
    int err = ENOENT;
    switch (r.Error) {
    case 5:
      err = EACCES;
      break;
    case 193:
      err = ENOEXEC;
      break;
    case 267:
      err = ENOTDIR;
      break;
    default:
      break;
    }
    throw EProcessError(QString::fromLocal8Bit(strerror(err)), int(r.Error));
  }
  return std::move(r.Process);
}

PProcessHandle StartProcessAsUser(const QString &, const QString &, const QString &,
                                  const QString &, const QString &) {
  throw EProcessError(
      QStringLiteral("Starting a program as another user is not available on this system"), 50);
}

quint32 WaitForProcess(TProcessHandle &process, int timeout, bool exitCodeOnTimeout) {
  const bool ended = process.WaitFinished(timeout == 0 ? -1 : AbsTimeout(timeout));
  if (!ended && !exitCodeOnTimeout)
    return WaitTimeout;
  return ended ? EndedResult(process) : (ExitCodeFlag | StillActive);
}

namespace {

// The argument vector that "opens" a file: executables run themselves, scripts
// without the execute bit through the interpreter of their first line, other
// files through the desktop's handler.
QStringList OpenCommand(const QString &fileName, const QString &params) {
  const QStringList args = SplitCommandLine(params);
  QFileInfo fi(fileName);
  if (fi.isFile() && fi.isExecutable())
    return QStringList{fi.absoluteFilePath()} + args;
  if (fi.isFile()) {
    QFile f(fileName);
    if (f.open(QIODevice::ReadOnly)) {
      const QByteArray first = f.readLine(512).trimmed();
      if (first.startsWith("#!")) {
        QStringList interp = SplitCommandLine(QString::fromLocal8Bit(first.mid(2)));
        if (!interp.isEmpty())
          return interp + QStringList{fi.absoluteFilePath()} + args;
      }
    }
    return QStringList{QStringLiteral("xdg-open"), fi.absoluteFilePath()};
  }
  // Not a file here: a program name found on PATH.
  return QStringList{fileName} + args;
}

} // namespace

quint32 ShellStartProcess(const QString &fileName, const QString &params, const QString &workDir,
                          bool runAs, int timeout, bool exitCodeOnTimeout) {
  QStringList argv = OpenCommand(fileName, params);
  if (runAs && ::geteuid() != 0)
    argv.prepend(QStringLiteral("pkexec"));
  TSpawnResult r = Spawn(argv, workDir, -1, -1);
  if (!r.Process)
    return r.Error;
  const quint32 res = WaitForProcess(*r.Process, timeout, exitCodeOnTimeout);
  return res;
}

bool StartElevatedIn(const QString &fileName, const QString &params, const QString &workDir) {
  if (::geteuid() == 0)
    return false;
  QStringList argv = QStringList{QStringLiteral("pkexec"), fileName} + SplitCommandLine(params);
  TSpawnResult r = Spawn(argv, workDir, -1, -1);
  return r.Process != nullptr;
}

bool StartElevated(const QString &fileName, const QString &params) {
  return StartElevatedIn(fileName, params, QString());
}

} // namespace kelbrin
