#pragma once
// The suite's buttons: TKvButton, the push button of every dialog, which
// shows its icon above, below, left or right of a caption that may wrap, and
// TKvSpeedButton, a tool button that can stay down, alone or as one of a
// group of which at most one is down (page selectors).
//
// LayoutButtonContent is the placement of icon and caption inside a button,
// shared by both and by owner-drawn controls.
//
// Window thread only.

#include <QPushButton>
#include <QToolButton>

namespace kelbrin {

enum TButtonLayout : int { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TButtonState : int { bsUp, bsDisabled, bsDown, bsExclusive };

struct TButtonContentLayout {
  QPoint Glyph; // top left of the icon
  QRect Text;   // the caption's rectangle
};

// Places an icon of size glyph and a caption of size text in a client area of
// size client. margin -1 centres icon and caption together; spacing -1
// spreads them evenly (with margin -1: three equal gaps). A missing icon or
// caption (width 0) sets the spacing to 0. rightToLeft swaps left and right.
TButtonContentLayout LayoutButtonContent(QSize client, QSize glyph, QSize text,
                                         TButtonLayout layout, int margin, int spacing,
                                         bool rightToLeft);

class TKvButton : public QPushButton {
  Q_OBJECT
public:
  explicit TKvButton(QWidget *parent = nullptr);
  TKvButton(const QString &caption, const QIcon &icon, QWidget *parent = nullptr);

  TButtonLayout Layout() const { return FLayout; }
  void SetLayout(TButtonLayout layout);
  int Margin() const { return FMargin; }
  // Values below -1 are ignored.
  void SetMargin(int margin);
  int Spacing() const { return FSpacing; }
  void SetSpacing(int spacing);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool wrap);
  // The caption's size as it is drawn (wrapped to the button's width).
  QSize CaptionSize(int availableWidth) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QSize GlyphSize() const;
  int FlagsForText() const;

  TButtonLayout FLayout = blGlyphLeft;
  int FMargin = -1;
  int FSpacing = 4;
  bool FWordWrap = false;
};

class TKvSpeedButton : public QToolButton {
  Q_OBJECT
public:
  explicit TKvSpeedButton(QWidget *parent = nullptr);

  int GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int index);
  bool Down() const { return FDown; }
  // True is refused while the button is in no group; False is refused for the
  // down button of a group that does not allow all up. Going down releases
  // the other buttons of the group (same parent, same index).
  void SetDown(bool down);
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool allow);
  bool Flat() const { return autoRaise(); }
  void SetFlat(bool flat) { setAutoRaise(flat); }
  // Left and right put the icon beside the caption, top and bottom above it.
  void SetLayout(TButtonLayout layout);

protected:
  void nextCheckState() override;

private:
  QList<TKvSpeedButton *> Group() const;

  int FGroupIndex = 0;
  bool FDown = false;
  bool FAllowAllUp = false;
};

} // namespace kelbrin
