/*
 * Saves a window's rectangle and puts it back in two separate ways: through a TFormPos record that
 * also holds the density, or through a plain position and size. TFitOnShow corrects a window at
 * each show event, first its layout, then its size, then its place. ScrollingBody and
 * ScrollWhenTooLarge both build a TBodyScrollArea, the class by which ScrollingBodiesLack tells
 * these areas from other scroll areas. The state kept between calls is one tool-tip filter and two
 * dynamic properties that mark windows already handled. The rest are small helpers for dialog
 * filters, edits and combo boxes.
 */
#include "controls/FormUtils.h"

#include "controls/HListBox.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtils.h"
#include "foundation/StringUtils.h"

#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMargins>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace kelbrin {

namespace {

// Swallows the tool-tip events of the widgets it is installed on.
class TNoToolTips : public QObject {
public:
  using QObject::QObject;

protected:
  // Returning true ends the event here; events of other types go on to the widget.
  bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::ToolTip; }
};

// SetShowHintAll must remove the very object it installed, so one filter serves all widgets. It is
// created on the first call with qApp as its parent, so the application object must exist by then.
TNoToolTips *ToolTipFilter() {
  static auto *filter = new TNoToolTips(qApp);
  return filter;
}

} // namespace

namespace {

// ComputeFormPlacement compares this value for equality with one saved by WindowPpi, so both round
// the same kind of product: 96 logical dots at a ratio of 1.25 give 120. Without a screen the
// result is 96.
int ScreenPpi(const QScreen *screen) {
  return screen ? int(std::lround(screen->logicalDotsPerInch() * screen->devicePixelRatio())) : 96;
}

} // namespace

int WindowPpi(const QWidget *window) {
  return window ? int(std::lround(window->logicalDpiX() * window->devicePixelRatioF())) : 96;
}

void SaveFormPos(TFormPos &pos, const QWidget *form, int monitorCount) {
  // A hidden form leaves the whole record as it was, so an earlier saved place is kept.
  if (!form || !form->isVisible())
    return;
  pos.dpi = WindowPpi(form);
  const QRect rect = SavedWindowRect(form);
  // Only one pair of coordinates is written; the other keeps the place saved under the other kind
  // of monitor setup.
  if (monitorCount <= 1) {
    pos.xprim = rect.x();
    pos.yprim = rect.y();
  } else {
    pos.xmult = rect.x();
    pos.ymult = rect.y();
  }
  pos.w = form->width();
  pos.h = form->height();
}

void SaveFormPos(TFormPos &pos, const QWidget *form) {
  SaveFormPos(pos, form, int(QGuiApplication::screens().size()));
}

// Works in three steps: replace an unusable saved size, fit size and place into r, then decide
// whether the fitted size or currentSize applies. The fitted left and top appear only in the
// result, while pos.w and pos.h are changed in the record itself.
TFormPlacement ComputeFormPlacement(TFormPos &pos, bool severalMonitors, const QRect &r, int ppi,
                                    QSize currentSize, QSize minimumSize) {
  // The default minimumSize is QSize(), which is -1 by -1; the lower bound of 1 still rejects a
  // saved width or height of 0.
  const bool sizeUsable =
      pos.w >= std::max(1, minimumSize.width()) && pos.h >= std::max(1, minimumSize.height());
  if (!sizeUsable) {
    pos.w = currentSize.width();
    pos.h = currentSize.height();
  }
  int left = severalMonitors ? pos.xmult : pos.xprim;
  int top = severalMonitors ? pos.ymult : pos.yprim;
  // Left plus width, not QRect::right(), which is one pixel less. For an area from 0 with width
  // 1920 this is 1920.
  const int right = r.left() + r.width();
  const int bottom = r.top() + r.height();
  // The width is limited before the place, which depends on it. In an area 1920 wide from 0, a
  // saved width of 1900 exceeds 1820 and becomes 1870. With a saved left of 100 the right edge
  // would be 1970, so left becomes 0, and the next test moves it to 50; the window then ends
  // exactly at 1920.
  if (pos.w > r.width() - 100)
    pos.w = r.width() - 50;
  if (left + pos.w > right)
    left = right - pos.w - 50;
  if (left <= r.left())
    left = r.left() + 50;
  if (pos.h > r.height() - 100)
    pos.h = r.height() - 100;
  if (top + pos.h > bottom)
    top = bottom - pos.h - 50;
  // Comes after the bottom test so that the top edge wins when both apply. A window exactly on the
  // edge is moved in as well.
  if (top <= r.top())
    top = r.top() + 50;
  TFormPlacement placement;
  // A size saved at another density would look larger or smaller now, so only the place is used
  // and the record takes over the current size.
  if (ppi == pos.dpi && sizeUsable) {
    placement.Geometry = QRect(left, top, pos.w, pos.h);
  } else {
    placement.Geometry = QRect(QPoint(left, top), currentSize);
    placement.SizeKept = true;
    pos.w = currentSize.width();
    pos.h = currentSize.height();
  }
  pos.wdiff = placement.Geometry.width() - pos.w;
  return placement;
}

