/*
 * Two timer-driven progress widgets painted with QPainter. A timer tick, or enough calls of Nudge,
 * leads to Step, which moves FOffset on, lets the virtual WrapOffset bring it back into range,
 * emits incremented and asks for a repaint. Painting just reads that state; the rectangle of
 * TNewProgressBar comes from ProgressFillRect, which depends on its arguments alone. A change of
 * style goes through Reset, so that offset, direction and timer fit the new style.
 */
#include "controls/Prgrss.h"

#include "controls/StyleUtils.h"

#include <QPainter>
#include <QPolygon>
#include <QTimer>
#include <cmath>

namespace kelbrin {

QRect ProgressFillRect(int width, int height, int border, int penWidth, TNewProgressBarStyle style,
                       int position, int min, int max, int offset, int barWidth, bool forward) {
  int m = border + penWidth;
  // A bar too low for its margins gets smaller ones, on all four sides: height 4 with border 2 and
  // pen 1 gives m = 1 instead of 3, which leaves rows 1 and 2 to fill.
  if (height / 2 < m)
    m = height / 2 - 1;
  const int top = m;
  const int bottom = height - m; // exclusive
  switch (style) {
  case npsNormal: {
    // An empty range would divide by zero below.
    if (max == min)
      return QRect();
    // Width 151 with m = 2 leaves 147 pixels; position 50 of 0 .. 100 gives 73.5, rounded to 74. A
    // position below min gives a negative w and so no fill.
    const double fill = double(position - min) * (width - 2 * m) / double(max - min);
    const int w = int(std::lround(fill));
    return w > 0 ? QRect(m, top, w, bottom - top) : QRect();
  }
  case npsReverse: {
    // The offset counts from the left end going forward and from the right end going back, so it
    // grows in both directions. Width 151, barWidth 50, m 2, offset 10: left is 12 forward and 89
    // back.
    const int left = forward ? m + offset : width - barWidth - m - offset;
    return QRect(left, top, barWidth, bottom - top);
  }
  case npsContinuous: {
    // Here the offset is the right edge of the block. At offset 30 and barWidth 50 left would be
    // -20 and becomes m, so the block grows in from the left.
    int left = offset - barWidth;
    if (left <= 1)
      left = m;
    // At the far end the right edge stops at the margin while left moves on, so the block shrinks
    // out.
    const int right = std::min(offset, width - m);
    return right > left ? QRect(left, top, right - left, bottom - top) : QRect();
  }
  }
  return QRect();
}

// ---- TCustomProgress -----------------------------------------------------------------------

TCustomProgress::TCustomProgress(QWidget *parent) : QWidget(parent), FTimer(new QTimer(this)) {
  FTimer->setInterval(FInterval);
  connect(FTimer, &QTimer::timeout, this, &TCustomProgress::Step);
  resize(150, 14);
}

void TCustomProgress::SetProgressStatus(TProgressStatus status) {
  if (status == FStatus)
    return;
  FStatus = status;
  // psNudge stops the timer too: its steps come from Nudge.
  if (status == psOn)
    FTimer->start();
  else
    FTimer->stop();
  if (status == psNudge)
    FNudgeCounter = 0;
  update();
}

bool TCustomProgress::TimerRunning() const {
  return FTimer->isActive();
}

void TCustomProgress::Pause(bool paused) {
  if (paused)
    FTimer->stop();
  else
    FTimer->start();
}

void TCustomProgress::Nudge() {
  if (FStatus != psNudge)
    return;
  // FInterval serves as a number of calls here, not as milliseconds: at 10, the eleventh call
  // steps.
  if (++FNudgeCounter > FInterval) {
    Step();
    FNudgeCounter = 0;
  }
}

void TCustomProgress::Step() {
  FOffset += FIncrement;
  // Wrapped before the signal, so that receivers of incremented read an offset already in range.
  WrapOffset();
  Q_EMIT incremented();
  update();
}

void TCustomProgress::WrapOffset() {
  // The stripes repeat every 2 * height pixels: at height 14, offset 28 looks the same as 0.
  if (FOffset >= 2 * height())
    FOffset = 0;
}

void TCustomProgress::SetBarColor(const QColor &c) {
  FForeColor = c;
  update();
}

void TCustomProgress::SetBackColor(const QColor &c) {
  FBackColor = c;
  update();
}

void TCustomProgress::SetInterval(int ms) {
  if (ms == FInterval)
    return;
  FInterval = ms;
  FTimer->setInterval(ms);
}

void TCustomProgress::paintEvent(QPaintEvent *) {
  // Slanted stripes moving with the offset.
  QPainter p(this);
  const int h = height();
  p.fillRect(rect(), FBackColor);
  p.setPen(Qt::NoPen);
  p.setBrush(FForeColor);
  // A stripe reaches from x - 2 * h at the bottom to x at the top, so the loop runs 2 * h past the
  // right edge to fill the last corner.
  for (int x = FOffset % std::max(2 * h, 1); x < width() + 2 * h; x += 2 * h)
    p.drawPolygon(
        QPolygon({QPoint(x - h, 1), QPoint(x, 1), QPoint(x - h, h - 1), QPoint(x - 2 * h, h - 1)}));
}

// ---- TNewProgressBar ------------------------------------------------------------------------

TNewProgressBar::TNewProgressBar(QWidget *parent) : TCustomProgress(parent) {
  SetBarColor(QColor(0, 112, 160));
  SetBackColor(palette().color(QPalette::Button));
  resize(151, 11);
  setMinimumHeight(8);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  Reset();
}

void TNewProgressBar::Reset() {
  if (FStyle == npsNormal) {
    FPos = 0;
    SetProgressStatus(psOff);
  } else {
    // Starts the timer whatever the status was; a caller who wants psNudge sets it after Reset or
    // SetStyle.
    SetProgressStatus(psOn);
    if (FStyle == npsReverse) {
      FOffset = 0;
      FForward = true;
    } else {
      FOffset = FBarWidth / 10;
    }
  }
  update();
}

void TNewProgressBar::SetStyle(TNewProgressBarStyle style) {
  if (style == FStyle)
    return;
  FStyle = style;
  Reset();
}

void TNewProgressBar::SetPosition(int pos) {
  if (pos != FPos) {
    FPos = pos;
    update();
  }
}

void TNewProgressBar::SetMin(int min) {
  if (min != FMin) {
    FMin = min;
    update();
  }
}

void TNewProgressBar::SetMax(int max) {
  if (max != FMax) {
    FMax = max;
    update();
  }
}

void TNewProgressBar::SetBarWidth(int width) {
  if (width != FBarWidth) {
    FBarWidth = width;
    update();
  }
}

void TNewProgressBar::SetBorder(int border) {
  if (border != FBorder) {
    FBorder = border;
    update();
  }
}

void TNewProgressBar::SetFlat(bool flat) {
  if (flat != FFlat) {
    FFlat = flat;
    update();
  }
}

void TNewProgressBar::WrapOffset() {
  if (FStyle == npsReverse) {
    // At width 151 and FBarWidth 50 the block turns at offset 99. Offset 0 in the other direction
    // puts its left edge at 99, so it goes on from where it was.
    if (FOffset >= width() - FBarWidth - 2) {
      FOffset = 0;
      FForward = !FForward;
    }
  } else if (FStyle == npsContinuous) {
    // Wraps shortly before the block has left: at width 151 and FBarWidth 50 from offset 196, back
    // to 5, where Reset starts too.
    if (FOffset >= width() + FBarWidth - FBarWidth / 10)
      FOffset = FBarWidth / 10;
  }
}

QRect TNewProgressBar::FillRect() const {
  // The pen width 1 matches the frame drawn in paintEvent, which keeps the fill off it.
  return ProgressFillRect(width(), height(), FBorder, 1, FStyle, FPos, FMin, FMax, FOffset,
                          FBarWidth, FForward);
}

void TNewProgressBar::paintEvent(QPaintEvent *) {
  QPainter p(this);
  QColor back = BackColor();
  QColor fore = BarColor();
  if (IsVclStyleActive()) {
    back = palette().color(QPalette::Window);
    const QColor styled = palette().color(QPalette::Button);
    // A button colour too close to the background would hide the bar, so a lighter bar colour
    // replaces it; if that is too close as well, the highlight colour does.
    fore = ColorDistance(back, styled) < 50 ? BarColor().lighter(160) : styled;
    if (ColorDistance(back, fore) < 50)
      fore = palette().color(QPalette::Highlight);
  }
  p.fillRect(rect(), back);
  p.setPen(palette().color(QPalette::Mid));
  // drawRect with a one pixel pen reaches one pixel beyond the given size, hence the -1.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  if (!FFlat) {
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
  }
  const QRect fill = FillRect();
  if (!fill.isEmpty())
    p.fillRect(fill, fore);
}

} // namespace kelbrin
