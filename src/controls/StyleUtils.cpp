/*
 * Switches the application between a light and a dark palette and keeps one shared state record
 * about it. InitStyle fills the record, installs the style and the event filter, and runs its body
 * once. SetDarkMode makes an explicit choice and ends the following of the desktop;
 * ApplySystemDarkMode goes through it and then turns the following on again. From then on the
 * event filter changes the palette when the desktop's theme changes. The colour helpers just read
 * the state.
 */
#include "controls/StyleUtils.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <cmath>

namespace kelbrin {

namespace {

// Dark is the palette in use, DesktopDark what the desktop last reported; they may differ when the
// program does not follow the desktop. Switches counts changes of Dark.
struct TStyleState {
  bool Initialised = false;
  bool Dark = false;
  bool FollowDesktop = false;
  bool DesktopDark = false;
  int Switches = 0;
  QPalette Desktop;
  QString LightName;
  QString DarkName;
};

TStyleState &State() {
  static TStyleState state;
  return state;
}

bool PaletteIsDark(const QPalette &palette) {
  // Compares instead of using a fixed limit: DarkPalette has a window lightness of about 47
  // against about 233 for its text, so it is dark. Equal values count as light.
  return palette.color(QPalette::Window).lightness() <
         palette.color(QPalette::WindowText).lightness();
}

// A light Fusion palette for a desktop whose own palette is dark but whose
// user wants the light style.
QPalette StandardLightPalette() {
  // The factory hands over ownership, hence the delete; without a Fusion style a palette is
  // derived from white.
  QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
  QPalette palette = fusion ? fusion->standardPalette() : QPalette(Qt::white);
  delete fusion;
  return palette;
}

void ApplyPalette(bool dark) {
  QApplication::setPalette(dark ? DarkPalette() : LightPalette());
}

// Reads the desktop's palette again after the desktop changed its theme, and
// re-applies the style when the program follows the desktop.
class TDesktopSchemeWatcher : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // A filter on the application sees the events of other objects too, hence the test of watched.
    // FBusy keeps events raised by the palette changes below from starting this block again.
    if (watched == qApp && event->type() == QEvent::ThemeChange && !FBusy) {
      FBusy = true;
      TStyleState &s = State();
      QGuiApplication::setPalette(QPalette()); // back to the platform's palette
      // Read after the reset above; before it, this would return the program's own palette as the
      // desktop's.
      s.Desktop = QGuiApplication::palette();
      s.DesktopDark = PaletteIsDark(s.Desktop);
      if (s.FollowDesktop && s.DesktopDark != s.Dark) {
        s.Dark = s.DesktopDark;
        ++s.Switches;
      }
      // Needed even when the scheme stays the same, because the reset above took the program's
      // palette away.
      ApplyPalette(s.Dark);
      FBusy = false;
    }
    return QObject::eventFilter(watched, event);
  }

private:
  bool FBusy = false;
};

// Fusion outlines tick boxes and round option buttons in the window colour
// made darker: on a dark window an unticked box all but disappears. Under a
// dark palette the outline is drawn from a light grey instead (item views
// draw their tick boxes through the same element).
class TKelbrinStyle : public QProxyStyle {
public:
  explicit TKelbrinStyle(QStyle *base) : QProxyStyle(base) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
    const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
    // An option whose window colour is already OutlineBase passes straight through, so it is not
    // changed a second time.
    if (!indicator || !option || !PaletteIsDark(option->palette) ||
        option->palette.color(QPalette::Window) == OutlineBase()) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    // Copied as a button option where it is one, so that the base style still finds the button's
    // own fields; a plain copy keeps just the common ones.
    if (const auto *b = qstyleoption_cast<const QStyleOptionButton *>(option)) {
      QStyleOptionButton changed(*b);
      changed.palette.setColor(QPalette::Window, OutlineBase());
      QProxyStyle::drawPrimitive(element, &changed, painter, widget);
      return;
    }
    QStyleOption changed(*option);
    changed.palette.setColor(QPalette::Window, OutlineBase());
    QProxyStyle::drawPrimitive(element, &changed, painter, widget);
  }

private:
  // darker(140) of it gives the outline, a mid grey that stands out from
  // both the dark window and the dark field.
  static QColor OutlineBase() { return QColor(0xb4, 0xba, 0xc2); }
};

} // namespace

