#!/usr/bin/env bash
# Installs what the suite needs, builds it and starts KelBackup with the given
# arguments (a task file and options run that task).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$(id -u)" -eq 0 ]; then bash "$here/scripts/setup.sh"; else sudo bash "$here/scripts/setup.sh"; fi
bash "$here/scripts/build.sh" -DKELBRIN_TESTS=OFF
exe="${KELBRIN_BUILD_DIR:-$here/build}/src/programs/kelbackup/KelBackup"
if [ ! -x "$exe" ]; then
  echo "KelBackup is not part of the suite yet: the foundation libraries are built, the program follows."
  exit 0
fi
exec "$exe" "$@"
