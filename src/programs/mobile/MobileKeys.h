#pragma once
// The keys of KlMobile's device tasks (".dbj") and of its settings file
// (KlMobile.ini), which holds a task's options under the same keys, spelled
// once, grouped by section in the order the writers put them. Internal to
// KlMobile's core (DeviceBackup.cpp and MobileCore.cpp read and write the
// files).

#include <QLatin1StringView>

namespace kelbrin::klmobile {

using TKey = QLatin1StringView;

inline constexpr TKey ProgramKey{"Program"};
inline constexpr TKey VersionKey{"Version"};

// Section "Config": the device, the destination and the options.
inline constexpr TKey Config{"Config"};
inline constexpr TKey DeviceName{"DeviceName"};
inline constexpr TKey Destination{"Destination"};
inline constexpr TKey Overwrite{"Overwrite"};
inline constexpr TKey ArchBit{"ArchBit"};
inline constexpr TKey Compress{"Compress"};
inline constexpr TKey CompressAsZip{"CompressAsZip"};
inline constexpr TKey NoCompTypes{"NoCompTypes"};
// The number of folders (written after section "Directories").
inline constexpr TKey DirCount{"DirCount"};

// Section "FileFilter".
inline constexpr TKey FileFilter{"FileFilter"};
inline constexpr TKey Regular{"Regular"};
inline constexpr TKey FilterMode{"FilterMode"};
inline constexpr TKey Filter{"Filter"};

// Section "TimeSlot".
inline constexpr TKey TimeSlot{"TimeSlot"};
inline constexpr TKey TimeMode{"TimeMode"};
inline constexpr TKey Days{"Days"};
inline constexpr TKey DayTime{"DayTime"};
inline constexpr TKey DateFrom{"DateFrom"};
inline constexpr TKey DateTo{"DateTo"};

// Section "Directories" of a task: "Dir00", "Dir01", ...
inline constexpr TKey Directories{"Directories"};
inline constexpr TKey Dir{"Dir"};

// Section "Destination" of the settings file: the last destination.
inline constexpr TKey DestinationSection{"Destination"};
inline constexpr TKey History0{"History0"};

} // namespace kelbrin::klmobile
