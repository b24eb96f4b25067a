// The suite's controls without dialogs: button content layout and groups of
// speed buttons, progress bars, lamps, check combo and group boxes, window
// placement and text measuring, form positions, styles and icons.

#include "WindowTestSupport.h"
#include "common/TestSupport.h"
#include "controls/CheckBoxes.h"
#include "controls/FormUtils.h"
#include "controls/ImageLoader.h"
#include "controls/Indicators.h"
#include "controls/KvButtons.h"
#include "controls/Prgrss.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtils.h"
#include "foundation/ProgramContext.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QVBoxLayout>

using namespace kelbrin;
using namespace kelbrin::test;

TEST(Buttons, ContentLayout) {
  // Centred together: margin from the free space, spacing as given.
  TButtonContentLayout l =
      LayoutButtonContent(QSize(100, 30), QSize(24, 24), QSize(40, 14), blGlyphLeft, -1, 4, false);
  // Icon, spacing and caption take 24 + 4 + 40 = 68 of 100 pixels; half of the remaining 32 is the
  // margin 16. Each part is centred vertically by itself: (30 - 24) / 2 = 3 and (30 - 14) / 2 = 8.
  EXPECT_EQ(l.Glyph, QPoint(16, 3));
  EXPECT_EQ(l.Text, QRect(44, 8, 40, 14));
  // Three equal gaps with margin and spacing -1.
  l = LayoutButtonContent(QSize(100, 30), QSize(24, 24), QSize(40, 14), blGlyphLeft, -1, -1, false);
  // The free 100 - 24 - 40 = 36 pixels are split into three gaps of 12: before the icon, between
  // the two, and after the caption.
  EXPECT_EQ(l.Glyph.x(), 12);
  EXPECT_EQ(l.Text.left() - (l.Glyph.x() + 24), 12);
  // A caption without icon is centred.
  l = LayoutButtonContent(QSize(100, 30), QSize(0, 0), QSize(40, 14), blGlyphLeft, -1, 4, false);
  // (100 - 40) / 2 = 30: without an icon the spacing of 4 must not count, or the caption would sit
  // off centre.
  EXPECT_EQ(l.Text.left(), 30);
  // Right to left swaps a left icon to the right.
  l = LayoutButtonContent(QSize(100, 30), QSize(24, 24), QSize(40, 14), blGlyphLeft, 5, 4, true);
  // The margin of 5 is now measured from the right edge: the icon starts at 71 and the caption at
  // 71 - 4 - 40 = 27.
  EXPECT_EQ(l.Glyph.x(), 100 - 5 - 24);
  EXPECT_EQ(l.Text.left(), l.Glyph.x() - 4 - 40);
  l = LayoutButtonContent(QSize(80, 60), QSize(24, 24), QSize(40, 14), blGlyphTop, -1, 4, false);
  // Stacked, the free space is vertical: 60 - (24 + 4 + 14) = 18, so the margin is 9. Horizontally
  // the icon is centred by itself, (80 - 24) / 2 = 28.
  EXPECT_EQ(l.Glyph, QPoint(28, 9));
  EXPECT_EQ(l.Text.top(), 9 + 24 + 4);

  TKvButton button;
  button.SetMargin(3);
  // -1 is the lowest valid value, as it asks for a computed margin; -2 must leave the 3 in place.
  button.SetMargin(-2);
  EXPECT_EQ(button.Margin(), 3) << "margins below -1 are ignored";
}

TEST(Buttons, SpeedButtonGroups) {
  QWidget parent;
  auto *a = new TKvSpeedButton(&parent);
  auto *b = new TKvSpeedButton(&parent);
  auto *alone = new TKvSpeedButton(&parent);
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  alone->SetDown(true);
  EXPECT_FALSE(alone->Down()) << "no group, no down state";
  a->click();
  EXPECT_TRUE(a->Down());
  // A second click on the button that is down must not release it, so that the group keeps one
  // button down.
  a->click();
  EXPECT_TRUE(a->Down()) << "the group does not allow all up";
  b->click();
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  // Set on a but tried on b: the permission holds for the whole group, not just for the button it
  // was set on.
  a->SetAllowAllUp(true);
  b->click();
  EXPECT_FALSE(b->Down()) << "all up when allowed";
}

