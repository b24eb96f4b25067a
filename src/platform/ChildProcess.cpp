/*
 * Starts a child with posix_spawnp, gathers its captured output through non-blocking pipes and
 * reaps it. Start gives the object its pid and descriptors only once the spawn has succeeded. Poll
 * and Wait alternate between TryReap and reading what is ready, and an end that the object notices
 * goes through Finish, which keeps the raw wait status, drains the pipes and closes the
 * descriptors. ExitCode and TermSignal decode that status once FEnded is set. A child that
 * outlives its object is passed, with its descriptors, to a background thread.
 */
#include "platform/ChildProcess.h"

#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/ThreadSet.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace kelbrin {

namespace {

// Setting fd to -1 makes a second close harmless; the old number may by then belong to another
// open file.
void CloseFd(int &fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

// The callers put a result of -1 into their poll sets unchecked, since poll skips negative
// descriptors. The child's end is then noticed when the poll step runs out.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
    return int(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

// Only the read end is non-blocking, as ReadAvailable relies on EAGAIN to stop; the child keeps an
// ordinary blocking write end.
bool MakePipe(TFileHandle &readEnd, TFileHandle &writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return false;
  readEnd = TFileHandle(fds[0]);
  writeEnd = TFileHandle(fds[1]);
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  return true;
}

// This program's environment with the changes of the spec.
std::vector<QByteArray> ChildEnvironment(const QByteArrayList &changes) {
  std::vector<QByteArray> env;
  auto nameOf = [](const QByteArray &entry) {
    const qsizetype eq = entry.indexOf('=');
    return eq < 0 ? entry : entry.left(eq);
  };
  for (char **item = environ; item && *item; ++item)
    env.emplace_back(*item);
  // Changes apply in order, so the last one for a name wins. With "LANG=C" and "TZ", the inherited
  // LANG is replaced and TZ is dropped without a new entry.
  for (const QByteArray &change : changes) {
    const QByteArray name = nameOf(change);
    std::erase_if(env, [&](const QByteArray &entry) { return nameOf(entry) == name; });
    if (change.contains('='))
      env.push_back(change);
  }
  return env;
}

// The pointers lead into the items' own buffers, so items must stay alive and unchanged until the
// spawn is done. The closing null ends the list for exec.
std::vector<char *> PointersOf(std::vector<QByteArray> &items) {
  std::vector<char *> pointers;
  pointers.reserve(items.size() + 1);
  for (QByteArray &item : items)
    pointers.push_back(item.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads everything that is ready; False at the end of the stream or on an error.
bool ReadAvailable(int fd, QByteArray *into) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (into)
        into->append(buffer, n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    // EAGAIN means that the pipe is empty but a writer remains; 0 bytes means that the last write
    // end is closed.
    return n < 0 && errno == EAGAIN;
  }
}

// Reaps a child left running by its owner. Its output is read and dropped
// so that it never blocks on a full pipe. At the program's end the reaper
// lets go (the system's init reaps the child once this process is gone).
void ReapInBackground(pid_t pid, int pidFd, int outputFd, int errorsFd) {
  TThreadSet::Process().Start(
      [pid, pidFd, outputFd, errorsFd](const std::atomic<bool> &stop) mutable {
        int status = 0;
        while (!stop.load()) {
          const pid_t got = ::waitpid(pid, &status, WNOHANG);
          // An error other than EINTR, such as ECHILD for a child already reaped, also ends the
          // loop, as there is nothing left to wait for.
          if (got == pid || (got < 0 && errno != EINTR))
            break;
          pollfd fds[3] = {{outputFd, POLLIN, 0}, {errorsFd, POLLIN, 0}, {pidFd, POLLIN, 0}};
          // The end (or the program's) is noticed by looking again after a while.
          ::poll(fds, 3, 200);
          if (outputFd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) &&
              !ReadAvailable(outputFd, nullptr))
            CloseFd(outputFd);
          if (errorsFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) &&
              !ReadAvailable(errorsFd, nullptr))
            CloseFd(errorsFd);
        }
        CloseFd(outputFd);
        CloseFd(errorsFd);
        CloseFd(pidFd);
      });
}

} // namespace

TChildProcess::~TChildProcess() {
  CloseFd(FInput);
  if (Started() && !FEnded) {
    ReapInBackground(FPid, FPidFd, FOutputFd, FErrorsFd);
    // The thread owns these descriptors now, so CloseAll must not close them here.
    FPidFd = FOutputFd = FErrorsFd = -1;
  }
  CloseAll();
}

// One object starts one child: FPid is not reset at the child's end, so a later Start gives EBUSY
// with FailedStep at csNone.
int TChildProcess::Start(const TChildSpec &spec) {
  FFailedStep = TChildStartStep::csNone;
  if (Started())
    return EBUSY;
  if (spec.Arguments.isEmpty() || spec.Arguments.first().isEmpty()) {
    FFailedStep = TChildStartStep::csSpawn;
    return ENOENT;
  }
  const QByteArray workDir = NativePath(spec.WorkDir);
  // Checked beforehand because a failed chdir in the child would come back as an error of the
  // spawn, where ENOENT could not be told from a missing program.
  if (!spec.WorkDir.isEmpty()) {
    struct stat st {};
    const int err = ::stat(workDir.constData(), &st) != 0 ? errno
                    : S_ISDIR(st.st_mode)                 ? 0
                                                          : ENOTDIR;
    if (err != 0) {
      FFailedStep = TChildStartStep::csWorkDir;
      return err;
    }
  }

  TFileHandle inParent, inChild, outRead, outWrite, errRead, errWrite;
  bool pipesMade = true;
  if (spec.Input == TChildInput::ciWriter) {
    // A socket, so that writing to a child that has ended fails with EPIPE
    // under MSG_NOSIGNAL instead of raising SIGPIPE.
    int pair[2];
    pipesMade = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0;
    if (pipesMade) {
      inParent = TFileHandle(pair[0]);
      inChild = TFileHandle(pair[1]);
    }
  } else {
    inChild = TFileHandle(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    pipesMade = inChild.Get() >= 0;
  }
  if (pipesMade && spec.Output == TChildOutput::coCapture)
    pipesMade = MakePipe(outRead, outWrite);
  if (pipesMade && spec.Errors == TChildOutput::coCapture)
    pipesMade = MakePipe(errRead, errWrite);
  if (!pipesMade) {
    FFailedStep = TChildStartStep::csPipes;
    return errno;
  }

  std::vector<QByteArray> args;
  for (const QString &arg : spec.Arguments)
    args.push_back(NativePath(arg));
  std::vector<char *> argv = PointersOf(args);
  std::vector<QByteArray> env = ChildEnvironment(spec.EnvironmentChanges);
  std::vector<char *> envp = PointersOf(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lack close-on-exec, so they survive the exec while the originals do
  // not.
  posix_spawn_file_actions_adddup2(&actions, inChild.Get(), STDIN_FILENO);
  if (outWrite.Get() >= 0)
    posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDOUT_FILENO);
  // Must follow the setup of standard output: coMerge copies whatever descriptor 1 is by then, the
  // pipe or the inherited stream.
  if (errWrite.Get() >= 0)
    posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), STDERR_FILENO);
  else if (spec.Errors == TChildOutput::coMerge)
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // Only the three standard streams pass to the child, also where a descriptor
  // of this program lacks close-on-exec: a child that inherited an inhibitor
  // lock or a pipe end would keep it alive.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (!spec.WorkDir.isEmpty())
    posix_spawn_file_actions_addchdir_np(&actions, workDir.constData());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Ignored signals and the signal mask would otherwise survive the exec.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error instead of setting errno.
  if (rc != 0) {
    FFailedStep = TChildStartStep::csSpawn;
    return rc;
  }
  FPid = pid;
  FPidFd = OpenPidFd(pid);
  // The child's ends are not kept: a write end still open here would stop the reader from ever
  // seeing the end of the stream.
  FInput = inParent.Release();
  FOutputFd = outRead.Release();
  FErrorsFd = errRead.Release();
  FEnded = false;
  FOutput.clear();
  FErrors.clear();
  return 0;
}

