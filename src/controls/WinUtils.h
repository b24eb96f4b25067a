#pragma once
// Placing windows and measuring texts: every dialog of the suite opens at a
// position its caller gives (SetFormPosition), keeps itself inside the work
// area of its monitor (FitFormToWorkArea), and opens next to the button that
// opened it (the position functions). Also the scaling of design sizes to a
// monitor, text measuring and shortening, the file-type index of a dialog
// filter, the code pages a text can be read in, and ending the session or
// the machine's run (through the login manager of the platform layer).
//
// Positions are screen points in device-independent pixels (Qt's logical
// coordinates); design sizes are at 96 pixels per inch and scale with the
// monitor's logical density.
//
// Window thread only.

#include <QFont>
#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

class QScreen;
class QWidget;

namespace kelbrin {

// Centre on the main window / on the screen instead of a point.
inline constexpr QPoint MainFormCenterPos(-1, -1);
inline constexpr QPoint ScreenCenterPos(-1, 0);

// The program's main window (centring falls back to the screen without one).
void SetMainForm(QWidget *form);
QWidget *MainForm();

// a * b / c rounded half away from zero (as the design-size scaling rounds).
int MulDiv(int a, int b, int c);

// ---- Work area -------------------------------------------------------------------------
// Moves (x, y) so that a rectangle of width x height there lies inside
// workArea: an edge that sticks out is pulled in with a margin of 20 pixels
// left, right and top and 30 at the bottom (scaled by ppi / 96); the left and
// top rules come last and win. A rectangle inside is not moved.
void FitRectToWorkArea(int &x, int &y, int width, int height, const QRect &workArea, int ppi);
// The same on the work area of the monitor nearest to (x, y).
void FitToWorkArea(int &x, int &y, int width, int height);
// The rectangle form takes on the screen with its title bar and borders:
// its frame once the window manager has decorated it; before (a window is
// decorated only when it shows) its size with a title bar and borders of
// the usual size, its top left where it stands. A window without a frame
// (frameless, popups, tips) is its own rectangle.
QRect ExpectedFrame(const QWidget *form);
// The largest size a window may take on screen: its work area less room
// for a title bar, borders and a desktop panel.
QSize WindowRoom(const QScreen *screen);
// Shrinks form to the room of its monitor where it is larger (never below
// its minimum size: the window's layout scrolls or wraps to allow it).
void ShrinkToWorkArea(QWidget *form);
// Grows form towards its size hint as far as the room of its screen allows
// (a window that scrolls shows as much as fits, not the two thirds of the
// screen the toolkit gives a new window).
void GrowToHintInWorkArea(QWidget *form);
// Moves form into the work area of its monitor, shrinking it first where it
// is larger.
void FitFormToWorkArea(QWidget *form);
// A free window (not modal itself) opened while a modal window shows
// becomes that window's child: it shows in front of it and takes clicks and
// keys, which the modal window blocks for every other window. A window that
// is the modal one or holds it, or already belongs to it, stays as it is;
// a shown window stays shown where it was.
void AdoptByModalWindow(QWidget *window);
// Places form at pos: MainFormCenterPos centres it on the main window,
// ScreenCenterPos on its screen (no work-area correction for either); any
// other point is its top left corner, a negative coordinate keeping the
// current one, with above its bottom edge at the point; then FitToWorkArea.
void SetFormPosition(QWidget *form, QPoint pos, bool above = false);
// The position mode SetFormPosition chose for the form: 0 at a point,
// 1 centred on the main window, 2 centred on the screen. Centred forms are
// centred again when they are shown (their size is known only then).
int FormPositionMode(const QWidget *form);
void CentreForm(QWidget *form);
// Client width (and height) := the control's right (bottom) edge + margin.
void FitClientToControl(QWidget *form, QWidget *control, int margin);
void FitClientWidthToControl(QWidget *form, QWidget *control, int margin);
// Static texts and read-only edits inside container take keyboard focus when
// tabStop is set, so that a screen reader reaches them.
void SetInfoTabStops(QWidget *container, bool tabStop);

// ---- Positions next to a control (screen points) ----------------------------------------
QPoint GetMousePos();
QPoint GetMousePosOffset(QPoint offset);
QPoint GetTopLeftPos(const QWidget *control);
QPoint GetTopLeftPosOffset(const QWidget *control, QPoint offset);
QPoint GetBottomLeftPos(const QWidget *control);
QPoint GetBottomLeftPosOffset(const QWidget *control, QPoint offset);
QPoint GetBottomLeftPosXY(const QWidget *control, int dx, int dy);
QPoint GetTopRightPos(const QWidget *control);
QPoint GetTopRightPosOffset(const QWidget *control, QPoint offset);
QPoint GetTopRightPosXY(const QWidget *control, int dx, int dy);
QPoint GetBottomRightPos(const QWidget *control);
QPoint GetBottomRightPosOffset(const QWidget *control, QPoint offset);

// ---- Density ----------------------------------------------------------------------------
// Logical pixels per inch of the widget's screen (96 without one).
int MonitorPpi(const QWidget *form);
int ScaleToMonitor(int value, const QWidget *form);
int ScaleToMonitorDpi(int value, const QScreen *screen);
QPoint ScalePointToMonitor(QPoint point, const QWidget *form);
// A size designed for dpi converted to the form's monitor.
int ScaleFromDpi(int value, int dpi, const QWidget *form);

// ---- Text measuring -----------------------------------------------------------------------
// Lines are separated by CR LF or LF.
int GetMaxLineWidth(const QString &text, const QFontMetrics &metrics);
int GetMaxTextWidth(const QString &text, const QFont &font);
int GetMaxListWidth(const QStringList &strings, const QFont &font);
int MeasureTextWidth(const QString &text, const QFont &font);
// Width of the widest line, line count times the height of "X".
QSize MeasureTextExtent(const QString &text, const QFont &font);
// 1 + the number of line breaks (an empty text is one line; a text ending in
// a line break counts the empty last line).
int CountTextLines(QStringView text);
// Texts of up to 3 characters unchanged; else the text cut at its end with
// "..." appended until it fits maxWidth (at least 3 characters and "...").
QString ShortenTextToWidth(const QString &text, const QFontMetrics &metrics, int maxWidth);

// The 1-based index of the (description, mask) pair of a dialog filter
// ("Text|*.txt|All|*.*") whose mask contains ext, without regard to case;
// the last pair when none does.
int GetFilterIndex(const QString &filter, const QString &ext);

// ---- Code pages ------------------------------------------------------------------------------
struct TCodePageEntry {
  QString Text; // "Central European (Windows) - (1250)"
  int CodePage = 0;
};
// The code pages this system can decode, as "%s - (%u)" sorted by text; with
// noneText first an entry " " + noneText for 0. False when none is known.
[[nodiscard]] bool GetCodePageList(std::vector<TCodePageEntry> &list, const QString &noneText);
// The codec name of a Windows code-page number ("windows-1250", "UTF-8");
// empty for 0 and numbers this system cannot decode.
QString CodePageCodecName(int codePage);

// ---- Ending the session or the machine's run ------------------------------------------------
// Through the login manager (platform/Logind.h): never forced. Nothing is
// asked for while another program holds a blocking inhibitor lock, and a log
// off goes through the desktop's session manager, which lets applications
// save or refuse. A missing right or a refusal gives False with the reason in
// errorText (when given), never success.

// Flags of ExitWindowsConfirmed.
enum : unsigned {
  ewxLogOff = 0,
  ewxShutdown = 1,
  ewxReboot = 2,
  ewxForce = 4,
  ewxPowerOff = 8,
  ewxForceIfHung = 0x10
};
// True when the login manager lets this user power the machine off without
// an authentication dialog.
bool EnableShutdownPrivilege();
// Asks question first when it is not empty (No gives False). Logs off
// (ewxLogOff), restarts (ewxReboot) or powers off (ewxShutdown, ewxPowerOff);
// force flags are ignored. reason is not used (kept for callers).
bool ExitWindowsConfirmed(const QString &question, unsigned flags, unsigned reason,
                          QString *errorText = nullptr);
bool ShutdownSystemConfirmed(const QString &question, bool restart, unsigned reason,
                             QString *errorText = nullptr);
// Standby or hibernation; False when the login manager does not allow it.
bool SuspendComputer(bool hibernate, QString *errorText = nullptr);

} // namespace kelbrin