TEST(ProgressBar, FillAndRunningBlocks) {
  // A border of 2 pixels on each side leaves 147 x 7 of the 151 x 11 bar. Position 50 of 0 to 100
  // fills half of that, 73.5, rounded to 74.
  EXPECT_EQ(ProgressFillRect(151, 11, 1, 1, npsNormal, 50, 0, 100, 0, 50, true),
            QRect(2, 2, 74, 7));
  // Minimum and maximum are both 10, so there is no range to divide by; the fill is then empty.
  EXPECT_TRUE(ProgressFillRect(151, 11, 1, 1, npsNormal, 50, 10, 10, 0, 50, true).isEmpty());
  EXPECT_EQ(ProgressFillRect(151, 3, 1, 1, npsNormal, 100, 0, 100, 0, 50, true).top(), 0)
      << "a bar of 3 pixels gets the margin 0";
  // In reverse the block is placed from the right edge: its width 50, the border 2 and the offset
  // 10 are taken off 151, which gives 89.
  EXPECT_EQ(ProgressFillRect(151, 11, 1, 1, npsReverse, 0, 0, 100, 10, 50, false).left(),
            151 - 50 - 2 - 10);

  TNewProgressBar bar;
  bar.resize(151, 11);
  bar.SetStyle(npsContinuous);
  EXPECT_TRUE(bar.TimerRunning());
  // The offset is already 5 right after the style is set, before any timer tick can have been
  // handled.
  EXPECT_EQ(bar.Offset(), 5);
  bar.SetStyle(npsNormal);
  EXPECT_FALSE(bar.TimerRunning());
  EXPECT_EQ(bar.Position(), 0);

  bar.SetStyle(npsReverse);
  // With the timer stopped, only the calls below can move the block.
  bar.Stop();
  bar.SetProgressStatus(psNudge);
  const int before = bar.Offset();
  // Nudges are counted and the first ten move nothing, so a caller may nudge often without making
  // the block race.
  for (int i = 0; i < 10; ++i)
    bar.Nudge();
  EXPECT_EQ(bar.Offset(), before);
  bar.Nudge();
  EXPECT_EQ(bar.Offset(), before + 2) << "the eleventh nudge moves one step";
  // At 2 pixels a step, 200 steps cover 400 pixels, more than twice the bar's width, so the block
  // has to come round at least once.
  for (int i = 0; i < 200; ++i)
    bar.Step();
  EXPECT_LT(bar.FillRect().right(), 151) << "the block stays inside the bar";
}

TEST(Lamps, ColoursAndInnerDisc) {
  TSpotIndicator spot;
  spot.SetIndicate(true);
  EXPECT_EQ(spot.ShownColor(), QColor(Qt::red));
  spot.setEnabled(false);
  // Being disabled wins over the indicate state, which is still set here.
  EXPECT_EQ(spot.ShownColor(), spot.palette().color(QPalette::Button));
  // The two results fit an inset of the margin plus 1 on each side: margin 2 leaves 16 - 6 = 10
  // pixels, margin 7 leaves 16 - 16 = 0 and so no disc.
  EXPECT_TRUE(SpotInnerRect(16, 7).isEmpty());
  EXPECT_EQ(SpotInnerRect(16, 2), QRect(3, 3, 10, 10));
  TLamp lamp;
  EXPECT_TRUE(lamp.LightOn());
  EXPECT_EQ(lamp.ShownColor(), QColor(228, 188, 27));
}

