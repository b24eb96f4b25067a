/*
 * Builds the texts, positions, icons and launcher messages that tell of a running job outside the
 * program's windows. The icons start from a picture of the "main" group; idle style 1, the job
 * icons and the animation frames then paint a badge over it. For the launcher, TLauncherProgress
 * keeps state, position and maximum between calls, has LauncherProperties turn them into a
 * property map and sends that whole map as a session bus signal, so a receiver needs no earlier
 * message to draw the bar.
 */
#include "mainwindow/ui/TrayTools.h"

#include "controls/ImageLoader.h"
#include "foundation/ExtSysUtils.h"
#include "foundation/KlUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/Translation.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QPainter>
#include <QPixmap>

namespace kelbrin {

namespace {

constexpr int TipLimit = 245;
constexpr int IconSize = 32;

QPixmap BaseIcon(const char *name) {
  return GroupIcon(QStringLiteral("main"), QLatin1String(name)).pixmap(IconSize, IconSize);
}

// A small round badge in the lower right corner.
void Badge(QPainter &p, const QColor &fill, QChar letter) {
  // The square starts at 14.08 and is 17.92 wide, so it ends exactly at 32, the icon's lower right
  // corner.
  const QRectF badge(IconSize * 0.44, IconSize * 0.44, IconSize * 0.56, IconSize * 0.56);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(badge);
  // A null letter leaves a plain disc, as idle style 1 uses it.
  if (letter.isNull())
    return;
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(IconSize / 3);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(badge, Qt::AlignCenter, QString(letter));
}

QColor KindColor(QChar kind) {
  switch (kind.unicode()) {
  case 'C':
    return QColor(0xc6, 0x28, 0x28);
  case 'R':
    return QColor(0x15, 0x65, 0xc0);
  case 'V':
    return QColor(0x6a, 0x1b, 0x9a);
  default:
    return QColor(0x2e, 0x7d, 0x32);
  }
}

} // namespace

QString GetJobTip(const QString &jobText, const QString &taskList) {
  QString tip = GetTitleWithVersion(3) + QStringLiteral("\r\n") + jobText + QStringLiteral(": ");
  if (taskList.isEmpty())
    return tip;
  if (taskList.startsWith(u'#')) {
    // Two characters are enough for numbers up to 99: "#3,x" gives "3," and, cut at the comma, 3.
    // Text that is no number converts to 0 and so means all.
    const QString number = taskList.mid(1, 2).section(u',', 0, 0);
    const int n = number.toInt();
    if (n > 0)
      tip += QStringLiteral("\r\n- ") + SafeFormat(_("Automatic backup %u: "), {n});
    else
      tip += QStringLiteral("\r\n- ") + _("all") + u' ' + _("Automatic backups");
    return tip;
  }
  QString rest = taskList;
  // The loop ends only when rest is blank, so it relies on ReadNextQuotedItem taking each item it
  // returns out of rest.
  while (!rest.trimmed().isEmpty()) {
    const QString item = ReadNextQuotedItem(rest, u',');
    const QString line = QStringLiteral("\r\n- ") + item;
    // The line break and dash count too: a tip of 230 characters takes a line of 14 but not one of
    // 15. The " ff." comes on top of the limit.
    if (tip.size() + line.size() >= TipLimit) {
      tip += QStringLiteral(" ff.");
      break;
    }
    tip += line;
  }
  return tip;
}

bool StatusNotifierTrayPresent() {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface() &&
         bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

QPoint ScheduleInfoPos(const QRect &screen, const QRect &area) {
  // The left edge is tested first, so it decides when panels stand both left and top.
  if (area.left() > screen.left())
    return area.bottomLeft() + QPoint(50, -50);
  if (area.top() > screen.top())
    return area.topRight() + QPoint(50, 50);
  return area.bottomRight() - QPoint(50, 50);
}

QIcon TrayIdleIcon(int style) {
  switch (style) {
  case 1: {
    QPixmap pixmap = BaseIcon("kelbackup");
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    Badge(p, QColor(0xf9, 0xa8, 0x25), QChar());
    return QIcon(pixmap);
  }
  case 2:
    return QIcon(BaseIcon("kelbackup-busy"));
  default:
    return QIcon(BaseIcon("kelbackup"));
  }
}

QIcon TrayErrorIcon() {
  return QIcon(BaseIcon("kelbackup-error"));
}

QIcon TrayJobIcon(QChar kind) {
  QPixmap pixmap = BaseIcon("kelbackup");
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  Badge(p, KindColor(kind), kind);
  return QIcon(pixmap);
}

QIcon TrayFrameIcon(QChar kind, int frame) {
  QPixmap pixmap = BaseIcon("kelbackup");
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  Badge(p, KindColor(kind), kind);
  // A sixth of a ring that turns a step per frame.
  QPen pen(KindColor(kind).lighter(150), IconSize / 12.0);
  pen.setCapStyle(Qt::RoundCap);
  // Set only now because Badge leaves its own pen and brush on the painter.
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF ring(IconSize * 0.06, IconSize * 0.06, IconSize * 0.88, IconSize * 0.88);
  // Qt counts arcs in sixteenths of a degree from three o'clock, and a negative span runs
  // clockwise: frame 0 covers twelve to two o'clock, frame 1 two to four. The remainder lets a
  // counter run on, frame 6 being frame 0 again.
  p.drawArc(ring, (90 - (frame % 6) * 60) * 16, -60 * 16);
  return QIcon(pixmap);
}

QVariantMap LauncherProperties(TLauncherState state, int position, int maxValue) {
  QVariantMap m;
  const bool visible = state != lsNone;
  m.insert(QStringLiteral("progress-visible"), visible);
  if (visible) {
    double progress = 0;
    // A maximum of 0 leaves the bar empty instead of dividing by it; 50 of 200 gives 0.25, and 250
    // of 200 is cut to 1.
    if (state != lsIndeterminate && maxValue > 0)
      progress = qBound(0.0, double(position) / double(maxValue), 1.0);
    m.insert(QStringLiteral("progress"), progress);
  }
  m.insert(QStringLiteral("urgent"), state == lsError);
  return m;
}

TLauncherState LauncherStateOf(quint32 taskbarState) {
  switch (taskbarState) {
  case 0:
    return lsNone;
  case 1:
    return lsIndeterminate;
  case 4:
    return lsError;
  case 8:
    return lsPaused;
  default:
    return lsNormal;
  }
}

TLauncherProgress::TLauncherProgress(const QString &desktopFile)
    : FAppUri(QStringLiteral("application://") + desktopFile) {}

void TLauncherProgress::SetState(TLauncherState state) {
  // A repeated state sends nothing, except lsNone, which hides the bar again each time.
  if (state == FState && state != lsNone)
    return;
  FState = state;
  // A paused or failed run keeps its bar where it stood.
  if (state == lsNone)
    FPosition = FMaxValue = 0;
  Send(LauncherProperties(state, FPosition, FMaxValue));
}

void TLauncherProgress::SetValue(int position, int maxValue) {
  // A value makes a hidden or indeterminate bar a normal one, but an error or paused state stays
  // until SetState changes it.
  if (FState == lsNone || FState == lsIndeterminate)
    FState = lsNormal;
  FPosition = position;
  FMaxValue = maxValue;
  Send(LauncherProperties(FState, position, maxValue));
}

void TLauncherProgress::Send(const QVariantMap &properties) {
  // Kept before the bus is tried, so LastSent also answers without a session bus.
  FLast = properties;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    FSent = false;
    return;
  }
  QDBusMessage signal = QDBusMessage::createSignal(
      QStringLiteral("/org/kelbrin/KelBackup"), QStringLiteral("com.canonical.Unity.LauncherEntry"),
      QStringLiteral("Update"));
  signal << FAppUri << properties;
  // True means the message was queued on the bus, not that a dock showed it.
  FSent = bus.send(signal);
}

} // namespace kelbrin
