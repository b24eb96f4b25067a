// Fixture of the include-direction check: a core library that pulls in
// window code, once through a window library and once directly.
#pragma once
#include "controls/Button.h"
#include <QtWidgets/QWidget>
