#pragma once
// The identity of a process that outlives its process id: the id, the time
// the process started (clock ticks after boot, as /proc tells it) and the
// boot it runs in. A process id alone is given again to a later process;
// with its start time and the boot it names one process only. Files a run
// leaves behind while it writes (staging files) carry their owner's, so that
// a later run can tell the files of a killed run from those of a running one
// without looking at times.
//
// Reads /proc; thread-safe.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace kelbrin {

struct TProcessOwner {
  qint64 Pid = 0;
  quint64 StartTicks = 0;
  QByteArray Boot; // the first 8 hexadecimal digits of the boot's id
  bool operator==(const TProcessOwner &) const = default;
};

// This process (read once).
const TProcessOwner &ThisProcessOwner();
// The process pid as it runs now; false when there is none.
[[nodiscard]] bool ReadProcessOwner(qint64 pid, TProcessOwner &owner);

enum class TOwnerState {
  osRunning, // that very process runs
  osGone,    // it has ended (its id is free or another process's)
  osUnknown, // another boot or machine: nothing can be said
};
TOwnerState OwnerState(const TProcessOwner &owner);

// The owner as a name part: "p<pid>s<start ticks>b<boot>"; and back (false
// for text of another form).
QString OwnerTag(const TProcessOwner &owner);
[[nodiscard]] bool ParseOwnerTag(QStringView tag, TProcessOwner &owner);

} // namespace kelbrin
