/*
 * Drives real windows from inside a test and checks what they show. The helpers that answer
 * dialogs poll on 5 ms timers, which fire in whatever event loop is running, so they must be set
 * up before the call that opens the window and act only while events are processed. SaveRender
 * grabs a window, writes it as a PNG and then runs the size, text and wording checks on it;
 * TRenderer keeps the returned images, and ExpectLightAndDark compares two such sets. Failed
 * window checks are recorded without stopping the test, so one run can report several.
 */
#include "WindowTestSupport.h"

#include "controls/DialogBase.h"
#include "controls/KvButtons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <string>

namespace kelbrin::test {

void OnNextModal(std::function<void(QWidget *)> action) {
  // Null when no modal dialog is open now. A QPointer also turns null when that dialog is
  // destroyed, so a later one at the same address still counts as new.
  QPointer<QWidget> before = QApplication::activeModalWidget();
  auto *timer = new QTimer(qApp);
  timer->setInterval(5);
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, before, action, ticks] {
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != before && modal->isVisible()) {
      // Stopped before action runs: action may process events itself, and a timer still running
      // would then call it a second time for the same dialog.
      timer->stop();
      timer->deleteLater();
      action(modal);
      return;
    }
    // 2000 ticks of 5 ms are at least ten seconds. Ticks come only while events are processed, so
    // time spent in blocking code hardly counts.
    if (++*ticks > 2000) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal dialog opened";
    }
  });
  timer->start();
}

void TypeIntoNextSaveDialog(const QString &name, std::function<void()> then) {
  OnNextModal([name, then](QWidget *w) {
    // Runs before the file dialog is answered. An OnNextModal set up in here sees the file dialog
    // as the one already open and waits for the dialog after it.
    if (then)
      then();
    auto *dialog = qobject_cast<QFileDialog *>(w);
    ASSERT_NE(dialog, nullptr);
    if (name.isEmpty()) {
      static_cast<QDialog *>(dialog)->reject();
      return;
    }
    dialog->selectFile(name);
    // QFileDialog makes accept() protected; it is public in the QDialog base, and the virtual call
    // still reaches the file dialog's own version.
    static_cast<QDialog *>(dialog)->accept();
  });
}

bool PumpUntil(const std::function<bool()> &pred, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    if (clock.elapsed() > timeoutMs)
      return false;
    QEventLoop loop;
    // Wakes the loop after 5 ms even when no other event comes, so pred is asked again regularly
    // without a busy loop.
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void Pump() {
  QCoreApplication::processEvents();
  // processEvents() can leave objects passed to deleteLater() alive; this deletes them too, after
  // the handlers run above had their chance to ask for it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Click(const QWidget *parent, const char *name) {
  // Child has already recorded the failure when there is no such button. click() returns only
  // after the connected slots have run, so a modal dialog they open must be awaited beforehand.
  if (auto *button = Child<QAbstractButton>(parent, name))
    button->click();
}

TCancelWhenShown::TCancelWhenShown(const char *name) {
  // No parent: the destructor deletes it, which also ends the lambda's use of this. A window that
  // never shows is no failure here; Pressed() then stays false.
  auto *timer = new QTimer;
  FTimer = timer;
  timer->setInterval(5);
  const QString objectName = QLatin1String(name);
  QObject::connect(timer, &QTimer::timeout, timer, [this, timer, objectName] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == objectName && w->isVisible()) {
        auto *cancel = w->findChild<QAbstractButton *>(QStringLiteral("btnCancel"));
        EXPECT_TRUE(cancel && cancel->isVisible() && cancel->isEnabled())
            << "no Cancel in " << objectName.toStdString();
        // Stopped before the click, whose slots may process events and so let the timer fire
        // again.
        timer->stop();
        FPressed = true;
        if (cancel)
          cancel->click();
        return;
      }
  });
  timer->start();
}

TCancelWhenShown::~TCancelWhenShown() {
  delete FTimer;
}

namespace {
// Renders made under QT_SCALE_FACTOR (a check at 150 % or 200 %) go to a
// folder of their own, "dialog-renders@1.5" and the like.
QString ScaleSuffix() {
  const QString factor = qEnvironmentVariable("QT_SCALE_FACTOR");
  return factor.isEmpty() || factor == QLatin1String("1") ? QString() : u'@' + factor;
}
} // namespace

QSize RoomOnScreen(const QWidget *window) {
  // A desktop's panel, and the title bar and borders a window manager puts
  // around a window; they scale with the screen as the windows do.
  constexpr int KPanel = 32, KTitleBar = 32, KBorder = 2;
  const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  const QSize area = screen->availableGeometry().size();
  // The title bar takes the place of a top border, so only one border counts in the height. A work
  // area of 1366x768 leaves 1362x702.
  return {area.width() - 2 * KBorder, area.height() - KPanel - KTitleBar - KBorder};
}

