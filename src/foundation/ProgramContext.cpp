/*
 * Builds the one process-wide context and answers who runs the program and from where. The first
 * call of ProgramContext() runs MakeContext, which asks the program file, the account and the
 * system once; fields it does not set keep their initial values until other code fills them.
 */
#include "foundation/ProgramContext.h"

#include "foundation/SystemInfo.h"
#include "foundation/WinApiUtils.h"
#include "platform/ProgramFile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelbrin {

namespace {

TProgramContext MakeContext() {
  TProgramContext context;
  const QString program = GetProgramFileName();
  const QFileInfo info(program);
  context.ProgramPath =
      (program.isEmpty() ? QDir::currentPath() : info.absolutePath()) + QLatin1Char('/');
  // In the root folder absolutePath() is "/" already, and the added slash makes it "//".
  if (context.ProgramPath == QStringLiteral("//"))
    context.ProgramPath = QStringLiteral("/");
  context.ProgramName = info.completeBaseName();
  context.CurrentUserName = GetCurrentUserName();
  context.Win2000OrLater = IsWin2000OrLater();
  context.VistaOrLater = IsVistaOrLater();
  context.Windows64 = Is64BitWindows();
  context.NativeProcess64 = IsNative64BitProcess();
  context.YearsText = QStringLiteral("2002-%1 ").arg(QDate::currentDate().year());
  return context;
}

} // namespace

TProgramContext &ProgramContext() {
  static TProgramContext context = MakeContext();
  return context;
}

QString GetProgramFileName() {
  return RunningProgramFile();
}

QString GetCurrentUserName() {
  // The account record comes first; USER only fills in when no account is found.
  if (const TOwnAccount &account = OwnAccount(); account.Found)
    return QString::fromLocal8Bit(account.Name);
  return qEnvironmentVariable("USER");
}

void DetectScreenReader() {
  ProgramContext().ScreenReaderActive = IsScreenReaderActive();
}

} // namespace kelbrin
