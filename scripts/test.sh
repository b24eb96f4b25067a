#!/usr/bin/env bash
# Installs what the suite needs, builds it and runs its tests. Exits non-zero
# when anything fails.
#
#   bash scripts/test.sh            what CI runs: the full half, the package
#                                   and the ASan half below, in order
#   bash scripts/test.sh --full     build/ with warnings as errors (-O2 -g1,
#                                   the test programs' own units -Og);
#                                   every test (unit, window, interop, slow,
#                                   end-to-end, the checks of tests/checks)
#   bash scripts/test.sh --asan     build-asan/: AddressSanitizer + UBSan, no
#                                   window code (-DKELBRIN_GUI=OFF, -O1 -g1),
#                                   compiled by clang where it is installed;
#                                   the tests of copyengine, task, run and e2e
#                                   but the slow ones (asan_subset below)
#   bash scripts/test.sh --asan-all the same with every test but the slow ones
#   bash scripts/test.sh --package  the Debian package built from build/ (cpack)
#                                   and checked as a user gets it: installed
#                                   into a fresh root, each program started,
#                                   one backup, removed again
#                                   (tests/package/check_package.sh)
#   bash scripts/test.sh --tsan     build-tsan/: ThreadSanitizer over every
#                                   test but the slow ones, Qt-internal reports
#                                   suppressed (tests/tsan/suppressions.txt);
#                                   not part of CI
# Further arguments go to ctest (e.g. -R Zip). KELBRIN_BUILD_DIR moves the
# full build's folder; the others sit beside it with their suffix.
# KELBRIN_JOBS limits compiler and test jobs (default: all cores).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
mode=ci
case "${1:-}" in
  --full | --asan | --asan-all | --tsan | --package) mode="${1#--}"; shift ;;
esac
if [ "$(id -u)" -eq 0 ]; then bash "$here/scripts/setup.sh"; else sudo bash "$here/scripts/setup.sh"; fi
build="${KELBRIN_BUILD_DIR:-$here/build}"
jobs="${KELBRIN_JOBS:-$(nproc)}"

# The full build keeps line tables only (-g1): failures, sanitizer reports and
# gdb's backtraces still name file and line; full debug information (-g, what
# build.sh gives a new folder) makes test units a quarter slower to compile.
# A folder that scripts/run.sh made without tests gets them here.
full_flags=(-DKELBRIN_WERROR=ON -DKELBRIN_TESTS=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

run_full() {
  KELBRIN_BUILD_DIR="$build" bash "$here/scripts/build.sh" "${full_flags[@]}"
  (cd "$build" && ctest --output-on-failure --timeout 900 -j "$jobs" "$@")
}

# The package of the full build: programs stripped, dependencies from
# dpkg-shlibdeps. The check needs root; it installs into a folder of its own.
run_package() {
  local dir="$build/package"
  rm -rf "$dir"
  (cd "$build" && cpack -G DEB -B "$dir" >/dev/null)
  local debs=("$dir"/kelbrin-backup_*.deb)
  echo "package: ${debs[0]##*/}"
  bash "$here/tests/package/check_package.sh" "${debs[0]}" "$build"
}

# Sanitizer trees build at -O1 -g1: quicker to compile, still readable stacks.
sanitized_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1")

# The ASan half builds and runs the test programs of these folders only: the
# readers and writers of the backup formats (copyengine), the task files
# (task), the backup run (run) and the built program end to end (e2e, which
# also builds every core library and the headless KelBackup). The whole suite
# under ASan would take CI past its time budget on two cores; --asan-all runs
# all of it.
asan_subset=(copyengine_tests task_tests run_tests e2e_tests)

# The sanitized half is compiled by clang where it is installed (setup.sh
# installs it): GCC's UndefinedBehaviorSanitizer at -O1 makes a unit about
# three times as slow to compile as without it, clang's hardly slower (a
# unit of the run library: 42 s against 17 s; docs/building.md). Its test
# programs' own units compile at -O0 (clang's -Og is -O1, three times as
# slow to compile for GoogleTest's macros); the libraries under test keep
# -O1. The full half, and so the package, stays with GCC. KELBRIN_ASAN_CXX
# chooses another compiler.
asan_compiler() {
  if [ -n "${KELBRIN_ASAN_CXX:-}" ]; then
    echo "$KELBRIN_ASAN_CXX"
  elif command -v clang++ >/dev/null; then
    command -v clang++
  else
    command -v c++
  fi
}

run_asan() {
  local dir="$build-asan"
  local targets=("${asan_subset[@]}")
  [ "$mode" = asan-all ] && targets=(all)
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  local cxx
  cxx="$(asan_compiler)"
  # A folder configured with another compiler: CMake would throw its cache
  # away and configure again without the options below (a build with
  # windows and no sanitizers), so it starts afresh.
  if [ -f "$dir/CMakeCache.txt" ] &&
    ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  cmake -S "$here" -B "$dir" -G Ninja -DKELBRIN_SANITIZE=ON -DKELBRIN_GUI=OFF \
    "-DCMAKE_CXX_COMPILER=$cxx" "${sanitized_flags[@]}" -DKELBRIN_TEST_OPTIMIZE=-O0 \
    >/dev/null
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
  # Test programs left unbuilt stand in the list as ..._NOT_BUILT; the
  # design checks ran in the full half.
  (cd "$dir" && UBSAN_OPTIONS="print_stacktrace=1" ctest --output-on-failure --timeout 900 \
    -j "$jobs" -LE 'slow|checks' -E '_NOT_BUILT$' "$@")
}

run_tsan() {
  local dir="$build-tsan"
  KELBRIN_BUILD_DIR="$dir" bash "$here/scripts/build.sh" -DKELBRIN_TSAN=ON "${sanitized_flags[@]}"
  (cd "$dir" &&
    TSAN_OPTIONS="suppressions=$here/tests/tsan/suppressions.txt halt_on_error=1 second_deadlock_stack=1" \
      ctest --output-on-failure --timeout 1800 -j "$jobs" -LE slow "$@")
}

case "$mode" in
  ci)
    run_full "$@"
    run_package
    run_asan "$@"
    ;;
  full) run_full "$@" ;;
  package)
    KELBRIN_BUILD_DIR="$build" bash "$here/scripts/build.sh" "${full_flags[@]}"
    run_package
    ;;
  asan | asan-all) run_asan "$@" ;;
  tsan) run_tsan "$@" ;;
esac
