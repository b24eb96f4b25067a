#pragma once
// The text of a schedule's kind and time, as the log of a scheduled run and
// the main window show it: "Always on logon", "At 10:00 on Mon,Tue", ...
// "Deactivated" for a schedule that never starts.

#include "foundation/BuConsts.h"

#include <QString>

namespace kelbrin {

QString ScheduleText(const TAutoTask &task);

} // namespace kelbrin
