# Precompiled headers (KELBRIN_PCH). Every library and test program compiles
# the headers below once, ahead of its sources: Qt's, the C++ library's and
# GoogleTest's headers are most of what each unit parses. One target of each
# kind owns the precompiled header and the others of that kind reuse it
# (REUSE_FROM), provided their own compile definitions and options agree with
# the owner's: GCC accepts a precompiled header only where the flags it was
# made with hold, and takes the header's text otherwise. A target whose flags
# differ (e.g. QT_NO_CAST_FROM_ASCII in one test program) gets a precompiled
# header of its own. The headers are forced in front of every unit, so a
# missing include of one of them goes unnoticed in this build; the build
# without them (-DKELBRIN_PCH=OFF, the sanitizer half of CI) still finds it.
set(KELBRIN_PCH_CORE
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QIODevice>
    <QList> <QLocale> <QObject> <QRegularExpression> <QString> <QStringList> <QVariant>
    <algorithm> <atomic> <chrono> <condition_variable> <cstring> <functional> <memory> <mutex>
    <optional> <thread> <vector>)
set(KELBRIN_PCH_GUI
    <QApplication> <QCheckBox> <QHBoxLayout> <QKeyEvent> <QLabel> <QLineEdit> <QListWidget>
    <QPainter> <QPointer> <QTimer> <QVBoxLayout> <QWidget>)
# The printers of Qt's text types come first in a test program's header: the
# build puts them in front of every test unit (tests/CMakeLists.txt).
set(KELBRIN_PCH_TEST
    "${PROJECT_SOURCE_DIR}/tests/common/QtPrinters.h" <gtest/gtest.h> <gmock/gmock.h> <QBuffer>
    <QDirIterator> <QTemporaryDir>)

# kelbrin_precompile(<target> <kind>) with kind core, gui, test or guitest.
# Decided at the end of the target's folder, once its CMakeLists has added
# its own definitions and options.
function(kelbrin_precompile target kind)
  if(NOT KELBRIN_PCH)
    return()
  endif()
  if(kind MATCHES "test$")
    # The printers come with the precompiled header, not with -include: a
    # header forced in before it would keep GCC from using it.
    set_property(TARGET ${target} PROPERTY KELBRIN_PRINTERS_IN_PCH ON)
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _kelbrin_precompile_now [[${target}]] [[${kind}]])")
endfunction()

# The compile definitions and options a target is built with: its own, its
# folder's and those its linked targets pass on (Qt's modules define
# QT_<MODULE>_LIB, which Qt's headers test).
function(_kelbrin_compile_flags target out_defs out_opts)
  get_target_property(_defs ${target} COMPILE_DEFINITIONS)
  get_target_property(_opts ${target} COMPILE_OPTIONS)
  get_target_property(_queue ${target} LINK_LIBRARIES)
  get_directory_property(_dir_defs COMPILE_DEFINITIONS)
  get_directory_property(_dir_opts COMPILE_OPTIONS)
  list(APPEND _defs ${_dir_defs})
  list(APPEND _opts ${_dir_opts})
  set(_seen "")
  while(_queue)
    list(POP_FRONT _queue _item)
    if(_item MATCHES "^::@" OR _item MATCHES "^\\$<LINK_ONLY:" OR NOT TARGET "${_item}"
       OR _item IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_item})
    get_target_property(_more ${_item} INTERFACE_COMPILE_DEFINITIONS)
    list(APPEND _defs ${_more})
    get_target_property(_more ${_item} INTERFACE_COMPILE_OPTIONS)
    list(APPEND _opts ${_more})
    get_target_property(_more ${_item} INTERFACE_LINK_LIBRARIES)
    list(APPEND _queue ${_more})
  endwhile()
  list(FILTER _defs EXCLUDE REGEX "-NOTFOUND$")
  list(FILTER _opts EXCLUDE REGEX "-NOTFOUND$")
  list(REMOVE_DUPLICATES _defs)
  list(REMOVE_DUPLICATES _opts)
  list(SORT _defs)
  list(SORT _opts)
  set(${out_defs} "${_defs}" PARENT_SCOPE)
  set(${out_opts} "${_opts}" PARENT_SCOPE)
endfunction()

