/*
 * Turns the bytes of a text into a string and back, and prints lines of text on pages.
 * DecodeTextBytes tries the wanted code page first and falls back to detection; the codec name it
 * reports can be handed to EncodeText. PrintTextLines breaks long lines with WrapPrintLine,
 * measuring them in the font it draws with. Its margins and font come from a TPrinterSettings,
 * which the two settings functions load from and save to an ini section.
 */
#include "controls/TextViewUtils.h"

#include "controls/DialogBase.h"
#include "controls/WinUtils.h"
#include "foundation/AnsiText.h"
#include "foundation/IniFileUtils.h"
#include "foundation/PathUtils.h"

#include <QFont>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cmath>

namespace kelbrin {

namespace {

TDecodedText Automatic(const QByteArray &bytes) {
  TDecodedText d;
  // Recognises a byte order mark at the start; without one the bytes have to be tested below.
  if (const auto encoding = QStringConverter::encodingForData(bytes)) {
    QStringDecoder decoder(*encoding);
    d.Text = decoder(bytes);
    d.Codec = QString::fromLatin1(QStringConverter::nameForEncoding(*encoding));
  } else {
    d.Text = Utf8OrAnsi(bytes);
    // Strict decoding is used just to name the codec: the bytes C3 A9 are valid and give UTF-8, a
    // lone E9 is an error and gives windows-1252.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The conversion runs when its result becomes a QString.
    const QString probe = utf8.decode(bytes);
    d.Codec = utf8.hasError() ? QStringLiteral("windows-1252") : QStringLiteral("UTF-8");
  }
  return d;
}

} // namespace

TDecodedText DecodeTextBytes(const QByteArray &bytes, int codePage) {
  TDecodedText d;
  bool failed = false;
  if (codePage >= 1) {
    const QString codec = CodePageCodecName(codePage);
    // A code page without a known codec counts as failed, just like bytes that do not fit their
    // codec.
    if (codec.isEmpty()) {
      failed = true;
    } else {
      // Stateless: bytes cut off at the end are an error, not a pending state.
      QStringDecoder decoder(codec.toLatin1().constData(), QStringConverter::Flag::Stateless);
      d.Text = decoder.decode(bytes);
      failed = decoder.hasError();
      d.CodePage = codePage;
      d.Codec = codec;
    }
  }
  if (codePage < 1 || failed) {
    // Replaces the whole record, so nothing of the failed attempt remains; the failure flag must
    // therefore be set after it.
    d = Automatic(bytes);
    d.CodePageFailed = failed;
  }
  d.Text.remove(QChar(u'\0'));
  return d;
}

QByteArray EncodeText(const QString &text, const QString &codec) {
  // An empty name means UTF-8, and a name the converter does not know ends there too, through the
  // check below.
  QStringEncoder encoder(codec.isEmpty() ? "UTF-8" : codec.toLatin1().constData());
  if (!encoder.isValid())
    return text.toUtf8();
  return encoder(text);
}

QStringList WrapPrintLine(const QString &line, int maxWidth,
                          const std::function<int(const QString &)> &width) {
  QStringList out;
  // An empty line comes back as one empty entry, so that blank lines keep their place in print.
  if (width(line) <= maxWidth || line.isEmpty()) {
    out << line;
    return out;
  }
  // With one unit per character and maxWidth 8, "aaa bbb ccc" gives "aaa bbb " and "* ccc": the
  // second piece just fits, the third starts a new line behind the mark.
  QString rest = line;
  QString current;
  // The break comes after the separator, which thus stays at the end of its piece; -1 means that
  // no separator is left.
  const auto breakAt = [](const QString &s) {
    for (qsizetype i = 0; i < s.size(); ++i)
      if (s[i] == u' ' || s[i] == u'\\' || s[i] == u'/' || s[i] == u'}')
        return i + 1;
    return qsizetype(-1);
  };
  const auto flushLine = [&] {
    out << current;
    current = QStringLiteral("* ");
  };
  while (!rest.isEmpty()) {
    const qsizetype cut = breakAt(rest);
    const QString piece = cut < 0 ? rest : rest.left(cut);
    // A line holding just the mark counts as empty; flushing it would give mark after mark without
    // using up any text.
    const bool lineEmpty = current.isEmpty() || current == QLatin1String("* ");
    if (width(current + piece) <= maxWidth) {
      current += piece;
      rest.remove(0, piece.size());
      continue;
    }
    if (!lineEmpty) {
      // The piece stays in rest and is tried again on the new line.
      flushLine();
      continue;
    }
    // A piece wider than a whole line: as many characters as fit.
    qsizetype n = 0;
    while (n < piece.size() && width(current + piece.left(n + 1)) <= maxWidth)
      ++n;
    // Takes at least one character even if it does not fit; otherwise rest would not shrink and
    // the loop would not end. With maxWidth 4, "abcdefgh" becomes "abcd", "* ef" and "* gh".
    n = std::max<qsizetype>(n, 1);
    current += piece.left(n);
    rest.remove(0, n);
    flushLine();
  }
  if (!current.isEmpty() && current != QLatin1String("* "))
    out << current;
  return out;
}

TPrinterSettings ReadPrinterSettings(const QString &iniName, const QString &section) {
  TPrinterSettings s;
  // In tenths of a millimetre, as PrintTextLines uses them: 150 is 15 mm. Set first, so that they
  // also hold without an ini name or when the file cannot be opened.
  s.Margins.Top = 150;
  s.Margins.Bottom = 150;
  s.Margins.Left = 200;
  s.Margins.Right = 100;
  if (iniName.isEmpty() || section.isEmpty())
    return s;
  try {
    const TMemIniFile ini(iniName);
    s.PrtName = ini.ReadString(section, QStringLiteral("Printer"), QString());
    s.Margins.Top = ini.ReadInteger(section, QStringLiteral("TopMargin"), 150);
    s.Margins.Bottom = ini.ReadInteger(section, QStringLiteral("BottomMargin"), 150);
    s.Margins.Left = ini.ReadInteger(section, QStringLiteral("LeftMargin"), 200);
    s.Margins.Right = ini.ReadInteger(section, QStringLiteral("RightMargin"), 100);
    s.FontName = ini.ReadString(section, QStringLiteral("FontName"), QStringLiteral("Courier New"));
    s.FontSize = ini.ReadInteger(section, QStringLiteral("FontSize"), 10);
    s.FontStyle =
        TFontStyles::FromInt(quint32(ini.ReadInteger(section, QStringLiteral("FontStyle"), 0)));
    const int orientation = ini.ReadInteger(section, QStringLiteral("Orientation"), 0);
    // Any number other than 1 gives portrait.
    s.Orientation = orientation == 1 ? poLandscape : poPortrait;
  } catch (const EIniOpenError &) {
  }
  return s;
}

bool WritePrinterSettings(const QString &iniName, const QString &section,
                          const TPrinterSettings &s) {
  // Having no place to save to counts as success, not as an error.
  if (iniName.isEmpty() || section.isEmpty())
    return true;
  try {
    TMemIniFile ini(iniName);
    ini.WriteString(section, QStringLiteral("Printer"), s.PrtName);
    ini.WriteInteger(section, QStringLiteral("TopMargin"), s.Margins.Top);
    ini.WriteInteger(section, QStringLiteral("BottomMargin"), s.Margins.Bottom);
    ini.WriteInteger(section, QStringLiteral("LeftMargin"), s.Margins.Left);
    ini.WriteInteger(section, QStringLiteral("RightMargin"), s.Margins.Right);
    ini.WriteString(section, QStringLiteral("FontName"), s.FontName);
    ini.WriteInteger(section, QStringLiteral("FontSize"), s.FontSize);
    ini.WriteInteger(section, QStringLiteral("FontStyle"), int(s.FontStyle.ToInt()));
    ini.WriteInteger(section, QStringLiteral("Orientation"), int(s.Orientation));
    ini.UpdateFile();
    return true;
  } catch (const EKlError &) {
    return false;
  }
}

int PrintTextLines(QPagedPaintDevice &device, const QStringList &lines,
                   const TPrinterSettings &settings, const QString &title,
                   const QString &fileName) {
  QPainter painter(&device);
  if (!painter.isActive())
    return 0;
  // One logical unit is 0.1 mm, y grows downwards.
  const QRectF paper = device.pageLayout().fullRect(QPageLayout::Millimeter);
  // The right edge of the text, not its width: A4 is 2100 units wide, so a right margin of 100
  // gives 2000.
  const int pageWidth = int(paper.width() * 10) - settings.Margins.Right;
  const int pageHeight = int(paper.height() * 10) - settings.Margins.Bottom;
  painter.setWindow(0, 0, int(paper.width() * 10), int(paper.height() * 10));
  painter.setViewport(0, 0, device.width(), device.height());
  // A point is about 0.353 mm, or 3.53 units: size 10 gives 35, and the lines follow each other at
  // 38.
  const int lineHeight = int(std::lround(settings.FontSize * 3.53));
  QFont font(settings.FontName);
  font.setPixelSize(lineHeight);
  font.setBold(settings.FontStyle.Contains(fsBold));
  font.setItalic(settings.FontStyle.Contains(fsItalic));
  font.setUnderline(settings.FontStyle.Contains(fsUnderline));
  font.setStrikeOut(settings.FontStyle.Contains(fsStrikeOut));
  QFont bold = font;
  bold.setBold(true);
  const int left = settings.Margins.Left;
  int y = settings.Margins.Top;
  int page = 0;
  const auto header = [&] {
    ++page;
    painter.setFont(bold);
    const QFontMetrics boldMetrics(bold, &device);
    painter.drawText(left, y + boldMetrics.ascent(), title);
    const QString pageText = DlgText("Page: %1").arg(page);
    painter.drawText(pageWidth - painter.fontMetrics().horizontalAdvance(pageText),
                     y + boldMetrics.ascent(), pageText);
    y += lineHeight + 3;
    const QString filePrefix = DlgText("File: ");
    painter.drawText(left, y + boldMetrics.ascent(),
                     filePrefix + ShortenPath(fileName, 80 - int(filePrefix.size())));
    y += lineHeight + 3;
    painter.drawLine(left, y, pageWidth, y);
    // Body lines and measure use the painter's current font, so the bold one must not stay set.
    painter.setFont(font);
    y += 20;
  };
  const auto pageBreak = [&] {
    // Tests the top of the next line, before it is drawn; a page is thus not begun until there is
    // something to put on it.
    if (y >= pageHeight) {
      device.newPage();
      y = settings.Margins.Top;
    }
    // y stands at the top margin just on a fresh page, the first included; the header moves it on,
    // by 96 units at font size 10, so it is drawn once a page.
    if (y == settings.Margins.Top)
      header();
  };
  painter.setFont(font);
  const auto measure = [&](const QString &s) { return painter.fontMetrics().horizontalAdvance(s); };
  for (const QString &line : lines)
    for (const QString &printed : WrapPrintLine(line, pageWidth - left, measure)) {
      pageBreak();
      painter.drawText(left, y + painter.fontMetrics().ascent(), printed);
      y += lineHeight + 3;
    }
  // Without lines a page with just the header is printed, and the result is 1; 0 means that
  // painting could not start.
  if (page == 0)
    pageBreak();
  return page;
}

} // namespace kelbrin