QStyle *CreateProgramStyle() {
  // The proxy style takes ownership of the Fusion style given to it.
  return new TKelbrinStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void InitStyle() {
  TStyleState &s = State();
  // Without an application nothing is marked as done, so a later call can still initialise.
  if (s.Initialised || !qApp)
    return;
  // Set before ApplyPalette, which reaches LightPalette and through it InitStyle again; set later,
  // the calls would recurse without end.
  s.Initialised = true;
  // The desktop's palette has to be read before ApplyPalette below replaces it.
  s.Desktop = QGuiApplication::palette();
  s.DesktopDark = PaletteIsDark(s.Desktop);
  if (s.LightName.isEmpty())
    s.LightName = QStringLiteral("Fusion");
  if (s.DarkName.isEmpty())
    s.DarkName = s.LightName;
  QApplication::setStyle(CreateProgramStyle());
  // Starts light, in line with Dark = false; a dark desktop takes effect once ApplySystemDarkMode
  // is called.
  ApplyPalette(false);
  qApp->installEventFilter(new TDesktopSchemeWatcher(qApp));
}

bool IsDarkModeActive() {
  InitStyle();
  return State().DesktopDark;
}

void SetDarkStyleName(const QString &name) {
  TStyleState &s = State();
  if (s.LightName.isEmpty())
    s.LightName = QStringLiteral("Fusion");
  s.DarkName = name;
}

QString DarkStyleName() {
  return State().DarkName;
}

QString LightStyleName() {
  return State().LightName;
}

QString ActiveStyleName() {
  InitStyle();
  return State().Dark ? State().DarkName : State().LightName;
}

void SetDarkMode(bool dark) {
  InitStyle();
  TStyleState &s = State();
  // Cleared before the early return: choosing the mode that is already active also ends the
  // following.
  s.FollowDesktop = false;
  if (s.Dark == dark)
    return;
  s.Dark = dark;
  ++s.Switches;
  ApplyPalette(dark);
}

void ApplySystemDarkMode() {
  SetDarkMode(IsDarkModeActive());
  // Must come after SetDarkMode, which clears the flag.
  State().FollowDesktop = true;
}

void ApplyDarkModeChoice(bool allowed) {
  if (allowed)
    ApplySystemDarkMode();
  else
    SetDarkMode(false);
}

bool IsVclStyleActive() {
  return State().Dark;
}

int StyleSwitchCount() {
  return State().Switches;
}

QPalette LightPalette() {
  InitStyle();
  const TStyleState &s = State();
  // A dark desktop palette is no use as the light one, so Fusion's standard palette takes its
  // place.
  return s.DesktopDark ? StandardLightPalette() : s.Desktop;
}

QPalette DarkPalette() {
  const QColor window(0x2b, 0x2e, 0x33);
  const QColor base(0x1f, 0x22, 0x26);
  const QColor text(0xe6, 0xe8, 0xeb);
  const QColor disabledText(0x80, 0x86, 0x8f);
  const QColor highlight(0x3d, 0x7f, 0xd6);
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3f, 0x46));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, disabledText);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0x35, 0x39, 0x40));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(0xff, 0x6b, 0x6b));
  p.setColor(QPalette::Light, QColor(0x4a, 0x4f, 0x57));
  p.setColor(QPalette::Midlight, QColor(0x40, 0x45, 0x4c));
  p.setColor(QPalette::Mid, QColor(0x24, 0x27, 0x2b));
  p.setColor(QPalette::Dark, QColor(0x18, 0x1a, 0x1d));
  p.setColor(QPalette::Shadow, Qt::black);
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(0x6a, 0xa8, 0xff));
  p.setColor(QPalette::LinkVisited, QColor(0xb3, 0x8c, 0xff));
  // setColor without a group sets all groups, so the disabled colours have to come after the
  // general ones.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabledText);
  p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x55, 0x5c));
  return p;
}

QColor GetStyledColor(QPalette::ColorRole role, const QColor &def) {
  return IsVclStyleActive() ? DarkPalette().color(role) : def;
}

QColor GetStyledFontColor(QPalette::ColorRole role, const QColor &def) {
  return GetStyledColor(role, def);
}

int ColorDistance(const QColor &a, const QColor &b) {
  // Also covers two invalid colours, which compare equal.
  if (a == b)
    return 0;
  if (a.isValid() != b.isValid())
    return 255;
  const int dr = a.red() - b.red();
  const int dg = a.green() - b.green();
  const int db = a.blue() - b.blue();
  // Dividing by 3 keeps the result within 0 .. 255: black and white give 255, and (10, 20, 30)
  // against (13, 24, 30) gives the root of 25 / 3, about 2.89, so 3. Alpha does not count.
  return int(std::lround(std::sqrt((dr * dr + dg * dg + db * db) / 3.0)));
}

} // namespace kelbrin
