#include "editor/ui/TaskEditor.h"

#include "editor/ui/TaskWindow.h"

namespace kelbrin {

namespace {

bool Run(TBackupForm &form, const QString &settingsFile) {
  form.exec();
  if (!settingsFile.isEmpty())
    form.SaveToIni(settingsFile);
  return form.SavedOnce();
}

void Prepare(TBackupForm &form, const QString &settingsFile, const QString &taskFolder) {
  if (!settingsFile.isEmpty())
    form.LoadFromIni(settingsFile);
  form.SetTaskFolder(taskFolder);
}

} // namespace

bool EditBackupTask(QWidget *parent, const QString &taskFile, int pageIndex,
                    const QString &settingsFile, const QString &taskFolder) {
  TBackupForm form(parent);
  Prepare(form, settingsFile, taskFolder);
  form.InitTask(taskFile, pageIndex);
  return Run(form, settingsFile);
}

bool NewBackupTask(QWidget *parent, QString &newTaskFile, const QString &destination,
                   const QString &settingsFile, const QString &taskFolder) {
  TBackupForm form(parent);
  Prepare(form, settingsFile, taskFolder);
  form.InitTask(QString());
  if (!destination.isEmpty())
    form.SetDestination(destination);
  const bool saved = Run(form, settingsFile);
  if (saved)
    newTaskFile = form.Model().TaskFile();
  return saved;
}

} // namespace kelbrin
