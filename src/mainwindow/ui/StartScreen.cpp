/*
 * Shows a small frameless window with a painted logo and, shortly after, three lines of text.
 * ShowMsg fills the labels, centres the window and shows it; showEvent then starts a single-shot
 * timer whose tick reveals the labels. The logo, the frame and the title are drawn in paintEvent
 * and are not widgets, so the layout holds the labels alone.
 */
#include "mainwindow/ui/StartScreen.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "foundation/KlUtils.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// The explicit hide matters: a child hidden this way stays hidden when its parent is shown, so the
// line waits for the timer.
QLabel *Line(QWidget *parent, const char *name, int pixelSize, bool bold, bool italic) {
  auto *label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setAlignment(Qt::AlignHCenter);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setItalic(italic);
  label->setFont(font);
  label->setFixedWidth(390);
  label->setWordWrap(true);
  label->hide();
  return label;
}

} // namespace

TStartScreen::TStartScreen(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("StartScreen"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(417, 304);
  FVersion = Line(this, "paVers", 16, true, true);
  FNotice = Line(this, "paCop", 13, true, false);
  // Picks the red by the window's background: a lightness below 128 of 255 counts as dark and gets
  // the paler red.
  QPalette red = FNotice->palette();
  red.setColor(QPalette::WindowText, palette().color(QPalette::Base).lightness() < 128
                                         ? QColor(0xff, 0x8a, 0x80)
                                         : QColor(0xc6, 0x28, 0x28));
  FNotice->setPalette(red);
  FHint = Line(this, "paHint", 12, false, false);
  auto *layout = new QVBoxLayout(this);
  // The stretch pushes the lines to the bottom, away from the logo and title painted above.
  layout->addStretch(1);
  for (QLabel *label : {FVersion, FNotice, FHint})
    layout->addWidget(label, 0, Qt::AlignHCenter);
  layout->addSpacing(18);
  FTimer = new QTimer(this);
  FTimer->setObjectName(QStringLiteral("Timer"));
  FTimer->setSingleShot(true);
  FTimer->setInterval(100);
  connect(FTimer, &QTimer::timeout, this, [this] {
    for (QLabel *label : {FVersion, FNotice, FHint})
      label->show();
  });
}

void TStartScreen::ShowMsg(const QString &version, const QString &notice, const QString &hint) {
  FVersion->setText(version);
  FNotice->setText(notice);
  FHint->setText(hint);
  // Works from the available area, without task bars. An area of 1920 x 1040 at (0, 0) has its
  // centre at (959, 519), the window's is (208, 151), so it moves to (751, 368).
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  show();
}

// One label stands for all three, since the timer shows them together. isVisible also needs the
// window itself to be visible, so this is false again once a click has hidden it.
bool TStartScreen::LinesShown() const {
  return FVersion->isVisible();
}

void TStartScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  FTimer->start();
}

void TStartScreen::paintEvent(QPaintEvent *) {
  // The logo: the program's icon above its title on the window's colour.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), palette().color(QPalette::Base));
  p.setPen(QPen(palette().color(QPalette::Mid), 1));
  // A one pixel pen draws the right and bottom edges just outside the given rectangle; without the
  // reduction they would be cut off.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  const int icon = 112;
  GroupIcon(QStringLiteral("main"), QStringLiteral("kelbackup"))
      .paint(&p, QRect((width() - icon) / 2, 24, icon, icon));
  QFont title = font();
  title.setPixelSize(30);
  title.setBold(true);
  p.setFont(title);
  p.setPen(palette().color(QPalette::Text));
  // The title's band runs from y = 24 + 112 + 8 = 144 to 184, which leaves 120 pixels below it for
  // the lines.
  p.drawText(QRect(0, 24 + icon + 8, width(), 40), Qt::AlignCenter, GetProgramTitleText());
}

// Hides the window without deleting it, so the owner's pointer stays valid.
void TStartScreen::mousePressEvent(QMouseEvent *) {
  hide();
}

} // namespace kelbrin
