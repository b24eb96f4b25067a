// External programs before and after a backup: placeholders of the command,
// the program check, the start, the wait with its time-out and the judgement
// of the outcome against the task's error level.
//
// A command is split into its arguments first (shell-like quoting, nothing
// expanded); placeholders are then replaced inside each argument, so a value
// (a destination with blanks, an environment value) stays one argument and
// can never add a command. No shell is involved.
//
// "%password%": the password is asked once and reaches the program on its
// standard input (one line) and in its environment as KELBRIN_PASSWORD; in
// the arguments the placeholder becomes empty, so the password never shows
// in the process list, the log, the mail or an error text.

#include "run/BackupRun.h"

#include "foundation/AnsiText.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinDevUtils.h"
#include "foundation/WinExecute.h"
#include "task/LogPrefixes.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace kelbrin {

namespace {

const QString PasswordPlaceholder = QStringLiteral("%password%");
const char PasswordVariable[] = "KELBRIN_PASSWORD";

QString WithoutTrailingDelimiter(QString path) {
  while (path.size() > 1 && path.endsWith(u'/'))
    path.chop(1);
  return path;
}

// The argument vector that runs file: an executable runs itself, a script
// without the execute bit runs through the interpreter of its "#!" line (a
// ".sh" file without one through /bin/sh). Empty when file cannot be run.
QStringList ProgramArgs(const QString &file) {
  const QFileInfo info(file);
  if (info.isExecutable())
    return {info.absoluteFilePath()};
  QFile script(file);
  if (script.open(QIODevice::ReadOnly)) {
    const QByteArray first = script.readLine(512).trimmed();
    if (first.startsWith("#!")) {
      const QStringList interpreter = SplitCommandLine(QString::fromLocal8Bit(first.mid(2)));
      if (!interpreter.isEmpty())
        return interpreter + QStringList{info.absoluteFilePath()};
    }
  }
  if (info.suffix().compare(QLatin1String("sh"), Qt::CaseInsensitive) == 0)
    return {QStringLiteral("/bin/sh"), info.absoluteFilePath()};
  return {};
}

} // namespace

QString TBackupRun::GetSourceVolumeName() {
  if (Model.Dirs.empty())
    return QString();
  QString label;
  return GetDriveVolumeLabel(Model.Dirs.front().SPath, label) ? label : QString();
}

