/*
 * Packs the settings file and the task files into one zip archive and brings them back from it.
 * ExportSettings adds the settings file first, and ImportArchive counts on finding it as entry 0.
 * An import first extracts all it wants into a temporary folder, and only then does PlaceFile
 * replace the real files one by one. Errors thrown by the zip classes as EKlError end up in
 * ErrorText, and the two Report methods turn a result into the user's text.
 */
#include "mainwindow/SettingsExport.h"

#include "copyengine/ZipFormat.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipWrite.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/Translation.h"
#include "foundation/WinApiUtils.h"
#include "platform/AtomicFile.h"
#include "task/TaskModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>

namespace kelbrin {

namespace {

const QString TasksFolder = QStringLiteral("Tasks");

QString ErrorMessage(const EKlError &e) {
  return e.Message().isEmpty() ? QString::fromUtf8(e.what()) : e.Message();
}

// Reads a staged file and puts it in place atomically; an empty text or the reason.
QString PlaceFile(const QString &staged, const QString &target) {
  QFile file(staged);
  if (!file.open(QIODevice::ReadOnly))
    return file.errorString();
  // Settings and task files hold stored passwords: private to the user.
  TReplaceOptions options;
  options.AllowedBits = 0600;
  const int error = WriteFileAtomically(target, file.readAll(), options);
  return error == 0 ? QString()
                    : target + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

bool RunsPrograms(const QString &taskFile) {
  if (QFileInfo(taskFile).suffix().compare(QLatin1String("buj"), Qt::CaseInsensitive) != 0)
    return false;
  TTaskModel model;
  if (!model.LoadTaskFile(taskFile, true, iaQuiet))
    return false;
  // A command counts only when it has text and its epEnabled bit is set, so one that is stored but
  // switched off is not reported.
  const auto active = [](const TExternalProg &prog) {
    return !prog.Command.trimmed().isEmpty() && (prog.Wait & epEnabled) != 0;
  };
  return active(model.Settings.BuPreCmd) || active(model.Settings.BuPostCmd);
}

} // namespace

// ---- Export ---------------------------------------------------------------------------

TExportResult ExportSettings(const QString &zipName, const QString &settingsFile,
                             const QString &taskFolder) {
  TExportResult result;
  try {
    TZipWrite zip(zipName, QString());
    zip.AddFile(settingsFile, QFileInfo(settingsFile).fileName(), true);
    zip.AddFiles(taskFolder, QString::fromLatin1(ExportTaskMasks), TasksFolder, result.Count,
                 &result.Errors);
    zip.WriteDirectory();
    zip.Close();
    // Set only after Close has returned: an exception from any step before leaves Written false
    // and fills ErrorText.
    result.Written = true;
  } catch (const EKlError &e) {
    result.ErrorText = ErrorMessage(e);
  }
  return result;
}

QString TExportResult::Report(const QString &zipName, const QString &taskFolder) const {
  if (!ErrorText.isEmpty())
    return _("Error writing to zip archive") + QStringLiteral(": ") + ErrorText;
  const QString done = SafeFormat(_("%u tasks successfully exported to \"%s\""), {Count, zipName});
  // Single failed files do not hide the success: the reasons come first, then the line with the
  // count, even when that is 0.
  if (!Errors.isEmpty())
    return _("These tasks could not be exported:") + QStringLiteral("\r\n") +
           Errors.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n") + done;
  if (Count > 0)
    return done;
  return SafeFormat(_("No tasks found in \"%s\"!"), {taskFolder});
}

// ---- Import ---------------------------------------------------------------------------

QString ImportTaskName(const QString &entryName) {
  if (!entryName.startsWith(TasksFolder + u'/', Qt::CaseInsensitive))
    return QString();
  const QString name = entryName.mid(TasksFolder.size() + 1);
  // The name is joined to the staging folder and later to the task folder, so a separator of
  // either kind or a dot name could lead out of them. "tasks/Daily.BUJ" gives "Daily.BUJ",
  // "Tasks/sub/a.buj" gives an empty text.
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") ||
      name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(u'\0')))
    return QString();
  // Keep in step with ExportTaskMasks, or exported files are skipped on import. Lower case is
  // needed here because the suffix is lowered before the comparison.
  static const QStringList exts{QStringLiteral("buj"), QStringLiteral("rsj"), QStringLiteral("vfj"),
                                QStringLiteral("cuj"), QStringLiteral("dbj")};
  return exts.contains(QFileInfo(name).suffix().toLower()) ? name : QString();
}

