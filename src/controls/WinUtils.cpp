/*
 * Works out where windows go and how large they may be, measures and shortens texts, lists
 * decodable code pages, and asks the login manager to end the session, power off or sleep.
 * Placement flows from SetFormPosition, which records a mode on the form, to CentreForm or to
 * ExpectedFrame and FitToWorkArea, with the arithmetic done by FitRectToWorkArea. Nearly all
 * scaling passes through MulDiv with 96 as the design density. The main window set by SetMainForm
 * is shared state that CentreForm reads, so it should be set before forms are centred on it. Power
 * and sleep requests check the right first, then inhibitor locks, and only then act.
 */
#include "controls/WinUtils.h"

#include "controls/ShowMessageDlg.h"
#include "platform/Logind.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStringDecoder>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kelbrin {

namespace {

// Dynamic property that keeps the position mode on the widget itself, so it disappears with the
// widget and no separate table has to be cleaned up.
const char *const PositionModeProperty = "kelbrinPositionMode";

// The QPointer becomes null by itself when the main window is destroyed, so MainForm() never
// returns a dangling pointer. It does not own the window.
QPointer<QWidget> &MainFormRef() {
  static QPointer<QWidget> form;
  return form;
}

// Takes the screen that contains the point, else the one whose rectangle is closest. Returns null
// only when there is no screen at all, which callers must handle.
QScreen *NearestScreen(QPoint point) {
  if (QScreen *screen = QGuiApplication::screenAt(point))
    return screen;
  QScreen *best = QGuiApplication::primaryScreen();
  qint64 bestDistance = std::numeric_limits<qint64>::max();
  for (QScreen *screen : QGuiApplication::screens()) {
    const QRect g = screen->geometry();
    // The distance along an axis is 0 while the point lies within the screen's span on it. For a
    // screen covering x 0 to 1919 and y 0 to 1079, the point (2019, 500) gives dx = 100 and dy =
    // 0, so 10000 squared. The squares are computed in 64 bits because large coordinates would
    // overflow an int.
    const qint64 dx = std::max({g.left() - point.x(), 0, point.x() - g.right()});
    const qint64 dy = std::max({g.top() - point.y(), 0, point.y() - g.bottom()});
    if (dx * dx + dy * dy < bestDistance) {
      bestDistance = dx * dx + dy * dy;
      best = screen;
    }
  }
  return best;
}

// The screen point of a corner of control (its own coordinates without a parent).
QPoint CornerPos(const QWidget *control, bool right, bool bottom) {
  if (!control)
    return QPoint();
  // Uses left + width rather than QRect::right(), which is one pixel less. A control at x 10 that
  // is 80 wide gives 90, the first pixel beside it, so a window opened there does not cover its
  // edge.
  const QRect g = control->geometry();
  const QPoint corner(right ? g.left() + g.width() : g.left(),
                      bottom ? g.top() + g.height() : g.top());
  // A child's geometry is relative to its parent, so the parent does the mapping; mapping through
  // the control itself would add its offset twice.
  return control->parentWidget() ? control->parentWidget()->mapToGlobal(corner) : corner;
}

} // namespace

void SetMainForm(QWidget *form) {
  MainFormRef() = form;
}

QWidget *MainForm() {
  return MainFormRef().data();
}

int MulDiv(int a, int b, int c) {
  // A zero divisor yields -1 instead of a division error, so callers passing a computed density
  // must keep it non-zero.
  if (c == 0)
    return -1;
  // The product is formed in long double because a * b can exceed an int. For example 30 * 120 /
  // 96 = 37.5 becomes 38, and -37.5 becomes -38.
  const long double exact = static_cast<long double>(a) * b / c;
  return static_cast<int>(std::llround(exact));
}

// ---- Work area -------------------------------------------------------------------------

