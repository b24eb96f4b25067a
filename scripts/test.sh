#!/usr/bin/env bash
# Installs what the suite needs, builds it and runs every test (unit, window,
# interop, slow and end-to-end). Exits non-zero when anything fails.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$(id -u)" -eq 0 ]; then bash "$here/scripts/setup.sh"; else sudo bash "$here/scripts/setup.sh"; fi
bash "$here/scripts/build.sh"
build="${KELBRIN_BUILD_DIR:-$here/build}"
cd "$build"
ctest --output-on-failure --timeout 900 -j "${KELBRIN_JOBS:-$(nproc)}" "$@"
