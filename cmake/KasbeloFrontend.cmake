# SPDX-License-Identifier: MIT
# kasbelo_add_frontend(<target> SOURCE_DIR <dir>)
#
# Embeds a front-end folder into the program. At build time kasbelo_embed (KASBELO_EMBED:
# the target, or the build machine's copy in a cross build)
#   - stages <dir> into ${CMAKE_BINARY_DIR}/frontend/<target>/, with "@KASBELO_STORE_HOST@" in
#     .html files replaced by KASBELO_STORE_HOST and every other byte kept (CR LF included);
#   - compresses each staged file with Brotli into ${CMAKE_BINARY_DIR}/frontend/<target>.assets.cpp,
#     which defines platform::embedded_assets().
# <target> is a static library of that one source, linking kasbelo::assets; an executable links
# exactly one such library. The staged folder is in the target property KASBELO_FRONTEND_STAGED_DIR
# and in the variable <target>_STAGED_DIR.
function(kasbelo_add_frontend target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE_DIR" "")
  if(NOT arg_SOURCE_DIR)
    message(FATAL_ERROR "kasbelo_add_frontend(${target}) needs SOURCE_DIR")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kasbelo_add_frontend(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(source_dir "${arg_SOURCE_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(staged_dir "${CMAKE_BINARY_DIR}/frontend/${target}")
  set(generated "${CMAKE_BINARY_DIR}/frontend/${target}.assets.cpp")

  # A file added to or removed from the folder reconfigures; an edited file reruns the step.
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false "${source_dir}/*")
  set(staged_files "")
  foreach(input IN LISTS inputs)
    file(RELATIVE_PATH relative "${source_dir}" "${input}")
    # Hidden files are left out by kasbelo_embed as well.
    if(NOT relative MATCHES "(^|/)\\.[^./]")
      list(APPEND staged_files "${staged_dir}/${relative}")
    endif()
  endforeach()

  # Ninja reruns a step when an input is newer, not when one is gone: this list changes (and only
  # then is rewritten) whenever a file is added or removed.
  set(input_list "${CMAKE_BINARY_DIR}/frontend/${target}.inputs")
  string(REPLACE ";" "\n" input_lines "${inputs}\n")
  set(old_lines "")
  if(EXISTS "${input_list}")
    file(READ "${input_list}" old_lines)
  endif()
  if(NOT old_lines STREQUAL input_lines)
    file(WRITE "${input_list}" "${input_lines}")
  endif()

  add_custom_command(
    OUTPUT "${generated}"
    BYPRODUCTS ${staged_files}
    COMMAND ${KASBELO_EMBED} --source "${source_dir}" --stage "${staged_dir}" --output "${generated}"
            --name "${target}" --define "KASBELO_STORE_HOST=${KASBELO_STORE_HOST}"
    DEPENDS ${KASBELO_EMBED} ${inputs} "${input_list}"
    COMMENT "Embedding the front end ${target}"
    VERBATIM)

  add_library(${target} STATIC "${generated}")
  target_link_libraries(${target} PUBLIC kasbelo::assets)
  set_target_properties(${target} PROPERTIES KASBELO_FRONTEND_STAGED_DIR "${staged_dir}")
  set(${target}_STAGED_DIR "${staged_dir}" PARENT_SCOPE)
endfunction()
