// Fixture of the include-direction check: window code of a core library may
// use the window libraries below it.
#pragma once
#include "controls/Button.h"
#include <QtWidgets/QDialog>
