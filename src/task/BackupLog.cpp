#include "task/BackupLog.h"

#include "foundation/BuConsts.h"
#include "foundation/ExitCodes.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/Interaction.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/SystemInfo.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/FileMeta.h"
#include "platform/NativeNames.h"
#include "platform/SysErrors.h"

#include "platform/Clock.h"
#include "task/LogPrefixes.h"
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbrin {

namespace {

const QByteArray Bom("\xEF\xBB\xBF");
const QString DetailPrefix = QStringLiteral("      -> ");
const QString SummaryPrefix = QStringLiteral("      => ");
constexpr int MaxSummaryLines = 100;

// Creates the file holding only the byte-order mark (an existing file is
// emptied, or with exclusive refused with EEXIST's error number); 0 or the
// error number.
int CreateUtf8BomFile(const QString &path, bool exclusive = false) {
  const QByteArray name = NativePath(path);
  const int fd = ::open(name.constData(),
                        O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC) | O_CLOEXEC, 0644);
  if (fd < 0)
    return RecordErrno(errno);
  const bool ok = ::write(fd, Bom.constData(), static_cast<size_t>(Bom.size())) == Bom.size();
  const int err = ok ? 0 : RecordErrno(errno);
  ::close(fd);
  return err;
}

} // namespace

QString ShownLogLine(const QString &line) {
  const QString shown = DisplayPath(line);
  if (shown.size() <= MaxLogLineChars)
    return shown;
  qsizetype keep = MaxLogLineChars;
  if (shown.at(keep - 1).isHighSurrogate())
    --keep;
  return shown.left(keep) +
         SafeFormat(_(" [... %s characters left out]"), {QString::number(shown.size() - keep)});
}

// An open log file: appending, UTF-8, lines buffered until flushed. With a
// lock it holds an exclusive advisory lock for as long as it is open.
class TBackupLog::TLogFile {
public:
  ~TLogFile() { Close(); }

  // 0 or the error number.
  int Open(const QString &path, bool lock) {
    Close();
    FPath = path;
    const QByteArray name = NativePath(path);
    FFd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (FFd < 0)
      return RecordErrno(errno);
    if (lock && ::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
      const int err = RecordErrno(errno == EWOULDBLOCK ? EBUSY : errno);
      Close();
      return err;
    }
    return 0;
  }
  bool IsOpen() const { return FFd >= 0; }
  void WriteLine(const QString &line) {
    if (FFd < 0)
      return;
    // A name that is not UTF-8 on disk shows its bytes as "\xE9", not as '?'.
    FBuffer += ShownLogLine(line).toUtf8();
    FBuffer += "\r\n";
    if (FBuffer.size() > 16384)
      Flush();
  }
  void Flush() {
    const char *p = FBuffer.constData();
    qsizetype left = FBuffer.size();
    while (FFd >= 0 && left > 0) {
      const ssize_t n = ::write(FFd, p, static_cast<size_t>(left));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break; // a failed write is dropped; the run goes on
      p += n;
      left -= n;
    }
    FBuffer.clear();
  }
  void Close() {
    if (FFd < 0)
      return;
    Flush();
    ::close(FFd);
    FFd = -1;
  }
  const QString &Path() const { return FPath; }
  // The open file's size; -1 when it cannot be read.
  qint64 Size() const {
    struct stat st {};
    return FFd >= 0 && ::fstat(FFd, &st) == 0 ? qint64(st.st_size) : -1;
  }
  // Empties the open file and starts it with the byte-order mark; 0 or the error number.
  int Restart() {
    if (::ftruncate(FFd, 0) != 0)
      return RecordErrno(errno);
    return Start();
  }
  // Writes the byte-order mark into an empty open file; 0 or the error number.
  int Start() {
    if (Size() != 0)
      return 0;
    const bool ok = ::write(FFd, Bom.constData(), static_cast<size_t>(Bom.size())) == Bom.size();
    return ok ? 0 : RecordErrno(errno);
  }

private:
  int FFd = -1;
  QString FPath;
  QByteArray FBuffer;
};

TBackupLog::TBackupLog() : FAsker(&Nobody()) {}

TBackupLog::TBackupLog(TUserInteraction &asker) : FAsker(&asker) {}
TBackupLog::~TBackupLog() = default;

