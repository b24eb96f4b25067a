// Fixture of the include-direction check: a folder that no order names.
#pragma once
