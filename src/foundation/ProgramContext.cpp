#include "foundation/ProgramContext.h"

#include "foundation/SystemInfo.h"
#include "platform/ProgramFile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kelbrin {

namespace {

TProgramContext MakeContext() {
  TProgramContext context;
  const QString program = GetProgramFileName();
  const QFileInfo info(program);
  context.ProgramPath =
      (program.isEmpty() ? QDir::currentPath() : info.absolutePath()) + QLatin1Char('/');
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
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_t(size > 0 ? size : 16384));
  struct passwd entry {};
  struct passwd *found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr)
    return QString::fromLocal8Bit(found->pw_name);
  return qEnvironmentVariable("USER");
}

void DetectScreenReader() {
  ProgramContext().ScreenReaderActive = IsScreenReaderActive();
}

} // namespace kelbrin
