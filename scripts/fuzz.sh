#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan into
# build-fuzz/ and runs each for a while on its own corpus.
#
#   bash scripts/fuzz.sh [seconds per target, default 60] [target...]
#
# Targets: zip_archive_fuzz (directory and entries of a whole archive),
# zip_records_fuzz (each zip record alone), gzip_header_fuzz (gzip header and
# restore), enc_header_fuzz (".enc" header and restore), aes_stream_fuzz (AES
# stream readers), task_loader_fuzz (task files). Corpora grow in
# build-fuzz/corpus/<target>/ (seeded from the program's own writers and the
# seeds beside the sources); a crash is saved as build-fuzz/crash-<target>-*
# and ends the script with a failure. KELBRIN_JOBS limits compile jobs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(zip_archive_fuzz zip_records_fuzz gzip_header_fuzz enc_header_fuzz aes_stream_fuzz
    task_loader_fuzz)
fi
if [ "$(id -u)" -eq 0 ]; then bash "$here/scripts/setup.sh"; else sudo bash "$here/scripts/setup.sh"; fi
build="${KELBRIN_FUZZ_DIR:-$here/build-fuzz}"
jobs="${KELBRIN_JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKELBRIN_FUZZ=ON \
  -DKELBRIN_SANITIZE=ON -DKELBRIN_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_seeds "${targets[@]}"

exe_of() { find "$build/tests" -type f -name "$1" -perm -u+x | head -n 1; }
seeds="$build/seeds"
rm -rf "$seeds"
"$(exe_of fuzz_seeds)" "$seeds"

status=0
for t in "${targets[@]}"; do
  exe="$(exe_of "$t")"
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  extra=()
  case "$t" in
    task_loader_fuzz)
      extra=(-dict="$here/tests/task/fuzz/task.dict" "$here/tests/task/fuzz/seeds")
      ;;
    *) [ -d "$seeds/$t" ] && extra=("$seeds/$t") ;;
  esac
  echo "== $t: $seconds s"
  # An input that needs more than 2 GiB or 30 s counts as a finding.
  if ! (cd "$build" && "$exe" -max_total_time="$seconds" \
    -timeout=30 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$build/crash-$t-" "$corpus" "${extra[@]}" 2>"$build/$t.log"); then
    echo "$t: FAILED (see $build/$t.log)"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^Done|^#[0-9]+.*DONE' "$build/$t.log" | tail -n 2 || true
done
exit $status
