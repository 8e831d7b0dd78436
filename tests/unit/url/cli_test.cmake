# SPDX-License-Identifier: MIT
# Runs url-cli on INPUT and compares its output with EXPECTED, byte for byte.
execute_process(COMMAND "${CLI}" INPUT_FILE "${INPUT}" OUTPUT_VARIABLE output
                RESULT_VARIABLE result)
file(READ "${EXPECTED}" expected)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "url-cli exited with ${result}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "url-cli printed:\n${output}\nexpected:\n${expected}")
endif()