TImportResult ImportArchive(const QString &zipName, bool importPrefs, const QString &settingsFile,
                            const std::function<QString()> &reloadSettings,
                            const std::function<QString()> &taskFolder) {
  TImportResult result;
  // The folder and its content are deleted when the function returns, on every path.
  QTemporaryDir staging(JoinPath(GetTempDir(), QStringLiteral("import-XXXXXX")));
  if (!staging.isValid()) {
    result.ErrorText = staging.errorString();
    return result;
  }
  QString stagedSettings;
  QStringList stagedTasks;
  try {
    TZipRead zip(zipName, QByteArray(), 0, 524288);
    zip.ReadDirectory();
    if (importPrefs) {
      // Tested before anything is extracted or replaced; an archive without entries ends here too.
      if (zip.Count() == 0 ||
          QFileInfo(zip.Filename(0)).suffix().compare(QLatin1String("ini"), Qt::CaseInsensitive) !=
              0) {
        result.PrefsMissing = true;
        return result;
      }
      stagedSettings = JoinPath(staging.path(), QStringLiteral("settings.ini"));
      zip.ExtractToFile(0, stagedSettings, false);
    }
    QDir().mkpath(JoinPath(staging.path(), TasksFolder));
    // Entry 0 is the settings file's place, so the loop starts at 1 even when the preferences are
    // not wanted.
    for (int i = 1; i < zip.Count(); ++i) {
      const QString name = ImportTaskName(zip.Filename(i));
      // Names that differ only in case count as the same: of "a.buj" and "A.BUJ" the first is
      // taken and the second goes to Skipped.
      if (name.isEmpty() || stagedTasks.contains(name, Qt::CaseInsensitive)) {
        result.Skipped.append(zip.Filename(i));
        continue;
      }
      zip.ExtractToFile(i, JoinPath(JoinPath(staging.path(), TasksFolder), name), false);
      stagedTasks.append(name);
    }
  } catch (const EKlError &e) {
    // Nothing has been replaced: a partial import never happens.
    result.ErrorText = ErrorMessage(e);
    return result;
  }

  // The settings go first because reloadSettings reads them from the replaced file and its answer
  // decides where the tasks are put.
  if (importPrefs) {
    result.ErrorText = PlaceFile(stagedSettings, settingsFile);
    if (!result.ErrorText.isEmpty())
      return result;
    result.PrefsImported = true;
    result.TaskFolder = reloadSettings ? reloadSettings() : QString();
  } else {
    result.TaskFolder = taskFolder ? taskFolder() : QString();
  }
  // A callback that is not set also gives an empty folder and ends here. The settings may be
  // replaced by then, so PrefsImported can be true together with an ErrorText.
  if (result.TaskFolder.isEmpty() || !QDir().mkpath(result.TaskFolder)) {
    result.ErrorText = SafeFormat(_("Could not create directory: \"%s\""), {result.TaskFolder});
    return result;
  }
  for (const QString &name : stagedTasks) {
    const QString staged = JoinPath(JoinPath(staging.path(), TasksFolder), name);
    const QString error = PlaceFile(staged, JoinPath(result.TaskFolder, name));
    // The first failure ends the import; tasks placed before it stay, and Count and Tasks cover
    // just those.
    if (!error.isEmpty()) {
      result.ErrorText = error;
      return result;
    }
    ++result.Count;
    result.Tasks.append(name);
    if (RunsPrograms(staged))
      result.TasksWithPrograms.append(name);
  }
  return result;
}

// The lines do not exclude each other: when the third task fails, the text holds the error and "2
// tasks successfully imported". Missing preferences give the cancel line followed by the one for
// no tasks.
QString TImportResult::Report(const QString &zipName) const {
  QStringList lines;
  if (PrefsMissing)
    lines.append(_("Program preferences not found - Import canceled!"));
  if (!ErrorText.isEmpty())
    lines.append(SafeFormat(_("Error reading from zip archive: %s"), {ErrorText}));
  if (Count > 0)
    lines.append(SafeFormat(_("%u tasks successfully imported from \"%s\" to \"%s\""),
                            {Count, zipName, TaskFolder}));
  else
    lines.append(SafeFormat(_("No tasks imported from \"%s\"!"), {zipName}));
  if (!TasksWithPrograms.isEmpty())
    lines.append(_("These imported tasks start programs before or after the backup:") +
                 QStringLiteral("\r\n") + TasksWithPrograms.join(QStringLiteral("\r\n")));
  return lines.join(QStringLiteral("\r\n"));
}

} // namespace kelbrin
