// Fixture of the include-direction check: a window library.
#pragma once
#include "foundation/Strings.h"
#include <QtWidgets/QPushButton>
