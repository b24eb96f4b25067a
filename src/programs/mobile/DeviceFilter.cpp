/*
 * Puts the pattern, mode and syntax into a temporary TTextFilter for the filter dialog and writes
 * them back only on confirmation, so a cancelled dialog leaves the caller's three values
 * unchanged.
 */
#include "programs/mobile/DeviceFilter.h"

#include "editor/ui/FilterDlg.h"
#include "foundation/TextFilter.h"
#include "foundation/Translation.h"

namespace kelbrin {

bool EditDeviceFilter(QString &filter, int &mode, bool &regular) {
  TTextFilter edited(true, true);
  edited.SetRegular(regular);
  (void)edited.TrySetFilter(filter);
  edited.SetMode(TFilterMode(mode));
  if (!ExecuteFilterDialog(_("Filter for filenames"), _("Backup files"), true, true, edited))
    return false;
  regular = edited.Regular();
  filter = edited.Filter();
  mode = int(edited.Mode());
  return true;
}

} // namespace kelbrin
