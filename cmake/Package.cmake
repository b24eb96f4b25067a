# The Debian package of the suite: `cpack -G DEB` in a build folder gives
# kelbrin-backup_<version>_<arch>.deb with everything `cmake --install`
# installs under /usr, as Debian's package checker (lintian) expects a
# native package: the copyright file, the change log (made from
# changelog-e.txt), a manual page for each program in /usr/bin, the window
# program in /usr/libexec/kelbrin. Its dependencies are Debian's package
# names: those of the shared libraries the programs and the bus module link
# are found by dpkg-shlibdeps (package dpkg-dev). KelBackup loads the TLS and
# cipher libraries on first use, but the window programs link them, so they
# are found the same way; libcurl, which only the update check loads by name
# (libcurl.so.4), is listed. The file triggers of shared-mime-info,
# desktop-file-utils, man-db and the icon theme register the MIME types,
# launchers, manual pages and icons. The package has no maintainer scripts:
# the bus module lies in a private folder (lib/<multiarch>/kelbrin, loaded by
# its full name), where CPack adds no ldconfig call, and so a removal leaves
# nothing behind (no "rc" state).

# Who answers for the package: its Maintainer field and the signature of its
# change log. A packager sets their own.
set(KELBRIN_PACKAGE_CONTACT "Kelbrin Backup developers <kelbrin-backup@example.org>"
    CACHE STRING "Maintainer of the Debian package (name <address>)")

set(CPACK_PACKAGE_NAME "kelbrin-backup")
set(CPACK_PACKAGE_VENDOR "Kelbrin Backup")
set(CPACK_PACKAGE_CONTACT "${KELBRIN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop backup suite: backups, restores, schedules")
# Lines of at most 79 characters (Debian's limit is 80 with the leading blank).
set(CPACK_PACKAGE_DESCRIPTION
    "Kelbrin Backup backs up folders to local, removable, network and FTP
destinations as plain copies, per-file gzip or AES-encrypted files, or zip
archives, keeps older copies, synchronises, and restores, verifies and cleans
up backups.
.
Five programs: KelBackup (tasks, jobs, schedules, command-line runs),
KlRestore (restores without a task), KlPlaner (alternating full, differential
and incremental schedules), KlMailBackup (mail-client profiles) and KlMobile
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
# Folders the package makes are 0755 whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The documents of a Debian package: the copyright file (machine-readable, the
# licence by its name in /usr/share/common-licenses) and the change log, a
# native package's changelog.gz made from changelog-e.txt. The newest version
# there must be the project's, or the build stops.
set(_changelog "${PROJECT_BINARY_DIR}/package-doc/changelog.gz")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT "${_changelog}"
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.py"
          --changelog "${PROJECT_SOURCE_DIR}/changelog-e.txt" --package "${CPACK_PACKAGE_NAME}"
          --version "${PROJECT_VERSION}" --maintainer "${KELBRIN_PACKAGE_CONTACT}"
          --out "${_changelog}"
  DEPENDS "${PROJECT_SOURCE_DIR}/changelog-e.txt" "${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.py"
  COMMENT "Debian change log from changelog-e.txt"
  VERBATIM)
add_custom_target(kelbrin_package_changelog ALL DEPENDS "${_changelog}")
install(FILES "${PROJECT_SOURCE_DIR}/cmake/copyright" "${_changelog}"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/kelbrin-backup")

include(CPack)