TEST(CheckBoxes, WeekDaysComboAndGroupBox) {
  TCheckComboBox days;
  // Each entry holds a long and a short name parted by "|": the closed box shows the short names,
  // the tool tip the long ones.
  for (const char *d : {"Monday|Mo", "Tuesday|Tu", "Wednesday|We", "Thursday|Th", "Friday|Fr",
                        "Saturday|Sa", "Sunday|Su"})
    days.AddChecked(QString::fromLatin1(d), false);
  days.SetHintPrefix(QStringLiteral("Selected days: "));
  days.SetDefaultIndex(0);
  days.hidePopup();
  EXPECT_EQ(days.ShownText(), QStringLiteral("Mo")) << "the default day when none is checked";
  QSignalSpy clicks(&days, &TCheckComboBox::checkClick);
  days.SetChecked(0, false);
  days.SetChecked(1, true);
  days.SetChecked(4, true);
  days.SetChecked(-1, true);
  days.SetChecked(7, true);
  // Of the five calls, those for 0, 1 and 4 count. Index 0 was unchecked already, so the signal
  // reports the call and not a change of state.
  EXPECT_EQ(clicks.count(), 3) << "indexes outside the list do nothing";
  EXPECT_EQ(days.ShownText(), QStringLiteral("Tu,Fr"));
  EXPECT_EQ(days.toolTip(), QStringLiteral("Selected days: Tuesday,Friday"));
  EXPECT_EQ(days.CheckedCount(), 2);
  // One bit for each index, the lowest for index 0: days 1 and 4 give 2 + 16 = 18.
  EXPECT_EQ(days.Selected(), 0b10010u);
  // The mask replaces the old choice instead of adding to it: 5 is binary 101, so 0 and 2 are
  // checked and 1 is cleared.
  days.SetSelected(5);
  EXPECT_TRUE(days.IsChecked(0));
  EXPECT_TRUE(days.IsChecked(2));
  EXPECT_FALSE(days.IsChecked(1));
  // Laid out, the closed box is wide enough for every day it can show.
  days.CheckAll(true);
  const QFontMetrics metrics(days.font());
  EXPECT_GE(days.sizeHint().width(),
            metrics.horizontalAdvance(QStringLiteral(" Mo,Tu,We,Th,Fr,Sa,Su")) + 20);
  // A caption takes precedence over the list of checked days, even though all seven are still
  // checked.
  days.SetCaption(QStringLiteral("Every day"));
  EXPECT_EQ(days.ShownText(), QStringLiteral("Every day"));

  TCheckGroupBox group(QStringLiteral("Run before backup"));
  auto *inside = new QLineEdit(&group);
  auto *layout = new QVBoxLayout(&group);
  layout->addWidget(inside);
  QSignalSpy checks(&group, &TCheckGroupBox::checkClick);
  // The group starts unchecked, and its contents follow its check state without any call on them.
  EXPECT_FALSE(inside->isEnabled());
  group.SetChecked(true);
  EXPECT_TRUE(inside->isEnabled());
  EXPECT_EQ(checks.count(), 1) << "a change by code is reported too";
  group.SetChecked(false);
  EXPECT_FALSE(inside->isEnabled());
}

TEST(Placement, WorkAreaRules) {
  const QRect area(0, 0, 1000, 800);
  int x = 950, y = 100;
  // At 96 dpi the margins are 20 pixels at the sides and 30 at the bottom. 950 + 100 passes the
  // right edge at 1000, so x becomes 880.
  FitRectToWorkArea(x, y, 100, 50, area, 96);
  EXPECT_EQ(x, 1000 - 100 - 20) << "pulled in with its margin";
  x = -5;
  y = 790;
  FitRectToWorkArea(x, y, 100, 50, area, 96);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 800 - 50 - 30);
  x = 10;
  y = 10;
  // Fitting the right edge would give 1000 - 1200 - 20 = -220; the left margin has the last word,
  // so that the start of the form stays reachable.
  FitRectToWorkArea(x, y, 1200, 50, area, 96);
  EXPECT_EQ(x, 20) << "a form wider than the area ends 20 pixels right of its left edge";
  x = 990;
  y = 790;
  // The margins grow with the dpi: 144 / 96 = 1.5 turns 20 into 30 and 30 into 45.
  FitRectToWorkArea(x, y, 100, 100, area, 144);
  EXPECT_EQ(x, 1000 - 100 - 30);
  EXPECT_EQ(y, 800 - 100 - 45);
  x = 100;
  y = 100;
  FitRectToWorkArea(x, y, 100, 100, area, 96);
  EXPECT_EQ(QPoint(x, y), QPoint(100, 100)) << "inside: not moved";
  // 15 / 2 = 7.5 is rounded to the nearest whole number, halves away from zero, where plain
  // integer division would give 7 and -7.
  EXPECT_EQ(MulDiv(5, 3, 2), 8);
  EXPECT_EQ(MulDiv(-5, 3, 2), -8);
}