# True when target may use owner's precompiled header: the same kind of
# target and the same options; every definition of the owner, and beyond them
# only the project's own macros (paths of the trees and of the program under
# test), which no precompiled header reads. GCC refuses a header made with a
# macro the unit lacks.
function(_kelbrin_pch_fits target owner out)
  set(${out} FALSE PARENT_SCOPE)
  get_target_property(_type ${target} TYPE)
  get_target_property(_owner_type ${owner} TYPE)
  get_target_property(_owner_defs ${owner} KELBRIN_PCH_DEFINITIONS)
  get_target_property(_owner_opts ${owner} KELBRIN_PCH_OPTIONS)
  _kelbrin_compile_flags(${target} _defs _opts)
  if(NOT _type STREQUAL _owner_type OR NOT "${_opts}" STREQUAL "${_owner_opts}")
    return()
  endif()
  foreach(_def IN LISTS _owner_defs)
    if(NOT _def IN_LIST _defs)
      return()
    endif()
  endforeach()
  foreach(_def IN LISTS _defs)
    if(NOT _def IN_LIST _owner_defs AND NOT _def MATCHES "^(KELBRIN|KELBACKUP)_[A-Z0-9_]*=")
      return()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

function(_kelbrin_precompile_now target kind)
  set(_headers ${KELBRIN_PCH_CORE})
  if(kind STREQUAL "gui" OR kind STREQUAL "guitest")
    list(APPEND _headers ${KELBRIN_PCH_GUI})
  endif()
  if(kind STREQUAL "test" OR kind STREQUAL "guitest")
    set(_headers ${KELBRIN_PCH_TEST} ${_headers})
  endif()
  get_property(_owners GLOBAL PROPERTY KELBRIN_PCH_OWNERS_${kind})
  foreach(_owner IN LISTS _owners)
    _kelbrin_pch_fits(${target} ${_owner} _fits)
    if(_fits)
      target_precompile_headers(${target} REUSE_FROM ${_owner})
      return()
    endif()
  endforeach()
  target_precompile_headers(${target} PRIVATE ${_headers})
  _kelbrin_compile_flags(${target} _defs _opts)
  set_target_properties(${target} PROPERTIES KELBRIN_PCH_DEFINITIONS "${_defs}"
                                             KELBRIN_PCH_OPTIONS "${_opts}")
  set_property(GLOBAL APPEND PROPERTY KELBRIN_PCH_OWNERS_${kind} ${target})
endfunction()

# Unity builds (KELBRIN_UNITY, on by default). Most of a unit's compile time
# is parsing Qt's, the C++ library's and GoogleTest's headers; a library or
# test program compiles its units in groups instead, one group for each
# KELBRIN_UNITY_SIZE units (8) and at most KELBRIN_UNITY_GROUPS (6), each
# group one compiler run that parses those headers once. A unit's group
# follows from its file name and the number of groups alone, so adding a file
# moves the others between groups only where the number of groups grows (the
# programs' own units are grouped the same way, src/programs/). The units of a
# group share one scope: a name in an
# anonymous namespace, a static function or a using-declaration of one unit
# meets those of the others in its group. A clash is a compile error
# ("redefinition of ...", "... is ambiguous"); rename one of the names, or
# let the unit compile on its own with UNITY_ALONE <file>... in the call of
# kelbrin_library / kelbrin_gui_library / kelbrin_tests (needed too for a unit
# that defines macros before its includes, as they would come too late).
# -DKELBRIN_UNITY=OFF compiles every unit on its own (what shows a missing
# include that an earlier unit of the group made up for).
function(_kelbrin_unity target)
  if(NOT KELBRIN_UNITY)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;ALONE" ${ARGN})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set(_grouped "")
  foreach(_src IN LISTS ARG_SOURCES)
    get_filename_component(_name "${_src}" NAME)
    if(_name MATCHES "\\.cpp$" AND NOT _name IN_LIST ARG_ALONE)
      list(APPEND _grouped "${_src}")
    endif()
  endforeach()
  # One group per KELBRIN_UNITY_SIZE units, at most KELBRIN_UNITY_GROUPS.
  list(LENGTH _grouped _count)
  math(EXPR _groups "(${_count} + ${KELBRIN_UNITY_SIZE} - 1) / ${KELBRIN_UNITY_SIZE}")
  if(_groups GREATER KELBRIN_UNITY_GROUPS)
    set(_groups ${KELBRIN_UNITY_GROUPS})
  elseif(_groups LESS 1)
    set(_groups 1)
  endif()
  foreach(_src IN LISTS _grouped)
    get_filename_component(_name "${_src}" NAME)
    string(MD5 _hash "${_name}")
    string(SUBSTRING "${_hash}" 0 6 _hash)
    math(EXPR _group "0x${_hash} % ${_groups}")
    set_source_files_properties("${_src}" PROPERTIES UNITY_GROUP "${target}_${_group}")
  endforeach()
