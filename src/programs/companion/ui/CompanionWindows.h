#pragma once
// The window side of a companion program's start: the suite's style (light,
// dark on request, or following the desktop when the suite says so) and the
// window implementation of the interaction interface.

#include "controls/FormUtils.h"

#include <QLatin1String>

namespace kelbrin {

// useDarkMode: the option "dark" was given.
void InitCompanionWindows(bool useDarkMode);

} // namespace kelbrin