TEST(Placement, PositionsNextToControls) {
  QWidget form;
  form.move(200, 300);
  auto *button = new QWidget(&form);
  button->setGeometry(10, 20, 80, 30);
  form.show();
  // The expected places are reckoned from where the form really is, since a window manager need
  // not honour the move exactly.
  const QPoint origin = form.mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(GetBottomLeftPos(button), origin + QPoint(10, 50));
  // Right and bottom edges are left plus width and top plus height, 10 + 80 = 90, not
  // QRect::right(), which would be 89.
  EXPECT_EQ(GetTopRightPos(button), origin + QPoint(90, 20));
  // The offset is added to the corner: (90, 50) + (10, 50) = (100, 100).
  EXPECT_EQ(GetBottomRightPosOffset(button, QPoint(10, 50)), origin + QPoint(100, 100));
  QWidget alone;
  alone.setGeometry(5, 6, 10, 10);
  EXPECT_EQ(GetTopLeftPos(&alone), QPoint(5, 6)) << "without a parent: its own coordinates";

  QWidget dialog;
  dialog.resize(300, 200);
  dialog.move(50, 50);
  SetFormPosition(&dialog, QPoint(-1, 200));
  EXPECT_EQ(dialog.x(), 50) << "a negative coordinate keeps the current one";
  EXPECT_EQ(dialog.y(), 200);
  // With true, the y given is where the window ends, so its whole frame height is taken off 500.
  SetFormPosition(&dialog, QPoint(100, 500), true);
  EXPECT_EQ(dialog.y(), 500 - ExpectedFrame(&dialog).height()) << "its title bar above it too";
  // ScreenCenterPos is a marker and not a point to move to; it is kept as position mode 2.
  SetFormPosition(&dialog, ScreenCenterPos);
  EXPECT_EQ(FormPositionMode(&dialog), 2);
}

// A window placed before it shows (before the window manager adds its title
// bar and borders) leaves room for them: a box whose body would end just
// above the desktop's panel ("Delete Log files older than" under the
// panel) goes up by them.
TEST(Placement, AWindowNearThePanelLeavesRoomForItsTitleBar) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget box(nullptr, Qt::Dialog);
  box.resize(300, 200);
  const QRect expected = ExpectedFrame(&box);
  EXPECT_GE(expected.height(), 200 + 20) << "no room for a title bar";
  EXPECT_GE(expected.width(), 300);
  // The body alone would fit each time: with gap 0 its last row is one above area.bottom(). Only
  // the title bar and borders push the window over the edge.
  for (const int gap : {0, 6, 20}) {
    SCOPED_TRACE(gap);
    SetFormPosition(&box, QPoint(100, area.bottom() - 200 - gap));
    EXPECT_LE(ExpectedFrame(&box).bottom(), area.bottom());
  }
  // A window without a frame gets none.
  QWidget tip(nullptr, Qt::ToolTip);
  tip.resize(50, 20);
  EXPECT_EQ(ExpectedFrame(&tip).size(), QSize(50, 20));
}

TEST(TextMeasuring, LinesShorteningAndFilters) {
  EXPECT_EQ(CountTextLines(u""), 1);
  // "\r\n" counts as one break, so two breaks make three lines.
  EXPECT_EQ(CountTextLines(u"a\r\nb\r\n"), 3) << "the empty last line counts";
  EXPECT_EQ(CountTextLines(u"a\nb"), 2);
  const QFontMetrics metrics(QApplication::font());
  EXPECT_EQ(ShortenTextToWidth(QStringLiteral("ab"), metrics, 1), QStringLiteral("ab"));
  // At least three characters are kept before the dots, so the result can be wider than asked.
  // "ab" above has nothing to cut and comes back unchanged.
  EXPECT_EQ(ShortenTextToWidth(QStringLiteral("abcdef"), metrics, 1), QStringLiteral("abc..."));
  const QString longText(200, u'x');
  const QString shortened = ShortenTextToWidth(longText, metrics, 100);
  EXPECT_TRUE(shortened.endsWith(QStringLiteral("...")));
  EXPECT_LE(metrics.horizontalAdvance(shortened), 100);
  EXPECT_EQ(ShortenTextToWidth(QStringLiteral("fits"), metrics, 1000), QStringLiteral("fits"));
  const QFont font = QApplication::font();
  EXPECT_EQ(GetMaxTextWidth(QStringLiteral("a\r\nwwww"), font),
            metrics.horizontalAdvance(QStringLiteral("wwww")));
  EXPECT_EQ(GetMaxListWidth({}, font), 0);

  // The index counts from 1. No filter names "log", so the one for all files, the second, is
  // taken.
  EXPECT_EQ(GetFilterIndex(QStringLiteral("Text|*.txt|All|*.*"), QStringLiteral("log")), 2);
  // Case and a leading dot in the extension make no difference.
  EXPECT_EQ(GetFilterIndex(QStringLiteral("Text|*.TXT|All|*.*"), QStringLiteral(".txt")), 1);
  const auto types = SetFileTypesFromFilter(QStringLiteral("Text|*.txt|Logs|*.log|Odd"));
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[1],
            (std::pair<QString, QString>{QStringLiteral("Logs"), QStringLiteral("*.log")}));
  // A description without a pattern still gets its entry, with an empty pattern, so the numbering
  // of the filters holds.
  EXPECT_TRUE(types[2].second.isEmpty());
  EXPECT_EQ(FilterToNameFilters(QStringLiteral("Zip|*.zip;*.ZIP")).first(),
            QStringLiteral("Zip (*.zip *.ZIP)"));
}

