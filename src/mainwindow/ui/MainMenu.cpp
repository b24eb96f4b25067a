/*
 * Works out web addresses and command lines as plain values, which the callers then open or start.
 * The addresses come from the language settings file with a built-in fallback; the restore
 * arguments come from a destination or a task file. Unreadable input is not reported: it leads to
 * the fallback address or to fewer arguments.
 */
#include "mainwindow/ui/MainMenu.h"

#include "foundation/IniFileUtils.h"
#include "foundation/PlaceHolders.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"
#include "task/TaskFileSummary.h"
#include "task/TaskTypes.h"

#include <QFileInfo>
#include <QUrl>

#include <exception>

namespace kelbrin {

namespace {

// The address under key of the section "Links" of the language settings
// file when it is a web address, else fallback.
QString WebPageAddress(const char *key, const QString &fallback) {
  QString value;
  try {
    const QString cfg = ProgramContext().CfgFileName;
    if (!cfg.isEmpty() && QFileInfo(cfg).isFile())
      value = TMemIniFile(cfg)
                  .ReadString(QStringLiteral("Links"), QLatin1String(key), QString())
                  .trimmed();
  } catch (const std::exception &) {
  }
  // An empty value makes an invalid QUrl, so an absent file, section or key ends at the fallback,
  // as does another scheme such as "ftp".
  const QUrl url(value, QUrl::StrictMode);
  return url.isValid() &&
                 (url.scheme() == QStringLiteral("https") || url.scheme() == QStringLiteral("http"))
             ? value
             : fallback;
}

} // namespace

QString HomepageAddress() {
  return WebPageAddress("Homepage", _("https://www.kelbrin.example/kelback/"));
}

QString DownloadAddress() {
  return WebPageAddress("Download", _("https://www.kelbrin.example/kelback/download.html"));
}

QString DonateAddress() {
  return WebPageAddress("Donate", _("https://www.kelbrin.example/kelback/donate.html"));
}

QString RestorePathOption(const QString &destination) {
  const QString dir = CutAtPlaceholder(destination.trimmed());
  return dir.isEmpty() ? QString() : QStringLiteral("/path:") + dir;
}

QStringList RestoreFilesArgs(const QString &shownDestination, bool ftpTask) {
  if (ftpTask)
    return {};
  const QString path = RestorePathOption(shownDestination);
  return path.isEmpty() ? QStringList() : QStringList{path};
}

QStringList RestoreFromZipArgs(const QString &taskFile) {
  QStringList args{QStringLiteral("/zip")};
  int destMode = 0;
  QString destination, zip;
  if (QFileInfo(taskFile).isFile()) {
    try {
      // The values are taken over only after the whole read succeeded; if it throws, they stay
      // empty and "/zip" is the only argument.
      const TTaskFileSummary task = ReadTaskFileSummary(taskFile);
      destMode = task.DestMode;
      destination = task.Destination;
      if (IsZipDestMode(destMode))
        zip = task.ZipName;
    } catch (const std::exception &) {
      // An unreadable task: the restore program opens its zip page empty.
    }
  }
  // A name with a placeholder is no fixed file, so none is passed. Otherwise "docs" becomes
  // "docs.zip", while "Docs.ZIP" stays as it is.
  if (zip.contains(u'%'))
    zip.clear();
  else if (!zip.isEmpty() &&
           QFileInfo(zip).suffix().compare(QStringLiteral("zip"), Qt::CaseInsensitive) != 0)
    zip += QStringLiteral(".zip");
  if (!zip.isEmpty())
    args << zip;
  const QString path = RestorePathOption(destination);
  if (!path.isEmpty())
    args << path;
  return args;
}

QStringList RestartShellArgs(qint64 pid, const QString &program, const QStringList &args) {
  // After the script, sh takes "sh" as $0, pid as $1 and the program with its arguments from $2
  // on. "kill -0" sends no signal and only tests whether the process exists; "shift" drops the
  // pid, so "$@" is exactly the command to run.
  return QStringList{QStringLiteral("-c"),
                     QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; "
                                    "shift; exec \"$@\""),
                     QStringLiteral("sh"), QString::number(pid), program} +
         args;
}

} // namespace kelbrin
