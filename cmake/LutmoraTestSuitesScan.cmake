# Run at build time, after a test executable links: lists its test cases and
# writes a CTest file that registers one test per group of test suites, run
# as `<exe> --gtest_filter=<Suite>.*:<Suite>.*...` (see lutmora_add_test_suites).
#
# Inputs: TEST_EXECUTABLE, TEST_NAME_PREFIX, CTEST_FILE, TEST_LABELS and
# EXCLUDED_SUITES (each comma-separated), TEST_TIMEOUT, TEST_SUITE_GROUP,
# WORKING_DIRECTORY.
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

set(content "")
set(group "")
macro(lutmora_register_group)
  if(group)
    set(filter "")
    foreach(member IN LISTS group)
      list(APPEND filter "${member}.*")
    endforeach()
    list(JOIN group "+" joined_names)
    list(JOIN filter ":" joined_filter)
    set(name "${TEST_NAME_PREFIX}${joined_names}")
    string(APPEND content
      "add_test([=[${name}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${joined_filter}]==])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
      " LABELS [==[${TEST_LABELS}]==] TIMEOUT ${TEST_TIMEOUT})\n")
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
