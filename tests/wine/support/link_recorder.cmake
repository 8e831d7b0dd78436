# SPDX-License-Identifier: MIT
# kasbelo_add_link_recorder(<definitions variable>)
# Writes recorder.sh into the current build folder: the stand-in for the user's browser and mail
# program, which appends each URL Wine hands it as a line to opened.txt beside it (read with
# recorded_lines.h). Sets <definitions variable> to the compile definitions that tell a test
# both paths: KASBELO_TEST_RECORDER and KASBELO_TEST_RECORD_FILE.
include_guard(GLOBAL)

function(kasbelo_add_link_recorder definitions)
  set(record_file ${CMAKE_CURRENT_BINARY_DIR}/opened.txt)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/recorder.sh.in
    ${CMAKE_CURRENT_BINARY_DIR}/recorder.sh @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE
    OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${definitions} KASBELO_TEST_RECORDER="${CMAKE_CURRENT_BINARY_DIR}/recorder.sh"
    KASBELO_TEST_RECORD_FILE="${record_file}" PARENT_SCOPE)
endfunction()
