#pragma once
// The keys of the program settings file (KelBackup.ini) that the main
// program reads and writes itself, spelled once, a table per section: the
// window, counters and tray of section "Config" (beside the preferences' and
// the folders' keys, foundation/ProgSettingsKeys.h), the four task lists and
// the utility programs. Internal to their reader and writer (MainProgram.cpp,
// AppList.cpp).

#include <QLatin1StringView>

namespace kelbrin {

namespace mainkey {

using TKey = QLatin1StringView;

// The program that wrote the file (section "Unicode").
inline constexpr TKey Program{"Program"};
inline constexpr TKey Version{"Version"};

// Section "Config", in the order the writer puts them: the main window,
inline constexpr TKey PixelsPerInch{"PixelsPerInch"};
inline constexpr TKey Left{"Left"};
inline constexpr TKey MultLeft{"MultLeft"};
inline constexpr TKey DualMonPos{"DualMonPos"}; // read only, without "MultLeft"
inline constexpr TKey Top{"Top"};
inline constexpr TKey MultTop{"MultTop"};
inline constexpr TKey Width{"Width"};
inline constexpr TKey Height{"Height"};
// the error counters and the last export,
inline constexpr TKey ErrorCount{"ErrorCount"};
inline constexpr TKey LastError{"LastError"};
inline constexpr TKey LastExport{"LastExport"};
// (the preferences and the folders, foundation/ProgSettingsKeys.h,) the tray and the number of
// schedule sections.
inline constexpr TKey SysTray{"SysTray"};
inline constexpr TKey OldIcon{"OldIcon"};
inline constexpr TKey TaskCount{"TaskCount"};

} // namespace mainkey

// The task lists: a section per list, "Count" and "Task" + the index from 0
// (a comment line with a leading "&"); the current entry of a list as
// "LastFile" (of the backup list in section "Backup").
namespace listkey {

using TKey = QLatin1StringView;

inline constexpr QLatin1StringView Backups{"MyBackup"};
inline constexpr QLatin1StringView Restores{"MyRestore"};
inline constexpr QLatin1StringView Verifies{"MyVerify"};
inline constexpr QLatin1StringView Cleanups{"MyCleanup"};
inline constexpr QLatin1StringView CurrentBackup{
    "Backup"}; // the section of the backup list's "LastFile"
// Sections of older files: history lists of the tool jobs, read once.
inline constexpr QLatin1StringView OldRestores{"RestoreList"};
inline constexpr QLatin1StringView OldVerifies{"VerifyList"};
inline constexpr QLatin1StringView OldCleanups{"CleanupList"};

inline constexpr TKey Count{"Count"};
inline constexpr TKey Task{"Task"}; // numbered: "Task0", "Task1", ...
inline constexpr TKey LastFile{"LastFile"};

} // namespace listkey

// The utility programs (section "Utilities"): "Count" and "App" + the index
// with at least two digits.
namespace utilitykey {

using TKey = QLatin1StringView;

inline constexpr QLatin1StringView Section{"Utilities"};
inline constexpr TKey Count{"Count"};
inline constexpr TKey App{"App"}; // numbered: "App00", "App01", ... "App100"

} // namespace utilitykey

} // namespace kelbrin