// The placeholders of the table are replaced in one pass, and the date and
// environment placeholders only in the text around them, so a value that
// holds "%...%" is never expanded again.
QString TBackupRun::ExpandCommandPlaceholders(const QString &Command, const QString &StatusText) {
  const TProgramContext &pc = ProgramContext();
  const QString values[] = {TaskPath,
                            GetResolvedPath(BaseDest, false),
                            IsZipDestMode(Model.Settings.DestMode) ? ZipName : QString(),
                            GetSystemDir(),
                            WithoutTrailingDelimiter(pc.TaskFolder),
                            WithoutTrailingDelimiter(pc.ProgramPath),
                            GetLogonUserName(),
                            _("<password prompt>"),
                            Log.LastLogFile,
                            StatusText};
  static_assert(std::size(values) == ProgPlaceholders.size());
  QString result;
  QString literal;
  auto flush = [&] {
    result += ExpandEnvPlaceholders(ExpandDatePlaceholders(literal, 0));
    literal.clear();
  };
  for (qsizetype i = 0; i < Command.size();) {
    bool replaced = false;
    if (Command.at(i) == u'%') {
      for (size_t k = 0; k < ProgPlaceholders.size(); ++k) {
        const QString &name = ProgPlaceholders[k];
        if (QStringView(Command).mid(i, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
          flush();
          result += values[k];
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced)
      literal += Command.at(i++);
  }
  flush();
  return result;
}

QString TBackupRun::GetProgramDisplayText(const TExternalProg &Prog, int Status) {
  if (Model.Settings.CmdEnc == 1)
    return _("Hidden command line");
  if (Status == -2)
    return Prog.Command;
  return ExpandCommandPlaceholders(Prog.Command, Status >= 0 ? QString::number(Status) : QString());
}

void TBackupRun::ShowExternalProgStatus(const QString &Caption, const QString &Text) {
  Progress.SetDestination(BaseDest);
  Progress.UpdatePrompt(ssNoSrc, Caption, Text, 0);
  Progress.SetLockStatus(2);
}

void TBackupRun::MailProgramOutcome(const TProgramOutcome &Result, const QString &Text) {
  QString line;
  switch (Result.Outcome) {
  case 1:
    line = SafeFormat(_("External program was successful: %s"), {Text});
    break;
  case 2:
    line = SafeFormat(_("Error executing:%s%s"), {QStringLiteral(" "), Text});
    break;
  case 3:
    line = SafeFormat(_("Error executing:%s%s"), {QStringLiteral(" "), Text}) +
           QStringLiteral(" (") + SafeFormat(_("Returned errorlevel = %u"), {Result.ExitValue}) +
           u')';
    break;
  case 4:
    line = SafeFormat(_("External program not found:%s%s"), {QStringLiteral(" "), Text});
    break;
  default:
    return;
  }
  Mail.Add(ProgramPrefix + line);
}

TBackupRun::TProgramOutcome TBackupRun::RunExternalProg(const TExternalProg &Prog,
                                                        TInteraction IaMode, int Status) {
  TProgramOutcome outcome;
  if (Prog.Command.trimmed().isEmpty() || !(Prog.Wait & epEnabled))
    return outcome;
  const bool before = Status < 0;
  const QString caption =
      before ? _("External program before backup") : _("External program after backup");
  const QString statusText = before ? QString() : QString::number(Status);
  const bool prompting = (IaMode == iaPrompt || IaMode == iaErrorPrompt) && Interaction().CanAsk();
  const QString display = GetProgramDisplayText(Prog, Status);
  auto report = [&](const QString &logLine, const QString &boxText) {
    Log.WriteToLog(1, ProgramPrefix + logLine);
    if (prompting && !boxText.isEmpty())
      Interaction().MessageDialog(boxText, mtError);
  };

  QByteArray password;
  const bool needsPassword = Prog.Command.contains(PasswordPlaceholder, Qt::CaseInsensitive);
  if (needsPassword) {
    if (!prompting) {
      Log.WriteToLog(
          1, ProgramPrefix + SafeFormat(_("Error executing:%s%s"), {QStringLiteral(" "), display}) +
                 QStringLiteral(" -> ") +
                 _("The program needs a password that an unattended backup cannot ask for"));
      outcome.Outcome = 2;
      return outcome;
    }
    const QString prompt =
        _("Executing the external program:") + u'\n' + display + u'\n' + _("requires a password!");
    if (Interaction().AskPassword(caption, prompt, false, password) != mrOk) {
      outcome.Outcome = 2;
      return outcome;
    }
  }
  const bool usesLog = Prog.Command.contains(QLatin1String("%logfile%"), Qt::CaseInsensitive);

  QStringList args;
  for (QString arg : SplitCommandLine(Prog.Command)) {
    arg.replace(PasswordPlaceholder, QString(), Qt::CaseInsensitive);
    args << ExpandCommandPlaceholders(arg, statusText);
  }
  const QString taskDir = WithoutTrailingDelimiter(ProgramContext().TaskFolder);
  QString file = args.value(0);
  if (file.contains(u'/')) {
    if (!IsAbsolutePath(file))
      file = JoinPath(taskDir, file);
  } else if (!file.isEmpty()) {
    const QString inTaskDir = JoinPath(taskDir, file);
    file = !taskDir.isEmpty() && QFileInfo(inTaskDir).isFile()
               ? inTaskDir
               : QStandardPaths::findExecutable(file);
  }
  if (file.isEmpty() || !QFileInfo(file).isFile()) {
    report(SafeFormat(_("External program not found:%s%s"), {QStringLiteral(" "), display}),
           SafeFormat(_("External program not found:%s%s"), {QStringLiteral("\n"), display}));
    outcome.Outcome = 4;
    return outcome;
  }

  Log.WriteToLog(3, ProgramPrefix + SafeFormat(_("Starting external program: %s"), {display}));
  TProgramRun run;
  run.Args = ProgramArgs(file);
  if (!run.Args.isEmpty()) {
    run.Args += args.mid(1);
    if ((Prog.Wait & epAdmin) && !IsProcessElevated())
      run.Args.prepend(QStringLiteral("pkexec"));
  }
  run.WorkDir = QFileInfo(taskDir).isDir() ? taskDir : QString();
  if (needsPassword) {
    const QString text = Utf8OrAnsi(password);
    run.Input = text.toUtf8() + '\n';
    run.Environment << QLatin1String(PasswordVariable) + u'=' + text;
  }
  // Console output is read (so the program never blocks on it) and dropped;
  // with "show console output" it goes where this program's output goes.
  run.Flags =
      (Prog.Wait & epConsole) ? quint8(rcCapture | rcOwnConsole) : quint8(rcCapture | rcStdErr);
  run.Timeout = (Prog.Wait & 0xFFF) * 1000;
  // While a program runs the window's cancel asks to end the wait; a cancel
  // of the run ends it too. Pause requests are not served meanwhile.
  run.Cancelled = [this] {
    const TProgressRequest request = Progress.TakeRequest();
    if (request == prCancel || request == prCancelAll) {
      Progress.Request(request);
      Supervisor.HandleRequests();
    }
    return request == prEndProgramWait || request == prCancel || request == prCancelAll;
  };
  if (usesLog)
    Log.ReleaseLogFile(1);
  const TProgramResult result = run.Args.isEmpty() ? TProgramResult{193, 0, {}} : RunProgram(run);
  if (usesLog)
    Log.ReopenLogFile(1);

  const QString executing = SafeFormat(_("Error executing:%s%s"), {QStringLiteral(" "), display});
  const QString executingBox =
      SafeFormat(_("Error executing:%s%s"), {QStringLiteral("\n"), display});
  if (result.Signal != 0) {
    // A program that crashed or was killed never counts as successful.
    const QString why = SafeFormat(_("Terminated by signal %d"), {result.Signal});
    outcome.Outcome = 2;
    outcome.ExitValue = 128 + result.Signal;
    report(executing + QStringLiteral(" -> ") + why, executingBox + u'\n' + why);
  } else if (result.Code == 0 || (result.Code & ExitCodeFlag)) {
    outcome.Outcome = 1;
    outcome.ExitValue = static_cast<int>(result.Code & 0xFFFF);
    if (outcome.ExitValue == 0) {
      Log.WriteToLog(1, ProgramPrefix +
                            SafeFormat(_("External program was successful: %s"), {display}));
    } else if ((before && outcome.ExitValue < Prog.ErrorLevel) ||
               (!before && (Prog.ErrorLevel & 8))) {
      Log.WriteToLog(1, ProgramPrefix +
                            SafeFormat(_("External program (%s) returned accepted errorlevel: %u"),
                                       {display, outcome.ExitValue}));
    } else {
      outcome.Outcome = 3;
      const QString level = SafeFormat(_("Returned errorlevel = %u"), {outcome.ExitValue});
      report(executing + QStringLiteral(" -> ") + level, executingBox + u'\n' + level);
    }
  } else {
    outcome.Outcome = 2;
    outcome.ExitValue = static_cast<int>(result.Code);
    if (result.Code == WaitTimeout) {
      const QString text = SafeFormat(_("Time out executing external program: %s"), {display});
      Log.WriteToLog(1, ProgramPrefix + text);
      if ((Prog.Wait & epIgnoreTimeout) ||
          (prompting && BuStatus == bsOK &&
           Interaction().ConfirmDialog(text + u'\n' + _("Continue backup?"))))
        outcome.Outcome = 1;
    } else {
      const QString why = GetSystemErrorText(static_cast<int>(result.Code));
      report(executing + QStringLiteral(" -> ") + why, executingBox + u'\n' + why);
    }
  }
  return outcome;
}

} // namespace kelbrin
