/*
 * Shows and deletes program logs, with the default log file standing in for an empty name.
 * ShowTaskLog settles which file is meant, asking if need be, and hands it to ShowLogFile, whose
 * false result becomes a message. DeleteTaskLog returns the name the caller must keep as its
 * current log from then on.
 */
#include "controls/LogCommands.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/KlUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace kelbrin {

namespace {

QString LogOrDefault(const QString &logName) {
  return logName.isEmpty() ? ProgramContext().DefaultLogFile : logName;
}

} // namespace

QString ChooseLogFile(QWidget *parent) {
  return QFileDialog::getOpenFileName(parent, _("Load log"), GetLogDir(),
                                      _("Log files") + QStringLiteral(" (*.log);;") + _("all") +
                                          QStringLiteral(" (*)"));
}

bool ShowLogFile(const QString &logName, bool allowEdit, TShowDlgType kind) {
  const QString file = LogOrDefault(logName);
  // A folder of that name also counts as missing.
  if (!QFileInfo(file).isFile())
    return false;
  // A run's section begins with its header line: the program title and " -".
  TShowTextRequest request = LogViewRequest(GetWindowCaption(_("Show log file"), QString()), file,
                                            GetProgramTitleText() + QStringLiteral(" -"));
  request.Kind = kind;
  if (allowEdit)
    request.Buttons.Include(sbErase);
  Interaction().ShowTextFile(request);
  return true;
}

void ShowTaskLog(const QString &lastLogFile, const TTaskLogView &view) {
  QString file = LogOrDefault(lastLogFile);
  if (!QFileInfo(file).isFile()) {
    const int answer =
        Interaction().SelectDialog(_("Show log"),
                                   _("Log file not found: ") + QStringLiteral("\r\n") + file +
                                       QStringLiteral("\r\n") + _("Show other log file?"),
                                   mtError, {_("Select"), _("Default")}, 0);
    // The answer is the position in the button list: 0 is "Select", 1 is "Default"; other values
    // end the command.
    if (answer == 0) {
      file = view.Choose ? view.Choose() : ChooseLogFile(nullptr);
      if (file.isEmpty())
        return;
    } else if (answer == 1) {
      file = ProgramContext().DefaultLogFile;
    } else {
      return;
    }
  }
  // In check mode with ActMode 0 the left side is already true, so ShowLogFile is not called and
  // only the message appears. A default file that is missing too ends here as well.
  if ((view.CheckMode && view.ActMode == 0) || !ShowLogFile(file, view.AllowEdit, view.Kind))
    Interaction().MessageDialog(_("No log available!"), mtInformation);
}

QString DeleteTaskLog(const QString &lastLogFile) {
  const QString defaultLog = ProgramContext().DefaultLogFile;
  // An empty or vanished current log falls back to the default file, so the question below names
  // the file that will really go.
  const QString file = QFileInfo(lastLogFile).isFile() ? lastLogFile : defaultLog;
  if (file.isEmpty() || !QFileInfo(file).isFile()) {
    Interaction().MessageDialog(_("No log available!"), mtError);
    return lastLogFile;
  }
  if (!Interaction().ConfirmDialog(
          SafeFormat(_("Delete log file \"%s\"?"), {QFileInfo(file).fileName()})))
    return lastLogFile;
  if (!QFile::remove(file))
    Interaction().MessageDialog(SafeFormat(_("Could not delete \"%s\"!"), {file}), mtError);
  // Looked up after the removal: if the default file was the one deleted, the result is empty; if
  // its deletion failed, it is still there and is returned.
  return QFileInfo(defaultLog).isFile() ? defaultLog : QString();
}

} // namespace kelbrin
