/*
 * Tells whether the process named in a record still runs, by its id, start ticks and boot digits
 * as /proc gives them. OwnerState reads the process that holds the id now and compares start
 * ticks, but only when the record's boot is this one. OwnerTag and ParseOwnerTag turn the same
 * three values into a name part and back.
 */
#include "platform/ProcessOwner.h"

#include <QFile>

#include <unistd.h>

namespace kelbrin {
namespace {

QByteArray ReadProcFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

QByteArray BootId() {
  QByteArray id = ReadProcFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed();
  id.replace('-', "");
  return id.left(8).toLower();
}

bool IsHex(QStringView text) {
  for (QChar c : text)
    if (!c.isDigit() && (c < u'a' || c > u'f'))
      return false;
  return !text.isEmpty();
}

bool IsDigits(QStringView text) {
  for (QChar c : text)
    if (!c.isDigit())
      return false;
  // Twenty digits are the most a quint64 needs.
  return !text.isEmpty() && text.size() <= 20;
}

} // namespace

bool ReadProcessOwner(qint64 pid, TProcessOwner &owner) {
  if (pid <= 0)
    return false;
  const QByteArray stat = ReadProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
  // The name in parentheses may hold anything: the fields follow its last ')'.
  const qsizetype close = stat.lastIndexOf(')');
  if (close < 0)
    return false;
  // Field 3 (the state) comes first; the start time is field 22.
  const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
  // The list begins at field 3, so field 22 has index 19.
  constexpr qsizetype startField = 22 - 3;
  if (fields.size() <= startField)
    return false;
  bool ok = false;
  const quint64 start = fields[startField].toULongLong(&ok);
  if (!ok)
    return false;
  static const QByteArray boot = BootId();
  owner.Pid = pid;
  owner.StartTicks = start;
  owner.Boot = boot;
  return true;
}

const TProcessOwner &ThisProcessOwner() {
  static const TProcessOwner self = [] {
    TProcessOwner owner;
    if (!ReadProcessOwner(qint64(::getpid()), owner))
      owner.Pid = qint64(::getpid());
    return owner;
  }();
  return self;
}

TOwnerState OwnerState(const TProcessOwner &owner) {
  const TProcessOwner &self = ThisProcessOwner();
  if (owner.Boot.isEmpty() || owner.Boot != self.Boot)
    return TOwnerState::osUnknown;
  TProcessOwner now;
  if (!ReadProcessOwner(owner.Pid, now))
    return TOwnerState::osGone;
  // Other start ticks under the same id mean that a later process took it, so the recorded one is
  // gone.
  return now.StartTicks == owner.StartTicks ? TOwnerState::osRunning : TOwnerState::osGone;
}

QString OwnerTag(const TProcessOwner &owner) {
  return QStringLiteral("p%1s%2b").arg(owner.Pid).arg(owner.StartTicks) +
         QString::fromLatin1(owner.Boot);
}

bool ParseOwnerTag(QStringView tag, TProcessOwner &owner) {
  if (!tag.startsWith(u'p'))
    return false;
  const qsizetype s = tag.indexOf(u's');
  const qsizetype b = tag.indexOf(u'b');
  // In "p12s345b0a1b2c3d" s is 3, b is 7 and the size is 16, which is 7 + 9: the 'b' and eight
  // boot digits end the tag.
  if (s < 2 || b < s + 2 || tag.size() != b + 9)
    return false;
  const QStringView pid = tag.mid(1, s - 1);
  const QStringView start = tag.mid(s + 1, b - s - 1);
  const QStringView boot = tag.mid(b + 1);
  if (!IsDigits(pid) || !IsDigits(start) || !IsHex(boot))
    return false;
  owner.Pid = pid.toLongLong();
  owner.StartTicks = start.toULongLong();
  owner.Boot = boot.toLatin1();
  // A pid above the qint64 range converts to 0 and is refused here.
  return owner.Pid > 0;
}

} // namespace kelbrin
