#pragma once
// The keys of the type lists, spelled once: the predefined lists in the
// program settings file (their number "FilterCount" in section "Backup", a
// section "Filter" + the index per list) and a type-list file (one section
// "Filter"). Internal to their reader and writer (EditorRules.cpp).

#include <QLatin1StringView>

namespace kelbrin::typelistkey {

using TKey = QLatin1StringView;

// The section of a type-list file, and the stem of a predefined list's.
inline constexpr QLatin1StringView Filter{"Filter"};
// The section of the number of predefined lists.
inline constexpr QLatin1StringView Backup{"Backup"};

inline constexpr TKey FilterCount{"FilterCount"};
// A list's section, in the order the writer puts them.
inline constexpr TKey Name{"Name"};
inline constexpr TKey Mode{"Mode"}; // 0 the types are included, 1 excluded
inline constexpr TKey Include{"Include"};
inline constexpr TKey Exclude{"Exclude"};
// The program that wrote a type-list file (section "Unicode").
inline constexpr TKey Program{"Program"};
inline constexpr TKey Version{"Version"};
inline constexpr QLatin1StringView ProductName{"Kelbrin Backup"};

} // namespace kelbrin::typelistkey
