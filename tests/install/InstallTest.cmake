# Installs the build tree with the prefix /usr into a staging folder and checks what a desktop and
# the program expect to find there. The desktop integration is always checked; the whole
# installation only once the programs are built (PROGRAM_FILES: their files in the build tree,
# separated by "|").
cmake_minimum_required(VERSION 3.25)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

function(stage_install root)
  file(REMOVE_RECURSE "${root}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${root}"
            "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    fail("cmake --install ${ARGN} failed (${result}):\n${output}")
  endif()
endfunction()

function(expect_file path)
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    fail("missing from the staged installation: ${path}")
  endif()
endfunction()

# --- The desktop integration: menu entry, icon, and the command on the PATH. -------------------
set(root "${STAGE}/desktop")
stage_install("${root}" --component desktop)
set(usr "${root}/usr")

set(entry "${usr}/${DATADIR}/applications/korvane.desktop")
expect_file("${entry}")
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${entry}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    fail("desktop-file-validate rejects ${entry}:\n${output}")
  endif()
else()
  message(STATUS "desktop-file-validate not found: the entry's syntax is not checked")
endif()
file(STRINGS "${entry}" lines)
foreach(expected "Type=Application" "Name=Korvane" "Exec=korvane" "Icon=korvane")
  if(NOT expected IN_LIST lines)
    fail("${entry} lacks the line ${expected}")
  endif()
endforeach()

set(icon "${usr}/${DATADIR}/icons/hicolor/scalable/apps/korvane.svg")
expect_file("${icon}")
file(READ "${icon}" svg LIMIT 4096)
if(NOT svg MATCHES "<svg[^>]*viewBox=")
  fail("${icon} is not a scalable SVG picture")
endif()

set(command "${usr}/${BINDIR}/korvane")
if(NOT IS_SYMLINK "${command}")
  fail("the command ${command} is not a link")
endif()
file(READ_SYMLINK "${command}" target)
if(IS_ABSOLUTE "${target}")
  fail("the command links to the absolute path ${target}: the installation could not be moved")
endif()
cmake_path(GET command PARENT_PATH linkdir)
cmake_path(APPEND linkdir "${target}" OUTPUT_VARIABLE resolved)
cmake_path(NORMAL_PATH resolved)
cmake_path(SET expected NORMALIZE "${usr}/${PRIVATE_DIR}/korvane")
if(NOT resolved STREQUAL expected)
  fail("the command links to ${resolved}, not to ${expected}")
endif()

# --- The whole installation, once the programs are built. --------------------------------------
string(REPLACE "|" ";" program_files "${PROGRAM_FILES}")
set(programs "")
foreach(file IN LISTS program_files)
  if(NOT EXISTS "${file}")
    message(STATUS "${file} is not built: the whole installation is not checked")
    return()
  endif()
  cmake_path(GET file FILENAME name)
  list(APPEND programs "${name}")
endforeach()
if(NOT "korvane" IN_LIST programs)
  message(STATUS "no korvane executable in this build: the whole installation is not checked")
  return()
endif()
set(root "${STAGE}/all")
stage_install("${root}")
set(usr "${root}/usr")
set(private "${usr}/${PRIVATE_DIR}")
expect_file("${private}/Warning.wav")
foreach(program IN LISTS programs)
  expect_file("${private}/${program}")
endforeach()
# The command on the PATH starts the installed program.
execute_process(COMMAND "${usr}/${BINDIR}/korvane" --version
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT output MATCHES "^korvane ")
  fail("the installed command did not start (${result}):\n${output}${errors}")
endif()
