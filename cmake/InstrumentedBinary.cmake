# Whether a built program carries a sanitizer or coverage runtime, told from the file itself and
# not from how the project was configured (compiler flags from the environment, a toolchain file or
# CMAKE_CXX_FLAGS instrument a build just as well as the project's options do).
#
# Such runtimes read files and options named in the environment (ASAN_OPTIONS=include=...,
# suppressions, log_path, GCOV_PREFIX, LLVM_PROFILE_FILE), even in a program started with raised
# rights, so a program that will hold capabilities must carry none of them. The markers are looked
# for among the file's strings, which hold the names of its symbols:
#   - the runtimes' entry points (__asan_, __ubsan_, __tsan_, __msan_, __lsan_, __hwasan_,
#     __dfsan_, __sanitizer_ and __sanitizer_cov_ of libFuzzer's coverage, __gcov_, llvm_gcda_,
#     __llvm_profile_): in the dynamic symbol table when the runtime is a shared library (GCC's
#     default), and exported from the executable when it is linked in statically (clang's), so they
#     stay in a stripped file;
#   - the shared runtimes' library names (libasan.so, libubsan.so, ...), needed by the file;
#   - the environment variables the runtimes read (ASAN_OPTIONS, ..., GCOV_PREFIX,
#     LLVM_PROFILE_FILE), which a statically linked runtime carries as text.
#
# korvane_instrumentation_markers(<file> <out-var>) sets <out-var> to the first markers found
# (empty for a clean file). A file that cannot be read is an error: nothing can be said of it.
function(korvane_instrumentation_markers file out)
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "${file} does not exist: build it before installing")
  endif()
  set(markers
      "__(asan|hwasan|ubsan|tsan|msan|lsan|dfsan|sanitizer|gcov|llvm_profile)_"
      "llvm_gcda_"
      "lib(hw)?asan\\.so" "lib(ub|t|m|l)san\\.so"
      "[A-Z]+SAN_OPTIONS" "GCOV_PREFIX" "LLVM_PROFILE_FILE")
  list(JOIN markers "|" pattern)
  file(STRINGS "${file}" found REGEX "${pattern}" LIMIT_COUNT 4)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
