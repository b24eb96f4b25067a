#pragma once
// The keys of KlPlaner's schedule file (KlPlaner.ini), spelled once: section
// "Config" (the window's place, written only when the window gives it, the
// task folder and the number of schedules) and a key table of the schedule
// sections ("Sched00", "Sched01", ...) in the order the writer puts them.
// Internal to KlPlaner's core (PlanerCore.cpp reads and writes the file).

#include "foundation/IniKeyTable.h"
#include "programs/planer/PlanerCore.h"

#include <QLatin1StringView>

namespace kelbrin::klplaner {

using TKey = QLatin1StringView;

inline constexpr TKey Config{"Config"};
inline constexpr TKey ProgramKey{"Program"};
inline constexpr TKey VersionKey{"Version"};
inline constexpr TKey Top{"Top"};
inline constexpr TKey Left{"Left"};
inline constexpr TKey JobDir{"JobDir"};
inline constexpr TKey Count{"Count"};

// The state of a schedule's cycle, which a run writes back on its own.
inline constexpr TKey NextCycle{"NextCycle"};
inline constexpr TKey LastFull{"LastFull"};
inline constexpr TKey LastDay{"LastDay"};

// A missing "Name" reads as the section's name; "Cycles" and "Steps" are at
// least 1 after reading.
inline constexpr TIniKey<TSchedTask> ScheduleKeys[] = {
    {"Name", &TSchedTask::SName},
    {"Task", &TSchedTask::Task},
    {"Cycles", &TSchedTask::Cycles},
    {"Steps", &TSchedTask::Steps},
    {"FirstDay", &TSchedTask::FirstDay},
    {"Differential", &TSchedTask::Diff},
    {NextCycle.data(), &TSchedTask::NextCyc},
    {LastFull.data(), &TSchedTask::LastFull},
    {LastDay.data(), &TSchedTask::LastDay},
    {"Silent", &TSchedTask::Silent},
};

} // namespace kelbrin::klplaner
