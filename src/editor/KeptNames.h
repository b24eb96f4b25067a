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

// The record as the synchronisation naming dialog offers it: an FTP
// destination knows no separate folder; "Separated by drive" needs the
// method "Separate directories for drives".
TSecSettings AdjustedSyncSettings(TSecSettings sec, bool isFtp, bool sepDrives);
// The stored record from the dialog's fields: the file suffix without
// leading dots (the preference's suffix when empty and the copies stay in
// their folder), the preference's prefix for an empty one.
TSecSettings StoredSyncSettings(TSecSettings sec, TSecDirMode mode, const QString &prefix,
                                const QString &dirSuffix, const QString &fileSuffix,
                                const TKlSecCopySettings &prefs);

} // namespace kelbrin
