#pragma once
// The keys of KlMailBackup's settings file (KlMailBackup.ini), spelled once:
// the section "Config" as a key table in the order the writer puts them,
// after the window's place ("Top", "Left"), which is written only when the
// window gives it. Internal to KlMailBackup's core (MailBackupCore.cpp reads
// and writes the file).

#include "foundation/IniKeyTable.h"
#include "programs/mailbackup/MailBackupCore.h"

#include <QLatin1StringView>

namespace kelbrin::klmailbackup {

using TKey = QLatin1StringView;

inline constexpr TKey Config{"Config"};
inline constexpr TKey ProgramKey{"Program"};
inline constexpr TKey VersionKey{"Version"};
inline constexpr TKey Top{"Top"};
inline constexpr TKey Left{"Left"};

// "MailProfile" is read as stored; the core then chooses the profile (the
// command line's, else the stored one while the mail client still has it).
// "WaitTime" and "StatusWindow" are bounded after reading.
inline constexpr TIniKey<TMailBackupCore> ConfigKeys[] = {
    {"BackupDirectory", &TMailBackupCore::DestDir},
    {"MailProfile", &TMailBackupCore::MailProfile},
    {"BackupCalendar", &TMailBackupCore::BackupCalendar},
    {"WaitTime", &TMailBackupCore::WaitTime},
    {"StatusWindow", &TMailBackupCore::StatusItem},
    {"ExcludedFiles", &TMailBackupCore::ExcludedFiles},
    {"ExcludedTypes", &TMailBackupCore::ExcludedTypes},
};

} // namespace kelbrin::klmailbackup
