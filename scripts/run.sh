#!/usr/bin/env bash
# Installs what the suite needs, builds it and starts KelBackup with the given
# arguments (a task file and /force run that task); ends with KelBackup's exit
# code. What set-up and build print goes to standard error, so that standard
# output is KelBackup's own (/showlog prints the log there).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$(id -u)" -eq 0 ]; then bash "$here/scripts/setup.sh" >&2; else sudo bash "$here/scripts/setup.sh" >&2; fi
bash "$here/scripts/build.sh" -DKELBRIN_TESTS=OFF >&2
exec "${KELBRIN_BUILD_DIR:-$here/build}/src/programs/kelbackup/KelBackup" "$@"