TEST(FormPositions, RestoreOnTheWorkArea) {
  const QRect area(0, 0, 1600, 900);
  TFormPos pos;
  pos.xmult = 2500; // a second monitor that is gone
  pos.ymult = 100;
  pos.w = 800;
  pos.h = 600;
  pos.dpi = 96;
  // With true the place comes from xmult and ymult, with false, as further down, from xprim and
  // yprim. 2500 is off this area, so the form ends 50 pixels before the right edge, at x = 750.
  TFormPlacement p = ComputeFormPlacement(pos, true, area, 96, QSize(500, 400));
  EXPECT_EQ(p.Geometry, QRect(1600 - 800 - 50, 100, 800, 600));

  TFormPos big;
  big.w = 2000;
  big.h = 1000;
  big.dpi = 96;
  p = ComputeFormPlacement(big, false, area, 96, QSize(500, 400));
  EXPECT_EQ(p.Geometry.size(), QSize(1600 - 50, 900 - 100)) << "two different limits";
  EXPECT_GE(p.Geometry.left(), 50);

  // The size was saved at 144 dpi and the screen has 96: it is not scaled but dropped for the
  // form's current size, which is also written back into the record.
  TFormPos other;
  other.w = 800;
  other.h = 600;
  other.dpi = 144;
  p = ComputeFormPlacement(other, false, area, 96, QSize(640, 480));
  EXPECT_TRUE(p.SizeKept);
  EXPECT_EQ(QSize(other.w, other.h), QSize(640, 480)) << "the record takes over the form's size";

  // A size below the form's minimum (a record of a hidden window) is kept
  // out; the place is still taken.
  for (const QSize saved : {QSize(0, 0), QSize(900, 170)}) {
    // In the second case the width 900 just meets the minimum and only the height 170 is below
    // 400; one short side is enough to drop both.
    TFormPos hidden;
    hidden.xprim = hidden.yprim = 120;
    hidden.w = saved.width();
    hidden.h = saved.height();
    hidden.dpi = 96;
    p = ComputeFormPlacement(hidden, false, area, 96, QSize(1000, 600), QSize(900, 400));
    EXPECT_EQ(p.Geometry, QRect(120, 120, 1000, 600));
    EXPECT_TRUE(p.SizeKept);
  }
}

