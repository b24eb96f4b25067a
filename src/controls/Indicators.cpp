/*
 * Paints small round lamps whose colour tells an on or off state. The base class holds the two
 * colours and the state, and its setters ask for a repaint; the derived classes paint themselves
 * with the colour ShownColor returns.
 */
#include "controls/Indicators.h"

#include <QEvent>
#include <QPainter>

namespace kelbrin {

// With h = 16 and border = 2, b is 3 and the disc is a 10 x 10 box at (3, 3). With h = 6 nothing
// is left and the rectangle is empty, so paintEvent skips the disc.
QRect SpotInnerRect(int h, int border) {
  const int b = border + 1;
  return h - 2 * b > 0 ? QRect(b, b, h - 2 * b, h - 2 * b) : QRect();
}

TCustomIndicator::TCustomIndicator(QWidget *parent) : QWidget(parent) {
  setFixedSize(16, 16);
}

void TCustomIndicator::SetColorOn(const QColor &c) {
  FColorOn = c;
  update();
}

void TCustomIndicator::SetColorOff(const QColor &c) {
  FColorOff = c;
  update();
}

void TCustomIndicator::SetIndicate(bool on) {
  FIndicate = on;
  update();
}

QColor TCustomIndicator::ShownColor() const {
  return FIndicate ? FColorOn : FColorOff;
}

// The spot lamp has another colour while disabled, so this change needs a repaint too.
void TCustomIndicator::changeEvent(QEvent *event) {
  if (event->type() == QEvent::EnabledChange)
    update();
  QWidget::changeEvent(event);
}

TSpotIndicator::TSpotIndicator(QWidget *parent) : TCustomIndicator(parent) {
  SetColorOff(Qt::white);
  SetColorOn(Qt::red);
}

void TSpotIndicator::SetBorder(int border) {
  FBorder = border;
  update();
}

QColor TSpotIndicator::ShownColor() const {
  return isEnabled() ? TCustomIndicator::ShownColor() : palette().color(QPalette::Button);
}

void TSpotIndicator::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int h = height();
  p.setPen(QPen(QColor(128, 128, 128), 1));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(0.5, 0.5, h - 1, h - 1));
  p.setPen(QPen(QColor(192, 192, 192), 1));
  p.setBrush(Qt::NoBrush);
  // Qt counts angles in sixteenths of a degree, negative ones clockwise: the lighter arc runs from
  // the lower right through the bottom to the upper left, which gives the sunken look.
  p.drawArc(QRectF(0.5, 0.5, h - 1, h - 1), -45 * 16, -180 * 16);
  p.drawEllipse(QRectF(1.5, 1.5, h - 3, h - 3));
  const QRect inner = SpotInnerRect(h, FBorder);
  if (!inner.isEmpty()) {
    p.setPen(Qt::NoPen);
    p.setBrush(ShownColor());
    p.drawEllipse(inner);
  }
}

TLamp::TLamp(QWidget *parent) : TCustomIndicator(parent) {
  SetColorOff(QColor(128, 128, 128));
  SetColorOn(QColor(228, 188, 27));
  SetIndicate(true);
}

void TLamp::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Width 0 is a cosmetic pen, one pixel wide under any transformation.
  p.setPen(QPen(QColor(128, 128, 128), 0));
  p.setBrush(ShownColor());
  p.drawEllipse(QRectF(0, 0, height() - 1, height() - 1));
}

} // namespace kelbrin