QDateTime TBackupLog::CurrentTime() const {
  return Now ? Now() : QDateTime::currentDateTime();
}

bool TBackupLog::LevelAdmits(int logMode, TLogLevel level) {
  const int lineMode = LevelValue(level);
  if ((logMode & 3) >= (lineMode & 3))
    return true;
  return (logMode & 4) && (logMode & 3) == 1 && (lineMode & 4);
}

int TBackupLog::OpenLogFile(int apm, const QString &logName, bool mailLog) {
  int mode = apm;
  bool deleteOld = (apm & 0x100) != 0;
  if (CmdProtMode >= 0) {
    mode = CmdProtMode % 10;
    deleteOld = CmdProtMode > 10;
  }
  ActMode = mode & 7;
  ErrorSummary = (mode & 0x80) != 0;
  const bool mailCopy = mailLog || (mode & 0x40);
  if (mailCopy)
    TempMode = ActMode > 0 ? ActMode : 1;
  int result = 0;
  if (ActMode > 0) {
    QString path;
    if (logName.isEmpty())
      path = ProgramContext().DefaultLogFile;
    else if (IsAbsolutePath(logName))
      path = logName;
    else
      path = GetLogDir() + logName;
    (void)MakeDirectories(QFileInfo(path).absolutePath()); // a failure shows when the log is opened
    // A name is taken by opening and locking it: a log that another run
    // holds (or an existing file that cannot be opened) sends this one to
    // the next name, and two runs that start together never share one.
    const TKlLogSettings &ls = ProgramContext().ProgSettings.LogSettings;
    const qint64 limit = static_cast<qint64>(ls.LogSize) * (ls.DecimalSizes ? 1000 : 1024);
    auto file = std::make_unique<TLogFile>();
    QString candidate = path;
    QString movedTo;
    int n = 0;
    for (;;) {
      result = file->Open(candidate, true);
      if (result != 0) {
        if (!PathExists(candidate) || ++n > 999)
          break;
        candidate = DeleteExt(path) + u'-' + QString::number(n) + QStringLiteral(".log");
        continue;
      }
      // Above the size limit the old content moves aside under today's date
      // (never onto an existing file of that name); the name is then taken
      // afresh.
      if (movedTo.isEmpty() && file->Size() > limit) {
        const QString ext = ExtractExt(candidate);
        const QString target = DeleteExt(candidate) + u' ' +
                               CurrentTime().toString(QStringLiteral("yyyy-MM-dd")) +
                               (ext.isEmpty() ? QString() : u'.' + ext);
        if (RenameNoReplace(candidate, target) == 0) {
          movedTo = target;
          file->Close();
          continue;
        }
      }
      break;
    }
    LastLogFile = candidate;
    if (result == 0)
      result = deleteOld ? file->Restart() : file->Start();
    if (result == 0)
      FProt = std::move(file);
    if (result == 0 && !movedTo.isEmpty()) {
      WriteToLog(TLogLevel::Short, SafeFormat(_("Continuation of \"%s\""), {movedTo}));
      WriteToLog(TLogLevel::Short, QString());
    }
    if (result != 0)
      ActMode = 0;
  }
  TempProt = false;
  TempLogName.clear();
  LogHeader.clear();
  if (result == 0 && mailCopy) {
    const QString base = GetProgramTempDir() +
                         ProgramContext().ProgSettings.LogSettings.MailLogPrefix +
                         CurrentTime().toString(QStringLiteral(" yy-MM-dd HH-mm-ss"));
    // Parallel runs in the same second get distinct copies: each name is
    // made exclusively.
    QString name = base + QStringLiteral(".log");
    result = CreateUtf8BomFile(name, true);
    for (int n = 1; result != 0 && PathExists(name) && n < 1000; ++n) {
      name = base + u'-' + QString::number(n) + QStringLiteral(".log");
      result = CreateUtf8BomFile(name, true);
    }
    if (result == 0) {
      TempLogName = name;
      FMail = std::make_unique<TLogFile>();
      result = FMail->Open(name, false);
      TempProt = result == 0;
      if (!TempProt)
        FMail.reset();
    }
  }
  LogErrorList.clear();
  FErrorListOpen = true;
  return result;
}

