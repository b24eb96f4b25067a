#pragma once
// Helpers for the large windows of the main program: keeping a window's
// place and size across monitors of different resolution (TFormPos), tool
// tips of a whole window on or off, a value chosen by the active style, the
// file types of a dialog filter, and small edit and combo-box actions.
//
// Window thread only.

#include "foundation/BuConsts.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class QBoxLayout;
class QComboBox;
class QLineEdit;
class QWidget;

namespace kelbrin {

// The smallest size of KelBackup's main window (nine tenths of its designed
// 821 x 491, where the screen has room): each of its pages fits into it.
inline constexpr QSize MainWindowMinimumSize(739, 442);

// Gives a new control its object name (the name tests, styles and saved
// layouts know it by) and returns it.
template <typename T> T *Named(T *widget, const char *name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}
template <typename T> T *Named(T *widget, const QString &name) {
  widget->setObjectName(name);
  return widget;
}

// The density a window is shown at, in the record's pixels per inch: the
// logical density times the scale of the screen (96 at 100 %, 144 at
// 150 %), so that a size saved at another scale is told apart.
int WindowPpi(const QWidget *window);
// Stores the place, client size and density of a visible form (one
// monitor: xprim, yprim; several: xmult, ymult).
void SaveFormPos(TFormPos &pos, const QWidget *form, int monitorCount);
void SaveFormPos(TFormPos &pos, const QWidget *form);

// Where a form goes, computed without a window: the saved place on the
// monitor of workArea (nearest to the saved point with several monitors),
// the width limited to the work area - 50 (when it exceeds the work area -
// 100), the height to the work area - 100, and pulled 50 pixels inside where
// it would stick out. With another density than the saved one (ppi !=
// pos.dpi), or a saved size below minimumSize (no size the user could give
// the window: a record written while it was hidden), the form keeps
// currentSize and the record takes it over.
struct TFormPlacement {
  QRect Geometry; // left, top, client width and height
  bool SizeKept = false;
};
TFormPlacement ComputeFormPlacement(TFormPos &pos, bool severalMonitors, const QRect &workArea,
                                    int ppi, QSize currentSize, QSize minimumSize = QSize());
// Places and sizes form (and updates pos as ComputeFormPlacement does).
void RestoreFormPos(TFormPos &pos, QWidget *form);

// The one rule of the suite's programs for a window's saved place. What is
// saved is the window's own rectangle without the window manager's frame
// (geometry(): a frame a program cannot know before the window shows would
// move it on every start). A saved place comes back inside the work area of
// the screen it lies on (or the nearest), with room for a title bar above
// and borders around it; a saved size below the window's minimum (none the
// user could give it) keeps the window's size, and no size exceeds the
// room of the screen. Shown windows whose place was set keep to the same
// rule each time they show (FitWindowToScreen).
QRect SavedWindowRect(const QWidget *window);
void PlaceSavedWindow(QWidget *window, QPoint topLeft, QSize size = QSize());
// The rectangle a window of size at topLeft takes inside workArea: moved
// in where it sticks out, with room for the frame's margins.
QRect KeepInWorkArea(const QRect &rect, const QRect &workArea);

// Tool tips of every control inside container shown or not.
void SetShowHintAll(QWidget *container, bool show);
// second under the dark style, else first.
int ChooseByVclStyle(int first, int second);
// (display name, mask) pairs of a filter "Text files|*.txt|All|*.*"; an odd
// part count gives a last pair with an empty mask.
std::vector<std::pair<QString, QString>> SetFileTypesFromFilter(const QString &filter);
// The same as name filters of a Qt file dialog ("Text files (*.txt)").
QStringList FilterToNameFilters(const QString &filter);
// Appends text to the edit, focuses it, caret at the end.
// The body of a page or window that scrolls where the screen is lower than
// its controls (every window fits a small screen): page gets a frameless
// scroll area filling it, as large as the body wants where there is room;
// the controls go into the returned body, which keeps the page's
// background. layout: the page's own layout, when the area goes into it
// beside other controls (else the page gets one of its own).
QWidget *ScrollingBody(QWidget *page, QBoxLayout *layout = nullptr);
// Where the smallest size window's layout allows is larger than the room
// its screen leaves (a laptop at 150 %), the whole layout moves into a
// scroll area (the window keeps its controls; they scroll). True when it
// did.
bool ScrollWhenTooLarge(QWidget *window);
// What the scrolling bodies shown inside window (ScrollingBody) lack, at
// the size they have now, to show their controls without a scroll bar: the
// largest shortfall in each direction.
QSize ScrollingBodiesLack(const QWidget *window);
// Each time window shows: ScrollWhenTooLarge, then never larger than the
// room of its screen (ShrinkToWorkArea). The suite's dialogs do this
// themselves; main windows and plain dialogs call it once.
void FitWindowToScreen(QWidget *window);
void AppendToEdit(QLineEdit *edit, const QString &text);
// The one rule for every button that makes or edits scheduled tasks of the
// system's scheduler: usable only where the scheduler can be reached (why
// not: unavailable, empty when it can) and where the caller's own condition
// holds; greyed otherwise, with the reason as its hint, so that nothing is
// asked or saved before the person learns it cannot be done. The hint of a
// usable button is readyHint.
void ShowSchedulerButton(QWidget *button, const QString &unavailable, const QString &readyHint,
                         bool usable = true);
void AddComboHistoryItem(QComboBox *combo, const QString &text);
void AddComboTextToHistory(QComboBox *combo);

} // namespace kelbrin
