#pragma once
// The keys of an automatic backup's section in the program settings file
// ("AutoTask" + its number, AutoTask.h), spelled once, in the order the
// writer puts them. Internal to their reader and writer (AutoTask.cpp).

#include <QLatin1StringView>

namespace kelbrin::autotaskkey {

using TKey = QLatin1StringView;

// The task and how its backup runs.
inline constexpr TKey Name{"Name"};
inline constexpr TKey Caption{"Caption"};
inline constexpr TKey Mode{"Mode"};
inline constexpr TKey AutoEnd{"AutoEnd"};
inline constexpr TKey Priority{"Priority"};
inline constexpr TKey ErrorStatus{"ErrorStatus"};
// The schedule.
inline constexpr TKey StepMode{"StepMode"};
inline constexpr TKey Cycles{"Cycles"};
inline constexpr TKey ActCycle{"ActCycle"};
inline constexpr TKey SchedMode{"SchedMode"};
inline constexpr TKey LastCycle{"LastCycle"};
inline constexpr TKey WeekDay{"WeekDay"};
// The last and the next backup: a day or time number, " ; " and its text.
inline constexpr TKey LastDate{"LastDate"};
inline constexpr TKey LastTime{"LastTime"};
inline constexpr TKey BackupDate{"BackupDate"};
inline constexpr TKey BackupTime{"BackupTime"};

} // namespace kelbrin::autotaskkey
