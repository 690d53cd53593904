# Run at build time, after a test executable links: lists its test cases and
# writes a CTest file that registers one test per test suite, run as
# `<exe> --gtest_filter=<Suite>.*` (see lutmora_add_test_suites).
#
# Inputs: TEST_EXECUTABLE, TEST_NAME_PREFIX, CTEST_FILE, TEST_LABELS and
# EXCLUDED_SUITES (each comma-separated), TEST_TIMEOUT, WORKING_DIRECTORY.
string(REPLACE "," ";" TEST_LABELS "${TEST_LABELS}")
string(REPLACE "," ";" EXCLUDED_SUITES "${EXCLUDED_SUITES}")
cmake_policy(VERSION 3.25)
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listing_result
  TIMEOUT 120)
if(NOT listing_result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${listing_result}):\n"
                      "${listing}\n${listing_errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  # A suite line starts in column 0 and ends its name with a dot; typed and
  # parameterised suites add a comment after two spaces.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_" OR suite MATCHES "/DISABLED_")
      continue()
    endif()
    if(suite IN_LIST EXCLUDED_SUITES)
      continue()
    endif()
    set(name "${TEST_NAME_PREFIX}${suite}")
    string(APPEND content
      "add_test([=[${name}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
      " LABELS [==[${TEST_LABELS}]==] TIMEOUT ${TEST_TIMEOUT})\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
