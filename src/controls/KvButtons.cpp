/*
 * Draws push buttons with a freely placed icon and caption, and runs speed buttons that act in
 * groups. LayoutButtonContent is the pure geometry that TKvButton's paintEvent uses after the
 * style has drawn the bare button. In a TKvSpeedButton, FDown is the state that counts and Qt's
 * checked state follows it; siblings with the same group index release each other through SetDown.
 */
#include "controls/KvButtons.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace kelbrin {

// Centres both parts across the layout direction and lines them up along it. Margin -1 centres the
// pair, and a negative spacing is worked out from the free room. For a client of 100 x 30, glyph
// 24 x 24, text 40 x 16, glyph left, margin -1 and spacing 4, the margin is (100 - 68 + 1) / 2 =
// 16, so the glyph is at (16, 3) and the text at (44, 7).
TButtonContentLayout LayoutButtonContent(QSize client, QSize glyph, QSize text,
                                         TButtonLayout layout, int margin, int spacing,
                                         bool rightToLeft) {
  // Right-to-left swaps only left and right; top and bottom stay.
  if (rightToLeft) {
    if (layout == blGlyphLeft)
      layout = blGlyphRight;
    else if (layout == blGlyphRight)
      layout = blGlyphLeft;
  }
  const int w = client.width(), h = client.height();
  const int gw = glyph.width(), gh = glyph.height();
  const int tw = text.width(), th = text.height();
  const bool horizontal = layout == blGlyphLeft || layout == blGlyphRight;
  int gx = 0, gy = 0, tx = 0, ty = 0;
  if (horizontal) {
    gy = (h - gh + 1) / 2;
    ty = (h - th + 1) / 2;
  } else {
    gx = (w - gw + 1) / 2;
    tx = (w - tw + 1) / 2;
  }
  // With one part missing there is no gap to keep, and the other part is centred alone when margin
  // is -1.
  if (tw == 0 || gw == 0)
    spacing = 0;
  const int extent = horizontal ? w : h;
  const int glyphExtent = horizontal ? gw : gh;
  const int textExtent = horizontal ? tw : th;
  if (margin == -1) {
    // The free room is split in three: before, between and after the parts. An extent of 100 with
    // parts of 24 and 40 gives 36 / 3 = 12 for each.
    if (spacing < 0) {
      margin = (extent - (glyphExtent + textExtent)) / 3;
      spacing = margin;
    } else {
      margin = (extent - (glyphExtent + spacing + textExtent) + 1) / 2;
    }
  } else if (spacing < 0) {
    // With a fixed margin, the text is centred in the room beyond the glyph: for margin 10 in the
    // same example, (100 - 34 - 40) / 2 = 13 on either side of it.
    spacing = (extent - (margin + glyphExtent) - textExtent) / 2;
  }
  switch (layout) {
  case blGlyphLeft:
    gx = margin;
    tx = gx + gw + spacing;
    break;
  case blGlyphRight:
    // The margin counts from the right edge here: width 100, margin 16 and spacing 4 put the glyph
    // at 60 and the text at 16.
    gx = w - margin - gw;
    tx = gx - spacing - tw;
    break;
  case blGlyphTop:
    gy = margin;
    ty = gy + gh + spacing;
    break;
  case blGlyphBottom:
    gy = h - margin - gh;
    ty = gy - spacing - th;
    break;
  }
  return {QPoint(gx, gy), QRect(tx, ty, tw, th)};
}

// ---- TKvButton --------------------------------------------------------------------------

TKvButton::TKvButton(QWidget *parent) : QPushButton(parent) {
  // In a dialog, push buttons are auto-default and would take the Enter key when focused.
  setAutoDefault(false);
  setIconSize(QSize(24, 24));
}

TKvButton::TKvButton(const QString &caption, const QIcon &icon, QWidget *parent)
    : TKvButton(parent) {
  setText(caption);
  setIcon(icon);
}

