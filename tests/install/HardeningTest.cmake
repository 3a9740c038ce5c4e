# The helper as built: full RELRO with immediate binding, a position-independent executable with
# the stack protector, and its sources compiled with the hardening flags (the control-flow and
# stack-clash protection leave no mark readelf can see once linked with Debian's start files); it
# carries a sanitizer runtime exactly when this build was configured with one.
# Then instrumented builds of the helper are configured and installed into a staging folder: the
# install must refuse before copying anything, whether the project's options instrumented the build
# (nothing built) or compiler flags of its own did (the helper built, as it is and stripped, with
# GCC's shared sanitizer runtime and, when clang is there, clang's static one). With
# KORVANE_INSTALL_INSTRUMENTED=1 such a helper is staged, without capabilities.
#   -DHELPER=<built helper> -DCOMPILE_COMMANDS=<compile_commands.json> -DHELPER_SOURCE=<main.cpp>
#   -DOPTIMISED=ON|OFF -DINSTRUMENTED=ON|OFF -DSOURCE_DIR=<project> -DWORK=<scratch folder>
#   -DGENERATOR=<generator> -DCLANGXX=<clang++ or empty>
cmake_minimum_required(VERSION 3.25)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

find_program(READELF readelf REQUIRED)
function(readelf out)
  execute_process(COMMAND "${READELF}" ${ARGN} "${HELPER}" RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    fail("readelf ${ARGN} ${HELPER} failed: ${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# --- The built helper ----------------------------------------------------------------------------
readelf(header -hW)
if(NOT header MATCHES "Type: +DYN")
  fail("${HELPER} is not a position-independent executable:\n${header}")
endif()
readelf(dynamic -dW)
if(NOT dynamic MATCHES "\\(BIND_NOW\\)" AND NOT dynamic MATCHES "FLAGS_1\\)[^\n]* NOW")
  fail("${HELPER} is not linked with immediate binding (-z now):\n${dynamic}")
endif()
readelf(segments -lW)
if(NOT segments MATCHES "GNU_RELRO")
  fail("${HELPER} has no RELRO segment (-z relro):\n${segments}")
endif()
readelf(symbols -sW --dyn-syms)
if(NOT symbols MATCHES "__stack_chk_fail")
  fail("${HELPER} calls no stack protector check (-fstack-protector-strong)")
endif()
string(REGEX MATCHALL "__[a-z_]+_chk@" fortified "${symbols}")
list(REMOVE_DUPLICATES fortified)
list(REMOVE_ITEM fortified "__stack_chk_fail@")
message(STATUS "fortified calls: ${fortified}")

# The flags the helper's own source was compiled with.
file(READ "${COMPILE_COMMANDS}" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(command "")
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  if(file STREQUAL "${HELPER_SOURCE}")
    string(JSON command GET "${commands}" ${i} command)
  endif()
endforeach()
if(command STREQUAL "")
  fail("${HELPER_SOURCE} is not in ${COMPILE_COMMANDS}")
endif()
set(flags -fstack-protector-strong -fstack-clash-protection -fcf-protection)
if(OPTIMISED AND NOT INSTRUMENTED)
  list(APPEND flags -D_FORTIFY_SOURCE=2)
  if(NOT fortified)
    message(STATUS "no fortified call in this build of the helper (none of its calls needed one)")
  endif()
endif()
foreach(flag IN LISTS flags)
  string(FIND "${command}" " ${flag}" at)
  if(at EQUAL -1)
    fail("${HELPER_SOURCE} was compiled without ${flag}:\n${command}")
  endif()
endforeach()

# The install's own judgement of this build's helper: a clean helper may be given capabilities.
include("${SOURCE_DIR}/cmake/InstrumentedBinary.cmake")
korvane_instrumentation_markers("${HELPER}" markers)
if(INSTRUMENTED AND NOT markers)
  fail("${HELPER} is built with sanitizers, but the install finds no sanitizer runtime in it")
elseif(NOT INSTRUMENTED AND markers)
  fail("${HELPER} is built without sanitizers, but the install finds ${markers} in it")
endif()

# --- An instrumented helper is never installed with capabilities ---------------------------------
find_program(STRIP strip REQUIRED)
find_program(GETCAP getcap PATHS /usr/sbin /sbin)

# Installs the helper component of `build` into `stage`; the output and status in the caller's
# `output` and `result`.
function(install_helper build stage)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env ${ARGN} "DESTDIR=${stage}"
            "${CMAKE_COMMAND}" --install "${build}" --prefix /usr --component helper
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(result "${result}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

function(expect_refused name build stage why)
  install_helper("${build}" "${stage}" --unset=KORVANE_INSTALL_INSTRUMENTED)
  if(result EQUAL 0)
    fail("the ${name} build's helper was installed:\n${output}")
  endif()
  string(REGEX REPLACE "[ \n]+" " " said "${output}")
  if(NOT said MATCHES "must never be given capabilities" OR NOT said MATCHES "Refusing to install"
     OR NOT said MATCHES "${why}")
    fail("the ${name} build's install failed, but not with the refusal (${why}):\n${output}")
  endif()
  file(GLOB_RECURSE staged "${stage}/*")
  if(staged)
    fail("the ${name} build's refused install left files: ${staged}")
  endif()
  message(STATUS "${name} build: the install refuses the helper")
endfunction()

# Configures an instrumented build with the ENV variables and ARGS; with BUILD, builds its helper.
# The install must refuse it before copying anything, also stripped of its symbol table; with
# KORVANE_INSTALL_INSTRUMENTED=1 the helper is staged, without capabilities.
function(expect_refusal name mode)
  cmake_parse_arguments(C "" "" "ENV;ARGS" ${ARGN})
  set(build "${WORK}/${name}")
  set(stage "${WORK}/${name}-stage")
  file(REMOVE_RECURSE "${build}" "${stage}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env ${C_ENV}
            "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
            -DCMAKE_BUILD_TYPE=Debug -DKORVANE_BUILD_TESTS=OFF ${C_ARGS}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    fail("configuring the ${name} build failed:\n${output}")
  endif()
  if(mode STREQUAL "OPTIONS")
    # Nothing is built: the project's options alone refuse it.
    expect_refused(${name} "${build}" "${stage}" "configured with KORVANE_SANITIZE")
  else()
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" --target korvane-smart-helper
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      fail("building the ${name} build's helper failed:\n${output}")
    endif()
    expect_refused(${name} "${build}" "${stage}" "carries a sanitizer or coverage runtime")
    execute_process(COMMAND "${STRIP}" --strip-all "${build}/bin/korvane-smart-helper"
                    RESULT_VARIABLE result ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      fail("strip failed: ${output}")
    endif()
    expect_refused("${name} (stripped)" "${build}" "${stage}"
                   "carries a sanitizer or coverage runtime")
    install_helper("${build}" "${stage}" KORVANE_INSTALL_INSTRUMENTED=1)
    set(staged "${stage}/usr/lib/korvane/korvane-smart-helper")
    string(REGEX REPLACE "[ \n]+" " " said "${output}")
    if(NOT result EQUAL 0 OR NOT EXISTS "${staged}" OR NOT said MATCHES "WITHOUT capabilities")
      fail("KORVANE_INSTALL_INSTRUMENTED=1 did not stage the ${name} build's helper:\n${output}")
    endif()
    if(GETCAP)
      execute_process(COMMAND "${GETCAP}" "${staged}" OUTPUT_VARIABLE caps ERROR_VARIABLE caps)
      if(caps MATCHES "cap_")
        fail("the staged instrumented helper has capabilities: ${caps}")
      endif()
    endif()
    message(STATUS "${name} build: staged without capabilities with KORVANE_INSTALL_INSTRUMENTED=1")
  endif()
  file(REMOVE_RECURSE "${build}" "${stage}")
endfunction()

expect_refusal(sanitize OPTIONS ARGS -DKORVANE_SANITIZE=ON)
# Flags of the environment, the project's options off: GCC's shared sanitizer runtime.
expect_refusal(cxxflags BUILD ENV CXXFLAGS=-fsanitize=address)
if(CLANGXX)
  expect_refusal(fuzz OPTIONS ARGS -DKORVANE_BUILD_FUZZ=ON "-DCMAKE_CXX_COMPILER=${CLANGXX}")
  # clang's sanitizer runtimes, linked into the helper.
  expect_refusal(clang-flags BUILD ARGS "-DCMAKE_CXX_COMPILER=${CLANGXX}"
                 "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined")
else()
  message(STATUS "clang++ not found: the fuzzing and clang builds' refusals are not checked")
endif()
