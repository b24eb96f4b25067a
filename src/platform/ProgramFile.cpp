#include "platform/ProgramFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace kelbrin {

namespace {

QString &StandIn() {
  static QString file;
  return file;
}

QString OwnFile() {
  const QString link = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
  return link.isEmpty() ? QString() : QFileInfo(link).absoluteFilePath();
}

QString FolderOfFile(const QString &file) {
  return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

// The first of the candidates that is an executable file, made plain.
QString FirstProgram(std::initializer_list<QString> candidates) {
  for (const QString &path : candidates) {
    const QFileInfo info(path);
    // A link to an executable passes too, as both tests follow links.
    if (info.isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0)
      return QDir::cleanPath(info.absoluteFilePath());
  }
  return QString();
}

} // namespace

QString RunningProgramFile() {
  return StandIn().isEmpty() ? OwnFile() : StandIn();
}

void RunAsProgram(const QString &file) {
  StandIn() = file;
}

QString HelperProgramFile(const QString &name) {
  const QString folder = FolderOfFile(RunningProgramFile());
  if (folder.isEmpty())
    return QString();
  return FirstProgram({folder + QStringLiteral("/" KELBRIN_HELPERS_FROM_PROGRAMS "/") + name,
                       folder + u'/' + name});
}

// Starts from the helper's own file, not from RunningProgramFile, so an earlier RunAsProgram does
// not move the search.
QString ProgramOfHelper(const QString &name) {
  const QString folder = FolderOfFile(OwnFile());
  if (folder.isEmpty())
    return QString();
  return FirstProgram({folder + u'/' + name,
                       folder + QStringLiteral("/" KELBRIN_PROGRAMS_FROM_HELPERS "/") + name});
}

QString BusModuleFolder() {
  const QString folder = FolderOfFile(RunningProgramFile());
  return folder.isEmpty()
             ? QString()
             : QDir::cleanPath(folder + QStringLiteral("/" KELBRIN_MODULE_FROM_PROGRAMS));
}

} // namespace kelbrin
