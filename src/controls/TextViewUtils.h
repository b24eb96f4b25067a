#pragma once
// What the text viewer does with a file, without its window: decoding the
// bytes in a code page (or by their byte-order mark), wrapping long lines for
// print, printing pages with a header, and the printer settings kept with
// the program's preferences.
//
// Plain functions; window thread for the painting ones.

#include "foundation/BuConsts.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QPainter;
class QPagedPaintDevice;

namespace kelbrin {

struct TDecodedText {
  QString Text;
  int CodePage = 0;            // the code page that was used (0: by mark or automatic)
  QString Codec;               // its codec name
  bool CodePageFailed = false; // the asked code page could not decode the bytes
};

// Decodes a file's bytes. codePage >= 1: in that code page, its own
// byte-order mark skipped; a code page this system lacks, or bytes it cannot
// decode, fall back to the automatic reading with CodePageFailed set.
// codePage 0: a byte-order mark chooses its Unicode encoding; else UTF-8 when
// the bytes are valid UTF-8, else Windows-1252. NUL characters are removed.
TDecodedText DecodeTextBytes(const QByteArray &bytes, int codePage);
// The bytes of text in codec (UTF-8 for an empty or unknown codec).
QByteArray EncodeText(const QString &text, const QString &codec);

// A line too wide for the page cut into printed lines: pieces end after a
// blank, "/", "\" or "}"; a piece wider than the page alone is cut character
// by character; every printed line after the first begins with "* ".
// width measures a text in the units of maxWidth.
QStringList WrapPrintLine(const QString &line, int maxWidth,
                          const std::function<int(const QString &)> &width);

// Printer settings in a section of a settings file ("Printer", "TopMargin",
// "BottomMargin", "LeftMargin", "RightMargin", "FontName", "FontSize",
// "FontStyle", "Orientation"); defaults for a missing file or key.
TPrinterSettings ReadPrinterSettings(const QString &iniName, const QString &section);
[[nodiscard]] bool WritePrinterSettings(const QString &iniName, const QString &section,
                                        const TPrinterSettings &settings);

// Prints lines on device (a printer or a PDF writer) with the settings'
// margins and font: each page begins with the title, "Page: n", the file name
// and a rule. Returns the number of pages.
int PrintTextLines(QPagedPaintDevice &device, const QStringList &lines,
                   const TPrinterSettings &settings, const QString &title, const QString &fileName);

} // namespace kelbrin
