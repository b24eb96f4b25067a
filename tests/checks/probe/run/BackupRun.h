// Fixture of the include-direction check: the run driver.
#pragma once
#include "run/RunZip.h"
