#include "editor/WizardTask.h"

#include "editor/TaskEditModel.h"
#include "foundation/Translation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

namespace kelbrin {

std::vector<TUserFolder> WizardUserFolders() {
  struct TKind {
    const char *Caption;
    QStandardPaths::StandardLocation Location;
    bool Ticked;
  };
  const TKind kinds[] = {
      {QT_TRANSLATE_NOOP("", "Documents"), QStandardPaths::DocumentsLocation, true},
      {QT_TRANSLATE_NOOP("", "Pictures"), QStandardPaths::PicturesLocation, true},
      {QT_TRANSLATE_NOOP("", "Music"), QStandardPaths::MusicLocation, true},
      {QT_TRANSLATE_NOOP("", "Videos"), QStandardPaths::MoviesLocation, true},
      {QT_TRANSLATE_NOOP("", "Desktop"), QStandardPaths::DesktopLocation, false},
      {QT_TRANSLATE_NOOP("", "Downloads"), QStandardPaths::DownloadLocation, false},
      {QT_TRANSLATE_NOOP("", "Application Data"), QStandardPaths::GenericConfigLocation, false}};
  const QString home = QDir::homePath();
  std::vector<TUserFolder> folders;
  for (const TKind &k : kinds) {
    TUserFolder f;
    f.Caption = _(k.Caption);
    const QString path = QStandardPaths::writableLocation(k.Location);
    // A desktop without the folder answers with the home folder itself:
    // that is not offered (it would back up everything).
    if (!path.isEmpty() && QDir(path) != QDir(home) && QFileInfo(path).isDir())
      f.Path = QDir::cleanPath(path);
    f.Ticked = k.Ticked && !f.Path.isEmpty();
    folders.push_back(f);
  }
  return folders;
}

std::vector<TRemovableDrive> WizardRemovableDrives() {
  std::vector<TRemovableDrive> drives;
  for (const QStorageInfo &v : QStorageInfo::mountedVolumes()) {
    const QString root = v.rootPath();
    if (!v.isValid() || !v.isReady() || v.isReadOnly())
      continue;
    if (!root.startsWith(QStringLiteral("/media/")) &&
        !root.startsWith(QStringLiteral("/run/media/")) &&
        !root.startsWith(QStringLiteral("/mnt/")))
      continue;
    drives.push_back({root, v.name()});
  }
  return drives;
}

QString WizardProblem(const TWizardChoice &choice) {
  if (choice.Destination.trimmed().isEmpty())
    return _("Please select a destination directory for your backup!");
  if (QDir::cleanPath(choice.Destination) == QStringLiteral("/"))
    return _("The root folder cannot be the destination of a backup.");
  if (choice.Sources.isEmpty())
    return _("Please select at least one directory to be backed up!");
  const QString dest = QDir::cleanPath(choice.Destination) + u'/';
  for (const QString &s : choice.Sources) {
    const QString src = QDir::cleanPath(s) + u'/';
    if (dest.startsWith(src) || src.startsWith(dest))
      return _("The destination must not lie in a folder to be backed up, nor hold one: %1").arg(s);
  }
  return QString();
}

bool SaveWizardTask(const TWizardChoice &choice, const QString &taskFile, QString &error) {
  error = WizardProblem(choice);
  if (!error.isEmpty())
    return false;
  TTaskEditModel m;
  m.NewTask(taskFile);
  TTaskSettings &s = m.Task.Settings;
  s.Destination = choice.Destination;
  s.DestMode = choice.DestMode;
  s.Verify = choice.Verify;
  const bool zip = choice.DestMode >= 4;
  s.Compress = zip || choice.Processing != wpCopy;
  s.ZipCompress = !zip && choice.Processing == wpZip;
  if (zip && !choice.ZipName.isEmpty())
    s.ZipName = choice.ZipName;
  for (const QString &dir : choice.Sources) {
    const TTaskEditModel::TSourceCheck check = m.CheckSource(dir, false, -1);
    if (!check.Method.Ok()) {
      error = check.Method.Message;
      return false;
    }
    m.Insert(m.NewEntry(check, false), m.Count() - 1);
  }
  if (!m.Save(taskFile)) {
    error = m.LastError();
    return false;
  }
  return true;
}

} // namespace kelbrin
