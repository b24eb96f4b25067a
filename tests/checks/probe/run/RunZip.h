// Fixture of the include-direction check: a step that includes the run driver
// above it.
#pragma once
#include "run/BackupRun.h"