void RestoreFormPos(TFormPos &pos, QWidget *form) {
  if (!form)
    return;
  const bool several = QGuiApplication::screens().size() > 1;
  const QPoint saved = several ? QPoint(pos.xmult, pos.ymult) : QPoint(pos.xprim, pos.yprim);
  // With one monitor no screen is looked up here; the loop below then finds it.
  const QScreen *screen = several ? QGuiApplication::screenAt(saved) : nullptr;
  if (!screen) {
    // The nearest monitor (a monitor of a saved place may be gone).
    qint64 best = -1;
    // Compares squared distances from the saved point to each monitor's centre, in 64 bits so that
    // the squares cannot overflow. A best of -1 means that no monitor has been measured yet.
    for (QScreen *s : QGuiApplication::screens()) {
      const QPoint d = s->geometry().center() - saved;
      const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
      if (best < 0 || distance < best) {
        best = distance;
        screen = s;
      }
    }
  }
  if (!screen)
    return;
  const TFormPlacement placement =
      ComputeFormPlacement(pos, several, screen->availableGeometry(), ScreenPpi(screen),
                           form->size(), form->minimumSize().expandedTo(form->minimumSizeHint()));
  // The window's own rectangle, as it was saved: no frame to guess.
  form->setGeometry(QRect(placement.Geometry.topLeft(),
                          placement.SizeKept ? form->size() : placement.Geometry.size()));
}

namespace {

// Room for a window manager's title bar and borders around a window's own
// rectangle (they scale with the screen as the windows do).
const QMargins FrameRoom(2, 30, 2, 4);

} // namespace

QRect SavedWindowRect(const QWidget *window) {
  return window ? window->geometry() : QRect();
}

// Moves the rectangle and leaves its size alone, so callers settle the size first. For a work area
// of 1920 x 1040 at 0,0 the margins leave 2 to 1917 across and 30 to 1035 down; an 800 x 600
// window at 1500,700 goes to 1118,436.
QRect KeepInWorkArea(const QRect &rect, const QRect &workArea) {
  const QRect area = workArea.marginsRemoved(FrameRoom);
  QRect r = rect;
  if (r.right() > area.right())
    r.moveRight(area.right());
  if (r.bottom() > area.bottom())
    r.moveBottom(area.bottom());
  // The top and left edges win: the title bar and the window's corner stay
  // reachable.
  if (r.left() < area.left())
    r.moveLeft(area.left());
  if (r.top() < area.top())
    r.moveTop(area.top());
  return r;
}

