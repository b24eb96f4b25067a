#!/usr/bin/env bash
# Installs every Debian package the suite needs to build, run and test.
# Idempotent: packages already present are left alone. Runs as root (or sudo).
set -euo pipefail

PACKAGES=(
  # tool chain (Python makes the manual pages, "--help" and the package's
  # change log from the help pages and changelog-e.txt)
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev python3
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev
  zlib1g-dev libssl-dev libcurl4-openssl-dev libacl1-dev attr
  libgtest-dev libgmock-dev googletest
  # language catalogues and fonts for the offscreen window tests
  gettext fonts-dejavu-core
  # independent tools that check what the programs write
  gzip zip unzip p7zip-full openssl curl
  python3-cryptography python3-pyftpdlib python3-aiosmtpd
  # GLib's own reading of desktop launchers
  python3-gi gir1.2-glib-2.0
  # the check of the programs' own launchers
  desktop-file-utils
  # loopback servers of the network tests; the FTP benchmark's peer
  vsftpd lftp
  # end-to-end runs of the programs: a private message bus with a stand-in
  # login manager, and a clock the test sets
  dbus-daemon python3-dbus faketime
  # systemd-analyze checks the timer units of scheduled tasks
  systemd
  # end-to-end window tests: a virtual display and a driver of its windows;
  # a window manager with a panel and a tray of embedded icons, for the tests
  # of where windows go
  xvfb xdotool x11-apps x11-utils icewm
  # misc
  xattr file procps util-linux
  # the desktop's opener of help pages, logs and folders (xdg-open)
  xdg-utils
  # the check of desktop launchers
  desktop-file-utils
  # the peers and the memory measurement of the backup-run benchmark
  rsync time
  # the parallel gzip peer of the large-file deflate benchmarks
  pigz
  # the multi-threaded zip peer (7zz) of the zip benchmarks
  7zip
  # the linker of the build (the default linker is used without it)
  mold
  # a file system that shares extents, for the copies' test of it
  btrfs-progs
  # a FAT file system (without permissions or links) on a loop device, for
  # the restore's warnings about what it cannot keep
  dosfstools
  # KlMobile's direct access to MTP devices (built only where it is present)
  libmtp-dev
  # the Debian package: its library dependencies (dpkg-shlibdeps), and the
  # check of the installed suite (a language catalogue made with gettext's
  # msgfmt, a private bus from dbus-daemon, both above; strings of binutils;
  # the manual pages read with man) and Debian's own package checker
  dpkg-dev binutils man-db lintian
)

need=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    need+=("$p")
  fi
done

if [ ${#need[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${need[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
# A package's post-install may start its daemon; the tests start their own servers.
if command -v service >/dev/null 2>&1; then $SUDO service vsftpd stop >/dev/null 2>&1 || true; fi
