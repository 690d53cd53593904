# Run at build time, after a test executable links: lists its test cases and
# writes a CTest file that registers one test per group of test suites, run
# as `<exe> --gtest_filter=<Suite>.*:<Suite>.*...` (see lutmora_add_test_suites).
#
# Inputs: TEST_EXECUTABLE, TEST_NAME_PREFIX, CTEST_FILE, TEST_LABELS,
# EXCLUDED_SUITES and SUITE_COSTS (each comma-separated; a cost is
# `<Suite>=<seconds>`), TEST_TIMEOUT, TEST_SUITE_GROUP, WORKING_DIRECTORY.
string(REPLACE "," ";" TEST_LABELS "${TEST_LABELS}")
string(REPLACE "," ";" EXCLUDED_SUITES "${EXCLUDED_SUITES}")
string(REPLACE "," ";" SUITE_COSTS "${SUITE_COSTS}")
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
# Consecutive suites run in groups of up to TEST_SUITE_GROUP, one process a
# group, named after every suite it holds (`<target>:<Suite>+<Suite>+...`), so
# that `ctest -R <Suite>` still finds a suite. A group also ends before its
# name would pass 100 characters, which keeps CTest's report lines readable.
if(NOT TEST_SUITE_GROUP OR TEST_SUITE_GROUP LESS 1)
  set(TEST_SUITE_GROUP 1)
endif()
set(longest_group_name 100)
set(suites "")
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
    list(APPEND suites "${suite}")
  endif()
endforeach()

# A suite's cost, when its component names one: about how many seconds it
# takes in a sanitized tree. A group's CTest COST is the sum of its suites'
# (see lutmora_add_test_suites).
set(suite_cost_names "")
set(suite_cost_seconds "")
foreach(entry IN LISTS SUITE_COSTS)
  if(NOT entry MATCHES "^([^=]+)=([0-9]+)$")
    message(FATAL_ERROR "A suite cost is <Suite>=<seconds>, not \"${entry}\"")
  endif()
  list(APPEND suite_cost_names "${CMAKE_MATCH_1}")
  list(APPEND suite_cost_seconds "${CMAKE_MATCH_2}")
endforeach()

foreach(named IN LISTS suite_cost_names)
  if(NOT named IN_LIST suites)
    message(FATAL_ERROR "${TEST_EXECUTABLE} has no test suite ${named}, which its cost names")
  endif()
endforeach()

set(content "")
set(group "")
macro(lutmora_register_group)
  if(group)
    set(filter "")
    set(cost 0)
    foreach(member IN LISTS group)
      list(APPEND filter "${member}.*")
      list(FIND suite_cost_names "${member}" at)
      if(at GREATER_EQUAL 0)
        list(GET suite_cost_seconds ${at} seconds)
        math(EXPR cost "${cost} + ${seconds}")
      endif()
    endforeach()
    list(JOIN group "+" joined_names)
    list(JOIN filter ":" joined_filter)
    set(name "${TEST_NAME_PREFIX}${joined_names}")
    set(cost_property "")
    if(cost GREATER 0)
      set(cost_property " COST ${cost}")
    endif()
    string(APPEND content
      "add_test([=[${name}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${joined_filter}]==])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
      " LABELS [==[${TEST_LABELS}]==] TIMEOUT ${TEST_TIMEOUT}${cost_property})\n")
    set(group "")
  endif()
endmacro()
foreach(suite IN LISTS suites)
  list(LENGTH group members)
  list(JOIN group "+" joined_names)
  string(LENGTH "${joined_names}+${suite}" name_length)
  if(members GREATER_EQUAL TEST_SUITE_GROUP OR (members GREATER 0 AND name_length GREATER longest_group_name))
    lutmora_register_group()
  endif()
  list(APPEND group "${suite}")
endforeach()
lutmora_register_group()
file(WRITE "${CTEST_FILE}" "${content}")
