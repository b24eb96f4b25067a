#pragma once
// Format identifiers of the document summary property sets that office
// programs keep with a file on Windows. Linux files carry none; the values
// name the sets in data that comes from elsewhere.

#include <QUuid>

namespace kelbrin {

inline const QUuid FmtIdSummaryInformation{0xF29F85E0, 0x4FF9, 0x1068, 0xAB, 0x91, 0x08,
                                           0x00,       0x2B,   0x27,   0xB3, 0xD9};
inline const QUuid FmtIdDocSummaryInformation{0xD5CDD502, 0x2E9C, 0x101B, 0x93, 0x97, 0x08,
                                              0x00,       0x2B,   0x2C,   0xF9, 0xAE};
inline const QUuid FmtIdUserDefinedProperties{0xD5CDD505, 0x2E9C, 0x101B, 0x93, 0x97, 0x08,
                                              0x00,       0x2B,   0x2C,   0xF9, 0xAE};

} // namespace kelbrin
