/*
 * Sets up style, dark mode and message boxes for a companion's windows, with an explicit dark
 * option taking precedence over the suite's setting.
 */
#include "programs/companion/ui/CompanionWindows.h"

#include "controls/StyleUtils.h"
#include "controls/WindowInteraction.h"
#include "foundation/Interaction.h"
#include "foundation/ProcessInteraction.h"
#include "programs/companion/CompanionMain.h"

#include <QApplication>

namespace kelbrin {

void InitCompanionWindows(bool useDarkMode) {
  InitStyle();
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  if (useDarkMode)
    SetDarkMode(true);
  else if (ReadSuiteDarkMode())
    ApplySystemDarkMode();
  // Created on the first call and reused later; qApp must already exist by then.
  static TWindowInteraction *interaction = new TWindowInteraction(qApp);
  SetInteraction(interaction);
}

} // namespace kelbrin
