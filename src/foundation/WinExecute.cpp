#include "foundation/WinExecute.h"

#include "foundation/AnsiText.h"
#include "foundation/Interaction.h"
#include "platform/ChildProcess.h"
#include "platform/NativeNames.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kelbrin {

namespace {

std::atomic<bool> GCancelWait{false};

// The errno of a failed start as the Windows number the callers test.
quint32 StartErrorCode(TChildStartStep step, int err) {
  if (step == TChildStartStep::csWorkDir)
    return 267; // the directory name is invalid
  if (step == TChildStartStep::csPipes)
    return PipeCreationFailed;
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

void ShowError(TUserInteraction &asker, const QString &text) {
  asker.ShowErrorMessage(QStringLiteral("Error executing process"), text);
}

struct TSpawnResult {
  quint32 Error = 0;
  int Errno = 0;
  std::unique_ptr<TChildProcess> Child;
};

// Starts argv[0] (searched on PATH when it holds no '/') with the given
// standard output and error; standard input is /dev/null, or a socket the
// caller writes into with input. environment: "NAME=value" entries added to
// this process's environment.
TSpawnResult Spawn(const QStringList &argv, const QString &workDir, TChildOutput output,
                   TChildOutput errors, bool input = false,
                   const QStringList &environment = QStringList()) {
  TSpawnResult r;
  TChildSpec spec;
  spec.Arguments = argv;
  spec.WorkDir = workDir;
  spec.Output = output;
  spec.Errors = errors;
  spec.Input = input ? TChildInput::ciWriter : TChildInput::ciNull;
  for (const QString &entry : environment)
    spec.EnvironmentChanges.append(NativePath(entry));
  auto child = std::make_unique<TChildProcess>();
  r.Errno = child->Start(spec);
  if (r.Errno != 0) {
    r.Error = StartErrorCode(child->FailedStep(), r.Errno);
    return r;
  }
  r.Child = std::move(child);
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

TProcessHandle::TProcessHandle(std::unique_ptr<TChildProcess> child) : FChild(std::move(child)) {}

TProcessHandle::~TProcessHandle() = default;

int TProcessHandle::Pid() const {
  return FChild->Pid();
}

bool TProcessHandle::WaitFinished(int timeoutMs) {
  return FChild->Wait(MonoDeadline(timeoutMs));
}

int TProcessHandle::ExitCode() const {
  return FChild->Ended() ? FChild->ExitCode() : int(StillActive);
}

int TProcessHandle::TermSignal() const {
  return FChild->TermSignal();
}

int TProcessHandle::EventFd() const {
  return FChild->PidFd();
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

  TSpawnResult started =
      Spawn(run.Args, run.WorkDir, redirect ? TChildOutput::coCapture : TChildOutput::coInherit,
            redirect && (run.Flags & rcStdErr) ? TChildOutput::coMerge : TChildOutput::coInherit,
            !run.Input.isEmpty(), run.Environment);
  if (!started.Child) {
    if (started.Error == PipeCreationFailed && (run.Flags & rcErrorBox))
      ShowError(run.Asker ? *run.Asker : Nobody(), QStringLiteral("Stdout pipe creation failed"));
    res.Code = started.Error;
    return res;
  }
  TChildProcess &child = *started.Child;
  if (!run.Input.isEmpty()) {
    // A program that ends without reading its input is no failure of ours.
    (void)child.WriteInput(run.Input);
    child.CloseInput();
  }

  // Timeout 0 waits until the end or a cancel; the output is read meanwhile.
  const int limit = AbsTimeout(run.Timeout);
  const TMonoTime deadline = limit == 0 ? TMonoTime::max() : MonoDeadline(limit);
  while (!child.Ended() && MonoNow() < deadline && !(run.Cancelled && run.Cancelled()))
    child.Poll(deadline);
  const bool ended = child.Ended();
  res.Code = ended ? 0 : WaitTimeout;
  if (ended || run.ExitCodeOnTimeout) {
    const int code = ended ? child.ExitCode() : int(StillActive);
    // Exit codes of 0x10000 and more are exception codes on Windows; signals
    // here stay below that, so a killed program always reads as failed.
    if (code >= 1 && code <= 0xFFFF)
      res.Code = ExitCodeFlag | quint32(code);
    if (ended)
      res.Signal = child.TermSignal();
  }

  if (ownConsole && !ended)
    child.Stop();
  if (capture && (res.Code == 0 || (res.Code & ExitCodeFlag)))
    res.Output = child.Output();
  // A program still running is reaped in the background when child goes.
  return res;
}

quint32 RunConsoleProgram(const QString &appName, const QString &cmdLine, const QString &workDir,
                          quint8 flags, int timeout, bool exitCodeOnTimeout, QStringList *output,
                          int codePage, TUserInteraction &asker) {
  GCancelWait = false;
  TProgramRun run;
  run.Asker = &asker;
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

  if ((flags & rcCapture) && (res.Code == 0 || (res.Code & ExitCodeFlag))) {
    const QString text = DecodeConsoleOutput(res.Output, codePage);
    if (output) {
      *output = text.split(QLatin1Char('\n'));
      for (QString &line : *output)
        if (line.endsWith(QLatin1Char('\r')))
          line.chop(1);
      if (!output->isEmpty() && output->last().isEmpty())
        output->removeLast();
    } else if ((flags & rcShowOutput) && !text.isEmpty()) {
      asker.ShowText(QFileInfo(run.Args.value(0)).fileName(), text);
    }
  }
  GCancelWait = false;
  return res.Code;
}

quint32 RunConsoleCommand(const QString &cmdLine, const QString &workDir, quint8 flags, int timeout,
                          bool exitCodeOnTimeout, QStringList *output, TUserInteraction &asker) {
  return RunConsoleProgram(QString(), cmdLine, workDir, flags, timeout, exitCodeOnTimeout, output,
                           850, asker);
}

PProcessHandle StartProcess(const QString &cmdLine, const QString &workDir) {
  TSpawnResult r =
      Spawn(SplitCommandLine(cmdLine), workDir, TChildOutput::coInherit, TChildOutput::coInherit);
  if (!r.Child)
    throw EProcessError(QString::fromLocal8Bit(strerror(r.Errno)), int(r.Error));
  return std::make_unique<TProcessHandle>(std::move(r.Child));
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
  TSpawnResult r = Spawn(argv, workDir, TChildOutput::coInherit, TChildOutput::coInherit);
  if (!r.Child)
    return r.Error;
  TProcessHandle process(std::move(r.Child));
  return WaitForProcess(process, timeout, exitCodeOnTimeout);
}

bool StartElevatedIn(const QString &fileName, const QString &params, const QString &workDir) {
  if (::geteuid() == 0)
    return false;
  QStringList argv = QStringList{QStringLiteral("pkexec"), fileName} + SplitCommandLine(params);
  return Spawn(argv, workDir, TChildOutput::coInherit, TChildOutput::coInherit).Child != nullptr;
}

bool StartElevated(const QString &fileName, const QString &params) {
  return StartElevatedIn(fileName, params, QString());
}

} // namespace kelbrin
