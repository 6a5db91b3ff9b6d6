# Build helpers that lay every module into the install tree with the file name
# the system uses. SONAME = file name; RUNPATH as the port's module rules give.
#
# The build tree and an installed tree share one layout, with the system folder
# inside the install folder, so that RUNPATHs relative to each module find the
# platform layer in either, wherever it is copied. `cmake --install` puts the
# install folder under ZELVO_INSTALL_DESTINATION (relative to the prefix).
set(ZELVO_INSTALL_DESTINATION lib/zelvo3d)
# The runtime's installed location, where the Debian package puts it
# (cmake/ZelvoPackage.cmake): a program written out of a published bundle,
# outside any runtime tree, finds the platform layer there.
set(ZELVO_INSTALLED_SYSTEM_DIR /usr/${ZELVO_INSTALL_DESTINATION}/system)

# zelvo_runpath(<target> <relative entries>): the RUNPATH, relative to the
# module, then the runtime's installed location. The build tree holds no path
# of its own, so that an installed file is the built file byte for byte (a
# project checks its modules' checksums) and nothing leans on the build folder.
function(zelvo_runpath target relative)
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH TRUE
    INSTALL_RPATH "${relative};${ZELVO_INSTALLED_SYSTEM_DIR}")
  target_link_options(${target} PRIVATE -Wl,--enable-new-dtags)
endfunction()

# Modules of the tests stay in the build tree.
function(zelvo_install_target target kind destination)
  if(NOT CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests(/|$)")
    install(TARGETS ${target} ${kind} DESTINATION ${destination})
  endif()
endfunction()

# zelvo_platform_library(<target>): a platform layer in the system folder.
function(zelvo_platform_library target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${ZELVO_SYSTEM_DIR}
    BUILD_WITH_INSTALL_RPATH TRUE
    INSTALL_RPATH "$ORIGIN")
  target_link_options(${target} PRIVATE -Wl,--enable-new-dtags)
  zelvo_install_target(${target} LIBRARY ${ZELVO_INSTALL_DESTINATION}/system)
endfunction()

# zelvo_module(<target> FILE <file name> DEST <root|channels|3rd|system>)
# A module (engine, plug-in, stand-in) named as the system names it.
function(zelvo_module target)
  cmake_parse_arguments(Z "" "FILE;DEST" "" ${ARGN})
  if(Z_DEST STREQUAL "root")
    set(dir ${ZELVO_INSTALL_DIR})
    set(installed ${ZELVO_INSTALL_DESTINATION})
    zelvo_runpath(${target} "$ORIGIN;$ORIGIN/3rd;$ORIGIN/system")
  elseif(Z_DEST STREQUAL "channels" OR Z_DEST STREQUAL "3rd")
    set(dir ${ZELVO_INSTALL_DIR}/${Z_DEST})
    set(installed ${ZELVO_INSTALL_DESTINATION}/${Z_DEST})
    zelvo_runpath(${target} "$ORIGIN;$ORIGIN/..;$ORIGIN/../3rd;$ORIGIN/../system")
  elseif(Z_DEST STREQUAL "system")
    set(dir ${ZELVO_SYSTEM_DIR})
    set(installed ${ZELVO_INSTALL_DESTINATION}/system)
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH TRUE INSTALL_RPATH "$ORIGIN")
    target_link_options(${target} PRIVATE -Wl,--enable-new-dtags)
  else()
    message(FATAL_ERROR "zelvo_module: unknown DEST '${Z_DEST}'")
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME "${Z_FILE}"
    LIBRARY_OUTPUT_DIRECTORY ${dir})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    # GNU-unique symbols would keep a module mapped after FreeLibrary.
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
  if(NOT Z_DEST STREQUAL "root" AND type STREQUAL "SHARED_LIBRARY")
    # Same-named symbols of two plug-ins never replace each other.
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
  endif()
  zelvo_install_target(${target} LIBRARY ${installed})
endfunction()

# zelvo_program(<target>): a program of the install folder.
function(zelvo_program target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${ZELVO_INSTALL_DIR})
  zelvo_runpath(${target} "$ORIGIN;$ORIGIN/system")
  zelvo_install_target(${target} RUNTIME ${ZELVO_INSTALL_DESTINATION})
endfunction()

