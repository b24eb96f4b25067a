# The suite's own icon set. One drawing per name under icons/src (24-unit
# grid, 1.5-unit strokes, one accent colour per meaning); the dark variant is
# made from it at build time by DarkVariant.cmake. Each group lists the names
# its forms ask for.
#
# kelbrin_add_icons(<target>) builds both variants of every group into the
# target's resources (":/icons/<light|dark>/<group>/<name>.svg": the icons the
# forms carry) and packs one archive per group, <build>/images/<group>-plain.zip,
# holding "<name>.svg" (light) and "dark/<name>.svg" in its root, for the
# icon style "plain".

set(KELBRIN_ICON_GROUP_default cancel warning ok b-right b-pause doc-view b-down)
set(KELBRIN_ICON_GROUP_dialogs
  close cancel ok error arrow-rev-green warning info-blue query-green doc-open printer
  doc-delete doc-view refresh goto-prev-sect goto-next-sect goto-prev-error goto-next-error
  font codepage doc-save-zip b-up b-down computer desktop documents net folder-new folder-up
  folder-home clip-paste-l eye dir-sel key-query key-run doc-save gear-blue net-edit folder-select
  b-right clock)
set(KELBRIN_ICON_GROUP_status ok warning error info-blue clock cancel)
set(KELBRIN_ICON_GROUP_main kelbackup kelbackup-error kelbackup-busy)
set(KELBRIN_ICON_GROUPS default dialogs status main)
set(KELBRIN_ICON_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(kelbrin_add_icons target)
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/icons")
  set(_resources "")
  set(_archives "")
  foreach(_group IN LISTS KELBRIN_ICON_GROUPS)
    set(_packed "")
    set(_zipdeps "")
    foreach(_name IN LISTS KELBRIN_ICON_GROUP_${_group})
      set(_src "${KELBRIN_ICON_DIR}/src/${_name}.svg")
      set(_light "${_out}/light/${_group}/${_name}.svg")
      set(_dark "${_out}/dark/${_group}/${_name}.svg")
      set(_zl "${_out}/zip/${_group}/${_name}.svg")
      set(_zd "${_out}/zip/${_group}/dark/${_name}.svg")
      add_custom_command(OUTPUT "${_light}" "${_zl}"
        COMMAND ${CMAKE_COMMAND} -E copy "${_src}" "${_light}"
        COMMAND ${CMAKE_COMMAND} -E copy "${_src}" "${_zl}"
        DEPENDS "${_src}" VERBATIM)
      add_custom_command(OUTPUT "${_dark}" "${_zd}"
        COMMAND ${CMAKE_COMMAND} -DIN=${_src} -DOUT=${_dark} -P "${KELBRIN_ICON_DIR}/DarkVariant.cmake"
        COMMAND ${CMAKE_COMMAND} -E copy "${_dark}" "${_zd}"
        DEPENDS "${_src}" "${KELBRIN_ICON_DIR}/DarkVariant.cmake" VERBATIM)
      list(APPEND _resources "${_light}" "${_dark}")
      list(APPEND _packed "${_name}.svg" "dark/${_name}.svg")
      list(APPEND _zipdeps "${_zl}" "${_zd}")
    endforeach()
    set(_zip "${PROJECT_BINARY_DIR}/images/${_group}-plain.zip")
    add_custom_command(OUTPUT "${_zip}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/images"
      COMMAND ${CMAKE_COMMAND} -E rm -f "${_zip}"
      COMMAND ${CMAKE_COMMAND} -E tar cf "${_zip}" --format=zip ${_packed}
      WORKING_DIRECTORY "${_out}/zip/${_group}"
      DEPENDS ${_zipdeps} VERBATIM)
    list(APPEND _archives "${_zip}")
  endforeach()
  set_source_files_properties(${_resources} PROPERTIES GENERATED TRUE)
  qt_add_resources(${target} kelbrin_icons PREFIX "/icons" BASE "${_out}" FILES ${_resources})
  add_custom_target(${target}_icon_archives ALL DEPENDS ${_archives})
endfunction()
