# SPDX-License-Identifier: MIT
# The warnings every target of ours compiles with (tests, tools, benchmarks and fuzz targets
# included), applied from the root to the whole tree. Every source compiled here is our own but
# the Windows build's Brotli, which turns them off (cmake/KasbeloBrotli.cmake), and its GoogleTest;
# headers of installed libraries come in as system headers and stay quiet.
# KASBELO_WERROR makes them errors; the presets that CI runs turn it on.
option(KASBELO_WERROR "Treat compiler warnings as errors" OFF)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(KASBELO_WERROR)
    add_compile_options(-Werror)
  endif()
endif()