# zelvo_starts_children(<variable> <source>...): whether the sources (or the
# headers of their own folder that they include) start a child program or a
# pseudo-terminal; such tests carry the CTest label "child".
function(zelvo_starts_children variable)
  set(pattern "posix_spawn|fork\\(|popen\\(|openpty|execv|zelvo_test/child_process\\.h|zelvo_test/pty\\.h")
  set(found FALSE)
  foreach(source IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE file)
    if(NOT EXISTS ${file})
      continue()
    endif()
    cmake_path(GET file PARENT_PATH folder)
    set(files ${file})
    file(STRINGS ${file} includes REGEX "^#include \"[^\"/]+\\.h\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      if(EXISTS ${folder}/${header})
        list(APPEND files ${folder}/${header})
      endif()
    endforeach()
    foreach(f IN LISTS files)
      file(STRINGS ${f} hits REGEX "${pattern}")
      if(hits)
        set(found TRUE)
      endif()
    endforeach()
  endforeach()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

# zelvo_test(<target> SOURCES ... LIBS ...): a GoogleTest program run by CTest.
function(zelvo_test target)
  cmake_parse_arguments(Z "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${Z_SOURCES})
  target_link_libraries(${target} PRIVATE ${Z_LIBS} zelvo_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    ZELVO_INSTALL_DIR="${ZELVO_INSTALL_DIR}" ZELVO_SYSTEM_DIR="${ZELVO_SYSTEM_DIR}")
  zelvo_starts_children(children ${Z_SOURCES})
  set(labels "")
  if(children)
    set(labels "LABELS child")
  endif()
  # One CTest test per test suite, found once the program is built (TestSuites.cmake).
  set(properties "ENVIRONMENT [=[ZELVO_HEADLESS=1]=] ENVIRONMENT_MODIFICATION [=[TMPDIR=set:${ZELVO_TEST_TMPDIR}]=]")
  string(APPEND properties " FIXTURES_REQUIRED zelvo_temp_folder ${labels}")
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTEST_EXECUTABLE=$<TARGET_FILE:${target}> -DTESTS_FILE=${tests_file}
            -DTIME_SCALE=${ZELVO_TEST_TIME_SCALE} -DPROPERTIES=${properties}
            -P ${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake
    BYPRODUCTS ${tests_file}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${tests_file}]==])\n"
    "  include([==[${tests_file}]==])\n"
    "else()\n"
    "  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# zelvo_child_test(<test>...): tests made with add_test that start child
# programs carry the label "child" too.
function(zelvo_child_test)
  set_property(TEST ${ARGN} APPEND PROPERTY LABELS child)
endfunction()

# zelvo_test_folder(<folder>): a folder of tests or benchmark programs, left
# out with BUILD_TESTING.
function(zelvo_test_folder folder)
  if(BUILD_TESTING)
    add_subdirectory(${folder})
  endif()
endfunction()

# zelvo_test_temp_folder(<test>...): tests made with add_test run with the test
# run's temporary folder, which TempFolder.after checks once they are done.
function(zelvo_test_temp_folder)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT_MODIFICATION "TMPDIR=set:${ZELVO_TEST_TMPDIR}")
  set_property(TEST ${ARGN} APPEND PROPERTY FIXTURES_REQUIRED zelvo_temp_folder)
endfunction()

# zelvo_test_timeout(<seconds> <test>...): a timeout of the tests' own, stretched
# by ZELVO_TEST_TIME_SCALE. A test that runs a whole program of cases gets a
# bound for all of them on a loaded machine (four or five times a quiet run).
function(zelvo_test_timeout seconds)
  math(EXPR scaled "${seconds} * ${ZELVO_TEST_TIME_SCALE}")
  set_tests_properties(${ARGN} PROPERTIES TIMEOUT ${scaled})
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/ZelvoResources.cmake)

# zelvo_benchmarks(): the target `benchmarks` builds every benchmark program
# (an executable whose target name ends in _bench); benchmarks.txt in the
# build folder lists them, "<target> <program>" a line, for scripts/bench.sh.
# zelvo_all_targets(<variable>): every target the project's folders define.
function(zelvo_all_targets variable)
  set(folders ${PROJECT_SOURCE_DIR})
  set(all "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND all ${targets})
  endwhile()
  set(${variable} ${all} PARENT_SCOPE)
endfunction()

function(zelvo_benchmarks)
  set(lines "")
  set(benches "")
  zelvo_all_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target MATCHES "_bench$" AND type STREQUAL "EXECUTABLE")
      list(APPEND benches ${target})
      string(APPEND lines "${target} $<TARGET_FILE:${target}>\n")
    endif()
  endforeach()
  add_custom_target(benchmarks)
  if(benches AND ZELVO_SANITIZE)
    # Timings under the sanitizers mean nothing: `benchmarks` still builds them.
    set_target_properties(${benches} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
  if(benches)
    add_dependencies(benchmarks ${benches})
  endif()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/benchmarks.txt CONTENT "${lines}")
