#pragma once
// How the naming dialog of kept older versions shows and stores a
// TSecSettings record: the adjustments for the destination kind, the suffix
// as the field shows it, and the stored suffix made from the field.

#include "foundation/BuConsts.h"

#include <QString>

namespace kelbrin {

enum TBakOptions : int { boDefault, boFTP, boZip };

// The record as the dialog offers it: an FTP destination knows no placement
// beyond a sub-folder; "Separated by drive" needs the method "Separate
// directories for drives". The caller's record is not touched, so that a
// cancelled dialog leaves the task as it was.
TSecSettings AdjustedSecSettings(TSecSettings sec, TBakOptions options, bool sepDrives);
// The suffix field: with several versions the stored "-#" numbering goes.
QString SuffixFieldText(const TSecSettings &sec);
// The stored suffix from the field: with several versions the field's text
// without leading dots plus "-#" ("#" alone for an empty field).
QString StoredFileSuffix(const QString &field, int maxHist);

} // namespace kelbrin
