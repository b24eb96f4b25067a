/*
 * Wraps Qt's font dialog and converts between a QFont and the name, size and style set the
 * settings use. PrinterFont and FontStylesOf handle the same four styles, so a style set passed
 * through both comes back unchanged.
 */
#include "controls/FontDialog.h"

#include <QFontDialog>

namespace kelbrin {

bool ChooseFont(QWidget *parent, const QString &title, QFont &font, bool monospacedOnly) {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, font, parent, title,
                                            monospacedOnly ? QFontDialog::MonospacedFonts
                                                           : QFontDialog::FontDialogOptions());
  if (ok)
    font = chosen;
  return ok;
}

QFont PrinterFont(const QString &name, int size, TFontStyles style) {
  QFont font(name);
  // QFont accepts only point sizes above 0; with 0 or less the font keeps its default size.
  if (size > 0)
    font.setPointSize(size);
  font.setBold(style.Contains(fsBold));
  font.setItalic(style.Contains(fsItalic));
  font.setUnderline(style.Contains(fsUnderline));
  font.setStrikeOut(style.Contains(fsStrikeOut));
  return font;
}

TFontStyles FontStylesOf(const QFont &font) {
  TFontStyles style;
  if (font.bold())
    style.Include(fsBold);
  if (font.italic())
    style.Include(fsItalic);
  if (font.underline())
    style.Include(fsUnderline);
  if (font.strikeOut())
    style.Include(fsStrikeOut);
  return style;
}

} // namespace kelbrin
