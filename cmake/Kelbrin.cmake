# kelbrin_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# One static library per subsystem folder; every .cpp of the folder (not of
# its ui/ sub-folder) belongs to it. The plain libraries link Qt Core only.
# DEPS are what the library's headers include (passed on to its users);
# PRIVATE_DEPS only its sources use (still linked into every program, as a
# static library needs, but their headers and options stay with the library).
function(kelbrin_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(NOT _src)
    # A folder whose units have not been written yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE Qt6::Core ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC Qt6::Core ${ARG_DEPS})
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

# kelbrin_tests(<name> [GUI] [DEPS <targets>...])
# One test executable per library folder of tests/: every .cpp in it plus the
# shared test main. Tests are discovered when CTest runs, with its environment.
function(kelbrin_tests name)
  cmake_parse_arguments(ARG "GUI" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(NOT _src)
    return()
  endif()
  if(ARG_GUI)
    set(_main "${PROJECT_SOURCE_DIR}/tests/common/GuiTestMain.cpp")
  else()
    set(_main "${PROJECT_SOURCE_DIR}/tests/common/TestMain.cpp")
  endif()
  add_executable(${name}_tests ${_src} ${_main}
                 "${PROJECT_SOURCE_DIR}/tests/common/TsanProcessStart.cpp")
  target_include_directories(${name}_tests PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name}_tests PRIVATE test_support ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(ARG_GUI)
    target_link_libraries(${name}_tests PRIVATE Qt6::Widgets)
  endif()
  target_compile_definitions(${name}_tests PRIVATE
    KELBRIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KELBRIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Suites named ...Interop check our files with independent tools, suites
  # named ...Slow work on large files or many entries; both carry a label so
  # they can be chosen or left out with ctest -L / -LE.
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_FILTER "-*Interop.*:*Interop/*:*Slow.*:*Slow/*"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_FILTER "*Interop.*:*Interop/*"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS interop)
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_FILTER "*Slow.*:*Slow/*"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS slow TIMEOUT 1800)
endfunction()

# kelbrin_gui_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# A window library (controls, editor, ui/ folders): every .cpp of the folder,
# linked with the widget modules on top of the core libraries; SVG and
# printing stay private (no header of a window library needs them).
function(kelbrin_gui_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets ${ARG_DEPS})
  target_link_libraries(${name} PRIVATE Qt6::Svg Qt6::PrintSupport ${ARG_PRIVATE_DEPS})
endfunction()

# kelbrin_program_help(<target>)
# The help pages beside a program of the build tree (where GetHelpFileName
# looks first), so that F1 opens them when the program runs uninstalled; kept
# up to date when a page changes.
function(kelbrin_program_help target)
  file(GLOB _pages CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/help/*")
  set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/kle-help/.copied")
  add_custom_command(OUTPUT "${_stamp}"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${PROJECT_SOURCE_DIR}/help"
            "${CMAKE_CURRENT_BINARY_DIR}/kle-help"
    COMMAND ${CMAKE_COMMAND} -E touch "${_stamp}"
    DEPENDS ${_pages}
    COMMENT "Help pages beside ${target}")
  add_custom_target(${target}_help ALL DEPENDS "${_stamp}")
  add_dependencies(${target} ${target}_help)
endfunction()
