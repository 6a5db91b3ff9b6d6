# Channels that use each other, in a small project of their own configured in
# a fresh folder under TMPDIR: a used target that no folder defines stops the
# configure with a message naming it; one defined in a later folder is found.
# -DSOURCE= -DGENERATOR= -DCXX=
cmake_minimum_required(VERSION 3.25)
set(root "$ENV{TMPDIR}/missing-target")

# case name; the channels' calls in folder order; what the configure must say
# (empty: it must succeed)
set(cases
  "missing_module|zelvo_channel(NAME channel_a TYPE A SOURCES a.cpp USES channel_gone)|channel_a uses channel_gone, which no folder defines"
  "missing_headers|zelvo_channel(NAME channel_a TYPE A SOURCES a.cpp PRIVATE_USES channel_gone_headers)|channel_a uses channel_gone_headers, which no folder defines"
  "later_folder|zelvo_channel(NAME channel_a TYPE A SOURCES a.cpp USES channel_b PRIVATE_USES channel_c_headers)\nzelvo_channel(NAME channel_b TYPE B SOURCES a.cpp)\nzelvo_channel(NAME channel_c TYPE C SOURCES a.cpp)|")

set(problems "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 calls)
  list(GET case 2 expected)
  string(REPLACE "\\n" "\n" calls "${calls}")
  set(folder "${root}/${name}")
  file(REMOVE_RECURSE "${folder}")
  file(WRITE "${folder}/src/a.cpp" "int zelvo_fixture() { return 0; }\n")
  file(WRITE "${folder}/src/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(MissingTarget LANGUAGES CXX)
set(ZELVO_INSTALL_DIR \${CMAKE_BINARY_DIR}/zelvo)
set(ZELVO_SYSTEM_DIR \${ZELVO_INSTALL_DIR}/system)
include(${SOURCE}/cmake/Zelvo.cmake)
${calls}
zelvo_check_uses()
")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${folder}/src -B ${folder}/build -G ${GENERATOR}
                          -DCMAKE_CXX_COMPILER=${CXX}
                  RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "\n +" " " flat "${out}")
  if(expected STREQUAL "")
    if(NOT configured EQUAL 0)
      string(APPEND problems "${name}: the configure failed:\n${out}\n")
    endif()
  elseif(configured EQUAL 0)
    string(APPEND problems "${name}: the configure succeeded, expected \"${expected}\"\n")
  else()
    string(FIND "${flat}" "${expected}" at)
    if(at EQUAL -1)
      string(APPEND problems "${name}: the configure failed without \"${expected}\":\n${out}\n")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${root}")
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
