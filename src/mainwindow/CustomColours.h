#pragma once
// The custom colours of the colour dialog as the program settings keep them
// (the value "CustomColors"): comma text of entries "ColorA=<hex>",
// "ColorB=<hex>" ..., at most 16, each colour written as at least six
// upper-case hexadecimal digits of its value (red in the low byte), an empty
// slot as "FFFFFFFF".

#include <QList>
#include <QString>
#include <QStringList>

namespace kelbrin {

inline constexpr int MaxCustomColours = 16;

// Puts colour among the custom colours: nothing when an entry holds it
// already; else the first empty slot takes it; else a new entry is added
// while there are fewer than 16; with 16 the entry number slot is replaced
// (0 for the comment background, 1 for its font colour).
void AddCustomColour(QStringList &entries, int colour, int slot);

// The colour values of the entries, in order (red in the low byte; -1 for an
// empty slot or an entry that holds no colour).
QList<int> CustomColourValues(const QStringList &entries);
// Writes the colour values back into the entries: an entry whose colour is
// unchanged keeps its text; more colours than entries add entries, up to 16.
void StoreCustomColours(QStringList &entries, const QList<int> &colours);

} // namespace kelbrin
