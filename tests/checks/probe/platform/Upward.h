// Fixture of the include-direction check: an include up the order.
#pragma once
#include "foundation/Strings.h"
