# SPDX-License-Identifier: MIT
# The fuzz build (preset `fuzz`, clang only): every source of the tree gets libFuzzer's coverage
# instrumentation and AddressSanitizer + UndefinedBehaviorSanitizer, so that a finding inside a
# library is seen, whichever fuzz target reaches it. Included from the root before any target.
#
# kasbelo_add_fuzzer(<target> SOURCES <file>... [LIBS <library>...])
# One folder below fuzz/ holds one target: its sources, a corpus/ folder of seed inputs (small,
# committed; regression inputs of fixed findings live there too) and optionally one *.dict file.
# The smoke test "fuzz.<target>" (label fuzz) replays the corpus and then fuzzes for
# KASBELO_FUZZ_SECONDS; any crash, leak, sanitizer report or time-out fails it. New inputs go to
# the build folder, never into the source tree. A longer run by hand:
#   build/fuzz/fuzz/<folder>/<target> -max_total_time=600 -dict=fuzz/<folder>/<name>.dict \
#       build/fuzz/fuzz/<folder>/corpus fuzz/<folder>/corpus
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang (libFuzzer): configure with the `fuzz` preset")
endif()

set(KASBELO_FUZZ_SECONDS 5 CACHE STRING "How long each fuzz smoke test fuzzes, in seconds")

set(kasbelo_fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
add_compile_options(-fsanitize=fuzzer-no-link ${kasbelo_fuzz_sanitizers} -fno-omit-frame-pointer)
add_link_options(${kasbelo_fuzz_sanitizers})

# Every fuzz target, and only what they need: the `fuzz` build preset builds this.
add_custom_target(kasbelo_fuzzers)

function(kasbelo_add_fuzzer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
    message(FATAL_ERROR "kasbelo_add_fuzzer(${target} SOURCES <file>... [LIBS <library>...])")
  endif()
  set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/corpus")
  if(NOT IS_DIRECTORY "${corpus}")
    message(FATAL_ERROR "kasbelo_add_fuzzer(${target}): ${corpus} is missing (seed inputs)")
  endif()

  add_executable(${target} ${arg_SOURCES})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE ${arg_LIBS})
  add_dependencies(kasbelo_fuzzers ${target})

  file(GLOB dictionary "${CMAKE_CURRENT_SOURCE_DIR}/*.dict")
  set(options -max_total_time=${KASBELO_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
              -print_final_stats=1 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/)
  if(dictionary)
    list(APPEND options -dict=${dictionary})
  endif()
  # The first folder receives what the run finds; the committed corpus is only read.
  set(found "${CMAKE_CURRENT_BINARY_DIR}/corpus")
  file(MAKE_DIRECTORY "${found}")
  add_test(NAME fuzz.${target} COMMAND ${target} ${options} ${found} ${corpus})
  set_tests_properties(fuzz.${target} PROPERTIES LABELS fuzz
                       TIMEOUT 120
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endfunction()
