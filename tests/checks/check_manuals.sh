#!/usr/bin/env bash
# Checks the manual pages of a build as man and Debian's package checker read
# them:
#
#   bash check_manuals.sh <build>/man/man1
#
# each page formats without a warning of groff (man --warnings, as lintian
# runs it), its NAME line gives a whatis entry (lexgrog), and it has the
# sections a manual page of the suite has.
set -uo pipefail
folder="$1"
fails=0
pages=("$folder"/*.1)
[ -e "${pages[0]}" ] || { echo "no manual pages in $folder"; exit 1; }
for page in "${pages[@]}"; do
  name="$(basename "$page" .1)"
  warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
  if [ -n "$warnings" ]; then
    echo "$name: groff warns:"
    echo "$warnings" | sed 's/^/    /'
    fails=$((fails + 1))
  fi
  if ! lexgrog "$page" | grep -q "\"$name - "; then
    echo "$name: no whatis entry: $(lexgrog "$page")"
    fails=$((fails + 1))
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS '"EXIT STATUS"' FILES EXAMPLES '"SEE ALSO"'; do
    if ! grep -qx "\.SH $section" "$page"; then
      echo "$name: no section $section"
      fails=$((fails + 1))
    fi
  done
done
echo "${#pages[@]} manual pages, $fails faults"
[ "$fails" -eq 0 ]
