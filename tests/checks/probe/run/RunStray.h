// Fixture of the include-direction check: a file of the run on no floor.
#pragma once
