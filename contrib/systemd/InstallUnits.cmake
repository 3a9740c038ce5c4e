# Run by `cmake --install`: writes korvane-exporter.service with the installed command's path and
# installs it and korvane-exporter.timer. Set by the caller: KORVANE_UNIT_SOURCE_DIR,
# KORVANE_UNIT_WORK_DIR, KORVANE_PRIVATE_DIR, KORVANE_PROMETHEUS_DIR, KORVANE_SYSTEMD_UNIT_DIR.

# A word of a unit's command line: quoted, with %, backslash and double quote escaped.
function(korvane_unit_word out value)
  string(REPLACE "%" "%%" value "${value}")
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(korvane_absolute out path)
  if(IS_ABSOLUTE "${path}")
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${path}" PARENT_SCOPE)
  endif()
endfunction()

korvane_absolute(command "${KORVANE_PRIVATE_DIR}/korvane")
korvane_absolute(unitDir "${KORVANE_SYSTEMD_UNIT_DIR}")
korvane_unit_word(KORVANE_COMMAND_QUOTED "${command}")
korvane_unit_word(KORVANE_PROMETHEUS_FILE_QUOTED "${KORVANE_PROMETHEUS_DIR}/korvane.prom")
configure_file("${KORVANE_UNIT_SOURCE_DIR}/korvane-exporter.service.in"
               "${KORVANE_UNIT_WORK_DIR}/korvane-exporter.service" @ONLY)
file(INSTALL "${KORVANE_UNIT_WORK_DIR}/korvane-exporter.service"
             "${KORVANE_UNIT_SOURCE_DIR}/korvane-exporter.timer"
     DESTINATION "${unitDir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
