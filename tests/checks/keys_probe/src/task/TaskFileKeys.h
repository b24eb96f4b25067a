// The probe's key table.
inline constexpr TKey Destination{"Destination"};
inline constexpr TKey LogFile{"LogFile"};
