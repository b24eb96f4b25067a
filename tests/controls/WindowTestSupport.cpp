#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace kelbrin::test {

void OnNextModal(std::function<void(QWidget *)> action) {
  QPointer<QWidget> before = QApplication::activeModalWidget();
  auto *timer = new QTimer(qApp);
  timer->setInterval(5);
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, before, action, ticks] {
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != before && modal->isVisible()) {
      timer->stop();
      timer->deleteLater();
      action(modal);
      return;
    }
    if (++*ticks > 2000) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal dialog opened";
    }
  });
  timer->start();
}

bool PumpUntil(const std::function<bool()> &pred, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    if (clock.elapsed() > timeoutMs)
      return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void Pump() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Click(const QWidget *parent, const char *name) {
  if (auto *button = Child<QAbstractButton>(parent, name))
    button->click();
}

TCancelWhenShown::TCancelWhenShown(const char *name) {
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
// folder of their own, "dialog-renders@2" and the like.
QString ScaleSuffix() {
  const QString factor = qEnvironmentVariable("QT_SCALE_FACTOR");
  return factor.isEmpty() || factor == QLatin1String("1") ? QString() : u'@' + factor;
}
} // namespace

TRenderer::TRenderer(const QString &style, const QString &prefix)
    : FFolder(QStringLiteral(KELBRIN_BINARY_DIR "/dialog-renders") + ScaleSuffix() + u'/' + style),
      FPrefix(prefix) {
  QDir().mkpath(FFolder);
}

void TRenderer::Save(QWidget *w, const QString &name) {
  const QImage image = w->grab().toImage();
  EXPECT_FALSE(image.isNull()) << qPrintable(name);
  EXPECT_TRUE(image.save(FFolder + u'/' + FPrefix + name + QStringLiteral(".png")))
      << qPrintable(name);
  Images[name] = image;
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
