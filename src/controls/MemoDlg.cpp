/*
 * Edits several lines of text in a modal window and writes them back to the caller's string only
 * on OK. Execute turns the string into plain lines, widens the window for the longest one, runs it
 * and joins the editor's blocks again, as a comma list or as lines. The two free functions differ
 * only in which of these forms they ask for.
 */
#include "controls/MemoDlg.h"

#include "controls/WinUtils.h"
#include "foundation/StringUtils.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// The lines as one comma list: items holding a comma, a blank or a double
// quote in double quotes.
QString LinesToCommaText(const QStringList &lines) {
  QStringList items;
  for (const QString &line : lines)
    items << QuoteIfContains(line, {u',', u' ', u'"'});
  return items.join(u',');
}

} // namespace

TMemoDialog::TMemoDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("MemoDialog"));
  setWindowTitle(DlgText("Dialog"));
  FDescriptor = new QLabel(this);
  FDescriptor->setObjectName(QStringLiteral("Descriptor"));
  FDescriptor->setTextFormat(Qt::PlainText);
  FMemo = new QPlainTextEdit(this);
  FMemo->setObjectName(QStringLiteral("Memo"));
  FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FDescriptor->setBuddy(FMemo);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(FDescriptor);
  layout->addWidget(FMemo, 1);
  layout->addWidget(MakeOkCancelBox(this));
  const QFontMetrics metrics(font());
  resize(metrics.averageCharWidth() * 60, metrics.height() * 14);
}

bool TMemoDialog::Execute(QPoint pos, const QString &title, const QString &description,
                          QString &text, bool commaText) {
  setWindowTitle(title);
  FDescriptor->setText(description);
  FMemo->setToolTip(description);
  QString lines = text;
  if (commaText) {
    int count = 0;
    lines = CommaTextToLines(text, count);
  }
  // One final line end is dropped because the result loop adds one after each block. Kept, "a"
  // with its CR LF would become two blocks and gain an empty line on each OK.
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (lines.endsWith(u'\n'))
    lines.chop(1);
  FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  FMemo->setPlainText(lines);
  const int widest = GetMaxLineWidth(lines, QFontMetrics(FMemo->font())) * 110 / 100;
  FMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QTextCursor cursor = FMemo->textCursor();
  // characterCount() includes the end of the last block, so one less is the last valid position.
  // The caller's string can be longer than that, by its CR characters for instance.
  cursor.setPosition(std::min<int>(int(text.size()), FMemo->document()->characterCount() - 1));
  FMemo->setTextCursor(cursor);
  const QScreen *scr = screen();
  const int limit = scr ? scr->availableGeometry().width() / 2 : 800;
  // What margins, frame and scroll bar take from the window's width; it is added back so that the
  // text area itself gets the wanted width.
  const int extra = width() - FMemo->viewport()->width();
  if (FMemo->viewport()->width() < widest)
    resize(std::min(widest + extra, limit), height());
  FMemo->setFocus();
  PlaceAt(pos);
  if (exec() != QDialog::Accepted)
    return false;
  QStringList result;
  // An empty document still has one block, so OK on an empty editor gives a single CR LF in the
  // line form.
  for (QTextBlock b = FMemo->document()->begin(); b.isValid(); b = b.next())
    result << b.text();
  if (commaText) {
    text = LinesToCommaText(result);
  } else {
    text.clear();
    for (const QString &line : result)
      text += line + QStringLiteral("\r\n");
  }
  return true;
}

bool ShowMemoDialog(QPoint pos, const QString &title, const QString &description, QString &text) {
  TMemoDialog dialog;
  return dialog.Execute(pos, title, description, text, true);
}

bool EditMemoText(QPoint pos, const QString &title, const QString &description, QString &text) {
  TMemoDialog dialog;
  return dialog.Execute(pos, title, description, text, false);
}

} // namespace kelbrin