void PlaceSavedWindow(QWidget *window, QPoint topLeft, QSize size) {
  if (!window)
    return;
  QScreen *screen = QGuiApplication::screenAt(topLeft);
  if (!screen) {
    qint64 best = -1;
    // Here the distance runs to the nearest edge of the work area, not to its centre, and is 0 in
    // a direction where the point lies within the area. A point at x 2000 beside a right edge of
    // 1919 gives a dx of 81.
    for (QScreen *s : QGuiApplication::screens()) {
      const QRect g = s->availableGeometry();
      const qint64 dx = std::max({g.left() - topLeft.x(), 0, topLeft.x() - g.right()});
      const qint64 dy = std::max({g.top() - topLeft.y(), 0, topLeft.y() - g.bottom()});
      if (best < 0 || dx * dx + dy * dy < best) {
        best = dx * dx + dy * dy;
        screen = s;
      }
    }
  }
  const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
  // Also catches the default argument: QSize() is invalid, so a caller that passes only a position
  // keeps the window's size.
  if (!size.isValid() || size.width() < minimum.width() || size.height() < minimum.height())
    size = window->size();
  // The minimum is applied last and wins over the room of the screen when the two conflict.
  if (screen)
    size = size.boundedTo(WindowRoom(screen)).expandedTo(window->minimumSize());
  QRect rect(topLeft, size);
  if (screen)
    rect = KeepInWorkArea(rect, screen->availableGeometry());
  window->setGeometry(rect);
}

void SetShowHintAll(QWidget *container, bool show) {
  if (!container)
    return;
  // findChildren goes through all levels but leaves out the container itself, which is added
  // below. Controls created after this call are not covered until it is called again. Installing
  // the filter twice on a widget does no harm, as Qt keeps one entry for it.
  QList<QWidget *> widgets = container->findChildren<QWidget *>();
  widgets << container;
  for (QWidget *w : widgets) {
    if (show)
      w->removeEventFilter(ToolTipFilter());
    else
      w->installEventFilter(ToolTipFilter());
  }
}

int ChooseByVclStyle(int first, int second) {
  return IsVclStyleActive() ? second : first;
}

std::vector<std::pair<QString, QString>> SetFileTypesFromFilter(const QString &filter) {
  std::vector<std::pair<QString, QString>> types;
  QString rest = filter;
  // Relies on ReadNextItem taking the part it returns off rest; otherwise the loop would not end.
  while (!rest.isEmpty()) {
    const QString name = ReadNextItem(rest, u'|');
    const QString mask = ReadNextItem(rest, u'|');
    types.emplace_back(name, mask);
  }
  return types;
}

QStringList FilterToNameFilters(const QString &filter) {
  QStringList filters;
  // "Images|*.png;*.jpg" becomes "Images (*.png *.jpg)", since Qt separates masks by spaces. The
  // mask is copied first because replace changes the string it is called on.
  for (const auto &[name, mask] : SetFileTypesFromFilter(filter))
    filters << name + QStringLiteral(" (") + QString(mask).replace(u';', u' ') + u')';
  return filters;
}

namespace {

// Asks for the whole body where the window has room; scrolls where not.
class TBodyScrollArea : public QScrollArea {
public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override {
    if (!widget())
      return QScrollArea::sizeHint();
    const int frame = 2 * frameWidth();
    // The width of the vertical bar is always included, so that when the bar appears it does not
    // take width from the body and bring up a horizontal bar too.
    return widget()->sizeHint() + QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
  }
};

} // namespace

