// Fixture of the include check: the window code of a ui/ folder may ask the
// process's interaction.
#include "foundation/ProcessInteraction.h"

namespace kelbrin {
void Tell() {
  Interaction().MessageDialog("x", mtInformation);
}
} // namespace kelbrin
