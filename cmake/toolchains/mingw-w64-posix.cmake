# SPDX-License-Identifier: MIT
# Cross-builds Kasbelo for 64-bit Windows with Debian's mingw-w64 posix-threads compilers
# (the win32-threads ones have no std::thread or std::mutex). Programs built here run
# under Wine through scripts/wine-run, so ctest can run the Windows tests on Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kasbelo_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kasbelo_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kasbelo_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${kasbelo_mingw_triple}-windres)

# Libraries and headers come from the mingw sysroot only; programs (node, dotnet, npm)
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${kasbelo_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static: with only -static-libstdc++ -static-libgcc the program still imports
# libwinpthread-1.dll, and without it Windows (and Wine) refuses to start it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

get_filename_component(kasbelo_source_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
# Each build folder gets a Wine prefix of its own, made on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${kasbelo_source_root}/scripts/wine-run;--prefix;${CMAKE_BINARY_DIR}/wine")
