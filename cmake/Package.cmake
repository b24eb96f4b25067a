# The Debian package of the suite: `cpack -G DEB` in a build folder gives
# kelbrin-backup_<version>_<arch>.deb with everything `cmake --install`
# installs under /usr. Its dependencies are Debian's package names: those of
# the shared libraries the programs and the bus module link are found by
# dpkg-shlibdeps (package dpkg-dev). KelBackup loads the TLS and cipher
# libraries on first use, but the window programs link them, so they are
# found the same way; libcurl, which only the update check loads by name
# (libcurl.so.4), is listed. The file triggers of shared-mime-info,
# desktop-file-utils and the icon theme register the MIME types, launchers
# and icons; the only scripts are CPack's calls of ldconfig for the bus
# module in /usr/lib/kelbrin.
set(CPACK_PACKAGE_NAME "kelbrin-backup")
set(CPACK_PACKAGE_VENDOR "Kelbrin Backup")
set(CPACK_PACKAGE_CONTACT "Kelbrin Backup developers <kelbrin-backup@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop backup suite: backups, restores, schedules")
set(CPACK_PACKAGE_DESCRIPTION
    "Kelbrin Backup backs up folders to local, removable, network and FTP destinations as plain
copies, per-file gzip or AES-encrypted files, or zip archives, keeps older copies, synchronises,
and restores, verifies and cleans up backups. Five programs: KelBackup (tasks, jobs, schedules,
command-line runs), KlRestore (restores without a task), KlPlaner (alternating full,
differential and incremental schedules), KlMailBackup (mail-client profiles) and KlMobile
(portable devices).")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# The package holds the programs without their debug information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME "kelbrin-backup")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4")
# Not found through a link: the desktop's opening of help pages and files
# (xdg-open), the mounting of network shares (gio), the windows on Wayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libglib2.0-bin, qt6-wayland")

include(CPack)
