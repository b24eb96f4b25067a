#pragma once
// Helpers of the window tests: answering a modal dialog from inside its own
// event loop, waiting on the event loop for a condition (never sleeping), and
// finding controls by their object names.

#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

class QMenu;

namespace kelbrin::test {

// Runs action with the next modal dialog that opens (another than the one
// open now), from inside that dialog's event loop. A dialog that never opens
// fails the test after a few seconds of event processing.
void OnNextModal(std::function<void(QWidget *)> action);
// Types name into the next file dialog and accepts it (an empty name
// cancels it); then, when given, runs first (to make ready what follows).
void TypeIntoNextSaveDialog(const QString &name, std::function<void()> then = {});
// Processes events until pred holds; false after timeoutMs without it.
bool PumpUntil(const std::function<bool()> &pred, int timeoutMs = 10000);
// Processes the events that are due now.
void Pump();

// The child of parent named name; fails the test when there is none.
template <typename T = QWidget> T *Child(const QWidget *parent, const char *name) {
  T *child = parent ? parent->findChild<T *>(QLatin1String(name)) : nullptr;
  EXPECT_NE(child, nullptr) << "no control " << name;
  return child;
}
// Clicks the button named name inside parent.
void Click(const QWidget *parent, const char *name);

// Clicks "Cancel" (btnCancel, which must be shown and enabled) of the
// top-level window named name the first time it is visible, while the
// caller's work processes events.
class TCancelWhenShown {
public:
  explicit TCancelWhenShown(const char *name);
  ~TCancelWhenShown();
  TCancelWhenShown(const TCancelWhenShown &) = delete;
  TCancelWhenShown &operator=(const TCancelWhenShown &) = delete;
  bool Pressed() const { return FPressed; }

private:
  QObject *FTimer;
  bool FPressed = false;
};

// The room a window has on a laptop screen (1366x768, the test main's
// offscreen screen; 911x512 in the windows' units at 150 %): the work area
// of its screen less a desktop panel, and the window manager's title bar
// and borders around the window.
QSize RoomOnScreen(const QWidget *window);
// A top-level window fits the room of its screen: its minimum size (what the
// user cannot shrink it below) and its size as shown. Popups, which Qt
// places and scrolls itself, and widgets inside windows are not checked.
void ExpectFitsScreen(const QWidget *window, const QString &name);
// The texts of a window show whole: no label or button narrower than its
// text (a label that wraps and the suite's buttons, whose captions wrap, are
// not checked), no label showing a literal '&' because it has no buddy.
void ExpectWholeTexts(const QWidget *window, const QString &name);
// The title of a window shows whole in a window manager's title bar (part
// of ExpectWholeTexts).
void ExpectWholeTitle(const QWidget *window, const QString &name);
// The visible texts and hints of a window name Linux's counterparts (Trash,
// symbolic links, the settings folder, extended attributes, mount points, log
// out, settings files),
// not Windows facilities.
void ExpectLinuxWords(const QWidget *window, const QString &name);
// The same for the items of a menu and its submenus (a tray menu).
void ExpectLinuxMenu(const QMenu *menu, const QString &name);
// The first word of text that names a Windows facility or that the Linux
// desktop says otherwise ("Standby", "Shutdown", "Taskbar icon", "Cleanup",
// "logon"); empty when there is none.
QString WindowsWordIn(const QString &text);
// Writes window as <build>/<kind>[@<scale>]/<style>/<name>.png (kind is
// "dialog-renders" or "window-renders"; the scale folder for renders under
// QT_SCALE_FACTOR, such as "dialog-renders@1.5") and checks that it fits
// the screen, that its texts show whole and speak Linux; the image.
QImage SaveRender(QWidget *window, const QString &kind, const QString &style, const QString &name);

// Writes windows as PNG files to <build>/dialog-renders/<style>/, so that a
// reviewer can look at every window in the light and the dark style; each
// window saved is checked to fit the screen.
class TRenderer {
public:
  explicit TRenderer(const QString &style, const QString &prefix = QString());
  // Grabs w as name.
  void Save(QWidget *w, const QString &name);
  // Grabs the next modal dialog as name, then closes it with Escape.
  void Modal(const QString &name);
  QMap<QString, QImage> Images;

private:
  QString FStyle, FPrefix;
};
// Every image rendered light has a light background, and dark a dark one
// (names in skip draw their own).
void ExpectLightAndDark(const TRenderer &light, const TRenderer &dark,
                        const QStringList &skip = {});

} // namespace kelbrin::test