void TBackupLog::CheckLogError(int errorCode, bool prompt) {
  if (errorCode <= 0)
    return;
  // The system log keeps the fault also when someone is told at once: a
  // run without its log leaves a trace there.
  if (IsEventSourceRegistered(QStringLiteral("Kelbrin Backup")))
    WriteEventLog(QStringLiteral("Kelbrin Backup"), 1, 1, 0xC000000D, {});
  if (!prompt)
    return;
  const QString text =
      _("Error opening log file!") + u'\n' + GetSystemErrorText(errorCode) + u'\n' + LastLogFile;
  if (OnErrorBox)
    OnErrorBox(text);
  else
    FAsker->MessageDialog(text, mtError);
}

void TBackupLog::InitLog(const QString &action) {
  LogTime = false;
  FirstError.clear();
  LogHeader = GetTitleWithVersionNumber(4) + QStringLiteral(" [") +
              QStringLiteral("%1").arg(ActMode, 2, 16, QChar(u'0')).toUpper() +
              QStringLiteral("] - ") + action;
  WriteToLog(TLogLevel::Short, LogHeader);
  WriteToLog(TLogLevel::Long,
             QStringLiteral("  ") + _("Operating system: ") + GetSystemVersionText());
  LogInfo.clear();
}

void TBackupLog::BeginLog(const QDateTime &dt, const QString &desc) {
  LogBegin =
      QStringLiteral("  ==> ") + _("Start: ") + DateTimeToStr(dt) + QStringLiteral(" - ") + desc;
  WriteToLog(TLogLevel::Short, LogBegin);
}

void TBackupLog::WriteToLog(TLogLevel level, const QString &msg) {
  if (FirstError.isEmpty() && msg.startsWith(ErrorPrefix))
    FirstError = msg.mid(ErrorPrefix.size()).trimmed();
  QString line = msg;
  if (CurrentLogMode() == lgVerbose && LogTime && !msg.isEmpty()) {
    qsizetype cut = 0;
    while (cut < 4 && cut < msg.size() && msg.at(cut) == u' ')
      ++cut;
    line = CurrentTime().toString(QStringLiteral("  HH:mm:ss.zzz:")) + u' ' + msg.mid(cut);
  }
  const bool verbose = CurrentLogMode() == lgVerbose;
  if (FProt && FProt->IsOpen() && LevelAdmits(ActMode, level)) {
    FProt->WriteLine(line);
    if (verbose)
      FProt->Flush();
  }
  if (TempProt && FMail && LevelAdmits(TempMode, level)) {
    FMail->WriteLine(line);
    if (verbose)
      FMail->Flush();
  }
}

void TBackupLog::WriteErrorToLog(TLogLevel level, const QString &gMsg, const QString &aMsg,
                                 const QString &eMsg1, const QString &eMsg2) {
  if (FirstError.isEmpty())
    FirstError = aMsg.trimmed();
  QString line;
  if (CurrentLogMode() > lgShort && LevelValue(level) <= CurrentLogMode() && ErrorSummary &&
      FErrorListOpen) {
    const int n = static_cast<int>(LogErrorList.size()) + 1;
    QString entry = u'(' + QString::number(n) + u')';
    if (ShowErrors)
      ShowErrorInList(entry + u' ' + aMsg, n == 1);
    if (!gMsg.isEmpty())
      entry += u' ' + gMsg;
    entry += QStringLiteral(": ") + aMsg;
    LogErrorList << entry;
    line = ErrorPrefix + entry;
  } else {
    line = ErrorPrefix + aMsg;
  }
  WriteToLog(level, line);
  if (CurrentLogMode() > lgShort || (ActMode & 4)) {
    for (const QString &detail : {eMsg1, eMsg2})
      if (!detail.isEmpty())
        WriteToLog(level, DetailPrefix + detail);
  }
}

void TBackupLog::WriteErrorToLog(TLogLevel level, const QString &gMsg, const QString &aMsg,
                                 int errCode) {
  WriteErrorToLog(level, gMsg, aMsg,
                  errCode != 0 ? SafeFormat(_("System error: %s"), {GetSystemErrorText(errCode)})
                               : QString(),
                  QString());
}

