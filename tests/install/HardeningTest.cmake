# The helper as built: full RELRO with immediate binding, a position-independent executable with
# the stack protector, and its sources compiled with the hardening flags (the control-flow and
# stack-clash protection leave no mark readelf can see once linked with Debian's start files).
# Then an instrumented build of the helper (sanitizers, and fuzzing when clang is there) is
# configured and installed into a staging folder: the install must refuse before copying it.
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

# --- An instrumented helper is never installed with capabilities ---------------------------------
function(expect_refusal name)
  set(build "${WORK}/${name}")
  set(stage "${WORK}/${name}-stage")
  file(REMOVE_RECURSE "${build}" "${stage}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
            -DCMAKE_BUILD_TYPE=Debug -DKORVANE_BUILD_TESTS=OFF ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    fail("configuring the ${name} build failed:\n${output}")
  endif()
  # Nothing is built: the refusal must come before the helper's file is needed.
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=KORVANE_INSTALL_INSTRUMENTED "DESTDIR=${stage}"
            "${CMAKE_COMMAND}" --install "${build}" --prefix /usr --component helper
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    fail("the ${name} build's helper was installed:\n${output}")
  endif()
  if(NOT output MATCHES "must never be given[ \n]+capabilities" OR
     NOT output MATCHES "Refusing to install")
    fail("the ${name} build's install failed, but not with the refusal:\n${output}")
  endif()
  file(GLOB_RECURSE staged "${stage}/*")
  if(staged)
    fail("the ${name} build's refused install left files: ${staged}")
  endif()
  message(STATUS "${name} build: the install refuses the helper")
  file(REMOVE_RECURSE "${build}" "${stage}")
endfunction()

expect_refusal(sanitize -DKORVANE_SANITIZE=ON)
if(CLANGXX)
  expect_refusal(fuzz -DKORVANE_BUILD_FUZZ=ON "-DCMAKE_CXX_COMPILER=${CLANGXX}")
else()
  message(STATUS "clang++ not found: the fuzzing build's refusal is not checked")
endif()
