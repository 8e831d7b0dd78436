# SPDX-License-Identifier: MIT
# A cross build runs its build-time tools (tools/embed) on the build machine: this builds
# them with the machine's own compiler in <build>/host-tools, from this same source tree,
# and points KASBELO_EMBED at the result. Native builds use the kasbelo_embed target.
include_guard(GLOBAL)

if(NOT CMAKE_CROSSCOMPILING)
  set(KASBELO_EMBED kasbelo_embed)
  return()
endif()

include(ExternalProject)
set(kasbelo_host_tools_dir "${CMAKE_BINARY_DIR}/host-tools")
set(KASBELO_EMBED "${kasbelo_host_tools_dir}/tools/embed/kasbelo_embed")
ExternalProject_Add(kasbelo_host_tools
  SOURCE_DIR "${PROJECT_SOURCE_DIR}"
  BINARY_DIR "${kasbelo_host_tools_dir}"
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DKASBELO_HOST_TOOLS_ONLY=ON -DKASBELO_BUILD_APP=OFF
             -DKASBELO_BUILD_TESTS=OFF -DKASBELO_BUILD_BENCH=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target kasbelo_embed
  BUILD_BYPRODUCTS "${KASBELO_EMBED}"
  INSTALL_COMMAND ""
  # The tool's sources live in this tree; let the host build decide what is out of date.
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