void TBackupLog::WriteErrorSummary() {
  LogTime = false;
  if (!FErrorListOpen || !ErrorSummary || LogErrorList.isEmpty())
    return;
  WriteToLog(TLogLevel::Long, ErrorPrefix + _("Summary of errors:"));
  const int count = static_cast<int>(LogErrorList.size());
  for (int i = 0; i < count && i < MaxSummaryLines; ++i)
    WriteToLog(TLogLevel::Long, SummaryPrefix + LogErrorList.at(i));
  if (count > MaxSummaryLines)
    WriteToLog(TLogLevel::Long,
               SummaryPrefix + SafeFormat(_("%u more errors"), {count - MaxSummaryLines}));
}

void TBackupLog::CloseMailCopy() {
  TempProt = false;
  FMail.reset();
}

void TBackupLog::AppendErrorLog() {
  const QString path = GetLogDir() + QStringLiteral("KlErrors.log");
  // Made exclusively: a run that made it at the same moment keeps its entry.
  if (!PathExists(path) && CreateUtf8BomFile(path, true) != 0 && !PathExists(path))
    return;
  TLogFile file;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (file.Open(path, false) == 0)
      break;
    MonoSleep(std::chrono::milliseconds(qMax(0, ErrorLogRetryMs)));
  }
  if (!file.IsOpen())
    return;
  file.WriteLine(LogHeader);
  file.WriteLine(LogBegin);
  if (!LogInfo.isEmpty())
    file.WriteLine(LogInfo);
  file.WriteLine(ErrorPrefix + (ToolJob >= 0 ? GetToolJobExitCodeText(ToolJob, TExitCode(ExitCode))
                                             : GetExitCodeText(ExitCode)));
  file.WriteLine(QString());
  file.Close();
}

void TBackupLog::CloseLogFile(bool errorLog) {
  if (errorLog && ExitCode != TExitCode::Ok && !ProgramContext().Portable) {
    if (ExitCode != TExitCode::Aborted && OnErrorCounted)
      OnErrorCounted();
    AppendErrorLog();
  }
  // The mail copy is printed while the task log is still open, so that a
  // copy that could not be printed is named in it.
  FMail.reset();
  TempProt = false;
  if ((TaskProtMode & 0x40) && !TempLogName.isEmpty())
    PrintMailCopy();
  if (ActMode > 0 && FProt) {
    FProt->WriteLine(QString());
    FProt->Close();
  }
  FProt.reset();
  ActMode = 0;
  TempMode = 0;
  if (!TempLogName.isEmpty())
    ::unlink(NativePath(TempLogName).constData());
  TempLogName.clear();
  LogErrorList.clear();
  FErrorListOpen = false;
  if (ShowErrors) {
    if (OnCloseErrorList)
      OnCloseErrorList();
    else
      FAsker->CloseStringListWindow();
  }
}

void TBackupLog::ShowErrorInList(const QString &line, bool first) {
  if (OnShowError) {
    OnShowError(TaskCaption, line, first);
    return;
  }
  if (first)
    FAsker->OpenStringListWindow(spTopRight, TaskCaption, _("Summary of errors:"));
  FAsker->AddStringListItem(line);
}

void TBackupLog::PrintMailCopy() {
  QString why;
  const bool printed =
      OnPrint
          ? OnPrint(TempLogName, why)
          : FAsker->PrintTextFile(TempLogName, ProgramContext().ProgSettings.PrinterSettings, why);
  if (!printed && FProt && FProt->IsOpen())
    FProt->WriteLine(ErrorPrefix + SafeFormat(_("The log was not printed: %s"), {why}));
}

void TBackupLog::FlushLogFile(TLogLevel level) {
  if (CurrentLogMode() >= LevelValue(level) && FProt)
    FProt->Flush();
}

void TBackupLog::ReleaseLogFile(TLogLevel level) {
  if (CurrentLogMode() >= LevelValue(level) && FProt)
    FProt->Close();
}

void TBackupLog::ReopenLogFile(TLogLevel level) {
  if (CurrentLogMode() >= LevelValue(level) && FProt && !FProt->IsOpen())
    (void)FProt->Open(LastLogFile, true);
}

} // namespace kelbrin
