// External programs before and after a backup (TRunPrograms, RunPrograms.h).

#include "run/RunPrograms.h"
#include "run/RunMail.h"
#include "run/RunOutcome.h"
#include "run/RunResults.h"
#include "run/RunState.h"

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

// Runs a task's external command before or after the backup and turns the way it ended into one
// outcome number. RunBefore and RunAfter decide whether the program is due, then Run takes the
// command through password, argument splitting, file search, Execute and Judge, with one TCall
// carrying the display text and mode between these steps. The outcome comes back as a value, from
// which the callers write the mail line and update FFailed. Judge reads the same ErrorLevel as a
// threshold before the backup and as a set of flag bits after it, so a change to that field
// touches both uses.
const QString PasswordPlaceholder = QStringLiteral("%password%");
const char PasswordVariable[] = "KELBRIN_PASSWORD";

// Strips every trailing slash but keeps a lone one: "/data//" becomes "/data", while "/" stays "/"
// because of the size test.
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
    // The read is capped at 512 bytes, so a binary file without line breaks is not loaded whole.
    const QByteArray first = script.readLine(512).trimmed();
    if (first.startsWith("#!")) {
      // The interpreter line may carry its own arguments: "#!/usr/bin/env python3" gives
      // "/usr/bin/env", "python3" and then the script's path.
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

// Built by Run for a single call and passed on to the later steps. Display is set before
// TakePassword, which already needs it for its log line and its prompt.
struct TRunPrograms::TCall {
  QString Caption;    // "External program before/after backup"
  QString StatusText; // "%status%": empty before the backup
  QString Display;    // the command as the log shows it
  bool Before = false;
  bool Prompting = false; // a person can answer
  // Set by TakePassword from the unexpanded command; Execute hands over Password only when this is
  // true.
  bool NeedsPassword = false;
  QByteArray Password;
};

// Passes -1 as the status, which marks the call as the one before the backup and leaves the status
// text empty. A simulated run logs the skip and returns true, so the backup goes on without
// starting anything.
bool TRunPrograms::RunBefore(TInteraction IaMode) {
  const TExternalProg &prog = F.Task.BuPreCmd;
  if (F.State.Simulate) {
    F.Log.WriteToLog(TLogLevel::Short, ProgramPrefix + _("External program before backup") + u' ' +
                                           _("was skipped") + QStringLiteral(" [") +
                                           _("Simulation") + u']');
    return true;
  }
  const QString text = DisplayText(prog, -1);
  ShowStatus(_("External program before backup"), text);
  const TProgramOutcome result = Run(prog, IaMode, -1);
  F.Progress.SetLockStatus(0);
  MailOutcome(result, text);
  FFailed = result.Outcome != 1;
  // A program that is missing stops the backup as its error level says for
  // the exit code a shell gives for a missing program (127).
  const bool refused =
      result.Outcome == 2 || result.Outcome == 3 || (result.Outcome == 4 && prog.ErrorLevel <= 127);
  return !refused;
}

// Works only for an enabled program. ExitStatus both selects the skip conditions and becomes the
// program's status text, and a skip is logged with that number in brackets.
void TRunPrograms::RunAfter(const TRunOutcome &Out, int ExitStatus, TInteraction IaMode) {
  const TExternalProg &prog = F.Task.BuPostCmd;
  if (!(prog.Wait & epEnabled))
    return;
  // Here ErrorLevel is a bit mask: 4 skips a good run that copied nothing, 1 skips after a missing
  // destination or an abort, 2 skips after the listed task, source and error results. With 5, an
  // aborted run and an empty good run are skipped, but a run that ended with errors still starts
  // the program. Bit 8 is left for Judge.
  const int conditions = prog.ErrorLevel;
  const bool skip =
      Out.Simulate ||
      (ExitStatus == TExitCode::Ok && (conditions & 4) && Out.Counters.CopiedCount == 0) ||
      ((ExitStatus == TExitCode::DestNotFound || ExitStatus == TExitCode::Aborted) &&
       (conditions & 1)) ||
      ((ExitStatus == TExitCode::TaskNotFound || ExitStatus == TExitCode::SourceNotFound ||
        ExitStatus == TExitCode::Errors || ExitStatus == TExitCode::InvalidTask) &&
       (conditions & 2));
  if (skip) {
    F.Log.WriteToLog(TLogLevel::Short, ProgramPrefix + _("External program after backup") + u' ' +
                                           _("was skipped") + QStringLiteral(" [") +
                                           QString::number(ExitStatus) + u']');
    return;
  }
  const QString text = DisplayText(prog, ExitStatus);
  ShowStatus(_("External program after backup"), text);
  const TProgramOutcome result = Run(prog, IaMode, ExitStatus);
  MailOutcome(result, text);
  // The earlier value is kept in the expression, so a good program after the backup cannot clear a
  // failure of the one before it.
  FFailed = FFailed || result.Outcome != 1;
  F.Progress.SetLockStatus(0);
}

// The placeholders of the table are replaced in one pass, and the date and
// environment placeholders only in the text around them, so a value that
// holds "%...%" is never expanded again.
QString TRunPrograms::ExpandPlaceholders(const QString &Command, const QString &StatusText) const {
  const TProgramContext &pc = ProgramContext();
  // Entry k is the value for ProgPlaceholders[k], so both lists must keep the same order. The
  // static_assert below catches a different length but not two swapped entries.
  const QString values[] = {F.State.TaskPath,
                            GetResolvedPath(F.State.BaseDest, false, Nobody()),
                            IsZipDestMode(F.Task.DestMode) ? F.State.ZipName : QString(),
                            GetSystemDir(),
                            WithoutTrailingDelimiter(pc.TaskFolder),
                            WithoutTrailingDelimiter(pc.ProgramPath),
                            GetLogonUserName(),
                            _("<password prompt>"),
                            F.Log.LastLogFile,
                            StatusText};
  static_assert(std::size(values) == ProgPlaceholders.size());
  QString result;
  QString literal;
  // Expands the plain text gathered so far and empties it. It has to run before a table value is
  // appended, or the text would land behind that value.
  auto flush = [&] {
    result += ExpandEnvPlaceholders(ExpandDatePlaceholders(literal, 0));
    literal.clear();
  };
  // The loop has no step of its own: a match moves i past the whole name, otherwise one character
  // goes to literal. For "a%dest%b" it flushes "a", appends the destination and goes on at "b". A
  // "%...%" that the table does not know stays in literal and so still reaches the date and
  // environment expansion.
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

// The log, the mail, the window and the message boxes take their command text from here, so the
// hidden setting is tested first and wins over every Status, including -2.
QString TRunPrograms::DisplayText(const TExternalProg &Prog, int Status) const {
  if (F.Task.CmdEnc == 1)
    return _("Hidden command line");
  if (Status == -2)
    return Prog.Command;
  return ExpandPlaceholders(Prog.Command, Status >= 0 ? QString::number(Status) : QString());
}

// Leaves the lock status at 2; both callers set it back to 0 once Run has returned.
void TRunPrograms::ShowStatus(const QString &Caption, const QString &Text) {
  F.Progress.SetDestination(F.State.BaseDest);
  F.Progress.UpdatePrompt(ssNoSrc, Caption, Text, 0);
  F.Progress.SetLockStatus(2);
}

// Outcome 1 also covers an accepted error level and an accepted time-out, so these are mailed with
// the success line. Outcome 0 adds no line.
void TRunPrograms::MailOutcome(const TProgramOutcome &Result, const QString &Text) {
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
  F.Mail.Add(ProgramPrefix + line);
}

// The log line is written before the box opens, so it does not wait for a person to close the box.
void TRunPrograms::ReportFailure(const TCall &Call, const QString &LogLine,
                                 const QString &BoxText) {
  F.Log.WriteToLog(TLogLevel::Short, ProgramPrefix + LogLine);
  if (Call.Prompting && !BoxText.isEmpty())
    F.State.Ask().MessageDialog(BoxText, mtError);
}

// Returns outcome 0 for a blank command or a program that is not enabled, before anything is
// logged or asked. After that the order matters: the password is settled first, and a missing file
// is reported before the start line is logged.
TProgramOutcome TRunPrograms::Run(const TExternalProg &Prog, TInteraction IaMode, int Status) {
  TProgramOutcome outcome;
  if (Prog.Command.trimmed().isEmpty() || !(Prog.Wait & epEnabled))
    return outcome;
  TCall call;
  call.Before = Status < 0;
  call.Caption =
      call.Before ? _("External program before backup") : _("External program after backup");
  call.StatusText = call.Before ? QString() : QString::number(Status);
  // Both are needed: a mode that permits prompts and someone who can be asked. Later questions and
  // boxes of this call test this one flag.
  call.Prompting = (IaMode == iaPrompt || IaMode == iaErrorPrompt) && F.State.Ask().CanAsk();
  call.Display = DisplayText(Prog, Status);
  if (!TakePassword(Prog, call)) {
    outcome.Outcome = 2;
    return outcome;
  }

  QStringList args;
  // Splitting comes before expansion: with the destination "/mnt/my disk", the command "tool
  // %dest%" gives two arguments, not three. The password placeholder is removed first, so
  // ExpandPlaceholders does not put its display text into a real argument.
  for (QString arg : SplitCommandLine(Prog.Command)) {
    arg.replace(PasswordPlaceholder, QString(), Qt::CaseInsensitive);
    args << ExpandPlaceholders(arg, call.StatusText);
  }
  const QString taskDir = WithoutTrailingDelimiter(ProgramContext().TaskFolder);
  // An empty argument list yields an empty first argument, which FindProgramFile answers with an
  // empty path, so it ends as outcome 4.
  const QString file = FindProgramFile(args.value(0), taskDir);
  if (file.isEmpty()) {
    ReportFailure(
        call, SafeFormat(_("External program not found:%s%s"), {QStringLiteral(" "), call.Display}),
        SafeFormat(_("External program not found:%s%s"), {QStringLiteral("\n"), call.Display}));
    outcome.Outcome = 4;
    return outcome;
  }
  F.Log.WriteToLog(TLogLevel::Verbose,
                   ProgramPrefix + SafeFormat(_("Starting external program: %s"), {call.Display}));
  return Judge(Prog, call, Execute(Prog, call, file, args, taskDir));
}

// True also when the command needs no password at all. False makes Run end with outcome 2 before
// the program file is even searched for.
bool TRunPrograms::TakePassword(const TExternalProg &Prog, TCall &Call) {
  Call.NeedsPassword = Prog.Command.contains(PasswordPlaceholder, Qt::CaseInsensitive);
  if (!Call.NeedsPassword)
    return true;
  if (!Call.Prompting) {
    F.Log.WriteToLog(
        TLogLevel::Short,
        ProgramPrefix + SafeFormat(_("Error executing:%s%s"), {QStringLiteral(" "), Call.Display}) +
            QStringLiteral(" -> ") +
            _("The program needs a password that an unattended backup cannot ask for"));
    return false;
  }
  const QString prompt = _("Executing the external program:") + u'\n' + Call.Display + u'\n' +
                         _("requires a password!");
  return F.State.Ask().AskPassword(Call.Caption, prompt, false, Call.Password) == mrOk;
}

// A name with a slash is a path and is never looked up on the search path. A bare name prefers a
// file in the task folder over one of the same name on the search path. The last test turns away
// folders and paths that do not exist.
QString TRunPrograms::FindProgramFile(const QString &First, const QString &TaskDir) {
  QString file = First;
  if (file.contains(u'/')) {
    if (!IsAbsolutePath(file))
      file = JoinPath(TaskDir, file);
  } else if (!file.isEmpty()) {
    const QString inTaskDir = JoinPath(TaskDir, file);
    file = !TaskDir.isEmpty() && QFileInfo(inTaskDir).isFile()
               ? inTaskDir
               : QStandardPaths::findExecutable(file);
  }
  return !file.isEmpty() && QFileInfo(file).isFile() ? file : QString();
}

TProgramResult TRunPrograms::Execute(const TExternalProg &Prog, const TCall &Call,
                                     const QString &File, const QStringList &Args,
                                     const QString &TaskDir) {
  TProgramRun run;
  run.Args = ProgramArgs(File);
  if (!run.Args.isEmpty()) {
    // The first argument is dropped because ProgramArgs has already supplied the resolved file,
    // perhaps behind an interpreter.
    run.Args += Args.mid(1);
    if ((Prog.Wait & epAdmin) && !IsProcessElevated())
      run.Args.prepend(QStringLiteral("pkexec"));
  }
  // A task folder that does not exist is not passed on; the working directory is then left empty.
  run.WorkDir = QFileInfo(TaskDir).isDir() ? TaskDir : QString();
  if (Call.NeedsPassword) {
    // Converted once, so standard input and the environment variable carry the same text. The line
    // break ends the single input line.
    const QString text = Utf8OrAnsi(Call.Password);
    run.Input = text.toUtf8() + '\n';
    run.Environment << QLatin1String(PasswordVariable) + u'=' + text;
  }
  // Console output is read (so the program never blocks on it) and dropped;
  // with "show console output" it goes where this program's output goes.
  run.Flags =
      (Prog.Wait & epConsole) ? quint8(rcCapture | rcOwnConsole) : quint8(rcCapture | rcStdErr);
  // The low 12 bits of Wait are the time-out and are multiplied by 1000, so 30 gives 30000 and the
  // largest value is 4095000. The masked-out higher bits do not count towards it.
  run.Timeout = (Prog.Wait & 0xFFF) * 1000;
  // While a program runs the window's cancel asks to end the wait; a cancel
  // of the run ends it too. Pause requests are not served meanwhile.
  run.Cancelled = [this] {
    // TakeRequest removes the request, so a cancel is put back before TakeCancel is called to act
    // on it. A request to end only the wait is not put back, and the run itself is not cancelled
    // by it.
    const TProgressRequest request = F.Progress.TakeRequest();
    if (request == prCancel || request == prCancelAll) {
      F.Progress.Request(request);
      F.TakeCancel();
    }
    return request == prEndProgramWait || request == prCancel || request == prCancelAll;
  };
  // The log is released only for a command that names it, and reopened as soon as RunProgram
  // returns, because Judge writes its lines right afterwards.
  const bool usesLog = Prog.Command.contains(QLatin1String("%logfile%"), Qt::CaseInsensitive);
  if (usesLog)
    F.Log.ReleaseLogFile(TLogLevel::Short);
  const TProgramResult result = run.Args.isEmpty() ? TProgramResult{193, 0, {}} : RunProgram(run);
  if (usesLog)
    F.Log.ReopenLogFile(TLogLevel::Short);
  return result;
}

// Tests the signal first, then a real exit code, and treats whatever remains as a time-out or a
// system error.
TProgramOutcome TRunPrograms::Judge(const TExternalProg &Prog, const TCall &Call,
                                    const TProgramResult &Result) {
  TProgramOutcome outcome;
  const QString &display = Call.Display;
  const QString executing = SafeFormat(_("Error executing:%s%s"), {QStringLiteral(" "), display});
  const QString executingBox =
      SafeFormat(_("Error executing:%s%s"), {QStringLiteral("\n"), display});
  if (Result.Signal != 0) {
    // A program that crashed or was killed never counts as successful.
    const QString why = SafeFormat(_("Terminated by signal %d"), {Result.Signal});
    outcome.Outcome = 2;
    // Follows the shell convention for signals: signal 9 gives 137.
    outcome.ExitValue = 128 + Result.Signal;
    ReportFailure(Call, executing + QStringLiteral(" -> ") + why, executingBox + u'\n' + why);
  } else if (Result.Code == 0 || (Result.Code & ExitCodeFlag)) {
    // Success is assumed and then withdrawn for a code that is not accepted. Before the backup, an
    // ErrorLevel of 4 accepts exit code 3 but turns 4 into outcome 3. After the backup the number
    // is not compared: flag 8 accepts every nonzero code, and without it every nonzero code is
    // outcome 3.
    outcome.Outcome = 1;
    outcome.ExitValue = static_cast<int>(Result.Code & 0xFFFF);
    if (outcome.ExitValue == 0) {
      F.Log.WriteToLog(TLogLevel::Short,
                       ProgramPrefix +
                           SafeFormat(_("External program was successful: %s"), {display}));
    } else if ((Call.Before && outcome.ExitValue < Prog.ErrorLevel) ||
               (!Call.Before && (Prog.ErrorLevel & 8))) {
      F.Log.WriteToLog(TLogLevel::Short,
                       ProgramPrefix +
                           SafeFormat(_("External program (%s) returned accepted errorlevel: %u"),
                                      {display, outcome.ExitValue}));
    } else {
      outcome.Outcome = 3;
      const QString level = SafeFormat(_("Returned errorlevel = %u"), {outcome.ExitValue});
      ReportFailure(Call, executing + QStringLiteral(" -> ") + level, executingBox + u'\n' + level);
    }
  } else {
    outcome.Outcome = 2;
    outcome.ExitValue = static_cast<int>(Result.Code);
    if (Result.Code == WaitTimeout) {
      const QString text = SafeFormat(_("Time out executing external program: %s"), {display});
      F.Log.WriteToLog(TLogLevel::Short, ProgramPrefix + text);
      // The setting is tested first, so an ignored time-out asks nothing. The question is put only
      // while the run's status is still bsOK; otherwise outcome 2 stands, which in RunBefore
      // refuses the backup.
      if ((Prog.Wait & epIgnoreTimeout) ||
          (Call.Prompting && F.Results.Status() == bsOK &&
           F.State.Ask().ConfirmDialog(text + u'\n' + _("Continue backup?"))))
        outcome.Outcome = 1;
    } else {
      const QString why = GetSystemErrorText(static_cast<int>(Result.Code));
      ReportFailure(Call, executing + QStringLiteral(" -> ") + why, executingBox + u'\n' + why);
    }
  }
  return outcome;
}

} // namespace kelbrin
