#!/usr/bin/env bash
# Installs what the suite needs, builds it and runs its tests. Exits non-zero
# when anything fails.
#
#   bash scripts/test.sh            what CI runs: both halves below, in order
#   bash scripts/test.sh --full     build/ with warnings as errors; every test
#                                   (unit, window, interop, slow, end-to-end,
#                                   the checks of tests/checks)
#   bash scripts/test.sh --asan     build-asan/: AddressSanitizer + UBSan, no
#                                   window code (-DKELBRIN_GUI=OFF, -O1 -g1);
#                                   every test but the slow ones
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
  --full | --asan | --tsan) mode="${1#--}"; shift ;;
esac
if [ "$(id -u)" -eq 0 ]; then bash "$here/scripts/setup.sh"; else sudo bash "$here/scripts/setup.sh"; fi
build="${KELBRIN_BUILD_DIR:-$here/build}"
jobs="${KELBRIN_JOBS:-$(nproc)}"

run_full() {
  KELBRIN_BUILD_DIR="$build" bash "$here/scripts/build.sh" -DKELBRIN_WERROR=ON
  (cd "$build" && ctest --output-on-failure --timeout 900 -j "$jobs" "$@")
}

# Sanitizer trees build at -O1 -g1: quicker to compile, still readable stacks.
sanitized_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1")

run_asan() {
  local dir="$build-asan"
  KELBRIN_BUILD_DIR="$dir" bash "$here/scripts/build.sh" -DKELBRIN_SANITIZE=ON -DKELBRIN_GUI=OFF \
    "${sanitized_flags[@]}"
  (cd "$dir" && UBSAN_OPTIONS="print_stacktrace=1" ctest --output-on-failure --timeout 900 -j "$jobs" -LE slow "$@")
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
    run_asan "$@"
    ;;
  full) run_full "$@" ;;
  asan) run_asan "$@" ;;
  tsan) run_tsan "$@" ;;
esac