// Closing at the end of the stream also takes the pipe out of later polls, which would otherwise
// return at once each time.
void TChildProcess::ReadReady(int &fd, QByteArray &into) {
  if (fd >= 0 && !ReadAvailable(fd, &into))
    CloseFd(fd);
}

// status is in the form waitpid delivers, not an exit code.
void TChildProcess::Finish(int status) {
  FEnded = true;
  FStatus = status;
  // What the child wrote before it ended is in the pipes now; a grandchild
  // that still holds them is not waited for.
  ReadReady(FOutputFd, FOutput);
  ReadReady(FErrorsFd, FErrors);
  CloseAll();
}

void TChildProcess::TryReap() {
  if (!Started() || FEnded)
    return;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(FPid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  // A result of 0 means still running and changes nothing. The substitute status 0xFF00 reads as
  // exit code 255.
  if (got == FPid)
    Finish(status);
  else if (got < 0)
    Finish(0xFF00); // reaped elsewhere (SIGCHLD ignored): its code is lost, a failure
}

void TChildProcess::Poll(TMonoTime deadline) {
  TryReap();
  if (!Started() || FEnded)
    return;
  pollfd fds[3] = {{FOutputFd, POLLIN, 0}, {FErrorsFd, POLLIN, 0}, {FPidFd, POLLIN, 0}};
  const int waitMs = MonoMillisecondsLeft(deadline, KChildStepMs);
  if (::poll(fds, 3, waitMs) > 0) {
    // POLLHUP can come without POLLIN once the writers are gone; the read is what then finds the
    // end and closes the descriptor.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
      ReadReady(FOutputFd, FOutput);
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
      ReadReady(FErrorsFd, FErrors);
  }
  TryReap();
}

bool TChildProcess::Wait(TMonoTime deadline, const std::atomic<bool> *cancel) {
  for (;;) {
    // Reaping comes before the deadline check, so a child that has already ended gives True even
    // when the deadline is past.
    TryReap();
    if (!Started() || FEnded || MonoNow() >= deadline || (cancel && cancel->load()))
      return FEnded;
    Poll(deadline);
  }
}

int TChildProcess::Stop(std::chrono::milliseconds grace) {
  if (!Started())
    return -1;
  // FEnded guards the signals: once the child is reaped, its pid may belong to another process.
  if (!FEnded) {
    ::kill(FPid, SIGTERM);
    if (!Wait(MonoNow() + grace)) {
      ::kill(FPid, SIGKILL);
      int status = 0;
      pid_t got;
      do {
        got = ::waitpid(FPid, &status, 0);
      } while (got < 0 && errno == EINTR);
      Finish(got == FPid ? status : 0xFF00);
    }
  }
  return ExitCode();
}

int TChildProcess::ExitCode() const {
  if (!FEnded)
    return -1;
  if (WIFEXITED(FStatus))
    return WEXITSTATUS(FStatus);
  // SIGKILL (9) gives 137, SIGTERM (15) gives 143.
  if (WIFSIGNALED(FStatus))
    return 128 + WTERMSIG(FStatus);
  return 128;
}

int TChildProcess::TermSignal() const {
  return FEnded && WIFSIGNALED(FStatus) ? WTERMSIG(FStatus) : 0;
}

// send may take only part: of 10 bytes with 6 taken, the next round sends 4 from offset 6. The
// socket blocks while the child does not read, and captured output is not read meanwhile. After
// False, part of the bytes may have been sent.
bool TChildProcess::WriteInput(const QByteArray &bytes) {
  qsizetype done = 0;
  while (FInput >= 0 && done < bytes.size()) {
    const ssize_t n =
        ::send(FInput, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += n;
  }
  return FInput >= 0;
}

void TChildProcess::CloseInput() {
  CloseFd(FInput);
}

void TChildProcess::CloseAll() {
  CloseFd(FInput);
  CloseFd(FOutputFd);
  CloseFd(FErrorsFd);
  CloseFd(FPidFd);
}

} // namespace kelbrin
