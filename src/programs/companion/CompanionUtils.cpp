/*
 * Links a companion program to the main program: it finds and starts the executable, and takes
 * over folders, log location, printer and settings files from the suite. LocateMainProgram yields
 * a path or an empty string, and StartMainProgram turns an empty one into an error result, so the
 * two can be chained without a check between them. The suite set-up writes into the shared
 * ProgramContext, so it has to run before code that reads the log folder or printer from there.
 */
#include "programs/companion/CompanionUtils.h"

#include "foundation/IniFileUtils.h"
#include "foundation/InitProg.h"
#include "foundation/KlUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ProgSettings.h"
#include "foundation/ProgramContext.h"
#include "foundation/SuiteSettings.h"
#include "foundation/Translation.h"
#include "platform/ChildProcess.h"
#include "platform/RegistryFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>

namespace kelbrin {

namespace {

bool IsProgramFile(const QString &path) {
  const QFileInfo info(path);
  return !path.isEmpty() && info.isFile() && info.isExecutable();
}

} // namespace

QString LocateMainProgram() {
  const QString name = QString::fromLatin1(MainProgramName);
  const QString own = QCoreApplication::applicationDirPath() + u'/' + name;
  if (IsProgramFile(own))
    return own;
  for (TRegistryHive hive : {TRegistryHive::rhCurrentUser, TRegistryHive::rhLocalMachine}) {
    const QString value = TRegistryFile(hive).StringValue(
        QStringLiteral("Software\\KelbrinBackup6"), QStringLiteral("Program"));
    // The first hive with a non-blank value decides. If the current user's value names a file that
    // is gone, the result is empty, and neither the machine's value nor the search path is tried.
    if (!value.trimmed().isEmpty())
      return IsProgramFile(value) ? QFileInfo(value).absoluteFilePath() : QString();
  }
  return QStandardPaths::findExecutable(name);
}

void GetUserPaths(QString &settingsPath, QString &documentsPath) {
  settingsPath = AddPathDelimiter(GetUserDataDir(QString::fromLatin1(SettingsSubFolder), false));
  documentsPath = AddPathDelimiter(GetDocumentsPath());
}

void UseSuiteFolders(const QString &settingsFolder) {
  TProgramContext &context = ProgramContext();
  context.SettingsFolder = AddPathDelimiter(settingsFolder);
  context.ProgSettings.Directories.LogDir =
      ReadStoredLogFolder(JoinPath(settingsFolder, QStringLiteral("KelBackup.ini")));
  UseSuitePrinter(settingsFolder);
}

void UseSuitePrinter(const QString &settingsFolder) {
  const QString mainIni = JoinPath(settingsFolder, QStringLiteral("KelBackup.ini"));
  try {
    // A missing file becomes an empty name, so the settings are still read and assigned; on
    // EIniOpenError the assignment is skipped and the present printer settings stay.
    const TMemIniFile ini(QFileInfo(mainIni).isFile() ? mainIni : QString());
    ProgramContext().ProgSettings.PrinterSettings =
        ReadPrinterSettings(ini, QString::fromLatin1(PrinterSection));
  } catch (const EIniOpenError &) {
  }
}

bool ImportSettingsFromSuiteFolder(const QString &fileName) {
  const QString suiteFile = JoinPath(GetUserDataDir(QString::fromLatin1(SettingsSubFolder), false),
                                     QFileInfo(fileName).fileName());
  // Tested before existence, so a file that belongs in the suite folder gives true even when it
  // has not been written yet. Symbolic links are not resolved in this comparison.
  if (QFileInfo(suiteFile).absoluteFilePath() == QFileInfo(fileName).absoluteFilePath())
    return true;
  // A settings file the program already has is never overwritten.
  if (QFileInfo::exists(fileName) || !QFileInfo(suiteFile).isFile())
    return false;
  // QFile::copy does not create folders, so the target folder has to be made first.
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  (void)QFile::copy(suiteFile, fileName);
  return true;
}

QString VersionInfoText(const QString &mainProgramPath, const QString &dateText, int components) {
  QString text = GetTitleWithVersion(4);
  if (!dateText.isEmpty())
    text += QStringLiteral(" - ") + dateText;
  text += QStringLiteral("\r\n") + _("Kelbrin Backup is free software for backing up files.") +
          QStringLiteral("\r\n") + _("It comes without any warranty.");
  if (!mainProgramPath.isEmpty() && QFileInfo(mainProgramPath).isFile()) {
    QString part = QString::fromLatin1(MainProgramName) + GetBitnessText();
    (void)components; // the main program's file carries no version resource here
    text += QStringLiteral("\r\n") + _("Part of program package:") + QStringLiteral("\r\n") + part;
  }
  return text;
}

QString CompanionInfoText(const QString &mainProgramPath) {
  return VersionInfoText(mainProgramPath, ProgramDateText(), 3);
}

TMainProgramResult StartMainProgram(const QString &program, const QStringList &arguments, bool wait,
                                    const std::atomic<bool> *cancel) {
  TMainProgramResult result;
  TChildSpec start;
  // The program is also the first item of the vector; the caller's arguments follow it unchanged,
  // each as its own item.
  start.Arguments = QStringList{program} + arguments;
  TChildProcess child;
  const int err = program.isEmpty() ? ENOENT : child.Start(start);
  if (err != 0) {
    result.SysError = err;
    return result;
  }
  result.Started = true;
  // Ended is still false here, so Success() is false as well: a caller that does not wait must
  // test Started instead.
  if (!wait)
    return result;
  // Wait also returns false when its 24 hours are over, and the loop then waits again: a run of 30
  // hours ends in the second round. Only a set cancel flag leaves early, with Started true and
  // ExitCode still -1.
  while (!child.Wait(MonoNow() + std::chrono::hours(24), cancel)) {
    if (cancel && cancel->load())
      return result;
  }
  result.Ended = true;
  result.ExitCode = child.ExitCode();
  return result;
}

QString SystemErrorText(int err) {
  // Copied into a QString at once, because a later strerror call may reuse its buffer.
  return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace kelbrin
