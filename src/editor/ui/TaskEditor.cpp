/*
 * Opens the task window for the rest of the program, with one TBackupForm for each call that lives
 * no longer than the call. The functions that show the window first give the form its links,
 * settings and task folder through Prepare, then load or create a task with InitTask, and last
 * hand over to Run, which shows the form and writes the settings back. The shortcut functions use
 * a form without showing it for editing. The links are the one state shared between calls: they
 * are kept in Links() and read when a form is set up.
 */
#include "editor/ui/TaskEditor.h"

#include "editor/ui/TaskWindow.h"
#include "foundation/IniFileUtils.h"
#include "foundation/KlExceptions.h"
#include "foundation/Translation.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace kelbrin {

namespace {

// The result of exec() is ignored on purpose: the window settings are stored however it was
// closed, and a task saved once counts even if the user cancels later.
bool Run(TBackupForm &form, const QString &settingsFile) {
  form.exec();
  if (!settingsFile.isEmpty())
    form.SaveToIni(settingsFile);
  return form.SavedOnce();
}

// A static inside the function is created on first use, so it does not depend on the order in
// which other files initialise their globals.
TTaskWindowLinks &Links() {
  static TTaskWindowLinks links;
  return links;
}

// Has to run before InitTask, so that the task is loaded into a form that already has its links,
// settings and folder.
void Prepare(TBackupForm &form, const QString &settingsFile, const QString &taskFolder) {
  form.SetLinks(Links());
  if (!settingsFile.isEmpty())
    form.LoadFromIni(settingsFile);
  form.SetTaskFolder(taskFolder);
}

} // namespace

bool ResetTaskWindowPlace(const QString &settingsFile, int flags) {
  // Without a settings file no place is stored, which counts as success; the file is not created
  // for this.
  if (!QFileInfo(settingsFile).isFile())
    return true;
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(settingsFile, false);
    const QString section = QStringLiteral("MainWindow");
    QStringList keys;
    // The flags combine: 1 deletes the five position keys, 2 the three size keys, 3 all eight.
    // With 0 no key is deleted, though the file is still opened and updated.
    if (flags & 1)
      keys << QStringLiteral("Left") << QStringLiteral("Top") << QStringLiteral("MultLeft")
           << QStringLiteral("MultTop") << QStringLiteral("DualMonPos");
    if (flags & 2)
      keys << QStringLiteral("Width") << QStringLiteral("Height") << QStringLiteral("WindowState");
    for (const QString &key : keys)
      ini.DeleteKey(section, key);
    ini.UpdateFile();
    return true;
  } catch (const EKlError &) {
    return false;
  }
}

TTaskScheduleLink::~TTaskScheduleLink() = default;
TTaskSchedulerLink::~TTaskSchedulerLink() = default;
TTaskRunLink::~TTaskRunLink() = default;

// Replaces the whole set: a link left empty in the new one is gone, not kept from an earlier call.
void SetTaskWindowLinks(const TTaskWindowLinks &links) {
  Links() = links;
}

bool EditBackupTask(QWidget *parent, const QString &taskFile, int pageIndex,
                    const QString &settingsFile, const QString &taskFolder) {
  TBackupForm form(parent);
  Prepare(form, settingsFile, taskFolder);
  form.InitTask(taskFile, pageIndex);
  return Run(form, settingsFile);
}

bool NewBackupTask(QWidget *parent, QString &newTaskFile, const QString &destination,
                   const QString &settingsFile, const QString &taskFolder,
                   const QString &fromTaskFile) {
  TBackupForm form(parent);
  Prepare(form, settingsFile, taskFolder);
  form.InitTask(QString());
  // The destination of the task the user came from is proposed.
  QString dest = destination;
  bool ftp = false;
  TFtpParams ftpPar;
  TTaskModel from;
  // The earlier task is read only when the caller named no destination. If it cannot be loaded,
  // the proposal stays empty and the new task goes on without it.
  if (dest.isEmpty() && !fromTaskFile.isEmpty() && from.LoadTaskFile(fromTaskFile, true, iaNone)) {
    dest = from.Settings.Destination;
    ftp = MediumTraits(from.Settings.Medium).ServerAddress;
    ftpPar = from.Settings.FtpPar;
  }
  // A cancelled wizard shows no window.
  if (form.NewTaskFromWizard(dest, ftp, ftpPar) == TWizardDialog::woCancelled)
    return false;
  const bool saved = Run(form, settingsFile);
  if (saved)
    newTaskFile = form.Model().TaskFile();
  // A saved task whose file no longer exists gives false, although newTaskFile has been set by
  // then.
  return saved && QFileInfo(newTaskFile).isFile();
}

// Whether the user saved does not matter here: closing the window without saving still returns the
// existing file's path.
QString EditBackupTaskFile(QWidget *parent, const QString &taskFile, int pageIndex,
                           const QString &settingsFile, const QString &taskFolder) {
  TBackupForm form(parent);
  Prepare(form, settingsFile, taskFolder);
  form.InitTask(taskFile, pageIndex);
  Run(form, settingsFile);
  const QString result = form.Model().TaskFile();
  return !result.isEmpty() && QFileInfo(result).isFile() ? result : QString();
}

QString NewMailProfileTask(QWidget *parent, const QString &settingsFile, const QString &taskFolder,
                           const QString &proposedName) {
  TBackupForm form(parent);
  Prepare(form, settingsFile, taskFolder);
  form.InitTask(QString());
  // When this step gives no task, the window is not shown and the settings file is not written.
  if (!form.NewTbTaskClick(proposedName))
    return QString();
  Run(form, settingsFile);
  const QString result = form.Model().TaskFile();
  return !result.isEmpty() && QFileInfo(result).isFile() ? result : QString();
}

bool GetDefaultTask(QWidget *parent, const QString &taskFolder, QString &defaultTask) {
  const QFileInfo info(defaultTask);
  // The file name is kept even when its folder is gone: for /a/b/x.buj the dialog starts at that
  // file while /a/b exists, otherwise at x.buj in taskFolder. An empty defaultTask starts in
  // taskFolder with no name.
  const QString folder =
      !defaultTask.isEmpty() && info.dir().exists() ? info.absolutePath() : taskFolder;
  const QString start = defaultTask.isEmpty() ? folder : QDir(folder).filePath(info.fileName());
  const QString chosen = QFileDialog::getOpenFileName(parent, _("Select default backup task"),
                                                      start, _("Backup tasks (*.buj);;all (*)"));
  if (chosen.isEmpty())
    return false;
  defaultTask = chosen;
  return true;
}

// No settings file is involved, as no task window is shown whose state would have to be kept.
bool CreateTaskShortcut(QWidget *parent, const QString &taskFile, const QString &taskFolder,
                        const QString &scheduleEntries) {
  TBackupForm form(parent);
  form.SetTaskFolder(taskFolder);
  form.SetLinks(Links());
  if (!scheduleEntries.isEmpty())
    return form.CreateShortcut(taskFile, scheduleEntries);
  return form.CreateShortcut(taskFile);
}

bool CreateMultiTaskShortcut(QWidget *parent, const QString &name, const QString &description,
                             const QString &taskNames, const QString &taskFolder) {
  TBackupForm form(parent);
  form.SetTaskFolder(taskFolder);
  return form.CreateMultiShortcut(name, description, taskNames);
}

} // namespace kelbrin
