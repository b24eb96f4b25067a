#pragma once
// The file-name filter of a device task edited in the suite's filter dialog.
// Apart from the window because the dialog's headers bring the task model's
// time types, which the device task names differently.

#include <QString>

namespace kelbrin {

// filter, mode (0 all files, 1 only matching, 2 all but matching) and
// whether the filter is a regular expression; True when confirmed.
bool EditDeviceFilter(QString &filter, int &mode, bool &regular);

} // namespace kelbrin
