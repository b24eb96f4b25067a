#!/usr/bin/env bash
# Checks the suite's Debian package as a user gets it:
#
#   bash tests/package/check_package.sh <kelbrin-backup_*.deb> [<build folder>]
#
# - Debian's package checker (lintian, when installed) reports no error and
#   no warning, and none of its hardening notes: every program is built
#   with the flags of dpkg-buildflags (cmake/Hardening.cmake);
# - its fields, no maintainer scripts, and that its dependencies are Debian
#   package names that apt can install on a system that has none of them (a
#   simulated install against an empty package database, so no package is
#   changed here);
# - no installed file holds the path of the source or build folder (strings
#   of every file): an installed program reads nothing of the build;
# - installed with dpkg into a fresh root (its own package database; the
#   libraries come from this machine), every file lands under /usr, and the
#   installed programs find from there what they need: each of the five
#   answers --version and has its manual page, KelBackup its help pages
#   (--help names them), the companions KelBackup beside them, KelBackup its
#   bus module in the installed private library folder and a language
#   catalogue in share/locale; one headless backup of the example task runs
#   from the installed program, and one with a display that cannot be
#   reached runs through the installed window program in libexec/kelbrin;
# - removed with dpkg, nothing of it is left, not even its name in dpkg's
#   database (no "rc" state).
#
# Needs root (dpkg installs into the fresh root as root), dpkg-dev, apt,
# binutils (strings), man-db, gettext (msgfmt), dbus-daemon and lintian,
# which scripts/setup.sh installs.
set -euo pipefail
deb="$(realpath "$1")"
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "${2:-$here/build}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fails=0
checks=0
pass() { checks=$((checks + 1)); echo "ok: $*"; }
fail() { checks=$((checks + 1)); fails=$((fails + 1)); echo "FAILED: $*"; }
expect() { # expect <description> <command...>
  local what="$1"
  shift
  if "$@" >"$work/out" 2>&1; then pass "$what"; else fail "$what"; sed 's/^/    /' "$work/out"; fi
}

[ "$(id -u)" -eq 0 ] || { echo "check_package.sh: needs root (dpkg --root)"; exit 1; }

# ---- Debian's checker -----------------------------------------------------------
if command -v lintian >/dev/null; then
  # One run for both: its errors and warnings, and its hardening notes
  # (informational tags), which the build's hardening flags must leave none of.
  lintian_out="$work/lintian"
  expect "lintian reports no error and no warning" \
    bash -c "lintian --display-info --fail-on error,warning --tag-display-limit 0 --allow-root '$deb' >'$lintian_out' 2>&1 || { cat '$lintian_out'; exit 1; }"
  expect "programs hardened as Debian's own (relro, bindnow, PIE, fortify, stack protector)" \
    bash -c "! grep -E ' hardening-' '$lintian_out'"
else
  echo "skipped: lintian is not installed (scripts/setup.sh installs it)"
fi

# ---- The package's fields and dependencies ------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
expect "package name kelbrin-backup" test "$(field Package)" = kelbrin-backup
expect "no maintainer scripts (no ldconfig, nothing left on removal)" \
  bash -c "! dpkg-deb --ctrl-tarfile '$deb' | tar -t | grep -E '(pre|post)(inst|rm)\$|triggers\$|config\$'"
depends="$(field Depends)"
echo "Depends: $depends"
echo "Recommends: $(field Recommends)"
for lib in libqt6core6 libqt6widgets6 libqt6dbus6 libssl3 libcurl4 zlib1g libacl1 libc6; do
  expect "depends on $lib" grep -Eq "(^|, )$lib( |,|$)" <<<"$depends"
done
# apt resolves every dependency from the archive for a system with nothing
# installed: the names exist and fit together in this release.
empty="$work/empty-status"
: >"$empty"
expect "apt can install it on an empty system (simulated)" \
  apt-get -s -q -o Dir::State::status="$empty" -o Debug::NoLocking=1 install "$deb"

