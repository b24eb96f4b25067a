#pragma once
// Light or dark: the whole program runs in Qt's Fusion style with a light or
// a dark palette. The light palette is the desktop's own (the one the
// platform theme gave the application at start) unless that one is dark; the
// dark palette is the suite's. Which of the two is active follows the
// desktop's colour scheme (ApplySystemDarkMode) unless the program's
// settings or the option "dark" choose (SetDarkMode).
//
// Owner-drawn controls take their colours through GetStyledColor, so that
// they look right in both.
//
// Window thread only. InitStyle must run once after the QApplication exists
// and before the first window is shown; the other functions call it when it
// has not run yet.

#include <QColor>
#include <QPalette>
#include <QString>

class QStyle;

namespace kelbrin {

// Fusion style; remembers the desktop's palette and the desktop's scheme.
void InitStyle();
// The program's style: Fusion, with tick boxes and option buttons that keep
// a visible outline under a dark palette.
QStyle *CreateProgramStyle();

// The desktop prefers a dark scheme: the palette the platform theme handed to
// the application is dark (its window colour is darker than its text). Qt 6.4
// has no scheme setting of its own; this is what its platform themes report.
bool IsDarkModeActive();
// Names of the two styles; the light one is the style active at start.
void SetDarkStyleName(const QString &name);
QString DarkStyleName();
QString LightStyleName();
// The name of the style now active.
QString ActiveStyleName();
// Switches to the dark style (or back to the light one); nothing when that
// one is active already.
void SetDarkMode(bool dark);
// SetDarkMode(IsDarkModeActive()); afterwards the program follows changes of
// the desktop's scheme while it runs, until SetDarkMode is called.
void ApplySystemDarkMode();
// The one rule of the preference "Allow dark mode", at the start and after
// the preferences: allowed, the program follows the desktop's scheme
// (ApplySystemDarkMode); else it stays light.
void ApplyDarkModeChoice(bool allowed);
// The dark style is active (the light style is the desktop's native look).
bool IsVclStyleActive();
// How often the style was switched since start (SetDarkMode acting).
int StyleSwitchCount();

// The palettes of the two styles.
QPalette LightPalette();
QPalette DarkPalette();

// def under the light style, else the dark palette's colour of role.
QColor GetStyledColor(QPalette::ColorRole role, const QColor &def);
// The same for text roles (the font colour of an element).
QColor GetStyledFontColor(QPalette::ColorRole role, const QColor &def);

// 0 for equal colours, else the root of the mean squared difference of red,
// green and blue, rounded (0 .. 255). An invalid colour beside a valid one
// gives 255.
int ColorDistance(const QColor &a, const QColor &b);

} // namespace kelbrin
