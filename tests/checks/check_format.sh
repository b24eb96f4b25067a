#!/usr/bin/env bash
# check_format.sh <source tree>
# Fails when a tracked C++ source differs from what clang-format makes of it
# with the project's .clang-format; lists those files. Fix with
#   git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -u
cd "$1" || exit 2
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  # An unpacked copy without history: the same folders.
  mapfile -t files < <(find src tests bench -name '*.cpp' -o -name '*.h' | sort)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "no sources found in $1"
  exit 2
fi
# One run over all files (a process per file costs minutes on a busy
# machine); each difference is reported as "<file>:<line>:<col>: error: ...".
out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1)
rc=$?
mapfile -t bad < <(printf '%s\n' "$out" | grep -E ': error: ' | cut -d: -f1 | sort -u)
if [ $rc -ne 0 ] && [ ${#bad[@]} -eq 0 ]; then
  echo "clang-format failed: $out" | head -n 20
  exit 2
fi
if [ ${#bad[@]} -gt 0 ]; then
  echo "${#bad[@]} of ${#files[@]} sources are not formatted (clang-format -i):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "${#files[@]} sources formatted"
