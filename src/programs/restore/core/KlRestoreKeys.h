#pragma once
// The keys of KlRestore's settings file (KlRestore.ini), spelled once: the
// section "Config" as key tables in the order the writer puts them (the two
// dates between them), and the sections of the histories. Internal to
// KlRestore's core (KlRestoreCore.cpp reads and writes the file).

#include "foundation/IniKeyTable.h"
#include "programs/restore/core/KlRestoreCore.h"

#include <QLatin1StringView>

namespace kelbrin::klrestore {

using TKey = QLatin1StringView;

inline constexpr TKey Config{"Config"};
inline constexpr TKey ProgramKey{"Program"};
inline constexpr TKey VersionKey{"Version"};

// "Config" up to the dates.
inline constexpr TIniKey<TKlRestoreSettings> ConfigKeys[] = {
    {"Top", &TKlRestoreSettings::Top},
    {"Left", &TKlRestoreSettings::Left},
    {"Height", &TKlRestoreSettings::Height},
    {"Width", &TKlRestoreSettings::Width},
    {"Split", &TKlRestoreSettings::Split},
    {"Source", &TKlRestoreSettings::Source},
    {"Target", &TKlRestoreSettings::Target},
    {"Mode", &TKlRestoreSettings::Mode}, // 0 to 2
    {"ReadProtected", &TKlRestoreSettings::ReadProtected},
    {"ArchiveBit", &TKlRestoreSettings::ArchiveBit},
    {"Unpack", &TKlRestoreSettings::Unpack},
    {"SubDirs", &TKlRestoreSettings::SubDirs},
    {"EmptyDirs", &TKlRestoreSettings::EmptyDirs},
    {"Timespan", &TKlRestoreSettings::Timespan},
    {"IgnoreDst", &TKlRestoreSettings::IgnoreDst},
    {"BakCopies", &TKlRestoreSettings::BakCopies},
    {"BakSuffix", &TKlRestoreSettings::BakSuffix},
};
// The dates, as days since 1899-12-30 (0: not stored).
inline constexpr TKey BakDate{"BakDate"};
inline constexpr TKey RestoreDate{"RestoreDate"};
// "Config" after the dates.
inline constexpr TIniKey<TKlRestoreSettings> ConfigKeysAfterDates[] = {
    {"SubDirMask", &TKlRestoreSettings::SubDirMask},
    {"DriveID", &TKlRestoreSettings::DriveId},
    {"FilterMode", &TKlRestoreSettings::FilterMode},
    {"Filter", &TKlRestoreSettings::Filter},
    {"ZipDir", &TKlRestoreSettings::ZipDir},
    {"LastZipArchive", &TKlRestoreSettings::LastZipArchive},
};

// The sections of the histories.
inline constexpr TKey SourceHistory{"Source"};
inline constexpr TKey ZipHistory{"ZipArchives"};
inline constexpr TKey TargetHistory{"Destination"};

} // namespace kelbrin::klrestore
