// Fixture of the include-direction check: the lowest library.
#pragma once
#include <QString>
