#pragma once
// The window side of a companion program's start: the suite's style (light,
// dark on request, or following the desktop when the suite says so) and the
// window implementation of the interaction interface.

#include <QLatin1String>

namespace kelbrin {

// Gives a new control its object name (the name tests and the layout know
// it by) and returns it.
template <typename T> T *Named(T *widget, const char *name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

// useDarkMode: the option "dark" was given.
void InitCompanionWindows(bool useDarkMode);

} // namespace kelbrin
