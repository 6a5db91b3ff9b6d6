# Run after a GoogleTest program is built (zelvo_test in Zelvo.cmake): lists
# its tests and writes one CTest test per test suite into TESTS_FILE, each
# running that suite's tests in one process. A test per suite rather than per
# test keeps CTest's report by subject while starting each program a fifth as
# often: under the sanitizers, starting a program that maps the platform's
# libraries costs more than most of its tests.
#
# TEST_EXECUTABLE  the program
# TESTS_FILE       the CTest file to write
# PROPERTIES       test properties every suite gets, as set_tests_properties takes them
# TIME_SCALE       ZELVO_TEST_TIME_SCALE
foreach(variable TEST_EXECUTABLE TESTS_FILE TIME_SCALE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "TestSuites.cmake: ${variable} is not set")
  endif()
endforeach()

execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE ${TESTS_FILE})
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

# "Suite.  # TypeParam = ..." starts a suite; its tests follow, indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    list(APPEND suites ${suite})
    set(count_${suite} 0)
  elseif(suite AND line MATCHES "^  [^ ]")
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

set(content "")
foreach(suite IN LISTS suites)
  # A bound against hangs that grows with the suite: a minute and a half a test.
  math(EXPR timeout "(60 + 90 * ${count_${suite}}) * ${TIME_SCALE}")
  string(APPEND content
    "add_test([=[${suite}]=] [==[${TEST_EXECUTABLE}]==] [=[--gtest_filter=${suite}.*]=])\n"
    "set_tests_properties([=[${suite}]=] PROPERTIES TIMEOUT ${timeout}"
    # Skipped when every test of the suite was: none failed then.
    " SKIP_REGULAR_EXPRESSION [=[\\[  SKIPPED \\] ${count_${suite}} tests?, listed below]=] ${PROPERTIES})\n")
endforeach()
file(WRITE ${TESTS_FILE} "${content}")
