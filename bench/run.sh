#!/usr/bin/env bash
# Builds the benchmark in its own build folder (optimised, no tests) and runs
# it; arguments go to the benchmark, e.g. a quick run:
#   bash bench/run.sh --file-mib 64 --files 1000 --runs 3
# The FTP upload benchmark (against lftp and a loopback pyftpdlib):
#   bash bench/run.sh ftp --files 2000 --runs 3
# The backup run to an FTP server, KelBackup as a whole process (same peer):
#   bash bench/run.sh runftp --files 2000 --runs 5
# Backup runs of the whole KelBackup program against cp, rsync, gzip and zip
# (a home-like tree of 100,000 files and 1.4 GB, and 1,000,000 small files);
# a quick run:
#   bash bench/run.sh backup --files 10000 --total-mib 140 --small-files 100000 --runs 3
# Inputs that once cost quadratic time (deep paths, refused FTP names):
#   bash bench/run.sh scale --deep 4000,8000,16000 --walk 500,1000,2000 --refused 50000,100000,200000
# Restores by KelBackup of a backup folder and of a zip archive, against
# cp -a, unzip and 7z x; a quick run:
#   bash bench/run.sh restore --files 10000 --total-mib 140 --runs 3
# Verify by KelBackup of a backup of the home-like tree against its source,
# against rsync -a --dry-run --checksum and diff -r (--before <KelBackup>
# runs an earlier build in the same rounds); a quick run:
#   bash bench/run.sh verify --files 10000 --total-mib 140 --runs 3
# Data is made in $TMPDIR (default /var/tmp): it needs about three times the
# file size and the tree free there.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELBRIN_BENCH_BUILD_DIR:-$here/build-bench}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${KELBRIN_BENCH_BUILD_TYPE:-RelWithDebInfo}" -DKELBRIN_BENCH=ON \
  -DKELBRIN_TESTS=OFF >/dev/null
if [ "${1:-}" = "restore" ]; then
  shift
  cmake --build "$build" -j "${KELBRIN_JOBS:-$(nproc)}" --target KelBackup
  exec /usr/bin/python3 "$here/bench/restore_bench.py" \
    --program "$build/bin/KelBackup" "$@"
fi
if [ "${1:-}" = "verify" ]; then
  shift
  cmake --build "$build" -j "${KELBRIN_JOBS:-$(nproc)}" --target KelBackup
  exec /usr/bin/python3 "$here/bench/verify_bench.py" \
    --program "$build/bin/KelBackup" "$@"
fi
if [ "${1:-}" = "backup" ]; then
  shift
  cmake --build "$build" -j "${KELBRIN_JOBS:-$(nproc)}" --target KelBackup
  exec /usr/bin/python3 "$here/bench/backup_bench.py" \
    --program "$build/bin/KelBackup" "$@"
fi
cmake --build "$build" -j "${KELBRIN_JOBS:-$(nproc)}" --target kelbrin_bench kelbrin_zipbench \
  kelbrin_ftpbench kelbrin_runftpbench kelbrin_scalebench
if [ "${1:-}" = "ftp" ]; then
  shift
  exec "$build/bench/kelbrin_ftpbench" "$@"
fi
if [ "${1:-}" = "scale" ]; then
  shift
  exec "$build/bench/kelbrin_scalebench" "$@"
fi
if [ "${1:-}" = "runftp" ]; then
  shift
  exec "$build/bench/kelbrin_runftpbench" "$@"
fi
exec "$build/bench/kelbrin_bench" "$@"
