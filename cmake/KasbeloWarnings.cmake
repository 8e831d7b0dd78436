# SPDX-License-Identifier: MIT
# Warnings every target of ours gets: kasbelo_warnings(target)
function(kasbelo_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  endif()
endfunction()
