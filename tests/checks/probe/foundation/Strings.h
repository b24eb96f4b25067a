// Fixture of the include-direction check: a header of a lower library.
#pragma once
#include "platform/Errors.h"
