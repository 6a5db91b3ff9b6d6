# Included by the fuzz programs' own projects (standalone/, configured with
# clang by build_fuzz.cmake). C++20 for the project, and
# zelvo_fuzz_program(<target> [SANITIZERS <list>] SOURCES <files> INCLUDES <folders>):
# one libFuzzer program under the sanitizers (default address,undefined),
# every finding fatal.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)

function(zelvo_fuzz_program target)
  cmake_parse_arguments(F "" "SANITIZERS" "SOURCES;INCLUDES" ${ARGN})
  if(NOT F_SANITIZERS)
    set(F_SANITIZERS address,undefined)
  endif()
  add_executable(${target} ${F_SOURCES})
  target_include_directories(${target} PRIVATE ${F_INCLUDES})
  target_compile_options(${target} PRIVATE -g -O1 -fsanitize=${F_SANITIZERS},fuzzer-no-link
                         -fno-sanitize-recover=all -fno-omit-frame-pointer -w)
  target_link_options(${target} PRIVATE -fsanitize=${F_SANITIZERS},fuzzer)
endfunction()
