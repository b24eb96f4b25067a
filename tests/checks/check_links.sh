#!/usr/bin/env bash
# check_links.sh <name>=<probe program>...
# Fails when a probe program needs a Qt window module (Gui, Widgets, Svg,
# PrintSupport, OpenGL): the library it was linked against would drag window
# code, and with it a display, into unattended runs.
set -u
window='libQt6(Gui|Widgets|Svg|SvgWidgets|PrintSupport|OpenGL|OpenGLWidgets)\.so'
status=0
for arg in "$@"; do
  name="${arg%%=*}"
  probe="${arg#*=}"
  if ! needed=$(readelf -d "$probe" 2>&1); then
    echo "$name: cannot read $probe: $needed"
    status=2
    continue
  fi
  hits=$(printf '%s\n' "$needed" | grep -E 'NEEDED' | grep -oE "$window[^]]*" | sort -u | tr '\n' ' ')
  if [ -n "$hits" ]; then
    echo "$name links window modules: $hits"
    status=1
  else
    echo "$name: no window module"
  fi
done
exit $status