# ---- Installed into a fresh root ----------------------------------------------
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
# The fresh root holds none of the libraries (they are this machine's) and no
# shell; the package has no scripts to run in it.
in_root() { dpkg --root="$root" --no-triggers "$@"; }
expect "dpkg installs it into a fresh root" in_root --force-depends --install "$deb"
bin="$root/usr/bin"
module_dir="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/kelbrin"
for f in usr/bin/KelBackup usr/libexec/kelbrin/KelBackupWindows usr/bin/KlRestore \
  usr/bin/KlPlaner usr/bin/KlMailBackup usr/bin/KlMobile "$module_dir/libkelbrin_dbus.so" \
  usr/share/doc/kelbrin-backup/copyright usr/share/doc/kelbrin-backup/changelog.gz \
  usr/share/applications/kelbackup.desktop usr/share/applications/klrestore.desktop \
  usr/share/applications/klplaner.desktop usr/share/applications/klmailbackup.desktop \
  usr/share/applications/klmobile.desktop usr/share/mime/packages/klrestore-mime.xml \
  usr/share/icons/hicolor/scalable/apps/kelbackup.svg \
  usr/share/icons/hicolor/scalable/apps/kelbrin-backup.svg \
  usr/share/kelbrin-backup/kle-help/index.html usr/share/kelbrin-backup/changelog-e.txt \
  usr/share/doc/kelbrin-backup/examples/FirstBackup.buj; do
  expect "installs /$f" test -s "$root/$f"