void FitRectToWorkArea(int &x, int &y, int width, int height, const QRect &workArea, int ppi) {
  // right and bottom are exclusive edges, one past the last pixel, so a rectangle that exactly
  // fills the area is left alone.
  const int right = workArea.left() + workArea.width();
  const int bottom = workArea.top() + workArea.height();
  // With a work area from 0 to 1920 at 96 ppi, x = 1800 and width = 300 reach 2100, so x becomes
  // 1920 - 300 - 20 = 1600. A width of 2000 gives -100 here, which the next test turns into 20:
  // the left edge stays visible and the excess runs off to the right. Swapping the two tests would
  // lose that.
  if (x + width > right)
    x = right - width - MulDiv(20, ppi, 96);
  if (x < workArea.left())
    x = workArea.left() + MulDiv(20, ppi, 96);
  if (y + height > bottom)
    y = bottom - height - MulDiv(30, ppi, 96);
  if (y < workArea.top())
    y = workArea.top() + MulDiv(20, ppi, 96);
}

void FitToWorkArea(int &x, int &y, int width, int height) {
  // The monitor is chosen by the top left corner alone, not by where most of the rectangle lies.
  // Without a screen x and y stay unchanged.
  const QScreen *screen = NearestScreen(QPoint(x, y));
  if (!screen)
    return;
  FitRectToWorkArea(x, y, width, height, screen->availableGeometry(),
                    int(std::lround(screen->logicalDotsPerInch())));
}

QRect ExpectedFrame(const QWidget *form) {
  const QRect frame = form->frameGeometry();
  const Qt::WindowType type = form->windowType();
  // A frame that differs from the client geometry means the decoration is already known, so the
  // real value is used. Otherwise the usual sizes are added: at 96 ppi a 600 x 400 form is taken
  // as 608 x 434.
  if (frame != form->geometry() || form->windowFlags().testFlag(Qt::FramelessWindowHint) ||
      type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen)
    return frame;
  const QScreen *screen = form->screen();
  const int ppi = screen ? int(std::lround(screen->logicalDotsPerInch())) : 96;
  const int border = MulDiv(4, ppi, 96);
  const int title = MulDiv(30, ppi, 96);
  return QRect(frame.topLeft(), frame.size() + QSize(2 * border, title + border));
}

QSize WindowRoom(const QScreen *screen) {
  // The huge size makes boundedTo() in the callers a no-op, so an unknown screen sets no limit.
  if (!screen)
    return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // A title bar and borders, and a panel the work area may not account for.
  return screen->availableGeometry().size() - QSize(4, 66);
}

void ShrinkToWorkArea(QWidget *form) {
  if (!form)
    return;
  // The centre picks the monitor, so a form hanging slightly over onto a neighbour is measured
  // against the one holding its middle.
  const QScreen *screen = NearestScreen(form->frameGeometry().center());
  if (!screen)
    screen = form->screen();
  // The minimum size is applied last and therefore wins: with room for 974 pixels of height and a
  // minimum of 1000, the form stays 1000 high.
  const QSize size = form->size().boundedTo(WindowRoom(screen)).expandedTo(form->minimumSize());
  if (size != form->size())
    form->resize(size);
}

void AdoptByModalWindow(QWidget *window) {
  QWidget *modal = QApplication::activeModalWidget();
  if (!window || !modal || window->parentWidget() == modal)
    return;
  // Walks up from the modal window to make sure window is not one of its ancestors; reparenting it
  // then would make a cycle in the widget tree.
  for (const QWidget *w = modal; w; w = w->parentWidget())
    if (w == window)
      return;
  // Changing the parent hides a widget and can move it, so visibility and geometry are saved first
  // and restored afterwards.
  const bool shown = window->isVisible();
  const QRect geometry = window->geometry();
  // Qt::Dialog keeps it a separate window instead of embedding it in the modal one. From here on
  // the modal window owns it and deletes it along with its other children.
  window->setParent(modal, window->windowFlags() | Qt::Dialog);
  window->setGeometry(geometry);
  if (shown)
    window->show();
}