// A saved place comes back inside the work area, with room for a title bar
// above and borders around the window; a place inside stays.
TEST(FormPositions, SavedPlacesComeBackInsideTheWorkArea) {
  const QRect area(0, 0, 1366, 738); // a laptop's screen less a panel of 30
  const struct {
    const char *Case;
    QRect Saved, Placed;
  } rows[] = {
      {"inside", {100, 100, 800, 500}, {100, 100, 800, 500}},
      {"below the bottom (783 on a 768 screen)", {200, 283, 800, 500}, {200, 734 - 500, 800, 500}},
      {"a frame's place, above the top", {200, 0, 800, 500}, {200, 30, 800, 500}},
      {"off the right", {1200, 100, 800, 500}, {1364 - 800, 100, 800, 500}},
      {"a larger screen's place", {3000, 2000, 800, 500}, {1364 - 800, 734 - 500, 800, 500}},
      {"left of the screen", {-400, 100, 800, 500}, {2, 100, 800, 500}},
  };
  // The room kept free is 30 above, 4 below and 2 at each side. In the second row 283 + 500 = 783
  // passes 738 - 4 = 734, so the top goes up to 234. The size never changes.
  for (const auto &r : rows) {
    SCOPED_TRACE(r.Case);
    EXPECT_EQ(KeepInWorkArea(r.Saved, area), r.Placed);
  }
}

TEST(Styles, DarkModeAndColours) {
  InitStyle();
  EXPECT_EQ(ColorDistance(Qt::red, Qt::green), 208);
  EXPECT_EQ(ColorDistance(Qt::black, Qt::black), 0);
  // An invalid QColor holds the components of black, so without a case of its own the distance
  // would be 0 instead of the largest, 255.
  EXPECT_EQ(ColorDistance(QColor(), Qt::black), 255);
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  // Starts from a known mode, so that the count below sees exactly one switch: the second call
  // with true changes nothing.
  SetDarkMode(false);
  const int switches = StyleSwitchCount();
  SetDarkMode(true);
  SetDarkMode(true);
  EXPECT_EQ(StyleSwitchCount(), switches + 1) << "switched once";
  EXPECT_TRUE(IsVclStyleActive());
  EXPECT_EQ(ActiveStyleName(), QStringLiteral("Windows10 Dark"));
  EXPECT_EQ(ChooseByVclStyle(1, 2), 2);
  EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);
  // The colour passed in is used only in light mode; in dark mode the palette's own colour
  // replaces it.
  EXPECT_EQ(GetStyledColor(QPalette::Window, Qt::white), DarkPalette().color(QPalette::Window));
  SetDarkMode(false);
  EXPECT_EQ(GetStyledColor(QPalette::Window, Qt::white), QColor(Qt::white));
  EXPECT_FALSE(IsDarkModeActive()) << "the offscreen desktop is light";
}

// An unticked tick box stands out from its window in both styles: a check
// box, a round option button and the tick box of a list entry each have an
// outline of clear contrast to the window behind them.
TEST(Styles, UntickedBoxesKeepAVisibleOutline) {
  InitStyle();
  // Returns the largest difference in lightness between a pixel of the area and the window. The
  // pixel near the lower right corner stands for the window, so nothing may be drawn there.
  const auto contrast = [](QWidget *widget, const QRect &area) {
    const QImage image = widget->grab().toImage();
    const int window = QColor(image.pixel(image.width() - 2, image.height() - 2)).lightness();
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (image.rect().contains(x, y))
          most = std::max(most, std::abs(QColor(image.pixel(x, y)).lightness() - window));
    return most;
  };
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    SetDarkMode(dark);
    QWidget sheet;
    auto *layout = new QVBoxLayout(&sheet);
    // Captions of blanks only keep drawn text out of the pixels compared.
    auto *box = new QCheckBox(QStringLiteral("  "), &sheet);
    auto *option = new QRadioButton(QStringLiteral("  "), &sheet);
    auto *list = new QListWidget(&sheet);
    auto *entry = new QListWidgetItem(QStringLiteral("  "), list);
    entry->setCheckState(Qt::Unchecked);
    for (QWidget *w : std::initializer_list<QWidget *>{box, option, list})
      layout->addWidget(w);
    sheet.resize(200, 200);
    sheet.show();
    QStyleOptionButton indicator;
    indicator.initFrom(box);
    const QRect boxArea =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &indicator, box);
    EXPECT_GE(contrast(box, boxArea), 45);
    indicator.initFrom(option);
    const QRect optionArea =
        option->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &indicator, option);
    // The same state is filled in again from the other control, as its rectangle depends on the
    // widget it describes.
    EXPECT_GE(contrast(option, optionArea), 45);
    // The list's tick box lies on the list's own field.
    const QRect row = list->visualItemRect(entry);
    // The row's rectangle is in the coordinates of the viewport, so the viewport is grabbed and
    // not the whole list with its frame.
    const QImage image = list->viewport()->grab().toImage();
    const int field = QColor(image.pixel(image.width() - 2, image.height() - 2)).lightness();
    int most = 0;
    // Only a square as wide as the row is high is searched, at the left end where the tick box
    // lies.
    for (int y = row.top(); y <= row.bottom(); ++y)
      for (int x = row.left(); x < row.left() + row.height(); ++x)
        if (image.rect().contains(x, y))
          most = std::max(most, std::abs(QColor(image.pixel(x, y)).lightness() - field));
    EXPECT_GE(most, 45);
  }
  // The mode holds for the whole application, so it is put back to light for the tests that
  // follow.
  SetDarkMode(false);
}