done
expect "launchers are valid" desktop-file-validate "$root"/usr/share/applications/*.desktop
expect "no file outside /usr" bash -c "cd '$root' && ! find . -path ./var -prune -o -type f -print | grep -v '^./usr/'"
expect "only the five programs in /usr/bin" \
  bash -c "[ \"\$(ls '$root/usr/bin' | tr '\n' ' ')\" = 'KelBackup KlMailBackup KlMobile KlPlaner KlRestore ' ]"
# No installed file names the folders of this build: a program that looked
# for anything there would load what whoever can write them put there.
holding() { # holding <text>: the installed files whose strings hold text
  local f
  while IFS= read -r -d '' f; do
    if strings -a "$f" | grep -qF "$1"; then echo "${f#"$root"}"; fi
  done < <(find "$root/usr" -type f -print0)
}
for folder in "$here/" "$build/"; do
  found="$(holding "$folder")"
  if [ -z "$found" ]; then
    pass "no installed file holds the path $folder"
  else
    fail "no installed file holds the path $folder"
    sed 's/^/    /' <<<"$found"
  fi
done
# Each program's manual page, as man finds it in the installed tree.
for p in KelBackup KlRestore KlPlaner KlMailBackup KlMobile; do
  expect "man $p" bash -c "MANPATH='$root/usr/share/man' man -P cat 1 $p | grep -q '^SYNOPSIS'"
done

# Every program runs with a private home and settings, no display and no bus.
home="$work/home"
mkdir -p "$home/.config" "$home/tmp" "$home/runtime"
chmod 0700 "$home/runtime"
run() { # run <program> <arguments...>: the installed program, its output in $work/out
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" TMPDIR="$home/tmp" \
    XDG_RUNTIME_DIR="$home/runtime" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen ${EXTRA_ENV:-} \
    "$bin/$1" "${@:2}"
}
version="$(sed -n 's/^project(KelbrinBackup VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")"
for p in KelBackup KlRestore KlPlaner KlMailBackup KlMobile; do
  title="$p"
  [ "$p" = KelBackup ] && title="Kelbrin Backup"
  if run "$p" --version >"$work/out" 2>&1 && grep -q "^$title - 64-bit (Version $version" "$work/out"; then
    pass "$p --version"
  else
    fail "$p --version"
    sed 's/^/    /' "$work/out"
  fi
done
help="$root/usr/share/kelbrin-backup/kle-help/index.html"
if run KelBackup --help >"$work/out" 2>&1 && grep -qF "Full help: $help" "$work/out"; then
  pass "KelBackup finds its installed help pages"
else
  fail "KelBackup finds its installed help pages"
  sed 's/^/    /' "$work/out"
fi
# A companion finds KelBackup beside itself (the fresh root's /usr/bin; this
# machine's PATH has none, and the private settings name none): KlMailBackup
# backs up a mail profile through it.
profile="$home/.thunderbird/Profiles/abc.default-release"
mkdir -p "$profile/Mail/Local Folders" "$profile/calendar-data"
printf '[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/abc.default-release\n' \
  >"$home/.thunderbird/profiles.ini"
echo 'user_pref("mail.x", 1);' >"$profile/prefs.js"
echo 'mail' >"$profile/Mail/Local Folders/Inbox"
echo 'calendar' >"$profile/calendar-data/local.sqlite"
if run KlMailBackup default-release /force "/backupdir:$home/mail" >"$work/out" 2>&1 &&
  [ -s "$home/mail$profile/prefs.js.zip" ]; then
  pass "KlMailBackup backs up a profile through the installed KelBackup beside it"
else
  fail "KlMailBackup backs up a profile through the installed KelBackup beside it"
  sed 's/^/    /' "$work/out"
fi

# One headless backup of the example task from the installed program, with a
# language catalogue in the installed share/locale and a bus the program asks
# (a private one: the module must come from the installation).
mkdir -p "$root/usr/share/locale/de/LC_MESSAGES" "$home/kelbrin-demo"
printf 'msgid "Data backup"\nmsgstr "Datensicherung (Probe)"\n' >"$work/probe.po"
msgfmt -o "$root/usr/share/locale/de/LC_MESSAGES/default.mo" "$work/probe.po"
echo "Hello, backup" >"$home/kelbrin-demo/hello.txt"
cp "$root/usr/share/doc/kelbrin-backup/examples/FirstBackup.buj" "$home/FirstBackup.buj"
{
  read -r bus_address
  read -r bus_pid
} < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
trap 'kill "$bus_pid" 2>/dev/null; rm -rf "$work"' EXIT
if EXTRA_ENV="LANGUAGE=de DBUS_SYSTEM_BUS_ADDRESS=$bus_address LD_DEBUG=files LD_DEBUG_OUTPUT=$work/ld" \
  run KelBackup "$home/FirstBackup.buj" /force "/backupdir:$home/backup" >"$work/out" 2>&1; then
  pass "a headless backup from the installed KelBackup ends with 0"
else
  fail "a headless backup from the installed KelBackup ends with $?"
  sed 's/^/    /' "$work/out"
fi
expect "the backup holds the example's file" cmp "$home/kelbrin-demo/hello.txt" \
  "$home/backup/kelbrin-demo/hello.txt"
expect "KelBackup loads its bus module from the installed $module_dir" \
  grep -qsF "file=$root/$module_dir/libkelbrin_dbus.so [0];  dynamically loaded" "$work"/ld.*
expect "KelBackup reads the catalogue in the installed share/locale" \
  grep -rqs "Datensicherung (Probe)" "$home/.config/KelBackup6"
# A start with a display becomes the installed window program (a helper out
# of the PATH, in libexec/kelbrin), which runs as the KelBackup beside it: the
# display here cannot be reached, so the job runs on without windows, with
# the bus module of the installation.
if EXTRA_ENV="QT_QPA_PLATFORM= WAYLAND_DISPLAY=$work/no-display XDG_SESSION_TYPE=wayland \
DBUS_SYSTEM_BUS_ADDRESS=$bus_address LD_DEBUG=files LD_DEBUG_OUTPUT=$work/ldw" \
  run KelBackup "$home/FirstBackup.buj" /force /prompt:quiet "/backupdir:$home/backup-w" \
  >"$work/out" 2>&1; then
  pass "a backup started with a display ends with 0"
else
  fail "a backup started with a display ends with $?"
  sed 's/^/    /' "$work/out"
fi
# KelBackup links no window library; the window program, the one of
# libexec/kelbrin (there is no other in reach), does.
expect "it ran in the installed window program" \
  grep -qsF "file=libQt6Widgets.so.6 [0];  needed by $bin/KelBackup" "$work"/ldw.*
expect "the window program holds the example's file" cmp "$home/kelbrin-demo/hello.txt" \
  "$home/backup-w/kelbrin-demo/hello.txt"
expect "the window program loads the bus module from the installed $module_dir" \
  grep -qsF "file=$root/$module_dir/libkelbrin_dbus.so [0];  dynamically loaded" "$work"/ldw.*
expect "the private bus ends" kill "$bus_pid"
rm -f "$root/usr/share/locale/de/LC_MESSAGES/default.mo"

# ---- Removed ------------------------------------------------------------------
expect "dpkg removes it" in_root --remove kelbrin-backup
expect "nothing of it is left" bash -c \
  "cd '$root' && ! find . -path ./var -prune -o \\( -type f -o -type l \\) -print | grep ."
expect "dpkg forgets it (no rc state)" bash -c \
  "! dpkg-query --admindir='$root/var/lib/dpkg' -W kelbrin-backup >/dev/null 2>&1"

echo "$((checks - fails)) passed, $fails failed"
[ "$fails" -eq 0 ]