void GrowToHintInWorkArea(QWidget *form) {
  if (!form)
    return;
  const QSize wanted =
      form->sizeHint().boundedTo(WindowRoom(form->screen())).boundedTo(form->maximumSize());
  // Width and height grow independently and neither shrinks: a 400 x 300 form with a hint of 350 x
  // 500 becomes 400 x 500.
  if (wanted.width() > form->width() || wanted.height() > form->height())
    form->resize(form->size().expandedTo(wanted));
}

void FitFormToWorkArea(QWidget *form) {
  if (!form)
    return;
  // Shrinking must come before the frame is computed, since the position correction depends on the
  // final size.
  ShrinkToWorkArea(form);
  // The title bar the window manager adds counts: a window whose body just
  // fits would otherwise reach under the desktop's panel.
  const QRect frame = ExpectedFrame(form);
  int x = frame.x();
  int y = frame.y();
  FitToWorkArea(x, y, frame.width(), frame.height());
  if (x != frame.x() || y != frame.y())
    form->move(x, y);
}

void SetFormPosition(QWidget *form, QPoint pos, bool above) {
  if (!form)
    return;
  // These special points must be tested before the negative-coordinate rule below. As a result
  // (-1, 0) and (-1, -1) can't be used to mean "keep the current coordinate".
  if (pos == ScreenCenterPos || pos == MainFormCenterPos) {
    form->setProperty(PositionModeProperty, pos == MainFormCenterPos ? 1 : 2);
    CentreForm(form);
    return;
  }
  // Clears a mode left by an earlier centred placement, so the form is no longer reported as
  // centred.
  form->setProperty(PositionModeProperty, 0);
  const QRect frame = ExpectedFrame(form);
  int x = pos.x() < 0 ? frame.x() : pos.x();
  int y = pos.y() < 0 ? frame.y() : pos.y();
  // The whole frame height is subtracted, title bar included: y = 500 with a frame 434 high puts
  // the top at 66.
  if (above)
    y -= frame.height();
  FitToWorkArea(x, y, frame.width(), frame.height());
  form->move(x, y);
}

int FormPositionMode(const QWidget *form) {
  // A form that was never positioned has no such property; the invalid value converts to 0, the
  // same as a form placed at a point.
  return form ? form->property(PositionModeProperty).toInt() : 0;
}

