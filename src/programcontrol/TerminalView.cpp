#include "programcontrol/TerminalView.h"

#include "copyengine/ProgressTexts.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlDisplayTexts.h"
#include "foundation/TerminalOutput.h"
#include "foundation/Translation.h"
#include "platform/NativeNames.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <system_error>
#include <vector>

namespace kelbrin {

namespace {

const QString StatusPartGap = QStringLiteral("  ");

// A folder shorter than this is no help and gives its room to the rest.
constexpr int MinFolderColumns = 12;

// One part of a status line and its rank: the narrower the terminal, the
// fewer parts, the lowest ranks going first (0 is the highest).
struct TStatusPart {
  QString Text;
  int Rank;
};

// The parts in their order, as many as fit into columns - 1 columns, the
// higher ranks first; the folder after them in the room left, shortened in
// its middle, only when every part is shown. A part that fits nowhere is cut.
// Names in the parts and the folder are shown escaped (DisplayPath) before
// they are fitted, so that what reaches the terminal is what was measured.
QString StatusLineOf(std::vector<TStatusPart> parts, const QString &folderName, int columns) {
  for (TStatusPart &part : parts)
    part.Text = DisplayPath(part.Text);
  const QString folder = DisplayPath(folderName);
  const int room = (columns > 0 ? columns : 80) - 1;
  const int gap = int(StatusPartGap.size());
  std::vector<const TStatusPart *> ranked;
  for (const TStatusPart &part : parts)
    if (!part.Text.trimmed().isEmpty())
      ranked.push_back(&part);
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const TStatusPart *a, const TStatusPart *b) { return a->Rank < b->Rank; });
  std::vector<const TStatusPart *> chosen;
  int width = -gap;
  for (const TStatusPart *part : ranked) {
    const int partWidth = TerminalWidthOf(part->Text.trimmed());
    if (width + gap + partWidth <= room || chosen.empty()) {
      chosen.push_back(part);
      width += gap + partWidth;
    }
  }
  QStringList shown;
  for (const TStatusPart &part : parts)
    if (std::find(chosen.begin(), chosen.end(), &part) != chosen.end())
      shown << part.Text.trimmed();
  QString line = shown.join(StatusPartGap);
  const int left = room - std::max(width, 0) - (line.isEmpty() ? 0 : gap);
  if (!folder.isEmpty() && chosen.size() == ranked.size() && left >= MinFolderColumns)
    line += (line.isEmpty() ? QString() : StatusPartGap) + ShortenToColumns(folder, left);
  return FitToColumns(line, room);
}

// A status or an error of a log as part of the one result line: the line
// breaks of a message laid out for a box become blanks, every other control
// character of a name is escaped, and the mark of the folder a log line
// speaks of (" (S)" source, " (D)" destination) is left out.
QString ResultLinePart(const QString &text) {
  QString part = DisplayPath(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
  for (const QLatin1String mark : {QLatin1String(" (S)"), QLatin1String(" (D)")})
    if (part.endsWith(mark))
      part.chop(mark.size());
  return part.trimmed();
}

} // namespace

QString TerminalStatusLine(const TProgressState &state, int columns) {
  if (!state.Open)
    return QString();
  const TProgressTexts t = ProgressTexts(state);
  QString action = (t.FileLabel + t.ActionLabel).trimmed();
  if (action.endsWith(u':'))
    action.chop(1);
  // The folder of the file at work, or what the window names.
  QString folder = t.Prompt;
  if (state.SourceType == ssFile && folder.lastIndexOf(u'/') > 0)
    folder.truncate(folder.lastIndexOf(u'/'));
  // The window's bar shows a share of no named amount (a restore, verify
  // or clean-up run): the line its percentage.
  const QString total = !t.TotalPercent.isEmpty() ? t.TotalPercent
                        : t.TotalPosition > 0     ? QString::number(t.TotalPosition) + u'%'
                                                  : QString();
  const QString left = t.Remaining.isEmpty() ? QString() : _("%1 left").arg(t.Remaining);
  // The share of the total and the time left say most; then what is done,
  // what the run does now, and its rate and time so far.
  return StatusLineOf(
      {{action, 3}, {total, 0}, {t.Status1, 2}, {t.Status2, 5}, {t.SpeedAndElapsed, 4}, {left, 1}},
      folder, columns);
}

QString TerminalStatusWindowLine(const QString &title, const QString &info, const QString &text,
                                 int columns) {
  return StatusLineOf({{title, 0}, {info, 1}}, text, columns);
}

