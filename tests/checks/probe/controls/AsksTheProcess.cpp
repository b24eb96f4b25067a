// Fixture of the include check: a window library that is no ui/ folder asks
// the process's interaction instead of the asker it is handed.
#include "foundation/ProcessInteraction.h"

namespace kelbrin {
void Warn() {
  Interaction().MessageDialog("x", mtError);
}
} // namespace kelbrin