void CentreForm(QWidget *form) {
  if (!form)
    return;
  QRect area;
  QWidget *main = MainForm();
  // Mode 1 needs a visible main window other than the form itself. In all other cases the form is
  // centred in a work area, on the main window's screen while that window is visible and on the
  // form's own screen otherwise.
  if (FormPositionMode(form) == 1 && main && main != form && main->isVisible())
    area = main->frameGeometry();
  else if (const QScreen *screen = main && main->isVisible() ? main->screen() : form->screen())
    area = screen->availableGeometry();
  if (area.isEmpty())
    return;
  const QSize size = form->frameGeometry().size();
  // A 600 x 400 frame in a 1920 x 1040 area at the origin, whose centre is (959, 519), goes to
  // (659, 319). Nothing pulls a form larger than the area back in.
  form->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void FitClientToControl(QWidget *form, QWidget *control, int margin) {
  // QRect::right() is left + width - 1, hence the + 1: a control at x 10, 100 wide, with margin 8
  // gives a width of 118. The control's geometry is in its parent's coordinates, so it should be a
  // direct child of form.
  if (form && control)
    form->resize(control->geometry().right() + 1 + margin,
                 control->geometry().bottom() + 1 + margin);
}

void FitClientWidthToControl(QWidget *form, QWidget *control, int margin) {
  if (form && control)
    form->resize(control->geometry().right() + 1 + margin, form->height());
}

void SetInfoTabStops(QWidget *container, bool tabStop) {
  if (!container)
    return;
  // The search covers nested children too. Labels with a buddy are skipped because they only lead
  // to another control, which takes the focus itself.
  for (QLabel *label : container->findChildren<QLabel *>())
    if (!label->buddy())
      label->setFocusPolicy(tabStop ? Qt::TabFocus : Qt::NoFocus);
  // Read-only edits keep click focus even when tabStop is off, so they can still be focused with
  // the mouse. Editable ones are not touched.
  for (QLineEdit *edit : container->findChildren<QLineEdit *>())
    if (edit->isReadOnly())
      edit->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
  for (QPlainTextEdit *edit : container->findChildren<QPlainTextEdit *>())
    if (edit->isReadOnly())
      edit->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
  for (QTextEdit *edit : container->findChildren<QTextEdit *>())
    if (edit->isReadOnly())
      edit->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

// ---- Positions -------------------------------------------------------------------------------

QPoint GetMousePos() {
  return QCursor::pos();
}
QPoint GetMousePosOffset(QPoint offset) {
  return QCursor::pos() + offset;
}
QPoint GetTopLeftPos(const QWidget *control) {
  return CornerPos(control, false, false);
}
QPoint GetTopLeftPosOffset(const QWidget *control, QPoint offset) {
  return GetTopLeftPos(control) + offset;
}
QPoint GetBottomLeftPos(const QWidget *control) {
  return CornerPos(control, false, true);
}
QPoint GetBottomLeftPosOffset(const QWidget *control, QPoint offset) {
  return GetBottomLeftPos(control) + offset;
}
QPoint GetBottomLeftPosXY(const QWidget *control, int dx, int dy) {
  return GetBottomLeftPos(control) + QPoint(dx, dy);
}
QPoint GetTopRightPos(const QWidget *control) {
  return CornerPos(control, true, false);
}
QPoint GetTopRightPosOffset(const QWidget *control, QPoint offset) {
  return GetTopRightPos(control) + offset;
}
QPoint GetTopRightPosXY(const QWidget *control, int dx, int dy) {
  return GetTopRightPos(control) + QPoint(dx, dy);
}
QPoint GetBottomRightPos(const QWidget *control) {
  return CornerPos(control, true, true);
}
QPoint GetBottomRightPosOffset(const QWidget *control, QPoint offset) {
  return GetBottomRightPos(control) + offset;
}

// ---- Density ---------------------------------------------------------------------------------

int MonitorPpi(const QWidget *form) {
  // A null form is measured on the primary screen, so sizes can be scaled before a window exists.
  const QScreen *screen = form ? form->screen() : QGuiApplication::primaryScreen();
  return screen ? int(std::lround(screen->logicalDotsPerInch())) : 96;
}

int ScaleToMonitor(int value, const QWidget *form) {
  return MulDiv(value, MonitorPpi(form), 96);
}

int ScaleToMonitorDpi(int value, const QScreen *screen) {
  // A null screen counts as 96 ppi, which leaves the value unchanged.
  return MulDiv(value, screen ? int(std::lround(screen->logicalDotsPerInch())) : 96, 96);
}

QPoint ScalePointToMonitor(QPoint point, const QWidget *form) {
  return QPoint(ScaleToMonitor(point.x(), form), ScaleToMonitor(point.y(), form));
}

int ScaleFromDpi(int value, int dpi, const QWidget *form) {
  // A size of 30 designed for 120 dpi becomes 24 on a 96 ppi monitor. A dpi of 0 returns MulDiv's
  // -1.
  return MulDiv(value, MonitorPpi(form), dpi);
}

// ---- Text measuring --------------------------------------------------------------------------

namespace {

QStringList SplitLines(const QString &text) {
  QString unified = text;
  // CR LF must be unified before the split, or each line would keep a trailing CR that gets
  // measured with it. Empty pieces are kept, so "a\r\nb\n" gives "a", "b" and an empty line,
  // matching CountTextLines.
  unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return unified.split(u'\n');
}

} // namespace

int GetMaxLineWidth(const QString &text, const QFontMetrics &metrics) {
  int widest = 0;
  for (const QString &line : SplitLines(text))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

int GetMaxTextWidth(const QString &text, const QFont &font) {
  return GetMaxLineWidth(text, QFontMetrics(font));
}

// Each entry is measured as a single line, without splitting at line breaks; an empty list gives
// 0.
int GetMaxListWidth(const QStringList &strings, const QFont &font) {
  const QFontMetrics metrics(font);
  int widest = 0;
  for (const QString &s : strings)
    widest = std::max(widest, metrics.horizontalAdvance(s));
  return widest;
}

int MeasureTextWidth(const QString &text, const QFont &font) {
  return QFontMetrics(font).horizontalAdvance(text);
}

QSize MeasureTextExtent(const QString &text, const QFont &font) {
  const QFontMetrics metrics(font);
  // The height counts only the box of an "X" per line, without line spacing: three lines with an X
  // 9 pixels high give 27.
  return QSize(GetMaxLineWidth(text, metrics),
               CountTextLines(text) * metrics.boundingRect(QStringLiteral("X")).height());
}

int CountTextLines(QStringView text) {
  int lines = 1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      ++lines;
      // Steps over the LF of the pair, which would otherwise be counted as a second break. A lone
      // CR is not a break.
      ++i;
    } else if (text[i] == u'\n') {
      ++lines;
    }
  }
  return lines;
}

QString ShortenTextToWidth(const QString &text, const QFontMetrics &metrics, int maxWidth) {
  if (text.size() <= 3)
    return text;
  const QString dots = QStringLiteral("...");
  // When even the shortest form reaches maxWidth it is returned at once, so the result can be
  // wider than maxWidth.
  if (metrics.horizontalAdvance(text.left(3) + dots) >= maxWidth)
    return text.left(3) + dots;
  if (metrics.horizontalAdvance(text) <= maxWidth)
    return text;
  // Starts one character short because the whole text is known not to fit. With every character 10
  // wide and maxWidth 80, "abcdefghij" is cut until "abcde..." measures exactly 80.
  qsizetype keep = text.size() - 1;
  while (keep > 3 && metrics.horizontalAdvance(text.left(keep) + dots) > maxWidth)
    --keep;
  return text.left(keep) + dots;
}

int GetFilterIndex(const QString &filter, const QString &ext) {
  const QStringList parts = filter.split(u'|');
  // The + 1 counts a trailing description without a mask as a pair; parts.value() then supplies an
  // empty mask for it. "Text|*.txt|All|*.*" has 4 parts and so 2 pairs.
  const int pairs = int((parts.size() + 1) / 2);
  QString wanted = ext;
  if (wanted.startsWith(u'.'))
    wanted.remove(0, 1);
  for (int i = 0; i < pairs; ++i) {
    const QString mask = parts.value(2 * i + 1);
    // An empty extension is excluded because every string contains the empty string, which would
    // always select the first pair. The match is by substring and the first hit wins, so "htm"
    // also finds "*.html".
    if (!wanted.isEmpty() && mask.contains(wanted, Qt::CaseInsensitive))
      return i + 1;
  }
  // The lower bound keeps the result a valid 1-based index.
  return std::max(pairs, 1);
}

// ---- Code pages ------------------------------------------------------------------------------

namespace {

// One row of the table below. Row order does not matter for the list, which is sorted, but a
// lookup stops at the first match, so each CodePage should appear once.
struct TCodePageName {
  int CodePage;
  const char *Codec;
  const char *Description;
};

// The Windows numbers of the code pages the suite offers, with the codec that
// reads them here.
constexpr TCodePageName CodePageNames[] = {
    {437, "IBM437", "OEM United States"},
    {720, "windows-1256", "Arabic (Transparent ASMO)"},
    {737, "IBM737", "OEM Greek"},
    {775, "IBM775", "OEM Baltic"},
    {850, "IBM850", "OEM Multilingual Latin 1"},
    {852, "IBM852", "OEM Latin 2"},
    {855, "IBM855", "OEM Cyrillic"},
    {857, "IBM857", "OEM Turkish"},
    {860, "IBM860", "OEM Portuguese"},
    {861, "IBM861", "OEM Icelandic"},
    {862, "IBM862", "OEM Hebrew"},
    {863, "IBM863", "OEM French Canadian"},
    {865, "IBM865", "OEM Nordic"},
    {866, "IBM866", "OEM Russian"},
    {869, "IBM869", "OEM Modern Greek"},
    {874, "windows-874", "Thai (Windows)"},
    {932, "Shift_JIS", "Japanese (Shift-JIS)"},
    {936, "GBK", "Chinese Simplified (GB2312)"},
    {949, "windows-949", "Korean"},
    {950, "Big5", "Chinese Traditional (Big5)"},
    {1200, "UTF-16LE", "Unicode"},
    {1201, "UTF-16BE", "Unicode (Big-Endian)"},
    {1250, "windows-1250", "Central European (Windows)"},
    {1251, "windows-1251", "Cyrillic (Windows)"},
    {1252, "windows-1252", "Western European (Windows)"},
    {1253, "windows-1253", "Greek (Windows)"},
    {1254, "windows-1254", "Turkish (Windows)"},
    {1255, "windows-1255", "Hebrew (Windows)"},
    {1256, "windows-1256", "Arabic (Windows)"},
    {1257, "windows-1257", "Baltic (Windows)"},
    {1258, "windows-1258", "Vietnamese (Windows)"},
    {10000, "macintosh", "Western European (Mac)"},
    {12000, "UTF-32LE", "Unicode (UTF-32)"},
    {12001, "UTF-32BE", "Unicode (UTF-32 Big-Endian)"},
    {20866, "KOI8-R", "Cyrillic (KOI8-R)"},
    {21866, "KOI8-U", "Cyrillic (KOI8-U)"},
    {28591, "ISO-8859-1", "Western European (ISO)"},
    {28592, "ISO-8859-2", "Central European (ISO)"},
    {28593, "ISO-8859-3", "Latin 3 (ISO)"},
    {28594, "ISO-8859-4", "Baltic (ISO)"},
    {28595, "ISO-8859-5", "Cyrillic (ISO)"},
    {28596, "ISO-8859-6", "Arabic (ISO)"},
    {28597, "ISO-8859-7", "Greek (ISO)"},
    {28598, "ISO-8859-8", "Hebrew (ISO-Visual)"},
    {28599, "ISO-8859-9", "Turkish (ISO)"},
    {28603, "ISO-8859-13", "Estonian (ISO)"},
    {28605, "ISO-8859-15", "Latin 9 (ISO)"},
    {51932, "EUC-JP", "Japanese (EUC)"},
    {54936, "GB18030", "Chinese Simplified (GB18030)"},
    {65001, "UTF-8", "Unicode (UTF-8)"},
};

bool Decodable(const char *codec) {
  // Constructing a decoder is the test itself: a name Qt cannot resolve at run time gives an
  // invalid one.
  return QStringDecoder(codec).isValid();
}

} // namespace

bool GetCodePageList(std::vector<TCodePageEntry> &list, const QString &noneText) {
  // The entries are collected separately, so list keeps its old contents when the function returns
  // false.
  std::vector<TCodePageEntry> work;
  for (const TCodePageName &cp : CodePageNames)
    if (Decodable(cp.Codec))
      work.push_back(
          {QStringLiteral("%1 - (%2)").arg(QLatin1String(cp.Description)).arg(cp.CodePage),
           cp.CodePage});
  if (work.empty())
    return false;
  std::sort(work.begin(), work.end(), [](const TCodePageEntry &a, const TCodePageEntry &b) {
    return a.Text.compare(b.Text, Qt::CaseInsensitive) < 0;
  });
  // Inserted after the sort so that it stays first whatever its text is.
  if (!noneText.isEmpty())
    work.insert(work.begin(), TCodePageEntry{u' ' + noneText, 0});
  list = std::move(work);
  return true;
}

QString CodePageCodecName(int codePage) {
  for (const TCodePageName &cp : CodePageNames)
    if (cp.CodePage == codePage)
      return Decodable(cp.Codec) ? QString::fromLatin1(cp.Codec) : QString();
  return QString();
}

// ---- Ending the session ------------------------------------------------------------------

namespace {

// Always returns false, so callers can store the reason and leave in one statement. A null
// errorText simply drops the reason.
bool Fail(QString *errorText, const QString &text) {
  if (errorText)
    *errorText = text;
  return false;
}

// Why logind's answer to a Can... question means "not now"; empty for "yes".
QString RightMissing(const QString &answer) {
  // Only a plain "yes" counts. "challenge", logind's answer when authentication would be needed,
  // is reported as not allowed.
  if (answer == QLatin1String("yes"))
    return QString();
  return answer.isEmpty() ? QStringLiteral("The login manager cannot be reached")
                          : QStringLiteral("Not allowed by the login manager (%1)").arg(answer);
}

// Another program holds off what: its name and reason.
bool HeldOff(TLogindService &logind, const QString &what, QString *errorText) {
  TInhibitorInfo lock;
  if (!FindBlockingInhibitor(logind, what, lock))
    return false;
  // Fail returns false, so the negation reports "held off" as true while the reason is stored in
  // the same step.
  return !Fail(errorText, QStringLiteral("Held off by \"%1\": %2").arg(lock.Who, lock.Why));
}

bool PowerAction(TPowerAction action, QString *errorText) {
  const auto logind = CurrentLogind();
  const QString missing = RightMissing(logind->CanPower(action));
  if (!missing.isEmpty())
    return Fail(errorText, missing);
  // HeldOff has already filled errorText, so nothing more is written here. The "shutdown" lock
  // covers both powering off and restarting.
  if (HeldOff(*logind, QStringLiteral("shutdown"), errorText))
    return false;
  QString why;
  if (!logind->PowerOff(action, why))
    return Fail(errorText, why);
  return true;
}

} // namespace

bool EnableShutdownPrivilege() {
  // Only asks; it changes nothing and requests no right. It checks powering off, not restarting,
  // and ignores inhibitor locks.
  return RightMissing(CurrentLogind()->CanPower(TPowerAction::paPowerOff)).isEmpty();
}

bool ExitWindowsConfirmed(const QString &question, unsigned flags, unsigned, QString *errorText) {
  // Declining leaves errorText empty, which lets a caller tell the user's "No" from a refusal that
  // has a reason.
  if (!question.isEmpty() && !ConfirmDialog(question))
    return Fail(errorText, QString());
  // Restart is tested first and wins when combined: ewxShutdown | ewxReboot (3) restarts.
  if (flags & ewxReboot)
    return PowerAction(TPowerAction::paReboot, errorText);
  if (flags & (ewxShutdown | ewxPowerOff))
    return PowerAction(TPowerAction::paPowerOff, errorText);
  // Reached when no restart or power-off bit is set, including ewxForce alone. It goes straight to
  // LogOff without PowerAction's checks.
  QString why;
  if (!CurrentLogind()->LogOff(why))
    return Fail(errorText, why);
  return true;
}

bool ShutdownSystemConfirmed(const QString &question, bool restart, unsigned, QString *errorText) {
  if (!question.isEmpty() && !ConfirmDialog(question))
    return Fail(errorText, QString());
  return PowerAction(restart ? TPowerAction::paReboot : TPowerAction::paPowerOff, errorText);
}

bool SuspendComputer(bool hibernate, QString *errorText) {
  const auto logind = CurrentLogind();
  const TSleepKind kind = hibernate ? TSleepKind::skHibernate : TSleepKind::skSuspend;
  // The same sequence as PowerAction, but with the right for the chosen sleep kind and the "sleep"
  // lock.
  const QString missing = RightMissing(logind->CanSleep(kind));
  if (!missing.isEmpty())
    return Fail(errorText, missing);
  if (HeldOff(*logind, QStringLiteral("sleep"), errorText))
    return false;
  // Sleep gives no reason of its own, so a fixed text is reported.
  if (!logind->Sleep(kind))
    return Fail(errorText, QStringLiteral("The login manager refused"));
  return true;
}

} // namespace kelbrin
