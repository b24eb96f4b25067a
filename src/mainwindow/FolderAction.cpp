/*
 * Adds and removes a folder entry in the file manager's context menu by writing or deleting one
 * desktop file. The file's presence is the only state: the two Is functions look for it on disk,
 * and ToggleFolderAction creates or removes it in the user's data folder. The system's folders are
 * searched but not written.
 */
#include "mainwindow/FolderAction.h"

#include "foundation/Translation.h"
#include "foundation/WinShell.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>

namespace kelbrin {

namespace {

const QString ActionsFolder = QStringLiteral("file-manager/actions/");

} // namespace

QString UserFolderActionFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' +
         ActionsFolder + QLatin1String(FolderActionFileName);
}

bool IsUserFolderAction() {
  return QFileInfo(UserFolderActionFile()).isFile();
}

bool IsMachineFolderAction() {
  const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // The standard locations include the user's own writable folder, which is left out here so that
  // a user's entry does not count as one for the machine; cleanPath keeps a trailing slash from
  // hiding the match.
  for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    if (QDir::cleanPath(dir) != QDir::cleanPath(user) &&
        QFileInfo(dir + u'/' + ActionsFolder + QLatin1String(FolderActionFileName)).isFile())
      return true;
  return false;
}

bool ToggleFolderAction(bool installed, const QString &program, QString &errorText) {
  const QString file = UserFolderActionFile();
  // installed is the state before the call, so true means remove; a file that has gone meanwhile
  // counts as removed.
  if (installed) {
    if (QFileInfo::exists(file) && !QFile::remove(file)) {
      errorText = QFile(file).errorString();
      return false;
    }
    return true;
  }
  if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
    errorText = QFileInfo(file).absolutePath();
    return false;
  }
  // %f is the clicked folder, given by the file manager as one argument.
  const QByteArray text = DesktopEntryText(
      {{QStringLiteral("Desktop Entry"),
        {{QStringLiteral("Type"), QStringLiteral("Action")},
         {QStringLiteral("Name"), _("Backup this folder using Kelbrin Backup ..")},
         {QStringLiteral("Icon"), QStringLiteral("kelbackup")},
         {QStringLiteral("Profiles"), QStringLiteral("folder;")}}},
       {QStringLiteral("X-Action-Profile folder"),
        {{QStringLiteral("MimeTypes"), QStringLiteral("inode/directory;")},
         {QStringLiteral("Exec"),
          DesktopExecLine({program, QStringLiteral("/hide")}) + QStringLiteral(" /dir:%f")}}}});
  const int error = WriteFileAtomically(file, text);
  if (error != 0) {
    errorText = QString::fromLocal8Bit(std::strerror(error));
    return false;
  }
  return true;
}

} // namespace kelbrin
