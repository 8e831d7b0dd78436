# SPDX-License-Identifier: MIT
# How a folder adds the folders below it. Named parts that build on one another (url, platform,
# shell, a backend) are added with add_subdirectory, in that order; a family of alike folders
# (tools, benchmarks, fuzz targets, the tests of one kind) with
#   kasbelo_add_child_directories([<folder>])
# which adds every folder below <folder> (default: the current one) that has a build file, so a
# new benchmark, tool, fuzz target or test folder needs no edit here.
function(kasbelo_add_child_directories)
  set(parent ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARGC GREATER 0)
    set(parent ${CMAKE_CURRENT_SOURCE_DIR}/${ARGV0})
  endif()
  file(GLOB children LIST_DIRECTORIES true ${parent}/*)
  foreach(dir IN LISTS children)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${dir})
      add_subdirectory(${rel})
    endif()
  endforeach()
endfunction()