endfunction()

# kelbrin_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...]
#                 [UNITY_ALONE <files>...])
# One static library per subsystem folder; every .cpp of the folder (not of
# its ui/ sub-folder) belongs to it. The plain libraries link Qt Core only.
# DEPS are what the library's headers include (passed on to its users);
# PRIVATE_DEPS only its sources use (still linked into every program, as a
# static library needs, but their headers and options stay with the library).
function(kelbrin_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;UNITY_ALONE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(NOT _src)
    # A folder whose units have not been written yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE Qt6::Core ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${_src})
  _kelbrin_unity(${name} SOURCES ${_src} ALONE ${ARG_UNITY_ALONE})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC Qt6::Core ${ARG_DEPS})
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  kelbrin_precompile(${name} core)
endfunction()

# kelbrin_tests(<name> [GUI] [DEPS <targets>...] [UNITY_ALONE <files>...])
# One test executable per library folder of tests/: every .cpp in it plus the
# shared test main. Tests are discovered when CTest runs, with its environment.
function(kelbrin_tests name)
  cmake_parse_arguments(ARG "GUI" "" "DEPS;UNITY_ALONE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(NOT _src)
    return()
  endif()
  # The test main and the start of child processes, compiled once for all
  # test programs (tests/CMakeLists.txt).
  if(ARG_GUI)
    set(_main gui_test_main)
  else()
    set(_main test_main)
  endif()
  add_executable(${name}_tests ${_src} $<TARGET_OBJECTS:${_main}>
                 $<TARGET_OBJECTS:tsan_process_start>)
  _kelbrin_unity(${name}_tests SOURCES ${_src} ALONE ${ARG_UNITY_ALONE})
  target_include_directories(${name}_tests PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name}_tests PRIVATE test_support ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(KELBRIN_TEST_OPTIMIZE)
    target_compile_options(${name}_tests PRIVATE ${KELBRIN_TEST_OPTIMIZE})
  endif()
  if(ARG_GUI)
    target_link_libraries(${name}_tests PRIVATE Qt6::Widgets)
    kelbrin_precompile(${name}_tests guitest)
  else()
    kelbrin_precompile(${name}_tests test)
  endif()
  target_compile_definitions(${name}_tests PRIVATE
    KELBRIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KELBRIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Suites named ...Interop check our files with independent tools, suites
  # named ...Slow work on large files or many entries; both carry a label so
  # they can be chosen or left out with ctest -L / -LE. The program lists its
  # tests once, when CTest first runs after a build; the labels are put on
  # the listed names afterwards (a discovery per label would start every
  # test program three times). Interop and slow tests start first (COST): in
  # a fresh build CTest knows no test times, and a long test started last
  # leaves the other cores idle while it runs.
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  set(_labels "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_labels.cmake")
  file(WRITE "${_labels}" "foreach(_test IN LISTS ${name}_tests_TESTS)
  if(_test MATCHES \"Slow[./]\")
    set_tests_properties(\"\${_test}\" PROPERTIES LABELS slow TIMEOUT 1800 COST 100)
  endif()
  if(_test MATCHES \"Interop[./]\" AND _test MATCHES \"Slow[./]\")
    set_tests_properties(\"\${_test}\" PROPERTIES LABELS \"interop;slow\")
  elseif(_test MATCHES \"Interop[./]\")
    set_tests_properties(\"\${_test}\" PROPERTIES LABELS interop COST 10)
  endif()
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_labels}")
endfunction()

# kelbrin_renders_at_scale(<name> <gtest filter>)
# The tests of <name>_tests that render windows (each render also checks that
# the window fits the laptop screen of the test main) once more in one
# process with the desktop set to 150 %, where that screen leaves 911x512:
# the test "Scale150.<name>". Its renders go to "dialog-renders@1.5" and
# "window-renders@1.5".
function(kelbrin_renders_at_scale name filter)
  add_test(NAME Scale150.${name} COMMAND ${name}_tests --gtest_filter=${filter})
  set_tests_properties(Scale150.${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=1.5")
endfunction()

# kelbrin_gui_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...]
#                     [UNITY_ALONE <files>...])
# A window library (controls, editor, ui/ folders): every .cpp of the folder,
# linked with the widget modules on top of the core libraries; SVG and
# printing stay private (no header of a window library needs them).
function(kelbrin_gui_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;UNITY_ALONE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(${name} STATIC ${_src})
  _kelbrin_unity(${name} SOURCES ${_src} ALONE ${ARG_UNITY_ALONE})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets ${ARG_DEPS})
  target_link_libraries(${name} PRIVATE Qt6::Svg Qt6::PrintSupport ${ARG_PRIVATE_DEPS})
  kelbrin_precompile(${name} gui)
endfunction()

# kelbrin_program_help(<target>)
# The help pages and the change log beside the programs of the build tree
# (bin/, where GetHelpFileName and GetProgramDataFile look first), so that F1
# and "Changes" open them when a program runs uninstalled. One copy serves all
# programs; it follows every change of help/ (a page removed there goes from
# the copy too) and of the change log.
function(kelbrin_program_help target)
  if(NOT TARGET kelbrin_help)
    file(GLOB _pages CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/help/*")
    set(_changes "${PROJECT_SOURCE_DIR}/changelog-e.txt")
    set(_stamp "${PROJECT_BINARY_DIR}/CMakeFiles/kelbrin_help.copied")
    add_custom_command(OUTPUT "${_stamp}"
      COMMAND ${CMAKE_COMMAND} -E rm -rf "${KELBRIN_PROGRAM_DIR}/kle-help"
      COMMAND ${CMAKE_COMMAND} -E copy_directory "${PROJECT_SOURCE_DIR}/help"
              "${KELBRIN_PROGRAM_DIR}/kle-help"
      COMMAND ${CMAKE_COMMAND} -E copy "${_changes}" "${KELBRIN_PROGRAM_DIR}/changelog-e.txt"
      COMMAND ${CMAKE_COMMAND} -E touch "${_stamp}"
      DEPENDS ${_pages} "${_changes}"
      COMMENT "Help pages and change log beside the programs")
    add_custom_target(kelbrin_help ALL DEPENDS "${_stamp}")
  endif()
  add_dependencies(${target} kelbrin_help)
endfunction()

# kelbrin_program_manual(<target> <program> <help page>)
# The manual page of a program (man 1 <program>) and the text of its
# "--help", both made at build time from its help page (help/<help page>,
# the one source of its command line: cmake/ProgramManual.py says how the
# page marks its parts). The target's sources include the text as
# "usage/<program>Usage.h" (kelbrin::ProgramUsage); the manual page lies in
# <build>/man/man1/ (man -l shows it) and is installed compressed. Two
# targets of one program (KelBackup and its window program) share both.
set(KELBRIN_MANUAL_PROGRAMS KelBackup KlRestore KlPlaner KlMailBackup KlMobile)
function(kelbrin_program_manual target program page)
  set(_header "${PROJECT_BINARY_DIR}/generated/usage/${program}Usage.h")
  if(NOT TARGET kelbrin_manual_${program})
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(_script "${PROJECT_SOURCE_DIR}/cmake/ProgramManual.py")
    set(_man "${PROJECT_BINARY_DIR}/man/man1/${program}.1")
    set(_gz "${PROJECT_BINARY_DIR}/man/compressed/${program}.1.gz")
    string(JOIN "," _others ${KELBRIN_MANUAL_PROGRAMS})
    add_custom_command(OUTPUT "${_header}" "${_man}" "${_gz}"
      COMMAND Python3::Interpreter "${_script}" --program ${program}
              --page "${PROJECT_SOURCE_DIR}/help/${page}" --version ${PROJECT_VERSION}
              --changelog "${PROJECT_SOURCE_DIR}/changelog-e.txt" --see-also "${_others}"
              --usage "${_header}" --man "${_man}" --man-gz "${_gz}"
      DEPENDS "${PROJECT_SOURCE_DIR}/help/${page}" "${_script}"
              "${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.py"
              "${PROJECT_SOURCE_DIR}/changelog-e.txt"
      COMMENT "Manual page and --help of ${program} from help/${page}"
      VERBATIM)
    add_custom_target(kelbrin_manual_${program} ALL DEPENDS "${_header}" "${_man}" "${_gz}")
    install(FILES "${_gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endif()
  add_dependencies(${target} kelbrin_manual_${program})
endfunction()