void ExpectFitsScreen(const QWidget *window, const QString &name) {
  // Qt::Popup is several bits and includes that of Qt::Window, so a plain non-zero test would
  // match ordinary windows as well. Tool windows and tooltips carry the same bits and are passed
  // over too.
  if (!window->isWindow() || (window->windowFlags() & Qt::Popup) == Qt::Popup)
    return;
  const QSize room = RoomOnScreen(window);
  // The larger value in each direction: an explicit minimum of 400x0 and a layout hint of 300x250
  // make 400x250.
  const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
  const auto text = [](QSize s) {
    return std::to_string(s.width()) + 'x' + std::to_string(s.height());
  };
  EXPECT_TRUE(minimum.width() <= room.width() && minimum.height() <= room.height())
      << name.toStdString() << ": minimum size " << text(minimum) << " is larger than the "
      << text(room) << " a window has on the screen";
  EXPECT_TRUE(window->width() <= room.width() && window->height() <= room.height())
      << name.toStdString() << ": shown at " << text(window->size()) << ", larger than the "
      << text(room) << " a window has on the screen";
}

void ExpectWholeTitle(const QWidget *window, const QString &name) {
  if (!window->isWindow() || (window->windowFlags() & Qt::Popup) == Qt::Popup ||
      window->windowTitle().isEmpty())
    return;
  // The title bar holds the window manager's icon and three buttons beside
  // the title, in a bold font; a title longer than that is cut in its
  // middle ("Res...les").
  const int needed = TitleWidth(window);
  if (window->width() < needed)
    ADD_FAILURE() << name.toStdString() << ": the title \"" << window->windowTitle().toStdString()
                  << "\" is cut in the title bar (" << window->width() << " of " << needed
                  << " pixels)";
}

void ExpectWholeTexts(const QWidget *window, const QString &name) {
  ExpectWholeTitle(window, name);
  // An '&' before a character is a mnemonic only where a label has a buddy.
  static const QRegularExpression mnemonic(QStringLiteral("&[^&\\s]"));
  for (const QLabel *label : window->findChildren<QLabel *>()) {
    // isVisibleTo() asks whether the label would show if window did, so a window not yet shown can
    // be checked. In rich text an '&' can start an entity.
    if (!label->isVisibleTo(window) || label->text().isEmpty() ||
        Qt::mightBeRichText(label->text()))
      continue;
    if (!label->buddy() && mnemonic.match(label->text()).hasMatch())
      ADD_FAILURE() << name.toStdString() << ": the label \"" << label->text().toStdString()
                    << "\" shows its '&' (it has no buddy)";
    if (!label->wordWrap() && label->width() < label->sizeHint().width())
      ADD_FAILURE() << name.toStdString() << ": the label \"" << label->text().toStdString()
                    << "\" is cut (" << label->width() << " of " << label->sizeHint().width()
                    << " pixels)";
  }
  for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
    if (!button->isVisibleTo(window) || button->text().isEmpty() ||
        qobject_cast<const TKvButton *>(button))
      continue;
    // The text and the icon beside it, without the style's minimum width
    // (a narrow "..." button shows its text whole).
    // Icon-only tool buttons keep their text for the tooltip.
    const auto *tool = qobject_cast<const QToolButton *>(button);
    if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
      continue;
    QString text = button->text();
    // "Save && &Exit" becomes "Save & Exit": the doubled '&' is parked as a control character
    // while the mnemonic marks are removed, otherwise the literal one would be lost.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&');
    int textWidth = 0;
    for (const QString &line : text.split(u'\n'))
      textWidth = std::max(textWidth, button->fontMetrics().horizontalAdvance(line));
    const bool beside = !tool || tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon;
    // Text 60 pixels wide beside a 16 pixel icon needs 60 + 16 + 4 + 4 = 84; without an icon, or
    // with the icon not beside the text, 64.
    const int needed =
        textWidth + (button->icon().isNull() || !beside ? 0 : button->iconSize().width() + 4) + 4;
    if (button->width() < needed)
      ADD_FAILURE() << name.toStdString() << ": the button \"" << button->text().toStdString()
                    << "\" is cut (" << button->width() << " of " << needed << " pixels)";
  }
}

