# SPDX-License-Identifier: MIT
# kasbelo_add_gtest(<target> LABEL <label> TIMEOUT <seconds> SOURCES <file>...
#                   [NAME <name>] [SHARDS <count>] [LIBS <library>...] [DEPENDS <target>...]
#                   [DEFINITIONS <definition>...] [INCLUDES <folder>...]
#                   [PROPERTIES <ctest property> <value>...])
#
# Adds a GoogleTest executable (linked with gtest_main) and its tests, each carrying <label> and
# a timeout, so that `ctest -L <label>` selects every one of them:
#   - LABEL unit (and any label but gui): every TEST becomes a test of its own, named
#     "unit.<name>.<suite>.<test>" (<name> defaults to <target>);
#   - LABEL gui: the whole executable is one test, "gui.<name>": its suites share one X session.
#     With SHARDS <count>, GoogleTest's own sharding splits it into <count> tests,
#     "gui.<name>.<index>of<count>", each a process with an X session of its own, so that a long
#     suite does not run alone on one core while ctest has the other one idle. Each shard
#     gets every test whose position modulo <count> is its index: a new test lands in one
#     of them by itself, and none is left out.
# DEPENDS names the executables a test starts (built before it); PROPERTIES go to every test.
# A Windows build brings its own GoogleTest (cmake/KasbeloWindows.cmake).
if(NOT TARGET GTest::gtest_main)
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

set(KASBELO_TEST_LABELS unit gui page fuzz wine)

function(kasbelo_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL;TIMEOUT;NAME;SHARDS"
                        "SOURCES;LIBS;DEPENDS;DEFINITIONS;INCLUDES;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kasbelo_add_gtest(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_LABEL IN_LIST KASBELO_TEST_LABELS)
    message(FATAL_ERROR "kasbelo_add_gtest(${target}) needs LABEL, one of: ${KASBELO_TEST_LABELS}")
  endif()
  if(NOT arg_TIMEOUT MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "kasbelo_add_gtest(${target}) needs TIMEOUT <seconds>")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "kasbelo_add_gtest(${target}) needs SOURCES")
  endif()
  if(NOT arg_NAME)
    set(arg_NAME ${target})
  endif()

  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBS} GTest::gtest_main)
  if(arg_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${arg_DEFINITIONS})
  endif()
  if(arg_INCLUDES)
    target_include_directories(${target} PRIVATE ${arg_INCLUDES})
  endif()
  if(arg_DEPENDS)
    add_dependencies(${target} ${arg_DEPENDS})
  endif()

  if(arg_SHARDS AND NOT arg_LABEL STREQUAL "gui")
    message(FATAL_ERROR "kasbelo_add_gtest(${target}): SHARDS is for LABEL gui")
  endif()
  if(arg_LABEL STREQUAL "gui" AND arg_SHARDS)
    if(NOT arg_SHARDS MATCHES "^[2-9]$")
      message(FATAL_ERROR "kasbelo_add_gtest(${target}): SHARDS takes 2 to 9")
    endif()
    math(EXPR last "${arg_SHARDS} - 1")
    foreach(index RANGE ${last})
      math(EXPR shown "${index} + 1")
      set(test gui.${arg_NAME}.${shown}of${arg_SHARDS})
      add_test(NAME ${test} COMMAND ${target})
      # COST: the shards start before the short tests, so the longest work is not left last.
      set_tests_properties(${test} PROPERTIES LABELS gui TIMEOUT ${arg_TIMEOUT} COST 1000
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${arg_SHARDS};GTEST_SHARD_INDEX=${index}"
        ${arg_PROPERTIES})
    endforeach()
  elseif(arg_LABEL STREQUAL "gui")
    add_test(NAME gui.${arg_NAME} COMMAND ${target})
    set_tests_properties(gui.${arg_NAME} PROPERTIES LABELS gui TIMEOUT ${arg_TIMEOUT}
                         ${arg_PROPERTIES})
  else()
    # Listing the tests runs the executable at build time; a sanitizer build is slower at it.
    gtest_discover_tests(${target} TEST_PREFIX "${arg_LABEL}.${arg_NAME}." DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS ${arg_LABEL} TIMEOUT ${arg_TIMEOUT} ${arg_PROPERTIES})
  endif()
endfunction()
