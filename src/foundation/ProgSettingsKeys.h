#pragma once
// The keys of the program preferences in the program settings file
// (KelBackup.ini), spelled once: section "Config" in the order the writer puts
// them, group by group. Internal to the reader and writer of the preferences
// (ProgSettings.cpp), of the program settings file, which writes
// "DefaultTask" alone and the folders (programcontrol/MainProgram.cpp), and
// of what the companions read of it (SuiteSettings.cpp).

#include <QLatin1StringView>

namespace kelbrin::progkey {

using TKey = QLatin1StringView;

// Copying.
inline constexpr TKey NoCompress{"NoCompress"};
inline constexpr TKey BufferSize{"BufferSize"};
inline constexpr TKey FtpBufferSize{"FtpBufferSize"};
inline constexpr TKey CompPref{"CompPref"};
// Names of kept copies.
inline constexpr TKey BakPrefix{"BakPrefix"};
inline constexpr TKey SyncPrefix{"SyncPrefix"};
inline constexpr TKey BakSuffix{"BakSuffix"};
inline constexpr TKey SyncSuffix{"SyncSuffix"};
inline constexpr TKey FileDateFormat{"FileDateFormat"};
// The windows.
inline constexpr TKey SizeProgress{"SizeProgress"};
inline constexpr TKey InstantShow{"InstantShow"};
inline constexpr TKey StatusOnTop{"StatusOnTop"};
inline constexpr TKey PlaySound{"PlaySound"};
inline constexpr TKey ShowHints{"ShowHints"};
inline constexpr TKey ShowNotifications{"ShowNotifications"};
inline constexpr TKey WaitTime{"WaitTime"};
inline constexpr TKey CommentBgColor{"CommentBgColor"};
inline constexpr TKey CommentFgColor{"CommentFgColor"};
inline constexpr TKey CustomColors{"CustomColors"};
inline constexpr TKey SvgFactory{"SvgFactory"};
// The start.
inline constexpr TKey Startup{"Startup"};
inline constexpr TKey NoSplash{"NoSplash"};
inline constexpr TKey NotifyFailure{"NotifyFailure"};
inline constexpr TKey ScanDir{"ScanDir"};
// The end of a run.
inline constexpr TKey Shutdown{"Shutdown"};
inline constexpr TKey ShutdownDelay{"ShutdownDelay"};
inline constexpr TKey LockComputer{"LockComputer"};
// The logs.
inline constexpr TKey Protocol{"Protocol"};
inline constexpr TKey ProtocolSize{"ProtocolSize"};
inline constexpr TKey DecimalSizes{"DecimalSizes"};
inline constexpr TKey MailLogPrefix{"MailLogPrefix"};
inline constexpr TKey ProtocolDelete{"ProtocolDelete"};
// Other preferences.
inline constexpr TKey DefaultTask{"DefaultTask"};
inline constexpr TKey DriveId{"DriveId"};
inline constexpr TKey MinPwdLength{"MinPwdLength"};
inline constexpr TKey MaxWaitTime{"MaxWaitTime"};
inline constexpr TKey UseWizard{"UseWizard"};
inline constexpr TKey LogFiles{"LogFiles"};
// The folders the main program keeps (MainProgram.cpp writes them after the
// preferences), and the dark mode of the shared settings file
// (Kelbackup.cfg): the companions read them too (SuiteSettings.cpp).
inline constexpr TKey JobDir{"JobDir"};
inline constexpr TKey ProtDir{"ProtDir"};
inline constexpr TKey TempDir{"TempDir"};
inline constexpr TKey DarkMode{"DarkMode"};

} // namespace kelbrin::progkey
