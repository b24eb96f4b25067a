// The key table of a format that holds two parts of the tree.
inline constexpr TKey Caption{"Caption"};
