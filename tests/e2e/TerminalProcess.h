#pragma once
// A program started as from a person's shell: its standard output and error
// on a pseudo-terminal of a given width (in raw mode, so the bytes read are
// the bytes the program wrote), its input empty. The test reads what the
// terminal shows until it sees what it waits for, and may resize the
// terminal meanwhile.

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace kelbrin::test {

class TTerminalProcess {
public:
  TTerminalProcess(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                   const QString &workDir, int columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int slave = -1;
    if (::openpty(&FMaster, &slave, nullptr, nullptr, &size) != 0)
      return;
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    ::fcntl(FMaster, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    std::vector<QByteArray> strings{QFile::encodeName(program)};
    for (const QString &arg : args)
      strings.push_back(arg.toLocal8Bit());
    const size_t argCount = strings.size();
    for (const QString &entry : env.toStringList())
      strings.push_back(entry.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (size_t i = 0; i < strings.size(); ++i)
      (i < argCount ? argv : envp).push_back(strings[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    const QByteArray dir = QFile::encodeName(workDir);
    posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    if (::posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
      FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave); // the program's end closes the terminal for the reader
  }
  ~TTerminalProcess() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
    if (FMaster >= 0)
      ::close(FMaster);
  }
  TTerminalProcess(const TTerminalProcess &) = delete;
  TTerminalProcess &operator=(const TTerminalProcess &) = delete;

  bool Started() const { return FPid > 0; }

  // Reads what the terminal shows until found(all read so far) holds, the
  // program has closed the terminal, or limitMs passed (a bound for a broken
  // test, not a measurement); whether found held.
  bool ReadUntil(const std::function<bool(const QByteArray &)> &found, int limitMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!found(Output)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0 || FClosed)
        return false;
      pollfd pfd{FMaster, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, int(left));
      if (ready < 0 && errno == EINTR)
        continue;
      char buffer[4096];
      const ssize_t n = ready > 0 ? ::read(FMaster, buffer, sizeof buffer) : -1;
      if (n > 0)
        Output.append(buffer, n);
      else if (ready != 0 && errno != EINTR && errno != EAGAIN)
        FClosed = true; // EIO: every writer has gone
    }
    return true;
  }

  // The terminal's window becomes columns wide.
  void Resize(int columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(FMaster, TIOCSWINSZ, &size);
  }

  // Reads to the end of the output and waits for the program; its exit
  // code, -1 when it did not end within limitMs.
  int Finish(int limitMs = 120000) {
    (void)ReadUntil([](const QByteArray &) { return false; }, limitMs);
    if (!FClosed)
      return -1;
    int status = 0;
    if (::waitpid(FPid, &status, 0) != FPid)
      return -1;
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The status lines drawn so far from offset on: each "\r<text>\x1b[K".
  QStringList StatusLines(qsizetype offset = 0) const {
    static const QRegularExpression frame(QStringLiteral("\\r([^\\r\\n\\x1b]+)\\x1b\\[K"));
    QStringList lines;
    auto it = frame.globalMatch(QString::fromUtf8(Output.mid(offset)));
    while (it.hasNext())
      lines << it.next().captured(1);
    return lines;
  }

  QByteArray Output; // everything the terminal showed

private:
  int FMaster = -1;
  pid_t FPid = -1;
  bool FClosed = false;
};

} // namespace kelbrin::test
