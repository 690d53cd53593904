# Helpers that give every component the same shape:
#   lutmora_add_component(<name> SOURCES ... DEPS ...)
#     a static library <name> with alias lutmora::<name>, public headers in
#     <name>/include, private sources in <name>/src.
#   lutmora_add_component_tests(<name> SOURCES ... [DEPS ...])
#     the GoogleTest executable <name>-tests, discovered by CTest and
#     labelled <name>.

function(lutmora_add_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  add_library(lutmora::${name} ALIAS ${name})
endfunction()

function(lutmora_add_component_tests name)
  if(NOT LUTMORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}-tests ${ARG_SOURCES})
  target_include_directories(${name}-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                   ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${name}-tests PRIVATE ${name} ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name}-tests PRIVATE
    LUTMORA_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(${name}-tests
    PROPERTIES LABELS ${name}
    DISCOVERY_TIMEOUT 120)
endfunction()
