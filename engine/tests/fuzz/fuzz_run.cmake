# Bounded libFuzzer runs in the sanitizer build, where clang is found.
# ZELVO_FUZZ tells whether they take part.
set(ZELVO_FUZZ OFF)
if(ZELVO_SANITIZE)
  find_program(ZELVO_CLANG clang)
  find_program(ZELVO_CLANGXX clang++)
  if(ZELVO_CLANG AND ZELVO_CLANGXX)
    # libFuzzer is a runtime library of its own, which is packaged apart from
    # clang on some systems: try to link a fuzz program with the clang found.
    if(NOT DEFINED CACHE{ZELVO_CLANG_LINKS_FUZZER})
      set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/fuzzer_probe)
      file(WRITE ${probe}.cpp "extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n")
      execute_process(COMMAND ${ZELVO_CLANGXX} -fsanitize=fuzzer ${probe}.cpp -o ${probe}
                      RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
      file(REMOVE ${probe}.cpp ${probe})
      set(links OFF)
      if(failed EQUAL 0)
        set(links ON)
      endif()
      set(ZELVO_CLANG_LINKS_FUZZER ${links} CACHE INTERNAL "clang links libFuzzer programs")
    endif()
    if(ZELVO_CLANG_LINKS_FUZZER)
      set(ZELVO_FUZZ ON)
    else()
      message(STATUS "${ZELVO_CLANGXX} cannot link libFuzzer programs (its runtime package is missing): the fuzz runs are left out")
    endif()
  else()
    message(STATUS "clang not found: the fuzz runs are left out")
  endif()
endif()

# zelvo_fuzz_run(<name> SOURCE <project dir> PROGRAM <program> SEEDS <target>)
# Tests <name>.Build (the project in SOURCE built with clang, by a test of
# its own, so that a failure there stays a failed test and never stops the
# build of the rest), <name>.Seeds (the program of target SEEDS writes the
# first inputs) and <name>.Run: bounded by time and by runs, an input that
# takes over 10 s counts as a finding. A finding fails the test and leaves its
# input in the build folder.
function(zelvo_fuzz_run name)
  cmake_parse_arguments(F "" "SOURCE;PROGRAM;SEEDS" "" ${ARGN})
  set(build ${CMAKE_CURRENT_BINARY_DIR}/fuzzbuild)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus)
  add_test(NAME ${name}.Build
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${F_SOURCE} -DBINARY=${build} -DCC=${ZELVO_CLANG} -DCXX=${ZELVO_CLANGXX}
            -P ${PROJECT_SOURCE_DIR}/engine/tests/fuzz/build_fuzz.cmake)
  set_tests_properties(${name}.Build PROPERTIES FIXTURES_SETUP ${name}_corpus TIMEOUT 900)
  add_test(NAME ${name}.Seeds COMMAND ${F_SEEDS} ${corpus})
  set_tests_properties(${name}.Seeds PROPERTIES FIXTURES_SETUP ${name}_corpus)
  add_test(NAME ${name}.Run
    COMMAND ${build}/${F_PROGRAM} -max_total_time=20 -runs=2000000 -max_len=4096 -rss_limit_mb=2048 -timeout=10
            -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${corpus})
  set_tests_properties(${name}.Run PROPERTIES FIXTURES_REQUIRED ${name}_corpus TIMEOUT 120)
  zelvo_test_temp_folder(${name}.Build ${name}.Seeds ${name}.Run)
endfunction()
