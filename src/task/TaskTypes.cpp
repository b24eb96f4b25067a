/*
 * Builds the default time period, packs four attribute rules into one integer and back, and resets
 * a program record.
 */
#include "task/TaskTypes.h"

#include <QDate>

namespace kelbrin {

namespace {
// Day 0 of the day numbers of task files.
const QDate TaskDayZero(1899, 12, 30);
} // namespace

TTimePeriod DefaultNewPeriod() {
  TTimePeriod period;
  const double today = static_cast<double>(TaskDayZero.daysTo(QDate::currentDate()));
  period.Mode = tmAll;
  period.TmRef = trModify;
  // Four years with one leap day: 4 * 365 + 1.
  period.Dat1 = today - 1461;
  period.Dat2 = today;
  period.DayTime = 0.25;
  return period;
}

int AttributesToInt(const TAttributes &a) {
  return a.Archive + 4 * a.ReadOnly + 16 * a.Hidden + 64 * a.System;
}

TAttributes IntToAttributes(int value, bool *valid) {
  // Higher bits, so also any negative value, clear ok, yet the low fields are still decoded.
  bool ok = (value & ~0xFF) == 0;
  auto field = [&](int shift) {
    const int v = (value >> shift) & 3;
    // Only 3 gets here: value 7 gives Archive amIgnore, ReadOnly amInclude, valid false.
    if (v > amExclude) {
      ok = false;
      return amIgnore;
    }
    return static_cast<TAttrMode>(v);
  };
  TAttributes a;
  a.Archive = field(0);
  a.ReadOnly = field(2);
  a.Hidden = field(4);
  a.System = field(6);
  if (valid)
    *valid = ok;
  return a;
}

void InitExternalProg(TExternalProg &prog, int errorLevel) {
  prog.Command.clear();
  prog.ErrorLevel = errorLevel;
  prog.Wait = 0;
}

} // namespace kelbrin
