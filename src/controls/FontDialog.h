#pragma once
// The font dialog of the suite's windows, and the printer font of the
// program settings as a QFont and back.
//
// Window thread only.

#include "foundation/BuConsts.h"

#include <QFont>
#include <QString>

class QWidget;

namespace kelbrin {

// Lets the user choose a font, preset to font (only fixed-pitch fonts with
// monospacedOnly). True on OK with font set to the choice.
bool ChooseFont(QWidget *parent, const QString &title, QFont &font, bool monospacedOnly);

// The font of name, size (points) and style.
QFont PrinterFont(const QString &name, int size, TFontStyles style);
// The style of font.
TFontStyles FontStylesOf(const QFont &font);

} // namespace kelbrin
