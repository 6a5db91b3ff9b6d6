# The product without its tests: configures SOURCE with BUILD_TESTING off in a
# fresh folder under TMPDIR, where GoogleTest and Google Benchmark count as
# missing, and fails if that does not configure or if any test program,
# benchmark program or test aid would still be built.
# -DSOURCE= -DGENERATOR= -DCC= -DCXX=
cmake_minimum_required(VERSION 3.25)
set(folder "$ENV{TMPDIR}/without-testing")
file(REMOVE_RECURSE "${folder}")

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${folder} -G ${GENERATOR}
                        -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DBUILD_TESTING=OFF
                        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
                RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(problem "")
if(NOT configured EQUAL 0)
  set(problem "configuring without GoogleTest and Google Benchmark failed:\n${out}")
else()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${folder} --target help
                  RESULT_VARIABLE listed OUTPUT_VARIABLE targets ERROR_VARIABLE targets)
  string(REGEX MATCHALL "[A-Za-z0-9_]+(_test|_bench|_seeds|test_engine)[:\n ]" test_targets "${targets}")
  if(NOT listed EQUAL 0)
    set(problem "listing the targets failed:\n${targets}")
  elseif(test_targets)
    set(problem "built with BUILD_TESTING off: ${test_targets}")
  elseif(NOT targets MATCHES "ZelvoViewer")
    set(problem "the viewer is not among the targets:\n${targets}")
  endif()
endif()
file(REMOVE_RECURSE "${folder}")
if(problem)
  message(FATAL_ERROR "${problem}")
endif()