void TKvButton::SetLayout(TButtonLayout layout) {
  if (layout != FLayout) {
    FLayout = layout;
    updateGeometry();
    update();
  }
}

void TKvButton::SetMargin(int margin) {
  // Values below -1 are ignored. The size hint does not depend on the margin, so a repaint is
  // enough.
  if (margin >= -1 && margin != FMargin) {
    FMargin = margin;
    update();
  }
}

void TKvButton::SetSpacing(int spacing) {
  if (spacing != FSpacing) {
    FSpacing = spacing;
    updateGeometry();
    update();
  }
}

void TKvButton::SetWordWrap(bool wrap) {
  if (wrap != FWordWrap) {
    FWordWrap = wrap;
    updateGeometry();
    update();
  }
}

QSize TKvButton::GlyphSize() const {
  // A zero size without an icon also removes the gap in sizeHint and LayoutButtonContent.
  return icon().isNull() ? QSize(0, 0) : iconSize();
}

int TKvButton::FlagsForText() const {
  // Measuring and drawing share these flags, so that a wrapped caption breaks at the same places
  // in both.
  return Qt::AlignCenter | Qt::TextShowMnemonic | (FWordWrap ? Qt::TextWordWrap : 0);
}

QSize TKvButton::CaptionSize(int availableWidth) const {
  if (text().isEmpty())
    return QSize(0, 0);
  const QFontMetrics metrics(font());
  if (!FWordWrap)
    return metrics.size(Qt::TextShowMnemonic, text());
  // The height of 10000 only leaves room for the wrapped lines; the width is kept at 1 or more, as
  // the caller's room can be negative.
  return metrics
      .boundingRect(QRect(0, 0, std::max(availableWidth, 1), 10000), FlagsForText(), text())
      .size();
}

QSize TKvButton::sizeHint() const {
  ensurePolished();
  const QFontMetrics metrics(font());
  const QSize glyph = GlyphSize();
  const bool horizontal = FLayout == blGlyphLeft || FLayout == blGlyphRight;
  // A wrapping caption breaks at about twenty average characters.
  const int wrapWidth = metrics.averageCharWidth() * 20;
  QSize caption = CaptionSize(wrapWidth);
  // A word that cannot be broken may measure wider than the limit; the hint is capped all the
  // same.
  if (FWordWrap && caption.width() > wrapWidth)
    caption.setWidth(wrapWidth);
  // A negative spacing means "work it out", so it asks for no room of its own here.
  const int spacing = glyph.width() > 0 && caption.width() > 0 ? std::max(FSpacing, 0) : 0;
  const int pad = metrics.averageCharWidth();
  QSize content = horizontal ? QSize(glyph.width() + spacing + caption.width(),
                                     std::max(glyph.height(), caption.height()))
                             : QSize(std::max(glyph.width(), caption.width()),
                                     glyph.height() + spacing + caption.height());
  content += QSize(2 * pad, pad);
  QStyleOptionButton option;
  initStyleOption(&option);
  QSize size = style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
  // A button with a caption is at least ten average characters wide, so short captions do not give
  // tiny buttons.
  if (!text().isEmpty())
    size.setWidth(std::max(size.width(), metrics.averageCharWidth() * 10));
  return size;
}

QSize TKvButton::minimumSizeHint() const {
  return sizeHint();
}

