#!/usr/bin/env bash
# Configures and builds the suite into build/ (or $KELBRIN_BUILD_DIR).
# Extra arguments go to CMake's configure step, e.g. -DKELBRIN_SANITIZE=ON.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELBRIN_BUILD_DIR:-$here/build}"
jobs="${KELBRIN_JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S "$here" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j "$jobs"
