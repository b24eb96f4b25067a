#!/usr/bin/env bash
# Installs what the suite needs, builds its programs and starts one of them:
#
#   bash scripts/run.sh [KelBackup|KlRestore|KlPlaner|KlMailBackup|KlMobile] [arguments]
#
# KelBackup when the first argument names no program (a task file and /force
# run that task). Ends with the program's exit code. What set-up and build
# print goes to standard error, so that standard output is the program's own
# (/showlog prints the log there). The programs land in build/bin/ (or
# $KELBRIN_BUILD_DIR/bin), where they find each other, their help and the
# change log; a build folder made here has no tests (scripts/test.sh adds them).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELBRIN_BUILD_DIR:-$here/build}"
programs=(KelBackup KlRestore KlPlaner KlMailBackup KlMobile)
program=KelBackup
for name in "${programs[@]}"; do
  if [ "${1:-}" = "$name" ]; then
    program="$name"
    shift
    break
  fi
done
if [ "$(id -u)" -eq 0 ]; then bash "$here/scripts/setup.sh" >&2; else sudo bash "$here/scripts/setup.sh" >&2; fi
# A new build folder gets the flags of the test script's build, so that
# switching between the two scripts rebuilds nothing, and no tests; a folder
# that exists keeps its own (the build configures again when a CMake file
# changed).
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DKELBRIN_WERROR=ON -DKELBRIN_TESTS=OFF \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
fi
cmake --build "$build" -j "${KELBRIN_JOBS:-$(nproc)}" --target "${programs[@]}" >&2
exec "$build/bin/$program" "$@"