TEST(Icons, StyleChoiceAndArchives) {
  const QString images = QStringLiteral(KELBRIN_BINARY_DIR) + QStringLiteral("/images");
  // The program context is shared, and this test changes its settings file; the copy is put back
  // at the end.
  TProgramContext saved = ProgramContext();
  TTempTree tree;
  ProgramContext().CfgFileName =
      tree.WriteFile(QStringLiteral("Kelbackup.cfg"), "[Config]\nIconStyle=1\n");
  EXPECT_EQ(ReadIconStyle({QStringLiteral("-design:pl")}), 1);
  EXPECT_EQ(GetIconStyleOrigin(), 2);
  // An unknown style on the command line gives 0 and still counts as coming from there (origin 2);
  // it does not fall back to the file, which says 1.
  EXPECT_EQ(ReadIconStyle({QStringLiteral("/design:xyz")}), 0);
  EXPECT_EQ(GetIconStyleOrigin(), 2);
  EXPECT_EQ(ReadIconStyle({}), 1) << "from the language settings file";
  EXPECT_EQ(GetIconStyleOrigin(), 1);
  ProgramContext().CfgFileName = tree.WriteFile(QStringLiteral("other.cfg"), "[Config]\n");
  EXPECT_EQ(ReadIconStyle({}), 0);
  EXPECT_EQ(GetIconStyleOrigin(), 0) << "file without the key";

  // Every icon the forms ask for is in the archives, light and dark.
  InitIconImages(images, {QStringLiteral("status"), QStringLiteral("dialogs")},
                 {QStringLiteral("/design:plain")});
  // Loaded as "dialogs" and asked for as "Dialogs": the lookup ignores case.
  const TZipImages *dialogs = ZipImages().GetZipFile(QStringLiteral("Dialogs"));
  ASSERT_NE(dialogs, nullptr);
  for (const char *name : {"ok", "cancel", "warning", "error", "info-blue", "query-green",
                           "folder-up", "doc-save-zip", "clip-paste-l"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dialogs->Entry(QLatin1String(name) + QStringLiteral(".svg")),
              BuiltInSvg(QStringLiteral("dialogs"), QLatin1String(name), false));
    EXPECT_FALSE(
        dialogs->Entry(QStringLiteral("dark/") + QLatin1String(name) + QStringLiteral(".svg"))
            .isEmpty());
  }
  TSvgImageList list(QStringLiteral("dialogs"), {QStringLiteral("ok"), QStringLiteral("nope")});
  list.SetSvg(0, QByteArray("<svg/>"), QByteArray());
  LoadSvgIcons(QStringLiteral("dialogs"), {&list});
  EXPECT_EQ(list.Svg(0, false), dialogs->Entry(QStringLiteral("ok.svg")))
      << "taken from the archive";
  EXPECT_TRUE(list.Icon(1).isNull()) << "a name without a drawing";
  EXPECT_FALSE(list.Icon(0).pixmap(24, 24).isNull());

  // A damaged archive leaves the built-in icons.
  const QString broken = tree.WriteFile(QStringLiteral("img/dialogs-plain.zip"), "not a zip");
  InitIconImages(tree.Path(QStringLiteral("img")), {QStringLiteral("dialogs")},
                 {QStringLiteral("-design:p")});
  EXPECT_EQ(ZipImages().GetZipFile(QStringLiteral("dialogs")), nullptr);
  // Sets the shared images up again from the real folder, so that the temporary one is not left in
  // use.
  InitIconImages(images, {}, {QStringLiteral("-design:none")});
  ProgramContext() = saved;
}
