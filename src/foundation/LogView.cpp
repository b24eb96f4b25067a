/*
 * Shows, searches and deletes log files, with all dialogs going through the asker that the caller
 * passes in. ShowTaskLog settles which file to show and hands it to ShowLogFile, which builds the
 * viewer request. DeleteTaskLog returns the name that the caller must keep as its current log from
 * then on. The default log file comes from the program context.
 */
#include "foundation/LogView.h"

#include "foundation/ExtSysUtils.h"
#include "foundation/KlUtils.h"
#include "foundation/ProgramContext.h"
#include "foundation/Translation.h"

#include <QFile>
#include <QFileInfo>

namespace kelbrin {

namespace {

QString LogOrDefault(const QString &logName) {
  return logName.isEmpty() ? ProgramContext().DefaultLogFile : logName;
}

} // namespace

TShowTextRequest ProgramLogViewRequest(const QString &file) {
  // A run's section begins with its header line: the program title and " -".
  return LogViewRequest(GetWindowCaption(_("Show log file"), QString()), file,
                        GetProgramTitleText() + QStringLiteral(" -"));
}

bool ShowLogFile(const QString &logName, bool allowEdit, TShowDlgType kind,
                 TUserInteraction &asker) {
  const QString file = LogOrDefault(logName);
  // A folder or an empty name fails this test too, so the viewer is opened only for an existing
  // file.
  if (!QFileInfo(file).isFile())
    return false;
  TShowTextRequest request = ProgramLogViewRequest(file);
  request.Kind = kind;
  if (allowEdit)
    request.Buttons.Include(sbErase);
  asker.ShowTextFile(request);
  return true;
}

void ShowTaskLog(const QString &lastLogFile, const TTaskLogView &view, TUserInteraction &asker) {
  QString file = LogOrDefault(lastLogFile);
  if (!QFileInfo(file).isFile()) {
    const int answer =
        asker.SelectDialog(_("Show log"),
                           _("Log file not found: ") + QStringLiteral("\r\n") + file +
                               QStringLiteral("\r\n") + _("Show other log file?"),
                           mtError, {_("Select"), _("Default")}, 0);
    // The answer is the index of the button: 0 is "Select", 1 is "Default", and anything else ends
    // the command without a message.
    if (answer == 0) {
      file = view.Choose ? view.Choose() : asker.PickLogFile();
      if (file.isEmpty())
        return;
    } else if (answer == 1) {
      file = ProgramContext().DefaultLogFile;
    } else {
      return;
    }
  }
  // In check mode with ActMode 0 the left side is already true, so ShowLogFile is not called and
  // only the message appears. Otherwise its false result covers a chosen or default file that is
  // missing as well.
  if ((view.CheckMode && view.ActMode == 0) || !ShowLogFile(file, view.AllowEdit, view.Kind, asker))
    asker.MessageDialog(_("No log available!"), mtInformation);
}

// Goes through the file once and starts over at each start line, so only the last run is left. If
// run 1 logged A and run 2 logged B, C and D, a max of 2 returns B and C, the first errors of that
// run.
QStringList LastRunErrorLines(const QString &logFile, int max) {
  QFile file(logFile);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QString start = QStringLiteral("  ==> ") + _("Start: ");
  const QString error = QStringLiteral("  *** ");
  QStringList lines;
  for (const QString &line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"))) {
    // The second test allows for a byte order mark in front of the start line.
    if (line.startsWith(start) || line.startsWith(QChar(0xFEFF) + start))
      lines.clear();
    else if (line.startsWith(error) && lines.size() < max)
      lines << line.mid(error.size());
  }
  return lines;
}

QString DeleteTaskLog(const QString &lastLogFile, TUserInteraction &asker) {
  const QString defaultLog = ProgramContext().DefaultLogFile;
  const QString file = QFileInfo(lastLogFile).isFile() ? lastLogFile : defaultLog;
  if (file.isEmpty() || !QFileInfo(file).isFile()) {
    asker.MessageDialog(_("No log available!"), mtError);
    return lastLogFile;
  }
  if (!asker.ConfirmDialog(SafeFormat(_("Delete log file \"%s\"?"), {QFileInfo(file).fileName()}),
                           false))
    return lastLogFile;
  if (!QFile::remove(file))
    asker.MessageDialog(SafeFormat(_("Could not delete \"%s\"!"), {file}), mtError);
  // Checked after the deletion: if the default log itself was deleted, it no longer exists and the
  // current log becomes empty.
  return QFileInfo(defaultLog).isFile() ? defaultLog : QString();
}

} // namespace kelbrin