QString WindowsWordIn(const QString &text) {
  // Windows facilities, and the words the Linux desktop says otherwise
  // (suspend, power off, tray icon, clean-up, log-in).
  static const QRegularExpression windowsWords(
      QStringLiteral("recycle bin|junction|application data|alternate data stream|\\bVSS\\b|"
                     "drive letter|Drv\\?|\\bdrives?\\b|archive bit|task scheduler|"
                     "run as administrator|system attribute|\\blog ?off|document summar|"
                     "\\bini (?:and log )?files?\\b|\\bstandby\\b|\\bshut ?down\\b|"
                     "taskbar icon|\\bcleanup\\b|\\blogon\\b"),
      QRegularExpression::CaseInsensitiveOption);
  // The match that starts earliest wins, and at the same place the alternative listed first:
  // "Drive letter C" gives "Drive letter", not "Drive". The word comes back as the text spells it.
  return windowsWords.match(text).captured();
}

void ExpectLinuxMenu(const QMenu *menu, const QString &name) {
  for (const QAction *action : menu->actions()) {
    if (const QString word = WindowsWordIn(action->text()); !word.isEmpty())
      ADD_FAILURE() << name.toStdString() << ": the item \"" << action->text().toStdString()
                    << "\" (" << action->objectName().toStdString() << ") speaks of \""
                    << word.toStdString() << "\", which the Linux desktop says otherwise";
    if (action->menu())
      ExpectLinuxMenu(action->menu(), name);
  }
}

void ExpectLinuxWords(const QWidget *window, const QString &name) {
  const auto check = [&](const QWidget *w, const QString &text) {
    if (const QString word = WindowsWordIn(text); !word.isEmpty())
      ADD_FAILURE() << name.toStdString() << ": \"" << text.toStdString() << "\" ("
                    << w->objectName().toStdString() << ") speaks of \"" << word.toStdString()
                    << "\", which Linux does not have";
  };
  check(window, window->windowTitle());
  for (const QWidget *w : window->findChildren<QWidget *>()) {
    // A menu is hidden until it is opened, so menus are checked in spite of that; other hidden
    // widgets are skipped.
    if (!w->isVisibleTo(window) && !qobject_cast<const QMenu *>(w))
      continue;
    check(w, w->toolTip());
    if (const auto *label = qobject_cast<const QLabel *>(w))
      check(w, label->text());
    else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
      check(w, button->text());
    else if (const auto *group = qobject_cast<const QGroupBox *>(w))
      check(w, group->title());
    else if (const auto *combo = qobject_cast<const QComboBox *>(w))
      for (int i = 0; i < combo->count(); ++i)
        check(w, combo->itemText(i));
    else if (const auto *menu = qobject_cast<const QMenu *>(w))
      ExpectLinuxMenu(menu, name);
  }
}

QImage SaveRender(QWidget *window, const QString &kind, const QString &style, const QString &name) {
  const QString folder =
      QStringLiteral(KELBRIN_BINARY_DIR "/") + kind + ScaleSuffix() + u'/' + style;
  QDir().mkpath(folder);
  window->ensurePolished();
  const QImage image = window->grab().toImage();
  EXPECT_FALSE(image.isNull()) << qPrintable(name);
  EXPECT_TRUE(image.save(folder + u'/' + name + QStringLiteral(".png"))) << qPrintable(name);
  ExpectFitsScreen(window, name);
  ExpectWholeTexts(window, name);
  ExpectLinuxWords(window, name);
  return image;
}

TRenderer::TRenderer(const QString &style, const QString &prefix)
    : FStyle(style), FPrefix(prefix) {}

void TRenderer::Save(QWidget *w, const QString &name) {
  // The key is name without the prefix, so two renderers with different prefixes can be compared
  // name by name. Saving a name again replaces its image.
  Images[name] = SaveRender(w, QStringLiteral("dialog-renders"), FStyle, FPrefix + name);
}

void TRenderer::Modal(const QString &name) {
  OnNextModal([this, name](QWidget *w) {
    Pump();
    Save(w, name);
    QTest::keyClick(w, Qt::Key_Escape);
    if (w->isVisible())
      static_cast<QDialog *>(w)->reject();
  });
}

void ExpectLightAndDark(const TRenderer &light, const TRenderer &dark, const QStringList &skip) {
  EXPECT_EQ(light.Images.size(), dark.Images.size());
  // One pixel near the corner stands for the window's background. Lightness runs from 0 to 255;
  // values from 100 to 150 pass as neither light nor dark.
  const auto background = [](const QImage &image) { return QColor(image.pixel(3, 3)).lightness(); };
  for (auto it = light.Images.cbegin(); it != light.Images.cend(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    if (skip.contains(it.key()))
      continue;
    EXPECT_GT(background(it.value()), 150);
    EXPECT_LT(background(dark.Images.value(it.key())), 100);
  }
}

} // namespace kelbrin::test