void TKvButton::paintEvent(QPaintEvent *) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Text and icon are taken out of the option so that the style draws only the bevel; both are
  // painted below at their own places.
  option.text.clear();
  option.icon = QIcon();
  painter.drawControl(QStyle::CE_PushButtonBevel, option);

  QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  if (isDown() || isChecked())
    content.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                      style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
  const QSize glyph = GlyphSize();
  const bool horizontal = FLayout == blGlyphLeft || FLayout == blGlyphRight;
  const int room =
      horizontal ? content.width() - glyph.width() - std::max(FSpacing, 0) : content.width();
  QSize caption = CaptionSize(room);
  // Keeps the text rectangle within the room beside the glyph, and at 0 when the glyph alone fills
  // the button.
  caption.setWidth(std::min(caption.width(), std::max(room, 0)));
  // The result is relative to the content rectangle, so its top left corner is added when drawing.
  const TButtonContentLayout layout =
      LayoutButtonContent(content.size(), glyph, caption, FLayout, FMargin, FSpacing,
                          layoutDirection() == Qt::RightToLeft);
  if (!icon().isNull()) {
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    icon().paint(&painter, QRect(content.topLeft() + layout.Glyph, glyph), Qt::AlignCenter, mode);
  }
  if (!text().isEmpty())
    style()->drawItemText(&painter, layout.Text.translated(content.topLeft()), FlagsForText(),
                          palette(), isEnabled(), text(), QPalette::ButtonText);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = content.adjusted(-1, -1, 1, 1);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

// ---- TKvSpeedButton -------------------------------------------------------------------------

TKvSpeedButton::TKvSpeedButton(QWidget *parent) : QToolButton(parent) {
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setIconSize(QSize(24, 24));
}

// The other direct children of the same parent with the same index, without this button. Index 0
// means no group, and a button without a parent has none.
QList<TKvSpeedButton *> TKvSpeedButton::Group() const {
  QList<TKvSpeedButton *> group;
  if (FGroupIndex == 0 || !parentWidget())
    return group;
  for (TKvSpeedButton *b :
       parentWidget()->findChildren<TKvSpeedButton *>(QString(), Qt::FindDirectChildrenOnly))
    if (b != this && b->FGroupIndex == FGroupIndex)
      group << b;
  return group;
}

void TKvSpeedButton::SetGroupIndex(int index) {
  if (index == FGroupIndex)
    return;
  FGroupIndex = index;
  setCheckable(index != 0);
  // A button that leaves its group cannot stay down, since SetDown refuses to press one with index
  // 0.
  if (index == 0 && FDown) {
    FDown = false;
    setChecked(false);
  }
  // The new group takes over this button's setting, so that all its members follow one rule.
  for (TKvSpeedButton *b : Group())
    b->FAllowAllUp = FAllowAllUp;
}

void TKvSpeedButton::SetDown(bool down) {
  if (down == FDown)
    return;
  if (down && FGroupIndex == 0)
    return;
  // Without AllowAllUp a pressed button is released only when another of its group goes down, so
  // one stays pressed.
  if (!down && !FAllowAllUp && FGroupIndex != 0)
    return;
  FDown = down;
  setChecked(down);
  if (down)
    for (TKvSpeedButton *b : Group()) {
      b->FAllowAllUp = FAllowAllUp;
      if (b->FDown) {
        // The fields are set directly because SetDown(false) would be refused in a group without
        // AllowAllUp.
        b->FDown = false;
        b->setChecked(false);
      }
    }
}

void TKvSpeedButton::SetAllowAllUp(bool allow) {
  FAllowAllUp = allow;
  for (TKvSpeedButton *b : Group())
    b->FAllowAllUp = allow;
}

void TKvSpeedButton::SetLayout(TButtonLayout layout) {
  // QToolButton places text only under or beside the icon here, so top and bottom give the same
  // look, as do left and right.
  setToolButtonStyle(layout == blGlyphTop || layout == blGlyphBottom
                         ? Qt::ToolButtonTextUnderIcon
                         : Qt::ToolButtonTextBesideIcon);
}

void TKvSpeedButton::nextCheckState() {
  // The group's rules decide, not the plain toggle.
  if (FGroupIndex != 0)
    SetDown(!FDown);
  // Brings the checked state back in line when SetDown refused: a click on the pressed button of a
  // group without AllowAllUp leaves it checked.
  setChecked(FDown);
}

} // namespace kelbrin