QString JobResultLine(const TJobResult &result) {
  const QString codeText =
      result.CodeText.isEmpty() ? GetExitCodeText(result.Code) : result.CodeText;
  const QString status = ResultLinePart(result.Status);
  QStringList parts;
  parts << result.Job + QStringLiteral(" \"") + DisplayPath(QFileInfo(result.Task).fileName()) +
               QStringLiteral("\": ") + (status.isEmpty() ? codeText : status);
  if (!result.Counts.isEmpty())
    parts << result.Counts;
  parts << _("Elapsed time: ") + ElapsedTimeText(result.ElapsedMs);
  if (result.Code != TExitCode::Ok) {
    parts << SafeFormat(_("Exit code %u: "), {ExitValue(result.Code)}) + codeText;
    const QString firstError = ResultLinePart(result.FirstError);
    if (!firstError.isEmpty() && firstError != status)
      parts << _("First error: ") + firstError;
    if (!result.LogFile.isEmpty())
      parts << _("Log: ") + result.LogFile;
  }
  // One line, whatever the names in it hold.
  return DisplayPath(parts.join(QStringLiteral(" - ")));
}

// ---- The view -------------------------------------------------------------------------

TTerminalView::TTerminalView(TTerminalOutput &output, int intervalMs)
    : FOutput(output), FInterval(intervalMs) {}

TTerminalView::~TTerminalView() {
  {
    std::lock_guard lock(FLock);
    FQuit = true;
    FProgress = nullptr;
  }
  FWake.notify_all();
  if (FThread.joinable())
    FThread.join();
  FOutput.ClearStatus();
}

void TTerminalView::Show(TRunProgress &progress) {
  std::lock_guard lock(FLock);
  if (FProgress != &progress)
    FShown.start();
  FProgress = &progress;
  Draw();
  if (!FThread.joinable()) {
    try {
      FThread = std::thread([this] { Loop(); });
    } catch (const std::system_error &) {
      // No thread to be had: the line is drawn at each change of the status window only.
    }
  }
  FWake.notify_all();
}

void TTerminalView::Hide() {
  std::lock_guard lock(FLock);
  FProgress = nullptr;
  FStatusWindow = false;
  FOutput.ClearStatus();
}

void TTerminalView::ShowStatusWindow(const QString &title, const QString &text) {
  std::lock_guard lock(FLock);
  FStatusWindow = true;
  FTitle = title;
  FInfo.clear();
  FText = text;
  Draw();
}

void TTerminalView::SetStatusInfo(const QString &info) {
  std::lock_guard lock(FLock);
  FInfo = info;
}

void TTerminalView::SetStatusText(const QString &text) {
  std::lock_guard lock(FLock);
  FText = text;
}

void TTerminalView::CloseStatusWindow() {
  std::lock_guard lock(FLock);
  FStatusWindow = false;
  Draw();
}

void TTerminalView::Loop() {
  std::unique_lock lock(FLock);
  while (!FQuit) {
    if (FProgress)
      FWake.wait_for(lock, FInterval, [this] { return FQuit; });
    else
      FWake.wait(lock, [this] { return FQuit || FProgress; });
    if (!FQuit)
      Draw();
  }
}

void TTerminalView::Draw() {
  if (!FProgress)
    return;
  const int columns = FOutput.Columns();
  TProgressState state = FProgress->Snapshot();
  // A run that keeps no time of its own (restore, verify, clean-up) is
  // timed from when it was shown, for its elapsed and remaining time.
  if (state.ElapsedMs <= 0)
    state.ElapsedMs = FShown.elapsed();
  QString line = TerminalStatusLine(state, columns);
  if (line.isEmpty() && FStatusWindow)
    line = TerminalStatusWindowLine(FTitle, FInfo, FText, columns);
  FOutput.ShowStatus(line);
}

// ---- The interaction ------------------------------------------------------------------

void TTerminalInteraction::ShowStatusWindow(const QString &title, const QString &status, bool) {
  FView.ShowStatusWindow(title, status);
}

void TTerminalInteraction::SetStatusInfo(const QString &text) {
  FView.SetStatusInfo(text);
}

void TTerminalInteraction::SetStatusText(const QString &text) {
  FView.SetStatusText(text);
}

void TTerminalInteraction::CloseStatusWindow() {
  FView.CloseStatusWindow();
}

void TTerminalInteraction::Write(const QString &line) {
  FOutput.WriteLine(line);
}

} // namespace kelbrin
