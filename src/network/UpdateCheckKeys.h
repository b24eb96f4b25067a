#pragma once
// The keys of section "Updates" of the shared settings file (Kelbackup.cfg),
// spelled once. Internal to their reader and writer (UpdateCheck.cpp).

#include <QLatin1StringView>

namespace kelbrin::updatekey {

using TKey = QLatin1StringView;

inline constexpr QLatin1StringView Section{"Updates"};

inline constexpr TKey Server{"Server"}; // read only: another update folder
inline constexpr TKey DownloadDir{"DownloadDir"};
inline constexpr TKey DeleteOlderVersion{"DeleteOlderVersion"};
inline constexpr TKey UseHashCheck{"UseHashCheck"};
inline constexpr TKey UseMd5Checksum{"UseMd5Checksum"}; // read only, without "UseHashCheck"
inline constexpr TKey LastCheckedVersion{"LastCheckedVersion"};
inline constexpr TKey WeekDay{"WeekDay"};
inline constexpr TKey LastCheck{"LastCheck"};

} // namespace kelbrin::updatekey
