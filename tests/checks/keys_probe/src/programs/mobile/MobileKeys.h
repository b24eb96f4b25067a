// The key table of another format, sharing a name with task files.
inline constexpr TKey Destination{"Destination"};