endfunction()

# zelvo_unoptimised_test_code(): the sources under a tests/ folder (test
# programs, test modules, their aids) compile without optimisation unless
# ZELVO_OPTIMISE_TEST_CODE is on. The product's own sources keep the build's
# optimisation, so the tests still check the optimised product; optimising
# GoogleTest's expanded test bodies was about half of the build's time. The
# benchmark programs and what only they use keep it, whatever the setting.
option(ZELVO_OPTIMISE_TEST_CODE "Optimise the test programs' own sources as the product's" ON)
function(zelvo_unoptimised_test_code)
  if(ZELVO_OPTIMISE_TEST_CODE)
    return()
  endif()
  zelvo_all_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(target MATCHES "_bench$" OR source_dir MATCHES "/bench(/|$)" OR type STREQUAL "INTERFACE_LIBRARY"
       OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
      if(path MATCHES "/tests/" AND path MATCHES "\\.(cpp|cc|c)$")
        set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -O0)
      endif()
    endforeach()
  endforeach()
endfunction()

# zelvo_channel(NAME <target> TYPE <type id> | FILE <file name>
#               SOURCES <source>... [HEADERS <folder>...]
#               [USES <target>...] [PRIVATE_USES <target>...] [DEST channels|system])
# A channel plug-in or stand-in: the module <type id>.dll (or FILE) in the
# channels folder (or DEST). HEADERS are its header folders, for the modules
# that use it. USES are what it and the modules that use it build against,
# PRIVATE_USES what it alone does. A module used for its headers alone, its
# calls all virtual, is named <target>_headers: its header folders, no link.
# What it uses is checked once all folders have joined (zelvo_check_uses).
function(zelvo_channel)
  cmake_parse_arguments(Z "" "NAME;TYPE;FILE;DEST" "SOURCES;HEADERS;USES;PRIVATE_USES" ${ARGN})
  if(NOT Z_NAME OR NOT Z_SOURCES OR (NOT Z_TYPE AND NOT Z_FILE))
    message(FATAL_ERROR "zelvo_channel: NAME, SOURCES and TYPE or FILE are needed")
  endif()
  if(NOT Z_FILE)
    set(Z_FILE ${Z_TYPE}.dll)
  endif()
  if(NOT Z_DEST)
    set(Z_DEST channels)
  endif()
  add_library(${Z_NAME} SHARED ${Z_SOURCES})
  foreach(folder IN LISTS Z_HEADERS)
    cmake_path(ABSOLUTE_PATH folder NORMALIZE)
    string(REGEX REPLACE "(.)/$" "\\1" folder "${folder}")
    target_include_directories(${Z_NAME} PUBLIC ${folder})
  endforeach()
  target_link_libraries(${Z_NAME} PUBLIC ${Z_USES} PRIVATE ${Z_PRIVATE_USES})
  zelvo_module(${Z_NAME} FILE ${Z_FILE} DEST ${Z_DEST})
  add_library(${Z_NAME}_headers INTERFACE)
  target_include_directories(${Z_NAME}_headers INTERFACE
    $<TARGET_PROPERTY:${Z_NAME},INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()

# zelvo_check_uses(): called once every folder has joined. A target of ours
# that another links or depends on but no folder defined (a folder renamed,
# moved or left out) stops the configure, rather than leaving its users out of
# the build or failing the link later.
function(zelvo_check_uses)
  set(missing "")
  zelvo_all_targets(targets)
  foreach(target IN LISTS targets)
    set(used "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES MANUALLY_ADDED_DEPENDENCIES)
      get_target_property(values ${target} ${property})
      if(values)
        list(APPEND used ${values})
      endif()
    endforeach()
    list(TRANSFORM used REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
    list(REMOVE_DUPLICATES used)
    foreach(name IN LISTS used)
      if(name MATCHES "^(Tessary|tessary_|channel_|outside_|zelvo_)[A-Za-z0-9_]*$|^[a-z0-9_]+_headers$"
         AND NOT TARGET ${name})
        string(APPEND missing "\n  ${target} uses ${name}, which no folder defines")
      endif()
    endforeach()
  endforeach()
  if(missing)
    message(FATAL_ERROR "Missing targets (a folder renamed, moved or left out?):${missing}")
  endif()
endfunction()
