# SPDX-License-Identifier: MIT
# kasbelo_add_child_directories(): adds every folder below the current one that
# has a build file, so a new benchmark, tool or fuzz target needs no edit here.
function(kasbelo_add_child_directories)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS children)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${dir})
      add_subdirectory(${rel})
    endif()
  endforeach()
endfunction()
