# The hardening Debian gives the programs it builds itself: checked buffer
# functions (_FORTIFY_SOURCE), stack protection, format checks, read-only
# relocations bound at start (relro, now) and position-independent programs.
#
# The flags are those of dpkg-buildflags with every hardening feature
# (DEB_BUILD_MAINT_OPTIONS=hardening=+all), of which only the hardening flags
# are taken: the build type keeps its own optimisation and debug information.
# Without dpkg-buildflags the same set as Debian 12 gives is used.
#
# Off with KELBRIN_HARDENING=OFF, and always in the sanitizer and fuzzing
# builds (their run-time libraries replace the checked functions). A Debug
# build (-O0) gets no _FORTIFY_SOURCE, which needs an optimising build.
option(KELBRIN_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

if(NOT KELBRIN_HARDENING OR KELBRIN_SANITIZE OR KELBRIN_TSAN OR KELBRIN_FUZZ)
  return()
endif()

set(_kelbrin_hardening_compile -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
                               -Werror=format-security)
set(_kelbrin_hardening_link -Wl,-z,relro -Wl,-z,now)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  set(_compile "")
  set(_link "")
  foreach(_kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${DPKG_BUILDFLAGS} --get ${_kind}
      OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc ERROR_QUIET)
    if(NOT _rc EQUAL 0)
      continue()
    endif()
    separate_arguments(_flags UNIX_COMMAND "${_flags}")
    foreach(_flag IN LISTS _flags)
      if(_flag MATCHES "^-Wl,-z,")
        list(APPEND _link ${_flag})
      elseif(_flag MATCHES "^(-D_FORTIFY_SOURCE=|-fstack-protector|-fstack-clash-protection|-fcf-protection|-Wformat|-Werror=format-security)")
        list(APPEND _compile ${_flag})
      endif()
    endforeach()
  endforeach()
  if(_compile AND _link)
    set(_kelbrin_hardening_compile ${_compile})
    set(_kelbrin_hardening_link ${_link})
  endif()
endif()

foreach(_flag IN LISTS _kelbrin_hardening_compile)
  if(_flag MATCHES "^-D_FORTIFY_SOURCE=")
    # Some compilers define it already; the build's value replaces theirs.
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;${_flag}>")
  else()
    add_compile_options(${_flag})
  endif()
endforeach()
add_link_options(${_kelbrin_hardening_link})
message(STATUS "Hardening: ${_kelbrin_hardening_compile} ${_kelbrin_hardening_link}")
