#include "foundation/TerminalOutput.h"

#include "platform/FileIo.h"
#include "platform/NativeNames.h"
#include "platform/Terminal.h"

#include <QByteArray>
#include <QList>

#include <unistd.h>

namespace kelbrin {

namespace {

// Back to the start of the line, and the line cleared from there on.
constexpr char ClearLine[] = "\r\x1b[K";

int CharWidth(char32_t ch) {
  const QChar::Category category = QChar::category(ch);
  if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
      category == QChar::Other_Format)
    return 0;
  const bool wide = (ch >= 0x1100 && ch <= 0x115F) || (ch >= 0x2E80 && ch <= 0xA4CF) ||
                    (ch >= 0xAC00 && ch <= 0xD7A3) || (ch >= 0xF900 && ch <= 0xFAFF) ||
                    (ch >= 0xFE30 && ch <= 0xFE4F) || (ch >= 0xFF00 && ch <= 0xFF60) ||
                    (ch >= 0xFFE0 && ch <= 0xFFE6) || (ch >= 0x1F300 && ch <= 0x1F64F) ||
                    (ch >= 0x1F900 && ch <= 0x1F9FF) || (ch >= 0x20000 && ch <= 0x3FFFD);
  return wide ? 2 : 1;
}

// Calls each(start, length, width) for every character of text (a
// surrogate pair is one) until it returns false.
template <typename TEach> void ForEachChar(const QString &text, TEach each) {
  for (qsizetype i = 0; i < text.size();) {
    const bool pair =
        text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
    const char32_t ch =
        pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : char32_t(text.at(i).unicode());
    const qsizetype length = pair ? 2 : 1;
    if (!each(i, length, CharWidth(ch)))
      return;
    i += length;
  }
}

// What reaches the terminal of a text of lines: the control characters of
// each line escaped (DisplayPath), so that no text steers the terminal, and
// the lines it was meant to have.
QByteArray ShownLines(const QString &text) {
  QList<QByteArray> lines;
  for (QStringView line : QStringView(text).split(u'\n')) {
    if (line.endsWith(u'\r'))
      line.chop(1);
    lines << DisplayPath(line.toString()).toUtf8();
  }
  return lines.join('\n');
}

} // namespace

TTerminalOutput::TTerminalOutput(int fd) : FFd(fd) {}

void TTerminalOutput::WriteLine(const QString &line) {
  const QByteArray text = ShownLines(line);
  std::lock_guard lock(FLock);
  QByteArray bytes;
  if (!FStatus.isEmpty())
    bytes = ClearLine;
  bytes += text + '\n' + FStatus;
  // A terminal that went away (a closed window, a broken pipe) only loses
  // what was written.
  (void)WriteAll(FFd, bytes);
}

void TTerminalOutput::ShowStatus(const QString &text) {
  if (text.isEmpty()) {
    ClearStatus();
    return;
  }
  const QByteArray status = '\r' + DisplayPath(text).toUtf8() + "\x1b[K";
  std::lock_guard lock(FLock);
  if (status == FStatus)
    return;
  FStatus = status;
  (void)WriteAll(FFd, FStatus);
}

void TTerminalOutput::ClearStatus() {
  std::lock_guard lock(FLock);
  if (FStatus.isEmpty())
    return;
  FStatus.clear();
  (void)WriteAll(FFd, QByteArray(ClearLine));
}

bool TTerminalOutput::IsTerminal() const {
  return kelbrin::IsTerminal(FFd);
}

int TTerminalOutput::Columns() const {
  return TerminalColumns(FFd);
}

TTerminalOutput &TerminalOutput() {
  static auto *output = new TTerminalOutput(STDERR_FILENO);
  return *output;
}

int TerminalWidthOf(const QString &text) {
  int width = 0;
  ForEachChar(text, [&width](qsizetype, qsizetype, int w) {
    width += w;
    return true;
  });
  return width;
}

QString FitToColumns(const QString &text, int columns) {
  int width = 0;
  qsizetype end = 0;
  ForEachChar(text, [&](qsizetype start, qsizetype length, int w) {
    if (width + w > columns)
      return false;
    width += w;
    end = start + length;
    return true;
  });
  return text.left(end);
}

QString ShortenToColumns(const QString &text, int columns) {
  if (TerminalWidthOf(text) <= columns)
    return text;
  const QString dots = QStringLiteral("...");
  const int room = columns - int(dots.size());
  if (room < 2)
    return QString();
  // The end of a path says most; its start says where it lies.
  const int front = room / 4;
  QString tail;
  int tailWidth = 0;
  qsizetype from = text.size();
  while (from > 0) {
    qsizetype start = from - 1;
    if (start > 0 && text.at(start).isLowSurrogate() && text.at(start - 1).isHighSurrogate())
      --start;
    const int w = TerminalWidthOf(text.mid(start, from - start));
    if (tailWidth + w > room - front)
      break;
    tailWidth += w;
    from = start;
  }
  return FitToColumns(text, room - tailWidth) + dots + text.mid(from);
}

} // namespace kelbrin