QWidget *ScrollingBody(QWidget *page, QBoxLayout *layout) {
  if (!layout) {
    layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  auto *scroll = new TBodyScrollArea(page);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto *body = new QWidget(scroll);
  // The name is taken from the page now, so the page needs its object name before this call.
  body->setObjectName(page->objectName() + QStringLiteral("Body"));
  scroll->setWidget(body);
  // QScrollArea::setWidget turns on the body's background filling, so it must be switched off
  // after that call for the page's background to show through.
  scroll->viewport()->setAutoFillBackground(false);
  body->setAutoFillBackground(false);
  layout->addWidget(scroll, 1);
  return body;
}

QSize ScrollingBodiesLack(const QWidget *window) {
  QSize lack(0, 0);
  if (!window)
    return lack;
  for (const QScrollArea *scroll : window->findChildren<QScrollArea *>()) {
    // (A hidden page's body is not laid out: it does not count.)
    const auto *area = dynamic_cast<const TBodyScrollArea *>(scroll);
    if (!area || !area->widget() || !area->isVisible())
      continue;
    // A body needing 400 x 300 in a viewport of 380 x 320 gives 20 x -20; expandedTo starts from 0
    // x 0 and so counts only the missing 20 in width.
    const QSize need = area->widget()->minimumSizeHint() - area->viewport()->size();
    lack = lack.expandedTo(need);
  }
  return lack;
}

bool ScrollWhenTooLarge(QWidget *window) {
  QLayout *layout = window ? window->layout() : nullptr;
  // A main window's pages scroll themselves (its layout holds its bars).
  if (!layout || qobject_cast<QMainWindow *>(window) ||
      window->property("kelbrinScrolled").toBool())
    return false;
  const QSize room = WindowRoom(window->screen());
  // A layout of fixed size fixes the window's minimum size, not its hint.
  const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
  // Both directions must fit; one that is too large is enough to make the window scroll.
  if (minimum.width() <= room.width() && minimum.height() <= room.height())
    return false;
  // Set before the change so that later show events do not wrap the layout a second time.
  window->setProperty("kelbrinScrolled", true);
  // The body takes over the layout with the controls it manages.
  auto *body = new QWidget;
  body->setObjectName(window->objectName() + QStringLiteral("Body"));
  // setLayout takes the layout away from the window. This must come before the new QVBoxLayout,
  // because Qt does not install a second layout on a widget that still has one.
  body->setLayout(layout);
  auto *outer = new QVBoxLayout(window);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *scroll = new TBodyScrollArea(window);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(body);
  scroll->viewport()->setAutoFillBackground(false);
  body->setAutoFillBackground(false);
  outer->addWidget(scroll);
  // The limits the old layout gave the window go; the new one sets its own.
  window->setMinimumSize(0, 0);
  window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // Applies the new layout's limits at once, so that TFitOnShow can shrink the window straight
  // afterwards.
  outer->activate();
  return true;
}

namespace {

// The three steps depend on their order: scrolling lowers the window's minimum size, which lets it
// shrink, and only the final size shows whether the window sticks out. The filter returns false so
// that the window still handles its show event.
class TFitOnShow : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto *window = static_cast<QWidget *>(watched);
      ScrollWhenTooLarge(window);
      ShrinkToWorkArea(window);
      // A place the program set (a saved one) stays inside the work area;
      // one the window manager chooses is its own.
      if (window->testAttribute(Qt::WA_Moved))
        if (const QScreen *screen = window->screen()) {
          // The geometry is set only when it differs, so a window already inside is left alone.
          const QRect inside = KeepInWorkArea(window->geometry(), screen->availableGeometry());
          if (inside != window->geometry())
            window->setGeometry(inside);
        }
    }
    return false;
  }
};

} // namespace

// The property keeps a second call from installing another filter. The filter is a child of the
// window and is deleted with it.
void FitWindowToScreen(QWidget *window) {
  if (!window || window->property("kelbrinFitOnShow").toBool())
    return;
  window->setProperty("kelbrinFitOnShow", true);
  window->installEventFilter(new TFitOnShow(window));
}

void AppendToEdit(QLineEdit *edit, const QString &text) {
  // The edit must not be null. Deselecting and moving the caret come last, so that neither the new
  // text nor the focus change decides where the caret ends up.
  edit->setText(edit->text() + text);
  edit->setFocus();
  edit->deselect();
  edit->end(false);
}

void ShowSchedulerButton(QWidget *button, const QString &unavailable, const QString &readyHint,
                         bool usable) {
  if (!button)
    return;
  // A button greyed only because usable is false still shows readyHint; the reason replaces the
  // hint only when unavailable has text.
  button->setEnabled(unavailable.isEmpty() && usable);
  button->setToolTip(unavailable.isEmpty() ? readyHint : unavailable);
}

void AddComboHistoryItem(QComboBox *combo, const QString &text) {
  AddComboHistory(combo, text);
}

void AddComboTextToHistory(QComboBox *combo) {
  // The combo box is read here without a null check, so the caller must pass a real one.
  AddComboHistory(combo, combo->currentText());
}

} // namespace kelbrin
